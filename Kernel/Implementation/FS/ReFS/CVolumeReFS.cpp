/*
 * Mounts a ReFS volume, answers questions about its clusters and boot records, and guards it
 * against writes. Mount runs in a fixed order: boot sector, superblocks, checkpoint, table
 * references, tables, allocation map. Later steps rely on members set by earlier ones, above all
 * m_bootSector, which decides the version, and the cluster shift. On version 3, cluster numbers
 * pass through TranslateCluster, which changes nothing until the container table and fixed bands
 * are filled. Steps record success as bits in m_checksPassed, from which ComputeQualityGrade
 * derives the rating. Writes are refused except through WriteFileData, which goes straight to the
 * base class.
 */
#include "CVolumeReFS.h"

#include "CEntryReFS.h"
#include "CDevice.h"
#include "CPartition.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "cRoot.h"
#include "Core/cKernelRoot.h"
#include "Structures/ByteReader.h"

#include <cstring>

namespace {

// The bits a version 1 mount can earn: the header's flags from 0x001 to 0x400 add up to 0x7FF, and
// leaving out ContainersFound (0x020) gives 0x7DF. Mount adds that bit for version 3.
constexpr quint64 kChecksV1 = 0x7DF;

} // namespace

// The boot sector buffer has its 512 bytes from the start because IsVersion3 indexes byte 0x28
// without a length check. While it is zeroed, the volume counts as not version 3.
CVolumeReFS::CVolumeReFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsReFS)), m_bootSector(512, '\0')
{
}

// Found on a device by the raw scan: the sector size is the device's; Mount
// reads the rest.
CVolumeReFS::CVolumeReFS(CDevice* device, quint64 firstSector, quint64 sectorCount)
    : CVolumeXXX(device, firstSector, sectorCount, FsReFS, QString(),
                 quint8(GetLog2(device ? device->GetSectorSize() : 512)), 0, 0),
      m_bootSector(512, '\0')
{
}

CVolumeReFS::~CVolumeReFS() = default;

void CVolumeReFS::Report(const QString& text)
{
    // Without a kernel root there is nobody to send the message to, so it is dropped.
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

// ---- Writes ----

void CVolumeReFS::RefuseWrite(const QString& what, const QString& why, int* error)
{
    // The error code is optional, but the message is sent either way.
    if (error)
        *error = ErrorWriteProtect;
    // Both texts go into one arg call, which fills the markers in a single pass, so a percent sign
    // inside the first text is not taken for a marker.
    Report(QStringLiteral("Writing %1 is refused: %2").arg(what, why));
}

namespace {

QString MetadataReason()
{
    return QStringLiteral("ReFS metadata is copy-on-write and checksummed, so it is never changed in place; only "
                          "the data of a file without an integrity stream is written");
}

} // namespace

bool CVolumeReFS::WriteBytes(quint64, quint32, const char*, int* error)
{
    // Nothing is written and the arguments are ignored. The volume-level write calls fail here,
    // before the storage is reached.
    RefuseWrite(QStringLiteral("to the volume"), MetadataReason(), error);
    return false;
}

bool CVolumeReFS::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    // Reads pass through unchanged; a write stops here. WriteFileData must therefore name the base
    // class version explicitly, or its own writes would be refused too.
    if (read)
        return CVolumeXXX::TransferSectors(read, sector, count, buffer, error);
    RefuseWrite(QStringLiteral("to the volume"), MetadataReason(), error);
    return false;
}

// A sector the bytes cover only in part keeps the rest of what it holds on disk.
bool CVolumeReFS::WriteFileData(quint64 offset, quint32 length, const char* buffer, int* error)
{
    *error = 0;
    // An empty write succeeds without touching the disk.
    if (length == 0)
        return true;
    const quint64 sectorSize = GetSectorSize();
    const quint64 first = offset / sectorSize;
    // Rounded up to the sector after the last byte. With 512-byte sectors, offset 1000 and length
    // 100 give first = 1 and end = 1611 / 512 = 3, so count is 2 and head is 1000 - 512 = 488.
    const quint64 end = (offset + length + sectorSize - 1) / sectorSize;
    // The 1 GiB limit keeps the buffer size below within an int, and the range must end inside the
    // volume.
    if (end > m_totalSectors || end - first > (quint64(1) << 30) / sectorSize) {
        *error = ErrorInvalidParameter;
        return false;
    }
    const quint32 count = quint32(end - first);
    const quint64 head = offset - first * sectorSize;
    QByteArray sectors(int(count * sectorSize), '\0');
    // The first sector is read when the data starts inside it, so that the bytes before the data
    // survive the write.
    if (head != 0 && !CVolumeXXX::TransferSectors(true, first, 1, sectors.data(), error))
        return false;
    // The last sector is read when the data ends inside it. If it is also the first sector and
    // head is not zero, it has already been read above. In the example 1100 % 512 = 76 and count
    // is 2, so sector 2 is read as well.
    if ((offset + length) % sectorSize != 0 && (count > 1 || head == 0)
        && !CVolumeXXX::TransferSectors(true, end - 1, 1, sectors.data() + (count - 1) * sectorSize, error))
        return false;
    // This must follow both reads, which would otherwise overwrite the new bytes with the old
    // ones.
    memcpy(sectors.data() + head, buffer, length);
    const bool ok = CVolumeXXX::TransferSectors(false, first, count, sectors.data(), error);
    // The cached sectors are dropped even when the write failed, since part of it may have reached
    // the disk.
    Cache()->Invalidate(first, count);
    return ok;
}

