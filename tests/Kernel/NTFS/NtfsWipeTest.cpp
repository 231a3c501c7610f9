// The NTFS wipe and the edited boot record, on the scan image (deleted files
// and folders) made by tests/fixtures/make_ntfs_fixtures.sh, with ntfsfix,
// ntfsundelete, fls and icat as ground truth on the wiped copy.

#include "../DiscoveryTestSupport.h"
#include "../MemoryPlatformFile.h"
#include "../NtfsTestSupport.h"
#include "../TestJob.h"
#include "TestUtil.h"

#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsFileRecord.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace NtfsTest;

namespace {

constexpr int kCluster = 4096;
constexpr int kRecord = 1024;

struct Geometry {
    qint64 mft = 0;
    qint64 mirror = 0;
};

Geometry GeometryOf(const QByteArray& image)
{
    const ByteReader r(image.constData(), size_t(image.size()));
    return {qint64(r.LE64(0x30)) * kCluster, qint64(r.LE64(0x38)) * kCluster};
}

// Sets the dirty bit of $VOLUME_INFORMATION in record 3, through its fixups.
bool MarkDirty(QByteArray* image)
{
    const qint64 at = GeometryOf(*image).mft + 3 * kRecord;
    QByteArray record = image->mid(int(at), kRecord);
    const ByteReader r(record.constData(), kRecord);
    NTFS_ApplyFixups(record.data(), kRecord, r.LE16(NtfsRecordHeader::UsaOffset), r.LE16(NtfsRecordHeader::UsaCount));
    for (quint32 a = r.LE16(NtfsRecordHeader::FirstAttribute); a + 8 <= kRecord && r.LE32(a) != kNtfsEndMarker;
         a += r.LE32(a + 4)) {
        if (r.LE32(a + 4) == 0)
            return false;
        if (r.LE32(a) == 0x70) {
            record[int(a + r.LE16(a + 0x14) + 0x0A)] = char(record[int(a + r.LE16(a + 0x14) + 0x0A)] | 1);
            NTFS_ProtectRecord(record.data(), kRecord, r.LE16(NtfsRecordHeader::UsaOffset),
                               r.LE16(NtfsRecordHeader::UsaCount));
            image->replace(int(at), kRecord, record);
            return true;
        }
    }
    return false;
}

std::string Md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toStdString();
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
}

// Live files by path ("keep/live.txt") with their inode for icat.
QMap<QString, QString> LiveFiles(const QString& image)
{
    QMap<QString, QString> files;
    const QRegularExpression re(QStringLiteral("^r/r (\\d+-128-\\d+):\\t(.*)$"));
    for (const QString& line : RunText(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), image})
                                   .split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch() && !m.captured(2).startsWith(QLatin1Char('$')))
            files.insert(m.captured(2), m.captured(1));
    }
    return files;
}

// The handle of a file system the system has mounted: it reads, and it
// cannot be locked.
class MountedFile : public MemoryPlatformFile {
public:
    bool Transfer(bool read, quint64 offset, quint32 length, void* buffer) override
    {
        return read ? Read(offset, length, buffer) : Write(offset, length, buffer);
    }
    bool LockVolume() override { return false; }
};

// Output of a tool whatever its exit code.
QString Output(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(FsFixtures::FindTool(tool), args);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class ReadOnlyImage : public Disk::BytesImageHandle {
public:
    using BytesImageHandle::BytesImageHandle;
    bool IsWritable() override { return false; }
};

class NtfsWipe : public ::testing::Test {
protected:
    CRoot* root = new CRoot;
    std::vector<std::unique_ptr<CDevice>> devices;
    QByteArray image;
    QVector<ActionEvent> actions;
    int answer = Abort;
    QObject context;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
        const QString path = NtfsImage(QStringLiteral("scan"));
        TOOLKIT_REQUIRE(!path.isEmpty(), "the NTFS scan image was not built");
        image = ReadImage(path);
        QObject::connect(root, &cRoot::kernelAction, &context, [this](const ActionEvent& event) {
            actions.append(event);
            *event.answer = answer;
        });
    }
    void TearDown() override
    {
        devices.clear();
        ASSERT_TRUE(root->DeleteIfIdle());
    }
    CVolumeNTFS* Mount(const QByteArray& bytes) { return MountInMemory(root, &devices, bytes, 9); }
    const QByteArray& Disk() { return Disk::HandleOf(devices.back().get())->data; }
};

