// The ISO 9660 volume over genisoimage images of one generated tree: each tree
// against the source and isoinfo, the choice of tree, El Torito against
// xorriso's report, files of several extents, and damaged copies.

#include "OpticalFixtures.h"

#include "FS/CDFS/CEntryCDFS.h"
#include "FS/CDFS/CVolumeCDFS.h"

#include <gtest/gtest.h>

using namespace OpticalFixtures;

namespace {

using IsoOpened = Opened<CVolumeCDFS>;

// The macro declares the variable named by its first argument in the caller's scope, so it needs a
// block of its own, and two uses in one scope need two names. The closing semicolon comes from the
// caller.
#define ISO_REQUIRE(path, name)                                                                                  \
    TOOLKIT_REQUIRE_TOOL("genisoimage", "genisoimage");                                                         \
    const QString path = Image(QString::fromLatin1(name));                                                         \
    TOOLKIT_REQUIRE(!path.isEmpty(), "the optical fixtures (tests/fixtures/make_optical_fixtures.sh) could not be made")

// "isoinfo [-J] -f": every path of a tree, as the identifiers are written.
QStringList IsoinfoPaths(const QString& image, bool joliet)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("-i"), image};
    if (joliet)
        args.prepend(QStringLiteral("-J"));
    QStringList paths;
    // The output ends in a newline, so the split leaves an empty last piece, which is skipped. The
    // leading slash of each path is cut to match the paths the walk over the volume builds.
    for (const QByteArray& line : FsFixtures::RunTool(QStringLiteral("isoinfo"), args).split('\n'))
        if (!line.isEmpty())
            paths << QString::fromUtf8(line.mid(1));
    paths.sort();
    return paths;
}

// Strips the version and, in the primary tree, the empty extension's dot, as the volume shows names.
QString Shown(QString path)
{
    // The version has to go first, because the dot of an empty extension is last only after that:
    // "NAME.;1" becomes "NAME." and then "NAME". A name without a semicolon gives -1 here and
    // keeps its full length.
    const int semicolon = path.lastIndexOf(QLatin1Char(';'));
    if (semicolon > 0)
        path.truncate(semicolon);
    if (path.endsWith(QLatin1Char('.')))
        path.chop(1);
    return path;
}

// 16-bit little-endian sum fix of a boot catalog's validation entry.
void PutWord(QByteArray& b, int at, quint16 v)
{
    // Only stores the value, low byte first: 0x1234 becomes 34 12. No sum is computed here, and
    // the caller must make sure that both bytes lie inside the array.
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Little-endian fields of a reply.
struct ByteReaderLike {
    QByteArray b;
    quint64 Read(int at, int bytes) const
    {
        // Starts at the highest byte and shifts down to the lowest, so the bytes 00 08 give
        // 0x0800, which is 2048. The cast to quint8 keeps bytes from 0x80 up from being
        // sign-extended into the higher bits. At most 8 bytes fit the result.
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(b.at(at + i));
        return v;
    }
    qint64 I64(int at) const { return qint64(Read(at, 8)); }
    // Four bytes only: the last field ends the reply.
    qint32 I32(int at) const { return qint32(quint32(Read(at, 4))); }
};

} // namespace

