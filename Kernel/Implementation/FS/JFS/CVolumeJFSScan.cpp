// The folder tree of a JFS volume, built by the volume scan: each step reads
// one inode extent of the fileset, makes an entry for every live folder,
// file and link in it and keeps the names its folders' directory trees hold;
// ScanEnd joins the names to the entries, makes deleted entries for names
// whose inode is not live, and puts what no folder names under
// "! Lost & Found !".

#include "CVolumeJFS.h"

#include "JfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kUnknownError = 13;
constexpr quint64 kLostFoundId = quint64(-5);
constexpr quint32 kLostFoundAttributes = 0xA0800010;
constexpr quint32 kLostFoundState = 0x2C8;
constexpr quint32 kFoundState = 0x200;
constexpr quint32 kMissingParentAttributes = 0x80000010;
constexpr quint32 kMissingParentState = 0x406;
constexpr quint32 kUnmatchedAttributes = 0x80000000;
constexpr quint32 kUnmatchedState = 0x446;
constexpr int kRootSlots = 9;
constexpr int kPageSlots = 128;

int ErrorOr13(int error) { return error ? error : kUnknownError; }

// kind and the inode number in hex, at least ten digits. Made by hand: every
// file of the volume gets one, and formatting through QString::arg showed in
// the scan's profile.
QString FoundName(const char* kind, quint64 inode)
{
    ushort units[48];
    int length = 0;
    while (*kind && length < 24)
        units[length++] = ushort(quint8(*kind++));
    int digits = 10;
    while (digits < 16 && (inode >> (4 * digits)) != 0)
        ++digits;
    for (int i = digits - 1; i >= 0; --i)
        units[length++] = ushort("0123456789abcdef"[(inode >> (4 * i)) & 15]);
    return QString::fromUtf16(units, length);
}

// Whether child is parent or one of its ancestors (attaching it there would
// close a loop and cut both off the tree).
bool WouldCycle(CEntry* parent, CEntry* child)
{
    int guard = 0;
    for (CEntry* at = parent; at && guard < (1 << 20); at = at->GetParentEntry(), ++guard)
        if (at == child)
            return true;
    return false;
}

// ids holds the inode numbers of list's entries, ascending.
CEntryJFS* FindScanned(const JfsEntryVector& list, const JfsScanVector<quint64>& ids, quint64 id)
{
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? list[size_t(it - ids.begin())] : nullptr;
}

} // namespace

void CVolumeJFS::ClearScanState()
{
    if (!m_scan)
        return;
    // Entries the scan made and never placed belong to nobody: gather them
    // all before deleting any, as a folder takes its children with it.
    QVector<CEntry*> orphans;
    for (const JfsEntryVector* list : {&m_scan->folders, &m_scan->files})
        for (CEntryJFS* entry : *list)
            if (entry != m_rootEntry && !entry->GetParentEntry())
                orphans.append(entry);
    if (m_scan->lostFound && !m_scan->lostFound->GetParentEntry())
        orphans.append(m_scan->lostFound);
    m_scan.reset();
    for (CEntry* entry : orphans)
        delete entry;
}

quint64 CVolumeJFS::ScanBegin(bool, int* stage, const QByteArray&)
{
    ClearScanState();
    if (stage)
        *stage = 0;
    if (!m_codec)
        MakeLabelDecoder();
    if (!m_rootEntry)
        CreateRoot(2);
    m_rootEntry->ReleaseChildren();
    m_rootEntry->CreateChildList();
    const quint64 size = OpenFilesetInodeMap();
    if (size <= kJfsPage)
        return 0;
    m_scan.reset(new JfsScanState);
    m_scan->total = (size - kJfsPage) & ~quint64(kJfsPage - 1);
    m_scan->iagPage.resize(int(kJfsPage));
    m_scan->extent.resize(int(kJfsInodeExtent));
    // Most slots hold a live inode that some folder names: room for that
    // many names spares the copies of growing. Pages never written cost no
    // memory.
    const size_t expected = size_t(qMin<quint64>(m_scan->total, quint64(1) << 20));
    m_scan->names.reserve(expected);
    m_scan->nameUnits.reserve(expected * 16);
    m_scan->files.reserve(expected);
    m_scan->fileIds.reserve(expected);
    if (stage)
        *stage = 4;
    return m_scan->total;
}

