// The HFS+ volume header as the boot record (raw copies, the combined record,
// an edited header written on a copy and read back by The Sleuth Kit), the
// places the hex editor asks for, and the saved state of a swept volume.

#include "HfsFixtures.h"

#include "../VolumeTestFakes.h"
#include "Core/CStateStream.h"

#include <gtest/gtest.h>

using namespace HfsFixtures;
using FsBytes::PutBE;

namespace {

#define HFS_REQUIRE_IMAGE(path, ...)                                                                           \
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");                                                                  \
    const QString path = Image(__VA_ARGS__);                                                                   \
    TOOLKIT_REQUIRE(!path.isEmpty(), "the HFS+ writer (tests/fixtures/make_hfs_image.py) could not run")

constexpr int kCatalogFork = 272;
constexpr int kBlock = 4096;

qint64 LE(const QByteArray& b, int at, int size) { return qint64(StateBytes::Get(b.constData() + at, size)); }

QByteArray Request(qint32 code, qint64 argument)
{
    QByteArray request(12, '\0');
    StateBytes::Put(request.data(), quint32(code), 4);
    StateBytes::Put(request.data() + 4, quint64(argument), 8);
    return request;
}

// Both header copies of an image.
QByteArray& ForBothHeaders(QByteArray& image, const std::function<void(QByteArray&, int)>& edit)
{
    for (int at : {1024, image.size() - 1024})
        edit(image, at);
    return image;
}

QStringList WithAttributes(CVolume* volume)
{
    QStringList lines;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* e, const QString& p) {
        lines << QStringLiteral("%1 #%2 %3 %4 %5")
                     .arg(p)
                     .arg(qint64(e->GetId()))
                     .arg(e->GetTotalSize())
                     .arg(e->GetAttributes(), 0, 16)
                     .arg(e->GetStateFlags());
    });
    lines.sort();
    return lines;
}

} // namespace

TEST(HfsState, BootRecordCopiesAndTheCombinedRecord)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    const QByteArray image = ReadFile(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    QByteArray record(512, '\0');
    quint64 at = 0;
    int error = 0;
    ASSERT_TRUE(volume->ReadBootRecord(0, record.data(), &at, &error));
    EXPECT_EQ(at, 1024u);
    EXPECT_EQ(record, image.mid(1024, 512));
    ASSERT_TRUE(volume->ReadBootRecord(1, record.data(), &at, &error));
    EXPECT_EQ(at, quint64(image.size() - 1024));
    EXPECT_EQ(record, image.mid(image.size() - 1024, 512));
    EXPECT_FALSE(volume->ReadBootRecord(2, record.data(), &at, &error));
    EXPECT_EQ(at, CVolume::None);

    // Identical copies: the combined record is the primary byte for byte.
    QByteArray combined;
    int size = 0;
    quint64 primary = 0, alternate = 0;
    ASSERT_TRUE(volume->GetBootRecordInfo(&combined, &size, &primary, &alternate));
    EXPECT_EQ(size, 512);
    EXPECT_EQ(primary, 1024u);
    EXPECT_EQ(alternate, quint64(image.size() - 1024));
    EXPECT_EQ(combined, image.mid(1024, 512));
}

// Copies that differ in the catalog fork only, the primary's pointing at
// zeros: the combined record takes the alternate's catalog fork and keeps the
// primary's other fields. Neither copy valid: zeros and false.
TEST(HfsState, CombinedRecordTakesTheForkThatChecksOut)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    QByteArray image = ReadFile(path);
    const int primary = 1024;
    const int alternate = image.size() - 1024;
    // The primary's catalog starts one block later (no B-tree header there), and
    // its write count differs, which the comparison of copies ignores.
    PutBE(image, primary + kCatalogFork + 16, ReadBE32(image, primary + kCatalogFork + 16) + 1, 4);
    PutBE(image, primary + 68, 99, 4);
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    QByteArray combined;
    ASSERT_TRUE(opened.volume->GetBootRecordInfo(&combined, nullptr, nullptr, nullptr));
    QByteArray expected = image.mid(primary, 512);
    expected.replace(kCatalogFork, 80, image.mid(alternate + kCatalogFork, 80));
    EXPECT_EQ(combined.toHex(), expected.toHex());

    // Both copies broken under a mounted volume.
    Copy broken(ReadFile(path));
    ASSERT_NE(broken.volume, nullptr);
    ForBothHeaders(broken.handle->data, [](QByteArray& b, int at) { b[at] = 'X'; });
    EXPECT_FALSE(broken.volume->GetBootRecordInfo(&combined, nullptr, nullptr, nullptr));
    EXPECT_EQ(combined, QByteArray(512, '\0'));
}

