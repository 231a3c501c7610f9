#include "../FileSystemFixtures.h"

#include "Structures/ApfsStructures.h"

#include <gtest/gtest.h>

#include <QMap>

using FsBytes::PutLE;

namespace {

constexpr quint32 kBlock = 4096;

struct Entry {
    QByteArray key;
    QByteArray value;   // null: a ghost (value offset 0xFFFF)
};

QByteArray Le64(quint64 v)
{
    QByteArray b(8, '\0');
    PutLE(b, 0, v, 8);
    return b;
}

QByteArray MapKey(quint64 oid, quint64 xid) { return Le64(oid) + Le64(xid); }

QByteArray MapValue(quint32 flags, quint32 size, quint64 block)
{
    QByteArray b(16, '\0');
    PutLE(b, 0, flags, 4);
    PutLE(b, 4, size, 4);
    PutLE(b, 8, block, 8);
    return b;
}

void Seal(QByteArray& block) { PutLE(block, 0, ApFS_Checksum(block.constData(), quint32(block.size())), 8); }

// One node as the format lays it out: table, keys from the front, values
// from the back; a root node ends with the tree information.
QByteArray Node(quint64 oid, bool root, quint16 storage, quint16 level, const QVector<Entry>& entries, bool fixed,
                quint32 infoFlags = 0, quint32 keySize = 16, quint32 valueSize = 16)
{
    QByteArray b(int(kBlock), '\0');
    PutLE(b, 8, oid, 8);
    PutLE(b, 16, 1, 8);
    PutLE(b, 24, root ? 2 : 3, 2);
    PutLE(b, 26, storage, 2);
    PutLE(b, 28, 11, 4);
    PutLE(b, 32, quint16((root ? 1 : 0) | (level == 0 ? 2 : 0) | (fixed ? 4 : 0)), 2);
    PutLE(b, 34, level, 2);
    PutLE(b, 36, quint32(entries.size()), 4);
    const int tableLength = entries.size() * (fixed ? 4 : 8);
    PutLE(b, 42, quint16(tableLength), 2);
    const int end = int(kBlock) - (root ? 40 : 0);
    QByteArray keys, values;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const int keyOffset = keys.size();
        keys += e.key;
        int valueOffset = 0xFFFF;
        if (!e.value.isNull()) {
            values.prepend(e.value);
            valueOffset = values.size();
        }
        const int at = 56 + i * (fixed ? 4 : 8);
        if (fixed) {
            PutLE(b, int(at), quint16(keyOffset), 2);
            PutLE(b, int(at + 2), quint16(valueOffset), 2);
        } else {
            PutLE(b, int(at), quint16(keyOffset), 2);
            PutLE(b, int(at + 2), quint16(e.key.size()), 2);
            PutLE(b, int(at + 4), quint16(valueOffset), 2);
            PutLE(b, int(at + 6), quint16(e.value.size()), 2);
        }
    }
    PutLE(b, 44, quint16(keys.size()), 2);
    PutLE(b, 46, quint16(end - (56 + tableLength + keys.size() + values.size())), 2);
    b.replace(56 + tableLength, keys.size(), keys);
    b.replace(end - values.size(), values.size(), values);
    if (root) {
        PutLE(b, int(kBlock - 40), infoFlags, 4);
        PutLE(b, int(kBlock - 36), kBlock, 4);
        PutLE(b, int(kBlock - 32), keySize, 4);
        PutLE(b, int(kBlock - 28), valueSize, 4);
    }
    Seal(b);
    return b;
}

ApfsBlockReader Reader(const QMap<quint64, QByteArray>& blocks)
{
    return [blocks](quint64 block, QByteArray* out) {
        if (!blocks.contains(block))
            return false;
        *out = blocks.value(block);
        return true;
    };
}

} // namespace