// Joliet, Rock Ridge with Joliet and ISO 9660:1999 with Joliet give the source
// tree name for name and byte for byte; the primary tree of a plain image gives
// what isoinfo lists and the bytes isoinfo extracts.
TEST(IsoVolume, EveryTreeEqualsTheSourceAndIsoinfo)
{
    TOOLKIT_REQUIRE_TOOL("isoinfo", "genisoimage");
    // Each image holds more than one tree; the case names the one the volume must choose by
    // itself. With Rock Ridge present the primary tree wins over Joliet, otherwise Joliet wins
    // over the plain primary tree.
    struct Case {
        const char* image;
        int tree;
        const char* rootName;
    } cases[] = {
        {"joliet.iso", CVolumeCDFS::TreeJoliet, "$RootWIN"},
        {"rr-joliet.iso", CVolumeCDFS::TreePrimary, "$RootDOS"},
        {"boot.iso", CVolumeCDFS::TreeJoliet, "$RootWIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        ISO_REQUIRE(path, c.image);
        IsoOpened opened(path, true);
        ASSERT_NE(opened.volume, nullptr);
        CVolumeCDFS* volume = opened.volume;
        EXPECT_EQ(volume->GetFileSystemType(), FsCdfs);
        EXPECT_EQ(volume->GetTreeChoice(), c.tree);
        ASSERT_NE(volume->GetRootEntry(), nullptr);
        EXPECT_EQ(volume->GetRootEntry()->GetDisplayName(), QLatin1String(c.rootName));
        // An undamaged image must open without a single message; the text of any that came is
        // printed with the failure.
        EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join('\n').toStdString();
        QMap<QString, QByteArray> listed = KernelListing(volume->GetRootEntry());
        // The boot image adds its own three files and the catalog.
        for (const char* extra : {"boot.bin", "fd144.img", "hd.img", "boot.catalog"})
            listed.remove(QLatin1String(extra));
        EXPECT_EQ(Text(listed), Text(SourceListing()));
    }

    ISO_REQUIRE(plain, "plain.iso");
    IsoOpened opened(plain, true);
    ASSERT_NE(opened.volume, nullptr);
    EXPECT_EQ(opened.volume->GetTreeChoice(), CVolumeCDFS::TreePrimary);
    EXPECT_EQ(opened.volume->GetLabel(), QStringLiteral("OPTICAL"));
    const QStringList isoinfo = IsoinfoPaths(plain, false);
    QStringList expected;
    for (const QString& p : isoinfo)
        expected << Shown(p);
    // Sorted again after the stripping, since that can change the order: "A-1.;1" comes before
    // "A.;1", but "A-1" comes after "A".
    expected.sort();
    QStringList shown;
    int compared = 0;
    Walk(opened.volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& p) {
        // Every path is recorded before the check for folders, so folders are compared by name and
        // files by name and content.
        shown << p;
        if (entry->GetAttributes() & AttrDirectory)
            return;
        // Each comparison starts isoinfo once, so only the first six files and those above 4000
        // bytes are compared. The counter goes up for every file, because it stands first in the
        // condition.
        if (compared++ < 6 || entry->GetTotalSize() > 4000) {
            // Finds the identifier as isoinfo wrote it, since -x needs the form with the version:
            // the shown "NAME" has to match "NAME.;1" as well as "NAME;1". The name is escaped so
            // that its own dots match only dots. Without a match value(0) gives an empty string
            // rather than reading past the list.
            const QString raw = isoinfo.filter(QRegularExpression(
                QStringLiteral("^") + QRegularExpression::escape(p) + QStringLiteral("\\.?;1$"))).value(0);
            const QByteArray bytes = FsFixtures::RunTool(QStringLiteral("isoinfo"),
                                                         {QStringLiteral("-i"), plain, QStringLiteral("-x"), QLatin1Char('/') + raw});
            EXPECT_EQ(Md5(ReadEntry(entry)), Md5(bytes)) << p.toStdString();
        }
    });
    shown.sort();
    EXPECT_EQ(shown, expected);
}

