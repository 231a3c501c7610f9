// GPT initialisation, the conversions between MBR and GPT, and partition
// create, delete and resize, on small images that sfdisk and sgdisk made.
// Each result is compared with what sgdisk or sfdisk make of the same change,
// sgdisk must find nothing wrong with every GPT written, the bytes of a file
// system inside stay as they were, and each rollback gives back the image
// byte for byte.

#include "DiscoveryTestSupport.h"
#include "LoopDisk.h"

#include "CPartMan.h"
#include "KernelTexts.h"
#include "Structures/GptTable.h"
#include "Structures/GptTypes.h"
#include "TestUtil.h"
#include "Thread_FormatVolume.h"
#include "Thread_ResizeVolume.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace Disk;

namespace {

QString Tool(const char* name)
{
    return FsFixtures::FindTool(QString::fromLatin1(name));
}

// Runs a tool with its input; its output, or a null array when it failed.
QByteArray RunTool(const char* tool, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(Tool(tool), args);
    if (!process.waitForStarted(5000))
        return QByteArray();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

bool Blank(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(bytes);
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Md5(const QString& path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return QCryptographicHash::hash(file.read(length), QCryptographicHash::Md5).toHex();
}

bool Copy(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The partitions of sfdisk's dump as "start size type", sorted by start:
// numbers, GUIDs and names are each writer's own.
QStringList Rows(const QString& path)
{
    const QString text = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
    QStringList rows;
    const QRegularExpression row(QStringLiteral("start=\\s*(\\d+), size=\\s*(\\d+), type=([0-9A-Fa-f-]+)"));
    for (const QString& line : text.split('\n')) {
        const auto m = row.match(line);
        if (m.hasMatch())
            rows << QStringLiteral("%1 %2 %3").arg(m.captured(1).toULongLong(), 10).arg(m.captured(2)).arg(
                        m.captured(3).toUpper());
    }
    rows.sort();
    return rows;
}

QString Label(const QString& path)
{
    const QString text = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
    const auto m = QRegularExpression(QStringLiteral("^label: (\\w+)"), QRegularExpression::MultilineOption)
                       .match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// sgdisk's verdict on a GPT: empty when it found no problem.
QString GptProblems(const QString& path)
{
    const QString text = QString::fromUtf8(RunTool("sgdisk", {"-v", path}));
    return text.contains(QStringLiteral("No problems found")) ? QString() : text;
}

// mmls's partitions ("start+length description") without tables and gaps.
QStringList Layout(const QString& path, int sectorSize)
{
    const QByteArray text = RunTool("mmls", {"-b", QString::number(sectorSize), path});
    QStringList rows;
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\S+\\s+(\\d+)\\s+\\d+\\s+(\\d+)\\s+(.*)$"));
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        const auto m = row.match(line.trimmed());
        if (!m.hasMatch() || m.captured(3).contains(QStringLiteral("Unallocated"))
            || m.captured(3).contains(QStringLiteral("Table")) || m.captured(3).contains(QStringLiteral("Extended"))
            || m.captured(3).contains(QStringLiteral("GPT Header")) || m.captured(3).contains(QStringLiteral("Partition Table"))
            || m.captured(3).contains(QStringLiteral("Safety")))
            continue;
        rows << QStringLiteral("%1+%2").arg(m.captured(1).toULongLong()).arg(m.captured(2).toULongLong());
    }
    return rows;
}

// What blkid finds in the partition at first sector.
QString Probe(const QString& path, quint64 first, quint64 count)
{
    const QByteArray text = RunTool("blkid", {"-p", "-o", "export", "-O", QString::number(first * 512), "-S",
                                          QString::number(count * 512), path});
    const auto m = QRegularExpression(QStringLiteral("^TYPE=(\\S+)"), QRegularExpression::MultilineOption)
                       .match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1) : QString();
}

bool Sfdisk(const QString& path, const QString& script)
{
    return !RunTool("sfdisk", {"-q", path}, script.toUtf8()).isNull();
}

bool Sgdisk(const QString& path, const QStringList& args)
{
    return !RunTool("sgdisk", QStringList(args) << path).isNull();
}

// An ext4 file system with a file in it at the partition's place.
bool Ext4At(const QString& path, quint64 first, quint64 count)
{
    return !RunTool("mkfs.ext4", {"-q", "-F", "-E", QStringLiteral("offset=%1").arg(first * 512), path,
                              QStringLiteral("%1k").arg(count / 2)})
                .isNull();
}

GptHeader HeaderAt(const QByteArray& disk, quint64 offset)
{
    return DecodeGptHeader(disk.constData() + offset, kGptHeaderBytes);
}

struct PartitionOps : ::testing::Test {
    QTemporaryDir dir;
    CRoot* root = new CRoot;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
        TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
        TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
        TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    }
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
    CDevice* Open(const QString& path, quint32 sectorSize = 512)
    {
        return root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
};

CPartition* At(CDevice* device, quint64 first)
{
    return dynamic_cast<CPartition*>(device->FindPartition(first, true));
}

} // namespace

// The type table keeps each type's meaning both ways and refuses a type that
// has no partner, instead of writing a wrong one.
TEST(GptTypes, PairsKeepTheirMeaning)
{
    struct Case {
        quint8 mbr;
        const char* guid;
        quint8 back;
    } cases[] = {
        {0x83, "0FC63DAF-8483-4772-8E79-3D69D8477DE4", 0x83}, {0x82, "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", 0x82},
        {0x07, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 0x07}, {0x0C, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 0x07},
        {0xEF, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 0xEF}, {0x8E, "E6D6D379-F507-44C2-A23C-238F2A3DF928", 0x8E},
        {0xFD, "A19D880F-05FC-4D3B-A006-743F0F84911E", 0xFD}, {0xAF, "48465300-0000-11AA-AA11-00306543ECAC", 0xAF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbr);
        quint8 guid[kGuidBytes];
        ASSERT_TRUE(GptTypeOfMbrType(c.mbr, guid, nullptr));
        EXPECT_EQ(GuidText(guid), QString::fromLatin1(c.guid));
        EXPECT_EQ(MbrTypeOfGptType(guid), c.back);
    }
    quint8 guid[kGuidBytes];
    for (quint8 none : {0x00, 0x05, 0x0F, 0x42, 0x93, 0xEE}) {
        EXPECT_FALSE(GptTypeOfMbrType(none, guid, nullptr)) << int(none);
    }
    // ZFS and the Microsoft reserved area have no MBR byte: 0, not 0x06 or 0x82.
    for (const char* text : {"6A898CC3-1DD2-11B2-99A6-080020736631", "E3C9E316-0B5C-4DB8-817D-F92DF00215AE"}) {
        const QUuid uuid(QString::fromLatin1(text));
        quint8 bytes[kGuidBytes];
        for (int i = 0; i < 4; ++i)
            bytes[i] = quint8(uuid.data1 >> (8 * i));
        bytes[4] = quint8(uuid.data2), bytes[5] = quint8(uuid.data2 >> 8);
        bytes[6] = quint8(uuid.data3), bytes[7] = quint8(uuid.data3 >> 8);
        std::memcpy(bytes + 8, uuid.data4, 8);
        EXPECT_EQ(MbrTypeOfGptType(bytes), 0);
        EXPECT_NE(GptTypeName(bytes), QString::fromLatin1(text));
    }
    // New GUIDs are random ones (version 4), never the same twice.
    quint8 a[kGuidBytes], b[kGuidBytes];
    NewGuid(a);
    NewGuid(b);
    EXPECT_EQ(QUuid(GuidText(a)).version(), QUuid::Random);
    EXPECT_NE(GuidText(a), GuidText(b));
}

// An empty GPT on 512- and 4096-byte sectors: the header fields that the
// layout asks for, sgdisk finds nothing wrong with it (512), mmls reads it
// with the right sector size, and the rollback gives the blank disk back.
TEST_F(PartitionOps, InitializeGptOnBothSectorSizes)
{
    for (quint32 sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        const QString path = Path(QStringLiteral("init%1.img").arg(sectorSize));
        ASSERT_TRUE(Blank(path, 16 << 20));
        const QByteArray original = Bytes(path);
        CDevice* device = Open(path, sectorSize);
        ASSERT_NE(device, nullptr);
        const quint64 total = (16 << 20) / sectorSize;
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        ASSERT_EQ(writer->InitializeEmptyGPT(true, true, 0x01020304, &error), KernelErrorValid)
            << writer->GetLastMessage().toStdString();
        const QByteArray disk = Bytes(path);
        const GptHeader primary = HeaderAt(disk, sectorSize);
        const GptHeader backup = HeaderAt(disk, (total - 1) * sectorSize);
        EXPECT_EQ(QByteArray(primary.signature, 8), QByteArray("EFI PART"));
        EXPECT_EQ(primary.myLba, 1u);
        EXPECT_EQ(primary.alternateLba, total - 1);
        EXPECT_EQ(primary.firstUsableLba, 34u);
        EXPECT_EQ(primary.lastUsableLba, total - 34);
        EXPECT_EQ(primary.entryLba, 2u);
        EXPECT_EQ(primary.entryCount, 32 * sectorSize / 128);
        EXPECT_EQ(backup.myLba, total - 1);
        EXPECT_EQ(backup.entryLba, total - 33);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningGpt);

        CPartition* created = nullptr;
        const quint64 mib = (1 << 20) / sectorSize;
        ASSERT_EQ(writer->CreatePartition(mib, 4 * mib, 0x83, true, &created, &error), KernelErrorValid)
            << writer->GetLastMessage().toStdString();
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(Layout(path, int(sectorSize)), QStringList({QStringLiteral("%1+%2").arg(mib).arg(4 * mib)}));
        if (sectorSize == 512) {
            EXPECT_EQ(GptProblems(path), QString());
            EXPECT_EQ(Rows(path), QStringList({"      2048 8192 0FC63DAF-8483-4772-8E79-3D69D8477DE4"}));
            EXPECT_EQ(RunTool("blkid", {"-p", "-o", "value", "-s", "PTTYPE", path}).trimmed(), QByteArray("gpt"));
        }
        ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
        EXPECT_TRUE(Bytes(path) == original);
    }
}

// Keeping a GPT's valid entries: the same GUIDs and names under a new disk GUID.
TEST_F(PartitionOps, InitializeGptKeepsValidEntriesWithANewDiskGuid)
{
    const QString path = Path("keep.img");
    ASSERT_TRUE(Blank(path, 16 << 20));
    ASSERT_TRUE(Sgdisk(path, {"-n", "1:2048:+2M", "-c", "1:first", "-n", "2:8192:+2M", "-c", "2:second"}));
    const QString before = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    int error = 0;
    ASSERT_EQ(device->GetPartMan()->InitializeGPT(false, false, false, 0, &error), KernelErrorValid);
    const QString after = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
    const QRegularExpression id(QStringLiteral("label-id: (\\S+)"));
    EXPECT_NE(id.match(before).captured(1), id.match(after).captured(1));
    auto parts = [](const QString& dump) { return dump.mid(dump.indexOf(QStringLiteral("sector-size"))); };
    EXPECT_EQ(parts(before), parts(after));
    EXPECT_EQ(GptProblems(path), QString());
}

namespace {

// An MBR disk with primary and logical partitions of the types the
// conversion pairs, an ext4 file system in the first.
const char* const kMixedMbr = "label: dos\nlabel-id: 0x1234abcd\nunit: sectors\n\n"
                              "start=2048, size=8192, type=83\n"
                              "start=10240, size=4096, type=82\n"
                              "start=14336, size=4096, type=ef\n"
                              "start=20480, size=40960, type=5\n"
                              "start=22528, size=4096, type=fd\n"
                              "start=28672, size=4096, type=8e\n"
                              "start=34816, size=8192, type=c\n";

} // namespace

// MBR to GPT gives the partitions and types that sgdisk -g gives, a GPT that
// sgdisk finds sound, and leaves the file system's bytes alone; back to MBR
// gives what sgdisk -m gives, with both GPT headers gone; each rolls back.
TEST_F(PartitionOps, ConversionsMatchSgdiskBothWays)
{
    const QString path = Path("mixed.img"), peer = Path("peer.img");
    ASSERT_TRUE(Blank(path, 32 << 20));
    ASSERT_TRUE(Sfdisk(path, QString::fromLatin1(kMixedMbr)));
    ASSERT_TRUE(Ext4At(path, 2048, 8192));
    const QByteArray fsMd5 = Md5(path, 2048 * 512, 8192 * 512);
    ASSERT_EQ(Probe(path, 2048, 8192), QStringLiteral("ext4"));
    const QByteArray original = Bytes(path);
    ASSERT_TRUE(Copy(path, peer));
    ASSERT_TRUE(Sgdisk(peer, {"-g"}));

    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(writer->ConvertToGPT(&error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_EQ(Label(path), QStringLiteral("gpt"));
    EXPECT_EQ(Rows(path), Rows(peer));
    EXPECT_EQ(Rows(path).size(), 6);
    EXPECT_EQ(GptProblems(path), QString());
    EXPECT_EQ(Layout(path, 512), Layout(peer, 512));
    EXPECT_EQ(Md5(path, 2048 * 512, 8192 * 512), fsMd5);
    EXPECT_EQ(Probe(path, 2048, 8192), QStringLiteral("ext4"));
    EXPECT_EQ(device->GetPartitionStyle(), PartitioningGpt);
    const QByteArray asGpt = Bytes(path);

    // Back to MBR needs four partitions at most.
    EXPECT_EQ(writer->ConvertToMBR(&error), KernelErrorTableFull);
    EXPECT_TRUE(writer->GetLastMessage().contains(QStringLiteral("four"))) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == asGpt);
    for (quint64 first : {10240, 14336}) {
        ASSERT_EQ(writer->DeletePartition(At(device, first), &error), KernelErrorValid)
            << writer->GetLastMessage().toStdString();
    }
    EXPECT_EQ(GptProblems(path), QString());
    ASSERT_TRUE(Copy(path, peer));
    // The deletions leave GPT partitions 1, 4, 5 and 6, as gdisk numbers them.
    ASSERT_TRUE(Sgdisk(peer, {"-m", "1:4:5:6"}));
    const QByteArray beforeMbr = Bytes(path);
    ASSERT_EQ(writer->ConvertToMBR(&error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_EQ(Label(path), QStringLiteral("dos"));
    EXPECT_EQ(Rows(path), Rows(peer));
    EXPECT_EQ(Rows(path), QStringList({"      2048 8192 83", "     22528 4096 FD", "     28672 4096 8E",
                                       "     34816 8192 7"}));
    EXPECT_EQ(RunTool("blkid", {"-p", "-o", "value", "-s", "PTTYPE", path}).trimmed(), QByteArray("dos"));
    const QByteArray asMbr = Bytes(path);
    EXPECT_EQ(asMbr.mid(512, 512), QByteArray(512, '\0'));
    EXPECT_EQ(asMbr.right(512), QByteArray(512, '\0'));
    EXPECT_TRUE(RunTool("sgdisk", {"-v", path}).contains("Found invalid GPT and valid MBR"));
    EXPECT_EQ(Md5(path, 2048 * 512, 8192 * 512), fsMd5);
    EXPECT_EQ(device->GetPartitionStyle(), PartitioningMbr);

    ASSERT_EQ(writer->Rollback(writer->GetRestorePoints().size() - 1, &error), KernelErrorValid);
    EXPECT_TRUE(Bytes(path) == beforeMbr);
    ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
}

// A conversion that cannot keep every partition and its meaning refuses,
// names why, and writes nothing.
TEST_F(PartitionOps, ConversionRefusals)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        bool toGpt;
        KernelError expected;
        const char* message;
    } cases[] = {
        {"MBR type without a GPT partner",
         [](const QString& p) { return Sfdisk(p, "label: dos\n\nstart=2048, size=4096, type=83\nstart=8192, size=4096, type=93\n"); },
         true, KernelErrorUnknownFileSystem, "0x93"},
        {"MBR partition where the GPT goes",
         [](const QString& p) { return Sfdisk(p, "label: dos\n\nstart=32, size=4096, type=83\n"); }, true,
         KernelErrorOutsideGptArea, "sector 32"},
        {"MBR partition over the backup GPT",
         [](const QString& p) { return Sfdisk(p, "label: dos\n\nstart=2048, size=30700, type=83\n"); }, true,
         KernelErrorOutsideGptArea, "sector 2048"},
        {"GPT type without an MBR byte",
         [](const QString& p) { return Sgdisk(p, {"-n", "1:2048:+1M", "-t", "1:0c01", "-c", "1:reserved"}); }, false,
         KernelErrorUnknownFileSystem, "Microsoft reserved"},
        {"GPT with a damaged backup header", [](const QString& p) {
             if (!Sgdisk(p, {"-n", "1:2048:+1M"}))
                 return false;
             QFile file(p);
             return file.open(QIODevice::ReadWrite) && file.seek(32767 * 512 + 40) && file.write("x", 1) == 1;
         }, false, KernelErrorGptDamaged, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name).replace(' ', '_') + QStringLiteral(".img"));
        ASSERT_TRUE(Blank(path, 16 << 20));
        ASSERT_TRUE(c.make(path));
        const QByteArray original = Bytes(path);
        CDevice* device = Open(path);
        ASSERT_NE(device, nullptr);
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        EXPECT_EQ(c.toGpt ? writer->ConvertToGPT(&error) : writer->ConvertToMBR(&error), c.expected);
        EXPECT_TRUE(writer->GetLastMessage().contains(QString::fromLatin1(c.message)))
            << writer->GetLastMessage().toStdString();
        EXPECT_TRUE(writer->GetRestorePoints().last().undo.isEmpty());
        EXPECT_TRUE(Bytes(path) == original);
    }
}

// Values past 32 bits are refused on an MBR, never cut short: on a sparse
// disk of 2.5 TiB.
TEST_F(PartitionOps, MbrRefusesSectorsPast32Bits)
{
    const QString path = Path("large.img"), gpt = Path("large-gpt.img");
    const qint64 size = (qint64(5) << 40) / 2;
    if (!Blank(path, size) || !Blank(gpt, size))
        GTEST_SKIP() << "the temporary folder cannot hold a sparse 2.5 TiB file";
    ASSERT_TRUE(Sfdisk(path, "label: dos\n\nstart=2048, size=4096, type=83\n"));
    ASSERT_TRUE(Sgdisk(gpt, {"-n", "1:2048:+1M", "-n", "2:4294967000:+1M"}));
    const QByteArray head = Md5(path, 0, 1 << 20), gptHead = Md5(gpt, 0, 1 << 20);
    CDevice* device = Open(path);
    CDevice* gptDevice = Open(gpt);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(gptDevice, nullptr);
    int error = 0;
    CPartition* created = nullptr;
    EXPECT_EQ(device->GetPartMan()->CreatePartition(0xFFFFF000ull, 0x2000, 0x83, false, &created, &error),
              KernelErrorBeyondMbrLimit);
    EXPECT_EQ(Md5(path, 0, 1 << 20), head);
    EXPECT_EQ(gptDevice->GetPartMan()->ConvertToMBR(&error), KernelErrorBeyondMbrLimit);
    EXPECT_TRUE(gptDevice->GetPartMan()->GetLastMessage().contains(QStringLiteral("2^32")));
    EXPECT_EQ(Md5(gpt, 0, 1 << 20), gptHead);
}

namespace {

// One partition operation, with the tool commands that make its expected table.
struct Operation {
    const char* name;
    bool gpt;
    std::function<KernelError(CPartMan*, CDevice*, int*)> run;
    QStringList expected;   // sorted rows after it
};

// Both disks: partitions at 2048 (4 MiB, ext4) and 20480 (2 MiB); MBR adds an
// extended partition from 30720 with one logical partition at 32768.
const char* const kMbrBase = "label: dos\nunit: sectors\n\nstart=2048, size=8192, type=83\n"
                             "start=20480, size=4096, type=7\nstart=30720, size=30720, type=5\n"
                             "start=32768, size=4096, type=83\n";

QStringList GptBaseArgs()
{
    return {"-n", "1:2048:+4M", "-t", "1:8300", "-n", "2:20480:+2M", "-t", "2:0700"};
}

const char* const kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const char* const kBasic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char* const kSwap = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";

QString R(quint64 start, quint64 size, const char* type)
{
    return QStringLiteral("%1 %2 %3").arg(start, 10).arg(size).arg(QString::fromLatin1(type));
}

QStringList Sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

} // namespace

struct PartitionOperation : PartitionOps, ::testing::WithParamInterface<Operation> {
};

// Each operation gives the expected table (sfdisk's dump), a GPT sgdisk finds
// sound, the ext4 file system's bytes unchanged, and rolls back byte for byte.
TEST_P(PartitionOperation, GivesTheTableAndRollsBack)
{
    const Operation& op = GetParam();
    const QString path = Path("op.img");
    ASSERT_TRUE(Blank(path, 32 << 20));
    ASSERT_TRUE(op.gpt ? Sgdisk(path, GptBaseArgs()) : Sfdisk(path, QString::fromLatin1(kMbrBase)));
    ASSERT_TRUE(Ext4At(path, 2048, 8192));
    const QByteArray fsMd5 = Md5(path, 2048 * 512, 8192 * 512);
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(op.run(writer, device, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_EQ(Rows(path), Sorted(op.expected));
    if (op.gpt) {
        EXPECT_EQ(GptProblems(path), QString());
    }
    EXPECT_EQ(Md5(path, 2048 * 512, 8192 * 512), fsMd5);
    EXPECT_EQ(Probe(path, 2048, 8192), QStringLiteral("ext4"));
    ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
}

const Operation kOperations[] = {
    {"GPT create", true,
     [](CPartMan* w, CDevice*, int* e) { return w->CreatePartition(12288, 4096, 0x82, true, nullptr, e); },
     {R(2048, 8192, kLinux), R(12288, 4096, kSwap), R(20480, 4096, kBasic)}},
    {"GPT delete", true, [](CPartMan* w, CDevice* d, int* e) { return w->DeletePartition(At(d, 20480), e); },
     {R(2048, 8192, kLinux)}},
    {"GPT grow into the free space after", true,
     [](CPartMan* w, CDevice* d, int* e) { return w->ResizePartition(At(d, 20480), 20480, 10240, 0, false, nullptr, e); },
     {R(2048, 8192, kLinux), R(20480, 10240, kBasic)}},
    {"GPT move into the free space before", true,
     [](CPartMan* w, CDevice* d, int* e) { return w->ResizePartition(At(d, 20480), 12288, 4096, 0, true, nullptr, e); },
     {R(2048, 8192, kLinux), R(12288, 4096, kBasic)}},
    {"MBR primary create", false,
     [](CPartMan* w, CDevice*, int* e) { return w->CreatePartition(12288, 4096, 0x82, true, nullptr, e); },
     {R(2048, 8192, "83"), R(12288, 4096, "82"), R(20480, 4096, "7"), R(30720, 30720, "5"), R(32768, 4096, "83")}},
    // No room for the new logical partition's record at 36864: it starts one
    // mebibyte later and is as much shorter, never over the record.
    {"MBR logical right after a logical", false,
     [](CPartMan* w, CDevice*, int* e) { return w->CreatePartition(36864, 8192, 0x07, false, nullptr, e); },
     {R(2048, 8192, "83"), R(20480, 4096, "7"), R(30720, 30720, "5"), R(32768, 4096, "83"), R(38912, 6144, "7")}},
    {"MBR logical delete", false, [](CPartMan* w, CDevice* d, int* e) { return w->DeletePartition(At(d, 32768), e); },
     {R(2048, 8192, "83"), R(20480, 4096, "7"), R(30720, 30720, "5")}},
    {"MBR primary grow", false,
     [](CPartMan* w, CDevice* d, int* e) { return w->ResizePartition(At(d, 20480), 20480, 10240, 0, false, nullptr, e); },
     {R(2048, 8192, "83"), R(20480, 10240, "7"), R(30720, 30720, "5"), R(32768, 4096, "83")}},
};

INSTANTIATE_TEST_SUITE_P(Operations, PartitionOperation, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
                             return name.toStdString();
                         });

namespace {

// The partition numbers sfdisk reads from the table's slots, as "N:start".
QStringList Numbers(const QString& path)
{
    const QString text = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
    QStringList numbers;
    const QRegularExpression row(QStringLiteral("^\\S*?(\\d+) : start=\\s*(\\d+),"));
    for (const QString& line : text.split('\n')) {
        const auto m = row.match(line);
        if (m.hasMatch())
            numbers << m.captured(1) + ':' + m.captured(2);
    }
    return numbers;
}

// A table another tool made, one step, and the numbers after it: the system
// names partitions by their slots, so a step never moves another entry.
struct NumberStep {
    const char* name;
    bool gpt;
    const char* sfdiskScript;   // MBR tables
    QStringList sgdiskArgs;     // GPT tables
    std::function<KernelError(CPartMan*, CDevice*, int*)> run;
    QStringList numbers;
};

const NumberStep kNumberSteps[] = {
    {"GPT first of three deleted", true, nullptr,
     {"-n", "1:2048:+4M", "-n", "2:20480:+2M", "-n", "3:30720:+2M"},
     [](CPartMan* w, CDevice* d, int* e) { return w->DeletePartition(At(d, 2048), e); },
     {"2:20480", "3:30720"}},
    {"GPT created into the first empty slot", true, nullptr, {"-n", "2:20480:+2M", "-n", "3:30720:+2M"},
     [](CPartMan* w, CDevice*, int* e) { return w->CreatePartition(2048, 8192, 0x83, false, nullptr, e); },
     {"1:2048", "2:20480", "3:30720"}},
    {"GPT created behind the others", true, nullptr, {"-n", "2:20480:+2M", "-n", "3:30720:+2M"},
     [](CPartMan* w, CDevice*, int* e) { return w->CreatePartition(40960, 4096, 0x83, false, nullptr, e); },
     {"1:40960", "2:20480", "3:30720"}},
    {"MBR created into a gap before the others", false,
     "label: dos\nunit: sectors\n\nstart=20480, size=4096, type=83\nstart=30720, size=4096, type=83\n", {},
     [](CPartMan* w, CDevice*, int* e) { return w->CreatePartition(2048, 8192, 0x83, false, nullptr, e); },
     {"1:20480", "2:30720", "3:2048"}},
    {"MBR made active out of disk order", false,
     "label: dos\nunit: sectors\n\nstart=20480, size=4096, type=83\nstart=2048, size=4096, type=83\n", {},
     [](CPartMan* w, CDevice* d, int* e) { return w->SetActivePartition(At(d, 2048), e); },
     {"1:20480", "2:2048"}},
};

} // namespace

struct PartitionNumbers : PartitionOps, ::testing::WithParamInterface<NumberStep> {
};

// Creating, deleting or activating a partition leaves every other entry in
// its slot, as fdisk, sfdisk and sgdisk do: Linux would rename the partitions
// of the disk otherwise.
TEST_P(PartitionNumbers, OtherEntriesKeepTheirSlots)
{
    const NumberStep& step = GetParam();
    const QString path = Path("numbers.img");
    ASSERT_TRUE(Blank(path, 32 << 20));
    ASSERT_TRUE(step.gpt ? Sgdisk(path, step.sgdiskArgs) : Sfdisk(path, QString::fromLatin1(step.sfdiskScript)));
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(step.run(writer, device, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_EQ(Numbers(path), step.numbers);
    if (step.gpt) {
        EXPECT_EQ(GptProblems(path), QString());
    }
    ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
}

INSTANTIATE_TEST_SUITE_P(Steps, PartitionNumbers, ::testing::ValuesIn(kNumberSteps),
                         [](const ::testing::TestParamInfo<NumberStep>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
                             return name.toStdString();
                         });

// Refused operations answer with their code and write nothing.
TEST_F(PartitionOps, OperationRefusals)
{
    for (bool gpt : {true, false}) {
        SCOPED_TRACE(gpt ? "GPT" : "MBR");
        const QString path = Path(gpt ? QStringLiteral("rg.img") : QStringLiteral("rm.img"));
        ASSERT_TRUE(Blank(path, 32 << 20));
        ASSERT_TRUE(gpt ? Sgdisk(path, GptBaseArgs()) : Sfdisk(path, QString::fromLatin1(kMbrBase)));
        ASSERT_TRUE(Ext4At(path, 2048, 8192));
        const QByteArray original = Bytes(path);
        CDevice* device = Open(path);
        ASSERT_NE(device, nullptr);
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        const quint64 total = device->GetTotalSectors();
        EXPECT_EQ(writer->CreatePartition(0, 100, 0x83, false, nullptr, &error), KernelErrorPartitionAtZero);
        EXPECT_EQ(writer->CreatePartition(total - 100, 101, 0x83, false, nullptr, &error), KernelErrorPartitionTooLarge);
        EXPECT_EQ(writer->CreatePartition(10239, 100, 0x83, false, nullptr, &error), KernelErrorOverlap);
        EXPECT_EQ(writer->CreatePartition(12288, 100, 0xEE, false, nullptr, &error), KernelErrorUnknownFileSystem);
        if (gpt) {
            EXPECT_EQ(writer->CreatePartition(12288, 4096, 0x05, false, nullptr, &error),
                      KernelErrorUnsupportedPartitioning);
            EXPECT_EQ(writer->CreatePartition(12288, 4096, 0x93, false, nullptr, &error), KernelErrorUnknownFileSystem);
            EXPECT_TRUE(writer->GetLastMessage().contains(QStringLiteral("0x93")));
            EXPECT_EQ(writer->CreatePartition(total - 40, 8, 0x83, false, nullptr, &error), KernelErrorOutsideGptArea);
        }
        // One sector before the free space in front of the partition.
        EXPECT_EQ(writer->ResizePartition(At(device, 20480), 10239, 4096, 0, false, nullptr, &error),
                  KernelErrorPartitionTooLarge);
        // An ext4 partition is not resized by this writer's callers.
        EXPECT_EQ(writer->ResizePartition(At(device, 2048), 2048, 9000, 0, false, nullptr, &error),
                  KernelErrorUnknownFileSystem);
        for (const PartManJob& job : writer->GetRestorePoints()) {
            EXPECT_TRUE(job.undo.isEmpty());
        }
        EXPECT_TRUE(Bytes(path) == original);
    }
}

// The room a partition can grow into: up to the partitions around it.
TEST_F(PartitionOps, ResizeLimitsReachTheFreeNeighbours)
{
    const QString path = Path("limits.img");
    ASSERT_TRUE(Blank(path, 32 << 20));
    ASSERT_TRUE(Sgdisk(path, {"-n", "1:2048:+4M", "-n", "2:20480:+2M", "-t", "2:0700", "-n", "3:24576:+2M",
                              "-t", "3:0700"}));
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    qint64 low = 0, high = 0;
    quint64 vmin = 0, vmax = 0, step = 0;
    int error = 0;
    ASSERT_EQ(writer->GetResizeLimits(At(device, 20480), &low, &high, &vmin, &vmax, &step, false, &error),
              KernelErrorValid);
    EXPECT_EQ(low, 10240);
    EXPECT_EQ(high, 24575);
    ASSERT_EQ(writer->GetResizeLimits(At(device, 24576), &low, &high, nullptr, nullptr, nullptr, false, &error),
              KernelErrorValid);
    EXPECT_EQ(low, 24576);
    EXPECT_EQ(high, qint64(device->GetTotalSectors()) - 34);
    EXPECT_TRUE(writer->GetRestorePoints().isEmpty());
}

// A disk of 4096-byte sectors converted both ways: fdisk and mmls read the GPT
// with that sector size, the tables are 32 sectors long (1024 entries), the
// ext4 file system inside keeps its bytes, and the MBR that comes back holds
// the same entries; the rollback gives the first image back.
TEST_F(PartitionOps, LargeSectorDiskConvertsBothWays)
{
    TOOLKIT_REQUIRE_TOOL("fdisk", "fdisk");
    const QString path = Path("disk4k.img");
    ASSERT_TRUE(Blank(path, 32 << 20));
    // MBR entries count sectors of whatever size: sfdisk writes the numbers.
    ASSERT_TRUE(Sfdisk(path, "label: dos\nunit: sectors\n\nstart=256, size=1024, type=83\n"
                             "start=1280, size=512, type=82\nstart=2048, size=1024, type=7\n"));
    ASSERT_TRUE(!RunTool("mkfs.ext4", {"-q", "-F", "-b", "4096", "-E", "offset=1048576", path, "4096k"}).isNull());
    const QByteArray fsMd5 = Md5(path, 256 * 4096, 1024 * 4096);
    const QStringList mbrRows = Rows(path);
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path, 4096);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(writer->ConvertToGPT(&error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    const QString listing = QString::fromUtf8(RunTool("fdisk", {"-b", "4096", "-l", path}));
    EXPECT_TRUE(listing.contains(QStringLiteral("Disklabel type: gpt"))) << listing.toStdString();
    for (const char* row : {"256 1279 1024 4M Linux filesystem", "1280 1791 512 2M Linux swap",
                            "2048 3071 1024 4M Microsoft basic data"})
        EXPECT_TRUE(listing.simplified().contains(QString::fromLatin1(row))) << row;
    EXPECT_EQ(Layout(path, 4096), QStringList({"256+1024", "1280+512", "2048+1024"}));
    const QByteArray disk = Bytes(path);
    const GptHeader primary = HeaderAt(disk, 4096), backup = HeaderAt(disk, 8191 * 4096);
    EXPECT_EQ(primary.entryCount, 1024u);
    EXPECT_EQ(primary.lastUsableLba, 8191u - 33);
    EXPECT_EQ(backup.entryLba, 8191u - 32);
    EXPECT_EQ(Md5(path, 256 * 4096, 1024 * 4096), fsMd5);
    EXPECT_EQ(Probe(path, 256 * 8, 1024 * 8), QStringLiteral("ext4"));

    ASSERT_EQ(writer->ConvertToMBR(&error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_EQ(Rows(path), mbrRows);
    EXPECT_EQ(Bytes(path).mid(4096, 4096), QByteArray(4096, '\0'));
    EXPECT_EQ(Bytes(path).right(4096), QByteArray(4096, '\0'));
    ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
}

// A GPT whose backup differs from the primary is not edited at all.
TEST_F(PartitionOps, DamagedGptIsNotEdited)
{
    const QString path = Path("damaged.img");
    ASSERT_TRUE(Blank(path, 32 << 20));
    ASSERT_TRUE(Sgdisk(path, GptBaseArgs()));
    {
        // The backup array's first entry changes: its CRC no longer matches.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek((65536 - 33) * 512 + 56));
        ASSERT_EQ(file.write("X", 1), 1);
    }
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_NE(At(device, 20480), nullptr);
    EXPECT_EQ(writer->CreatePartition(12288, 4096, 0x83, false, nullptr, &error), KernelErrorGptDamaged);
    EXPECT_EQ(writer->DeletePartition(At(device, 20480), &error), KernelErrorGptDamaged);
    EXPECT_EQ(writer->ResizePartition(At(device, 20480), 20480, 8192, 0, false, nullptr, &error),
              KernelErrorGptDamaged);
    EXPECT_EQ(writer->ConvertToMBR(&error), KernelErrorGptDamaged);
    EXPECT_FALSE(writer->GetLastMessage().isEmpty());
    EXPECT_TRUE(Bytes(path) == original);
}

// A found volume, a range with no entry in the table, gets its entry back,
// with its boot record copies written first; one rollback undoes all of it.
TEST_F(PartitionOps, RestoreGivesAFoundVolumeItsEntryAndBootRecords)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QString path = Path("restore.img");
    ASSERT_TRUE(Blank(path, 48 << 20));
    ASSERT_TRUE(Sfdisk(path, "label: dos\nunit: sectors\n\nstart=2048, size=4096, type=83\n"));
    // A FAT32 volume at 8192 that the table no longer lists.
    const QString fat = Path("fat.img");
    ASSERT_TRUE(Blank(fat, qint64(73728) * 512));
    ASSERT_TRUE(!RunTool("mkfs.fat", {"-F", "32", "-s", "1", "-i", "12345678", fat}).isNull());
    QByteArray bootRecord;
    {
        const QByteArray volume = Bytes(fat);
        bootRecord = volume.left(512);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(8192 * 512));
        ASSERT_EQ(file.write(volume), volume.size());
        // The backup boot sector is lost.
        ASSERT_TRUE(file.seek((8192 + 6) * 512));
        ASSERT_EQ(file.write(QByteArray(512, '\0')), 512);
    }
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    auto* range = new CPartition(device, nullptr, 8192, 73728, FsUnknown);
    CVolume* found = range->RecognizeVolume(nullptr, FsUnallocated);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetFileSystemType(), FsFat32);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    EXPECT_EQ(writer->CanRestorePartition(found, false, &error), KernelErrorValid);
    EXPECT_TRUE(Bytes(path) == original);
    // The volume the table already lists is there.
    CPartition* listed = At(device, 2048);
    ASSERT_NE(listed, nullptr);
    if (listed->GetOwnVolume()) {
        EXPECT_EQ(writer->CanRestorePartition(listed->GetOwnVolume(), false, &error), KernelErrorPartitionExists);
    }

    CPartition* created = nullptr;
    ASSERT_EQ(writer->RestorePartition(found, &bootRecord, &created, &error), KernelErrorValid)
        << writer->GetLastMessage().toStdString();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Rows(path), QStringList({"      2048 4096 83", "      8192 73728 C"}));
    EXPECT_EQ(Probe(path, 8192, 73728), QStringLiteral("vfat"));
    EXPECT_EQ(Bytes(path).mid((8192 + 6) * 512, 512), bootRecord);
    ASSERT_EQ(writer->GetRestorePoints().size(), 1);
    ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
    delete range;
}

// On a disk laid out in 63-sector tracks, a logical partition asked for right
// after another one moves on by one track for its record, and is one track
// shorter; at the start of the extended partition the same.
TEST_F(PartitionOps, LogicalOnATrackAlignedDiskMovesByOneTrack)
{
    const QString path = Path("tracks.img");
    ASSERT_TRUE(Blank(path, 16 << 20));
    ASSERT_TRUE(Sfdisk(path, "label: dos\nunit: sectors\n\nstart=63, size=4032, type=83\n"
                             "start=4095, size=20160, type=5\nstart=4158, size=4032, type=83\n"));
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    CPartition* created = nullptr;
    ASSERT_EQ(writer->CreatePartition(8190, 4095, 0x07, false, &created, &error), KernelErrorValid)
        << writer->GetLastMessage().toStdString();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetFirstSector(), 8253u);
    EXPECT_EQ(created->GetTotalSectors(), 4032u);
    EXPECT_EQ(Rows(path), Sorted({R(63, 4032, "83"), R(4095, 20160, "5"), R(4158, 4032, "83"), R(8253, 4032, "7")}));
    EXPECT_EQ(Layout(path, 512), QStringList({"63+4032", "4158+4032", "8253+4032"}));
    // Asked for the one sector left: no room once the record has its place.
    EXPECT_EQ(writer->CreatePartition(12285, 63, 0x83, false, nullptr, &error), KernelErrorPartitionTooLarge);
    ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
}

// A GPT entry keeps the first 36 characters of a longer name.
TEST_F(PartitionOps, GptNameKeepsItsFirst36Characters)
{
    const QString path = Path("name.img");
    ASSERT_TRUE(Blank(path, 16 << 20));
    ASSERT_TRUE(Sgdisk(path, {"-o"}));
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    PartManJob job;
    int error = 0;
    const QString name = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD");
    ASSERT_EQ(device->GetPartMan()->PlaceGptEntry(2048, 2048, ~quint64(0), 0x83, name, &job, &error), KernelErrorValid);
    EXPECT_TRUE(QString::fromUtf8(RunTool("sfdisk", {"-d", path})).contains(QStringLiteral("name=\"%1\"").arg(name.left(36))));
    EXPECT_EQ(GptProblems(path), QString());
}

namespace {

// Byte ranges of an image outside the GPT's own sectors (sector 0, the
// primary header and array, the backup array and header) are equal.
bool SameOutsideGpt(const QByteArray& a, const QByteArray& b, quint64 sectorSize)
{
    const quint64 total = quint64(a.size()) / sectorSize;
    const qint64 head = qint64(34 * sectorSize), tail = qint64((total - 33) * sectorSize);
    return a.size() == b.size() && a.mid(int(head), int(tail - head)) == b.mid(int(head), int(tail - head));
}

// fdisk's account of the table ("The primary GPT table is corrupt ...").
QString FdiskList(const QString& path)
{
    QProcess fdisk;
    fdisk.setProcessChannelMode(QProcess::MergedChannels);
    fdisk.start(Tool("fdisk"), {"-l", path});
    fdisk.waitForFinished(30000);
    return QString::fromUtf8(fdisk.readAll());
}

} // namespace

// A GPT whose primary copy is damaged (one byte of its entry array, or of
// its header) is read from its backup, as fdisk does: the partitions show,
// the kernel says which copy it used, edits are refused until the table is
// repaired, and Initialize with its default (keep valid entries) keeps them
// in both copies, which sgdisk then finds sound.
TEST_F(PartitionOps, DamagedPrimaryGptIsReadFromItsBackup)
{
    const struct {
        const char* name;
        qint64 offset;   // of the changed byte
        const char* fdiskSays;
    } cases[] = {{"entry array", 2 * 512 + 56 + 4, "The primary GPT table is corrupt"},
                 {"header", 512 + 60, "The primary GPT table is corrupt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QStringLiteral("damaged-%1.img").arg(QString::fromLatin1(c.name)).replace(' ', '-'));
        ASSERT_TRUE(Blank(path, 16 << 20));
        ASSERT_TRUE(Sgdisk(path, {"-n", "1:2048:+2M", "-c", "1:first", "-n", "2:8192:+4M", "-c", "2:second"}));
        ASSERT_TRUE(Ext4At(path, 2048, 4096));
        const QString sound = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(c.offset));
            char byte = 0;
            ASSERT_TRUE(file.getChar(&byte) && file.seek(c.offset) && file.putChar(char(byte ^ 0x5A)));
        }
        // The peers' view of the fixture: damaged, readable from the backup.
        const QString verdict = QString::fromUtf8(RunTool("sgdisk", {"-v", path}));
        EXPECT_TRUE(!verdict.contains(QStringLiteral("No problems found")) || verdict.contains(QStringLiteral("corrupt GPT")))
            << verdict.toStdString();
        EXPECT_TRUE(FdiskList(path).contains(QString::fromLatin1(c.fdiskSays))) << FdiskList(path).toStdString();
        const QByteArray damaged = Bytes(path);

        Messages messages(root);
        CDevice* device = Open(path);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningGpt);
        ASSERT_NE(At(device, 2048), nullptr);
        EXPECT_EQ(At(device, 2048)->GetTotalSectors(), 4096u);
        ASSERT_NE(At(device, 8192), nullptr);
        EXPECT_EQ(At(device, 8192)->GetTotalSectors(), 8192u);
        EXPECT_EQ(At(device, 2048)->GetOwnVolume() ? At(device, 2048)->GetOwnVolume()->GetFileSystemType() : FsUnknown,
                  FsExt4);
        EXPECT_TRUE(messages.texts.join('\n').contains(QStringLiteral("read from the backup GPT at sector %1")
                                                           .arg((16 << 20) / 512 - 1)))
            << messages.texts.join('\n').toStdString();

        // Edits wait for the repair and write nothing.
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        EXPECT_EQ(writer->CreatePartition(20480, 2048, 0x83, true, nullptr, &error), KernelErrorGptDamaged);
        EXPECT_EQ(writer->DeletePartition(At(device, 8192), &error), KernelErrorGptDamaged);
        EXPECT_EQ(writer->ConvertToMBR(&error), KernelErrorGptDamaged);
        EXPECT_TRUE(Bytes(path) == damaged);

        // Initialize with the page's default keeps both partitions in both copies.
        ASSERT_EQ(writer->InitializeGPT(true, false, true, -1, &error), KernelErrorValid)
            << writer->GetLastMessage().toStdString();
        EXPECT_EQ(GptProblems(path), QString());
        const QString repaired = QString::fromUtf8(RunTool("sfdisk", {"-d", path}));
        auto parts = [](const QString& dump) { return dump.mid(dump.indexOf(QStringLiteral("sector-size"))); };
        EXPECT_EQ(parts(repaired), parts(sound));
        EXPECT_TRUE(SameOutsideGpt(Bytes(path), damaged, 512));
        EXPECT_EQ(Probe(path, 2048, 4096), QStringLiteral("ext4"));
        ASSERT_NE(At(device, 8192), nullptr);
        EXPECT_EQ(writer->DeletePartition(At(device, 8192), &error), KernelErrorValid)
            << writer->GetLastMessage().toStdString();
    }
}

