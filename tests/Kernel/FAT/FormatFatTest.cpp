// The FAT formatters through the format job. On disks in memory: the bytes of
// the label entry, the first FAT sectors, the backup sectors and what a quick
// and a full format write. On image files, a sweep of sizes (among them sizes
// where a FAT sized by the plain formula is one sector short) checked by
// fsck.fat, blkid, mdir and against mkfs.fat at the same geometry, and the
// kernel's own recognition of the new volume.

#include "../DiscoveryTestSupport.h"
#include "../ImageCreateJobSupport.h"
#include "../VolumeTestFakes.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CProcess.h"
#include "CVolume.h"
#include "FS/FAT/CFormatFAT.h"
#include "Root/CRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/FatBootSector.h"
#include "Thread_FormatVolume.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <ctime>

using namespace ImageJobTest;

namespace {

// DOS times are local: the tests read them in UTC.
class UtcClock {
public:
    // The initializer list saves TZ before the body overwrites it. The separate flag is needed
    // because qgetenv returns an empty array both for an unset variable and for one set to
    // nothing.
    explicit UtcClock(const QDateTime& at) : m_zone(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "UTC");
        // The C library may keep using the zone it read earlier until tzset is called, so a
        // changed TZ alone need not affect local time conversions.
        tzset();
        const qint64 ms = at.toMSecsSinceEpoch();
        // The clock stands still at this instant. The milliseconds are captured by value because
        // the lambda stays installed after the argument is gone.
        CProcess::SetClock([ms] { return ms; });
    }
    ~UtcClock()
    {
        CProcess::SetClock(nullptr);
        // A TZ that was not set has to be removed again: an empty value would mean UTC to the C
        // library, not the system's own zone.
        if (m_had)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_zone;
    bool m_had;
};

// Only size 2 reads 16 bits; any other size reads four bytes.
quint32 LE(const QByteArray& bytes, int at, int size)
{
    const ByteReader r(bytes.constData(), size_t(bytes.size()));
    return size == 2 ? r.LE16(size_t(at)) : r.LE32(size_t(at));
}

// ---- On a disk in memory ----

constexpr quint64 kFirst = 64;

// The constructor runs the whole format and then decodes the boot sector found on the disk, so the
// tests follow the layout really written and not one they assume. If the format was refused, boot
// and the values decoded from it describe the untouched disk, and only job, before and the disk
// itself are of use. All sector counts are in 512-byte sectors, with 64 sectors ahead of the
// partition and 16 behind it.
struct MemoryFormat {
    MemoryFormat(quint64 sectors, FileSystemKind kind, const QString& label, bool quick, quint8 shift = 255)
        : disk(kFirst + sectors + 16)
    {
        partition = disk.AddPartition(kFirst, sectors);
        // Taken after the partition is added and before the job starts, so a difference from it
        // comes from the format.
        before = disk.image->data;
        JobEvents events(&disk.root);
        job = Thread_FormatVolume::Start(partition, kind, shift, label, quick);
        ran = events.Run(job);
        boot = Sectors(0, 1);
        const FatBootSector s = FAT_DecodeBootSector(boot.constData(), size_t(boot.size()));
        fat32 = s.kind == FsFat32;
        reserved = s.reservedSectors;
        fatSectors = s.FatSize(fat32);
        // A FAT32 root folder starts as one cluster in the data area, while FAT12 and FAT16 have a
        // fixed table of 32-byte entries: 512 entries make 32 sectors.
        rootSectors = fat32 ? s.sectorsPerCluster : quint64(s.rootEntries) * 32 / 512;
    }
    // Counts from the partition's first sector, not from the start of the disk.
    QByteArray Sectors(quint64 first, quint64 count) const { return disk.Sectors(kFirst + first, count); }
    // The same range as Sectors() would give, taken from the snapshot made before the format.
    QByteArray Before(quint64 first, quint64 count) const
    {
        return before.mid(int((kFirst + first) * 512), int(count * 512));
    }
    // Relies on there being two FAT copies. On FAT32 this is the first sector of the data area,
    // which is cluster 2, so it is the root folder only while the root lies in that cluster.
    quint64 RootSector() const { return reserved + 2 * fatSectors; }

