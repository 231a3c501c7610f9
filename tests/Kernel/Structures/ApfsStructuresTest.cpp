/*
 * Builds 4 KiB APFS blocks in memory and runs the checksum, node parser, object map and
 * file-system tree reader over them. Node lays out the entries and seals the block; tests then
 * damage single fields, or hand blocks to the walking code through a Reader callback. A block
 * edited after Node returns must be sealed again, or its checksum refuses it before the field
 * under test matters. The file-system tree test also needs a finished object map, which turns
 * object ids into block numbers.
 */
#include "../FileSystemFixtures.h"

#include "Structures/ApfsStructures.h"

#include <gtest/gtest.h>

#include <QMap>

using FsBytes::PutLE;

namespace {

constexpr quint32 kBlock = 4096;

// Null and empty values differ: Node asks isNull, so an empty but non-null value still gets a real
// offset.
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

// Sixteen bytes, oid before xid, matching the default keySize Node writes into a root's tree
// information.
QByteArray MapKey(quint64 oid, quint64 xid) { return Le64(oid) + Le64(xid); }

QByteArray MapValue(quint32 flags, quint32 size, quint64 block)
{
    QByteArray b(16, '\0');
    PutLE(b, 0, flags, 4);
    PutLE(b, 4, size, 4);
    PutLE(b, 8, block, 8);
    return b;
}

// Must be the last write to a block. The sum leaves out its own 8 bytes, so a sealed block can be
// sealed again without clearing them.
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
    // Bit 1 marks a root, 2 a leaf and 4 fixed-size entries; the leaf bit follows from level 0, so
    // a fixed root leaf gets 7.
    PutLE(b, 32, quint16((root ? 1 : 0) | (level == 0 ? 2 : 0) | (fixed ? 4 : 0)), 2);
    PutLE(b, 34, level, 2);
    PutLE(b, 36, quint32(entries.size()), 4);
    const int tableLength = entries.size() * (fixed ? 4 : 8);
    PutLE(b, 42, quint16(tableLength), 2);
    // Value offsets count back from here: 4056 in a root, whose last 40 bytes hold the tree
    // information, and 4096 in other nodes.
    const int end = int(kBlock) - (root ? 40 : 0);
    QByteArray keys, values;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const int keyOffset = keys.size();
        keys += e.key;
        int valueOffset = 0xFFFF;
        if (!e.value.isNull()) {
            // Prepending makes the running size the distance from the end to this value's first
            // byte: two 16-byte values get offsets 16 and 32.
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
    // The free gap between keys and values. Two fixed entries in a root leave 4056 - (56 + 8 + 32
    // + 32) = 3928 bytes; callers must keep the entries small enough to fit.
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

// The lambda holds its own copy of the map, so blocks inserted later need a new Reader. An unknown
// block returns false and leaves *out untouched.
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
    // A length of 32, one that is no multiple of 4, and a null pointer all give the all-ones value
    // instead of a sum.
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
    // The two keys left by the previous call must be gone as well.
    EXPECT_TRUE(keys.isEmpty());

    // A ghost where the tree allows ghosts: a key with an empty value.
    const QVector<Entry> ghost{{MapKey(1, 1), QByteArray()}};
    QByteArray allowed = Node(100, true, 0x4000, 0, ghost, true, 0x4);
    info = ApFS_ReadTreeInfo(allowed);
    ASSERT_TRUE(ApFS_ParseNode(allowed.constData(), &info, kBlock, &keys, &values));
    ASSERT_EQ(values.size(), 1);
    EXPECT_TRUE(values[0].isEmpty());
    // The same ghost without flag 0x4 in the tree information makes the whole node fail.
    QByteArray refused = Node(100, true, 0x4000, 0, ghost, true, 0);
    info = ApFS_ReadTreeInfo(refused);
    EXPECT_FALSE(ApFS_ParseNode(refused.constData(), &info, kBlock, &keys, &values));

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    // Offsets 60 and 62 are entry 1's key and value offsets. Key 0 fills bytes 0 to 15, so a key
    // at 15 shares one byte with it; value 0 reaches 16 back from the end, so a 16-byte value
    // starting 31 back shares one byte too.
    const Case cases[] = {
        {"keys overlap", [](QByteArray& n) { PutLE(n, 60, 4, 2); }},
        {"keys share one byte", [](QByteArray& n) { PutLE(n, 60, 15, 2); }},
        {"values overlap", [](QByteArray& n) { PutLE(n, 62, 24, 2); }},
        {"values share one byte", [](QByteArray& n) { PutLE(n, 62, 31, 2); }},
        {"value area below zero", [](QByteArray& n) { PutLE(n, 46, 8000, 2); }},
        {"table too short", [](QByteArray& n) { PutLE(n, 42, 4, 2); }},
        {"leaf flag at level 1", [](QByteArray& n) { PutLE(n, 34, 1, 2); }},
        {"check-failed flag", [](QByteArray& n) { PutLE(n, 32, 0x8007, 2); }},
        {"reserved type flags", [](QByteArray& n) { PutLE(n, 26, 0x4001, 2); }},
    };
    for (const Case& c : cases) {
        QByteArray node = good;
        c.damage(node);
        // Sealed again so that the refusal comes from the damaged field and not from the checksum.
        Seal(node);
        info = ApFS_ReadTreeInfo(good);
        EXPECT_FALSE(ApFS_ParseNode(node.constData(), &info, kBlock, &keys, &values)) << c.what;
    }
    QByteArray flipped = good;
    // Byte 200 lies in the free gap, where no entry points, so only the unsealed checksum can give
    // this change away.
    flipped[200] = char(flipped[200] ^ 1);
    EXPECT_FALSE(ApFS_ParseNode(flipped.constData(), &info, kBlock, &keys, &values));
}

TEST(ApfsStructures, ObjectMapLookup)
{
    ApFS_ObjectMap map;
    // Appended with xid 9 before 5 on purpose; Finish has to run before the first Lookup.
    map.Append(7, 9, {0, kBlock, 90});
    map.Append(7, 5, {0, kBlock, 50});
    map.Append(8, 1, {0, kBlock, 80});
    map.Finish();
    // Lookup takes the highest xid not above the one asked for: 7@7 finds xid 5 and block 50,
    // 7@100 finds xid 9 and block 90. With 7@4 nothing is old enough, and the result is block 0
    // rather than a neighbouring object's.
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
        // Index values are 8-byte child block numbers, although the tree information says 16; that
        // size holds for the leaves.
        QByteArray root = Node(100, true, 0x4000, 1, {{MapKey(1, 1), Le64(first)}, {MapKey(5, 1), Le64(second)}}, true);
        PutLE(root, int(kBlock) - 8, 3, 8);   // node count
        Seal(root);
        return root;
    };
    // The root is passed to the walk as bytes, so only its children have to be readable here.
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
        // The root is made readable so that the "child is the root" case fails for the repeated
        // node, not for a missing block.
        withRoot.insert(100, index(c.first, c.second));
        EXPECT_FALSE(ApFS_ReadObjectMap(Reader(withRoot), kBlock, 1000, index(c.first, c.second)).IsValid()) << c.what;
    }
    // An index child pointing back up: each level must be one below its parent.
    QByteArray loop = Node(101, false, 0x4000, 1, {{MapKey(1, 1), Le64(101)}}, true);
    // Replaces the leaf at 101 with a level 1 node under a level 1 root, where level 0 is due.
    blocks.insert(101, loop);
    EXPECT_FALSE(ApFS_ReadObjectMap(Reader(blocks), kBlock, 1000, index(101, 102)).IsValid());
}

