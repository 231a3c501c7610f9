// The lost-file search of a Btrfs volume: every leaf of the main file-system
// tree is read in turn; every inode item of a folder or regular file, and
// every inode reference whose inode item is gone, makes an entry, whether or
// not a directory item still names it. ScanEnd hangs each entry under the
// folder its reference names; what has no such folder goes under
// "! Lost & Found !". Parent chains that loop are cut there too.
//
// An object number freed by a deletion is taken again by the next object
// made after a remount. Each life of a number (told by the inode item's
// generation, the transaction that made it) is an entry of its own, and a
// deleted entry goes under the life of its parent's number that had begun
// when the leaf holding its reference was written.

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
    for (const auto& pair : m_scan->links)
        orphans.append(pair.first);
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
    if (m_scan)
        for (const auto& pair : m_scan->links)
            delete pair.first;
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
    const quint64 written = BtrFS_ReadHeader(leaf, int(m_geometry.nodeSize)).generation;
    auto rank = [&](const BtrfsInodeItem& inode) {
        BtrfsScanState::Rank r;
        r.generation = written;
        r.transid = inode.transid;
        r.nbytes = inode.nbytes;
        r.size = inode.size;
        return r;
    };
    auto mark = [&](CEntryBtrFS* entry, const BtrfsInodeItem* inode) {
        s.known.insert(entry->GetId());
        s.byId.insert(entry->GetId(), entry);
        if (inode)
            s.life.insert(entry, inode->generation);
        if (stale) {
            entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
            entry->SetStaleLeaf(staleLeaf);
            if (inode)
                s.staleRank.insert(entry, rank(*inode));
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
        DropPending();
        s.lastNamed = nullptr;
        s.lastInode = id;
        s.haveLastInode = true;
        BtrfsInodeItem inode;
        if (!BtrFS_ParseInode(data, int(item.dataSize), &inode))
            return;
        if (stale && s.known.contains(id)) {
            // The entry of this life of the number: one made from an inode
            // item of the same generation, or one an older reference made
            // that still lacks its inode item (its leaf written after the
            // inode was made).
            CEntryBtrFS* same = nullptr;
            for (auto it = s.byId.constFind(id); it != s.byId.cend() && it.key() == id; ++it) {
                CEntryBtrFS* entry = it.value();
                const bool nameOnly = entry->GetStateFlags() & CEntryBtrFS::StateNameOnly;
                if (nameOnly ? entry->GetStaleLeaf() && s.namedBy.value(entry) >= inode.generation
                             : s.life.value(entry) == inode.generation) {
                    same = entry;
                    if (!nameOnly)
                        break;
                }
            }
            if (same) {
                // A more recent inode item replaces what an older one gave.
                if (same->GetStaleLeaf()
                    && ((same->GetStateFlags() & CEntryBtrFS::StateNameOnly) || s.staleRank.value(same) < rank(inode))) {
                    const quint32 attributes = same->GetAttributes();
                    SetEntryFromInode(same, inode);
                    same->SetAttributes(same->GetAttributes() | (attributes & AttrDeleted));
                    same->SetStateFlags(same->GetStateFlags() & ~CEntryBtrFS::StateNameOnly);
                    same->SetStaleLeaf(staleLeaf);
                    s.staleRank.insert(same, rank(inode));
                    s.life.insert(same, inode.generation);
                }
                return;
            }
            // Another life of the number: an entry of its own.
        }
        if (!inode.IsFolder() && !inode.IsFile())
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
        if (stale)
            s.namedBy.insert(entry, written);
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
        if (!IsFolder(entry)) {
            s.lastNamed = entry;
            s.lastNamedLeaf = staleLeaf;
            AddLinks(entry, data, int(item.dataSize), 1, item.key.offset, written, files);
        }
        return;
    }
    if (s.pending) {
        CEntryBtrFS* entry = s.pending;
        s.pending = nullptr;
        entry->SetFoundName(Numbered(IsFolder(entry) ? "Folder_" : "File_", entry->GetId()));
        place(entry, true);
    }
    // A reference of the file from another folder: in the tree's leaves,
    // which follow in key order, or in the same old leaf.
    if (s.lastNamed && s.haveLastInode && s.lastInode == id && s.lastNamed->GetId() == id
        && s.lastNamedLeaf == staleLeaf) {
        AddLinks(s.lastNamed, data, int(item.dataSize), 0, item.key.offset, written, files);
        return;
    }
    if (stale && s.known.contains(id)) {
        // An entry named by its number gets the name an older reference
        // holds: the latest life of the number that began before the
        // reference's leaf was written.
        CEntryBtrFS* named = nullptr;
        bool alive = false;
        for (auto it = s.byId.constFind(id); it != s.byId.cend() && it.key() == id; ++it) {
            CEntryBtrFS* entry = it.value();
            const quint64 life = s.life.value(entry);
            if (life > written)
                continue;
            alive = true;
            if (entry->GetStaleLeaf() && (entry->GetStateFlags() & 0x1) && entry->GetParentId() == 0
                && (!named || s.life.value(named) < life))
                named = entry;
        }
        const QString name = nameFits ? DecodeName(ref.name) : QString();
        if (named && !name.isEmpty()) {
            named->SetFoundName(name);
            named->SetParentId(item.key.offset);
            named->SetStateFlags(named->GetStateFlags() & ~0x1u);
            s.namedBy.insert(named, written);
        }
        // Every entry of the number began after this leaf was written: the
        // reference is of an earlier life, whose inode item is gone.
        if (alive)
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
    if (stale)
        s.namedBy.insert(entry, written);
    BtrfsItem next;
    if (BtrFS_LeafItem(leaf, int(m_geometry.nodeSize), i + 1, &next) && next.key.objectid == id
        && next.key.type == BtrfsType::DirItem
        && quint32(i + 1) < BtrFS_ReadHeader(leaf, int(m_geometry.nodeSize)).nritems)
        entry->SetAttributes(AttrDirectory);
    place(entry, false);
}

// The names of a file's inode reference item from the first one on, each
// an entry of its own in the folder the item names: a file of several links
// is the same file under every name, live or deleted as the file is. They
// take the file's state when the search ends, as a later copy of its inode
// item may still change it.
void CVolumeBtrFS::AddLinks(CEntryBtrFS* file, const char* data, int length, int first, quint64 folder,
                            quint64 written, quint64* files)
{
    QVector<BtrfsInodeRef> refs;
    BtrFS_ParseInodeRefs(data, length, &refs);
    for (int i = first; i < refs.size(); ++i) {
        const QString name = refs[i].name.size() <= 255 ? DecodeName(refs[i].name) : QString();
        if (name.isEmpty())
            continue;
        auto* link = new CEntryBtrFS(file->GetId(), this, nullptr, name.utf16(), 0, 0, 0);
        link->SetParentId(folder);
        if (file->GetStaleLeaf())
            m_scan->namedBy.insert(link, written);
        m_scan->links.append(qMakePair(link, file));
        ++*files;
    }
}

// The pending entry, made from an inode item that no reference followed,
// is dropped with what the state knows of it.
void CVolumeBtrFS::DropPending()
{
    BtrfsScanState& s = *m_scan;
    CEntryBtrFS* entry = s.pending;
    if (!entry)
        return;
    s.pending = nullptr;
    s.byId.remove(entry->GetId(), entry);
    if (!s.byId.contains(entry->GetId()))
        s.known.remove(entry->GetId());
    s.life.remove(entry);
    s.namedBy.remove(entry);
    s.staleRank.remove(entry);
    delete entry;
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
    // An inode item the search ended on, with no reference after it.
    DropPending();
    for (const auto& pair : s.links) {
        CEntryBtrFS* link = pair.first;
        CEntryBtrFS* file = pair.second;
        link->SetSize(file->GetTotalSize());
        link->SetAttributes(file->GetAttributes());
        link->SetStateFlags(file->GetStateFlags());
        link->SetTimes(file->GetRawTime(1), file->GetRawTime(2), file->GetRawTime(3));
        link->SetTree(file->GetTree());
        link->SetLeafNumber(file->GetLeafNumber());
        link->SetItemNumber(file->GetItemNumber());
        link->SetLeafOffset(file->GetLeafOffset());
        link->SetStaleLeaf(file->GetStaleLeaf());
        s.namedFiles.append(link);
    }
    s.links.clear();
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
    // The folders of each object number, live ones first: one per life of the number.
    QHash<quint64, QVector<CEntryBtrFS*>> folders;
    for (const QVector<CEntryBtrFS*>* list : {&s.namedFolders, &s.refFolders})
        for (CEntryBtrFS* folder : *list)
            folders[folder->GetId()].append(folder);
    // A live entry goes to the live folder of its parent's number. A deleted
    // one goes to the life of that number that had begun when its reference
    // was written (the latest such), never to a folder made after it: that
    // one took a number freed by a deletion. Without such a life it goes to
    // a virtual folder of its own.
    auto folderOf = [&](CEntryBtrFS* entry, quint64 p) -> CEntryBtrFS* {
        const auto it = folders.constFind(p);
        if (it == folders.cend())
            return nullptr;
        if (!entry->GetStaleLeaf())
            return it->first();
        const quint64 bound = s.namedBy.value(entry);
        CEntryBtrFS* chosen = nullptr;
        quint64 chosenLife = 0;
        for (CEntryBtrFS* folder : *it) {
            const quint64 life = s.life.value(folder);
            if (life <= bound && (!chosen || life > chosenLife)) {
                chosen = folder;
                chosenLife = life;
            }
        }
        return chosen;
    };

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
            const bool live = !entry->GetStaleLeaf();
            CEntry* parent = nullptr;
            if (live && lastParent && p == lastParentId) {
                parent = lastParent;
            } else if (p == root->GetId()) {
                parent = root;
            } else if (p < RootDirectory || p >= quint64(-256)) {
                parent = catchAll();
            } else if (CEntryBtrFS* folder = folderOf(entry, p)) {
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
            lastParent = live ? parent : nullptr;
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
