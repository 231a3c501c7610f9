// The folder tree of an XFS volume, rebuilt by the volume scan: ScanBegin
// collects the leaves of every group's inode B+tree, each step reads the
// inode chunks of one leaf, makes an entry for every live folder, file and
// link and keeps the names its folders hold; ScanEnd joins the names to the
// entries, makes deleted entries for names whose inode is not live, and puts
// what no folder names under "! Lost & Found !".

#include "CVolumeXFS.h"

#include "XfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <QSet>
#include <QtEndian>

namespace {

constexpr int kUnknownReadError = 13;
constexpr quint64 kLostFoundId = quint64(-5);
constexpr quint32 kLostFoundAttributes = 0xA0800010;
constexpr quint32 kLostFoundState = 0x2C8;
constexpr quint32 kPlaceholderState = 0x406;
constexpr quint32 kDeletedFolder = 0x80000010;
constexpr quint32 kDeletedFile = 0x80000000;
// Inode chunks are read through a 128 KiB cache block.
constexpr quint8 kChunkShift = 17;
// Limits how deep CollectInobtLeaves goes below the root.
constexpr int kMaxLevels = 8;

// Builds the name an entry keeps if no folder names it: the inode number in hexadecimal, padded to
// ten digits. Inode 128 gives "Folder_0000000080".
QString FoundName(const char* kind, quint64 inode)
{
    return QLatin1String(kind) + QStringLiteral("%1").arg(inode, 10, 16, QLatin1Char('0'));
}

} // namespace

// Frees the state of a scan. After a complete one ScanEnd has emptied the lists, so entries are
// deleted here only when a scan stopped before its end.
void CVolumeXFS::ClearScanState()
{
    for (auto& record : m_ags) {
        record->leafRuns.reset();
        record->agRuns.reset();
        record->leaves.clear();
    }
    if (!m_scan)
        return;
    // Entries the scan made and never placed belong to nobody: gather them
    // all before deleting any, as a folder takes its children with it.
    QVector<CEntry*> orphans;
    for (const QVector<CEntryXFS*>* list : {&m_scan->folders, &m_scan->files})
        for (CEntryXFS* entry : *list)
            if (entry != m_rootEntry && !entry->GetParentEntry())
                orphans.append(entry);
    if (m_scan->lostFound && !m_scan->lostFound->GetParentEntry())
        orphans.append(m_scan->lostFound);
    // The lists go before the entries, so that m_scan never holds a pointer to a deleted entry;
    // orphans has its own copies of the pointers.
    m_scan.reset();
    for (CEntry* entry : orphans)
        delete entry;
}

quint64 CVolumeXFS::ScanBegin(bool, int* stage, const QByteArray&)
{
    ClearScanState();
    if (stage)
        *stage = 0;
    // Steps decode names as they read directories, so the decoder has to be there before the first
    // step.
    if (!m_codec)
        SetTextDecoder(nullptr, 0);
    if (!m_rootEntry)
        CreateRoot();
    // The scan builds the tree anew, so the children of an earlier one are released first.
    m_rootEntry->ReleaseChildren();
    m_rootEntry->CreateChildList();
    // Without runs, groups or geometry no scan state is made. ScanStep and ScanEnd test for that
    // and do nothing.
    if (!m_runs || m_ags.empty() || !m_geometry.blockSize)
        return 0;
    m_scan.reset(new XfsScanState);
    // A 4096-byte block with the 56-byte header holds 4040 / 16 = 252 records. Each leaf counts
    // with all its slots, used or not, so that ScanStep can get the leaf from a position by a
    // plain division.
    m_scan->recordsPerLeaf = (m_geometry.blockSize - (m_geometry.crc ? 56 : 16)) / 16;
    quint64 leaves = 0;
    for (quint32 ag = 0; ag < m_ags.size(); ++ag)
        leaves += PrepareAgScan(ag);
    m_scan->total = leaves * m_scan->recordsPerLeaf;
    // Lost & Found stays outside the tree until ScanEnd knows whether anything belongs in it.
    m_scan->lostFound = new CEntryXFS(kLostFoundId, this, nullptr, LostFoundName.utf16(), 0, kLostFoundAttributes,
                                      kLostFoundState);
    m_scan->lostFound->CreateChildList();
    if (stage)
        *stage = 4;
    return m_scan->total;
}

