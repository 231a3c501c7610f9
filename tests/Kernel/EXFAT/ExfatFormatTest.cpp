// The exFAT formatter: the layout it writes, read back byte by byte and by the
// kernel's own exFAT reader; where the volume says it starts on the disk; its
// up-case table against mkfs.exfat's; and sparse images of many sizes checked
// by exfatprogs and blkid, with a file that another driver writes into one.

#include "ExfatFormatSupport.h"

#include "../VolumeFixtures.h"

#include "FS/EXFAT/CFormatEXFAT.h"
#include "FS/EXFAT/CVolumeEXFAT.h"
#include "Structures/ExfatBootSector.h"
#include "TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ExfatFormat::FormatRun;
using ExfatFormat::ImageDisk;
using ExfatFormat::RunFormatter;

// Builds the value from the highest byte down, so the byte at the lowest address ends up in the
// low bits: bytes 34 12 with size 2 give 0x12 first and then 0x1234. A size above 8 would shift
// the first bytes out of the result, and the range must lie inside the array.
quint64 LE(const QByteArray& b, qint64 at, int size)
{
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(int(at) + i));
    return v;
}

// A device over bytes that are not zero, with one partition over all of it.
struct MemoryDisk {
    CRoot* root = new CRoot;
    std::unique_ptr<CDevice> device;
    CPartition* partition = nullptr;

    MemoryDisk(quint64 bytes, int shift, DeviceKind kind = DeviceKindFixed)
    {
        // The buffer starts as 0xE5 throughout, so a sector the formatter should have zeroed but
        // skipped shows up, and so does a write past the metadata. With zeroed memory both
        // mistakes would go unnoticed.
        device = Disk::MemoryDevice(root, QByteArray(int(bytes), char(0xE5)), kind, shift);
        // The partition counts sectors of the device's own size: the floppy case has 1474560 >> 9
        // = 2880 of them.
        partition = new CPartition(device.get(), nullptr, 0, bytes >> shift, FsUnknown);
        device->AttachPartition(partition);
    }
    ~MemoryDisk()
    {
        // Members are destroyed after this body has run, so without the explicit reset the device
        // would still exist when its root is asked whether it is idle.
        device.reset();
        root->DeleteIfIdle();
    }
    // This is a reference to the device's live buffer, not a snapshot: what a later format writes
    // shows through it. A test that needs the earlier state has to copy the bytes first.
    const QByteArray& Bytes() const { return Disk::HandleOf(device.get())->data; }
    FormatRun Format(quint8 clusterShift, const QString& label, bool quick = true)
    {
        CFormatEXFAT formatter(partition, clusterShift, label, quick, 0);
        return RunFormatter(&formatter, partition);
    }
    // The kernel's exFAT volume over what is on the device now.
    CVolumeEXFAT* Mount()
    {
        // The record stands in for what a platform would report about the volume: file system,
        // sector shift and length in bytes. The cast turns a volume of another type into null,
        // which is why the tests compare the result with nullptr before using it.
        PlatformVolumeInfo record;
        record.fileSystem = FsExFat;
        record.sectorShift = quint8(device->GetSectorSize() == 4096 ? 12 : 9);
        record.length = quint64(Bytes().size());
        return dynamic_cast<CVolumeEXFAT*>(partition->RecognizeVolume(&record, FsUnallocated));
    }
};

// What a volume's root folder says of its label, bitmap and up-case table.
struct RootRecords {
    QString label;
    int labelType = 0;
    quint32 bitmapCluster = 0, upcaseCluster = 0, upcaseChecksum = 0;
    quint64 bitmapBytes = 0, upcaseBytes = 0;
};

// Relies on the formatter's fixed order in the root folder: label in record 0, bitmap in record 1,
// up-case table in record 2, each 32 bytes long. Types other than the label's are not looked at,
// so this does not suit a volume whose records may be ordered differently; UpcaseOf() searches by
// type for that reason.
RootRecords ReadRootRecords(const QByteArray& volume, const ExfatBootSector& b)
{
    const qint64 sector = qint64(1) << b.sectorShift;
    // Cluster numbers start at 2, which is the first cluster of the heap. With 8 sectors a
    // cluster, root cluster 5 lies (5 - 2) << 3 = 24 sectors past the heap's start.
    const qint64 root = (b.heapOffset + (qint64(b.rootCluster - 2) << b.clusterShift)) * sector;
    RootRecords r;
    r.labelType = quint8(volume.at(int(root)));
    // Byte 1 counts UTF-16 units, not bytes, and the text begins at byte 2, so unit i is read at 2
    // + 2 * i. A count of 0 leaves the label empty.
    for (int i = 0; i < quint8(volume.at(int(root) + 1)); ++i)
        r.label += QChar(ushort(LE(volume, root + 2 + 2 * i, 2)));
    // Bitmap and up-case records share one shape: first cluster at byte 20, length in bytes at
    // byte 24. The up-case record also carries the checksum of its table at byte 4.
    r.bitmapCluster = quint32(LE(volume, root + 32 + 20, 4));
    r.bitmapBytes = LE(volume, root + 32 + 24, 8);
    r.upcaseChecksum = quint32(LE(volume, root + 64 + 4, 4));
    r.upcaseCluster = quint32(LE(volume, root + 64 + 20, 4));
    r.upcaseBytes = LE(volume, root + 64 + 24, 8);
    return r;
}

