// The ZFS volume and its entries: the committed pools mount through their
// member images into one tree whose files read back what was written; a
// damaged copy, a damaged newest transaction and bonus buffers of both
// forms; and the tree builder's linking rules on records built in code.

#include "../DiscoveryTestSupport.h"
#include "../VolumeTestFakes.h"

#include "FS/ZFS/CEntryZFS.h"
#include "FS/ZFS/CVolumeZFS.h"
#include "Schemes/ZfsPool.h"
#include "Structures/ByteReader.h"
#include "TestUtil.h"
#include "ZfsFixtureImages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Disk;

namespace {

// A pool opened from its member images, as the user opens image files.
struct OpenedPool {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    std::unique_ptr<Messages> messages;
    CVolumeZFS* volume = nullptr;
    int firstMessageOfLastMember = 0;

    // edit may change a member's bytes before it is opened.
    bool Open(const char* pool, int members, const std::function<void(int, QByteArray&)>& edit = {})
    {
        messages = std::make_unique<Messages>(root);
        for (int i = 0; i < members; ++i) {
            std::function<void(QByteArray&)> editThis;
            if (edit)
                editThis = [&edit, i](QByteArray& bytes) { edit(i, bytes); };
            const QString path = ZfsFixtures::MemberFile(dir, QString::fromLatin1(pool), i, editThis);
            if (path.isEmpty() || !OpenMember(path))
                return false;
        }
        return FindVolume();
    }
    // An image written elsewhere, opened as the only member.
    bool OpenImage(const QString& path)
    {
        messages = std::make_unique<Messages>(root);
        return OpenMember(path) && FindVolume();
    }
    bool OpenMember(const QString& path)
    {
        firstMessageOfLastMember = messages->texts.size();
        return root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    }
    bool FindVolume()
    {
        CDevice* device = ZfsFixtures::PoolDevice(root);
        if (!device || device->GetChildCount() != 1)
            return false;
        volume = dynamic_cast<CVolumeZFS*>(static_cast<CPartition*>(device->GetChild(0))->GetOwnVolume());
        return volume != nullptr;
    }
    QStringList LastMessages() const { return messages->texts.mid(firstMessageOfLastMember); }
    ~OpenedPool()
    {
        messages.reset();
        TestUtil::WaitFor([this] { return root->IsInitFinished(); });
        EXPECT_TRUE(root->DeleteIfIdle());
    }
};

CEntry* Child(CEntry* folder, const QString& name)
{
    for (int i = 0; folder && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetDisplayName() == name)
            return child;
    }
    return nullptr;
}

// "path size" lines of the whole tree below entry; folders end in "/".
void ListTree(CEntry* entry, const QString& prefix, QStringList* out)
{
    const bool folder = entry->GetAttributes() & 0x10;
    const QString path = prefix + entry->GetDisplayName() + (folder ? QStringLiteral("/") : QString());
    out->append(folder ? path : QStringLiteral("%1 %2").arg(path).arg(entry->GetTotalSize()));
    for (int i = 0; i < entry->GetChildCount(); ++i)
        ListTree(static_cast<CEntry*>(entry->GetChild(i)), path, out);
}

QStringList Tree(CVolume* volume)
{
    QStringList lines;
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
        ListTree(volume->GetMetadataEntry(i), QString(), &lines);
    return lines;
}

// The whole data of an entry, read in pieces that cross block ends.
QByteArray ReadAll(CEntry* entry, int* error)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    const int piece = 48 << 10;
    *error = 0;
    for (int at = 0; at < data.size(); at += piece) {
        const quint32 length = quint32(qMin(piece, data.size() - at));
        if (!entry->ReadBytes(quint64(at), length, data.data() + at, error))
            return QByteArray();
    }
    return data;
}

QByteArray Md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

struct Pool {
    const char* name;
    int members;
};

const Pool kPools[] = {{"fxmirror9", 2}, {"fxmirror12", 2}, {"fxraidz9", 3}, {"fxraidz12", 3}};

class ZfsVolumePools : public ::testing::TestWithParam<Pool> {
protected:
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
};

