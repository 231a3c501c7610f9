// The NTFS resize job on disk images that sfdisk and mkntfs made, filled with
// a generated tree through ntfs-3g: shrunk and grown, every file keeps its
// bytes (icat), the table entry is what sfdisk and mmls read, ntfsfix and
// ntfsresize find nothing wrong and the cluster count equals what ntfsresize
// makes of a copy. The file-system writes are cut after each step as a crash
// would cut them; volumes that must not be touched are refused.

#include "CDevice.h"
#include "CPartMan.h"
#include "CPartition.h"
#include "CVolume.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FileSystemFixtures.h"
#include "LoopDisk.h"
#include "NTFS/NtfsLogSynth.h"
#include "Root/CRoot.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "TestUtil.h"
#include "Thread_ResizeVolume.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include <unistd.h>

namespace {

constexpr quint64 kFirst = 2048;
constexpr quint64 kPartition = 196608;   // 96 MiB
constexpr qint64 kDisk = qint64(200) << 20;

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun Tool(const QString& name, const QStringList& args, int ms = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(FsFixtures::FindTool(name), args);
    ToolRun run;
    if (!process.waitForFinished(ms))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAll());
    return run;
}

QByteArray Content(int index, int size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 0x9E3779B9u * quint32(index + 1);
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QByteArray Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The partition rows of sfdisk's dump: start and size.
QVector<QPair<quint64, quint64>> Rows(const QString& disk)
{
    QVector<QPair<quint64, quint64>> rows;
    const QRegularExpression row(QStringLiteral("start=\\s*(\\d+), size=\\s*(\\d+)"));
    for (const QString& line : Tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), disk}).out.split('\n')) {
        const auto m = row.match(line);
        if (m.hasMatch())
            rows.append({m.captured(1).toULongLong(), m.captured(2).toULongLong()});
    }
    return rows;
}

// mmls's NTFS rows as "start+length".
QStringList MmlsRows(const QString& disk)
{
    QStringList rows;
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\S+\\s+(\\d+)\\s+\\d+\\s+(\\d+)\\s+NTFS"));
    for (const QString& line : Tool(QStringLiteral("mmls"), {disk}).out.split('\n')) {
        const auto m = row.match(line.trimmed());
        if (m.hasMatch())
            rows << QStringLiteral("%1+%2").arg(m.captured(1).toULongLong()).arg(m.captured(2).toULongLong());
    }
    return rows;
}

quint64 BootField(const QString& image, qint64 at, int offset)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at + offset))
        return 0;
    return NtfsLogSynth::Get(file.read(8), 0, 8);
}

// Clusters of the volume as its boot sector counts them.
quint64 Clusters(const QString& image, qint64 at = 0)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at))
        return 0;
    const QByteArray boot = file.read(512);
    const quint64 spc = quint8(boot[0x0D]);
    return spc ? NtfsLogSynth::Get(boot, 0x28, 8) / spc : 0;
}

struct NtfsResize : ::testing::Test {
    static QTemporaryDir* shared;
    static QString base;                   // a filled partition, alone
    static QString master;                 // a disk holding it
    static std::map<QString, QByteArray> truth;   // path -> md5
    static QString skip;                   // why the fixture is missing
    static bool noFuse;                    // this machine has no FUSE: not a fault of the machine's set-up

    QTemporaryDir dir;