// Covers an image with two trees and one with three. Switching replaces the root entry, so each
// check after SelectCopy asks the volume for the root again.
TEST(IsoVolume, TreesAreChosenAndSwitchedAndNoneIsDropped)
{
    ISO_REQUIRE(joliet, "joliet.iso");
    {
        IsoOpened opened(joliet, true);
        ASSERT_NE(opened.volume, nullptr);
        CVolumeCDFS* volume = opened.volume;
        EXPECT_EQ(volume->GetTreeCount(), 2);
        // Volume descriptors begin at sector 16 of an ISO 9660 image, so the Joliet descriptor
        // directly after the primary one is at 17.
        EXPECT_EQ(volume->GetPrimarySector(), 16u);
        EXPECT_EQ(volume->GetSupplementarySector(), 17u);
        EXPECT_NE(Find(volume->GetRootEntry(), QStringLiteral("docs/café.txt")), nullptr);
        quint8 current = 0;
        // Choice 2 is the 1999 tree, as the second image below shows, and this image has none. The
        // call must fail, leave the Joliet tree selected and still report it through the pointer.
        EXPECT_FALSE(volume->SelectCopy(2, 0, &current));
        EXPECT_EQ(current, CVolumeCDFS::TreeJoliet);
        EXPECT_TRUE(volume->SelectCopy(0, 0, &current));
        EXPECT_EQ(volume->GetRootEntry()->GetDisplayName(), QStringLiteral("$RootDOS"));
        EXPECT_NE(Find(volume->GetRootEntry(), QStringLiteral("DOCS/GUIDE.TXT")), nullptr);
        // The lower-case path was there in the Joliet tree; that it is gone shows that the lookup
        // really runs on the primary tree's names after the switch.
        EXPECT_EQ(Find(volume->GetRootEntry(), QStringLiteral("docs/guide.txt")), nullptr);
        CEntry* descriptor = Metadata(volume, QStringLiteral("$Descriptor"));
        ASSERT_NE(descriptor, nullptr);
        // Three sectors, 16 to 18: the two descriptors checked above and the terminator. The clear
        // flag in the next check means that the terminator was found.
        EXPECT_EQ(descriptor->GetTotalSize(), 3u * 2048);
        EXPECT_EQ(descriptor->GetStateFlags() & CEntryCDFS::StateDescriptorOpen, 0u);
    }
    // An ISO 9660:1999 descriptor before the Joliet one: three trees, and the
    // 1999 tree's names are 8-bit names, not UTF-16.
    ISO_REQUIRE(level4, "level4.iso");
    IsoOpened opened(level4, true);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeCDFS* volume = opened.volume;
    EXPECT_EQ(volume->GetTreeCount(), 3);
    // The 1999 descriptor takes sector 17 here, which moves the Joliet one to 18. The sector
    // reported must be that of the Joliet descriptor, not of the first one after the primary.
    EXPECT_EQ(volume->GetSupplementarySector(), 18u);
    // The 1999 tree is not the selected one yet, but its root must already be listed among the
    // metadata entries.
    ASSERT_NE(Metadata(volume, QStringLiteral("$Root1999")), nullptr);
    ASSERT_TRUE(volume->SelectCopy(2, 0, nullptr));
    EXPECT_EQ(volume->GetRootEntry()->GetDisplayName(), QStringLiteral("$Root1999"));
    EXPECT_EQ(Text(KernelListing(volume->GetRootEntry())), Text(SourceListing()));
}

