#include "CImageHandle_Varnu.h"

#include "Core/CBlockStream.h"
#include "Structures/ByteReader.h"

#include <QtEndian>

#include <cstring>

namespace {

// Deflate cannot shrink data by much more than 1032:1, so no block can be
// larger than this many times the whole stream.
constexpr quint64 kMaxInflation = 1100;

} // namespace

int Varnu::MediaCodeFromText(const char* code3)
{
    const QByteArray code = QByteArray(code3, 3).toUpper();
    if (code == "FLP")
        return 1;
    if (code == "FIX")
        return 2;
    if (code == "REM")
        return 3;
    if (code == "CDR")
        return 4;
    return 0;
}

CImageHandle_Varnu::CImageHandle_Varnu(cKernelRoot* root, const QStringList& files, cStorage* holder, int* mediaCode,
                                       quint8* sectorShift, QString* description)
    : CImageHandle(root)
{
    m_writable = false;
    int media = 0;
    if (!OpenFiles(files, holder) || !TakeFileSizes() || !Open(&media)) {
        m_totalSectors = 0;
        return;
    }
    if (mediaCode)
        *mediaCode = media;
    if (sectorShift)
        *sectorShift = m_sectorShift;
    if (description)
        *description = GetString(0);
}

QString CImageHandle_Varnu::GetString(int index) const
{
    int offset = 0;
    for (int i = 0; i < 4; ++i) {
        const int units = int(LE32(m_header, i == 0 ? 24 : 36 + 4 * i));
        if (i == index)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(m_strings.constData() + offset), units);
        offset += 2 * (units + 1);
    }
    return QString();
}

bool CImageHandle_Varnu::Open(int* mediaCode)
{
    const quint64 size = StreamSize();
    int error = 0;
    if (size < Varnu::kHeaderSize + 16) {
        m_openError = QStringLiteral("The image is too small to hold a header and a trailer");
        return false;
    }
    m_header.resize(Varnu::kHeaderSize);
    if (!ReadAt(0, Varnu::kHeaderSize, m_header.data(), &error))
        return false;
    const quint64 count = LE64(m_header, 16);
    const quint8 shift = quint8(m_header[28]);
    const quint32 perBlock = LE32(m_header, 64);
    const quint64 lengths = quint64(LE32(m_header, 24)) + LE32(m_header, 40) + LE32(m_header, 44) + LE32(m_header, 48);
    const quint64 stringBytes = 2 * (lengths + 4);
    if (LE64(m_header, 0) != Varnu::kMagic || count == 0 || shift < 4 || shift > 15 || perBlock == 0 ||
        LE32(m_header, 68) != 1 || LE32(m_header, 72) != stringBytes ||
        LE16(m_header, 126) != Varnu::kSignature) {
        m_openError = QStringLiteral("The image header is not valid");
        return false;
    }
    // Every size that drives an allocation is checked against the stream first.
    const quint64 blockBytes = quint64(perBlock) << shift;
    const quint64 perRecord = blockBytes / 8;
    const quint64 blocks = (count - 1) / perBlock + 1;
    const quint64 records = (blocks - 1) / perRecord + 1;
    if (blockBytes > Varnu::kMaxBlockBytes || blockBytes > size * kMaxInflation ||
        Varnu::kHeaderSize + stringBytes + 16 + 8 * records > size) {
        m_openError = QStringLiteral("The image header does not fit the image size");
        return false;
    }
    m_strings.resize(int(stringBytes));
    if (!ReadAt(Varnu::kHeaderSize, quint32(stringBytes), m_strings.data(), &error))
        return false;

    QByteArray trailer(16, '\0');
    if (!ReadAt(size - 16, 16, trailer.data(), &error))
        return false;
    if (LE64(trailer, 8) != Varnu::kEndMagic) {
        m_openError = QStringLiteral("The image has no end mark: it is incomplete");
        return false;
    }
    const quint64 check = LE64(trailer, 0);
    char header[Varnu::kHeaderSize];
    std::memcpy(header, m_header.constData(), sizeof header);
    qToLittleEndian<quint32>(quint32(check >> 32), header + 68);
    quint32 adler = Adler32Start();
    if (Adler32Update(header, Varnu::kHeaderSize, &adler) != quint32(check)) {
        m_openError = QStringLiteral("The image header checksum does not match");
        return false;
    }
    QByteArray table(int(8 * records), '\0');
    if (!ReadAt(size - 16 - 8 * records, quint32(table.size()), table.data(), &error))
        return false;
    for (quint64 r = 0; r < records; ++r) {
        const quint64 offset = LE64(table, int(8 * r));
        if (offset + 8 > size - 16 - 8 * records) {
            m_openError = QStringLiteral("The image's table of index records is damaged");
            return false;
        }
        m_topTable.append(offset);
    }

    m_sectorShift = shift;
    m_sectorsPerBlock = perBlock;
    m_blockBytes = quint32(blockBytes);
    m_perRecord = perRecord;
    m_blockCount = blocks;
    m_index.reset(new quint64[perRecord + 1]);
    m_compressed.reset(new char[2 * blockBytes]);
    m_block.reset(new char[blockBytes]);
    m_cachedRecord = m_cachedBlock = -1;
    m_totalSectors = count;
    *mediaCode = Varnu::MediaCodeFromText(m_header.constData() + 29);
    return true;
}

