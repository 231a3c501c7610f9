/*
 * Runs the creation job on a disk held in memory and compares what it leaves behind with the
 * source: the bytes, the checksum, the descriptor and the questions asked on the way. A test sets
 * faults or answers first, starts the job, waits through JobEvents and then reads the pieces in
 * the order they were created. Raw pieces are simply joined, while own-format pieces go back
 * through the image reader. Faults come from bad sectors in the disk, from a replaced free-space
 * query or from a file backend that fails chosen writes.
 */
#include "ImageCreateJobSupport.h"
#include "VolumeTestFakes.h"

#include "Images/CImageHandle_Varnu.h"
#include "Platform/FileSystemSpace.h"
#include "Platform/PlatformBackend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

using namespace ImageJobTest;
using namespace VolumeFakes;

namespace {

constexpr quint64 kSectors = 4096;   // 2 MiB of 512-byte sectors

class ImageCreateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        disk.image->data = MixedData(int(kSectors * 512), 7);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    QByteArray Source(quint64 first = 0, quint64 count = kSectors) const { return disk.Sectors(first, count); }

    // Fills in the arguments most tests do not vary. The description holds a line break, which the
    // descriptor test needs; the names of existing pieces raise a question unless overwriteAll is
    // set.
    QThread* Start(const QString& path, quint8 level, quint32 blockBytes, quint64 split,
                   const QString& descriptor = QString(), quint64 first = 0, quint64 count = kSectors,
                   bool overwriteAll = false, bool lock = false)
    {
        return Thread_CreateImage::Start(disk.device, path, descriptor, first, count, QStringLiteral("Test\r\nimage"),
                                         level, blockBytes, split, lock, false, false, overwriteAll);
    }

    // Every sector of an own-format image through the reader; empty when it does not open.
    static QByteArray ReadOwnImage(const QStringList& pieces)
    {
        CImageHandle_Varnu handle(nullptr, pieces, nullptr);
        QByteArray data(int(handle.GetTotalSectors() * 512), '\0');
        int error = 0;
        // The count is tested first, so an image that did not open is never read. The whole image
        // is then read in a single call.
        if (handle.GetTotalSectors() == 0 || !handle.ReadWrite(true, 0, quint32(handle.GetTotalSectors()),
                                                                data.data(), &error))
            return QByteArray();
        return data;
    }

    QTemporaryDir dir;
    Disk disk{kSectors};
    // Declared after disk, whose root it hooks, and so destroyed before it. It keeps listening
    // when a test adds another JobEvents on the same root: both record events, and as Qt calls
    // slots in the order of connection, the answer of the later one stands.
    JobEvents events{&disk.root};
};

