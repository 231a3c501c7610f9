// The search for deleted and lost entries: the volume scan rebuilds the whole
// tree from the inode tables, one cylinder group per step. Every file and
// folder inode becomes an entry; directory records, live ones and deleted
// ones still standing in the spare bytes of their neighbours, give names and
// places; what no folder names goes under "! Lost & Found !", and a parent
// known only by its number stands there as "Virt_Dir_%1" until its inode is
// scanned. No folder is ever put inside itself: such a link goes to the lost
// folder instead.

#include "CVolumeUFS.h"

#include "KernelEnums.h"
#include "UfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <QCoreApplication>

namespace {

constexpr int kUnknownError = 13;
constexpr quint64 kLostFolderId = quint64(-5);
constexpr quint32 kLostFolderAttributes = 0xA0800010;
constexpr quint32 kLostFolderState = 0x2C8;
constexpr quint32 kPlaceholderAttributes = 0xA0000010;
constexpr quint32 kPlaceholderState = 0x2C9;
constexpr quint32 kFoundState = 0x201;
constexpr quint32 kLiveNameState = 0x200;
constexpr quint32 kDeletedNameState = 0x204;
constexpr quint32 kDeletedRecordMinimum = 13;
constexpr quint64 kInodesPerStep = 65536;
constexpr quint32 kFailedInodesPerStep = 256;

int ErrorOr13(int error) { return error ? error : kUnknownError; }

// Whether child is parent or one of parent's ancestors.
bool WouldCycle(CEntry* parent, CEntry* child)
{
    int guard = 0;
    for (CEntry* at = parent; at && guard < (1 << 20); at = at->GetParentEntry(), ++guard)
        if (at == child)
            return true;
    return false;
}

bool IsFolder(CEntry* entry) { return entry->GetAttributes() & AttrDirectory; }

bool IsDeletedName(CEntry* entry) { return entry->GetStateFlags() & 0x4; }

} // namespace

void CVolumeUFS::ClearScanState()
{
    if (!m_scan)
        return;
    // Entries the scan made and never placed belong to nobody.
    QVector<CEntry*> orphans;
    for (CEntryUFS* entry : qAsConst(m_scan->inodes))
        if (entry != m_rootEntry && !entry->GetParentEntry())
            orphans.append(entry);
    if (m_scan->lostFolder && !m_scan->lostFolder->GetParentEntry())
        orphans.append(m_scan->lostFolder);
    m_scan.reset();
    for (CEntry* entry : orphans)
        delete entry;
}

quint64 CVolumeUFS::ScanBegin(bool, int* stage, const QByteArray&)
{
    if (!m_codec)
        SetNameCodec(nullptr, 0);
    ClearScanState();
    if (m_rootEntry)
        m_rootEntry->ReleaseChildren();
    else
        CreateRoot();
    if (!HasHandles() || m_geometry.lastInode <= 1)
        return 0;
    if (stage)
        *stage = 4;
    m_scan.reset(new UfsScanState);
    m_scan->total = m_geometry.lastInode + 1;
    auto* root = static_cast<CEntryUFS*>(m_rootEntry);
    m_scan->folders.insert(RootInode, root);
    root->CreateChildList();
    const QString lost = QObject::tr("! Lost & Found !");
    m_scan->lostFolder =
        new CEntryUFS(kLostFolderId, this, root, lost.utf16(), 0, kLostFolderAttributes, kLostFolderState);
    m_scan->placeholders.insert(kLostFolderId, m_scan->lostFolder);
    m_scan->lostFolder->CreateChildList();
    return m_scan->total;
}

