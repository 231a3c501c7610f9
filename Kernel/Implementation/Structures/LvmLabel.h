#pragma once

// The LVM2 physical-volume label (the sector at byte 512 of the volume) and the
// header of its metadata area. Little-endian. Each check answers the message
// of the first rule a field breaks, or an empty text when all hold.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

constexpr size_t kLvmLabelAt = 512;
constexpr size_t kLvmLabelBytes = 512;
constexpr size_t kLvmAreaHeaderBytes = 512;

// CRC-32 (reflected 0xEDB88320) from 0xF597A6CF, without the final inversion.
quint32 LvmChecksum(const void* data, size_t size);

struct LvmLabel {
    quint64 thisSector = 0;
    quint32 storedCrc = 0;
    quint32 computedCrc = 0;
    quint32 contentOffset = 0;
    quint64 type = 0;            // the 8 type bytes, little-endian
    QByteArray uuid;             // 32 characters
    quint64 deviceSize = 0;      // bytes
    quint64 dataOffset = 0;
    quint64 dataSize = 0;
    quint64 metaOffset = 0;
    quint64 metaSize = 0;
};

// False when the buffer is short or does not begin with "LABELONE".
bool DecodeLvmLabel(const void* data, size_t size, LvmLabel* label);
// Sector number, checksum, content offset, type and UUID characters.
QString CheckLvmLabelHeader(const LvmLabel& label, const QString& device);
// Areas against the range the label was found in.
QString CheckLvmLabelAreas(const LvmLabel& label, quint32 sectorSize, quint64 rangeBytes, const QString& device);
// The UUID in the 6-4-4-4-4-4-6 form the metadata text uses.
QString FormatLvmUuid(const QByteArray& uuid);

struct LvmAreaHeader {
    quint32 storedCrc = 0;
    quint32 computedCrc = 0;
    quint64 magic[2] = {};
    bool magicOk = false;
    quint32 version = 0;
    quint64 start = 0;
    quint64 size = 0;
    quint64 rawOffset = 0;
    quint64 rawSize = 0;
    quint32 rawCrc = 0;
    quint32 rawFlags = 0;
};

bool DecodeLvmAreaHeader(const void* data, size_t size, LvmAreaHeader* header);
QString CheckLvmAreaHeader(const LvmAreaHeader& header, const LvmLabel& label, const QString& device);
