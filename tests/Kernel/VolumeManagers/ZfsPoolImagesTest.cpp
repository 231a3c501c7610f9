// ZFS pools made by the pool tools themselves (tests/fixtures/make_zfs_fixtures.sh):
// every label copy must decode to what zdb -l printed, the newest uberblock
// of the ring to what zdb -uuu printed, and the blocks of the sample file
// (lzjb indirect blocks, then gzip, lzjb and zle data) must decompress to the
// file's bytes at the places zdb -ddddd named.

#include "../DiscoveryTestSupport.h"

#include "FileSystemRecognition.h"
#include "Structures/ZfsBlockPointer.h"
#include "Structures/ZfsCompression.h"
#include "Structures/ZfsLabel.h"
#include "Structures/ZfsUberblock.h"
#include "TestUtil.h"
#include "Volumes/VolumeRecognition.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Disk;

namespace {

const QString kFixtures = QStringLiteral(TEST_SOURCE_DIR "/fixtures/zfs/");
// The two front labels and the boot area before a leaf's first block.
constexpr qint64 kLeafDataStart = 4 << 20;

struct Pool {
    const char* name;
    int members;
    bool mirror;
};

const Pool kPools[] = {{"fxmirror9", 2, true}, {"fxmirror12", 2, true}, {"fxraidz9", 3, false}, {"fxraidz12", 3, false}};

QByteArray Member(const char* pool, int index)
{
    return FsFixtures::RunTool(QStringLiteral("xz"),
                               {QStringLiteral("-dc"), kFixtures + QStringLiteral("%1-%2.img.xz").arg(pool).arg(index)});
}

QString FixtureText(const QString& name)
{
    QFile file(kFixtures + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

using Entries = QVector<QPair<QString, QString>>;

// The labels of a zdb -l text as flat paths, the way the list decoder names
// them: nesting by indentation, children[n] with n in hexadecimal, strings
// without their quotes.
QVector<Entries> ZdbLabels(const QString& text)
{
    static const QRegularExpression line(QStringLiteral("^( *)([^:]+):(?: (.*))?$"));
    static const QRegularExpression child(QStringLiteral("^(.*)\\[(\\d+)\\]$"));
    QVector<Entries> labels;
    QStringList stack;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        if (raw.startsWith(QStringLiteral("LABEL "))) {
            labels.append(Entries());
            continue;
        }
        const QRegularExpressionMatch m = line.match(raw);
        if (labels.isEmpty() || !m.hasMatch())
            continue;
        const int depth = m.captured(1).size() / 4 - 1;
        QString name = m.captured(2);
        const QRegularExpressionMatch c = child.match(name);
        if (c.hasMatch())
            name = QStringLiteral("%1[%2]").arg(c.captured(1)).arg(c.captured(2).toInt(), 0, 16);
        stack = stack.mid(0, depth);
        if (m.captured(3).isEmpty()) {
            stack << name;
            continue;
        }
        QString value = m.captured(3);
        if (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        QString path;
        for (const QString& part : stack)
            path += part + QStringLiteral("->");
        labels.last().append({path + name, value});
    }
    return labels;
}

Entries Decoded(const NvList& list)
{
    Entries entries;
    for (int i = 0; i < list.names.size(); ++i)
        entries.append({list.names[i], list.values[i].toString()});
    return entries;
}

// The fields of zdb -uuu: "key = value" lines and the root pointer's text.
QMap<QString, QString> ZdbUberblock(const QString& text)
{
    QMap<QString, QString> fields;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const int eq = raw.indexOf(QStringLiteral(" = "));
        if (eq > 0)
            fields.insert(raw.left(eq).trimmed(), raw.mid(eq + 3).trimmed());
    }
    return fields;
}

quint64 Hex(const QString& text)
{
    return text.toULongLong(nullptr, 16);
}

// What zdb prints of a block pointer, compared field by field.
void ExpectPointerAsPrinted(const ZfsBlockPointer& bp, const QString& text)
{
    SCOPED_TRACE(text.toStdString());
    static const QRegularExpression dva(QStringLiteral("DVA\\[(\\d)\\]=<(\\w+):(\\w+):(\\w+)>"));
    int count = 0;
    for (auto it = dva.globalMatch(text); it.hasNext(); ++count) {
        const QRegularExpressionMatch m = it.next();
        const int i = m.captured(1).toInt();
        EXPECT_EQ(quint64(bp.vdev[i]), Hex(m.captured(2)));
        EXPECT_EQ(bp.offset[i] * 512, Hex(m.captured(3)));
        EXPECT_EQ(quint64(bp.asize[i]) * 512, Hex(m.captured(4)));
    }
    EXPECT_EQ(bp.dvaCount, count);
    static const QRegularExpression size(QStringLiteral("size=(\\w+)L/(\\w+)P birth=(\\d+)L/\\d+P fill=(\\d+)"));
    const QRegularExpressionMatch m = size.match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(bp.LogicalBytes(), Hex(m.captured(1)));
    EXPECT_EQ(bp.PhysicalBytes(), Hex(m.captured(2)));
    EXPECT_EQ(bp.birth, m.captured(3).toULongLong());
    EXPECT_EQ(bp.fill, m.captured(4).toULongLong());
    EXPECT_TRUE(text.contains(QStringLiteral("[L%1 DMU objset]").arg(bp.level)));
    EXPECT_EQ(bp.objectType, 11);   // the objset
    // Checksum, compression and byte order by the names zdb gives them.
    static const QRegularExpression codes(QStringLiteral("\\] (\\S+) (\\S+) (LE|BE) "));
    const QRegularExpressionMatch c = codes.match(text);
    ASSERT_TRUE(c.hasMatch());
    const QMap<QString, int> checksums = {{"fletcher2", 6}, {"fletcher4", 7}, {"sha256", 8}};
    const QMap<QString, int> compressions = {{"uncompressed", 2}, {"lzjb", 3}, {"gzip-6", 10}, {"zle", 14}};
    EXPECT_EQ(bp.checksum, checksums.value(c.captured(1), -1));
    EXPECT_EQ(bp.compression, compressions.value(c.captured(2), -1));
    EXPECT_EQ(bp.byteOrder, c.captured(3) == QLatin1String("LE") ? 1 : 0);
    EXPECT_TRUE(bp.valid);
}

class ZfsPoolImages : public ::testing::TestWithParam<Pool> {
protected:
    void SetUp() override { TOOLKIT_REQUIRE_TOOL("xz", "xz-utils"); }
};

TEST_P(ZfsPoolImages, LabelsAndNewestUberblockAsZdbPrintsThem)
{
    const Pool pool = GetParam();
    const QMap<QString, QString> zdb = ZdbUberblock(FixtureText(QStringLiteral("%1.zdb-uuu.txt").arg(pool.name)));
    ASSERT_EQ(zdb.value("magic"), QStringLiteral("0000000000bab10c"));
    for (int member = 0; member < pool.members; ++member) {
        SCOPED_TRACE(member);
        const QByteArray image = Member(pool.name, member);
        ASSERT_EQ(image.size(), 64 << 20);
        const QVector<Entries> labels = ZdbLabels(FixtureText(QStringLiteral("%1-%2.zdb-l.txt").arg(pool.name).arg(member)));
        ASSERT_EQ(labels.size(), 4);
        const int offsets[] = {0, kZfsLabelBytes, image.size() - 2 * kZfsLabelBytes, image.size() - kZfsLabelBytes};
        for (int copy = 0; copy < 4; ++copy) {
            SCOPED_TRACE(copy);
            const QByteArray bytes = image.mid(offsets[copy], kZfsLabelBytes);
            NvList list;
            ASSERT_TRUE(ZfsParseLabel(bytes.left(kZfsLabelListBytes), &list));
            EXPECT_EQ(Decoded(list), labels[copy]);
            EXPECT_TRUE(ZfsLabelIdentifiesMember(list));
            EXPECT_EQ(list.CountChildren(QStringLiteral("vdev_tree->children")), pool.members);

            const QVector<ZfsUberblock> ring = ZfsReadUberblockRing(bytes, list.GetUInt64("vdev_tree->ashift"));
            ASSERT_FALSE(ring.isEmpty());
            const ZfsUberblock& newest = ring.last();
            EXPECT_EQ(newest.version, zdb.value("version").toULongLong());
            EXPECT_EQ(newest.txg, zdb.value("txg").toULongLong());
            EXPECT_EQ(newest.guidSum, zdb.value("guid_sum").toULongLong());
            EXPECT_EQ(newest.timestamp / 1000, zdb.value("timestamp").section(' ', 0, 0).toLongLong());
            ExpectPointerAsPrinted(newest.rootBlock, zdb.value("rootbp"));
        }
    }
}

// Recognition sees the uberblocks of a member's label area; discovery still
// takes a whole-disk member for a pool component, not for a file system.
TEST_P(ZfsPoolImages, MemberIsRecognisedAndBecomesAComponent)
{
    CRoot* root = new CRoot;
    QByteArray image = Member(GetParam().name, 0);
    {
        auto device = MemoryDevice(root, image);
        EXPECT_EQ(DetectStorageFileSystem(device.get(), 0, device->GetTotalSize(), true, nullptr), FsZfs);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningZfs);
        EXPECT_EQ(Flatten(device.get()), (QVector<Part>{{0, quint64(64 << 20) / 512, FsZfs, 0}}));
    }
    // One uberblock of the first label's ring with txg 0: that area is no
    // file system, yet the labels still make the disk a member.
    for (int at = 0x20000 + 512; at < 0x40000; at += 512) {
        if (ByteReader(image).LE64(size_t(at)) == kZfsUberblockMagic) {
            image.replace(at + 16, 8, QByteArray(8, '\0'));
            break;
        }
    }
    {
        auto device = MemoryDevice(root, image);
        EXPECT_NE(DetectStorageFileSystem(device.get(), 0, device->GetTotalSize(), true, nullptr), FsZfs);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningZfs);
    }
    ASSERT_TRUE(root->DeleteIfIdle());
}