// The expected list is built from the report in two passes and compared, order included, with the
// children of the catalog entry. The last part damages a copy of the same image in memory.
TEST(IsoVolume, ElToritoImagesMatchXorrisosReport)
{
    TOOLKIT_REQUIRE_TOOL("xorriso", "xorriso");
    // Has to come before the local struct Image: the macro calls the fixtures' Image(), which that
    // struct hides for the rest of the function.
    ISO_REQUIRE(path, "boot.iso");
    const QString report = QString::fromUtf8(FsFixtures::RunTool(
        QStringLiteral("xorriso"), {QStringLiteral("-indev"), path, QStringLiteral("-report_el_torito"), QStringLiteral("plain")}));
    // "El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4          46"
    struct Image {
        QString name;
        quint32 lba;
        quint64 size;
        bool operator==(const Image& o) const { return name == o.name && lba == o.lba && size == o.size; }
    };
    // Hard disk sizes stand on report lines of their own, so a first pass collects them by image
    // number, in units of 512 bytes, for the second pass to look up.
    QMap<int, quint64> hdSectors;
    const QRegularExpression hd(QStringLiteral("^El Torito hdsiz/512:\\s+(\\d+)\\s+(\\d+)"));
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = hd.match(line);
        if (m.hasMatch())
            hdSectors[m.captured(1).toInt()] = m.captured(2).toULongLong();
    }
    QVector<Image> expected;
    // The groups are image number, bootable flag, media type, load size and start sector. The
    // sample line above gives 1, y, none, 4 and 46, and so the entry "$BootManager" at sector 46
    // with 4 * 512 = 2048 bytes.
    const QRegularExpression img(
        QStringLiteral("^El Torito boot img :\\s+(\\d+)\\s+\\S+\\s+([yn])\\s+(\\S+)\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\d+)"));
    // Floppy images have the fixed size of their medium, whatever the load size says. The zeros
    // for "none" and "hd" are replaced in the loop by sizes taken from the report.
    const QMap<QString, QPair<QString, quint64>> media = {{QStringLiteral("none"), {QStringLiteral("Manager"), 0}},
                                                          {QStringLiteral("fd1.2"), {QStringLiteral("Floppy1.2M"), 1228800}},
                                                          {QStringLiteral("fd1.4"), {QStringLiteral("Floppy1.44M"), 1474560}},
                                                          {QStringLiteral("fd2.8"), {QStringLiteral("Floppy2.88M"), 2949120}},
                                                          {QStringLiteral("hd"), {QStringLiteral("HardDisk"), 0}}};
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = img.match(line);
        if (!m.hasMatch())
            continue;
        const auto kind = media.value(m.captured(3));
        quint64 size = kind.second;
        if (m.captured(3) == QLatin1String("none"))
            size = m.captured(4).toULongLong() * 512;
        if (m.captured(3) == QLatin1String("hd"))
            size = hdSectors.value(m.captured(1).toInt()) * 512;
        expected.append({QStringLiteral("$") + (m.captured(2) == QLatin1String("y") ? QStringLiteral("Boot") : QString())
                             + kind.first,
                         quint32(m.captured(5).toUInt()), size});
    }
    // Stops the test if the report's layout no longer fits the expressions; otherwise an empty
    // expected list could be compared.
    ASSERT_EQ(expected.size(), 3) << report.toStdString();

    IsoOpened opened(path, true);
    ASSERT_NE(opened.volume, nullptr);
    auto* catalog = static_cast<CEntryCDFS*>(opened.volume->GetElToritoEntry());
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->GetStateFlags(), 0u);
    QVector<Image> shown;
    for (int i = 0; i < catalog->GetChildCount(); ++i) {
        auto* image = static_cast<CEntryCDFS*>(catalog->GetChild(i));
        EXPECT_EQ(image->GetAttributes(), quint32(AttrNotPublic | AttrHidden));
        shown.append({image->GetDisplayName(), image->GetExtent(), image->GetTotalSize()});
    }
    EXPECT_EQ(shown, expected);
    // The images read as the files they were made from.
    CEntry* root = opened.volume->GetRootEntry();
    // The children keep the report's order, so index 1 is the floppy image. Its bytes come through
    // the catalog on one side and through the ordinary file on the other.
    EXPECT_EQ(Md5(ReadEntry(static_cast<CEntry*>(catalog->GetChild(1)))), Md5(ReadEntry(Child(root, QStringLiteral("fd144.img")))));
    EXPECT_EQ(ReadEntry(static_cast<CEntry*>(catalog->GetChild(0))).left(2), QByteArray("\xEB\xFE"));

    // A validation entry with a wrong checksum: no images, flag 0x100.
    QByteArray bytes = ReadFile(path);
    // The extent counts sectors of 2048 bytes, and the validation entry is the first entry of the
    // catalog.
    const int at = int(catalog->GetExtent()) * 2048;
    // The checksum word is at offset 28 of the entry and makes its 16-bit words add up to zero.
    // Adding one always changes the low byte, so the sum is wrong whatever the old value was.
    PutWord(bytes, at + 28, quint16(bytes[at + 28] + 1));
    IsoOpened damaged(bytes, true);
    ASSERT_NE(damaged.volume, nullptr);
    // The catalog entry itself is still there when its content is rejected; only its children are
    // missing.
    CEntry* broken = damaged.volume->GetElToritoEntry();
    EXPECT_EQ(broken->GetChildCount(), 0);
    EXPECT_EQ(broken->GetStateFlags(), CEntryCDFS::StateCatalogInvalid);
    EXPECT_EQ(damaged.Count(QStringLiteral(": Invalid boot catalog validation")), 1);
}

// A file over 4 GiB is recorded in several extents; its data runs through all of them.
TEST(IsoVolume, FileOfSeveralExtentsReadsThemAll)
{
    ISO_REQUIRE(path, "big.iso");
    IsoOpened opened(path, true);
    ASSERT_NE(opened.volume, nullptr);
    auto* huge = static_cast<CEntryCDFS*>(Find(opened.volume->GetRootEntry(), QStringLiteral("huge.bin")));
    ASSERT_NE(huge, nullptr);
    // 4294972300 bytes, more than the 32-bit length field of one directory record can hold.
    const quint64 size = 4ull * 1024 * 1024 * 1024 + 5004;
    EXPECT_EQ(huge->GetTotalSize(), size);
    EXPECT_TRUE(huge->IsMultiExtent());
    QVector<quint64> starts, counts;
    ASSERT_TRUE(huge->GetSectorRuns(&starts, &counts));
    quint64 total = 0;
    // The sum is compared with the file size, so the counts are bytes and not sectors, and the
    // last run ends with the data rather than at a sector boundary.
    for (const quint64 c : counts)
        total += c;
    EXPECT_EQ(total, size);
    // The first extent holds the largest whole number of sectors below 4 GiB.
    const quint64 first = 0xFFFFF800ull;
    char head[4], middle[4], tail[4];
    int error = 0;
    ASSERT_TRUE(huge->ReadData(0, 4, head, &error));
    ASSERT_TRUE(huge->ReadData(size - 4, 4, tail, &error));
    // Two bytes from each side of the boundary: a single read has to be split over two extents.
    ASSERT_TRUE(huge->ReadData(first - 2, 4, middle, &error));
    EXPECT_EQ(QByteArray(head, 4), QByteArray("head"));
    EXPECT_EQ(QByteArray(tail, 4), QByteArray("tail"));
    EXPECT_EQ(QByteArray(middle, 4), QByteArray(4, '\0'));
    // The file after it is still listed, with its Rock Ridge name.
    CEntry* small = Find(opened.volume->GetRootEntry(), QStringLiteral("small.txt"));
    // The records of the big file share one name and are joined into one entry; the joining must
    // stop at the next name and not swallow this file.
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(ReadEntry(small), QByteArray("small\n"));
}

