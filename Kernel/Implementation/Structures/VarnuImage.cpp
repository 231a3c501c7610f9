#include "VarnuImage.h"

#include "ByteReader.h"

#include <zlib.h>

namespace {

// Deflate cannot shrink data by much more than 1032:1, so no block can be
// larger than this many times the whole image.
constexpr quint64 kMaxInflation = 1100;

constexpr quint64 kMaxTopTableBytes = 0x7FFFFFF8;

// Header fields.
constexpr size_t kAtFirstSector = 8;
constexpr size_t kAtSectorCount = 16;
constexpr size_t kAtDescriptionLength = 24;
constexpr size_t kAtSectorShift = 28;
constexpr size_t kAtMediaCode = 29;
constexpr size_t kAtSectorsPerTrack = 32;
constexpr size_t kAtTracksPerCylinder = 36;
constexpr size_t kAtOtherLengths = 40;   // BIOS name, BIOS version, serial number
constexpr size_t kAtWriterVersion = 52;
constexpr size_t kAtCreationTime = 60;
constexpr size_t kAtSectorsPerBlock = 64;
constexpr size_t kAtChecksumSlot = 68;
constexpr size_t kAtTextBytes = 72;
constexpr size_t kAtSignature = 126;

size_t LengthField(int text)
{
    return text == 0 ? kAtDescriptionLength : kAtOtherLengths + 4 * size_t(text - 1);
}

} // namespace

int Varnu::MediaCodeFromText(const char* code3)
{
    const QByteArray code = QByteArray(code3, 3).toUpper();
    static const char* const codes[] = {"FLP", "FIX", "REM", "CDR"};
    for (int i = 0; i < 4; ++i) {
        if (code == codes[i])
            return i + 1;
    }
    return 0;
}

quint64 VarnuHeader::ExpectedTextBytes() const
{
    quint64 units = 4;
    for (quint32 length : textLengths)
        units += length;
    return 2 * units;
}

bool DecodeVarnuHeader(const void* data, size_t size, VarnuHeader* out)
{
    const ByteReader p(data, size);
    if (!p.Has(0, Varnu::kHeaderSize) || p.LE64(0) != Varnu::kMagic || p.LE16(kAtSignature) != Varnu::kSignature)
        return false;
    VarnuHeader h;
    h.firstSector = p.LE64(kAtFirstSector);
    h.sectorCount = p.LE64(kAtSectorCount);
    h.sectorShift = p.U8(kAtSectorShift);
    const char* bytes = static_cast<const char*>(data);
    h.mediaCode = QByteArray(bytes + kAtMediaCode, 3);
    h.sectorsPerTrack = p.LE32(kAtSectorsPerTrack);
    h.tracksPerCylinder = p.LE32(kAtTracksPerCylinder);
    for (int t = 0; t < 4; ++t)
        h.textLengths[t] = p.LE32(LengthField(t));
    h.writerVersion = QByteArray(bytes + kAtWriterVersion, int(qstrnlen(bytes + kAtWriterVersion, 8)));
    h.creationTime = p.LE32(kAtCreationTime);
    h.sectorsPerBlock = p.LE32(kAtSectorsPerBlock);
    h.checksumSlot = p.LE32(kAtChecksumSlot);
    h.textBytes = p.LE32(kAtTextBytes);
    if (h.sectorCount == 0 || h.sectorShift < 4 || h.sectorShift > 15 || h.sectorsPerBlock == 0 ||
        h.checksumSlot != Varnu::kChecksumSlotAsWritten || h.textBytes != h.ExpectedTextBytes())
        return false;
    *out = h;
    return true;
}

QByteArray EncodeVarnuHeader(const VarnuHeader& header)
{
    QByteArray bytes(Varnu::kHeaderSize, '\0');
    ByteWriter w(&bytes);
    w.PutLE64(0, Varnu::kMagic);
    w.PutLE64(kAtFirstSector, header.firstSector);
    w.PutLE64(kAtSectorCount, header.sectorCount);
    w.PutU8(kAtSectorShift, header.sectorShift);
    for (int i = 0; i < 3 && i < header.mediaCode.size(); ++i)
        w.PutU8(kAtMediaCode + size_t(i), quint8(header.mediaCode[i]));
    w.PutLE32(kAtSectorsPerTrack, header.sectorsPerTrack);
    w.PutLE32(kAtTracksPerCylinder, header.tracksPerCylinder);
    for (int t = 0; t < 4; ++t)
        w.PutLE32(LengthField(t), header.textLengths[t]);
    for (int i = 0; i < 8 && i < header.writerVersion.size(); ++i)
        w.PutU8(kAtWriterVersion + size_t(i), quint8(header.writerVersion[i]));
    w.PutLE32(kAtCreationTime, header.creationTime);
    w.PutLE32(kAtSectorsPerBlock, header.sectorsPerBlock);
    w.PutLE32(kAtChecksumSlot, header.checksumSlot);
    w.PutLE32(kAtTextBytes, header.textBytes);
    w.PutLE16(kAtSignature, Varnu::kSignature);
    return bytes;
}

