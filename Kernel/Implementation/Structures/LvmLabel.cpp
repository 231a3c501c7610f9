/*
 * Decodes and checks the two fixed structures at the head of an LVM2 physical volume: the label
 * and the header of its metadata area. The Decode functions only read fields and compute
 * checksums, failing on short data or, for the label, a wrong signature. The Check functions then
 * judge the values and return a message for the first fault, or an empty string. The label comes
 * first, since the area header is compared with its offsets.
 */
#include "LvmLabel.h"

#include "ByteReader.h"

#include <cstring>

namespace {

const char kUuidAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#&+-./:=_";
const char kAreaMagic[] = " LVM2 x[5A%r0N*>";

QString Hex(quint64 value) { return QString::number(value, 16); }

QString Field(const char* name, quint64 value, const QString& device)
{
    return QStringLiteral("Invalid '%1' (%2) in LVM on device '%3'").arg(QLatin1String(name)).arg(value).arg(device);
}

// A label area rule: past the label (which lies at byte 512 also inside a
// 4096-byte first sector, so lvm2 puts the metadata at 4096 there), inside the
// device, whole sectors.
bool AreaOffsetOk(quint64 offset, quint32 sectorSize, quint64 deviceSize)
{
    return offset >= kLvmLabelAt + kLvmLabelBytes && offset < deviceSize && offset % sectorSize == 0;
}

} // namespace

// A reflected CRC-32 taken four bits at a time, low half of each byte first, with LVM's own start
// value and no final inversion. The result for empty data is the start value.
quint32 LvmChecksum(const void* data, size_t size)
{
    static const quint32 table[16] = {0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4,
                                      0x4DB26158, 0x5005713C, 0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
                                      0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    quint32 crc = 0xF597A6CF;
    const auto* bytes = static_cast<const quint8*>(data);
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        crc = (crc >> 4) ^ table[crc & 0xF];
        crc = (crc >> 4) ^ table[crc & 0xF];
    }
    return crc;
}

bool DecodeLvmLabel(const void* data, size_t size, LvmLabel* label)
{
    const ByteReader r(data, size);
    if (!r.Has(0, kLvmLabelBytes) || !r.Equals(0, "LABELONE", 8))
        return false;
    const auto* bytes = static_cast<const char*>(data);
    label->thisSector = r.LE64(8);
    label->storedCrc = r.LE32(16);
    // The checksum covers the label from byte 20 on, leaving out the signature, the sector number
    // and the checksum field itself.
    label->computedCrc = LvmChecksum(bytes + 20, kLvmLabelBytes - 20);
    label->contentOffset = r.LE32(20);
    label->type = r.LE64(24);
    label->uuid = QByteArray(bytes + 32, 32);
    label->deviceSize = r.LE64(64);
    label->dataOffset = r.LE64(72);
    label->dataSize = r.LE64(80);
    label->metaOffset = r.LE64(104);
    label->metaSize = r.LE64(112);
    return true;
}

QString CheckLvmLabelHeader(const LvmLabel& label, const QString& device)
{
    if (label.thisSector != 1)
        return Field("header.x08_ThisSector", label.thisSector, device);
    if (label.storedCrc != label.computedCrc)
        return Field("header.x10_HeaderCRC", label.storedCrc, device);
    if (label.contentOffset != 32)
        return Field("header.x14_Offset", label.contentOffset, device);
    // The text is read as a little-endian number just like the field, so the comparison holds on
    // any host byte order.
    if (label.type != qFromLittleEndian<quint64>("LVM2 001"))
        return QStringLiteral("Invalid 'header.x18_Type' (0x%1) in LVM on device '%2'").arg(Hex(label.type), device);
    for (char c : label.uuid)
        if (c == 0 || !strchr(kUuidAlphabet, c))
            return QStringLiteral("Invalid 'info.x20_Guid' in LVM on device %1").arg(device);
    return QString();
}

