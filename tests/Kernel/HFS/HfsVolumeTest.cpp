// The HFS+ volume over writer-made images, with The Sleuth Kit as the oracle:
// the tree entry by entry, file data byte by byte, damaged copies and crafted
// loops in the trees.

#include "HfsFixtures.h"

#include "../HangGuard.h"

#include <gtest/gtest.h>

using namespace HfsFixtures;

namespace {

// The macro declares path in the test's own scope, which a function could not do. It expands to
// several statements, so it belongs at the top of a test body and never under an unbraced if. An
// empty path means the image could not be made.
#define HFS_REQUIRE_BASIC(path)                                                                                 \
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");                                                                  \
    const QString path = Image(QStringLiteral("basic"));                                                       \
    TOOLKIT_REQUIRE(!path.isEmpty(), "the HFS+ writer (tests/fixtures/make_hfs_image.py) could not run")

// Flattens the tree to path, id and a directory flag, then sorts, so that comparing two listings
// as whole vectors does not depend on the order in which the walk met the entries.
QVector<Listed> KernelListing(CVolume* volume)
{
    QVector<Listed> list;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& path) {
        list.append({path, entry->GetId(), (entry->GetAttributes() & AttrDirectory) != 0});
    });
    std::sort(list.begin(), list.end());
    return list;
}

// Hard links: fls names the file they lead to, the family the link record.
QVector<Listed> WithoutLinks(QVector<Listed> list, const QSet<QString>& links)
{
    // remove_if keeps the survivors in their order, so a sorted list is still sorted afterwards
    // and can be compared directly.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Listed& l) { return links.contains(l.path); }),
               list.end());
    return list;
}

} // namespace

TEST(HfsVolume, WriterVolumeAgreesWithSleuthKitEntryByEntryAndByteByByte)
{
    HFS_REQUIRE_BASIC(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    EXPECT_EQ(volume->GetFileSystemType(), FsHfsPlus);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("Untitled"));
    EXPECT_EQ(volume->GetSerialNumber(), 0x12345678u);
    EXPECT_EQ(volume->GetClusterSize(), 4096u);
    EXPECT_TRUE(volume->IsGoodQuality());
    EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join('\n').toStdString();

    // The link set comes from the volume's own attributes and is taken out of both listings.
    // Pinning it to exactly link.txt matters: a volume that marked other entries as links would
    // otherwise drop them from both sides and hide a difference.
    QSet<QString> links;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* e, const QString& p) {
        if (e->GetAttributes() & AttrReparse)
            links.insert(p);
    });
    EXPECT_EQ(links, QSet<QString>({QStringLiteral("link.txt")}));
    const QVector<Listed> fls = Fls(path);
    // A floor on the oracle's listing: two empty lists would compare equal and prove nothing.
    ASSERT_GT(fls.size(), 70);
    EXPECT_EQ(WithoutLinks(KernelListing(volume), links), WithoutLinks(fls, links));

    // The listing above ties each path to its catalogue id; files tsk_recover
    // left out (empty ones) are read with icat by id.
    const QHash<QString, QByteArray> recovered = Recovered(path);
    ASSERT_GT(recovered.size(), 60);
    int compared = 0;
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& p) {
        // Folders have no file data to compare, a link's id leads icat to the link record, and
        // compressed files are expected to fail their reads.
        if (entry->GetAttributes() & (AttrDirectory | AttrReparse | AttrCompressed))
            return;
        const QByteArray expected =
            recovered.contains(p) ? recovered.value(p) : Icat(path, QString::number(entry->GetId()));
        EXPECT_EQ(Md5(ReadEntry(entry)), Md5(expected)) << p.toStdString();
        EXPECT_EQ(entry->GetTotalSize(), quint64(expected.size())) << p.toStdString();
        // Counts the files that really reached the comparison. Without the floor checked after the
        // walk, a walk that visited nothing, or an attribute filter that skipped everything, would
        // pass.
        ++compared;
    });
    EXPECT_GT(compared, 60);
}

