// The search of an Ext volume for deleted and lost entries. The steps walk the
// inode tables a group at a time and make an entry, named by its number, of
// every folder and regular-file inode, deleted or not; they read each folder's
// directory blocks for names. A live name is placed at once when its inode
// came earlier; the rest, and every name from the gaps, wait for the end,
// which names and places the numbered entries and gathers what no folder
// names under "! Lost & Found !".
// The journal is not read: a deleted inode keeps what its block map or extent
// tree still says.

#include "CEntryExt234.h"
#include "CVolumeExt234.h"
#include "ExtScanState.h"

#include "KernelEnums.h"
#include "Structures/ExtDirEntry.h"
#include "Structures/ExtInode.h"
#include "Volumes/CEntryHandle.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int kUnknownReadError = 13;
constexpr quint32 kDotRecord = 12;
constexpr int kScanStage = 4;
constexpr quint64 kLostFoundId = quint64(-5);
constexpr quint32 kLostFoundAttributes = 0xA0800010;
constexpr quint32 kLostFoundState = 0x2C8;
constexpr quint32 kPlaceholderFolderAttributes = 0x80000010;
constexpr quint32 kPlaceholderFileAttributes = 0x80000000;
constexpr quint32 kPlaceholderState = 0x406;
constexpr quint64 kFirstOrdinaryInode = 3;

const QString& LostFoundName()
{
    static const QString name = QStringLiteral("! Lost & Found !");
    return name;
}

// The entry with the id in a list sorted by id; null when there is none.
CEntryExt234* FindById(const QVector<CEntryExt234*>& list, quint64 id)
{
    auto at = std::lower_bound(list.begin(), list.end(), id,
                               [](CEntryExt234* entry, quint64 wanted) { return entry->GetId() < wanted; });
    return at != list.end() && (*at)->GetId() == id ? *at : nullptr;
}

// The numbered entry of the inode when no name has placed it yet.
CEntryExt234* FindUnlinked(const QVector<CEntryExt234*>& list, quint64 inode)
{
    CEntryExt234* entry = FindById(list, inode);
    return entry && !entry->IsLinked() ? entry : nullptr;
}

// Whether entry is folder or stands above it: putting it there would make a loop.
bool IsSelfOrAbove(CEntry* entry, CEntry* folder)
{
    for (CEntry* at = folder; at; at = at->GetParentEntry())
        if (at == entry)
            return true;
    return false;
}

} // namespace

void CVolumeExt234::ClearScanState()
{
    if (!m_scan)
        return;
    // Only entries outside the tree belong to the search; the rest go with
    // their folders.
    QVector<CEntry*> loose;
    for (const QVector<CEntryExt234*>* list : {&m_scan->folders, &m_scan->files})
        for (CEntryExt234* entry : *list)
            if (entry != m_rootEntry && !entry->GetParentEntry())
                loose.append(entry);
    if (m_scan->lostFound && !m_scan->lostFound->GetParentEntry())
        loose.append(m_scan->lostFound);
    m_scan.reset();
    qDeleteAll(loose);
}

bool CVolumeExt234::Remount()
{
    ClearScanState();
    return CVolumeXXX::Remount();
}

quint64 CVolumeExt234::ScanBegin(bool deep, int* stage, const QByteArray&)
{
    if (!m_codec)
        SetNameCodec(nullptr, 0);
    ClearScanState();
    if (stage)
        *stage = 0;
    if (!m_rootEntry)
        CreateRoot();
    m_rootEntry->ReleaseChildren();
    m_rootEntry->CreateChildList();

    const ExtGeometry& g = m_geometry;
    if (!m_descriptorHandle || !m_inodeTableHandle || g.descriptorSize < 32
        || m_descriptorHandle->GetSize() < g.descriptorSize || g.inodeSize < kExtInodeMinimum)
        return 0;
    if (!BuildStructureHandles() || !m_inodeTableHandle || !m_inodeBitmapHandle
        || m_inodeTableHandle->GetSize() < g.inodeSize)
        return 0;
    m_scan.reset(new ExtScanState);
    m_scan->deep = deep;
    m_scan->descriptorCount = quint32(m_descriptorHandle->GetSize() / g.descriptorSize);
    m_scan->lostFound = new CEntryExt234(kLostFoundId, this, nullptr, LostFoundName().utf16(), 0,
                                         CEntryExt234::NoStartBlock, kLostFoundAttributes, kLostFoundState);
    m_scan->lostFound->CreateChildList();
    // The inode tables cannot hold more inodes than fit on the storage.
    m_scan->total = qMin<quint64>(g.inodeCount, GetHeldBytes() / g.inodeSize);
    if (stage)
        *stage = kScanStage;
    return m_scan->total;
}

