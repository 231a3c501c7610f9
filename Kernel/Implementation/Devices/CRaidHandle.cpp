/*
 * Presents several storages as one, as a simple, spanned, striped, mirrored or RAID 5 set, or
 * presents a region of one source with its own sector size and byte offset. The constructors check
 * the layout and set the total size; a refused layout keeps a size of 0, so sector transfers on it
 * fail. TransferSectors picks the routine for the kind, and TransferBytes cuts byte ranges into
 * sector calls. Stripe and RAID 5 reads that cross a unit are planned per member, with a piecewise
 * read as fallback. Planned reads share their plans under one mutex, region reads their cached
 * block under another.
 */
#include "CRaidHandle.h"

#include "CDevice.h"
#include "KernelTexts.h"
#include "Core/TaskTeam.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"

#include <QStringList>
#include <QVarLengthArray>
#include <chrono>
#include <cstring>

namespace {

// Stands for "no size given" in the constructor and is the starting value when the smallest member
// is sought.
constexpr quint64 kAllSectors = ~quint64(0);
constexpr quint32 kRegionBufferMinimum = 1048576;
// Largest single member or source call, so that byte counts stay inside 32 bits.
constexpr quint64 kMaxCallBytes = quint64(1) << 30;
// Bounds the scratch buffer of a parity rebuild: 2048 sectors of 512 bytes.
constexpr quint32 kParityPieceBytes = 1048576;
// Rows of a stripe or RAID 5 set read in one round of planned reads: up to
// this many bytes over all members.
constexpr quint64 kPlanBytes = quint64(4) << 20;

// Relies on the RAID 5 kinds standing next to each other in the enumeration.
bool IsParityKind(int kind)
{
    return kind >= RaidRaid5LeftAsymmetric && kind <= RaidRaid5RightSymmetric;
}

// Works on eight bytes at a time and finishes byte by byte: 20 bytes take two words and four
// single bytes. The words are copied with memcpy, so neither pointer has to be aligned.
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
    // A failure with code 0 leaves no trace here, so callers keep a separate ok flag and the
    // return value alone decides.
    if (!ok && *first == 0)
        *first = error;
}

// A transfer piece by piece: pieceAt gives the length of the piece that starts
// at a sector (at most what is left), move transfers it. Every piece is tried;
// the first error code stands.
template <typename PieceAt, typename Move>
bool EachPiece(quint64 sector, quint32 count, char* buffer, quint32 sectorSize, int* error, PieceAt pieceAt,
               Move move)
{
    bool ok = true;
    int first = 0;
    while (count > 0) {
        // A piece must be at least 1 and at most count: zero would never end the loop, and more
        // would wrap the counter.
        const quint32 piece = pieceAt(sector, count);
        int e = 0;
        const bool part = move(sector, piece, buffer, &e);
        KeepFirst(&first, part, e);
        ok = ok && part;
        // Buffer and sector also advance after a failed piece, so later pieces still land in their
        // right places.
        buffer += quint64(piece) * sectorSize;
        sector += piece;
        count -= piece;
    }
    *error = first;
    return ok;
}

} // namespace

// A null entry in members is a missing member and keeps its position, because the unit arithmetic
// depends on it. The lists of starts and sizes may be shorter than the list of members.
CRaidHandle::CRaidHandle(cKernelRoot* root, CDevice* owner, RaidKind kind, const QVector<cStorage*>& members,
                         const QVector<quint64>& starts, const QVector<quint64>& sizes, int sectorSize,
                         unsigned stripeSectors, quint64* size)
    : CStorageBase(root), m_owner(owner), m_members(members), m_kind(kind)
{
    // A size of zero or less becomes 0, which ValidateSet refuses.
    m_sectorSize = sectorSize > 0 ? quint32(sectorSize) : 0;
    // Only these kinds divide by the stripe size, so the argument is ignored for the others.
    if (kind == RaidStripe || IsParityKind(kind))
        m_stripeSectors = stripeSectors;
    // Mirror reads begin with the member after this one, so the first read goes to member 0.
    m_currentMember.store(members.size() - 1);
    for (int i = 0; i < members.size(); ++i) {
        // A missing start means sector 0. A missing size means everything after the start, which
        // ValidateSet cuts to what the member has.
        m_memberStarts.append(i < starts.size() ? starts[i] : 0);
        m_memberSizes.append(i < sizes.size() ? sizes[i] : kAllSectors);
    }
    // Needs all the fields above, and may shrink the member sizes just filled in.
    ValidateSet();
    if (size)
        *size = m_totalSectors;
}

