// FAT directory records, long-name pieces and a root directory check.
#include "Structures/FatDirectory.h"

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
    return 0;
}