// Pools of version 23 keep a znode in each file's bonus: the tree, sizes and
// contents are what the fixture script wrote.
TEST_P(ZfsVolumePools, TreeAndContentsAreWhatWasWritten)
{
    const Pool param = GetParam();
    OpenedPool pool;
    ASSERT_TRUE(pool.Open(param.name, param.members));
    CVolumeZFS* volume = pool.volume;
    EXPECT_EQ(volume->GetFileSystemType(), FsZfs);
    EXPECT_EQ(volume->GetLabel(), QString::fromLatin1(param.name));
    quint64 passed = 0, made = 0;
    volume->GetQualityGrade(&passed, &made);
    EXPECT_EQ(made, ZfsCheck::All);
    // The space maps of these older pools (metaslab arrays in ordinary
    // blocks) read too, so every check passes.
    EXPECT_EQ(passed, ZfsCheck::All) << pool.LastMessages().join('\n').toStdString();
    EXPECT_FALSE(pool.LastMessages().contains(volume->GetDisplayName() + QStringLiteral(": Error analyzing Bitmaps")));
    const quint64 clusterBytes = quint64(volume->GetSectorSize()) << volume->GetClusterShift();
    EXPECT_GT(volume->GetFreeSpace(), 0u);
    EXPECT_LT(volume->GetFreeSpace(), volume->GetTotalSize());
    ASSERT_FALSE(volume->SpaceMaps().isEmpty());
    quint64 start = 0, length = 0;
    ASSERT_TRUE(volume->SpaceMaps()[0].FindNext(0, &start, &length));
    EXPECT_FALSE(volume->IsClusterFree(start / clusterBytes));
    EXPECT_FALSE(volume->IsClusterFree((start + length) / clusterBytes - 1));
    // Ranges are merged, so the unit after one is free.
    ASSERT_LT(start + length, volume->SpaceMaps()[0].GetCount());
    EXPECT_TRUE(volume->IsClusterFree((start + length) / clusterBytes));

    CEntry* root = volume->GetRootEntry();
    ASSERT_NE(root, nullptr) << pool.LastMessages().join('\n').toStdString();
    EXPECT_EQ(root->GetDisplayName(), QStringLiteral("$ROOT"));
    const QStringList tree = Tree(volume);
    // Each child dataset sits in the empty folder of its name; the shares
    // folders of the master nodes come after ROOT in object order.
    QStringList expected = {QStringLiteral("$ROOT/")};
    for (const char* dataset : {"gzip", "lzjb", "zle"})
        expected << QStringLiteral("$ROOT/%1/").arg(QLatin1String(dataset))
                 << QStringLiteral("$ROOT/%1/$SHARES/").arg(QLatin1String(dataset))
                 << QStringLiteral("$ROOT/%1/sample.bin 393216").arg(QLatin1String(dataset));
    expected << QStringLiteral("$SHARES/");
    EXPECT_EQ(tree, expected);
    const QByteArray sample = ZfsFixtures::SampleFile();
    for (const char* dataset : {"gzip", "lzjb", "zle"}) {
        SCOPED_TRACE(dataset);
        EXPECT_TRUE(tree.contains(QStringLiteral("$ROOT/%1/").arg(QLatin1String(dataset)))) << tree.join('\n').toStdString();
        EXPECT_TRUE(tree.contains(QStringLiteral("$ROOT/%1/sample.bin %2").arg(QLatin1String(dataset)).arg(sample.size())));
        CEntry* folder = Child(root, QString::fromLatin1(dataset));
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(folder->GetAttributes() & ZfsObjectRecord::AttrChildRoot);
        CEntry* file = Child(folder, QStringLiteral("sample.bin"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetStateFlags(), 0u);
        EXPECT_FALSE(file->GetAttributes() & CEntryZFS::AttrReadOnly);
        EXPECT_TRUE(file->GetAttributes() & CEntryZFS::AttrCompressed);
        // Written when the pool was made, which is when its first uberblock was.
        const QDateTime made = file->GetModificationTime();
        ASSERT_TRUE(made.isValid());
        EXPECT_LE(qAbs(made.secsTo(volume->GetCreationTime())), 3600);
        int error = 0;
        EXPECT_EQ(Md5(ReadAll(file, &error)), Md5(sample));
        EXPECT_EQ(error, 0);
        // Past the end, and a read of nothing at the very end.
        char byte = 0;
        EXPECT_FALSE(file->ReadBytes(quint64(sample.size()) - 1, 2, &byte, &error));
        EXPECT_EQ(error, 38);
        EXPECT_FALSE(file->ReadBytes(quint64(sample.size()), 0, &byte, &error));
        EXPECT_EQ(error, 38);
        EXPECT_FALSE(file->WriteBytes(0, 1, &byte, &error));
    }
    // Mounting again replaces the tree; it does not add a second one.
    EXPECT_TRUE(volume->Mount());
    EXPECT_EQ(Tree(volume), expected);
}

INSTANTIATE_TEST_SUITE_P(Pools, ZfsVolumePools, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });

void CollectPaths(CEntry* entry, const QString& path, QMap<QString, CEntry*>* out)
{
    out->insert(path, entry);
    for (int i = 0; i < entry->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(entry->GetChild(i));
        CollectPaths(child, (path.isEmpty() ? QString() : path + QLatin1Char('/')) + child->GetDisplayName(), out);
    }
}

// A pool with folders, a fat-ZAP folder, links, a sparse file and a child
// dataset: every object the fixture script recorded is there, of its kind,
// size, mode and contents. Their blocks are stored uncompressed, at sector
// shifts 9 and 12.
class ZfsVolumeTree : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
};