CRaidHandle::CRaidHandle(cKernelRoot* root, cStorage* source, unsigned byteOffset, quint64 firstSector,
                         quint64 sectorCount, quint64 sectorSize, quint64* size)
    : CStorageBase(root)
{
    // Has to be set before ConstructRegion, which checks it and takes it off the region's length.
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

// Nested RAID handles belong to the set and are deleted with it; other members are left alone.
// Each remaining member is asked for its kind, so a member destroyed earlier must first be taken
// out with DetachMember.
CRaidHandle::~CRaidHandle()
{
    if (m_owner)
        m_owner->ForgetRaidHandle(this);
    QVector<cStorage*> nested;
    // A handle listed twice, as in a refused set, must be deleted only once.
    for (cStorage* member : m_members)
        if (member && member->GetKind() == StorageLevelRaid && !nested.contains(member))
            nested.append(member);
    qDeleteAll(nested);
}

// Sets the usable size of the set and trims the member sizes to match. Each early return leaves
// the total at 0, which is the sign of a refused set.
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
        // One storage cannot fill two places of a set. Missing members are skipped before this
        // test, so several null entries do not count as duplicates.
        for (int j = 0; j < i; ++j)
            if (m_members[j] == member)
                return;
        const quint64 total = member->GetTotalSectors();
        // Also keeps the subtraction below from wrapping.
        if (m_memberStarts[i] >= total)
            return;
        m_memberSizes[i] = qMin(m_memberSizes[i], total - m_memberStarts[i]);
        if (m_memberSizes[i] == 0)
            return;
        ++present;
        smallest = qMin(smallest, m_memberSizes[i]);
    }
    const int missing = n - present;
    // Rounds the smallest member down to whole units: 1000 sectors with a stripe of 128 give 896.
    // The result is 0 without a stripe size or when a member is smaller than one unit, and both
    // cases are refused below.
    quint64 common = m_stripeSectors ? smallest / m_stripeSectors * m_stripeSectors : 0;

    switch (m_kind) {
    case RaidSimple:
    case RaidSpanned: {
        // Members are laid end to end, so they may differ in size, but a gap in the row cannot be
        // bridged.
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
        // The larger members of a mirror lose their surplus, since every sector must exist on all
        // of them.
        m_memberSizes.fill(smallest);
        m_totalSectors = smallest;
        return;
    default:   // RAID 5: one missing member still reads through parity
        // One member's worth of space goes to parity: three members of 896 sectors give 1792. The
        // fill also gives a missing member its size, which it could not report itself.
        if (common == 0 || n < 3 || missing > 1)
            return;
        m_memberSizes.fill(common);
        m_totalSectors = common * quint64(n - 1);
        return;
    }
}

