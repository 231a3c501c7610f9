/*
 * Keeps a read-only disk in memory as a head, a row of gaps counted in sectors, and a tail.
 * SetContent stores the parts and works out the total; ReadWrite lays them out again as numbered
 * segments and walks a request across them. Segment 0 is the head, the last one is the tail, and
 * whatever lies between is a gap.
 */
#include "CImageHandle_Backup.h"

#include "KernelErrors.h"

#include <cstring>

CImageHandle_Backup::CImageHandle_Backup(cKernelRoot* root, quint8 sectorShift) : CImageHandle(root)
{
    m_sectorShift = sectorShift;
    m_writable = false;
}

void CImageHandle_Backup::SetContent(const QByteArray& head, const QVector<qint64>& gaps, const QByteArray& tail)
{
    m_head = head;
    m_gaps = gaps;
    m_tail = tail;
    // Partial sectors at the end of head or tail are not counted, and a negative gap counts as 0.
    // ReadWrite must size its segments by the same rule, or they would disagree with the total.
    quint64 total = quint64(head.size()) >> m_sectorShift;
    for (qint64 gap : gaps)
        total += quint64(qMax<qint64>(gap, 0));
    m_totalSectors = total + (quint64(tail.size()) >> m_sectorShift);
}

bool CImageHandle_Backup::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (!read) {
        *error = ErrorInvalidFunction;
        return false;
    }
    if (count == 0)
        return true;
    QVector<quint64> segments;
    segments.append(quint64(m_head.size()) >> m_sectorShift);
    for (qint64 gap : m_gaps)
        segments.append(quint64(qMax<qint64>(gap, 0)));
    segments.append(quint64(m_tail.size()) >> m_sectorShift);

    bool touchedGap = false;
    quint64 inSegment = sector;
    quint64 left = count;
    int index = 0;
    while (left > 0) {
        // Also steps over segments of length 0. With head 2, gap 3 and tail 1, sector 5 becomes
        // sector 0 of segment 2, the tail.
        while (index < segments.size() && inSegment >= segments[index])
            inSegment -= segments[index++];
        if (index >= segments.size()) {
            if (*error == 0)
                *error = ErrorHandleEof;
            return false;
        }
        const quint64 part = qMin(left, segments[index] - inSegment);
        const size_t bytes = size_t(part << m_sectorShift);
        const size_t from = size_t(inSegment << m_sectorShift);
        if (index == 0) {
            std::memcpy(buffer, m_head.constData() + from, bytes);
        } else if (index == segments.size() - 1) {
            std::memcpy(buffer, m_tail.constData() + from, bytes);
        } else {
            std::memset(buffer, 0, bytes);
            // The zeros are delivered and the walk goes on, but the call ends with false and
            // ErrorHandleEof.
            touchedGap = true;
            *error = ErrorHandleEof;
        }
        buffer += bytes;
        left -= part;
        inSegment += part;
    }
    return !touchedGap;
}