// ---- Pages ----

quint64 CVolumeReFS::TranslateCluster(quint64 cluster) const
{
    // Both tables are needed to translate. While either is empty, as in the first pass over a
    // checkpoint, numbers come back unchanged.
    if (m_containerTable.isEmpty() || m_fixedBands.isEmpty())
        return cluster;
    // A cluster in the window of a fixed band keeps its number, whether or not the band's ranges
    // mark it as used. The subtraction avoids an overflow of first plus count.
    for (const CExtentList& band : m_fixedBands)
        if (cluster >= band.GetFirst() && cluster - band.GetFirst() < band.GetCount())
            return cluster;
    // Entry 0 holds the number of clusters per container; the entries after it are container
    // starts.
    const quint64 perContainer = m_containerTable.first();
    if (perContainer == 0)
        return cluster;
    // Halving the quotient gives the container index. With 16384 clusters per container, cluster
    // 100000 gives 100000 / 16384 = 6, so k = 3 and r = 100000 - 98304 = 1696; the result is entry
    // 2 plus 1696.
    const quint64 k = (cluster / perContainer) >> 1;
    // An index below 2 would lead to entry 0, which is a size and not a start, and one above the
    // table's size would run past its end. Such numbers stay as they are.
    const quint64 r = cluster % perContainer;
    if (k < 2 || k > quint64(m_containerTable.size()))
        return cluster;
    return m_containerTable.at(int(k - 1)) + r;
}

// Translates the four cluster numbers of a page reference one by one, since the parts of a page
// need not lie next to each other.
void CVolumeReFS::TranslatePageRef(const quint64 in[4], quint64 out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = TranslateCluster(in[i]);
}

// Reads one page into the buffer, which grows if it is too small but never shrinks. Version 1
// takes address[0] as a block number; version 3 takes one or four cluster numbers and joins their
// contents in order. The addresses are used as given, so the caller translates them first where
// that is needed.
bool CVolumeReFS::ReadPage(const quint64 address[4], QByteArray* buffer, int* error)
{
    *error = 0;
    const quint32 needed = ReFS_PageBufferSize(ClusterBytes());
    if (buffer->size() < int(needed))
        buffer->resize(int(needed));
    if (!IsVersion3()) {
        memset(buffer->data(), 0, ReFS::BlockV1);
        const quint32 sectorSize = GetSectorSize();
        const quint64 sector = address[0] * (ReFS::BlockV1 / sectorSize);
        // The first test rejects block numbers so large that the multiplication above could wrap;
        // the second makes sure that the whole block lies inside the volume.
        if (address[0] > m_totalSectors / (ReFS::BlockV1 / sectorSize) || sector + ReFS::BlockV1 / sectorSize > m_totalSectors) {
            *error = ErrorInvalidParameter;
            return false;
        }
        return ReadSectors(sector, ReFS::BlockV1 / sectorSize, buffer->data(), error);
    }
    const quint32 cluster = ClusterBytes();
    // A zero second address means that the page is a single cluster; otherwise the four parts are
    // read.
    const int parts = address[1] ? 4 : 1;
    memset(buffer->data(), 0, size_t(cluster) * parts);
    for (int i = 0; i < parts; ++i) {
        if (address[i] > m_lastCluster) {
            *error = ErrorInvalidParameter;
            return false;
        }
        if (!ReadCluster(address[i], buffer->data() + size_t(cluster) * i, error))
            return false;
    }
    return true;
}

// Roughly how many pages fit on the volume. The added one keeps the result above zero even for a
// tiny volume.
quint64 CVolumeReFS::PageBudget() const
{
    const quint64 page = IsVersion3() ? ReFS_PageSizeV3(ClusterBytes()) : ReFS::BlockV1;
    return (m_totalSectors << m_sectorShift) / page + 1;
}