INSTANTIATE_TEST_SUITE_P(Pools, ZfsPoolImages, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool>& info) { return std::string(info.param.name); });

// The sample file the fixture script wrote into every dataset.
QByteArray SampleFile()
{
    QByteArray b;
    for (int chunk = 0; chunk < 96; ++chunk) {
        for (int line = 0; line < 40; ++line)
            b += QByteArray::number(chunk * 40 + line).rightJustified(8, '0') + " quick brown fox jumps over the lazy dog.\n";
        b += QByteArray(4096 - 2000, '\0');
    }
    return b;
}

struct BlockLine {
    quint64 fileOffset;
    int level;
    quint64 offset, asize, lsize, psize, birth, fill;
};

// The "Indirect blocks" lines of zdb -ddddd: file offset, level, the first
// DVA, sizes, fill and birth.
QVector<BlockLine> ZdbBlocks(const QString& text)
{
    static const QRegularExpression line(
        QStringLiteral("^ *(\\w+) +L(\\d) +0:(\\w+):(\\w+) (\\w+)L/(\\w+)P F=(\\d+) B=(\\d+)/"));
    QVector<BlockLine> blocks;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(raw);
        if (m.hasMatch())
            blocks.append({Hex(m.captured(1)), m.captured(2).toInt(), Hex(m.captured(3)), Hex(m.captured(4)),
                           Hex(m.captured(5)), Hex(m.captured(6)), m.captured(8).toULongLong(),
                           m.captured(7).toULongLong()});
    }
    return blocks;
}