// firstSector and sectorCount count sectors of the source, while sectorSize is the size the region
// shows to its callers. For a region m_memberStarts therefore holds source sectors and
// m_memberSizes region sectors. A refused region keeps a total of 0.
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

    // A count that runs past the source is cut here instead of being refused.
    const quint64 available = sourceTotal - firstSector;
    quint64 bytes = sourceSectorSize * qMin(sectorCount, available);
    // A region that reaches the source's end would otherwise promise a last
    // sector whose bytes past the byte offset do not exist.
    if (sectorCount >= available)
        bytes -= m_byteOffset;

    // Finds the smallest power of two that both sector sizes divide, so that no sector of either
    // size straddles two blocks: 512 and 4096 give 4096. A size that is not a power of two, such
    // as 520, never divides one; the loop then runs to its limit and the region is refused.
    quint64 block = 1;
    while (block < (quint64(1) << 32) && (block % sourceSectorSize || block % sectorSize))
        block <<= 1;
    if (block >= (quint64(1) << 32))
        return;
    // Doubling keeps both sizes as divisors, so 4096 can grow to 1048576 without a new check.
    while (block < kRegionBufferMinimum)
        block <<= 1;
    // For a region this field holds the block length in bytes, not in sectors.
    m_stripeSectors = quint32(block);
    // A partial sector at the end is dropped: 100 source sectors of 512 bytes less an offset of
    // 100 are 51100 bytes, which makes 99 sectors.
    m_totalSectors = bytes / sectorSize;
    m_memberSizes[0] = m_totalSectors;
}

// Kinds above RaidMirror are read only, in line with TransferSectors, which refuses RAID 5 writes.
// One missing or read-only member makes the whole set read only.
bool CRaidHandle::IsWritable()
{
    if (m_region || m_kind < RaidSimple || m_kind > RaidMirror)
        return false;
    for (cStorage* member : m_members)
        if (!member || !member->IsWritable())
            return false;
    return !m_members.isEmpty();
}

// Uses the flattened layout, so a nested set appears through its own members and not under its own
// name.
QString CRaidHandle::GetDisplayName()
{
    QVector<cStorage*> members;
    const RaidKind kind = GetLayout(&members);
    QStringList names;
    for (cStorage* member : members)
        names << (member ? member->GetDisplayName() : QStringLiteral("(missing)"));
    return GetRaidKindName(uint(kind)) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

// Nested sets are replaced by their members, recursively, so the lists can be longer than
// m_members. The three lists stay parallel, and each output pointer may be null. The kind and the
// stripe size are the largest values found on any level.
RaidKind CRaidHandle::GetLayout(QVector<cStorage*>* members, QVector<quint64>* starts, QVector<quint64>* sizes,
                                quint32* stripe)
{
    QVector<cStorage*> outMembers;
    QVector<quint64> outStarts;
    QVector<quint64> outSizes;
    RaidKind kind = m_kind;
    // A region keeps its block length in this field, so it reports no stripe.
    quint32 largestStripe = m_region ? 0 : m_stripeSectors;
    for (int i = 0; i < m_members.size(); ++i) {
        cStorage* member = m_members[i];
        if (member && member->GetKind() == StorageLevelRaid) {
            QVector<cStorage*> m;
            QVector<quint64> s;
            QVector<quint64> z;
            quint32 st = 0;
            // The cast relies on StorageLevelRaid being reported by objects of this class only.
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

// Clears the entry instead of removing it, because the positions of the other members decide where
// units lie. Later transfers treat the place as a missing member; the total size is not worked out
// again.
void CRaidHandle::DetachMember(cStorage* member)
{
    for (cStorage*& m : m_members)
        if (m == member)
            m = nullptr;
}

// Writes go straight to the members, so this handle has nothing of its own waiting.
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
    // Dropping const is possible because the write path only copies out of this buffer.
    return TransferBytes(false, offset, length, const_cast<char*>(buffer), error);
}

// The range test compares count with what is left after sector, so the sum of the two cannot
// overflow. A range refused there returns false with the error still 0.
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
        // With a byte offset, region sectors do not line up with source sectors, so the data is
        // fetched by bytes. Without one, the cached blocks serve many small reads from a single
        // source read.
        return m_byteOffset ? ReadRegionBytes(sector, count, buffer, error)
                            : ReadRegionBlocks(sector, count, buffer, error);
    }
    switch (m_kind) {
    case RaidSimple:
    case RaidSpanned:
        return TransferConcat(read, sector, count, buffer, error);
    case RaidStripe:
        // A read inside one unit concerns one member and needs no plan: with a stripe of 128,
        // sector 120 takes 8 sectors directly, but 9 are planned. Writes are always done piece by
        // piece.
        if (read && sector % m_stripeSectors + count > m_stripeSectors)
            return ReadPlanned(sector, count, buffer, error);
        return TransferStripe(read, sector, count, buffer, error);
    case RaidMirror:
        return TransferMirror(read, sector, count, buffer, error);
    default:
        if (!read) {
            *error = 1;
            return false;
        }
        // The same limit as for stripes; a read within one unit goes straight to the path that can
        // rebuild it.
        if (sector % m_stripeSectors + count > m_stripeSectors)
            return ReadPlanned(sector, count, buffer, error);
        return ReadParity(sector, count, buffer, error);
    }
}

// memberSector must already include the member's start. Count and buffer are passed on in sectors
// of the set's size.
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

// base is the set sector at which member i begins. With sizes 100 and 50, 20 sectors from 90 on
// become 10 at offset 90 of the first member and 10 at offset 0 of the second.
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
    // A count left over means that the members ended before the request did.
    return ok && count == 0;
}

