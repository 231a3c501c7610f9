/*
 * Mounts generated ReFS images in memory and compares what the volume reports with the JSON
 * manifest that belongs to each image. An image is picked by a mode string such as "v3" or
 * "v1-boot0"; Image gives its path, Manifest its expected contents, and Opened holds the mounted
 * volume and its messages. List walks the mounted tree into a Tree, which is then checked against
 * ManifestFiles. The tests cover clean and damaged mounts, the recovery edition's root, writing in
 * place, boot records, saved state and run lists. Tests that write work on a copy of the image's
 * bytes, so the image on disk stays as it was.
 */
#include "ReFSFixtures.h"

#include "../VolumeTestFakes.h"

#include "KernelErrors.h"
#include "cRoot.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace ReFSFixtures;

namespace {

// One walk of a volume, split into three groups. The files are in a map and compare whatever order
// the walk took; the two lists compare in walk order, so an expected list must name its paths in
// that order. A path met twice among the live files would show once, with the later digest.
struct Tree {
    QMap<QString, QByteArray> files;   // path -> md5 of live files
    QStringList deleted;
    QStringList folders;
};

Tree List(CVolume* volume)
{
    Tree tree;
    // The walk starts with an empty path, so entries of the root are known by their bare names, as
    // in "sub". Reading every live file in full for its digest makes a listing also a test of the
    // file data.
    Walk(volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& path) {
        // The deleted bit is tested before the directory bit: a deleted folder carries both
        // meanings and has to land in the deleted list, not among the live folders.
        if (entry->GetAttributes() & AttrDeleted)
            tree.deleted << path;
        else if (entry->GetAttributes() & AttrDirectory)
            tree.folders << path;
        else
            tree.files[path] = Md5(ReadEntry(entry));
    });
    return tree;
}

// Turns the manifest's "files" object into the form that Tree::files has, with the digest text as
// Latin-1 bytes so that it compares with the result of Md5. A manifest without that key gives an
// empty map, not an error.
QMap<QString, QByteArray> ManifestFiles(const QJsonObject& manifest)
{
    QMap<QString, QByteArray> files;
    const QJsonObject f = manifest.value(QStringLiteral("files")).toObject();
    for (auto it = f.begin(); it != f.end(); ++it)
        files[it.key()] = it.value().toString().toLatin1();
    return files;
}

} // namespace