TEST(ApfsStructures, Checksum)
{
    QByteArray b(int(kBlock), '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 13 + 7) & 0xFF);
    // Worked out by hand from the format's Fletcher-64 over words 2 onwards.
    EXPECT_EQ(ApFS_Checksum(b.constData(), kBlock), 0x684de59a2a2e70a6ull);
    EXPECT_EQ(ApFS_Checksum(b.constData(), 32), ~quint64(0));
    EXPECT_EQ(ApFS_Checksum(b.constData(), 38), ~quint64(0));
    EXPECT_EQ(ApFS_Checksum(nullptr, kBlock), ~quint64(0));
    // The stored checksum itself does not count.
    QByteArray other = b;
    other[0] = char(other[0] ^ 0x5A);
    EXPECT_EQ(ApFS_Checksum(other.constData(), kBlock), ApFS_Checksum(b.constData(), kBlock));
}

TEST(ApfsStructures, NodeParse)
{
    const QVector<Entry> two{{MapKey(1, 1), MapValue(0, kBlock, 10)}, {MapKey(2, 1), MapValue(0, kBlock, 11)}};
    QVector<QByteArray> keys, values;
    ApfsTreeInfo info;
    info.keySize = 16;
    info.valueSize = 16;

    QByteArray good = Node(100, true, 0x4000, 0, two, true, 0);
    info = ApFS_ReadTreeInfo(good);
    ASSERT_TRUE(ApFS_ParseNode(good.constData(), &info, kBlock, &keys, &values));
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[1], MapKey(2, 1));
    EXPECT_EQ(values[1], MapValue(0, kBlock, 11));

    // A fixed-size node without tree information has no entries it can read.
    ASSERT_TRUE(ApFS_ParseNode(good.constData(), nullptr, kBlock, &keys, &values));
    EXPECT_TRUE(keys.isEmpty());

    // A ghost where the tree allows ghosts: a key with an empty value.
    const QVector<Entry> ghost{{MapKey(1, 1), QByteArray()}};
    QByteArray allowed = Node(100, true, 0x4000, 0, ghost, true, 0x4);
    info = ApFS_ReadTreeInfo(allowed);
    ASSERT_TRUE(ApFS_ParseNode(allowed.constData(), &info, kBlock, &keys, &values));
    ASSERT_EQ(values.size(), 1);
    EXPECT_TRUE(values[0].isEmpty());
    QByteArray refused = Node(100, true, 0x4000, 0, ghost, true, 0);
    info = ApFS_ReadTreeInfo(refused);
    EXPECT_FALSE(ApFS_ParseNode(refused.constData(), &info, kBlock, &keys, &values));

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    const Case cases[] = {
        {"keys overlap", [](QByteArray& n) { PutLE(n, 60, 4, 2); }},
        {"value area below zero", [](QByteArray& n) { PutLE(n, 46, 8000, 2); }},
        {"table too short", [](QByteArray& n) { PutLE(n, 42, 4, 2); }},
        {"leaf flag at level 1", [](QByteArray& n) { PutLE(n, 34, 1, 2); }},
        {"check-failed flag", [](QByteArray& n) { PutLE(n, 32, 0x8007, 2); }},
        {"reserved type flags", [](QByteArray& n) { PutLE(n, 26, 0x4001, 2); }},
    };
    for (const Case& c : cases) {
        QByteArray node = good;
        c.damage(node);
        Seal(node);
        info = ApFS_ReadTreeInfo(good);
        EXPECT_FALSE(ApFS_ParseNode(node.constData(), &info, kBlock, &keys, &values)) << c.what;
    }
    QByteArray flipped = good;
    flipped[200] = char(flipped[200] ^ 1);
    EXPECT_FALSE(ApFS_ParseNode(flipped.constData(), &info, kBlock, &keys, &values));
}

TEST(ApfsStructures, ObjectMapLookup)
{
    ApFS_ObjectMap map;
    map.Append(7, 9, {0, kBlock, 90});
    map.Append(7, 5, {0, kBlock, 50});
    map.Append(8, 1, {0, kBlock, 80});
    map.Finish();
    const struct {
        quint64 oid, xid, block;
    } cases[] = {{7, 7, 50}, {7, 9, 90}, {7, 100, 90}, {7, 5, 50}, {7, 4, 0}, {8, 1, 80}, {9, 9, 0}, {6, 9, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(map.Lookup(c.oid, c.xid).block, c.block) << c.oid << "@" << c.xid;
}

TEST(ApfsStructures, ObjectMapWalk)
{
    // A root index node at block 100 over two leaves at 101 and 102.
    const QByteArray leaf1 = Node(101, false, 0x4000, 0, {{MapKey(1, 1), MapValue(0, kBlock, 10)}}, true);
    const QByteArray leaf2 = Node(102, false, 0x4000, 0, {{MapKey(5, 1), MapValue(0, kBlock, 50)}}, true);
    auto index = [](quint64 first, quint64 second) {
        QByteArray root = Node(100, true, 0x4000, 1, {{MapKey(1, 1), Le64(first)}, {MapKey(5, 1), Le64(second)}}, true);
        PutLE(root, int(kBlock) - 8, 3, 8);   // node count
        Seal(root);
        return root;
    };
    QMap<quint64, QByteArray> blocks{{101, leaf1}, {102, leaf2}};
    const ApFS_ObjectMap map = ApFS_ReadObjectMap(Reader(blocks), kBlock, 1000, index(101, 102));
    ASSERT_TRUE(map.IsValid());
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Lookup(5, 1).block, 50u);

    // A child that is the node itself or one met before ends the walk.
    struct Case {
        const char* what;
        quint64 first, second;
    } cases[] = {{"child is the root", 100, 102}, {"child met twice", 101, 101}, {"child missing", 101, 103}};
    for (const Case& c : cases) {
        QMap<quint64, QByteArray> withRoot = blocks;
        withRoot.insert(100, index(c.first, c.second));
        EXPECT_FALSE(ApFS_ReadObjectMap(Reader(withRoot), kBlock, 1000, index(c.first, c.second)).IsValid()) << c.what;
    }
    // An index child pointing back up: each level must be one below its parent.
    QByteArray loop = Node(101, false, 0x4000, 1, {{MapKey(1, 1), Le64(101)}}, true);
    blocks.insert(101, loop);
    EXPECT_FALSE(ApFS_ReadObjectMap(Reader(blocks), kBlock, 1000, index(101, 102)).IsValid());
}
