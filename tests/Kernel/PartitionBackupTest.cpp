// The partition backup file on sfdisk and sgdisk images: what one session
// saves, the next loads and rolls back record by record to byte-for-byte
// copies of the image; files of another disk, of a disk changed since and
// damaged files are refused, and a failed save keeps the old file.

#include "DiscoveryTestSupport.h"

#include "CPartMan.h"
#include "Core/CBlockStream.h"
#include "KernelTexts.h"
#include "Structures/ByteReader.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Disk;

namespace {

QByteArray RunTool(const char* tool, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(FsFixtures::FindTool(QString::fromLatin1(tool)), args);
    if (!process.waitForStarted(5000))
        return QByteArray();
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool MbrImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20))
        return false;
    file.close();
    return !RunTool("sfdisk", {"-q", path},
                    "label: dos\nlabel-id: 0x1234abcd\n\nstart=2048, size=8192, type=83\n"
                    "start=20480, size=4096, type=7\n")
                .isNull();
}

// A backup file taken apart: the 49 header bytes and the stream's bytes.
struct Unpacked {
    QByteArray header;
    QByteArray body;
};

bool Unpack(const QByteArray& file, Unpacked* out)
{
    out->header = file.left(49);
    out->body.clear();
    int at = 49;
    while (at < file.size()) {
        CBlockStream::BlockHeader block;
        if (file.size() - at < 12 || !CBlockStream::ParseBlockHeader(file.constData() + at, &block))
            return false;
        QByteArray data(int(block.dataLength), '\0');
        if (!CBlockStream::DecodeBlockPayload(block, file.constData() + at + 12, data.data()))
            return false;
        out->body += data;
        at += 12 + int(block.PayloadLength());
    }
    return true;
}

QByteArray Pack(const Unpacked& parts)
{
    return parts.header + CBlockStream::EncodeBlock(parts.body.constData(), quint32(parts.body.size()));
}

CPartition* At(CDevice* device, quint64 first)
{
    return dynamic_cast<CPartition*>(device->FindPartition(first, true));
}