    VolumeFakes::Disk disk;
    CPartition* partition = nullptr;
    QByteArray before;
    // Null when the format was refused before it started.
    QThread* job = nullptr;
    bool ran = false;
    QByteArray boot;
    bool fat32 = false;
    quint64 reserved = 0, fatSectors = 0, rootSectors = 0;
};

TEST(FormatFat, LabelEntryAndBootLabel)
{
    UtcClock clock(QDateTime(QDate(2026, 3, 4), QTime(10, 15, 47), Qt::UTC));
    struct Case {
        const char* label;
        FileSystemKind kind;
        QByteArray stored;   // empty: no label entry
    };
    const Case cases[] = {
        {"data", FsFat, "DATA       "},
        {"Fifteen chars!!", FsFat, "FIFTEEN CHA"},
        {"", FsFat, QByteArray()},
        {"vol32", FsFat32, "VOL32      "},
        {"", FsFat32, QByteArray()},
        // The boot sector's word for no label is no label, in any case.
        {"no name", FsFat, QByteArray()},
        {"NO NAME", FsFat32, QByteArray()},
        {"   ", FsFat, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // FAT32 needs at least 65525 clusters, which 67000 sectors can give only at one sector per
        // cluster.
        MemoryFormat f(c.kind == FsFat32 ? 67000 : 20000, c.kind, QString::fromLatin1(c.label), true);
        ASSERT_TRUE(f.ran);
        // FAT32 has 28 more bytes of parameters ahead of the extended boot fields, so the label
        // moves from 43 to 71, and the serial number below from 39 to 67.
        const int labelAt = c.kind == FsFat32 ? 71 : 43;
        EXPECT_EQ(f.boot.mid(labelAt, 11), c.stored.isEmpty() ? QByteArray("NO NAME    ") : c.stored);
        const QByteArray entry = f.Sectors(f.RootSector(), 1).left(32);
        if (c.stored.isEmpty()) {
            // A zero first byte also marks the end of a folder, so an unlabelled volume has an
            // empty root.
            EXPECT_EQ(entry, QByteArray(32, '\0'));
            continue;
        }
        EXPECT_EQ(entry.left(11), c.stored);
        // The attribute that makes a folder entry the volume label.
        EXPECT_EQ(quint8(entry[11]), 0x08);
        // A DOS time packs hours from bit 11, minutes from bit 5 and seconds in steps of two:
        // 10:15:47 gives 10, 15 and 47 / 2 = 23, so the odd second is lost.
        EXPECT_EQ(LE(entry, 22, 2), 10u * 2048 + 15 * 32 + 23);
        // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day:
        // 2026-03-04 gives 46, 3 and 4.
        EXPECT_EQ(LE(entry, 24, 2), 46u * 512 + 3 * 32 + 4);
        // The serial number is the time of the format in Unix seconds, which can be foretold only
        // because UtcClock holds the clock still.
        EXPECT_EQ(LE(f.boot, c.kind == FsFat32 ? 67 : 39, 4),
                  quint32(QDateTime(QDate(2026, 3, 4), QTime(10, 15, 47), Qt::UTC).toSecsSinceEpoch()));
    }
}

// A character FAT cannot keep in a label (fsck.fat removes such a label)
// refuses the format before anything is written; what FAT keeps is taken.
TEST(FormatFat, LabelCharactersFatCannotKeepRefuseTheFormat)
{
    struct Case {
        const char* name;
        QString label;
        bool started;
    };
    const Case cases[] = {
        {"full stop", QStringLiteral("A.B"), false},
        {"question mark", QStringLiteral("WHO?"), false},
        {"plus and equals", QStringLiteral("a+b=c"), false},
        {"brackets", QStringLiteral("[x]"), false},
        {"quote", QStringLiteral("say\"hi"), false},
        {"tab", QStringLiteral("a\tb"), false},
        {"outside ASCII", QString::fromUtf8("Caf\xc3\xa9"), false},
        {"outside the code page", QString::fromUtf8("\xe2\x82\xac"), false},
        {"leading space", QStringLiteral(" LEAD"), false},
        {"letters digits and signs FAT keeps", QStringLiteral("My_Disk #1!"), true},
        {"lower case (kept in upper case)", QStringLiteral("data"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFormat f(20000, FsFat, c.label, true);
        // A refusal shows as a null job from Start, not as a job that runs and fails.
        EXPECT_EQ(f.job != nullptr, c.started);
        if (!c.started) {
            // Compared inside EXPECT_TRUE so that a failure does not print two images of about 10
            // MB each.
            EXPECT_TRUE(f.disk.image->data == f.before) << "written";
        }
    }
}

TEST(FormatFat, FirstFatSectorsAndFat32Copies)
{
    // The name is also the type text expected in the boot sector, so it has to stay exactly
    // "FAT12", "FAT16" or "FAT32".
    struct Case {
        const char* name;
        quint64 sectors;
        FileSystemKind kind;
        QByteArray start;
    };
    // Entry 0 holds the media byte F8 with its other bits set, and entry 1 is all ones. FAT32 adds
    // entry 2, the end of the root folder's chain. The last zero byte belongs to the first free
    // entry, so a format that marks one cluster too many fails. The lengths are given because a
    // plain C string would lose that zero.
    const Case cases[] = {
        {"FAT12", 3000, FsFat, QByteArray("\xF8\xFF\xFF\x00", 4)},
        {"FAT16", 20000, FsFat, QByteArray("\xF8\xFF\xFF\xFF\x00", 5)},
        {"FAT32", 67000, FsFat32, QByteArray("\xF8\xFF\xFF\x0F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F\x00", 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFormat f(c.sectors, c.kind, QStringLiteral("x"), true);
        ASSERT_TRUE(f.ran);
        EXPECT_EQ(f.boot.mid(54 + (c.kind == FsFat32 ? 28 : 0), 5), c.kind == FsFat32 ? "FAT32" : c.name);
        EXPECT_EQ(f.Sectors(f.reserved, 1).left(c.start.size()), c.start);
        // The second FAT copy follows the first directly and has to start with the same sector.
        EXPECT_EQ(f.Sectors(f.reserved + f.fatSectors, 1), f.Sectors(f.reserved, 1));
        if (c.kind != FsFat32)
            continue;
        // The distance of the jump at the start of the sector: counted from byte 2, 0x58 leads to
        // byte 90, the first one after the FAT32 parameters.
        EXPECT_EQ(quint8(f.boot[1]), 0x58);
        // FAT32 keeps a backup of the boot sector at sector 6 and of the FSInfo sector behind it
        // at sector 7.
        EXPECT_EQ(f.Sectors(6, 1), f.Sectors(0, 1));
        EXPECT_EQ(f.Sectors(7, 1), f.Sectors(1, 1));
        const QByteArray info = f.Sectors(1, 1);
        // These two words mark a valid FSInfo sector. Offset 488 holds the number of free clusters
        // and 492 the cluster to start searching from, which is 3 because the root folder takes
        // cluster 2.
        EXPECT_EQ(LE(info, 0, 4), 0x41615252u);
        EXPECT_EQ(LE(info, 484, 4), 0x61417272u);
        EXPECT_EQ(LE(info, 492, 4), 3u);
        // Every cluster but the root folder's is free.
        const quint64 clusters = (c.sectors - f.reserved - 2 * f.fatSectors) / f.rootSectors;
        // The count above may divide by rootSectors because on FAT32 that is the size of one
        // cluster.
        EXPECT_EQ(LE(info, 488, 4), clusters - 1);
    }
}

TEST(FormatFat, QuickWritesTheStructuresAndFullEverySector)
{
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick" : "full");
        const quint64 sectors = 20000;
        MemoryFormat f(sectors, FsFat, QStringLiteral("q"), quick);
        ASSERT_TRUE(f.ran);
        // The first sector of the data area, where the quick and the full format begin to differ.
        const quint64 end = f.RootSector() + f.rootSectors;
        EXPECT_EQ(f.reserved, 8u);
        EXPECT_EQ(f.rootSectors, 32u);
        // A quick format has to leave the old contents of the data area byte for byte, and a full
        // one has to zero them up to the partition's last sector.
        EXPECT_EQ(f.Sectors(end, sectors - end),
                  quick ? f.Before(end, sectors - end) : QByteArray(int((sectors - end) * 512), '\0'));
        // The reserved sectors after the boot sector are zero either way.
        EXPECT_EQ(f.Sectors(1, f.reserved - 1), QByteArray(int((f.reserved - 1) * 512), '\0'));
    }
}

// ---- The sizes sweep on image files ----

struct Tool {
    // Stays -1 when the program did not start, ran out of time or crashed, so it cannot pass for
    // an exit code of 0.
    int code = -1;
    QString out;
};

// Standard error is merged into the output, so a text search finds a message on either stream and
// a failed check can print both.
Tool RunCommand(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps mtools from refusing an image over its own sanity checks; the other tools take no
    // notice of it.
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Tool t;
    if (!p.waitForStarted(5000) || !p.waitForFinished(60000)) {
        // The killed process is waited for, so that it has ended before p is destroyed.
        p.kill();
        p.waitForFinished(1000);
        return t;
    }
    // QProcess gives a meaningful exit code only after a normal exit.
    t.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = QString::fromLocal8Bit(p.readAll());
    return t;
}

// The size is in sectors of sectorSize bytes, so 5716 sectors are about 2.8 MiB at 512 bytes and
// 22 MiB at 4096. The label is given as a user types it: the test expects it in upper case and cut
// to 11 characters, so "Thirteen chr" becomes "THIRTEEN CH".
struct SweepCase {
    quint64 sectors;
    quint32 sectorSize;
    FileSystemKind kind;
    quint8 shift;   // 255: automatic
    const char* label;
    const char* version;   // as blkid names it
    // mkfs.fat makes this geometry too.
    bool peer = true;
};

// Sizes 5716, 17841, 160451 and 201272 (512-byte sectors) get a FAT one sector
// short from the plain formula.
const SweepCase kSweep[] = {
    {5716, 512, FsFat, 255, "data", "FAT16"},
    {17841, 512, FsFat, 255, "", "FAT16"},
    {160451, 512, FsFat32, 255, "Thirteen chr", "FAT32"},
    {201272, 512, FsFat32, 255, "", "FAT32"},
    {160451, 512, FsFat, 3, "f16 s8", "FAT16"},
    {201272, 512, FsFat, 255, "x", "FAT16"},
    {2880, 512, FsFat, 255, "floppy", "FAT12"},
    {4100, 512, FsFat, 255, "", "FAT12"},
    {70000, 512, FsFat32, 0, "chosen", "FAT32"},
    {1048576, 512, FsFat32, 255, "half gig", "FAT32"},
    {3000, 4096, FsFat, 255, "big12", "FAT12"},
    // One cluster a sector: the FAT grows so that readers do not count 4085
    // clusters and take the volume for FAT16; mkfs.fat refuses this geometry.
    {4100, 4096, FsFat, 0, "", "FAT12", false},
    {5716, 4096, FsFat, 255, "big16", "FAT16"},
    {17841, 4096, FsFat, 255, "", "FAT16"},
    {70000, 4096, FsFat32, 0, "big32", "FAT32"},
    {160451, 4096, FsFat32, 255, "", "FAT32"},
};

class FormatFatSweep : public ::testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
        TOOLKIT_REQUIRE_TOOL("mdir", "mtools");
        ASSERT_TRUE(dir.isValid());
    }
    // Googletest builds a new fixture for each case, so the fixed file names used in the test do
    // not clash between cases.
    QTemporaryDir dir;
};

// An image with an MBR of one partition at 1 MiB; its first sector.
quint64 MakeImage(const QString& path, const SweepCase& c)
{
    // 1 MiB is sector 2048 at 512 bytes and sector 256 at 4096. As this is never 0, a return of 0
    // can stand for failure.
    const quint64 first = (1u << 20) / c.sectorSize;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64((first + c.sectors + 8) * c.sectorSize)))
        return 0;
    QByteArray mbr(512, '\0');
    // The entry counts in the device's own sectors, so the image has to be opened with the same
    // sector size. Type 0x06 is used for FAT12 cases too.
    Disk::PutMbrEntry(mbr, 0, 0, c.kind == FsFat32 ? 0x0C : 0x06, quint32(first), quint32(c.sectors));
    Disk::PutSignature(mbr, 0);
    file.write(mbr);
    return first;
}

// The partition's bytes as a file of their own, holes kept.
bool CopyPartition(const QString& image, quint64 first, const SweepCase& c, const QString& out)
{
    // The byte flags make skip and count mean bytes while the copy still runs in 1 MiB blocks.
    // Without them the end would be wrong, as 5716 sectors of 512 bytes are not a whole number of
    // MiB.
    return RunCommand(QStringLiteral("dd"), {"if=" + image, "of=" + out, "bs=1M", "iflag=skip_bytes,count_bytes",
                                             "skip=" + QString::number(first * c.sectorSize),
                                             "count=" + QString::number(c.sectors * c.sectorSize), "conv=sparse",
                                             "status=none"})
               .code == 0;
}

QString Field(const QString& text, const QString& name)
{
    const int at = text.indexOf(QLatin1Char(' ') + name + QStringLiteral("=\""));
    if (at < 0)
        return QStringLiteral("<none>");
    const int from = at + name.size() + 3;
    return text.mid(from, text.indexOf(QLatin1Char('"'), from) - from);
}

TEST_P(FormatFatSweep, ToolsAgree)
{
    const SweepCase c = GetParam();
    const QString label = QString::fromLatin1(c.label);
    // Padding comes before the cut, so a short label also ends up 11 characters long: "data"
    // becomes "DATA" and seven spaces.
    const QString stored = (label + QString(11, ' ')).toUpper().left(11);
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const quint64 first = MakeImage(image, c);
    ASSERT_NE(first, 0u);

    quint64 clusters = 0;
    QByteArray boot;
    {
        CRoot* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, c.sectorSize, 0, 0);
        ASSERT_NE(device, nullptr);
        auto* partition = dynamic_cast<CPartition*>(device->FindPartition(first, true));
        ASSERT_NE(partition, nullptr);
        JobEvents events(root);
        QThread* job = Thread_FormatVolume::Start(partition, c.kind, c.shift, label, true);
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(events.Run(job));
        EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 0);
        EXPECT_TRUE(events.actions.isEmpty());