TEST_P(ZfsVolumeTree, EveryObjectIsWhatWasWritten)
{
    const char* name = GetParam();
    QFile manifestFile(ZfsFixtures::Dir() + QStringLiteral("%1.manifest.txt").arg(QLatin1String(name)));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QStringList manifest = QString::fromUtf8(manifestFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(manifest.size(), 600);
    OpenedPool pool;
    ASSERT_TRUE(pool.Open(name, 2));
    ASSERT_NE(pool.volume->GetRootEntry(), nullptr) << pool.LastMessages().join('\n').toStdString();
    QMap<QString, CEntry*> entries;
    CollectPaths(pool.volume->GetRootEntry(), QString(), &entries);
    QStringList written;
    for (const QString& line : manifest) {
        const QStringList f = line.split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        const QString& kind = f[0];
        const QString& path = f[1];
        written << path;
        SCOPED_TRACE(path.toStdString());
        CEntry* entry = entries.value(path);
        ASSERT_NE(entry, nullptr);
        const quint32 attributes = entry->GetAttributes();
        EXPECT_EQ(bool(attributes & 0x10), kind == QLatin1String("folder"));
        EXPECT_EQ(bool(attributes & 0x8000), kind == QLatin1String("link"));
        EXPECT_EQ(bool(attributes & CEntryZFS::AttrReadOnly), f[4] == QLatin1String("444"));
        EXPECT_EQ(bool(attributes & CEntryZFS::AttrHidden), entry->GetDisplayName().startsWith(QLatin1Char('.')));
        EXPECT_EQ(entry->GetStateFlags() & 0xFFF, 0u);
        EXPECT_TRUE(entry->GetModificationTime().isValid());
        if (kind == QLatin1String("folder"))
            continue;
        EXPECT_EQ(entry->GetTotalSize(), f[2].toULongLong());
        int error = 0;
        const QByteArray data = ReadAll(entry, &error);
        EXPECT_EQ(error, 0);
        if (kind == QLatin1String("link"))
            EXPECT_EQ(QString::fromUtf8(data), f[3]);
        else
            EXPECT_EQ(QString::fromLatin1(Md5(data)), f[3]);
    }
    // Nothing else but the master nodes' own "$" objects.
    QStringList listed;
    for (const QString& path : entries.keys())
        if (!path.isEmpty() && !path.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('$')))
            listed << path;
    written.sort();
    listed.sort();
    EXPECT_EQ(listed, written);
    EXPECT_TRUE(entries.value(QStringLiteral("data"))->GetAttributes() & ZfsObjectRecord::AttrChildRoot);
    auto* numbers = static_cast<CEntryZFS*>(entries.value(QStringLiteral("docs/deep/deeper/numbers.txt")));
    ASSERT_EQ(numbers->Blocks().size(), 3);
    for (const ZfsBlockPointer& bp : numbers->Blocks())
        EXPECT_EQ(bp.compression, 2);
}

INSTANTIATE_TEST_SUITE_P(Pools, ZfsVolumeTree, ::testing::Values("fxtree9", "fxtree12"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A child dataset mounted outside the pool has no empty folder of its name in
// the root dataset (here only a deeper folder of that name, which stays the
// root dataset's own): it shows as a folder of its name in "$ROOT", and every
// name of both datasets is what the pool writer wrote.
TEST(ZfsVolumeWrittenPool, ChildDatasetMountedOutsideThePoolIsAFolderInRoot)
{
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    QTemporaryDir dir;
    const QString image = ZfsFixtures::WrittenPool(dir);
    ASSERT_FALSE(image.isEmpty());
    QFile manifestFile(image + QStringLiteral(".manifest"));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QStringList manifest = QString::fromUtf8(manifestFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(manifest.size(), 50);

    OpenedPool pool;
    ASSERT_TRUE(pool.OpenImage(image));
    CVolumeZFS* volume = pool.volume;
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("fxchild"));
    CEntry* root = volume->GetRootEntry();
    ASSERT_NE(root, nullptr) << pool.LastMessages().join('\n').toStdString();
    EXPECT_EQ(pool.LastMessages(), QStringList());
    quint64 passed = 0, made = 0;
    volume->GetQualityGrade(&passed, &made);
    EXPECT_EQ(passed, ZfsCheck::All);
    EXPECT_GT(volume->GetFreeSpace(), 0u);
    EXPECT_LT(volume->GetFreeSpace(), volume->GetTotalSize());
    // Nothing stands apart from "$ROOT".
    QStringList top;
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
        top << volume->GetMetadataEntry(i)->GetDisplayName();
    EXPECT_EQ(top, QStringList{QStringLiteral("$ROOT")});

    QMap<QString, CEntry*> entries;
    CollectPaths(root, QString(), &entries);
    QStringList written;
    for (const QString& line : manifest) {
        const QStringList f = line.split(QLatin1Char(' '));
        ASSERT_GE(f.size(), 2) << line.toStdString();
        // Dataset paths: the pool's own name is "$ROOT", a child's a folder in it.
        const QString path = f[1].section(QLatin1Char('/'), 1);
        written << path;
        SCOPED_TRACE(path.toStdString());
        CEntry* entry = entries.value(path);
        ASSERT_NE(entry, nullptr);
        const quint32 attributes = entry->GetAttributes();
        EXPECT_EQ(bool(attributes & 0x10), f[0] == QLatin1String("folder"));
        EXPECT_EQ(bool(attributes & 0x8000), f[0] == QLatin1String("link"));
        EXPECT_EQ(entry->GetStateFlags() & 0xFFF, 0u);
        EXPECT_TRUE(entry->GetModificationTime().isValid());
        int error = 0;
        if (f[0] == QLatin1String("link")) {
            ASSERT_EQ(f.size(), 3);
            EXPECT_EQ(QString::fromUtf8(ReadAll(entry, &error)), f[2]);
        } else if (f[0] == QLatin1String("file")) {
            ASSERT_EQ(f.size(), 4);
            EXPECT_EQ(entry->GetTotalSize(), f[2].toULongLong());
            EXPECT_EQ(QString::fromLatin1(Md5(ReadAll(entry, &error))), f[3]);
        }
        EXPECT_EQ(error, 0);
    }
    written << QStringLiteral("projects");
    QStringList listed;
    for (const QString& path : entries.keys())
        if (!path.isEmpty() && !path.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('$')))
            listed << path;
    written.sort();
    listed.sort();
    EXPECT_EQ(listed, written);
    CEntry* child = Child(root, QStringLiteral("projects"));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->GetAttributes() & ZfsObjectRecord::AttrChildRoot);
    CEntry* deeper = entries.value(QStringLiteral("notes/projects"));
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->GetChildCount(), 0);
    EXPECT_FALSE(deeper->GetAttributes() & ZfsObjectRecord::AttrChildRoot);
}