bool CRaidHandle::TransferStripe(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 n = quint64(m_members.size());
    const quint64 unitSectors = m_stripeSectors;
    return EachPiece(
        sector, count, buffer, m_sectorSize, error,
        [unitSectors](quint64 at, quint32 left) { return quint32(qMin<quint64>(left, unitSectors - at % unitSectors)); },
        [&](quint64 at, quint32 piece, char* into, int* e) {
            // With three members and a stripe of 128, sector 1000 is 104 sectors into unit 7. That
            // unit is on member 1 in row 2, so the read starts 360 sectors after the member's
            // start.
            const quint64 unit = at / unitSectors;
            const int member = int(unit % n);
            return MemberTransfer(read, member, m_memberStarts[member] + (unit / n) * unitSectors + at % unitSectors,
                                  piece, into, e);
        });
}

// Reads go round the members to spread the load and move on to the next one when a member fails.
// Writes must reach every member.
bool CRaidHandle::TransferMirror(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const int n = m_members.size();
    if (read) {
        const int last = m_currentMember.load();
        int first = 0;
        for (int step = 1; step <= n; ++step) {
            // The last step comes back to the member that served the previous read, so each one is
            // tried once before the read fails.
            const int member = (last + step) % n;
            if (!m_members[member])
                continue;
            int e = 0;
            if (MemberTransfer(true, member, m_memberStarts[member] + sector, count, buffer, &e)) {
                // Only a member that delivered is remembered; the next read starts with the one
                // after it.
                m_currentMember.store(member);
                *error = 0;
                return true;
            }
            KeepFirst(&first, false, e);
        }
        *error = first;
        return false;
    }
    // A failed member does not stop the copies to the others, but the write as a whole then counts
    // as failed. A missing member has the same effect.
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
    // Pieces stay inside one unit and small enough for one scratch buffer.
    const quint32 limit = qMax<quint32>(1, kParityPieceBytes / m_sectorSize);
    return EachPiece(
        sector, count, buffer, m_sectorSize, error,
        [this, limit](quint64 at, quint32 left) {
            return qMin(qMin<quint32>(left, m_stripeSectors - quint32(at % m_stripeSectors)), limit);
        },
        [this](quint64 at, quint32 piece, char* into, int* e) { return ReadParityPiece(at, piece, into, e); });
}

// Parity moves by one member per row and starts again after n rows. With four members, left
// layouts put it on 3, 2, 1, 0 and right layouts on 0, 1, 2, 3.
int CRaidHandle::ParityMember(quint64 row) const
{
    const quint64 n = quint64(m_members.size());
    const bool leftParity = m_kind == RaidRaid5LeftAsymmetric || m_kind == RaidRaid5LeftSymmetric;
    return int(leftParity ? n - 1 - row % n : row % n);
}

