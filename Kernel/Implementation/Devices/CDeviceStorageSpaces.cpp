// Storage Spaces: the pool database a member keeps at the start of its partition.

#include "CDevice.h"

#include "Structures/WssRecords.h"

quint8 CDevice::ReadWssDatabase(quint64 firstSector, quint64 sectorCount, WssPool* pool, QVector<int>* warnings,
                                QByteArray* rawSectors)
{
    auto read = [this, firstSector](quint64 sector, quint32 count, char* buffer) {
        int error = 0;
        return sector <= ~quint64(0) - firstSector && ReadSectors(firstSector + sector, count, buffer, &error);
    };
    return ReadWssSpaceDb(read, GetSectorSize(), sectorCount, pool, warnings, rawSectors);
}