TEST(HfsVolume, EntriesCarryTheFamilysNamesMarksAndStreams)
{
    HFS_REQUIRE_BASIC(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* root = opened.volume->GetRootEntry();
    EXPECT_EQ(root->GetDisplayName(), QStringLiteral("$ROOT"));
    // All four bits of 0x17 must be set; further attribute bits on the root are allowed.
    EXPECT_EQ(root->GetAttributes() & 0x17u, 0x17u);

    struct Case {
        const char* path;
        quint32 attributes;   // all of these set
        quint32 absent;       // none of these
    } cases[] = {
        {"HFS+ Private Data", AttrDirectory | AttrHidden | AttrSystem, 0},
        {".HFS+ Private Directory Data", AttrDirectory | AttrHidden | AttrSystem, 0},
        {"docs", AttrDirectory, AttrHidden},
        {"link.txt", AttrReparse, AttrDirectory},
        {"docs|a/b name.txt", 0, AttrDirectory},
        {"packed.txt", AttrCompressed, 0},
    };
    for (const Case& c : cases) {
        // Find separates path parts with "|", which leaves "/" free to be part of a name, as in
        // "docs|a/b name.txt".
        CEntry* entry = Find(opened.volume, QString::fromUtf8(c.path));
        ASSERT_NE(entry, nullptr) << c.path;
        // Comparing with the whole mask demands every bit in it; a plain non-zero test would
        // accept a folder that is hidden but lacks the system mark. Rows with 0 as a mask pass
        // that check whatever the entry holds.
        EXPECT_EQ(entry->GetAttributes() & c.attributes, c.attributes) << c.path;
        EXPECT_EQ(entry->GetAttributes() & c.absent, 0u) << c.path;
    }

    // A name holding "/" stays one name; as a file name it is made safe.
    CEntry* slashed = Find(opened.volume, QStringLiteral("docs|a/b name.txt"));
    ASSERT_NE(slashed, nullptr);
    EXPECT_EQ(slashed->GetDisplayName(), QStringLiteral("a/b name.txt"));
    EXPECT_FALSE(slashed->GetFileName().contains(QLatin1Char('/')));
    // The expected ending is built from GetFileName, so the test requires path and file name to
    // agree without fixing which character replaces the slash.
    EXPECT_TRUE(slashed->GetPath().endsWith(QStringLiteral("/docs/") + slashed->GetFileName()))
        << slashed->GetPath().toStdString();

    // Times: seconds since 1970 from the format's 1904 dates.
    CEntry* readme = Find(opened.volume, QStringLiteral("docs|readme.txt"));
    ASSERT_NE(readme, nullptr);
    // The two epochs lie 2082844800 seconds apart, so a stored 3660724800 becomes 1577880000. The
    // modification time is 60 seconds later, which shows up a swap of the two fields.
    EXPECT_EQ(readme->GetCreationTime().toSecsSinceEpoch(), 1577880000);
    EXPECT_EQ(readme->GetModificationTime().toSecsSinceEpoch(), 1577880060);

    // The resource fork is a stream of the file, the same bytes icat gives.
    CEntry* forked = Find(opened.volume, QStringLiteral("forked.txt"));
    ASSERT_NE(forked, nullptr);
    // Fatal on purpose: the next line takes child 0 and the lines after it dereference the result.
    ASSERT_EQ(forked->GetChildCount(), 1);
    auto* stream = static_cast<CEntry*>(forked->GetChild(0));
    EXPECT_TRUE(stream->GetAttributes() & AttrNamedStream);
    EXPECT_TRUE(stream->GetPath().endsWith(QStringLiteral("/forked.txt:rsrc"))) << stream->GetPath().toStdString();
    // icat accepts an address of the form id-type; the type suffix selects the resource fork where
    // the bare id would give the data fork.
    EXPECT_EQ(Md5(ReadEntry(stream)), Md5(Icat(path, QStringLiteral("%1-4353").arg(forked->GetId()))));
    EXPECT_EQ(ReadEntry(forked), QByteArray("data fork\n"));

    // A folder not yet read answers its catalog valence.
    auto* many = static_cast<CEntryHFS*>(Find(opened.volume, QStringLiteral("many")));
    ASSERT_NE(many, nullptr);
    EXPECT_FALSE(many->IsChildListRead());
    EXPECT_EQ(many->GetChildCount(), 60);
    // Asked a second time because the count itself must not trigger the read: 60 has to come from
    // the folder's record, with the child list still unread.
    EXPECT_FALSE(many->IsChildListRead());
}

TEST(HfsVolume, CompressedDataIsIncompleteNeverReadAsSuccess)
{
    HFS_REQUIRE_BASIC(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* packed = Find(opened.volume, QStringLiteral("packed.txt"));
    ASSERT_NE(packed, nullptr);
    // Checked before any read of the data, so the mark must already be there when the entry is
    // found and cannot be a result of the failed read below.
    EXPECT_TRUE(packed->GetStateFlags() & CEntry::StateRunsInvalid);
    char buffer[16];
    int error = 0;
    EXPECT_FALSE(packed->ReadData(0, sizeof buffer, buffer, &error));
    EXPECT_NE(error, 0);
    // The sector runs must be refused too; otherwise a caller that copies by sectors would take
    // the stored bytes for the file's contents.
    QVector<quint64> starts, counts;
    EXPECT_FALSE(packed->GetSectorRuns(&starts, &counts));
}

TEST(HfsVolume, OverflowExtentsCompleteAFragmentedFileAndTheirLossIsMarked)
{
    HFS_REQUIRE_BASIC(path);
    QByteArray image = ReadFile(path);
    {
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        CEntry* file = Find(opened.volume, QStringLiteral("fragmented.bin"));
        ASSERT_NE(file, nullptr);
        QVector<quint64> starts, counts;
        ASSERT_TRUE(file->GetSectorRuns(&starts, &counts));
        // A fork record in the catalog holds at most eight extents, so 21 runs can be reached only
        // by following the overflow tree.
        EXPECT_EQ(starts.size(), 21);
        EXPECT_FALSE(file->GetStateFlags() & CEntry::StateRunsInvalid);
        EXPECT_EQ(Md5(ReadEntry(file)), Md5(Icat(path, QString::number(file->GetId()))));
    }
    // Without the overflow leaf the file keeps its first eight extents, says
    // so, and a read past them fails.
    const qint64 extents = ForkStart(image, 192);
    // Nodes are 4096 bytes and node 0 is the tree's header, so this clears node 1, the leaf. The
    // header node stays intact, so the tree still opens and only its records are gone.
    image.replace(int(extents + 4096), 4096, QByteArray(4096, '\0'));
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* file = Find(opened.volume, QStringLiteral("fragmented.bin"));
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    int error = 0;
    EXPECT_TRUE(file->ReadData(0, sizeof buffer, buffer, &error));
    EXPECT_TRUE(file->GetStateFlags() & CEntry::StateRunsInvalid);
    // 8 * 4096 + 100 = 32868 is 100 bytes into the ninth block, beyond what the eight kept extents
    // cover. The read at offset 0 still succeeds, so a partial file stays readable up to its gap.
    EXPECT_FALSE(file->ReadData(8 * 4096 + 100, sizeof buffer, buffer, &error));
}

// Damaged copies: which header is used, the grade, and what can still be listed.
TEST(HfsVolume, DamagedCopiesGiveTheCopyChoiceAndGrade)
{
    HFS_REQUIRE_BASIC(path);
    const QByteArray original = ReadFile(path);
    const qint64 catalog = ForkStart(original, 272);
    // Each row overwrites length bytes at offset at; length 0 leaves the image alone. A null
    // message means that no particular message is looked for, not that there must be none.
    struct Case {
        const char* what;
        qint64 at;
        int length;
        bool alternateInUse;
        quint64 quality;
        int grade;
        bool lists;
        const char* message;
    } cases[] = {
        {"intact", 0, 0, false, 0xF700, 8, true, nullptr},
        {"primary header zeroed", 1024, 512, true, 0xF200, 5, true, nullptr},
        {"alternate header zeroed", original.size() - 1024, 512, false, 0xF100, 5, true, nullptr},
        {"primary version byte", 1024 + 3, 1, true, 0xF200, 5, true, nullptr},
        {"catalog header node zeroed", catalog, 4096, false, 0xE700, 1, false, "Error in the Catalog File"},
        // Any program may mount it last: the copy is used, a grade lower.
        {"primary last mounted by an unknown program", 1024 + 8, 4, false, 0x7700, 7, true, nullptr},
    };
    for (const Case& c : cases) {
        QByteArray image = original;
        // A one-byte patch writes 7, which makes the version wrong while the rest of the header
        // stays plausible; longer patches write zeros.
        if (c.length)
            image.replace(int(c.at), c.length, QByteArray(c.length, c.length == 1 ? '\x07' : '\0'));
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr) << c.what;
        CVolumeHFS* volume = opened.volume;
        quint64 passed = 0, made = 0;
        const HealthRating grade = volume->GetQualityGrade(&passed, &made);
        EXPECT_EQ(bool(volume->GetHeaderState() & CVolumeHFS::AlternateInUse), c.alternateInUse) << c.what;
        // The mask tells apart damage that gets the same grade. From the intact 0xF700, a lost
        // primary takes away 0x100 and 0x400, leaving 0xF200, while a lost alternate takes away
        // 0x200 and 0x400, leaving 0xF100; both are grade 5.
        EXPECT_EQ(passed, c.quality) << c.what;
        EXPECT_EQ(int(grade), c.grade) << c.what;
        EXPECT_EQ(Find(volume, QStringLiteral("docs|readme.txt")) != nullptr, c.lists) << c.what;
        if (c.message) {
            EXPECT_TRUE(opened.Said(c.message)) << c.what;
        }
        if (!c.lists) {
            // With the catalog unreadable the volume still opens and has a root, but that root
            // must answer zero children.
            EXPECT_EQ(volume->GetRootEntry()->GetChildCount(), 0) << c.what;
        }
    }
}

TEST(HfsVolume, SelectCopyChoosesTheAlternateAndBack)
{
    HFS_REQUIRE_BASIC(path);
    Opened opened(ReadFile(path));
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    // 9 is neither copy number, so the checks below prove that SelectCopy wrote the value.
    quint8 current = 9;
    // The value passed back is the copy in use before the call: 0 here, then 1 when switching
    // back. The false return does not mean that nothing happened, since the state bits below show
    // the alternate selected and in use.
    EXPECT_FALSE(volume->SelectCopy(1, 0, &current));
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(volume->GetHeaderState() & CVolumeHFS::AlternateInUse);
    EXPECT_TRUE(volume->GetHeaderState() & CVolumeHFS::CopySelected);
    EXPECT_NE(Find(volume, QStringLiteral("docs|readme.txt")), nullptr);
    volume->SelectCopy(0, 0, &current);
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(volume->GetHeaderState() & CVolumeHFS::PrimaryInUse);
}

// Crafted loops in the trees: each walk ends with an error, never a hang.
TEST(HfsVolume, LoopsInTheTreesEndWithAnError)
{
    HFS_REQUIRE_BASIC(path);
    const QByteArray original = ReadFile(path);
    const qint64 catalog = ForkStart(original, 272);
    const qint64 extents = ForkStart(original, 192);
    // HFS+ stores its numbers high byte first, so be32(7) gives the bytes 0, 0, 0, 7.
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // First record of the catalog's index root (node 7): its key, then the child number.
    const qint64 index = catalog + 7 * 4096;
    // A node descriptor takes 14 bytes, then comes a two-byte key length, the key, and the child
    // number. A 6-byte key would put the child number at index + 22. The quint8 casts stop bytes
    // above 0x7F from being sign-extended.
    const qint64 firstChild = index + 14 + 2 + (quint8(original[int(index + 14)]) << 8 | quint8(original[int(index + 15)]));
    struct Patch {
        qint64 at;
        QByteArray bytes;
    };
    // A node starts with its four-byte forward link, so a patch at a node's first byte redirects
    // the chain. The map row needs three patches: the header points to node 3, node 3 points to
    // itself, and the kind byte at offset 8 becomes 2 so that node 3 passes for a map node.
    struct Case {
        const char* what;
        QVector<Patch> patches;
    } cases[] = {
        {"leaf forward link back to an earlier leaf", {{catalog + 2 * 4096, be32(1)}}},
        {"leaf forward link to itself", {{catalog + 1 * 4096, be32(1)}}},
        {"index child is the index itself", {{firstChild, be32(7)}}},
        {"overflow leaf links to itself", {{extents + 4096, be32(1)}}},
        {"map node chain loops", {{catalog, be32(3)}, {catalog + 3 * 4096, be32(3)}, {catalog + 3 * 4096 + 8, "\x02"}}},
    };
    for (const Case& c : cases) {
        QByteArray image = original;
        for (const Patch& p : c.patches)
            image.replace(int(p.at), p.bytes.size(), p.bytes);
        HangGuard::Run(c.what, [&] {
            Opened opened(image);
            // Refusing to open such an image is an acceptable outcome, as only termination is
            // tested here. The return leaves the lambda, and the loop goes on with the next case.
            if (!opened.volume)
                return;
            Walk(opened.volume->GetRootEntry(), QString(), [](CEntry* e, const QString&) {
                if (!(e->GetAttributes() & AttrDirectory))
                    ReadEntry(e);
            });
            QVector<quint64> starts, lengths;
            int error = 0;
            // Called directly so that the overflow tree is searched in each case that opens,
            // whether or not the walk needed it. Its results are ignored; it only has to come
            // back.
            opened.volume->FindOverflowExtents(999999, 0, &starts, &lengths, &error);
        });
    }
    // The loop is reported, not silently cut.
    QByteArray looped = original;
    looped.replace(int(catalog + 2 * 4096), 4, be32(1));
    Opened opened(looped);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* many = Find(opened.volume, QStringLiteral("many"));
    ASSERT_NE(many, nullptr);
    // The child itself is not used. Asking for it makes the folder read its list and so follow the
    // leaf chain; GetChildCount could answer from the folder's record without meeting the loop.
    many->GetChild(0);
    EXPECT_TRUE(opened.Said("Error in $CatalogFile, node#1")) << opened.messages.join('\n').toStdString();
}

TEST(HfsVolume, OrderIsStrictForDeletedAndLiveTwins)
{
    HFS_REQUIRE_BASIC(path);
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    const ushort name[] = {'a', 0};
    // The twins share id, name and parent and differ only in AttrDeleted, so that mark alone must
    // decide the order, with the live entry first. Opposite signs both ways round and 0 against
    // itself are what a sort needs; two answers of -1 would break it.
    CEntryHFS live(40, opened.volume, nullptr, name, 0, 0, 0);
    CEntryHFS deleted(40, opened.volume, nullptr, name, 0, AttrDeleted, 0);
    EXPECT_EQ(live.Compare(&deleted), -1);
    EXPECT_EQ(deleted.Compare(&live), 1);
    EXPECT_EQ(live.Compare(&live), 0);
}

TEST(HfsVolume, ClassicHfsIsRecognisedButNotMountedAsHfsPlus)
{
    TOOLKIT_REQUIRE_TOOL("hformat", "hfsutils");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("classic.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4 << 20 is 4 MiB. The enclosing braces close the file before hformat opens it by name.
        ASSERT_TRUE(file.resize(4 << 20));
    }
    // A null result marks a failed run; empty output from a tool that succeeded is not null, so
    // isEmpty would be the wrong test.
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("hformat"), {QStringLiteral("-l"), QStringLiteral("Old"), image})
                     .isNull());
    const QByteArray bytes = ReadFile(image);
    quint8 codes[2] = {9, 9};
    const quint64 word = HFS_CheckVolumeHeader(bytes.constData() + 1024, 512, codes, false);
    EXPECT_EQ(codes[0], 1);
    EXPECT_TRUE(word & HfsCheck::Signature);
    // Compared with the full Valid mask, so a header that meets only part of it still counts as
    // not valid. The signature may be recognised while the volume is refused, which is what the
    // null volume below confirms.
    EXPECT_NE(word & HfsCheck::Valid, HfsCheck::Valid);
    Opened opened(bytes);
    EXPECT_EQ(opened.volume, nullptr);
}