// "path size md5-or-target" of every file, for comparing two trees' contents.
QStringList Contents(CVolume* volume)
{
    QMap<QString, CEntry*> entries;
    CollectPaths(volume->GetRootEntry(), QString(), &entries);
    QStringList lines;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value()->GetAttributes() & 0x10)
            continue;
        int error = 0;
        const QByteArray data = ReadAll(it.value(), &error);
        const bool link = it.value()->GetAttributes() & 0x8000;
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(it.key())
                     .arg(it.value()->GetTotalSize())
                     .arg(link ? QString::fromUtf8(data) : QString::fromLatin1(Md5(data)))
                     .arg(error);
    }
    return lines;
}

// A saved state loads into another mount of the same pool as the same tree,
// whose files and links read the same bytes, with the same free space; a
// damaged or cut record is refused and leaves the volume as it was.
TEST(ZfsVolumeState, SavedStateLoadsAsTheSameTree)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    OpenedPool saved;
    ASSERT_TRUE(saved.Open("fxtree9", 2));
    ASSERT_NE(saved.volume->GetRootEntry(), nullptr);
    // Walked first: asking a file for children gives it an (empty) list,
    // which the saved state records.
    const QStringList tree = Tree(saved.volume);
    const QStringList contents = Contents(saved.volume);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(saved.volume->SaveToStream(&stream));
    ASSERT_TRUE(contents.filter(QStringLiteral("short-link 14 docs/hello.txt 0")).size() == 1)
        << contents.join('\n').toStdString();

    OpenedPool loaded;
    ASSERT_TRUE(loaded.Open("fxtree9", 2));
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(loaded.volume->LoadFromStream(&reading, 1)) << loaded.volume->GetStreamError().toStdString();
    EXPECT_EQ(Tree(loaded.volume), tree);
    EXPECT_EQ(Contents(loaded.volume), contents);
    EXPECT_EQ(loaded.volume->GetFreeSpace(), saved.volume->GetFreeSpace());
    EXPECT_EQ(loaded.volume->SpaceMaps().size(), saved.volume->SpaceMaps().size());
    EXPECT_EQ(loaded.volume->CurrentUberblock().txg, saved.volume->CurrentUberblock().txg);
    VolumeFakes::MemoryStream again;
    ASSERT_TRUE(loaded.volume->SaveToStream(&again));
    EXPECT_TRUE(again.bytes == stream.bytes);

    for (int cut : {0, 100, 300, int(stream.bytes.size()) - 1}) {
        SCOPED_TRACE(cut);
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(loaded.volume->LoadFromStream(&truncated, 1));
        EXPECT_EQ(loaded.volume->CurrentUberblock().txg, saved.volume->CurrentUberblock().txg);
    }
    QByteArray wrong = stream.bytes;
    wrong[0] = char(wrong[0] + 1);   // not the uberblock record's size
    VolumeFakes::MemoryStream bad(wrong);
    EXPECT_FALSE(loaded.volume->LoadFromStream(&bad, 1));
    EXPECT_FALSE(loaded.volume->GetStreamError().isEmpty());
}

// The byte offset on a member of the first data block of the gzip sample file.
qint64 FirstSampleBlock()
{
    QFile f(ZfsFixtures::Dir() + QStringLiteral("fxmirror9-gzip.blocks.txt"));
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\n +0  L0 0:(\\w+):(\\w+) ")).match(text);
    return m.hasMatch() ? (4 << 20) + qint64(m.captured(1).toULongLong(nullptr, 16)) : -1;
}

TEST(ZfsVolumeMirror, FlippedByteOnOneSideStillReadsRight)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    const qint64 at = FirstSampleBlock();
    ASSERT_GT(at, 0);
    const QByteArray sample = ZfsFixtures::SampleFile();
    for (int damaged : {1, 2}) {   // sides with the flipped byte
        SCOPED_TRACE(damaged);
        OpenedPool pool;
        ASSERT_TRUE(pool.Open("fxmirror9", 2, [&](int member, QByteArray& bytes) {
            if (member < damaged)
                bytes[int(at + 100)] = char(bytes[int(at + 100)] ^ 0x20);
        }));
        CEntry* file = Child(Child(pool.volume->GetRootEntry(), QStringLiteral("gzip")), QStringLiteral("sample.bin"));
        ASSERT_NE(file, nullptr);
        int error = 0;
        const QByteArray read = ReadAll(file, &error);
        if (damaged == 1) {
            EXPECT_EQ(Md5(read), Md5(sample));
        } else {
            // Both copies bad: the block fails as a data error, never wrong bytes.
            EXPECT_TRUE(read.isEmpty());
            EXPECT_EQ(error, 23);
            char tail[16];
            EXPECT_TRUE(file->ReadBytes(quint64(sample.size()) - 16, 16, tail, &error));
            EXPECT_EQ(QByteArray(tail, 16), sample.right(16));
        }
    }
}

