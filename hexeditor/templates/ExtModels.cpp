/*
 * Turns an Ext superblock or a single inode into a tree of named rows, and keeps the record's
 * CRC-32C in step with edits. Both models read their record, pick row tables by the feature bits
 * or inode flags found in it, and hand over a finished root. A superblock's checksum needs nothing
 * but the record's own bytes. An inode's needs more: refusedEdit() reads the superblock and group
 * descriptors from the storage and leaves a seed in m_seal, which dependentChanges() then uses up,
 * so the two must run in that order for an edit.
 */
#include "ExtModels.h"

#include "RecordSeal.h"
#include "RowTable.h"

#include "ByteFields.h"
#include "Storage.h"

#include "Kernel/KernelEnums.h"
#include "Kernel/KernelChecksums.h"
#include "Kernel/KernelHelpers.h"

#include <QLocale>

namespace HexEditor {
namespace Templates {

namespace {

using ByteFields::le;

// The same number twice with two meanings: the length of the record, and its position from the
// start of the volume, where sealFor() looks for it wherever the inode lies.
constexpr int kSuperBlockSize = 1024;
constexpr quint64 kSuperBlockAt = 1024;
constexpr int kMagicAt = 56;
constexpr quint64 kMagic = 0xEF53;
constexpr int kCompatAt = 92;
constexpr int kIncompatAt = 96;
constexpr int kRoCompatAt = 100;
constexpr int kUuidAt = 104;
// Holds a ready-made checksum seed, read only when kIncompatCsumSeed is set; otherwise sealFor()
// derives the seed from the UUID.
constexpr int kChecksumSeedAt = 0x270;
// The last four bytes of the record, 1,020 to 1,023. The checksum covers what lies before them, so
// it never includes itself.
constexpr int kSuperBlockChecksumAt = 0x3FC;

constexpr quint32 kCompatHasJournal = 0x4;
// Bits that still count as Ext3, 0x1E together. shapeOf() takes an incompatible bit outside this
// mask as a sign of Ext4.
constexpr quint32 kIncompatExt3 = 0x2 | 0x4 | 0x8 | 0x10; // filetype, recover, journal device, meta_bg
constexpr quint32 kIncompatMetaBg = 0x10;
constexpr quint32 kIncompat64Bit = 0x80;
constexpr quint32 kIncompatCsumSeed = 0x2000;
constexpr quint32 kRoCompatExt3 = 0x1 | 0x2 | 0x4; // sparse_super, large_file, btree_dir
constexpr quint32 kRoCompatMetadataCsum = 0x400;

// Fields past this size exist only in larger inodes, so their presence has to be checked before
// they are used.
constexpr int kOldInodeSize = 128;
constexpr int kFlagsAt = 32;
// Bytes 40 to 99 hold one of three things, chosen by the inode's flags: 15 block pointers of 4
// bytes, a 12-byte extent header with up to four 12-byte entries, or inline data.
constexpr int kBlockMapAt = 40;
constexpr int kBlockMapSize = 60;
constexpr int kGenerationAt = 100;
// The checksum is stored in two halves that do not touch: the low 16 bits at 124 and, where the
// extended area reaches that far, the high 16 bits at 130.
constexpr int kChecksumLoAt = 124;
constexpr int kExtraSizeAt = 128;
constexpr int kChecksumHiAt = 130;
constexpr quint32 kFlagExtents = 0x80000;
constexpr quint32 kFlagInlineData = 0x10000000;
constexpr quint64 kExtentMagic = 0xF30A;
constexpr int kExtentEntrySize = 12;
constexpr int kMaxInodeSize = 65536;

// Columns: name, index of the parent row within the same table (-1 for top level), byte offset,
// size, type. The rows run from 0 to 263 without a gap, so the table added next must start at 264.
// The value at 24 is an exponent: geometryOf() turns 2 into 1024 << 2 = 4,096 bytes.
constexpr FieldRow kCommonRows[] = {
    {"Inodes count", -1, 0, 4, UInt32},
    {"Blocks count", -1, 4, 4, UInt32},
    {"Reserved blocks count", -1, 8, 4, UInt32},
    {"Free blocks count", -1, 12, 4, UInt32},
    {"Free inodes count", -1, 16, 4, UInt32},
    {"First data block", -1, 20, 4, UInt32},
    {"Block size", -1, 24, 4, UInt32},
    {"Fragment size", -1, 28, 4, UInt32},
    {"Blocks per group", -1, 32, 4, UInt32},
    {"Fragments per group", -1, 36, 4, UInt32},
    {"Inodes per group", -1, 40, 4, UInt32},
    {"Mount time", -1, 44, 4, UnixTime},
    {"Write time", -1, 48, 4, UnixTime},
    {"Mount count", -1, 52, 2, UInt16},
    {"Maximal mount count", -1, 54, 2, UInt16},
    {"Magic signature", -1, 56, 2, UInt16},
    {"File system state", -1, 58, 2, UInt16},
    {"Behavior when detecting errors", -1, 60, 2, UInt16},
    {"Minor revision level", -1, 62, 2, UInt16},
    {"Time of last check", -1, 64, 4, UnixTime},
    {"Maximum time between checks", -1, 68, 4, UInt32},
    {"OS", -1, 72, 4, UInt32},
    {"Revision level", -1, 76, 4, UInt32},
    {"Default uid for reserved blocks", -1, 80, 2, UInt16},
    {"Default gid for reserved blocks", -1, 82, 2, UInt16},
    {"First non-reserved inode", -1, 84, 4, UInt32},
    {"Inode size", -1, 88, 2, UInt16},
    {"Block group number", -1, 90, 2, UInt16},
    {"Compatible feature set", -1, 92, 4, UInt32},
    {"Incompatible feature set", -1, 96, 4, UInt32},
    {"Read only-compatible feature set", -1, 100, 4, UInt32},
    {"Volume UUID", -1, 104, 16, HexBytes},
    {"Volume name", -1, 120, 16, AnsiText},
    {"Directory where last mounted", -1, 136, 64, AnsiText},
    {"Algorithm usage bitmap", -1, 200, 4, UInt32},
    {"Blocks to try to preallocate", -1, 204, 1, UInt8},
    {"Blocks preallocate for directories", -1, 205, 1, UInt8},
    {"(padding)", -1, 206, 2, UInt16},
    {"Journal UUID", -1, 208, 16, HexBytes},
    {"Journal INum", -1, 224, 4, UInt32},
    {"Journal Dev", -1, 228, 4, UInt32},
    {"Last orphan", -1, 232, 4, UInt32},
    {"Has seed", -1, 236, 16, HexBytes},
    {"Default hash version", -1, 252, 1, UInt8},
    {"(reserved)", -1, 253, 3, HexBytes},
    {"Default mount options", -1, 256, 4, Hex32},
    {"First meta", -1, 260, 4, UInt32},
};

// 264 + 760 = 1,024, which closes the record.
constexpr FieldRow kExt2Tail[] = {
    {"(reserved)", -1, 264, 760, HexBytes},
};

// Shared by Ext3 and Ext4. The rows stop at byte 373, where either kExt3Tail or kExt4Rows takes
// over; adding both would show the same bytes twice.
constexpr FieldRow kExt3Rows[] = {
    {"File system created", -1, 264, 4, UnixTime},
    {"Journal inode backup", -1, 268, 68, HexBytes},
    {"Blocks count", -1, 336, 4, UInt32},
    {"Reserved blocks count", -1, 340, 4, UInt32},
    {"Free blocks count", -1, 344, 4, UInt32},
    {"Min bytes in inode", -1, 348, 2, UInt16},
    {"Reserve bytes in inode", -1, 350, 2, UInt16},
    {"Miscellaneous flags", -1, 352, 4, UInt32},
    {"RAID stride", -1, 356, 2, UInt16},
    {"Seconds to wait in MMP checking", -1, 358, 2, UInt16},
    {"Block for multi-mount protection", -1, 360, 8, UInt64},
    {"Blocks on all data disks", -1, 368, 4, UInt32},
    {"FLEX_BG group size", -1, 372, 1, UInt8},
};

constexpr FieldRow kExt3Tail[] = {
    {"(reserved)", -1, 373, 651, HexBytes},
};

// Ends at byte 688, so the checksum at 1,020 has no row of its own, though dependentChanges()
// still rewrites it.
constexpr FieldRow kExt4Rows[] = {
    {"(reserved)", -1, 373, 3, HexBytes},
    {"Lifetime kilobytes written", -1, 376, 8, UInt64},
    {"Inode of active snapshot", -1, 384, 4, UInt32},
    {"Sequential ID of active snapshot", -1, 388, 4, UInt32},
    {"Active snapshot's reserved blocks", -1, 392, 8, UInt64},
    {"On-disk snapshot list head inode", -1, 400, 4, UInt32},
    {"File system errors", -1, 404, 4, UInt32},
    {"First time error happened", -1, 408, 4, UnixTime},
    {"Inode involved in first error", -1, 412, 4, UInt32},
    {"Block involved in first error", -1, 416, 8, UInt64},
    {"Function where the error happened", -1, 424, 32, AnsiText},
    {"Line number where error happened", -1, 456, 4, UInt32},
    {"Most recent time of an error", -1, 460, 4, UnixTime},
    {"Inode involved in last error", -1, 464, 4, UInt32},
    {"Line number where error happened", -1, 468, 4, UInt32},
    {"Block involved of last error", -1, 472, 8, UInt64},
    {"Function where the error happened", -1, 480, 32, AnsiText},
    {"Mount options", -1, 512, 64, AnsiText},
    {"(reserved)", -1, 576, 112, HexBytes},
};

// Indices of rows in kInodeHead, used as parents by its bit rows and by rebuild() to find the type
// row. They must move with the table: a row inserted above "Flags" without raising 23 would hang
// the flag bits under the wrong parent.
enum { FileMode = 0, ModeType = 13, Flags = 23 };

// In a BitFlag row the fourth column is a bit number, not a size, and it may run past the first
// byte: bit 11 at offset 0 is bit 3 of byte 1. The rows end at byte 40, where the block map
// begins.
constexpr FieldRow kInodeHead[] = {
    {"File mode", -1, 0, 2, HexBytes},
    {"Other - execute permission", FileMode, 0, 0, BitFlag},
    {"Other - write permission", FileMode, 0, 1, BitFlag},
    {"Other - read permission", FileMode, 0, 2, BitFlag},
    {"Group - execute permission", FileMode, 0, 3, BitFlag},
    {"Group - write permission", FileMode, 0, 4, BitFlag},
    {"Group - read permission", FileMode, 0, 5, BitFlag},
    {"User - execute permission", FileMode, 0, 6, BitFlag},
    {"User - write permission", FileMode, 0, 7, BitFlag},
    {"User - read permission", FileMode, 0, 8, BitFlag},
    {"Sticky bit", FileMode, 0, 9, BitFlag},
    {"Set group ID", FileMode, 0, 10, BitFlag},
    {"Set user ID", FileMode, 0, 11, BitFlag},
    {"Bits 12-15", FileMode, 1, 1, DecodedBits},
    {"User ID (lower 16 bits)", -1, 2, 2, UInt16},
    {"Size (lower 32 bits)", -1, 4, 4, UInt32},
    {"Access Time", -1, 8, 4, UnixTime},
    {"Change Time", -1, 12, 4, UnixTime},
    {"Modification Time", -1, 16, 4, UnixTime},
    {"Deletion Time", -1, 20, 4, UnixTime},
    {"Group ID (lower 16 bits)", -1, 24, 2, UInt16},
    {"Link count", -1, 26, 2, UInt16},
    {"Sector count", -1, 28, 4, UInt32},
    {"Flags", -1, 32, 4, HexBytes},
    {"Secure deletion", Flags, 32, 0, BitFlag},
    {"Keep a copy of data when deleted", Flags, 32, 1, BitFlag},
    {"File compression", Flags, 32, 2, BitFlag},
    {"Synchronous updates", Flags, 32, 3, BitFlag},
    {"Immutable file", Flags, 32, 4, BitFlag},
    {"Append only", Flags, 32, 5, BitFlag},
    {"Not included in 'dump' command", Flags, 32, 6, BitFlag},
    {"A-time is not updated", Flags, 32, 7, BitFlag},
    {"Hash indexed directory", Flags, 32, 12, BitFlag},
    {"Journaled with Ext3", Flags, 32, 13, BitFlag},
    // The bits that change how the block map is laid out.
    {"Huge file", Flags, 32, 18, BitFlag},
    {"Extents", Flags, 32, 19, BitFlag},
    {"Inline data", Flags, 32, 28, BitFlag},
    {"(unused)", -1, 36, 4, HexBytes},
};

// Resumes at byte 100, behind the block map, and closes the 128-byte part of the inode.
constexpr FieldRow kInodeMiddle[] = {
    {"Generation number (NFS)", -1, 100, 4, UInt32},
    {"File ACL", -1, 104, 4, UInt32},
    {"Size (upper 32 bits)/ Directory ACL", -1, 108, 4, UInt32},
    {"Block address of fragment", -1, 112, 4, UInt32},
    {"Fragment index in block", -1, 116, 1, UInt8},
    {"Fragment size", -1, 117, 1, UInt8},
    {"(unused)", -1, 118, 2, HexBytes},
    {"User ID (upper 16 bits)", -1, 120, 2, UInt16},
    {"Group ID (upper 16 bits)", -1, 122, 2, UInt16},
    {"(unused)", -1, 124, 4, HexBytes},
};

// rebuild() adds these one by one, because an inode may end before byte 156, where the table
// stops.
constexpr FieldRow kInodeExtended[] = {
    {"Inode size", -1, 128, 2, UInt16},
    {"Checksum (HI)", -1, 130, 2, UInt16},
    {"Change time (extra bits)", -1, 132, 4, UInt32},
    {"Modification time (extra bits)", -1, 136, 4, UInt32},
    {"Access time (extra bits)", -1, 140, 4, UInt32},
    {"File Creation time", -1, 144, 4, UnixTime},
    {"File Creation time (extra bits)", -1, 148, 4, UInt32},
    {"Version (high 32 bits)", -1, 152, 4, UInt32},
};

// The group spans the whole 60-byte block map, while its header children cover just the first 12
// bytes. It must stay the first row: addExtentTree() takes the first node as the parent of the
// entries.
constexpr FieldRow kExtentHeader[] = {
    {"Extent tree", -1, 40, 60, Group},
    {"Magic (0xF30A)", 0, 40, 2, Hex16},
    {"Number of entries", 0, 42, 2, UInt16},
    {"Maximum number of entries", 0, 44, 2, UInt16},
    {"Depth of the tree", 0, 46, 2, UInt16},
    {"Generation of the tree", 0, 48, 4, UInt32},
};

// Leaves of a tree of depth 0: the extents themselves.
constexpr FieldRow kExtentLeaf[] = {
    {"Extent %1", -1, 0, 12, Group},
    {"First logical block", 0, 0, 4, UInt32},
    {"Number of blocks", 0, 4, 2, UInt16},
    {"Start block (upper 16 bits)", 0, 6, 2, UInt16},
    {"Start block (lower 32 bits)", 0, 8, 4, UInt32},
};

// Index entries of a deeper tree.
constexpr FieldRow kExtentIndex[] = {
    {"Index %1", -1, 0, 12, Group},
    {"First logical block", 0, 0, 4, UInt32},
    {"Lower level block (lower 32 bits)", 0, 4, 4, UInt32},
    {"Lower level block (upper 16 bits)", 0, 8, 2, UInt16},
    {"(unused)", 0, 10, 2, HexBytes},
};

constexpr FieldRow kInlineData[] = {
    {"Inline data", -1, 40, 60, HexBytes},
};

// The file type sits in the top four bits of the mode. For 0x81A4 the mask leaves 0x8000, a
// regular file, and the other bits, 0x1A4, are the permissions 0644. A value not listed gives an
// empty description.
QString modeDescription(quint64 mode)
{
    switch (mode & 0xF000) {
    case 0x1000: return ExtInodeModel::tr("FIFO");
    case 0x2000: return ExtInodeModel::tr("Character device");
    case 0x4000: return ExtInodeModel::tr("Directory");
    case 0x6000: return ExtInodeModel::tr("Block device");
    case 0x8000: return ExtInodeModel::tr("Regular file");
    case 0xA000: return ExtInodeModel::tr("Symbolic link");
    case 0xC000: return ExtInodeModel::tr("Unix socket");
    default: return QString();
    }
}


// Shows the tree node stored in the inode itself; blocks further down the tree are not read. With
// a wrong magic the header rows still appear, but no entries follow.
void addExtentTree(Node* root, const QByteArray& record)
{
    const QVector<Node*> header = addRows(root, kExtentHeader);
    Node* tree = header.first();
    // The entries counted by the header, as many as the block map holds.
    const bool valid = le(record, kBlockMapAt, 2) == kExtentMagic;
    // The count comes from disk and is limited by the room behind the header: (60 - 12) / 12 = 4
    // entries at most.
    const int count = valid ? Model::boundedCount(le(record, kBlockMapAt + 2, 2), kExtentEntrySize,
                                                  kExtentEntrySize, kBlockMapSize)
                            : 0;
    // Depth 0 means the entries point at data. A greater depth means they point at lower tree
    // blocks, which arranges the same 12 bytes differently.
    const bool leaf = le(record, kBlockMapAt + 6, 2) == 0;
    for (int k = 1; k <= count; ++k) {
        // The header is as long as an entry, so counting k from 1 steps over it: k = 1 gives byte
        // 52, and k = 4 gives byte 88, ending at 99.
        const int at = kBlockMapAt + kExtentEntrySize * k;
        const QVector<Node*> entry = leaf ? addRows(tree, kExtentLeaf, at) : addRows(tree, kExtentIndex, at);
        entry.first()->name = entry.first()->name.arg(k);
    }
}

// What is needed to find inode tables. Sizes are in bytes, firstDataBlock is a block number, and
// descriptorSize stays 32 unless the 64-bit feature supplies another.
struct ExtGeometry {
    quint64 blockSize = 0;
    quint64 firstDataBlock = 0;
    quint64 groups = 0;
    quint64 inodesPerGroup = 0;
    quint64 inodeSize = 0;
    quint64 descriptorSize = 32;
};

// Returns false when the fields cannot describe a file system. Some members of out are already set
// by then, so they must not be used after a failure.
bool geometryOf(const QByteArray& sb, ExtGeometry* out)
{
    const quint64 logBlock = le(sb, 24, 4);
    const quint64 blocksPerGroup = le(sb, 32, 4);
    out->inodesPerGroup = le(sb, 40, 4);
    out->firstDataBlock = le(sb, 20, 4);
    out->inodeSize = le(sb, 88, 2);
    // An exponent of 6 gives blocks of 64 KiB, the largest accepted. Zero blocks per group would
    // divide by zero below.
    if (logBlock > 6 || blocksPerGroup == 0 || out->inodesPerGroup == 0)
        return false;
    out->blockSize = quint64(1024) << logBlock;
    const quint32 incompat = quint32(le(sb, kIncompatAt, 4));
    quint64 blocks = le(sb, 4, 4);
    // Only with this feature do the upper half of the block count and the descriptor size field
    // apply.
    if (incompat & kIncompat64Bit) {
        blocks |= le(sb, 0x150, 4) << 32;
        out->descriptorSize = le(sb, 0xFE, 2);
        if (!IsPowerOfTwoIn(out->descriptorSize, 5, 10))
            return false;
    }
    // Also keeps the unsigned subtraction below from wrapping.
    if (blocks <= out->firstDataBlock)
        return false;
    // Rounds up, since the last group may be partial: 20,000 blocks with first block 1 and 8,192
    // per group give (19,999 + 8,191) / 8,192 = 3 groups.
    out->groups = (blocks - out->firstDataBlock + blocksPerGroup - 1) / blocksPerGroup;
    // The descriptors of meta_bg groups lie elsewhere: only the first ones are read.
    if (incompat & kIncompatMetaBg)
        out->groups = qMin(out->groups, le(sb, 260, 4) * (out->blockSize / out->descriptorSize));
    return true;
}

// The number of the inode that starts at byte position of the file system
// whose superblock is sb; 0 when no inode table holds it there.
quint32 inodeNumberAt(Storage* storage, const QByteArray& sb, quint64 position)
{
    ExtGeometry geometry;
    if (!geometryOf(sb, &geometry) || geometry.inodeSize == 0)
        return 0;
    // An inode table has the same length in each group, so one value serves the range test for all
    // of them.
    const quint64 tableBytes = geometry.inodesPerGroup * geometry.inodeSize;
    // The descriptors start in the block after the one holding the superblock: with 1 KiB blocks
    // and first data block 1 that is byte 2,048, with 4 KiB blocks and first data block 0 it is
    // byte 4,096.
    const quint64 tableAt = (geometry.firstDataBlock + 1) * geometry.blockSize;
    // Rounded down to whole descriptors, so none is split between two reads.
    const quint64 perRead = Storage::MaxTransfer / geometry.descriptorSize;
    for (quint64 first = 0; first < geometry.groups; first += perRead) {
        const quint64 count = qMin(perRead, geometry.groups - first);
        const QByteArray descriptors =
            readExactly(storage, tableAt + first * geometry.descriptorSize, count * geometry.descriptorSize);
        // A failed read ends the search with the same 0 as "not found", which sealFor() turns into
        // a refusal.
        if (descriptors.isEmpty())
            return 0;
        for (quint64 i = 0; i < count; ++i) {
            const quint64 at = i * geometry.descriptorSize;
            quint64 table = le(descriptors, at + 8, 4);
            // The upper half of the table's block number lies at 0x28, beyond the end of a 32-byte
            // descriptor.
            if (geometry.descriptorSize >= 64)
                table |= le(descriptors, at + 0x28, 4) << 32;
            const quint64 start = table * geometry.blockSize;
            // The comparison with start comes first because the unsigned differences after it
            // would wrap for a smaller position. The remainder test rejects positions inside an
            // inode.
            if (position < start || position - start >= tableBytes || (position - start) % geometry.inodeSize)
                continue;
            // Inode numbers start at 1. With 8,192 inodes of 256 bytes per group, a position 512
            // bytes into the table of group 1 is 8,192 + 2 + 1 = 8,195.
            return quint32((first + i) * geometry.inodesPerGroup + (position - start) / geometry.inodeSize + 1);
        }
    }
    return 0;
}

// The extra size counts from byte 128, so 4 is the least that takes in the high half at 130 and
// 131. The length is tested first, as a 128-byte inode has no extra size field.
bool hasChecksumHi(const QByteArray& inode)
{
    return inode.size() > kOldInodeSize && le(inode, kExtraSizeAt, 2) >= 4;
}

} // namespace

// ---- the superblock

ExtBootModel::ExtBootModel(Storage* storage, QObject* parent)
    : Model(storage, parent), m_kind(storage ? int(storage->fileSystemType()) : int(FsUnknown))
{
    // m_kind, taken once from the storage, serves as the fallback shape when the record does not
    // have the Ext magic.
    setType(ExtBoot);
    setRecordSize(kSuperBlockSize);
    addCopyColumn();
}

// Tests from the newest shape to the oldest, as an Ext4 volume usually has a journal as well and
// would otherwise pass for Ext3.
int ExtBootModel::shapeOf(const QByteArray& record, int fallback)
{
    if (record.size() < kSuperBlockSize || le(record, kMagicAt, 2) != kMagic)
        return fallback;
    const quint32 compat = quint32(le(record, kCompatAt, 4));
    const quint32 incompat = quint32(le(record, kIncompatAt, 4));
    const quint32 roCompat = quint32(le(record, kRoCompatAt, 4));
    // For example, incompatible bit 0x40 lies outside 0x1E and gives Ext4, whatever the journal
    // bits say.
    if ((incompat & ~kIncompatExt3) || (roCompat & ~kRoCompatExt3))
        return FsExt4;
    // 0xC joins the recover and journal device bits, which imply a journal even if the compatible
    // bit is clear. The filetype and meta_bg bits alone leave the shape at Ext2.
    if ((compat & kCompatHasJournal) || (incompat & 0xC))
        return FsExt3;
    return FsExt2;
}

// The CRC starts from all ones. A record shorter than 1,020 bytes is summed only as far as it
// goes.
quint32 ExtBootModel::superBlockChecksum(const QByteArray& record)
{
    return CalcCrc32c(~0u, record.constData(), size_t(qMin(record.size(), kSuperBlockChecksumAt)));
}

// When the read fails, the method returns before setRoot(), so no new tree is handed over.
void ExtBootModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kCommonRows);
    // The record's own features choose the shape; other bytes keep the storage's kind.
    const int kind = shapeOf(primaryRecord(), m_kind);
    if (kind == FsExt3 || kind == FsExt4) {
        addRows(root, kExt3Rows);
        if (kind == FsExt4)
            addRows(root, kExt4Rows);
        else
            addRows(root, kExt3Tail);
    } else {
        addRows(root, kExt2Tail);
    }
    setRoot(root);
}

