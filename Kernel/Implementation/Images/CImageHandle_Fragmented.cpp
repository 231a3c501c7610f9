/*
 * Builds one disk from files that each start at a given sector. The constructor sorts files and
 * starts together, reads the file sizes and sets the total last, so an early return leaves it at
 * 0. ReadWrite depends on that order: it visits the files by rising start and stops at the first
 * one past the request. Writes are first checked by CoversWholly, so that a refused one changes no
 * file.
 */
#include "CImageHandle_Fragmented.h"

#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"

#include <cstring>

CImageHandle_Fragmented::CImageHandle_Fragmented(cKernelRoot* root, quint8 sectorShift, const QStringList& files,
                                                 const QVector<qint64>& starts)
    : CImageHandle(root)
{
    m_sectorShift = sectorShift;
    if (!OpenFiles(files, nullptr) || starts.isEmpty())
        return;
    m_starts = starts;
    // The last entry is the disk's total, not a start. Starts {100, 0, 500} for two files give a
    // total of 500 and swap the files so that the starts read 0, 100.
    const qint64 declaredTotal = m_starts.takeLast();
    if (m_starts.size() > m_files.size())
        m_starts.resize(m_files.size());
    for (qint64 start : m_starts)
        if (start < 0 || declaredTotal < 0)
            return;
    // Ascending starts, the file list permuted alongside.
    for (int i = 0; i < m_starts.size(); ++i) {
        int smallest = i;
        for (int j = i + 1; j < m_starts.size(); ++j)
            if (m_starts[j] < m_starts[smallest])
                smallest = j;
        if (smallest != i) {
            qSwap(m_starts[i], m_starts[smallest]);
            qSwap(m_files[i], m_files[smallest]);
        }
    }
    quint64 total = quint64(declaredTotal);
    quint64 previousEnd = 0;
    for (int i = 0; i < m_files.size(); ++i) {
        quint64 size = 0;
        if (!m_files[i]->GetSize(&size))
            return;
        // A file without a given start follows directly on the end of the one before it, which
        // keeps the starts ascending.
        if (i >= m_starts.size())
            m_starts.append(qint64(previousEnd));
        m_fileSectors.append(size >> m_sectorShift);
        previousEnd = quint64(m_starts[i]) + m_fileSectors[i];
        // The declared total is a minimum; files reaching past it enlarge the disk.
        total = qMax(total, previousEnd);
    }
    m_totalSectors = total;
}

bool CImageHandle_Fragmented::CoversWholly(quint64 first, quint64 end) const
{
    // Files are sorted by start; walk the covered run from first.
    quint64 reached = first;
    for (int i = 0; i < m_files.size() && reached < end; ++i) {
        const quint64 start = quint64(m_starts[i]);
        const quint64 fileEnd = start + m_fileSectors[i];
        // A start beyond what is reached so far is a hole. Files at 0 to 100 and 100 to 150 cover
        // 90 to 120: reached goes to 100, then 150.
        if (start > reached)
            break;
        reached = qMax(reached, fileEnd);
    }
    return reached >= end;
}

bool CImageHandle_Fragmented::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    const quint64 end = sector + count;
    const quint64 bytes = quint64(count) << m_sectorShift;
    // The second test catches a sum that wrapped around 64 bits.
    const bool beyond = end > m_totalSectors || end < sector;
    if (!read && (beyond || !CoversWholly(sector, end))) {
        *error = ErrorInvalidFunction;
        SendEvent(beyond ? ImageOpSeek : ImageOpWrite, sector << m_sectorShift, bytes);
        return false;
    }
    // Clearing first makes holes, and sectors past the total, read as zeros; the files then
    // overwrite their parts.
    if (read)
        std::memset(buffer, 0, size_t(bytes));
    bool ok = true;
    for (int i = 0; i < m_files.size() && quint64(m_starts[i]) < end; ++i) {
        const quint64 start = quint64(m_starts[i]);
        const quint64 partStart = qMax(sector, start);
        const quint64 partEnd = qMin(end, start + m_fileSectors[i]);
        if (partStart >= partEnd)
            continue;
        char* at = buffer + ((partStart - sector) << m_sectorShift);
        if (!m_files[i]->Transfer(read, (partStart - start) << m_sectorShift,
                                  quint32((partEnd - partStart) << m_sectorShift), at)) {
            *error = m_files[i]->GetLastError();
            ok = false;
        }
    }
    // Reached by reads only, since such a write was refused above. What lies inside the disk has
    // been read by now, but the result is still false.
    if (beyond) {
        SendEvent(ImageOpSeek, sector << m_sectorShift, bytes);
        return false;
    }
    return ok;
}