// The newest uberblock's object set is damaged on both sides: the mount says
// so and takes the transaction before it.
TEST(ZfsVolumeMirror, DamagedNewestTransactionFallsBackToTheOneBefore)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    QVector<ZfsUberblock> ring;
    {
        const QByteArray member = ZfsFixtures::Member(QStringLiteral("fxmirror9"), 0);
        ASSERT_FALSE(member.isEmpty());
        ring = ZfsReadUberblockRing(member.left(kZfsLabelBytes), 9);
    }
    ASSERT_GE(ring.size(), 2);
    const ZfsUberblock newest = ring.last();
    OpenedPool pool;
    ASSERT_TRUE(pool.Open("fxmirror9", 2, [&](int, QByteArray& bytes) {
        for (int d = 0; d < newest.rootBlock.dvaCount; ++d) {
            const qint64 at = (4 << 20) + qint64(newest.rootBlock.offset[d]) * 512 + 40;
            bytes[int(at)] = char(bytes[int(at)] ^ 0x01);
        }
    }));
    const QString name = pool.volume->GetDisplayName();
    EXPECT_TRUE(pool.LastMessages().contains(name + QStringLiteral(": Error reading uberblock root pointer")))
        << pool.LastMessages().join('\n').toStdString();
    EXPECT_TRUE(pool.volume->CurrentUberblock().valid);
    EXPECT_LT(pool.volume->CurrentUberblock().txg, newest.txg);
    qint64 earliest = ring.first().timestamp;
    for (const ZfsUberblock& ub : ring)
        earliest = qMin(earliest, ub.timestamp);
    EXPECT_EQ(pool.volume->GetCreationTime().toMSecsSinceEpoch(), earliest);
    EXPECT_NE(pool.volume->GetRootEntry(), nullptr);
}

// ---- Entries from dnodes built in code, over a mounted pool ----

ZfsDnode FileDnode(quint8 bonusType, const QByteArray& bonus, quint8 type = 19)
{
    ZfsDnode dn;
    dn.valid = true;
    dn.type = type;
    dn.levels = 1;
    dn.dataBlockSectors = 256;
    dn.bonusType = bonusType;
    dn.bonus = bonus;
    dn.bonusLength = quint16(bonus.size());
    return dn;
}

// A znode record: times as (seconds, nanoseconds), mode and size.
QByteArray Znode(quint64 mode, quint64 size, quint64 mtime, const QByteArray& tail = QByteArray())
{
    QByteArray b(264, '\0');
    ByteWriter w(&b);
    w.PutLE64(0, mtime + 2);    // access
    w.PutLE64(16, mtime);       // modification
    w.PutLE64(48, mtime - 5);   // creation
    w.PutLE64(72, mode);
    w.PutLE64(80, size);
    return b + tail;
}

// A system-attribute bonus with the usual file layout.
QByteArray SystemAttributes(int headerWords, quint64 mode, quint64 size, quint64 mtime, const QByteArray& link = {},
                            quint32 magic = 0x2F505A)
{
    QByteArray b(headerWords == 2 ? 152 + 8 : 128 + 64, '\0');
    ByteWriter w(&b);
    w.PutLE32(0, magic);
    w.PutLE16(4, quint16(headerWords << 10 | 2));
    const int at = headerWords * 8;
    w.PutLE64(size_t(at), mode);
    w.PutLE64(size_t(at + 8), size);
    w.PutLE64(size_t(at + 56), mtime + 2);
    w.PutLE64(size_t(at + 72), mtime);
    w.PutLE64(size_t(at + 104), mtime - 5);
    if (headerWords == 2) {
        w.PutLE16(6, 8);   // a first variable attribute of 8 bytes before the link
        w.PutLE16(8, quint16(link.size()));
        b += link;
    }
    return b;
}