    static void SetUpTestSuite()
    {
        shared = new QTemporaryDir;
        for (const char* tool : {"mkntfs", "ntfs-3g", "ntfsfix", "ntfsresize", "sfdisk", "mmls", "icat", "fls",
                                 "istat"})
            if (!TestUtil::ToolAvailable(QString::fromLatin1(tool)))
                skip = QStringLiteral("%1 is not installed (Debian packages ntfs-3g, fdisk, sleuthkit)")
                           .arg(QString::fromLatin1(tool));
        if (!skip.isEmpty())
            return;
        base = shared->filePath(QStringLiteral("part.img"));
        QFile file(base);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kPartition) * 512))
            return void(skip = QStringLiteral("no room for the fixture"));
        file.close();
        if (Tool(QStringLiteral("mkntfs"), {"-q", "-F", "-Q", "-s", "512", "-p", QString::number(kFirst), "-H", "255",
                                            "-S", "63", base})
                .code
            != 0)
            return void(skip = QStringLiteral("mkntfs failed"));
        // The tree goes in through ntfs-3g, which needs FUSE.
        const QString mount = shared->filePath(QStringLiteral("mnt"));
        QDir().mkpath(mount);
        if (!QFile::exists(QStringLiteral("/dev/fuse"))) {
            noFuse = true;
            return void(skip = QStringLiteral("no /dev/fuse here: ntfs-3g cannot mount the fixture"));
        }
        if (Tool(QStringLiteral("ntfs-3g"), {base, mount}, 30000).code != 0)
            return void(skip = QStringLiteral("ntfs-3g could not mount the fixture"));
        QDir().mkpath(mount + QStringLiteral("/docs/deep/er"));
        QDir().mkpath(mount + QStringLiteral("/media"));
        const int sizes[] = {0, 700, 5000, 200000, 3 << 20, 123457};
        int index = 0;
        for (int size : sizes) {
            for (const char* folder : {"", "docs/deep/er/", "media/"}) {
                const QString name = QStringLiteral("%1f%2.bin").arg(QString::fromLatin1(folder)).arg(index);
                QFile out(mount + '/' + name);
                const QByteArray bytes = Content(index++, size / (folder[0] ? 2 : 1));
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    skip = QStringLiteral("writing the tree failed");
                truth[name] = Md5(bytes);
            }
        }
        Tool(QStringLiteral("umount"), {mount}, 60000);
    }
    // The suite's files go with its folder, and a repeated run builds them again.
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
        base.clear();
        master.clear();
        truth.clear();
        skip.clear();
        noFuse = false;
    }
    void SetUp() override
    {
        if (noFuse)
            GTEST_SKIP() << skip.toStdString();
        TOOLKIT_REQUIRE(skip.isEmpty(), skip.toStdString());
        if (master.isEmpty()) {
            const QString made = Disk(QStringLiteral("master.img"));
            if (!made.isEmpty()) {
                master = shared->filePath(QStringLiteral("master.img"));
                QFile::rename(made, master);
            }
        }
    }

    // A disk with the filled partition at kFirst and free space after it.
    QString Disk(const QString& name, const QString& partition = base)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        // The plain one is made once and copied with its holes.
        if (master.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(kDisk))
                return QString();
            file.close();
            QProcess sfdisk;
            sfdisk.start(FsFixtures::FindTool(QStringLiteral("sfdisk")), {QStringLiteral("-q"), path});
            sfdisk.waitForStarted();
            sfdisk.write(QStringLiteral("label: dos\nunit: sectors\n\nstart=%1, size=%2, type=7\n")
                             .arg(kFirst)
                             .arg(kPartition)
                             .toUtf8());
            sfdisk.closeWriteChannel();
            if (!sfdisk.waitForFinished(30000) || sfdisk.exitCode() != 0)
                return QString();
        } else if (Tool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), master, path}).code != 0) {
            return QString();
        }
        if (!master.isEmpty() && partition == base)
            return path;
        return Dd(partition, path, 0, qint64(kFirst) * 512, qint64(kPartition) * 512) ? path : QString();
    }

    // Bytes of one file into another, holes kept.
    static bool Dd(const QString& from, const QString& to, qint64 skip, qint64 seek, qint64 count)
    {
        return Tool(QStringLiteral("dd"), {"if=" + from, "of=" + to, "bs=4M", "conv=notrunc,sparse",
                                           "iflag=skip_bytes,count_bytes", "oflag=seek_bytes",
                                           QStringLiteral("skip=%1").arg(skip), QStringLiteral("seek=%1").arg(seek),
                                           QStringLiteral("count=%1").arg(count), "status=none"})
                   .code
               == 0;
    }

    // The partition as the disk's table now gives it, alone in a file.
    QString Extract(const QString& disk, const QString& name)
    {
        const auto rows = Rows(disk);
        if (rows.size() != 1)
            return QString();
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(rows[0].second) * 512))
            return QString();
        file.close();
        return Dd(disk, path, qint64(rows[0].first) * 512, 0, qint64(rows[0].second) * 512) ? path : QString();
    }

    // Every file of the truth with the md5 icat reads now; "" when missing.
    std::map<QString, QByteArray> Md5s(const QString& disk)
    {
        std::map<QString, QByteArray> found;
        const QString offset = QString::number(kFirst);
        const ToolRun listing = Tool(QStringLiteral("fls"), {"-r", "-p", "-o", offset, disk});
        const QRegularExpression row(QStringLiteral("^r/r (\\d+)-128-\\d+:\\s+(.+)$"));
        for (const QString& line : listing.out.split('\n')) {
            const auto m = row.match(line.trimmed());
            if (!m.hasMatch() || !truth.count(m.captured(2)))
                continue;
            QProcess icat;
            icat.start(FsFixtures::FindTool(QStringLiteral("icat")), {"-o", offset, disk, m.captured(1)});
            icat.waitForFinished(60000);
            found[m.captured(2)] = Md5(icat.readAllStandardOutput());
        }
        return found;
    }

    struct Result {
        bool started = false;
        QStringList messages;
        QMutex mutex;
    };

    // Opens the disk, starts the job on the partition's volume and waits for it.
    struct Outcome {
        bool started = false;
        QStringList messages;
    };

    Outcome Resize(const QString& disk, quint64 newSectors, Thread_ResizeVolume::PlanHook hook = {})
    {
        Result result;
        auto* root = new CRoot;
        QObject::connect(
            root, &cRoot::kernelInternal, root,
            [&result](const InternalEvent& event) {
                QMutexLocker lock(&result.mutex);
                result.messages << event.text;
            },
            Qt::DirectConnection);
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, 512, 0, 0);
        EXPECT_NE(device, nullptr);
        auto* partition = device ? dynamic_cast<CPartition*>(device->FindPartition(kFirst, true)) : nullptr;
        CVolume* volume = partition ? partition->GetOwnVolume() : nullptr;
        EXPECT_NE(volume, nullptr);
        Thread_ResizeVolume::SetPlanHook(std::move(hook));
        QThread* job = volume ? Thread_ResizeVolume::Start(volume, newSectors) : nullptr;
        result.started = job != nullptr;
        if (job) {
            EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
        }
        QCoreApplication::processEvents();
        Thread_ResizeVolume::SetPlanHook({});
        EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
        QMutexLocker lock(&result.mutex);
        return {result.started, result.messages};
    }

    static quint64 Minimum(const QString& disk)
    {
        auto* root = new CRoot;
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, 512, 0, 0);
        auto* partition = device ? dynamic_cast<CPartition*>(device->FindPartition(kFirst, true)) : nullptr;
        quint64 minimum = 0, maximum = 0, growth = 0;
        if (partition && partition->GetOwnVolume())
            partition->GetOwnVolume()->GetResizeLimits(&minimum, &maximum, &growth);
        root->DeleteIfIdle();
        return minimum;
    }

    // ntfsfix and ntfsresize's check on the partition as the table gives it.
    void ExpectClean(const QString& disk)
    {
        const QString part = Extract(disk, QStringLiteral("check.img"));
        ASSERT_FALSE(part.isEmpty());
        const ToolRun fix = Tool(QStringLiteral("ntfsfix"), {"-n", part});
        EXPECT_EQ(fix.code, 0) << fix.out.toStdString();
        // A resized volume is flagged for a check, as ntfsresize leaves it: force past the flag.
        const ToolRun check = Tool(QStringLiteral("ntfsresize"), {"-f", "--check", part});
        EXPECT_EQ(check.code, 0) << check.out.toStdString();
        EXPECT_FALSE(check.out.contains(QStringLiteral("ERROR"), Qt::CaseInsensitive)) << check.out.toStdString();
        QFile::remove(part);
    }
};

