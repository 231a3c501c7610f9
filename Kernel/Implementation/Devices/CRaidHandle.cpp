#include "CRaidHandle.h"

#include "CDevice.h"
#include "KernelTexts.h"

#include <QStringList>
#include <cstring>

namespace {

constexpr quint64 kAllSectors = ~quint64(0);
constexpr quint32 kRegionBufferMinimum = 1048576;
// Largest single member or source call, so that byte counts stay inside 32 bits.
constexpr quint64 kMaxCallBytes = quint64(1) << 30;
constexpr quint32 kParityPieceBytes = 1048576;

bool IsParityKind(int kind)
{
    return kind >= RaidRaid5LeftAsymmetric && kind <= RaidRaid5RightSymmetric;
}

void XorInto(char* target, const char* source, quint64 length)
{
    quint64 i = 0;
    for (; i + 8 <= length; i += 8) {
        quint64 a, b;
        memcpy(&a, target + i, 8);
        memcpy(&b, source + i, 8);
        a ^= b;
        memcpy(target + i, &a, 8);
    }
    for (; i < length; ++i)
        target[i] ^= source[i];
}

// Keeps the first error code of a multi-part transfer.
void KeepFirst(int* first, bool ok, int error)
{
    if (!ok && *first == 0)
        *first = error;
}

} // namespace

CRaidHandle::CRaidHandle(cKernelRoot* root, CDevice* owner, RaidKind kind, const QVector<cStorage*>& members,
                         const QVector<quint64>& starts, const QVector<quint64>& sizes, int sectorSize,
                         unsigned stripeSectors, quint64* size)
    : CStorageBase(root), m_owner(owner), m_members(members), m_kind(kind)
{
    m_sectorSize = sectorSize > 0 ? quint32(sectorSize) : 0;
    if (kind == RaidStripe || IsParityKind(kind))
        m_stripeSectors = stripeSectors;
    m_currentMember.store(members.size() - 1);
    for (int i = 0; i < members.size(); ++i) {
        m_memberStarts.append(i < starts.size() ? starts[i] : 0);
        m_memberSizes.append(i < sizes.size() ? sizes[i] : kAllSectors);
    }
    ValidateSet();
    if (size)
        *size = m_totalSectors;
}

CRaidHandle::CRaidHandle(cKernelRoot* root, cStorage* source, unsigned byteOffset, quint64 firstSector,
                         quint64 sectorCount, quint64 sectorSize, quint64* size)
    : CStorageBase(root)
{
    m_byteOffset = byteOffset;
    ConstructRegion(source, firstSector, sectorCount, sectorSize);
    if (size)
        *size = m_totalSectors;
}

CRaidHandle::CRaidHandle(cKernelRoot* root, cStorage* source, quint64 firstSector, quint64 sectorCount, int sectorSize,
                         quint64* size)
    : CStorageBase(root)
{
    ConstructRegion(source, firstSector, sectorCount, sectorSize > 0 ? quint64(sectorSize) : 0);
    if (size)
        *size = m_totalSectors;
}

CRaidHandle::~CRaidHandle()
{
    if (m_owner)
        m_owner->ForgetRaidHandle(this);
    QVector<cStorage*> nested;
    for (cStorage* member : m_members)
        if (member && member->GetKind() == StorageLevelRaid && !nested.contains(member))
            nested.append(member);
    qDeleteAll(nested);
}