// Volumes other systems made: dfvfs's (a link, a resource fork, hard-linked
// folders) and the DFTT journaled one, TSK as the oracle.
TEST(HfsVolume, PublicImagesAgreeWithSleuthKit)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("unzip", "unzip");
    const QString shared = QStringLiteral(TEST_SOURCE_DIR "/../../shared/testdata/public");
    if (!QFileInfo::exists(shared))
        GTEST_SKIP() << "../shared/testdata/public is absent: the public HFS+ images are not here";
    // The unpacked image lives in this directory, which is removed with the object, so it has to
    // outlast the loop over the images.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString journaled = shared + QStringLiteral("/dftt/nps-2009-hfsjtest1-image.gen1.zip");
    const QStringList unzip{QStringLiteral("-q"), journaled, QStringLiteral("-d"), dir.path()};
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("unzip"), unzip).isNull());
    const QString images[] = {shared + QStringLiteral("/dfvfs/hfsplus.raw"),
                              dir.filePath(QStringLiteral("image.gen1.dmg"))};
    for (const QString& path : images) {
        SCOPED_TRACE(path.toStdString());
        Opened opened(path);
        ASSERT_NE(opened.volume, nullptr);
        QSet<QString> links;
        Walk(opened.volume->GetRootEntry(), QString(), [&](CEntry* e, const QString& p) {
            if (e->GetAttributes() & AttrReparse)
                links.insert(p);
        });
        const QVector<Listed> fls = Fls(path);
        // As in the writer test, an empty oracle listing must not count as agreement. No fixed
        // link set is checked here, because the links differ from image to image.
        ASSERT_FALSE(fls.isEmpty());
        EXPECT_EQ(WithoutLinks(KernelListing(opened.volume), links), WithoutLinks(fls, links));
        Walk(opened.volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& p) {
            if (entry->GetAttributes() & (AttrDirectory | AttrReparse | AttrCompressed))
                return;
            EXPECT_EQ(Md5(ReadEntry(entry)), Md5(Icat(path, QString::number(entry->GetId())))) << p.toStdString();
        });
    }
}

