// Folders of an Ext volume: listing a folder's directory blocks into child
// entries, filling an entry from its inode, and the root check of the mount.
// Hashed folders keep their names in ordinary directory blocks (the index
// nodes look like one empty record), so every block is walked the same way,
// and the walk ends with the folder's blocks.

#include "CEntryExt234.h"
#include "CVolumeExt234.h"

#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Structures/ExtDirEntry.h"
#include "Structures/ExtInode.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

// Stands in when a read fails but leaves its error code at 0, so that a failure is not reported as
// code 0.
constexpr int kUnknownReadError = 13;
// The first block holds "." in a 12-byte record, then "..".
constexpr quint32 kDotRecord = 12;
// Bytes of the root folder's data that the mount check reads. Runs that cover less than this also
// cost the root its RootSize bit.
constexpr quint32 kRootDataCheck = 512;
// The mount's root check reads its inode through a page of the inode table,
// not the megabyte block that listing folders keeps.
constexpr quint8 kRootInodeShift = 12;
// An inline folder's first four bytes name its parent.
constexpr quint32 kInlineParentBytes = 4;

// Smallest shift whose power of two is not below size: 1024 gives 10, 4096 gives 12, and 1500
// rounds up to 11. Sizes 0 and 1 give 0. The limit of 31 keeps the shift of a 32-bit value
// defined.
quint8 ShiftOf(quint32 size)
{
    quint8 shift = 0;
    while (shift < 31 && (1u << shift) < size)
        ++shift;
    return shift;
}

} // namespace

// Some of these fields are divisors in the folder and run code, so this test has to come before
// any arithmetic on the geometry.
bool CVolumeExt234::HasZeroGeometry() const
{
    const ExtGeometry& g = m_geometry;
    return !g.blockSize || !g.blocksPerGroup || !g.blockCount || !g.inodeSize || !g.inodesPerGroup || !g.inodeCount;
}

// Lists the same six fields in the same order as HasZeroGeometry tests them, so the message shows
// which one was zero.
QString CVolumeExt234::GeometryText() const
{
    const ExtGeometry& g = m_geometry;
    return QStringLiteral("b_size: %1, b_p_g: %2, b_count: %3, i_size: %4, i_p_g: %5, i_count: %6")
        .arg(g.blockSize)
        .arg(g.blocksPerGroup)
        .arg(g.blockCount)
        .arg(g.inodeSize)
        .arg(g.inodesPerGroup)
        .arg(g.inodeCount);
}

// The entry is changed only after the record has been read, decoded and its size accepted; on
// false it keeps its former values. The shared record buffer is overwritten by the next call, so
// nothing may hold on to it across calls.
bool CVolumeExt234::FillEntryFromInode(CEntryExt234* entry)
{
    // Called once per listed name: the record buffer is kept between calls.
    QByteArray& record = m_inodeScratch;
    ExtInode decoded;
    const quint64 id = entry->GetId();
    if (!ReadInode(id, &record) || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded))
        return false;
    // Either sign is enough: a clear bit in the inode bitmap, or a record that no name links to
    // any more.
    const bool deleted = IsInodeFree(id) || decoded.links == 0;
    const quint64 size = decoded.Size();
    // The division drops a partial block, so on a volume of 1000 blocks of 4096 bytes a size of up
    // to 4100095 still passes and 4100096 is refused.
    if (!m_geometry.blockSize || size / m_geometry.blockSize > m_geometry.blockCount)
        return false;
    const qint64 start = GetStartBlock(id, decoded);
    quint32 state = start == CEntryExt234::NoStartBlock ? CEntryExt234::StateNoStartBlock : 0;
    if (!decoded.accessTime || !decoded.changeTime || !decoded.modificationTime)
        state |= CEntryExt234::StateTimeMissing;
    entry->SetSize(size);
    entry->SetStartBlock(start);
    entry->SetAttributes((deleted ? quint32(AttrDeleted) : 0) | (decoded.IsFolder() ? quint32(AttrDirectory) : 0));
    entry->SetStateFlags(state);
    // A deletion time, when there is one, takes the place of the modification time.
    entry->SetTimes(decoded.changeTime, decoded.deletionTime ? decoded.deletionTime : decoded.modificationTime,
                    decoded.accessTime);
    return true;
}