// Names from the disc stay names: "/" and ".." never become path steps; a
// record that leads back to a folder above is not a folder to descend into.
TEST(IsoVolume, NamesAreNeverPathsAndLoopsAreNotFollowed)
{
    ISO_REQUIRE(path, "joliet.iso");
    QByteArray bytes = ReadFile(path);
    // Joliet identifiers are big-endian UTF-16, so each ASCII character becomes a zero byte and
    // the character. "R/a" gives six bytes and overwrites "Rea" exactly, which turns the name into
    // "R/ad me.txt" without moving any offset.
    auto wide = [](const char* text) {
        QByteArray out;
        for (const char* c = text; *c; ++c)
            out.append('\0').append(*c);
        return out;
    };
    const int slash = bytes.indexOf(wide("Read me.txt"));
    ASSERT_GT(slash, 0);
    bytes.replace(slash, 6, wide("R/a"));
    // "empty.dat" becomes "..": an identifier of 4 bytes.
    const int dots = bytes.indexOf(wide("empty.dat"));
    ASSERT_GT(dots, 0);
    // The byte before an identifier is its length: two characters of two bytes. The length of the
    // whole record stays as it was, so the walk still finds the next record.
    bytes[dots - 1] = 4;
    bytes.replace(dots, 4, wide(".."));
    // The folder "docs" leads back to the root's extent (its record, not its path table entry).
    const int docs = bytes.indexOf(QByteArray("\x08") + wide("docs")) + 1;
    ASSERT_GT(docs, 1);
    IsoOpened reference(path, true);
    ASSERT_NE(reference.volume, nullptr);
    // Taken from an untouched copy, because the changed image is not opened until all edits are
    // done.
    const quint32 rootExtent = static_cast<CEntryCDFS*>(reference.volume->GetRootEntry())->GetExtent();
    for (int i = 0; i < 4; ++i) {
        // The identifier starts at offset 33 of a record, so docs - 33 is the record's first byte.
        // The extent is stored twice, little-endian at offsets 2 to 5 and big-endian at 6 to 9,
        // and both must change together: for 0x17 the first is 17 00 00 00 and the second 00 00 00
        // 17.
        bytes[docs - 33 + 2 + i] = char((rootExtent >> (8 * i)) & 0xFF);
        bytes[docs - 33 + 9 - i] = char((rootExtent >> (8 * i)) & 0xFF);
    }

    IsoOpened opened(bytes, true);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* root = opened.volume->GetRootEntry();
    CEntry* slashed = Child(root, QStringLiteral("R/ad me.txt"));
    ASSERT_NE(slashed, nullptr);
    EXPECT_FALSE(slashed->GetPath().contains(QStringLiteral("R/ad")));
    // The one slash is the separator before the name; the slash inside the name must not add a
    // second.
    EXPECT_EQ(slashed->GetPath().count(QLatin1Char('/')), 1);
    CEntry* dotted = Child(root, QStringLiteral(".."));
    ASSERT_NE(dotted, nullptr);
    // The entry is found under the name on the disc, while the name meant for files must be a
    // different one.
    EXPECT_NE(dotted->GetFileName(), QStringLiteral(".."));
    CEntry* loop = Child(root, QStringLiteral("docs"));
    ASSERT_NE(loop, nullptr);
    // Without the directory attribute a walk treats the entry as a leaf, which is what breaks the
    // loop.
    EXPECT_EQ(loop->GetAttributes() & AttrDirectory, 0u);
    quint64 folders = 0, files = 0, streams = 0;
    // Counts the whole volume, so it would not come to an end if the loop were followed. The lower
    // bound shows that the other folders are still walked.
    opened.volume->CountEntries(true, true, &folders, &files, &streams);
    EXPECT_GT(files, 100u);
}