namespace {

// The type sits in the top 4 bits and the id in the lower 60: type 8 of object 10 is
// 0x800000000000000A.
QByteArray Header(quint64 oid, int type) { return Le64(quint64(type) << 60 | oid); }

QByteArray DirRecord(quint64 parent, const char* name, quint64 file)
{
    // The terminating zero is part of the key and of the stored length, so "a" has length 2 and a
    // key of 14 bytes.
    const QByteArray text = QByteArray(name) + '\0';
    QByteArray key = Header(parent, 9) + QByteArray(4, '\0') + text;
    PutLE(key, 8, quint64(text.size()), 4);
    return key;
}

QByteArray DirValue(quint64 file) { return Le64(file) + Le64(0) + QByteArray(2, '\0'); }

// privateId names the object that owns the extents; it differs from the inode's own id only for a
// clone.
struct Inode {
    quint64 parent;
    quint64 privateId;
    quint16 mode;
    const char* name;   // null: the 92 bytes alone
    qint64 size = -1;   // -1: no data stream field
    quint64 modified = 0;
    quint64 changed = 0;
};

// Lays out 92 fixed bytes, a 4-byte head, one 4-byte descriptor per field, then the field data.
// Name ".a" with a size gives 92 + 4 + 8 + 48 = 152 bytes.
QByteArray InodeValue(const Inode& i)
{
    QByteArray v(92, '\0');
    PutLE(v, 0, i.parent, 8);
    PutLE(v, 8, i.privateId, 8);
    PutLE(v, 24, i.modified, 8);
    PutLE(v, 32, i.changed, 8);
    PutLE(v, 80, i.mode, 2);
    if (!i.name)
        return v;
    QVector<QPair<int, QByteArray>> fields{{4, QByteArray(i.name) + '\0'}};
    if (i.size >= 0) {
        QByteArray stream(40, '\0');
        PutLE(stream, 0, quint64(i.size), 8);
        // The allocated size is rounded up to whole 4096-byte blocks: 1 gives 4096, while 0 stays
        // 0.
        PutLE(stream, 8, quint64(i.size + 4095) / 4096 * 4096, 8);
        fields.append({8, stream});
    }
    QByteArray descriptors, data;
    for (const auto& f : fields) {
        QByteArray d(4, '\0');
        PutLE(d, 0, quint64(f.first), 1);
        PutLE(d, 2, quint64(f.second.size()), 2);
        descriptors += d;
        // Data is padded to 8 bytes while the descriptor keeps the true length: 3 bytes gain 5
        // zeros. The outer remainder keeps a 40-byte field from gaining 8.
        data += f.second + QByteArray((8 - f.second.size() % 8) % 8, '\0');
    }
    QByteArray head(4, '\0');
    PutLE(head, 0, quint64(fields.size()), 2);
    PutLE(head, 2, quint64(data.size()), 2);
    return v + head + descriptors + data;
}

Entry Extent(quint64 oid, quint64 logical, quint64 block, quint64 length)
{
    return {Header(oid, 8) + Le64(logical), Le64(length) + Le64(block) + Le64(0)};
}

// Returns the first match, or null when the object has no record. The pointer aims into the
// vector, which must outlive it unchanged.
const ApFS_FsRecord* RecordOf(const QVector<ApFS_FsRecord>& records, quint64 oid)
{
    for (const ApFS_FsRecord& r : records) {
        if (r.oid == oid)
            return &r;
    }
    return nullptr;
}

} // namespace