// The result does not tell whether the listing worked: it is true for a regular file, and false
// both for a refused folder and for one that was listed. Refusals leave error at 0; a directory
// block that cannot be read sets it, and with several such blocks the last code stays.
bool CVolumeExt234::ReadDirectory(CEntry* folder, quint32* error)
{
    if (error)
        *error = 0;
    const ExtGeometry& g = m_geometry;
    const quint64 inode = folder ? folder->GetId() : 0;
    if (HasZeroGeometry()) {
        Report(QStringLiteral("Volume is not accessible, critical params contain zeros: inode_ind:%1 %2")
                   .arg(inode)
                   .arg(GeometryText()));
        return false;
    }
    // Compares with the whole mask, because a single missing check bit is enough to refuse the
    // folder.
    if ((m_checks & ReadableChecks()) != ReadableChecks()) {
        Report(QStringLiteral("Volume is not accessible"));
        return false;
    }
    if ((m_checks & ExtCheck::Root) != ExtCheck::Root) {
        Report(QStringLiteral("Root folder is not valid for the volume"));
        return false;
    }
    // Inode numbers start at 1: with 8192 inodes per group, inode 8192 is the last of group 0 and
    // 8193 the first of group 1. Inode 0 is kept out of the subtraction, which would wrap.
    const quint64 group = inode ? (inode - 1) / g.inodesPerGroup : 0;
    if (inode == 0 || group >= GetGroupCount()) {
        Report(QStringLiteral("Invalid Group index, Inode Index %1 ").arg(inode));
        return false;
    }
    auto* entry = dynamic_cast<CEntryExt234*>(folder);
    // A buffer of its own, not m_inodeScratch: listing fills a child entry per name and overwrites
    // the scratch record, while this one is still needed for the runs and the inline tail.
    QByteArray record;
    ExtInode decoded;
    if (!entry || !FillEntryFromInode(entry) || !ReadInode(inode, &record)
        || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded))
        return false;
    if (decoded.IsRegularFile())
        return true;

    ChildIndex index;
    // Children that are already there enter the index first, so that listing the folder again can
    // recognise them.
    for (int i = 0; folder->IsChildListRead() && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        index.insert(child->GetId(), child);
    }
    if (IsInlineInode(decoded)) {
        if (IsListedHere(folder, ByteReader(decoded.blockBytes, kInlineParentBytes).LE32(0)))
            ListInlineFolder(folder, record, decoded, &index);
        return false;
    }

    CEntryHandle handle(this, 0);
    // Whole blocks, one read each.
    handle.SetBlockShift(ShiftOf(g.blockSize));
    qint64 firstBlock = CEntryExt234::NoStartBlock;
    BuildDataRuns(inode, record, &firstBlock, &handle);
    const quint64 blocks = handle.GetSize() / g.blockSize;
    // When the runs cannot be built the handle stays empty, so the flags of BuildDataRuns need no
    // look here. A folder whose first block is a hole stops here too.
    if (blocks == 0 || firstBlock == CEntryExt234::NoStartBlock)
        return false;
    // Room for the names the blocks can hold at about 16 bytes a record.
    index.reserve(int(qMin<quint64>(blocks * g.blockSize / 16, 1u << 20)));
    QByteArray block(int(g.blockSize), '\0');
    ExtDirEntry dotDot;
    int headError = 0;
    // The parent is taken from the ".." record on disk at offset 12, not from the entry tree. If
    // the block cannot be read or the record is something else, 0 is passed on, which is no inode
    // number, so only a folder without a parent entry is still listed.
    const bool named = handle.Read(0, g.blockSize, block.data(), &headError)
                       && Ext234_DecodeDirEntry(block.constData(), g.blockSize, kDotRecord, g.fileTypes, &dotDot)
                       && Ext234_IsDotDot(dotDot);
    if (!IsListedHere(folder, named ? dotDot.inode : 0))
        return false;
    for (quint64 i = 0; i < blocks; ++i) {
        int readError = 0;
        if (!handle.Read(i * g.blockSize, g.blockSize, block.data(), &readError)) {
            const int code = readError ? readError : kUnknownReadError;
            Report(QStringLiteral("Unable to get datarun for iNode %1, Group %2, (code: #%3)")
                       .arg(inode)
                       .arg(group)
                       .arg(code));
            if (error)
                *error = quint32(code);
            // One unreadable block costs its own names only; the blocks after it are still listed.
            continue;
        }
        ListBlock(folder, block.constData(), g.blockSize, i == 0, &index);
    }
    return false;
}

