// The lost-file search of a Btrfs volume: every leaf of the main file-system
// tree is read in turn; every inode item of a folder or regular file, and
// every inode reference whose inode item is gone, makes an entry, whether or
// not a directory item still names it. ScanEnd hangs each entry under the
// folder its reference names; what has no such folder goes under
// "! Lost & Found !". Parent chains that loop are cut there too.

#include "CVolumeBtrFS.h"

#include "BtrfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <QTextCodec>

#include <algorithm>

namespace {

constexpr int kUnknownReadError = 13;
constexpr quint64 kLostFoundId = quint64(-1);
constexpr quint64 kCatchAllId = quint64(-2);
constexpr quint32 kVirtualAttributes = 0xA0800010;
constexpr quint32 kVirtualState = 0x2C8;
constexpr quint32 kFoundState = 0x201;
constexpr quint32 kReferenceState = 0x102;
constexpr quint64 kMetadataChunk = 0x4;

QString Numbered(const char* prefix, quint64 number)
{
    return QLatin1String(prefix) + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

bool IsFolder(CEntry* entry) { return entry->GetAttributes() & AttrDirectory; }

} // namespace

void CVolumeBtrFS::ClearScanState()
{
    if (!m_scan)
        return;
    QVector<CEntry*> orphans;
    for (const QVector<CEntryBtrFS*>* list :
         {&m_scan->namedFolders, &m_scan->namedFiles, &m_scan->refFolders, &m_scan->refFiles})
        for (CEntryBtrFS* entry : *list)
            if (!entry->GetParentEntry())
                orphans.append(entry);
    if (m_scan->pending && !m_scan->pending->GetParentEntry())
        orphans.append(m_scan->pending);
    if (m_scan->lostFound && !m_scan->lostFound->GetParentEntry())
        orphans.append(m_scan->lostFound);
    m_scan.reset();
    for (CEntry* entry : orphans)
        delete entry;
}

void CVolumeBtrFS::ResetScanState()
{
    if (m_scan && m_scan->pending && !m_scan->pending->GetParentEntry())
        delete m_scan->pending;
    m_scan.reset(new BtrfsScanState);
}

quint64 CVolumeBtrFS::ScanBegin(bool, int* stage, const QByteArray&)
{
    if (stage)
        *stage = 1;
    if (!m_codec) {
        const char* label = GetChosenImage() + BtrfsSb::Label;
        DecodeName(QByteArray(label, int(qstrnlen(label, 256))));
    }
    if (!m_rootEntry)
        CreateRoot();
    m_rootEntry->ReleaseChildren();
    m_rootEntry->CreateChildList();
    ClearScanState();
    ResetScanState();
    BtrfsRootItem fs;
    BtrFS_ParseRootItem(m_fsRootItem, kBtrfsRootItemSize, &fs);
    if (fs.rootDirid != RootDirectory || !m_physical || !m_logical || m_chunkCount < 1)
        return 0;
    BtrfsLeafIndex* index = LeafIndex(FsTree);
    if (!index || !index->handle || quint64(index->handle->GetSize()) < index->nodeSize) {
        m_indexes.erase(FsTree);
        return 0;
    }
    m_scan->liveTotal = index->handle->GetSize();
    m_scan->total = m_scan->liveTotal;
    for (const BtrfsLeafIndex::Record& record : index->records)
        m_scan->liveLeaves.insert(record.logical);
    for (const BtrfsChunk& chunk : m_chunks) {
        if (!(chunk.type & kMetadataChunk) || chunk.length < index->nodeSize)
            continue;
        m_scan->metadata.append(qMakePair(chunk.logical, chunk.length));
        m_scan->total += chunk.length;
    }
    m_scan->step = qMax<quint64>(index->nodeSize, m_scan->total / 100);
    return m_scan->total;
}

bool CVolumeBtrFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64*, int*,
                            unsigned* errorCode)
{
    if (!m_scan || position >= m_scan->total) {
        *advance = 2;
        return true;
    }
    *advance = 0;
    if (errorCode)
        *errorCode = 0;
    BtrfsLeafIndex* index = LeafIndex(FsTree);
    if (!index) {
        *advance = m_scan->total - position;
        return true;
    }
    const quint32 n = index->nodeSize;
    const quint64 end = position + qMin(m_scan->step, m_scan->total - position) - 1;
    for (quint64 at = position; at <= end; at += n) {
        *advance += n;
        if (at >= m_scan->liveTotal) {
            quint64 offset = at - m_scan->liveTotal;
            for (const auto& chunk : m_scan->metadata) {
                if (offset < chunk.second) {
                    const quint64 logical = chunk.first + offset;
                    if (const char* leaf = StaleLeaf(logical)) {
                        const quint32 count = BtrFS_ReadHeader(leaf, int(n)).nritems;
                        for (quint32 i = 0; i < count; ++i) {
                            BtrfsItem item;
                            if (!BtrFS_LeafItem(leaf, int(n), int(i), &item))
                                break;
                            ScanItem(leaf, -1, int(i), item, folders, files, logical);
                        }
                    }
                    break;
                }
                offset -= chunk.second;
            }
            continue;
        }
        const int k = int(at / n);
        int error = 0;
        const char* leaf = index->ReadLeaf(k, &error);
        const quint32 count = leaf ? BtrFS_ReadHeader(leaf, int(n)).nritems : 0;
        if (!leaf || count < 1) {
            error = error ? error : kUnknownReadError;
            Report(QStringLiteral("Error in the File System tree #%1(error code = %2)").arg(k).arg(error));
            m_damaged = true;
            if (errorCode)
                *errorCode = unsigned(error);
            continue;
        }
        for (quint32 i = 0; i < count; ++i) {
            BtrfsItem item;
            if (!BtrFS_LeafItem(leaf, int(n), int(i), &item))
                break;
            ScanItem(leaf, k, int(i), item, folders, files, 0);
        }
    }
    return true;
}

