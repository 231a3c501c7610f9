// exFAT volumes: a small volume laid out here record by record from the public
// format (checked by fsck.exfat when it is installed), and mkfs.exfat volumes
// of every cluster size against dump.exfat's free count.

#include "../DiscoveryTestSupport.h"
#include "../FAT/FatTestSupport.h"
#include "../TestJob.h"

#include "FS/EXFAT/CEntryEXFAT.h"
#include "FS/EXFAT/CVolumeEXFAT.h"
#include "Structures/ExfatBootSector.h"
#include "Structures/ExfatDirectory.h"
#include "FileSystemRecognition.h"
#include "TestUtil.h"
#include "Thread_ScanVolume.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using FatTest::FindPath;
using FatTest::ReadAll;

// The whole volume is 2 MiB. The heap begins at sector 24 + 32 = 56 and leaves 4040 clusters,
// numbered 2 to 4041. A FAT of 32 sectors has 4096 entries, enough for the 4042 needed.
constexpr quint32 kSectors = 4096;
constexpr quint32 kFatOffset = 24;
constexpr quint32 kFatLength = 32;
constexpr quint32 kHeap = kFatOffset + kFatLength;
constexpr quint32 kClusters = kSectors - kHeap;

// One sector per cluster, one FAT: bitmap at 2, up-case table at 3, root at 4.
class Image {
public:
    // Lays out the volume in memory: both boot sectors, the FAT's first two entries, the up-case
    // table and the three root records. The checksum sectors stay empty until SealBootRegions() is
    // called.
    Image() : bytes(int(kSectors) * 512, '\0')
    {
        QByteArray boot(512, '\0');
        boot[0] = char(0xEB), boot[1] = 0x76, boot[2] = char(0x90);
        FsBytes::PutText(boot, 3, "EXFAT   ", 8);
        // From here the fields stand at the offsets of the exFAT boot sector: volume length, FAT
        // offset and length, heap offset, cluster count, root cluster, serial number and revision.
        // Byte 108 holds the sector shift, 109 the cluster shift and 110 the number of FATs.
        FsBytes::PutLE(boot, 72, kSectors, 8);
        FsBytes::PutLE(boot, 80, kFatOffset, 4);
        FsBytes::PutLE(boot, 84, kFatLength, 4);
        FsBytes::PutLE(boot, 88, kHeap, 4);
        FsBytes::PutLE(boot, 92, kClusters, 4);
        FsBytes::PutLE(boot, 96, 4, 4);
        FsBytes::PutLE(boot, 100, 0x1234ABCD, 4);
        FsBytes::PutLE(boot, 104, 0x100, 2);
        boot[108] = 9;
        boot[109] = 0;
        boot[110] = 1;
        boot[111] = char(0x80);
        boot[510] = 0x55, boot[511] = char(0xAA);
        // The backup region starts at sector 12 and repeats the main one. The expression for the
        // signature comes to 0xAA55, written into the last two bytes of sectors 1 to 8 of each
        // region.
        for (int region = 0; region < 2; ++region) {
            bytes.replace(region * 12 * 512, 512, boot);
            for (int s = 1; s <= 8; ++s)
                FsBytes::PutLE(bytes, (region * 12 + s) * 512 + 510, 0xAA550000u >> 16, 2);
        }
        // One 8-byte write fills two entries. Its low half 0xFFFFFFF8 lands in entry 0 and its
        // high half 0xFFFFFFFF in entry 1.
        FsBytes::PutLE(bytes, int(kFatOffset) * 512, 0xFFFFFFFFFFFFFFF8ull, 8);
        // Up-case table: a..z map to A..Z, the rest to themselves.
        QByteArray upcase(256, '\0');
        for (int c = 0; c < 128; ++c)
            FsBytes::PutLE(upcase, 2 * c, (c >= 'a' && c <= 'z') ? c - 32 : c, 2);
        bytes.replace(int(ClusterOffset(3)), upcase.size(), upcase);
        // Each of the three structures fits one 512-byte cluster, so each chain ends at once: the
        // bitmap needs (4040 + 7) / 8 = 505 bytes, the table 256.
        for (quint32 c : {2u, 3u, 4u})
            Use(c, 0xFFFFFFFF);
        QByteArray r(32, '\0');
        r[0] = char(0x83), r[1] = 4;
        for (int i = 0; i < 4; ++i)
            FsBytes::PutLE(r, 2 + 2 * i, QStringLiteral("DISK").at(i).unicode(), 2);
        Put(4, 0, r);
        // The buffer is used again for the next record. Without clearing it, characters of the
        // label would stay in bytes the bitmap record must leave zero.
        r.fill('\0');
        r[0] = char(0x81);
        FsBytes::PutLE(r, 20, 2, 4);
        FsBytes::PutLE(r, 24, (kClusters + 7) / 8, 8);
        Put(4, 1, r);
        r.fill('\0');
        r[0] = char(0x82);
        FsBytes::PutLE(r, 4, TableChecksum(upcase), 4);
        FsBytes::PutLE(r, 20, 3, 4);
        FsBytes::PutLE(r, 24, upcase.size(), 8);
        Put(4, 2, r);
        // The same mapping as on the disk, kept for Set(), which has to hash names exactly as a
        // reader of this volume will.
        upcaseTable.resize(128);
        for (int c = 0; c < 128; ++c)
            upcaseTable[c] = quint16((c >= 'a' && c <= 'z') ? c - 32 : c);
    }
    // Rotates the 32-bit sum right by one bit and adds the next byte, wrapping on overflow. For
    // the bytes 01 02 the sum is 1, then 0x80000000 + 2 = 0x80000002. It is static so that
    // FormatAround() can use it for a table of its own.
    static quint32 TableChecksum(const QByteArray& data)
    {
        quint32 sum = 0;
        for (char c : data)
            sum = ((sum << 31) | (sum >> 1)) + quint8(c);
        return sum;
    }
    // Cluster 2 lies at the heap's start, byte 56 * 512 = 28672, and cluster 5 three sectors later
    // at 30208. A number below 2 would point in front of the heap.
    quint64 ClusterOffset(quint32 cluster) const { return (kHeap + quint64(cluster) - 2) * 512; }
    // Marks a cluster in use in the bitmap and sets its FAT entry.
    void Use(quint32 cluster, quint32 next)
    {
        // Cluster 10 is bit 8 of the bitmap, so bit 0 of byte 1. The bit is only ever set here, so
        // calling this again for the same cluster just replaces its FAT entry; the chain test
        // relies on that.
        const int at = int(ClusterOffset(2)) + int(cluster - 2) / 8;
        bytes[at] = char(bytes.at(at) | (1 << ((cluster - 2) % 8)));
        FsBytes::PutLE(bytes, int(kFatOffset * 512 + cluster * 4), next, 4);
    }
    void Put(quint32 cluster, int record, const QByteArray& r)
    {
        // Old and new pieces have the same length, so nothing behind them moves. A cluster has
        // room for records 0 to 15.
        bytes.replace(int(ClusterOffset(cluster)) + record * 32, 32, r);
    }
    // An entry set at a record index of a folder cluster; returns records written.
    int Set(quint32 folder, int index, const QString& name, quint16 attributes, quint32 first, quint64 length,
            quint64 valid, bool noFatChain, bool inUse = true)
    {
        // A name record holds 15 characters, rounded up: 9 characters need one record and 27 need
        // (27 + 14) / 15 = 2.
        const int names = (name.size() + 14) / 15;
        QByteArray set((2 + names) * 32, '\0');
        set[0] = char(0x85);
        // Counts the records after the first one: the stream record and the name records.
        set[1] = char(1 + names);
        FsBytes::PutLE(set, 4, attributes, 2);
        // Packs the modification time as year since 1980, month, day and hour: 44, 3, 15 and 10
        // mean 15 March 2024, 10:00. The listing test checks for this date.
        FsBytes::PutLE(set, 12, (quint32(44) << 25) | (3u << 21) | (15u << 16) | (10u << 11), 4);
        set[32] = char(0xC0);
        // Bit 0 says that the entry may have clusters. Bit 1 says they lie side by side and the
        // FAT is not to be asked; callers then leave the FAT entries at 0 or set them without
        // effect on reading.
        set[33] = char(0x01 | (noFatChain ? 0x02 : 0));
        set[35] = char(name.size());
        // The hash is taken over the upper-cased name. The table has 128 entries, so names given
        // to Set() should stay within ASCII.
        FsBytes::PutLE(set, 36, EXFAT_NameHash(name.utf16(), name.size(), upcaseTable.constData(), 128), 2);
        FsBytes::PutLE(set, 40, valid, 8);
        FsBytes::PutLE(set, 52, first, 4);
        FsBytes::PutLE(set, 56, length, 8);
        for (int k = 0; k < names; ++k) {
            set[64 + 32 * k] = char(0xC1);
            for (int i = 0; i < 15 && k * 15 + i < name.size(); ++i)
                FsBytes::PutLE(set, 64 + 32 * k + 2 + 2 * i, name.at(k * 15 + i).unicode(), 2);
        }
        // Must come after all other fields, since it covers the complete set. The in-use bits are
        // cleared only afterwards, so a deleted set keeps the checksum of its live form, and the
        // reader is expected to accept that without a flag.
        FsBytes::PutLE(set, 2, EXFAT_SetChecksum(reinterpret_cast<const quint8*>(set.constData()), 2 + names), 2);
        // Deleting clears the top bit of each record's type: 0x85, 0xC0 and 0xC1 become 0x05, 0x40
        // and 0x41. The rest of the set stays readable.
        if (!inUse)
            for (int k = 0; k < 2 + names; ++k)
                set[32 * k] = char(set.at(32 * k) & 0x7F);
        bytes.replace(int(ClusterOffset(folder)) + index * 32, set.size(), set);
        return 2 + names;
    }
    // Writes contents only. The clusters remain free in the bitmap unless Use() is called for
    // them, which is how the data of deleted files is made.
    void Fill(quint32 cluster, int count, char value)
    {
        bytes.replace(int(ClusterOffset(cluster)), count * 512, QByteArray(count * 512, value));
    }
    // The boot region checksum sectors, as fsck.exfat expects them.
    void SealBootRegions()
    {
        // Has to run after the last change to either boot region. Changes to the FAT, bitmap or
        // heap do not matter, because the sum covers only the first 11 sectors of each region.
        for (int region = 0; region < 2; ++region) {
            const int base = region * 12 * 512;
            quint32 sum = 0;
            for (int i = 0; i < 11 * 512; ++i) {
                // The volume flags and the percentage in use are left out, so a volume can be
                // marked dirty without sealing it again.
                if (i == 106 || i == 107 || i == 112)
                    continue;
                sum = ((sum << 31) | (sum >> 1)) + quint8(bytes.at(base + i));
            }
            for (int k = 0; k < 128; ++k)
                FsBytes::PutLE(bytes, base + 11 * 512 + 4 * k, sum, 4);
        }
    }

