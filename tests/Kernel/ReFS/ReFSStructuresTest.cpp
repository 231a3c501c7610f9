// The ReFS checksums, names and the node walk on small nodes built here, read
// through an in-memory page source.

#include "Structures/ByteReader.h"
#include "Structures/ReFSStructures.h"
#include "Structures/ReFSTables.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

// Stands in for a volume: a cluster number translates to itself, so a page filed under 7 is what a
// reference to cluster 7 reads. Only the first of a reference's four addresses is looked up.
class FakePages : public ReFSPageSource {
public:
    FakePages(bool v3, quint32 cluster) : m_v3(v3), m_cluster(cluster) {}
    bool IsVersion3() const override { return m_v3; }
    quint32 ClusterBytes() const override { return m_cluster; }
    quint32 VolumeSignature() const override { return 0x1234; }
    void NoteValueInKey() override { valueInKey = true; }
    bool ValueInKeySeen() const override { return valueInKey; }
    quint64 TranslateCluster(quint64 cluster) const override { return cluster; }
    bool ReadPage(const quint64 address[4], QByteArray* buffer, int* error) override
    {
        // Counted before the lookup, so a read of a missing page counts too; such a read returns
        // false with the error left at 0.
        ++reads;
        *error = 0;
        if (!pages.contains(address[0]))
            return false;
        *buffer = pages.value(address[0]);
        return true;
    }
    // Kept small so that a tree leading back to itself runs out of pages after a few reads.
    quint64 PageBudget() const override { return 8; }

    QMap<quint64, QByteArray> pages;
    bool valueInKey = false;
    int reads = 0;

private:
    bool m_v3;
    quint32 m_cluster;
};

void Put(QByteArray& b, int at, quint64 value, int bytes)
{
    ByteWriter(&b).PutLE(size_t(at), size_t(bytes), value);
}

// An entry with the key at 16 and the value after it (or at valueAt).
QByteArray Entry(const QByteArray& key, const QByteArray& value, int valueAt = -1, int flags = 0)
{
    // The value starts at the next multiple of 8 after the key: a 2-byte key ends at 18, so its
    // value stands at 24.
    if (valueAt < 0)
        valueAt = 16 + ((key.size() + 7) & ~7);
    // With valueAt inside the key, the key may end later than the value, so the entry must reach
    // the further of the two ends.
    QByteArray e(qMax(valueAt + value.size(), 16 + key.size()), '\0');
    // The stated length includes this padding: "k1" with "value one" ends at 33 and is stored as
    // 40 bytes.
    e.resize((e.size() + 7) & ~7);
    Put(e, 0, quint64(e.size()), 4);
    Put(e, 4, 16, 2);
    Put(e, 6, quint64(key.size()), 2);
    Put(e, 8, quint64(flags), 2);
    Put(e, 10, quint64(valueAt), 2);
    Put(e, 12, quint64(value.size()), 4);
    e.replace(16, key.size(), key);
    e.replace(valueAt, value.size(), value);
    return e;
}

// A node: 8-byte node header, the index header, the listed entries, the loose
// bytes (free space), the key index; zero-filled to size.
QByteArray Node(bool v3, const QVector<QByteArray>& entries, const QByteArray& loose = QByteArray(), quint32 flags = 0,
                int size = 1024)
{
    const int start = v3 ? 0x28 : 0x20;
    QByteArray n(8 + start, '\0');
    Put(n, 0, 8, 4);
    QVector<int> offsets;
    for (const QByteArray& e : entries) {
        // Offsets count from the index header, which stands 8 bytes into the node.
        offsets << n.size() - 8;
        n += e;
    }
    // No key index slot is written for these bytes, so a walk can find them only by searching the
    // space between the last listed entry and the key index.
    n += loose;
    const int keyIndex = n.size() - 8;
    for (const int o : offsets) {
        QByteArray k(4, '\0');
        Put(k, 0, quint64(o), 4);
        n += k;
    }
    Put(n, 8, quint64(start), 4);
    Put(n, 8 + 0x04, quint64(keyIndex), 4);
    Put(n, 8 + 0x08, quint64(keyIndex - start), 4);
    Put(n, 8 + 0x0C, flags, 4);
    Put(n, 8 + 0x10, quint64(keyIndex), 4);
    Put(n, 8 + 0x14, quint64(offsets.size()), 4);
    // The end of the key index is the one field whose place depends on the version. For a version
    // 3 node with the single entry "key"/"value", the entry fills 40 to 72, the key index starts
    // at 72 and this field holds 76.
    Put(n, 8 + (v3 ? 0x20 : 0x18), quint64(keyIndex + 4 * offsets.size()), 4);
    // Only pads: a node already longer than size keeps its length.
    if (n.size() < size)
        n += QByteArray(size - n.size(), '\0');
    return n;
}