// An edited header goes to both copies once the hex editor commits the
// sectors, and The Sleuth Kit reads it back.
TEST(HfsState, WrittenBootRecordReadsBackInFsstat)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    TOOLKIT_REQUIRE_TOOL("fsstat", "sleuthkit");
    Copy copy(ReadFile(path));
    ASSERT_NE(copy.volume, nullptr);
    QByteArray record(512, '\0');
    ASSERT_TRUE(copy.volume->ReadBootRecord(0, record.data(), nullptr, nullptr));
    PutBE(record, 32, 4242, 4);   // file count
    EXPECT_TRUE(copy.volume->WriteBootRecord(record.constData(), 512));
    EXPECT_EQ(copy.volume->GetHeader().fileCount, 4242u);
    const quint64 last = copy.volume->GetTotalSectors() - 2;
    for (quint64 sector : {quint64(2), last}) {
        QByteArray sectors(512, '\0');
        int error = 0;
        ASSERT_TRUE(copy.volume->ReadSectors(sector, 1, sectors.data(), &error));
        ASSERT_TRUE(copy.volume->WriteSectors(sector, 1, sectors.constData(), &error));
    }
    EXPECT_EQ(copy.Bytes().mid(1024, 512), record);
    EXPECT_EQ(copy.Bytes().mid(copy.Bytes().size() - 1024, 512), record);
    QTemporaryDir dir;
    const QString saved = Save(dir, copy.Bytes());
    const QString fsstat = QString::fromUtf8(
        FsFixtures::RunTool(QStringLiteral("fsstat"), {QStringLiteral("-f"), QStringLiteral("hfs"), saved}));
    EXPECT_TRUE(fsstat.contains(QStringLiteral("Number of files: 4242"))) << fsstat.toStdString();
    Opened reopened(saved);
    ASSERT_NE(reopened.volume, nullptr);
    EXPECT_TRUE(reopened.volume->IsGoodQuality());
}

TEST(HfsState, VolumeLayoutGivesTheTreesRealPlaces)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    const QByteArray image = ReadFile(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    const QByteArray reply = volume->QueryLayout(QByteArray());
    ASSERT_EQ(reply.size(), 100);
    EXPECT_EQ(LE(reply, 0, 4), 2);
    const struct {
        int at;
        int fork;
        HfsBTree* tree;
    } groups[] = {{4, kCatalogFork, &volume->Catalog()},
                  {36, 192, &volume->Extents()},
                  {68, 112, &volume->Allocation()}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.at);
        EXPECT_EQ(LE(reply, g.at, 8), ForkStart(image, g.fork));
        EXPECT_EQ(LE(reply, g.at + 8, 4), g.tree->nodeSize);
        EXPECT_EQ(LE(reply, g.at + 12, 4), g.tree->rootNode);
        EXPECT_EQ(LE(reply, g.at + 16, 4), g.tree->firstLeaf);
        EXPECT_EQ(LE(reply, g.at + 20, 4), g.tree->lastLeaf);
        EXPECT_EQ(LE(reply, g.at + 24, 4), g.tree->totalNodes);
        EXPECT_EQ(LE(reply, g.at + 28, 4), g.tree->freeNodes);
    }
    // The catalog header node holds the same numbers.
    const qint64 catalog = ForkStart(image, kCatalogFork);
    EXPECT_EQ(ReadBE32(image, catalog + 14 + 2), volume->Catalog().rootNode);
    EXPECT_EQ(ReadBE32(image, catalog + 14 + 22), volume->Catalog().totalNodes);

    const quint32 total = volume->Catalog().totalNodes;
    struct Case {
        QByteArray request;
        qint64 position;   // -1: an empty reply
    } cases[] = {
        {Request(2, 0), catalog},
        {Request(2, 3), catalog + 3 * kBlock},
        {Request(2, total - 1), catalog + qint64(total - 1) * kBlock},
        {Request(2, total), -1},
        {Request(2, 0x100000000ll + 1), catalog + kBlock},
        {Request(3, 0), -1},
        {QByteArray(4, '\0'), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.toHex().toStdString());
        const QByteArray answer = volume->QueryLayout(c.request);
        if (c.position < 0) {
            EXPECT_TRUE(answer.isEmpty());
            continue;
        }
        ASSERT_EQ(answer.size(), 12);
        EXPECT_EQ(LE(answer, 0, 4), 7);
        EXPECT_EQ(LE(answer, 4, 8), c.position);
    }
}