        // The kernel recognises the new volume and lists it with its label.
        CVolume* volume = partition->GetOwnVolume();
        ASSERT_NE(volume, nullptr);
        const FileSystemKind kind = QByteArray(c.version) == "FAT32" ? FsFat32 : FsFat;
        EXPECT_EQ(volume->GetFileSystemType(), kind);
        // Without a label entry there is no label: the boot sector's "NO NAME"
        // only says so.
        EXPECT_EQ(volume->GetLabel(), label.isEmpty() ? QString() : stored.trimmed());
        bool listed = false;
        for (int i = 0; i < device->GetVolumeCount(); ++i)
            listed = listed || device->GetVolume(i) == volume;
        EXPECT_TRUE(listed);
        boot.resize(int(c.sectorSize));
        int error = 0;
        ASSERT_TRUE(partition->ReadSectors(0, 1, boot.data(), &error));
        // The root is given up here, before dd and the other tools read the image file.
        EXPECT_TRUE(root->DeleteIfIdle());
    }
    const FatBootSector ours = FAT_DecodeBootSector(boot.constData(), size_t(boot.size()));
    ASSERT_TRUE(ours.IsValid()) << qPrintable(ours.error);
    const bool fat32 = ours.kind == FsFat32;
    // 512 entries take 32 sectors of 512 bytes but only 4 of 4096. On FAT32 rootEntries is 0 and
    // the term drops out.
    const quint64 rootSectors = quint64(ours.rootEntries) * 32 / c.sectorSize;
    // The division rounds down: sectors left over at the end that do not fill a cluster are not
    // counted.
    clusters = (c.sectors - ours.reservedSectors - 2ull * ours.FatSize(fat32) - rootSectors) / ours.sectorsPerCluster;
    if (c.shift != 255) {
        EXPECT_EQ(ours.sectorsPerCluster, 1u << c.shift);
    }

    const QString part = dir.filePath(QStringLiteral("part.img"));
    ASSERT_TRUE(CopyPartition(image, first, c, part));

    // With -n the check changes nothing, and -v prints the totals searched below. The used count
    // is 1 on FAT32, whose root folder takes a cluster, and 0 on FAT12 and FAT16, whose root lies
    // outside the data area.
    const Tool fsck = RunCommand(QStringLiteral("fsck.fat"), {"-n", "-v", part});
    EXPECT_EQ(fsck.code, 0) << qPrintable(fsck.out);
    // fsck.fat counts the label entry as a file.
    EXPECT_TRUE(fsck.out.contains(
        QStringLiteral("%1 files, %2/%3 clusters").arg(label.isEmpty() ? 0 : 1).arg(fat32 ? 1 : 0).arg(clusters)))
        << qPrintable(fsck.out);

    // -p probes the file itself and does not answer from blkid's cache.
    const Tool blkid = RunCommand(QStringLiteral("blkid"), {"-p", part});
    EXPECT_EQ(Field(blkid.out, "TYPE"), QStringLiteral("vfat")) << qPrintable(blkid.out);
    EXPECT_EQ(Field(blkid.out, "VERSION"), QString::fromLatin1(c.version)) << qPrintable(blkid.out);
    EXPECT_EQ(Field(blkid.out, "LABEL"), label.isEmpty() ? QStringLiteral("<none>") : stored.trimmed())
        << qPrintable(blkid.out);

    const Tool mdir = RunCommand(QStringLiteral("mdir"), {"-i", part, "::"});
    EXPECT_EQ(mdir.code, 0) << qPrintable(mdir.out);
    EXPECT_TRUE(mdir.out.contains(label.isEmpty() ? QStringLiteral("has no label")
                                                  : QStringLiteral("is ") + stored.trimmed()))
        << qPrintable(mdir.out);

    // mkfs.fat at the same geometry. Not compared, because the layout decides
    // them otherwise: the OEM name, the boot program, the serial number, the
    // heads and sectors per track (mkfs.fat reads them from its device), and
    // the FAT32 FSInfo hint and second FAT entry.
    const QString peer = dir.filePath(QStringLiteral("peer.img"));
    {
        QFile file(peer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(c.sectors * c.sectorSize)));
    }
    const int bits = fat32 ? 32 : (QByteArray(c.version) == "FAT16" ? 16 : 12);
    // mkfs.fat is handed our sector and cluster sizes, reserved and hidden sectors, FAT count,
    // media byte and drive number, so their comparisons below only confirm that it took them. The
    // FAT size and the total sector fields are its own work and are the real test. -a stops it
    // from aligning its structures, which could change the layout.
    QStringList args{"-a", "-F", QString::number(bits), "-S", QString::number(c.sectorSize), "-s",
                     QString::number(ours.sectorsPerCluster), "-R", QString::number(ours.reservedSectors), "-f", "2",
                     "-h", QString::number(ours.hiddenSectors), "-M", "0xF8", "-D", "0x80", "-i", "12345678"};
    // The option sizes the fixed root table, which FAT32 does not have.
    if (!fat32)
        args << "-r" << QString::number(ours.rootEntries);
    if (!label.isEmpty())
        args << "-n" << stored.trimmed();
    args << peer;
    const Tool mkfs = RunCommand(QStringLiteral("mkfs.fat"), args);
    // Here the refusal is the expected result, and there is no second volume to compare with.
    if (!c.peer) {
        EXPECT_NE(mkfs.code, 0) << qPrintable(mkfs.out);
        return;
    }
    ASSERT_EQ(mkfs.code, 0) << qPrintable(mkfs.out);
    QFile peerFile(peer);
    ASSERT_TRUE(peerFile.open(QIODevice::ReadOnly));
    const QByteArray peerBoot = peerFile.read(c.sectorSize);
    const FatBootSector theirs = FAT_DecodeBootSector(peerBoot.constData(), size_t(peerBoot.size()));
    EXPECT_EQ(ours.bytesPerSector, theirs.bytesPerSector);
    EXPECT_EQ(ours.sectorsPerCluster, theirs.sectorsPerCluster);
    EXPECT_EQ(ours.reservedSectors, theirs.reservedSectors);
    EXPECT_EQ(ours.fatCount, theirs.fatCount);
    EXPECT_EQ(ours.rootEntries, theirs.rootEntries);
    // The total goes into the 16-bit field when it fits and into the 32-bit one otherwise, so
    // comparing both also checks which field was used: 5716 fits, 160451 does not.
    EXPECT_EQ(ours.totalSectors16, theirs.totalSectors16);
    EXPECT_EQ(ours.totalSectors32, theirs.totalSectors32);
    EXPECT_EQ(ours.media, theirs.media);
    EXPECT_EQ(ours.FatSize(fat32), theirs.FatSize(fat32));
    EXPECT_EQ(ours.hiddenSectors, theirs.hiddenSectors);
    EXPECT_EQ(ours.rootCluster, theirs.rootCluster);
    EXPECT_EQ(ours.fsInfoSector, theirs.fsInfoSector);
    EXPECT_EQ(ours.backupBootSector, theirs.backupBootSector);
    EXPECT_EQ(ours.Extended(fat32).driveNumber, theirs.Extended(fat32).driveNumber);
    EXPECT_EQ(ours.Extended(fat32).signature, theirs.Extended(fat32).signature);
    EXPECT_EQ(ours.Extended(fat32).label, theirs.Extended(fat32).label);
    EXPECT_EQ(ours.Extended(fat32).typeText, theirs.Extended(fat32).typeText);
    if (fat32) {
        // mkfs.fat's FSInfo holds the true free count too.
        QFile partFile(part);
        ASSERT_TRUE(partFile.open(QIODevice::ReadOnly));
        // FSInfo is read from sector 1, and its fields lie in the first 512 bytes even when the
        // sector has 4096.
        partFile.seek(c.sectorSize);
        const QByteArray info = partFile.read(512);
        peerFile.seek(c.sectorSize);
        const QByteArray peerInfo = peerFile.read(512);
        EXPECT_EQ(LE(info, 488, 4), LE(peerInfo, 488, 4));
    }
}