// Works on whichever record was edited, primary or copy. An edit that breaks the magic or clears
// the checksum feature leaves the stored checksum alone.
QVariantList ExtBootModel::dependentChanges(int, int)
{
    const QByteArray& record = editedCopy() ? copyRecord() : primaryRecord();
    if (record.size() != kSuperBlockSize || le(record, kMagicAt, 2) != kMagic
        || !(le(record, kRoCompatAt, 4) & kRoCompatMetadataCsum))
        return QVariantList();
    const QByteArray checksum = littleEndian32(superBlockChecksum(record));
    // Compared first so that an already correct checksum yields no extra change. Otherwise the new
    // bytes go both into the record in memory and into the returned change, which keeps the two
    // equal.
    if (record.mid(kSuperBlockChecksumAt, 4) == checksum)
        return QVariantList();
    (editedCopy() ? copyRecordData() : primaryRecordData()).replace(kSuperBlockChecksumAt, 4, checksum);
    return changePair((editedCopy() ? copyOffset() : primaryOffset()) + kSuperBlockChecksumAt, checksum);
}

// ---- the inode

ExtInodeModel::ExtInodeModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(ExtInode);
    setRecordSize(boundedInodeSize(storage ? storage->inodeSize() : 0));
}

// A size of 0, as used without a storage, becomes 128, so the record always holds the classic
// fields.
int ExtInodeModel::boundedInodeSize(quint32 inodeSize)
{
    return int(qBound<quint32>(kOldInodeSize, inodeSize, kMaxInodeSize));
}

