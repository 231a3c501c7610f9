/*
 * Turns raw UFS2 superblocks and inodes into native fields, and carries the derived geometry to
 * and from a fixed stream form. The parser settles the block size first, then the fragment size,
 * then the group sizes and offsets, because each step uses the results before it. Once the magic
 * matches, a bad field does not stop it: the field's flag stays out of the answer, so callers must
 * judge the geometry by the flags. The inode-table test is separate and works on a geometry
 * already filled in. No state is kept between calls, and buffer lengths are not checked, so
 * callers must pass full-size buffers.
 */
#include "UfsStructures.h"

#include <cstring>

namespace {

// Rounds down: 32768 gives 15, 520 gives 9, and both 0 and 1 give 0.
int Log2(quint64 value)
{
    int shift = 0;
    while (value > 1) {
        value >>= 1;
        ++shift;
    }
    return shift;
}

// Keeps value when it is an exact power of two from 2^low to 2^high, else
// stores the default; answers whether it was kept.
bool CheckPowerOfTwo(quint32* value, int low, int high, quint32 fallback)
{
    const quint32 v = *value;
    // Clearing the lowest set bit leaves zero only for a power of two: 12288 leaves 8192 and is
    // refused. Zero would pass that test too, but the lower bound excludes it.
    if (v >= (1u << low) && v <= (1u << high) && (v & (v - 1)) == 0)
        return true;
    *value = fallback;
    return false;
}

// The argument's type sets the width, so changing the type of a UfsGeometry member changes the
// stream form.
template <typename T> void PutField(char** at, T value)
{
    qToLittleEndian(value, *at);
    *at += sizeof(T);
}

// The type is named at each call and must be the one PutField deduced for that member, or all
// later fields shift.
template <typename T> T GetField(const char** at)
{
    const T value = qFromLittleEndian<T>(*at);
    *at += sizeof(T);
    return value;
}

} // namespace

quint64 UFS_ParseSuperBlock(const char* s, UfsGeometry* g, quint32 sectorSize)
{
    *g = UfsGeometry();
    if (!s || UfsU32(s + UfsSb::Magic) != kUfs2Magic)
        return 0;
    using namespace UfsCheck;
    // Set for every image with the right magic, so an answer of 0 cannot be confused with a
    // superblock whose checks all failed.
    quint64 flags = Parsed;
    quint32 block = UfsU32(s + UfsSb::BlockSize);
    // Accepts 4096 to 65536 bytes; otherwise parsing goes on with 32768 and the flag stays out.
    if (CheckPowerOfTwo(&block, 12, 16, 1u << 15))
        flags |= BlockSize;
    g->blockSize = block;
    g->blockShift = quint8(Log2(block));
    // The stored shift is only compared. The geometry keeps the derived one, so size and shift
    // agree even when the disk's fields do not.
    if (qint32(UfsU32(s + UfsSb::BlockShift)) == g->blockShift)
        flags |= BlockShift;

    quint32 fragment = UfsU32(s + UfsSb::FragmentSize);
    if (CheckPowerOfTwo(&fragment, 9, 13, 1u << 12)) {
        // A block holds at most eight fragments: with 4096-byte blocks, a stored 4096 is cut to
        // 512 and loses its flag, while with 32768-byte blocks 4096 is just within the limit.
        if (fragment > block / 8)
            fragment = block / 8;
        else
            flags |= FragmentSize;
    }
    g->fragmentSize = fragment;
    g->fragmentShift = quint8(Log2(fragment));
    if (qint32(UfsU32(s + UfsSb::FragmentShift)) == g->fragmentShift)
        flags |= FragmentShift;

    g->fragmentsPerBlock = block / fragment;
    g->fragmentsPerBlockShift = quint32(Log2(g->fragmentsPerBlock));
    if (qint32(UfsU32(s + UfsSb::Frag)) == qint32(g->fragmentsPerBlock))
        flags |= FragmentsPerBlock;

    // Any count from one up is a real volume (makefs makes one group on a
    // small image); whether it fits the size is the GroupsCoverSize test.
    const quint32 groups = UfsU32(s + UfsSb::GroupCount);
    // Zero groups are replaced by 4, without the flag.
    g->groupCount = groups ? groups : 4;
    if (groups >= 1)
        flags |= GroupCount;

    const qint32 fpg = qint32(UfsU32(s + UfsSb::FragmentsPerGroup));
    // With 4096-byte fragments, 22528 fragments make a group of 92274688 bytes, or 2816 blocks of
    // 32768.
    g->groupBytes = quint64(qint64(fpg)) << g->fragmentShift;
    g->fragmentsPerGroup = quint32(fpg);
    g->blocksPerGroup = quint32(g->groupBytes >> g->blockShift);
    if (g->blocksPerGroup >= 8)
        flags |= BlocksPerGroup;

    const qint64 f = g->fragmentsPerBlock;
    // These places are in fragments from the group's start. Each record must begin at least one
    // block after the one before it and ahead of the group's last block. With 8 fragments per
    // block and 22528 per group, 16, 24 and 32 pass, and the limit is 22520.
    const qint64 last = qint64(fpg) - f;
    const qint64 sblkno = qint32(UfsU32(s + UfsSb::SuperBlockNo));
    const qint64 cblkno = qint32(UfsU32(s + UfsSb::HeaderBlockNo));
    const qint64 iblkno = qint32(UfsU32(s + UfsSb::InodeBlockNo));
    if (sblkno >= f && sblkno < last)
        flags |= SuperOffset;
    if (cblkno >= sblkno + f && cblkno < last)
        flags |= HeaderOffset;
    if (iblkno >= cblkno + f && iblkno < last)
        flags |= InodeOffset;

    const quint64 size = UfsU64(s + UfsSb::Size);
    g->totalFragments = size;
    g->totalBytes = size << g->fragmentShift;
    // The last group holds at least one fragment.
    const qint64 spare = qint64(quint64(g->groupCount) * g->groupBytes - g->totalBytes);
    // Four groups of 22528 fragments hold 90112: a size of 90000 leaves 112 spare and passes,
    // while 67584 leaves a whole group spare and fails.
    if (spare >= 0 && quint64(spare) < g->groupBytes)
        flags |= GroupsCoverSize;
    g->totalSectors = g->totalBytes >> Log2(sectorSize ? sectorSize : 512);
    // Free blocks and loose free fragments are counted apart: 10 blocks of 32768 and 3 fragments
    // of 4096 give 339968 bytes.
    g->freeBytes = (UfsU64(s + UfsSb::FreeBlocks) << g->blockShift)
                   + (UfsU64(s + UfsSb::FreeFragments) << g->fragmentShift);
    g->inodesPerGroup = UfsU32(s + UfsSb::InodesPerGroup);
    // Kept in bytes from here on, fragment 24 becoming 98304, and stored even when the place
    // failed its check.
    g->headerOffset = quint32(cblkno) << g->fragmentShift;
    g->superOffset = quint32(sblkno) << g->fragmentShift;
    g->inodeOffset = quint32(iblkno) << g->fragmentShift;
    return flags;
}