// Checks the root of the group's inode B+tree, collects its leaves and returns how many there are.
// A group with a bad header or root counts 0 and leaves the scan of the other groups untouched.
quint64 CVolumeXFS::PrepareAgScan(quint32 ag)
{
    const XfsGeometry& g = m_geometry;
    XfsAgRecord& record = *m_ags[ag];
    record.leafRuns.reset();
    record.agRuns.reset();
    record.leaves.clear();
    if (!ValidAgi(ag))
        return 0;
    const quint32 root = qFromLittleEndian<quint32>(record.agi + 20);
    const quint32 length = qFromLittleEndian<quint32>(record.agi + 12);
    QByteArray block(int(g.blockSize), '\0');
    int error = 0;
    if (!ReadVolumeBytes(record.position + quint64(root) * g.blockSize, g.blockSize, block.data(), &error)) {
        Report(QStringLiteral("Inode Block (ag.no=%1 oblk.no=%2) is not readable (error code = %3")
                   .arg(ag)
                   .arg(root)
                   .arg(error ? error : kUnknownReadError));
        return 0;
    }
    XfsShortBlock h;
    XFS_ConvertShortBtreeBlock(block.constData(), g.crc, &h);
    // The header stores the number of levels, while a block's level counts from 0 at the leaves,
    // so a root of level 1 needs a 2 in the header.
    if (!XFS_CheckInobtBlock(g, record.agi, h, root, ag)
        || quint32(h.level) + 1 != qFromLittleEndian<quint32>(record.agi + 24))
        return 0;
    // One run over the whole group, so that ScanStep can read a chunk by its offset within the
    // group.
    record.agRuns.reset(new CEntryHandle(this, 0));
    record.agRuns->AddRun(m_sbOffset + record.position, quint64(length) * g.blockSize);
    record.agRuns->SetBlockShift(kChunkShift);
    // The leaf blocks are put one after the other in this list, wherever they lie in the group:
    // leaf n is found at n times the block size.
    record.leafRuns.reset(new CEntryHandle(this, 0));
    record.leafRuns->SetBlockShift(g.blockLog);
    int visited = 0;
    CollectInobtLeaves(ag, &record, block.constData(), root, 0, &visited);
    // The scan counts leaves. The inode count that CollectInobtLeaves returns is not used here.
    return quint64(record.leaves.size());
}