// Reads a superblock or checkpoint page by its first address alone; the zeros behind it make
// ReadPage take a single cluster on version 3. The page is zeroed at full size first, so nothing
// from an earlier read remains in it.
bool CVolumeReFS::ReadMetadataPage(quint64 address, QByteArray* page)
{
    const quint64 addresses[4] = {address, 0, 0, 0};
    int error = 0;
    page->fill('\0', int(ReFS_PageBufferSize(ClusterBytes())));
    return ReadPage(addresses, page, &error);
}

// ---- Mount ----

bool CVolumeReFS::ReadBootSectors()
{
    // A boot sector must name the sector size of what holds the volume, so the partition's size is
    // used where there is one.
    const quint32 parentSectorSize = m_partition ? m_partition->GetSectorSize() : GetSectorSize();
    auto valid = [&](const QByteArray& sector) {
        return ByteReader(sector).LE32(0x20) == parentSectorSize && ReFS_IsValidBootSector(sector.constData(), 0);
    };
    int error = 0;
    QByteArray copy(512, '\0');
    // A boot sector that cannot be read or is invalid is zeroed, so that no later step takes
    // values from it.
    if (!ReadBytes(0, 512, m_bootSector.data(), &error)) {
        Report(QStringLiteral("Error reading BOOT sector"));
        m_bootSector.fill('\0');
    } else if (!valid(m_bootSector)) {
        Report(QStringLiteral("Invalid BOOT sector"));
        m_bootSector.fill('\0');
    } else {
        m_checksPassed |= BootValid;
        const quint64 count = ByteReader(m_bootSector).LE64(0x18);
        // The field at 0x18 is the sector count, and the copy lies in the last sector: 1000
        // sectors of 512 bytes put it at 999 * 512 = 511488.
        m_backupBootOffset = (count - 1) * GetSectorSize();
        // Zero stands for "no copy known" and starts the search below, so a valid primary whose
        // copy fails at this place also leads there.
        if (!ReadBytes(m_backupBootOffset, 512, copy.data(), &error) || !valid(copy))
            m_backupBootOffset = 0;
    }
    // Without a valid primary the copy is sought in the last sector of what
    // holds the volume: its partition, or for a found volume its own range.
    if (m_backupBootOffset == 0 && m_partition)
        m_backupBootOffset = (m_partition->GetTotalSectors() - 1) * quint64(m_partition->GetSectorSize());
    else if (m_backupBootOffset == 0 && m_totalSectors > 1)
        m_backupBootOffset = (m_totalSectors - 1) * quint64(GetSectorSize());
    if (!ReadBytes(m_backupBootOffset, 512, copy.data(), &error)) {
        Report(QStringLiteral("Error reading copy of BOOT sector"));
        m_backupBootOffset = 0;
    } else if (!valid(copy)) {
        Report(QStringLiteral("Invalid copy of BOOT sector"));
        m_backupBootOffset = 0;
    } else {
        m_checksPassed |= CopyValid;
    }
    // One valid sector is enough to go on; with none, Mount gives the volume up.
    if (!(m_checksPassed & (BootValid | CopyValid)))
        return false;
    if ((m_checksPassed & BootValid) && (m_checksPassed & CopyValid)) {
        if (copy == m_bootSector)
            m_checksPassed |= BootsIdentical;
    } else if (m_checksPassed & CopyValid) {
        // The copy takes the primary's place, so that the version and the geometry can be read
        // from m_bootSector as usual. BootValid stays unset, which lowers the rating.
        m_bootSector = copy;
    }
    return true;
}

// Tries up to three superblocks and returns the checkpoint addresses of the first valid one, or an
// empty list. On version 3 it also sets the volume signature.
QVector<quint64> CVolumeReFS::FindCheckpoints(QByteArray* work)
{
    const bool v3 = IsVersion3();
    // Superblock addresses count clusters on version 3 and blocks on version 1.
    const quint64 units = v3 ? m_totalSectors >> m_clusterShift : m_totalSectors / (ReFS::BlockV1 >> m_sectorShift);
    QVector<quint64> checkpoints;
    for (int i = 0; i < 3; ++i) {
        // One superblock is near the start and two are near the end: with 1000 units the addresses
        // are 30, 997 and 998.
        const quint64 address = i == 0 ? 30 : units - (i == 1 ? 3 : 2);
        if (!ReadMetadataPage(address, work)) {
            Report(QStringLiteral("Error reading SUPB #%1").arg(i));
            continue;
        }
        // The signature is set before the superblock is parsed, because the parser gets this
        // volume as its page source and can ask it for the signature.
        if (v3 && m_volumeSignature == 0)
            m_volumeSignature = ByteReader(*work).LE32(0x0C);
        const bool ok = v3 ? ReFS_ParseSuperblockV3(*work, this, address, &checkpoints)
                           : ReFS_ParseSuperblockV1(*work, this, address, &checkpoints);
        if (ok)
            break;
        Report(QStringLiteral("Invalid SUPB #%1").arg(i));
        // Whatever a failed superblock left behind is dropped, so the next one starts with an
        // empty list and supplies its own signature.
        checkpoints.clear();
        m_volumeSignature = 0;
    }
    return checkpoints;
}