// Computed with the checksum fields set to zero, on a copy, so the caller's bytes stay as they
// are. Without room for the high half, only the low 16 bits are returned.
quint32 ExtInodeModel::inodeChecksum(quint32 seed, const QByteArray& inode)
{
    QByteArray bytes = inode;
    // Decided before the bytes are changed; the same answer governs both the zeroing and the width
    // of the result.
    const bool hi = hasChecksumHi(bytes);
    bytes.replace(kChecksumLoAt, 2, QByteArray(2, '\0'));
    if (hi)
        bytes.replace(kChecksumHiAt, 2, QByteArray(2, '\0'));
    const quint32 crc = CalcCrc32c(seed, bytes.constData(), size_t(bytes.size()));
    return hi ? crc : crc & 0xFFFF;
}

// Adds the rows in byte order: head, block map in one of its three forms, middle, then whatever
// the inode size leaves room for.
void ExtInodeModel::rebuild()
{
    if (!readRecords())
        return;
    const QByteArray& record = primaryRecord();
    const int n = recordSize();
    Node* root = new Node;
    const QVector<Node*> head = addRows(root, kInodeHead);
    // Without the record's first two bytes the type cannot be told.
    head[ModeType]->description = record.size() >= 2 ? modeDescription(le(record, 0, 2)) : QString();
    const quint32 flags = quint32(le(record, kFlagsAt, 4));
    // Inline data is tested first and so wins if both flags are set.
    if (flags & kFlagInlineData) {
        addRows(root, kInlineData);
    } else if (flags & kFlagExtents) {
        addExtentTree(root, record);
    } else {
        // 12 direct pointers fill bytes 40 to 87 and 3 indirect ones 88 to 99, together the same
        // 60 bytes the other two forms use.
        addPointerGroup(root, "Direct block pointers", 40, 12, 4, UInt32);
        addPointerGroup(root, "Indirect block pointers", 88, 3, 4, UInt32);
    }
    addRows(root, kInodeMiddle);
    // Extended rows only as far as they fit in the record.
    for (const FieldRow& row : kInodeExtended) {
        // With 128 bytes even the first row, ending at 130, is left out; with 140 the rows up to
        // the one at 136 appear.
        if (row.offset + row.size <= n)
            addRows(root, &row, 1, 0);
    }
    // Covers what follows the known fields: for a 256-byte inode, 100 bytes from 156.
    if (n > 156) {
        const FieldRow rest{"(unused)", -1, 156, n - 156, UInt32};
        addRows(root, &rest, 1, 0);
    }
    setRoot(root);
}

