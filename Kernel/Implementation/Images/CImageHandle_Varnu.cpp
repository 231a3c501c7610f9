/*
 * Reads a compressed disk image through a chain of lookups: a sector gives a block, the block
 * gives an index record, and the record gives the block's place in the file. Opening checks the
 * header, trailer and top table once and sizes the buffers that later reads share. A read goes
 * from ReadWrite to LoadBlock, which first gets the right index record loaded and then inflates
 * the one block it keeps. The loaders take no lock themselves, so they rely on ReadWrite holding
 * m_cacheLock for the whole transfer.
 */
#include "CImageHandle_Varnu.h"

#include "Core/CBlockStream.h"

#include <cstring>

bool Varnu::InflateIndexRecord(const char* compressed, const VarnuRecordHead& head, quint64 expected,
                               quint32 blockBytes, quint64* index)
{
    quint32 adler = Adler32Start();
    const quint32 produced = UncompressBlock(compressed, head.length, index, blockBytes, &adler);
    if (produced == 0 || adler != head.checksum || produced != expected * 8)
        return false;
    DecodeVarnuIndexInPlace(index, expected);
    return true;
}

CImageHandle_Varnu::CImageHandle_Varnu(cKernelRoot* root, const QStringList& files, cStorage* holder, int* mediaCode,
                                       quint8* sectorShift, QString* description)
    : CImageHandle(root)
{
    m_writable = false;
    int media = 0;
    // Each step needs the one before it. On failure the size becomes 0, so ReadWrite finds any
    // sector out of range, and the output arguments keep the caller's values.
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
    return index >= 0 && index < 4 ? m_texts[index] : QString();
}

bool CImageHandle_Varnu::Open(int* mediaCode)
{
    const quint64 size = StreamSize();
    int error = 0;
    // Without this test the trailer position, size - kTrailerSize, could wrap below zero.
    if (size < Varnu::kHeaderSize + Varnu::kTrailerSize) {
        m_openError = QStringLiteral("The image is too small to hold a header and a trailer");
        return false;
    }
    QByteArray headerBytes(Varnu::kHeaderSize, '\0');
    if (!ReadAt(0, Varnu::kHeaderSize, headerBytes.data(), &error))
        return false;
    VarnuHeader header;
    if (!DecodeVarnuHeader(headerBytes.constData(), size_t(headerBytes.size()), &header)) {
        m_openError = QStringLiteral("The image header is not valid");
        return false;
    }
    VarnuLayout layout;
    if (!VarnuLayoutFor(header, size, &layout)) {
        m_openError = QStringLiteral("The image header does not fit the image size");
        return false;
    }
    QByteArray strings(int(header.textBytes), '\0');
    if (!ReadAt(Varnu::kHeaderSize, header.textBytes, strings.data(), &error))
        return false;
    DecodeVarnuTexts(strings, header.textLengths, m_texts);

    char trailer[Varnu::kTrailerSize];
    if (!ReadAt(size - Varnu::kTrailerSize, Varnu::kTrailerSize, trailer, &error))
        return false;
    VarnuCheckWord check;
    if (!DecodeVarnuTrailer(trailer, sizeof(trailer), &check)) {
        m_openError = QStringLiteral("The image has no end mark: it is incomplete");
        return false;
    }
    // This check has to wait for the trailer, because the header checksum also takes in the data
    // checksum stored there.
    if (VarnuHeaderChecksum(headerBytes, check.dataChecksum) != check.headerChecksum) {
        m_openError = QStringLiteral("The image header checksum does not match");
        return false;
    }
    // The top table ends where the trailer begins and has 8 bytes per index record, so three
    // records put its start 24 bytes ahead of the trailer.
    const quint64 tableAt = size - Varnu::kTrailerSize - 8 * layout.recordCount;
    QByteArray table(int(8 * layout.recordCount), '\0');
    if (!ReadAt(tableAt, quint32(table.size()), table.data(), &error))
        return false;
    m_topTable = DecodeVarnuTopTable(table, layout.recordCount);
    for (quint64 offset : qAsConst(m_topTable)) {
        if (offset + Varnu::kRecordHeadSize > tableAt) {
            m_openError = QStringLiteral("The image's table of index records is damaged");
            return false;
        }
    }

    m_sectorShift = header.sectorShift;
    m_sectorsPerBlock = header.sectorsPerBlock;
    m_blockBytes = layout.blockBytes;
    m_perRecord = layout.perRecord;
    m_blockCount = layout.blockCount;
    m_index.reset(new quint64[layout.perRecord + 1]);
    // Twice the block size is also the limit that LoadIndexRecord and LoadBlock put on a
    // compressed length, so all three must change together.
    m_compressed.reset(new char[2 * quint64(layout.blockBytes)]);
    m_block.reset(new char[layout.blockBytes]);
    m_cachedRecord = m_cachedBlock = -1;
    m_totalSectors = header.sectorCount;
    *mediaCode = Varnu::MediaCodeFromText(header.mediaCode.constData());
    return true;
}

