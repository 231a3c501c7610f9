/*
 * Mounts a ZFS pool as a volume and builds its whole entry tree at once. Mount lets
 * ChooseUberblock try the uberblocks from the last to the first until MountTransaction succeeds:
 * it reads the meta object set into m_mosRecords, counts free space, and passes each dataset's
 * objects to a ZfsTreeBuilder. BuildEntries then turns the builder's records into CEntryZFS
 * objects, after the pool's vdev tree has been let go. The steps share m_native, which has to be
 * set before anything is parsed, and m_mosRecords, where the index is the object number.
 */
#include "CVolumeZFS.h"

#include "CDevice.h"
#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "Schemes/ZfsPool.h"
#include "Structures/ByteReader.h"
#include "ZfsSpaceMaps.h"
#include "ZfsState.h"

#include <QQueue>

namespace {

constexpr quint8 kTypeObjectDirectory = 1;
constexpr quint8 kTypeDnode = 10;
constexpr quint8 kTypeObjectSet = 11;
constexpr quint8 kTypeDslDirectory = 12;
constexpr quint8 kTypeChildMap = 13;
constexpr quint8 kTypeDslDataset = 16;
constexpr quint8 kTypeDslDatasetZap = 196;
constexpr quint8 kTypePlainFile = 19;
constexpr quint8 kTypeDirectory = 20;
constexpr quint8 kTypeMasterNode = 21;
constexpr quint64 kEntryTypeShift = 60;
// A directory entry's value holds the type in its upper four bits and the object number in the
// rest: 0x8000000000000007 is type 8, object 7.
constexpr quint64 kObjectMask = (quint64(1) << kEntryTypeShift) - 1;
// Folder states that stop BuildEntries from adding children: 0x400, 0x200 and 0x100 for a bad
// type, bonus or bonus header, 0x80 and 0x40 for the folder flags set in LinkFolders, and 0x8 for
// missing blocks. A bad mode, 0x2, is not among them, so such a folder still gets its children.
constexpr quint32 kNoDescend = 0x7C8;
// A damaged pool's fill counts reserve no more records than this up front.
constexpr qint64 kMostReservedObjects = qint64(1) << 20;

// Compares three slots whatever the dnode's pointerCount is; callers pass 0 for a slot that must
// carry no type.
bool PointerTypes(const ZfsDnode& dn, int t0, int t1, int t2)
{
    return dn.pointers[0].objectType == t0 && dn.pointers[1].objectType == t1 && dn.pointers[2].objectType == t2;
}

// A bonus too short for the word gives 0. Callers use the result as an object number, and
// ZfsIsObjectDirectory has by then made sure that record 0 is not valid, so their validity test
// turns it down.
quint64 BonusWord(const ZfsDnode& dn, int at, bool native)
{
    const ByteReader r(dn.bonus);
    if (!r.Has(size_t(at), 8))
        return 0;
    return native ? r.LE64(size_t(at)) : r.BE64(size_t(at));
}

QString Hex(quint64 n)
{
    return QString::number(n, 16);
}

// Callers test this before taking integers.first(), which needs a list that is not empty.
bool OneInteger(const ZfsZapEntry& entry)
{
    return entry.integers.size() == 1;
}

// The level-0 blocks of every top-level pointer of a meta dnode, each
// pointer's blocks starting where its place in the object numbering begins.
QVector<ZfsBlockPointer> MetaBlocks(const ZfsVdev* root, const ZfsDnode& meta, QVector<int>* firstOfPointer)
{
    QVector<ZfsBlockPointer> blocks;
    // The number of data blocks one top-level pointer covers. Each indirect block of
    // 2^indirectShift bytes holds 128-byte pointers, hence the 7: with two levels and a shift of
    // 17 the span is 2^10 = 1024 blocks. Growth stops once the limit is passed, so the product
    // cannot overflow.
    quint64 span = 1;
    for (int level = 1; level < meta.levels && span <= quint64(kZfsMaxCollectedBlocks); ++level)
        span *= quint64(1) << qBound(0, int(meta.indirectShift) - 7, 20);
    for (int i = 0; i < meta.pointerCount; ++i) {
        if (i > 0) {
            if (span * quint64(i) > quint64(kZfsMaxCollectedBlocks))
                break;
            ZfsBlockPointer hole;
            hole.lsize = meta.dataBlockSectors;
            // Pads with holes so that a block's position still gives its object numbers. With a
            // span of 1024, pointer 1 starts at index 1024 even if pointer 0 yielded only three
            // blocks. The hole gets the normal logical size because callers work out the number of
            // skipped slots from it.
            while (quint64(blocks.size()) < span * quint64(i))
                blocks.append(hole);
        }
        if (firstOfPointer)
            firstOfPointer->append(blocks.size());
        const ZfsBlockPointer& bp = meta.pointers[i];
        if (bp.present)
            blocks += ZfsCollectDataBlocks(root, bp);
    }
    // Nothing is numbered after the last present block, so trailing holes can go without shifting
    // any object.
    while (!blocks.isEmpty() && !blocks.last().present)
        blocks.removeLast();
    return blocks;
}

QDateTime TimeOf(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

bool IsValidTime(qint64 milliseconds)
{
    return milliseconds > 0 && TimeOf(milliseconds).isValid();
}

} // namespace

// ---- Checks ----

bool ZfsIsObjectDirectory(const QVector<ZfsDnode>& mos)
{
    // Object number 0 names no ordinary object, so a valid dnode there means the table is not what
    // it should be. The size test comes first because entry 1 is used next.
    if (mos.size() < 2 || mos[0].valid)
        return false;
    const ZfsDnode& dn = mos[1];
    // A fat ZAP of two blocks held by the dnode, or the micro ZAP of one
    // block that pools of version 23 write.
    return dn.valid && dn.type == kTypeObjectDirectory && dn.bonusType == 0 && dn.bonusLength == 0
           && (PointerTypes(dn, kTypeObjectDirectory, kTypeObjectDirectory, 0)
               || PointerTypes(dn, kTypeObjectDirectory, 0, 0));
}

bool ZfsIsDslDirectory(const ZfsDnode& dn)
{
    return dn.valid && dn.type == kTypeDslDirectory && dn.bonusType == kTypeDslDirectory && dn.bonusLength == 256
           && PointerTypes(dn, 0, 0, 0);
}

// ---- Tree builder ----

QString ZfsTreeBuilder::UnlinkedName(int index)
{
    return QStringLiteral("$Unlinked_") + QString::number(index, 16);
}

// Folds one dataset into the common record list. Parents and children are indexes into that list,
// worked out from base before the records are appended, so nothing else may be added to m_records
// in between. Linking comes before naming, since the master node's names go only to records no
// folder has claimed. The names are indexed last, so a dataset can attach only to folders of
// datasets added earlier.
void ZfsTreeBuilder::AddDataset(const QString& name, bool rootDataset, QVector<ZfsObjectRecord> records,
                                QVector<QPair<QString, quint64>> names)
{
    const int base = m_records.size();
    LinkFolders(records, base);
    NameFromMasterNode(name, rootDataset, records, base, names);
    m_records.reserve(base + records.size());
    for (ZfsObjectRecord& record : records) {
        if (!record.name.isEmpty())
            m_byName[record.name].append(m_records.size());
        m_records.append(std::move(record));
    }
}

void ZfsTreeBuilder::LinkFolders(QVector<ZfsObjectRecord>& records, int base)
{
    QHash<quint64, int> byId;
    byId.reserve(records.size());
    // The first record of an object number wins if the number occurs twice.
    for (int i = 0; i < records.size(); ++i)
        if (records[i].id >= 0 && !byId.contains(quint64(records[i].id)))
            byId.insert(quint64(records[i].id), i);

    QVector<ZfsZapEntry> entries;
    for (int d = 0; d < records.size(); ++d) {
        if (records[d].dnode.type != kTypeDirectory)
            continue;
        if (records[d].dnode.pointerCount != 1) {
            records[d].stateFlags |= ZfsObjectRecord::StateFolderPointers;
            continue;
        }
        if (!m_readZap(records[d].dnode, &entries))
            records[d].stateFlags |= ZfsObjectRecord::StateFolderZap;
        for (const ZfsZapEntry& entry : entries) {
            if (!OneInteger(entry))
                continue;
            // Values below 2^60 have no type in their upper bits and are passed over.
            const quint64 value = quint64(entry.integers.first());
            if (value < (quint64(1) << kEntryTypeShift))
                continue;
            const int c = byId.value(value & kObjectMask, -1);
            // An object keeps the first name and folder found for it, so a second hard link to the
            // same file adds no entry. A folder that lists itself is skipped too.
            if (c < 0 || c == d || !records[c].name.isEmpty() || records[c].parent >= 0)
                continue;
            ZfsObjectRecord& child = records[c];
            // The types are directory (4), regular file (8) and symbolic link (10). Others are
            // still linked into the folder but get no extra attribute.
            switch (value >> kEntryTypeShift) {
            case 4: child.attributes |= ZfsObjectRecord::AttrFolder; break;
            case 8: child.attributes |= ZfsObjectRecord::AttrArchive; break;
            case 10: child.attributes |= ZfsObjectRecord::AttrLink; break;
            default: break;
            }
            child.name = entry.name;
            child.parent = base + d;
            records[d].children.append(base + c);
        }
    }
}

int ZfsTreeBuilder::FindAttachRecord(const QString& dataset) const
{
    // A child dataset mounted in the pool is mounted on an empty folder of its
    // name in the root folder; a folder or file of that name anywhere else is
    // the root dataset's own.
    const int top = FindRootFolder();
    if (top < 0)
        return -1;
    // Empty means no record has been linked below the folder, so a folder with contents of its own
    // is never replaced.
    for (int index : m_byName.value(dataset)) {
        const ZfsObjectRecord& record = m_records[index];
        if (record.parent == top && record.dnode.type == kTypeDirectory && record.children.isEmpty())
            return index;
    }
    return -1;
}

// Names the records that no folder listed, using the master node's pairs. In the root dataset each
// becomes a top-level "$" entry, so ROOT turns into "$ROOT", the name FindRootFolder looks for. In
// another dataset the ROOT object is joined to the tree and the other listed objects go below it.
// A record with id -1 and no parent is dropped: TopLevel and the block collection both pass over
// it.
void ZfsTreeBuilder::NameFromMasterNode(const QString& dataset, bool rootDataset, QVector<ZfsObjectRecord>& records,
                                        int base, QVector<QPair<QString, quint64>>& names)
{
    // The first name of each object; later pairs for the same object never apply.
    QHash<quint64, int> byObject;
    for (int i = 0; i < names.size(); ++i)
        if (!byObject.contains(names[i].second))
            byObject.insert(names[i].second, i);
    QVector<bool> used(names.size(), false);

    // The record of an index, whether already kept or of this dataset.
    auto at = [&](int index) -> ZfsObjectRecord& { return index >= base ? records[index - base] : m_records[index]; };
    int attach = -1;
    for (int r = 0; r < records.size(); ++r) {
        ZfsObjectRecord& record = records[r];
        if (record.id < 0 || record.parent >= 0 || !record.name.isEmpty())
            continue;
        const int n = byObject.value(quint64(record.id), -1);
        if (n < 0 || used[n])
            continue;
        const QString& listName = names[n].first;
        if (rootDataset) {
            record.name = QStringLiteral("$") + listName;
            used[n] = true;
        } else if (listName.toUpper() != QLatin1String("ROOT")) {
            // Only objects that come after ROOT in the record order find an attach point. Those
            // before it get no parent and, with the id of -1 set below, drop out of the tree.
            if (attach >= 0) {
                record.name = QStringLiteral("$") + listName;
                record.parent = attach;
                at(attach).children.append(base + r);
            }
            record.id = -1;
            used[n] = true;
        } else {
            const int found = FindAttachRecord(dataset);
            if (found < 0) {
                // Mounted elsewhere than in the pool: no empty folder names
                // it, so it becomes a folder of its own name in the root.
                const int top = FindRootFolder();
                if (top < 0)
                    continue;
                record.name = dataset;
                record.parent = top;
                record.attributes |= ZfsObjectRecord::AttrChildRoot;
                // The record is not in m_records yet; base + r is the index AddDataset will give
                // it.
                m_records[top].children.append(base + r);
                attach = base + r;
                used[n] = true;
                continue;
            }
            attach = found;
            // The empty folder in the root dataset takes over the dnode, flags and children of the
            // child dataset's root, so it shows that dataset's contents under its own name. The
            // children must point to the new parent, and the record they came from is dropped so
            // it does not appear twice.
            ZfsObjectRecord& target = m_records[found];
            target.attributes |= ZfsObjectRecord::AttrChildRoot;
            target.stateFlags |= record.stateFlags;
            target.dnode = record.dnode;
            target.children = record.children;
            for (int c : record.children)
                records[c - base].parent = found;
            record.children.clear();
            record.id = -1;
            used[n] = true;
        }
    }
}

int ZfsTreeBuilder::FindRootFolder() const
{
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].parent < 0 && m_records[i].id != -1 && m_records[i].name.toUpper() == CVolumeZFS::RootName)
            return i;
    return -1;
}