// Reads straight on from the first cluster without following the FAT, so a length of more than one
// cluster is right only for clusters that lie side by side. The layout test checks separately that
// the formatter's chains do.
QByteArray ClusterBytes(const QByteArray& volume, const ExfatBootSector& b, quint32 cluster, qint64 length)
{
    const qint64 at = (b.heapOffset + (qint64(cluster - 2) << b.clusterShift)) << b.sectorShift;
    return volume.mid(int(at), int(length));
}

// The up-case table a volume's root folder points at.
QByteArray UpcaseOf(const QString& image)
{
    // The first 512 bytes hold every field needed here, also on a volume with 4096-byte sectors,
    // so the sector size need not be known before the read.
    const QByteArray boot = FsFixtures::ReadAt(image, 0, 512);
    const ExfatBootSector b = EXFAT_DecodeBootSector(boot.constData(), boot.size());
    const qint64 sector = qint64(1) << b.sectorShift;
    const qint64 clusterBytes = sector << b.clusterShift;
    const QByteArray root =
        FsFixtures::ReadAt(image, (b.heapOffset + (qint64(b.rootCluster - 2) << b.clusterShift)) * sector, clusterBytes);
    // Records are searched by type because another formatter may order them in its own way. Only
    // the root folder's first cluster is read; when no 0x82 record is in it the result is empty
    // and cannot equal the 5836-byte table.
    for (int at = 0; at + 32 <= root.size(); at += 32)
        if (quint8(root.at(at)) == 0x82)
            return FsFixtures::ReadAt(image,
                                      (b.heapOffset + (qint64(LE(root, at + 20, 4)) - 2) * (1 << b.clusterShift)) *
                                          sector,
                                      qint64(LE(root, at + 24, 8)));
    return QByteArray();
}

// The result may be empty when the tool is not installed; the driver test below depends on that to
// choose between exfat-fuse and the populator.
QString Tool(const char* name)
{
    return FsFixtures::FindTool(QString::fromLatin1(name));
}

} // namespace