struct Walked {
    bool ok = false;
    QVector<QByteArray> keys, values;
    // Starts at -1 so that a walk that never sets the count differs from one that finds no live
    // rows.
    int live = -1;
};

Walked WalkLeaf(FakePages* pages, const QByteArray& node)
{
    Walked w;
    ReFSNodeWalk out;
    out.keys = &w.keys;
    out.values = &w.values;
    out.liveCount = &w.live;
    w.ok = pages->IsVersion3() ? ReFS_WalkNodeV3(node.constData(), size_t(node.size()), false, pages, out)
                               : ReFS_WalkNodeV1(node.constData(), size_t(node.size()), false, pages, out);
    return w;
}

} // namespace

TEST(ReFSStructures, ChecksumsTimesAndNames)
{
    EXPECT_EQ(ReFS_Crc32c("abc", 3), 0x364B3FB7u);
    EXPECT_EQ(ReFS_Crc64("abc", 3), 0x05E5CABB3FC1FAEBull);
    EXPECT_FALSE(ReFS_FileTimeToDateTime(0).isValid());
    // This many 100 ns ticks separate 1601, where file times start, from the Unix epoch.
    EXPECT_EQ(ReFS_FileTimeToDateTime(116444736000000000ull).toSecsSinceEpoch(), 0);
    struct Name {
        bool v3;
        quint64 id;
        const char* name;
    };
    // The same id can have another name in the other version, as 0x0E and 0x22 do; 0x701 names a
    // folder while 0x700 does not.
    for (const Name& n : {Name{false, 0x0E, "$Main Bitmap"}, Name{true, 0x0E, "$0E (copy of $05)"},
                          Name{true, 0x22, "$Flat Bitmap"}, Name{false, 0x22, "$Unknown_22"},
                          Name{true, 0x701, "$Folder_701"}, Name{false, 0x600, "$Root"},
                          Name{true, 0x700, "$Unknown_700"}})
        EXPECT_EQ(ReFS_TableName(n.v3, n.id), QString::fromLatin1(n.name)) << n.name;
}

TEST(ReFSStructures, LeafGivesLiveRowsThenRowsCarvedFromFreeSpace)
{
    for (const bool v3 : {true, false}) {
        SCOPED_TRACE(v3);
        FakePages pages(v3, 65536);
        const QByteArray gone = Entry("gone-key", "gone-value");
        const QByteArray node = Node(v3, {Entry("k1", "value one"), Entry("k2", "value two")}, gone);
        const Walked w = WalkLeaf(&pages, node);
        ASSERT_TRUE(w.ok);
        // Three rows come back but two are live: the live count marks where the carved rows begin
        // in keys and values.
        EXPECT_EQ(w.live, 2);
        EXPECT_EQ(w.keys, (QVector<QByteArray>{"k1", "k2", "gone-key"}));
        EXPECT_EQ(w.values, (QVector<QByteArray>{"value one", "value two", "gone-value"}));
    }
}

