#pragma once

// A file or folder of an APFS volume, or one of the container's metadata
// objects. Its id names its record: the high 32 bits the volume's record
// list, the low 32 bits the record. Folders list their children from the
// list; a file's data runs are its record's extents, where a block of 0 is a
// hole. A file whose data the reader cannot give (compressed, or extents that
// do not add up) refuses reads rather than give zeros.

#include "CEntry.h"

class CVolumeApFS;

class CEntryApFS : public CEntry {
public:
    CEntryApFS(quint64 id, CVolumeApFS* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
               quint32 stateFlags);
    ~CEntryApFS() override;

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadData(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool ReadChildren() override;

private:
    const struct ApFS_FsRecord* Record();

    CVolumeApFS* m_volume;
};