// A catalog whose fork and header claim more nodes than the volume holds:
// nodes past the volume's end have no place.
TEST(HfsState, LayoutNeverAnswersPastTheVolumesEnd)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    QByteArray image = ReadFile(path);
    const qint64 catalog = ForkStart(image, kCatalogFork);
    const quint32 start = ReadBE32(image, 1024 + kCatalogFork + 16);
    const quint32 blocks = quint32(image.size() / kBlock) - start + 10;
    ForBothHeaders(image, [&](QByteArray& b, int at) {
        PutBE(b, at + kCatalogFork + 12, blocks, 4);
        PutBE(b, at + kCatalogFork + 20, blocks, 4);
        PutBE(b, at + kCatalogFork, quint64(blocks) * kBlock, 8);
    });
    PutBE(image, int(catalog) + 14 + 22, blocks, 4);   // totalNodes
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    ASSERT_EQ(volume->Catalog().totalNodes, blocks);
    const quint64 end = volume->GetTotalSize();
    for (quint32 node = 0; node < blocks; ++node) {
        const QByteArray answer = volume->QueryLayout(Request(2, node));
        if (answer.isEmpty())
            continue;
        EXPECT_LE(quint64(LE(answer, 4, 8)) + kBlock, end) << node;
    }
    EXPECT_TRUE(volume->QueryLayout(Request(2, blocks - 1)).isEmpty());
    EXPECT_FALSE(volume->QueryLayout(Request(2, 1)).isEmpty());
}