// Covers the intact images, where any message at all is a failure. Both layouts run through the
// same checks and differ just in the version they must report.
TEST(ReFSVolume, WriterVolumesOfBothLayoutsMountAndListTheirFiles)
{
    for (const char* mode : {"v3", "v1"}) {
        SCOPED_TRACE(mode);
        const QString path = Image(QString::fromLatin1(mode));
        TOOLKIT_REQUIRE(!path.isEmpty(), std::string(mode) + " ReFS image could not be made");
        const QJsonObject manifest = Manifest(path);
        Opened o(path);
        ASSERT_NE(o.volume, nullptr);
        EXPECT_EQ(o.volume->GetFileSystemType(), FsReFS);
        EXPECT_EQ(o.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent) << o.Messages().join('\n').toStdString();
        EXPECT_TRUE(o.Messages().isEmpty()) << o.Messages().join('\n').toStdString();
        EXPECT_EQ(o.volume->IsVersion3(), QByteArray(mode) == "v3");
        EXPECT_EQ(o.volume->GetLabel(), manifest.value(QStringLiteral("label")).toString());
        // toInt gives 0 for a missing key and for a number outside the range of int, so times,
        // sizes and cluster counts in the manifest must fit 31 bits for these comparisons to mean
        // anything.
        EXPECT_EQ(o.volume->GetCreationTime().toSecsSinceEpoch(), manifest.value(QStringLiteral("created")).toInt());
        EXPECT_EQ(o.volume->GetClusterSize(), quint32(manifest.value(QStringLiteral("cluster_size")).toInt()));
        EXPECT_EQ(o.volume->GetFreeClusters(), quint64(manifest.value(QStringLiteral("free_clusters")).toInt()));
        EXPECT_EQ(o.volume->GetSerialNumber(), 0x55667788u);
        EXPECT_EQ(o.volume->GetMetadataEntryCount(), 2);

        const Tree tree = List(o.volume);
        EXPECT_EQ(tree.files, ManifestFiles(manifest));
        EXPECT_EQ(tree.folders, QStringList{QStringLiteral("sub")});
        QStringList deleted;
        // The order of the manifest's array is kept, because the comparison below is between
        // lists.
        for (const QJsonValue& v : manifest.value(QStringLiteral("deleted")).toArray())
            deleted << v.toString();
        EXPECT_EQ(tree.deleted, deleted);

        // Ids: a folder is its table, a file its folder's table with the row's position above.
        CEntry* root = o.volume->GetRootEntry();
        CEntry* sub = Child(root, QStringLiteral("sub"));
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(root->GetId(), 0x600u);
        EXPECT_EQ(sub->GetId(), 0x701u);
        // The whole id is 0x701, so the row position in the upper 32 bits is 0 and the file has
        // the same id as its folder. An id alone therefore does not tell a folder from the file in
        // its first position.
        EXPECT_EQ(Child(sub, QStringLiteral("inner.dat"))->GetId(), 0x701u);
        // The low 32 bits are the table and the high 32 bits the position: a file at position 2 of
        // the root would have the id 0x0000000200000600.
        EXPECT_EQ(Child(root, QStringLiteral("hello.txt"))->GetId() & 0xFFFFFFFF, 0x600u);
        EXPECT_GT(Child(root, QStringLiteral("hello.txt"))->GetId() >> 32, 0u);
        // The generated file is dated one minute after the volume, so a file that was given the
        // volume's own time would fail here.
        EXPECT_EQ(Child(root, QStringLiteral("hello.txt"))->GetCreationTime().toSecsSinceEpoch(),
                  manifest.value(QStringLiteral("created")).toInt() + 60);

        // A fragmented file gives its runs; an empty one none, and both queries agree.
        QVector<quint64> starts, counts;
        EXPECT_TRUE(Child(root, QStringLiteral("big.bin"))->GetSectorRuns(&starts, &counts));
        EXPECT_EQ(starts.size(), 2);
        // The same two vectors still hold the two runs of big.bin. The call must succeed for the
        // empty file and also clear them, or the size check below would see 2.
        EXPECT_TRUE(Child(root, QStringLiteral("empty.txt"))->GetClusterRuns(&starts, &counts));
        EXPECT_TRUE(starts.isEmpty());

        // Read once: a second question does not read the folder again.
        const int children = root->GetChildCount();
        // A second reading must report success although it adds nothing; if it appended the rows
        // again, the child count would double.
        EXPECT_TRUE(static_cast<CEntryReFS*>(root)->ReadChildren());
        EXPECT_EQ(root->GetChildCount(), children);

        // The layout reply names the family and the version.
        const QByteArray layout = o.volume->QueryLayout(QByteArray());
        ASSERT_EQ(layout.size(), 12);
        EXPECT_EQ(layout.at(0), 10);
        EXPECT_EQ(int(layout.at(4)), QByteArray(mode) == "v3" ? 3 : 1);

        // Clusters: the boot cluster is used, one past the end is not free.
        EXPECT_FALSE(o.volume->IsClusterFree(0));
        // Clusters are numbered from 0 to clusters - 1, so the number clusters itself is the first
        // one outside the volume. The image must leave the tenth cluster from its end unused for
        // the last of these checks to hold.
        const quint64 clusters = o.volume->GetTotalSize() / o.volume->GetClusterSize();
        EXPECT_FALSE(o.volume->IsClusterFree(clusters));
        EXPECT_TRUE(o.volume->IsClusterFree(clusters - 10));
        // The volume has a single copy of its data, number 0; asking for another is refused.
        EXPECT_TRUE(o.volume->SelectCopy(0, nullptr, nullptr));
        EXPECT_FALSE(o.volume->SelectCopy(1, nullptr, nullptr));
    }
}

