// ZFS vdev labels built in code from the published layout (the pool tools
// need a kernel module): the packed name-value list, the label checks, and
// disks and partitions recognised as pool members by them.

#include "../DiscoveryTestSupport.h"

#include "Structures/ZfsLabel.h"
#include "TestUtil.h"
#include "ZfsLabelBuilder.h"

#include <gtest/gtest.h>

using namespace Disk;
using namespace ZfsBuild;

namespace {

// Child i has guid 0x100 + i and id i. MemberPairs uses guid 0x101 for itself, so with two
// children its disk is the one at index 1.
QByteArray MirrorChildren(int count)
{
    QVector<QByteArray> children;
    for (int i = 0; i < count; ++i)
        children << U64("guid", 0x100 + quint64(i)) + U64("id", quint64(i)) + Str("type", "disk");
    return Array("children", children);
}

// The configuration of one disk of a mirror in pool "tank" (no name when empty).
QByteArray MemberPairs(const QByteArray& name = "tank", quint64 ashift = 12)
{
    // The same guid pair, 0x101, appears at the top level and in the second child. The two
    // features are pairs with a count of 0 and no value, so only their names carry information.
    return U64("version", 5000) + (name.isEmpty() ? QByteArray() : Str("name", name)) + U64("pool_guid", 0xABCDEF) + U64("guid", 0x101) +
           U64("top_guid", 0x55) +
           List("vdev_tree", Str("type", "mirror") + U64("ashift", ashift) + U64("asize", 1u << 30) +
                                 MirrorChildren(2)) +
           List("features_for_read", Pair("com.delphix:hole_birth", 1, 0, {}) +
                                         Pair("org.zfsonlinux:large_dnode", 1, 0, {}));
}

// Hands the parser just the first kZfsLabelListBytes of the label. A refusal is recorded as a
// failure but does not stop the test, so the caller still gets a list back.
NvList Parse(const QByteArray& label)
{
    NvList list;
    EXPECT_TRUE(ZfsParseLabel(label.left(kZfsLabelListBytes), &list));
    return list;
}

TEST(ZfsLabel, ReadsNestedListsAndArraysAsPaths)
{
    // The capital in "Version" is deliberate: names come back in lower case. The errata pair is a
    // 16-byte array of type 16, which the list keeps by name but reads as unknown text and as the
    // number 0.
    const QByteArray pairs = U64("Version", 28) + Str("name", "tank") + Str("comment", "123") +
                             Pair("errata", 16, 2, QByteArray(16, '\1')) +
                             List("vdev_tree", U64("ashift", 9) + MirrorChildren(11)) +
                             List("features_for_read", Pair("com.delphix:hole_birth", 1, 0, {}));
    const NvList list = Parse(Label(pairs));
    QStringList expected = {"version", "name", "comment", "errata", "vdev_tree->ashift"};
    // Eleven children run from index 0 to 10, and indices in paths are hexadecimal, so the last
    // one is children[a].
    for (const char* index : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a"})
        for (const char* field : {"guid", "id", "type"})
            expected << QStringLiteral("vdev_tree->children[%1]->%2").arg(index, field);
    // A feature without a value is stored the other way round: the path ends after the arrow and
    // the feature's name becomes the value.
    expected << "features_for_read->";
    EXPECT_EQ(list.names, expected);
    EXPECT_EQ(list.GetUInt64("VDEV_TREE->Ashift"), 9u);
    EXPECT_EQ(list.GetUInt64("vdev_tree->children[a]->guid"), 0x10Au);
    EXPECT_EQ(list.GetString("vdev_tree->children[a]->type"), QStringLiteral("disk"));
    EXPECT_EQ(list.GetString("errata"), QStringLiteral("<--- Unknown Value --->"));
    EXPECT_EQ(list.GetUInt64("errata"), 0u);
    EXPECT_EQ(list.GetUInt64("comment"), 123u);   // text read as a decimal number
    EXPECT_EQ(list.GetString("version"), QStringLiteral("28"));
    EXPECT_EQ(list.GetString("features_for_read->"), QStringLiteral("com.delphix:hole_birth"));
    EXPECT_EQ(list.GetUInt64("vdev_tree"), 0u);   // a nested list has no value of its own
    EXPECT_TRUE(list.GetString("missing").isEmpty());
}

TEST(ZfsLabel, RefusesDamagedLabels)
{
    // Each case starts from a label that parses and changes one thing. The replacements keep the
    // length, so later offsets do not move.
    struct Case {
        const char* name;
        QByteArray label;
    } cases[] = {
        {"blank space not zero", Label(MemberPairs()).replace(100, 1, "x")},
        {"boot block trailer", Label(MemberPairs()).replace(16344, 1, "x")},
        {"list trailer", Label(MemberPairs()).replace(131032, 1, "x")},
        {"boot block not zero", Label(MemberPairs()).replace(9000, 1, "x")},
        {"list trailer big-endian", [] {
             QByteArray label = Label(MemberPairs());
             // The same number with its bytes reversed: the trailer must be little-endian even
             // though the packed list is big-endian.
             ByteWriter(&label).PutBE64(131032, kZfsTrailerMagic);
             return label;
         }()},
        {"short", Label(MemberPairs()).left(kZfsLabelListBytes - 1)},
        {"empty top list", Label(QByteArray())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NvList list;
        EXPECT_FALSE(ZfsParseLabel(c.label.left(kZfsLabelListBytes), &list));
        // A refused label must leave no entries behind, not even those that decoded before the
        // fault was found.
        EXPECT_TRUE(list.names.isEmpty());
    }
}

TEST(ZfsLabel, RefusesDamagedLists)
{
    // Wraps one leaf in 100 lists, each well formed, so depth is the sole reason to refuse it.
    QByteArray deep = U64("leaf", 1);
    for (int i = 0; i < 100; ++i)
        deep = List("n", deep);
    QByteArray pastTheEnd = U64("version", 1) + kEnd;
    // Overwrites the top byte of the pair's encoded size: 36 (0x24) becomes 0x7F000024, far more
    // than the bytes that follow.
    pastTheEnd[0] = '\x7F';
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty list", kEnd},
        {"empty nested list", U64("version", 1) + List("vdev_tree", QByteArray()) + kEnd},
        {"pair past the end", pastTheEnd},
        {"no end marker", U64("version", 1) + U64("guid", 2)},
        {"half an end marker", U64("version", 1) + Word(0)},
        {"string longer than its value", Pair("name", 9, 1, Word(99) + QByteArray("tank")) + kEnd},
        {"name longer than its pair", Pair("name", 8, 1, QByteArray(8, '\0')).replace(8, 4, Word(999)) + kEnd},
        {"nesting too deep", deep + kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // DecodeXdr consumes the array it is given, so each case is decoded from a copy.
        QByteArray bytes = c.bytes;
        NvList list;
        EXPECT_FALSE(NvList::DecodeXdr(&bytes, QString(), &list));
    }
    // A sound list is consumed up to its end marker and no further.
    QByteArray bytes = U64("version", 1) + kEnd + "rest";
    NvList list;
    // The prefix is put in front of each name as it stands, arrow included, which is how nested
    // paths are built up.
    ASSERT_TRUE(NvList::DecodeXdr(&bytes, QStringLiteral("top->"), &list));
    EXPECT_EQ(list.names, QStringList{"top->version"});
    EXPECT_EQ(bytes, QByteArray("rest"));
}

// Strings are read one character per byte: bytes that are no UTF-8 neither
// refuse the label nor change the string's length.
TEST(ZfsLabel, StringsKeepOneCharacterPerByte)
{
    const QByteArray text("caf\xC3\xA9 \xFF\x80\xC3", 9);
    const NvList list = Parse(Label(MemberPairs() + Str("comment", text) + Str("hostname", "host")));
    const QString comment = list.GetString("comment");
    EXPECT_EQ(comment.size(), text.size());
    // Byte 0x80 becomes the euro sign U+20AC, as in Windows-1252; Latin-1 would give U+0080. The
    // pair C3 A9 stays two characters instead of joining into one.
    EXPECT_EQ(comment, QString::fromUtf16(u"caf\u00C3\u00A9 \u00FF\u20AC\u00C3"));
    EXPECT_EQ(list.GetString("hostname"), QStringLiteral("host"));
    EXPECT_EQ(list.GetString("name"), QStringLiteral("tank"));
}

TEST(ZfsLabel, EditsAndCountsEntries)
{
    // The extra list holds an entry that is itself called vdev_tree, to show later that removing a
    // tree matches from the start of the path only.
    NvList list = Parse(Label(MemberPairs() + List("extra", U64("vdev_tree", 1))));
    EXPECT_EQ(list.CountChildren("VDEV_TREE->children"), 2);
    // "child" is a mere prefix of "children" and must not match; the features below have entries
    // but no indices, so they count as 0 too.
    EXPECT_EQ(list.CountChildren("vdev_tree->child"), 0);
    EXPECT_EQ(list.CountChildren("features_for_read"), 0);
    // Indices that read as no number, or as a negative one, are not children.
    list.names << "vdev_tree->children[zz]->guid" << "vdev_tree->children[-3]->guid" << "vdev_tree->children[b]";
    // names and values are parallel lists: three names were added, so three values must follow.
    list.values << 1 << 1 << 1;
    // The count is the highest index plus one, not the number of children present: 0, 1 and b (11)
    // give 12.
    EXPECT_EQ(list.CountChildren("vdev_tree->children"), 12);

    // Setting finds an existing entry whatever its case and changes it in place; an unknown name
    // is appended at the end.
    list.SetUInt64("Version", 28);
    list.SetUInt64("vdev_children", 3);
    EXPECT_EQ(list.GetUInt64("version"), 28u);
    EXPECT_EQ(list.names.count("version"), 1);
    EXPECT_EQ(list.names.last(), QStringLiteral("vdev_children"));
    EXPECT_EQ(list.GetUInt64("vdev_children"), 3u);

    const int before = list.names.size();
    list.RemoveTree("FEATURES_FOR_READ");
    // Both features are stored under the same path, and both entries go.
    EXPECT_EQ(list.names.size(), before - 2);
    EXPECT_TRUE(list.GetString("features_for_read->").isEmpty());
    // An entry named exactly like the tree is not part of it: RemoveTree takes what follows "->"
    // or "[" and leaves this one.
    list.names << "vdev_tree";
    list.values << QStringLiteral("stays");
    list.RemoveTree("vdev_tree");
    for (const QString& name : list.names)
        EXPECT_FALSE(name.startsWith("vdev_tree-") || name.startsWith("vdev_tree[")) << name.toStdString();
    EXPECT_EQ(list.GetString("vdev_tree"), QStringLiteral("stays"));
    EXPECT_EQ(list.GetUInt64("extra->vdev_tree"), 1u);
    EXPECT_EQ(list.CountChildren("vdev_tree->children"), 0);
    EXPECT_EQ(list.names.size(), list.values.size());
}

TEST(ZfsLabel, MemberNeedsItsIdentity)
{
    EXPECT_TRUE(ZfsLabelIdentifiesMember(Parse(Label(MemberPairs()))));
    EXPECT_FALSE(ZfsLabelIdentifiesMember(Parse(Label(MemberPairs("")))));
    EXPECT_FALSE(ZfsLabelIdentifiesMember(Parse(Label(MemberPairs("tank", 16)))));
    // The replacement zeroes both the top-level guid and the identical pair in the second child.
    // Sizes stay the same, so the list still parses and only the identity check can refuse it.
    EXPECT_FALSE(ZfsLabelIdentifiesMember(Parse(Label(MemberPairs().replace(U64("guid", 0x101), U64("guid", 0))))));
}

struct ZfsMembers : ::testing::Test {
    // Devices made in a test body are released when it ends, before TearDown waits for the root's
    // job and deletes the root.
    CRoot* root = new CRoot;
    // A member's disk going away removes its pool's device on the root's job.
    void TearDown() override
    {
        ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished(); }));
        ASSERT_TRUE(root->DeleteIfIdle());
    }
};