// Takes a unit number of the set to its member and row. In a RAID 5 row one member holds parity,
// so only n - 1 units fit.
int CRaidHandle::DataMember(quint64 unit, quint64* row) const
{
    const quint64 n = quint64(m_members.size());
    if (m_kind == RaidStripe) {
        *row = unit / n;
        return int(unit % n);
    }
    *row = unit / (n - 1);
    const bool symmetric = m_kind == RaidRaid5LeftSymmetric || m_kind == RaidRaid5RightSymmetric;
    const quint64 parity = quint64(ParityMember(*row));
    // k is the place of the unit among the data units of its row. Symmetric layouts count on from
    // the member after parity and wrap; asymmetric ones count from member 0 and step over parity.
    // With four members and a left layout, unit 5 has row 1, parity on 2 and k = 2: symmetric
    // gives member 1, asymmetric member 3.
    const quint64 k = unit % (n - 1);
    return int(symmetric ? (k + parity + 1) % n : (k >= parity ? k + 1 : k));
}

// One piece inside a data unit: from its member, or rebuilt from parity and the
// other members of the row when that member is missing or fails.
bool CRaidHandle::ReadParityPiece(quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 n = quint64(m_members.size());
    const quint64 unitSectors = m_stripeSectors;
    quint64 row = 0;
    const quint64 data = quint64(DataMember(sector / unitSectors, &row));
    // All units of a row lie at the same offset on their members, so this one sector number serves
    // data, parity and rebuild alike.
    const quint64 memberSector = row * unitSectors + sector % unitSectors;
    const quint64 parity = quint64(ParityMember(row));

    if (m_members[int(data)]) {
        if (MemberTransfer(true, int(data), m_memberStarts[int(data)] + memberSector, count, buffer, error))
            return true;
    }
    const quint64 bytes = quint64(count) * m_sectorSize;
    // The parity goes directly into the caller's buffer and the other data units are XORed into
    // it, which leaves the wanted unit. With data bytes 5 and 3 the parity is 6, and 6 XOR 3 gives
    // back 5.
    if (!MemberTransfer(true, int(parity), m_memberStarts[int(parity)] + memberSector, count, buffer, error))
        return false;
    QByteArray scratch(int(bytes), Qt::Uninitialized);
    for (int member = 0; member < int(n); ++member) {
        if (member == int(parity) || member == int(data))
            continue;
        // With a second member gone the unit cannot be rebuilt, so the piece fails at once.
        if (!MemberTransfer(true, member, m_memberStarts[member] + memberSector, count, scratch.data(), error))
            return false;
        XorInto(buffer, scratch.constData(), bytes);
    }
    *error = 0;
    return true;
}

// Reads of stripes and RAID 5 sets. The units a request takes from one member
// lie side by side on that member, so each member is read once per round,
// straight into the places of its units in the caller's buffer. Members on
// image files are read in one system call together, which also lets reads
// that wait for disks proceed at once; other separate members go side by side
// on threads where that pays (see ReadPace). A member that is
// missing or fails sends the round back to the piecewise read, which rebuilds
// RAID 5 data from parity. Concurrent requests take turns.
bool CRaidHandle::ReadPlanned(quint64 sector, quint32 count, char* buffer, int* error)
{
    // The plans, the piece array, the pace figures and the thread team belong to the handle and
    // are reused by each round, so only one request may use them at a time.
    std::lock_guard<std::mutex> lock(m_planMutex);
    const quint64 n = quint64(m_members.size());
    const quint64 perRow = m_kind == RaidStripe ? n : n - 1;
    const quint64 unitBytes = quint64(m_stripeSectors) * m_sectorSize;
    // A round is a whole number of rows, at least one. RAID 5 on four members with units of 128
    // sectors of 512 bytes gets 16 rows of three data units, which is 6144 sectors.
    const quint64 roundSectors = qMax<quint64>(1, kPlanBytes / (n * unitBytes)) * perRow * m_stripeSectors;
    return EachPiece(
        sector, count, buffer, m_sectorSize, error,
        [roundSectors](quint64 at, quint32 left) {
            // Rounds end at multiples of their length, so a request from the middle has a short
            // first one: from sector 6000 it takes 144 sectors.
            return quint32(qMin<quint64>(left, (at / roundSectors + 1) * roundSectors - at));
        },
        [this](quint64 at, quint32 piece, char* into, int* e) {
            // A failed round may have filled part of the buffer; the piecewise read goes over the
            // whole round again and supplies the error code.
            if (ReadRows(at, piece, into))
                return true;
            return m_kind == RaidStripe ? TransferStripe(true, at, piece, into, e) : ReadParity(at, piece, into, e);
        });
}

