/*
 * Presents files laid end to end as one disk, counting whole sectors of each. The constructor
 * records the sector count per file in m_fileSectors, and the other methods find a position by
 * subtracting these counts file by file. ReadWrite crosses file borders and splits long transfers,
 * while ReadPieces hands a whole list of buffers to one file where it can and otherwise falls back
 * to the base class, which comes back through ReadWrite.
 */
#include "CImageHandle_Raw.h"

#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"

namespace {
// One file transfer carries at most this much; lengths are 32-bit.
constexpr quint64 kMaxChunk = quint64(1) << 30;
}

CImageHandle_Raw::CImageHandle_Raw(cKernelRoot* root, quint8 sectorShift, const QStringList& files, cStorage* holder)
    : CImageHandle(root)
{
    m_sectorShift = sectorShift;
    // An image read through an entry view cannot be written.
    m_writable = holder == nullptr;
    if (!OpenFiles(files, holder))
        return;
    quint64 total = 0;
    for (CPlatformFile* file : m_files) {
        quint64 size = 0;
        // A file of unknown size still gets an entry, with 0 sectors, so that m_fileSectors keeps
        // the same indexes as m_files.
        if (!file->GetSize(&size))
            size = 0;
        m_fileSectors.append(size >> m_sectorShift);
        total += size >> m_sectorShift;
    }
    m_totalSectors = total;
}

bool CImageHandle_Raw::IsWritable()
{
    if (!m_writable || m_files.isEmpty())
        return false;
    // Asked of the files on each call, since one of them may have become read-only after opening.
    for (CPlatformFile* file : m_files)
        if (!file->IsWritable())
            return false;
    return true;
}

bool CImageHandle_Raw::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    const quint64 firstSector = sector;
    quint64 left = count;
    int index = 0;
    quint64 inFile = sector;
    while (left > 0) {
        while (index < m_files.size() && inFile >= m_fileSectors[index])
            inFile -= m_fileSectors[index++];
        // The request runs past the last file. Parts before that point have already been
        // transferred, and *error stays 0 as no file failed.
        if (index >= m_files.size()) {
            SendEvent(ImageOpSeek, firstSector << m_sectorShift, quint64(count) << m_sectorShift);
            return false;
        }
        const quint64 part = qMin(left, m_fileSectors[index] - inFile);
        quint64 bytes = part << m_sectorShift;
        quint64 offset = inFile << m_sectorShift;
        // A sector count can stand for more bytes than 32 bits hold; a part of 3 GiB goes out as
        // three chunks of 1 GiB.
        while (bytes > 0) {
            const quint32 chunk = quint32(qMin(bytes, kMaxChunk));
            if (!m_files[index]->Transfer(read, offset, chunk, buffer)) {
                *error = m_files[index]->GetLastError();
                return false;
            }
            buffer += chunk;
            offset += chunk;
            bytes -= chunk;
        }
        left -= part;
        inFile += part;
    }
    return true;
}

bool CImageHandle_Raw::MapToFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset,
                                 quint32* sectors)
{
    // The run ends at the file's border: with files of 100 and 50 sectors, sector 95 and count 8
    // give 5 sectors, and the caller has to ask again for sector 100.
    for (int index = 0; index < m_files.size(); ++index) {
        if (sector < m_fileSectors[index]) {
            *file = m_files[index];
            *offset = sector << m_sectorShift;
            *sectors = quint32(qMin<quint64>(count, m_fileSectors[index] - sector));
            return true;
        }
        sector -= m_fileSectors[index];
    }
    return false;
}

// Pieces that lie in one file go to it in one read.
bool CImageHandle_Raw::ReadPieces(quint64 sector, const Platform::ReadPiece* pieces, int count, int* error)
{
    quint64 sectors = 0;
    for (int i = 0; i < count; ++i)
        sectors += pieces[i].length >> m_sectorShift;
    int index = 0;
    quint64 inFile = sector;
    while (index < m_files.size() && inFile >= m_fileSectors[index])
        inFile -= m_fileSectors[index++];
    // One read serves the list only if it fits in this file and in one chunk. The index test must
    // come first, as m_fileSectors has no entry past the last file.
    if (index >= m_files.size() || sectors > m_fileSectors[index] - inFile ||
        (sectors << m_sectorShift) > kMaxChunk)
        return CImageHandle::ReadPieces(sector, pieces, count, error);
    *error = 0;
    if (m_files[index]->ReadPieces(inFile << m_sectorShift, pieces, count))
        return true;
    *error = m_files[index]->GetLastError();
    return false;
}
