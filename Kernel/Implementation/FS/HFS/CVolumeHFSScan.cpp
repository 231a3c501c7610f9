// The search for deleted and lost files of an HFS+ volume: every node of the
// catalog is read, used or free by the node map, and every folder and file
// record in a leaf becomes an entry. Entries go under the folder their key
// names when the search has met it; the others wait under "! Lost & Found !"
// in a made-up folder named after the missing parent's ID, which the folder
// takes over when its record turns up later.

#include "CVolumeHFS.h"

#include "CEntryHFS.h"
#include "KernelEnums.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr quint64 kLostFoundId = quint64(-1);
constexpr qint64 kLostFoundKey = -1;
constexpr quint32 kNoParent = 0xFFFFFFFFu;
constexpr quint64 kMinimumBatch = 10;

// Whether folder is at or above entry (attaching entry's new subtree under it
// would close a loop and cut both off the tree).
bool IsAncestorOrSelf(CEntry* folder, CEntry* entry)
{
    int guard = 0;
    for (CEntry* at = entry; at && guard < (1 << 20); at = at->GetParentEntry(), ++guard)
        if (at == folder)
            return true;
    return false;
}

// "Virt_Dir_" and the ID in decimal, at least six digits. Made by hand, as a
// damaged catalog may ask for one per file.
QString MissingParentName(quint32 id)
{
    static const char prefix[] = "Virt_Dir_";
    ushort units[24];
    int length = 0;
    for (const char* p = prefix; *p; ++p)
        units[length++] = ushort(*p);
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + id % 10);
        id /= 10;
    } while (id);
    while (count < 6)
        digits[count++] = '0';
    while (count)
        units[length++] = ushort(digits[--count]);
    return QString::fromUtf16(units, length);
}

} // namespace

const QString CVolumeHFS::LostFoundName = QStringLiteral("! Lost & Found !");

void CVolumeHFS::ClearScanEntries()
{
    m_scan.lostFound = nullptr;
    m_scan.folders.clear();
    m_scan.virtualFolders.clear();
}

quint64 CVolumeHFS::ScanBegin(bool, int* stage, const QByteArray&)
{
    if (stage)
        *stage = 4;
    Remount();
    EnsureRootEntry();
    if (!m_catalog.data || m_catalog.nodeSize == 0 || m_catalog.totalNodes == 0 || m_catalog.firstLeaf == 0)
        return 0;
    ClearScanEntries();
    m_scan.batch = qMax<quint64>(m_catalog.totalNodes / 100, kMinimumBatch);
    m_scan.nextNode = 1;
    m_scan.total = m_catalog.totalNodes;
    if (!m_rootEntry->IsChildListRead())
        m_rootEntry->CreateChildList();
    return m_scan.total;
}

bool CVolumeHFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64*, int*,
                          unsigned* errorCode)
{
    quint64 localFolders = 0, localFiles = 0;
    if (!folders)
        folders = &localFolders;
    if (!files)
        files = &localFiles;
    const quint64 total = m_scan.total;
    if (m_scan.nextNode >= m_catalog.totalNodes || m_scan.nextNode >= total || position >= total) {
        *advance = position < total ? total - position : 1;
        return true;
    }
    const quint64 want = qMin<quint64>(m_scan.batch, total - position);
    QByteArray node;
    quint64 read = 0;
    int lastError = 0;
    while (read < want && m_scan.nextNode < m_catalog.totalNodes) {
        const quint32 number = m_scan.nextNode++;
        ++read;
        HfsNodeDescriptor d;
        quint32 flags = 0;
        int error = 0;
        const bool ok = ReadNode(m_catalog, number, &node, &d, &flags, &error);
        lastError = error;
        if (!ok || error || (flags & HfsNodeFlag::Reject)) {
            Report(QStringLiteral("Error in the Catalog File Tree node #%1").arg(number));
            continue;
        }
        // Free nodes are read like used ones: they hold the records of deleted files.
        if (d.kind == HfsNodeKind::Leaf)
            SweepLeaf(number, node, d, folders, files);
    }
    if (errorCode)
        *errorCode = unsigned(lastError);
    *advance = read ? read : 1;
    return true;
}

