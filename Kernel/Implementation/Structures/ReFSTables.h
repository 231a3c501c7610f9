#pragma once

// ReFS superblocks, checkpoints and the metadata tables a mount reads: the
// object table, the container table, the allocation bitmaps and the volume
// information. Each reader checks its page, accepts only its own table ids and
// returns false on anything malformed.

#include "ReFSStructures.h"

// Boot sector check with a required major version (0: any).
bool ReFS_IsValidBootSector(const char* sector, quint8 requiredVersion);

// Superblocks: the checkpoint addresses they list (raw), when at least one
// listed checkpoint passes a first look.
bool ReFS_ParseSuperblockV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<quint64>* checkpoints);
bool ReFS_ParseSuperblockV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<quint64>* checkpoints);
// Checkpoints: the table references whose pages check out (table id taken
// from the page).
bool ReFS_ParseCheckpointV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<ReFSTableRef>* refs);
bool ReFS_ParseCheckpointV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<ReFSTableRef>* refs);

bool ReFS_ReadObjectTable(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, QVector<ReFSTableRef>* rows);
// [clusters per container, first cluster of each container]; [0] without rows.
bool ReFS_ReadContainerTable(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                             quint64 expectedChecksum, QVector<quint64>* table);

// One row of an allocation bitmap, both layouts (units: clusters in version 3,
// 16 KiB blocks in version 1).
struct ReFSBitmapRow {
    quint64 first = 0;
    quint64 count = 0;
    quint64 freeCount = 0;
    // Covered units per bit, as a shift (version 3: 0).
    int shift = 0;
    // Bits in the row (version 3: count).
    quint64 bits = 0;
    QByteArray bitmap;
};
// unitsOnVolume: the rows must end at or before it.
bool ReFS_ReadBitmapTable(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, quint64 unitsOnVolume, QVector<ReFSBitmapRow>* rows);

struct ReFSVolumeInfo {
    QString label;
    quint64 word128 = 0;
    QDateTime created;
    QDateTime second;
};
bool ReFS_ReadVolumeInfo(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                         quint64 expectedChecksum, ReFSVolumeInfo* info);

// The same readers under the names of their layout; each refuses a volume of
// the other layout.
bool ReFS_ReadObjectTableV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, QVector<ReFSTableRef>* rows);
bool ReFS_ReadObjectTableV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, QVector<ReFSTableRef>* rows);
bool ReFS_ReadBitmapTableV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, quint64 unitsOnVolume, QVector<ReFSBitmapRow>* rows);
bool ReFS_ReadBitmapTableV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, quint64 unitsOnVolume, QVector<ReFSBitmapRow>* rows);
bool ReFS_ReadVolumeInfoV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                           quint64 expectedChecksum, ReFSVolumeInfo* info);
bool ReFS_ReadVolumeInfoV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                           quint64 expectedChecksum, ReFSVolumeInfo* info);