struct PartitionBackup : ::testing::Test {
    QTemporaryDir dir;
    CRoot* root = new CRoot;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    }
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
    static CDevice* Open(CRoot* in, const QString& path)
    {
        return in->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

// One session changes the disk four times and saves; the next loads the file,
// saves it again to the same bytes, keeps a change of its own that the file
// does not hold, and rolls back to every restore point, each giving the image
// as it was then. A GPT that sgdisk changed in between is not taken.
TEST_F(PartitionBackup, RoundTripAndRollbackToEveryRestorePoint)
{
    const QString image = Path("disk.img"), backup = Path("disk.bkp"), again = Path("again.bkp");
    ASSERT_TRUE(MbrImage(image));
    QVector<QByteArray> snapshots{Bytes(image)};
    {
        CRoot* first = new CRoot;
        CDevice* device = Open(first, image);
        ASSERT_NE(device, nullptr);
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        ASSERT_EQ(writer->CreatePartition(12288, 4096, 0x82, true, nullptr, &error), KernelErrorValid);
        snapshots << Bytes(image);
        ASSERT_EQ(writer->ResizePartition(At(device, 20480), 20480, 10240, 0, false, nullptr, &error),
                  KernelErrorValid);
        snapshots << Bytes(image);
        ASSERT_EQ(writer->ConvertToGPT(&error), KernelErrorValid) << writer->GetLastMessage().toStdString();
        snapshots << Bytes(image);
        ASSERT_EQ(writer->CreatePartition(40960, 2048, 0x07, false, nullptr, &error), KernelErrorValid);
        snapshots << Bytes(image);
        ASSERT_EQ(writer->SaveBackup(backup, QStringLiteral("first session"), QByteArray("tag"), &error),
                  KernelErrorValid);
        EXPECT_FALSE(QFile::exists(backup + QStringLiteral(".new")));
        ASSERT_TRUE(first->DeleteIfIdle());
    }

    CDevice* device = Open(root, image);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    QString comment, version;
    QByteArray client;

    ASSERT_FALSE(RunTool("sgdisk", {"-c", "1:renamed", image}).isNull());
    EXPECT_EQ(writer->LoadBackup(backup, &comment, &version, &client, &error), KernelErrorChangedSince);
    EXPECT_TRUE(writer->GetRestorePoints().isEmpty());
    ASSERT_TRUE(Put(image, snapshots.last()));

    ASSERT_EQ(writer->LoadBackup(backup, &comment, &version, &client, &error), KernelErrorValid);
    EXPECT_EQ(comment, QStringLiteral("first session"));
    EXPECT_EQ(version, GetKernelVersion());
    EXPECT_EQ(client, QByteArray("tag"));
    ASSERT_EQ(writer->GetRestorePoints().size(), 4);
    ASSERT_EQ(writer->SaveBackup(again, QStringLiteral("first session"), QByteArray("tag"), &error),
              KernelErrorValid);
    EXPECT_TRUE(Bytes(again) == Bytes(backup));

    // A change of this session, then the file again: nothing is dropped.
    int reload = 0;
    ASSERT_TRUE(device->Reload(&reload));
    ASSERT_EQ(writer->CreatePartition(45056, 2048, 0x07, false, nullptr, &error), KernelErrorValid);
    snapshots << Bytes(image);
    ASSERT_EQ(writer->LoadBackup(backup, nullptr, nullptr, nullptr, &error), KernelErrorValid);
    ASSERT_EQ(writer->GetRestorePoints().size(), 5);
    EXPECT_EQ(writer->GetRestorePoints().last().kind, PartManCreatePartition);

    for (int index = 4; index >= 0; --index) {
        ASSERT_EQ(writer->Rollback(unsigned(index), &error), KernelErrorValid)
            << index << " " << writer->GetLastMessage().toStdString();
        EXPECT_TRUE(Bytes(image) == snapshots[index]) << "restore point " << index;
    }
}

// Files that are not taken, each by its own code; the writer's records stay.
TEST_F(PartitionBackup, DamagedAndForeignFilesAreRefused)
{
    const QString image = Path("disk.img"), backup = Path("disk.bkp");
    ASSERT_TRUE(MbrImage(image));
    CDevice* device = Open(root, image);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(writer->SetActivePartition(At(device, 2048), &error), KernelErrorValid);
    ASSERT_EQ(writer->SaveBackup(backup, QString(), QByteArray(), &error), KernelErrorValid);
    Unpacked good;
    ASSERT_TRUE(Unpack(Bytes(backup), &good));
    ASSERT_TRUE(good.body.endsWith("CMPT"));
    EXPECT_FALSE(good.body.contains("CLNT"));
    const int job = good.body.indexOf("JOB");
    ASSERT_GE(job, 0);
    const int hash = good.body.indexOf("DHSH");
    ASSERT_GT(hash, job);

    struct Case {
        const char* name;
        std::function<QByteArray(Unpacked)> make;
        KernelError expected;
    };
    const Case cases[] = {
        {"other sector count",
         [](Unpacked p) {
             ByteWriter(&p.header).PutLE64(41, 65536 + 1);
             return Pack(p);
         },
         KernelErrorFileDeviceMismatch},
        {"4096-byte sectors",
         [](Unpacked p) {
             ByteWriter(&p.header).PutLE32(37, 4096);
             return Pack(p);
         },
         KernelErrorFileDeviceMismatch},
        {"a text file", [](Unpacked) { return QByteArray("just some text\n"); }, KernelErrorFileFormat},
        {"no end mark", [](Unpacked p) { return Pack({p.header, p.body.left(p.body.size() - 4)}); },
         KernelErrorFileRead},
        {"damaged block",
         [](Unpacked p) {
             QByteArray bytes = Pack(p);
             bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x5A);
             return bytes;
         },
         KernelErrorFileRead},
        {"undo run cut short",
         [job](Unpacked p) {
             ByteWriter(p.body.data() + job + 64, 4).PutLE32(0, 0x10000);
             return Pack(p);
         },
         KernelErrorFileFormat},
        {"no disk hash",
         [hash](Unpacked p) {
             p.body.remove(hash, 4 + 4 + 32);
             return Pack(p);
         },
         KernelErrorFileFormat},
        {"disk hash of other bytes",
         [hash](Unpacked p) {
             p.body[hash + 8] = char(p.body[hash + 8] ^ 1);
             return Pack(p);
         },
         KernelErrorChangedSince},
        {"a run in the middle of the data",
         [job](Unpacked p) {
             // One more record that would put 64 KiB back at 8 MiB.
             QByteArray run(12, '\0');
             ByteWriter(&run).PutLE32(0, 0x10000);
             ByteWriter(&run).PutLE64(4, 8 << 20);
             run += QByteArray(0x10000, 'x');
             QByteArray head = p.body.mid(job, 64);
             ByteWriter(&head).PutLE32(60, quint32(run.size()));
             QByteArray record = head + run + "WRTN";
             QByteArray length(4, '\0');
             ByteWriter(&length).PutLE32(0, quint32(run.size()));
             p.body.insert(job, record + length + run);
             return Pack(p);
         },
         KernelErrorFileFormat},
    };
    for (const Case& c : cases) {
        const QString path = Path("case.bkp");
        ASSERT_TRUE(Put(path, c.make(good))) << c.name;
        EXPECT_EQ(writer->LoadBackup(path, nullptr, nullptr, nullptr, &error), c.expected) << c.name;
        EXPECT_EQ(writer->GetRestorePoints().size(), 1) << c.name;
        if (c.expected == KernelErrorFileDeviceMismatch || c.expected == KernelErrorFileFormat) {
            // Saving over such a file is refused the same way and leaves it.
            const QByteArray before = Bytes(path);
            EXPECT_EQ(writer->SaveBackup(path, QString(), QByteArray(), &error), c.expected) << c.name;
            EXPECT_TRUE(Bytes(path) == before) << c.name;
        }
    }
    EXPECT_EQ(writer->LoadBackup(Path("missing.bkp"), nullptr, nullptr, nullptr, &error), KernelErrorFileRead);
    EXPECT_FALSE(GetKernelErrorText(KernelErrorChangedSince, 0).isEmpty());
}