void CVolumeHFS::SweepLeaf(quint32 nodeNumber, const QByteArray& node, const HfsNodeDescriptor& d,
                           quint64* folders, quint64* files)
{
    const quint32 size = m_catalog.nodeSize;
    for (quint32 i = 0; i < d.numRecords; ++i) {
        quint32 keyStart = 0, dataStart = 0;
        if (!HFS_GetRecordOffsets(i, node.constData(), size, &keyStart, &dataStart) || keyStart == 0)
            return;
        HfsCatalogKey key;
        if (!HFS_ConvertCatalogKey(node.constData() + keyStart, size - keyStart, &key))
            return;
        if (dataStart == 0)
            continue;
        const char* data = node.constData() + dataStart;
        const quint32 left = size - dataStart;
        const qint16 type = HFS_CatalogRecordType(data, left);
        if (type == HfsRecord::FolderThread || type == HfsRecord::FileThread)
            continue;
        CEntryHFS* entry = nullptr;
        if (type == HfsRecord::Folder) {
            HfsCatalogFolder record;
            if (!HFS_ConvertCatalogFolder(data, left, &record))
                return;
            ++*folders;
            if (key.parentID == RootParentId && record.folderID == RootFolderId) {
                auto* root = static_cast<CEntryHFS*>(m_rootEntry);
                root->SetRecord(nodeNumber, quint16(i));
                root->FillFromCatalogFolder(key, record);
                continue;
            }
            entry = new CEntryHFS(record.folderID, this, nullptr, nullptr, 0, AttrDirectory, 0);
            entry->SetRecord(nodeNumber, quint16(i));
            entry->FillFromCatalogFolder(key, record);
        } else if (type == HfsRecord::File) {
            HfsCatalogFile record;
            if (!HFS_ConvertCatalogFile(data, left, &record))
                return;
            ++*files;
            entry = MakeFileEntry(nullptr, nodeNumber, i, key, record);
        } else {
            return;
        }

        CEntryHFS* parent = nullptr;
        if (key.parentID == RootFolderId)
            parent = static_cast<CEntryHFS*>(m_rootEntry);
        else if (CEntryHFS* folder = m_scan.folders.value(key.parentID))
            parent = folder;
        else
            parent = m_scan.virtualFolders.value(qint64(key.parentID));
        if (type == HfsRecord::Folder)
            PlaceFolder(entry, key.parentID, parent);
        else
            CEntry::AttachChild(parent ? parent : MissingParent(key.parentID), entry);
    }
}

void CVolumeHFS::PlaceFolder(CEntryHFS* folder, quint32 parentId, CEntryHFS* parent)
{
    const quint32 id = quint32(folder->GetId());
    if (CEntryHFS* waiting = m_scan.virtualFolders.value(qint64(id))) {
        // The folder's children were met before it. When the parent it names
        // lies among them (stale records naming each other), taking them over
        // would make the folder its own ancestor: it goes to lost and found.
        if (parent && IsAncestorOrSelf(waiting, parent))
            parent = LostFound();
        if (CEntry* holder = waiting->GetParentEntry())
            holder->RemoveChild(waiting);
        folder->TakeChildren(waiting);
        m_scan.virtualFolders.remove(qint64(id));
        delete waiting;
    }
    m_scan.folders.insert(id, folder);
    if (!folder->IsChildListRead())
        folder->CreateChildList();
    CEntry::AttachChild(parent ? parent : MissingParent(parentId), folder);
}

CEntryHFS* CVolumeHFS::LostFound()
{
    if (!m_scan.lostFound) {
        m_scan.lostFound = new CEntryHFS(kLostFoundId, this, m_rootEntry, LostFoundName.utf16(), 0,
                                         LostFoundAttributes, MadeUpStateFlags);
        m_scan.lostFound->CreateChildList();
        m_scan.virtualFolders.insert(kLostFoundKey, m_scan.lostFound);
    }
    return m_scan.lostFound;
}

CEntryHFS* CVolumeHFS::MissingParent(quint32 parentId)
{
    CEntryHFS* lostFound = LostFound();
    if (parentId == kNoParent)
        return lostFound;
    if (CEntryHFS* existing = m_scan.virtualFolders.value(qint64(parentId)))
        return existing;
    const QString name = MissingParentName(parentId);
    auto* folder = new CEntryHFS(parentId, this, lostFound, name.utf16(), 0, MissingParentAttributes,
                                 MadeUpStateFlags);
    folder->CreateChildList();
    m_scan.virtualFolders.insert(qint64(parentId), folder);
    return folder;
}

void CVolumeHFS::ScanEnd(quint64, quint64*, quint64)
{
    m_scan.folders.clear();
    m_scan.virtualFolders.clear();
    CEntryHFS* lostFound = m_scan.lostFound;
    if (lostFound && lostFound->GetChildCount() == 0) {
        if (CEntry* parent = lostFound->GetParentEntry())
            parent->RemoveChild(lostFound);
        delete lostFound;
        m_scan.lostFound = nullptr;
    }
}

void CVolumeHFS::CountEntry(CEntry* entry, quint64 firstSector)
{
    if (!entry || (entry->GetAttributes() & AttrDirectory) || firstSector == CVolume::None)
        return;
    const quint64 bytes = firstSector << m_sectorShift;
    if ((((bytes >> m_blockShift) << m_blockShift) >> m_sectorShift) != firstSector)
        entry->SetAttributes(entry->GetAttributes() | AttrNotClustered);
    const quint64 size = entry->GetTotalSize();
    if (size == 0)
        return;
    // A file that would run past the volume's end keeps what lies inside it.
    const quint64 last = firstSector + ((size - 1) >> m_sectorShift);
    if (last >= m_totalSectors) {
        const quint64 inside = firstSector < m_totalSectors ? (m_totalSectors - firstSector) << m_sectorShift : 0;
        entry->SetSize(inside);
        entry->SetStateFlags(entry->GetStateFlags() | 0x4);
    }
}