QString CheckLvmLabelAreas(const LvmLabel& label, quint32 sectorSize, quint64 rangeBytes, const QString& device)
{
    // A zero sector size is refused here, ahead of the remainders taken below.
    if (sectorSize == 0 || label.deviceSize != rangeBytes)
        return Field("header.x40_DeviceSize", label.deviceSize, device);
    // The order of these checks matters: both offsets are known to lie inside the device, and
    // metadata before data, before any difference is taken, so none can wrap. With metadata at
    // 4096 and data at 1048576, the metadata may take up to 1044480 bytes.
    if (!AreaOffsetOk(label.dataOffset, sectorSize, label.deviceSize))
        return Field("header.x48_DataOffset", label.dataOffset, device);
    if (!AreaOffsetOk(label.metaOffset, sectorSize, label.deviceSize))
        return Field("header.x68_MetaOffset", label.metaOffset, device);
    if (label.metaOffset >= label.dataOffset)
        return Field("header.x50_DataSize", label.dataSize, device);
    if (label.metaSize < 512 || label.metaSize % sectorSize != 0)
        return Field("header.x70_MetaSize", label.metaSize, device);
    if (label.metaSize > label.dataOffset - label.metaOffset)
        return QStringLiteral("Crossing Meta and Data in LVM on device '%1'").arg(device);
    // A data area past the device end would reach sectors the range does not hold.
    if (label.dataSize > label.deviceSize - label.dataOffset)
        return Field("header.x50_DataSize", label.dataSize, device);
    return QString();
}

QString FormatLvmUuid(const QByteArray& uuid)
{
    // The groups add up to 32 characters; with six hyphens the text has the 38 that the group
    // assembly expects of a physical volume id.
    static const int groups[] = {6, 4, 4, 4, 4, 4, 6};
    QString text;
    int at = 0;
    for (int length : groups) {
        if (!text.isEmpty())
            text += QLatin1Char('-');
        text += QString::fromLatin1(uuid.mid(at, length));
        at += length;
    }
    return text;
}

bool DecodeLvmAreaHeader(const void* data, size_t size, LvmAreaHeader* header)
{
    const ByteReader r(data, size);
    if (!r.Has(0, kLvmAreaHeaderBytes))
        return false;
    header->storedCrc = r.LE32(0);
    // The checksum field at the start is left out of its own sum.
    header->computedCrc = LvmChecksum(static_cast<const char*>(data) + 4, kLvmAreaHeaderBytes - 4);
    // The magic is kept as two numbers for the error message only; the comparison is made on the
    // bytes.
    header->magic[0] = r.LE64(4);
    header->magic[1] = r.LE64(12);
    header->magicOk = r.Equals(4, kAreaMagic, 16);
    header->version = r.LE32(20);
    header->start = r.LE64(24);
    header->size = r.LE64(32);
    header->rawOffset = r.LE64(40);
    header->rawSize = r.LE64(48);
    header->rawCrc = r.LE32(56);
    header->rawFlags = r.LE32(60);
    return true;
}

QString CheckLvmAreaHeader(const LvmAreaHeader& header, const LvmLabel& label, const QString& device)
{
    if (header.storedCrc != header.computedCrc)
        return Field("info.x00_InfoCRC", header.storedCrc, device);
    if (!header.magicOk)
        return QStringLiteral("Invalid 'info.x04_Magic' (0x%1%2) in LVM on device '%3'")
            .arg(Hex(header.magic[0]), Hex(header.magic[1]), device);
    if (header.version != 1)
        return Field("info.x14_Version", header.version, device);
    // The header repeats the place and size of its area, and both must agree with the label that
    // led to it.
    if (header.start != label.metaOffset)
        return Field("info.x18_Start", header.start, device);
    if (header.size != label.metaSize)
        return Field("info.x20_Size", header.size, device);
    // The offset counts from the start of the area and must lie past its first 512 bytes. Being
    // below the size, it also keeps the next subtraction from wrapping.
    if (header.rawOffset < 512 || header.rawOffset >= header.size)
        return Field("info.x28_RawOffset", header.rawOffset, device);
    // Text that runs past the end of the area and continues at its front is refused. In an area of
    // 1044480 bytes, text at 1040384 may be at most 4096 bytes long.
    if (header.rawSize > header.size - header.rawOffset)
        return Field("info.x30_RawSize", header.rawSize, device);
    if (header.rawFlags != 0)
        return Field("info.x3C_RawFlags", header.rawFlags, device);
    return QString();
}