// Call this after the last dataset has been added, because it also gives a name to each record
// left without one. The name uses the record's index in hexadecimal, so it is distinct: index 26
// becomes "$Unlinked_1a".
QVector<int> ZfsTreeBuilder::TopLevel()
{
    QVector<int> top;
    for (int i = 0; i < m_records.size(); ++i) {
        ZfsObjectRecord& record = m_records[i];
        if (record.parent >= 0 || record.id == -1)
            continue;
        if (record.name.isEmpty())
            record.name = UnlinkedName(i);
        top.append(i);
    }
    return top;
}

// ---- Volume ----

const QString CVolumeZFS::RootName = QStringLiteral("$ROOT");

// The file system stays unknown unless the pool has a complete root vdev. The three states are no
// root (0), root with parts lacking (1) and complete (2); only the last goes on to Mount.
CVolumeZFS::CVolumeZFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsUnknown))
{
    CDevice* device = partition ? partition->GetOwningDevice() : nullptr;
    m_pool = device ? device->GetZfsPool() : nullptr;
    if (!m_pool) {
        Report(QStringLiteral("Not detected top level pool"));
        return;
    }
    const int state = m_pool->WithRoot([](const ZfsVdev* root) { return !root ? 0 : root->IsComplete() ? 2 : 1; });
    if (state == 0) {
        Report(QStringLiteral("Not detected root vdev"));
        return;
    }
    if (state == 1) {
        Report(QStringLiteral("Root vdev is not fully completed"));
        return;
    }
    m_fileSystem = FsZfs;
    Mount();
}