// Damage in a folder's records and in extents ends the walk with the
// family's messages and flags instead of wrong children.
TEST(IsoVolume, DamagedRecordsAndExtentsAreReported)
{
    ISO_REQUIRE(path, "plain.iso");
    const QByteArray image = ReadFile(path);
    IsoOpened reference(path, true);
    ASSERT_NE(reference.volume, nullptr);
    auto* big = static_cast<CEntryCDFS*>(Child(reference.volume->GetRootEntry(), QStringLiteral("BIG.BIN")));
    ASSERT_NE(big, nullptr);
    const QString name = reference.volume->GetDisplayName();

    {
        SCOPED_TRACE("an extent beyond the volume");
        QByteArray bytes = image;
        // Steps back over the 33 fixed bytes before the identifier to the start of the record, as
        // the extent is stored at offsets 2 and 6 from there.
        const int at = bytes.indexOf("BIG.BIN;1") - 33;
        for (int i = 0; i < 4; ++i) {
            // 0x70 in the third byte gives 0x700000, the 7340032 of the expected message. Both
            // halves get the same value, so the record stays valid and only its target is wrong.
            bytes[at + 2 + i] = char(i == 2 ? 0x70 : 0);
            bytes[at + 9 - i] = char(i == 2 ? 0x70 : 0);
        }
        IsoOpened opened(bytes, true);
        ASSERT_NE(opened.volume, nullptr);
        auto* moved = static_cast<CEntryCDFS*>(Child(opened.volume->GetRootEntry(), QStringLiteral("BIG.BIN")));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->GetStateFlags() & CEntryCDFS::StateOutside, CEntryCDFS::StateOutside);
        QVector<quint64> starts, counts;
        // The entry is still listed, but neither its runs nor a single byte of its data may be
        // handed out.
        EXPECT_FALSE(moved->GetClusterRuns(&starts, &counts));
        EXPECT_EQ(opened.Count(QStringLiteral(": Invalid first sector number 7340032")), 1);
        char byte = 0;
        int error = 0;
        EXPECT_FALSE(moved->ReadData(0, 1, &byte, &error));
    }
    {
        SCOPED_TRACE("halves that disagree");
        QByteArray bytes = image;
        const int at = bytes.indexOf("BIG.BIN;1") - 33;
        // Changes the lowest bit of the big-endian extent only, so the two halves differ by one
        // and the record itself is invalid.
        bytes[at + 9] = char(bytes[at + 9] ^ 1);
        IsoOpened opened(bytes, true);
        ASSERT_NE(opened.volume, nullptr);
        CEntry* root = opened.volume->GetRootEntry();
        // Passes whether reading the folder fails as a whole or ends before this record; what
        // matters is that the bad record gives no child. The flag goes to the folder, as there is
        // no entry to carry it.
        EXPECT_FALSE(root->ReadChildren() && root->GetChildCount() > 0 && Child(root, QStringLiteral("BIG.BIN")));
        EXPECT_TRUE(root->GetStateFlags() & CEntryCDFS::StateFolderRecord);
        EXPECT_EQ(opened.Count(QStringLiteral("Invalid record in")), 1);
    }
    {
        SCOPED_TRACE("a terminator missing: the walk ends at the first unknown sector");
        QByteArray bytes = image;
        // Sector 17 holds the terminator in this image, and the standard identifier starts at byte
        // 1 of a descriptor. Without it the sector is not recognised, but the volume still opens
        // with what sector 16 gave.
        bytes[17 * 2048 + 1] = 'X';
        IsoOpened opened(bytes, true);
        ASSERT_NE(opened.volume, nullptr);
        EXPECT_TRUE(opened.Said(name + QStringLiteral(": Descriptor terminator not detected")))
            << opened.messages.join('\n').toStdString();
        CEntry* descriptor = Metadata(opened.volume, QStringLiteral("$Descriptor"));
        EXPECT_EQ(descriptor->GetStateFlags(), CEntryCDFS::StateDescriptorOpen);
        EXPECT_EQ(opened.volume->GetTreeChoice(), CVolumeCDFS::TreePrimary);
    }
    {
        SCOPED_TRACE("no descriptor at all");
        QByteArray bytes = image;
        // The same damage one sector earlier hits the first descriptor, and then there is no
        // volume at all. The check on memory keeps a failed load of the image from passing as this
        // result.
        bytes[16 * 2048 + 1] = 'X';
        IsoOpened opened(bytes, true);
        ASSERT_NE(opened.memory, nullptr);
        EXPECT_EQ(opened.volume, nullptr);
    }
}

