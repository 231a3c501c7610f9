// The UDF volume over images of genisoimage (UDF 1.02 bridge, 2048-byte
// blocks), pycdlib (UDF 2.60) and mkudffs with udfclient (512-byte blocks, files
// removed again): each tree against the source, deleted identifiers, and damaged
// copies of the descriptors.

#include "OpticalFixtures.h"

#include "FS/UDF/CEntryUDF.h"
#include "FS/UDF/CVolumeUDF.h"
#include "Structures/ByteReader.h"
#include "Structures/UdfStructures.h"

#include <gtest/gtest.h>

using namespace OpticalFixtures;

namespace {

using UdfOpened = Opened<CVolumeUDF>;

#define UDF_REQUIRE(path, name)                                                                                  \
    const QString path = Image(QString::fromLatin1(name));                                                      \
    TOOLKIT_REQUIRE(!path.isEmpty(), "the optical fixtures (tests/fixtures/make_optical_fixtures.sh) could not be made")

void Put16(QByteArray& b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void Put32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Recomputes the CRC and the checksum of the descriptor at a byte position.
void Retag(QByteArray& b, int at)
{
    const ByteReader r(b.constData() + at, size_t(b.size() - at));
    const quint16 crcLength = r.LE16(10);
    Put16(b, at + 8, UDF_Crc(reinterpret_cast<const uchar*>(b.constData()) + at + 16, crcLength));
    quint8 sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = quint8(sum + quint8(b[at + i]));
    b[at + 4] = char(sum);
}

// Byte position of the first descriptor with this tag at a block boundary.
int FindTag(const QByteArray& b, quint16 tag, int block, int from = 0)
{
    for (int at = from; at + block <= b.size(); at += block)
        if (quint8(b[at]) == (tag & 0xFF) && quint8(b[at + 1]) == (tag >> 8) && quint8(b[at + 5]) == 0
            && UDF_CheckTag(ByteReader(b.constData() + at, size_t(block)), ByteReader(b.constData() + at, 4).LE16(2),
                            ByteReader(b.constData() + at + 12, 4).LE32(0) , quint32(block)))
            return at;
    return -1;
}

} // namespace

TEST(UdfVolume, EveryImageEqualsItsSource)
{
    TOOLKIT_REQUIRE_TOOL("genisoimage", "genisoimage");
    struct Case {
        const char* image;
        bool optical;
        const char* label;
        QStringList only;   // the source files the image holds; empty: all
    } cases[] = {
        {"bridge.udf", true, "BRIDGE", {}},
        {"hd512.udf", false, "HD512", {"readme.txt", "big.bin", "sector.bin", "docs", "docs/guide.txt"}},
        {"udf260.udf", true, "", {"readme.txt", "big.bin", "docs", "docs/guide.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        UDF_REQUIRE(path, c.image);
        UdfOpened opened(path, c.optical);
        ASSERT_NE(opened.volume, nullptr);
        CVolumeUDF* volume = opened.volume;
        EXPECT_EQ(volume->GetFileSystemType(), FsUdf);
        EXPECT_EQ(volume->GetSectorSize(), c.optical ? 2048u : 512u);
        if (*c.label) {
            EXPECT_EQ(volume->GetLabel(), QLatin1String(c.label));
        }
        ASSERT_NE(volume->GetRootEntry(), nullptr);
        EXPECT_EQ(volume->GetRootEntry()->GetDisplayName(), QStringLiteral("$Root"));
        EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join('\n').toStdString();
        QMap<QString, QByteArray> listed = KernelListing(volume->GetRootEntry());
        listed.remove(QStringLiteral("old"));   // the folder whose file was removed
        EXPECT_EQ(Text(listed), Text(SourceListing(QString(), c.only)));
    }
}

// udfclient's rm leaves the identifier with the Deleted characteristic: the
// entry is listed, marked deleted, and never as a live file.
TEST(UdfVolume, RemovedFilesShowAsDeleted)
{
    UDF_REQUIRE(path, "hd512.udf");
    UdfOpened opened(path, false);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* root = opened.volume->GetRootEntry();
    QStringList deleted;
    Walk(root, QString(), [&](CEntry* e, const QString& p) {
        if (e->GetAttributes() & AttrDeleted)
            deleted << p;
    });
    deleted.sort();
    EXPECT_EQ(deleted.join(QLatin1Char(' ')).toStdString(), "gone.txt old/inner.txt");
    CEntry* live = Child(root, QStringLiteral("readme.txt"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->GetAttributes() & AttrDeleted, 0u);
}

// Anchors, descriptor copies and sizes from damaged copies of the 512-byte image.
TEST(UdfVolume, DamagedDescriptorsAreReportedOrBridged)
{
    UDF_REQUIRE(path, "hd512.udf");
    const QByteArray image = ReadFile(path);
    const int sectors = image.size() / 512;
    UdfOpened reference(image, false);
    ASSERT_NE(reference.volume, nullptr);
    const QString name = reference.volume->GetDisplayName();
    const QMap<QString, QByteArray> listing = KernelListing(reference.volume->GetRootEntry());

    {
        SCOPED_TRACE("only the anchor at the last sector - 256");
        QByteArray bytes = image;
        const int at = 256 * 512;
        const int last = (sectors - 1) * 512;
        ASSERT_EQ(quint8(bytes[at]), 2);
        // The anchor at N - 256 is a copy of the one at 256 but for its location.
        bytes.replace((sectors - 257) * 512, 512, bytes.mid(at, 512));
        Put32(bytes, (sectors - 257) * 512 + 12, quint32(sectors - 257));
        Retag(bytes, (sectors - 257) * 512);
        bytes.replace(at, 512, QByteArray(512, '\0'));
        bytes.replace(last, 512, QByteArray(512, '\0'));
        UdfOpened opened(bytes, false);
        ASSERT_NE(opened.volume, nullptr);
        EXPECT_EQ(Text(KernelListing(opened.volume->GetRootEntry())), Text(listing));
    }
    {
        SCOPED_TRACE("a damaged main descriptor with a good reserve copy");
        QByteArray bytes = image;
        const ByteReader anchor(bytes.constData() + 256 * 512, 512);
        const int main = int(anchor.LE32(20)) * 512;
        const int lvd = FindTag(bytes.mid(main, 16 * 512), 6, 512);
        ASSERT_GE(lvd, 0);
        bytes[main + lvd + 100] = char(bytes[main + lvd + 100] ^ 0x55);
        UdfOpened opened(bytes, false);
        ASSERT_NE(opened.volume, nullptr);
        EXPECT_EQ(opened.messages.size(), 1) << opened.messages.join('\n').toStdString();
        EXPECT_EQ(opened.Count(QStringLiteral(": Invalid tag in sector %1").arg((main + lvd) / 512)), 1);
        EXPECT_EQ(Text(KernelListing(opened.volume->GetRootEntry())), Text(listing));
    }
    {
        SCOPED_TRACE("a logical block of 2048 bytes on 512-byte sectors");
        QByteArray bytes = image;
        const ByteReader anchor(bytes.constData() + 256 * 512, 512);
        for (const quint32 sequence : {anchor.LE32(20), anchor.LE32(28)}) {
            const int lvd = int(sequence) * 512 + FindTag(bytes.mid(int(sequence) * 512, 16 * 512), 6, 512);
            Put32(bytes, lvd + 212, 2048);
            Retag(bytes, lvd);
        }
        // The descriptor is refused; this image's file set lies at block 0,
        // where the volume looks without one.
        UdfOpened opened(bytes, false);
        ASSERT_NE(opened.volume, nullptr);
        EXPECT_EQ(opened.volume->GetFileSetLocation(), 0u);
        EXPECT_EQ(opened.Count(QStringLiteral(": Invalid SectorSize in Tag6")), 1);
        EXPECT_TRUE(opened.volume->GetLabel().isEmpty());
    }
    {
        SCOPED_TRACE("sizes far beyond the image: nothing huge is allocated, the folder fails");
        QByteArray bytes = image;
        UdfOpened plain(image, false);
        auto* docs = static_cast<CEntryUDF*>(Child(plain.volume->GetRootEntry(), QStringLiteral("docs")));
        ASSERT_NE(docs, nullptr);
        const quint32 partition = plain.volume->GetPartitionStart();
        const int fe = int(partition + docs->GetIcb().block) * 512;
        // Information length of the folder's file entry: 1 TiB.
        for (int i = 0; i < 8; ++i)
            bytes[fe + 56 + i] = char(i == 5 ? 1 : 0);
        Retag(bytes, fe);
        UdfOpened opened(bytes, false);
        ASSERT_NE(opened.volume, nullptr);
        CEntry* huge = Child(opened.volume->GetRootEntry(), QStringLiteral("docs"));
        ASSERT_NE(huge, nullptr);
        EXPECT_EQ(huge->GetTotalSize(), 1ull << 40);
        EXPECT_FALSE(huge->ReadChildren());
        EXPECT_EQ(huge->GetChildCount(), 0);
        EXPECT_TRUE(huge->GetStateFlags() & CEntryUDF::StateFolderUnreadable);
    }
}

// Identifiers of the parent and of deleted names, a name that cannot be
// decoded, and names holding "/" or "..".
TEST(UdfVolume, IdentifiersGiveTheirNamesAsNames)
{
    UDF_REQUIRE(path, "hd512.udf");
    QByteArray bytes = ReadFile(path);
    UdfOpened plain(bytes, false);
    ASSERT_NE(plain.volume, nullptr);
    CEntry* root = plain.volume->GetRootEntry();
    const quint32 partition = plain.volume->GetPartitionStart();
    // Root folder data: find the identifiers of readme.txt and big.bin.
    auto fidOf = [&](const char* text) {
        const int at = bytes.indexOf(QByteArray(text));
        return at - 38 - 1;   // the compression ID byte precedes the name; no implementation use
    };
    const int readme = fidOf("readme.txt");
    const int big = fidOf("big.bin");
    const int sector = fidOf("sector.bin");
    ASSERT_GT(readme, 0);
    ASSERT_EQ(quint8(bytes[readme]), 0x01);   // tag 257
    ASSERT_EQ(quint8(bytes[readme + 1]), 0x01);
    const quint16 useLength = ByteReader(bytes.constData() + readme, 64).LE16(36);
    ASSERT_EQ(useLength, 0) << "the identifiers of this image carry implementation use";
    bytes.replace(readme + 39, 10, QByteArray("rea/me.txt"));
    bytes[big + 38] = char(254);   // a name marked deleted
    bytes.replace(sector + 39, 10, QByteArray("..........").left(10));
    bytes[sector + 19] = 3;        // "..": ID byte and two characters
    bytes[sector + 38] = 8;
    for (int fid : {readme, big, sector})
        Retag(bytes, fid);
    Q_UNUSED(partition);

    UdfOpened opened(bytes, false);
    ASSERT_NE(opened.volume, nullptr);
    root = opened.volume->GetRootEntry();
    CEntry* slashed = Child(root, QStringLiteral("rea/me.txt"));
    ASSERT_NE(slashed, nullptr);
    EXPECT_EQ(slashed->GetPath().count(QLatin1Char('/')), 1);
    CEntry* dots = Child(root, QStringLiteral(".."));
    ASSERT_NE(dots, nullptr);
    EXPECT_NE(dots->GetFileName(), QStringLiteral(".."));
    CEntry* gone = Child(root, QStringLiteral("big.bin"));
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->GetAttributes() & AttrDeleted);
}

// A UDF whose blocks are not the device's sectors is read in its own blocks.
TEST(UdfVolume, BlocksOtherThanTheDevicesSectorsMount)
{
    struct Case {
        const char* image;
        bool optical;
        quint32 block;
    } cases[] = {{"hd512.udf", true, 512}, {"bridge.udf", false, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        UDF_REQUIRE(path, c.image);
        UdfOpened opened(path, c.optical);
        ASSERT_NE(opened.volume, nullptr);
        EXPECT_EQ(opened.volume->GetFileSystemType(), FsUdf);
        EXPECT_EQ(opened.volume->GetSectorSize(), c.block);
        CEntry* readme = Child(opened.volume->GetRootEntry(), QStringLiteral("readme.txt"));
        ASSERT_NE(readme, nullptr);
        EXPECT_EQ(Md5(ReadEntry(readme)), Md5(ReadFile(Tree() + QStringLiteral("/readme.txt"))));
    }
}
