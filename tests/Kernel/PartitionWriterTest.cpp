// The partition-table writer on disk images that sfdisk made: every change is
// checked against sfdisk's dump of the table it should give and against the
// layout mmls reads, and every rollback gives back the image byte for byte.

#include "DiscoveryTestSupport.h"

#include "CPartMan.h"
#include "KernelTexts.h"
#include "Platform/CPlatformFile.h"
#include "Platform/FakeBlockDevices.h"
#include "Platform/FakeFileBackend.h"
#include "Platform/PlatformBackend.h"
#include "Structures/ByteReader.h"
#include "Structures/LogicalChain.h"
#include "TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sys/sysmacros.h>

using namespace Disk;

namespace {

// The largest quint64, which no sector number on these images reaches; each PlaceMbrEntry call
// here passes it as the third argument.
constexpr quint64 kNone = ~quint64(0);

// A writer of its own over the device, whose editing steps run as records so
// that they roll back like the operations that will call them.
class Writer : public CPartMan {
public:
    using CPartMan::CPartMan;
    // Opens a record, lets the step work under it, reloads the device and closes the record with
    // the step's result. Because the changes belong to a record, Rollback can undo a bare
    // PlaceMbrEntry or RemoveMbrEntry just as it undoes a whole operation.
    KernelError Run(int kind, const std::function<KernelError(PartManJob*, int*)>& step)
    {
        PartManJob* job = AddRecord(kind);
        int error = 0;
        const KernelError result = step(job, &error);
        // The reload reports into its own variable, so a failed reload cannot overwrite the error
        // code that the step left for Finish.
        int reload = 0;
        m_device->Reload(&reload);
        // The record is fetched again as the newest one, so Finish does not depend on job still
        // pointing into the container after the step and the reload.
        return Finish(&m_records.last(), result, &error);
    }
};

// Makes a zero-filled image of mib MiB and feeds the script to sfdisk on its standard input. An
// empty script skips sfdisk and leaves a blank disk without a table. False means that the file,
// the start of sfdisk, its 30-second limit or its exit code failed.
bool MakeImage(const QString& path, int mib, const QString& script)
{
    QFile file(path);
    // The size is widened to 64 bits before the shift, as an int would overflow from 2048 MiB on.
    // 64 MiB gives 67108864 bytes, which is 131072 sectors of 512 bytes; the sector numbers in the
    // tests rest on that.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(mib) << 20))
        return false;
    // Closed before sfdisk starts, so that the tool finds the file at its full size and this
    // process holds no handle on it.
    file.close();
    if (script.isEmpty())
        return true;
    QProcess sfdisk;
    sfdisk.start(FsFixtures::FindTool(QStringLiteral("sfdisk")), {QStringLiteral("-q"), path});
    if (!sfdisk.waitForStarted(5000))
        return false;
    sfdisk.write(script.toUtf8());
    // sfdisk reads its script up to the end of input. Without closing the channel it would go on
    // waiting, and the call below would run into its time limit.
    sfdisk.closeWriteChannel();
    return sfdisk.waitForFinished(30000) && sfdisk.exitCode() == 0;
}

// Reads the whole image for byte comparisons. A file that cannot be opened gives an empty array,
// the same as an empty file does.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// sfdisk's dump without the lines that name the file.
QString Dump(const QString& path)
{
    QString text = QString::fromUtf8(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("sfdisk")), {"-d", path}));
    // The dump names the image twice over: in a device line, dropped here, and at the head of each
    // partition line, where the path is replaced below. So disk.img and expected.img give equal
    // text when their tables are equal.
    text.remove(QRegularExpression(QStringLiteral("^device:.*\\n"), QRegularExpression::MultilineOption));
    return text.replace(path, QStringLiteral("disk"));
}

// The partitions mmls lists (start, length, description), without the
// tables, links and gaps, whose places are each writer's own choice.
QStringList Layout(const QString& path, int sectorSize)
{
    // mmls gets the sector size explicitly, since an image file does not tell it; with 512 on a
    // 4096-byte-sector image it would look for the logical partitions' records at the wrong
    // offsets.
    const QByteArray text = FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("mmls")),
                                                {"-b", QString::number(sectorSize), path});
    QStringList rows;
    // The columns are index, slot, start, end, length and description; the end is matched but not
    // captured. A row with start 0000002048, length 0000004096 and description Linux (0x83)
    // becomes "2048+4096 Linux (0x83)", as the conversion to a number drops the leading zeros.
    // Heading lines do not match and fall out.
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\S+\\s+(\\d+)\\s+\\d+\\s+(\\d+)\\s+(.*)$"));
    for (const QString& line : QString::fromUtf8(text).split('\n')) {
        const auto m = row.match(line.trimmed());
        if (!m.hasMatch() || m.captured(3).contains(QStringLiteral("Unallocated"))
            || m.captured(3).contains(QStringLiteral("Table")) || m.captured(3).contains(QStringLiteral("Extended")))
            continue;
        rows.append(QStringLiteral("%1+%2 %3").arg(m.captured(1).toULongLong()).arg(m.captured(2).toULongLong())
                        .arg(m.captured(3).trimmed()));
    }
    return rows;
}