QByteArray Pattern()
{
    QByteArray pattern(kCluster, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = "wipe-pattern/"[i % 13];
    return pattern;
}

} // namespace

// A full wipe of a copy: the free clusters (all but the volume's last) hold the
// pattern, the records of deleted files keep their header and end at their
// first attribute, the mirror matches $MFT, live files read as before, and the
// checkers find the volume clean with nothing left to undelete.
TEST_F(NtfsWipe, FullWipeLeavesLiveFilesAndCheckersIntact)
{
    TOOLKIT_REQUIRE_TOOL("ntfsfix", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfsundelete", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = WriteFile(dir, QStringLiteral("before.img"), image);
    const QMap<QString, QString> live = LiveFiles(before);
    ASSERT_TRUE(live.contains(QStringLiteral("keep/live.txt")));
    ASSERT_TRUE(RunText(QStringLiteral("ntfsundelete"), {QStringLiteral("-s"), before})
                    .contains(QStringLiteral("recoverable content: 5")));

    CVolumeNTFS* volume = Mount(image);
    ASSERT_NE(volume, nullptr);
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    QVector<bool> wasFree(int(last + 1));
    for (quint64 c = 0; c <= last; ++c)
        wasFree[int(c)] = volume->IsClusterFree(c);
    const qint64 records = volume->GetMftRecordCount();
    const quint64 freeClusters = volume->GetFreeSpace() / kCluster;

    TestJob job(root);
    const QByteArray pattern = Pattern();
    EXPECT_EQ(volume->SetWipeParameters(&job, true, true, true), freeClusters + 2 * quint64(records));
    bool ignoreReads = false, ignoreWrites = false;
    EXPECT_TRUE(volume->WipeFreeSpace(pattern.constData(), &ignoreReads, &ignoreWrites));
    volume->ClearWipeParameters();
    EXPECT_TRUE(actions.isEmpty());
    const QByteArray wiped = Disk();
    EXPECT_EQ(pattern, Pattern()) << "the caller's pattern changed";

    for (quint64 c = 0; c <= last; ++c) {
        const QByteArray now = wiped.mid(int(c * kCluster), kCluster);
        if (wasFree[int(c)] && c < last) {
            ASSERT_EQ(now, pattern) << "free cluster " << c;
        } else if (c == last) {
            EXPECT_EQ(now, image.mid(int(c * kCluster), kCluster)) << "the last cluster was written";
        }
    }
    // Every record the bitmap calls free is now either an empty FILE record or pattern.
    const Geometry g = GeometryOf(wiped);
    int emptied = 0;
    for (qint64 i = 0; i < records; ++i) {
        QByteArray record = wiped.mid(int(g.mft + i * kRecord), kRecord);
        const ByteReader r(record.constData(), kRecord);
        if (r.LE32(0) != kNtfsFileSignature || (r.LE16(NtfsRecordHeader::Flags) & NtfsRecordHeader::InUse))
            continue;
        ASSERT_TRUE(NTFS_VerifyFixups(record.constData(), kRecord, r.LE16(NtfsRecordHeader::UsaOffset),
                                      r.LE16(NtfsRecordHeader::UsaCount)))
            << "record " << i;
        NTFS_ApplyFixups(record.data(), kRecord, r.LE16(NtfsRecordHeader::UsaOffset),
                         r.LE16(NtfsRecordHeader::UsaCount));
        const quint32 at = r.LE16(NtfsRecordHeader::FirstAttribute);
        EXPECT_EQ(r.LE32(at), kNtfsEndMarker) << "record " << i;
        EXPECT_EQ(r.LE32(NtfsRecordHeader::BytesInUse), at + 8) << "record " << i;
        ++emptied;
    }
    EXPECT_GE(emptied, 5);
    EXPECT_EQ(wiped.mid(int(g.mirror), 4 * kRecord), wiped.mid(int(g.mft), 4 * kRecord));

    const QString after = WriteFile(dir, QStringLiteral("after.img"), wiped);
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("ntfsfix")), {QStringLiteral("-n"), after})
                     .isNull());
    const QString undelete = Output(QStringLiteral("ntfsundelete"), {QStringLiteral("-s"), after});
    EXPECT_TRUE(undelete.contains(QStringLiteral("recoverable content: 0"))) << undelete.toStdString();
    EXPECT_EQ(LiveFiles(after), live);
    const QString icat = FsFixtures::FindTool(QStringLiteral("icat"));
    for (auto it = live.cbegin(); it != live.cend(); ++it)
        EXPECT_EQ(Md5(FsFixtures::RunTool(icat, {after, it.value()})),
                  Md5(FsFixtures::RunTool(icat, {before, it.value()})))
            << it.key().toStdString();
}