// Visits the subtree from its first pointer to its last. The caller has already read and checked
// the block passed in; children are read and checked here before the call goes down.
quint64 CVolumeXFS::CollectInobtLeaves(quint32 ag, XfsAgRecord* record, const char* block, quint64 blockNumber,
                                       int depth, int* visited)
{
    const XfsGeometry& g = m_geometry;
    const quint32 length = qFromLittleEndian<quint32>(record->agi + 12);
    XfsShortBlock h;
    XFS_ConvertShortBtreeBlock(block, g.crc, &h);
    const char* records = block + h.headerSize;
    if (h.level == 0) {
        // Counts the good records up to the first bad one. A leaf is kept if its first record
        // passes and does not start at inode 0; ScanStep then tests the records one by one.
        int passed = 0;
        while (passed < h.count && XFS_CheckInobtRecord(g, record->agi, records + 16 * passed))
            ++passed;
        const quint32 first = qFromBigEndian<quint32>(records);
        if (passed > 0 && first != 0) {
            // The run and the list item are added together, so that index n means the same leaf in
            // both. The item holds the block number in its upper 32 bits and the leaf's first
            // inode in the lower ones.
            record->leafRuns->AddRun(m_sbOffset + record->position + blockNumber * g.blockSize, g.blockSize);
            record->leaves.append((blockNumber << 32) | first);
        }
        return quint64(passed) * 64;
    }
    if (depth >= kMaxLevels)
        return 0;
    quint64 counted = 0;
    const quint32 capacity = (g.blockSize - h.headerSize) / 8;
    // One buffer serves all children of this block: the call for a child has finished with it
    // before the next child is read.
    QByteArray child(int(g.blockSize), '\0');
    for (int i = 0; i < h.count; ++i) {
        const quint32 key = qFromBigEndian<quint32>(records + 4 * i);
        const quint32 pointer = qFromBigEndian<quint32>(records + 4 * capacity + 4 * i);
        // Every block is visited at most once per tree walk: a group holds
        // no more tree blocks than blocks.
        if ((key >> g.inodePerBlockBits) >= length || pointer == blockNumber || pointer < 3 || pointer >= length
            || ++*visited > int(length))
            break;
        int error = 0;
        if (!ReadVolumeBytes(record->position + quint64(pointer) * g.blockSize, g.blockSize, child.data(), &error)) {
            Report(QStringLiteral("Inode Block (ag.no=%1 oblk.no=%2) is not readable (error code = %3")
                       .arg(ag)
                       .arg(pointer)
                       .arg(error ? error : kUnknownReadError));
            break;
        }
        XfsShortBlock ch;
        XFS_ConvertShortBtreeBlock(child.constData(), g.crc, &ch);
        if (!XFS_CheckInobtBlock(g, record->agi, ch, pointer, ag) || ch.level + 1 != h.level)
            break;
        counted += CollectInobtLeaves(ag, record, child.constData(), pointer, depth + 1, visited);
    }
    return counted;
}

