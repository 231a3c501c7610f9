#include "DeviceStateHeader.h"

#include "ByteReader.h"

#include <cstring>

namespace {

const char kMagic[4] = {'F', 'w', 'S', 'I'};

} // namespace

QByteArray DeviceStateHeader::Encode() const
{
    char p[kSize] = {};
    ByteWriter w(p, sizeof(p));
    std::memcpy(p, kMagic, 4);
    w.PutLE32(4, headerSize);
    w.PutLE32(8, totalSize);
    w.PutLE32(12, commentLength);
    std::memcpy(p + 16, kernelVersion.constData(), size_t(qMin(kernelVersion.size(), 8)));
    w.PutLE32(25, modelLength);
    w.PutLE32(29, firmwareLength);
    w.PutLE32(33, serialLength);
    w.PutLE32(37, sectorSize);
    w.PutLE64(41, totalSectors);
    w.PutLE32(49, recordCountA);
    w.PutLE32(53, scanFlags);
    w.PutLE32(57, recordCountB);
    p[61] = char(scanFlag61);
    w.PutLE32(62, scanTime62);
    w.PutLE32(66, scanTime66);
    w.PutLE32(70, scanValue70);
    w.PutLE64(74, savedVolume);
    w.PutLE32(82, scanValue82);
    w.PutLE32(86, scanValue86);
    p[90] = char(scanFlag90);
    p[91] = char(scanFlag91);
    return QByteArray(p, kSize);
}

bool DeviceStateHeader::Decode(const char* bytes, size_t size)
{
    const ByteReader head(bytes, size);
    if (!head.Equals(0, kMagic, 4))
        return false;
    headerSize = head.LE32(4);
    // Older headers end at 90 or 92: what follows them is not header.
    char p[kSize] = {};
    std::memcpy(p, bytes, qMin<size_t>(qMin<size_t>(size, kSize), headerSize));
    const ByteReader r(p, sizeof(p));
    totalSize = r.LE32(8);
    commentLength = r.LE32(12);
    kernelVersion = QByteArray(p + 16, int(qstrnlen(p + 16, 9)));
    modelLength = r.LE32(25);
    firmwareLength = r.LE32(29);
    serialLength = r.LE32(33);
    sectorSize = r.LE32(37);
    totalSectors = r.LE64(41);
    recordCountA = r.LE32(49);
    scanFlags = r.LE32(53);
    recordCountB = r.LE32(57);
    scanFlag61 = quint8(p[61]);
    scanTime62 = r.LE32(62);
    scanTime66 = r.LE32(66);
    scanValue70 = r.LE32(70);
    savedVolume = r.LE64(74);
    scanValue82 = r.LE32(82);
    scanValue86 = r.LE32(86);
    scanFlag90 = quint8(p[90]);
    scanFlag91 = quint8(p[91]);
    return true;
}

quint64 DeviceStateHeader::ExpectedTotalSize() const
{
    return quint64(headerSize) + commentLength + modelLength + firmwareLength + serialLength +
           16 * quint64(recordCountA) + 4 * quint64(recordCountB);
}

bool DeviceStateHeader::HasScanFields() const
{
    return recordCountA || scanFlags || recordCountB || scanFlag61 || scanTime62 || scanTime66 || scanValue70 ||
           scanValue82 || scanValue86 || scanFlag90 || scanFlag91;
}