// Entries tell where their catalog record lies; the key found there names
// the entry's parent and name.
TEST(HfsState, EntryLayoutPointsAtItsCatalogRecord)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    const QByteArray image = ReadFile(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    struct Case {
        const char* path;
        const char* parentPath;   // null: the root's own parent, ID 1
        const char* name;
        int recordBytes;
    } cases[] = {
        {"docs", "", "docs", 88},
        {"docs|readme.txt", "docs", "readme.txt", 248},
        {"", nullptr, "Untitled", 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CEntry* entry = Find(volume, QString::fromLatin1(c.path));
        ASSERT_NE(entry, nullptr);
        const QByteArray reply = entry->QueryLayout(QByteArray());
        ASSERT_EQ(reply.size(), 32);
        EXPECT_EQ(LE(reply, 0, 4), 3);
        EXPECT_EQ(LE(reply, 4, 8), 1);
        EXPECT_EQ(LE(reply, 28, 4), 8);
        const qint64 at = LE(reply, 12, 8);
        ASSERT_GT(at, 0);
        const int keyLength = int(quint8(image[int(at)])) << 8 | quint8(image[int(at) + 1]);
        EXPECT_EQ(LE(reply, 20, 8), keyLength + 2 + c.recordBytes);
        const quint64 parent = c.parentPath ? Find(volume, QString::fromLatin1(c.parentPath))->GetId() : 1;
        EXPECT_EQ(ReadBE32(image, at + 2), parent);
        const int units = int(quint8(image[int(at) + 6])) << 8 | quint8(image[int(at) + 7]);
        QString name;
        for (int i = 0; i < units; ++i)
            name += QChar(ushort(quint8(image[int(at) + 8 + 2 * i]) << 8 | quint8(image[int(at) + 9 + 2 * i])));
        EXPECT_EQ(name, QString::fromLatin1(c.name));
    }
    // A record that is no longer where the entry says: located nowhere.
    auto* moved = static_cast<CEntryHFS*>(Find(volume, QStringLiteral("docs|readme.txt")));
    moved->SetRecord(moved->GetNode(), 200);
    const QByteArray reply = moved->QueryLayout(QByteArray());
    ASSERT_EQ(reply.size(), 32);
    EXPECT_EQ(LE(reply, 12, 8), -1);
    EXPECT_EQ(LE(reply, 20, 8), -1);
    for (quint64 id : {0ull, 1ull}) {
        CEntryHFS entry(id, volume, nullptr, nullptr, 0, 0, 0);
        EXPECT_TRUE(entry.QueryLayout(QByteArray()).isEmpty()) << id;
    }
    EXPECT_TRUE(Find(volume, QStringLiteral("docs"))->QueryLayout(Request(2, 0)).isEmpty());
}

// A swept volume saved and loaded into a fresh volume of the same image gives
// the same tree, the same lost-and-found folder and the same scan numbers; a
// cut or damaged state fails.
TEST(HfsState, SweptVolumeRoundTrips)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    Opened swept(path);
    ASSERT_NE(swept.volume, nullptr);
    ASSERT_TRUE(ScanJob::Run(swept.volume));
    ASSERT_NE(swept.volume->GetLostFound(), nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(swept.volume->SaveToStream(&stream));
    const QByteArray scan = stream.bytes.right(29);
    EXPECT_EQ(quint8(scan[0]), 0xE0);
    EXPECT_EQ(LE(scan, 1, 4), 29);
    EXPECT_EQ(quint64(LE(scan, 5, 8)), swept.volume->GetScanState().batch);
    EXPECT_EQ(quint64(LE(scan, 13, 4)), swept.volume->GetScanState().nextNode);
    EXPECT_EQ(quint64(LE(scan, 17, 8)), swept.volume->Catalog().totalNodes);
    const qint64 index = LE(scan, 25, 4);
    EXPECT_EQ(swept.volume->GetRootEntry()->GetChild(int(index)), swept.volume->GetLostFound());

    Opened fresh(path);
    ASSERT_NE(fresh.volume, nullptr);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(fresh.volume->LoadFromStream(&reading, 1)) << fresh.volume->GetStreamError().toStdString();
    EXPECT_EQ(reading.position, stream.bytes.size());
    EXPECT_EQ(WithAttributes(fresh.volume), WithAttributes(swept.volume));
    ASSERT_NE(fresh.volume->GetLostFound(), nullptr);
    EXPECT_EQ(fresh.volume->GetLostFound()->GetDisplayName(), CVolumeHFS::LostFoundName);
    EXPECT_EQ(fresh.volume->GetScanState().nextNode, swept.volume->GetScanState().nextNode);
    EXPECT_EQ(fresh.volume->GetHeaderState(), swept.volume->GetHeaderState());
    EXPECT_EQ(fresh.volume->GetHeader().totalBlocks, swept.volume->GetHeader().totalBlocks);
    EXPECT_EQ(fresh.volume->Catalog().totalNodes, swept.volume->Catalog().totalNodes);
    // Saved again, the state is the same bytes.
    VolumeFakes::MemoryStream again;
    ASSERT_TRUE(fresh.volume->SaveToStream(&again));
    EXPECT_EQ(again.bytes, stream.bytes);
    // The loaded entries still find their records and their data.
    CEntry* old = Find(fresh.volume, QStringLiteral("docs|found123|old.txt"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(Md5(ReadEntry(old)), Md5(ReadEntry(Find(swept.volume, QStringLiteral("docs|found123|old.txt")))));
    EXPECT_EQ(old->QueryLayout(QByteArray()),
              Find(swept.volume, QStringLiteral("docs|found123|old.txt"))->QueryLayout(QByteArray()));

    for (int cut : {0, 100, stream.bytes.size() / 2, stream.bytes.size() - 1}) {
        Opened other(path);
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(other.volume->LoadFromStream(&truncated, 1)) << cut;
    }
    // A scan record naming a child that is not the lost-and-found folder.
    QByteArray wrong = stream.bytes;
    StateBytes::Put(wrong.data() + wrong.size() - 4, quint32(index == 0 ? 1 : 0), 4);
    Opened other(path);
    VolumeFakes::MemoryStream bad(wrong);
    EXPECT_FALSE(other.volume->LoadFromStream(&bad, 1));
}

// Before any scan the scan record names no lost-and-found folder, and loading
// leaves none.
TEST(HfsState, StateBeforeAScanHasNoLostAndFound)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(opened.volume->SaveToStream(&stream));
    EXPECT_EQ(LE(stream.bytes.right(4), 0, 4), 0xFFFFFFFFll);
    Opened fresh(path);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(fresh.volume->LoadFromStream(&reading, 1));
    EXPECT_EQ(fresh.volume->GetLostFound(), nullptr);
    EXPECT_EQ(fresh.volume->GetOrigin(), 1);
}