bool CVolumeJFS::ScanStep(quint64 n, quint64* advance, quint64* folders, quint64* files, quint64*, int*, unsigned*)
{
    *advance = 1;
    if (!m_scan || n >= m_scan->total) {
        *advance = 2;
        return true;
    }
    JfsScanState& s = *m_scan;
    const JfsGeometry& g = m_geometry;
    const quint64 volumeBytes = m_runs ? m_runs->GetDataSize() : 0;
    const quint64 iag = n >> 12;
    if (s.iag != qint64(iag)) {
        const quint64 pageOffset = (iag + 1) * kJfsPage;
        const quint64 q = m_filesetMap->TranslateOffset(pageOffset) - m_startOffset;
        int error = 0;
        s.iag = -1;
        if (!m_filesetMap->Read(pageOffset, kJfsPage, s.iagPage.data(), &error) || error) {
            Report(QStringLiteral("Fileset IAG (no=%1, offset=%2) is not readable (error code = %3")
                       .arg(iag)
                       .arg(q)
                       .arg(ErrorOr13(error)));
            *advance = s.total + 2;
            return true;
        }
        if (q >= volumeBytes || !CheckIagPlace(s.iagPage.constData(), iag, q)) {
            *advance = 4096 - (n & 0xFFF);
            return true;
        }
        s.iag = qint64(iag);
    }
    const char* page = s.iagPage.constData();
    quint64 first = n;
    quint64 last = qMin(n | 31, s.total - 1);
    *advance = last - n + 1;
    int extentIndex = int((n >> 5) & 127);
    while (!JFS_IagExtentBacked(page, extentIndex)) {
        if (extentIndex >= 127)
            return true;
        ++extentIndex;
        first = (n & ~quint64(0xFFF)) | (quint64(extentIndex) << 5);
        if (first >= s.total)
            return true;
        last = qMin(first | 31, s.total - 1);
        *advance += 32;
    }
    const char* descriptor = page + 3072 + 8 * extentIndex;
    const quint64 address = JfsPxdAddress(descriptor);
    if (address < g.firstDataBlock || address > g.lastDataBlock || JfsPxdLength(descriptor) != g.blocksPerExtent)
        return true;
    const quint64 extentNumber = first >> 5;
    int error = 0;
    const quint64 extentPosition = address * g.blockSize;
    // In one read from the place the IAG names, where the extent map's run
    // for it points too: the map finds an extent by walking its runs from the
    // first, a cost that grew with the square of the extents.
    if (!ReadBytes(m_startOffset + extentPosition, kJfsInodeExtent, s.extent.data(), &error) || error) {
        Report(QStringLiteral("Fileset extent no=%1, offset=%2) is not readable (error code = %3")
                   .arg(extentNumber)
                   .arg(address * g.blockSize)
                   .arg(ErrorOr13(error)));
        *advance = s.total + 2;
        return true;
    }
    for (quint64 m = first; m <= last; ++m) {
        if (m < 2 || m == 3)
            continue;
        const char* inode = s.extent.constData() + (m & 31) * kJfsInodeSize;
        if (!JFS_CheckAitInode(g, inode, qint64(extentPosition)) || JfsU32(inode + JfsIno::Fileset) != 16
            || JfsU32(inode + JfsIno::Number) != m || !JFS_IagInodeAllocated(page, m)
            || JfsU32(inode + JfsIno::Links) == 0)
            continue;
        const quint32 type = JfsU32(inode + JfsIno::Mode) & kJfsTypeMask;
        const quint64 position = extentPosition + (m & 31) * kJfsInodeSize;
        const quint64 size = JfsU64(inode + JfsIno::Size);
        if (m == 2) {
            auto* root = static_cast<CEntryJFS*>(m_rootEntry);
            root->SetId(2);
            root->SetParentInode(0);
            ReadDirectory(root, inode, m, position);
            continue;
        }
        if (type == kJfsFolder) {
            const quint32 parent = JfsU32(inode + JfsIno::DirParent);
            const quint8 flags = quint8(inode[JfsIno::Root + 16]);
            if (parent < 2 || parent > 0xFFFFF000u || quint8(inode[JfsIno::Root + 17]) > 9) {
                Report(QStringLiteral("Directory inode no=%1, offset=%2) is corrupted.").arg(m).arg(position));
                continue;
            }
            if (!(flags & kJfsTreeRoot) || !(flags & (kJfsTreeLeaf | kJfsTreeInternal)))
                continue;
            // Named by the folder that lists it, or in ScanEnd.
            auto* folder = new CEntryJFS(m, this, nullptr, nullptr, size, AttrDirectory, kFoundState);
            folder->CreateChildList();
            folder->SetParentInode(parent);
            s.folders.push_back(folder);
            s.folderIds.push_back(m);
            ReadDirectory(folder, inode, m, position);
            if (folders)
                ++*folders;
        } else if (type == kJfsFile || type == kJfsLink) {
            const bool link = type == kJfsLink;
            auto* entry = new CEntryJFS(m, this, nullptr, nullptr, size, link ? quint32(AttrLink) : 0, kFoundState);
            entry->SetParentInode(quint64(-1));
            entry->SetInodePosition(position);
            entry->SetTimes(JfsU32(inode + JfsIno::Created), JfsU32(inode + JfsIno::Modified),
                            JfsU32(inode + JfsIno::Access));
            s.files.push_back(entry);
            s.fileIds.push_back(m);
            if (files)
                ++*files;
        }
    }
    return true;
}

