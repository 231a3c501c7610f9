#include "VarnuImageWriter.h"

#include "CImageHandle_Varnu.h"
#include "Core/CBlockStream.h"
#include "Platform/CPlatformFile.h"

#include <QtEndian>

#include <vector>

namespace {

void PutString(QByteArray* out, const QString& text)
{
    for (QChar c : text) {
        out->append(char(c.unicode() & 0xFF));
        out->append(char(c.unicode() >> 8));
    }
    out->append(2, '\0');
}

} // namespace

VarnuImageWriter::VarnuImageWriter(CPlatformFile* file, const VarnuImageInfo& info, int level)
    : m_file(file), m_info(info), m_level(level)
{
}

QByteArray VarnuImageWriter::BuildHeader(const VarnuImageInfo& info, quint32 checksumSlot)
{
    char p[Varnu::kHeaderSize] = {};
    qToLittleEndian<quint64>(Varnu::kMagic, p);
    qToLittleEndian<quint64>(info.firstSector, p + 8);
    qToLittleEndian<quint64>(info.sectorCount, p + 16);
    qToLittleEndian<quint32>(quint32(info.description.size()), p + 24);
    p[28] = char(info.sectorShift);
    for (int i = 0; i < 3 && i < info.mediaCode.size(); ++i)
        p[29 + i] = info.mediaCode[i];
    qToLittleEndian<quint32>(info.sectorsPerTrack, p + 32);
    qToLittleEndian<quint32>(info.tracksPerCylinder, p + 36);
    qToLittleEndian<quint32>(quint32(info.biosName.size()), p + 40);
    qToLittleEndian<quint32>(quint32(info.biosVersion.size()), p + 44);
    qToLittleEndian<quint32>(quint32(info.serialNumber.size()), p + 48);
    for (int i = 0; i < 8 && i < info.kernelVersion.size(); ++i)
        p[52 + i] = info.kernelVersion[i];
    qToLittleEndian<quint32>(info.creationTime, p + 60);
    qToLittleEndian<quint32>(info.sectorsPerBlock, p + 64);
    qToLittleEndian<quint32>(checksumSlot, p + 68);
    qToLittleEndian<quint32>(quint32(BuildStrings(info).size()), p + 72);
    qToLittleEndian<quint16>(Varnu::kSignature, p + 126);
    return QByteArray(p, Varnu::kHeaderSize);
}

QByteArray VarnuImageWriter::BuildStrings(const VarnuImageInfo& info)
{
    QByteArray s;
    PutString(&s, info.description);
    PutString(&s, info.biosName);
    PutString(&s, info.biosVersion);
    PutString(&s, info.serialNumber);
    return s;
}

bool VarnuImageWriter::Append(const void* data, quint64 bytes)
{
    if (bytes > 0xFFFFFFFFull || !m_file->Write(m_offset, quint32(bytes), data))
        return false;
    m_offset += bytes;
    return true;
}

bool VarnuImageWriter::Begin()
{
    const quint64 blockBytes = quint64(m_info.sectorsPerBlock) << m_info.sectorShift;
    if (m_info.sectorCount == 0 || m_info.sectorsPerBlock == 0 || m_info.sectorShift < 4 ||
        m_info.sectorShift > 15 || blockBytes > Varnu::kMaxBlockBytes)
        return false;
    m_blockBytes = quint32(blockBytes);
    m_compressed.resize(int(2 * blockBytes + 64));
    m_sourceAdler = Adler32Start();
    const QByteArray header = BuildHeader(m_info, 1);
    const QByteArray strings = BuildStrings(m_info);
    return Append(header.constData(), quint64(header.size())) && Append(strings.constData(), quint64(strings.size()));
}

bool VarnuImageWriter::AddBlock(const char* data, quint32 bytes)
{
    const quint64 left = m_info.sectorCount - m_sectorsDone;
    const quint64 sectors = qMin<quint64>(left, m_info.sectorsPerBlock);
    if (sectors == 0 || bytes != (sectors << m_info.sectorShift))
        return false;
    const quint32 packed = CompressBlock(quint8(m_level), data, bytes, m_compressed.data(),
                                         quint32(m_compressed.size()), &m_sourceAdler);
    if (packed == 0)
        return false;
    m_group.append(m_offset);
    if (!Append(m_compressed.constData(), packed))
        return false;
    m_sectorsDone += sectors;
    if (quint64(m_group.size()) == m_blockBytes / 8)
        return WriteIndexRecord();
    return true;
}

bool VarnuImageWriter::WriteIndexRecord()
{
    std::vector<char> entries(size_t(m_group.size()) * 8);
    for (int i = 0; i < m_group.size(); ++i)
        qToLittleEndian<quint64>(m_group[i], entries.data() + 8 * i);
    quint32 adler = Adler32Start();
    std::vector<char> record(8 + 2 * entries.size() + 64);
    const quint32 packed = CompressBlock(quint8(m_level), entries.data(), quint32(entries.size()),
                                         record.data() + 8, quint32(record.size() - 8), &adler);
    if (packed == 0)
        return false;
    qToLittleEndian<quint32>(packed, record.data());
    qToLittleEndian<quint32>(adler, record.data() + 4);
    m_records.append(m_offset);
    m_group.clear();
    return Append(record.data(), 8 + packed);
}

bool VarnuImageWriter::Finish()
{
    if (m_sectorsDone != m_info.sectorCount)
        return false;
    if (!m_group.isEmpty() && !WriteIndexRecord())
        return false;
    std::vector<char> trailer(size_t(m_records.size()) * 8 + 16);
    char* p = trailer.data();
    for (int i = 0; i < m_records.size(); ++i)
        qToLittleEndian<quint64>(m_records[i], p + 8 * i);
    const QByteArray header = BuildHeader(m_info, m_sourceAdler);
    quint32 headerAdler = Adler32Start();
    Adler32Update(header.constData(), quint32(header.size()), &headerAdler);
    p += m_records.size() * 8;
    qToLittleEndian<quint64>((quint64(m_sourceAdler) << 32) | headerAdler, p);
    qToLittleEndian<quint64>(Varnu::kEndMagic, p + 8);
    return Append(trailer.data(), quint64(trailer.size()));
}