    QByteArray bytes;
    QVector<quint16> upcaseTable;
};

// Root: hello.txt (chain 5,6), contig.bin (no chain 7..9, valid 1000 of 1536
// bytes), Sub (cluster 10) with inner.txt (11) and a deleted gone.txt (12).
Image Populated()
{
    Image image;
    // hello.txt has 700 bytes, so it fills cluster 5 and 188 bytes of cluster 6. Its set has no
    // contiguous flag, so a reader needs the FAT link from 5 to 6.
    image.Fill(5, 2, 'h');
    image.Use(5, 6);
    image.Use(6, 0xFFFFFFFF);
    image.Fill(7, 3, 'c');
    image.Fill(9, 1, 'X');   // stale bytes past the valid length
    // The clusters of contig.bin are in use but their FAT entries are 0. A reader that followed
    // the FAT in spite of the contiguous flag would fail on them.
    for (quint32 c : {7u, 8u, 9u, 10u, 11u})
        image.Use(c, c == 10 || c == 11 ? 0xFFFFFFFF : 0);
    image.Fill(11, 1, 'i');
    // Cluster 12 gets data but no Use(), so it counts as free while the deleted gone.txt still
    // points at it. In all, clusters 2 to 11 are in use, the ten that the free counts below
    // subtract.
    image.Fill(12, 1, 'g');
    // Records 0 to 2 are label, bitmap and up-case table. The three sets take three records each,
    // so record 12 is the next free one in the root folder and record 6 the next one in Sub; later
    // tests place their additions there.
    int at = 3;
    at += image.Set(4, at, QStringLiteral("hello.txt"), 0x20, 5, 700, 700, false);
    at += image.Set(4, at, QStringLiteral("contig.bin"), 0x20, 7, 1536, 1000, true);
    image.Set(4, at, QStringLiteral("Sub"), 0x10, 10, 512, 512, true);
    const int inner = image.Set(10, 0, QStringLiteral("inner.txt"), 0x20, 11, 10, 10, true);
    image.Set(10, inner, QStringLiteral("gone.txt"), 0x20, 12, 300, 300, true, false);
    image.SealBootRegions();
    return image;
}

struct Mounted {
    CRoot* root = new CRoot;
    // Constructed before the constructor's body opens the device and the volume, so messages from
    // the mount itself are collected too.
    Disk::Messages messages{root};
    std::unique_ptr<CDevice> device;
    CVolumeEXFAT* volume = nullptr;

    // Mounts the bytes as a device of 512-byte sectors with one partition over all of it. The
    // volume stays null when the recogniser returns something other than an exFAT volume, so tests
    // check it before use.
    explicit Mounted(const QByteArray& bytes, bool readOnly = false)
    {
        device = Disk::MemoryDevice(root, bytes, DeviceKindFixed, 9, readOnly);
        auto* partition = new CPartition(device.get(), nullptr, false, nullptr, 0, 0, quint64(bytes.size()) / 512,
                                         FsUnknown, false, nullptr, QString());
        device->AttachPartition(partition);
        PlatformVolumeInfo record;
        record.fileSystem = FsExFat;
        record.sectorShift = 9;
        record.length = quint64(bytes.size());
        volume = dynamic_cast<CVolumeEXFAT*>(partition->RecognizeVolume(&record, FsUnallocated));
    }
    ~Mounted()
    {
        // Done by hand because members outlive this body: the device must be gone before the root
        // is asked to delete itself.
        device.reset();
        root->DeleteIfIdle();
    }
    // Searches the messages gathered since construction for a part of their text, so a test need
    // not know the full wording or the order.
    bool Said(const QString& part) const
    {
        for (const QString& text : messages.texts)
            if (text.contains(part))
                return true;
        return false;
    }
};

// Each call writes the same file name in the folder, so the previous image is gone afterwards. The
// result is null when the file cannot be written completely.
QString WriteTemp(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.path() + QStringLiteral("/exfat.img");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Populated() and more: a fragmented FAT chain (13, 15, 14), a name of two
// name records, a folder two deep with a FAT chain, and a deleted file in
// Sub whose clusters are free again.
Image Richer()
{
    Image image = Populated();
    // The three clusters hold the characters '=', '>' and '?'. Following the chain 13, 15, 14
    // gives '=', '?', '>', so a reader that takes the clusters in disk order returns the wrong
    // bytes.
    for (quint32 c : {13u, 14u, 15u})
        image.Fill(c, 1, char('0' + c));
    image.Use(13, 15);
    image.Use(15, 14);
    image.Use(14, 0xFFFFFFFF);
    image.Fill(16, 1, 'n');
    image.Use(16, 0xFFFFFFFF);
    image.Use(17, 0xFFFFFFFF);
    image.Fill(18, 1, 'd');
    image.Use(18, 0xFFFFFFFF);
    image.Fill(19, 2, 'z');
    image.Set(4, 12, QStringLiteral("fragments.dat"), 0x20, 13, 1400, 1400, false);
    // The additions fill Sub to its last record: the long name takes 4 records (6 to 9), Deep
    // takes 10 to 12 and the erased file 13 to 15. The folder thus ends with its cluster, without
    // an end marker.
    int inSub = 6;
    inSub += image.Set(10, inSub, QStringLiteral("a rather long file name.txt"), 0x20, 16, 77, 77, false);
    inSub += image.Set(10, inSub, QStringLiteral("Deep"), 0x10, 17, 512, 512, false);
    image.Set(10, inSub, QStringLiteral("erased-file.txt"), 0x20, 19, 900, 900, true, false);
    // Attribute 0x21 is read-only plus archive, and this file sits two folders deep, so the path
    // to it leads through a folder that is read by its FAT chain.
    image.Set(17, 0, QStringLiteral("deepest.bin"), 0x21, 18, 512, 512, false);
    image.SealBootRegions();
    return image;
}

} // namespace

TEST(ExfatVolume, PopulatedImageIsCleanForFsck)
{
    // Both hand-made images have to satisfy an independent checker first; otherwise the tests
    // built on them could agree with the reader about a layout that is not exFAT.
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    QTemporaryDir dir;
    for (const Image& image : {Populated(), Richer()}) {
        const QString path = WriteTemp(dir, image.bytes);
        QProcess fsck;
        fsck.start(QStringLiteral("fsck.exfat"), {QStringLiteral("-n"), path});
        ASSERT_TRUE(fsck.waitForFinished(60000));
        const QString out = QString::fromUtf8(fsck.readAllStandardOutput() + fsck.readAllStandardError());
        EXPECT_TRUE(out.contains(QStringLiteral("clean"))) << out.toStdString();
    }
}

TEST(ExfatVolume, MountsChecksAndCountsFreeClusters)
{
    Mounted m(Populated().bytes);
    ASSERT_NE(m.volume, nullptr);
    EXPECT_EQ(m.volume->GetFileSystemType(), FsExFat);
    quint64 passed = 0, made = 0;
    EXPECT_EQ(m.volume->GetQualityGrade(&passed, &made), HealthExcellent);
    EXPECT_EQ(passed, 0x6Fu);
    EXPECT_EQ(m.volume->GetLabel(), QStringLiteral("DISK"));
    EXPECT_EQ(m.volume->GetSerialNumber(), 0x1234ABCDu);
    // 4040 clusters less the ten in use leave 4030 free, or 2063360 bytes.
    EXPECT_EQ(m.volume->GetFreeSpace(), quint64(kClusters - 10) * 512);
    EXPECT_FALSE(m.volume->IsClusterFree(5));
    EXPECT_TRUE(m.volume->IsClusterFree(12));
    // The last cluster is kClusters + 1 = 4041, so 4042 is the first number outside the heap. It
    // has to be answered as not free, not looked up past the bitmap.
    EXPECT_FALSE(m.volume->IsClusterFree(kClusters + 2));
    QStringList names;
    for (int i = 0; i < m.volume->GetMetadataEntryCount(); ++i)
        names << m.volume->GetMetadataEntry(i)->GetDisplayName();
    EXPECT_EQ(names, (QStringList{"$Boot", "$BootMirr", "$FAT1", "$Root"}));
    EXPECT_EQ(m.volume->GetRootEntry()->GetTotalSize(), 512u);
}