// An MBR entry that runs 100,000 sectors past the disk's end: the partition
// is cut at the disk's end where it is read (a very big partition, not an
// overlap), its resize limits stay on the disk, and a format or a resize of
// it is refused at its start with nothing written.
TEST_F(PartitionOps, PartitionPastTheDiskEndIsCutAndNotFormatted)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QString path = Path("past.img");
    constexpr quint64 kTotal = 131072, kFirst = 2048;
    ASSERT_TRUE(Blank(path, qint64(kTotal) * 512));
    ASSERT_TRUE(Sfdisk(path, QStringLiteral("label: dos\nunit: sectors\n\nstart=%1, size=%2, type=7\n")
                                 .arg(kFirst)
                                 .arg(kTotal - kFirst)));
    // An NTFS volume over the sectors that exist, for the resize.
    const QString part = Path("past-part.img");
    ASSERT_TRUE(Blank(part, qint64(kTotal - kFirst) * 512));
    ASSERT_FALSE(RunTool("mkntfs", {"-q", "-F", "-Q", "-s", "512", "-p", QString::number(kFirst), part}).isNull());
    ASSERT_FALSE(RunTool("dd", {"if=" + part, "of=" + path, "bs=1M", "seek=1", "conv=notrunc,sparse", "status=none"})
                     .isNull());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(446 + 12));
        const quint32 count = quint32(kTotal - kFirst + 100000);
        char bytes[4] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24)};
        ASSERT_EQ(file.write(bytes, 4), 4);
    }
    const QByteArray before = Bytes(path);

    Messages messages(root);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartition* partition = At(device, kFirst);
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->GetTotalSectors(), kTotal - kFirst);
    const QString disk = device->GetDisplayName();
    EXPECT_TRUE(messages.Has(QStringLiteral("Very big partition defined in sector 0 on a device %1").arg(disk)))
        << messages.texts.join('\n').toStdString();
    EXPECT_FALSE(messages.Has(QStringLiteral("Partition table in sector 0 on a device %1 has overlapped partitions")
                                  .arg(disk)));

    qint64 lowest = 0, highest = 0;
    quint64 smallest = 0, largest = 0, step = 0;
    int error = 0;
    ASSERT_EQ(device->GetPartMan()->GetResizeLimits(partition, &lowest, &highest, &smallest, &largest, &step, false,
                                                    &error),
              KernelErrorValid);
    EXPECT_LE(quint64(highest), kTotal - 1);
    EXPECT_LE(kFirst + largest, kTotal);

    messages.texts.clear();
    for (FileSystemKind kind : {FsFat, FsFat32, FsExFat, FsNtfs}) {
        SCOPED_TRACE(int(kind));
        QThread* job = Thread_FormatVolume::Start(partition, kind, 0, QStringLiteral("PAST"), true);
        EXPECT_EQ(job, nullptr);
        if (job)
            EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
        EXPECT_TRUE(Bytes(path) == before);
    }
    EXPECT_TRUE(messages.texts.join('\n').contains(QStringLiteral("runs past the end of")))
        << messages.texts.join('\n').toStdString();
    partition = At(device, kFirst);
    ASSERT_NE(partition, nullptr);
    ASSERT_NE(partition->GetOwnVolume(), nullptr);
    QThread* resize = Thread_ResizeVolume::Start(partition->GetOwnVolume(), kTotal - kFirst - 20000);
    EXPECT_EQ(resize, nullptr);
    if (resize)
        EXPECT_TRUE(TestUtil::WaitFor([resize] { return resize->isFinished(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Bytes(path) == before);
}

// A hybrid MBR (sgdisk -h) names GPT partitions beside its protective
// entry: deleting or resizing one of them changes its MBR entry in the same
// write (the other entries keep their slots), sgdisk finds the two tables in
// step, and one rollback gives the image back byte for byte.
TEST_F(PartitionOps, HybridMbrFollowsTheGptPartitionsItMirrors)
{
    struct Case {
        const char* name;
        std::function<KernelError(CPartMan*, CDevice*, int*)> change;
        std::array<quint32, 3> firsts;   // first sectors of MBR slots 1-3 after it (slot 1 the 0xEE entry)
        std::array<quint32, 3> counts;
    };
    const Case cases[] = {
        {"delete the first mirrored partition",
         [](CPartMan* w, CDevice* d, int* e) { return w->DeletePartition(At(d, 2048), e); }, {1, 0, 10240},
         {2047, 0, 8192}},
        {"grow the second mirrored partition",
         [](CPartMan* w, CDevice* d, int* e) {
             return w->ResizePartition(At(d, 10240), 10240, 12288, 0, false, nullptr, e);
         },
         {1, 2048, 10240}, {2047, 8192, 12288}},
        {"delete a partition the MBR does not name",
         [](CPartMan* w, CDevice* d, int* e) { return w->DeletePartition(At(d, 24576), e); }, {1, 2048, 10240},
         {2047, 8192, 8192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QStringLiteral("hybrid-%1.img").arg(int(&c - cases)));
        ASSERT_TRUE(Blank(path, 32 << 20));
        ASSERT_TRUE(Sgdisk(path, {"-n", "1:2048:+4M", "-n", "2:10240:+4M", "-n", "3:24576:+4M", "-t", "1:0700",
                                  "-t", "2:0700", "-h", "1:2"}));
        ASSERT_EQ(GptProblems(path), QString());
        const QByteArray original = Bytes(path);
        CDevice* device = Open(path);
        ASSERT_NE(device, nullptr);
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        ASSERT_EQ(c.change(writer, device, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
        EXPECT_EQ(GptProblems(path), QString());
        const QByteArray disk = Bytes(path);
        for (int slot = 0; slot < 3; ++slot) {
            const ByteReader entry(disk.constData() + 446 + 16 * slot, 16);
            EXPECT_EQ(entry.LE32(8), c.firsts[size_t(slot)]) << "slot " << slot + 1;
            EXPECT_EQ(entry.LE32(12), c.counts[size_t(slot)]) << "slot " << slot + 1;
        }
        EXPECT_EQ(quint8(disk[446 + 4]), 0xEE);
        ASSERT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
        EXPECT_TRUE(Bytes(path) == original);
    }
}

namespace {

// parted's verdict on a partition's start (in script mode its exit status).
bool PartedAligned(const QString& disk, int number)
{
    return !RunTool("parted", {"-s", disk, "align-check", "optimal", QString::number(number)}).isNull();
}

} // namespace

// Logical partitions made at the start of the free space inside an extended
// partition (where the create page puts them) start on a mebibyte after
// their records, with 512- and 4096-byte sectors; parted's optimal check
// agrees (4096-byte sectors read through a loop device of that sector size).
TEST_F(PartitionOps, LogicalPartitionsAtTheFreeSpaceStartAreAligned)
{
    TOOLKIT_REQUIRE_TOOL("parted", "parted");
    for (quint32 sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        const quint64 mib = (1 << 20) / sectorSize;
        const QString path = Path(QStringLiteral("logical%1.img").arg(sectorSize));
        ASSERT_TRUE(Blank(path, 64 << 20));
        // The system reads 4096-byte sectors only through a loop device of
        // that size: there sfdisk makes the table and the kernel writes it.
        std::unique_ptr<LoopDisk> loop;
        QString target = path;
        if (sectorSize != 512) {
            loop.reset(new LoopDisk(path, false, sectorSize));
            TOOLKIT_REQUIRE(loop->Attached(), loop->Reason());
            target = loop->Node();
        }
        ASSERT_FALSE(RunTool("sfdisk", {"-q", "--no-reread", target},
                             QStringLiteral("label: dos\nunit: sectors\n\nstart=%1, size=%2, type=83\n"
                                            "start=%3, size=%4, type=5\n")
                                 .arg(mib)
                                 .arg(4 * mib)
                                 .arg(6 * mib)
                                 .arg(48 * mib)
                                 .toUtf8())
                         .isNull());
        CDevice* device = loop ? loop->Open(root) : Open(path);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetSectorSize(), sectorSize);
        CPartMan* writer = device->GetPartMan();
        quint64 previousEnd = 6 * mib;
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            // The free space inside the extended partition, first in order.
            CPartition* free = nullptr;
            CPartition* extended = At(device, 6 * mib);
            ASSERT_NE(extended, nullptr);
            for (CPartition* child : extended->GetChildren())
                if (child->GetType() == FsUnallocated && !free)
                    free = child;
            ASSERT_NE(free, nullptr);
            CPartition* created = nullptr;
            int error = 0;
            ASSERT_EQ(writer->CreatePartition(free->GetFirstSector(), 8 * mib, 0x83, true, &created, &error),
                      KernelErrorValid)
                << writer->GetLastMessage().toStdString();
            ASSERT_NE(created, nullptr);
            EXPECT_EQ(created->GetFirstSector() % mib, 0u) << created->GetFirstSector();
            EXPECT_GT(created->GetFirstSector(), previousEnd);
            EXPECT_LE(created->GetFirstSector() - previousEnd, 2 * mib);
            previousEnd = created->GetFirstSector() + created->GetTotalSectors();
        }
        root->RemoveDevice(device);
        EXPECT_TRUE(TestUtil::WaitFor([this] { return !root->IsProcessRunning(nullptr); }, 30000));
        for (int number : {1, 5, 6, 7})
            EXPECT_TRUE(PartedAligned(target, number)) << number;
    }
}