TEST(ReFSStructures, EntriesAndNodesMustFitTheirNode)
{
    // Value inside the key, ending with it: version 3 takes it (empty key), version 1 not.
    const QByteArray inKey = Entry("abcdefgh", "efgh", 20);
    {
        FakePages pages(true, 65536);
        // The key spans 16 to 24 and the value 20 to 24 of the entry, so both end together.
        const Walked w = WalkLeaf(&pages, Node(true, {inKey}));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.keys, QVector<QByteArray>{QByteArray()});
        EXPECT_EQ(w.values, QVector<QByteArray>{"efgh"});
        EXPECT_TRUE(pages.valueInKey);
        FakePages v1(false, 65536);
        EXPECT_FALSE(WalkLeaf(&v1, Node(false, {inKey})).ok);
    }
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    // Offsets are for version 3, whose first entry stands at 8 + 0x28. Each case breaks one field
    // of a 256-byte node; a count of 9, for example, needs 36 bytes of key index where 4 exist.
    const QVector<Case> cases = {
        {"entry length past the key index", [](QByteArray& n) { Put(n, 8 + 0x28, 0x4000, 4); }},
        {"value past the entry", [](QByteArray& n) { Put(n, 8 + 0x28 + 12, 0x200, 4); }},
        {"key index end past the node", [](QByteArray& n) { Put(n, 8 + 0x20, 0x10000, 4); }},
        {"index header past the node", [](QByteArray& n) { Put(n, 0, 0xFFF0, 4); }},
        {"entry count beyond the key index", [](QByteArray& n) { Put(n, 8 + 0x14, 9, 4); }},
        {"key offset inside the header", [](QByteArray& n) { Put(n, 8 + 0x28 + 4, 8, 2); }},
    };
    for (const Case& c : cases) {
        FakePages pages(true, 65536);
        QByteArray node = Node(true, {Entry("key", "value")}, QByteArray(), 0, 256);
        // The intact node must walk first, so that the later refusal can only come from the
        // damage.
        ASSERT_TRUE(WalkLeaf(&pages, node).ok) << c.what;
        c.damage(node);
        EXPECT_FALSE(WalkLeaf(&pages, node).ok) << c.what;
    }
}

TEST(ReFSStructures, TreeWalkIsBoundedByThePageCount)
{
    // An inner node whose child reference leads back to its own page.
    FakePages pages(true, 65536);
    QByteArray page(65536, '\0');
    page.replace(0, 4, "MSB+");
    // The same value that FakePages gives as the volume signature.
    Put(page, 0x0C, 0x1234, 4);
    Put(page, 0x20, 7, 8);
    Put(page, 0x48, 0x21, 8);
    QByteArray ref(48, '\0');
    Put(ref, 0, 7, 8);
    // The node fills the page after its 0x50-byte header, so the replace below leaves the page at
    // 65536 bytes.
    const QByteArray node = Node(true, {Entry(QByteArray(16, 'k'), ref, -1, 2)}, QByteArray(), 0x100, 65536 - 0x50);
    page.replace(0x50, node.size(), node);
    pages.pages[7] = page;
    QVector<QByteArray> keys;
    ReFSNodeWalk out;
    out.keys = &keys;
    // Asking for keys makes the walk descend; each child read returns this same page, so it must
    // give up within the budget and report failure.
    EXPECT_FALSE(ReFS_ReadTablePageV3(page, &pages, 7, 0, out));
    EXPECT_LE(pages.reads, int(pages.PageBudget()));
    // Without any output the children are not visited.
    pages.reads = 0;
    QVector<ReFSTableRef> children;
    ReFSNodeWalk refsOnly;
    refsOnly.children = &children;
    // With only the child list requested, the reference is collected without being followed, so
    // the same looping page succeeds.
    EXPECT_TRUE(ReFS_ReadTablePageV3(page, &pages, 7, 0, refsOnly));
    EXPECT_EQ(pages.reads, 0);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().address[0], 7u);
}

TEST(ReFSStructures, PageReferencesFollowTheClusterRule)
{
    QByteArray ref(48, '\0');
    Put(ref, 0, 5, 8);
    ReFSTableRef out;
    // One address is enough with 65536-byte clusters, while 4096-byte clusters need all four, as
    // the next check shows.
    EXPECT_TRUE(ReFS_ParseRefV3(ref.constData(), 48, 65536, &out));
    EXPECT_FALSE(ReFS_ParseRefV3(ref.constData(), 48, 4096, &out));
    Put(ref, 8, 6, 8);
    Put(ref, 16, 7, 8);
    Put(ref, 24, 8, 8);
    EXPECT_TRUE(ReFS_ParseRefV3(ref.constData(), 48, 4096, &out));
    // The four addresses that suit small clusters are refused for large ones, so the cluster size
    // passed in must match the volume.
    EXPECT_FALSE(ReFS_ParseRefV3(ref.constData(), 48, 65536, &out));
    // One byte short of a full reference is refused even though the four addresses would fit.
    EXPECT_FALSE(ReFS_ParseRefV3(ref.constData(), 47, 4096, &out));
}
