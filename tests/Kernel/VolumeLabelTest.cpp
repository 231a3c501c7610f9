// Volume labels the kernel writes itself. The rules of each family for what a
// label may hold; then the writers on partitions of image files made by the
// families' mkfs tools and by our own format job, read back by each family's
// label tool and blkid, checked by its fsck, and rolled back through the
// restore point the write left; and the claim of a real disk (a loop device)
// that refuses the write while a file system on the disk is mounted.

#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"
#include "ImageCreateJobSupport.h"
#include "KernelTestDoubles.h"

#include "CDevice.h"
#include "CPartMan.h"
#include "CPartition.h"
#include "CVolume.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"
#include "Root/CRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsBootSector.h"
#include "Thread_FormatVolume.h"
#include "TestUtil.h"
#include "VolumeLabels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace ImageJobTest;

namespace {

constexpr quint64 MiB = quint64(1) << 20;

// ---------------------------------------------------------------- rules

TEST(VolumeLabelRules, WhatEachFamilyKeeps)
{
    struct Case {
        const char* name;
        int kind;
        QString label;
        const char* reasonHas;   // empty: accepted
    };
    // The reasons are matched as substrings, so a row pins the limit or the refused sign and not
    // the whole sentence. Limits are tried from both sides: 32 and 33 characters for NTFS, and for
    // Ext eight two-byte letters, which fill 16 bytes, then the same with an x, which makes 17.
    const Case cases[] = {
        {"FAT: empty removes the label", FsFat, QString(), ""},
        {"FAT: letters, digits and the signs it keeps", FsFat32, QStringLiteral("Ab9 !#$%&'()-@^_`{}~"), "at most 11"},
        {"FAT: eleven characters", FsFat, QStringLiteral("ELEVEN CHRS"), ""},
        {"FAT: trailing blanks do not count", FsFat, QStringLiteral("ELEVEN CHRS   "), ""},
        {"FAT: twelve characters", FsFat, QStringLiteral("TWELVE CHARS"), "at most 11"},
        {"FAT: every forbidden sign is named once", FsFat, QStringLiteral("a.b.c?d"), "\".\", \"?\""},
        {"FAT: brackets and quotes", FsFat, QStringLiteral("[\"]"), "\"[\", \"\"\", \"]\""},
        {"FAT: control character shown by its code", FsFat, QStringLiteral("a\tb"), "U+0009"},
        {"FAT: a letter outside ASCII", FsFat, QString::fromUtf8("CAF\xc3\x89"), "\"\xc3\x89\": it takes only"},
        {"FAT: leading blank", FsFat32, QStringLiteral(" X"), "begin with a space"},
        {"FAT: NO NAME means none", FsFat, QStringLiteral("no name"), ""},
        {"exFAT: signs FAT refuses are fine", FsExFat, QString::fromUtf8("a.b+c [\xc3\xa9]"), ""},
        {"exFAT: file-name signs are not", FsExFat, QStringLiteral("a:b*c"), "\":\", \"*\""},
        {"exFAT: twelve characters", FsExFat, QStringLiteral("123456789012"), "at most 11"},
        {"NTFS: thirty-two characters", FsNtfs, QString(32, QLatin1Char('n')), ""},
        {"NTFS: thirty-three characters", FsNtfs, QString(33, QLatin1Char('n')), "at most 32"},
        {"NTFS: blanks at the ends do not count", FsNtfs, QStringLiteral("  ") + QString(32, QLatin1Char('n')) + QStringLiteral("  "), ""},
        {"Ext: sixteen bytes of UTF-8", FsExt4, QString::fromUtf8("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"), ""},
        {"Ext: seventeen bytes of UTF-8", FsExt3, QString::fromUtf8("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4x"), "16 bytes of UTF-8 (17"},
        {"Ext2 too", FsExt2, QStringLiteral("ext2"), ""},
        {"HFS+ has no writer", FsHfsPlus, QStringLiteral("x"), "cannot be set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = CheckVolumeLabel(c.kind, c.label);
        if (!*c.reasonHas) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonHas))) << reason.toStdString();
        }
    }
    // Only the characters count for the formatters, which cut a long label.
    EXPECT_TRUE(CheckVolumeLabel(FsFat, QStringLiteral("TWELVE CHARS"), false).isEmpty());
    // With the length check off the dot is still refused, so the flag lifts the limit and nothing
    // else.
    EXPECT_FALSE(CheckVolumeLabel(FsFat, QStringLiteral("TWELVE.CHARS"), false).isEmpty());
    // FAT stores capitals, drops blanks at the end and turns "No Name" into no label. NTFS drops
    // the blanks at both ends and keeps the case, while exFAT keeps even the leading blank and
    // gives "no name" no special meaning.
    EXPECT_EQ(StoredVolumeLabel(FsFat, QStringLiteral("data  ")), QStringLiteral("DATA"));
    EXPECT_EQ(StoredVolumeLabel(FsFat32, QStringLiteral("No Name ")), QString());
    EXPECT_EQ(StoredVolumeLabel(FsNtfs, QStringLiteral(" Data ")), QStringLiteral("Data"));
    EXPECT_EQ(StoredVolumeLabel(FsExFat, QStringLiteral(" no name")), QStringLiteral(" no name"));
}