void CRaidHandle::ValidateSet()
{
    m_totalSectors = 0;
    if (m_sectorSize == 0 || m_kind < RaidSimple || m_kind > RaidRaid5RightSymmetric)
        return;
    const int n = m_members.size();
    int present = 0;
    quint64 smallest = kAllSectors;
    for (int i = 0; i < n; ++i) {
        cStorage* member = m_members[i];
        if (!member)
            continue;
        for (int j = 0; j < i; ++j)
            if (m_members[j] == member)
                return;
        const quint64 total = member->GetTotalSectors();
        if (m_memberStarts[i] >= total)
            return;
        m_memberSizes[i] = qMin(m_memberSizes[i], total - m_memberStarts[i]);
        if (m_memberSizes[i] == 0)
            return;
        ++present;
        smallest = qMin(smallest, m_memberSizes[i]);
    }
    const int missing = n - present;
    quint64 common = m_stripeSectors ? smallest / m_stripeSectors * m_stripeSectors : 0;

    switch (m_kind) {
    case RaidSimple:
    case RaidSpanned: {
        if (n < 1 || missing)
            return;
        quint64 total = 0;
        for (quint64 s : m_memberSizes)
            total += s;
        m_totalSectors = total;
        return;
    }
    case RaidStripe:
        if (common == 0 || n < 2 || missing)
            return;
        m_memberSizes.fill(common);
        m_totalSectors = common * quint64(n);
        return;
    case RaidMirror:
        if (n < 2 || missing)
            return;
        m_memberSizes.fill(smallest);
        m_totalSectors = smallest;
        return;
    default:   // RAID 5: one missing member still reads through parity
        if (common == 0 || n < 3 || missing > 1)
            return;
        m_memberSizes.fill(common);
        m_totalSectors = common * quint64(n - 1);
        return;
    }
}

void CRaidHandle::ConstructRegion(cStorage* source, quint64 firstSector, quint64 sectorCount, quint64 sectorSize)
{
    m_region = true;
    m_kind = RaidSimple;
    m_members = {source};
    m_memberStarts = {firstSector};
    m_memberSizes = {0};
    m_currentMember.store(0);
    m_sectorSize = quint32(sectorSize);

    if (!source || !source->IsReady() || sectorCount == 0 || sectorSize == 0 || sectorSize > 0x80000000u)
        return;
    const quint64 sourceTotal = source->GetTotalSectors();
    const quint64 sourceSectorSize = source->GetSectorSize();
    if (firstSector >= sourceTotal || sourceSectorSize == 0 || m_byteOffset >= sectorSize)
        return;

    const quint64 available = sourceTotal - firstSector;
    quint64 bytes = sourceSectorSize * qMin(sectorCount, available);
    // A region that reaches the source's end would otherwise promise a last
    // sector whose bytes past the byte offset do not exist.
    if (sectorCount >= available)
        bytes -= m_byteOffset;

    quint64 block = 1;
    while (block < (quint64(1) << 32) && (block % sourceSectorSize || block % sectorSize))
        block <<= 1;
    if (block >= (quint64(1) << 32))
        return;
    while (block < kRegionBufferMinimum)
        block <<= 1;
    m_stripeSectors = quint32(block);
    m_totalSectors = bytes / sectorSize;
    m_memberSizes[0] = m_totalSectors;
}

bool CRaidHandle::IsWritable()
{
    if (m_region || m_kind < RaidSimple || m_kind > RaidMirror)
        return false;
    for (cStorage* member : m_members)
        if (!member || !member->IsWritable())
            return false;
    return !m_members.isEmpty();
}