// Mirrors only: a block's bytes lie at its DVA on every member, past the
// front labels. Raidz spreads them over its columns.
TEST(ZfsPoolBlocks, SampleFileDecompressesFromItsBlockPointers)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    const QByteArray sample = SampleFile();
    ASSERT_EQ(sample.size(), 393216);
    const struct {
        const char* dataset;
        int code;
    } datasets[] = {{"gzip", 10}, {"lzjb", 3}, {"zle", 14}};
    for (const char* pool : {"fxmirror9", "fxmirror12"}) {
        const QByteArray image = Member(pool, 1);
        ASSERT_EQ(image.size(), 64 << 20);
        for (const auto& d : datasets) {
            SCOPED_TRACE(QStringLiteral("%1/%2").arg(pool, d.dataset).toStdString());
            const QVector<BlockLine> lines = ZdbBlocks(FixtureText(QStringLiteral("%1-%2.blocks.txt").arg(pool, d.dataset)));
            ASSERT_EQ(lines.size(), 4);
            const BlockLine& indirect = lines[0];
            ASSERT_EQ(indirect.level, 1);
            // Indirect blocks are metadata, which these pools compress with lzjb.
            const QByteArray pointers =
                ZfsDecompress(image.mid(kLeafDataStart + qint64(indirect.offset), int(indirect.psize)), 3, false);
            ASSERT_GE(quint64(pointers.size()), indirect.lsize);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                const BlockLine& expected = lines[i + 1];
                const ZfsBlockPointer bp = ZfsBlockPointer::Parse(pointers.constData() + i * 128, true);
                ASSERT_TRUE(bp.valid);
                EXPECT_EQ(bp.level, 0);
                EXPECT_EQ(bp.objectType, 19);   // a plain file's contents
                EXPECT_EQ(bp.compression, d.code);
                EXPECT_EQ(bp.dvaCount, 1);
                EXPECT_EQ(bp.offset[0] * 512, expected.offset);
                EXPECT_EQ(quint64(bp.asize[0]) * 512, expected.asize);
                EXPECT_EQ(bp.LogicalBytes(), expected.lsize);
                EXPECT_EQ(bp.PhysicalBytes(), expected.psize);
                EXPECT_EQ(bp.birth, expected.birth);
                EXPECT_EQ(bp.fill, expected.fill);
                const QByteArray data = ZfsDecompress(
                    image.mid(kLeafDataStart + qint64(bp.offset[0]) * 512, int(bp.PhysicalBytes())), bp.compression, false);
                ASSERT_GE(quint64(data.size()), quint64(bp.LogicalBytes()));
                EXPECT_TRUE(data.left(int(bp.LogicalBytes())) == sample.mid(int(expected.fileOffset), int(bp.LogicalBytes())));
            }
        }
    }
}

} // namespace