// A save that fails keeps the file it would have replaced; an empty path is
// refused without forgetting the restore points.
TEST_F(PartitionBackup, FailedSaveKeepsTheOldFile)
{
    const QString image = Path("disk.img"), backup = Path("disk.bkp");
    ASSERT_TRUE(MbrImage(image));
    CDevice* device = Open(root, image);
    ASSERT_NE(device, nullptr);
    CPartMan* writer = device->GetPartMan();
    int error = 0;
    ASSERT_EQ(writer->SaveBackup(backup, QString(), QByteArray(), &error), KernelErrorValid);
    const QByteArray empty = Bytes(backup);
    ASSERT_EQ(writer->SetActivePartition(At(device, 2048), &error), KernelErrorValid);

    // The new file cannot be made where it is written first.
    ASSERT_TRUE(QDir().mkdir(backup + QStringLiteral(".new")));
    EXPECT_EQ(writer->SaveBackup(backup, QString(), QByteArray(), &error), KernelErrorFileWrite);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(Bytes(backup) == empty);
    ASSERT_TRUE(QDir().rmdir(backup + QStringLiteral(".new")));

    EXPECT_EQ(writer->SaveBackup(QString(), QString(), QByteArray(), &error), KernelErrorInvalidParameter);
    EXPECT_EQ(writer->GetRestorePoints().size(), 1);
    ASSERT_EQ(writer->SaveBackup(backup, QString(), QByteArray(), &error), KernelErrorValid);
    EXPECT_FALSE(Bytes(backup) == empty);

    // A file without records loads as an empty list, next to the record made since.
    ASSERT_TRUE(Put(Path("empty.bkp"), empty));
    EXPECT_EQ(writer->LoadBackup(Path("empty.bkp"), nullptr, nullptr, nullptr, &error), KernelErrorValid);
    EXPECT_EQ(writer->GetRestorePoints().size(), 1);
}

// Two images of one size carry the same identity texts: the hash of the
// sectors the records cover keeps one's file from being taken by the other.
TEST_F(PartitionBackup, FileOfAnotherImageOfTheSameSizeIsNotTaken)
{
    const QString one = Path("one.img"), other = Path("other.img"), backup = Path("one.bkp");
    ASSERT_TRUE(MbrImage(one));
    ASSERT_TRUE(MbrImage(other));
    ASSERT_FALSE(RunTool("sfdisk", {"-q", "--part-type", other, "2", "c"}).isNull());
    CDevice* first = Open(root, one);
    CDevice* second = Open(root, other);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    int error = 0;
    ASSERT_EQ(first->GetPartMan()->SetActivePartition(At(first, 20480), &error), KernelErrorValid);
    ASSERT_EQ(first->GetPartMan()->SaveBackup(backup, QString(), QByteArray(), &error), KernelErrorValid);
    const QByteArray before = Bytes(other);
    const KernelError loaded = second->GetPartMan()->LoadBackup(backup, nullptr, nullptr, nullptr, &error);
    EXPECT_TRUE(loaded == KernelErrorChangedSince || loaded == KernelErrorFileDeviceMismatch) << loaded;
    EXPECT_TRUE(second->GetPartMan()->GetRestorePoints().isEmpty());
    EXPECT_TRUE(Bytes(other) == before);
}
