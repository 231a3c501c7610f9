// Ext volumes of every layout mkfs makes, each over the same tree: the mount
// against dumpe2fs, folder listings against debugfs, file contents against
// the tree they were made from.

#include "ExtFixtures.h"

#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <gtest/gtest.h>

using namespace ExtFixtures;

namespace {

struct Variant {
    const char* image;
    int kind;
};

const Variant kVariants[] = {
    {"ext2-1k", FsExt2},          {"ext3-4k", FsExt3},        {"ext4", FsExt4},
    {"ext4-no64bit", FsExt4},     {"ext4-meta_bg", FsExt4},   {"ext4-no_flex_bg", FsExt4},
    {"ext4-inline_data", FsExt4}, {"ext4-bigalloc", FsExt4},  {"ext4-inode128", FsExt4},
    // More inodes than blocks, and more per group than blocks per group.
    {"ext4-many-inodes", FsExt4},
    // Whole groups after the first data block: one block past a multiple of
    // the blocks per group.
    {"ext2-16385", FsExt2},
};

class ExtVariant : public ::testing::TestWithParam<Variant> {
protected:
    QString path;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
        path = Image(QString::fromLatin1(GetParam().image));
        TOOLKIT_REQUIRE(!path.isEmpty(), GetParam().image << ".img could not be made (see make_ext_fixtures.sh)");
    }
};

quint64 Number(const QMap<QString, QString>& fields, const char* name) { return fields.value(name).toULongLong(); }

// The superblock positions of "dumpe2fs": the primary, then the backups.
QVector<qint64> SuperblockBlocks(const QString& image)
{
    const QString dumpe2fs = FsFixtures::FindTool(QStringLiteral("dumpe2fs"));
    const QString output = QString::fromUtf8(FsFixtures::RunTool(dumpe2fs, {image}));
    QVector<qint64> blocks;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("superblock at (\\d+)")).globalMatch(output);
    while (it.hasNext())
        blocks.append(it.next().captured(1).toLongLong());
    return blocks;
}