// A boot sector claiming more than its partition holds: only the clusters
// inside the partition are counted, a cut one at the end not at all.
TEST(ExfatVolume, FreeCountEndsWithThePartition)
{
    struct Case {
        quint32 sectors;
        quint64 freeClusters;
    };
    // With 2048 sectors, 1992 clusters lie inside and ten of those are used. With 66 sectors just
    // the ten used ones fit, and with 56 the partition ends where the heap begins; both give 0,
    // not a wrapped negative number.
    const Case cases[] = {{2048, 2048 - kHeap - 10}, {kHeap + 10, 0}, {kHeap, 0}, {kSectors, kClusters - 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        // The image is cut but its boot sector still claims 4096 sectors, which is the mismatch
        // under test.
        Mounted m(Populated().bytes.left(int(c.sectors) * 512));
        ASSERT_NE(m.volume, nullptr);
        EXPECT_EQ(m.volume->GetFreeSpace(), c.freeClusters * 512);
    }
}

TEST(ExfatVolume, ListsFilesFoldersAndDeletedSetsWithTheirData)
{
    Mounted m(Populated().bytes);
    ASSERT_NE(m.volume, nullptr);
    struct Want {
        const char* path;
        quint64 size;
        bool deleted;
        const char* runs;
        QByteArray data;
    };
    // For contig.bin the whole 1536 bytes are returned, but zeros follow from byte 1000 on. On the
    // disk 24 bytes of 'c' and a cluster of 'X' stand there, so stale data would show.
    const Want wants[] = {
        {"hello.txt", 700, false, "<5-6>", QByteArray(700, 'h')},
        {"contig.bin", 1536, false, "<7-9>", QByteArray(1000, 'c') + QByteArray(536, '\0')},
        {"Sub/inner.txt", 10, false, "<11>", QByteArray(10, 'i')},
        {"Sub/gone.txt", 300, true, "<12>", QByteArray(300, 'g')},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.path);
        CEntry* entry = FindPath(m.volume, QString::fromLatin1(w.path));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetTotalSize(), w.size);
        EXPECT_EQ(bool(entry->GetAttributes() & AttrDeleted), w.deleted);
        // Zero also for the deleted file: being deleted is an attribute and not a fault, and its
        // checksum fits as Set() left it.
        EXPECT_EQ(entry->GetStateFlags(), 0u);
        EXPECT_EQ(FatTest::ClusterRuns(entry), QString::fromLatin1(w.runs));
        bool ok = false;
        EXPECT_EQ(ReadAll(entry, &ok), w.data);
        EXPECT_TRUE(ok);
    }
    CEntry* hello = FindPath(m.volume, QStringLiteral("hello.txt"));
    EXPECT_EQ(hello->GetModificationTime().toUTC().date(), QDate(2024, 3, 15));
    EXPECT_TRUE(FindPath(m.volume, QStringLiteral("$Bitmap1")) != nullptr);
    EXPECT_TRUE(FindPath(m.volume, QStringLiteral("$Uppercase")) != nullptr);
}

// Each damaged set is flagged (or skipped) with its message, wherever
// fsck.exfat finds the volume corrupted.
TEST(ExfatVolume, DamagedEntrySetsAreFlagged)
{
    // The damage function gets the 96 bytes of hello.txt's set: file record at 0, stream record at
    // 32, name record at 64. The flags are those the entry must carry afterwards.
    struct Case {
        const char* name;
        std::function<void(QByteArray& set)> damage;
        quint32 flags;
        const char* message;   // empty: the set is skipped with this message
        bool listed;
        bool fsckFlags;        // fsck.exfat -n finds the volume corrupted
    };
    const Case cases[] = {
        {"checksum", [](QByteArray& s) { s[2] = char(s.at(2) ^ 1); }, 0x100, "Invalid checksum", true, true},
        {"name hash", [](QByteArray& s) { s[36] = char(s.at(36) ^ 1); }, 0x01, "Invalid file name checksum", true,
         true},
        {"stray secondary", [](QByteArray& s) { s[64] = char(0xC0); }, 0x100, "Bad record", true, true},
        // fsck.exfat does not look at the attribute bits; a reserved one set is flagged here all the same.
        {"attributes", [](QByteArray& s) { s[5] = 0x40; }, 0x02, "Invalid attributes", true, false},
        {"secondary count", [](QByteArray& s) { s[1] = 19; }, 0, "Invalid number of records", false, true},
        {"cluster outside", [](QByteArray& s) { FsBytes::PutLE(s, 52, kClusters + 5, 4); }, 0x08, "", true, true},
        {"length past heap", [](QByteArray& s) { FsBytes::PutLE(s, 56, 1ull << 40, 8); }, 0x08, "", true, true},
    };
    // fsck.exfat's verdict is compared after the reader's own checks.
    const bool fsck = TestUtil::ToolAvailable(QStringLiteral("fsck.exfat"));
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = Populated();
        const int at = int(image.ClusterOffset(4)) + 3 * 32;
        QByteArray set = image.bytes.mid(at, 96);
        c.damage(set);
        // The set checksum is made right again after the damage, so that the checksum fault does
        // not hide the one under test. It is left alone where the checksum is itself the subject
        // and where the record count is impossible, since that set is skipped as a whole.
        const bool keepsChecksum = QByteArray(c.name) != "checksum";
        if (keepsChecksum && QByteArray(c.name) != "secondary count")
            FsBytes::PutLE(set, 2, EXFAT_SetChecksum(reinterpret_cast<const quint8*>(set.constData()), 3), 2);
        image.bytes.replace(at, 96, set);
        Mounted m(image.bytes);
        ASSERT_NE(m.volume, nullptr);
        CEntry* hello = FindPath(m.volume, QStringLiteral("hello.txt"));
        ASSERT_EQ(hello != nullptr, c.listed);
        if (hello) {
            EXPECT_EQ(hello->GetStateFlags() & 0x1FF, c.flags);
        }
        // Cases with an empty message compare the flags only.
        if (*c.message) {
            EXPECT_TRUE(m.Said(QString::fromLatin1(c.message))) << m.messages.texts.join('\n').toStdString();
        }
        // The damage must stay with its own set: the reader has to find its way to the next file
        // in the same folder.
        EXPECT_NE(FindPath(m.volume, QStringLiteral("contig.bin")), nullptr);
        if (!fsck)
            continue;
        QProcess check;
        check.start(QStringLiteral("fsck.exfat"), {QStringLiteral("-n"), WriteTemp(dir, image.bytes)});
        ASSERT_TRUE(check.waitForFinished(60000));
        const QString out = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
        EXPECT_EQ(!out.contains(QStringLiteral(": clean.")), c.fsckFlags) << out.toStdString();
    }
    // Asked for last, so that the loop has already checked the reader on machines without the
    // tool.
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
}

// "ZXXWWWC" brings the running sum to 0xFFFF, where a shift done in int
// overflows on the next add (UBSan stops there).
TEST(ExfatVolume, NameHashRotatesInSixteenBits)
{
    struct Case {
        const char* name;
        bool upcase;
        quint16 hash;
    };
    QVector<quint16> upcase(128);
    for (int i = 0; i < upcase.size(); ++i)
        upcase[i] = quint16(i >= 'a' && i <= 'z' ? i - 32 : i);
    // From 0xFFFF the rotation gives 0xFFFF again; adding 0x41 for 'A' makes 0x10040, cut to
    // 0x0040. The zero high byte of the character then rotates this to 0x0020. The lower-case name
    // must give the same through the table, and an empty name gives 0.
    const Case cases[] = {
        {"", false, 0},
        {"ZXXWWWCA", false, 0x0020},
        {"zxxwwwca", true, 0x0020},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(EXFAT_NameHash(name.utf16(), name.size(), c.upcase ? upcase.constData() : nullptr,
                                 c.upcase ? upcase.size() : 0),
                  c.hash)
            << c.name;
    }
}