TEST_F(ImageCreateTest, RawPiecesJoinToTheSource)
{
    struct Case {
        quint8 level;
        quint32 blockBytes;
        quint64 split;
        // The source is 2 MiB. A split of 0 becomes four blocks of 64 KiB, 256 KiB in all, and
        // gives 8 pieces. A block size of 1000 is cut to 512, the next whole sector below, so four
        // blocks are 2048 bytes and 1024 pieces result.
        int pieces;
    };
    // A split below four blocks becomes four blocks; level 10 means the raw form.
    const Case cases[] = {{0, 65536, 262144, 8}, {0, 65536, 0, 8}, {10, 65536, 0, 8}, {0, 1000, 0, 1024},
                          {0, 65536, 64 << 20, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        JobEvents run(&disk.root);
        const QString base = Path(QStringLiteral("raw%1/img").arg(n++));
        ASSERT_TRUE(run.Run(Start(base, c.level, c.blockBytes, c.split)));
        const QStringList pieces = run.CreatedPieces();
        ASSERT_EQ(pieces.size(), c.pieces);
        EXPECT_EQ(pieces.first(), base + ".001");
        // The width of 3 is a minimum: 8 gives .008, but 1024 gives .1024. Names therefore do not
        // sort in piece order, and the join relies on the order of creation.
        EXPECT_EQ(pieces.last(), base + QStringLiteral(".%1").arg(c.pieces, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(Joined(pieces), Source());
        ASSERT_NE(run.Final(), nullptr);
        EXPECT_EQ(quint32(run.Final()->checksum), Adler(Source()));
        EXPECT_EQ(run.Final()->unreadSectors, 0u);
        EXPECT_TRUE(run.Final()->path.isEmpty());
        EXPECT_TRUE(run.actions.isEmpty());
    }
}

TEST_F(ImageCreateTest, OwnFormatReadsBackVerifiesAndCarriesTheSourceChecksum)
{
    struct Case {
        quint8 level;
        quint32 blockBytes;
        quint64 split;
        quint64 first;
        quint64 count;
    };
    // 512-byte blocks give groups of 64: 4096 blocks fill 64 records exactly;
    // 4000 leave a short last group; one block larger than the source holds it all.
    const Case cases[] = {{5, 512, 65536, 0, 4096}, {1, 512, 1 << 20, 96, 4000}, {9, 1 << 20, 0, 0, 4096},
                          {5, 65536, 131072, 3, 9000}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        JobEvents run(&disk.root);
        const QString base = Path(QStringLiteral("own%1/img").arg(n++));
        ASSERT_TRUE(run.Run(Start(base, c.level, c.blockBytes, c.split, QString(), c.first, c.count)));
        // The job cuts a count that runs past the end. In the last case 9000 sectors from sector 3
        // become 4096 - 3 = 4093.
        const quint64 count = qMin(c.count, kSectors - c.first);
        const QStringList pieces = run.CreatedPieces();
        ASSERT_FALSE(pieces.isEmpty());
        // The limit covers the whole file, index and trailer included. In the last case the split
        // of 131072 is below four blocks of 64 KiB, so 262144 is the limit instead.
        for (const QString& piece : pieces)
            EXPECT_LE(QFileInfo(piece).size(), qint64(qMax<quint64>(c.split, 4ull * c.blockBytes)));
        EXPECT_EQ(ReadOwnImage(pieces), Source(c.first, count));
        ASSERT_NE(run.Final(), nullptr);
        EXPECT_EQ(quint32(run.Final()->checksum), Adler(Source(c.first, count)));
        EXPECT_EQ(CheckResult(&disk.root, Thread_CheckImage::TypeOwn, pieces), 0);
        // Mixed data shrinks: the ratio fell below 100 at some point.
        bool ratio = false;
        for (const CreateImageEvent& event : run.images)
            ratio = ratio || (event.kind == 1 && event.percent < 100);
        EXPECT_TRUE(ratio);
    }
}

TEST_F(ImageCreateTest, DescriptorListsParametersPiecesAndChecksum)
{
    const QString base = Path(QStringLiteral("img"));
    const QString descriptor = Path(QStringLiteral("img.txt"));
    ASSERT_TRUE(events.Run(Start(base, 0, 65536, 1 << 20, descriptor)));
    const QString text = QString::fromLatin1(ReadAll(descriptor));
    const quint32 adler = Adler(Source());
    // The checksum is written as its two 16-bit halves in upper-case hex, each padded to four
    // digits: 0x1419060C becomes 1419-060C.
    const QString check = QStringLiteral("%1-%2")
                              .arg(adler >> 16, 4, 16, QLatin1Char('0'))
                              .arg(adler & 0xFFFF, 4, 16, QLatin1Char('0'))
                              .toUpper();
    // The line break in the description comes out as a tab, since a real one would split the
    // entry. 65536 / 512 gives the 128 sectors per block, and 2 MiB split at 1 MiB gives the two
    // files, listed without their folder. The empty last element makes the text end in a line
    // break.
    const QStringList expected = {
        "[PARAMS]", "NAME=" + disk.device->GetDisplayName(), "BIOS=", "KERNEL=15.01.17", "DESCRIPTION=Test\timage",
        "IMAGE_TYPE=DEVICE", "BYTES_PER_SECTOR=512", "SECTORS_PER_BLOCK=128", "MEDIA_TYPE=Fixed Disk",
        "SECTORS_PER_TRACK=63", "TRACKS_PER_CYLINDER=255", "FIRST_SECTOR=0", "NUMBER_OF_SECTORS=4096",
        "COMPRESSION=0", "LOCK_SOURCE=FALSE", "[FILES]", "NUMBER_OF_FILES=2", "FILE1=img.001", "FILE2=img.002",
        "[CHECK]", check, ""};
    EXPECT_EQ(text, expected.join(QStringLiteral("\r\n")));
}

TEST_F(ImageCreateTest, IgnoredReadErrorsGoIntoTheImageAsZerosAndAreReported)
{
    // Block 8 (sectors 1024-1151) fails after other blocks have passed through
    // every buffer, so stale bytes would show.
    disk.image->badSectors = {1030, 1031, 3000};
    QByteArray expected = Source();
    for (quint64 sector : {1030, 1031, 3000})
        std::memset(expected.data() + sector * 512, 0, 512);

    for (quint8 level : {quint8(0), quint8(6)}) {
        SCOPED_TRACE(level);
        JobEvents run(&disk.root);
        run.answer = [](const ActionEvent&) { return int(Ignore); };
        const QString base = Path(QStringLiteral("gaps%1/img").arg(level));
        ASSERT_TRUE(run.Run(Start(base, level, 65536, 1 << 20, base + ".txt")));
        // Three bad sectors but two questions, as the job asks once per block: 1030 and 1031 share
        // the block from 1024, and 3000 lies in the one from 2944. The position is the block's
        // first sector, yet the unread count is 3, so the good sectors around them are still
        // saved.
        ASSERT_EQ(run.ActionCodes(), QVector<int>({SectorReadError, SectorReadError}));
        EXPECT_EQ(run.actions[0].position, 1024u);
        EXPECT_EQ(run.actions[0].count, 128);
        EXPECT_EQ(run.actions[0].error, 23);
        EXPECT_EQ(run.actions[0].allowed, Abort | Retry | Ignore | IgnoreAll);
        const QStringList pieces = run.CreatedPieces();
        const QByteArray image = level ? ReadOwnImage(pieces) : Joined(pieces);
        EXPECT_EQ(image, expected);
        ASSERT_NE(run.Final(), nullptr);
        EXPECT_EQ(run.Final()->unreadSectors, 3u);
        EXPECT_EQ(quint32(run.Final()->checksum), Adler(expected));
        // Neighbouring bad sectors are reported as one range, both here and in the descriptor,
        // where a lone sector has itself as start and end.
        EXPECT_TRUE(run.internals.contains(
            QStringLiteral("%1: sectors 1030 to 1031 could not be read; the image holds zeros there")
                .arg(disk.device->GetDisplayName())));
        const QString descriptor = QString::fromLatin1(ReadAll(base + ".txt"));
        EXPECT_TRUE(descriptor.contains("[GAPS]\r\nNUMBER_OF_RANGES=2\r\nRANGE1=1030-1031\r\nRANGE2=3000-3000\r\n"));
        if (level) {
            EXPECT_EQ(CheckResult(&disk.root, Thread_CheckImage::TypeOwn, pieces), 0);
        }
    }
}

TEST_F(ImageCreateTest, ReadErrorAnswers)
{
    disk.image->badSectors = {200, 3000};
    const QString base = Path(QStringLiteral("answers/img"));

    // Ignore All: the second failure is only a notice.
    events.answer = [](const ActionEvent&) { return int(IgnoreAll); };
    ASSERT_TRUE(events.Run(Start(base + "1", 0, 65536, 0)));
    // The second failure still sends an event, but one with no allowed answers, and its sector
    // counts as unread all the same.
    ASSERT_EQ(events.actions.size(), 2);
    EXPECT_EQ(events.actions[1].allowed, 0);
    EXPECT_EQ(events.Final()->unreadSectors, 2u);

    // Retry after the sector healed: nothing is missing.
    {
        JobEvents retry(&disk.root);
        retry.answer = [this](const ActionEvent& event) {
            // The position is the first sector of the failed block, so 128 stands for bad sector
            // 200 and anything else for 3000. The sector heals inside the handler, before the
            // answer goes back, so the next read of the block succeeds.
            disk.image->badSectors.remove(event.position == 128 ? 200 : 3000);
            return int(Retry);
        };
        ASSERT_TRUE(retry.Run(Start(base + "2", 0, 65536, 0)));
        EXPECT_EQ(retry.actions.size(), 2);
        EXPECT_EQ(Joined(retry.CreatedPieces()), Source());
        EXPECT_EQ(retry.Final()->unreadSectors, 0u);
    }

    // Abort stops, with the raw form's reader ahead of the writing too: no
    // trailer, no final event, no descriptor; the pieces stay.
    disk.image->badSectors = {3000};
    // Sector 3000 lies in block 23, and the 23 blocks before it hold 23 * 128 = 2944 sectors. The
    // raw pieces must contain exactly those, while an own-format image cut off there does not open
    // at all.
    for (quint8 level : {quint8(5), quint8(0)}) {
        SCOPED_TRACE(level);
        const QString name = base + QStringLiteral("3-%1").arg(level);
        JobEvents abort(&disk.root);
        abort.answer = [](const ActionEvent&) { return int(Abort); };
        ASSERT_TRUE(abort.Run(Start(name, level, 65536, 0, name + ".txt")));
        EXPECT_EQ(abort.Final(), nullptr);
        EXPECT_FALSE(abort.CreatedPieces().isEmpty());
        if (level)
            EXPECT_TRUE(ReadOwnImage(abort.CreatedPieces()).isEmpty());
        else
            EXPECT_EQ(Joined(abort.CreatedPieces()), Source(0, 2944)) << "the blocks before the failing one";
        EXPECT_FALSE(QFile::exists(name + ".txt"));
    }
}

TEST_F(ImageCreateTest, ExistingPiecesAskBeforeTheyAreOverwritten)
{
    const QString base = Path(QStringLiteral("img"));
    // The temporary QFile creates an empty file and closes it at once. Its size of 0 shows later
    // whether the job left it alone.
    ASSERT_TRUE(QFile(base + ".001").open(QIODevice::WriteOnly));

    // Rename asks for another name and starts that piece again.
    events.answer = [](const ActionEvent&) { return int(Rename); };
    events.rename = [this](int, const QString&) { return Path(QStringLiteral("other")); };
    ASSERT_TRUE(events.Run(Start(base, 0, 65536, 64 << 20)));
    EXPECT_EQ(events.ActionCodes(), QVector<int>({FileExists}));
    EXPECT_EQ(events.actions[0].allowed, Abort | Rename | Overwrite | OverwriteAll);
    EXPECT_EQ(events.actions[0].text, base + ".001");
    EXPECT_EQ(events.strings, QVector<int>({AnotherName}));
    EXPECT_EQ(events.CreatedPieces(), QStringList({Path(QStringLiteral("other.001"))}));
    EXPECT_EQ(ReadAll(base + ".001").size(), 0);

    // Overwrite all: no question.
    JobEvents quiet(&disk.root);
    // This run meets the same empty file. If a question were asked after all, it would land in
    // quiet.actions and fail the next line.
    ASSERT_TRUE(quiet.Run(Start(base, 0, 65536, 64 << 20, QString(), 0, kSectors, true)));
    EXPECT_TRUE(quiet.actions.isEmpty());
    EXPECT_EQ(ReadAll(base + ".001"), Source());
}

TEST_F(ImageCreateTest, FoldersAreMadeAndFailuresAsk)
{
    const QString base = Path(QStringLiteral("a/b/c/img"));
    ASSERT_TRUE(events.Run(Start(base, 0, 65536, 64 << 20)));
    EXPECT_EQ(ReadAll(base + ".001"), Source());

    // A piece name taken by a folder cannot be created: Rename goes elsewhere.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("taken.001"))));
    JobEvents create(&disk.root);
    create.answer = [](const ActionEvent&) { return int(Rename); };
    create.rename = [this](int, const QString&) { return Path(QStringLiteral("free")); };
    ASSERT_TRUE(create.Run(Start(Path(QStringLiteral("taken")), 0, 65536, 64 << 20)));
    EXPECT_EQ(create.ActionCodes(), QVector<int>({CreateFileError}));
    EXPECT_EQ(create.actions[0].allowed, Abort | Retry | Rename);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("free.001"))), Source());

    // A folder that cannot be made (a file is in the way): Abort ends the job.
    ASSERT_TRUE(QFile(Path(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    JobEvents folder(&disk.root);
    folder.answer = [](const ActionEvent&) { return int(Abort); };
    ASSERT_TRUE(folder.Run(Start(Path(QStringLiteral("file/sub/img")), 0, 65536, 0)));
    EXPECT_EQ(folder.ActionCodes(), QVector<int>({CreateFolderError}));
    // The event names the part of the path that is in the way, not the whole folder that was
    // wanted.
    EXPECT_EQ(folder.actions[0].text, Path(QStringLiteral("file")));
    EXPECT_TRUE(folder.images.isEmpty());
}

TEST_F(ImageCreateTest, DestinationSpaceCutsPiecesAndAsksForAnotherPlace)
{
    const QString full = Path(QStringLiteral("full"));
    QDir().mkpath(full);
    QDir().mkpath(Path(QStringLiteral("roomy")));
    // The replaced query holds for the whole process, so the old one must be put back before any
    // assertion can leave the test. That is why the result of Run is kept in a variable and
    // asserted after the reset. 1000 free bytes are less than one block, so the first folder is
    // given up before a piece is created in it.
    const Platform::SpaceQuery previous =
        Platform::SetFileSystemSpaceQuery([full](const QString& path, Platform::FileSystemSpace* space) {
            space->freeBytes = path.startsWith(full) ? 1000 : (1ull << 40);
            space->maxFileSize = 200000;   // like a small file-size limit
            return 0;
        });
    events.rename = [this](int, const QString&) { return Path(QStringLiteral("roomy/img")); };
    const bool ran = events.Run(Start(full + "/img", 0, 65536, 64 << 20));
    Platform::SetFileSystemSpaceQuery(previous);
    ASSERT_TRUE(ran);
    EXPECT_EQ(events.strings, QVector<int>({NextTarget}));
    const QStringList pieces = events.CreatedPieces();
    // Three blocks take 196608 bytes and a fourth would pass 200000. The 32 blocks of the source
    // thus need ten pieces of three and one of two.
    ASSERT_EQ(pieces.size(), 11);   // 3 blocks of 64 KiB fit under 200,000 bytes
    EXPECT_EQ(pieces.first(), Path(QStringLiteral("roomy/img.001")));
    for (const QString& piece : pieces)
        EXPECT_LE(QFileInfo(piece).size(), 200000);
    EXPECT_EQ(Joined(pieces), Source());
}

TEST_F(ImageCreateTest, SourceVolumesAreLockedWhileRead)
{
    auto* inside = new FakeVolumeHandle(1024 * 512);
    auto* outside = new FakeVolumeHandle(512 * 512);
    PlatformVolumeInfo info;
    info.kind = DeviceKindFixed;
    info.fileSystem = FsNtfs;
    info.sectorShift = 9;
    info.handle = inside;
    info.length = 1024 * 512;
    new TableVolume(disk.AddPartition(1024, 1024), info, {});
    info.handle = outside;
    info.length = 512 * 512;
    new TableVolume(disk.AddPartition(3584, 512), info, {});

    // The job reads sectors 0 to 2999. The first volume covers 1024 to 2047 and is locked; the
    // second starts at 3584, outside the range, and must stay untouched.
    ASSERT_TRUE(events.Run(Start(Path(QStringLiteral("img")), 0, 65536, 0, QString(), 0, 3000, false, true)));
    EXPECT_EQ(inside->lockCalls, 1);
    EXPECT_EQ(inside->unlockCalls, 1);
    EXPECT_EQ(outside->lockCalls, 0);
    EXPECT_EQ(events.locking, QVector<int>({Locked, Unlocked}));

    // A lock that fails asks; Ignore All makes the job go on unlocked.
    inside->lockSucceeds = false;
    JobEvents failing(&disk.root);
    failing.answer = [](const ActionEvent&) { return int(IgnoreAll); };
    ASSERT_TRUE(failing.Run(Start(Path(QStringLiteral("img2")), 0, 65536, 0, QString(), 0, 3000, false, true)));
    EXPECT_EQ(failing.ActionCodes(), QVector<int>({LockVolumeError}));
    EXPECT_EQ(failing.actions[0].error, 32);
    EXPECT_TRUE(failing.locking.isEmpty());
    EXPECT_NE(failing.Final(), nullptr);
}

TEST_F(ImageCreateTest, StartRefusesBadArguments)
{
    const QString path = Path(QStringLiteral("img"));
    EXPECT_EQ(Thread_CreateImage::Start(nullptr, path, {}, 0, 1, {}, 0, 512, 0, false, false, false, false), nullptr);
    // Sectors are numbered from 0, so kSectors is the first one past the end. A start there is
    // refused, while a count that runs too far from a valid start is merely cut, as the end of
    // this test shows.
    EXPECT_EQ(Start(path, 0, 512, 0, {}, kSectors, 1), nullptr);
    EXPECT_EQ(Start(path, 0, 512, 0, {}, 0, 0), nullptr);
    EXPECT_EQ(Start(QStringLiteral("relative/img"), 0, 512, 0), nullptr);
    EXPECT_EQ(Start(QString(), 0, 512, 0), nullptr);
    MemoryStorage notADevice(4096);
    EXPECT_EQ(Thread_CreateImage::Start(&notADevice, path, {}, 0, 1, {}, 0, 512, 0, false, false, false, false),
              nullptr);

    // A source that a job uses is refused.
    auto* user = new QThread;   // the root deletes its jobs
    // The device counts as used while this thread runs. After quit and wait it is free again,
    // which the last start in this test depends on.
    user->start();
    disk.root.RegisterProcessUsage(user, {disk.device});
    EXPECT_EQ(Start(path, 0, 512, 0), nullptr);
    user->quit();
    user->wait();

    // A count past the end is cut to the rest of the source.
    ASSERT_TRUE(events.Run(Start(path, 0, 65536, 0, {}, 4000, 1000)));
    // From sector 4000 there are 4096 - 4000 = 96 sectors left of the 1000 asked for.
    EXPECT_EQ(Joined(events.CreatedPieces()), Source(4000, 96));
}

} // namespace

// A raw image of raw image files: a block across the files' seam is read
// from both, and the checksum covers every byte in order. The fixture's
// checksum is a fixed value, in the final event and in the descriptor.
TEST_F(ImageCreateTest, RawImageOfImageFilesMatchesAcrossTheirSeam)
{
    const QByteArray data = MixedData(int(kSectors * 512), 11);
    // The seam is at byte 512000. Block 7 of 64 KiB runs from 458752 to 524287, so it takes 53248
    // bytes from the first file and 12288 from the second.
    const int seam = 1000 * 512;   // not on a block boundary
    const QString first = Path("src.001");
    const QString second = Path("src.002");
    for (const auto& [path, bytes] : {std::make_pair(first, data.left(seam)), std::make_pair(second, data.mid(seam))}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    CDevice* device = disk.root.OpenImageFiles(StorageKindRawImage, {first, second}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    for (quint64 split : {quint64(0), quint64(256 << 10)}) {
        SCOPED_TRACE(split);
        JobEvents run(&disk.root);
        const QString base = Path(QStringLiteral("copy%1/img").arg(split));
        ASSERT_TRUE(run.Run(Thread_CreateImage::Start(device, base, base + ".txt", 0, kSectors, QString(), 0, 65536,
                                                      split, false, false, false, false)));
        EXPECT_EQ(Joined(run.CreatedPieces()), data);
        ASSERT_NE(run.Final(), nullptr);
        EXPECT_EQ(quint32(run.Final()->checksum), Adler(data));
        // This value belongs to the data that MixedData gives for 2 MiB and seed 11. A change to
        // that function, its text or the seed changes it here and in the descriptor line below.
        EXPECT_EQ(quint32(run.Final()->checksum), 0x1419060Cu);
        EXPECT_TRUE(ReadAll(base + ".txt").endsWith("[CHECK]\r\n1419-060C\r\n"));
        EXPECT_TRUE(run.actions.isEmpty());
    }
}

namespace {

// Real files, except that writes into one piece fail in a byte range, as
// many times as asked.
class PieceFaults : public Platform::IFileBackend {
public:
    PieceFaults(const QString& piece, quint64 from, quint64 to, int failures)
        : m_real(Platform::GetFileBackend()), m_piece(piece), m_from(from), m_to(to), m_failuresLeft(failures)
    {
        // From here on files opened through the platform backend pass through this object, from
        // the job's thread too. It must therefore outlive the job, and two of them must be
        // destroyed in the reverse order of their making.
        Platform::SetFileBackend(this);
    }
    ~PieceFaults() override { Platform::SetFileBackend(m_previous); }

    Platform::IFileHandle* Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create,
                                int* error) override
    {
        Platform::IFileHandle* handle = m_real->Open(path, kind, readOnly, create, error);
        // Paths are matched by their ending, so .001 picks the first piece whatever the base name.
        // A failed open passes on as null; otherwise the wrapper owns the real handle and deletes
        // it.
        return handle && path.endsWith(m_piece) ? new Handle(this, handle) : handle;
    }
    int DeleteFile(const QString& path) override { return m_real->DeleteFile(path); }
    int GetFreeSpace(const QString& path, quint64* bytes) override { return m_real->GetFreeSpace(path, bytes); }
    void MapDeviceName(const QString& name, const QString& target) override { m_real->MapDeviceName(name, target); }

    std::atomic<int> failedWrites{0};

private:
    class Handle : public Platform::IFileHandle {
    public:
        Handle(PieceFaults* owner, Platform::IFileHandle* real) : m_owner(owner), m_real(real) {}
        ~Handle() override { delete m_real; }
        int Seek(quint64 offset) override { return m_real->Seek(offset); }
        int Tell(quint64* position) override { return m_real->Tell(position); }
        int Read(void* buffer, quint32 length, quint32* done) override { return m_real->Read(buffer, length, done); }
        int Write(const void* buffer, quint32 length, quint32* done) override
        {
            *done = 0;
            quint64 at = 0;
            m_real->Tell(&at);
            // The write covers at up to at + length and fails if that range meets the bad one.
            // With the bad byte at 886432, a write of 65536 bytes at 851968 fails, as it ends at
            // 917504. Nothing goes to the real file and its position stays, so a retry finds it as
            // it was. A negative count never reaches zero by going down.
            if (at < m_owner->m_to && m_owner->m_from < at + length && m_owner->m_failuresLeft != 0) {
                --m_owner->m_failuresLeft;
                ++m_owner->failedWrites;
                return ErrorIoDevice;
            }
            return m_real->Write(buffer, length, done);
        }
        int GetSize(quint64* size) override { return m_real->GetSize(size); }
        int SetEnd() override { return m_real->SetEnd(); }
        int Control(quint32 code, const void* in, quint32 inSize, void* out, quint32 outSize,
                    quint32* returned) override
        {
            return m_real->Control(code, in, inSize, out, outSize, returned);
        }
        int GetLayout(quint32 capacity, QVector<Platform::LayoutEntry>* entries) override
        {
            return m_real->GetLayout(capacity, entries);
        }
        int Close() override { return m_real->Close(); }
        int NativeDescriptor() const override { return m_real->NativeDescriptor(); }

    private:
        PieceFaults* m_owner;
        Platform::IFileHandle* m_real;
    };

    Platform::IFileBackend* m_real;
    // Initialised from m_real, which must stay declared before it, because members are set up in
    // the order of declaration.
    Platform::IFileBackend* m_previous = m_real;
    QString m_piece;
    quint64 m_from, m_to;
    std::atomic<int> m_failuresLeft;   // negative: no end
};

} // namespace

// A block goes into its piece in parts; a part that cannot be written asks,
// naming the block. Retry writes on and the image comes out whole; Abort stops
// with no final event, in the first piece as in a later one.
TEST_F(ImageCreateTest, PieceWriteFaultsAskAndRetryWritesOn)
{
    const QByteArray data = MixedData(int(kSectors * 512), 13);
    const QString source = Path("src.raw");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    }
    CDevice* device = disk.root.OpenImageFiles(StorageKindRawImage, {source}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    constexpr quint64 kBlock = 256 << 10;
    constexpr quint64 kOnePiece = 64 << 20;
    struct Case {
        const char* piece;
        quint64 badBlock;   // in the piece
        quint64 split;
        int answer;
    };
    // The third case asks for pieces of two blocks, but less than four blocks becomes four. The
    // eight blocks of the source then fill two pieces, and block 0 of .002 is the fifth block of
    // the source.
    const Case cases[] = {{".001", 3, kOnePiece, Retry}, {".001", 3, kOnePiece, Abort}, {".002", 0, 2 * kBlock, Abort}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Past the block's first part, so that parts before it went in.
        const quint64 bad = c.badBlock * kBlock + 100000;
        // For Retry one write fails and the next try goes through. For Abort the fault never ends,
        // so the job cannot finish by trying again on its own. Block 3 puts the bad byte at 786432
        // + 100000 = 886432.
        PieceFaults faults(c.piece, bad, bad + 1, c.answer == Retry ? 1 : -1);
        JobEvents run(&disk.root);
        const int answer = c.answer;
        run.answer = [answer](const ActionEvent&) { return answer; };
        const QString base = Path(QStringLiteral("faults%1/img").arg(n++));
        ASSERT_TRUE(run.Run(Thread_CreateImage::Start(device, base, QString(), 0, kSectors, QString(), 0,
                                                      quint32(kBlock), c.split, false, false, false, false)));
        EXPECT_GT(faults.failedWrites, 0);
        ASSERT_EQ(run.ActionCodes(), QVector<int>{WriteFileError});
        // Position and count are in bytes within the piece and name the whole block, not the part
        // that failed; read errors use sectors of the source instead.
        EXPECT_EQ(run.actions[0].position, c.badBlock * kBlock);
        EXPECT_EQ(run.actions[0].count, int(kBlock));
        if (c.answer == Abort) {
            EXPECT_EQ(run.Final(), nullptr);
            continue;
        }
        // Exactly one failure shows that the retried write reached the file, and the joined pieces
        // show that no part was lost or written twice.
        EXPECT_EQ(faults.failedWrites, 1);
        EXPECT_EQ(Joined(run.CreatedPieces()), data);
        ASSERT_NE(run.Final(), nullptr);
        EXPECT_EQ(quint32(run.Final()->checksum), Adler(data));
    }
}