// An inline folder has no "." and "..": after its parent's number come
// records in the rest of i_block, and more in the "system.data" attribute.
void CVolumeExt234::ListInlineFolder(CEntry* folder, const QByteArray& record, const ExtInode& decoded,
                                     ChildIndex* index)
{
    ListBlock(folder, decoded.blockBytes + kInlineParentBytes, kExtInodeBlockBytes - kInlineParentBytes, false,
              index);
    quint32 offset = 0, length = 0;
    if (Ext234_FindInlineDataTail(record.constData(), quint32(record.size()), &offset, &length))
        ListBlock(folder, record.constData() + offset, length, false, index);
}

// A folder's ".." names its one parent. Names that link it under another
// folder, or a second name beside the one already listed, would repeat its
// tree under each of them: they show the folder without its contents.
bool CVolumeExt234::IsListedHere(CEntry* folder, quint64 namedParent)
{
    // The root has no parent entry and so nothing to be compared with.
    CEntry* parent = folder->GetParentEntry();
    if (!parent)
        return true;
    if (namedParent != parent->GetId()) {
        Report(QStringLiteral("Folder #%1 found in folder #%2 names #%3 as its parent: not listed there")
                   .arg(folder->GetId())
                   .arg(parent->GetId())
                   .arg(namedParent));
        return false;
    }
    // Whichever of two names in the same parent has its child list read first keeps the contents;
    // the other finds it here and is refused.
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        auto* other = static_cast<CEntry*>(parent->GetChild(i));
        if (other != folder && other->GetId() == folder->GetId() && other->IsChildListRead()) {
            Report(QStringLiteral("Folder #%1 is listed under another name in folder #%2")
                       .arg(folder->GetId())
                       .arg(parent->GetId()));
            return false;
        }
    }
    return true;
}

// Walks the records from offset 0 and turns accepted names into child entries. A damaged record
// does not end the walk: it goes on a few bytes later and looks for the next sound one, so names
// behind the damage are still found.
void CVolumeExt234::ListBlock(CEntry* folder, const char* block, quint32 length, bool first, ChildIndex* index)
{
    const bool types = m_geometry.fileTypes;
    for (quint32 o = 0; o < length;) {
        ExtDirEntry e;
        if (!Ext234_DecodeDirEntry(block, length, o, types, &e))
            break;
        const bool validLength = Ext234_IsValidRecordLength(e.recordLength, o, length);
        // Directory records start on 4-byte boundaries, so after a length that cannot be trusted
        // the next possible start is 4 bytes on.
        const quint32 next = validLength ? e.recordLength : 4;
        // An empty record (a hashed folder's index node, a checksum tail)
        // holds no name: step over all of it.
        if (e.nameLength == 0) {
            o += next;
            continue;
        }
        if (Ext234_IsDot(e) || Ext234_IsDotDot(e)) {
            // In a hashed folder's first block the ".." record spans the rest of the block, with
            // the index inside it: at 4096 bytes its length is 4084, and 12 + 4084 ends the walk.
            // Stepping only 12 bytes there would read index data as names. Anywhere else a dot
            // record counts as 12 bytes, so that names behind it are seen.
            o = (Ext234_IsDotDot(e) && first && o == kDotRecord && validLength) ? kDotRecord + e.recordLength
                                                                       : o + kDotRecord;
            continue;
        }
        // Where the volume records file types, only regular files and folders become entries;
        // links, devices and sockets are passed over. Without that feature the type is not tested.
        const bool accepted = e.inode <= m_geometry.inodeCount && validLength && e.nameLength <= kExtMaxNameLength
                              && e.nameFits && !memchr(e.name, 0, e.nameLength)
                              && (!types || e.fileType == kExtFileTypeRegular || e.fileType == kExtFileTypeFolder);
        if (!accepted) {
            o += next;
            continue;
        }
        const QString name = DecodeName(e.name, e.nameLength);
        auto* child = new CEntryExt234(e.inode, this, nullptr, name.utf16(), 0, CEntryExt234::NoStartBlock, 0, 0);
        const bool filled = FillEntryFromInode(child);
        // This only reports the loop; the child still goes on to AttachUniqueChild.
        if (filled && CEntryExt234::LeadsBackUp(folder, child))
            Report(QStringLiteral("Folder #%1: the name \"%2\" leads back to folder #%3 above it")
                       .arg(folder->GetId())
                       .arg(name)
                       .arg(e.inode));
        // The child belongs to this method until it is attached; one that was not filled or not
        // accepted has to be deleted here.
        if (!filled || !CEntryExt234::AttachUniqueChild(folder, child, index))
            delete child;
        // An accepted record has a valid length, so it can be used without the 4-byte fallback.
        o += e.recordLength;
    }
}