// Has three outcomes: no checksum to keep (needed is false), a reason to refuse, or a seed
// covering the file system and inode number. The generation is left out, because the edit may
// change it.
ExtInodeModel::Seal ExtInodeModel::sealFor(const QByteArray& inode) const
{
    Seal seal;
    const QByteArray sb = readExactly(storage(), kSuperBlockAt, kSuperBlockSize);
    if (sb.isEmpty() || le(sb, kMagicAt, 2) != kMagic) {
        // Without the superblock nothing tells whether checksums are kept;
        // an inode that carries one is left alone.
        const bool carries = le(inode, kChecksumLoAt, 2) != 0 || (hasChecksumHi(inode) && le(inode, kChecksumHiAt, 2) != 0);
        if (carries)
            seal.refusal = tr("The inode carries a checksum that cannot be kept right here: the file system's "
                              "superblock is not at byte 1,024 of this data. Open the volume itself to edit the "
                              "inode.");
        return seal;
    }
    if (!(le(sb, kRoCompatAt, 4) & kRoCompatMetadataCsum))
        return seal;
    seal.needed = true;
    const QLocale locale;
    // The checksum runs over the whole inode, so a record of another length would give a wrong
    // value.
    if (le(sb, 88, 2) != quint64(inode.size())) {
        seal.refusal = tr("The inode's checksum cannot be kept right: the file system keeps inodes of %1 bytes, "
                          "the template shows %2.")
                           .arg(locale.toString(qulonglong(le(sb, 88, 2))), locale.toString(inode.size()));
        return seal;
    }
    const quint32 number = inodeNumberAt(storage(), sb, primaryOffset());
    if (number == 0) {
        seal.refusal = tr("The inode's checksum cannot be kept right: position %1 is not the start of an inode in "
                          "any inode table of this file system.")
                           .arg(locale.toString(qulonglong(primaryOffset())));
        return seal;
    }
    // Each CRC continues from the last, so the order is fixed: file system seed, inode number,
    // then in dependentChanges() the generation and the inode's bytes.
    quint32 crc = le(sb, kIncompatAt, 4) & kIncompatCsumSeed
                      ? quint32(le(sb, kChecksumSeedAt, 4))
                      : CalcCrc32c(~0u, sb.constData() + kUuidAt, 16);
    const QByteArray numberBytes = littleEndian32(number);
    crc = CalcCrc32c(crc, numberBytes.constData(), 4);
    seal.seed = crc;
    return seal;
}