CVolumeZFS::~CVolumeZFS() = default;

void CVolumeZFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeZFS::SendMessages(const QStringList& messages)
{
    for (const QString& text : messages)
        Report(text);
}

bool CVolumeZFS::HasCompleteRoot() const
{
    return m_pool && m_pool->WithRoot([](const ZfsVdev* root) { return root && root->IsComplete(); });
}

QByteArray CVolumeZFS::ReadBlock(const ZfsBlockPointer& bp) const
{
    if (!m_pool)
        return QByteArray();
    return m_pool->WithRoot([&](const ZfsVdev* root) { return ZfsReadBlock(root, bp); });
}

// Keeps the last block read, so that a run of small reads in one block goes to the pool once: 32
// reads of 4096 bytes in a 131072-byte block need one pool read. The key is the entry's serial
// together with the block index.
QByteArray CVolumeZFS::ReadEntryBlock(quint64 entry, int index, const ZfsBlockPointer& bp)
{
    {
        QMutexLocker lock(&m_cacheLock);
        if (entry == m_cachedEntry && index == m_cachedIndex)
            return m_cachedBlock;
    }
    // The lock is not held during the read, so a slow block does not hold up other callers. Two
    // threads may then read the same block, and the later one stays in the cache.
    const QByteArray data = ReadBlock(bp);
    QMutexLocker lock(&m_cacheLock);
    // A failed read is not kept. The index of -1 matches no request, so the next call tries the
    // pool again.
    m_cachedEntry = data.isEmpty() ? 0 : entry;
    m_cachedIndex = data.isEmpty() ? -1 : index;
    m_cachedBlock = data;
    return data;
}