TEST(ZfsEntries, BonusFormsGiveSizeModeTimesAndLinks)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    OpenedPool pool;
    ASSERT_TRUE(pool.Open("fxmirror9", 2));
    const quint64 t = 1700000000;
    const struct {
        const char* name;
        ZfsDnode dnode;
        quint32 attributes;   // given by the folder entry
        quint64 size;
        quint32 stateFlags;
        bool readOnly;
        QByteArray resident;
        bool times;
    } cases[] = {
        {"znode file, owner may write", FileDnode(17, Znode(0100644, 0, t)), 0x20, 0, 0, false, {}, true},
        {"znode file, read-only", FileDnode(17, Znode(0100444, 0, t)), 0x20, 0, 0, true, {}, true},
        {"znode link, target after the record", FileDnode(17, Znode(0120777, 5, t, "a/b/c")), 0x8000, 5, 0, false,
         "a/b/c", true},
        {"system attributes, one-word header", FileDnode(44, SystemAttributes(1, 0100600, 0, t)), 0x20, 0, 0, false,
         {}, true},
        {"system attributes, link", FileDnode(44, SystemAttributes(2, 0120777, 7, t, "../target"), 19), 0x8000, 9,
         0, false, {}, true},
        {"system attributes, link of its size", FileDnode(44, SystemAttributes(2, 0120777, 9, t, "../target")),
         0x8000, 9, 0, false, "../target", true},
        {"bad magic", FileDnode(44, SystemAttributes(1, 0100644, 0, t, {}, 0x12345)), 0x20, 0, 0x100, false, {},
         false},
        {"no bonus", FileDnode(0, {}), 0x20, 0, 0x200, false, {}, false},
        {"folder kind over a file object", FileDnode(44, SystemAttributes(1, 040755, 0, t)), 0x10, 0, 0x400, false,
         {}, true},
        {"mode out of range", FileDnode(17, Znode(0x10000, 0, t)), 0x20, 0, 0x2, true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEntryZFS entry(-1, pool.volume, nullptr, QStringLiteral("x"), &c.dnode, nullptr, c.attributes, 0);
        EXPECT_EQ(entry.GetStateFlags(), c.stateFlags);
        EXPECT_EQ(bool(entry.GetAttributes() & CEntryZFS::AttrReadOnly), c.readOnly);
        EXPECT_TRUE(entry.GetAttributes() & CEntryZFS::AttrNotPublic);
        if (!(c.attributes & 0x10)) {
            EXPECT_EQ(entry.GetTotalSize(), c.size == 9 && c.resident.isEmpty() ? 7u : c.size);
            EXPECT_TRUE(entry.Resident() == c.resident);
        }
        EXPECT_EQ(entry.GetRawTime(2), c.times ? quint32(t) : 0u);
        EXPECT_EQ(entry.GetRawTime(1), c.times ? quint32(t - 5) : 0u);
        EXPECT_EQ(entry.GetRawTime(3), c.times ? quint32(t + 2) : 0u);
        if (!c.resident.isEmpty()) {
            QByteArray read(c.resident.size(), '\0');
            int error = 0;
            EXPECT_TRUE(entry.ReadBytes(0, quint32(read.size()), read.data(), &error));
            EXPECT_EQ(read, c.resident);
            EXPECT_FALSE(entry.ReadBytes(1, quint32(read.size()), read.data(), &error));
            EXPECT_EQ(error, 38);
        }
    }
    CEntryZFS hidden(-1, pool.volume, nullptr, QStringLiteral(".profile"), &cases[0].dnode, nullptr, 0x20, 0);
    EXPECT_TRUE(hidden.GetAttributes() & CEntryZFS::AttrHidden);
}

// A block pointer whose payload is the data itself (LZ4, literals only).
ZfsBlockPointer EmbeddedPointer(const QByteArray& data)
{
    QByteArray payload(112, '\0');
    ByteWriter(&payload).PutBE32(0, quint32(1 + data.size()));
    payload[4] = char(data.size() << 4);
    payload.replace(5, data.size(), data);
    const QByteArray raw = payload.left(48) + QByteArray(8, '\0') + payload.mid(48, 24) + QByteArray(8, '\0')
                           + payload.mid(72);
    return ZfsBlockPointer::Parse(raw.constData(), true);
}

TEST(ZfsEntries, SmallFileInsideItsBlockPointerIsResident)
{
    const QByteArray data("0123456789");
    const struct {
        quint64 size;
        QByteArray resident;
        quint32 stateFlags;
    } cases[] = {
        {10, data, 0},
        {4, data.left(4), 0},
        {20, {}, CEntryZFS::StateNoBlocks},   // the payload is shorter than the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ZfsDnode dn = FileDnode(44, SystemAttributes(1, 0100644, c.size, 1700000000));
        dn.pointerCount = 1;
        dn.pointers[0] = EmbeddedPointer(data);
        ASSERT_TRUE(dn.pointers[0].embedded);
        CEntryZFS entry(-1, nullptr, nullptr, QStringLiteral("small"), &dn, nullptr, 0x20, 0);
        EXPECT_EQ(entry.GetStateFlags(), c.stateFlags);
        EXPECT_TRUE(entry.Resident() == c.resident);
        EXPECT_EQ(bool(entry.GetAttributes() & CEntryZFS::AttrResident), !c.resident.isEmpty());
        QByteArray read(int(c.size), '\0');
        int error = 0;
        EXPECT_EQ(entry.ReadBytes(0, quint32(read.size()), read.data(), &error), !c.resident.isEmpty());
        if (!c.resident.isEmpty()) {
            EXPECT_EQ(read, c.resident);
        }
    }
}