// A volume that must not be wiped is refused before anything is written, and
// the job is told why.
TEST_F(NtfsWipe, RefusedVolumesAreNamedAndLeftUntouched)
{
    QByteArray dirty = image;
    ASSERT_TRUE(MarkDirty(&dirty));
    QByteArray damaged = image;
    const Geometry g = GeometryOf(image);
    damaged.replace(int(g.mirror), kRecord, QByteArray(kRecord, '\0'));
    struct Case {
        const char* name;
        QByteArray bytes;
        int kind; // 0 memory disk, 1 read-only disk, 2 with a platform handle not locked
        const char* reason;
    };
    const Case cases[] = {
        {"dirty", dirty, 0, "dirty"},
        {"damaged", damaged, 0, "damaged"},
        {"read-only", image, 1, "read-only"},
        {"mounted", image, 2, "mounted"},
    };
    const QByteArray pattern = Pattern();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions.clear();
        CVolumeNTFS* volume = nullptr;
        if (c.kind == 0) {
            volume = Mount(c.bytes);
        } else {
            PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 0, StorageKindRawImage);
            info.kind = DeviceKindFixed;
            info.sectorShift = info.physicalSectorShift = 9;
            Disk::BytesImageHandle* handle =
                c.kind == 1 ? new ReadOnlyImage(c.bytes, 9) : new Disk::BytesImageHandle(c.bytes, 9);
            devices.emplace_back(new CDevice(root, info, handle));
            auto* partition = new CPartition(devices.back().get(), nullptr, false, nullptr, 0, 0,
                                             quint64(c.bytes.size()) / 512, FsUnknown, false, nullptr, QString());
            devices.back()->AttachPartition(partition);
            PlatformVolumeInfo record;
            record.fileSystem = FsNtfs;
            record.sectorShift = 9;
            record.length = quint64(c.bytes.size());
            if (c.kind == 2) {
                auto* file = new MountedFile;
                file->data = c.bytes;
                file->exists = file->open = true;
                file->SetWritable(true);
                record.handle = file;
            }
            volume = dynamic_cast<CVolumeNTFS*>(partition->RecognizeVolume(&record, FsUnallocated));
        }
        ASSERT_NE(volume, nullptr);
        TestJob job(root);
        EXPECT_EQ(volume->SetWipeParameters(&job, true, true, true), 0u);
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0].code, int(WipeError));
        EXPECT_EQ(actions[0].allowed, int(Abort));
        EXPECT_TRUE(actions[0].text.contains(QLatin1String(c.reason))) << actions[0].text.toStdString();
        bool ignoreReads = false, ignoreWrites = false;
        EXPECT_FALSE(volume->WipeFreeSpace(pattern.constData(), &ignoreReads, &ignoreWrites));
        EXPECT_EQ(Disk(), c.bytes);
    }
}