qint64 CVolumeZFS::PoolSector(int vdev, quint64 offset) const
{
    if (!m_pool)
        return -1;
    return m_pool->WithRoot([&](const ZfsVdev* root) { return ZfsPoolSector(root, vdev, offset); });
}

bool CVolumeZFS::Mount()
{
    m_uberblock = ZfsUberblock();
    m_checksPassed = 0;
    m_checksMade = ZfsCheck::All;
    if (!m_pool)
        return false;
    // A second mount replaces the tree of the first.
    DeleteMetadataEntries();
    // The old root entry belonged to the tree just deleted, so the pointer must not outlive it.
    m_rootEntry = nullptr;
    QStringList messages;
    // Inside the callback messages are only collected and records only gathered. Events are sent
    // and entries made after it returns, so no listener runs while the vdev tree is in use.
    const bool hasRoot = m_pool->WithRoot([&](const ZfsVdev* root) {
        if (!root)
            return false;
        m_checksPassed = ZfsCheck::RootVdev;
        ChooseUberblock(root, &messages);
        return true;
    });
    SendMessages(messages);
    if (hasRoot && m_builder) {
        BuildEntries(m_builder.get());
        m_builder.reset();
    }
    return m_uberblock.valid;
}

void CVolumeZFS::ChooseUberblock(const ZfsVdev* root, QStringList* messages)
{
    const QVector<ZfsUberblock> uberblocks = root->uberblocks;
    if (uberblocks.isEmpty()) {
        messages->append(QStringLiteral("Not found valid uberblocks"));
        return;
    }
    m_checksPassed |= ZfsCheck::Uberblocks;
    qint64 created = 0;
    bool haveValid = false;
    // Takes the earliest valid time among the uberblocks as the creation time. Times of 0, 500 and
    // 300 are handled as follows: 0 is not valid, 500 becomes the first candidate and 300 replaces
    // it. Without a valid time the date stays null.
    for (const ZfsUberblock& ub : uberblocks) {
        if (!haveValid) {
            created = ub.timestamp;
            haveValid = IsValidTime(created);
        } else if (IsValidTime(ub.timestamp) && ub.timestamp < created) {
            created = ub.timestamp;
        }
    }
    m_creationTime = haveValid ? TimeOf(created) : QDateTime();
    // Goes from the last uberblock backwards, so a transaction that cannot be read falls back to
    // the one before it. Messages of failed attempts stay in the list.
    for (int i = uberblocks.size(); i-- > 0;) {
        if (MountTransaction(root, uberblocks[i], messages)) {
            m_uberblock = uberblocks[i];
            return;
        }
    }
    messages->append(QStringLiteral("Not found valid transaction"));
}