// Every folder of the tree, as paths from its root ("/" first).
QStringList TreeFolders()
{
    QStringList folders{QStringLiteral("/")};
    QDirIterator it(Tree(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next().mid(Tree().size());
    return folders;
}

QVector<Listed> Children(CEntry* folder)
{
    QVector<Listed> list;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntryExt234*>(folder->GetChild(i));
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        list.append({child->GetId(), 0, child->GetDisplayName(), isFolder ? 0 : child->GetTotalSize()});
    }
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST_P(ExtVariant, MountPassesEveryCheckAndAgreesWithDumpe2fs)
{
    TOOLKIT_REQUIRE_TOOL("dumpe2fs", "e2fsprogs");
    Opened opened(path);
    CVolumeExt234* volume = opened.volume;
    ASSERT_NE(volume, nullptr);
    quint64 passed = 0, made = 0;
    EXPECT_EQ(volume->GetQualityGrade(&passed, &made), HealthExcellent)
        << std::hex << "passed 0x" << passed << ", missing 0x" << (made & ~passed);
    EXPECT_EQ(int(volume->GetFileSystemType()), GetParam().kind);
    EXPECT_FALSE(volume->IsSuspect());
    EXPECT_EQ(volume->GetUnsupportedFeatures(), 0u);

    const QMap<QString, QString> fields = SuperblockFields(path);
    const ExtGeometry& g = volume->GetGeometry();
    EXPECT_EQ(g.blockCount, Number(fields, "Block count"));
    EXPECT_EQ(g.inodeCount, Number(fields, "Inode count"));
    EXPECT_EQ(g.blockSize, Number(fields, "Block size"));
    EXPECT_EQ(g.blocksPerGroup, Number(fields, "Blocks per group"));
    EXPECT_EQ(g.inodesPerGroup, Number(fields, "Inodes per group"));
    EXPECT_EQ(g.inodeSize, Number(fields, "Inode size"));
    EXPECT_EQ(g.firstDataBlock, Number(fields, "First block"));
    EXPECT_EQ(g.freeBlocks, Number(fields, "Free blocks"));
    EXPECT_EQ(g.reservedBlocks, Number(fields, "Reserved block count"));
    EXPECT_EQ(g.descriptorSize, fields.contains("Group descriptor size") ? Number(fields, "Group descriptor size") : 32);
    if (fields.contains("Cluster size")) {
        EXPECT_EQ(g.clusterSize, Number(fields, "Cluster size"));
    }
    const QString label = fields.value("Filesystem volume name");
    EXPECT_EQ(volume->GetLabel(), label == QLatin1String("<none>") ? QString() : label);
    EXPECT_EQ(volume->GetClusterSize(), g.blockSize);
    EXPECT_EQ(volume->GetFreeSpace(), g.freeBlocks * g.blockSize);

    // The main copy and up to four backups, where dumpe2fs finds them.
    const QVector<qint64> blocks = SuperblockBlocks(path);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(volume->GetCopyPosition(0), 1024);
    for (int slot = 1; slot < CVolumeExt234::CopySlots; ++slot) {
        const qint64 expected = slot < blocks.size() ? blocks[slot] * g.blockSize : -1;
        EXPECT_EQ(volume->GetCopyPosition(slot), expected) << "slot " << slot;
    }

    // The layout reply: this copy, another one, the descriptor table.
    const QByteArray reply = volume->QueryLayout(QByteArray());
    ASSERT_EQ(reply.size(), 38);
    const ByteReader r(reply);
    EXPECT_EQ(r.LE32(0), 9u);
    EXPECT_EQ(r.LE64(4), 1024u);
    const int last = qMin(blocks.size(), int(CVolumeExt234::CopySlots)) - 1;
    EXPECT_EQ(qint64(r.LE64(12)), last > 0 ? blocks[last] * g.blockSize : -1);
    EXPECT_EQ(r.LE64(20), (1024 / g.blockSize + 1) * g.blockSize);
    EXPECT_EQ(r.LE32(28), g.descriptorSize);
    EXPECT_EQ(r.LE32(32), g.inodeSize);
    EXPECT_EQ(r.U8(36), g.is64Bit ? 1 : 0);
    EXPECT_EQ(r.U8(37), g.metaBg ? 1 : 0);
}

TEST_P(ExtVariant, FoldersListAsDebugfsAndFilesReadAsTheTree)
{
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    const QStringList folders = TreeFolders();
    const QMap<QString, QVector<Listed>> expected = ListFolders(path, folders);
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        CEntry* entry = Find(opened.volume, folder);
        ASSERT_NE(entry, nullptr);
        // debugfs gives a folder's size; the listing compares only files'.
        QVector<Listed> wanted = expected.value(folder);
        for (Listed& l : wanted) {
            if ((l.mode >> 12) == 04)
                l.size = 0;
            l.mode = 0;
        }
        EXPECT_EQ(Children(entry), wanted);
    }

    QDirIterator it(Tree(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info(source);
        if (info.isSymLink() || !info.isFile())
            continue;
        const QString inside = source.mid(Tree().size());
        SCOPED_TRACE(inside.toStdString());
        CEntry* entry = Find(opened.volume, inside);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetTotalSize(), quint64(info.size()));
        EXPECT_EQ(Md5(ReadEntry(entry)), Md5(ReadFile(source)));
        EXPECT_EQ(entry->GetModificationTime().toSecsSinceEpoch(), info.lastModified().toSecsSinceEpoch());
        ++files;
    }
    EXPECT_GT(files, 150);
}

TEST_P(ExtVariant, InodeRecordsLieWhereImapSays)
{
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    for (const char* name : {"/small.txt", "/docs/many", "/docs/deep/er/näme ü.txt"}) {
        SCOPED_TRACE(name);
        CEntry* entry = Find(opened.volume, QString::fromUtf8(name));
        ASSERT_NE(entry, nullptr);
        const QByteArray reply = entry->QueryLayout(QByteArray());
        ASSERT_EQ(reply.size(), 32);
        const ByteReader r(reply);
        const quint32 inodeSize = opened.volume->GetGeometry().inodeSize;
        EXPECT_EQ(r.LE32(0), 3u);
        EXPECT_EQ(r.LE32(4), 1u);
        EXPECT_EQ(qint64(r.LE64(12)), ImapPosition(path, QString::fromUtf8(name), opened.volume->GetGeometry().blockSize));
        EXPECT_EQ(r.LE64(20), inodeSize);
        EXPECT_EQ(r.LE32(28), inodeSize <= 128 ? 5u : 6u);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExtVariant, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return QString::fromLatin1(info.param.image).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

TEST_P(ExtVariant, FreeBlocksAgreeWithTestb)
{
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    const ExtGeometry& g = opened.volume->GetGeometry();
    // Groups whose block bitmap was never written count as in use: their
    // backup superblocks and tables must not look free.
    const QString dumpe2fs = FsFixtures::FindTool(QStringLiteral("dumpe2fs"));
    QVector<QPair<quint64, quint64>> uninitialised;
    const QRegularExpression group(QStringLiteral("^Group \\d+: \\(Blocks (\\d+)-(\\d+)\\).*BLOCK_UNINIT"));
    for (const QString& line : QString::fromUtf8(FsFixtures::RunTool(dumpe2fs, {path})).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = group.match(line);
        if (m.hasMatch())
            uninitialised.append({m.captured(1).toULongLong(), m.captured(2).toULongLong()});
    }
    // debugfs takes no block 0; it holds the boot area and superblock anyway.
    EXPECT_FALSE(opened.volume->IsClusterFree(0));
    const quint64 first = qMax<quint64>(1, g.firstDataBlock);
    const QString testb = DebugfsOne(path, QStringLiteral("testb %1 %2").arg(first).arg(g.blockCount - first));
    const QRegularExpression line(QStringLiteral("^Block (\\d+) (marked in use|not in use)"), QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = line.globalMatch(testb);
    quint64 compared = 0, mismatches = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const quint64 block = m.captured(1).toULongLong();
        bool inUninitialised = false;
        for (const auto& range : uninitialised)
            inUninitialised = inUninitialised || (block >= range.first && block <= range.second);
        const bool free = !inUninitialised && m.captured(2) == QLatin1String("not in use");
        if (opened.volume->IsClusterFree(block) != free && ++mismatches < 5)
            ADD_FAILURE() << "block " << block;
        ++compared;
    }
    EXPECT_EQ(compared, g.blockCount - first);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_FALSE(opened.volume->IsClusterFree(g.blockCount));
}