// Version 3: the container table and the fixed bands come from the raw pages
// behind the checkpoint; then the references are taken again, translated.
bool CVolumeReFS::UseCheckpoint(const QByteArray& page, quint64 address, int index)
{
    // Version 1 addresses need no translation, so the references already parsed stand.
    if (!IsVersion3())
        return true;
    QVector<ReFSBitmapRow> flat;
    QByteArray work;
    for (const ReFSTableRef& ref : QVector<ReFSTableRef>(m_tableRefs)) {
        // Later references need no look once both tables are there.
        if (!m_fixedBands.isEmpty() && !m_containerTable.isEmpty())
            break;
        int error = 0;
        work.fill('\0', int(ReFS_PageBufferSize(ClusterBytes())));
        if (!ReadPage(ref.address, &work, &error))
            continue;
        // Table 0x0C is a stand-by that is read only while no container table has been obtained.
        if (ref.tableId == 0x0B || (ref.tableId == 0x0C && m_containerTable.isEmpty())) {
            if (!ReFS_ReadContainerTable(work, this, ref.address[0], ref.checksum, &m_containerTable))
                m_containerTable.clear();
        } else if (ref.tableId == 0x22) {
            if (!ReFS_ReadBitmapTable(work, this, ref.address[0], ref.checksum, m_lastCluster + 1, &flat))
                flat.clear();
            for (const ReFSBitmapRow& row : flat) {
                CExtentList band(row.first, row.count);
                // A free count of 0 means that the whole band is in use. A count equal to the
                // band's size, or 0xFFFF, adds no ranges; anything else is settled by the bitmap.
                // The band's window is kept in each case, and that is what TranslateCluster tests.
                if (row.freeCount == 0)
                    band.Add(row.first, row.count);
                else if (row.freeCount != row.count && row.freeCount != 0xFFFF)
                    band.AddBitmapRuns(row.first, row.count, 0, row.bitmap);
                m_fixedBands.append(band);
            }
        }
    }
    if (m_fixedBands.isEmpty()) {
        // The arg calls fill the lowest marker first, so the index goes to %2 and the name to %3.
        Report(QStringLiteral("Not found %3 in CHKP #%2").arg(index).arg(QStringLiteral("$Flat Bitmap")));
        // An empty reference list is what tells Mount to try the next checkpoint. The container
        // table is cleared as well, so that the next one is parsed untranslated again.
        m_tableRefs.clear();
        m_containerTable.clear();
        return false;
    }
    if (m_containerTable.isEmpty()) {
        Report(QStringLiteral("Not found %3 in CHKP #%2").arg(index).arg(QStringLiteral("$Chunks")));
        m_tableRefs.clear();
        m_fixedBands.clear();
        return false;
    }
    // With both tables filled, TranslateCluster now takes effect, which it did not when Mount
    // parsed this page the first time.
    if (!ReFS_ParseCheckpointV3(page, this, address, &m_tableRefs)) {
        m_tableRefs.clear();
        m_containerTable.clear();
        m_fixedBands.clear();
        return false;
    }
    // Kept for Mount, which uses these rows as the third bitmap list.
    m_flatRows = flat;
    return true;
}

void CVolumeReFS::AddFolderEntry(quint64 id, const QString& name, bool root)
{
    auto* entry = new CEntryReFS(id, this, nullptr, name, 0, AttrNotPublic | AttrDirectory);
    if (root)
        SetRootEntry(entry);
    AddMetadataEntry(entry);
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
}

void CVolumeReFS::MakeProvisionalRoot()
{
    auto* root = new CEntryReFS(0, this, nullptr, QStringLiteral("VirtRoot"), 0, AttrNotPublic | AttrDirectory);
    // It has no table to read: its children are only what a search files in it.
    root->CreateChildList();
    // Not in the folder list and not announced: the volume owns it as its root.
    SetRootEntry(root);
    // The flag makes ReadTables hand a root record to TakeRootRecord; the ordinary branch would
    // pass it over because a root entry already exists.
    m_provisionalRoot = true;
}