// Holes between and after blocks read as zeros; reads cross blocks without
// recursion and the sample's own blocks land where they belong.
TEST(ZfsEntries, HolesReadAsZerosAndReadsCrossBlocks)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    OpenedPool pool;
    ASSERT_TRUE(pool.Open("fxmirror12", 2));
    auto* sampleEntry = static_cast<CEntryZFS*>(
        Child(Child(pool.volume->GetRootEntry(), QStringLiteral("lzjb")), QStringLiteral("sample.bin")));
    ASSERT_NE(sampleEntry, nullptr);
    const QVector<ZfsBlockPointer> blocks = sampleEntry->Blocks();
    ASSERT_EQ(blocks.size(), 3);
    const int blockBytes = int(blocks[0].LogicalBytes());
    ZfsBlockPointer hole;
    hole.lsize = blocks[0].lsize;
    const QVector<ZfsBlockPointer> sparse = {blocks[0], hole, blocks[2]};

    // The sample's own dnode with a hole in place of its middle block, and a
    // size one block past its last block (a sparse tail).
    ZfsDnode dn = *sampleEntry->Dnode();
    ByteWriter(&dn.bonus).PutLE64(80, quint64(4 * blockBytes));
    CEntryZFS entry(-1, pool.volume, nullptr, QStringLiteral("sparse"), &dn, &sparse, 0x20, 0);
    EXPECT_EQ(entry.GetStateFlags(), 0u);
    const QByteArray sample = ZfsFixtures::SampleFile();
    const QByteArray expected =
        sample.left(blockBytes) + QByteArray(blockBytes, '\0') + sample.mid(2 * blockBytes, blockBytes)
        + QByteArray(blockBytes, '\0');
    int error = 0;
    const QByteArray read = ReadAll(&entry, &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(read == expected);
    // One read over all four blocks at once.
    QByteArray whole(expected.size() - 10, '\0');
    EXPECT_TRUE(entry.ReadBytes(5, quint32(whole.size()), whole.data(), &error));
    EXPECT_TRUE(whole == expected.mid(5, whole.size()));

    // Blocks that the dnode says exist but the tree did not give.
    dn.maxBlockId = 3;
    CEntryZFS shortEntry(-1, pool.volume, nullptr, QStringLiteral("short"), &dn, &sparse, 0x20, 0);
    EXPECT_EQ(shortEntry.GetStateFlags(), CEntryZFS::StateShortData);
    char byte = 0;
    EXPECT_FALSE(shortEntry.ReadBytes(quint64(3 * blockBytes), 1, &byte, &error));
    EXPECT_EQ(error, 38);

    // Runs in clusters of the volume (4 KiB sectors here).
    QVector<quint64> starts, counts;
    ASSERT_TRUE(sampleEntry->GetClusterRuns(&starts, &counts));
    ASSERT_EQ(starts.size(), 3);
    EXPECT_EQ(starts[0], pool.volume->PoolSector(blocks[0].vdev[0], blocks[0].offset[0]) * 512 / 4096);
    EXPECT_EQ(sampleEntry->GetFirstSector(), starts[0]);
}

// ---- The tree builder on records built in code ----

// A dnode marked with key, the way the fake ZAP reader finds its entries.
ZfsDnode Marked(quint8 type, quint64 key, int pointers = 1)
{
    ZfsDnode dn;
    dn.valid = true;
    dn.type = type;
    dn.pointerCount = quint8(pointers);
    dn.maxBlockId = key;
    return dn;
}

ZfsObjectRecord Object(qint64 id, quint8 type, int pointers = 1)
{
    ZfsObjectRecord r;
    r.id = id;
    r.attributes = type == 20 ? ZfsObjectRecord::AttrFolder : 0;
    r.dnode = Marked(type, quint64(id) + 1000 * quint64(type), pointers);
    return r;
}

ZfsZapEntry Named(const QString& name, quint64 type, quint64 object)
{
    ZfsZapEntry e;
    e.name = name;
    e.integers = {qint64(type << 60 | object)};
    return e;
}

struct FakeFolders {
    QHash<quint64, QVector<ZfsZapEntry>> byKey;
    ZfsTreeBuilder::ZapReader Reader()
    {
        return [this](const ZfsDnode& dn, QVector<ZfsZapEntry>* entries) {
            *entries = byKey.value(dn.maxBlockId);
            return true;
        };
    }
    void Put(qint64 folder, const QVector<ZfsZapEntry>& entries) { byKey.insert(quint64(folder) + 20000, entries); }
};

// "name parent-name" of each record the tree keeps, top level named.
QStringList Linked(ZfsTreeBuilder& builder)
{
    const QVector<int> top = builder.TopLevel();
    QStringList out;
    const QVector<ZfsObjectRecord>& records = builder.Records();
    for (int i = 0; i < records.size(); ++i) {
        const ZfsObjectRecord& r = records[i];
        if (r.parent >= 0)
            out << r.name + QStringLiteral(" in ") + records[r.parent].name;
        else if (top.contains(i))
            out << r.name;
    }
    return out;
}