// One step covers the rest of the group the position lies in.
bool CVolumeExt234::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                             quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    *errorSector = 0;
    *errorCount = 0;
    *errorCode = 0;
    const quint64 total = m_scan ? m_scan->total : 0;
    if (position >= total) {
        *advance = 2;
        return true;
    }
    const ExtGeometry& g = m_geometry;
    const quint64 past = total + 2;
    if (!m_descriptorHandle || !m_inodeTableHandle || !m_inodeBitmapHandle || !m_volumeHandle || g.blockSize < 1024
        || HasZeroGeometry()) {
        Report(QStringLiteral("Volume is not accessible, critical params contain zeros: %1").arg(GeometryText()));
        *advance = past;
        return true;
    }
    if ((m_checks & ReadableChecks()) != ReadableChecks()) {
        Report(QStringLiteral("Volume is not accessible, step %1)").arg(position));
        *advance = past;
        return true;
    }
    // Neither check can pass at a later step: the search ends with one
    // message instead of one per inode.
    if (!m_scan->deep && (m_checks & ExtCheck::Root) != ExtCheck::Root) {
        Report(QStringLiteral("Root folder is not valid for the volume, step %1)").arg(position));
        *advance = past;
        return true;
    }
    const quint64 group = position / g.inodesPerGroup;
    if (group >= m_scan->descriptorCount) {
        Report(QStringLiteral("Invalid Group index, step %1 ").arg(position));
        *advance = past;
        return true;
    }
    ExtGroupInfo info;
    int status = DescriptorNotRead;
    const bool read = ReadGroupDescriptor(quint32(group), &info, &status);
    const quint64 end = (group + 1) * g.inodesPerGroup;
    *advance = end - position;
    if (!read || status != DescriptorValid || (info.validity & ExtGroupValid::InodesUnused))
        return true;
    for (quint64 at = position; at < qMin(end, total); ++at) {
        const quint64 inode = at + 1;
        if (inode == RootInode || inode >= g.firstInode)
            ScanInode(inode, quint32(group), info.inodeTable, folders, files);
    }
    return true;
}

bool CVolumeExt234::ScanInode(quint64 inode, quint32 group, quint64 tableBlock, quint64* folders, quint64* files)
{
    QByteArray& record = m_inodeScratch;
    ExtInode decoded;
    if (!ReadInode(inode, &record) || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded)) {
        Report(QStringLiteral("Error reading iNode %1, Group %2, Block %3 ").arg(inode).arg(group).arg(tableBlock));
        return false;
    }
    const bool folder = decoded.IsFolder();
    if ((!folder && !decoded.IsRegularFile()) || decoded.Size() > (m_geometry.blockCount - 1) * m_geometry.blockSize)
        return false;
    CEntryExt234* entry = nullptr;
    if (inode == RootInode) {
        entry = static_cast<CEntryExt234*>(m_rootEntry);
        ApplyScannedInode(entry, inode, decoded);
    } else {
        ushort name[CEntryUnix::PlaceholderUnits];
        CEntryUnix::PlaceholderName(folder ? "Folder" : "File", inode, name);
        entry = new CEntryExt234(inode, this, nullptr, name, 0, CEntryExt234::NoStartBlock, 0, 0);
        ApplyScannedInode(entry, inode, decoded);
        entry->SetStateFlags(entry->GetStateFlags() | CEntryUnix::StateUnlinked);
        if (quint64* counter = folder ? folders : files)
            ++*counter;
    }
    if (!folder) {
        m_scan->files.append(entry);
        return true;
    }
    m_scan->folders.append(entry);
    if (!entry->IsChildListRead())
        entry->CreateChildList();
    ScanFolderBlocks(entry, record, group);
    return true;
}