// The root folder's record becomes the root even when its table cannot be
// read; only a read table counts as the root found.
void CVolumeReFS::TakeRootRecord(const QByteArray& page, quint64 expected, quint64 checksum)
{
    CEntry* provisional = GetRootEntry();
    // The volume lets go of the provisional root before it is deleted, so it does not keep a
    // pointer to a freed entry.
    SetRootEntry(nullptr);
    m_provisionalRoot = false;
    delete provisional;
    auto* entry = new CEntryReFS(0x600, this, nullptr, QStringLiteral("$Root"), 0, AttrNotPublic | AttrDirectory);
    SetRootEntry(entry);
    AddMetadataEntry(entry);
    QVector<int> skipped;
    const bool read = IsVersion3() ? ReFS_ReadDirectoryV3(page, this, expected, checksum, nullptr, nullptr, &skipped)
                                   : ReFS_ReadDirectoryV1(page, this, expected, checksum, nullptr, nullptr, &skipped);
    if (read)
        m_checksPassed |= RootRead;
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
}

// Walks the table references and reads each known table by its id. For the bitmaps, the object
// table and the volume information, the first table that yields usable data wins and a failed one
// leaves room for a later one. Pages that cannot be read are skipped.
void CVolumeReFS::ReadTables(QVector<QVector<ReFSBitmapRow>>* lists)
{
    const bool v3 = IsVersion3();
    const quint64 units = v3 ? m_lastCluster + 1 : (m_totalSectors << m_sectorShift) / ReFS::BlockV1;
    bool objectRowsRead = false;
    bool metadataSeen = false;
    QByteArray work;
    // Rows the object table adds are visited too; the bound keeps a table
    // that lists itself from going on for ever.
    const int limit = 1 << 16;
    for (int i = 0; i < m_tableRefs.size() && i < limit; ++i) {
        // A copy and not a reference, because adding object table rows below may move the vector's
        // storage.
        const ReFSTableRef ref = m_tableRefs.at(i);
        quint64 address[4];
        // Zero addresses stay zero, since ReadPage takes a zero second address as the sign of a
        // one-cluster page.
        for (int k = 0; k < 4; ++k)
            address[k] = v3 && ref.address[k] ? TranslateCluster(ref.address[k]) : ref.address[k];
        int error = 0;
        work.fill('\0', int(ReFS_PageBufferSize(ClusterBytes())));
        if (!ReadPage(address, &work, &error))
            continue;
        const quint64 expected = address[0];
        const quint64 id = ref.tableId;
        // Maps table ids to bitmap lists. Version 3 fills lists 0 and 1 here, as its list 2 comes
        // from the checkpoint; version 1 fills all three.
        const int list = v3 ? (id == 0x21 ? 0 : id == 0x20 ? 1 : -1) : (id == 0x0E ? 0 : id == 0x0D ? 1 : id == 0x0C ? 2 : -1);
        if (list >= 0) {
            if ((*lists)[list].isEmpty()
                && !ReFS_ReadBitmapTable(work, this, expected, ref.checksum, units, &(*lists)[list]))
                (*lists)[list].clear();
        } else if ((id == 2 || (v3 && id == 4)) && !objectRowsRead) {
            // The new rows go to the end of the list this loop is walking, so they are visited in
            // later rounds. The flag keeps a second object table from adding its rows too.
            QVector<ReFSTableRef> rows;
            if (ReFS_ReadObjectTable(work, this, expected, ref.checksum, &rows) && !rows.isEmpty()) {
                m_tableRefs += rows;
                objectRowsRead = true;
            }
        } else if ((id == 0x500 || (v3 && id == 0x501)) && !m_creationTime.isValid()) {
            // A valid creation time is the sign that this information has been read, here and at
            // the end of Mount.
            ReFSVolumeInfo info;
            if (ReFS_ReadVolumeInfo(work, this, expected, ref.checksum, &info)) {
                m_label = info.label;
                m_creationTime = info.created;
            }
        } else if (id == 0x520 && !metadataSeen) {
            // Set before the read, so a second 0x520 record is not tried even if this one fails.
            metadataSeen = true;
            const bool read = v3 ? ReFS_ReadDirectoryV3(work, this, expected, ref.checksum, nullptr, nullptr)
                                 : ReFS_ReadDirectoryV1(work, this, expected, ref.checksum, nullptr, nullptr);
            if (read) {
                AddFolderEntry(0x520, QStringLiteral("$Volume Metadata"), false);
                m_checksPassed |= MetadataRead;
            }
        } else if (id == 0x600 && m_provisionalRoot) {
            // A second root record is passed over: the first one found is the root.
            TakeRootRecord(work, expected, ref.checksum);
        } else if (id == 0x600 && !GetRootEntry()) {
            // Unlike in TakeRootRecord, a failed read creates no root here, so a later 0x600
            // record still gets its chance.
            QVector<int> skipped;
            const bool read = v3 ? ReFS_ReadDirectoryV3(work, this, expected, ref.checksum, nullptr, nullptr, &skipped)
                                 : ReFS_ReadDirectoryV1(work, this, expected, ref.checksum, nullptr, nullptr, &skipped);
            if (read) {
                AddFolderEntry(0x600, QStringLiteral("$Root"), true);
                m_checksPassed |= RootRead;
            }
        }
    }
    if (objectRowsRead)
        m_checksPassed |= ObjectTableRead;
}