bool CImageHandle_Varnu::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    QMutexLocker lock(&m_cacheLock);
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
    // A read that runs past the end still fills the part inside the disk, then returns false. With
    // 1000 sectors, a read of 10 from sector 995 delivers 5.
    const quint64 inside = qMin<quint64>(count, m_totalSectors - sector);
    bool ok = true;
    quint64 done = 0;
    while (done < inside) {
        const quint64 at = sector + done;
        const quint64 block = at / m_sectorsPerBlock;
        const quint32 first = quint32(at % m_sectorsPerBlock);
        const quint32 part = quint32(qMin<quint64>(inside - done, m_sectorsPerBlock - first));
        // A block that fails does not stop the loop. Its part of the buffer stays as it was, and
        // the blocks after it are still read.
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
    char bytes[Varnu::kRecordHeadSize];
    int error = 0;
    if (!ReadAt(at, sizeof(bytes), bytes, &error))
        return false;
    const VarnuRecordHead head = DecodeVarnuRecordHead(bytes, sizeof(bytes));
    const quint32 length = head.length;
    // The buffers are about to be overwritten, so nothing counts as cached until the new record
    // has passed its checks. A failure to read the record head, above, leaves the old record
    // usable.
    m_cachedRecord = m_cachedBlock = -1;
    if (length == 0 || quint64(length) > 2 * quint64(m_blockBytes))
        return false;
    if (!ReadAt(at + Varnu::kRecordHeadSize, length, m_compressed.get(), &error))
        return false;
    // The last group may be short. With 4096 blocks per record and 10000 blocks, record 2 must
    // hold 10000 - 8192 = 1808 offsets.
    const quint64 expected = qMin(m_perRecord, m_blockCount - record * m_perRecord);
    if (!Varnu::InflateIndexRecord(m_compressed.get(), head, expected, m_blockBytes, m_index.get()))
        return false;
    // The last block of a group ends where the group's index record starts, so that position
    // closes the list and LoadBlock can use entry j + 1 for the last block too.
    m_index[expected] = at;
    m_cachedRecord = qint64(record);
    return true;
}

bool CImageHandle_Varnu::LoadBlock(quint64 block)
{
    if (qint64(block) == m_cachedBlock && m_cachedRecord == qint64(block / m_perRecord))
        return true;
    const quint64 record = block / m_perRecord;
    // The record has to be loaded before the block is read, because both pass through
    // m_compressed.
    if (!LoadIndexRecord(record))
        return false;
    const quint64 j = block % m_perRecord;
    const quint64 u = m_index[j];
    const quint64 v = m_index[j + 1];
    m_cachedBlock = -1;
    // The subtraction is unsigned, so a v below u is ruled out first; the length must then fit in
    // m_compressed.
    if (v <= u || v - u > 2 * quint64(m_blockBytes))
        return false;
    int error = 0;
    if (!ReadAt(u, quint32(v - u), m_compressed.get(), &error))
        return false;
    quint32 adler = Adler32Start();
    // The last block holds only the sectors that remain: with 64 sectors per block and 100 in
    // total, block 1 must inflate to exactly 36 sectors.
    const quint64 sectors = qMin<quint64>(m_sectorsPerBlock, m_totalSectors - block * m_sectorsPerBlock);
    const quint32 produced = UncompressBlock(m_compressed.get(), quint32(v - u), m_block.get(), m_blockBytes, &adler);
    if (produced == 0 || produced != (sectors << m_sectorShift))
        return false;
    m_cachedBlock = qint64(block);
    return true;
}
