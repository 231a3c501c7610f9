// FAT directory records, long-name pieces, a root directory check and the
// label put into the records or taken out of them.
#include "Structures/FatDirectory.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One name buffer for the whole folder, as a listing builds long names.
    ushort name[kFatNameUnits] = {};
    for (size_t at = 0; at < size; at += 32) {
        FAT_DecodeDirRecord(data + at, size - at);
        FAT_DecodeLongNamePiece(data + at, size - at);
        if (size - at >= 32) {
            FAT_GetEntryName(data + at, name);
            FAT_ShortNameChecksum(data + at);
        }
    }
    QString label;
    QDateTime created;
    FAT_CheckRootDirectory(data, unsigned(size / 32), &label, &created);
    for (const QByteArray& name : {QByteArray("NEW LABEL  "), QByteArray()}) {
        QByteArray records(reinterpret_cast<const char*>(data), int(size));
        bool full = false;
        FAT_SetLabelRecords(reinterpret_cast<quint8*>(records.data()), unsigned(size / 32), name, 0, 0, &full);
    }
    return 0;
}