bool CVolumeUFS::ScanStep(quint64 s, quint64* advance, quint64* folders, quint64* files, quint64*, int*,
                          unsigned* errorCode)
{
    *advance = 1;
    if (!m_scan || s >= m_scan->total) {
        *advance = 2;
        return true;
    }
    const UfsGeometry& g = m_geometry;
    const quint64 total = m_scan->total;
    const quint64 group = s / g.inodesPerGroup;
    char header[kUfsHeaderSize] = {};
    int error = 0;
    if (!m_headerHandle->Read(group * g.blockSize, kUfsHeaderSize, header, &error) || error
        || UfsGroupHeader(header).magic != kUfsGroupMagic) {
        Report(QStringLiteral("Cyl.Group #%1 is not readable (error code = %2").arg(group).arg(ErrorOr13(error)));
        if (errorCode)
            *errorCode = unsigned(ErrorOr13(error));
        *advance = total - s;
        return true;
    }
    quint64 end = quint64(g.inodesPerGroup) * (group + 1);
    const bool lastGroup = group + 1 >= g.groupCount;
    if (lastGroup)
        end = group * g.inodesPerGroup + UfsGroupHeader(header).inodes;
    end = qMin(end, total);
    // A step is one group at most, and ends early after many inodes, or
    // after many that could not be read, so that a stop is honoured inside
    // a large group; the next step goes on from where this one ended.
    quint64 stop = end;
    if (stop > s && stop - s > kInodesPerStep)
        stop = s + kInodesPerStep;
    char buffer[kUfsInodeSize];
    quint32 failed = 0;
    quint64 h = qMax<quint64>(s, 2);
    for (; h < stop; ++h) {
        if (!ReadInode(h, buffer)) {
            if (++failed >= kFailedInodesPerStep) {
                ++h;
                break;
            }
            continue;
        }
        const UfsInode inode(buffer);
        if ((!inode.IsFolder() && !inode.IsFile()) || inode.size >= g.totalBytes)
            continue;
        if (inode.IsFolder())
            ++*folders;
        else
            ++*files;
        const bool free = IsInodeFree(h);
        CEntryUFS* entry;
        if (h == RootInode) {
            entry = static_cast<CEntryUFS*>(m_rootEntry);
            ApplyInode(entry, inode, false);
        } else {
            ushort name[CEntryUnix::PlaceholderUnits];
            CEntryUnix::PlaceholderName(inode.IsFolder() ? "Folder" : "File", h, name);
            entry = new CEntryUFS(h, this, nullptr, name, 0, 0, 0);
            ApplyInode(entry, inode, inode.links == 0 || free);
            entry->SetStateFlags(entry->GetStateFlags() | kFoundState);
            m_scan->inodes.insert(h, entry);
        }
        if (inode.IsFile())
            LinkFileNames(h, entry);
        else
            ScanFolder(entry, h);
    }
    if (h < end)
        *advance = qMax<quint64>(h, s + 1) - s;
    else
        *advance = lastGroup ? total - s : quint64(g.inodesPerGroup) * (group + 1) - s;
    return true;
}

void CVolumeUFS::DissolvePlaceholder(quint64 h, CEntryUFS* folder)
{
    CEntryUFS* placeholder = m_scan->placeholders.value(h);
    if (!placeholder)
        return;
    if (CEntry* parent = placeholder->GetParentEntry())
        parent->RemoveChild(placeholder);
    placeholder->SetParent(nullptr);
    folder->TakeChildren(placeholder);
    m_scan->placeholders.remove(h);
    delete placeholder;
}

CEntryUFS* CVolumeUFS::Placeholder(quint64 inode)
{
    if (CEntryUFS* known = m_scan->placeholders.value(inode))
        return known;
    const QString name = QObject::tr("Virt_Dir_%1").arg(inode, 6, 10, QLatin1Char('0'));
    auto* placeholder = new CEntryUFS(inode, this, m_scan->lostFolder, name.utf16(), 0, kPlaceholderAttributes,
                                      kPlaceholderState);
    placeholder->CreateChildList();
    m_scan->placeholders.insert(inode, placeholder);
    return placeholder;
}

// Puts child under parent, or under the lost folder when parent lies inside child.
void CVolumeUFS::AttachSafely(CEntry* parent, CEntry* child)
{
    if (!parent || WouldCycle(parent, child))
        parent = m_scan->lostFolder;
    if (CEntry* old = child->GetParentEntry()) {
        if (old == parent)
            return;
        old->RemoveChild(child);
    }
    CEntry::AttachChild(parent, child);
}