QTemporaryDir* NtfsResize::shared = nullptr;
QString NtfsResize::base;
QString NtfsResize::master;
std::map<QString, QByteArray> NtfsResize::truth;
QString NtfsResize::skip;
bool NtfsResize::noFuse = false;

} // namespace

// Shrunk to a size above the minimum, to the minimum (asked below it), grown
// into the free space after it: the files keep their bytes, the entry moves
// its end only, both checkers pass and the cluster count is ntfsresize's.
TEST_F(NtfsResize, ShrinkAndGrowKeepEveryFile)
{
    const QString original = Disk(QStringLiteral("original.img"));
    ASSERT_FALSE(original.isEmpty());
    const quint64 minimum = Minimum(original);
    ASSERT_GT(minimum, 0u);
    ASSERT_LT(minimum, kPartition);
    // ntfsresize moves data to shrink further; this job never goes below what it needs.
    const ToolRun info = Tool(QStringLiteral("ntfsresize"), {"-f", "-i", base});
    const auto m = QRegularExpression(QStringLiteral("resize at (\\d+) bytes")).match(info.out);
    ASSERT_TRUE(m.hasMatch()) << info.out.toStdString();
    EXPECT_GE(minimum * 512, m.captured(1).toULongLong());

    struct Case {
        const char* name;
        quint64 asked;
        quint64 expected;
    } cases[] = {
        {"shrink", minimum + (kPartition - minimum) / 2 + 13, minimum + (kPartition - minimum) / 2 + 13},
        {"shrink below the minimum", minimum / 2, minimum},
        {"grow", kPartition + 50000 + 7, kPartition + 50000 + 7},
        // The same clusters in fewer sectors: only the boot sectors change.
        {"same cluster count", kPartition - 3, kPartition - 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString disk = Disk(QStringLiteral("disk.img"));
        const Outcome result = Resize(disk, c.asked);
        ASSERT_TRUE(result.started);
        EXPECT_TRUE(result.messages.isEmpty()) << result.messages.join('\n').toStdString();
        const auto rows = Rows(disk);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].first, kFirst);
        EXPECT_EQ(rows[0].second, c.expected);
        EXPECT_EQ(MmlsRows(disk), QStringList({QStringLiteral("%1+%2").arg(kFirst).arg(c.expected)}));
        // The spare boot sector ends the partition and counts one sector less.
        EXPECT_EQ(BootField(disk, qint64(kFirst + c.expected - 1) * 512, 0x28), c.expected - 1);
        EXPECT_EQ(BootField(disk, qint64(kFirst) * 512, 0x28), c.expected - 1);
        ExpectClean(disk);
        EXPECT_EQ(Md5s(disk), truth);

        // ntfsresize on a copy of the partition, grown as the table was.
        const QString copy = dir.filePath(QStringLiteral("copy.img"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(base, copy));
        QFile(copy).resize(qint64(qMax(c.expected, kPartition)) * 512);
        const ToolRun peer = Tool(QStringLiteral("ntfsresize"),
                              {"-f", "-f", "-s", QString::number(c.expected * 512), copy});
        ASSERT_EQ(peer.code, 0) << peer.out.toStdString();
        EXPECT_EQ(Clusters(disk, qint64(kFirst) * 512), Clusters(copy));
        QFile::remove(copy);
    }
}