// An unreadable record asks the job; after Ignore All the records that
// follow unread come as notices and are skipped, and the wipe still completes.
TEST_F(NtfsWipe, UnreadableRecordsAreAskedOnceThenNoticed)
{
    CVolumeNTFS* volume = Mount(image);
    ASSERT_NE(volume, nullptr);
    const Geometry g = GeometryOf(image);
    Disk::HandleOf(devices.back().get())->bad = {quint64(g.mft + 40 * kRecord) / 512,
                                                 quint64(g.mft + 45 * kRecord) / 512};
    TestJob job(root);
    ASSERT_GT(volume->SetWipeParameters(&job, false, true, false), 0u);
    answer = IgnoreAll;
    bool ignoreReads = false, ignoreWrites = false;
    EXPECT_TRUE(volume->WipeFreeSpace(Pattern().constData(), &ignoreReads, &ignoreWrites));
    EXPECT_TRUE(ignoreReads);
    ASSERT_GE(actions.size(), 2);
    QSet<quint64> positions;
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].code, int(ReadFileError));
        EXPECT_EQ(actions[i].allowed, i == 0 ? int(Abort | Retry | Ignore | IgnoreAll) : 0);
        positions.insert(actions[i].position);
    }
    EXPECT_TRUE(positions.contains(40 * kRecord));
    EXPECT_TRUE(positions.contains(45 * kRecord));
}

// The slack pass reaches the data of live files: stale bytes planted past
// the data in the last cluster of a fragmented file take the pattern, and the
// file reads as before.
TEST_F(NtfsWipe, SlackPassWipesPastTheDataOfLiveFiles)
{
    const QString path = NtfsImage(QStringLiteral("data"));
    TOOLKIT_REQUIRE(!path.isEmpty(), "the NTFS data image was not built");
    QByteArray bytes = ReadImage(path);
    auto find = [](CEntry* at, const QString& names) {
        for (const QString& name : names.split(QLatin1Char('/'))) {
            auto* ntfs = dynamic_cast<CEntryNTFS*>(at);
            if (ntfs)
                ntfs->GetChildCount();
            at = ntfs ? ntfs->FindChildByName(name, 0, 0) : nullptr;
        }
        return at;
    };
    CEntry* probe = find(Mount(bytes)->GetRootEntry(), QStringLiteral("f/frag"));
    ASSERT_NE(probe, nullptr);
    auto* handle = dynamic_cast<CEntryHandleNTFS*>(probe->GetHandle());
    ASSERT_NE(handle, nullptr);
    QVector<quint64> starts, counts;
    handle->GetRuns(&starts, &counts);
    const qint64 size = handle->GetAttributeDataSize();
    ASSERT_FALSE(starts.isEmpty());
    ASSERT_NE(size % kCluster, 0);
    const int from = int((starts.last() + counts.last() - 1) * kCluster + size % kCluster);
    const int length = int(kCluster - size % kCluster);
    bytes.replace(from, length, QByteArray(length, '\xEE'));
    const QByteArray data = ReadImage(path).mid(int(starts.last() + counts.last() - 1) * kCluster,
                                                int(size % kCluster));

    CVolumeNTFS* volume = Mount(bytes);
    TestJob job(root);
    ASSERT_GT(volume->SetWipeParameters(&job, false, false, true), 0u);
    bool ignoreReads = false, ignoreWrites = false;
    EXPECT_TRUE(volume->WipeFreeSpace(Pattern().constData(), &ignoreReads, &ignoreWrites));
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(Disk().mid(from, length), Pattern().left(length));
    EXPECT_EQ(Disk().mid(from - int(size % kCluster), int(size % kCluster)), data);
}

// The edited boot record is what the mount sees, and what the volume's own
// sector reads give; the disk keeps what it held.
TEST_F(NtfsWipe, EditedBootRecordOverlaysTheView)
{
    CVolumeNTFS* volume = Mount(image);
    ASSERT_NE(volume, nullptr);
    QByteArray edited = image.left(512);
    FsBytes::PutLE(edited, 0x48, 0x1122334455667788ull, 8);
    EXPECT_TRUE(volume->WriteBootRecord(edited.constData(), 512));
    EXPECT_EQ(volume->GetBootInfo().Serial(), 0x1122334455667788ull);
    EXPECT_FALSE(volume->IsDamaged());
    QByteArray seen(512, '\0');
    int error = 0;
    ASSERT_TRUE(volume->ReadSectors(0, 1, seen.data(), &error));
    EXPECT_EQ(seen, edited);
    EXPECT_EQ(Disk(), image);
}