// ---- Directory trees ----

bool CVolumeJFS::ReadDirectory(CEntryJFS* folder, const char* inode, quint64 number, quint64 position)
{
    const JfsGeometry& g = m_geometry;
    folder->SetInodePosition(position);
    folder->SetTimes(JfsU32(inode + JfsIno::Created), JfsU32(inode + JfsIno::Modified), JfsU32(inode + JfsIno::Access));
    const char* root = inode + JfsIno::Root;
    const int count = qMin(int(quint8(root[17])), 8);
    if (count == 0)
        return true;
    if (root[16] & kJfsTreeLeaf) {
        for (int i = 0; i < count; ++i)
            ReadDirEntry(folder, root, quint8(inode[JfsIno::DirTable + i]), kRootSlots);
        return true;
    }
    // An internal root: its first entry leads to the leftmost page. Slots
    // outside the root's eight hold nothing of it.
    const int slot = quint8(inode[JfsIno::DirTable]);
    if (slot < 1 || slot >= kRootSlots)
        return false;
    const char* child = root + 32 * slot;
    const quint64 address = JfsPxdAddress(child);
    if (JfsPxdLength(child) != g.blocksPerPage || address <= g.firstDataBlock || address >= g.lastDataBlock)
        return false;
    QByteArray page(int(kJfsPage), '\0');
    int error = 0;
    if (!ReadVolumeBytes(address * g.blockSize, kJfsPage, page.data(), &error) || error
        || !CheckDirPage(page.constData(), address, g.blocksPerPage)) {
        Report(QStringLiteral("Directory inode (no=%1, offset=%2) page buffer (offset=%3) read error (code %4).")
                   .arg(number)
                   .arg(position)
                   .arg(address * g.blockSize)
                   .arg(ErrorOr13(error)));
        return false;
    }
    WalkDirPages(folder, number, page);
    return true;
}