// The file-system writes cut before each of their steps, as a crash would
// cut them: the partition as the table then gives it passes ntfsfix, and the
// files are all there.
TEST_F(NtfsResize, CutAtEachStepLeavesAVolumeThatMounts)
{
    const QString original = Disk(QStringLiteral("original.img"));
    ASSERT_FALSE(original.isEmpty());
    const quint64 minimum = Minimum(original);
    for (quint64 target : {minimum + 4096, kPartition + 40000}) {
        for (int cut = 0; cut <= 6; ++cut) {
            SCOPED_TRACE(QStringLiteral("%1 sectors, cut before step %2").arg(target).arg(cut).toStdString());
            const QString disk = Disk(QStringLiteral("disk.img"));
            QStringList steps;
            const Outcome result = Resize(disk, target, [cut, &steps](int step, const QString& what) {
                steps << what;
                return step != cut;
            });
            ASSERT_TRUE(result.started);
            if (cut < 6) {
                ASSERT_EQ(steps.size(), cut + 1);
            } else {
                // Nothing cut: the whole plan was written.
                EXPECT_EQ(steps, QStringList({"new $Bitmap", "check flag", "$Bitmap record", "$BadClus record",
                                              "boot sectors", "partition entry"}));
            }
            const ToolRun fix = Tool(QStringLiteral("ntfsfix"), {"-n", Extract(disk, QStringLiteral("cut.img"))});
            EXPECT_EQ(fix.code, 0) << fix.out.toStdString();
            // No step writes where a file's data lies: the cut after the
            // records and before the boot sectors stands for all of them.
            if (cut == 4) {
                EXPECT_EQ(Md5s(disk), truth);
            }
        }
    }
}