// Googletest accepts only letters, digits and underscores in these names, and no two may be equal.
// An example is FAT16_160451x512_s3, where s3 is the chosen shift and "auto" would stand for 255.
std::string SweepName(const ::testing::TestParamInfo<SweepCase>& info)
{
    const SweepCase& c = info.param;
    return QStringLiteral("%1_%2x%3_%4").arg(c.version).arg(c.sectors).arg(c.sectorSize)
        .arg(c.shift == 255 ? QStringLiteral("auto") : QStringLiteral("s%1").arg(c.shift)).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormatFatSweep, ::testing::ValuesIn(kSweep), SweepName);

// A volume mkfs.fat made without a label has none (its boot sector only says
// "NO NAME"), and formatting it again with the label it shows, as the format
// page offers, leaves it without one.
TEST(FormatFatTools, UnlabelledVolumeHasNoLabelAndAReformatKeepsNone)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    QTemporaryDir dir;
    for (const char* bits : {"12", "16", "32"}) {
        SCOPED_TRACE(bits);
        const QString image = dir.filePath(QStringLiteral("fat%1.img").arg(bits));
        // mkfs.fat takes the size in blocks of 1024 bytes, so these are 16 MiB and about 68 MiB.
        const quint64 kib = QByteArray(bits) == "32" ? 70000 : 16384;
        QFile::remove(image);
        ASSERT_EQ(RunCommand(QStringLiteral("mkfs.fat"),
                             {"-C", "-F", bits, image, QString::number(kib)}).code, 0);
        // Asserted first because the rest says nothing about unlabelled volumes if the starting
        // image has a label.
        ASSERT_EQ(Field(RunCommand(QStringLiteral("blkid"), {"-p", image}).out, "LABEL"), QStringLiteral("<none>"));
        {
            CRoot* root = new CRoot;
            CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
            ASSERT_NE(device, nullptr);
            // The image holds the volume from its first byte, with no partition table, and the one
            // volume found still has a partition object to format.
            ASSERT_EQ(device->GetVolumeCount(), 1);
            CVolume* volume = device->GetVolume(0);
            EXPECT_EQ(volume->GetLabel(), QString());
            CPartition* partition = volume->GetPartition();
            ASSERT_NE(partition, nullptr);
            JobEvents events(root);
            QThread* job = Thread_FormatVolume::Start(partition, volume->GetFileSystemType(), 255, volume->GetLabel(),
                                                      true);
            ASSERT_TRUE(events.Run(job));
            EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 0);
            ASSERT_NE(partition->GetOwnVolume(), nullptr);
            EXPECT_EQ(partition->GetOwnVolume()->GetLabel(), QString());
            EXPECT_TRUE(root->DeleteIfIdle());
        }
        const Tool fsck = RunCommand(QStringLiteral("fsck.fat"), {"-n", "-v", image});
        EXPECT_EQ(fsck.code, 0) << qPrintable(fsck.out);
        // The space before the 0 keeps "10 files" from matching. As fsck.fat counts a label entry
        // as a file, zero also shows that none was written.
        EXPECT_TRUE(fsck.out.contains(QStringLiteral(" 0 files,"))) << qPrintable(fsck.out);
        EXPECT_EQ(Field(RunCommand(QStringLiteral("blkid"), {"-p", image}).out, "LABEL"), QStringLiteral("<none>"));
    }
}