bool CImageHandle_Varnu::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    const quint64 bytes = quint64(count) << m_sectorShift;
    if (!read) {
        SendEvent(ImageOpWrite, sector << m_sectorShift, bytes);
        return false;
    }
    if (count == 0)
        return true;
    if (sector >= m_totalSectors) {
        SendEvent(ImageOpSeek, sector << m_sectorShift, bytes);
        return false;
    }
    const quint64 inside = qMin<quint64>(count, m_totalSectors - sector);
    bool ok = true;
    quint64 done = 0;
    while (done < inside) {
        const quint64 at = sector + done;
        const quint64 block = at / m_sectorsPerBlock;
        const quint32 first = quint32(at % m_sectorsPerBlock);
        const quint32 part = quint32(qMin<quint64>(inside - done, m_sectorsPerBlock - first));
        if (!ReadBlockPart(block, first, part, buffer + (done << m_sectorShift)))
            ok = false;
        done += part;
    }
    if (inside < count) {
        SendEvent(ImageOpSeek, sector << m_sectorShift, bytes);
        return false;
    }
    return ok;
}

bool CImageHandle_Varnu::ReadBlockPart(quint64 block, quint32 firstInBlock, quint32 count, char* buffer)
{
    if (!LoadBlock(block))
        return false;
    std::memcpy(buffer, m_block.get() + (quint64(firstInBlock) << m_sectorShift), size_t(count) << m_sectorShift);
    return true;
}

bool CImageHandle_Varnu::LoadIndexRecord(quint64 record)
{
    if (qint64(record) == m_cachedRecord)
        return true;
    const quint64 at = m_topTable[int(record)];
    char head[8];
    int error = 0;
    if (!ReadAt(at, 8, head, &error))
        return false;
    const quint32 length = qFromLittleEndian<quint32>(head);
    const quint32 checksum = qFromLittleEndian<quint32>(head + 4);
    m_cachedRecord = m_cachedBlock = -1;
    if (length == 0 || quint64(length) > 2 * quint64(m_blockBytes))
        return false;
    if (!ReadAt(at + 8, length, m_compressed.get(), &error))
        return false;
    quint32 adler = Adler32Start();
    const quint32 produced = UncompressBlock(m_compressed.get(), length, m_index.get(), m_blockBytes, &adler);
    // A record must list exactly the blocks of its group: a short one would
    // leave entries of the previous group in place.
    const quint64 expected = qMin(m_perRecord, m_blockCount - record * m_perRecord);
    if (produced == 0 || adler != checksum || produced != expected * 8)
        return false;
    for (quint64 i = 0; i < expected; ++i)
        m_index[i] = qFromLittleEndian<quint64>(&m_index[i]);
    m_index[expected] = at;
    m_cachedRecord = qint64(record);
    return true;
}

bool CImageHandle_Varnu::LoadBlock(quint64 block)
{
    if (qint64(block) == m_cachedBlock && m_cachedRecord == qint64(block / m_perRecord))
        return true;
    const quint64 record = block / m_perRecord;
    if (!LoadIndexRecord(record))
        return false;
    const quint64 j = block % m_perRecord;
    const quint64 u = m_index[j];
    const quint64 v = m_index[j + 1];
    m_cachedBlock = -1;
    if (v <= u || v - u > 2 * quint64(m_blockBytes))
        return false;
    int error = 0;
    if (!ReadAt(u, quint32(v - u), m_compressed.get(), &error))
        return false;
    quint32 adler = Adler32Start();
    const quint64 sectors = qMin<quint64>(m_sectorsPerBlock, m_totalSectors - block * m_sectorsPerBlock);
    const quint32 produced = UncompressBlock(m_compressed.get(), quint32(v - u), m_block.get(), m_blockBytes, &adler);
    if (produced == 0 || produced != (sectors << m_sectorShift))
        return false;
    m_cachedBlock = qint64(block);
    return true;
}