TEST(ApfsStructures, FileSystemTree)
{
    // Inode times count nanoseconds, so this is one millisecond.
    const quint64 ms = 1000000;
    const QVector<Entry> leaf{
        {DirRecord(1, "root", 2), DirValue(2)},
        {Header(2, 3), InodeValue({1, 2, 0040755, "root"})},
        {DirRecord(2, "a", 10), DirValue(10)},
        {DirRecord(2, "b", 11), DirValue(11)},
        {DirRecord(2, "c", 12), DirValue(12)},
        {DirRecord(2, "d", 13), DirValue(13)},
        {DirRecord(2, "e", 14), DirValue(14)},
        {DirRecord(2, "f", 20), DirValue(20)},
        // A file moved into a folder made after it.
        {Header(9, 3), InodeValue({20, 9, 0100644, "moved", 0})},
        // Two extents that follow on disk become one; modified before changed.
        {Header(10, 3), InodeValue({2, 10, 0100644, ".a", 8192, 5000 * ms, 7000 * ms})},
        Extent(10, 0, 50, 4096),
        Extent(10, 4096, 51, 4096),
        {Header(11, 3), InodeValue({2, 11, 0010644, "fifo"})},
        // A clone: its data stream belongs to object 30.
        {Header(12, 3), InodeValue({2, 30, 0100444, "clone", 4096})},
        {Header(13, 3), InodeValue({2, 13, 0120755, "link"})},
        {Header(14, 3), InodeValue({2, 14, 0100644, nullptr})},
        // Out of order: a lower object after a higher one.
        {Header(5, 3), InodeValue({2, 5, 0100644, "late"})},
        {Header(20, 3), InodeValue({2, 20, 0040755, "f"})},
        {DirRecord(20, "again", 10), DirValue(10)},
        {DirRecord(20, "m", 9), DirValue(9)},
        Extent(30, 0, 70, 4096),
    };
    // Names make the keys differ in length, so entries are variable and the table stores each
    // length beside its offset.
    QByteArray root = Node(500, true, 0, 0, leaf, false);
    // Node writes 11 at this offset for object map nodes; a file-system tree node needs 14, and
    // the change calls for a new seal.
    PutLE(root, 28, 14, 4);
    Seal(root);
    ApFS_ObjectMap map;
    // Object 500 must resolve to block 40, the only block the Reader below can supply.
    map.Append(500, 1, {0, kBlock, 40});
    map.Finish();
    QStringList said;
    const ApfsMessageSink say = [&said](const QString& text) { said << text; };
    const QVector<ApFS_FsRecord> records =
        ApFS_Get_0E_FileSystemTree(Reader({{40, root}}), kBlock, 1000, map, 1, root, say, nullptr);
    ASSERT_FALSE(records.isEmpty());
    // Several keys are out of order, yet the sorting is reported just once.
    EXPECT_EQ(said, QStringList{QStringLiteral("ApFS_Get_0E_FileSystemTree -> sort")});
    EXPECT_EQ(records.first().oid, 1u);
    EXPECT_EQ(records.first().parent, -1);
    EXPECT_EQ(RecordOf(records, 30), nullptr);   // no inode: removed
    // Object 5 has an inode, but no directory record names it.
    EXPECT_EQ(RecordOf(records, 5), nullptr);

    const ApFS_FsRecord* a = RecordOf(records, 10);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->extents.size(), 1);
    EXPECT_EQ(a->extents[0].block, 50u);
    EXPECT_EQ(a->extents[0].length, 8192u);
    // The changed time of 7000 ms wins over the earlier modified time of 5000 ms.
    EXPECT_EQ(a->modified, QDateTime::fromMSecsSinceEpoch(7000, Qt::UTC));
    // The directory record says "a"; the leading dot that hides the file comes from the inode's
    // name.
    EXPECT_EQ(a->attributes & 0x2u, 0x2u);   // hidden
    const ApFS_FsRecord* clone = RecordOf(records, 12);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->extents.size(), 1);
    // Object 30's extent reaches the clone through privateId, even though object 30 itself is
    // removed.
    EXPECT_EQ(clone->extents[0].block, 70u);
    EXPECT_EQ(clone->attributes & 0x1u, 0x1u);                       // read only
    EXPECT_EQ(RecordOf(records, 11)->attributes & 0x8000000u, 0x8000000u);   // FIFO: named stream
    EXPECT_EQ(RecordOf(records, 13)->attributes & 0x8000u, 0x8000u);         // link
    const ApFS_FsRecord* bare = RecordOf(records, 14);
    ASSERT_NE(bare, nullptr);
    // The directory record calls this file "e", but that name is not used to fill the gap.
    EXPECT_TRUE(bare->name.isEmpty());
    EXPECT_EQ(bare->size, 0u);

    // The hard link's second folder keeps only the moved file and is marked.
    const ApFS_FsRecord* f = RecordOf(records, 20);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->children.size(), 1);
    // children and parent hold indexes into records, not object ids, so they go through at().
    EXPECT_EQ(records.at(int(f->children[0])).oid, 9u);
    EXPECT_EQ(f->stateFlags & ApfsRecordState::ChildrenMissing, ApfsRecordState::ChildrenMissing);
    EXPECT_EQ(records.at(int(RecordOf(records, 9)->parent)).oid, 20u);
    EXPECT_EQ(RecordOf(records, 2)->stateFlags & ApfsRecordState::ChildrenMissing, 0u);

    // An index root whose child is the root itself reads nothing.
    QByteArray loop = Node(500, true, 0, 1, {{DirRecord(1, "root", 2), Le64(500)}}, false);
    PutLE(loop, 28, 14, 4);
    Seal(loop);
    EXPECT_TRUE(ApFS_Get_0E_FileSystemTree(Reader({{40, loop}}), kBlock, 1000, map, 1, loop, say, nullptr).isEmpty());
}