QString CRaidHandle::GetDisplayName()
{
    QVector<cStorage*> members;
    const RaidKind kind = GetLayout(&members);
    QStringList names;
    for (cStorage* member : members)
        names << (member ? member->GetDisplayName() : QStringLiteral("(missing)"));
    return GetRaidKindName(uint(kind)) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

RaidKind CRaidHandle::GetLayout(QVector<cStorage*>* members, QVector<quint64>* starts, QVector<quint64>* sizes,
                                quint32* stripe)
{
    QVector<cStorage*> outMembers;
    QVector<quint64> outStarts;
    QVector<quint64> outSizes;
    RaidKind kind = m_kind;
    quint32 largestStripe = m_region ? 0 : m_stripeSectors;
    for (int i = 0; i < m_members.size(); ++i) {
        cStorage* member = m_members[i];
        if (member && member->GetKind() == StorageLevelRaid) {
            QVector<cStorage*> m;
            QVector<quint64> s;
            QVector<quint64> z;
            quint32 st = 0;
            const RaidKind inner = static_cast<CRaidHandle*>(member)->GetLayout(&m, &s, &z, &st);
            outMembers += m;
            outStarts += s;
            outSizes += z;
            kind = qMax(kind, inner);
            largestStripe = qMax(largestStripe, st);
        } else {
            outMembers.append(member);
            outStarts.append(m_memberStarts[i]);
            outSizes.append(m_memberSizes[i]);
        }
    }
    if (members)
        *members = outMembers;
    if (starts)
        *starts = outStarts;
    if (sizes)
        *sizes = outSizes;
    if (stripe)
        *stripe = largestStripe;
    return kind;
}

void CRaidHandle::DetachMember(cStorage* member)
{
    for (cStorage*& m : m_members)
        if (m == member)
            m = nullptr;
}

bool CRaidHandle::Flush(int* error)
{
    *error = 0;
    return true;
}

bool CRaidHandle::IsInUse(QVector<CProcess*>* users)
{
    if (users)
        users->clear();
    return false;
}

bool CRaidHandle::ReadBytes(quint64 offset, quint32 length, char* buffer, int* error)
{
    return TransferBytes(true, offset, length, buffer, error);
}

bool CRaidHandle::WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error)
{
    return TransferBytes(false, offset, length, const_cast<char*>(buffer), error);
}

bool CRaidHandle::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (count == 0)
        return true;
    if (m_kind == RaidNone) {
        *error = 1;
        return false;
    }
    // Callers clip to the end; anything else is refused rather than sent to members.
    if (sector >= m_totalSectors || count > m_totalSectors - sector)
        return false;
    if (m_region) {
        if (!read) {
            *error = 5;
            return false;
        }
        return m_byteOffset ? ReadRegionBytes(sector, count, buffer, error)
                            : ReadRegionBlocks(sector, count, buffer, error);
    }
    switch (m_kind) {
    case RaidSimple:
    case RaidSpanned:
        return TransferConcat(read, sector, count, buffer, error);
    case RaidStripe:
        return TransferStripe(read, sector, count, buffer, error);
    case RaidMirror:
        return TransferMirror(read, sector, count, buffer, error);
    default:
        if (!read) {
            *error = 1;
            return false;
        }
        return ReadParity(sector, count, buffer, error);
    }
}

bool CRaidHandle::MemberTransfer(bool read, int index, quint64 memberSector, quint32 count, char* buffer,
                                 int* error)
{
    *error = 0;
    cStorage* member = m_members.value(index);
    if (!member) {
        // Never hand back stale bytes for a member that is not there.
        if (read)
            memset(buffer, 0, quint64(count) * m_sectorSize);
        return false;
    }
    return read ? member->ReadSectors(memberSector, count, buffer, error)
                : member->WriteSectors(memberSector, count, buffer, error);
}

bool CRaidHandle::TransferConcat(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    bool ok = true;
    int first = 0;
    quint64 base = 0;
    for (int i = 0; i < m_members.size() && count > 0; ++i) {
        const quint64 end = base + m_memberSizes[i];
        if (sector < end) {
            const quint32 n = quint32(qMin<quint64>(count, end - sector));
            int e = 0;
            const bool part = MemberTransfer(read, i, m_memberStarts[i] + (sector - base), n, buffer, &e);
            KeepFirst(&first, part, e);
            ok = ok && part;
            buffer += quint64(n) * m_sectorSize;
            sector += n;
            count -= n;
        }
        base = end;
    }
    *error = first;
    return ok && count == 0;
}