// Handles the rest of one leaf per call. It returns false only when the leaf itself cannot be read
// or fails its check; a bad chunk is reported and passed over.
bool CVolumeXFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                          quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    *errorCount = 0;
    *errorCode = 0;
    if (!m_scan || position >= m_scan->total) {
        *advance = 2;
        return true;
    }
    const XfsGeometry& g = m_geometry;
    const quint32 perLeaf = m_scan->recordsPerLeaf;
    // With 252 slots per leaf, position 600 is slot 96 of leaf 2. If group 0 has one leaf, the
    // loop takes it off and ends at leaf 1 of group 1.
    quint64 leaf = position / perLeaf;
    const quint32 first = quint32(position % perLeaf);
    quint32 ag = 0;
    for (; ag < m_ags.size(); ++ag) {
        if (leaf < quint64(m_ags[ag]->leaves.size()))
            break;
        leaf -= quint64(m_ags[ag]->leaves.size());
    }
    if (ag >= m_ags.size() || !m_ags[ag]->leafRuns || !m_ags[ag]->agRuns || m_ags[ag]->leaves.isEmpty()) {
        *advance = m_scan->total + 2;
        return true;
    }
    XfsAgRecord& record = *m_ags[ag];
    *advance = perLeaf - first;
    // The leaf's block number is needed for its check and for the messages; the read itself goes
    // by the leaf's index.
    const quint64 blockNumber = record.leaves[int(leaf)] >> 32;
    QByteArray block(int(g.blockSize), '\0');
    int error = 0;
    XfsShortBlock h;
    // Only the place of the leaf was kept, so its block is read and checked again.
    bool good = record.leafRuns->Read(leaf * g.blockSize, g.blockSize, block.data(), &error);
    if (good) {
        XFS_ConvertShortBtreeBlock(block.constData(), g.crc, &h);
        good = XFS_CheckInobtBlock(g, record.agi, h, blockNumber, ag) && h.level == 0;
    }
    if (!good) {
        Report(QStringLiteral("Inode Block (ag.no=%1 blk.no=%2) is not readable (error code = %3")
                   .arg(ag)
                   .arg(blockNumber)
                   .arg(error ? error : kUnknownReadError));
        // The caller gets the failed leaf as sectors counted with m_sbOffset included: a 4096-byte
        // block on 512-byte sectors gives 8 of them, and the count never falls below 1. The
        // advance is already set to the next leaf.
        const quint32 sectorSize = GetSectorSize();
        *errorSector = (m_sbOffset + record.position + blockNumber * g.blockSize) / sectorSize;
        *errorCount = int(qMax<quint32>(1, g.blockSize / sectorSize));
        *errorCode = unsigned(error ? error : kUnknownReadError);
        // An ignored leaf is skipped, the rest of the scan goes on.
        return false;
    }
    const char* records = block.constData() + h.headerSize;
    // The chunk buffer belongs to the scan state and is used again for each record and step.
    // Pointers into it hold only until the next chunk is read.
    QByteArray& chunk = m_scan->chunk;
    chunk.resize(int(g.chunkBytes));
    for (quint32 r = first; r < perLeaf && r < h.count; ++r) {
        const char* rec = records + 16 * r;
        // A bad record is skipped alone; the ones after it are still tried.
        if (!XFS_CheckInobtRecord(g, record.agi, rec))
            continue;
        const quint32 start = qFromBigEndian<quint32>(rec);
        // Only sparse volumes keep a hole mask in these two bytes, so on others it is taken as 0.
        const quint16 holes = g.sparse ? qFromBigEndian<quint16>(rec + 4) : 0;
        const quint64 freeMask = qFromBigEndian<quint64>(rec + 8);
        // The offset within the group. With 8 inodes of 512 bytes in a 4096-byte block, a chunk
        // that starts at inode 96 is in block 12, at byte 49152.
        const quint64 at = quint64(start >> g.inodePerBlockBits) * g.blockSize
                           + quint64(start & ((1u << g.inodePerBlockBits) - 1)) * g.inodeSize;
        // The first inode that is not in a hole of a sparse chunk.
        int firstReal = 0;
        // Each bit of the mask stands for 4 inodes, so 16 bits cover the 64 of the chunk. A mask
        // of 0x00FF makes inode 32 the first real one.
        while (firstReal < 64 && (holes & (1u << (firstReal / 4))))
            ++firstReal;
        if (firstReal == 64)
            continue;
        error = 0;
        // The chunk is read in one piece, holes included. Its first real inode is then checked, as
        // the bytes of a hole need not be inodes at all.
        const bool read = record.agRuns->Read(at, g.chunkBytes, chunk.data(), &error);
        if (!read
            || !XFS_CheckInode(g, chunk.constData() + firstReal * g.inodeSize, ag,
                               quint64(start) + quint32(firstReal))) {
            Report(QStringLiteral("Error in the inode chunk, ag #%1, inode #%2(error code = %3)")
                       .arg(ag)
                       .arg(start)
                       .arg(error ? error : kUnknownReadError));
            m_error = true;
            continue;
        }
        for (int j = 0; j < 64; ++j) {
            // Skips inodes in holes and those whose bit in the free mask is set, which are not in
            // use.
            if ((holes & (1u << (j / 4))) || (freeMask & (quint64(1) << j)))
                continue;
            const char* raw = chunk.constData() + j * g.inodeSize;
            const quint64 agInode = quint64(start) + quint32(j);
            if (!XFS_CheckInode(g, raw, ag, agInode))
                continue;
            ScanInode(ag, agInode, raw, folders, files);
        }
    }
    return true;
}