// One round: false, with nothing reported, when a member is missing or fails.
bool CRaidHandle::ReadRows(quint64 sector, quint32 count, char* buffer)
{
    const int n = m_members.size();
    // The plans are kept between rounds, so each has to be emptied before units are added.
    m_plans.resize(size_t(n));
    for (MemberPlan& plan : m_plans) {
        plan.pieces.clear();
        plan.ok = false;
    }
    // The units in request order; each member's come in its own order, and a
    // gap between two of them (a RAID 5 parity unit) is passed over.
    const quint64 end = sector + count;
    for (quint64 at = sector; at < end;) {
        // Not zero only for the first unit of a request that starts inside a unit.
        const quint64 within = at % m_stripeSectors;
        const quint32 sectors = quint32(qMin<quint64>(m_stripeSectors - within, end - at));
        quint64 row = 0;
        const int member = DataMember(at / m_stripeSectors, &row);
        if (!m_members[member])
            return false;
        MemberPlan& plan = m_plans[size_t(member)];
        const quint64 memberSector = row * m_stripeSectors + within;
        // first and next bound the member's span, and a piece without a buffer marks sectors to
        // pass over. With three members in the left asymmetric layout, member 1 has data in rows 0
        // and 2 and parity in row 1, so its two units have a gap of one unit between them.
        if (plan.pieces.empty())
            plan.first = memberSector;
        else if (memberSector > plan.next)
            plan.pieces.push_back({nullptr, quint32(memberSector - plan.next)});
        plan.pieces.push_back({buffer + (at - sector) * m_sectorSize, sectors});
        plan.next = memberSector + sectors;
        at += sectors;
    }

    // A short request may not touch every member; those without pieces are left out.
    QVarLengthArray<int, 16> busy;
    for (int m = 0; m < n; ++m)
        if (!m_plans[size_t(m)].pieces.empty())
            busy.append(m);
    // Takes an index into busy, not a member number. Each call sets the result of its own plan
    // only, so the calls can run at the same time.
    const std::function<void(int)> readOne = [this, &busy](int i) {
        m_plans[size_t(busy[i])].ok = ReadMemberSpan(busy[i]);
    };
    const bool separate = busy.size() > 1 && MembersAreSeparate();
    // Tried before the timed ways and not counted in the pace. When it returns false, the members
    // are all read again below.
    if (separate && ReadMembersTogether(busy.constData(), busy.size()))
        return true;
    const bool sideBySide = separate && m_pace.ChooseSideBySide();
    const auto started = std::chrono::steady_clock::now();
    if (sideBySide) {
        // Created at the first round that needs threads and kept for later ones.
        if (!m_team)
            m_team.reset(new TaskTeam(n - 1));
        m_team->Run(busy.size(), readOne);
    } else {
        for (int i = 0; i < busy.size(); ++i)
            readOne(i);
    }
    // Time is taken per sector, so that short and long rounds can be compared.
    if (separate)
        m_pace.Record(sideBySide, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                                      double(count));
    for (int m : busy)
        if (!m_plans[size_t(m)].ok)
            return false;
    return true;
}