bool CRaidHandle::TransferStripe(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 n = quint64(m_members.size());
    const quint64 unitSectors = m_stripeSectors;
    bool ok = true;
    int first = 0;
    while (count > 0) {
        const quint64 unit = sector / unitSectors;
        const quint64 within = sector % unitSectors;
        const quint32 piece = quint32(qMin<quint64>(count, unitSectors - within));
        const int member = int(unit % n);
        const quint64 at = m_memberStarts[member] + (unit / n) * unitSectors + within;
        int e = 0;
        const bool part = MemberTransfer(read, member, at, piece, buffer, &e);
        KeepFirst(&first, part, e);
        ok = ok && part;
        buffer += quint64(piece) * m_sectorSize;
        sector += piece;
        count -= piece;
    }
    *error = first;
    return ok;
}

bool CRaidHandle::TransferMirror(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const int n = m_members.size();
    if (read) {
        const int last = m_currentMember.load();
        int first = 0;
        for (int step = 1; step <= n; ++step) {
            const int member = (last + step) % n;
            if (!m_members[member])
                continue;
            int e = 0;
            if (MemberTransfer(true, member, m_memberStarts[member] + sector, count, buffer, &e)) {
                m_currentMember.store(member);
                *error = 0;
                return true;
            }
            KeepFirst(&first, false, e);
        }
        *error = first;
        return false;
    }
    bool ok = true;
    int first = 0;
    for (int member = 0; member < n; ++member) {
        int e = 0;
        const bool part = MemberTransfer(false, member, m_memberStarts[member] + sector, count, buffer, &e);
        KeepFirst(&first, part, e);
        ok = ok && part;
    }
    *error = first;
    return ok;
}

bool CRaidHandle::ReadParity(quint64 sector, quint32 count, char* buffer, int* error)
{
    bool ok = true;
    int first = 0;
    while (count > 0) {
        // Pieces stay inside one unit and small enough for one scratch buffer.
        const quint32 within = quint32(sector % m_stripeSectors);
        const quint32 limit = qMax<quint32>(1, kParityPieceBytes / m_sectorSize);
        const quint32 piece = qMin(qMin<quint32>(count, m_stripeSectors - within), limit);
        int e = 0;
        const bool part = ReadParityPiece(sector, piece, buffer, &e);
        KeepFirst(&first, part, e);
        ok = ok && part;
        buffer += quint64(piece) * m_sectorSize;
        sector += piece;
        count -= piece;
    }
    *error = first;
    return ok;
}

// One piece inside a data unit: from its member, or rebuilt from parity and the
// other members of the row when that member is missing or fails.
bool CRaidHandle::ReadParityPiece(quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 n = quint64(m_members.size());
    const quint64 unitSectors = m_stripeSectors;
    const quint64 unit = sector / unitSectors;
    const quint64 row = unit / (n - 1);
    const quint64 memberSector = row * unitSectors + sector % unitSectors;
    const bool leftParity = m_kind == RaidRaid5LeftAsymmetric || m_kind == RaidRaid5LeftSymmetric;
    const bool symmetric = m_kind == RaidRaid5LeftSymmetric || m_kind == RaidRaid5RightSymmetric;
    const quint64 parity = leftParity ? n - 1 - row % n : row % n;
    const quint64 k = unit % (n - 1);
    const quint64 data = symmetric ? (k + parity + 1) % n : (k >= parity ? k + 1 : k);

    if (m_members[int(data)]) {
        if (MemberTransfer(true, int(data), m_memberStarts[int(data)] + memberSector, count, buffer, error))
            return true;
    }
    const quint64 bytes = quint64(count) * m_sectorSize;
    if (!MemberTransfer(true, int(parity), m_memberStarts[int(parity)] + memberSector, count, buffer, error))
        return false;
    QByteArray scratch(int(bytes), Qt::Uninitialized);
    for (int member = 0; member < int(n); ++member) {
        if (member == int(parity) || member == int(data))
            continue;
        if (!MemberTransfer(true, member, m_memberStarts[member] + memberSector, count, scratch.data(), error))
            return false;
        XorInto(buffer, scratch.constData(), bytes);
    }
    *error = 0;
    return true;
}