// Makes the entry of one live inode, without a parent and under a made-up name. ScanEnd gives it
// its name and place once the directories of all groups have been read, since a folder can name
// inodes of a later group.
void CVolumeXFS::ScanInode(quint32 ag, quint64 agInode, const char* raw, quint64* folders, quint64* files)
{
    const XfsGeometry& g = m_geometry;
    XfsInode core;
    // An inode without links has no name in any folder and gets no entry.
    if (!XFS_ConvertInode(raw, g.inodeSize, &core) || core.linkCount == 0)
        return;
    // The reverse of the split in InodeOffset: with 16 block bits and 3 slot bits, inode 96 of
    // group 2 becomes 2 * 524288 + 96 = 1048672.
    const quint64 number = (quint64(ag) << (g.agBlockBits + g.inodePerBlockBits)) | agInode;
    // The realtime bitmap and summary and the quota files belong to the file
    // system itself: no folder names them.
    for (int at : {XfsSb::RtBitmapInode, XfsSb::RtSummaryInode, XfsSb::UserQuotaInode, XfsSb::GroupQuotaInode,
                   XfsSb::ProjectQuotaInode})
        if (g.Sb64(at) == number)
            return;
    CEntryXFS* entry = nullptr;
    if (number == g.rootInode && core.IsDirectory()) {
        // The root entry exists already and is filled in, not made again. Being listed with the
        // folders, it has to be left out wherever they are deleted or moved to Lost & Found.
        entry = static_cast<CEntryXFS*>(m_rootEntry);
        entry->SetId(number);
        entry->SetParentInode(0);
        m_scan->folders.append(entry);
        m_scan->folderById.insert(number, entry);
        ++*folders;
    } else if (core.IsDirectory()) {
        entry = new CEntryXFS(number, this, nullptr, FoundName("Folder_", number).utf16(), quint64(core.size),
                              AttrDirectory, CEntryUnix::StateUnlinked);
        // Stands for a parent not known yet; reading a short form directory can replace it.
        entry->SetParentInode(quint64(-1));
        m_scan->folders.append(entry);
        m_scan->folderById.insert(number, entry);
        ++*folders;
    } else if (core.IsRegular() || core.IsLink()) {
        entry = new CEntryXFS(number, this, nullptr, FoundName("File_", number).utf16(), quint64(core.size),
                              core.IsLink() ? quint32(AttrLink) : 0u, CEntryUnix::StateUnlinked);
        entry->SetParentInode(quint64(-1));
        m_scan->files.append(entry);
        m_scan->fileById.insert(number, entry);
        ++*files;
    } else {
        return;
    }
    entry->SetInodeOffset(InodeOffset(number));
    // A negative size on the disk becomes 0.
    entry->SetSize(quint64(qMax<qint64>(core.size, 0)));
    entry->SetGeneration(core.generation);
    // Only version 3 inodes hold a creation time; for older ones the change time is used in its
    // place.
    entry->SetTimes(core.version == 3 ? core.createTime : core.changeTime, core.modifyTime, core.accessTime);
    if (core.IsDirectory())
        ReadDirectory(entry, raw, core, number);
}

namespace {

// Whether putting child under folder would make the tree loop.
bool LeadsBackUp(CEntry* folder, CEntry* child)
{
    for (CEntry* at = folder; at; at = at->GetParentEntry())
        if (at == child)
            return true;
    return false;
}

} // namespace

// Gives a found entry its real name and its one place in the tree. The linked mark makes later
// names of the same inode take another way.
void CVolumeXFS::JoinName(CEntryXFS* entry, XfsDirEntryRecord& record)
{
    entry->SetFoundName(record.name);
    entry->MarkLinked();
    CEntry::AttachChild(record.directory, entry);
}

// Makes a deleted entry under the directory that holds the name, for an inode that has no live
// entry or cannot be placed there.
CEntryXFS* CVolumeXFS::NewPlaceholder(const XfsDirEntryRecord& record, bool folder)
{
    auto* entry = new CEntryXFS(record.inode, this, record.directory, record.name.utf16(), 0,
                                folder ? kDeletedFolder : kDeletedFile, kPlaceholderState);
    if (folder) {
        entry->SetParentInode(record.directory->GetParentInode());
        m_scan->newFolders.append(entry);
    } else {
        m_scan->newFileById.insert(record.inode, entry);
    }
    return entry;
}