// Each damaged image is checked for three things together: the grade, the messages and whether the
// tree can still be listed.
TEST(ReFSVolume, DamagedVolumesGiveTheirGradeAndMessages)
{
    struct Case {
        const char* mode;
        HealthRating grade;
        // Texts that must turn up among the messages. Others may come with them, and an empty list
        // asserts nothing about messages.
        QStringList said;
        bool listed;   // the root lists the files of the manifest
    };
    // Grade, messages and listing vary independently. A lost CHKP #0 or SUPB #0 is reported yet
    // keeps HealthExcellent, an invalid boot sector lowers the grade to HealthPoor while the files
    // still list, and v3-bootdiff lowers it with no text expected. In the HealthVeryBad cases
    // nothing lists.
    const QVector<Case> cases = {
        {"v3-chkp0", HealthExcellent, {QStringLiteral("Invalid CHKP #0")}, true},
        {"v1-chkp0", HealthExcellent, {QStringLiteral("Invalid CHKP #0")}, true},
        {"v3-nochkp", HealthVeryBad, {QStringLiteral("Invalid SUPB #0"), QStringLiteral("Not found valid CHKP")}, false},
        {"v1-nochkp", HealthVeryBad, {QStringLiteral("Invalid SUPB #2"), QStringLiteral("Not found valid CHKP")}, false},
        {"v3-badsum", HealthVeryBad, {}, false},
        {"v3-boot0", HealthPoor, {QStringLiteral("Invalid BOOT sector")}, true},
        {"v1-boot0", HealthPoor, {QStringLiteral("Invalid BOOT sector")}, true},
        {"v3-bootdiff", HealthAcceptable, {}, true},
        {"v3-supb0", HealthExcellent, {QStringLiteral("Invalid SUPB #0")}, true},
        {"v1-supb0", HealthExcellent, {QStringLiteral("Invalid SUPB #0")}, true},
        {"v3-noflat", HealthExcellent, {QStringLiteral("Not found $Flat Bitmap in CHKP #0")}, true},
        {"v3-nochunks", HealthVeryBad,
         {QStringLiteral("Not found $Chunks in CHKP #1"), QStringLiteral("Not found valid MSBP")}, false},
        // One damaged live row costs only itself.
        {"v3-shortrow", HealthExcellent, {QStringLiteral("Skipped damaged row")}, true},
        {"v1-shortrow", HealthExcellent, {QStringLiteral("Skipped damaged row")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString path = Image(QString::fromLatin1(c.mode));
        TOOLKIT_REQUIRE(!path.isEmpty(), std::string(c.mode) + " ReFS image could not be made");
        // A volume object has to exist for every kind of damage, even where no root can be read,
        // since the grade and the messages are asked of it.
        const std::unique_ptr<Opened> opened = Opened::AsPartition(ReadFile(path));
        const Opened& o = *opened;
        ASSERT_NE(o.volume, nullptr);
        EXPECT_EQ(o.volume->GetQualityGrade(nullptr, nullptr), c.grade) << o.Messages().join('\n').toStdString();
        // The manifest is that of the damaged image itself, so after a skipped row it has to match
        // the files that can still be read.
        if (c.listed) {
            ASSERT_NE(o.volume->GetRootEntry(), nullptr);
            EXPECT_EQ(List(o.volume).files, ManifestFiles(Manifest(path)));
        } else {
            // Without the recovery edition an unreadable root means no root entry at all.
            // TheRecoveryMountAlwaysLeavesARoot mounts some of these same images and expects one.
            EXPECT_EQ(o.volume->GetRootEntry(), nullptr);
        }
        for (const QString& text : c.said)
            EXPECT_TRUE(o.Said(text.toLatin1().constData())) << o.Messages().join('\n').toStdString();
    }
}

namespace {

// Roots made while it lives are made by the recovery program's kernel.
struct RecoveryEdition {
    // The edition is set as a side effect of CreateRoot and outlasts the root it returns, so that
    // root can be deleted at once.
    RecoveryEdition() { delete CreateRoot(KernelEdition::Recovery); }
    // Runs also when a failed ASSERT returns early from a test, so later tests in the process do
    // not mount as the recovery program. It sets Editor rather than an earlier value: of two
    // nested guards, the inner one would end the recovery edition for both.
    ~RecoveryEdition() { delete CreateRoot(KernelEdition::Editor); }
};

// Gives the names of the direct children, not of the whole tree. A null folder ends the loop
// before its first step and gives an empty list.
QStringList Names(CEntry* folder)
{
    QStringList names;
    for (int i = 0; folder && i < folder->GetChildCount(); ++i)
        names << static_cast<CEntry*>(folder->GetChild(i))->GetDisplayName();
    return names;
}

} // namespace

// The recovery program's mount leaves every ReFS volume a root: the volume's
// own root folder when its record is found (found only when its table reads),
// else the empty "VirtRoot", which is no folder of the volume's list and
// takes what a search files there.
TEST(ReFSVolume, TheRecoveryMountAlwaysLeavesARoot)
{
    // Has to stay alive to the end of the test, since the blank volume mounted after the loop
    // depends on the edition too.
    const RecoveryEdition edition;
    struct Case {
        const char* mode;
        // 0x600 is the volume's own root folder and 0 stands for the "VirtRoot". In v3-badsum the
        // id is 0x600 although rootFound is false, so the id does not prove that the folder could
        // be read.
        quint64 rootId;
        bool rootFound;
        bool listed;   // the root lists the files of the manifest
    };
    const Case cases[] = {
        {"v3", 0x600, true, true},
        {"v1", 0x600, true, true},
        {"v3-badsum", 0x600, false, false},   // the record is there, its table does not read
        {"v3-nochkp", 0, false, false},
        {"v1-nochkp", 0, false, false},
        {"v3-nochunks", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString path = Image(QString::fromLatin1(c.mode));
        TOOLKIT_REQUIRE(!path.isEmpty(), std::string(c.mode) + " ReFS image could not be made");
        QList<CEntry*> announced;
        const std::unique_ptr<Opened> opened = Opened::AsPartition(ReadFile(path));
        CVolumeReFS* volume = opened->volume;
        ASSERT_NE(volume, nullptr);
        CEntry* root = volume->GetRootEntry();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetId(), c.rootId);
        EXPECT_EQ(root->GetParentEntry(), nullptr);
        // Both kinds of root have the same attributes, so these cannot be used to tell them apart.
        EXPECT_EQ(root->GetAttributes(), 0x40000010u);
        // The first output of GetQualityGrade is a set of bits for what passed; the RootRead bit
        // is the one that separates v3-badsum from an intact volume.
        quint64 passed = 0;
        volume->GetQualityGrade(&passed, nullptr);
        EXPECT_EQ(bool(passed & CVolumeReFS::RootRead), c.rootFound);
        bool inList = false;
        for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
            inList = inList || volume->GetMetadataEntry(i) == root;
        // Compared by pointer: the root in use must be the very entry in the metadata list. The
        // unreadable root of v3-badsum is still listed, the "VirtRoot" is not.
        EXPECT_EQ(inList, c.rootId != 0);
        if (c.listed) {
            EXPECT_EQ(List(volume).files, ManifestFiles(Manifest(path)));
            continue;
        }
        // From here on the root had nothing to list. v3-badsum stops after this check, because its
        // id is not 0.
        EXPECT_TRUE(Names(root).isEmpty());
        if (c.rootId == 0) {
            EXPECT_EQ(root->GetDisplayName(), QStringLiteral("VirtRoot"));
            EXPECT_EQ(root->GetTotalSize(), 0u);
            // What the search finds is filed under it.
            ASSERT_TRUE(volume->AddFoundFile(190, 3, QStringLiteral("Graphics Interchange Format"),
                                             QStringLiteral("gif"), 64, 1000, nullptr, QString(), QDateTime(),
                                             nullptr, nullptr));
            // The file does not lie directly under the root: the group 3 passed above gets a
            // folder that holds it, and the root shows one entry.
            EXPECT_EQ(Names(root).size(), 1);
            ASSERT_NE(volume->GetFoundGroupFolder(3), nullptr);
            EXPECT_EQ(volume->GetFoundGroupFolder(3)->GetChildCount(), 1);
            // It is never saved; a volume loaded from its state gets one again.
            VolumeFakes::MemoryStream stream;
            ASSERT_TRUE(volume->SaveToStream(&stream));
            VolumeFakes::MemoryStream reading(stream.bytes);
            ASSERT_TRUE(volume->LoadFromStream(&reading, 1)) << volume->GetStreamError().toStdString();
            ASSERT_NE(volume->GetRootEntry(), nullptr);
            EXPECT_EQ(volume->GetRootEntry()->GetDisplayName(), QStringLiteral("VirtRoot"));
        }
    }

    // A volume whose boot sector and copy are both gone has no file system and keeps the provisional root.
    REFS_REQUIRE_IMAGE(path, "v3");
    QByteArray bytes = ReadFile(path);
    // Both sectors have to go, because the boot0 modes show that a volume still mounts with an
    // invalid boot sector. Each replacement is as long as what it replaces, so the image keeps its
    // size and the copy is still the last 512 bytes.
    bytes.replace(0, 512, QByteArray(512, '\0'));
    bytes.replace(bytes.size() - 512, 512, QByteArray(512, '\0'));
    const std::unique_ptr<Opened> blank = Opened::AsPartition(bytes);
    ASSERT_NE(blank->volume, nullptr);
    EXPECT_EQ(blank->volume->GetFileSystemType(), FsUnknown);
    ASSERT_NE(blank->volume->GetRootEntry(), nullptr);
    EXPECT_EQ(blank->volume->GetRootEntry()->GetDisplayName(), QStringLiteral("VirtRoot"));
    EXPECT_EQ(blank->volume->GetMetadataEntryCount(), 0);
}

namespace {

// Where a file offset lies in the image, from the writer's placement of the file's pieces.
qint64 ImageOffset(const QJsonArray& pieces, quint64 fileOffset)
{
    // Each piece is a pair of image offset and length in bytes, in file order. With the pieces
    // (1000, 300) and (5000, 200), file offset 350 passes the first piece, leaves 50 and gives
    // 5050. An offset of 500 or more lies past the last piece and gives -1.
    for (const QJsonValue& piece : pieces) {
        const quint64 at = quint64(piece.toArray().at(0).toDouble());
        const quint64 length = quint64(piece.toArray().at(1).toDouble());
        if (fileOffset < length)
            return qint64(at + fileOffset);
        fileOffset -= length;
    }
    return -1;
}

} // namespace

// A file's data is written where it lies: the image changes in exactly the
// bytes written, inside the file's clusters, and mounts as cleanly as before
// with the new data. The volume itself, folders, deleted rows and writes past
// a file's end are refused and change nothing.
TEST(ReFSVolume, FileDataIsWrittenInPlaceAndAllElseIsRefused)
{
    for (const char* mode : {"v3", "v1"}) {
        SCOPED_TRACE(mode);
        const QString path = Image(QString::fromLatin1(mode));
        TOOLKIT_REQUIRE(!path.isEmpty(), std::string(mode) + " ReFS image could not be made");
        const QJsonObject manifest = Manifest(path);
        const QByteArray before = ReadFile(path);
        Opened o(before);
        ASSERT_NE(o.volume, nullptr);
        // A reference to the bytes behind the mounted volume, not a copy, so each later comparison
        // sees the writes made up to then. It is valid while o lives.
        const QByteArray& disk = Disk::HandleOf(o.opened.memory.get())->data;
        CEntry* root = o.volume->GetRootEntry();
        CEntry* big = Child(root, QStringLiteral("big.bin"));
        ASSERT_NE(big, nullptr);
        const QByteArray original = ReadEntry(big);
        const quint64 size = big->GetTotalSize();
        const QJsonArray pieces = manifest.value(QStringLiteral("placement")).toObject().value(QStringLiteral("big.bin")).toArray();
        // Two pieces are needed for the write across their border below; the length of the first
        // one is where that border lies in the file.
        ASSERT_EQ(pieces.size(), 2);
        const quint64 firstPiece = quint64(pieces.at(0).toArray().at(1).toDouble());

        int error = 0;
        // Writing is allowed per file and not on the volume: the three volume calls below are
        // refused by sector, byte and cluster alike, while the entry accepts data.
        EXPECT_FALSE(o.volume->IsWritable());
        EXPECT_TRUE(big->IsWritable());
        // Eight sectors of 512 bytes, the amount that WriteSectors is asked for; the refused
        // writes further down take their data from here as well.
        const QByteArray bytes(4096, 'X');
        EXPECT_FALSE(o.volume->WriteSectors(8, 8, bytes.constData(), &error));
        EXPECT_EQ(error, ErrorWriteProtect);
        EXPECT_FALSE(o.volume->WriteBytes(100, 10, bytes.constData(), &error));
        EXPECT_FALSE(o.volume->WriteCluster(300, bytes.constData(), &error));
        EXPECT_TRUE(o.Said("ReFS metadata is copy-on-write"));
        EXPECT_EQ(disk, before);

        // Across the two pieces, whole sectors as the hex editor writes them, and the last bytes
        // (in version 3 inside the file's last sector, which the write keeps the rest of).
        struct Write {
            quint64 offset;
            QByteArray data;
            // Chooses WriteSectors, which counts in units of 512 bytes, so offset and length must
            // both be multiples of 512: offset 512 with 1024 bytes is sector 1, two sectors.
            bool sectors;
        };
        // The first write puts 100 bytes at the end of the first piece and 200 at the start of the
        // second. The last one ends exactly at the file's size, which is still allowed.
        const Write writes[] = {{firstPiece - 100, QByteArray(300, 'a'), false},
                                {512, QByteArray(1024, 'b'), true},
                                {size - 10, QByteArray(10, 'c'), false}};
        // Two models are kept in step with the writes: expected is the whole image, content the
        // file as a reader sees it.
        QByteArray expected = before;
        QByteArray content = original;
        for (const Write& w : writes) {
            const bool ok = w.sectors ? big->WriteSectors(w.offset / 512, quint32(w.data.size() / 512), w.data.constData(), &error)
                                      : big->WriteBytes(w.offset, quint32(w.data.size()), w.data.constData(), &error);
            ASSERT_TRUE(ok) << w.offset << " error " << error;
            content.replace(int(w.offset), w.data.size(), w.data);
            // Mapped byte by byte, since neighbouring bytes of the file can lie far apart in the
            // image when a write crosses from one piece to the next.
            for (int i = 0; i < w.data.size(); ++i) {
                const qint64 at = ImageOffset(pieces, w.offset + quint64(i));
                ASSERT_GE(at, 0);
                expected[int(at)] = w.data.at(i);
            }
        }
        EXPECT_TRUE(disk == expected) << "the image changed outside the written bytes";
        // Read through the volume that is still mounted, so old data kept from the first reading
        // of this file would show up here.
        EXPECT_EQ(ReadEntry(big), content);

        // Nothing else changes: refused writes leave every byte.
        struct Refusal {
            const char* what;
            CEntry* entry;
            quint64 offset;
            quint32 length;
            const char* said;
        };
        // A write that starts inside the file but ends past it is refused whole: at size - 5 with
        // 10 bytes, not even the 5 that would fit are written. At offset size a single byte is
        // already too much.
        const Refusal refusals[] = {
            {"folder", Child(root, QStringLiteral("sub")), 0, 10, "ReFS metadata is copy-on-write"},
            {"root", root, 0, 10, "ReFS metadata is copy-on-write"},
            {"deleted file", Child(root, QStringLiteral("gone.txt")), 0, 10, "it is deleted"},
            {"past the end", big, size - 5, 10, nullptr},
            {"at the end", big, size, 1, nullptr},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            ASSERT_NE(r.entry, nullptr);
            // Cleared for each case, because the folder and the root expect the same text and the
            // message of one would otherwise satisfy the other. The error is reset for the same
            // reason.
            o.opened.messages.clear();
            error = 0;
            EXPECT_FALSE(r.entry->WriteBytes(r.offset, r.length, bytes.constData(), &error));
            EXPECT_NE(error, 0);
            if (r.said)
                EXPECT_TRUE(o.Said(r.said)) << o.Messages().join('\n').toStdString();
            EXPECT_TRUE(disk == expected);
        }

        // The written image mounts as cleanly, with the new data and every other file as it was.
        Opened again(expected);
        ASSERT_NE(again.volume, nullptr);
        EXPECT_EQ(again.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent) << again.Messages().join('\n').toStdString();
        // Just the digest of big.bin is replaced, so a write that touched another file's data
        // would fail the comparison.
        QMap<QString, QByteArray> files = ManifestFiles(manifest);
        files[QStringLiteral("big.bin")] = Md5(content);
        EXPECT_EQ(List(again.volume).files, files);
    }
}

// A file with an integrity stream is never written: its checksums would no
// longer match. Its neighbours without one still are.
TEST(ReFSVolume, AFileWithAnIntegrityStreamIsRefused)
{
    REFS_REQUIRE_IMAGE(path, "v3-integrity");
    // The image holds one file with an integrity stream, which the test takes to be note.txt;
    // hello.txt serves as the neighbour without one.
    ASSERT_EQ(Manifest(path).value(QStringLiteral("integrity")).toArray().size(), 1);
    const QByteArray before = ReadFile(path);
    Opened o(before);
    ASSERT_NE(o.volume, nullptr);
    const QByteArray& disk = Disk::HandleOf(o.opened.memory.get())->data;
    CEntry* sealed = Child(o.volume->GetRootEntry(), QStringLiteral("note.txt"));
    CEntry* plain = Child(o.volume->GetRootEntry(), QStringLiteral("hello.txt"));
    ASSERT_NE(sealed, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(sealed->IsWritable());
    EXPECT_TRUE(plain->IsWritable());
    const QByteArray bytes(512, 'Z');
    int error = 0;
    EXPECT_FALSE(sealed->WriteBytes(0, 10, bytes.constData(), &error));
    EXPECT_EQ(error, ErrorWriteProtect);
    EXPECT_FALSE(sealed->WriteSectors(0, 1, bytes.constData(), &error));
    EXPECT_TRUE(o.Said("integrity stream")) << o.Messages().join('\n').toStdString();
    // Checked before the permitted write, as that one changes the image for good.
    EXPECT_TRUE(disk == before);
    EXPECT_TRUE(plain->WriteBytes(0, 10, bytes.constData(), &error));
    // Also shows that disk follows the writes, without which the equality above would prove
    // nothing.
    EXPECT_FALSE(disk == before);
}

// The two volumes are mounted separately from one image, so they must be recognised as the same by
// what they hold and not by being one object.
TEST(ReFSVolume, SameVolumeAndBootRecords)
{
    REFS_REQUIRE_IMAGE(path, "v1");
    Opened a(path);
    Opened b(path);
    ASSERT_NE(a.volume, nullptr);
    ASSERT_NE(b.volume, nullptr);
    EXPECT_TRUE(a.volume->IsSameVolume(b.volume));
    // The starting values differ from the expected results, 0 and the last sector's offset, so an
    // output that the call leaves untouched is noticed.
    quint64 primary = 1, backup = 0;
    int size = 0;
    QByteArray layout;
    EXPECT_TRUE(a.volume->GetBootRecordInfo(&layout, &size, &primary, &backup));
    EXPECT_EQ(size, 512);
    EXPECT_EQ(primary, 0u);
    EXPECT_EQ(backup, a.volume->GetTotalSize() - 512);
    // The layout is longer than one record: 2048 bytes against 512. Its first 512 are the boot
    // sector, and the check below wants the copy at the end of the volume to equal them.
    EXPECT_EQ(layout.size(), 2048);
    QByteArray sector(512, '\0');
    quint64 at = 0;
    int error = 0;
    EXPECT_TRUE(a.volume->ReadBootRecord(1, sector.data(), &at, &error));
    EXPECT_EQ(at, backup);
    EXPECT_EQ(sector, layout.left(512));
    // Records are numbered 0 for the primary and 1 for the copy, so 2 is the first invalid number.
    EXPECT_FALSE(a.volume->ReadBootRecord(2, sector.data(), &at, &error));
}

// Lets a tool outside this program identify the images, so that a mistake shared by the image
// writer and the volume reader does not pass unnoticed.
TEST(ReFSVolume, WriterBootSectorsAreReFSToBlkid)
{
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    for (const char* mode : {"v3", "v1"}) {
        const QString path = Image(QString::fromLatin1(mode));
        TOOLKIT_REQUIRE(!path.isEmpty(), std::string(mode) + " ReFS image could not be made");
        EXPECT_EQ(FsFixtures::BlkidProbe(path).value(QStringLiteral("TYPE")).toLower(), QStringLiteral("refs")) << mode;
    }
}

TEST(ReFSVolume, SavedStateRestoresTheSameVolume)
{
    REFS_REQUIRE_IMAGE(path, "v3");
    Opened o(path);
    ASSERT_NE(o.volume, nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(o.volume->SaveToStream(&stream));
    // The saved state begins with a tag of four characters, which the loads below depend on.
    EXPECT_EQ(stream.bytes.left(4), QByteArray("0324"));

    Opened other(path);
    ASSERT_NE(other.volume, nullptr);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(other.volume->LoadFromStream(&reading, 1)) << other.volume->GetStreamError().toStdString();
    EXPECT_TRUE(other.volume->IsSameVolume(o.volume));
    EXPECT_EQ(List(other.volume).files, List(o.volume).files);

    // Changes the tag alone and keeps the rest of the state, so the refusal can come from nothing
    // else.
    VolumeFakes::MemoryStream wrongTag(QByteArray("0325") + stream.bytes.mid(4));
    EXPECT_FALSE(other.volume->LoadFromStream(&wrongTag, 1));
    // The first cut falls inside the tag, the others at growing depths of the state. The state
    // must be longer than 700 bytes, since left() returns everything when the cut lies beyond the
    // end and the load would then succeed.
    for (int cut : {3, 100, 530, 700, stream.bytes.size() / 2}) {
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(other.volume->LoadFromStream(&truncated, 1)) << cut;
    }
}

// Runs of n clusters fit a size above (n - 1) clusters and up to n clusters. Two clusters
// therefore suit 2 * cluster - 1 bytes, but are one too many for cluster bytes and one too few for
// 3 * cluster.
TEST(ReFSVolume, RunsMustAccountForTheSizeWithinOneCluster)
{
    REFS_REQUIRE_IMAGE(path, "v3");
    Opened o(path);
    ASSERT_NE(o.volume, nullptr);
    const quint64 cluster = o.volume->GetClusterSize();
    struct Case {
        const char* what;
        quint64 size;
        QVector<QPair<quint64, quint64>> runs;   // first cluster, count; none: no handle
        bool ok;
        // Number of runs left in the vectors after the cluster query; it is 0 for a refused entry
        // too, so a failure must not leave partial results.
        int clusterRuns;
    };
    const QVector<Case> cases = {
        {"empty file", 0, {}, true, 0},
        {"no runs", 10, {}, false, 0},
        {"last cluster partly used", 2 * cluster - 1, {{300, 1}, {400, 1}}, true, 2},
        {"a whole cluster beyond the size", cluster, {{300, 2}}, false, 0},
        {"runs short of the size", 3 * cluster, {{300, 2}}, false, 0},
    };
    for (const Case& c : cases) {
        auto* entry = new CEntryReFS(1, o.volume, nullptr, QStringLiteral("x"), c.size, 0);
        // Without runs the entry gets no handle. That is right for a size of 0 and an error for a
        // size of 10.
        if (!c.runs.isEmpty()) {
            // The handle takes the shift from clusters to bytes, the sum of both shifts: with 8
            // sectors of 512 bytes to a cluster it is 3 + 9 = 12, or 4096 bytes.
            auto* handle = new CEntryHandle(o.volume, quint8(o.volume->GetClusterShift() + o.volume->GetSectorShift()));
            for (const auto& run : c.runs)
                handle->AddRun(run.first, run.second);
            // The entry takes the handle over; the test deletes just the entry, at the end of each
            // round and while the volume it refers to is still open.
            entry->SetCachedHandle(handle);
        }
        QVector<quint64> starts, counts;
        EXPECT_EQ(entry->GetSectorRuns(&starts, &counts), c.ok) << c.what;
        // Refills the vectors that the sector query used, so the checks below see cluster numbers:
        // 300 comes back as 300, not multiplied to sectors.
        EXPECT_EQ(entry->GetClusterRuns(&starts, &counts), c.ok) << c.what;
        EXPECT_EQ(starts.size(), c.clusterRuns) << c.what;
        if (c.ok && c.clusterRuns) {
            EXPECT_EQ(starts.first(), c.runs.first().first) << c.what;
        }
        delete entry;
    }
    // Times that do not fit the entry's 32-bit seconds are kept as all ones.
    EXPECT_EQ(CEntryReFS::StoredTime(QDateTime()), 0xFFFFFFFFu);
    // One day before 1970 is -86400 seconds, which an unsigned value cannot hold; one day after
    // the start is 86400 and is kept as it is.
    EXPECT_EQ(CEntryReFS::StoredTime(QDateTime(QDate(1969, 12, 31), QTime(0, 0), Qt::UTC)), 0xFFFFFFFFu);
    EXPECT_EQ(CEntryReFS::StoredTime(QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC)), 86400u);
}