// Members that are image files, read in one system call together where the
// platform can; false leaves them to the ordinary way.
bool CRaidHandle::ReadMembersTogether(const int* busy, int count)
{
    QVarLengthArray<CPlatformFile::TogetherRead, 16> reads;
    size_t pieceCount = 0;
    // The array gets its full size first because each read keeps a pointer into it; growing it
    // later could move the pieces.
    for (int i = 0; i < count; ++i)
        pieceCount += m_plans[size_t(busy[i])].pieces.size();
    m_togetherPieces.resize(pieceCount);
    Platform::ReadPiece* pieces = m_togetherPieces.data();
    for (int i = 0; i < count; ++i) {
        const int member = busy[i];
        const MemberPlan& plan = m_plans[size_t(member)];
        auto* device = dynamic_cast<CDevice*>(m_members[member]);
        const quint64 sectors = plan.next - plan.first;
        CPlatformFile* file = nullptr;
        quint64 offset = 0;
        quint32 mapped = 0;
        // One member that does not fit sends the whole round back. Sector sizes must agree because
        // the pieces count sectors of the set, and the file must cover the member's entire span,
        // gaps included.
        if (!device || device->GetSectorSize() != m_sectorSize || sectors > 0xFFFFFFFFull ||
            !device->MapToImageFile(m_memberStarts[member] + plan.first, quint32(sectors), &file, &offset, &mapped) ||
            mapped < sectors)
            return false;
        reads.append({file, offset, pieces, int(plan.pieces.size())});
        for (const SectorPiece& piece : plan.pieces)
            *pieces++ = {piece.buffer, piece.sectors * m_sectorSize};
    }
    return CPlatformFile::ReadTogether(reads.constData(), reads.size());
}

// One read of the member's span straight into the caller's buffer.
bool CRaidHandle::ReadMemberSpan(int member)
{
    const MemberPlan& plan = m_plans[size_t(member)];
    cStorage* storage = m_members[member];
    const quint64 at = m_memberStarts[member] + plan.first;
    int error = 0;
    // This base class takes all pieces, gaps included, in a single call. Other storages are read
    // piece by piece, where a gap only moves the sector on.
    if (auto* base = dynamic_cast<CStorageBase*>(storage))
        return base->ReadSectorPieces(at, plan.pieces.data(), int(plan.pieces.size()), &error);
    bool ok = true;
    quint64 sector = at;
    for (const SectorPiece& piece : plan.pieces) {
        // The read stands before ok in the expression, so an earlier failure does not skip the
        // remaining pieces.
        if (piece.buffer)
            ok = storage->ReadSectors(sector, piece.sectors, piece.buffer, &error) && ok;
        sector += piece.sectors;
    }
    return ok;
}

// seconds[0] is the average for reading in turn, seconds[1] for side by side, and 0 means not
// measured yet. The first round therefore goes in turn and the second side by side; after that the
// faster way is used, with an occasional round for the other.
bool CRaidHandle::ReadPace::ChooseSideBySide()
{
    ++rounds;
    if (seconds[0] == 0 || seconds[1] == 0)
        return seconds[0] != 0;
    const bool better = seconds[1] < seconds[0];
    // A way far slower than the other is tried again more rarely.
    const double ratio = better ? seconds[0] / seconds[1] : seconds[1] / seconds[0];
    const unsigned every = ratio > 2 ? kTryOtherEvery * 8 : kTryOtherEvery;
    // On the rounds due for a trial the slower way is chosen, so its average stays current and the
    // choice can turn round.
    return rounds % every == 0 ? !better : better;
}