// Builds the map of used units, clusters on version 3 and blocks on version 1, and counts the free
// clusters. Lists are applied in order, so later ones override earlier ones where they overlap.
void CVolumeReFS::BuildAllocationMap(const QVector<QVector<ReFSBitmapRow>>& lists)
{
    const bool v3 = IsVersion3();
    const quint64 unit = v3 ? ClusterBytes() : ReFS::BlockV1;
    const quint64 units = (m_totalSectors << m_sectorShift) / unit;
    m_allocationMap = CExtentList(0, units);
    // Version 3 starts with everything in use, so clusters that no row describes are not offered
    // as free. Version 1 starts with nothing in use.
    if (v3)
        m_allocationMap.Add(0, units);
    for (int l = 0; l < lists.size(); ++l) {
        for (const ReFSBitmapRow& row : lists.at(l)) {
            // Clearing the row's range first lets the row replace what was there. Version 1's
            // first list needs no clearing, as the map is still empty.
            if (v3 || l != 0)
                m_allocationMap.Remove(row.first, row.count);
            // A free count with this value says nothing about the row, and its bitmap is not
            // consulted.
            const quint64 notCounted = v3 ? 0xFFFF : 0xFFFFFFFF;
            if (row.freeCount == 0)
                m_allocationMap.Add(row.first, row.count);
            else if (row.freeCount != row.bits && row.freeCount != notCounted)
                m_allocationMap.AddBitmapRuns(row.first, row.count, row.shift, row.bitmap);
        }
    }
    CExtentList copy = m_allocationMap;
    const quint64 blocksPerCluster = v3 ? 1 : qMax<quint64>(1, ClusterBytes() / ReFS::BlockV1);
    if (!v3) {
        for (const CExtentList::Range& r : m_allocationMap.GetRanges()) {
            // Ranges are widened to whole clusters, so a partly used cluster does not count as
            // free. With 4 blocks per cluster, a range at block 5 of length 2 gives from = 4 and
            // to = 10 / 4 * 4 = 8. The copy is changed, so the real map keeps its exact blocks.
            const quint64 from = r.start / blocksPerCluster * blocksPerCluster;
            const quint64 to = (r.start + r.length + blocksPerCluster - 1) / blocksPerCluster * blocksPerCluster;
            copy.Add(from, qMin(to, units) - from);
        }
    }
    m_freeClusters = copy.GetUncoveredCount() / blocksPerCluster;
}