// Reads the pool's meta object set into m_mosRecords, one record per dnode slot, so that an object
// number can be used directly as an index. Any unreadable or invalid part fails the transaction,
// and ChooseUberblock then tries another uberblock.
bool CVolumeZFS::ReadMos(const ZfsVdev* root, const ZfsUberblock& uberblock, QStringList* messages)
{
    const ZfsBlockPointer& rootBlock = uberblock.rootBlock;
    // A block cannot have been born after the transaction that points to it, so a later birth
    // marks a pointer that does not belong here.
    if (rootBlock.objectType != kTypeObjectSet || rootBlock.level != 0 || rootBlock.birth > uberblock.txg) {
        messages->append(QStringLiteral("Invalid uberblock root pointer"));
        return false;
    }
    const QByteArray data = ZfsReadBlock(root, rootBlock);
    if (data.isEmpty()) {
        messages->append(QStringLiteral("Error reading uberblock root pointer"));
        return false;
    }
    const ZfsObjectSet mos = ZfsParseObjectSet(data, m_native);
    if (!mos.valid || mos.type != 1) {
        messages->append(QStringLiteral("Invalid pointer to Meta Objects Set"));
        return false;
    }
    const QVector<ZfsBlockPointer> blocks = MetaBlocks(root, mos.metaDnode, nullptr);
    if (blocks.isEmpty()) {
        messages->append(QStringLiteral("Invalid indirect blocks to Meta Objects Set"));
        return false;
    }
    m_mosRecords.clear();
    for (int i = 0; i < blocks.size(); ++i) {
        const ZfsBlockPointer& bp = blocks[i];
        const int slotCount = int(bp.LogicalBytes() / kZfsDnodeBytes);
        if (bp.fill == 0) {
            // An unused block still takes up its object numbers. With 16384-byte blocks and
            // 512-byte dnodes it adds 32 empty records; without them the later objects would move
            // down.
            m_mosRecords.resize(m_mosRecords.size() + slotCount);
            continue;
        }
        if (bp.objectType != kTypeDnode || bp.level != 0 || bp.birth > rootBlock.birth) {
            messages->append(QStringLiteral("Invalid pointer to part #%1 of Meta Objects Set").arg(Hex(quint64(i))));
            return false;
        }
        const QByteArray block = ZfsReadBlock(root, bp);
        if (block.size() != int(bp.LogicalBytes())) {
            messages->append(QStringLiteral("Error reading part #%1 of Meta Objects Set").arg(Hex(quint64(i))));
            return false;
        }
        for (int s = 0; s < slotCount; ++s) {
            const char* slot = block.constData() + s * kZfsDnodeBytes;
            if (ByteReader(slot, kZfsDnodeBytes).Filled(0, kZfsDnodeBytes, 0)) {
                m_mosRecords.append(ZfsDnode());
                continue;
            }
            ZfsDnode dn = ZfsParseDnode(slot, m_native);
            if (!dn.valid) {
                messages->append(
                    QStringLiteral("Invalid DNode #%1 in Meta Objects Set").arg(Hex(quint64(m_mosRecords.size()))));
                return false;
            }
            const int extra = dn.extraSlots;
            m_mosRecords.append(std::move(dn));
            // A large dnode also fills the slots after it, which hold its own data and must not be
            // parsed as dnodes. Each gets an empty record to keep the numbering: a dnode in slot 4
            // with one extra slot leaves 5 empty, and parsing goes on at 6.
            for (int e = 0; e < extra && s + 1 < slotCount; ++e, ++s)
                m_mosRecords.append(ZfsDnode());
        }
    }
    m_checksPassed |= ZfsCheck::MetaObjectSet;
    return true;
}

void CVolumeZFS::ReadSpaceMaps(const ZfsVdev* root)
{
    // Maps that could not all be read are thrown away, and IsClusterFree then reports no cluster
    // as free.
    if (!ZfsReadSpaceMaps(root, m_mosRecords, &m_spaceMaps))
        m_spaceMaps.clear();
}

// Needs m_mosRecords, so it runs after ReadMos. A failure sets the free count to 0 and adds a
// message, but the mount goes on because the tree does not depend on it.
void CVolumeZFS::AddFreeSpace(const ZfsVdev* root, QStringList* messages)
{
    ReadSpaceMaps(root);
    quint64 free = 0;
    if (ZfsCountFreeClusters(root, &m_spaceMaps, &free)) {
        m_freeClusters = free;
        m_checksPassed |= ZfsCheck::PoolBitmaps;
    } else {
        m_freeClusters = 0;
        messages->append(QStringLiteral("Error analyzing Bitmaps"));
    }
}