bool CVolumeJFS::CheckDirPage(const char* page, quint64 address, quint32 length) const
{
    const quint8 flags = quint8(page[16]);
    return JfsPxdAddress(page + 24) == address && JfsPxdLength(page + 24) == length && quint8(page[20]) == kPageSlots
           && !(flags & kJfsTreeRoot) && quint8(page[17]) <= kPageSlots && (flags & (kJfsTreeLeaf | kJfsTreeInternal));
}

// Descends the leftmost children to the first leaf, then follows the leaves'
// sibling chain. The walk is a loop, not a recursion, and visits each page
// at most once, and no more pages than the volume has: a damaged chain that
// leads back or a huge folder ends it without exhausting the stack.
void CVolumeJFS::WalkDirPages(CEntryJFS* folder, quint64 number, QByteArray page)
{
    const JfsGeometry& g = m_geometry;
    const quint64 maxPages = g.blocks / qMax<quint32>(1, g.blocksPerPage) + 1;
    QSet<quint64> visited;
    visited.insert(JfsPxdAddress(page.constData() + 24));
    for (quint64 pages = 1; pages <= maxPages; ++pages) {
        const char* p = page.constData();
        const int start = quint8(p[21]);
        const int count = quint8(p[17]);
        if (start >= kPageSlots || start * 32 + count > int(kJfsPage))
            return;
        quint64 next = 0;
        if (p[16] & kJfsTreeLeaf) {
            for (int i = 0; i < count; ++i)
                ReadDirEntry(folder, p, quint8(p[start * 32 + i]), kPageSlots);
            next = JfsU64(p);
            if (next == 0 || next >= g.lastDataBlock)
                return;
        } else {
            const int slot = quint8(p[start * 32]);
            if (slot >= kPageSlots || slot == start)
                return;
            const char* child = p + 32 * slot;
            next = JfsPxdAddress(child);
            if (JfsPxdLength(child) != g.blocksPerPage || next < g.firstDataBlock || next > g.lastDataBlock)
                return;
        }
        int error = 0;
        if (visited.contains(next) || !ReadVolumeBytes(next * g.blockSize, kJfsPage, page.data(), &error) || error
            || !CheckDirPage(page.constData(), next, g.blocksPerPage)) {
            Report(QStringLiteral("Directory inode (no=%1) page buffer (offset=%2) read error (code %3).")
                       .arg(number)
                       .arg(next * g.blockSize)
                       .arg(ErrorOr13(error)));
            return;
        }
        visited.insert(next);
    }
}

void CVolumeJFS::ReadDirEntry(CEntryJFS* folder, const char* table, int k, int limit)
{
    if (k >= limit)
        return;
    const char* entry = table + 32 * k;
    const int length = quint8(entry[5]);
    const quint64 inode = JfsU32(entry);
    if (length == 0 || inode > m_scan->total)
        return;
    ushort units[256];
    int have = 0;
    const int head = qMin(length, 11);
    for (int i = 0; i < head; ++i)
        units[have++] = JfsU16(entry + 6 + 2 * i);
    int next = qint8(entry[4]);
    // A continuation chain has fewer links than slots; more is a loop.
    for (int links = 0; have < length && next >= 0 && next < limit && links < limit; ++links) {
        const char* slot = table + 32 * next;
        const int piece = qMin(length - have, 15);
        for (int i = 0; i < piece; ++i)
            units[have++] = JfsU16(slot + 2 + 2 * i);
        next = qint8(slot[0]);
    }
    int end = 0;
    while (end < have && units[end])
        ++end;
    JfsScanVector<ushort>& pool = m_scan->nameUnits;
    m_scan->names.push_back({folder, inode, pool.size(), end});
    pool.insert(pool.end(), units, units + end);
    pool.push_back(0);
}

// ---- Placing ----

