#pragma once

// The section a raw-scan detector of the FAT families writes into a scan
// state file: the size of one candidate record and their count, the records,
// a zero, then the count of its volumes and each volume's own saved form.

#include "CVolume.h"
#include "Core/CStateStream.h"

#include <QByteArray>
#include <QVector>

namespace DetectorState {

inline bool PutField(CStateStream* stream, quint64 value, int bytes)
{
    char field[8];
    StateBytes::Put(field, value, bytes);
    return stream->Write(quint32(bytes), field);
}

template <typename Candidate, typename MakeRecord>
bool SaveSection(CStateStream* stream, int recordSize, const QVector<Candidate>& candidates, MakeRecord record,
                 const QVector<CVolume*>& volumes)
{
    if (!PutField(stream, quint64(recordSize), 4) || !PutField(stream, quint64(candidates.size()), 4))
        return false;
    for (const Candidate& c : candidates) {
        const QByteArray bytes = record(c);
        if (!stream->Write(quint32(recordSize), bytes.constData()))
            return false;
    }
    if (!PutField(stream, 0, 4) || !PutField(stream, quint64(volumes.size()), 4))
        return false;
    for (CVolume* volume : volumes)
        if (!volume->SaveToStream(stream))
            return false;
    return true;
}

}