namespace {

// Sets the dirty bit of $Volume in $MFT and $MFTMirr of a partition image.
bool MarkDirty(const QString& image)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray boot = file.read(512);
    const quint64 cluster = quint64(NtfsLogSynth::Get(boot, 0x0B, 2)) * quint8(boot[0x0D]);
    for (int at : {0x30, 0x38}) {
        const qint64 offset = qint64(NtfsLogSynth::Get(boot, at, 8) * cluster + 3 * 1024);
        file.seek(offset);
        QByteArray record = file.read(1024);
        quint16 flags = 0;
        NTFS_CheckMftRecord(record.data(), 1024, &flags);
        const size_t info = NTFS_FindAttribute(record.constData(), 1024, NtfsVolumeInformation, nullptr, 0, 0xFFFF);
        if (!info)
            return false;
        const int value = int(info + NtfsLogSynth::Get(record, int(info + 0x14), 2));
        record[value + 10] = char(record[value + 10] | 1);
        NTFS_ProtectRecord(record.data(), 1024, quint16(NtfsLogSynth::Get(record, 4, 2)),
                           quint16(NtfsLogSynth::Get(record, 6, 2)));
        file.seek(offset);
        file.write(record);
    }
    return true;
}

} // namespace

// Volumes another system would replay, resume or check first are refused at
// the start with a message, and nothing is written; a hibernation file that
// holds no live image, and a log whose restart area says clean, are no reason.
TEST_F(NtfsResize, RefusesVolumesThatAreNotCleanlyShutDown)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& part)> make;
        const char* message;   // empty: accepted
    };
    auto hiberfile = [this](const QByteArray& head) {
        return [this, head](const QString& part) {
            const QString mount = dir.filePath(QStringLiteral("mnt"));
            QDir().mkpath(mount);
            if (Tool(QStringLiteral("ntfs-3g"), {part, mount}, 30000).code != 0)
                return false;
            QFile out(mount + QStringLiteral("/hiberfil.sys"));
            const bool ok = out.open(QIODevice::WriteOnly) && out.write(head + QByteArray(8192, '\0')) > 0;
            out.close();
            Tool(QStringLiteral("umount"), {mount}, 60000);
            return ok;
        };
    };
    auto log = [](bool clean) {
        return [clean](const QString& part) {
            const QVector<qint64> clusters = NtfsLogSynth::IstatClusters(FsFixtures::FindTool(QStringLiteral("istat")),
                                                                         part, 2, QStringLiteral("$DATA (128-1)"));
            if (clusters.size() < 2)
                return false;
            NtfsLogSynth::Restart restart;
            restart.fileSize = quint64(clusters.size()) * 4096;
            QByteArray page = NtfsLogSynth::RestartPage(restart);
            if (clean)
                page[0x30 + 0x0E] = 0x02;
            QFile file(part);
            return file.open(QIODevice::ReadWrite) && file.seek(clusters[0] * 4096) && file.write(page) == 4096
                   && file.seek(clusters[1] * 4096) && file.write(page) == 4096;
        };
    };
    const Case cases[] = {
        {"dirty", MarkDirty, "marked dirty"},
        {"hibernated", hiberfile("hibr"), "hibernated"},
        {"fast start", hiberfile("RSTR"), "hibernated"},
        {"resumed", hiberfile("wake"), ""},
        {"unclean log", log(false), "not shut down cleanly"},
        {"clean log with a client", log(true), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString part = dir.filePath(QStringLiteral("case.img"));
        QFile::remove(part);
        ASSERT_EQ(Tool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), base, part}).code, 0);
        ASSERT_TRUE(c.make(part));
        const QString disk = Disk(QStringLiteral("disk.img"), part);
        const QString before = Tool(QStringLiteral("md5sum"), {disk}).out.left(32);
        const Outcome result = Resize(disk, kPartition - 8192);
        if (c.message[0]) {
            EXPECT_FALSE(result.started);
            ASSERT_EQ(result.messages.size(), 1);
            EXPECT_TRUE(result.messages[0].contains(QString::fromLatin1(c.message)))
                << result.messages[0].toStdString();
            EXPECT_EQ(Tool(QStringLiteral("md5sum"), {disk}).out.left(32), before);
        } else {
            EXPECT_TRUE(result.started);
            EXPECT_TRUE(result.messages.isEmpty()) << result.messages.join('\n').toStdString();
            EXPECT_EQ(Rows(disk).value(0).second, kPartition - 8192);
        }
    }
}