const char* CVolumeBtrFS::StaleLeaf(quint64 logical)
{
    const quint32 n = m_geometry.nodeSize;
    if (m_scan->liveLeaves.contains(logical))
        return nullptr;
    if (quint32(m_scan->node.size()) != n)
        m_scan->node = QByteArray(int(n), '\0');
    int error = 0;
    if (!ReadLogical(logical, n, m_scan->node.data(), &error))
        return nullptr;
    quint16 flags = 0;
    const BtrfsHeader h = BtrFS_ReadHeader(m_scan->node.constData(), int(n));
    if (h.level != 0 || h.owner != FsTree || h.nritems < 1
        || !BtrFS_CheckNode(m_scan->node.data(), int(n), logical, m_geometry.fsid, nullptr, &flags, false))
        return nullptr;
    return m_scan->node.constData();
}

void CVolumeBtrFS::ScanItem(const char* leaf, int k, int i, const BtrfsItem& item, quint64* folders,
                            quint64* files, quint64 staleLeaf)
{
    BtrfsScanState& s = *m_scan;
    const quint64 id = item.key.objectid;
    const char* data = leaf + item.dataOffset;
    const bool stale = staleLeaf != 0;
    auto rank = [&](const BtrfsInodeItem& inode) {
        BtrfsScanState::Rank r;
        r.generation = BtrFS_ReadHeader(leaf, int(m_geometry.nodeSize)).generation;
        r.transid = inode.transid;
        r.nbytes = inode.nbytes;
        r.size = inode.size;
        return r;
    };
    auto mark = [&](CEntryBtrFS* entry, const BtrfsInodeItem* inode) {
        s.known.insert(entry->GetId());
        if (stale) {
            entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
            entry->SetStaleLeaf(staleLeaf);
            s.staleById.insert(entry->GetId(), entry);
            if (inode)
                s.staleRank.insert(entry->GetId(), rank(*inode));
        }
    };
    auto place = [&](CEntryBtrFS* entry, bool named) {
        if (IsFolder(entry)) {
            (named ? s.namedFolders : s.refFolders).append(entry);
            ++*folders;
        } else {
            (named ? s.namedFiles : s.refFiles).append(entry);
            ++*files;
        }
    };
    if (id == RootDirectory) {
        if (stale)
            return;
        BtrfsInodeItem inode;
        auto* root = dynamic_cast<CEntryBtrFS*>(m_rootEntry);
        if (item.key.type == BtrfsType::InodeItem && root
            && BtrFS_ParseInode(data, int(item.dataSize), &inode)) {
            SetEntryFromInode(root, inode);
            root->SetLeafNumber(k);
            root->SetItemNumber(i);
        }
        return;
    }
    if (item.key.type == BtrfsType::InodeItem) {
        delete s.pending;
        s.pending = nullptr;
        s.lastInode = id;
        s.haveLastInode = true;
        if (stale && s.known.contains(id)) {
            // An entry an older reference made gets the inode item it lacked.
            // A more recent inode item replaces what an older one gave.
            CEntryBtrFS* entry = s.staleById.value(id);
            BtrfsInodeItem inode;
            if (entry && BtrFS_ParseInode(data, int(item.dataSize), &inode)
                && ((entry->GetStateFlags() & CEntryBtrFS::StateNameOnly) || s.staleRank.value(id) < rank(inode))) {
                const quint32 attributes = entry->GetAttributes();
                SetEntryFromInode(entry, inode);
                entry->SetAttributes(entry->GetAttributes() | (attributes & AttrDeleted));
                entry->SetStateFlags(entry->GetStateFlags() & ~CEntryBtrFS::StateNameOnly);
                entry->SetStaleLeaf(staleLeaf);
                s.staleRank.insert(id, rank(inode));
            }
            return;
        }
        BtrfsInodeItem inode;
        if (!BtrFS_ParseInode(data, int(item.dataSize), &inode) || (!inode.IsFolder() && !inode.IsFile()))
            return;
        s.pending = new CEntryBtrFS(id, this, nullptr, nullptr, 0, 0, 0);
        SetEntryFromInode(s.pending, inode);
        s.pending->SetLeafNumber(k);
        s.pending->SetItemNumber(i);
        s.pending->SetStateFlags(s.pending->GetStateFlags() | kFoundState);
        mark(s.pending, &inode);
        return;
    }
    if (item.key.type != BtrfsType::InodeRef)
        return;
    BtrfsInodeRef ref;
    const bool parsed = BtrFS_ParseInodeRef(data, int(item.dataSize), &ref);
    const bool nameFits = parsed && !ref.name.isEmpty() && ref.name.size() <= 255;
    if (s.pending && s.pending->GetId() == id) {
        CEntryBtrFS* entry = s.pending;
        s.pending = nullptr;
        entry->SetParentId(item.key.offset);
        quint32 state = entry->GetStateFlags() & ~CEntryUnix::StateUnlinked;
        const QString name = nameFits ? DecodeName(ref.name) : QString();
        if (!name.isEmpty()) {
            entry->SetFoundName(name);
            state &= ~0x1u;
        } else {
            entry->SetFoundName(Numbered(IsFolder(entry) ? "Folder_" : "File_", id));
        }
        entry->SetStateFlags(state);
        place(entry, true);
        return;
    }
    if (s.pending) {
        CEntryBtrFS* entry = s.pending;
        s.pending = nullptr;
        entry->SetFoundName(Numbered(IsFolder(entry) ? "Folder_" : "File_", entry->GetId()));
        place(entry, true);
    }
    if (stale && s.known.contains(id)) {
        // An entry named by its number gets the name an older reference holds.
        CEntryBtrFS* entry = s.staleById.value(id);
        const QString name = nameFits ? DecodeName(ref.name) : QString();
        if (entry && (entry->GetStateFlags() & 0x1) && entry->GetParentId() == 0 && !name.isEmpty()) {
            entry->SetFoundName(name);
            entry->SetParentId(item.key.offset);
            entry->SetStateFlags(entry->GetStateFlags() & ~0x1u);
        }
        return;
    }
    if (s.haveLastInode && s.lastInode == id)
        return;
    const QString name = nameFits ? DecodeName(ref.name) : QString();
    if (name.isEmpty())
        return;
    auto* entry = new CEntryBtrFS(id, this, nullptr, name.utf16(), 0, 0, kReferenceState);
    entry->SetLeafNumber(k);
    entry->SetItemNumber(i);
    entry->SetParentId(item.key.offset);
    mark(entry, nullptr);
    BtrfsItem next;
    if (BtrFS_LeafItem(leaf, int(m_geometry.nodeSize), i + 1, &next) && next.key.objectid == id
        && next.key.type == BtrfsType::DirItem
        && quint32(i + 1) < BtrFS_ReadHeader(leaf, int(m_geometry.nodeSize)).nritems)
        entry->SetAttributes(AttrDirectory);
    place(entry, false);
}