void CVolumeUFS::ScanFolder(CEntryUFS* folder, quint64 h)
{
    if (h > RootInode) {
        folder->CreateChildList();
        DissolvePlaceholder(h, folder);
        m_scan->folders.insert(h, folder);
    }
    QByteArray data;
    quint32 first = 0;
    if (ReadFolderData(folder, &data, &first)) {
        const quint64 parent = UfsU32(data.constData() + 12);
        if (h > RootInode && parent >= 2 && parent <= m_geometry.lastInode) {
            LinkFolderName(h, parent, folder);
            if (!folder->GetParentEntry()) {
                CEntry* place = m_scan->folders.value(parent);
                if (!place)
                    place = Placeholder(parent);
                AttachSafely(place, folder);
            }
        }
        // Names deleted right after ".." stand in its spare bytes.
        ScanRecords(folder, h, data, 12);
    }
    folder->ReleaseCachedHandle();
    if (h > RootInode && !folder->GetParentEntry())
        AttachSafely(m_scan->lostFolder, folder);
}

void CVolumeUFS::ScanRecords(CEntryUFS* folder, quint64 h, const QByteArray& data, quint32 at)
{
    const char* d = data.constData();
    const quint32 end = quint32(data.size());
    bool dotdot = true;
    while (end - at > 8) {
        const char* r = d + at;
        const quint32 length = UfsU16(r + 4);
        const quint8 type = quint8(r[6]);
        const quint8 nameLength = quint8(r[7]);
        const quint32 smallest = UfsRecordLength(nameLength);
        if (length < smallest || length > end - at)
            break;
        if (!dotdot && nameLength > 0 && r[8] && (type & 0x0C)) {
            const quint64 number = UfsU32(r);
            const int available = int(qMin<quint32>(nameLength, end - at - 8));
            const QString name = DecodeName(r + 8, int(qstrnlen(r + 8, size_t(available))));
            if (!name.isEmpty()) {
                CEntryUFS* entry = number < h ? m_scan->inodes.value(number) : nullptr;
                if (number == 0) {
                    // A free slot whose name stayed behind.
                    m_scan->names.insert(number, new CEntryUFS(number, this, folder, name.utf16(), 0,
                                                               ((type & 0x04) ? quint32(AttrDirectory) : 0u) | AttrDeleted,
                                                               kDeletedNameState));
                } else if (entry && !entry->IsLinked() && bool(type & 0x04) == IsFolder(entry)
                           && (entry->GetParentEntry() == m_scan->lostFolder || entry->GetParentEntry() == folder)
                           && !WouldCycle(folder, entry)) {
                    entry->MarkLinked();
                    entry->StoreName(name.utf16(), name.size());
                    entry->SetStateFlags(entry->GetStateFlags() & ~CEntryUFS::StateMadeUpName);
                    AttachSafely(folder, entry);
                } else {
                    m_scan->names.insert(number, new CEntryUFS(number, this, folder, name.utf16(), 0,
                                                               (type & 0x04) ? quint32(AttrDirectory) : 0u, kLiveNameState));
                }
            }
        }
        dotdot = false;
        // Deleted records in the spare bytes.
        if (length - smallest >= kDeletedRecordMinimum) {
            quint32 pos = at + smallest;
            const quint32 recordEnd = at + length;
            while (recordEnd - pos >= kDeletedRecordMinimum) {
                const char* c = d + pos;
                const quint8 candidateLength = quint8(c[7]);
                const quint32 l = UfsRecordLength(candidateLength);
                if (recordEnd - pos < l)
                    break;
                const quint8 candidateType = quint8(c[6]);
                const quint64 number = UfsU32(c);
                if (candidateLength > 0 && c[8] && (candidateType & 0x0C) && number >= 3
                    && number <= m_geometry.lastInode) {
                    const QString name = DecodeName(c + 8, int(qstrnlen(c + 8, candidateLength)));
                    if (!name.isEmpty())
                        m_scan->names.insert(number,
                                             new CEntryUFS(number, this, folder, name.utf16(), 0,
                                                           ((candidateType & 0x04) ? quint32(AttrDirectory) : 0u) | AttrDeleted,
                                                           kDeletedNameState));
                }
                pos += l;
            }
        }
        at += length;
    }
}