// The plain formula's failures, without tools: the FAT holds an entry for
// every cluster the volume's size gives.
TEST(FormatFat, FatCoversEveryClusterReadersCount)
{
    // The overhead is what lies outside the FATs and the clusters: the 40 of the FAT16 cases is 8
    // reserved sectors and 32 of root folder.
    struct Case {
        quint64 total;
        quint64 overhead;
        quint32 bits;
        quint64 minClusters, maxClusters;
    };
    const Case cases[] = {
        {5716, 40, 16, 4085, 65524}, {17841, 40, 16, 4085, 65524},
        {160451, 32, 32, 65525, 0x0FFFFFF4}, {201272, 32, 32, 65525, 0x0FFFFFF4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        quint32 fat = 0;
        quint64 clusters = 0;
        ASSERT_TRUE(CFormatFAT::FitFat(c.total, c.overhead, 1, c.bits, 512, c.minClusters, c.maxClusters,
                                       0xFFFFFFFFu, &fat, &clusters));
        // At one sector per cluster nothing is lost to rounding, so each sector not used otherwise
        // has to be a cluster.
        EXPECT_EQ(clusters, (c.total - c.overhead - 2 * fat));
        // The 2 stands for entries 0 and 1, which belong to no cluster. For 5716 sectors, a FAT of
        // 22 sectors holds 22 * 256 = 5632 entries, but leaves 5716 - 40 - 44 = 5632 clusters,
        // which need 5634. With 23 sectors there are 5888 entries for 5630 clusters.
        EXPECT_GE(quint64(fat) * 512 * 8 / c.bits, clusters + 2);
        // One sector less would not hold them.
        EXPECT_LT(quint64(fat - 1) * 512 * 8 / c.bits, (c.total - c.overhead - 2 * (fat - 1)) + 2);
    }
    // FAT12 on 4096-byte sectors: a count that readers would take for FAT16
    // is brought back below 4085 by a larger FAT.
    quint32 fat = 0;
    quint64 clusters = 0;
    // Of 4100 sectors 4097 remain after the overhead. A FAT of 2 sectors has room for 5461 entries
    // but leaves 4093 clusters, over the limit of 4084. Each further FAT sector takes away two
    // clusters, one per copy: 6 still leave 4085, and 7 leave 4083.
    ASSERT_TRUE(CFormatFAT::FitFat(4085 + 3 + 4 + 8, 3, 1, 12, 4096, 1, 4084, 0xFFFF, &fat, &clusters));
    EXPECT_LE(clusters, 4084u);
    // The sectors given to the larger FAT have to be the only ones missing from the cluster count.
    EXPECT_EQ(clusters, (4085u + 3 + 4 + 8 - 3 - 2 * fat));
}

} // namespace