// Checks the reply of QueryLayout against the bytes of the image, then which sector contents
// WriteBootRecord accepts.
TEST(IsoVolume, DirectoryRecordLocationAndBootRecordWrite)
{
    ISO_REQUIRE(path, "plain.iso");
    IsoOpened opened(path, true);
    ASSERT_NE(opened.volume, nullptr);
    auto* root = static_cast<CEntryCDFS*>(opened.volume->GetRootEntry());
    CEntry* readme = Child(root, QStringLiteral("README.TXT"));
    ASSERT_NE(readme, nullptr);
    const QByteArray reply = readme->QueryLayout(QByteArray());
    ASSERT_EQ(reply.size(), 32);
    const ByteReaderLike r{reply};
    EXPECT_EQ(r.I32(0), 3);
    EXPECT_EQ(r.I32(4), 1);
    EXPECT_EQ(r.I32(8), 0);
    // The position is that of the directory record, not of the file's data: the start of the
    // parent folder plus the entry's id, which is thus the record's offset in that folder.
    EXPECT_EQ(r.I64(12), qint64(root->GetExtent()) * 2048 + qint64(readme->GetId()));
    // The first byte of a directory record is its length, so the low byte of this field must equal
    // the image's byte at the reported position.
    EXPECT_EQ(r.I32(20) & 0xFF, quint8(ReadFile(path)[int(r.I64(12))]));
    EXPECT_EQ(r.I32(28), 3);
    // The root is not listed in a parent folder, so the reply is empty.
    EXPECT_TRUE(root->QueryLayout(QByteArray()).isEmpty());

    // The sector written is the primary descriptor at 16. Writing back its own content is
    // accepted; with the first letter of the identifier changed it is refused.
    QByteArray record = ReadFile(path).mid(16 * 2048, 2048);
    EXPECT_TRUE(opened.volume->WriteBootRecord(record.constData(), 2048));
    record[1] = 'X';
    EXPECT_FALSE(opened.volume->WriteBootRecord(record.constData(), 2048));
}

// A folder listed while its parent's records are still being parsed (a
// handler of the "added" event asking for its children) leaves the parent's
// listing whole: the two reads do not share one buffer.
TEST(IsoVolume, FolderReadDuringItsParentsWalkKeepsBothListings)
{
    ISO_REQUIRE(path, "joliet.iso");
    IsoOpened reference(path, true);
    ASSERT_NE(reference.volume, nullptr);
    // The reference comes from a volume with no handler attached, so no folder is read in the
    // middle of another's walk.
    const QMap<QString, QByteArray> expected = KernelListing(reference.volume->GetRootEntry());

    IsoOpened opened(path, true);
    ASSERT_NE(opened.volume, nullptr);
    opened.root->SetEventMaskBit(true, StorageLevelEntry);
    int nested = 0;
    QObject::connect(opened.root, &cRoot::kernelStorage, &opened.context, [&](const StorageEvent& event) {
        // The kind of the object is checked before the cast, since the signal also carries other
        // events and storage objects.
        auto* entry = event.kind == Added && event.object && event.object->GetKind() == StorageLevelEntry
                          ? static_cast<CEntry*>(event.object)
                          : nullptr;
        // The attribute is tested first so that only folders are asked. GetChildCount is the call
        // that makes the volume read the folder while the walk of its parent is still running.
        if (entry && (entry->GetAttributes() & AttrDirectory) && entry->GetChildCount() > 0)
            ++nested;
    });
    EXPECT_EQ(Text(KernelListing(opened.volume->GetRootEntry())), Text(expected));
    // Without at least one nested read the equal listings would prove nothing.
    EXPECT_GT(nested, 0);
    EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join('\n').toStdString();
}
