// The Navigate tree of each storage kind: partition tables, dynamic-disk
// records, boot sectors and their copies, file tables, superblocks and the
// opened file's own record. Positions come from the structures on disk, so
// every sum is checked: a place that would lie past 2^64 bytes is left out.

#include "StorageKinds.h"

#include "ByteFields.h"
#include "LayoutQueries.h"
#include "templates/TemplateTypes.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"

#include <QLocale>

namespace HexEditor {

namespace {

using ByteFields::be;
using ByteFields::le;

constexpr quint64 kExtSuperblockOffset = 1024;
constexpr quint64 kHfsVolumeHeaderOffset = 1024;
constexpr quint64 kUfsSuperblockOffset = 65536;
constexpr int kBtrfsDescriptionSize = 61;
constexpr int kBtrfsCopyCountAt = 60;
// Copies past the fifth would lie beyond 2^64 bytes.
constexpr quint64 kBtrfsMaxCopies = 5;

bool sum(quint64 a, quint64 b, quint64* out) { return !__builtin_add_overflow(a, b, out); }

bool product(quint64 a, quint64 b, quint64* out) { return !__builtin_mul_overflow(a, b, out); }

QString number(quint64 value) { return QLocale().toString(value); }

// Byte offset of Btrfs superblock copy i in its volume.
quint64 btrfsSuperblockOffset(quint64 copy)
{
    return copy == 0 ? 65536 : quint64(16384) << (12 * copy);
}

// Template of a partition's entry in a device's or extended partition's list:
// only boot records that lie in the partition's first sector.
int partitionTemplate(FileSystemKind kind, bool extendedHasTemplate)
{
    switch (kind) {
    case FsExtended:
        return extendedHasTemplate ? Templates::Mbr : Templates::None;
    case FsFat:
    case FsFat32:
    case FsExFat:
    case FsNtfs:
        return bootTemplateOf(kind);
    default:
        return Templates::None;
    }
}

QVector<CPartition*> childPartitions(cStorage* parent)
{
    QVector<CPartition*> partitions;
    const int count = parent->GetChildCount();
    for (int i = 0; i < count; ++i) {
        cStorage* child = parent->GetChild(i);
        if (child && child->GetKind() == StorageLevelPartition)
            if (auto* partition = dynamic_cast<CPartition*>(child))
                partitions.append(partition);
    }
    return partitions;
}

// Builds the entries of one storage through its public reads.
class RegionBuilder {
public:
    explicit RegionBuilder(Storage* storage)
        : m_storage(storage), m_sectorSize(storage->sectorSize()), m_sectorCount(storage->sectorCount())
    {
    }

    void device(CDevice* device, StorageRegion& parent);
    void volume(CPartition* partition, quint64 base, StorageRegion& parent);

private:
    void ldm(CDevice* device, StorageRegion& parent);
    void partitionList(const QVector<CPartition*>& partitions, bool extendedHasTemplate, quint64 containerFirst,
                       quint64 containerBase, StorageRegion& parent);
    void fat(quint64 base, bool fat32, StorageRegion& parent);
    void exFat(quint64 base, StorageRegion& parent);
    void ntfs(quint64 base, StorageRegion& parent);
    void hfsPlus(CPartition* partition, quint64 base, StorageRegion& parent);
    void btrfs(CPartition* partition, quint64 base, StorageRegion& parent);

    // The sector, read whole without loading it into the cache.
    bool readSector(quint64 sector, QByteArray* bytes);
    // A place at a sector of the storage, %1 of the name the sector.
    bool place(StorageRegion& parent, const QString& name, quint64 sector, bool primary, int templateType);
    // A place at a byte of the volume that starts at sector base; %1 the sector
    // that holds it.
    void bytePlace(StorageRegion& parent, const QString& name, quint64 base, quint64 byteInVolume, bool primary,
                   int templateType);
    bool inDisk(quint64 sector) const { return sector < m_sectorCount; }