// The verdict depends on the inode and its file system, not on the bytes being typed, so the
// arguments are ignored. An empty string means no objection.
QString ExtInodeModel::refusedEdit(int, const QByteArray&, bool)
{
    m_seal = sealFor(primaryRecord());
    return m_seal.refusal;
}

QVariantList ExtInodeModel::dependentChanges(int, int)
{
    // Taken and cleared at once, so that a seed worked out for one inode cannot be applied to a
    // later one.
    const Seal seal = m_seal;
    m_seal = Seal();
    QByteArray& record = primaryRecordData();
    // From 128 bytes on, the generation and the low checksum half are sure to lie inside the
    // record.
    if (!seal.needed || record.size() < kOldInodeSize)
        return QVariantList();
    // The generation is part of the seed: take it as edited.
    const QByteArray generation = record.mid(kGenerationAt, 4);
    const quint32 checksum = inodeChecksum(CalcCrc32c(seal.seed, generation.constData(), 4), record);
    const QByteArray bytes = littleEndian32(checksum);
    QVariantList changes;
    // For a checksum of 0x1234ABCD the bytes are CD AB 34 12: CD AB goes to 124 and 34 12 to 130.
    // The halves are compared separately, so one that is already right adds no change.
    if (record.mid(kChecksumLoAt, 2) != bytes.left(2)) {
        record.replace(kChecksumLoAt, 2, bytes.left(2));
        changes += changePair(primaryOffset() + kChecksumLoAt, bytes.left(2));
    }
    if (hasChecksumHi(record) && record.mid(kChecksumHiAt, 2) != bytes.mid(2)) {
        record.replace(kChecksumHiAt, 2, bytes.mid(2));
        changes += changePair(primaryOffset() + kChecksumHiAt, bytes.mid(2));
    }
    return changes;
}

} // namespace Templates
} // namespace HexEditor