// A folder can have one place only. A second name for it, a name that would close a loop and a
// name without a live folder each become a deleted folder.
void CVolumeXFS::LinkSubdirRecord(XfsDirEntryRecord& record)
{
    CEntryXFS* folder = m_scan->folderById.value(record.inode);
    if (folder && !folder->IsLinked() && !LeadsBackUp(record.directory, folder))
        JoinName(folder, record);
    else
        NewPlaceholder(record, true);
}

void CVolumeXFS::LinkEntryRecord(XfsDirEntryRecord& record)
{
    // Type 1 is a regular file and cannot mean a folder. Other types are looked up among the
    // folders first, which also finds them on volumes that store no type and leave it at 0.
    if (record.fileType != 1) {
        if (CEntryXFS* folder = m_scan->folderById.value(record.inode)) {
            if (!folder->IsLinked() && !LeadsBackUp(record.directory, folder))
                JoinName(folder, record);
            else
                NewPlaceholder(record, true);
            return;
        }
    }
    CEntryXFS* file = m_scan->fileById.value(record.inode);
    if (file && !file->IsLinked()) {
        JoinName(file, record);
    } else if (file) {
        // A further hard link of a live file: the same data under this name.
        auto* link = new CEntryXFS(record.inode, this, record.directory, record.name.utf16(), 0, 0, 0);
        CEntryXFS::CopyFoundData(link, file);
        link->MarkLinked();
    } else {
        NewPlaceholder(record, false);
    }
}

void CVolumeXFS::ScanEnd(quint64, quint64*, quint64)
{
    // There is nothing to join if ScanBegin made no scan state.
    if (!m_scan)
        return;
    // All inodes are known by now. Names stored as folders go first, so that they take their
    // places before the names of other or unknown type are tried.
    for (XfsDirEntryRecord& record : m_scan->subdirRecords)
        LinkSubdirRecord(record);
    for (XfsDirEntryRecord& record : m_scan->otherRecords)
        LinkEntryRecord(record);
    CEntryXFS* lost = m_scan->lostFound;
    // Folders that no name has placed move to Lost & Found with their children. This has to follow
    // both loops above, as either can still give a folder its parent.
    for (CEntryXFS* folder : m_scan->folders)
        if (folder != m_rootEntry && !folder->GetParentEntry())
            CEntry::AttachChild(lost, folder);
    QVector<CEntryXFS*> remaining;
    for (CEntryXFS* file : m_scan->files) {
        if (file->IsLinked()) {
            continue;
        }
        if (CEntryXFS* named = m_scan->newFileById.value(file->GetId())) {
            CEntryXFS::CopyFoundData(named, file);
            named->MarkLinked();
            if (CEntry* parent = file->GetParentEntry())
                parent->RemoveChild(file);
            delete file;
            continue;
        }
        remaining.append(file);
    }
    // Some of these files are deleted below, and ClearScanState looks at each file still listed,
    // so the list is emptied first.
    m_scan->files.clear();
    for (CEntryXFS* file : remaining) {
        if (file->GetParentEntry())
            continue;
        if (file->GetStateFlags() & 0x8)
            delete file;
        else
            CEntry::AttachChild(lost, file);
    }
    // Lost & Found appears in the tree only if something was put in it.
    if (lost->GetChildCount() > 0) {
        CEntry::AttachChild(m_rootEntry, lost);
    } else {
        delete lost;
    }
    // By now the entry belongs to the root or is deleted, so ClearScanState must not see it. The
    // same holds for the folders, which all have their place in the tree.
    m_scan->lostFound = nullptr;
    m_scan->folders.clear();
    ClearScanState();
}