// Every sector a quick format writes, for small and large clusters, both
// sector sizes and a floppy disk; then the kernel mounts the result.
TEST(ExfatFormat, QuickFormatLaysOutEveryMetadataSector)
{
    struct Case {
        const char* what;
        quint64 bytes;
        int shift;
        quint8 clusterShift;
        DeviceKind kind;
        quint32 fatOffset;
    };
    // The two boot regions take sectors 0 to 23, and the FAT follows at the next multiple of the
    // cluster size. With 1 or 8 sectors a cluster 24 is such a multiple already; with 64 the FAT
    // moves up to 64 and leaves a gap of 40 sectors.
    const Case cases[] = {
        {"512-byte clusters", 8 << 20, 9, 0, DeviceKindFixed, 24},
        {"8 sectors a cluster: the FAT at 24", 8 << 20, 9, 3, DeviceKindFixed, 24},
        {"64 sectors a cluster: the FAT at 64", 8 << 20, 9, 6, DeviceKindFixed, 64},
        {"4096-byte sectors", 16 << 20, 12, 0, DeviceKindFixed, 24},
        {"4096-byte sectors, 32 KiB clusters", 16 << 20, 12, 3, DeviceKindFixed, 24},
        {"floppy disk", 1474560, 9, 0, DeviceKindFloppy, 24},
    };
    const QByteArray table = CFormatEXFAT::UpcaseTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk(c.bytes, c.shift, c.kind);
        const FormatRun run = disk.Format(c.clusterShift, QStringLiteral("Übung"));
        const QByteArray& v = disk.Bytes();
        const quint32 sector = 1u << c.shift;
        const ExfatBootSector b = EXFAT_DecodeBootSector(v.constData(), 512);
        // Must hold before going on: the offsets used in the rest of the loop are computed from
        // these decoded fields.
        ASSERT_STREQ(EXFAT_BootSectorFault(b), "");
        EXPECT_EQ(run.unit, 2);
        EXPECT_TRUE(run.inOrder);
        EXPECT_FALSE(run.writeFailed);
        // The limit is 1 MiB a block, counted in sectors: 2048 of 512 bytes or 256 of 4096 bytes.
        EXPECT_LE(run.largestBlock, (1u << 20) >> c.shift);
        EXPECT_EQ(b.fatOffset, c.fatOffset);
        EXPECT_EQ(b.clusterShift, c.clusterShift);
        EXPECT_EQ(b.sectorShift, c.shift);
        EXPECT_EQ(b.volumeLength, c.bytes >> c.shift);
        EXPECT_EQ(b.heapOffset % (1u << c.clusterShift), 0u);
        EXPECT_EQ(quint8(v.at(111)), c.kind == DeviceKindFloppy ? 0x00 : 0x80);

        const RootRecords r = ReadRootRecords(v, b);
        const quint64 clusterBytes = quint64(sector) << c.clusterShift;
        // Both divisions round up to whole clusters. The 5836 bytes of the table take 12 clusters
        // of 512 bytes, 2 of 4096 bytes and 1 of 32 KiB.
        const quint32 bitmapClusters = quint32((r.bitmapBytes + clusterBytes - 1) / clusterBytes);
        const quint32 upcaseClusters = quint32((5836 + clusterBytes - 1) / clusterBytes);
        // The extra cluster is the root folder, which the formatter gives exactly one.
        const quint32 used = bitmapClusters + upcaseClusters + 1;
        const quint64 metadataEnd = b.heapOffset + (quint64(used) << c.clusterShift);
        // Exactly the metadata written; the old bytes after it are untouched.
        EXPECT_EQ(run.total, metadataEnd);
        EXPECT_EQ(run.written, metadataEnd);
        EXPECT_EQ(v.mid(int(metadataEnd * sector)), QByteArray(v.size() - int(metadataEnd * sector), char(0xE5)));

        // Boot regions: the backup equals the main one, extended boot sectors
        // signed at their ends, the checksum over what was written.
        EXPECT_EQ(v.mid(0, int(12 * sector)), v.mid(int(12 * sector), int(12 * sector)));
        // The signature sits in the last two bytes of the whole sector, so with 4096-byte sectors
        // it is at byte 4094 and not at 510.
        for (quint32 s = 1; s <= 8; ++s)
            EXPECT_EQ(LE(v, (s + 1) * sector - 2, 2), 0xAA55u) << "sector " << s;
        // With 4096-byte sectors the boot sector has 3584 bytes after its first 512, and they must
        // be zero. With 512-byte sectors both sides are empty and the check passes trivially.
        EXPECT_EQ(v.mid(512, int(sector) - 512), QByteArray(int(sector) - 512, '\0'));
        EXPECT_EQ(v.mid(int(9 * sector), int(2 * sector)), QByteArray(int(2 * sector), '\0'));
        const quint32 sum = EXFAT_BootRegionChecksum(v.constData(), sector);
        // Sector 11 repeats the same 32-bit sum from end to end: 128 times in 512 bytes, 1024
        // times in 4096.
        for (quint32 at = 11 * sector; at < 12 * sector; at += 4)
            ASSERT_EQ(LE(v, at, 4), sum);
        // Bytes 106 and 107 (the volume flags) and 112 (the percentage in use) change while a
        // volume is in use, so the checksum leaves them out. Altering all three in a copy must
        // give the same sum.
        QByteArray changed = v.left(int(11 * sector));
        changed[106] = char(0x02), changed[107] = char(0x01), changed[112] = char(77);
        EXPECT_EQ(EXFAT_BootRegionChecksum(changed.constData(), sector), sum);
        EXPECT_EQ(v.mid(int(24 * sector), int((b.fatOffset - 24) * sector)),
                  QByteArray(int((b.fatOffset - 24) * sector), '\0'));

        // FAT: media entry, end marker, the bitmap's and the table's chains,
        // the root folder's single cluster, nothing after it.
        const qint64 fat = qint64(b.fatOffset) * sector;
        EXPECT_EQ(LE(v, fat, 4), c.kind == DeviceKindFloppy ? 0xFFFFFFF0u : 0xFFFFFFF8u);
        EXPECT_EQ(LE(v, fat + 4, 4), 0xFFFFFFFFu);
        for (quint32 n = 2; n < 2 + used; ++n) {
            // Each of the three runs ends its own chain. With a bitmap of 4 clusters and a table
            // of 12, used is 17 and the end marks are at entries 5, 17 and 18, while entry 2 holds
            // 3 and entry 6 holds 7.
            const bool last = n == 1 + bitmapClusters || n == 1 + bitmapClusters + upcaseClusters || n == 1 + used;
            ASSERT_EQ(LE(v, fat + 4 * n, 4), last ? 0xFFFFFFFFu : n + 1) << "entry " << n;
        }
        const qint64 fatEnd = qint64(b.fatOffset + b.fatLength) * sector;
        // Entries past the root folder's must be zero up to the end of the FAT. The 0xE5 the disk
        // started with would otherwise be read as cluster numbers.
        EXPECT_EQ(v.mid(int(fat + 4 * (2 + used)), int(fatEnd - fat - 4 * (2 + used))),
                  QByteArray(int(fatEnd - fat - 4 * (2 + used)), '\0'));

        // Heap: bitmap bits of the metadata clusters, the table, the records.
        EXPECT_EQ(r.labelType, 0x83);
        EXPECT_EQ(r.label, QStringLiteral("Übung"));
        EXPECT_EQ(r.bitmapCluster, 2u);
        EXPECT_EQ(r.bitmapBytes, (quint64(b.clusterCount) + 7) / 8);
        EXPECT_EQ(r.upcaseCluster, 2 + bitmapClusters);
        EXPECT_EQ(b.rootCluster, 2 + bitmapClusters + upcaseClusters);
        EXPECT_EQ(r.upcaseBytes, 5836u);
        EXPECT_EQ(r.upcaseChecksum, 0xE619D30Du);
        // Whole clusters are read, not just bitmapBytes, so the unused tail of the bitmap's last
        // cluster is checked for zeros as well.
        const QByteArray bitmap = ClusterBytes(v, b, 2, qint64(bitmapClusters) * qint64(clusterBytes));
        // Bit 0 of byte 0 stands for cluster 2, lowest bit first. The metadata fills the heap from
        // its start, so exactly the first used bits are set.
        for (quint32 bit = 0; bit < quint32(bitmap.size()) * 8; ++bit)
            ASSERT_EQ((quint8(bitmap.at(int(bit / 8))) >> (bit % 8)) & 1, bit < used ? 1 : 0) << "bit " << bit;
        const QByteArray upcase = ClusterBytes(v, b, r.upcaseCluster, qint64(upcaseClusters) * qint64(clusterBytes));
        EXPECT_EQ(upcase.left(5836), table);
        EXPECT_EQ(upcase.mid(5836), QByteArray(upcase.size() - 5836, '\0'));
        const QByteArray root = ClusterBytes(v, b, b.rootCluster, qint64(clusterBytes));
        // The three records end at byte 96. The zeros behind them mark the end of the folder;
        // leftover bytes there could be taken for further records.
        EXPECT_EQ(root.mid(96), QByteArray(root.size() - 96, '\0'));

        CVolumeEXFAT* volume = disk.Mount();
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->GetLabel(), QStringLiteral("Übung"));
        // One ASCII letter and one beyond ASCII (ü to Ü) show that the reader has loaded the
        // volume's own table and indexes it by UTF-16 unit.
        EXPECT_EQ(volume->GetUpcaseTable().value('a'), quint16('A'));
        EXPECT_EQ(volume->GetUpcaseTable().value(0x00FC), quint16(0x00DC));
    }
}