// ---------------------------------------------------------------- tools

struct Tool {
    // Stays -1 when the tool does not start, runs out of time or crashes, so a comparison with 0
    // fails in each of these cases.
    int code = -1;
    QString out;
};

// Blocks until the tool ends, for at most two minutes. Error output is merged into out, so it
// shows up in failure messages, and callers that look for a value have to pick out its line.
Tool RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(FsFixtures::FindTool(program), args);
    Tool t;
    if (!p.waitForStarted(5000) || !p.waitForFinished(120000)) {
        // Ends the process before QProcess goes out of scope; the result still has code -1 and no
        // output.
        p.kill();
        p.waitForFinished(1000);
        return t;
    }
    t.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = QString::fromUtf8(p.readAll());
    return t;
}

// The label the family's own tool reads from a volume image.
QString ToolLabel(int kind, const QString& part)
{
    // Exit codes are not looked at here: a tool that fails yields whatever text it printed, or
    // nothing, and the comparison with the expected label has to catch that.
    switch (kind) {
    case FsFat:
    case FsFat32:
        return RunTool(QStringLiteral("fatlabel"), {part}).out.trimmed();
    case FsExFat: {
        const QString out = RunTool(QStringLiteral("exfatlabel"), {part}).out;
        // Without a label it prints only its version.
        const int at = out.indexOf(QStringLiteral("label: "));
        // The 7 is the length of "label: ", so "label: Old" gives "Old". The text is cut at the
        // line end and not trimmed, which keeps blanks that belong to the label.
        return at < 0 ? QString() : out.mid(at + 7).section(QLatin1Char('\n'), 0, 0);
    }
    case FsNtfs:
        return RunTool(QStringLiteral("ntfslabel"), {part}).out.section(QLatin1Char('\n'), 0, 0);
    default:
        return RunTool(QStringLiteral("e2label"), {part}).out.section(QLatin1Char('\n'), 0, 0);
    }
}

// The family's check, read-only; its output when it finds fault.
QString Fsck(int kind, const QString& part)
{
    Tool t;
    switch (kind) {
    case FsFat:
    case FsFat32:
        t = RunTool(QStringLiteral("fsck.fat"), {"-n", "-v", part});
        // fsck.fat says it removes a label it cannot accept, and exits 0 with -n.
        if (t.code == 0 && t.out.contains(QStringLiteral("not valid")))
            t.code = 1;
        break;
    case FsExFat:
        t = RunTool(QStringLiteral("fsck.exfat"), {"-n", part});
        break;
    case FsNtfs:
        t = RunTool(QStringLiteral("ntfsfix"), {"-n", part});
        break;
    default:
        // The -f is needed because e2fsck otherwise skips the full check of a file system that was
        // properly unmounted; -n keeps it from changing the image.
        t = RunTool(QStringLiteral("e2fsck"), {"-f", "-n", part});
        break;
    }
    // An empty string means no fault. A tool that could not be run has code -1 and so counts as a
    // fault as well.
    return t.code == 0 ? QString() : QStringLiteral("exit %1:\n%2").arg(t.code).arg(t.out);
}

// The -p makes blkid probe the image itself and not answer from its cache, which matters because
// the same path is read before and after a change. A volume without a label prints nothing and
// gives an empty string.
QString BlkidLabel(const QString& part)
{
    const Tool t = RunTool(QStringLiteral("blkid"), {"-p", "-s", "LABEL", "-o", "value", part});
    return t.out.trimmed();
}