// A volume over a header the raw scan found: a shell until it is remounted.
TEST(HfsVolume, FoundHeaderVolumeIsAShellUntilRemounted)
{
    HFS_REQUIRE_BASIC(path);
    const QByteArray image = ReadFile(path);
    Opened opened(image);
    ASSERT_NE(opened.memory, nullptr);
    HfsFoundHeader found;
    // Filled in as a scan would report it: sectors count 512 bytes, the two header positions are
    // in bytes, and a block shift of 12 gives 1 << 12 = 4096, the cluster size expected below.
    found.firstSector = 0;
    found.sectorCount = quint64(image.size()) / 512;
    found.primaryPosition = 1024;
    found.alternatePosition = image.size() - 1024;
    found.blockShift = 12;
    found.qualityFlags = 0x300;
    ASSERT_TRUE(HFS_ConvertVolumeHeader(image.constData() + 1024, 512, &found.header));
    // Deliberately not the name on the volume, so the label shows its source: "Found" comes from
    // this structure, "Untitled" after the remount from the catalog.
    found.name = {'F', 'o', 'u', 'n', 'd'};
    // Declared after opened and therefore destroyed before it, so the memory passed here as a bare
    // pointer outlives the volume.
    CVolumeHFS volume(opened.memory.get(), nullptr, found);
    EXPECT_EQ(volume.GetOrigin(), 2);
    EXPECT_TRUE(volume.HasError());
    EXPECT_EQ(volume.GetLabel(), QStringLiteral("Found"));
    EXPECT_EQ(volume.GetSerialNumber(), 0x12345678u);
    EXPECT_EQ(volume.GetClusterSize(), 4096u);
    EXPECT_EQ(volume.GetRootEntry(), nullptr);
    EXPECT_FALSE(volume.IsGoodQuality());

    volume.Remount();
    quint64 passed = 0, made = 0;
    // The remount must reach the grade an intact image gets when opened normally; nothing of the
    // shell's error state may lower it.
    EXPECT_EQ(int(volume.GetQualityGrade(&passed, &made)), 8);
    ASSERT_NE(volume.GetRootEntry(), nullptr);
    EXPECT_EQ(volume.GetLabel(), QStringLiteral("Untitled"));
    // Its folders come from the search, not from listing.
    EXPECT_FALSE(volume.GetRootEntry()->ReadChildren());
}
