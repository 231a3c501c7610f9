/*
 * Decides from raw bytes whether a buffer starts with the first structure of NTFS, HFS+, Ext, UFS,
 * Btrfs, XFS or JFS, and turns check masks into display text. Each test looks at length and
 * signature before it weighs sizes and counts. NTFS and Ext leave the decoding to their parsers
 * and compare the returned mask with the bits they require; the others read the fields themselves.
 * For the texts, GetCheckItemName picks a table by kind and JoinItemNames looks up the set bits in
 * it.
 */
#include "FileSystemChecks.h"

#include "ByteReader.h"
#include "ExtSuperBlock.h"
#include "HfsStructures.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"
#include "NtfsBootSector.h"

// ---------------------------------------------------------------- NTFS

bool IsNtfsBootSector(const void* buffer, quint32 length)
{
    if (!buffer || length < 512)
        return false;
    // The name and the signature first: a device scan asks this of every sector.
    const ByteReader head(buffer, length);
    if (!head.Equals(3, "NTFS    ", 8) || head.LE16(510) != 0xAA55)
        return false;
    NtfsBootInfo info;
    // Every bit of NtfsBootAllChecks must come back set: further bits in the result are masked
    // away, while one absent bit rejects the sector.
    if ((NTFS_ParseBootSector(buffer, length, &info) & NtfsBootAllChecks) != NtfsBootAllChecks)
        return false;
    // Beyond the mount's checks: the FAT fields are zero and a cluster is at most 2 MiB.
    const ByteReader b(buffer, length);
    if (b.LE16(14) != 0 || b.U8(16) != 0 || b.LE16(17) != 0 || b.LE16(19) != 0 || b.LE16(22) != 0
        || b.LE32(32) != 0)
        return false;
    // The limit itself passes: 2u << 20 is 2097152, so 2 MiB clusters are accepted and 4 MiB ones
    // are not.
    return info.bytesPerCluster <= (2u << 20);
}

// ---------------------------------------------------------------- HFS+