void CVolumeExt234::ApplyScannedInode(CEntryExt234* entry, quint64 inode, const ExtInode& decoded)
{
    const bool deleted = IsInodeFree(inode) || decoded.links == 0;
    quint32 attributes = deleted ? quint32(AttrDeleted) : 0;
    if (decoded.IsFolder())
        attributes |= AttrDirectory;
    if (decoded.flags & kExtInodeImmutable)
        attributes |= AttrReadOnly;
    if (decoded.flags & kExtInodeCompressed)
        attributes |= AttrCompressed;
    const qint64 start = GetStartBlock(inode, decoded);
    quint32 state = 0;
    if (start == CEntryExt234::NoStartBlock && !(m_geometry.version == 4 && IsInlineInode(decoded)))
        state |= CEntryExt234::StateNoStartBlock;
    if (!decoded.accessTime || !decoded.changeTime || !decoded.modificationTime)
        state |= CEntryExt234::StateTimeMissing;
    entry->SetSize(decoded.Size());
    entry->SetStartBlock(start);
    entry->SetAttributes(attributes);
    entry->SetStateFlags(state);
    entry->SetTimes(decoded.changeTime, decoded.deletionTime ? decoded.deletionTime : decoded.modificationTime,
                    decoded.accessTime);
}

void CVolumeExt234::ScanFolderBlocks(CEntryExt234* folder, const QByteArray& record, quint32 group)
{
    const quint32 blockSize = m_geometry.blockSize;
    CEntryHandle handle(this, 0);
    qint64 firstBlock = CEntryExt234::NoStartBlock;
    BuildDataRuns(folder->GetId(), record, &firstBlock, &handle);
    const quint64 bytes = handle.GetSize();
    const quint64 blocks = (bytes + blockSize - 1) / blockSize;
    if (blocks == 0 || firstBlock == CEntryExt234::NoStartBlock)
        return;
    QByteArray block(int(blockSize), '\0');
    for (quint64 i = 0; i < blocks; ++i) {
        const quint32 length = quint32(qMin<quint64>(blockSize, bytes - i * blockSize));
        if (length < blockSize)
            block.fill('\0');
        int error = 0;
        if (!handle.Read(i * blockSize, length, block.data(), &error)) {
            Report(QStringLiteral("Unable to get datarun for iNode %1, Group %2, (code: #%3)")
                       .arg(folder->GetId())
                       .arg(group)
                       .arg(error ? error : kUnknownReadError));
            continue;
        }
        ScanBlock(folder, block.constData(), blockSize, i == 0);
    }
}

// o walks the block; e is where the chain of record lengths expects the next
// live record. A deep walk steps over each name instead of its whole record,
// so it meets the names that deleting left in the gaps (off the chain).
void CVolumeExt234::ScanBlock(CEntryExt234* folder, const char* block, quint32 length, bool first)
{
    const ExtGeometry& g = m_geometry;
    const bool deep = m_scan->deep;
    const bool types = g.fileTypes;
    const bool folderDeleted = folder->GetAttributes() & AttrDeleted;
    quint32 o = 0, e = 0;
    while (o < length) {
        ExtDirEntry d;
        if (!Ext234_DecodeDirEntry(block, length, o, types, &d))
            break;
        if (d.nameLength == 0) {
            o += 4;
            continue;
        }
        const bool validLength = Ext234_IsValidRecordLength(d.recordLength, o, length);
        if (Ext234_IsDot(d) || Ext234_IsDotDot(d)) {
            ExtDirEntry parent;
            quint32 next = o + kDotRecord;
            if (first && Ext234_DecodeDirEntry(block, length, kDotRecord, types, &parent) && Ext234_IsDotDot(parent)
                && Ext234_IsValidRecordLength(parent.recordLength, kDotRecord, length)) {
                e = kDotRecord + parent.recordLength;
                next = deep ? 2 * kDotRecord : e;
            }
            // A copy of ".." further on must not send the walk back.
            o = next > o ? next : o + kDotRecord;
            continue;
        }
        const bool plausible = d.nameLength <= kExtMaxNameLength && d.nameFits;
        const bool clean = plausible && !memchr(d.name, 0, d.nameLength);
        const bool typeTaken = !types || d.fileType == kExtFileTypeRegular || d.fileType == kExtFileTypeFolder;
        const bool passes = deep ? plausible && d.name[0] != 0 : clean;
        if (d.inode <= g.inodeCount && validLength && plausible && passes && typeTaken) {
            ExtNameRecord r;
            r.folder = folder;
            r.inode = d.inode;
            r.flags = types ? d.fileType : 0;
            r.name = DecodeName(d.name, d.nameLength);
            const bool inRange = d.inode >= kFirstOrdinaryInode;
            if (o != e || !inRange)
                r.flags |= ExtNameRecord::OffChain;
            if (folderDeleted || !inRange)
                r.flags |= ExtNameRecord::Suspect;
            // A name from the gaps is an old one: the inode may live on under
            // another name that comes later, so it waits for the end.
            if ((r.flags & ExtNameRecord::Suspect)
                || ((r.flags & ExtNameRecord::OffChain) && r.inode != folder->GetId()))
                m_scan->deferred.push_back(std::move(r));
            else
                LinkNameRecord(r);
        }
        quint32 step = 4;
        if (!deep) {
            step = validLength ? d.recordLength : 4;
            e = o + step;
        } else if (validLength && clean) {
            // The chain of record lengths runs through records of every
            // type, taken or not.
            step = kExtDirEntryHead + ((d.nameLength + 3u) & ~3u);
            if (o == e && e != length)
                e = o + d.recordLength;
            if (o != e && e != 0 && o < e && e < o + step)
                step = e - o;
        }
        o += step;
    }
}