// The disk identifier is fixed because sfdisk would otherwise pick a random one for each image,
// and the label-id line, which Dump keeps, would then differ between two equal tables.
const char* const kHead = "label: dos\nlabel-id: 0x1234abcd\nunit: sectors\n\n";

QString Script(const QString& body)
{
    return QString::fromLatin1(kHead) + body;
}

// Holds the temporary directory and the root that the devices are opened under. The directory is a
// member, so it outlives TearDown: the images still exist while the root lets go of them.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    CRoot* root = new CRoot;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    }
    // DeleteIfIdle must succeed, so a device or operation still busy at the end fails the test. A
    // test that deletes the root itself has to put a new one in its place before it returns.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
    CDevice* Open(const QString& path, quint32 sectorSize = 512)
    {
        return root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Finds a partition by its first sector in the device's present state. The result is null both
// when nothing is found and when the object found is not a CPartition. Callers mind the
// difference, since SetActivePartition takes null as a request of its own.
CPartition* PartitionAt(CDevice* device, quint64 first)
{
    return dynamic_cast<CPartition*>(device->FindPartition(first, true));
}

// One change of the table: what it starts from, the step, what sfdisk makes of
// the expected table.
struct Change {
    const char* name;
    // Both texts are script bodies that Script puts kHead in front of. after is null in the cases
    // that set peerDelete, whose expected image comes from sfdisk's own deletion.
    const char* before;
    const char* after;
    std::function<KernelError(Writer&, CDevice*, PartManJob*, int*)> step;
    // A deletion is also compared with sfdisk --delete of this slot number on
    // a copy of before, and the first sector each primary slot must hold.
    int peerDelete = 0;
    // A first sector of 0 stands for an empty slot. Script lines without a slot name fill the
    // slots in order, so a script alone could not express a gap: with slot 1 of kTwoPrimaries
    // removed, the table must hold {0, 20480, 0, 0}, not 20480 in slot 1.
    std::array<quint32, 4> slotFirsts{};
};

KernelError Place(Writer& w, quint64 first, quint64 count, quint8 type, PartManJob* job, int* error)
{
    return w.PlaceMbrEntry(first, count, kNone, type, job, error);
}

// Looks the partition up at the time of the step and has the writer clear its entry. A missing
// partition returns an error without reaching the writer, so a mistyped sector in a case shows as
// a failed step.
KernelError Remove(Writer& w, CDevice* device, quint64 first, PartManJob* job, int* error)
{
    CPartition* partition = PartitionAt(device, first);
    if (!partition)
        return KernelErrorPartitionNotFound;
    // RemoveMbrEntry reports a type through this pointer; the tests have no use for it.
    quint8 type = 0;
    return w.RemoveMbrEntry(partition, &type, job, error);
}

// The partitions take sectors 2048 to 6143 and 20480 to 24575. That leaves room for 8192 to 12287
// between them, and slots 3 and 4 free.
const char* const kTwoPrimaries = "start=2048, size=4096, type=83\nstart=20480, size=4096, type=7\n";
// The extended partition spans 16384 to 65535. Its logical partitions take 18432 to 22527, 26624
// to 30719 and 34816 to 43007, with gaps between them that hold the record each one needs in front
// of it.
const char* const kThreeLogicals = "start=2048, size=4096, type=83\n"
                                   "start=16384, size=49152, type=5\n"
                                   "start=18432, size=4096, type=83\n"
                                   "start=26624, size=4096, type=7\n"
                                   "start=34816, size=8192, type=c\n";

// The logical removals cover different ends of the chain: the extended entry points at the first
// record in sector 16384, so that sector has to stay a valid head even when the first logical
// partition goes, while removing the middle one means relinking its neighbours. Cases that leave
// out the last two fields get peerDelete 0 and are compared with their after script.
const Change kChanges[] = {
    {"primary into the gap takes the first free slot", kTwoPrimaries,
     "start=2048, size=4096, type=83\nstart=20480, size=4096, type=7\nstart=8192, size=4096, type=c\n",
     [](Writer& w, CDevice*, PartManJob* j, int* e) { return Place(w, 8192, 4096, 0x0c, j, e); }},
    {"fourth primary", "start=2048, size=2048, type=83\nstart=4096, size=2048, type=83\nstart=8192, size=2048, type=7\n",
     "start=2048, size=2048, type=83\nstart=4096, size=2048, type=83\nstart=8192, size=2048, type=7\n"
     "start=12288, size=8192, type=83\n",
     [](Writer& w, CDevice*, PartManJob* j, int* e) { return Place(w, 12288, 8192, 0x83, j, e); }},
    {"extended partition", kTwoPrimaries,
     "start=2048, size=4096, type=83\nstart=20480, size=4096, type=7\nstart=32768, size=32768, type=5\n",
     [](Writer& w, CDevice*, PartManJob* j, int* e) { return Place(w, 32768, 32768, 0x05, j, e); }},
    {"first logical in an empty extended partition",
     "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\n",
     "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\nstart=20480, size=8192, type=83\n",
     [](Writer& w, CDevice*, PartManJob* j, int* e) { return Place(w, 20480, 8192, 0x83, j, e); }},
    {"logical between two logicals", "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\n"
                                     "start=18432, size=4096, type=83\nstart=40960, size=4096, type=7\n",
     "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\nstart=18432, size=4096, type=83\n"
     "start=28672, size=4096, type=c\nstart=40960, size=4096, type=7\n",
     [](Writer& w, CDevice*, PartManJob* j, int* e) { return Place(w, 28672, 4096, 0x0c, j, e); }},
    {"first of three logicals removed", kThreeLogicals,
     "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\n"
     "start=26624, size=4096, type=7\nstart=34816, size=8192, type=c\n",
     [](Writer& w, CDevice* d, PartManJob* j, int* e) { return Remove(w, d, 18432, j, e); }},
    {"middle of three logicals removed", kThreeLogicals,
     "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\n"
     "start=18432, size=4096, type=83\nstart=34816, size=8192, type=c\n",
     [](Writer& w, CDevice* d, PartManJob* j, int* e) { return Remove(w, d, 26624, j, e); }},
    {"first primary removed, the second keeps its slot", kTwoPrimaries, nullptr,
     [](Writer& w, CDevice* d, PartManJob* j, int* e) { return Remove(w, d, 2048, j, e); }, 1, {0, 20480, 0, 0}},
    {"middle of three primaries removed", "start=2048, size=4096, type=83\nstart=8192, size=4096, type=c\n"
                                          "start=20480, size=4096, type=7\n",
     nullptr, [](Writer& w, CDevice* d, PartManJob* j, int* e) { return Remove(w, d, 8192, j, e); }, 2,
     {2048, 0, 20480, 0}},
    {"first primary removed beside an extended partition",
     "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\nstart=18432, size=4096, type=83\n",
     nullptr, [](Writer& w, CDevice* d, PartManJob* j, int* e) { return Remove(w, d, 2048, j, e); }, 1,
     {0, 16384, 0, 0}},
    {"empty extended partition removed", "start=2048, size=4096, type=83\nstart=16384, size=49152, type=5\n",
     "start=2048, size=4096, type=83\n",
     [](Writer& w, CDevice* d, PartManJob* j, int* e) { return Remove(w, d, 16384, j, e); }},
};

} // namespace