    static QString tr(const char* text) { return Storage::tr(text); }

    Storage* m_storage;
    quint32 m_sectorSize;
    quint64 m_sectorCount;
};

bool RegionBuilder::readSector(quint64 sector, QByteArray* bytes)
{
    quint64 offset = 0;
    if (m_sectorSize == 0 || !product(sector, m_sectorSize, &offset))
        return false;
    *bytes = m_storage->read(DiskArea(offset, m_sectorSize), false);
    return quint32(bytes->size()) == m_sectorSize;
}

bool RegionBuilder::place(StorageRegion& parent, const QString& name, quint64 sector, bool primary, int templateType)
{
    quint64 offset = 0;
    if (!product(sector, m_sectorSize, &offset))
        return false;
    parent.children.append(StorageRegion::place(name.arg(number(sector)), offset, primary, templateType));
    return true;
}

void RegionBuilder::bytePlace(StorageRegion& parent, const QString& name, quint64 base, quint64 byteInVolume,
                              bool primary, int templateType)
{
    quint64 start = 0;
    quint64 offset = 0;
    if (m_sectorSize == 0 || !product(base, m_sectorSize, &start) || !sum(start, byteInVolume, &offset))
        return;
    const quint64 sector = base + byteInVolume / m_sectorSize;
    parent.children.append(StorageRegion::place(name.arg(number(sector)), offset, primary, templateType));
}

void RegionBuilder::device(CDevice* device, StorageRegion& parent)
{
    if (!device)
        return;
    const PartitioningKind style = device->GetPartitionStyle();
    if (style == PartitioningMbr)
        place(parent, tr("Partition Table (%1)"), 0, true, Templates::Mbr);
    else if (style == PartitioningGpt)
        parent.children.append(StorageRegion::place(tr("Partition Table (%1)").arg(number(m_sectorSize)),
                                                    m_sectorSize, true, Templates::Gpt));
    if (device->HasLdm()) {
        ldm(device, parent);
        return;
    }
    partitionList(childPartitions(device), true, 0, 0, parent);
}

void RegionBuilder::ldm(CDevice* device, StorageRegion& parent)
{
    const PartitioningKind style = device->GetPartitionStyle();
    quint64 header = 0;
    if (style == PartitioningMbr) {
        header = 6;
    } else if (style == PartitioningGpt) {
        for (CPartition* partition : childPartitions(device)) {
            if (partition->GetType() == FsMetadataArea && partition->GetTotalSectors() != 0) {
                header = partition->GetFirstSector() + partition->GetTotalSectors() - 1;
                break;
            }
        }
    }
    if (header == 0)
        return;
    parent.children.append(StorageRegion::separator());
    place(parent, tr("LDM Private Header (%1)"), header, true, Templates::LdmPrivHead);
    if (style == PartitioningMbr && m_sectorCount != 0)
        place(parent, tr("LDM Private Header Copy (%1)"), m_sectorCount - 1, false, Templates::LdmPrivHead);

    QByteArray bytes;
    if (!readSector(header, &bytes))
        return;
    const quint64 config = be(bytes, 0x12B, 8);
    quint64 toc1 = 0;
    if (!sum(config, be(bytes, 0x13B, 8), &toc1) || !inDisk(toc1))
        return;
    place(parent, tr("LDM Primary TOC Block (%1)"), toc1, true, Templates::LdmToc);
    quint64 toc2 = 0;
    if (!sum(config, be(bytes, 0x143, 8), &toc2) || !inDisk(toc2))
        return;
    place(parent, tr("LDM Backup TOC Block (%1)"), toc2, true, Templates::LdmToc);

    if (!readSector(toc1, &bytes))
        return;
    quint64 vmdb = 0;
    if (!sum(config, be(bytes, 0x2E, 8), &vmdb) || !inDisk(vmdb))
        return;
    place(parent, tr("LDM VMDB Block (%1)"), vmdb, true, Templates::LdmVmdb);
    quint64 klog = 0;
    if (!sum(config, be(bytes, 0x50, 8), &klog) || !inDisk(klog))
        return;
    place(parent, tr("LDM KLog (%1)"), klog, true, Templates::LdmKlog);

    if (!readSector(vmdb, &bytes))
        return;
    quint64 vblk = 0;
    if (!sum(vmdb, be(bytes, 0x0C, 4) / m_sectorSize, &vblk) || !inDisk(vblk))
        return;
    place(parent, tr("LDM First VBLK Block (%1)"), vblk, true, Templates::LdmVblk);
}

// Each partition's entry holds its structures; the list starts with a separator.
void RegionBuilder::partitionList(const QVector<CPartition*>& partitions, bool extendedHasTemplate,
                                  quint64 containerFirst, quint64 containerBase, StorageRegion& parent)
{
    if (partitions.isEmpty())
        return;
    parent.children.append(StorageRegion::separator());
    for (CPartition* partition : partitions) {
        const quint64 first = partition->GetFirstSector();
        quint64 base = 0;
        if (first < containerFirst || !sum(containerBase, first - containerFirst, &base))
            continue;
        StorageRegion entry = StorageRegion::place(
            tr("%1 [%2]").arg(partition->GetDisplayName(), FormatSize(partition->GetTotalSize())), 0, true,
            partitionTemplate(partition->GetType(), extendedHasTemplate));
        volume(partition, base, entry);
        parent.children.append(entry);
    }
}

void RegionBuilder::volume(CPartition* partition, quint64 base, StorageRegion& parent)
{
    if (!partition)
        return;
    switch (partition->GetType()) {
    case FsExtended:
        place(parent, tr("Partition Table (%1)"), base, true, Templates::Mbr);
        partitionList(childPartitions(partition), false, partition->GetFirstSector(), base, parent);
        break;
    case FsFat:
        fat(base, false, parent);
        break;
    case FsFat32:
        fat(base, true, parent);
        break;
    case FsExFat:
        exFat(base, parent);
        break;
    case FsNtfs:
        ntfs(base, parent);
        break;
    case FsHfsPlus:
        hfsPlus(partition, base, parent);
        break;
    case FsExt2:
    case FsExt3:
    case FsExt4:
        bytePlace(parent, tr("Superblock (%1)"), base, kExtSuperblockOffset, true, Templates::ExtBoot);
        break;
    case FsUfs:
        bytePlace(parent, tr("Superblock (%1)"), base, kUfsSuperblockOffset, true, Templates::UfsBoot);
        break;
    case FsBtrfs:
        btrfs(partition, base, parent);
        break;
    default:
        place(parent, tr("First Sector (%1)"), base, true, Templates::None);
        quint64 last = 0;
        if (partition->GetTotalSectors() != 0 && sum(base, partition->GetTotalSectors() - 1, &last))
            place(parent, tr("Last Sector (%1)"), last, true, Templates::None);
        break;
    }
}

void RegionBuilder::fat(quint64 base, bool fat32, StorageRegion& parent)
{
    place(parent, tr("Boot Sector (%1)"), base, true, fat32 ? Templates::Fat32Boot : Templates::FatBoot);
    QByteArray boot;
    if (!readSector(base, &boot))
        return;
    if (fat32)
        place(parent, tr("Boot Sector Copy (%1)"), base + le(boot, 0x32, 2), false, Templates::Fat32Boot);
    parent.children.append(StorageRegion::separator());
    const quint64 reserved = le(boot, 0x0E, 2);
    const quint64 fatCount = le(boot, 0x10, 1);
    const quint64 fatSize = fat32 ? le(boot, 0x24, 4) : le(boot, 0x16, 2);
    const quint64 fat1 = base + reserved;
    place(parent, tr("FAT1 (%1)"), fat1, true, Templates::None);
    place(parent, tr("FAT2 (%1)"), fat1 + fatSize, true, Templates::None);
    quint64 root = fat1 + fatCount * fatSize;
    if (fat32) {
        const quint64 rootCluster = le(boot, 0x2C, 4);
        // A root cluster below the first data cluster names no place.
        if (rootCluster < 2)
            return;
        root += le(boot, 0x0D, 1) * (rootCluster - 2);
    }
    place(parent, tr("Root Directory (%1)"), root, true, Templates::FatDirEntry);
}

void RegionBuilder::exFat(quint64 base, StorageRegion& parent)
{
    place(parent, tr("Boot Sector (%1)"), base, true, Templates::ExFatBoot);
    place(parent, tr("Boot Sector Copy (%1)"), base + 12, false, Templates::ExFatBoot);
    QByteArray boot;
    if (!readSector(base, &boot))
        return;
    parent.children.append(StorageRegion::separator());
    place(parent, tr("FAT (%1)"), base + le(boot, 0x50, 4), true, Templates::None);
    const quint64 shift = le(boot, 0x6D, 1);
    const quint64 rootCluster = le(boot, 0x60, 4);
    quint64 rootOffset = 0;
    if (shift >= 32 || rootCluster < 2 || !product(quint64(1) << shift, rootCluster - 2, &rootOffset))
        return;
    quint64 root = 0;
    if (sum(base + le(boot, 0x58, 4), rootOffset, &root))
        place(parent, tr("Root Directory (%1)"), root, true, Templates::ExFatEntry);
}

void RegionBuilder::ntfs(quint64 base, StorageRegion& parent)
{
    place(parent, tr("Boot Sector (%1)"), base, true, Templates::NtfsBoot);
    QByteArray boot;
    if (readSector(base, &boot)) {
        quint64 copy = 0;
        if (sum(base, le(boot, 0x28, 8), &copy))
            place(parent, tr("Boot Sector Copy (%1)"), copy, false, Templates::NtfsBoot);
        parent.children.append(StorageRegion::separator());
        // Sectors per cluster: above 0x80 the byte is a negative power of two.
        const quint64 code = le(boot, 0x0D, 1);
        quint64 sectorsPerCluster = code <= 0x80 ? code : (256 - code <= 21 ? quint64(1) << (256 - code) : 0);
        quint64 mft = 0;
        quint64 mirror = 0;
        if (product(sectorsPerCluster, le(boot, 0x30, 8), &mft) && sum(base, mft, &mft))
            place(parent, tr("$MFT (%1)"), mft, true, Templates::MftRecord);
        if (product(sectorsPerCluster, le(boot, 0x38, 8), &mirror) && sum(base, mirror, &mirror))
            place(parent, tr("$MFT Mirror (%1)"), mirror, false, Templates::MftRecord);
    }
    if (parent.kind == StorageRegion::Root)
        parent.children.append(StorageRegion{tr("MFT No..."), 0, true, Templates::None,
                                             StorageRegion::AskMftRecord, {}});
}

void RegionBuilder::hfsPlus(CPartition* partition, quint64 base, StorageRegion& parent)
{
    bytePlace(parent, tr("Volume Header (%1)"), base, kHfsVolumeHeaderOffset, true, Templates::HfsBoot);
    const quint64 partitionBytes = partition->GetTotalSize();
    if (partitionBytes >= kHfsVolumeHeaderOffset)
        bytePlace(parent, tr("Volume Header Copy (%1)"), base, partitionBytes - kHfsVolumeHeaderOffset, false,
                  Templates::HfsBoot);
    const StorageLevel level = m_storage->storageKind();
    if (level != StorageLevelVolume && level != StorageLevelEntry)
        return;
    quint64 headerAt = 0;
    if (!product(base, m_sectorSize, &headerAt) || !sum(headerAt, kHfsVolumeHeaderOffset, &headerAt))
        return;
    const QByteArray header = m_storage->read(DiskArea(headerAt, 512), false);
    if (header.size() == 512) {
        parent.children.append(StorageRegion::separator());
        const quint64 catalogStart = be(header, 0x120, 4) * be(header, 0x28, 4);
        place(parent, tr("Catalog File (%1)"), base + catalogStart / m_sectorSize, true,
              Templates::HfsCatalogFile);
    }
    if (parent.kind == StorageRegion::Root)
        parent.children.append(StorageRegion{tr("Node No..."), 0, true, Templates::None,
                                             StorageRegion::AskCatalogNode, {}});
}

void RegionBuilder::btrfs(CPartition* partition, quint64 base, StorageRegion& parent)
{
    CVolume* volume = partition->GetVolume(0);
    if (!volume)
        return;
    const QByteArray description = volume->QueryLayout(QByteArray());
    if (description.size() < kBtrfsDescriptionSize)
        return;
    const quint64 copies = qMin<quint64>(le(description, kBtrfsCopyCountAt, 1), kBtrfsMaxCopies);
    quint64 start = 0;
    if (!product(base, m_sectorSize, &start))
        return;
    for (quint64 i = 0; i < copies; ++i) {
        const quint64 copyOffset = btrfsSuperblockOffset(i);
        quint64 offset = 0;
        if (sum(start, copyOffset, &offset))
            parent.children.append(StorageRegion::place(tr("Superblock (%1)").arg(number(copyOffset)), offset, true,
                                                        Templates::BtrSuperBlock));
    }
}

}

void Storage::buildDeviceRegions(CDevice* device, StorageRegion& parent)
{
    Access access(this);
    RegionBuilder(this).device(device, parent);
}

void Storage::buildVolumeRegions(CPartition* partition, quint64 base, StorageRegion& parent)
{
    Access access(this);
    RegionBuilder(this).volume(partition, base, parent);
}

void StorageFile::buildFileRegions()
{
    Access access(this);
    StorageRegion& root = regionTree();
    root = StorageRegion{QString(), 0, true, Templates::None, StorageRegion::Place, {}};
    if (m_viewMode == FileViewDisk)
        buildDeviceRegions(m_device, root);
    else if (m_viewMode == FileViewPartition)
        buildVolumeRegions(m_partition, 0, root);
    else
        return;
    addFileRecordRegion();
}

void StorageFile::addFileRecordRegion()
{
    const quint32 bytesPerSector = sectorSize();
    const quint64 partitionStart = m_viewMode == FileViewDisk ? m_partitionFirstSector : 0;
    StorageRegion& root = regionTree();
    const FileSystemKind kind = fileSystemType();
    if (kind == FsNtfs) {
        if (m_mftRecordSector < 0)
            return;
        root.children.append(StorageRegion::separator());
        root.children.append(StorageRegion::place(tr("File's MFT record"),
                                                  (partitionStart + quint64(m_mftRecordSector)) * bytesPerSector, true,
                                                  Templates::MftRecord));
        return;
    }
    QString name;
    int templateType = Templates::None;
    if (kind == FsFat || kind == FsFat32) {
        name = tr("File's directory entry");
        templateType = Templates::FatDirEntry;
    } else if (kind == FsHfsPlus) {
        name = tr("File's catalog record");
        templateType = Templates::HfsFileRecord;
    } else if (kind == FsExt2 || kind == FsExt3 || kind == FsExt4) {
        name = tr("File's inode");
        templateType = Templates::ExtInode;
    } else if (kind == FsUfs) {
        name = tr("File's inode");
        templateType = Templates::UfsInode;
    } else {
        return;
    }
    quint64 offset = 0;
    quint32 recordKind = 0;
    if (!Layout::entryRecord(m_entry, &offset, &recordKind) || offset == ~quint64(0))
        return;
    root.children.append(StorageRegion::separator());
    root.children.append(StorageRegion::place(name, partitionStart * bytesPerSector + offset, true, templateType));
}

}