bool CVolumeZFS::MountTransaction(const ZfsVdev* root, const ZfsUberblock& uberblock, QStringList* messages)
{
    m_serialNumber = quint32(root->label.GetUInt64(QStringLiteral("hostid")));
    m_label = root->label.GetString(QStringLiteral("name"));
    // An earlier attempt with another uberblock may have left values here, so they are reset. The
    // byte order comes from this uberblock's root pointer and must be known before ReadMos parses
    // anything.
    m_freeClusters = 0;
    m_spaceMaps.clear();
    m_native = uberblock.rootBlock.byteOrder == 1;
    if (!ReadMos(root, uberblock, messages))
        return false;
    AddFreeSpace(root, messages);

    if (!ZfsIsObjectDirectory(m_mosRecords)) {
        messages->append(QStringLiteral("Invalid pointer to main ZAP in Meta Objects Set"));
        return false;
    }
    QVector<ZfsZapEntry> directory;
    if (!ZfsReadZap(root, m_mosRecords[1], &directory) || directory.isEmpty()) {
        messages->append(QStringLiteral("Error reading main ZAP in Meta Objects Set"));
        return false;
    }
    m_checksPassed |= ZfsCheck::MetaZap;

    qint64 rootDataset = -1;
    for (const ZfsZapEntry& entry : directory) {
        if (entry.name.compare(QLatin1String("root_dataset"), Qt::CaseInsensitive) == 0) {
            rootDataset = OneInteger(entry) ? entry.integers.first() : -1;
            break;
        }
    }
    if (rootDataset < 0) {
        messages->append(QStringLiteral("Invalid Root Dataset index in Meta Objects Set"));
        return false;
    }
    if (rootDataset >= m_mosRecords.size() || !ZfsIsDslDirectory(m_mosRecords[int(rootDataset)])) {
        messages->append(QStringLiteral("Invalid pointer to Root Dataset in Meta Objects Set"));
        return false;
    }
    const ZfsDnode& rootDirectory = m_mosRecords[int(rootDataset)];
    // The 64-bit word at byte 32 of a DSL directory's bonus is the object number of its child map.
    // ReadDataset takes the head dataset's number from byte 8 in the same way.
    const quint64 childMap = BonusWord(rootDirectory, 32, m_native);
    // The number is compared in 64 bits before it is narrowed to int, so a damaged value cannot
    // wrap round to a record that exists.
    const ZfsDnode* map = childMap < quint64(m_mosRecords.size()) ? &m_mosRecords[int(childMap)] : nullptr;
    if (!map || !map->valid || map->type != kTypeChildMap || map->bonusType != 0 || map->bonusLength != 0
        || !(map->pointers[0].embedded || map->pointers[0].objectType == kTypeChildMap)
        || map->pointers[1].objectType != 0 || map->pointers[2].objectType != 0) {
        messages->append(QStringLiteral("Invalid pointer to Child Dir ZAP in Meta Objects Set"));
        return false;
    }
    QVector<ZfsZapEntry> children;
    if (!ZfsReadZap(root, *map, &children) || children.isEmpty()) {
        messages->append(QStringLiteral("Invalid resident Child Dir ZAP in Meta Objects Set"));
        return false;
    }

    // The reader holds the root pointer of this callback, so AddDataset may be called only in
    // here. BuildEntries runs later but uses just Records and TopLevel, neither of which reads a
    // ZAP.
    auto builder = std::make_unique<ZfsTreeBuilder>(
        [root](const ZfsDnode& dn, QVector<ZfsZapEntry>* entries) { return ZfsReadZap(root, dn, entries); });
    // The root dataset has to go in first: child datasets are attached to its folders, or placed
    // below its root folder.
    ReadDataset(root, QStringLiteral("$ORIGIN"), rootDirectory, true, builder.get(), messages);
    for (const ZfsZapEntry& entry : children) {
        // Names starting with "$" are the pool's internal directories, not datasets to show. A
        // child that is not valid is reported and passed over without failing the mount.
        if (entry.name.startsWith(QLatin1Char('$')) || !OneInteger(entry))
            continue;
        const qint64 object = entry.integers.first();
        if (object < 0 || object >= m_mosRecords.size() || !ZfsIsDslDirectory(m_mosRecords[int(object)])) {
            messages->append(QStringLiteral("Invalid pointer to %1 in Meta Objects Set").arg(entry.name));
            continue;
        }
        ReadDataset(root, entry.name, m_mosRecords[int(object)], false, builder.get(), messages);
    }
    m_checksPassed |= ZfsCheck::VolumeObjectSet;

    // A plain file's data blocks, read here while the tree is held.
    for (ZfsObjectRecord& record : builder->Records()) {
        // Skips records that NameFromMasterNode dropped. An id of -1 alone is not enough, since
        // records placed below an attached dataset have that id as well but do have a parent.
        if (record.dnode.type != kTypePlainFile || (record.id == -1 && record.parent < 0))
            continue;
        record.blocks = ZfsCollectDataBlocks(root, record.dnode.pointers[0]);
        // Holes at the end are not kept; the entry works out from the size and the dnode whether
        // the missing part reads as zeros.
        while (!record.blocks.isEmpty() && record.blocks.last().dvaCount == 0)
            record.blocks.removeLast();
    }
    m_builder = std::move(builder);
    return true;
}