// The job keeps its usage of the device from start to end, so the table
// change needs no gap in it, and the partition-table writer refuses other
// callers meanwhile; a resize leaves no restore point.
TEST_F(NtfsResize, HoldsTheDeviceForItsWholeRun)
{
    const QString disk = Disk(QStringLiteral("disk.img"));
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    auto* partition = dynamic_cast<CPartition*>(device->FindPartition(kFirst, true));
    ASSERT_NE(partition, nullptr);
    CPartMan* writer = device->GetPartMan();
    std::atomic<int> reached{-1};
    std::atomic<bool> go{false};
    Thread_ResizeVolume::SetPlanHook([&](int step, const QString&) {
        reached = step;
        while (step == 2 && !go)
            QThread::msleep(5);
        return true;
    });
    QThread* job = Thread_ResizeVolume::Start(partition->GetOwnVolume(), kPartition + 40000);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return reached == 2; }, 60000));
    // The table already grew under the job; its usage of the device stands.
    EXPECT_TRUE(device->IsInUse(nullptr));
    int error = 0;
    EXPECT_EQ(writer->CreatePartition(kFirst + kPartition + 60000, 4096, 0x83, false, nullptr, &error),
              KernelErrorDeviceLocked);
    EXPECT_EQ(writer->SetActivePartition(nullptr, &error), KernelErrorDeviceLocked);
    auto* grown = dynamic_cast<CPartition*>(device->FindPartition(kFirst, true));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(Thread_ResizeVolume::Start(grown->GetOwnVolume(), kPartition), nullptr);
    go = true;
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
    QCoreApplication::processEvents();
    Thread_ResizeVolume::SetPlanHook({});
    // The refused calls left their records; the resize left none.
    for (const PartManJob& record : writer->GetRestorePoints())
        EXPECT_NE(record.kind, int(PartManResizePartition));
    EXPECT_EQ(Rows(disk).value(0).second, kPartition + 40000);
    EXPECT_TRUE(TestUtil::WaitFor([device] { return !device->IsInUse(nullptr); }, 10000));
    // Free again for everyone once the job has ended.
    EXPECT_EQ(writer->CreatePartition(kFirst + kPartition + 60000, 4096, 0x83, false, nullptr, &error),
              KernelErrorValid)
        << writer->GetLastMessage().toStdString();
    EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
}

namespace {

constexpr quint64 kOtherFirst = 300000, kOtherCount = 100000;

// The disk with a second partition (ext4) after free space behind the NTFS one.
bool AddOtherPartition(const QString& disk)
{
    QProcess sfdisk;
    sfdisk.start(FsFixtures::FindTool(QStringLiteral("sfdisk")), {"-q", "--no-reread", "--append", disk});
    sfdisk.waitForStarted();
    sfdisk.write(QStringLiteral("start=%1, size=%2, type=83\n").arg(kOtherFirst).arg(kOtherCount).toUtf8());
    sfdisk.closeWriteChannel();
    if (!sfdisk.waitForFinished(30000) || sfdisk.exitCode() != 0)
        return false;
    return Tool(QStringLiteral("mkfs.ext4"), {"-q", "-F", "-E", QStringLiteral("offset=%1").arg(kOtherFirst * 512),
                                              disk, QStringLiteral("%1k").arg(kOtherCount / 2)})
               .code
           == 0;
}

// Every byte of the disk before the second partition, which its mount may change.
QByteArray BeforeOther(const QString& disk)
{
    QFile file(disk);
    return file.open(QIODevice::ReadOnly) ? file.read(qint64(kOtherFirst) * 512) : QByteArray();
}

// The second partition mounted through a loop device of its own, as the
// system mounts a partition of the disk.
struct OtherMount {
    std::unique_ptr<LoopDisk> loop;
    QString point;
    bool Mount(const QString& disk, const QString& at)
    {
        loop.reset(new LoopDisk(disk, false, 512, qint64(kOtherFirst) * 512, qint64(kOtherCount) * 512));
        point = at;
        QDir().mkpath(at);
        return loop->Attached() && Tool(QStringLiteral("mount"), {loop->Node(), at}).code == 0;
    }
    void Unmount()
    {
        if (loop && loop->Attached())
            Tool(QStringLiteral("umount"), {point});
        loop.reset();
    }
    ~OtherMount() { Unmount(); }
};

} // namespace