// The first value is taken as it is; after that a new one counts for a quarter. An average of 4
// and a new value of 8 give 5, so a single slow round does not upset the choice.
void CRaidHandle::ReadPace::Record(bool sideBySide, double secondsPerSector)
{
    double& average = seconds[sideBySide ? 1 : 0];
    average = average == 0 ? secondsPerSector : (3 * average + secondsPerSector) / 4;
}

// Members on one device are read one after another: side by side they would
// only make the disk seek between them.
bool CRaidHandle::MembersAreSeparate() const
{
    // Missing members are ignored. One pair on the same device is enough to have the whole set
    // read in turn.
    for (int i = 0; i < m_members.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (m_members[i] && m_members[j] && m_members[i]->GetDevice() == m_members[j]->GetDevice())
                return false;
    return true;
}

// Serves the region from one cached block. With region sectors of 4096 bytes and blocks of
// 1048576, sector 300 is byte 1228800, which lies 180224 bytes into block 1.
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
            // The lock covers the copy as well, since another reader could otherwise replace the
            // block in between. It is taken anew for each block, so long requests let others in.
            QMutexLocker lock(&m_regionMutex);
            cStorage* source = m_members[0];
            // A block once read is served from memory until another one takes its place.
            if (m_cachedBlock != qint64(block)) {
                part = false;
                if (source) {
                    const quint64 sourceSectorSize = source->GetSectorSize();
                    // The division is exact, as a block is a multiple of the source's sector size.
                    const quint64 at = block * blockBytes / sourceSectorSize + m_memberStarts[0];
                    const quint64 total = source->GetTotalSectors();
                    if (at < total) {
                        // The block may run past the source's end; read what exists.
                        const quint64 want = blockBytes / sourceSectorSize;
                        const quint32 n = quint32(qMin(want, total - at));
                        if (m_workBuffer.size() != int(blockBytes))
                            m_workBuffer.resize(int(blockBytes));
                        // Clears the part behind the source's end, which would otherwise still
                        // show bytes of the block held before.
                        if (n < want)
                            memset(m_workBuffer.data() + n * sourceSectorSize, 0,
                                   (want - n) * sourceSectorSize);
                        part = source->ReadSectors(at, n, m_workBuffer.data(), &e);
                    }
                }
                // After a failed read the buffer may be half overwritten, so it must not pass for
                // any block.
                m_cachedBlock = part ? qint64(block) : -1;
            }
            if (part)
                memcpy(buffer, m_workBuffer.constData() + within, piece);
        }
        KeepFirst(&first, part, e);
        ok = ok && part;
        // A failed block leaves its part of the caller's buffer untouched, and the blocks after it
        // are still tried.
        buffer += piece;
        position += piece;
        remaining -= piece;
    }
    *error = first;
    return ok;
}

// Unlike the block path, this one stops at the first failure.
bool CRaidHandle::ReadRegionBytes(quint64 sector, quint32 count, char* buffer, int* error)
{
    cStorage* source = m_members[0];
    if (!source)
        return false;
    // The start counts source sectors and sector counts region sectors, hence the two factors.
    // With 512 bytes for both, start 10, byte offset 100 and sector 2 give byte 6244.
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

// Splits the range into a partial first sector, whole sectors and a partial last one. With sectors
// of 512 bytes, 1100 bytes from offset 500 become 12 bytes, two sectors and 64 bytes. A failed
// part does not stop the later ones.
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
        // A write needs the old sector too, to keep the bytes around the changed ones. If this
        // read fails, nothing is written.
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
        // Moves the outer position on even after a failure; the parts that follow depend on it.
        buffer += bytes;
        offset += bytes;
        length -= bytes;
    };

    const quint32 head = quint32(offset % n);
    // A range that begins and ends inside the same sector is finished here, as the length is cut
    // to what was asked for.
    if (head)
        partial(offset / n, head, qMin<quint32>(length, n - head));
    // Here offset is a multiple of the sector size, or length is 0, so whole sectors can go
    // directly between the caller's buffer and the set.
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