CEntryJFS* CVolumeJFS::LostFound()
{
    if (!m_scan->lostFound) {
        m_scan->lostFound = new CEntryJFS(kLostFoundId, this, m_rootEntry, LostFoundName.utf16(), 0,
                                          kLostFoundAttributes, kLostFoundState);
        m_scan->lostFound->CreateChildList();
    }
    return m_scan->lostFound;
}

void CVolumeJFS::LinkDirEntry(JfsDirEntryRecord& record)
{
    CEntryJFS* folder = record.folder;
    record.folder = nullptr;
    const ushort* name = m_scan->nameUnits.data() + record.nameStart;
    CEntryJFS* sub = FindScanned(m_scan->folders, m_scan->folderIds, record.inode);
    if (sub && !sub->IsLinked()) {
        if (sub->GetParentInode() == folder->GetId() && !WouldCycle(folder, sub)) {
            sub->SetFoundName(name, record.nameLength);
            sub->MarkLinked();
            CEntry::AttachChild(folder, sub);
            return;
        }
    } else {
        CEntryJFS* file = FindScanned(m_scan->files, m_scan->fileIds, record.inode);
        if (file && !file->IsLinked()) {
            file->SetFoundName(name, record.nameLength);
            file->MarkLinked();
            CEntry::AttachChild(folder, file);
            file->SetParentInode(folder->GetId());
            return;
        }
        // Another link of a file a name placed already: the same live file
        // under this name too, not a name without data.
        if (file) {
            auto* link = new CEntryJFS(record.inode, this, nullptr, nullptr, file->GetTotalSize(),
                                       file->GetAttributes(), file->GetStateFlags());
            link->SetFoundName(name, record.nameLength);
            link->SetInodePosition(file->GetInodePosition());
            link->SetTimes(file->GetRawTime(1), file->GetRawTime(2), file->GetRawTime(3));
            CEntry::AttachChild(folder, link);
            link->SetParentInode(folder->GetId());
            return;
        }
    }
    auto* unmatched = new CEntryJFS(record.inode, this, folder, name, 0, kUnmatchedAttributes, kUnmatchedState);
    unmatched->SetParentInode(folder->GetId());
}

void CVolumeJFS::AttachOrphanFolder(CEntryJFS* folder)
{
    if (folder->GetParentEntry())
        return;
    const quint64 p = folder->GetParentInode();
    CEntry* parent = p == 2 ? m_rootEntry : FindScanned(m_scan->folders, m_scan->folderIds, p);
    if (parent && !WouldCycle(parent, folder)) {
        CEntry::AttachChild(parent, folder);
        return;
    }
    auto* missing = new CEntryJFS(p, this, LostFound(), FoundName("Folder_", p).utf16(), 0,
                                  kMissingParentAttributes, kMissingParentState);
    missing->CreateChildList();
    CEntry::AttachChild(missing, folder);
}

void CVolumeJFS::ScanEnd(quint64, quint64*, quint64)
{
    if (!m_scan)
        return;
    for (JfsDirEntryRecord& record : m_scan->names)
        if (record.folder)
            LinkDirEntry(record);
    // What no folder names is known by its inode: made here, for the few,
    // as a name made for every entry showed in the scan's profile.
    for (CEntryJFS* folder : m_scan->folders)
        if (!folder->IsLinked())
            folder->SetFoundName(FoundName("Folder_", folder->GetId()));
    for (CEntryJFS* file : m_scan->files)
        if (!file->IsLinked())
            file->SetFoundName(FoundName(file->GetAttributes() & AttrLink ? "Link_" : "File_", file->GetId()));
    for (CEntryJFS* folder : m_scan->folders)
        AttachOrphanFolder(folder);
    for (CEntryJFS* file : m_scan->files)
        if (!file->GetParentEntry() && file->GetParentInode() != 2)
            CEntry::AttachChild(LostFound(), file);
    ClearScanState();
}