void CVolumeExt234::AddPlaceholder(CEntry* folder, const ExtNameRecord& record, bool asFolder)
{
    auto* entry = new CEntryExt234(record.inode, this, folder, record.name.utf16(), 0, CEntryExt234::NoStartBlock,
                                   asFolder ? kPlaceholderFolderAttributes : kPlaceholderFileAttributes,
                                   kPlaceholderState);
    (asFolder ? m_scan->placeholderFolders : m_scan->placeholderFiles).append(entry);
}

void CVolumeExt234::LinkNameRecord(ExtNameRecord& record)
{
    const quint64 folderId = record.folder->GetId();
    if (record.inode == folderId) {
        record.flags |= ExtNameRecord::NamesItself;
        return;
    }
    if (record.inode > folderId) {
        m_scan->deferred.push_back(record);
        return;
    }
    LinkDeferredNameRecord(record);
}

void CVolumeExt234::LinkDeferredNameRecord(ExtNameRecord& record)
{
    const bool typed = m_geometry.fileTypes;
    // Without types in the directory entries folders are tried first, and
    // stand-ins are files.
    const bool wantsFolder = typed && (record.flags & ExtNameRecord::Folder);
    CEntryExt234* entry = nullptr;
    if (record.inode >= kFirstOrdinaryInode && record.inode <= m_geometry.inodeCount) {
        if (typed)
            entry = FindUnlinked(wantsFolder ? m_scan->folders : m_scan->files, record.inode);
        else if (!(entry = FindUnlinked(m_scan->folders, record.inode)))
            entry = FindUnlinked(m_scan->files, record.inode);
    }
    if (entry && !IsSelfOrAbove(entry, record.folder)) {
        entry->SetFoundName(record.name);
        entry->MarkLinked();
        Ext234_AttachChild(record.folder, entry);
    } else if (IsStaleName(record)) {
    } else if (CEntryExt234* placed = PlacedFile(record)) {
        AddLink(record, placed);
    } else {
        AddPlaceholder(record.folder, record, wantsFolder);
    }
    record.folder = nullptr;
}

// The file entry of the name's inode when another name has placed it already:
// a file of several links. Folders have one name; a second one stays a stand-in.
CEntryExt234* CVolumeExt234::PlacedFile(const ExtNameRecord& record) const
{
    if (m_geometry.fileTypes && (record.flags & ExtNameRecord::Folder))
        return nullptr;
    if (record.inode < kFirstOrdinaryInode || record.inode > m_geometry.inodeCount)
        return nullptr;
    CEntryExt234* entry = FindById(m_scan->files, record.inode);
    return entry && entry->IsLinked() ? entry : nullptr;
}

// Another name of a placed file: an entry of its own with the same id and
// the file's data and state, live or deleted as the inode is, not a deleted
// stand-in without data.
void CVolumeExt234::AddLink(const ExtNameRecord& record, CEntryExt234* placed)
{
    auto* entry = new CEntryExt234(record.inode, this, record.folder, record.name.utf16(), 0,
                                   CEntryExt234::NoStartBlock, 0, 0);
    Ext234_CopyEntryData(entry, placed);
}