TEST(ExfatVolume, NameLongerThanItsRecordsIsCut)
{
    Image image = Populated();
    const int at = int(image.ClusterOffset(4)) + 3 * 32;
    QByteArray set = image.bytes.mid(at, 96);
    // The stream record now claims 40 characters while the set has one name record with room for
    // 15. The set checksum is not renewed, so further flags may be set, and only bit 0 is compared
    // below.
    set[35] = 40;
    image.bytes.replace(at, 96, set);
    Mounted m(image.bytes);
    CEntry* root = m.volume->GetRootEntry();
    bool found = false;
    for (int i = 0; i < root->GetChildCount(); ++i) {
        CEntry* child = static_cast<CEntry*>(root->GetChild(i));
        // The entry is found by its id, 96, which matches the byte offset of record 3 in the root
        // folder (3 * 32). Its name is what the test has yet to check.
        if (child->GetId() == 96) {
            found = true;
            EXPECT_EQ(child->GetDisplayName(), QStringLiteral("hello.txt"));   // cut to the one name record
            EXPECT_EQ(child->GetStateFlags() & 0x01, 0x01u);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(m.Said(QStringLiteral("Invalid length of file name")));
}

TEST(ExfatVolume, MainBootSectorLostMountsFromBackup)
{
    Image image = Populated();
    image.bytes.replace(0, 512, QByteArray(512, '\0'));
    Mounted m(image.bytes);
    ASSERT_NE(m.volume, nullptr);
    EXPECT_TRUE(m.Said(QStringLiteral("Invalid boot sector 0")));
    quint64 passed = 0;
    // The volume is usable through the backup, but the grade must still tell that the main sector
    // failed, and bit 0 of the passed checks must be missing.
    EXPECT_EQ(m.volume->GetQualityGrade(&passed, nullptr), HealthBad);
    EXPECT_FALSE(passed & 0x01);
    EXPECT_NE(FindPath(m.volume, QStringLiteral("Sub/inner.txt")), nullptr);
}

TEST(ExfatVolume, DamagedBootFieldsAreRefusedWithAReason)
{
    struct Case {
        int offset;
        quint64 value;
        int size;
        const char* field;
    };
    // Each value breaks one rule: a FAT of 1 sector has 128 entries for 4040 clusters, and a root
    // folder at 4049 lies past the last cluster, 4041.
    const Case cases[] = {
        {92, 0xFFFFFFF0u, 4, "ClusterCount"},   {108, 40, 1, "BytesPerSectorShift"},
        {109, 30, 1, "SectorsPerClusterShift"}, {84, 1, 4, "FatLength"},
        {96, kClusters + 9, 4, "FirstClusterOfRootDirectory"}, {110, 0, 1, "NumberOfFats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Image image = Populated();
        // Both copies are changed. With only the main one damaged the volume would mount from the
        // backup, as the test above shows.
        for (int region = 0; region < 2; ++region)
            FsBytes::PutLE(image.bytes, region * 12 * 512 + c.offset, c.value, c.size);
        Mounted m(image.bytes);
        ASSERT_NE(m.volume, nullptr);
        // The recogniser may already refuse the sector; either way it is named.
        EXPECT_TRUE(m.Said(QStringLiteral("Invalid field %1 in boot sector").arg(c.field))
                    || m.Said(QStringLiteral("Invalid boot sector 12")))
            << m.messages.texts.join('\n').toStdString();
        // The volume object still exists, but without a root folder, so callers must be ready for
        // a null root entry.
        EXPECT_EQ(m.volume->GetRootEntry(), nullptr);
    }
}

TEST(ExfatVolume, FolderPointingAtAnAncestorEndsWithAnError)
{
    Image image = Populated();
    // Up lies in Sub and names cluster 10, which is Sub's own. It must be listed, yet left without
    // children, or the listing would never end.
    image.Set(10, 6, QStringLiteral("Up"), 0x10, 10, 512, 512, true);
    Mounted m(image.bytes);
    CEntry* up = FindPath(m.volume, QStringLiteral("Sub/Up"));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->GetChildCount(), 0);
    EXPECT_TRUE(m.Said(QStringLiteral("loops back")));
}

TEST(ExfatVolume, ChainLoopAndEarlyEndFailTheRuns)
{
    struct Case {
        quint32 next6;
        const char* message;
    };
    // The chain of hello.txt is 5, 6. In the first case 6 leads back to 5; in the second it ends
    // after two clusters, and the end mark 0xFFFFFFFF appears in the message as 4294967295.
    const Case cases[] = {{5, "Next cluster 5 duplicated"}, {0xFFFFFFFF, "Invalid next cluster 4294967295 after 6"}};
    for (const Case& c : cases) {
        Image image = Populated();
        image.Use(6, c.next6);
        const int at = int(image.ClusterOffset(4)) + 3 * 32;
        QByteArray set = image.bytes.mid(at, 96);
        // 1500 bytes need three clusters, one more than the chain has, so the reader is forced to
        // use the entry of cluster 6. With the original 700 bytes it could stop before the fault.
        FsBytes::PutLE(set, 56, 1500, 8);   // three clusters wanted
        FsBytes::PutLE(set, 40, 1500, 8);
        FsBytes::PutLE(set, 2, EXFAT_SetChecksum(reinterpret_cast<const quint8*>(set.constData()), 3), 2);
        image.bytes.replace(at, 96, set);
        Mounted m(image.bytes);
        CEntry* hello = FindPath(m.volume, QStringLiteral("hello.txt"));
        ASSERT_NE(hello, nullptr);
        EXPECT_TRUE(hello->GetStateFlags() & CEntry::StateRunsInvalid);
        EXPECT_TRUE(m.Said(QString::fromLatin1(c.message))) << m.messages.texts.join('\n').toStdString();
    }
}

TEST(ExfatVolume, ClusterSizeMatrixMatchesDumpFreeCount)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("dump.exfat", "exfatprogs");
    QTemporaryDir dir;
    // Each volume only as large as its cluster size needs: the whole image is
    // held in memory.
    const struct {
        const char* cluster;
        const char* size;
    } cases[] = {{"512", "8M"}, {"4K", "16M"}, {"64K", "32M"}, {"1M", "64M"}, {"32M", "300M"}};
    for (const auto& c : cases) {
        const QString cluster = QString::fromLatin1(c.cluster);
        SCOPED_TRACE(c.cluster);
        const QString path = dir.path() + QStringLiteral("/m.img");
        QFile::remove(path);
        ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("truncate"), {"-s", QString::fromLatin1(c.size), path}).isNull());
        ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("mkfs.exfat"),
                                         {"-c", cluster, "-L", "MATRIX", path}).isNull());
        const QString dump = QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("dump.exfat"), {path}));
        const auto match = QRegularExpression(QStringLiteral("Free Clusters:\\s*(\\d+)")).match(dump);
        ASSERT_TRUE(match.hasMatch()) << dump.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Mounted m(file.readAll());
        ASSERT_NE(m.volume, nullptr);
        // Comparing clusters rather than bytes makes the count independent of the cluster size:
        // both numbers come from the same image, one through the kernel and one through
        // dump.exfat.
        EXPECT_EQ(m.volume->GetFreeSpace() / m.volume->GetClusterSize(), match.captured(1).toULongLong());
        EXPECT_EQ(m.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
        EXPECT_EQ(m.volume->GetLabel(), QStringLiteral("MATRIX"));
    }
}

namespace {

struct ScanCounts {
    quint64 folders = 0;
    quint64 files = 0;
};

// The deleted-folder scan as the scan job drives it; the counts the volume
// reports before the first cluster and after the scan's end.
std::pair<ScanCounts, ScanCounts> DeletedFolderScan(CVolume* volume, quint64* total)
{
    // Drives the scan in the order begin, steps, end. The counts of the first step may already
    // include what the volume listed before, so callers compare the difference between the two
    // results and not the final counts alone.
    int stage = 0;
    *total = volume->ScanBegin(true, &stage, QByteArray());
    ScanCounts before, after;
    quint64 errorSector = 0;
    int errorCount = 0;
    unsigned errorCode = 0;
    // A step may cover more than one position by raising advance, so the loop moves by what the
    // step reports. With a total of 0 it does not run, and the first counts stay 0.
    for (quint64 position = 0; position < *total;) {
        quint64 advance = 1;
        ScanCounts now;
        volume->ScanStep(position, &advance, &now.folders, &now.files, &errorSector, &errorCount, &errorCode);
        if (position == 0)
            before = now;
        position += advance;
    }
    quint64 count = 0;
    volume->ScanEnd(*total, &count, 0);
    quint64 advance = 1;
    // Called once more, the step ends at once and reports the final counts.
    EXPECT_TRUE(volume->ScanStep(*total, &advance, &after.folders, &after.files, &errorSector, &errorCount,
                                 &errorCode));
    return {before, after};
}

// Lost folder clusters in free space: a parent (with a.txt, Deeper and a Self
// that points back at it) and Deeper (a deleted b.txt) at the given clusters;
// a deleted folder Old of the root whose cluster holds c.txt; and free
// clusters that must not be taken for folders.
Image LostFolders(quint32 parent, quint32 child)
{
    Image image = Populated();
    image.Fill(31, 1, 'a');
    image.Fill(26, 1, 'b');
    // Neither the parent's nor the child's cluster is marked in use, and no folder of the tree
    // points at the parent. A scan of the free clusters has to recognise them by their contents.
    int at = image.Set(parent, 0, QStringLiteral("a.txt"), 0x20, 31, 5, 5, true);
    at += image.Set(parent, at, QStringLiteral("Deeper"), 0x10, child, 512, 512, true);
    image.Set(parent, at, QStringLiteral("Self"), 0x10, parent, 512, 512, true);
    image.Set(child, 0, QStringLiteral("b.txt"), 0x20, 26, 3, 3, true, false);
    // Old is deleted but its record is still in the root folder, so cluster 40 is reachable from
    // there. It is a folder in free space that the scan must not list a second time.
    image.Set(4, 12, QStringLiteral("Old"), 0x10, 40, 512, 512, true, false);
    image.Set(40, 0, QStringLiteral("c.txt"), 0x20, 41, 4, 4, true);
    // Clusters 51 to 53 each hold a plausible file set with one thing against it: an unknown type
    // in front, a wrong set checksum, or a zero first record, which ends a folder before its set
    // is reached.
    image.bytes[int(image.ClusterOffset(51))] = char(0x99);   // an unknown record type first
    image.Set(51, 1, QStringLiteral("x.txt"), 0x20, 41, 4, 4, true);
    image.Set(52, 0, QStringLiteral("y.txt"), 0x20, 41, 4, 4, true);
    const int sum = int(image.ClusterOffset(52)) + 2;
    image.bytes[sum] = char(image.bytes.at(sum) ^ 1);   // its set checksum broken
    image.Set(53, 1, QStringLiteral("z.txt"), 0x20, 41, 4, 4, true);   // a record after the end marker
    return image;
}

// Gives the sorted paths below a folder, with " *" after those that are deleted, so the contents
// and states can be compared as one list.
QStringList Paths(CEntry* folder)
{
    QStringList paths;
    FatTest::Walk(folder, QString(), [&paths](CEntry* entry, const QString& path) {
        paths << path + (entry->GetAttributes() & AttrDeleted ? QStringLiteral(" *") : QString());
    });
    paths.sort();
    return paths;
}

} // namespace

