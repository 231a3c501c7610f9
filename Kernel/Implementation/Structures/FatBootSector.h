#pragma once

// The FAT12/16/32 boot sector: its decoder, which also tells whether the bytes
// are a FAT12/16 or a FAT32 boot sector (the recognition of both kinds uses it),
// and the builder of a new boot sector from the built-in template.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cstddef>

constexpr int kFatBootSectorSize = 512;

// Drive number, signature, serial, label and type text: at byte 36 on FAT12/16,
// at byte 64 on FAT32.
struct FatExtendedRecord {
    quint8 driveNumber = 0;
    quint8 signature = 0;
    quint32 serialNumber = 0;
    // Raw OEM bytes, blank-padded on disk.
    QByteArray label;
    QByteArray typeText;
};

struct FatBootSector {
    quint16 bytesPerSector = 0;
    quint8 sectorsPerCluster = 0;
    quint16 reservedSectors = 0;
    quint8 fatCount = 0;
    quint16 rootEntries = 0;
    quint16 totalSectors16 = 0;
    quint8 media = 0;
    quint16 fatSize16 = 0;
    quint16 sectorsPerTrack = 0;
    quint16 heads = 0;
    quint32 hiddenSectors = 0;
    quint32 totalSectors32 = 0;
    // FAT32 fields; read whatever the kind.
    quint32 fatSize32 = 0;
    quint16 extendedFlags = 0;
    quint16 version = 0;
    quint32 rootCluster = 0;
    quint16 fsInfoSector = 0;
    quint16 backupBootSector = 0;
    FatExtendedRecord fat16Record;
    FatExtendedRecord fat32Record;

    // FsFat (7) or FsFat32 (8) when the bytes pass that kind's checks, else
    // FsUnknown (24) with the reason in error. The fields above are decoded
    // from whatever bytes there are, so a mount of an odd sector can still use them.
    int kind = 24;
    QString error;

    bool IsValid() const { return error.isEmpty(); }
    // The FAT size of the layout: the 32-bit field on FAT32, else the 16-bit one.
    quint32 FatSize(bool fat32) const { return fat32 ? fatSize32 : fatSize16; }
    const FatExtendedRecord& Extended(bool fat32) const { return fat32 ? fat32Record : fat16Record; }
};

// 512, 1024, 2048 or 4096: the logical sector sizes of FAT volumes.
bool FAT_IsSectorSize(quint32 bytes);

// Decodes up to the first 512 bytes of data; a buffer shorter than 512 bytes
// decodes what it holds and is no boot sector.
FatBootSector FAT_DecodeBootSector(const void* data, size_t size);

// Fills the 512 bytes at sector with a new FAT12/16 (kind 7) or FAT32 (kind 8)
// boot sector for a volume of totalSectors; clusterShift 255 picks the cluster
// size. The FATs, the root folder and the FSInfo sector are the caller's. False
// for a sector size other than 512 to 4096 or a volume no cluster size fits.
bool FAT_BuildBootSector(char* sector, int kind, quint32 hiddenSectors, quint32 totalSectors, quint16 heads,
                         quint16 sectorsPerTrack, unsigned bytesPerSector, int deviceKind, quint8 clusterShift,
                         const QDateTime& time, const QString& label);

// The 512-byte template the builder and rebuilt boot records start from.
QByteArray FAT_BootSectorTemplate();

// The 11 bytes a label is kept in, in upper case and blank-padded; empty for
// no label (an empty label, blanks or "NO NAME"). Characters the OEM code
// page lacks become '?': check the label first (VolumeLabels.h).
QByteArray FAT_LabelBytes(const QString& label);
// The byte offset of the label field of a boot sector: 43, or 71 on FAT32.
// -1 when the sector has no extended record with a label (signature 0x29).
int FAT_BootLabelOffset(const void* sector, size_t size, bool fat32);