bool IsHfsPlusVolumeHeader(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    if (!buffer || length < 512)
        return false;
    if (b.Equals(0, "H+", 2)) {
        if (b.U8(2) != 0x00 || b.U8(3) != 0x04)
            return false;
    } else if (b.Equals(0, "HX", 2)) {
        // The big-endian version is read little-endian here: the bytes 00 05 of version 5 become
        // 0x0500 and pass, the bytes 00 04 of version 4 become 0x0400 and fail.
        if (b.LE16(2) < 0x0500)
            return false;
    } else {
        return false;
    }
    const quint32 blockSize = b.BE32(40);
    // The bounds are exponents, so 512 bytes to 2 GiB. This must stay ahead of the clump loop,
    // which divides by blockSize. The volume size below is multiplied in 64 bits because the
    // product of two 32-bit factors could wrap.
    if (!IsPowerOfTwoIn(blockSize, 9, 31))
        return false;
    // At least 1024 sectors of 512 bytes: small volumes use larger blocks.
    if (quint64(b.BE32(44)) * blockSize < HfsMinVolumeBytes)
        return false;
    // Clump sizes of the allocation, extents and catalog files.
    for (quint32 at : {120u, 200u, 280u}) {
        // A clump size of zero passes, as 0 % blockSize is 0; with 4096-byte blocks 65536 passes
        // and 6144 fails.
        if (b.BE32(at) % blockSize != 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- Ext2/3/4

namespace {

constexpr quint32 kExtJournalCompat = 0x4;
constexpr quint32 kExt2Incompat = 0x12;
// This is kExt2Incompat plus bit 0x4, so a feature word that fits the Ext2 set also fits the Ext3
// set.
constexpr quint32 kExt3Incompat = 0x16;
constexpr quint32 kExt23RoCompat = 0x7;
// The superblock checks that make an image an Ext superblock; its size against
// the storage cannot be judged from the buffer alone.
constexpr quint64 kExtRecognised = ExtCheck::Usable & ~ExtCheck::VolumeSize;

} // namespace

// Tests from the narrowest feature set to the widest, and the first fit wins; the order matters
// because a volume that fits Ext2 would also pass the Ext3 test. With incompat 0: compat 0 and
// roCompat 0 give 2, compat 0x4 gives 3, and roCompat 0x8 lies outside kExt23RoCompat and gives 4.
int GetExtVersion(quint32 compat, quint32 incompat, quint32 roCompat)
{
    // Compatible and read-only-compatible features never change how a volume
    // is read, so they only decide between the versions.
    if (incompat & ~kExtReadableIncompat)
        return 0;
    const bool ext23 = (roCompat & ~kExt23RoCompat) == 0;
    if (ext23 && !(compat & kExtJournalCompat) && (incompat & ~kExt2Incompat) == 0)
        return 2;
    if (ext23 && (incompat & ~kExt3Incompat) == 0)
        return 3;
    return 4;
}

// The parser fills geometry and reports its checks as bits; the version is handed out only when
// all bits of kExtRecognised are set. VolumeSize is not among them, so that check alone cannot
// reject a superblock.
int GetExtSuperblockVersion(const void* buffer, quint32 length)
{
    // A volume with a feature the family cannot read is still an Ext volume:
    // the volume itself reports that feature.
    // The magic first: a device scan asks this of every sector.
    if (!buffer || length < kExtSuperBlockMinimum || ByteReader(buffer, length).LE16(0x38) != 0xEF53)
        return 0;
    ExtGeometry geometry;
    const quint64 checks = Ext234_ParseSuperBlock(buffer, length, 0, &geometry);
    return (checks & kExtRecognised) == kExtRecognised ? geometry.version : 0;
}

// ---------------------------------------------------------------- UFS

bool IsUfsSuperblock(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    // 1376 is the end of the magic at 1372, the field furthest into the structure that is read
    // here.
    if (!buffer || length < 1376)
        return false;
    const quint32 magic = b.LE32(1372);
    // Both magics are compared in little-endian form only, so a superblock written in big-endian
    // order is refused.
    if (magic != 0x19540119 && magic != 0x00011954)
        return false;
    const quint32 blockSize = b.LE32(48);
    if (!IsPowerOfTwoIn(blockSize, 12, 16))
        return false;
    // Small volumes have fewer cylinder groups; one is enough.
    if (b.LE32(44) < 1 || qint32(b.LE32(156)) <= 0)
        return false;
    const quint32 fragmentSize = b.LE32(52);
    if (fragmentSize == 0 || fragmentSize > blockSize)
        return false;
    // The casts to signed turn values with the top bit set negative: 0x80000000 at 188 fails just
    // as zero does.
    return b.LE32(184) != 0 && qint32(b.LE32(188)) > 0 && qint64(b.LE64(1080)) > 0;
}

// ---------------------------------------------------------------- Btrfs

bool IsBtrfsSuperblock(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    if (!buffer || length < 555)
        return false;
    // A copy records its own place, so only the primary superblock passes.
    if (!b.Equals(64, "_BHRfS_M", 8) || b.LE64(48) != 0x10000 || qint64(b.LE64(72)) < 1)
        return false;
    const quint32 sectorSize = b.LE32(144);
    if (!IsPowerOfTwoIn(sectorSize, 12, 16))
        return false;
    for (quint32 at : {148u, 152u, 156u}) {
        // Read as signed and then widened, so 0xFFFFF000 counts as -4096 and fails instead of
        // passing as a huge size.
        if (qint64(qint32(b.LE32(at))) < qint64(sectorSize))
            return false;
    }
    const quint64 totalBytes = b.LE64(112);
    if (totalBytes < 0x100000 || qint64(totalBytes) < qint64(b.LE64(120)))
        return false;
    return qint64(b.LE64(136)) >= 1;
}

// ---------------------------------------------------------------- XFS

namespace {

constexpr quint64 kXfsMinimumBytes = 16 * 1024 * 1024;

}

bool IsXfsSuperblock(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    if (!buffer || length < 512 || !b.Equals(0, "XFSB", 4))
        return false;
    const quint32 blockSize = b.BE32(4);
    // Blocks of 512 to 65536 bytes and sectors of 512 to 4096. Passing this also gives the
    // overflow test below a divisor other than zero.
    if (!IsPowerOfTwoIn(blockSize, 9, 16) || !IsPowerOfTwoIn(b.BE16(102), 9, 12))
        return false;
    // At least one allocation group of the smallest size XFS allows (16 MiB):
    // older mkfs.xfs made volumes that small. A product that overflows is no volume.
    const quint64 blocks = b.BE64(8);
    // Dividing the limit avoids forming a product that could wrap. With 4096-byte blocks, 4096
    // blocks give exactly 16 MiB and pass, while 4095 fail.
    if (blocks > quint64(0x7FFFFFFFFFFFFFFF) / blockSize || blocks * blockSize < kXfsMinimumBytes)
        return false;
    const quint32 inodeSize = b.BE16(104);
    const quint32 inodesPerBlock = b.BE16(106);
    // Two 16-bit factors cannot overflow the 32-bit product: 65535 * 65535 is 4294836225. Eight
    // inodes of 512 bytes fill a 4096-byte block and pass; sixteen would not fit.
    return inodeSize != 0 && inodesPerBlock != 0 && inodeSize * inodesPerBlock <= blockSize;
}

// ---------------------------------------------------------------- JFS

bool IsJfsSuperblock(const void* buffer, quint32 length)
{
    const ByteReader b(buffer, length);
    // 184 bytes are enough, less than a sector. MayHoldFileSystem lets such a short buffer through
    // for JFS with the same limit, so the two numbers must agree.
    if (!buffer || length < 184 || !b.Equals(0, "JFS1", 4))
        return false;
    const quint32 version = b.LE32(4);
    if (version != 1 && version != 2)
        return false;
    const quint32 blockSize = b.LE32(16);
    const quint32 physicalSize = b.LE32(24);
    if (blockSize < physicalSize)
        return false;
    // The stored logarithm must agree with the size: a block size of 4096 needs 12 at offset 20.
    if (!IsPowerOfTwoIn(blockSize, 9, 12) || GetLog2(blockSize) != b.LE16(20))
        return false;
    if (!IsPowerOfTwoIn(physicalSize, 9, 12) || GetLog2(physicalSize) != b.LE16(28))
        return false;
    // With 4096-byte blocks on 512-byte physical blocks the quotient is 8, so 3 must be stored at
    // 22.
    if (GetLog2(blockSize / physicalSize) != b.LE16(22))
        return false;
    return b.LE32(32) != 0 && b.LE64(8) != 0;
}

// ---------------------------------------------------------------- Check items

namespace {

// An entry needs exactly one set bit, since JoinItemNames looks for one bit at a time and would
// never find a combined one. The values must match those of the code that builds the masks.
struct ItemName {
    quint64 bit;
    const char* name;
};

// Names the set bits from lowest to highest, whatever the order of the table. With
// kBootSectorItems, 0x5 gives "Primary Boot Sector, Primary Boot Sector matches a Copy"; a mask of
// zero gives an empty string.
template <size_t N>
QString JoinItemNames(quint64 items, const ItemName (&names)[N])
{
    QString text;
    for (int i = 0; i < 64; ++i) {
        // The one is widened before the shift because several tables use bits above 31, such as
        // 0x100000000 in kXfsItems.
        const quint64 bit = quint64(1) << i;
        if (!(items & bit))
            continue;
        QString name;
        for (const ItemName& item : names) {
            if (item.bit == bit) {
                name = QString::fromLatin1(item.name);
                break;
            }
        }
        // A bit without a text is shown as its hex value instead of being dropped: 0x8 with
        // kBootSectorItems gives "0x8".
        if (name.isEmpty())
            name = QStringLiteral("0x%1").arg(bit, 0, 16);
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += name;
    }
    return text;
}

const ItemName kBootSectorItems[] = {
    {0x1, "Primary Boot Sector"},
    {0x2, "Copy of Boot Sector"},
    {0x4, "Primary Boot Sector matches a Copy"},
};

// From 0x8 on, the meaning of a bit depends on the file system: "Primary FAT Table" here,
// "SuperBlock" in kReFSItems. A mask is readable only through its own table.
const ItemName kFatItems[] = {
    {0x1, "Primary Boot Sector"},
    {0x2, "Copy of Boot Sector"},
    {0x4, "Primary Boot Sector matches a Copy"},
    {0x8, "Primary FAT Table"},
    {0x10, "Copy of FAT Table"},
    {0x20, "Root Folder"},
    {0x40, "Primary Boot Sector partially matches a Copy"},
};

const ItemName kReFSItems[] = {
    {0x1, "Primary Boot Sector"},
    {0x2, "Copy of Boot Sector"},
    {0x4, "Primary Boot Sector matches a Copy"},
    {0x8, "SuperBlock"},
    {0x10, "Check Point"},
    {0x20, "$Chunks"},
    {0x40, "$Bitmap"},
    {0x80, "$BTree"},
    {0x100, "$Volume"},
    {0x200, "$Metadata"},
    {0x400, "$Root"},
};

const ItemName kZfsItems[] = {
    {0x1, "Primary Boot Sector"},
    {0x2, "Copy of Boot Sector"},
    {0x4, "Primary Boot Sector matches a Copy"},
    {0x8, "Root VDev"},
    {0x10, "Uberblocks"},
    {0x20, "Meta Objects Set"},
    {0x40, "Pool Bitmaps"},
    {0x80, "Meta main ZAP"},
    {0x100, "Volume Objects Set"},
    {0x200, "Root Folder"},
    {0x400, "Complete Volume"},
};

const ItemName kApfsItems[] = {
    {0x1, "Primary Boot Sector"},
    {0x2, "Copy of Boot Sector"},
    {0x4, "Primary Boot Sector matches a Copy"},
    {0x8, "Container Structures"},
    {0x10, "Has Volume(s)"},
};

const ItemName kNtfsItems[] = {
    {0x1, "Primary Boot Sector"},
    {0x2, "Copy of Boot Sector"},
    {0x4, "Primary Boot Sector matches a Copy"},
    {0x40, "Primary Boot Sector partially matches a Copy"},
    {0x10000, "Primary $MFT"},
    {0x20000, "Primary $MFTMrr"},
    {0x40000, "Primary $LogFile"},
    {0x80000, "Primary $Volume"},
    {0x100000, "Primary $Root"},
    {0x200000, "Primary $BitMap"},
    {0x400000, "Primary $Boot"},
    {0x800000, "Mirror $MFT"},
    {0x1000000, "Mirror $MFTMirr"},
    {0x2000000, "Mirror $LogFile"},
    {0x4000000, "Mirror $Volume"},
    {0x8000000, "Primary MFT matches MFT Mirror"},
    {0x10000000, "Most likely quick-formatted"},
};

const ItemName kHfsItems[] = {
    {0x100, "Main Volume header"},
    {0x200, "Spare Volume header"},
    {0x400, "Volume headers are equal"},
    {0x1000, "Catalog File (CF)"},
    {0x2000, "Extents Overflow File (EF)"},
    {0x4000, "Allocation File (AF)"},
};

const ItemName kExtItems[] = {
    {0x1, "FS signature is valid"},
    {0x2, "FS version is valid"},
    {0x4, "Volume block size is valid"},
    {0x8, "Volume fragment size is valid"},
    {0x10, "Volume size is valid"},
    {0x20, "INodes count is valid"},
    {0x40, "First data block position is valid"},
    {0x80, "Free blocks number is defined"},
    {0x100, "Blocks per group is valid"},
    {0x200, "Frags per group is valid"},
    {0x400, "INodes per group is valid"},
    {0x800, "INode record size is valid"},
    {0x1000, "Reserved blocks number is valid"},
    {0x2000, "First non-reserved inode record value is valid"},
    {0x4000, "Global Group Descriptors table is valid"},
    {0x8000, "SuperSector Copy exists and matched"},
    {0x10000, "Root INode size is valid"},
    {0x20000, "Root INode type is valid"},
    {0x80000, "First root data block exists and valid"},
    {0x100000, "All root data blocks are valid"},
    {0x200000, "Location of Root Node is valid"},
};

const ItemName kUfsItems[] = {
    {0x1, "Superblock magic signature"},
    {0x2, "Volume total size"},
    {0x4, "First and last SB matched"},
    {0x10, "Volume block size"},
    {0x20, "Volume fragment size"},
    {0x40, "Cylinder group size"},
    {0x400, "Cylinder group quantity"},
    {0x1000, "Repeated SB offset"},
    {0x2000, "Repeated CB descriptor offset"},
    {0x4000, "Repeated INode block offset"},
    {0x8000, "Root node"},
    {0x100000000000000, "First SB existed"},
    {0x200000000000000, "Last SB existed"},
};

const ItemName kBtrfsItems[] = {
    {0x1, "Superblock magic signature"},
    {0x10, "Sector size"},
    {0x20, "Node size"},
    {0x40, "Leaf size"},
    {0x10000, "Chunks datarun collected from a \"chunk_root\""},
    {0x20000, "Root of roots tree"},
    {0x40000, "Root of File System tree"},
    {0x80000, "Root folder description"},
    {0x200000000000000, "Superblocks are existed and matched"},
};

// A set bit is not always good news: the two items ending in "is ON" report a state of the volume,
// not a check that passed.
const ItemName kJfsItems[] = {
    {0x1, "FS signature is valid."},
    {0x2, "FS Version is valid"},
    {0x4, "Physical block size is valid"},
    {0x10, "Block size (in bytes) is valid"},
    {0x80, "Aggregate size (in physical blocks) is valid"},
    {0x100, "Allocation group size is valid"},
    {0x10000000000000, "Bad flag for secondary AIM & AIT is ON"},
    {0x20000000000000, "FS dirty flag is ON"},
    {0x100000000000000, "Main SB existed & valid"},
    {0x200000000000000, "Spare SB existed & valid"},
};

// The last three items lie above 32 bits, so a mask narrowed to quint32 on its way here would lose
// them.
const ItemName kXfsItems[] = {
    {0x1, "FS signature is valid."},
    {0x2, "Number of data blocks is valid."},
    {0x4, "Base AGF header is valid."},
    {0x8, "Base AGI header is valid."},
    {0x10, "Sector size is valid."},
    {0x20, "Block size is valid."},
    {0x40, "AG size is valid."},
    {0x80, "INode size is valid."},
    {0x100, "SB sector size log2 is valid."},
    {0x200, "SB block size log2 is valid."},
    {0x400, "SB inode size log2 is valid."},
    {0x800, "SB directory block log2 is valid."},
    {0x1000, "UUID is not zeroed."},
    {0x2000, "SB root inode address is valid."},
    {0x4000, "SB AG count is valid."},
    {0x8000, "AG size correlates AG number and volume size."},
    {0x10000, "Supported XFS version."},
    {0x20000, "Supported XFS SB features."},
    {0x40000, "Can be RO mounted."},
    {0x80000, "SB quota flags is OK."},
    {0x100000, "Sparse inode feature is ON."},
    {0x200000, "Stripe unit size for the log is valid."},
    {0x400000, "INodes per block value is valid."},
    {0x800000, "inopblk log2 is valid."},
    {0x1000000, "Realtime extent size is valid."},
    {0x2000000, "max % of fs for inode space value is valid."},
    {0x4000000, "Main block root inode is valid."},
    {0x8000000, "AG size log2 is valid."},
    {0x10000000, "Main SuperBlock is in use."},
    {0x20000000, "Spare SuperBlock is in use"},
    {0x40000000, "Mandatory SB settings."},
    {0x100000000, "AGF headers are valid in all AG."},
    {0x200000000, "AGI headers are valid in all AG."},
    {0x400000000, "SB are completely valid in all AG."},
};

} // namespace

QString GetNtfsCheckItemNames(quint64 items) { return JoinItemNames(items, kNtfsItems); }
QString GetExtCheckItemNames(quint64 items) { return JoinItemNames(items, kExtItems); }
QString GetHfsCheckItemNames(quint64 items) { return JoinItemNames(items, kHfsItems); }
QString GetUfsCheckItemNames(quint64 items) { return JoinItemNames(items, kUfsItems); }
QString GetBtrfsCheckItemNames(quint64 items) { return JoinItemNames(items, kBtrfsItems); }
QString GetXfsCheckItemNames(quint64 items) { return JoinItemNames(items, kXfsItems); }
QString GetJfsCheckItemNames(quint64 items) { return JoinItemNames(items, kJfsItems); }

// Routes a mask to the table of its file system. The kind must be the one the mask was made for; a
// kind without a table gives an empty string even when bits are set.
QString GetCheckItemName(quint64 items, int kind)
{
    switch (kind) {
    case FsNtfs: return GetNtfsCheckItemNames(items);
    case FsHfsPlus: return GetHfsCheckItemNames(items);
    case FsExt2:
    case FsExt3:
    case FsExt4: return GetExtCheckItemNames(items);
    case FsUfs: return GetUfsCheckItemNames(items);
    case FsBtrfs: return GetBtrfsCheckItemNames(items);
    case FsXfs: return GetXfsCheckItemNames(items);
    case FsJfs: return GetJfsCheckItemNames(items);
    case FsFat:
    case FsFat32:
    case FsExFat: return JoinItemNames(items, kFatItems);
    case FsReFS: return JoinItemNames(items, kReFSItems);
    case FsZfs: return JoinItemNames(items, kZfsItems);
    case FsApfs: return JoinItemNames(items, kApfsItems);
    case FsUdf:
    case FsCdfs: return JoinItemNames(items, kBootSectorItems);
    default: return QString();
    }
}