// Whichever of the two lost folders comes first on the disk, the one that
// holds the other is listed, with the other below it, and counted once.
TEST(ExfatScan, LostFoldersHangUnderLostAndFoundNested)
{
    struct Case {
        quint32 parent;
        quint32 child;
    };
    for (const Case& c : {Case{30, 25}, Case{25, 30}}) {
        SCOPED_TRACE(c.parent);
        Mounted m(LostFolders(c.parent, c.child).bytes);
        ASSERT_NE(m.volume, nullptr);
        quint64 total = 0;
        const auto counts = DeletedFolderScan(m.volume, &total);
        // The scan looks at free clusters only, one position for each; clusters are 512 bytes
        // here.
        EXPECT_EQ(total, m.volume->GetFreeSpace() / 512);
        CEntry* lost = FindPath(m.volume, QStringLiteral("! Lost & Found !"));
        ASSERT_NE(lost, nullptr);
        EXPECT_EQ(m.volume->GetRootEntry()->GetChild(0), lost);
        EXPECT_EQ(lost->GetStateFlags(), 0x2C8u);
        EXPECT_EQ(lost->GetAttributes(), 0xA0800010u);
        // The virtual folder is named after its cluster in eight hex digits: 30 gives
        // Virt_Dir_0000001e and 25 gives Virt_Dir_00000019.
        const QString virt = QStringLiteral("/Virt_Dir_%1").arg(c.parent, 8, 16, QLatin1Char('0'));
        // Even a.txt, whose record is still marked in use, is listed as deleted, because the
        // folder that holds it is lost. The blank sorts before the slash, so the folder itself
        // comes first.
        EXPECT_EQ(Paths(lost), (QStringList{virt + " *", virt + "/Deeper *", virt + "/Deeper/b.txt *",
                                            virt + "/Self *", virt + "/a.txt *"}));
        CEntry* folder = FindPath(m.volume, QStringLiteral("! Lost & Found !") + virt);
        EXPECT_EQ(folder->GetStateFlags(), 0x2C0u);
        bool ok = false;
        EXPECT_EQ(ReadAll(FindPath(m.volume, QStringLiteral("! Lost & Found !") + virt + "/a.txt"), &ok), "aaaaa");
        EXPECT_TRUE(ok);
        EXPECT_EQ(ReadAll(FindPath(m.volume, QStringLiteral("! Lost & Found !") + virt + "/Deeper/b.txt"), &ok),
                  "bbb");
        // The folder of the root's deleted Old is listed there, not again here.
        EXPECT_NE(FindPath(m.volume, QStringLiteral("Old/c.txt")), nullptr);
        EXPECT_TRUE(m.Said(QStringLiteral("loops back")));
        // The difference covers the virtual folder, Deeper and Self, and the files a.txt and
        // b.txt. If Deeper were listed a second time on its own, the numbers would be higher.
        EXPECT_EQ(counts.second.folders - counts.first.folders, 3u);
        EXPECT_EQ(counts.second.files - counts.first.files, 2u);
    }
}

// With nothing lost the root gets no lost-and-found folder; a volume without a
// free cluster has nothing to scan, and a step asked anyway ends at once.
TEST(ExfatScan, NothingLostOrNothingFree)
{
    {
        Mounted m(Populated().bytes);
        quint64 total = 0;
        DeletedFolderScan(m.volume, &total);
        EXPECT_EQ(total, quint64(kClusters - 10));
        EXPECT_EQ(FindPath(m.volume, QStringLiteral("! Lost & Found !")), nullptr);
    }
    Image full = Populated();
    // Marks clusters 2 to 4041 as used, so the bitmap has no free one left.
    for (quint32 c = 2; c < kClusters + 2; ++c)
        full.Use(c, 0xFFFFFFFF);
    // A valid file set in a used cluster: it looks like a folder, but the scan has no business
    // there.
    full.Set(100, 0, QStringLiteral("used.txt"), 0x20, 41, 4, 4, true);
    Mounted m(full.bytes);
    // Starts at 1 so that the 0 expected below has to come from ScanBegin().
    quint64 total = 1;
    DeletedFolderScan(m.volume, &total);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(FindPath(m.volume, QStringLiteral("! Lost & Found !")), nullptr);
    int stage = 0;
    EXPECT_EQ(m.volume->ScanBegin(false, &stage, QByteArray()), 0u);
    EXPECT_EQ(stage, 3);
}

// The scan job finds the lost folders of an image file opened as a user would.
TEST(ExfatScan, ScanJobListsTheLostFolders)
{
    QTemporaryDir dir;
    const QString path = WriteTemp(dir, LostFolders(30, 25).bytes);
    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, path);
    ASSERT_TRUE(device && device->GetVolumeCount() == 1);
    auto* volume = dynamic_cast<CVolumeEXFAT*>(device->GetVolume(0));
    ASSERT_NE(volume, nullptr);
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, true, {}, QString(), false);
    ASSERT_NE(job, nullptr);
    // The scan runs as a job of its own, so the test polls for its end, for at most a minute,
    // before it looks at the results.
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
    EXPECT_EQ(job->GetFailedSteps(), 0u);
    EXPECT_NE(FindPath(volume, QStringLiteral("! Lost & Found !/Virt_Dir_0000001e/Deeper/b.txt")), nullptr);
    root->DeleteIfIdle();
}

namespace {

// A volume laid out around a built boot sector: one FAT, the bitmap, an
// up-case table of the formatter's size and a root folder with its records,
// each where the boot sector's numbers put them; both boot regions sealed.
QByteArray FormatAround(const QByteArray& boot, quint32 bitmapClusters, quint32 upcaseClusters)
{
    // The offsets come from the decoded sector and not from constants, so a wrong number from the
    // builder puts a structure in the wrong place and shows up in the mount or in fsck.exfat.
    const ExfatBootSector b = EXFAT_DecodeBootSector(boot.constData(), boot.size());
    QByteArray bytes(int(b.volumeLength) * 512, '\0');
    const quint64 clusterBytes = quint64(512) << b.clusterShift;
    auto clusterAt = [&](quint32 c) { return int(b.heapOffset * 512 + (c - 2) * clusterBytes); };
    const quint32 upcaseFirst = 2 + bitmapClusters;
    const quint32 used = bitmapClusters + upcaseClusters + 1;
    FsBytes::PutLE(bytes, int(b.fatOffset * 512), 0xFFFFFFFFFFFFFFF8ull, 8);
    for (quint32 c = 2; c < 2 + used; ++c) {
        // The clusters run on as bitmap, table, root folder. The chain ends are the cluster before
        // the table, the one before the root folder, and the root folder itself.
        const bool last = c == upcaseFirst - 1 || c == b.rootCluster - 1 || c == b.rootCluster;
        FsBytes::PutLE(bytes, int(b.fatOffset * 512 + c * 4), last ? 0xFFFFFFFFu : c + 1, 4);
        bytes[clusterAt(2) + int(c - 2) / 8] = char(bytes.at(clusterAt(2) + int(c - 2) / 8) | (1 << ((c - 2) % 8)));
    }
    // As large as the formatter's table, 2918 entries of two bytes, but it only maps a to z and is
    // otherwise the identity. The size is what decides the number of clusters the builder
    // reserved.
    QByteArray upcase(5836, '\0');
    for (int c = 0; c < upcase.size() / 2; ++c)
        FsBytes::PutLE(upcase, 2 * c, (c >= 'a' && c <= 'z') ? c - 32 : c, 2);
    bytes.replace(clusterAt(upcaseFirst), upcase.size(), upcase);
    // Label, bitmap and up-case records, in the order dump.exfat reads them.
    QByteArray r(32, '\0');
    r[0] = char(0x83), r[1] = 5;
    for (int i = 0; i < 5; ++i)
        FsBytes::PutLE(r, 2 + 2 * i, QStringLiteral("BUILT").at(i).unicode(), 2);
    bytes.replace(clusterAt(b.rootCluster), 32, r);
    r.fill('\0');
    r[0] = char(0x81);
    FsBytes::PutLE(r, 20, 2, 4);
    FsBytes::PutLE(r, 24, (b.clusterCount + 7) / 8, 8);
    bytes.replace(clusterAt(b.rootCluster) + 32, 32, r);
    r.fill('\0');
    r[0] = char(0x82);
    FsBytes::PutLE(r, 4, Image::TableChecksum(upcase), 4);
    FsBytes::PutLE(r, 20, upcaseFirst, 4);
    FsBytes::PutLE(r, 24, upcase.size(), 8);
    bytes.replace(clusterAt(b.rootCluster) + 64, 32, r);
    for (int region = 0; region < 2; ++region) {
        const int base = region * 12 * 512;
        bytes.replace(base, 512, boot);
        for (int s = 1; s <= 8; ++s)
            FsBytes::PutLE(bytes, base + s * 512 + 510, 0xAA55, 2);
        // The sum is taken once the boot sector and the eight signatures of this region are in
        // place; computed any earlier it would not cover them.
        const quint32 sum = EXFAT_BootRegionChecksum(bytes.constData() + base, 512);
        for (int k = 0; k < 128; ++k)
            FsBytes::PutLE(bytes, base + 11 * 512 + 4 * k, sum, 4);
    }
    return bytes;
}

} // namespace

// Built boot sectors give volumes that fsck.exfat finds clean and that mount
// with the free count dump.exfat gives; the FAT starts where the cluster
// size puts it and the root folder follows the bitmap and up-case table.
TEST(ExfatBootBuilder, BuiltVolumesAreCleanAndMount)
{
    struct Case {
        quint64 sectors;
        int deviceKind;
        quint8 clusterShift;
        quint32 fatOffset;
    };
    // The boot regions end at sector 24, and the FAT starts at the next multiple of the cluster:
    // 16 sectors a cluster give 32, and 64 give 64. A shift of 255 leaves the choice to the
    // builder, so that case's fatOffset is not compared.
    const Case cases[] = {
        {8192, DeviceKindFixed, 0, 24},    {8192, DeviceKindFloppy, 3, 24}, {65536, DeviceKindFixed, 4, 32},
        {65536, DeviceKindFixed, 6, 64},   {20000, DeviceKindFixed, 255, 0},
    };
    // fsck.exfat's and dump.exfat's verdicts are compared after the reader's own checks.
    const bool tools = TestUtil::ToolAvailable(QStringLiteral("fsck.exfat"))
                       && TestUtil::ToolAvailable(QStringLiteral("dump.exfat"));
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors * 1000 + c.clusterShift);
        QByteArray boot(512, '\0');
        quint32 bitmap = 0, upcase = 0;
        ASSERT_TRUE(EXFAT_BuildBootSector(boot.data(), 2048, c.sectors, 512, c.deviceKind, c.clusterShift, &bitmap,
                                          &upcase));
        const ExfatBootSector b = EXFAT_DecodeBootSector(boot.constData(), boot.size());
        EXPECT_STREQ(EXFAT_BootSectorFault(b), "");
        EXPECT_EQ(DetectFileSystem(boot.constData(), 512), FsExFat);
        if (c.clusterShift != 255) {
            EXPECT_EQ(b.clusterShift, c.clusterShift);
            EXPECT_EQ(b.fatOffset, c.fatOffset);
        }
        EXPECT_EQ(b.partitionOffset, 2048u);
        EXPECT_EQ(b.rootCluster, 2 + bitmap + upcase);
        // Another way to round up: with 512-byte clusters 5835 >> 9 = 11, plus 1 is 12; with 4 KiB
        // clusters 5835 >> 12 = 1, plus 1 is 2.
        EXPECT_EQ(upcase, ((5836u - 1) >> (9 + b.clusterShift)) + 1);
        EXPECT_EQ(quint8(boot.at(111)), c.deviceKind == DeviceKindFloppy ? 0 : 0x80);
        // A FAT sector of 512 bytes holds 128 entries, and two entries are needed beyond the
        // clusters because numbering starts at 2.
        EXPECT_GE(quint64(b.fatLength) * 128, quint64(b.clusterCount) + 2);
        const QByteArray bytes = FormatAround(boot, bitmap, upcase);
        Mounted m(bytes);
        ASSERT_NE(m.volume, nullptr);
        EXPECT_EQ(m.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
        const quint64 freeClusters = m.volume->GetFreeSpace() / m.volume->GetClusterSize();
        EXPECT_EQ(freeClusters, b.clusterCount - (bitmap + upcase + 1));
        if (!tools)
            continue;
        const QString path = WriteTemp(dir, bytes);
        QProcess fsck;
        fsck.start(QStringLiteral("fsck.exfat"), {QStringLiteral("-n"), path});
        ASSERT_TRUE(fsck.waitForFinished(60000));
        const QString out = QString::fromUtf8(fsck.readAllStandardOutput() + fsck.readAllStandardError());
        EXPECT_TRUE(out.contains(QStringLiteral("clean"))) << out.toStdString();
        const QString dump = QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("dump.exfat"), {path}));
        const auto match = QRegularExpression(QStringLiteral("Free Clusters:\\s*(\\d+)")).match(dump);
        EXPECT_EQ(match.captured(1).toULongLong(), freeClusters) << dump.toStdString();
    }
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("dump.exfat", "exfatprogs");
}