// Returns false only if the file system is unknown or no valid boot sector is found. Any later
// failure still returns true and shows up as missing bits in m_checksPassed. The members are reset
// first, so that a remount does not mix old tables with new ones.
bool CVolumeReFS::Mount()
{
    Clear();
    m_valueInKeySeen = false;
    m_clusterShift = 0;
    m_lastCluster = m_totalSectors ? m_totalSectors - 1 : 0;
    m_freeClusters = 0;
    m_creationTime = QDateTime();
    m_checksPassed = None;
    m_checksMade = None;
    m_bootSector.fill('\0', 512);
    m_backupBootOffset = 0;
    m_volumeSignature = 0;
    m_containerTable.clear();
    m_fixedBands.clear();
    m_allocationMap = CExtentList();
    m_tableRefs.clear();
    m_flatRows.clear();
    m_provisionalRoot = false;
    // Done before the first early return, so the recovery edition has a root folder however far
    // the mount gets.
    if (GetKernelEdition() == KernelEdition::Recovery)
        MakeProvisionalRoot();
    if (m_fileSystem == FsUnknown)
        return false;
    // The bits are collected from zero here; until this point both fields hold None.
    m_checksPassed = 0;
    m_checksMade = kChecksV1;

    if (!ReadBootSectors()) {
        m_fileSystem = FsUnknown;
        return false;
    }
    const ByteReader boot(m_bootSector);
    const quint32 perCluster = boot.LE32(0x24);
    // Finds the shift for a power of two from 2 to 65536: 8 sectors per cluster give 3. For any
    // other value, 1 included, the shift stays 0.
    for (quint8 n = 16; n >= 1; --n)
        if ((quint64(1) << n) == perCluster) {
            m_clusterShift = n;
            break;
        }
    // From here on the size in the boot sector replaces the one the volume was created with.
    m_totalSectors = boot.LE64(0x18);
    m_lastCluster = (m_totalSectors >> m_clusterShift) - 1;
    m_serialNumber = quint32(boot.LE64(0x38));
    const bool v3 = IsVersion3();

    QByteArray work;
    const QVector<quint64> checkpoints = FindCheckpoints(&work);
    if (checkpoints.isEmpty()) {
        Report(QStringLiteral("Not found valid CHKP"));
        return true;
    }
    m_checksPassed |= CheckpointsListed;
    // The loop ends with the first checkpoint that leaves references behind. UseCheckpoint empties
    // the list when it fails, so its result need not be tested.
    for (int j = 0; j < checkpoints.size() && m_tableRefs.isEmpty(); ++j) {
        if (!ReadMetadataPage(checkpoints.at(j), &work)) {
            Report(QStringLiteral("Error reading CHKP #%1").arg(j));
            continue;
        }
        const bool parsed = v3 ? ReFS_ParseCheckpointV3(work, this, checkpoints.at(j), &m_tableRefs)
                               : ReFS_ParseCheckpointV1(work, this, checkpoints.at(j), &m_tableRefs);
        if (!parsed) {
            Report(QStringLiteral("Invalid CHKP #%1").arg(j));
            m_tableRefs.clear();
            continue;
        }
        UseCheckpoint(work, checkpoints.at(j), j);
    }
    if (m_tableRefs.isEmpty()) {
        Report(QStringLiteral("Not found valid MSBP"));
        return true;
    }
    m_checksPassed |= TablesFound;
    if (v3) {
        m_checksMade |= ContainersFound;
        if (!m_containerTable.isEmpty())
            m_checksPassed |= ContainersFound;
    }

    // L0 main bitmap, L1 second bitmap, L2 sub-bitmap (version 1) or the
    // fixed-band rows (version 3, kept from the checkpoint).
    // L0 main bitmap, L1 second bitmap, L2 sub-bitmap (version 1) or the
    // fixed-band rows of the chosen checkpoint (version 3).
    QVector<QVector<ReFSBitmapRow>> lists(3);
    if (v3)
        lists[2] = m_flatRows;
    ReadTables(&lists);
    // Without the main bitmap no map is built, and the free cluster count stays 0.
    if (!lists.at(0).isEmpty()) {
        m_checksPassed |= BitmapFound;
        BuildAllocationMap(lists);
    }
    if (!(m_checksPassed & ObjectTableRead))
        Report(QStringLiteral("Not found valid %1").arg(QStringLiteral("$BTree")));
    if (!m_creationTime.isValid())
        Report(QStringLiteral("Not found valid %1").arg(QStringLiteral("$Volume")));
    else
        m_checksPassed |= VolumeInfoRead;
    return true;
}

// Tests from the worst case to the best, and the first failure decides. The vital bits are 0x4D8
// on version 1 and 0x4F8 on version 3. A volume that lacks only a valid boot copy, for example, is
// rated HealthNotBad.
HealthRating CVolumeReFS::ComputeQualityGrade()
{
    const quint64 vital = CheckpointsListed | TablesFound | BitmapFound | ObjectTableRead | RootRead
        | (IsVersion3() ? ContainersFound : 0);
    if ((m_checksPassed & vital) != vital)
        return HealthVeryBad;
    if (!(m_checksPassed & VolumeInfoRead) || !(m_checksPassed & MetadataRead))
        return HealthBad;
    if (!(m_checksPassed & BootValid))
        return HealthPoor;
    if (!(m_checksPassed & CopyValid))
        return HealthNotBad;
    if (!(m_checksPassed & BootsIdentical))
        return HealthAcceptable;
    return HealthExcellent;
}

// ---- Other volume operations ----