void CVolumeBtrFS::ScanEnd(quint64, quint64*, quint64)
{
    if (m_scan && m_rootEntry)
        AttachFound();
    ResetScanState();
}

void CVolumeBtrFS::AttachFound()
{
    BtrfsScanState& s = *m_scan;
    CEntry* root = m_rootEntry;
    if (s.pending) {
        // An inode item the search ended on, with no reference after it.
        delete s.pending;
        s.pending = nullptr;
    }
    auto byId = [](CEntryBtrFS* a, CEntryBtrFS* b) {
        if (a->GetId() != b->GetId())
            return a->GetId() < b->GetId();
        const bool da = a->GetAttributes() & AttrDeleted, db = b->GetAttributes() & AttrDeleted;
        if (da != db)
            return !da;
        return a->CompareName(b, false) < 0;
    };
    auto byParent = [](CEntryBtrFS* a, CEntryBtrFS* b) { return a->GetParentId() < b->GetParentId(); };
    std::stable_sort(s.namedFolders.begin(), s.namedFolders.end(), byId);
    std::stable_sort(s.refFolders.begin(), s.refFolders.end(), byId);
    std::stable_sort(s.namedFiles.begin(), s.namedFiles.end(), byParent);
    std::stable_sort(s.refFiles.begin(), s.refFiles.end(), byParent);
    QHash<quint64, CEntryBtrFS*> folders;
    for (const QVector<CEntryBtrFS*>* list : {&s.namedFolders, &s.refFolders})
        for (CEntryBtrFS* folder : *list)
            if (!folders.contains(folder->GetId()))
                folders.insert(folder->GetId(), folder);

    delete s.lostFound;
    const QString lostName = LostFoundName;
    s.lostFound = new CEntryBtrFS(kLostFoundId, this, root, lostName.utf16(), 0, kVirtualAttributes, kVirtualState);
    s.lostFound->CreateChildList();
    auto catchAll = [&]() {
        if (!s.catchAll) {
            const QString name = Numbered("Virt_Dir_", 0);
            s.catchAll = new CEntryBtrFS(kCatchAllId, this, s.lostFound, name.utf16(), 0, kVirtualAttributes,
                                         kVirtualState);
            s.catchAll->CreateChildList();
            ++s.counter;
        }
        return s.catchAll;
    };
    // True when parent lies in the subtree of entry (attaching would make a loop).
    auto below = [&](CEntry* parent, CEntry* entry) {
        for (CEntry* at = parent; at; at = at->GetParentEntry())
            if (at == entry)
                return true;
        return false;
    };
    quint64 lastParentId = 0;
    CEntry* lastParent = nullptr;
    for (const QVector<CEntryBtrFS*>* list : {&s.namedFiles, &s.refFiles, &s.namedFolders, &s.refFolders}) {
        for (CEntryBtrFS* entry : *list) {
            const quint64 p = entry->GetParentId();
            CEntry* parent = nullptr;
            if (lastParent && p == lastParentId) {
                parent = lastParent;
            } else if (p == root->GetId()) {
                parent = root;
            } else if (p < RootDirectory || p >= quint64(-256)) {
                parent = catchAll();
            } else if (CEntryBtrFS* folder = folders.value(p)) {
                parent = folder;
            } else if (CEntryBtrFS* virt = s.virtualFolders.value(p)) {
                parent = virt;
            } else {
                const QString name = Numbered("Virt_Dir_", s.counter++);
                auto* made = new CEntryBtrFS(p, this, s.lostFound, name.utf16(), 0, kVirtualAttributes,
                                             kVirtualState);
                made->CreateChildList();
                s.virtualFolders.insert(p, made);
                parent = made;
            }
            if (parent == entry || below(parent, entry)) {
                // A parent chain that comes back to the entry: it stays reachable from the catch-all folder.
                CEntry::AttachChild(catchAll(), entry);
                lastParent = nullptr;
                continue;
            }
            CEntry::AttachChild(parent, entry);
            lastParentId = p;
            lastParent = parent;
        }
    }
    s.namedFolders.clear();
    s.namedFiles.clear();
    s.refFolders.clear();
    s.refFiles.clear();
    s.virtualFolders.clear();
    auto dropIfEmpty = [](CEntry* folder) {
        if (folder && folder->CEntry::GetChildCount() == 0) {
            if (CEntry* parent = folder->GetParentEntry())
                parent->RemoveChild(folder);
            delete folder;
            return true;
        }
        return false;
    };
    if (dropIfEmpty(s.catchAll))
        s.catchAll = nullptr;
    if (dropIfEmpty(s.lostFound))
        s.lostFound = nullptr;
    s.lostFound = nullptr;
    s.catchAll = nullptr;
    if (auto* top = dynamic_cast<CEntryBtrFS*>(root))
        top->MergeDuplicateChildren();
}