// Follows a DSL directory to its head dataset and from there to the object set, then collects
// files and folders as records and the master node's names. Problems are reported and end this
// dataset only, so the remaining datasets are still read.
void CVolumeZFS::ReadDataset(const ZfsVdev* root, const QString& name, const ZfsDnode& directory, bool rootDataset,
                             ZfsTreeBuilder* builder, QStringList* messages)
{
    const quint64 head = BonusWord(directory, 8, m_native);
    const ZfsDnode* dataset = head < quint64(m_mosRecords.size()) ? &m_mosRecords[int(head)] : nullptr;
    if (!dataset || !dataset->valid || (dataset->type != kTypeDslDataset && dataset->type != kTypeDslDatasetZap)
        || dataset->bonusType != kTypeDslDataset || dataset->bonusLength != 320
        || !(dataset->pointers[0].embedded || dataset->pointers[0].objectType == 0)
        || dataset->pointers[1].objectType != 0 || dataset->pointers[2].objectType != 0) {
        messages->append(QStringLiteral("Invalid pointer to %1 dataset in Meta Objects Set").arg(name));
        return;
    }
    // The dataset's root block pointer takes 128 bytes from byte 128 of the bonus, so it ends at
    // 256, within the length of 320 required above.
    const ZfsBlockPointer bp = ZfsBlockPointer::Parse(dataset->bonus.constData() + 128, m_native);
    const QByteArray data = ZfsReadBlock(root, bp);
    if (data.isEmpty()) {
        messages->append(QStringLiteral("Error reading %1 dataset").arg(name));
        return;
    }
    const ZfsObjectSet set = ZfsParseObjectSet(data, m_native);
    if (!set.valid || set.type != 2) {
        messages->append(QStringLiteral("Invalid pointer to %1 Objects Set in Meta Objects Set").arg(name));
        return;
    }

    QVector<int> firstOfPointer;
    const QVector<ZfsBlockPointer> blocks = MetaBlocks(root, set.metaDnode, &firstOfPointer);
    QVector<ZfsObjectRecord> records;
    // Room for the objects the blocks hold: a list grown one record at a time
    // moved every record it held and faulted in fresh pages each time, a
    // quarter of mounting 100,000 files. Room never used costs no memory.
    qint64 objects = 0;
    for (const ZfsBlockPointer& block : blocks)
        if (block.fill != 0)
            objects += qint64(qMin<quint64>(block.fill, block.LogicalBytes() / kZfsDnodeBytes));
    records.reserve(int(qMin<qint64>(objects, kMostReservedObjects)));
    QVector<QPair<QString, quint64>> names;
    quint64 object = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        const ZfsBlockPointer& block = blocks[i];
        const int slotCount = int(block.LogicalBytes() / kZfsDnodeBytes);
        if (block.fill == 0) {
            // Skipped slots still count, as the object number is worked out from the position
            // alone.
            object += quint64(slotCount);
            continue;
        }
        const QByteArray bytes = ZfsReadBlock(root, block);
        if (bytes.size() != int(block.LogicalBytes())) {
            int part = i;
            // The part number is counted from the start of its own top-level pointer. With
            // pointers starting at 0 and 1024, block 1030 is reported as part 6.
            for (int first : firstOfPointer)
                if (first <= i)
                    part = i - first;
            messages->append(QStringLiteral("Error reading part #%1 of Head System Objects Set").arg(Hex(quint64(part))));
            // One unreadable block empties the whole dataset, so no tree with silently absent
            // files is built; AddDataset below then gets empty lists.
            records.clear();
            names.clear();
            break;
        }
        for (int s = 0; s < slotCount; ++s, ++object) {
            const ZfsDnode dn = ZfsParseDnode(bytes.constData() + s * kZfsDnodeBytes, m_native);
            if (!dn.valid)
                continue;
            // Object 1 is the master node, whose ZAP names special objects such as ROOT. It
            // becomes no record itself. When it is not valid the objects are still collected, but
            // they get no names from it.
            if (object == 1) {
                if (dn.type != kTypeMasterNode || dn.bonusType != 0 || dn.bonusLength != 0
                    || !PointerTypes(dn, kTypeMasterNode, 0, 0)) {
                    messages->append(QStringLiteral("Invalid pointer to main ZAP in %1 Objects Set").arg(name));
                    continue;
                }
                QVector<ZfsZapEntry> entries;
                if (!ZfsReadZap(root, dn, &entries)) {
                    messages->append(QStringLiteral("Invalid main ZAP in %1 Objects Set").arg(name));
                    continue;
                }
                for (const ZfsZapEntry& entry : entries) {
                    // VERSION holds the file system's version, not an object.
                    if (OneInteger(entry) && entry.integers.first() > 1 && entry.name != QLatin1String("VERSION"))
                        names.append({entry.name, quint64(entry.integers.first())});
                }
                continue;
            }
            if (dn.type != kTypePlainFile && dn.type != kTypeDirectory)
                continue;
            ZfsObjectRecord record;
            record.id = qint64(object);
            record.attributes = dn.type == kTypeDirectory ? ZfsObjectRecord::AttrFolder : 0;
            record.dnode = dn;
            records.append(std::move(record));
        }
    }
    builder->AddDataset(name, rootDataset, std::move(records), std::move(names));
}