TEST_F(ZfsMembers, PartitionWithALabelIsAMember)
{
    // Partition 2 keeps sound labels only in its last two copies; partition 3
    // holds a label without a pool name.
    QByteArray disk(12288 * 512, '\0');
    PutMbrEntry(disk, 0, 0, 0x83, 2048, 4096);
    PutMbrEntry(disk, 0, 1, 0x83, 6144, 4096);
    PutMbrEntry(disk, 0, 2, 0x83, 10240, 2048);
    PutSignature(disk, 0);
    const QByteArray label = Label(MemberPairs());
    // The label fills the partition's last 256 KiB, sectors 9728 to 10239. The partition's start
    // stays zero, so recognition cannot depend on the first copy.
    disk.replace(6144 * 512 + 4096 * 512 - kZfsLabelBytes, label.size(), label);
    disk.replace(10240 * 512, kZfsLabelBytes, Label(MemberPairs("")));
    auto device = MemoryDevice(root, disk);
    const QVector<Part> parts = Flatten(device.get());
    ASSERT_EQ(parts.size(), 3);
    EXPECT_NE(parts[0].kind, int(FsZfs));
    EXPECT_EQ(parts[1], (Part{6144, 4096, FsZfs, 0}));
    EXPECT_NE(parts[2].kind, int(FsZfs));
    // A member inside a partition leaves the disk's own style as MBR; a label on the bare disk
    // makes it PartitioningZfs, as the next test shows.
    EXPECT_EQ(device->GetPartitionStyle(), PartitioningMbr);
    // The member joined its pool's device, which lists the disk once.
    ASSERT_EQ(root->GetDeviceCount(), 1);
    CDevice* pool = root->GetDevice(0);
    EXPECT_EQ(pool->GetBiosName(), QStringLiteral("Virtual ZFS"));
    EXPECT_EQ(pool->GetBiosVersion(), QStringLiteral("tank"));
    // The pool guid 0xABCDEF as 16 hexadecimal digits; the sector size below is 2 to the power of
    // ashift 12.
    EXPECT_EQ(pool->GetSerialNumberFrom(1), QStringLiteral("0000000000abcdef"));
    EXPECT_EQ(pool->GetSectorSize(), 4096u);
    QVector<CDevice*> members;
    pool->GetMemberDevices(&members);
    // The member listed is the whole disk, not the partition that carries the label.
    EXPECT_EQ(members, QVector<CDevice*>{device.get()});
}

TEST_F(ZfsMembers, WholeDiskMemberBecomesAComponent)
{
    QByteArray disk(4096 * 512, '\0');
    const QByteArray label = Label(MemberPairs());
    disk.replace(kZfsLabelBytes, label.size(), label);   // the second copy
    // Created before the device so that messages raised during its discovery are collected.
    Messages messages(root);
    auto device = MemoryDevice(root, disk);
    EXPECT_EQ(device->GetPartitionStyle(), PartitioningZfs);
    EXPECT_EQ(Flatten(device.get()), (QVector<Part>{{0, 4096, FsZfs, 0}}));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
}

} // namespace