bool CRaidHandle::ReadRegionBlocks(quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 blockBytes = m_stripeSectors;
    quint64 position = sector * m_sectorSize;
    quint64 remaining = quint64(count) * m_sectorSize;
    bool ok = true;
    int first = 0;
    while (remaining > 0) {
        const quint64 block = position / blockBytes;
        const quint64 within = position % blockBytes;
        const quint64 piece = qMin(remaining, blockBytes - within);
        int e = 0;
        bool part = true;
        {
            QMutexLocker lock(&m_regionMutex);
            cStorage* source = m_members[0];
            if (m_cachedBlock != qint64(block)) {
                part = false;
                if (source) {
                    const quint64 sourceSectorSize = source->GetSectorSize();
                    const quint64 at = block * blockBytes / sourceSectorSize + m_memberStarts[0];
                    const quint64 total = source->GetTotalSectors();
                    if (at < total) {
                        // The block may run past the source's end; read what exists.
                        const quint64 want = blockBytes / sourceSectorSize;
                        const quint32 n = quint32(qMin(want, total - at));
                        if (m_workBuffer.size() != int(blockBytes))
                            m_workBuffer.resize(int(blockBytes));
                        if (n < want)
                            memset(m_workBuffer.data() + n * sourceSectorSize, 0,
                                   (want - n) * sourceSectorSize);
                        part = source->ReadSectors(at, n, m_workBuffer.data(), &e);
                    }
                }
                m_cachedBlock = part ? qint64(block) : -1;
            }
            if (part)
                memcpy(buffer, m_workBuffer.constData() + within, piece);
        }
        KeepFirst(&first, part, e);
        ok = ok && part;
        buffer += piece;
        position += piece;
        remaining -= piece;
    }
    *error = first;
    return ok;
}

bool CRaidHandle::ReadRegionBytes(quint64 sector, quint32 count, char* buffer, int* error)
{
    cStorage* source = m_members[0];
    if (!source)
        return false;
    quint64 offset = m_memberStarts[0] * source->GetSectorSize() + m_byteOffset + sector * m_sectorSize;
    quint64 remaining = quint64(count) * m_sectorSize;
    while (remaining > 0) {
        const quint32 piece = quint32(qMin(remaining, kMaxCallBytes));
        if (!source->ReadBytes(offset, piece, buffer, error))
            return false;
        offset += piece;
        buffer += piece;
        remaining -= piece;
    }
    return true;
}

bool CRaidHandle::TransferBytes(bool read, quint64 offset, quint32 length, char* buffer, int* error)
{
    *error = 0;
    if (length == 0)
        return true;
    const quint32 n = m_sectorSize;
    if (n == 0)
        return false;
    bool ok = true;
    int first = 0;

    // A partial sector at either end goes through a scratch sector of this call.
    auto partial = [&](quint64 sector, quint32 within, quint32 bytes) {
        QByteArray scratch(int(n), '\0');
        int e = 0;
        bool part = ReadSectors(sector, 1, scratch.data(), &e);
        if (part) {
            if (read) {
                memcpy(buffer, scratch.constData() + within, bytes);
            } else {
                memcpy(scratch.data() + within, buffer, bytes);
                part = WriteSectors(sector, 1, scratch.constData(), &e);
            }
        }
        KeepFirst(&first, part, e);
        ok = ok && part;
        buffer += bytes;
        offset += bytes;
        length -= bytes;
    };

    const quint32 head = quint32(offset % n);
    if (head)
        partial(offset / n, head, qMin<quint32>(length, n - head));
    const quint32 whole = length / n;
    if (whole) {
        int e = 0;
        const bool part = read ? ReadSectors(offset / n, whole, buffer, &e)
                               : WriteSectors(offset / n, whole, buffer, &e);
        KeepFirst(&first, part, e);
        ok = ok && part;
        buffer += quint64(whole) * n;
        offset += quint64(whole) * n;
        length -= whole * n;
    }
    if (length)
        partial(offset / n, 0, length);
    *error = first;
    return ok;
}