// Creates the entries level by level, so a parent exists and has been announced before its
// children. Each entry's id is its index in the builder's records, which is how the loop gets from
// a queued folder back to its children. The records must therefore stay unchanged until the queue
// is empty.
void CVolumeZFS::BuildEntries(ZfsTreeBuilder* builder)
{
    QVector<ZfsObjectRecord>& records = builder->Records();
    QQueue<CEntryZFS*> queue;
    auto announce = [&](CEntryZFS* entry) {
        if (m_root)
            m_root->SendStorageEvent(entry, Added, false);
        if (entry->GetAttributes() & ZfsObjectRecord::AttrFolder)
            queue.enqueue(entry);
    };
    // TopLevel fills in the absent names in the records themselves, so it has to run before
    // record.name is read.
    for (int i : builder->TopLevel()) {
        const ZfsObjectRecord& record = records[i];
        auto* entry = new CEntryZFS(i, this, nullptr, record.name, &record.dnode, &record.blocks, record.attributes,
                                    record.stateFlags);
        // The first entry with the root name becomes the root folder; a further one is added only
        // as a metadata entry.
        if (record.name.toUpper() == RootName && !m_rootEntry) {
            m_rootEntry = entry;
            m_checksPassed |= ZfsCheck::RootFolder;
        }
        AddMetadataEntry(entry);
        announce(entry);
    }
    if (!m_rootEntry)
        Report(QStringLiteral("Invalid ROOT index in Volume Objects Set"));

    while (!queue.isEmpty()) {
        CEntryZFS* folder = queue.dequeue();
        const quint32 flags = folder->GetStateFlags();
        if (m_root && (flags & ZfsObjectRecord::StateFolderPointers))
            m_root->SendInternalEvent(folder->GetPath() + QStringLiteral(": Invalid folder datarun definition"));
        if (m_root && (flags & ZfsObjectRecord::StateFolderZap))
            m_root->SendInternalEvent(folder->GetPath() + QStringLiteral(": Invalid folder ZAP"));
        // The list is created even for a folder that is not entered, so a damaged folder counts as
        // read and empty.
        if (!folder->IsChildListRead())
            folder->CreateChildList();
        if (flags & kNoDescend)
            continue;
        const ZfsObjectRecord& record = records[int(folder->GetId())];
        folder->ReserveChildren(record.children.size());
        for (int c : record.children) {
            const ZfsObjectRecord& child = records[c];
            auto* entry = new CEntryZFS(c, this, folder, child.name, &child.dnode, &child.blocks, child.attributes,
                                        child.stateFlags);
            announce(entry);
        }
    }
    m_checksPassed |= ZfsCheck::CompleteVolume;
}

// Without allocation lists nothing is reported as free, so unknown clusters are treated as in use.
bool CVolumeZFS::IsClusterFree(quint64 cluster)
{
    if (!m_pool || m_spaceMaps.isEmpty())
        return false;
    return m_pool->WithRoot([&](const ZfsVdev* root) { return ZfsIsClusterFree(root, m_spaceMaps, cluster); });
}

// The ZFS record comes before the common part, and LoadFromStream reads the two in the same order.
bool CVolumeZFS::SaveToStream(CStateStream* stream)
{
    return stream && ZfsWriteVolumeRecord(*stream, m_uberblock, m_spaceMaps) && CVolumeXXX::SaveToStream(stream);
}

// The pool is not read again: the uberblock and the allocation lists come from
// the record, and take effect only once the common part has loaded too.
bool CVolumeZFS::LoadFromStream(CStateStream* stream, int version)
{
    ZfsUberblock uberblock;
    QVector<CExtentList> lists;
    if (!stream || !ZfsReadVolumeRecord(*stream, &uberblock, &lists))
        return FailLoad(QStringLiteral("ZFS volume state is damaged or truncated"));
    if (!CVolumeXXX::LoadFromStream(stream, version))
        return false;
    m_uberblock = uberblock;
    m_spaceMaps = lists;
    return true;
}

// There is no boot record to give: the call always fails with ErrorInvalidFunction and sets the
// offset to 0 if asked for it.
bool CVolumeZFS::ReadBootRecord(unsigned, char*, quint64* byteOffset, int* error)
{
    if (byteOffset)
        *byteOffset = 0;
    if (error)
        *error = ErrorInvalidFunction;
    return false;
}

bool CVolumeZFS::IsSameVolume(CVolume* other)
{
    auto* zfs = dynamic_cast<CVolumeZFS*>(other);
    // A null volume or one of another class gives a null cast and ends here.
    if (!zfs || other->GetFileSystemType() != FsZfs || other->GetFirstSector() != GetFirstSector())
        return false;
    if (!HasCompleteRoot() || !zfs->HasCompleteRoot())
        return false;
    // Both volumes must stand at the same transaction. The root block pointer is compared byte for
    // byte, and as it carries a checksum and birth transaction, a pool that has been written to
    // since no longer matches.
    const ZfsUberblock& a = m_uberblock;
    const ZfsUberblock& b = zfs->m_uberblock;
    return a.valid == b.valid && a.version == b.version && a.txg == b.txg && a.guidSum == b.guidSum
           && a.timestamp == b.timestamp && a.rootBlock.raw == b.rootBlock.raw
           && a.softwareVersion == b.softwareVersion && a.mmpDelay == b.mmpDelay && a.mmpConfig == b.mmpConfig
           && a.checkpointTxg == b.checkpointTxg;
}

// Makes an empty entry with index -1 and no dnode, which CEntryZFS::LoadFromStream can then fill.
CEntry* CVolumeZFS::CreateEntry(CEntry* parent)
{
    return new CEntryZFS(-1, this, parent, QString(), nullptr, nullptr, 0, 0);
}

// There is nothing to scan for here, so the counts and error values are cleared and the result is
// false. The advance is 1 rather than 0, so a caller that steps by it still moves forward.
bool CVolumeZFS::ScanStep(quint64, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                          int* errorCount, unsigned* errorCode)
{
    if (advance)
        *advance = 1;
    if (folders)
        *folders = 0;
    if (files)
        *files = 0;
    if (errorSector)
        *errorSector = 0;
    if (errorCount)
        *errorCount = 0;
    if (errorCode)
        *errorCode = 0;
    return false;
}