// A volume a raw scan found mounts from the boot sector it was given, at its
// place on the device: the main one, or the backup when the main one is gone
// (the grade then says so).
TEST(ExfatVolume, FoundVolumeMountsFromTheGivenBootSector)
{
    struct Case {
        bool mainLost;
        HealthRating grade;
    };
    for (const Case& c : {Case{false, HealthExcellent}, Case{true, HealthBad}}) {
        SCOPED_TRACE(c.mainLost);
        Image image = Populated();
        // Taken before the main sector is wiped: from sector 12 when the main one is to be lost,
        // from sector 0 otherwise.
        const QByteArray boot = image.bytes.mid(c.mainLost ? 12 * 512 : 0, 512);
        if (c.mainLost)
            image.bytes.replace(0, 512, QByteArray(512, '\0'));
        CRoot* root = new CRoot;
        // A hundred sectors come before the volume, so a read that forgot the volume's start would
        // land in zeros.
        auto device = Disk::MemoryDevice(root, QByteArray(100 * 512, '\0') + image.bytes);
        auto* volume = new CVolumeEXFAT(device.get(), 100, kSectors, QString(), 0, 0, boot);
        EXPECT_EQ(volume->GetFileSystemType(), FsExFat);
        EXPECT_EQ(volume->GetSerialNumber(), 0x1234ABCDu);
        EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), c.grade);
        EXPECT_EQ(volume->GetLabel(), QStringLiteral("DISK"));
        EXPECT_EQ(volume->GetFreeSpace(), quint64(kClusters - 10) * 512);
        bool ok = false;
        EXPECT_EQ(ReadAll(FindPath(volume, QStringLiteral("Sub/inner.txt")), &ok), QByteArray(10, 'i'));
        EXPECT_TRUE(ok);
        // The test made this volume itself, with no partition over it, so it deletes it, and does
        // so while the device it reads from still exists.
        delete volume;
        device.reset();
        root->DeleteIfIdle();
    }
}

namespace {

// "r * path" lines of the entries below the folder, metadata left out.
void ListTree(CEntry* folder, const QString& prefix, QHash<QString, CEntry*>* files, QStringList* lines)
{
    // Walks live and deleted folders alike and skips metadata and virtual entries together with
    // what lies below them. Files are also kept by path for the later comparison of their data; of
    // two files with the same path the later one stays.
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & (AttrNotPublic | AttrVirtual))
            continue;
        const QString path = prefix + child->GetDisplayName();
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        *lines << QStringLiteral("%1 %2%3")
                      .arg(isFolder ? "d" : "r", child->GetAttributes() & AttrDeleted ? "* " : "", path);
        if (isFolder)
            ListTree(child, path + QLatin1Char('/'), files, lines);
        else
            files->insert(path, child);
    }
}

// fls -r -p in the same form, its own metadata names left out; the inode of
// every file by its path.
QStringList FlsLines(const QString& image, quint64 offset, QHash<QString, QString>* inodes)
{
    const QString output = QString::fromUtf8(FsFixtures::RunTool(
        QStringLiteral("fls"), {"-o", QString::number(offset), "-r", "-p", image}));
    // Takes a line such as "r/r * 123(realloc):", a tab and the path apart into the type, the
    // deleted mark with its blank, the inode number and the path. Lines that do not fit are passed
    // over, blank ones among them.
    static const QRegularExpression line(QStringLiteral("^\\S/(\\S) (\\* )?(\\d+)(?:\\(realloc\\))?:\\t(.*)$"));
    QStringList lines;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || m.captured(4).startsWith(QLatin1Char('$'))
            || m.captured(4).endsWith(QLatin1String("(Volume Label Entry)")))
            continue;
        // The same form as in ListTree(), so the two sorted lists can be compared as text.
        lines << QStringLiteral("%1 %2%3").arg(m.captured(1), m.captured(2), m.captured(4));
        if (m.captured(1) == QLatin1String("r"))
            inodes->insert(m.captured(4), m.captured(3));
    }
    lines.sort();
    return lines;
}

} // namespace

// The populator's image and the exFAT partition of the public multi-partition
// sample list as fls lists them, live and deleted, and every file reads as
// icat reads it, up to its valid data length.
TEST(ExfatVolume, ListingAndDataAgreeWithTheSleuthKit)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    QTemporaryDir dir;
    struct Source {
        QString path;
        quint64 offset;
    };
    QVector<Source> sources{{WriteTemp(dir, Richer().bytes), 0}};
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.multiple.xz");
    if (QFile::exists(packed)) {
        const QString multiple = dir.filePath(QStringLiteral("multiple.img"));
        // The two paths reach the shell as $0 and $1 and not as part of the command, so blanks or
        // quotes in them do no harm.
        ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("sh"), {"-c", "xz -dc \"$0\" > \"$1\"", packed, multiple})
                         .isNull());
        sources.append({multiple, 309248});
    }
    for (const Source& source : sources) {
        SCOPED_TRACE(source.offset);
        QFile file(source.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(file.seek(qint64(source.offset) * 512));
        // The sample's partition is 40 MiB; its volume claims more.
        const QByteArray bytes = file.read(source.offset ? 81920 * 512 : file.size());
        Mounted m(bytes);
        ASSERT_NE(m.volume, nullptr);
        QHash<QString, CEntry*> files;
        QStringList ours;
        ListTree(m.volume->GetRootEntry(), QString(), &files, &ours);
        ours.sort();
        QHash<QString, QString> inodes;
        // Joined into one text, so a failure shows both listings and not just two unequal lists.
        // The call also fills inodes, which the loop below needs.
        EXPECT_EQ(ours.join('\n').toStdString(), FlsLines(source.path, source.offset, &inodes).join('\n').toStdString());
        EXPECT_FALSE(files.isEmpty());
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            ASSERT_TRUE(inodes.contains(it.key()));
            QByteArray theirs = FsFixtures::RunTool(
                QStringLiteral("icat"), {"-o", QString::number(source.offset), source.path, inodes.value(it.key())});
            // icat gives what the disk holds past the valid data length; we give zeros there.
            const quint64 valid = static_cast<CEntryEXFAT*>(it.value())->GetValidDataLength();
            // For contig.bin 1000 bytes are valid, so of the 1536 bytes from icat the last 536 are
            // replaced by zeros before the digests are compared.
            if (valid < quint64(theirs.size()))
                theirs = theirs.left(int(valid)) + QByteArray(theirs.size() - int(valid), '\0');
            bool ok = false;
            const QByteArray data = ReadAll(it.value(), &ok);
            EXPECT_EQ(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex(),
                      QCryptographicHash::hash(theirs, QCryptographicHash::Md5).toHex())
                << data.size() << " bytes against " << theirs.size();
        }
    }
    // Placed last so that the populated image has been checked even where the sample is not
    // installed.
    TOOLKIT_REQUIRE(QFile::exists(packed), "the Debian package forensics-samples-multiple is not installed: its exFAT partition was not checked");
}

namespace {

// Paths of the deleted entries below a folder, metadata included.
void DeletedPaths(CEntry* folder, const QString& prefix, QStringList* out)
{
    // Goes into deleted folders too, but not into virtual ones. The paths come out in the order of
    // the tree, not sorted.
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        if (child->GetAttributes() & AttrDeleted)
            *out << path;
        if ((child->GetAttributes() & AttrDirectory) && !(child->GetAttributes() & AttrVirtual))
            DeletedPaths(child, path + QLatin1Char('/'), out);
    }
}

} // namespace

