/*
 * Turns raw XFS metadata into usable values and decides whether it is plausible. The superblock
 * and the AG headers are first copied with their numeric fields reversed to little-endian, and the
 * parser and the AGF and AGI checks work on those copies; inodes, extents, tree blocks and
 * directory entries are decoded straight from their big-endian disk bytes. XFS_ParseSuperBlock has
 * to fill an XfsGeometry before it is handed to the inode, tree or version 3 directory checks,
 * because they take shifts, sizes and group counts from it. Results go into structures the caller
 * owns, and a failed check is reported by the return value alone.
 */
#include "XfsStructures.h"

#include "Core/CStateStream.h"
#include "Structures/ByteReader.h"

#include <QtEndian>

#include <algorithm>

namespace {

// One number to reverse: its byte offset in the sector and its width in bytes. Text, UUIDs and
// single bytes need no entry, as their order is the same on disk and in memory.
struct Field {
    int at;
    int width;
};

// Numeric fields of the superblock between offsets 4 and 247, the CRC at 224 left out.
const Field kSuperBlockFields[] = {
    {4, 4},   {8, 8},   {16, 8},  {24, 8},  {48, 8},  {56, 8},  {64, 8},  {72, 8},  {80, 4},  {84, 4},
    {88, 4},  {92, 4},  {96, 4},  {100, 2}, {102, 2}, {104, 2}, {106, 2}, {128, 8}, {136, 8}, {144, 8},
    {152, 8}, {160, 8}, {168, 8}, {176, 2}, {180, 4}, {184, 4}, {188, 4}, {194, 2}, {196, 4}, {200, 4},
    {204, 4}, {208, 4}, {212, 4}, {216, 4}, {220, 4}, {228, 4}, {232, 8}, {240, 8}};

// Each AGF field that a check reads with LE32 must be listed here, otherwise it would be read with
// its bytes reversed. The same holds for the AGI table below.
const Field kAgfFields[] = {{4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {28, 4}, {32, 4}, {40, 4},
                            {44, 4}, {48, 4}, {52, 4}, {56, 4}, {60, 4}, {208, 8}, {216, 4}};

const Field kAgiFields[] = {{4, 4},  {8, 4},  {12, 4},  {16, 4},  {20, 4},  {24, 4},  {28, 4},
                            {32, 4}, {36, 4}, {312, 4}, {320, 8}, {328, 4}, {332, 4}};

// Reverses each listed field in place after copying the whole block. Stored bytes 00 00 10 00
// become 00 10 00 00, which reads as 4096 in little-endian order. Running it twice restores the
// input, so one table serves both directions.
template <size_t N> void Swap(const char* in, char* out, int size, const Field (&fields)[N])
{
    // Input and output may be the same buffer, but must not overlap partly, since memcpy does not
    // allow that.
    if (in != out)
        memcpy(out, in, size_t(size));
    for (const Field& f : fields) {
        char* p = out + f.at;
        for (int i = 0; i < f.width / 2; ++i)
            std::swap(p[i], p[f.width - 1 - i]);
    }
}

// Position of the highest set bit plus one, and 0 for 0. Callers pass a count minus one to learn
// how many bits the numbers need: 5 groups have numbers 0 to 4, and 4 gives 3 bits.
quint8 BitLength(quint64 value)
{
    quint8 bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// The power of two between 2^lo and 2^hi the value is, or -1.
int PowerOfTwo(quint64 value, int lo, int hi)
{
    for (int s = lo; s <= hi; ++s)
        if (value == (quint64(1) << s))
            return s;
    return -1;
}

// Seconds since 1970 of a stored time stamp; 0 before 1970.
quint32 DecodeTime(const char* at, bool bigTime)
{
    if (bigTime) {
        // Nanoseconds since the smallest 32-bit time (1901-12-13).
        const quint64 ns = qFromBigEndian<quint64>(at);
        // The unsigned division comes first, so the quotient fits a signed number before the 2^31
        // offset is taken off. A quotient of 2147483748 gives 100 seconds after 1970. Later
        // results can exceed 32 bits and are capped.
        const qint64 seconds = qint64(ns / 1000000000ull) - 2147483648ll;
        return seconds <= 0 ? 0 : seconds > qint64(0xFFFFFFFFll) ? 0xFFFFFFFFu : quint32(seconds);
    }
    const qint32 seconds = qFromBigEndian<qint32>(at);
    return seconds <= 0 ? 0 : quint32(seconds);
}

constexpr quint64 kBigTimeFlag = 0x8;

} // namespace

// These readers assume sb holds the converted superblock, not the disk bytes.
quint16 XfsGeometry::Sb16(int at) const { return qFromLittleEndian<quint16>(sb + at); }
quint32 XfsGeometry::Sb32(int at) const { return qFromLittleEndian<quint32>(sb + at); }
quint64 XfsGeometry::Sb64(int at) const { return qFromLittleEndian<quint64>(sb + at); }

const char* XfsGeometry::MetaUuid() const
{
    // The separate metadata UUID counts only when the CRC feature and its incompatible bit are
    // both set; otherwise the metadata blocks are compared with the ordinary volume UUID.
    return crc && (Sb32(XfsSb::Incompat) & kXfsIncompatMetaUuid) ? sb + XfsSb::MetaUuid : sb + XfsSb::Uuid;
}

// Writes a packed little-endian record of kXfsGeometrySize bytes. Offsets are fixed and unaligned,
// and Restore repeats them, so a change to one method must be made in the other as well, or stored
// geometries are misread.
void XfsGeometry::Store(char* out) const
{
    // The label ends at byte 101 and the superblock starts at 102. Clearing first gives the byte
    // between them a defined value.
    memset(out, 0, kXfsGeometrySize);
    ByteWriter w(out, kXfsGeometrySize);
    w.PutU8(0, crc);
    w.PutU8(1, reserved);
    w.PutU8(2, sparse);
    w.PutLE32(3, blockSize);
    w.PutU8(7, blockLog);
    w.PutLE32(8, blockMask);
    w.PutLE32(12, minSectorsPerBlock);
    w.PutU8(16, blockSectorShift);
    w.PutU8(17, blockShift9);
    w.PutLE16(18, minSector);
    w.PutU8(20, sectorLog);
    w.PutU8(21, sectorShift9);
    w.PutLE64(22, dataBlocks);
    w.PutLE64(30, agBytes);
    w.PutLE64(38, agBlocks);
    w.PutU8(46, agBlockBits);
    w.PutLE64(47, lastAgBlocks);
    w.PutLE64(55, lastAgBytes);
    w.PutLE32(63, agCount);
    w.PutU8(67, agCountBits);
    w.PutLE16(68, inodeSize);
    w.PutU8(70, inodeLog);
    w.PutU8(71, inodePerBlockBits);
    w.PutLE32(72, chunkBytes);
    w.PutLE32(76, dirBlockSize);
    w.PutU8(80, dirBlockLog);
    w.PutLE64(81, rootInode);
    memcpy(out + 89, label, 12);
    memcpy(out + 102, sb, kXfsSuperBlockSize);
}

void XfsGeometry::Restore(const char* in)
{
    ByteReader r(in, kXfsGeometrySize);
    crc = r.U8(0);
    reserved = r.U8(1);
    sparse = r.U8(2);
    blockSize = r.LE32(3);
    blockLog = r.U8(7);
    blockMask = r.LE32(8);
    minSectorsPerBlock = r.LE32(12);
    blockSectorShift = r.U8(16);
    blockShift9 = r.U8(17);
    minSector = r.LE16(18);
    sectorLog = r.U8(20);
    sectorShift9 = r.U8(21);
    dataBlocks = r.LE64(22);
    agBytes = r.LE64(30);
    agBlocks = r.LE64(38);
    agBlockBits = r.U8(46);
    lastAgBlocks = r.LE64(47);
    lastAgBytes = r.LE64(55);
    agCount = r.LE32(63);
    agCountBits = r.U8(67);
    inodeSize = r.LE16(68);
    inodeLog = r.U8(70);
    inodePerBlockBits = r.U8(71);
    chunkBytes = r.LE32(72);
    dirBlockSize = r.LE32(76);
    dirBlockLog = r.U8(80);
    rootInode = r.LE64(81);
    memcpy(label, in + 89, 12);
    // Only 12 label bytes are stored, so the terminator has to be put back here.
    label[12] = 0;
    memcpy(sb, in + 102, kXfsSuperBlockSize);
}

void XFS_ConvertSuperBlock(const char* disk, char* converted)
{
    Swap(disk, converted, kXfsSuperBlockSize, kSuperBlockFields);
}

void XFS_ExportSuperBlock(const char* converted, char* disk)
{
    // The swap is its own inverse, so the same table leads back to disk order.
    Swap(converted, disk, kXfsSuperBlockSize, kSuperBlockFields);
}

void XFS_ConvertAgf(const char* disk, char* converted) { Swap(disk, converted, 512, kAgfFields); }

void XFS_ConvertAgi(const char* disk, char* converted) { Swap(disk, converted, 512, kAgiFields); }

bool XFS_IsGoodVersion(const XfsGeometry& g)
{
    // Version 5 is accepted at once. Version 4 needs bit 0x2000 set and bit 0x200 clear, and its
    // Features2 word is examined only when bit 0x8000 is set; then a bit outside 0x28A rejects it.
    const quint16 version = g.Sb16(XfsSb::Version);
    if ((version & 0xF) == 5)
        return true;
    if ((version & 0xF) != 4 || !(version & 0x2000) || (version & 0x200))
        return false;
    return !(version & 0x8000) || !(g.Sb32(XfsSb::Features2) & ~quint32(0x28A));
}

// Derives a group layout from the volume size alone, for superblocks whose own numbers do not fit.
// It returns the group count, or 0 with both outputs 0 when the volume is under 64 MiB or no count
// up to 32768 makes the groups small enough.
quint32 XFS_GuessAgGeometry(quint64 dataBlocks, quint32 blockSize, quint64* agBlocks, quint64* lastAgBlocks)
{
    *agBlocks = 0;
    *lastAgBlocks = 0;
    if (!blockSize || dataBlocks * blockSize < 0x4000000ull)
        return 0;
    // Tries 4, 8, 16 and so on up to 32768 groups and takes the first count that keeps a group
    // below about 1 TiB. With 4096-byte blocks, 2684354560 blocks fail at 4 and 8 groups and
    // settle at 16 groups of 167772160 blocks.
    for (int n = 2; n <= 15; ++n) {
        const quint64 unit = quint64(1) << n;
        // Rounds up so that the groups cover all blocks, leaving the last one short. For 1000003
        // blocks and 4 groups, d is 1000004, a group has 250001 blocks and the last has 250000. A
        // last length of 0 means it is a full group.
        const quint64 d = (dataBlocks + unit - 1) & ~(unit - 1);
        const quint64 a = d >> n;
        if (a < 0xFFFFFFFFFFull / blockSize) {
            *agBlocks = a;
            *lastAgBlocks = d == dataBlocks ? 0 : a - (d - dataBlocks);
            return quint32(unit);
        }
    }
    return 0;
}

// Expects g.sb to hold the converted superblock and g.agCount to be 0 still, as a count left from
// before would suppress the guess below. Returns one XfsCheck bit per test passed, or 0 without
// the magic. A failed test does not stop the parse: a fallback value is used and the bit stays
// clear, so the caller can weigh the result.
quint64 XFS_ParseSuperBlock(quint64 volumeBytes, XfsGeometry& g)
{
    if (memcmp(g.sb, "XFSB", 4) != 0)
        return 0;
    quint64 flags = XfsCheck::Magic;
    const char* sb = g.sb;
    // Block size.
    const int blockLog = PowerOfTwo(g.Sb32(XfsSb::BlockSize), 9, 16);
    // The block size is settled first because later sizes are shifted by it. An unusable value
    // falls back to 4096 bytes.
    g.blockLog = quint8(blockLog < 0 ? 12 : blockLog);
    if (blockLog >= 0)
        flags |= XfsCheck::BlockSize;
    g.blockSize = 1u << g.blockLog;
    g.blockMask = g.blockSize - 1;
    if (quint8(sb[XfsSb::BlockLog]) == g.blockLog)
        flags |= XfsCheck::BlockLog;
    // Data blocks.
    const quint64 volumeBlocks = volumeBytes >> g.blockLog;
    const quint64 dataBlocks = g.Sb64(XfsSb::DataBlocks);
    // The stored size must be at least 64 MiB, which is 16384 blocks of 4096 bytes, and must fit
    // the device range; otherwise the whole range is taken as the volume.
    if (dataBlocks >= 0x4000000ull / g.blockSize && dataBlocks <= volumeBlocks) {
        g.dataBlocks = dataBlocks;
        flags |= XfsCheck::DataBlocks;
    } else {
        g.dataBlocks = volumeBlocks;
    }
    if (!std::all_of(sb + XfsSb::Uuid, sb + XfsSb::Uuid + 16, [](char c) { return c == 0; }))
        flags |= XfsCheck::Uuid;
    // AG geometry.
    const quint64 a = g.Sb32(XfsSb::AgBlocks);
    const quint32 storedCount = g.Sb32(XfsSb::AgCount);
    const quint64 smallest = 0x1000000ull >> g.blockLog;
    quint64 count = 0;
    // A group must span from 16 MiB to just under 1 TiB. The lower bound also keeps a zero length
    // out of the divisions below.
    if (a >= smallest && a <= (0xFFFFFFFFFFull >> g.blockLog)) {
        count = volumeBlocks / a;
        const quint64 rest = volumeBlocks % a;
        // A remainder counts as a further, shorter group only from 16 MiB up. With 4096-byte
        // blocks and groups of 250000, 1005000 blocks make 5 groups, the last of 5000, while
        // 1000100 blocks make 4 and the last 100 are ignored.
        if (rest >= smallest) {
            ++count;
            g.lastAgBlocks = rest;
            g.lastAgBytes = rest << g.blockLog;
        } else {
            g.lastAgBlocks = 0;
            g.lastAgBytes = 0;
        }
        g.agBytes = a << g.blockLog;
        g.agBlocks = a;
        // Bits needed for a block number within a group: 250000 blocks need 18. Inode numbers are
        // built with this shift, so it must match the group length in use.
        g.agBlockBits = BitLength(a - 1);
        flags |= XfsCheck::AgBlocks;
        if (count == storedCount)
            flags |= XfsCheck::AgCountMatches;
        if (g.agBlockBits == quint8(sb[XfsSb::AgBlockLog]))
            flags |= XfsCheck::AgBlockLog;
    }
    if (flags & XfsCheck::AgCountMatches) {
        g.agCount = storedCount;
        flags |= XfsCheck::AgCountSettled;
    } else if (storedCount == 0 && (flags & XfsCheck::AgBlocks)) {
        g.agCount = quint32(count);
    }
    // Still 0 when the stored count disagrees with the computed one, or when nothing could be
    // computed.
    if (g.agCount == 0) {
        quint64 guessBlocks = 0, guessLast = 0;
        const quint32 guessed = XFS_GuessAgGeometry(g.dataBlocks, g.blockSize, &guessBlocks, &guessLast);
        // The guess replaces the stored layout when it agrees with the stored count, when the
        // stored group length was unusable, when it yields a short last group, or when the
        // computed count is outside 4 to 32768. Otherwise the stored length stays, with the
        // computed count.
        if (guessed == storedCount || !(flags & XfsCheck::AgBlocks) || guessLast || count < 4 || count > 32768) {
            g.agCount = guessed;
            g.agBlocks = guessBlocks;
            g.agBytes = guessBlocks << g.blockLog;
            g.agBlockBits = guessBlocks ? BitLength(guessBlocks - 1) : 0;
            g.lastAgBlocks = guessLast;
            g.lastAgBytes = guessLast << g.blockLog;
            // The group length no longer comes from the superblock, so its check bit is withdrawn.
            flags &= ~XfsCheck::AgBlocks;
            flags |= XfsCheck::AgCountSettled;
        } else {
            g.agCount = quint32(count);
        }
    }
    g.agCountBits = g.agCount ? BitLength(g.agCount - 1) : 0;
    // Inode size.
    const int inodeLog = PowerOfTwo(g.Sb16(XfsSb::InodeSize), 8, 11);
    g.inodeLog = quint8(inodeLog < 0 ? 8 : inodeLog);
    if (inodeLog >= 0)
        flags |= XfsCheck::InodeSize;
    g.inodeSize = quint16(1u << g.inodeLog);
    if (quint8(sb[XfsSb::InodeLog]) == g.inodeLog)
        flags |= XfsCheck::InodeLog;
    // An inode chunk holds 64 inodes, hence the 6: inodes of 512 bytes give 32768 bytes.
    g.chunkBytes = 1u << (g.inodeLog + 6);
    if (XFS_IsGoodVersion(g))
        flags |= XfsCheck::GoodVersion;
    // Features.
    const bool v5 = (g.Sb16(XfsSb::Version) & 0xF) == 5;
    const quint16 quota = g.Sb16(XfsSb::QuotaFlags);
    // Version 5 has feature words to compare with the known bits, and an unknown bit withholds the
    // Features mark. Version 4 has no such words and gets the mark outright. The quota masks
    // differ between the two versions as well.
    if (v5) {
        if (g.Sb32(XfsSb::Compat) == 0 && !(g.Sb32(XfsSb::RoCompat) & ~kXfsKnownRoCompat)
            && !(g.Sb32(XfsSb::Incompat) & ~kXfsKnownIncompat) && !(g.Sb32(XfsSb::LogIncompat) & ~quint32(0x3)))
            flags |= XfsCheck::Features;
        if ((quota & 0x30) != 0x30)
            flags |= XfsCheck::Quota;
        if (g.Sb32(XfsSb::Incompat) & kXfsIncompatSparse) {
            g.sparse = 1;
            flags |= XfsCheck::Sparse;
        } else {
            g.sparse = 0;
        }
    } else {
        flags |= XfsCheck::Features;
        if ((quota & 0x780) != 0x780)
            flags |= XfsCheck::Quota;
        g.sparse = 0;
    }
    if (quint8(sb[XfsSb::Flags]) & 1)
        flags |= XfsCheck::SbFlags;
    g.crc = (g.Sb32(XfsSb::Features2) & kXfsFeatures2Crc) ? 1 : 0;
    // Sector size.
    const int sectorLog = PowerOfTwo(g.Sb16(XfsSb::SectorSize), 9, 15);
    const quint32 sectorSize = sectorLog < 0 ? 512 : 1u << sectorLog;
    if (sectorLog >= 0 && sectorSize <= g.blockSize)
        flags |= XfsCheck::SectorSize;
    // The smaller of block and sector size, so that the division below never gives 0. With blocks
    // of 4096 and sectors of 512 bytes there are 8 sectors per block and the block-to-sector shift
    // is 3.
    g.minSector = quint16(qMin(g.blockSize, sectorSize));
    g.sectorLog = quint8(sectorLog < 0 ? 9 : sectorLog);
    if (quint8(sb[XfsSb::SectorLog]) == g.sectorLog)
        flags |= XfsCheck::SectorLog;
    g.sectorShift9 = quint8(g.sectorLog - 9);
    g.minSectorsPerBlock = g.blockSize / g.minSector;
    g.blockSectorShift = quint8(g.blockLog > g.sectorLog ? g.blockLog - g.sectorLog : 0);
    g.blockShift9 = quint8(g.blockLog - 9);
    // Directory blocks.
    const quint8 d = quint8(sb[XfsSb::DirBlockLog]);
    // A directory block is a power of two of volume blocks, at most 64 KiB. If the stored shift
    // goes beyond that, 4096 bytes are assumed, or one volume block where that is larger.
    if (g.blockLog + d <= 16) {
        g.dirBlockLog = d;
        flags |= XfsCheck::DirBlockLog;
    } else {
        g.dirBlockLog = g.blockLog <= 12 ? quint8(12 - g.blockLog) : 0;
    }
    g.dirBlockSize = 1u << (g.blockLog + g.dirBlockLog);
    // Plausibility.
    if (g.Sb32(XfsSb::LogStripeUnit) <= 0x40000)
        flags |= XfsCheck::LogStripe;
    const quint64 rtBytes = quint64(g.Sb32(XfsSb::RtExtSize)) * g.blockSize;
    if (rtBytes >= 4096 && rtBytes <= (quint64(1) << 30))
        flags |= XfsCheck::RealtimeExtent;
    if (quint8(sb[XfsSb::MaxInodePercent]) <= 100)
        flags |= XfsCheck::InodePercent;
    // Rounded up, so an inode larger than a block still counts as one per block: 4096 and 512 give
    // 8, 512 and 1024 give 1.
    if (g.Sb16(XfsSb::InodesPerBlock) == (g.blockSize + g.inodeSize - 1) / g.inodeSize)
        flags |= XfsCheck::InodesPerBlock;
    // Compares three stored bytes with each other, not with the derived values. Signed arithmetic
    // keeps the difference negative when inodes are larger than blocks.
    if (int(quint8(sb[XfsSb::InodesPerBlockLog]))
        == int(quint8(sb[XfsSb::BlockLog])) - int(quint8(sb[XfsSb::InodeLog])))
        flags |= XfsCheck::InodesPerBlockLog;
    g.inodePerBlockBits = quint8(g.blockLog > g.inodeLog ? g.blockLog - g.inodeLog : 0);
    memcpy(g.label, sb + XfsSb::Label, 12);
    g.label[12] = 0;
    // Root inode.
    const quint64 root = g.Sb64(XfsSb::RootInode);
    const quint64 rootBlock = (root & 0xFFFFFFFFull) >> g.inodePerBlockBits;
    // The root must lie in group 0 and inside the group's blocks. A null root of all ones fails
    // the 2^63 bound, and the position is then computed instead. That needs the group and inode
    // shifts, so this step comes after them.
    if (g.AgNumber(root) == 0 && root < (quint64(1) << 63) && rootBlock < g.agBlocks) {
        g.rootInode = root;
        flags |= XfsCheck::RootInAg0;
    } else {
        g.rootInode = XFS_FirstRootInode(g);
    }
    return flags;
}

// mkfs gives the root folder the first inode chunk of group 0: after the
// four group headers, the roots of the two free-space trees and of the inode
// tree, the blocks the free list starts with, the roots of the optional
// trees, and the log when it lies in group 0, rounded up to the alignment
// inode chunks keep. Secondary superblocks name no root (mkfs leaves it null
// there), so a volume read from one places it this way.
quint64 XFS_FirstRootInode(const XfsGeometry& g)
{
    // Example for version 5 with 4096-byte blocks, 512-byte sectors and inodes, the free-inode and
    // reflink trees and an alignment of 8: 1 header block, 3 roots, 4 free-list blocks and 2
    // optional roots make 10, rounded up to 16. At 8 inodes per block the root is inode 128.
    if (!g.blockSize)
        return 0;
    const quint16 version = g.Sb16(XfsSb::Version);
    const bool v5 = (version & 0xF) == 5;
    const quint32 roCompat = v5 ? g.Sb32(XfsSb::RoCompat) : 0;
    const bool finobt = roCompat & 0x1, rmapbt = roCompat & 0x2, reflink = roCompat & 0x4;
    const quint32 sectorSize = qMax<quint32>(g.Sb16(XfsSb::SectorSize), 512);
    quint64 block = (4ull * sectorSize + g.blockSize - 1) / g.blockSize;
    block += 3;                  // by-block and by-size free space, inodes
    block += rmapbt ? 6 : 4;     // the free list: two blocks per tree it serves
    block += (finobt ? 1 : 0) + (rmapbt ? 1 : 0) + (reflink ? 1 : 0);
    const quint64 logStart = g.Sb64(XfsSb::LogStart);
    // The log start carries its group number above agBlockBits, so a zero after the shift means
    // group 0. Only then does the log push the first inodes back.
    if (logStart != 0 && g.agBlockBits < 64 && (logStart >> g.agBlockBits) == 0)
        block += g.Sb32(XfsSb::LogBlocks);
    const quint32 alignment = g.Sb32(XfsSb::InodeAlignment);
    const quint32 stripe = g.Sb32(XfsSb::StripeUnit);
    const quint32 clusterBytes = v5 ? 8192u * qMax<quint32>(1, g.inodeSize / 256u) : 8192u;
    const quint32 clusterBlocks = qMax<quint32>(1, clusterBytes / g.blockSize);
    quint64 unit = 0;
    // The stripe unit takes precedence, but only if the inode alignment covers at least one inode
    // cluster. Without either alignment the block is used as it is.
    if ((version & 0x100) && stripe && alignment >= clusterBlocks)
        unit = stripe;
    else if ((version & 0x80) && alignment > 1)
        unit = alignment;
    if (unit)
        block = (block + unit - 1) / unit * unit;
    return block << g.inodePerBlockBits;
}

namespace {

// The rule both AG headers share for their length.
bool AgLengthFits(quint32 agCount, quint64 agBlocks, quint32 length, qint64 agIndex)
{
    if (length == agBlocks)
        return true;
    // Only the last group may be shorter than the rest, and not below 64 blocks. A negative index
    // means the group's number is unknown, so it is treated as possibly the last.
    const bool last = agIndex < 0 || quint64(agIndex) + 1 == agCount;
    return last && length >= 64 && length <= agBlocks;
}

} // namespace

// Takes the converted AGF. A negative agIndex skips the comparison with the stored group number.
bool XFS_CheckAgf(quint32 agCount, quint64 agBlocks, const char* agf, qint64 agIndex)
{
    ByteReader r(agf, 512);
    if (memcmp(agf, "XAGF", 4) != 0 || (agIndex >= 0 && r.LE32(8) != quint64(agIndex)))
        return false;
    const quint32 length = r.LE32(12);
    if (!AgLengthFits(agCount, agBlocks, length, agIndex))
        return false;
    // First the by-block tree, then the by-size tree: each root must lie inside the group but not
    // in block 0, which holds the headers, and be 1 to 8 levels deep.
    for (int i = 0; i < 2; ++i) {
        const quint32 root = r.LE32(16 + 4 * i);
        const quint32 level = r.LE32(28 + 4 * i);
        if (root == 0 || root >= length || level < 1 || level > 8)
            return false;
    }
    // Neither the free block count nor the longest free run can exceed the group.
    return length >= r.LE32(52) && length >= r.LE32(56);
}

bool XFS_CheckAgi(quint32 agCount, quint64 agBlocks, quint32 blockSize, quint32 inodeSize, const char* agi,
                  qint64 agIndex)
{
    ByteReader r(agi, 512);
    if (memcmp(agi, "XAGI", 4) != 0 || (agIndex >= 0 && r.LE32(8) != quint64(agIndex)) || !inodeSize)
        return false;
    const quint32 length = r.LE32(12);
    if (!AgLengthFits(agCount, agBlocks, length, agIndex))
        return false;
    const quint32 root = r.LE32(20);
    const quint32 level = r.LE32(24);
    // The inode count must stay below what the whole group could hold, for example length times 8
    // with 4096-byte blocks and 512-byte inodes.
    return r.LE32(16) < quint64(length) * (blockSize / inodeSize) && root > 1 && root < length && level >= 1
           && level <= 8;
}

// Reads the big-endian inode core. At least 100 bytes and the IN magic are required, and on
// failure the output is left untouched.
bool XFS_ConvertInode(const char* raw, int length, XfsInode* inode)
{
    if (length < 100 || raw[0] != 'I' || raw[1] != 'N')
        return false;
    ByteReader r(raw, size_t(length));
    XfsInode& n = *inode;
    n = XfsInode();
    n.mode = r.BE16(2);
    n.version = r.U8(4);
    n.format = r.U8(5);
    // Version 1 keeps its link count in 16 bits at another offset than the later versions.
    n.linkCount = n.version == 1 ? r.BE16(6) : r.BE32(16);
    n.size = qint64(r.BE64(56));
    n.blocks = r.BE64(64);
    n.extents = r.BE32(76);
    n.forkOffset = r.U8(82);
    n.generation = r.BE32(92);
    // The version 3 fields reach up to byte 176. In a shorter buffer they are not read and stay at
    // their defaults.
    const bool v3 = n.version == 3 && length >= 176;
    n.flags2 = v3 ? r.BE64(120) : 0;
    const bool bigTime = v3 && (n.flags2 & kBigTimeFlag);
    n.accessTime = DecodeTime(raw + 32, bigTime);
    n.modifyTime = DecodeTime(raw + 40, bigTime);
    n.changeTime = DecodeTime(raw + 48, bigTime);
    if (v3) {
        n.createTime = DecodeTime(raw + 144, bigTime);
        n.number = r.BE64(152);
        memcpy(n.uuid, raw + 160, 16);
    }
    return true;
}

// raw must hold g.inodeSize bytes, and agInode is the inode number within the group.
bool XFS_CheckInode(const XfsGeometry& g, const char* raw, quint32 ag, quint64 agInode)
{
    XfsInode n;
    if (ag >= g.agCount || !XFS_ConvertInode(raw, g.inodeSize, &n))
        return false;
    if (n.version < 1 || n.version > 3 || n.format > 4)
        return false;
    // Format 1 keeps the content inside the inode, so the size is held against the space after the
    // core. For the other formats it is held against the volume size.
    if (n.format == 1) {
        if (n.size > g.inodeSize - n.LiteralOffset())
            return false;
    } else if (n.size < 0 || quint64(n.size) > g.dataBlocks * g.blockSize) {
        return false;
    }
    if (n.version == 3) {
        // Version 3 inodes record their own number, so a stale or misplaced one is noticed. Group
        // 2 with 18 block bits and 3 inode bits gives 2 << 21, and inode 128 in it is 4194432.
        const quint64 expected = (quint64(ag) << (g.agBlockBits + g.inodePerBlockBits)) | agInode;
        if (n.number != expected || memcmp(n.uuid, g.MetaUuid(), 16) != 0)
            return false;
    }
    return true;
}

XfsExtent XFS_DecodeExtent(const char* record)
{
    // The 128 bits hold, from the top, 1 bit for unwritten, 54 for the file offset, 52 for the
    // start block and 21 for the length, so the start block straddles both words. Words 0x400 and
    // 0x2000005 give file offset 2, start block 16 and 5 blocks.
    const quint64 l0 = qFromBigEndian<quint64>(record);
    const quint64 l1 = qFromBigEndian<quint64>(record + 8);
    XfsExtent e;
    e.unwritten = l0 >> 63;
    e.fileOffset = (l0 & 0x7FFFFFFFFFFFFFFFull) >> 9;
    e.startBlock = ((l0 & 0x1FF) << 43) | (l1 >> 21);
    e.count = quint32(l1 & 0x1FFFFF);
    return e;
}

void XFS_ConvertShortBtreeBlock(const char* raw, bool crc, XfsShortBlock* h)
{
    // raw must hold the full header, 56 bytes with CRC and 16 without. Without CRC, the block
    // number, UUID and owner of h are not written and keep what they had.
    ByteReader r(raw, crc ? 56 : 16);
    memcpy(h->magic, raw, 4);
    h->level = r.BE16(4);
    h->count = r.BE16(6);
    h->left = r.BE32(8);
    h->right = r.BE32(12);
    h->headerSize = crc ? 56 : 16;
    if (crc) {
        h->blockNumber = r.BE64(16);
        memcpy(h->uuid, raw + 32, 16);
        h->owner = r.BE32(48);
    }
}

void XFS_ConvertLongBtreeBlock(const char* raw, bool crc, XfsLongBlock* h)
{
    ByteReader r(raw, crc ? 72 : 24);
    memcpy(h->magic, raw, 4);
    h->level = r.BE16(4);
    h->count = r.BE16(6);
    h->left = r.BE64(8);
    h->right = r.BE64(16);
    h->headerSize = crc ? 72 : 24;
    if (crc) {
        h->blockNumber = r.BE64(24);
        memcpy(h->uuid, raw + 40, 16);
        h->owner = r.BE64(56);
    }
}

// Takes the converted AGI and a block number relative to the group. The magic selects the layout,
// since only the newer one carries a UUID, position and owner to compare.
bool XFS_CheckInobtBlock(const XfsGeometry& g, const char* agi, const XfsShortBlock& h, quint64 block, quint32 ag)
{
    const bool v5 = !memcmp(h.magic, "IAB3", 4) || !memcmp(h.magic, "FIB3", 4);
    const bool v4 = !memcmp(h.magic, "IABT", 4) || !memcmp(h.magic, "FIBT", 4);
    if (!v4 && !v5)
        return false;
    if (v5) {
        // The stored position counts 512-byte units from the start of the volume, so the block is
        // made absolute and multiplied, by 8 for 4096-byte blocks. An owner of 0 is accepted too.
        if (!g.crc || memcmp(h.uuid, g.MetaUuid(), 16) != 0
            || h.blockNumber != (block + quint64(ag) * g.agBlocks) * (g.blockSize / 512)
            || (h.owner != 0 && h.owner != ag))
            return false;
    }
    ByteReader r(agi, 512);
    // Levels count from 0 at the leaves, so each block's level must be below the tree depth in the
    // AGI.
    if (h.level >= r.LE32(24))
        return false;
    const int header = v5 ? 56 : 16;
    // Inner entries take 8 bytes, a key and a pointer, and leaf records 16. A 4096-byte block with
    // the 56-byte header holds 505 or 252.
    const quint32 capacity = (g.blockSize - header) / (h.level ? 8 : 16);
    if (h.count > capacity)
        return false;
    // All ones means no sibling; block 0 can't be one, because the group headers are there.
    for (quint32 sibling : {h.left, h.right})
        if (sibling == 0 || (sibling != 0xFFFFFFFFu && sibling >= g.agBlocks))
            return false;
    return true;
}

bool XFS_CheckInobtRecord(const XfsGeometry& g, const char* agi, const char* record)
{
    const quint32 first = qFromBigEndian<quint32>(record);
    if ((quint64(first) >> g.inodePerBlockBits) >= ByteReader(agi, 512).LE32(12))
        return false;
    // On sparse volumes this word is split into a hole mask and smaller counts, so it can't be
    // compared as a whole. Otherwise it is the free count, at most the 64 inodes of a chunk.
    return g.sparse || qFromBigEndian<quint32>(record + 4) <= 64;
}

bool XFS_CheckBmbtBlock(const XfsGeometry& g, const XfsLongBlock& h, quint32 maxLevel)
{
    if (memcmp(h.magic, "BMAP", 4) != 0 && memcmp(h.magic, "BMA3", 4) != 0)
        return false;
    if (h.level >= maxLevel || h.count > (g.blockSize - h.headerSize) / 16)
        return false;
    const quint64 limit = g.dataBlocks * (g.blockSize / 512);
    auto fits = [limit](quint64 v) { return v == ~quint64(0) || v <= limit; };
    // Blocks without CRC store no position, so the null value stands in and passes the test.
    const quint64 number = g.crc ? h.blockNumber : ~quint64(0);
    return fits(number) && fits(h.left) && fits(h.right);
}

bool XFS_CheckBnobtBlock(const XfsGeometry& g, const char* agf, const XfsShortBlock& h)
{
    if (memcmp(h.magic, "ABTB", 4) != 0 && memcmp(h.magic, "AB3B", 4) != 0)
        return false;
    ByteReader r(agf, 512);
    if (h.level >= r.LE32(28))
        return false;
    const quint32 length = r.LE32(12);
    // Leaf records take 8 bytes and inner entries 12, a key of 8 and a pointer of 4.
    if (h.level == 0)
        return h.count <= (g.blockSize - h.headerSize) / 8;
    return h.count <= (g.blockSize - h.headerSize) / 12 && (h.left == 0xFFFFFFFFu || h.left < length)
           && (h.right == 0xFFFFFFFFu || h.right < length);
}

// Inode number, name length, name, optional type byte and a 2-byte tag, rounded up to 8 bytes. A
// 5-character name with a type byte needs 17 and takes 24.
quint32 XFS_DirEntrySize(quint32 nameLength, bool ftype)
{
    return (8 + 1 + nameLength + (ftype ? 1 : 0) + 2 + 7) & ~7u;
}

bool XFS_CheckDirEntry(const char* block, quint32 blockSize, quint32 offset, bool ftype)
{
    if (offset + 12 > blockSize)
        return false;
    const quint32 nameLength = quint8(block[offset + 8]);
    const quint32 size = XFS_DirEntrySize(nameLength, ftype);
    if (nameLength == 0 || offset + size > blockSize)
        return false;
    if (ftype && quint8(block[offset + 9 + nameLength]) > 9)
        return false;
    // The last two bytes of an entry repeat its own offset in the block, which exposes a start
    // position that is not a real entry.
    return qFromBigEndian<quint16>(block + offset + size - 2) == offset;
}

bool XFS_CheckDirUnused(const char* block, quint32 blockSize, quint32 offset)
{
    if (offset + 8 > blockSize || qFromBigEndian<quint16>(block + offset) != 0xFFFF)
        return false;
    // A free area stores its length after the 0xFFFF mark. It must be a nonzero multiple of 8, so
    // a walk over the block moves forward and stays aligned, and it ends with its own offset as
    // entries do.
    const quint32 length = qFromBigEndian<quint16>(block + offset + 2);
    return length && !(length & 7) && offset + length <= blockSize
           && qFromBigEndian<quint16>(block + offset + length - 2) == offset;
}

namespace {

bool FreeEntriesSane(const char* at, quint32 blockSize)
{
    // The header lists three free areas as offset and length pairs. Unused pairs of zeros pass.
    for (int i = 0; i < 3; ++i) {
        const quint32 offset = qFromBigEndian<quint16>(at + 4 * i);
        const quint32 length = qFromBigEndian<quint16>(at + 4 * i + 2);
        if (offset >= blockSize || length >= blockSize || offset + length > blockSize)
            return false;
    }
    return true;
}

} // namespace

bool XFS_CheckDirBlockHeader(const char* block, quint32 blockSize)
{
    return (!memcmp(block, "XD2B", 4) || !memcmp(block, "XD2D", 4)) && FreeEntriesSane(block + 4, blockSize);
}

bool XFS_CheckDir3BlockHeader(const XfsGeometry& g, const char* block, quint32 blockSize, quint64 diskBlock512,
                              quint64 owner)
{
    if (memcmp(block, "XDB3", 4) != 0 && memcmp(block, "XDD3", 4) != 0)
        return false;
    // The block must name its own disk position in 512-byte units, the volume's metadata UUID and
    // the owning folder's inode, so a leftover block of another folder is rejected. The free list
    // starts at byte 48 here, not at 4.
    return qFromBigEndian<quint64>(block + 8) == diskBlock512 && !memcmp(block + 24, g.MetaUuid(), 16)
           && qFromBigEndian<quint64>(block + 40) == owner && FreeEntriesSane(block + 48, blockSize);
}