// Growing the volume while another partition of the disk is mounted: the
// table writer refuses the disk, and the job writes nothing at all before
// that refusal (no spare boot sector in the free space behind it). The disk
// is the loop device itself.
TEST_F(NtfsResize, GrowWhileAnotherPartitionIsMountedWritesNothing)
{
    TOOLKIT_REQUIRE(geteuid() == 0, "loop devices and mounts need root");
    const QString disk = Disk(QStringLiteral("mounted.img"));
    ASSERT_TRUE(AddOtherPartition(disk));
    const QByteArray before = BeforeOther(disk);
    OtherMount other;
    ASSERT_TRUE(other.Mount(disk, dir.filePath(QStringLiteral("other"))));
    LoopDisk whole(disk, false);
    ASSERT_TRUE(whole.Attached()) << whole.Reason();

    auto* root = new CRoot;
    QStringList messages;
    QMutex mutex;
    QObject::connect(
        root, &cRoot::kernelInternal, root,
        [&](const InternalEvent& event) {
            QMutexLocker lock(&mutex);
            messages << event.text;
        },
        Qt::DirectConnection);
    QObject::connect(
        root, &cRoot::kernelAction, root, [](ActionEvent& event) { *event.answer = Abort; }, Qt::DirectConnection);
    CDevice* device = whole.Open(root);
    ASSERT_NE(device, nullptr);
    auto* partition = dynamic_cast<CPartition*>(device->FindPartition(kFirst, true));
    ASSERT_NE(partition, nullptr);
    ASSERT_NE(partition->GetOwnVolume(), nullptr);
    QThread* job = Thread_ResizeVolume::Start(partition->GetOwnVolume(), kPartition + 40000);
    if (job) {
        EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    }
    QCoreApplication::processEvents();
    root->RemoveDevice(device);
    EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
    other.Unmount();
    whole.Detach();
    {
        QMutexLocker lock(&mutex);
        EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("is mounted on"))) << messages.join('\n').toStdString();
    }
    const QByteArray after = BeforeOther(disk);
    ASSERT_EQ(after.size(), before.size());
    for (qint64 sector = 0; sector < after.size() / 512; ++sector)
        if (after.mid(int(sector * 512), 512) != before.mid(int(sector * 512), 512)) {
            ADD_FAILURE() << "sector " << sector << " was written";
            break;
        }
    EXPECT_EQ(Rows(disk).value(0).second, kPartition);
}

// A grow whose volume cannot be locked (something mounted out of the image
// from the moment the table changed) and that the user aborts at the lock
// question changes nothing: the grown entry and its spare boot sector go back.
TEST_F(NtfsResize, AbortAtTheLockQuestionChangesNothing)
{
    TOOLKIT_REQUIRE(geteuid() == 0, "loop devices and mounts need root");
    const QString disk = Disk(QStringLiteral("abort.img"));
    ASSERT_TRUE(AddOtherPartition(disk));
    const QByteArray before = BeforeOther(disk);
    OtherMount other;
    auto* root = new CRoot;
    std::atomic<int> asked{0};
    QObject::connect(
        root, &cRoot::kernelResizeVolume, root,
        [&](const ResizeVolumeEvent& event) {
            if (event.phase == 0)
                other.Mount(disk, dir.filePath(QStringLiteral("other")));
        },
        Qt::DirectConnection);
    QObject::connect(
        root, &cRoot::kernelAction, root,
        [&](ActionEvent& event) {
            if (event.code == LockVolumeError)
                ++asked;
            other.Unmount();
            *event.answer = Abort;
        },
        Qt::DirectConnection);
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    auto* partition = dynamic_cast<CPartition*>(device->FindPartition(kFirst, true));
    ASSERT_NE(partition, nullptr);
    QThread* job = Thread_ResizeVolume::Start(partition->GetOwnVolume(), kPartition + 40000);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
    other.Unmount();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(BeforeOther(disk) == before);
    EXPECT_EQ(Rows(disk).value(0).second, kPartition);
}