// Fixture already derives from the test base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
struct TableChange : Fixture, ::testing::WithParamInterface<Change> {
};

// Each change gives the table sfdisk makes of the expected script and the
// layout mmls reads from it; its rollback gives back the image it started from.
TEST_P(TableChange, MatchesSfdiskAndRollsBackByteForByte)
{
    const Change& change = GetParam();
    const QString path = Path("disk.img"), expected = Path("expected.img");
    ASSERT_TRUE(MakeImage(path, 64, Script(QString::fromLatin1(change.before))));
    // For a deletion, the expected image is a copy of the starting one with the slot deleted by
    // sfdisk, which keeps the other entries in their slots.
    if (change.peerDelete) {
        ASSERT_TRUE(QFile::copy(path, expected));
        ASSERT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("sfdisk")),
                                         {"-q", "--delete", expected, QString::number(change.peerDelete)})
                         .isNull());
    } else {
        ASSERT_TRUE(MakeImage(expected, 64, Script(QString::fromLatin1(change.after))));
    }
    // Taken before the device is opened and anything is written, as the state that the rollback
    // must restore.
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    Writer writer(device);
    // Removals run under the same record kind; what happens to the table comes from the step
    // alone.
    ASSERT_EQ(writer.Run(PartManCreatePartition,
                         [&](PartManJob* job, int* error) { return change.step(writer, device, job, error); }),
              KernelErrorValid);
    EXPECT_EQ(Dump(path), Dump(expected));
    EXPECT_EQ(Layout(path, 512), Layout(expected, 512));
    // The slots are also read straight from the MBR: the table starts at byte 446, entries are 16
    // bytes long, and the first sector is a little-endian number at byte 8 of an entry. Slot 2 is
    // therefore read at 446 + 16 + 8 = 470.
    if (change.peerDelete) {
        const QByteArray disk = Bytes(path);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(ByteReader(disk.constData(), 512).LE32(446 + 16 * size_t(slot) + 8), change.slotFirsts[size_t(slot)])
                << "slot " << slot + 1;
    }
    int error = 0;
    // Index 0 is the only record here. After a successful rollback the record is gone from the
    // list, which the last check relies on.
    EXPECT_EQ(writer.Rollback(0, &error), KernelErrorValid) << writer.GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == original);
    EXPECT_TRUE(writer.GetRestorePoints().isEmpty());
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// Each run of other characters becomes one underscore, so "removed, the" turns into "removed_the".
INSTANTIATE_TEST_SUITE_P(Changes, TableChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
                             return name.toStdString();
                         });