// An old name (from the gaps, or of a deleted folder) of an inode that lives
// on and has been placed by another name: the file was moved or renamed, and
// a deleted stand-in of it would only show the same file twice.
bool CVolumeExt234::IsStaleName(const ExtNameRecord& record) const
{
    if (!(record.flags & (ExtNameRecord::OffChain | ExtNameRecord::Suspect)))
        return false;
    const bool typed = m_geometry.fileTypes;
    CEntryExt234* entry = nullptr;
    if (!typed || (record.flags & ExtNameRecord::Folder))
        entry = FindById(m_scan->folders, record.inode);
    if (!entry && (!typed || !(record.flags & ExtNameRecord::Folder)))
        entry = FindById(m_scan->files, record.inode);
    return entry && entry->IsLinked() && !(entry->GetAttributes() & AttrDeleted);
}

void CVolumeExt234::ScanEnd(quint64, quint64*, quint64)
{
    if (!m_scan)
        m_scan.reset(new ExtScanState);
    if (!m_scan->lostFound) {
        m_scan->lostFound = new CEntryExt234(kLostFoundId, this, nullptr, LostFoundName().utf16(), 0,
                                             CEntryExt234::NoStartBlock, kLostFoundAttributes, kLostFoundState);
        m_scan->lostFound->CreateChildList();
    }
    // Names on the chain of live records first, then names from the gaps,
    // then those of deleted folders and odd inodes.
    auto place = [this](auto wanted) {
        for (ExtNameRecord& record : m_scan->deferred)
            if (record.folder && wanted(record.flags))
                LinkDeferredNameRecord(record);
    };
    place([](quint8 flags) { return !(flags & (ExtNameRecord::OffChain | ExtNameRecord::Suspect)); });
    place([](quint8 flags) { return !(flags & ExtNameRecord::Suspect); });
    place([](quint8) { return true; });
    std::stable_sort(m_scan->placeholderFolders.begin(), m_scan->placeholderFolders.end(), Ext234_LessByIdLiveFirst);
    std::stable_sort(m_scan->placeholderFiles.begin(), m_scan->placeholderFiles.end(), Ext234_LessByIdLiveFirst);
    MergeLeftovers();
    CEntryExt234* lostFound = m_scan->lostFound;
    m_scan.reset();
    if (lostFound->GetChildCount() == 0)
        delete lostFound;
    else
        Ext234_AttachChild(m_rootEntry, lostFound);
}

// Numbered entries that no name reached: a stand-in of the same inode takes
// their data, else they go to Lost & Found or, with nothing to show, away.
void CVolumeExt234::MergeLeftovers()
{
    CEntryExt234* lostFound = m_scan->lostFound;
    for (CEntryExt234* folder : m_scan->folders) {
        if (folder == m_rootEntry || folder->IsLinked())
            continue;
        CEntryExt234* standIn = FindById(m_scan->placeholderFolders, folder->GetId());
        const bool hasChildren = folder->GetChildCount() > 0;
        if (standIn && standIn->GetParentEntry() && !IsSelfOrAbove(folder, standIn)) {
            Ext234_CopyEntryData(standIn, folder);
            standIn->SetStateFlags(folder->GetStateFlags() & ~kPlaceholderState);
            if (hasChildren)
                standIn->TakeChildren(folder);
            delete folder;
        } else if (!standIn && !hasChildren) {
            delete folder;
        } else if (!folder->GetParentEntry()) {
            Ext234_AttachChild(lostFound, folder);
        }
    }
    for (CEntryExt234* file : m_scan->files) {
        if (file == m_rootEntry || file->IsLinked())
            continue;
        if (CEntryExt234* standIn = FindById(m_scan->placeholderFiles, file->GetId())) {
            Ext234_CopyEntryData(standIn, file);
            delete file;
        } else if (file->GetStateFlags() & CEntryExt234::StateNoStartBlock) {
            delete file;
        } else {
            Ext234_AttachChild(lostFound, file);
        }
    }
}

void CVolumeExt234::CountEntry(CEntry* entry, quint64 cluster)
{
    if (!entry || (entry->GetAttributes() & (AttrDirectory | AttrNotClustered)))
        return;
    if (auto* ext = dynamic_cast<CEntryExt234*>(entry))
        ext->SetStartBlock(qint64(quint32(cluster << GetClusterShift())));
}