// A full format writes the whole partition: the metadata sector by sector,
// then zeros in blocks of at most 1 MiB up to the partition's end.
TEST(ExfatFormat, FullFormatZeroesTheRestOfThePartition)
{
    for (int shift : {9, 12}) {
        SCOPED_TRACE(shift);
        // The three extra sectors keep the size from being a multiple of 1 MiB: 1536 bytes more
        // with 512-byte sectors, 12288 with 4096-byte ones.
        const quint64 bytes = (quint64(5) << 20) + (quint64(3) << shift);   // ends inside a block
        MemoryDisk disk(bytes, shift);
        // This formatter is only asked to prepare, never for a block, so it writes nothing and
        // just tells where the metadata ends. It must use the same cluster shift as the format
        // below; the label does not matter, since an empty one has its record too.
        CFormatEXFAT quick(disk.partition, 1, QString(), true, 0);
        int unit = 0;
        const quint64 metadataEnd = quick.Prepare(&unit);
        quick.Finish();
        const FormatRun run = disk.Format(1, QStringLiteral("FULL"), false);
        EXPECT_EQ(run.total, bytes >> shift);
        EXPECT_EQ(run.written, bytes >> shift);
        EXPECT_TRUE(run.inOrder);
        // Equality, not an upper limit: the partition has room for several full blocks of zeros,
        // so the largest one must reach 1 MiB.
        EXPECT_EQ(run.largestBlock, (1u << 20) >> shift);
        const qint64 from = qint64(metadataEnd) << shift;
        EXPECT_EQ(disk.Bytes().mid(int(from)), QByteArray(int(qint64(bytes) - from), '\0'));
        EXPECT_NE(disk.Mount(), nullptr);
    }
}