// The operations with their own records: initialising, the active flag.
TEST_F(Fixture, RecordedOperationsMatchSfdiskAndRollBack)
{
    const QString path = Path("disk.img"), expected = Path("expected.img");
    ASSERT_TRUE(MakeImage(path, 64, Script(QString::fromLatin1(kThreeLogicals))));
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    // The device's own writer is used throughout, so all the operations share one list of records.
    // The indexes checked at the end follow the order of the calls below, the refused one
    // included.
    CPartMan* writer = device->GetPartMan();
    int error = 0;

    // This is record 0. The expected image is the same script with bootable added to the one line
    // that starts at 2048.
    ASSERT_EQ(writer->SetActivePartition(PartitionAt(device, 2048), &error), KernelErrorValid);
    ASSERT_TRUE(MakeImage(expected, 64, Script(QString::fromLatin1(kThreeLogicals))
                                            .replace("start=2048, size=4096, type=83",
                                                     "start=2048, size=4096, type=83, bootable")));
    EXPECT_EQ(Dump(path), Dump(expected));
    // The state after record 0, kept because rolling back to record 1 later has to arrive at it.
    const QByteArray active = Bytes(path);
    // A logical partition cannot boot: refused, recorded, nothing written.
    EXPECT_EQ(writer->SetActivePartition(PartitionAt(device, 26624), &error), KernelErrorPartitionNotFound);
    EXPECT_TRUE(Bytes(path) == active);
    // Null names no partition and is accepted, unlike the logical partition above. The call adds
    // record 2.
    ASSERT_EQ(writer->SetActivePartition(nullptr, &error), KernelErrorValid);
    EXPECT_EQ(Dump(path), Dump(Path("disk.img")));

    ASSERT_EQ(writer->InitializeMBR(true, true, true, 0x11223344, &error), KernelErrorValid);
    ASSERT_TRUE(MakeImage(expected, 64, "label: dos\nlabel-id: 0x11223344\n"));
    EXPECT_EQ(Dump(path), Dump(expected));
    EXPECT_TRUE(Layout(path, 512).isEmpty());
    // The first 440 bytes are the boot code area. The text is compared in exactly the spelling
    // that the boot code carries.
    EXPECT_TRUE(Bytes(path).left(440).contains("Missing operation system!"));
    // These two bytes lie between the disk identifier at 440 to 443 and the first table entry at
    // 446, and must be zero.
    EXPECT_EQ(Bytes(path).mid(444, 2), QByteArray(2, '\0'));

    CPartition* created = nullptr;
    // The count asked for, 1073741824 sectors, is far more than the image has. Of its 131072
    // sectors, 131072 - 2048 = 129024 remain after the start, which is the size in the expected
    // script.
    ASSERT_EQ(writer->InitializeWithPartition(false, true, 0x55667788, 2048, 1u << 30, 0x07, true, &created, &error),
              KernelErrorValid);
    ASSERT_NE(created, nullptr);
    // The count stops at the disk's last sector.
    ASSERT_TRUE(MakeImage(expected, 64, "label: dos\nlabel-id: 0x55667788\n\nstart=2048, size=129024, type=7\n"));
    EXPECT_EQ(Dump(path), Dump(expected));
    EXPECT_EQ(Layout(path, 512), Layout(expected, 512));

    const QVector<PartManJob> records = writer->GetRestorePoints();
    // Five calls, five records: the flag set, the refusal, the flag cleared, and the two
    // initialisations. The refusal is listed with its result but has nothing to undo.
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[1].result, KernelErrorPartitionNotFound);
    EXPECT_TRUE(records[1].undo.isEmpty());
    EXPECT_EQ(GetPartManJobName(records[4].kind), QStringLiteral("Disk Initialized with One Partition"));

    // Back to each record in turn, newest first.
    EXPECT_EQ(writer->Rollback(5, &error), KernelErrorInvalidParameter);
    // Undoes records 4, 3, 2 and 1 together. Record 1 wrote nothing, so the disk is back at the
    // state after record 0; the next call undoes that one too. Index 5, tried above, is one past
    // the last record.
    EXPECT_EQ(writer->Rollback(1, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(Bytes(path) == active);
    EXPECT_EQ(writer->Rollback(0, &error), KernelErrorValid);
    EXPECT_TRUE(Bytes(path) == original);
}

// Initialising as MBR over each kind of disk. A GPT goes only when the table
// is cleared, and then both of its headers go with it (a grown disk keeps its
// copy short of the end), so that no reader finds it beside the new MBR;
// kept, it is refused and nothing is written rather than left as it was.
TEST_F(Fixture, InitializeMbrOverEachStartingTable)
{
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    // The partition covers sectors 2048 to 6143, the numbers looked for in sgdisk's listing
    // further down.
    const char* const gpt = "label: gpt\nstart=2048, size=4096\n";
    const char* const dos = "label: dos\nlabel-id: 0x1234abcd\nstart=2048, size=4096, type=83\n";
    // A null sfdisk or blkid text skips that check. The refused blank disk has no table for either
    // tool to report.
    const struct {
        const char* name;
        const char* script;
        int grownMib; // 0: the image stays as made
        bool clear;
        KernelError code;
        const char* sfdisk; // what the dump holds afterwards
        const char* blkid;
    } rows[] = {
        {"blank, cleared", "", 0, true, KernelErrorValid, "label: dos", "PTTYPE=\"dos\""},
        {"blank, kept", "", 0, false, KernelErrorUnsupportedPartitioning, nullptr, nullptr},
        {"gpt, cleared", gpt, 0, true, KernelErrorValid, "label: dos", "PTTYPE=\"dos\""},
        {"grown gpt, cleared", gpt, 16, true, KernelErrorValid, "label: dos", "PTTYPE=\"dos\""},
        {"gpt, kept", gpt, 0, false, KernelErrorUnsupportedPartitioning, "label: gpt", "PTTYPE=\"gpt\""},
        {"dos, kept", dos, 0, false, KernelErrorValid, "start= 2048, size= 4096, type=83", "PTTYPE=\"dos\""},
    };
    const QString sgdisk = FsFixtures::FindTool(QStringLiteral("sgdisk"));
    const QString blkid = FsFixtures::FindTool(QStringLiteral("blkid"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = Path("init.img");
        QFile::remove(path);
        ASSERT_TRUE(MakeImage(path, 8, QString::fromLatin1(row.script)));
        // Growing the file moves the end of the disk but not the GPT's second header. In the 8 MiB
        // image it sits in sector 16383, while the last sector of the grown 16 MiB image is 32767,
        // so clearing only the disk's last sectors would miss it.
        if (row.grownMib) {
            ASSERT_TRUE(QFile(path).resize(qint64(row.grownMib) << 20));
        }
        const QByteArray original = Bytes(path);
        CDevice* device = Open(path);
        ASSERT_NE(device, nullptr);
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        EXPECT_EQ(writer->InitializeMBR(true, row.clear, true, 0x11223344, &error), row.code)
            << writer->GetLastMessage().toStdString();
        const QByteArray after = Bytes(path);
        // A refusal must leave each byte alone, and over a GPT the message has to name the table
        // that stood in the way.
        if (row.code != KernelErrorValid) {
            EXPECT_TRUE(after == original);
            if (QByteArray(row.script) == gpt) {
                EXPECT_TRUE(writer->GetLastMessage().contains(QLatin1String("GUID partition table")))
                    << writer->GetLastMessage().toStdString();
            }
        } else {
            // A GPT header begins with this text. The search runs over the whole image, so it
            // finds a leftover header at either end or at the old end of a grown disk.
            EXPECT_FALSE(after.contains("EFI PART"));
            // The identifier 0x11223344 is stored little-endian. This also holds for the row that
            // keeps its MBR: the partition entry survives there, but the identifier and the boot
            // code are replaced.
            EXPECT_EQ(after.mid(440, 4), QByteArray("\x44\x33\x22\x11", 4));
            EXPECT_TRUE(after.left(440).contains("Missing operation system!"));
        }
        if (row.sfdisk) {
            // sfdisk pads its numbers with blanks; simplified() shrinks each run to one, so the
            // expected text reads "start= 2048, size= 4096".
            EXPECT_TRUE(Dump(path).simplified().contains(QLatin1String(row.sfdisk))) << Dump(path).toStdString();
        }
        if (row.blkid) {
            const QString probed = QString::fromUtf8(FsFixtures::RunTool(blkid, {QStringLiteral("-p"), path}));
            EXPECT_TRUE(probed.contains(QLatin1String(row.blkid))) << probed.toStdString();
        }
        // sgdisk fails on an MBR beside a leftover GPT; a clean MBR it only
        // converts in memory.
        const QString listed = QString::fromUtf8(FsFixtures::RunTool(sgdisk, {QStringLiteral("-p"), path}));
        if (row.code == KernelErrorValid && row.clear) {
            EXPECT_TRUE(listed.contains(QLatin1String("Found invalid GPT and valid MBR"))) << listed.toStdString();
        }
        // The kept GPT must still list partition 1 from 2048 to 2048 + 4096 - 1 = 6143.
        if (QByteArray(row.script) == gpt && !row.clear) {
            EXPECT_TRUE(listed.contains(QRegularExpression(QStringLiteral("\\b1\\s+2048\\s+6143\\b"))))
                << listed.toStdString();
        }
        if (row.code == KernelErrorValid) {
            EXPECT_EQ(writer->Rollback(0, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
            EXPECT_TRUE(Bytes(path) == original);
        }
        // DeleteIfIdle has deleted the root, so the next row needs a new one, and so does TearDown
        // after the last row.
        ASSERT_TRUE(root->DeleteIfIdle());
        root = new CRoot;
    }
}

// A 4096-byte-sector disk: its table entries count 4096-byte sectors, its
// records sit at sector times 4096, and the MBR is still the first 512 bytes.
TEST_F(Fixture, LargeSectorDiskKeepsItsOwnSectorSize)
{
    const QString path = Path("disk4k.img");
    // The empty script leaves the image blank. Read in 4096-byte sectors, its 64 MiB make 16384
    // sectors.
    ASSERT_TRUE(MakeImage(path, 64, QString()));
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path, 4096);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetSectorSize(), 4096u);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(writer->InitializeMBR(false, true, true, 0x0A0B0C0D, &error), KernelErrorValid);
    // Even though a sector is 4096 bytes long, initialising changes only its first 512 bytes; the
    // rest of sector 0 and the disk after it stay the same.
    EXPECT_EQ(Bytes(path).mid(512), original.mid(512));

    // A second writer over the same device with a list of records of its own, apart from the one
    // that holds the initialisation.
    Writer steps(device);
    ASSERT_EQ(steps.Run(PartManCreatePartition,
                        [&](PartManJob* j, int* e) { return Place(steps, 256, 1024, 0x83, j, e); }),
              KernelErrorValid);
    // The extended partition covers sectors 2048 to 14335. The logical partitions placed next
    // start at 2304, 6144 and 10240 with 1024 sectors each, which leaves space before each for its
    // record.
    ASSERT_EQ(steps.Run(PartManCreatePartition,
                        [&](PartManJob* j, int* e) { return Place(steps, 2048, 12288, 0x05, j, e); }),
              KernelErrorValid);
    for (quint64 first : {2304, 6144, 10240})
        ASSERT_EQ(steps.Run(PartManCreatePartition,
                            [&](PartManJob* j, int* e) { return Place(steps, first, 1024, 0x07, j, e); }),
                  KernelErrorValid);
    EXPECT_EQ(Layout(path, 4096), QStringList({"256+1024 Linux (0x83)", "2304+1024 NTFS / exFAT (0x07)",
                                               "6144+1024 NTFS / exFAT (0x07)", "10240+1024 NTFS / exFAT (0x07)"}));
    // The kernel's own reading agrees.
    QVector<quint64> firsts;
    // Flatten also returns the free space and the extended container; leaving them out gives the
    // same four partitions that Layout lists.
    for (const Part& p : Flatten(device))
        if (p.kind != FsUnallocated && p.kind != FsExtended)
            firsts.append(p.first);
    EXPECT_EQ(firsts, QVector<quint64>({256, 2304, 6144, 10240}));

    int rollbackError = 0;
    // The later writer goes first. Its five records lie on top of the MBR that the other writer's
    // record wrote, and a record refuses to roll back over a disk that no longer matches it.
    ASSERT_EQ(steps.Rollback(0, &rollbackError), KernelErrorValid) << steps.GetLastMessage().toStdString();
    ASSERT_EQ(writer->Rollback(0, &rollbackError), KernelErrorValid);
    EXPECT_TRUE(Bytes(path) == original);
}

// A disk that changed after a record refuses that record's rollback, and
// writes nothing.
TEST_F(Fixture, RollbackRefusesADiskChangedSince)
{
    const QString path = Path("disk.img");
    ASSERT_TRUE(MakeImage(path, 16, Script(QString::fromLatin1(kTwoPrimaries))));
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(writer->SetActivePartition(PartitionAt(device, 2048), &error), KernelErrorValid);
    // Another tool changes the second entry's type byte.
    {
        // The block closes the file at its end, so the changed byte is written out before the
        // image is read again below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // 446 + 16 + 4 = 466, or 0x1d2, the offset that the refusal's message must name. The
        // recorded change concerned the first entry's flag, so the comparison reaches beyond the
        // byte that the operation changed.
        file.seek(446 + 16 + 4);
        file.write("\x0c", 1);
    }
    const QByteArray changed = Bytes(path);
    EXPECT_EQ(writer->Rollback(0, &error), KernelErrorChangedSince);
    EXPECT_TRUE(writer->GetLastMessage().contains(QStringLiteral("0x1d2"))) << writer->GetLastMessage().toStdString();
    // A refused rollback keeps its record in the list.
    EXPECT_EQ(writer->GetRestorePoints().size(), 1);
    EXPECT_TRUE(Bytes(path) == changed);
    EXPECT_FALSE(GetKernelErrorText(KernelErrorChangedSince, 0).isEmpty());
}

// A disk whose file system is mounted is not written: the refusal names the
// mount point, and the image stays as it was.
TEST_F(Fixture, MountedDiskIsRefusedNamingTheMountPoint)
{
    const QString path = Path("disk.img");
    ASSERT_TRUE(MakeImage(path, 16, Script(QString::fromLatin1(kTwoPrimaries))));
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    Platform::FakeBlockDevices devices;
    // On Linux, 7 is the major number of loop devices and 259 that of extended block devices,
    // which partitions may use.
    const quint64 loop = makedev(7, 0), loopPart = makedev(259, 0);
    devices.AddDisk(loop, 16 << 20, path);
    // Start and length are given in bytes and match the first partition of the image: sector 2048,
    // 4096 sectors.
    devices.AddPartition(loopPart, loop, 2048 * 512, 4096 * 512);
    Platform::MountEntry mount;
    // The mount table speaks of device numbers, not paths: major 259 ties the mount to loopPart
    // and through it to the disk whose image is open. The mounted partition is thus enough to
    // refuse a write to the disk's table.
    mount.major = 259;
    mount.mountPoint = QStringLiteral("/media/stick");
    devices.mountTable.append(mount);

    CPartMan* writer = device->GetPartMan();
    int error = 0;
    EXPECT_EQ(writer->SetActivePartition(PartitionAt(device, 2048), &error), KernelErrorDeviceLocked);
    EXPECT_TRUE(writer->GetLastMessage().contains(QStringLiteral("/media/stick")))
        << writer->GetLastMessage().toStdString();
    EXPECT_NE(error, 0);
    // The refused attempt is recorded all the same, but with nothing to undo.
    EXPECT_TRUE(writer->GetRestorePoints().last().undo.isEmpty());
    EXPECT_TRUE(Bytes(path) == original);

    // Unmounted, the same change goes through.
    devices.mountTable.clear();
    EXPECT_EQ(writer->SetActivePartition(PartitionAt(device, 2048), &error), KernelErrorValid);
}

namespace {

// An image whose extended partition's chain is bent by the case.
QByteArray BentChain(const std::function<void(QByteArray&)>& bend)
{
    // 8 MiB are 16384 sectors. The extended partition covers 2048 to 10239, and its first record,
    // in sector 2048, describes a logical partition at 2048 + 64 = 2112.
    QByteArray disk(8 << 20, '\0');
    PutSignature(disk, 0);
    PutMbrEntry(disk, 0, 0, 0x05, 2048, 8192);
    PutSignature(disk, 2048);
    PutMbrEntry(disk, 2048, 0, 0x83, 64, 1000);
    // A link counts from the start of the extended partition, not from the record that holds it:
    // 2048 + 2048 leads to the second record in sector 4096. That record's own partition starts at
    // 4096 + 64 = 4160.
    PutMbrEntry(disk, 2048, 1, 0x05, 2048, 2048);
    PutSignature(disk, 4096);
    PutMbrEntry(disk, 4096, 0, 0x83, 64, 1000);
    // Runs last, so a case can overwrite any part of the sound chain.
    bend(disk);
    return disk;
}

} // namespace

// Chains that loop or lead outside the extended partition or the disk end in
// an error, and nothing is written.
TEST(PartitionWriterChain, BrokenChainsEndWithAnError)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> bend;
        int expected;
    } cases[] = {
        {"sound", [](QByteArray&) {}, KernelErrorValid},
        {"third record links back to the second", [](QByteArray& d) {
             // The second record now links to 2048 + 4096 = 6144, and the third, placed there,
             // links to 2048 + 2048 = 4096 again. The chain goes round between these two without
             // coming back to the first record.
             PutMbrEntry(d, 4096, 1, 0x05, 4096, 2048);
             PutSignature(d, 6144);
             PutMbrEntry(d, 6144, 0, 0x83, 64, 100);
             PutMbrEntry(d, 6144, 1, 0x05, 2048, 2048);
         }, KernelErrorInvalidTableRecords},
        {"links to itself", [](QByteArray& d) { PutMbrEntry(d, 4096, 1, 0x05, 2048, 2048); }, KernelErrorInvalidTableRecords},
        {"links past the extended partition", [](QByteArray& d) { PutMbrEntry(d, 4096, 1, 0x05, 9000, 10); },
         KernelErrorOverlap},
        {"extended partition past the disk", [](QByteArray& d) {
             // The extended partition claims 100000 sectors on a disk of 16384. The link to 2048 +
             // 50000 = 52048 is therefore inside the extended partition, but past the end of the
             // disk.
             PutMbrEntry(d, 0, 0, 0x05, 2048, 100000);
             PutMbrEntry(d, 4096, 1, 0x05, 50000, 10);
         }, KernelErrorPartitionTooLarge},
        {"record without signature", [](QByteArray& d) { d[4096 * 512 + 510] = 0; }, KernelErrorNoBootSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray disk = BentChain(c.bend);
        QVector<LogicalItem> items;
        int error = 0;
        const EbrReader read = [&](quint64 sector, quint8* bytes, int*) {
            // A sector that is not wholly inside the image fails to read, so a walk that follows a
            // bad link cannot copy from beyond the buffer.
            if ((sector + 1) * 512 > quint64(disk.size()))
                return false;
            std::memcpy(bytes, disk.constData() + sector * 512, 512);
            return true;
        };
        // The length comes from the bent image, at byte 12 of the first entry, because one case
        // changes it; the start stays 2048 in all of them.
        const quint64 extendedCount = ByteReader(disk.constData() + 446, 16).LE32(12);
        EXPECT_EQ(WalkLogicalChain(2048, extendedCount, quint64(disk.size()) / 512, read, &items, &error), c.expected);
        if (c.expected == KernelErrorValid) {
            EXPECT_EQ(items.size(), 2);
        }

        // Through the writer: refused before any write.
        CRoot* root = new CRoot;
        {
            // The device has to be gone before DeleteIfIdle is asked for, which the inner block
            // sees to.
            std::unique_ptr<CDevice> device = MemoryDevice(root, disk);
            Writer writer(device.get());
            const KernelError result = writer.Run(PartManCreatePartition, [&](PartManJob* j, int* e) {
                // Sectors 7000 to 7499 lie inside the extended partition and clear of the logical
                // partitions, so the sound chain accepts them, and a refusal comes from the chain
                // and not from the place chosen.
                return writer.PlaceMbrEntry(7000, 500, kNone, 0x83, j, e);
            });
            EXPECT_EQ(result, c.expected == KernelErrorValid ? KernelErrorValid : KernelError(c.expected));
            if (c.expected != KernelErrorValid) {
                EXPECT_TRUE(HandleOf(device.get())->data == disk);
                EXPECT_TRUE(writer.GetRestorePoints().last().undo.isEmpty());
            }
        }
        ASSERT_TRUE(root->DeleteIfIdle());
    }
}

// The placement rules that refuse before writing.
TEST_F(Fixture, PlacementRefusals)
{
    const QString path = Path("disk.img");
    ASSERT_TRUE(MakeImage(path, 64, Script(QString::fromLatin1(kThreeLogicals))));
    const QByteArray original = Bytes(path);
    CDevice* device = Open(path);
    ASSERT_NE(device, nullptr);
    Writer writer(device);
    // Against a primary at 2048 to 6143 and an extended partition at 16384 to 65535: 60000 + 10000
    // runs past 65535; 4000 lies inside the primary; 16384 holds the first record; and 22528
    // follows directly on the logical partition ending at 22527, so no sector is left for a
    // record. The last case ends at 0xFFFF0000 + 0x10000 = 2^32, more than a 32-bit field holds;
    // it must report that limit although it is also far past the end of the disk.
    struct Case {
        const char* name;
        quint64 first, count;
        quint8 type;
        KernelError expected;
    } cases[] = {
        {"straddles the extended border", 60000, 10000, 0x83, KernelErrorOverlap},
        {"second extended", 70000, 1000, 0x0f, KernelErrorSecondExtended},
        {"overlaps a primary", 4000, 1000, 0x83, KernelErrorOverlap},
        {"on the first record", 16384, 1000, 0x83, KernelErrorOverlap},
        {"right after a logical, no room for its record", 22528, 1000, 0x83, KernelErrorOverlap},
        {"past 32 bits", 0xFFFF0000ull, 0x10000ull, 0x83, KernelErrorBeyondMbrLimit},
    };
    // The cases share one writer and one image. Each refusal adds a record at the end of the list,
    // so last() is the one of the current case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_EQ(writer.Run(PartManCreatePartition,
                             [&](PartManJob* j, int* e) { return Place(writer, c.first, c.count, c.type, j, e); }),
                  c.expected);
        EXPECT_TRUE(writer.GetRestorePoints().last().undo.isEmpty());
        (void)error;
    }
    // The extended partition still holds logical partitions.
    EXPECT_EQ(writer.Run(PartManDeletePartition,
                         [&](PartManJob* j, int* e) { return Remove(writer, device, 16384, j, e); }),
              KernelErrorInvalidTableRecords);
    // Nothing is rolled back in this test, so this one comparison would still show a write by any
    // of the refused steps above.
    EXPECT_TRUE(Bytes(path) == original);
}