namespace {

// Sets the sizes of record 6's $DATA ($Bitmap) in the volume at byte offset
// at of the disk, in $MFT and in $MFTMirr when it holds record 6; a size of
// 0 is left as it is.
bool SetBitmapSizes(const QString& disk, qint64 at, quint64 allocated, quint64 data, quint64 initialized)
{
    QFile file(disk);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(at))
        return false;
    const QByteArray boot = file.read(512);
    const quint64 cluster = NtfsLogSynth::Get(boot, 0x0B, 2) * quint8(boot[0x0D]);
    const qint8 recordField = qint8(boot[0x40]);
    const quint64 recordSize = recordField > 0 ? quint64(recordField) * cluster : quint64(1) << -recordField;
    const quint64 mirrored = qMax<quint64>(4, cluster / recordSize);
    for (int field : {0x30, 0x38}) {
        if (field == 0x38 && mirrored <= 6)
            break;
        const qint64 record = at + qint64(NtfsLogSynth::Get(boot, field, 8) * cluster + 6 * recordSize);
        if (!file.seek(record))
            return false;
        QByteArray bytes = file.read(qint64(recordSize));
        quint64 offset = NtfsLogSynth::Get(bytes, 0x14, 2);
        while (offset + 8 < quint64(bytes.size()) && NtfsLogSynth::Get(bytes, int(offset), 4) != 0x80)
            offset += NtfsLogSynth::Get(bytes, int(offset) + 4, 4);
        if (offset + 0x40 > quint64(bytes.size()) || bytes[int(offset) + 8] != 1)
            return false;
        const std::pair<int, quint64> sizes[] = {{0x28, allocated}, {0x30, data}, {0x38, initialized}};
        for (const auto& size : sizes)
            if (size.second)
                for (int i = 0; i < 8; ++i)
                    bytes[int(offset) + size.first + i] = char(size.second >> (8 * i));
        if (!file.seek(record) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

} // namespace

// A $Bitmap whose sizes do not describe the volume's clusters (2^31 bytes
// and more, or too few for them) is refused before anything is written, for
// a growth as for a shrink: the table entry keeps its size and the disk its
// bytes.
TEST_F(NtfsResize, BitmapSizesThatDisagreeWithTheVolumeAreRefused)
{
    const quint64 huge = (quint64(1) << 31) + 4096;
    const struct {
        const char* name;
        quint64 allocated, data, initialized;
    } cases[] = {{"all three at 2^31 and more", huge, huge, huge},
                 {"data and initialized sizes at 2^31 and more", 0, huge, huge},
                 {"too small for the clusters", 0, 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString disk = Disk(QStringLiteral("bitmap.img"));
        ASSERT_TRUE(SetBitmapSizes(disk, qint64(kFirst) * 512, c.allocated, c.data, c.initialized));
        const QString before = Tool(QStringLiteral("md5sum"), {disk}).out.left(32);
        for (quint64 size : {kPartition + 40000, kPartition - 8192}) {
            SCOPED_TRACE(size);
            const Outcome result = Resize(disk, size);
            EXPECT_FALSE(result.started);
            EXPECT_TRUE(result.messages.join('\n').contains(QStringLiteral("$Bitmap")))
                << result.messages.join('\n').toStdString();
            EXPECT_EQ(Tool(QStringLiteral("md5sum"), {disk}).out.left(32), before);
            EXPECT_EQ(Rows(disk).value(0).second, kPartition);
        }
    }
}
