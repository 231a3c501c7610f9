#include "ApfsModels.h"

#include "ApfsRows.h"
#include "RecordSeal.h"

#include "ByteFields.h"
#include "Storage.h"

#include "Kernel/KernelChecksums.h"
#include "Kernel/KernelHelpers.h"

namespace HexEditor {
namespace Templates {

namespace {

using ByteFields::le;

constexpr int kContainerSize = 1376;
constexpr int kVolumeSize = 1024;
constexpr int kInodeSize = 512;
constexpr int kChecksumSize = 8;
// Container blocks are 4 KiB to 64 KiB.
constexpr int kSmallestBlockShift = 12;
constexpr int kLargestBlockShift = 16;
constexpr int kMagicAt = 32;
constexpr int kBlockSizeAt = 36;
constexpr int kBlockCountAt = 40;

// Rows of the superblocks that hold a physical block address.
enum ContainerRow { DescriptorBase = 17, DataBase = 18, ObjectMap = 26, EfiJumpStart = 35 };
enum VolumeRow { VolumeObjectMap = 19, ExtentRefTree = 21, SnapshotTree = 22 };

QByteArray littleEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

bool isBlockSize(quint64 size)
{
    return IsPowerOfTwoIn(size, kSmallestBlockShift, kLargestBlockShift);
}

// The container's geometry, for the links of the superblock rows.
struct Container {
    quint64 start = 0;       // storage offset of block 0
    quint64 blockSize = 0;   // 0: no links
    quint64 blockCount = 0;
};

// Sets a row's link to each record's block address that names a block of the
// container inside the storage; no link when neither does.
void linkBlock(Node* row, const Container& container, quint64 storageSize, const QByteArray& primary,
               const QByteArray& copy, int recordSize)
{
    auto target = [&](const QByteArray& record, quint64* offset) {
        if (record.size() != recordSize || container.blockSize == 0 || container.start >= storageSize)
            return false;
        const quint64 block = le(record, quint64(row->offset), 8);
        // Block 0 is the container superblock itself: an address of 0 is none.
        const quint64 blocksInStorage = (storageSize - container.start) / container.blockSize;
        if (block == 0 || block >= container.blockCount || block >= blocksInStorage)
            return false;
        *offset = container.start + block * container.blockSize;
        return true;
    };
    quint64 primaryTarget = ~quint64(0);
    quint64 copyTarget = ~quint64(0);
    const bool hasPrimary = target(primary, &primaryTarget);
    const bool hasCopy = target(copy, &copyTarget);
    if (!hasPrimary && !hasCopy)
        return;
    row->isLink = true;
    row->linkTemplate = None;
    row->linkOffset = primaryTarget;
    row->linkCopyOffset = copyTarget;
}

// The container superblock in block 0 of an APFS storage; no links elsewhere,
// where the container's start is not known.
Container containerOfStorage(Storage* storage)
{
    Container container;
    if (!storage || storage->fileSystemType() != FsApfs)
        return container;
    const QByteArray head = readExactly(storage, 0, kBlockCountAt + 8);
    if (head.mid(kMagicAt, 4) != "NXSB" || !isBlockSize(le(head, kBlockSizeAt, 4)))
        return container;
    container.blockSize = le(head, kBlockSizeAt, 4);
    container.blockCount = le(head, kBlockCountAt, 8);
    return container;
}

} // namespace

// ---- checksum upkeep

ApfsObjectModel::ApfsObjectModel(Storage* storage, QObject* parent) : Model(storage, parent) {}

quint64 ApfsObjectModel::objectChecksum(const QByteArray& block)
{
    return CalcApfsObjectChecksum(block.constData(), quint32(block.size()));
}

QString ApfsObjectModel::refusedEdit(int offset, const QByteArray& bytes, bool copy)
{
    m_object.clear();
    const QByteArray& record = copy ? copyRecord() : primaryRecord();
    const quint64 base = copy ? copyOffset() : primaryOffset();
    const quint64 at = base + quint64(offset);
    const quint64 end = at + quint64(bytes.size());
    QVector<quint64> sizes;
    const quint32 preferred = preferredBlockSize(record);
    if (isBlockSize(preferred))
        sizes.append(preferred);
    for (int shift = kSmallestBlockShift; shift <= kLargestBlockShift; ++shift)
        if (quint64(1) << shift != preferred)
            sizes.append(quint64(1) << shift);
    // The object is the block whose checksum matches now; it tells the block
    // size and, for a record inside a block, where the block starts.
    for (const quint64 blockSize : sizes) {
        const quint64 start = objectAtPosition() ? base : at - at % blockSize;
        if (at < start || end > start + blockSize)
            continue;
        const QByteArray block = readExactly(storage(), start, blockSize);
        if (quint64(block.size()) != blockSize || le(block, 0, kChecksumSize) != objectChecksum(block))
            continue;
        if (at < start + kChecksumSize)
            return tr("The object's checksum is worked out anew with every edit of the object; it is not typed in.");
        m_objectAt = start;
        m_object = block;
        return QString();
    }
    return tr("The object's Fletcher-64 checksum cannot be kept right: no block around this field holds a "
              "matching checksum now, so the object's extent is not known (or the edit crosses two blocks).");
}

QVariantList ApfsObjectModel::dependentChanges(int offset, int size)
{
    QByteArray object = m_object;
    m_object.clear();
    if (object.isEmpty())
        return QVariantList();
    QByteArray& record = editedCopy() ? copyRecordData() : primaryRecordData();
    const quint64 base = editedCopy() ? copyOffset() : primaryOffset();
    const quint64 at = base + quint64(offset);
    object.replace(int(at - m_objectAt), size, record.mid(offset, size));
    const QByteArray checksum = littleEndian64(objectChecksum(object));
    if (object.left(kChecksumSize) == checksum)
        return QVariantList();
    // Keep the record's view of the checksum in step where the record holds it.
    if (m_objectAt >= base && m_objectAt - base + kChecksumSize <= quint64(record.size()))
        record.replace(int(m_objectAt - base), kChecksumSize, checksum);
    return changePair(m_objectAt, checksum);
}

// ---- the three templates

ApfsBootModel::ApfsBootModel(Storage* storage, QObject* parent) : ApfsObjectModel(storage, parent)
{
    setType(ApfsBoot);
    setRecordSize(kContainerSize);
    addCopyColumn();
}

quint32 ApfsBootModel::preferredBlockSize(const QByteArray& record) const
{
    return quint32(le(record, kBlockSizeAt, 4));
}

void ApfsBootModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    const QVector<Node*> rows = addRows(root, kApfsContainerRows);
    const QByteArray& primary = primaryRecord();
    if (primary.size() == kContainerSize && isBlockSize(le(primary, kBlockSizeAt, 4))) {
        // Blocks count from the container's start: the storage's on an APFS
        // volume, else the superblock's own position (a container on a disk).
        Container container;
        container.start = storage()->fileSystemType() == FsApfs ? 0 : primaryOffset();
        container.blockSize = le(primary, kBlockSizeAt, 4);
        container.blockCount = le(primary, kBlockCountAt, 8);
        for (int row : {DescriptorBase, DataBase, ObjectMap, EfiJumpStart})
            linkBlock(rows[row], container, storage()->size(), primary, copyRecord(), kContainerSize);
    }
    setRoot(root);
}

ApfsFSysModel::ApfsFSysModel(Storage* storage, QObject* parent) : ApfsObjectModel(storage, parent)
{
    setType(ApfsFSys);
    setRecordSize(kVolumeSize);
    addCopyColumn();
}

void ApfsFSysModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    const QVector<Node*> rows = addRows(root, kApfsVolumeRows);
    const Container container = containerOfStorage(storage());
    for (int row : {VolumeObjectMap, ExtentRefTree, SnapshotTree})
        linkBlock(rows[row], container, storage()->size(), primaryRecord(), copyRecord(), kVolumeSize);
    setRoot(root);
}

ApfsINodeModel::ApfsINodeModel(Storage* storage, QObject* parent) : ApfsObjectModel(storage, parent)
{
    setType(ApfsINode);
    setRecordSize(kInodeSize);
}

void ApfsINodeModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kApfsInodeRows);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