bool UFS_InodeTablesFit(const UfsGeometry& g, quint64 volumeBytes)
{
    // 128 inodes for a 32768-byte block. The zero test below keeps the remainder from dividing by
    // zero on an empty geometry.
    const quint64 perBlock = g.blockSize / kUfsInodeSize;
    if (g.inodesPerGroup == 0 || perBlock == 0 || g.inodesPerGroup % perBlock != 0)
        return false;
    const quint64 tableBytes = quint64(g.inodesPerGroup) * kUfsInodeSize;
    // The first test keeps the subtraction from wrapping below zero.
    if (g.inodeOffset >= g.groupBytes || tableBytes > g.groupBytes - g.inodeOffset)
        return false;
    const quint64 inodes = quint64(g.inodesPerGroup) * g.groupCount;
    // The limit of 2^32 inodes is tested first, so the product with 256 stays within 2^40 and
    // cannot overflow.
    return inodes <= (quint64(1) << 32) && inodes * kUfsInodeSize <= volumeBytes;
}

void UfsGeometry::Store(char* out) const
{
    char* at = out;
    PutField<quint8>(&at, 1);
    PutField(&at, blockSize);
    PutField(&at, blockShift);
    PutField(&at, fragmentSize);
    PutField(&at, fragmentShift);
    PutField(&at, fragmentsPerBlock);
    PutField(&at, fragmentsPerBlockShift);
    PutField(&at, groupCount);
    PutField(&at, groupBytes);
    PutField(&at, fragmentsPerGroup);
    PutField(&at, blocksPerGroup);
    PutField(&at, totalBytes);
    PutField(&at, totalFragments);
    PutField(&at, totalSectors);
    PutField(&at, freeBytes);
    PutField(&at, inodesPerGroup);
    // The parser leaves this at zero; a mount's value has to be filled in before the geometry is
    // stored.
    PutField(&at, lastInode);
    PutField(&at, headerOffset);
    PutField(&at, superOffset);
    PutField(&at, inodeOffset);
}

bool UfsGeometry::Restore(const char* in)
{
    *this = UfsGeometry();
    const char* at = in;
    // A wrong version leaves the geometry cleared.
    if (GetField<quint8>(&at) != 1)
        return false;
    blockSize = GetField<quint32>(&at);
    blockShift = GetField<quint8>(&at);
    fragmentSize = GetField<quint32>(&at);
    fragmentShift = GetField<quint8>(&at);
    fragmentsPerBlock = GetField<quint32>(&at);
    fragmentsPerBlockShift = GetField<quint32>(&at);
    groupCount = GetField<quint32>(&at);
    groupBytes = GetField<quint64>(&at);
    fragmentsPerGroup = GetField<quint32>(&at);
    blocksPerGroup = GetField<quint32>(&at);
    totalBytes = GetField<quint64>(&at);
    totalFragments = GetField<quint64>(&at);
    totalSectors = GetField<quint64>(&at);
    freeBytes = GetField<quint64>(&at);
    inodesPerGroup = GetField<quint32>(&at);
    lastInode = GetField<quint64>(&at);
    headerOffset = GetField<quint32>(&at);
    superOffset = GetField<quint32>(&at);
    inodeOffset = GetField<quint32>(&at);
    return true;
}

// The link count is signed, so a stored 0xFFFF reads as -1.
UfsInode::UfsInode(const char* p)
    : mode(UfsU16(p)), links(qint16(UfsU16(p + 2))), size(UfsU64(p + 16)), blocks(UfsU64(p + 24)),
      accessed(qint64(UfsU64(p + 32))), modified(qint64(UfsU64(p + 40))), changed(qint64(UfsU64(p + 48))),
      flags(UfsU32(p + 88))
{
    for (int i = 0; i < 12; ++i)
        direct[i] = UfsU64(p + 112 + 8 * i);
    // Follows directly on the twelve direct pointers, which end at byte 207.
    for (int i = 0; i < 3; ++i)
        indirect[i] = UfsU64(p + 208 + 8 * i);
}