quint32 VarnuHeaderChecksum(const QByteArray& header, quint32 dataChecksum)
{
    QByteArray copy = header.left(Varnu::kHeaderSize);
    copy.resize(Varnu::kHeaderSize);
    ByteWriter(&copy).PutLE32(kAtChecksumSlot, dataChecksum);
    return quint32(adler32(1, reinterpret_cast<const Bytef*>(copy.constData()), uInt(copy.size())));
}

QByteArray EncodeVarnuTexts(const QString (&texts)[4])
{
    QByteArray out;
    for (const QString& text : texts) {
        for (QChar c : text) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
        out.append(2, '\0');
    }
    return out;
}

void DecodeVarnuTexts(const QByteArray& block, const quint32 (&lengths)[4], QString (&texts)[4])
{
    const ByteReader p(block);
    quint64 at = 0;
    for (int t = 0; t < 4; ++t) {
        // Lengths come from the file: never reserve or read past the block.
        const quint64 left = at < p.Size() ? (p.Size() - at) / 2 : 0;
        const quint64 units = qMin<quint64>(lengths[t], left);
        QString text;
        text.reserve(int(units));
        for (quint64 i = 0; i < units; ++i)
            text.append(QChar(p.LE16(size_t(at + 2 * i))));
        at += 2 * quint64(lengths[t]) + 2;
        texts[t] = text;
    }
}

bool VarnuLayoutFor(const VarnuHeader& header, quint64 fileSize, VarnuLayout* out)
{
    if (header.sectorShift > 15 || header.sectorsPerBlock == 0 || header.sectorCount == 0)
        return false;
    const quint64 blockBytes = quint64(header.sectorsPerBlock) << header.sectorShift;
    const quint64 fixed = quint64(Varnu::kHeaderSize) + header.textBytes + Varnu::kTrailerSize;
    if (blockBytes < 8 || blockBytes > Varnu::kMaxBlockBytes || blockBytes / kMaxInflation > fileSize ||
        header.textBytes > Varnu::kMaxTextBytes || fixed > fileSize)
        return false;
    VarnuLayout layout;
    layout.blockBytes = quint32(blockBytes);
    layout.perRecord = blockBytes / 8;
    layout.blockCount = (header.sectorCount - 1) / header.sectorsPerBlock + 1;
    layout.recordCount = (layout.blockCount - 1) / layout.perRecord + 1;
    // The top table is read into one buffer: one that buffer cannot hold (2 GiB
    // and more) is refused rather than cut to a table shorter than its count.
    if (layout.recordCount > (fileSize - fixed) / 8 || layout.recordCount > kMaxTopTableBytes / 8)
        return false;
    *out = layout;
    return true;
}

bool DecodeVarnuTrailer(const void* data, size_t size, VarnuCheckWord* out)
{
    const ByteReader p(data, size);
    if (size < size_t(Varnu::kTrailerSize) || p.LE64(size - 8) != Varnu::kEndMagic)
        return false;
    const quint64 check = p.LE64(size - 16);
    out->dataChecksum = quint32(check >> 32);
    out->headerChecksum = quint32(check);
    return true;
}

QByteArray EncodeVarnuTrailer(const QVector<quint64>& recordOffsets, const VarnuCheckWord& check)
{
    QByteArray bytes(8 * recordOffsets.size() + Varnu::kTrailerSize, '\0');
    ByteWriter w(&bytes);
    EncodeVarnuIndex(recordOffsets, bytes.data(), size_t(bytes.size()));
    const size_t at = 8 * size_t(recordOffsets.size());
    w.PutLE64(at, (quint64(check.dataChecksum) << 32) | check.headerChecksum);
    w.PutLE64(at + 8, Varnu::kEndMagic);
    return bytes;
}

QVector<quint64> DecodeVarnuTopTable(const QByteArray& table, quint64 count)
{
    const ByteReader p(table);
    QVector<quint64> offsets;
    count = qMin<quint64>(count, p.Size() / 8);
    offsets.reserve(int(count));
    for (quint64 r = 0; r < count; ++r)
        offsets.append(p.LE64(8 * r));
    return offsets;
}

VarnuRecordHead DecodeVarnuRecordHead(const void* data, size_t size)
{
    const ByteReader p(data, size);
    VarnuRecordHead head;
    head.length = p.LE32(0);
    head.checksum = p.LE32(4);
    return head;
}

void EncodeVarnuRecordHead(const VarnuRecordHead& head, void* data, size_t size)
{
    ByteWriter w(data, size);
    w.PutLE32(0, head.length);
    w.PutLE32(4, head.checksum);
}

void EncodeVarnuIndex(const QVector<quint64>& offsets, void* data, size_t size)
{
    ByteWriter w(data, size);
    for (int i = 0; i < offsets.size(); ++i)
        w.PutLE64(8 * size_t(i), offsets[i]);
}

void DecodeVarnuIndexInPlace(quint64* entries, quint64 count)
{
    const ByteReader p(entries, size_t(count) * 8);
    for (quint64 i = 0; i < count; ++i)
        entries[i] = p.LE64(8 * i);
}