// Without notrunc dd would cut the target off where the copy begins before writing, and so lose
// the disk behind the volume. With sparse, blocks of zeros are skipped and not written, so the
// target has to be new or still zero there.
bool Dd(const QStringList& args)
{
    return RunTool(QStringLiteral("dd"), args + QStringList{"conv=sparse,notrunc", "status=none"}).code == 0;
}

// ---------------------------------------------------------------- writers on images

struct LabelCase {
    // Also becomes the name of the generated test, so it has to differ from the others even after
    // its signs are replaced by underscores.
    const char* name;
    FileSystemKind kind;
    // The mkfs command (the image path is appended), or empty: our format job.
    QStringList mkfs;
    // Used to open the image and to count the sectors of the MBR entry, so it has to agree with
    // the sector size that the mkfs command assumes.
    quint32 sectorSize;
    // The size of the volume alone; MakeDisk adds 1 MiB on each side. Keep it a whole number of
    // MiB, because Extract copies in blocks of that size.
    quint64 bytes;
    // What the volume is called at the start and again after the rollback. With a mkfs command it
    // has to repeat the label given there; without one the format job writes it.
    const char* before;
    // Passed to SetLabel as it stands. The test expects its stored form: "New Name" on FAT is read
    // back as "NEW NAME".
    QString after;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

// Some literals are split after a hex escape because the next letter is itself a hex digit: "\x9f"
// followed by e in one literal would be read as the single escape \x9fe. The Ext3 label has seven
// letters but takes 11 bytes, four of them being two bytes long.
const LabelCase kCases[] = {
    {"FAT12 of mkfs.fat relabelled", FsFat, {"mkfs.fat", "-F", "12", "-n", "OLD"}, 512, 8 * MiB, "OLD",
     QStringLiteral("New Name")},
    {"FAT16 of mkfs.fat without a label gets one", FsFat, {"mkfs.fat", "-F", "16"}, 512, 32 * MiB, "",
     QStringLiteral("FRESH")},
    {"FAT32 of mkfs.fat loses its label", FsFat32, {"mkfs.fat", "-F", "32", "-n", "OLD"}, 512, 80 * MiB, "OLD",
     QString()},
    {"FAT16 of mkfs.fat on 4 KiB sectors", FsFat, {"mkfs.fat", "-F", "16", "-S", "4096", "-n", "OLD"}, 4096,
     64 * MiB, "OLD", QStringLiteral("big sectors")},
    {"FAT32 of our format", FsFat32, {}, 512, 80 * MiB, "OURS", QStringLiteral("renamed")},
    {"exFAT of mkfs.exfat in UTF-16", FsExFat, {"mkfs.exfat", "-L", "Old"}, 512, 64 * MiB, "Old",
     QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e [1]")},
    {"exFAT of mkfs.exfat without a label gets one", FsExFat, {"mkfs.exfat"}, 512, 64 * MiB, "",
     QStringLiteral("New label")},
    {"exFAT of our format on 4 KiB sectors loses its label", FsExFat, {}, 4096, 64 * MiB, "Ours", QString()},
    {"NTFS of mkntfs gets a longer label", FsNtfs, {"mkntfs", "-Q", "-F", "-q", "-L", "old"}, 512, 64 * MiB, "old",
     QStringLiteral("A label of all thirty-two chars!")},
    {"NTFS of mkntfs without a label gets one", FsNtfs, {"mkntfs", "-Q", "-F", "-q"}, 512, 64 * MiB, "",
     QStringLiteral("Data")},
    {"NTFS of our format on 4 KiB sectors loses its label", FsNtfs, {}, 4096, 64 * MiB, "Ours", QString()},
    {"NTFS of our format shortened", FsNtfs, {}, 512, 64 * MiB, "A long label of our own", QStringLiteral("x")},
    {"Ext2 of mke2fs", FsExt2, {"mkfs.ext2", "-q", "-F", "-L", "old"}, 512, 32 * MiB, "old", QStringLiteral("new")},
    {"Ext3 of mke2fs in UTF-8", FsExt3, {"mkfs.ext3", "-q", "-F"}, 512, 32 * MiB, "",
     QString::fromUtf8("\xc3\x9c" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9")},
    {"Ext4 of mke2fs with checksums, sixteen bytes", FsExt4, {"mkfs.ext4", "-q", "-F", "-L", "old"}, 512, 64 * MiB,
     "old", QStringLiteral("sixteen bytes ok")},
    {"Ext4 of mke2fs on 4 KiB sectors and blocks", FsExt4, {"mkfs.ext4", "-q", "-F", "-b", "4096", "-L", "old"},
     4096, 160 * MiB, "old", QString()},
    {"Ext4 of mke2fs with a copy in every group", FsExt4,
     {"mkfs.ext4", "-q", "-F", "-O", "^sparse_super,^resize_inode", "-L", "old"}, 512, 40 * MiB, "old",
     QStringLiteral("everywhere")},
};

// The kernel works on disk.img, while the tools get part.img, a copy of the partition's bytes
// alone. The copy does not follow later writes, so it has to be taken anew before each look at the
// volume.
class VolumeLabelWriter : public ::testing::TestWithParam<LabelCase> {
protected:
    void SetUp() override
    {
        // Only the tools of the family under test are asked for, so a case does not depend on
        // those of another family.
        const LabelCase& c = GetParam();
        TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
        TOOLKIT_REQUIRE_TOOL("dd", "coreutils");
        switch (c.kind) {
        case FsFat:
        case FsFat32:
            TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
            TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
            TOOLKIT_REQUIRE_TOOL("fatlabel", "dosfstools");
            break;
        case FsExFat:
            TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
            TOOLKIT_REQUIRE_TOOL("fsck.exfat", "exfatprogs");
            TOOLKIT_REQUIRE_TOOL("exfatlabel", "exfatprogs");
            break;
        case FsNtfs:
            TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
            TOOLKIT_REQUIRE_TOOL("ntfsfix", "ntfs-3g");
            TOOLKIT_REQUIRE_TOOL("ntfslabel", "ntfs-3g");
            break;
        default:
            TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
            TOOLKIT_REQUIRE_TOOL("e2fsck", "e2fsprogs");
            TOOLKIT_REQUIRE_TOOL("e2label", "e2fsprogs");
            TOOLKIT_REQUIRE_TOOL("dumpe2fs", "e2fsprogs");
            break;
        }
        ASSERT_TRUE(dir.isValid());
        disk = dir.filePath(QStringLiteral("disk.img"));
        part = dir.filePath(QStringLiteral("part.img"));
        // The partition's start in sectors of the case: 2048 with 512 bytes each, 256 with 4 KiB.
        first = MiB / c.sectorSize;
    }

    // The disk: an MBR with the one partition at 1 MiB, and the volume in it.
    void MakeDisk()
    {
        const LabelCase& c = GetParam();
        {
            // The scope closes the file, which flushes the MBR, before the format job or dd opens
            // the same image.
            QFile file(disk);
            // One MiB in front for the MBR and one behind the volume. The resized file reads as
            // zeros, which the sparse copy below relies on.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(MiB + c.bytes + MiB)));
            QByteArray mbr(512, '\0');
            // Indexed by the number of the file system kind, so the position of each type byte
            // depends on the order of that enum: 7 gives 0x06, 8 gives 0x0C. A kind of 17 or above
            // would read past the end.
            const quint8 types[] = {0, 0, 0, 0, 0, 0, 0, 0x06, 0x0C, 0x07, 0x07, 0, 0, 0, 0x83, 0x83, 0x83};
            // Both values count sectors of the case: 64 MiB is 131072 sectors of 512 bytes but
            // 16384 of 4 KiB.
            Disk::PutMbrEntry(mbr, 0, 0, types[c.kind], quint32(first), quint32(c.bytes / c.sectorSize));
            Disk::PutSignature(mbr, 0);
            file.write(mbr);
        }
        if (c.mkfs.isEmpty())
            return FormatOurs();
        // The tool formats a file of exactly the volume's size, and dd then puts it at 1 MiB. This
        // way mkfs needs no offset and cannot touch the MBR.
        QFile::remove(part);
        QFile image(part);
        ASSERT_TRUE(image.open(QIODevice::WriteOnly) && image.resize(qint64(c.bytes)));
        image.close();
        // The first word is the program and the rest its arguments, so the FAT16 case without a
        // label runs mkfs.fat -F 16 and the path.
        const Tool made = RunTool(c.mkfs.first(), c.mkfs.mid(1) << part);
        ASSERT_EQ(made.code, 0) << made.out.toStdString();
        ASSERT_TRUE(Dd({"if=" + part, "of=" + disk, "bs=1M", "seek=1"}));
    }

    // Uses a root of its own and lets it go at the end, so the test that follows reads the label
    // from the image and not from objects left by the format job.
    void FormatOurs()
    {
        const LabelCase& c = GetParam();
        CRoot* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, c.sectorSize, 0, 0);
        ASSERT_NE(device, nullptr);
        auto* partition = dynamic_cast<CPartition*>(device->FindPartition(first, true));
        ASSERT_NE(partition, nullptr);
        JobEvents events(root);
        QThread* job = Thread_FormatVolume::Start(partition, c.kind, 255, QString::fromUtf8(c.before), true);
        ASSERT_TRUE(events.Run(job));
        EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 0);
        EXPECT_TRUE(root->DeleteIfIdle());
    }

    // The volume's bytes as an image of their own, for the tools.
    void Extract()
    {
        const LabelCase& c = GetParam();
        // The old copy has to go first: Dd neither truncates nor writes blocks of zeros, so a
        // block that has become zero on the disk would keep its former bytes in the copy.
        QFile::remove(part);
        ASSERT_TRUE(Dd({"if=" + disk, "of=" + part, "bs=1M", "skip=1", "count=" + QString::number(c.bytes / MiB)}));
    }

    // What the tools say of the volume now.
    void ExpectOnDisk(const QString& label, const char* when)
    {
        SCOPED_TRACE(when);
        const LabelCase& c = GetParam();
        Extract();
        EXPECT_EQ(ToolLabel(c.kind, part), label);
        EXPECT_EQ(BlkidLabel(part), label);
        const QString fault = Fsck(c.kind, part);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        // The label tool reads a single place, but Ext repeats the superblock and NTFS mirrors the
        // record, so these families need a look at the other copies too.
        if (c.kind == FsExt2 || c.kind == FsExt3 || c.kind == FsExt4)
            ExpectEveryExtCopy(label);
        if (c.kind == FsNtfs)
            ExpectNtfsMirror();
    }

    // Every backup superblock names the volume as the primary does, and
    // dumpe2fs finds each sound (it warns of a checksum that does not match).
    void ExpectEveryExtCopy(const QString& label)
    {
        // Without options dumpe2fs lists the block groups, and each group with a copy has a line
        // that names its block. The header is then read again from each of those blocks.
        const Tool header = RunTool(QStringLiteral("dumpe2fs"), {part});
        int copies = 0;
        // The block size goes with every superblock number below, since dumpe2fs needs it to turn
        // the number into a place in the image.
        const QString blockSize = header.out.section(QStringLiteral("Block size:"), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
        for (const QString& line : header.out.split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QStringLiteral("Backup superblock at "));
            if (at < 0)
                continue;
            // The 21 is the length of "Backup superblock at "; what follows up to the comma is the
            // block, for example 8193.
            const QString block = line.mid(at + 21).section(QLatin1Char(','), 0, 0).trimmed();
            const Tool copy = RunTool(QStringLiteral("dumpe2fs"),
                                  {"-h", "-o", "superblock=" + block, "-o", "blocksize=" + blockSize, part});
            EXPECT_EQ(copy.code, 0) << block.toStdString() << copy.out.toStdString();
            // Both texts have to occur for a fault: a volume with metadata checksums mentions its
            // checksum in a sound header as well.
            EXPECT_FALSE(copy.out.contains(QStringLiteral("checksum"), Qt::CaseInsensitive)
                         && copy.out.contains(QStringLiteral("not match"), Qt::CaseInsensitive))
                << block.toStdString() << copy.out.toStdString();
            const QString name =
                copy.out.section(QStringLiteral("Filesystem volume name:"), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
            EXPECT_EQ(name, label.isEmpty() ? QStringLiteral("<none>") : label) << "copy at block " << block.toStdString();
            ++copies;
        }
        // Without this the check would pass when no backup line was found at all, for instance on
        // a volume of a single group.
        EXPECT_GT(copies, 0) << header.out.toStdString();
    }

    // Record 3 is the same in the $MFT and in its mirror.
    void ExpectNtfsMirror()
    {
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray boot = file.read(512);
        NtfsBootInfo info;
        ASSERT_NE(NTFS_ParseBootSector(boot.constData(), size_t(boot.size()), &info), 0u);
        auto record = [&](quint64 cluster) {
            // Records lie one after another from the start cluster. With clusters of 4096 bytes,
            // records of 1024 and start cluster 4, record 3 is at 16384 + 3072 = 19456. It is the
            // $Volume record, which holds the label.
            file.seek(qint64(cluster * info.bytesPerCluster + 3 * info.fileRecordSize));
            return file.read(info.fileRecordSize);
        };
        const QByteArray inMft = record(info.mftCluster);
        // Two failed reads, or two areas of zeros, would be equal as well; the signature shows
        // that a record was really read.
        EXPECT_EQ(inMft.left(4), QByteArray("FILE"));
        EXPECT_TRUE(inMft == record(info.mirrorCluster)) << "$MFTMirr differs from $MFT in record 3";
    }

    QTemporaryDir dir;
    QString disk, part;
    quint64 first = 0;
};

TEST_P(VolumeLabelWriter, ToolsReadTheNewLabelAndTheRestorePointTakesItBack)
{
    const LabelCase& c = GetParam();
    // A fatal failure inside a helper only returns from that helper; the wrapper makes it end the
    // test too.
    ASSERT_NO_FATAL_FAILURE(MakeDisk());
    const QString before = StoredVolumeLabel(c.kind, QString::fromUtf8(c.before));
    const QString after = StoredVolumeLabel(c.kind, c.after);

    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, c.sectorSize, 0, 0);
    ASSERT_NE(device, nullptr);
    auto* partition = dynamic_cast<CPartition*>(device->FindPartition(first, true));
    ASSERT_NE(partition, nullptr);
    CVolume* volume = partition->GetOwnVolume();
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->GetFileSystemType(), c.kind);
    // No placeholder stands for a missing label.
    EXPECT_EQ(volume->GetLabel(), before);

    CPartMan* writer = device->GetPartMan();
    ASSERT_NE(writer, nullptr);
    // The count before the write is also the index of the point that the write adds, and Rollback
    // is given it below.
    const int points = writer->GetRestorePoints().size();
    // Starts at -1 so that the 0 expected below shows that a successful SetLabel sets it.
    int error = -1;
    ASSERT_TRUE(volume->SetLabel(c.after, &error)) << error << " " << volume->GetLabelRefusal().toStdString();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(volume->GetLabel(), after);
    EXPECT_TRUE(volume->IsChanged());
    ASSERT_EQ(writer->GetRestorePoints().size(), points + 1);
    EXPECT_EQ(writer->GetRestorePoints().last().kind, int(PartManClientData));
    ExpectOnDisk(after, "after the write");

    // The kernel mounts it again with the new label.
    ASSERT_TRUE(device->ReloadPartitions(nullptr, &error));
    // The partition is looked up again after the reload, and the earlier partition and volume
    // pointers are not used any more.
    partition = dynamic_cast<CPartition*>(device->FindPartition(first, true));
    ASSERT_NE(partition, nullptr);
    ASSERT_NE(partition->GetOwnVolume(), nullptr);
    EXPECT_EQ(partition->GetOwnVolume()->GetLabel(), after);

    // The restore point puts every byte back.
    EXPECT_EQ(writer->Rollback(unsigned(points), &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    ExpectOnDisk(before, "after the rollback");
    EXPECT_TRUE(root->DeleteIfIdle());
}

INSTANTIATE_TEST_SUITE_P(Families, VolumeLabelWriter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LabelCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a name, so
                             // "FAT12 of mkfs.fat relabelled" becomes
                             // FAT12_of_mkfs_fat_relabelled. The cast is needed because isalnum is
                             // undefined for negative values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// What a writer refuses leaves the disk as it was and says why.
TEST(VolumeLabelRefusals, NothingIsWrittenAndTheReasonIsKept)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fat.img"));
    // With -C mkfs.fat creates the file itself, here with 16384 blocks of 1 KiB, or 16 MiB. There
    // is no partition table, so the volume is taken straight from the device.
    ASSERT_EQ(RunTool(QStringLiteral("mkfs.fat"), {"-C", "-F", "16", "-n", "OLD", image, "16384"}).code, 0);
    auto bytes = [&] {
        QFile f(image);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    const struct {
        const char* name;
        QString label;
        int code;
        const char* says;
    } cases[] = {
        {"a sign FAT forbids", QStringLiteral("A*B"), ErrorInvalidName, "\"*\""},
        {"too long", QStringLiteral("TWELVE CHARS"), ErrorLabelTooLong, "at most 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_FALSE(volume->SetLabel(c.label, &error));
        EXPECT_EQ(error, c.code);
        EXPECT_TRUE(volume->GetLabelRefusal().contains(QString::fromUtf8(c.says))) << volume->GetLabelRefusal().toStdString();
        EXPECT_EQ(volume->GetLabel(), QStringLiteral("OLD"));
    }
    // A root folder without a free record: every one holds a file.
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray boot = f.read(512);
        const ByteReader b(boot);
        // The root folder follows the reserved sectors and all the FATs. With 4 reserved sectors
        // and 2 FATs of 32 sectors it starts at sector 68, byte 34816. Inside this block the name
        // root hides the CRoot.
        const quint64 root = (quint64(b.LE16(14)) + quint64(b.U8(16)) * b.LE16(22)) * 512;
        const int entries = b.LE16(17);
        QByteArray records(entries * 32, '\0');
        for (int i = 0; i < entries; ++i) {
            // F, seven digits and TXT fill the eleven bytes of a short name: entry 5 is
            // F0000005TXT. The records overwrite the whole folder, the label's own record
            // included.
            QByteArray name = QStringLiteral("F%1").arg(i, 7, 10, QLatin1Char('0')).toLatin1() + "TXT";
            records.replace(i * 32, 11, name);
            // The archive attribute makes the record an ordinary file, so it cannot be taken for a
            // label.
            records[i * 32 + 11] = 0x20;
        }
        f.seek(qint64(root));
        f.write(records);
    }
    // The folder was changed behind the kernel's back, so a new root has to read the image again.
    root->DeleteIfIdle();
    root = new CRoot;
    device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("OLD"));   // the boot sector's label field
    // Read after the image was opened and before the refused write, so the comparison covers that
    // write alone.
    const QByteArray full = bytes();
    int error = 0;
    EXPECT_FALSE(volume->SetLabel(QStringLiteral("NEW"), &error));
    EXPECT_EQ(error, int(ErrorDiskFull));
    EXPECT_TRUE(volume->GetLabelRefusal().contains(QStringLiteral("no free record"))) << volume->GetLabelRefusal().toStdString();
    EXPECT_TRUE(bytes() == full);
    EXPECT_TRUE(device->GetPartMan()->GetRestorePoints().isEmpty());
    // Taking the label away needs no free record.
    EXPECT_TRUE(volume->SetLabel(QString(), &error)) << volume->GetLabelRefusal().toStdString();
    root->DeleteIfIdle();
}

// ---------------------------------------------------------------- the claim of a real disk

struct Loop {
    QString node;
    // Offset and size are in bytes. A size of 0 leaves the limit out, and the device then reaches
    // to the end of the file.
    explicit Loop(const QString& file, quint64 offset = 0, quint64 size = 0)
    {
        QStringList args{"-f", "--show", "-o", QString::number(offset)};
        if (size)
            args << "--sizelimit" << QString::number(size);
        const Tool t = RunTool(QStringLiteral("losetup"), args << file);
        if (t.code == 0)
            node = t.out.trimmed();
    }
    ~Loop()
    {
        // The node is empty when losetup failed, and then there is nothing to detach.
        if (!node.isEmpty())
            RunTool(QStringLiteral("losetup"), {"-d", node});
    }
};

// The disk is a loop device opened as the system's disks are: the write
// takes the exclusive claim, which a file system mounted from the disk
// refuses; once it is unmounted the label is written.
TEST(VolumeLabelClaim, AMountedFileSystemOnTheDiskRefusesTheWrite)
{
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("e2label", "e2fsprogs");
    TOOLKIT_REQUIRE(geteuid() == 0, "loop devices and mounts need root");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString part = dir.filePath(QStringLiteral("part.img"));
    const quint64 bytes = 32 * MiB;
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(bytes + 2 * MiB)));
        QByteArray mbr(512, '\0');
        // The partition starts at sector 2048, which is 1 MiB, and has 32 MiB / 512 = 65536
        // sectors.
        Disk::PutMbrEntry(mbr, 0, 0, 0x83, 2048, quint32(bytes / 512));
        Disk::PutSignature(mbr, 0);
        file.write(mbr);
        QFile p(part);
        ASSERT_TRUE(p.open(QIODevice::WriteOnly) && p.resize(qint64(bytes)));
    }
    ASSERT_EQ(RunTool(QStringLiteral("mkfs.ext4"), {"-q", "-F", "-L", "old", part}).code, 0);
    ASSERT_TRUE(Dd({"if=" + part, "of=" + image, "bs=1M", "seek=1"}));
    // Reads the label through the image file and not through the kernel's device. A failed copy
    // returns a text of its own, so it is not mistaken for a missing label.
    auto labelOnDisk = [&] {
        QFile::remove(part);
        if (!Dd({"if=" + image, "of=" + part, "bs=1M", "skip=1", "count=" + QString::number(bytes / MiB)}))
            return QStringLiteral("<dd failed>");
        return RunTool(QStringLiteral("e2label"), {part}).out.trimmed();
    };