void CVolumeUFS::LinkFileNames(quint64 h, CEntryUFS* entry)
{
    const QList<CEntryUFS*> names = m_scan->names.values(h);
    for (CEntryUFS* name : names) {
        if (IsFolder(name) || IsDeletedName(name) || (name->GetAttributes() & AttrDeleted))
            continue;
        const QString text = name->GetDisplayName();
        entry->ReplaceEntry(name);
        entry->StoreName(text.utf16(), text.size());
        entry->SetStateFlags(entry->GetStateFlags() & ~(CEntryUFS::StateMadeUpName | CEntryUnix::StateUnlinked));
        entry->SetAttributes(name->GetAttributes());
        m_scan->names.remove(h, name);
        delete name;
        break;
    }
    if (!entry->IsLinked() && !entry->GetParentEntry())
        AttachSafely(m_scan->lostFolder, entry);
}

void CVolumeUFS::LinkFolderName(quint64 h, quint64 parent, CEntryUFS* entry)
{
    const QList<CEntryUFS*> names = m_scan->names.values(h);
    for (CEntryUFS* name : names) {
        CEntry* folder = name->GetParentEntry();
        if (!IsFolder(name) || IsDeletedName(name) || (name->GetAttributes() & AttrDeleted) || !folder
            || folder->GetId() != parent || WouldCycle(folder, entry))
            continue;
        const QString text = name->GetDisplayName();
        entry->ReplaceEntry(name);
        entry->StoreName(text.utf16(), text.size());
        entry->SetStateFlags(entry->GetStateFlags() & ~(CEntryUFS::StateMadeUpName | CEntryUnix::StateUnlinked));
        entry->SetAttributes(name->GetAttributes());
        m_scan->names.remove(h, name);
        delete name;
        return;
    }
}

void CVolumeUFS::ScanEnd(quint64, quint64*, quint64)
{
    if (!m_scan)
        return;
    for (auto it = m_scan->names.cbegin(); it != m_scan->names.cend(); ++it) {
        CEntryUFS* entry = m_scan->inodes.value(it.key());
        CEntryUFS* name = it.value();
        // Another live name of a live file that its first name placed: a hard
        // link, the same file under this name too.
        if (entry && entry->IsLinked() && !IsFolder(entry) && !IsFolder(name) && !IsDeletedName(name)
            && !((name->GetAttributes() | entry->GetAttributes()) & AttrDeleted)) {
            name->SetSize(entry->GetTotalSize());
            name->SetAttributes(entry->GetAttributes());
            name->SetStateFlags(entry->GetStateFlags());
            name->SetTimes(entry->GetRawTime(1), entry->GetRawTime(2), entry->GetRawTime(3));
            continue;
        }
        if (!entry || entry->IsLinked() || IsFolder(entry) != IsFolder(name))
            continue;
        CEntry* at = entry->GetParentEntry();
        CEntry* folder = name->GetParentEntry();
        if (at != m_scan->lostFolder && !(at && folder && at->GetId() == folder->GetId()))
            continue;
        const QString text = name->GetDisplayName();
        entry->StoreName(text.utf16(), text.size());
        entry->SetStateFlags(entry->GetStateFlags() & ~(CEntryUFS::StateMadeUpName | CEntryUnix::StateUnlinked));
        if (IsDeletedName(name))
            entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
    }
    m_scan->names.clear();
    m_scan->inodes.clear();
    CEntryUFS* lost = m_scan->lostFolder;
    if (lost && lost->GetChildCount() == 0) {
        if (CEntry* parent = lost->GetParentEntry())
            parent->RemoveChild(lost);
        m_scan->placeholders.remove(kLostFolderId);
        m_scan->lostFolder = nullptr;
        delete lost;
    }
}