TEST(ZfsTreeBuilder, ChildDatasetsAttachAndUnnamedObjectsStandAlone)
{
    const struct {
        const char* name;
        bool emptyFolderInRoot;
        QStringList expected;
    } cases[] = {
        {"child root merges into the empty folder of its name", true,
         {"$ROOT", "data in $ROOT", "lost", "a in data", "b in data", "$LATER in data"}},
        {"mounted elsewhere: a folder of its name in the root", false,
         {"$ROOT", "data in $ROOT", "lost", "other in $ROOT", "a in other", "b in other", "$LATER in other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolders folders;
        ZfsTreeBuilder builder(folders.Reader());
        // Root dataset: folder 3 is ROOT; 4 is the empty folder "data" (or a
        // file of another name); 6 is a file nothing names.
        folders.Put(3, {Named(QStringLiteral("data"), c.emptyFolderInRoot ? 4 : 8, 4)});
        QVector<ZfsObjectRecord> root = {Object(3, 20), c.emptyFolderInRoot ? Object(4, 20) : Object(4, 19),
                                         Object(6, 19)};
        if (!c.emptyFolderInRoot)
            root[1].dnode.type = 19;
        builder.AddDataset(QStringLiteral("$ORIGIN"), true, root, {{"ROOT", 3}});
        builder.Records()[2].name = QStringLiteral("lost");   // stands for a later "$Unlinked_" name
        // Child dataset "data": 3 is an early master-node object, 4 its ROOT
        // with a and b, and 9 a master-node object after ROOT.
        folders.Put(4, {Named(QStringLiteral("a"), 4, 5), Named(QStringLiteral("b"), 8, 6)});
        QVector<ZfsObjectRecord> child = {Object(3, 20), Object(4, 20), Object(5, 20), Object(6, 19), Object(9, 20)};
        child[0].dnode.maxBlockId = 99999;   // an empty folder, not the root dataset's 3
        builder.AddDataset(c.emptyFolderInRoot ? QStringLiteral("data") : QStringLiteral("other"), false, child,
                           {{"EARLY", 3}, {"ROOT", 4}, {"LATER", 9}});
        QStringList linked = Linked(builder);
        QStringList expected = c.expected;
        linked.sort();
        expected.sort();
        EXPECT_EQ(linked, expected);
        EXPECT_EQ(bool(builder.Records()[1].attributes & ZfsObjectRecord::AttrChildRoot), c.emptyFolderInRoot);
        EXPECT_EQ(bool(builder.Records()[4].attributes & ZfsObjectRecord::AttrChildRoot), !c.emptyFolderInRoot);
    }
}

// Without a "$ROOT" to hold it, a child dataset's root stays a top-level
// "$Unlinked_" entry, as does an object that nothing names.
TEST(ZfsTreeBuilder, ChildDatasetWithoutARootFolderStandsAlone)
{
    FakeFolders folders;
    ZfsTreeBuilder builder(folders.Reader());
    builder.AddDataset(QStringLiteral("$ORIGIN"), true, {Object(3, 20), Object(6, 19)}, {{"OTHER", 3}});
    folders.Put(4, {Named(QStringLiteral("a"), 8, 5)});
    builder.AddDataset(QStringLiteral("data"), false, {Object(4, 20), Object(5, 19)}, {{"ROOT", 4}});
    QStringList linked = Linked(builder);
    linked.sort();
    EXPECT_EQ(linked, (QStringList{"$OTHER", "$Unlinked_1", "$Unlinked_2", "a in $Unlinked_2"}));
}

TEST(ZfsTreeBuilder, FoldersThatCannotBeReadKeepNoChildren)
{
    FakeFolders folders;
    folders.Put(3, {Named(QStringLiteral("two"), 4, 4), Named(QStringLiteral("file"), 8, 5),
                    Named(QStringLiteral("again"), 8, 5), Named(QStringLiteral("self"), 4, 3),
                    Named(QStringLiteral("missing"), 8, 77)});
    folders.Put(4, {Named(QStringLiteral("hidden"), 8, 6)});
    ZfsTreeBuilder builder(folders.Reader());
    builder.AddDataset(QStringLiteral("$ORIGIN"), true, {Object(3, 20), Object(4, 20, 2), Object(5, 19), Object(6, 19)},
                       {{"ROOT", 3}});
    const QVector<ZfsObjectRecord>& r = builder.Records();
    EXPECT_EQ(r[1].stateFlags, ZfsObjectRecord::StateFolderPointers);
    EXPECT_TRUE(r[1].children.isEmpty());
    // The second name of an object already named is ignored, so is a folder naming itself.
    EXPECT_EQ(r[0].children, (QVector<int>{1, 2}));
    EXPECT_EQ(r[2].name, QStringLiteral("file"));
    EXPECT_EQ(ZfsTreeBuilder::UnlinkedName(3), QStringLiteral("$Unlinked_3"));
    EXPECT_EQ(builder.TopLevel(), (QVector<int>{0, 3}));
    EXPECT_EQ(r[3].name, QStringLiteral("$Unlinked_3"));
}

// Pools of version 23 keep their object directory as a micro ZAP of one block.
TEST(ZfsVolumeChecks, ObjectDirectoryIsAZapOfTheDnodesFirstPointers)
{
    auto pointerTypes = [](ZfsDnode dn, int a, int b, int c) {
        dn.pointers[0].objectType = quint8(a);
        dn.pointers[1].objectType = quint8(b);
        dn.pointers[2].objectType = quint8(c);
        return dn;
    };
    const ZfsDnode directory = pointerTypes(Marked(1, 0, 2), 1, 1, 0);
    const struct {
        const char* name;
        QVector<ZfsDnode> mos;
        bool accepted;
    } cases[] = {
        {"fat ZAP of two direct blocks", {ZfsDnode(), directory}, true},
        {"micro ZAP", {ZfsDnode(), pointerTypes(Marked(1, 0), 1, 0, 0)}, true},
        {"third pointer in use", {ZfsDnode(), pointerTypes(Marked(1, 0, 3), 1, 1, 1)}, false},
        {"bonus on it", {ZfsDnode(), [&] { ZfsDnode dn = directory; dn.bonusType = 1; dn.bonusLength = 8; return dn; }()}, false},
        {"object 0 in use", {Marked(10, 0), directory}, false},
        {"only object 0", {ZfsDnode()}, false},
        {"another type", {ZfsDnode(), pointerTypes(Marked(12, 0, 2), 1, 1, 0)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZfsIsObjectDirectory(c.mos), c.accepted);
    }
}

} // namespace
