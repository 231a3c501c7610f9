#include "CRaidHandle.h"

#include "CDevice.h"

#include <cstring>

CRaidHandle::CRaidHandle(CRoot* root, cStorage* owner, RaidKind kind, const QVector<CDevice*>& members,
                         const QVector<quint64>& starts, const QVector<quint64>& sizes, quint32 sectorSize,
                         quint32 stripeSectors, quint64* totalSectors)
    : CStorageBase(root), m_kind(kind), m_sectorSize(sectorSize)
{
    Q_UNUSED(owner);
    Q_UNUSED(stripeSectors);
    for (int i = 0; i < members.size(); ++i) {
        m_members.append(members[i]);
        const quint64 start = starts.value(i);
        quint64 size = sizes.value(i);
        if (members[i] && size == 0 && members[i]->GetTotalSectors() > start)
            size = members[i]->GetTotalSectors() - start;
        m_starts.append(start);
        m_sizes.append(size);
    }
    if (kind == RaidSimple || kind == RaidSpanned) {
        for (quint64 s : m_sizes)
            m_totalSectors += s;
    }
    if (totalSectors)
        *totalSectors = m_totalSectors;
}

CRaidHandle::CRaidHandle(CRoot* root, cStorage* source, quint64 firstSector, quint64 sectorCount, quint32 sectorSize,
                         quint32 byteOffset, quint64* totalSectors)
    : CStorageBase(root), m_kind(RaidSimple), m_sectorSize(sectorSize), m_byteOffset(byteOffset), m_region(true)
{
    m_members.append(source);
    m_starts.append(firstSector);
    m_sizes.append(sectorCount);
    if (source && source->GetTotalSectors() > firstSector) {
        const quint64 available = source->GetTotalSectors() - firstSector;
        const quint64 bytes = quint64(source->GetSectorSize()) * qMin(available, sectorCount);
        m_totalSectors = bytes / sectorSize;
    }
    if (totalSectors)
        *totalSectors = m_totalSectors;
}

QString CRaidHandle::GetDisplayName()
{
    return QStringLiteral("RAID");
}

void CRaidHandle::DetachMember(cStorage* member)
{
    for (cStorage*& m : m_members)
        if (m == member)
            m = nullptr;
}

bool CRaidHandle::IsInUse(QVector<CProcess*>* users)
{
    if (users)
        users->clear();
    return false;
}

bool CRaidHandle::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (m_region) {
        cStorage* source = m_members.value(0);
        if (!source)
            return false;
        const quint64 offset = m_starts[0] * source->GetSectorSize() + m_byteOffset + sector * m_sectorSize;
        const quint32 length = count * m_sectorSize;
        return read ? source->ReadBytes(offset, length, buffer, error)
                    : source->WriteBytes(offset, length, buffer, error);
    }
    if (m_kind != RaidSimple && m_kind != RaidSpanned)
        return false;
    quint64 base = 0;
    for (int i = 0; i < m_members.size() && count > 0; ++i) {
        const quint64 end = base + m_sizes[i];
        if (sector < end) {
            const quint32 chunk = quint32(qMin<quint64>(count, end - sector));
            cStorage* member = m_members[i];
            if (!member)
                return false;
            const quint64 at = m_starts[i] + (sector - base);
            const bool ok = read ? member->ReadSectors(at, chunk, buffer, error)
                                 : member->WriteSectors(at, chunk, buffer, error);
            if (!ok)
                return false;
            buffer += quint64(chunk) * m_sectorSize;
            sector += chunk;
            count -= chunk;
        }
        base = end;
    }
    return count == 0;
}