    // Declared after the temporary folder, so it is detached before the folder and the image in it
    // are removed.
    Loop disk(image);
    TOOLKIT_REQUIRE(!disk.node.isEmpty(), "no loop device could be attached");
    const QString name = QStringLiteral("\\\\.\\PhysicalDrive7");
    // The kernel opens the drive by this name, and the backend leads it to the loop device. The
    // number 7 is repeated in the device info below.
    Platform::GetFileBackend()->MapDeviceName(name, disk.node);
    CRoot* root = new CRoot;
    PlatformDeviceInfo info = MakeInfo(7, PlatformClassPhysicalDrive, (bytes + 2 * MiB) / 512);
    info.partitioning = PartitioningMbr;
    info.handle = new CPlatformFile(root, name, PlatformFileDevice);
    auto* device = new CDevice(root, info);
    root->AddDevice(device);
    auto* partition = dynamic_cast<CPartition*>(device->FindPartition(2048, true));
    ASSERT_NE(partition, nullptr);
    CVolume* volume = partition->GetOwnVolume();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("old"));

    // The system mounts the partition through a loop device of its own.
    const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    {
        // A second loop device on the same file, covering just the partition: 32 MiB from 1 MiB
        // on. It is detached when this scope ends.
        Loop over(image, MiB, bytes);
        ASSERT_FALSE(over.node.isEmpty());
        // Read-only alone could still replay the journal; noload prevents that, so mounting does
        // not change the image whose label is checked afterwards.
        const Tool mounted = RunTool(QStringLiteral("mount"), {"-t", "ext4", "-o", "ro,noload", over.node, mountPoint});
        TOOLKIT_REQUIRE(mounted.code == 0, "ext4 cannot be mounted here: " << mounted.out.toStdString());
        int error = 0;
        EXPECT_FALSE(volume->SetLabel(QStringLiteral("new"), &error));
        EXPECT_EQ(error, int(ErrorBusy));
        EXPECT_TRUE(volume->GetLabelRefusal().contains(mountPoint)) << volume->GetLabelRefusal().toStdString();
        EXPECT_EQ(volume->GetLabel(), QStringLiteral("old"));
        // A restore point is there, unlike after a refusal of the label itself, but it has nothing
        // to undo because the claim failed before any write.
        EXPECT_TRUE(device->GetPartMan()->GetRestorePoints().last().undo.isEmpty());
        // Unmounted before the scope detaches the loop device, and before the second SetLabel,
        // which needs the claim.
        RunTool(QStringLiteral("umount"), {mountPoint});
    }
    EXPECT_EQ(labelOnDisk(), QStringLiteral("old"));

    int error = 0;
    EXPECT_TRUE(volume->SetLabel(QStringLiteral("new"), &error)) << volume->GetLabelRefusal().toStdString();
    EXPECT_TRUE(root->DeleteIfIdle());
    Platform::GetFileBackend()->MapDeviceName(name, QString());
    EXPECT_EQ(labelOnDisk(), QStringLiteral("new"));
}

} // namespace