// A label record out of use (0x03, as the public sample's volume has it) says
// the volume has no label: its "$Volume" entry is no deleted file, so a scan
// offers nothing of it for recovery; fls -rd lists no deleted file either.
TEST(ExfatVolume, ALabelRecordOutOfUseIsNoDeletedFile)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString label;
        QStringList deleted;
    };
    QVector<Case> cases;
    cases.append({"label in use", Populated().bytes, "DISK", {"Sub/gone.txt"}});
    Image none = Populated();
    QByteArray record(32, '\0');
    // 0x03 is the label type 0x83 with its in-use bit cleared. The record replaces the label in
    // slot 0, while the bitmap and up-case records behind it stay where they are.
    record[0] = 0x03;
    none.Put(4, 0, record);
    cases.append({"label out of use", none.bytes, "", {"Sub/gone.txt"}});
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.multiple.xz");
    QTemporaryDir dir;
    if (QFile::exists(packed)) {
        const QString multiple = dir.filePath(QStringLiteral("multiple.img"));
        ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("sh"), {"-c", "xz -dc \"$0\" > \"$1\"", packed, multiple})
                         .isNull());
        QFile file(multiple);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(file.seek(309248 * 512));
        cases.append({"public sample", file.read(81920 * 512), "", {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mounted m(c.bytes);
        ASSERT_NE(m.volume, nullptr);
        EXPECT_EQ(m.volume->GetLabel(), c.label);
        CEntry* label = FindPath(m.volume, QStringLiteral("$Volume"));
        ASSERT_NE(label, nullptr);
        // The entry has to be there without the deleted attribute, even when its record is out of
        // use; gone.txt must stay the one deleted file of the small image.
        EXPECT_FALSE(label->GetAttributes() & AttrDeleted);
        QStringList deleted;
        DeletedPaths(m.volume->GetRootEntry(), QString(), &deleted);
        EXPECT_EQ(deleted, c.deleted);
    }
    TOOLKIT_REQUIRE(QFile::exists(packed), "the Debian package forensics-samples-multiple is not installed: its exFAT partition was not checked");
}

namespace {

// Runs the checker on a copy of the bytes without letting it repair anything. If it does not
// finish within a minute the result is null, so a caller looking for the word "clean" fails
// instead of passing.
QString FsckOutput(const QTemporaryDir& dir, const QByteArray& bytes)
{
    QProcess fsck;
    fsck.start(QStringLiteral("fsck.exfat"), {QStringLiteral("-n"), WriteTemp(dir, bytes)});
    if (!fsck.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(fsck.readAllStandardOutput() + fsck.readAllStandardError());
}

} // namespace

// An edited boot sector stands in for both boot regions, each sealed with
// the checksum of its own first eleven sectors, while the disk keeps what it
// holds; the sealed regions pass fsck.exfat and mount with the edit.
TEST(ExfatBootRecord, EditStandsInForBothRegionsSealedAndTheDiskKeepsItsOwn)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("boot.img"));
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("truncate"), {"-s", "8M", path}).isNull());
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("mkfs.exfat"), {"-L", "BOOT", path}).isNull());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    Mounted m(before);
    ASSERT_NE(m.volume, nullptr);
    QByteArray boot(512, '\0');
    // Set to 1 beforehand so that the 0 expected after the call has to be written by
    // ReadBootRecord().
    quint64 offset = 1;
    int error = 0;
    ASSERT_TRUE(m.volume->ReadBootRecord(0, boot.data(), &offset, &error));
    EXPECT_EQ(offset, 0u);
    // Only the serial number at byte 100 changes: the volume stays mountable, but the region
    // checksum no longer fits and has to be computed anew.
    FsBytes::PutLE(boot, 100, 0xCAFEF00Du, 4);
    EXPECT_TRUE(m.volume->WriteBootRecord(boot.constData(), 512));
    EXPECT_EQ(m.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
    EXPECT_TRUE(Disk::HandleOf(m.device.get())->data == before) << "nothing reaches the disk";

    // What the volume shows of its boot regions.
    QByteArray shown(24 * 512, '\0');
    // The 24 sectors are both boot regions, read through the volume and not from the device, since
    // the edit is kept in memory.
    ASSERT_TRUE(m.volume->ReadSectors(0, 24, shown.data(), &error));
    for (int region : {0, 12}) {
        SCOPED_TRACE(region);
        EXPECT_EQ(shown.mid(region * 512, 512), boot);
        // Sectors 1 to 10 of each region must come out as they are on the disk; the edit replaces
        // the boot sector and the checksum sector only.
        EXPECT_EQ(shown.mid((region + 1) * 512, 10 * 512), before.mid(512, 10 * 512));
        const quint32 sum = EXFAT_BootRegionChecksum(shown.constData() + region * 512, 512);
        for (int k = 0; k < 128; ++k)
            ASSERT_EQ(ByteReader(shown).LE32(size_t(region + 11) * 512 + 4 * size_t(k)), sum);
    }
    // Puts the shown regions into a copy of the disk, as if the edit had been written there.
    // Mounting this copy proves that the new checksums fit.
    QByteArray after = before;
    after.replace(0, shown.size(), shown);
    const QString fsck = FsckOutput(dir, after);
    EXPECT_TRUE(fsck.contains(QStringLiteral("clean"))) << fsck.toStdString();
    Mounted again(after);
    ASSERT_NE(again.volume, nullptr);
    EXPECT_EQ(again.volume->GetSerialNumber(), 0xCAFEF00Du);
    EXPECT_EQ(again.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
}

// A record that would not mount leaves the volume as it was, and says why.
TEST(ExfatBootRecord, RecordsThatWouldNotMountAreNotWritten)
{
    struct Case {
        const char* name;
        unsigned length;
        std::function<void(QByteArray&)> edit;
        bool readOnly;
        const char* reason;
    };
    // Each case starts from a valid boot sector and changes one thing, so the expected reason is
    // the only one that applies. A sector shift of 12 is valid in itself and is refused because
    // the device has 512-byte sectors.
    const Case cases[] = {
        {"short", 100, [](QByteArray&) {}, false, "it is shorter than a boot sector"},
        {"not exFAT", 512, [](QByteArray& b) { b.replace(3, 8, "NTFS    "); }, false, "it is not an exFAT boot sector"},
        {"three FATs", 512, [](QByteArray& b) { b[110] = 3; }, false, "invalid field NumberOfFats"},
        {"sector size", 512, [](QByteArray& b) { b[108] = 12; }, false, "it changes the sector size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Populated().bytes;
        Mounted m(bytes, c.readOnly);
        ASSERT_NE(m.volume, nullptr);
        QByteArray boot = bytes.left(512);
        c.edit(boot);
        EXPECT_FALSE(m.volume->WriteBootRecord(boot.constData(), c.length));
        EXPECT_TRUE(m.Said(QStringLiteral("The boot record is not written: ") + QString::fromLatin1(c.reason)))
            << m.messages.texts.join('\n').toStdString();
        EXPECT_TRUE(Disk::HandleOf(m.device.get())->data == bytes);
        EXPECT_EQ(m.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
    }
    // The edit stays in memory, so a read-only volume takes it too.
    const QByteArray bytes = Populated().bytes;
    Mounted readOnly(bytes, true);
    ASSERT_NE(readOnly.volume, nullptr);
    EXPECT_TRUE(readOnly.volume->WriteBootRecord(bytes.constData(), 512));
    EXPECT_TRUE(Disk::HandleOf(readOnly.device.get())->data == bytes);
}

namespace {

// Path, size and whether the populator deletes the file again. The contents are not stored, since
// Content() can produce them from path and size at any time.
struct SourceFile {
    const char* path;
    int size;
    bool deleted;
};

// Sizes around both cluster sizes the wipe is tried with; docs spans several
// 512-byte clusters of records.
const SourceFile kWipeFiles[] = {
    {"a.txt", 1000, false},        {"b.bin", 5000, false},       {"c.dat", 8192, false},
    {"empty.txt", 0, false},       {"gone.txt", 3000, true},     {"docs/note.txt", 700, false},
    {"docs/old.txt", 2000, true},  {"docs/deep/x.bin", 4097, false}, {"docs/f1.txt", 10, false},
    {"docs/f2.txt", 11, false},    {"docs/f3.txt", 12, false},   {"docs/f4.txt", 13, false},
    {"docs/f5.txt", 14, false},    {"docs/f6.txt", 15, false},   {"docs/f7.txt", 16, false},
};

// Old bytes, file contents and wipe pattern come from separate ranges: 0xEE, the letters a to z,
// and 0x30 to 0x54. A wrong byte in a cluster therefore tells where it came from.
constexpr char kOldByte = char(0xEE);

// The same path and size must give the same bytes each time, because the fixture writes them and
// the test later compares against a second call. The step of 7 has no factor in common with 26, so
// the whole alphabet is used.
QByteArray Content(const char* path, int size)
{
    QByteArray data(size, '\0');
    const uint seed = qHash(QByteArray(path));
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + (seed + uint(i) * 7) % 26);
    return data;
}

// mkfs.exfat over old bytes, then the tests' populator: free clusters, the
// clusters of the deleted files and the slack after each file's data hold
// old bytes. Empty when a tool failed.
QByteArray WipeFixture(const QTemporaryDir& dir, const QString& cluster)
{
    const QString source = dir.filePath(QStringLiteral("source-") + cluster);
    for (const SourceFile& f : kWipeFiles) {
        const QString path = source + QLatin1Char('/') + QString::fromLatin1(f.path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(Content(f.path, f.size)) != f.size)
            return QByteArray();
    }
    const QString image = dir.filePath(QStringLiteral("wipe-") + cluster + QStringLiteral(".img"));
    QFile file(image);
    // The image is filled before mkfs.exfat runs, so whatever neither the tool nor the populator
    // writes still holds the old byte.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(8 << 20, kOldByte)) != 8 << 20)
        return QByteArray();
    file.close();
    QStringList populate{QStringLiteral(TEST_SOURCE_DIR "/fixtures/exfat_populate.py"), image, source};
    for (const SourceFile& f : kWipeFiles)
        if (f.deleted)
            populate << QStringLiteral("--delete") << QString::fromLatin1(f.path);
    // The order lies in the short-circuit: format, then populate, then open again for reading. The
    // first step that fails ends the chain and gives an empty result.
    if (FsFixtures::RunTool(QStringLiteral("mkfs.exfat"), {"-c", cluster, "-L", "WIPE", image}).isNull()
        || FsFixtures::RunTool(QStringLiteral("python3"), populate).isNull() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The texts of the wipe notices a job was given.
struct WipeNotices {
    // The connection is bound to this object and ends with it, so the lambda is not called for a
    // WipeNotices that no longer exists.
    QObject context;
    QStringList texts;
    explicit WipeNotices(CRoot* root)
    {
        QObject::connect(root, &cRoot::kernelAction, &context, [this](ActionEvent& event) {
            if (event.code == WipeError)
                texts << event.text;
        });
    }
};

} // namespace

// After a wipe fsck.exfat finds the volume clean, every live file reads as it
// was written, every free cluster and the slack after each file's data hold
// the pattern, and with deleted records dropped the deleted names are gone
// from the disk.
TEST(ExfatWipe, FreeClustersSlackAndDeletedRecordsTakeThePattern)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
    struct Case {
        const char* cluster;
        bool dropDeleted;
        bool slack;
    };
    // Together the two cases cover both settings: with 512-byte clusters, records and slack are
    // wiped as well; with 4 KiB clusters both must be left as they were.
    const Case cases[] = {{"512", true, true}, {"4K", false, false}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cluster) + (c.dropDeleted ? " records" : "") + (c.slack ? " slack" : ""));
        const QByteArray before = WipeFixture(dir, QString::fromLatin1(c.cluster));
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(FsckOutput(dir, before).contains(QStringLiteral("clean")));
        Mounted m(before);
        ASSERT_NE(m.volume, nullptr);
        const int clusterBytes = int(m.volume->GetClusterSize());
        // One cluster long, with a period of 37 that does not divide the cluster size, so a
        // pattern written at a shifted offset within the cluster is noticed.
        QByteArray pattern(clusterBytes, '\0');
        for (int i = 0; i < clusterBytes; ++i)
            pattern[i] = char(0x30 + i % 37);
        quint64 first = 0, last = 0;
        m.volume->GetClusterGeometry(&first, &last, nullptr);
        TestJob job(m.root);
        WipeNotices notices(m.root);
        // The parameters are set before the wipe and cleared after it. The returned total counts
        // the volume's clusters, used ones included, and a refused wipe gives 0.
        EXPECT_EQ(m.volume->SetWipeParameters(&job, true, c.dropDeleted, c.slack), last - first + 1);
        bool readIgnoreAll = false, writeIgnoreAll = false;
        EXPECT_TRUE(m.volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
        m.volume->ClearWipeParameters();
        EXPECT_TRUE(notices.texts.isEmpty()) << notices.texts.join('\n').toStdString();

        const QByteArray after = Disk::HandleOf(m.device.get())->data;
        const QString fsck = FsckOutput(dir, after);
        EXPECT_TRUE(fsck.contains(QStringLiteral("clean"))) << fsck.toStdString();
        // The result is read through a second mount of the written bytes, so nothing the first
        // volume kept in memory can hide a wrong write.
        Mounted w(after);
        ASSERT_NE(w.volume, nullptr);
        for (const SourceFile& f : kWipeFiles) {
            SCOPED_TRACE(f.path);
            auto* entry = static_cast<CEntryEXFAT*>(FindPath(w.volume, QString::fromLatin1(f.path)));
            const QString fileName = QFileInfo(QString::fromLatin1(f.path)).fileName();
            // The name as it stands in a name record, two bytes a character. Searching the whole
            // disk for it shows whether a copy was left anywhere.
            const QByteArray name(reinterpret_cast<const char*>(fileName.utf16()), fileName.size() * 2);
            if (f.deleted) {
                EXPECT_EQ(entry == nullptr, c.dropDeleted);
                EXPECT_EQ(after.contains(name), !c.dropDeleted);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            bool ok = false;
            EXPECT_EQ(ReadAll(entry, &ok), Content(f.path, f.size));
            EXPECT_TRUE(ok);
            // The bytes of the last cluster that belong to the file: 1000 % 512 = 488 leaves 24
            // bytes of slack. For 0 there is nothing to check, since the file is empty or fills
            // its last cluster.
            const int kept = f.size % clusterBytes;
            if (kept == 0)
                continue;
            QVector<quint64> starts, counts;
            ASSERT_TRUE(entry->GetClusterRuns(&starts, &counts));
            QByteArray tail(clusterBytes, '\0');
            int error = 0;
            ASSERT_TRUE(w.volume->ReadCluster(starts.last() + counts.last() - 1, tail.data(), &error));
            // The pattern must lie in the slack at the same offsets as in a full cluster, so its
            // first bytes are skipped and not moved. Without the slack option the old bytes have
            // to survive.
            EXPECT_EQ(tail.mid(kept), c.slack ? pattern.mid(kept) : QByteArray(clusterBytes - kept, kOldByte));
        }
        int wiped = 0;
        for (quint64 cluster = first; cluster <= last; ++cluster) {
            if (!w.volume->IsClusterFree(cluster))
                continue;
            QByteArray data(clusterBytes, '\0');
            int error = 0;
            ASSERT_TRUE(w.volume->ReadCluster(cluster, data.data(), &error));
            ASSERT_EQ(data, pattern) << "free cluster " << cluster;
            ++wiped;
        }
        // The loop must have met as many free clusters as the volume reports, and at least one, or
        // the comparison above would have proved nothing.
        EXPECT_EQ(quint64(wiped), w.volume->GetFreeSpace() / quint64(clusterBytes));
        EXPECT_GT(wiped, 0);
    }
}

// A volume the wipe could harm is refused before anything is written, with
// the reason told to the job.
TEST(ExfatWipe, RefusesDirtyDamagedAndReadOnlyVolumes)
{
    struct Case {
        const char* name;
        std::function<void(Image&)> damage;
        bool readOnly;
        const char* reason;
    };
    // Each case takes the sound image and breaks one thing. The dirty flag in byte 106 is not part
    // of the region checksum, so that case fails for the flag alone; twin.txt starts at cluster 5,
    // which belongs to hello.txt.
    const Case cases[] = {
        {"sound", [](Image&) {}, false, ""},
        {"dirty", [](Image& i) { i.bytes[106] = char(i.bytes.at(106) | 0x02); }, false, "dirty"},
        {"read-only", [](Image&) {}, true, "read-only"},
        {"backup boot sector lost", [](Image& i) { i.bytes.replace(12 * 512, 512, QByteArray(512, '\0')); }, false,
         "failed their checks"},
        {"used cluster marked free",
         [](Image& i) {
             // Cluster 6 is bit 4 of the first bitmap byte. Its file still uses it, so a wipe that
             // believed the bitmap would overwrite live data.
             const int at = int(i.ClusterOffset(2));
             i.bytes[at] = char(i.bytes.at(at) & ~(1 << (6 - 2)));
         },
         false, "cluster 6 of"},
        {"clusters of two files",
         [](Image& i) { i.Set(10, 6, QStringLiteral("twin.txt"), 0x20, 5, 700, 700, false); }, false,
         "shares clusters"},
        {"folder pointing at itself",
         [](Image& i) { i.Set(10, 6, QStringLiteral("Up"), 0x10, 10, 512, 512, true); }, false, "loops back"},
        {"set checksum",
         [](Image& i) {
             // Byte 2 of the set of hello.txt, which begins at record 3 of the root folder, is the
             // low byte of its checksum.
             const int at = int(i.ClusterOffset(4)) + 3 * 32 + 2;
             i.bytes[at] = char(i.bytes.at(at) ^ 1);
         },
         false, "checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = Populated();
        c.damage(image);
        Mounted m(image.bytes, c.readOnly);
        ASSERT_NE(m.volume, nullptr);
        TestJob job(m.root);
        WipeNotices notices(m.root);
        const quint64 total = m.volume->SetWipeParameters(&job, true, true, true);
        const QByteArray pattern(512, 'P');
        // The sound volume shows that the checks do not refuse too much: all 4040 clusters are
        // accepted without a notice. It is not wiped here.
        if (!*c.reason) {
            EXPECT_EQ(total, quint64(kClusters));
            EXPECT_TRUE(notices.texts.isEmpty()) << notices.texts.join('\n').toStdString();
            continue;
        }
        EXPECT_EQ(total, 0u);
        ASSERT_EQ(notices.texts.size(), 1);
        EXPECT_TRUE(notices.texts.first().contains(QStringLiteral("The volume is not wiped")));
        EXPECT_TRUE(notices.texts.first().contains(QString::fromLatin1(c.reason)))
            << notices.texts.first().toStdString();
        bool readIgnoreAll = false, writeIgnoreAll = false;
        // After a refusal the wipe itself has to fail as well, also for a caller that ignores the
        // total of 0, and leave the disk byte for byte as it was.
        EXPECT_FALSE(m.volume->WipeFreeSpace(pattern.constData(), &readIgnoreAll, &writeIgnoreAll));
        EXPECT_TRUE(Disk::HandleOf(m.device.get())->data == image.bytes);
    }
}

// The wipe's own walk ends at a folder that points back at an ancestor, also
// when no check of the tree ran before it.
TEST(ExfatWipe, WalkEndsAtAFolderPointingAtAnAncestor)
{
    Image image = Populated();
    image.Set(10, 6, QStringLiteral("Up"), 0x10, 10, 512, 512, true);
    Mounted m(image.bytes);
    ASSERT_NE(m.volume, nullptr);
    const QByteArray pattern(512, 'P');
    bool readIgnoreAll = false, writeIgnoreAll = false;
    // Called directly on Sub's cluster 10, without SetWipeParameters(), whose check would refuse
    // this volume. The path passed in is the start of the one in the message, Sub/Up.
    EXPECT_TRUE(EXFAT_WipeEntry(m.volume, pattern.constData(), &readIgnoreAll, &writeIgnoreAll, true, 10, false, 512,
                                QStringLiteral("Sub")));
    EXPECT_TRUE(m.Said(QStringLiteral("Sub/Up is left as it is: it loops back")))
        << m.messages.texts.join('\n').toStdString();
    EXPECT_TRUE(Disk::HandleOf(m.device.get())->data == image.bytes);
}