// The findings go into the check word, not into the result: true means only that the inode, and
// the data if its first block lies inside the volume, could be read. A root with missing bits
// therefore still returns true.
bool CVolumeExt234::CheckRootFolder()
{
    const ExtGeometry& g = m_geometry;
    if (!m_descriptorHandle || !m_volumeHandle || !m_inodeTableHandle || !m_inodeBitmapHandle
        || g.inodeSize < kExtInodeMinimum || g.blockSize < 1024 || GetGroupCount() == 0
        || m_descriptorHandle->GetSize() < 32 || m_inodeTableHandle->GetSize() < g.inodeSize)
        return false;
    QByteArray record;
    ExtInode decoded;
    const quint8 shift = m_inodeTableHandle->GetBlockShift();
    m_inodeTableHandle->SetBlockShift(kRootInodeShift);
    const bool read = ReadInode(RootInode, &record);
    // Restored before the result is tested, so that the early return cannot leave the table handle
    // with small pages.
    m_inodeTableHandle->SetBlockShift(shift);
    if (!read || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded)
        || decoded.mode == 0xFFFF) {
        Report(QStringLiteral("Error reading Root area (#%1)").arg(0));
        return false;
    }
    CEntryHandle handle(this, 0);
    qint64 firstBlock = CEntryExt234::NoStartBlock;
    const quint64 flags = BuildDataRuns(RootInode, record, &firstBlock, &handle);
    m_checks |= flags & (ExtCheck::RootSize | ExtCheck::RootIsFolder);
    // A plausible size in the inode is not enough: if the runs failed or map less than 512 bytes,
    // the bit just set is taken back.
    if (handle.GetSize() < kRootDataCheck)
        m_checks &= ~ExtCheck::RootSize;
    // The signed test comes first, since -1 for "no block" would turn into a huge number in the
    // cast.
    const bool firstInside = firstBlock > 0 && quint64(firstBlock) < g.blockCount;
    if (firstInside)
        m_checks |= ExtCheck::RootFirstBlock;
    QVector<quint64> starts, lengths;
    handle.GetByteRuns(&starts, &lengths);
    bool runsInside = true;
    // The marker for a hole is no position, so it is ruled out before the start offset is
    // subtracted.
    for (quint64 start : starts)
        runsInside = runsInside && start != CEntryHandle::SparseStart
                     && (start - m_startOffset) / g.blockSize < g.blockCount;
    if (runsInside)
        m_checks |= ExtCheck::RootRuns;
    if (!firstInside)
        return true;
    char data[kRootDataCheck];
    int error = 0;
    if (!handle.Read(0, kRootDataCheck, data, &error)) {
        Report(QStringLiteral("Error reading Root Dir area (#%1)").arg(error ? error : kUnknownReadError));
        return false;
    }
    ExtDirEntry dot;
    // A sound root begins with a 12-byte "." record that names inode 2 itself.
    if (Ext234_DecodeDirEntry(data, kRootDataCheck, 0, g.fileTypes, &dot) && dot.inode == RootInode
        && dot.recordLength == kDotRecord && Ext234_IsDot(dot))
        m_checks |= ExtCheck::RootDot;
    return true;
}