// A disk of the system is written only under an exclusive claim of it, taken
// for the operation and given back after it; a refused claim writes nothing.
TEST(PartitionWriterClaim, DiskIsWrittenOnlyWhileClaimed)
{
    Platform::FakeFileBackend files;
    QByteArray disk(2048 * 512, '\0');
    PutSignature(disk, 0);
    // The only partition covers sectors 64 to 575 and has no active flag yet; setting it is the
    // write watched for below.
    PutMbrEntry(disk, 0, 0, 0x83, 64, 512);
    files.Add(QStringLiteral("disk0"), disk);
    const QString name = QStringLiteral("\\\\.\\PhysicalDrive0");
    // Opening the drive's device name leads to the bytes stored as disk0, so the device counts as
    // a physical drive while its content can be compared in memory.
    files.MapDeviceName(name, QStringLiteral("disk0"));
    CRoot* root = new CRoot;
    PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 2048);
    info.partitioning = PartitioningMbr;
    info.handle = new CPlatformFile(root, name, PlatformFileDevice);
    auto* device = new CDevice(root, info);
    root->AddDevice(device);
    CPartition* partition = PartitionAt(device, 64);
    ASSERT_NE(partition, nullptr);

    // Makes the lock request fail. The writer must turn that into KernelErrorDeviceLocked and
    // still pass the system's own code on through error.
    files.FailControl(Platform::FsctlLockVolume, ErrorBusy);
    int error = 0;
    EXPECT_EQ(device->GetPartMan()->SetActivePartition(partition, &error), KernelErrorDeviceLocked);
    EXPECT_EQ(error, int(ErrorBusy));
    EXPECT_TRUE(files.Find(QStringLiteral("disk0"))->data == disk);

    // A code of 0 takes the failure away, so the next lock request goes through.
    files.FailControl(Platform::FsctlLockVolume, 0);
    // Written; the reload after it may fail, as the fake system cannot describe the disk again.
    const KernelError result = device->GetPartMan()->SetActivePartition(PartitionAt(device, 64), &error);
    EXPECT_TRUE(result == KernelErrorValid || result == KernelErrorDeviceUpdate) << result;
    // Byte 446 is the first entry's flag, and 0x80 marks it active. It is checked in the stored
    // bytes because the result above may only tell of the reload.
    EXPECT_EQ(quint8(files.Find(QStringLiteral("disk0"))->data[446]), 0x80);
    const QVector<quint32>& codes = files.ControlCodes();
    // The last lock request is the one that counts, as a refused one came before it. Without any
    // unlock, lastIndexOf gives -1 and the second check fails, so a claim that was not given back
    // shows up.
    const int locked = codes.lastIndexOf(Platform::FsctlLockVolume);
    EXPECT_GE(locked, 0);
    EXPECT_GT(codes.lastIndexOf(Platform::FsctlUnlockVolume), locked);
    ASSERT_TRUE(root->DeleteIfIdle());
}