// The label keeps its first 11 characters and loses blanks at both ends; an
// empty one still gets its record, with no characters.
TEST(ExfatFormat, LabelIsCutThenTrimmed)
{
    // The order of the two steps shows in the third case: the first 11 characters are "MY DISK"
    // and four blanks, which the trim then removes. Trimming first would find no blank at the end
    // and leave the four in place after the cut. "Données 2024" has 12 characters and loses its
    // last one.
    const struct {
        QString given, stored;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral(" AB  "), QStringLiteral("AB")},
        {QStringLiteral("MY DISK    XYZ"), QStringLiteral("MY DISK")},
        {QStringLiteral("Données 2024"), QStringLiteral("Données 202")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        MemoryDisk disk(4 << 20, 9);
        ASSERT_GT(disk.Format(0, c.given).written, 0u);
        const ExfatBootSector b = EXFAT_DecodeBootSector(disk.Bytes().constData(), 512);
        const RootRecords r = ReadRootRecords(disk.Bytes(), b);
        EXPECT_EQ(r.labelType, 0x83);
        EXPECT_EQ(r.label, c.stored);
    }
}

// What cannot be laid out writes nothing.
TEST(ExfatFormat, RefusedLayoutsWriteNothing)
{
    // A shift of 14 on 4096-byte sectors gives 2^26 bytes, 64 MiB a cluster. With 36 sectors, 24
    // go to the boot regions and at least one to the FAT, so at most 11 clusters remain where the
    // up-case table alone needs 12.
    const struct {
        const char* what;
        int shift;
        quint64 sectors;
        quint8 clusterShift;
    } cases[] = {
        {"cluster shift above 25", 9, 8192, 26},
        {"clusters larger than 32 MiB", 12, 8192, 14},
        {"2^32 clusters", 9, quint64(1) << 32, 0},
        {"too small for the bitmap, table and root folder", 9, 36, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only 64 sectors exist in memory, while the range laid over them claims up to 2^32. That
        // makes the limits testable without allocating such a disk.
        MemoryDisk disk(quint64(64) << c.shift, c.shift);
        // A range past the bytes: nothing may be read or written to refuse it.
        auto* range = new CPartition(disk.device.get(), nullptr, 0, c.sectors, FsUnknown);
        disk.device->AttachPartition(range);
        // A full format is asked for, so a layout accepted by mistake would try to write the whole
        // range. Prepare must answer 0, upon which RunFormatter() asks for no block.
        CFormatEXFAT formatter(range, c.clusterShift, QStringLiteral("X"), false, 0);
        const FormatRun run = RunFormatter(&formatter, range);
        EXPECT_EQ(run.total, 0u);
        EXPECT_EQ(run.written, 0u);
        EXPECT_EQ(disk.Bytes(), QByteArray(int(64 << c.shift), char(0xE5)));
    }
}

// The volume says where it starts on the whole disk: for a logical partition
// that is its first sector, not its distance from its table sector (the
// hidden-sector count a FAT boot sector holds).
TEST(ExfatFormat, PartitionOffsetIsTheFirstSectorOnTheDisk)
{
    // The primary partition covers sectors 2048 to 18431 and the extended one follows at 18432.
    // The logical partition starts 2048 sectors into it, at 20480, and ends before 36864.
    const quint32 total = 40960, primary = 2048, extended = 18432, logicalGap = 2048, size = 16384;
    QByteArray bytes(int(total) * 512, '\0');
    Disk::PutMbrEntry(bytes, 0, 0, 0x07, primary, size);
    Disk::PutMbrEntry(bytes, 0, 1, 0x0F, extended, total - extended);
    Disk::PutSignature(bytes, 0);
    // The entry stands in the extended partition's first sector and gives the start relative to
    // that sector, which is why it holds logicalGap and not 20480.
    Disk::PutMbrEntry(bytes, extended, 0, 0x07, logicalGap, size);
    Disk::PutSignature(bytes, extended);
    CRoot* root = new CRoot;
    auto device = Disk::MemoryDevice(root, bytes);
    CPartition* first = nullptr;
    CPartition* logical = nullptr;
    for (int i = 0; i < device->GetChildCount(); ++i) {
        auto* p = static_cast<CPartition*>(device->GetChild(i));
        if (p->GetFirstSector() == primary)
            first = p;
        for (CPartition* child : p->GetChildren())
            if (child->GetFirstSector() == extended + logicalGap)
                logical = child;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(logical, nullptr);
    ASSERT_EQ(logical->GetSegment(), extended);
    for (CPartition* p : {first, logical}) {
        // The last argument is the distance from the partition's table sector. For the logical
        // partition it is 20480 - 18432 = 2048, yet the boot sector must say 20480, so the
        // formatter has to add the table sector itself.
        CFormatEXFAT formatter(p, 3, QStringLiteral("PART"), true, p->GetFirstSector() - p->GetSegment());
        ASSERT_GT(RunFormatter(&formatter, p).written, 0u);
        QByteArray boot(512, '\0');
        int error = 0;
        ASSERT_TRUE(p->ReadSectors(0, 1, boot.data(), &error));
        EXPECT_EQ(LE(boot, 64, 8), p->GetFirstSector());
        EXPECT_EQ(LE(boot, 72, 8), size);
    }
    // The kernel finds both volumes where the table puts them.
    auto reread = Disk::MemoryDevice(root, Disk::HandleOf(device.get())->data);
    // The count is taken on a second device over the written bytes, so the volumes are found from
    // the partition tables and boot sectors and not from partition objects made before the format.
    int found = 0;
    for (int i = 0; i < reread->GetVolumeCount(); ++i)
        if (auto* volume = dynamic_cast<CVolumeEXFAT*>(reread->GetVolume(i))) {
            EXPECT_EQ(volume->GetLabel(), QStringLiteral("PART"));
            ++found;
        }
    EXPECT_EQ(found, 2);
    reread.reset();
    device.reset();
    root->DeleteIfIdle();
}

// The up-case table is byte for byte the one mkfs.exfat writes.
TEST(ExfatFormat, UpcaseTableEqualsMkfsExfats)
{
    const QByteArray ours = CFormatEXFAT::UpcaseTable();
    // Size and checksum are checked before the tool is asked for, so they are tested on machines
    // without exfatprogs as well.
    ASSERT_EQ(ours.size(), 5836);
    EXPECT_EQ(CFormatEXFAT::TableChecksum(ours.constData(), ours.size()), 0xE619D30Du);
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    QTemporaryDir dir;
    // Two extremes of placement: the table takes 12 clusters of 512 bytes but only part of one 64
    // KiB cluster. Its bytes must not depend on that.
    for (const char* cluster : {"512", "65536"}) {
        SCOPED_TRACE(cluster);
        const QString theirs = dir.filePath(QStringLiteral("mkfs.img"));
        ASSERT_TRUE(ExfatFormat::MakeSparseImage(theirs, 32 << 20));
        ASSERT_FALSE(FsFixtures::RunTool(Tool("mkfs.exfat"), {QStringLiteral("-c"), QLatin1String(cluster), theirs})
                         .isNull());
        EXPECT_EQ(UpcaseOf(theirs), ours);
    }
}

// Sparse images from 8 MiB to 64 GiB, 512-byte to 64 KiB clusters, 512 and
// 4096-byte sectors: fsck.exfat finds them clean, dump.exfat and blkid read
// the layout back, and the kernel opens each image and lists its root.
TEST(ExfatFormatTools, SweepIsCleanForExfatprogsAndBlkid)
{
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("dump.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    const struct {
        quint64 bytes;
        quint32 sector;
        quint32 clusterBytes;
    } cases[] = {
        {8ull << 20, 512, 512},          {8ull << 20, 4096, 4096},        {32ull << 20, 512, 4096},
        {256ull << 20, 4096, 65536},     {1ull << 30, 512, 512},          {1ull << 30, 512, 32768},
        {4ull << 30, 4096, 4096},        {16ull << 30, 512, 16384},       {64ull << 30, 512, 65536},
        {64ull << 30, 4096, 32768},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sweep.img"));
    for (const auto& c : cases) {
        const QString what = QStringLiteral("%1 MiB, %2-byte sectors, %3-byte clusters")
                                 .arg(c.bytes >> 20)
                                 .arg(c.sector)
                                 .arg(c.clusterBytes);
        SCOPED_TRACE(what.toStdString());
        ASSERT_TRUE(ExfatFormat::MakeSparseImage(path, c.bytes));
        // Finds the power of two between sector and cluster: 4096-byte sectors and 64 KiB clusters
        // stop at 4, since 4096 << 4 = 65536. Equal sizes leave it at 0.
        quint8 clusterShift = 0;
        while ((c.sector << clusterShift) < c.clusterBytes)
            ++clusterShift;
        FormatRun run;
        {
            // The inner scope lets go of the image before the external tools and the second root
            // open the same file.
            ImageDisk disk(path, c.sector);
            ASSERT_NE(disk.whole, nullptr);
            ASSERT_EQ(disk.whole->GetTotalSectors(), c.bytes / c.sector);
            CFormatEXFAT formatter(disk.whole, clusterShift, QStringLiteral("Sweep"), true, 0);
            run = RunFormatter(&formatter, disk.whole);
        }
        ASSERT_GT(run.written, 0u);
        ASSERT_FALSE(run.writeFailed);

        QProcess fsck;
        fsck.start(Tool("fsck.exfat"), {QStringLiteral("-n"), path});
        ASSERT_TRUE(fsck.waitForFinished(120000));
        const QString fsckSaid = QString::fromUtf8(fsck.readAllStandardOutput() + fsck.readAllStandardError());
        EXPECT_EQ(fsck.exitCode(), 0) << fsckSaid.toStdString();
        EXPECT_TRUE(fsckSaid.contains(QStringLiteral("clean"))) << fsckSaid.toStdString();

        const QString dump = QString::fromUtf8(FsFixtures::RunTool(Tool("dump.exfat"), {path}));
        // Returns the first run of non-blank characters after "name:" in the dump, or an empty
        // string when the field is missing, so a missing field fails its comparison instead of
        // stopping the test.
        auto field = [&dump](const char* name) {
            const QRegularExpression re(QStringLiteral("%1:\\s*(\\S+)").arg(QRegularExpression::escape(name)));
            return re.match(dump).captured(1);
        };
        const ExfatBootSector b = EXFAT_DecodeBootSector(FsFixtures::ReadAt(path, 0, 512).constData(), 512);
        // The shift drops a rest at the end of the volume that is smaller than a cluster.
        const quint64 clusterCount = (c.bytes / c.sector - b.heapOffset) >> clusterShift;
        EXPECT_EQ(field("Cluster size"), QString::number(c.clusterBytes)) << dump.toStdString();
        EXPECT_EQ(field("Total Clusters"), QString::number(clusterCount));
        // The root folder is the last metadata cluster and numbering starts at 2, so clusters 2 up
        // to rootCluster are in use. A root folder at 18 means 17 of them.
        const quint64 used = b.rootCluster - 1;   // bitmap, table and root folder
        EXPECT_EQ(field("Free Clusters"), QString::number(clusterCount - used));
        EXPECT_EQ(field("Volume label"), QStringLiteral("Sweep"));
        EXPECT_EQ(field("Upcase table size"), QStringLiteral("5836"));
        EXPECT_EQ(field("Sector Size Bits"), QString::number(b.sectorShift));

        const QMap<QString, QString> blkid = FsFixtures::BlkidProbe(path);
        EXPECT_EQ(blkid.value(QStringLiteral("TYPE")), QStringLiteral("exfat"));
        EXPECT_EQ(blkid.value(QStringLiteral("LABEL")), QStringLiteral("Sweep"));
        EXPECT_EQ(blkid.value(QStringLiteral("BLOCK_SIZE")), QString::number(c.sector));
        // blkid prints the serial number as two groups of four upper-case hex digits: 0x1234ABCD
        // becomes 1234-ABCD. The padding keeps leading zeros of either half.
        const QString serial = QStringLiteral("%1-%2")
                                   .arg(b.serialNumber >> 16, 4, 16, QLatin1Char('0'))
                                   .arg(b.serialNumber & 0xFFFF, 4, 16, QLatin1Char('0'))
                                   .toUpper();
        EXPECT_EQ(blkid.value(QStringLiteral("UUID")), serial);

        std::printf("[ %s: %llu sectors written, fsck.exfat %s, dump.exfat %s clusters / %s free, blkid %s ]\n",
                    qPrintable(what), static_cast<unsigned long long>(run.written),
                    fsck.exitCode() == 0 ? "clean" : "NOT CLEAN", qPrintable(field("Total Clusters")),
                    qPrintable(field("Free Clusters")), qPrintable(blkid.value(QStringLiteral("TYPE"))));

        CRoot* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, c.sector, 0, 0);
        ASSERT_NE(device, nullptr);
        auto* volume = device->GetVolumeCount() == 1 ? dynamic_cast<CVolumeEXFAT*>(device->GetVolume(0)) : nullptr;
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->GetLabel(), QStringLiteral("Sweep"));
        CEntry* top = volume->GetRootEntry();
        ASSERT_NE(top, nullptr);
        // Only the records a new volume holds, as the kernel names them.
        QStringList names;
        for (int i = 0; i < top->GetChildCount(); ++i)
            names << static_cast<CEntry*>(top->GetChild(i))->GetDisplayName();
        // Sorted, so the check does not depend on the order in which the kernel lists the records.
        names.sort();
        EXPECT_EQ(names, QStringList({QStringLiteral("$Bitmap1"), QStringLiteral("$Uppercase"), QStringLiteral("$Volume")}));
        root->DeleteIfIdle();
        QFile::remove(path);
    }
}

// A file that another exFAT driver writes into a new volume reads back
// through the kernel with the same digest, and fsck.exfat stays content.
TEST(ExfatFormatTools, FileWrittenByAnotherDriverReadsBack)
{
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    QTemporaryDir dir;
    // The odd length leaves the last cluster partly filled: with the 4 KiB clusters used here, 732
    // full ones and 1745 bytes in the 733rd.
    QByteArray data(3 * 1000 * 1000 + 17, '\0');
    // The value follows the position and repeats after 8192 bytes, so two neighbouring 4 KiB
    // clusters differ and swapping them changes the digest.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((quint32(i) * 7919u) >> 5);
    const QString source = dir.filePath(QStringLiteral("source"));
    ASSERT_TRUE(QDir().mkpath(source));
    {
        QFile file(source + QStringLiteral("/data.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Md5);

    // exfat-fuse over a loop device where FUSE works; else the tests' populator,
    // which writes entry sets, FAT and bitmap without a mount.
    const QString fuse = Tool("mount.exfat-fuse");
    const QString losetup = Tool("losetup");
    const QString fusermount = Tool("fusermount");
    // Finding the tools does not prove that mounting is permitted, so this only decides whether to
    // try. The flag written below tells whether it worked.
    const bool tryFuse = !fuse.isEmpty() && !losetup.isEmpty() && !fusermount.isEmpty() && QFile::exists("/dev/fuse");
    const QString path = dir.filePath(QStringLiteral("written.img"));
    const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    for (quint32 sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        ASSERT_TRUE(ExfatFormat::MakeSparseImage(path, 64 << 20));
        {
            ImageDisk disk(path, sector);
            ASSERT_NE(disk.whole, nullptr);
            // Both rounds use 4 KiB clusters: 512 << 3 and 4096 << 0.
            CFormatEXFAT formatter(disk.whole, sector == 512 ? 3 : 0, QStringLiteral("Written"), true, 0);
            ASSERT_GT(RunFormatter(&formatter, disk.whole).written, 0u);
        }
        bool written = false;
        if (tryFuse) {
            // On success losetup prints the device it took. Any other answer, for example when the
            // user lacks the rights, fails the test for "/dev/" and leads to the populator.
            const QString loop = QString::fromUtf8(
                FsFixtures::RunTool(losetup, {QStringLiteral("-f"), QStringLiteral("--show"), path}).trimmed());
            if (loop.startsWith(QStringLiteral("/dev/"))) {
                // In the foreground, so that its end means every write reached the image.
                QProcess driver;
                driver.start(fuse, {QStringLiteral("-d"), loop, mountPoint});
                const bool mounted = driver.waitForStarted(5000) && TestUtil::WaitFor([&] {
                    return QProcess::execute(QStringLiteral("mountpoint"), {QStringLiteral("-q"), mountPoint}) == 0;
                }, 10000);
                // The copy must wait for a confirmed mount. Without one it would succeed into the
                // plain folder and leave the image untouched.
                if (mounted)
                    written = QFile::copy(source + QStringLiteral("/data.bin"), mountPoint + QStringLiteral("/data.bin"));
                // Unmounting is what makes the driver in the foreground end. If it does not end in
                // time it is killed and its copy no longer counts as written. The loop device is
                // detached after that, once the driver is gone.
                FsFixtures::RunTool(fusermount, {QStringLiteral("-u"), mountPoint});
                if (!driver.waitForFinished(20000))
                    driver.kill(), driver.waitForFinished(2000), written = false;
                FsFixtures::RunTool(losetup, {QStringLiteral("-d"), loop});
            }
            if (written)
                std::printf("[ written by exfat-fuse, %u-byte sectors ]\n", sector);
        }
        if (!written) {
            std::printf("[ FUSE not usable here: written by the tests' populator ]\n");
            ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("python3"),
                                             {QStringLiteral(TEST_SOURCE_DIR "/fixtures/exfat_populate.py"), path,
                                              source})
                             .isNull());
        }
        QProcess fsck;
        fsck.start(Tool("fsck.exfat"), {QStringLiteral("-n"), path});
        ASSERT_TRUE(fsck.waitForFinished(60000));
        EXPECT_EQ(fsck.exitCode(), 0) << fsck.readAll().toStdString();

        CRoot* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sector, 0, 0);
        ASSERT_NE(device, nullptr);
        auto* volume = device->GetVolumeCount() == 1 ? dynamic_cast<CVolumeEXFAT*>(device->GetVolume(0)) : nullptr;
        ASSERT_NE(volume, nullptr);
        CEntry* file = FsFixtures::Find(volume, QStringLiteral("/data.bin"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(QCryptographicHash::hash(FsFixtures::ReadEntry(file), QCryptographicHash::Md5).toHex(), digest.toHex());
        root->DeleteIfIdle();
        QFile::remove(path);
    }
}
