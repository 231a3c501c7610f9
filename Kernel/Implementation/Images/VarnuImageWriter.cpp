/*
 * Writes an image front to back, with m_offset as the place of the next append and the value noted
 * for every block and index record. Begin must succeed first, as it sizes the buffers; then come
 * the AddBlock calls in sector order, then Finish. Block offsets gather in m_group until an index
 * record takes them, and the offsets of those records go into the trailer. One adler32 is handed
 * through all blocks and ends up there as well.
 */
#include "VarnuImageWriter.h"

#include "CImageHandle_Varnu.h"
#include "Core/CBlockStream.h"
#include "Platform/CPlatformFile.h"

#include <vector>

VarnuImageWriter::VarnuImageWriter(CPlatformFile* file, const VarnuImageInfo& info, int level)
    : m_file(file), m_info(info), m_level(level)
{
}

QByteArray VarnuImageWriter::BuildHeader(const VarnuImageInfo& info, quint32 checksumSlot)
{
    VarnuHeader header;
    header.firstSector = info.firstSector;
    header.sectorCount = info.sectorCount;
    header.sectorShift = info.sectorShift;
    header.mediaCode = info.mediaCode;
    header.sectorsPerTrack = info.sectorsPerTrack;
    header.tracksPerCylinder = info.tracksPerCylinder;
    const QString texts[4] = {info.description, info.biosName, info.biosVersion, info.serialNumber};
    // Lengths count UTF-16 units, as QString does, not bytes. The order of the four texts must
    // match BuildStrings.
    for (int t = 0; t < 4; ++t)
        header.textLengths[t] = quint32(texts[t].size());
    header.writerVersion = info.kernelVersion;
    header.creationTime = info.creationTime;
    header.sectorsPerBlock = info.sectorsPerBlock;
    header.checksumSlot = checksumSlot;
    // Comes after the lengths, since the header works this out from its own fields.
    header.textBytes = quint32(header.ExpectedTextBytes());
    return EncodeVarnuHeader(header);
}

QByteArray VarnuImageWriter::BuildStrings(const VarnuImageInfo& info)
{
    return EncodeVarnuTexts({info.description, info.biosName, info.biosVersion, info.serialNumber});
}

bool VarnuImageWriter::Append(const void* data, quint64 bytes)
{
    // Write takes a 32-bit length. m_offset moves only after a successful write.
    if (bytes > 0xFFFFFFFFull || !m_file->Write(m_offset, quint32(bytes), data))
        return false;
    m_offset += bytes;
    return true;
}

bool VarnuImageWriter::Begin()
{
    const quint64 blockBytes = quint64(m_info.sectorsPerBlock) << m_info.sectorShift;
    // The lower shift limit makes a block at least 16 bytes, so a group holds at least two 8-byte
    // offsets.
    if (m_info.sectorCount == 0 || m_info.sectorsPerBlock == 0 || m_info.sectorShift < 4 ||
        m_info.sectorShift > 15 || blockBytes > Varnu::kMaxBlockBytes)
        return false;
    m_blockBytes = quint32(blockBytes);
    m_compressed.resize(int(2 * blockBytes + 64));
    m_sourceAdler = Adler32Start();
    const QByteArray header = BuildHeader(m_info, Varnu::kChecksumSlotAsWritten);
    const QByteArray strings = BuildStrings(m_info);
    return Append(header.constData(), quint64(header.size())) && Append(strings.constData(), quint64(strings.size()));
}

bool VarnuImageWriter::AddBlock(const char* data, quint32 bytes)
{
    const quint64 left = m_info.sectorCount - m_sectorsDone;
    const quint64 sectors = qMin<quint64>(left, m_info.sectorsPerBlock);
    // Once all sectors are in, sectors is 0 and further blocks are refused. Of 1000 sectors in
    // blocks of 128, the eighth block must bring 104, or 53248 bytes at 512 each.
    if (sectors == 0 || bytes != (sectors << m_info.sectorShift))
        return false;
    const quint32 packed = CompressBlock(quint8(m_level), data, bytes, m_compressed.data(),
                                         quint32(m_compressed.size()), &m_sourceAdler);
    if (packed == 0)
        return false;
    // Noted before Append, which moves m_offset past the block.
    m_group.append(m_offset);
    if (!Append(m_compressed.constData(), packed))
        return false;
    m_sectorsDone += sectors;
    // A full group's offsets fill exactly one block: 65536 / 8 = 8192 offsets for 64 KiB blocks.
    if (quint64(m_group.size()) == m_blockBytes / 8)
        return WriteIndexRecord();
    return true;
}

bool VarnuImageWriter::WriteIndexRecord()
{
    std::vector<char> entries(size_t(m_group.size()) * 8);
    EncodeVarnuIndex(m_group, entries.data(), entries.size());
    // The index has a checksum of its own, so its bytes stay out of m_sourceAdler.
    quint32 adler = Adler32Start();
    const size_t head = Varnu::kRecordHeadSize;
    std::vector<char> record(head + 2 * entries.size() + 64);
    const quint32 packed = CompressBlock(quint8(m_level), entries.data(), quint32(entries.size()),
                                         record.data() + head, quint32(record.size() - head), &adler);
    if (packed == 0)
        return false;
    // The head is filled in last because it holds the packed size and checksum, but it goes out in
    // one write with the data behind it.
    EncodeVarnuRecordHead({packed, adler}, record.data(), head);
    m_records.append(m_offset);
    m_group.clear();
    return Append(record.data(), head + packed);
}

bool VarnuImageWriter::Finish()
{
    if (m_sectorsDone != m_info.sectorCount)
        return false;
    // If the last block completed a group, its record is already written and m_group is empty.
    if (!m_group.isEmpty() && !WriteIndexRecord())
        return false;
    // Built again from the same m_info and slot value as in Begin, so the checksum covers the
    // header bytes that were written.
    const QByteArray header = BuildHeader(m_info, Varnu::kChecksumSlotAsWritten);
    const QByteArray trailer = EncodeVarnuTrailer(m_records, {m_sourceAdler, VarnuHeaderChecksum(header, m_sourceAdler)});
    return Append(trailer.constData(), quint64(trailer.size()));
}