QByteArray CVolumeReFS::QueryLayout(const QByteArray&)
{
    // The reply is 12 bytes: the value 10, four bytes copied from the boot sector at 0x28, the
    // first of which is the version, and the volume signature.
    QByteArray reply(12, '\0');
    ByteWriter w(&reply);
    w.PutLE32(0, 10);
    memcpy(reply.data() + 4, m_bootSector.constData() + 0x28, 4);
    w.PutLE32(8, m_volumeSignature);
    return reply;
}

bool CVolumeReFS::IsClusterFree(quint64 cluster)
{
    const quint64 clusterBytes = ClusterBytes();
    // Clusters past the end are reported as not free.
    if (cluster >= (m_totalSectors << m_sectorShift) / clusterBytes)
        return false;
    if (IsVersion3())
        return !m_allocationMap.Contains(cluster);
    // The version 1 map counts blocks, so a cluster is free only if none of its blocks is in use:
    // with 4 blocks per cluster, cluster 3 means blocks 12 to 15.
    const quint64 blocks = qMax<quint64>(1, clusterBytes / ReFS::BlockV1);
    for (quint64 k = 0; k < blocks; ++k)
        if (m_allocationMap.Contains(cluster * blocks + k))
            return false;
    return true;
}

// Copy 0 is the primary boot sector and copy 1 the backup, which exists only if Mount found one.
// With a null buffer only the position is returned. The position is set before the read, so the
// caller has it even if the read fails.
bool CVolumeReFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    if (error)
        *error = 0;
    if (m_fileSystem == FsUnknown || copy > 1 || (copy == 1 && m_backupBootOffset == 0)) {
        if (error)
            *error = ErrorInvalidParameter;
        return false;
    }
    const quint64 offset = copy == 0 ? 0 : m_backupBootOffset;
    if (byteOffset)
        *byteOffset = offset;
    if (!buffer)
        return true;
    int e = 0;
    cStorage* parent = GetParent();
    const bool ok = parent ? parent->ReadBytes(offset, 512, buffer, &e) : ReadBytes(offset, 512, buffer, &e);
    if (error)
        *error = e;
    return ok;
}

bool CVolumeReFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset)
{
    // The layout is 2048 bytes, with the boot sector in front and zeros behind it. Each output may
    // be null if the caller does not want it.
    if (layout) {
        *layout = QByteArray(2048, '\0');
        memcpy(layout->data(), m_bootSector.constData(), 512);
    }
    if (recordSize)
        *recordSize = 512;
    if (primaryOffset)
        *primaryOffset = 0;
    // An offset of 0 means that no copy was found, and is passed on as None so that it is not
    // taken for the primary's position.
    if (backupOffset)
        *backupOffset = m_backupBootOffset ? m_backupBootOffset : None;
    return true;
}

// There is a single copy to choose, number 0; any other number is refused.
bool CVolumeReFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = 1;
    if (current)
        *current = 0;
    return copy == 0;
}

// Compares what the two mounts read, not just their position, so a volume whose metadata changed
// in between counts as different. The cast also rules out null and other volume types.
bool CVolumeReFS::IsSameVolume(CVolume* other)
{
    auto* o = dynamic_cast<CVolumeReFS*>(other);
    if (!o || o->GetFileSystemType() != FsReFS || o->GetFirstSector() != GetFirstSector())
        return false;
    if (o->m_bootSector != m_bootSector || o->m_backupBootOffset != m_backupBootOffset
        || o->m_volumeSignature != m_volumeSignature || o->m_containerTable != m_containerTable
        || o->m_fixedBands.size() != m_fixedBands.size() || !o->m_allocationMap.IsEqual(m_allocationMap)
        || !(o->m_tableRefs == m_tableRefs))
        return false;
    // The sizes were compared above, so the index is valid in both lists.
    for (int i = 0; i < m_fixedBands.size(); ++i)
        if (!o->m_fixedBands.at(i).IsEqual(m_fixedBands.at(i)))
            return false;
    return true;
}

CEntry* CVolumeReFS::CreateEntry(CEntry* parent)
{
    // The id of all ones keeps the new entry apart from the ids 0, 0x520 and 0x600 that the mount
    // gives its folders.
    return new CEntryReFS(~quint64(0), this, parent, QString(), 0, 0);
}

// Mode and options are ignored, and so is the position in ScanStep: both calls pass straight to
// shared helpers.
quint64 CVolumeReFS::ScanBegin(bool, int* stage, const QByteArray&) { return ScanBeginRemountOnly(stage); }

bool CVolumeReFS::ScanStep(quint64, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                           int* errorCount, unsigned* errorCode)
{
    return ScanStepNone(advance, folders, files, errorSector, errorCount, errorCode);
}
