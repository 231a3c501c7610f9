// The recovery job end to end: images that the file systems' own tools made,
// recovered into real temporary folders and compared with the originals and
// with sleuthkit; hostile names that must stay inside the target; planted
// links; a target on the source refused.

#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"
#include "VolumeTestFakes.h"

#include "Platform/FakeBlockDevices.h"
#include "Platform/TargetFs.h"
#include "TestUtil.h"
#include "Thread_RecoverEntries.h"
#include "Thread_ScanVolume.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace {

// A file that can't be opened gives a marker text instead of empty bytes. A missing output
// therefore can't pass for the recovered copy of an empty original such as zero.txt.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A short write counts as failure. The file closes when the function returns, so a caller may set
// its times or hand it to a tool straight afterwards.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray Sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Repeatable test content: the same size and seed give the same bytes, so a test can compare
// against the value it generated. The arithmetic is unsigned and wraps. With seed 0, x starts at
// 1, the first step makes it 1103527590, and its top byte is 65.
QByteArray Pattern(int size, int seed)
{
    QByteArray data(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator, computed modulo a power
        // of two, repeat after very few steps.
        data[i] = char(x >> 24);
    }
    return data;
}

// Every path below a folder, relative, folders with a trailing '/'; links are not followed.
QStringList ListTree(const QString& dir)
{
    QStringList out;
    // Hidden brings in names that start with a dot, and System brings in links that point nowhere.
    // A stray file or a planted link would otherwise be absent from the listing.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString rel = QDir(dir).relativeFilePath(it.filePath());
        // isDir() looks through a link, so the link test is needed as well: a link to a folder is
        // listed without the slash and can't be mistaken for a real folder.
        out << (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? rel + QLatin1Char('/') : rel);
    }
    // Iteration order depends on the file system. Callers compare the list with a sorted one or
    // look at its first element.
    out.sort();
    return out;
}

// The file at a relative path, matched without regard to case (FAT keeps short names upper case).
QString FindNoCase(const QString& dir, const QString& relative)
{
    // Resolves one path part at a time, since each folder on the way may differ in case too. A
    // part without a match is kept as given, so the caller ends up with a path that doesn't exist
    // and ReadAll returns its marker.
    QString at = dir;
    for (const QString& part : relative.split('/')) {
        QString found = at + '/' + part;
        for (const QString& name : QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name.compare(part, Qt::CaseInsensitive) == 0)
                found = at + '/' + name;
        at = found;
    }
    return at;
}

// What one run of Recover produced. A null result means that no job was created; the other two
// members collect what the root signalled during the run.
struct Outcome {
    std::shared_ptr<const RecoverResult> result;
    QStringList proposed;
    QVector<ActionEvent> actions;
};

// Runs one recovery to its end and answers each question it raises with the same fixed answer.
// Callers must check result for null before using it. Pass info to read why a request was refused;
// otherwise those details are dropped.
Outcome Recover(cRoot* root, const QVector<CEntry*>& entries, const QString& target, bool keepTree = true,
                int answer = Ignore, RecoverRequestInfo* info = nullptr)
{
    Outcome outcome;
    // Both connections are bound to this object and end with it. The lambdas write to a local
    // variable, so they must not outlive this call.
    QObject context;
    QObject::connect(root, &cRoot::kernelRecoverEntry, &context,
                     [&outcome](RecoverEntryEvent& e) { outcome.proposed << e.folder + e.name; });
    // The event is const, but the reply goes back through the pointer it carries. A test that
    // expects no questions checks that actions stayed empty.
    QObject::connect(root, &cRoot::kernelAction, &context, [&outcome, answer](const ActionEvent& e) {
        outcome.actions.append(e);
        *e.answer = answer;
    });
    RecoverRequestInfo scratch;
    Thread_RecoverEntries* job = RecoverEntries(&entries, target, keepTree, nullptr, RecoverAll, false, false, false,
                                                false, false, info ? info : &scratch);
    // No job means the request was turned down before any work began. The null result is what the
    // refusal test looks for.
    if (!job)
        return outcome;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and can't be used
    // in a function that returns one.
    EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    // Signals queued from the worker thread are delivered only when this thread handles events, so
    // this comes before the result is read and the connections end.
    QCoreApplication::processEvents();
    outcome.result = job->GetResult();
    return outcome;
}

// Lists direct children only, leaving out those whose display name is in skip. The cast relies on
// each child of an entry being an entry itself.
QVector<CEntry*> Children(CEntry* folder, const QStringList& skip = {})
{
    QVector<CEntry*> out;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (!skip.contains(child->GetDisplayName()))
            out << child;
    }
    return out;
}

} // namespace

// Four files are copied into a fresh image and one is deleted again. After a scan, the recovered
// files are compared first with the bytes that went in, then with what sleuthkit extracts from the
// same image.
TEST(RecoverImages, AFatImageScannedAndRecoveredEqualsItsOriginalsAndSleuthkit)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    qputenv("MTOOLS_SKIP_CHECK", "1");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString image = work.filePath("fat.img");
    // Sizes differ on purpose: the deleted file is found again by its 40000 bytes. zero.txt covers
    // a file without any content.
    const QMap<QString, QByteArray> files = {{"alpha.bin", Pattern(70000, 1)},
                                             {"dir/beta.txt", Pattern(5000, 2)},
                                             {"gone.dat", Pattern(40000, 3)},
                                             {"zero.txt", QByteArray()}};
    // The size is given in blocks of 1024 bytes, so the image has 4 MiB.
    ASSERT_FALSE(FsFixtures::RunTool("mkfs.fat", {"-C", image, "4096"}).isNull());
    ASSERT_FALSE(FsFixtures::RunTool("mmd", {"-i", image, "::dir"}).isNull());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // Source copies lie flat in the work folder: dir/beta.txt is staged as dir_beta.txt, so no
        // subfolder has to be made there.
        const QString source = work.filePath(QString(it.key()).replace('/', '_'));
        ASSERT_TRUE(WriteAll(source, it.value()));
        ASSERT_FALSE(FsFixtures::RunTool("mcopy", {"-i", image, source, "::" + it.key()}).isNull());
    }
    // Deleting comes after the last copy. A later copy could be given the freed clusters and
    // overwrite the content that has to be recovered.
    ASSERT_FALSE(FsFixtures::RunTool("mdel", {"-i", image, "::gone.dat"}).isNull());

    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, image);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    Thread_ScanVolume* scan = Thread_ScanVolume::Create(volume, false, {}, QString(), false);
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([scan] { return scan->isFinished(); }, 60000));
    // Lets events queued by the scan thread arrive before the entry tree is read.
    QCoreApplication::processEvents();

    CEntry* deleted = nullptr;
    // FAT marks a deletion by overwriting the first byte of the name, so the search goes by the
    // deleted flag and the size, not by "gone.dat".
    for (CEntry* entry : Children(volume->GetRootEntry()))
        if ((entry->GetAttributes() & AttrDeleted) && entry->GetTotalSize() == 40000)
            deleted = entry;
    ASSERT_NE(deleted, nullptr) << "the deleted file is not listed";

    const QString out = work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const Outcome outcome = Recover(root, Children(volume->GetRootEntry()), out);
    ASSERT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.actions.isEmpty());
    EXPECT_EQ(outcome.result->failed, 0u);
    EXPECT_TRUE(outcome.result->zeroFilled.isEmpty());
    for (const QString& name : {QString("alpha.bin"), QString("dir/beta.txt"), QString("zero.txt")})
        EXPECT_EQ(Sha256(ReadAll(FindNoCase(out, name))), Sha256(files[name])) << name.toStdString();
    // The name on disk is derived from the entry's display name, whatever replaced the lost first
    // character there, so the test needn't know that character.
    const QString recoveredDeleted = out + '/' + SanitizeFileName(deleted->GetDisplayName());
    EXPECT_EQ(QCryptographicHash::hash(ReadAll(recoveredDeleted), QCryptographicHash::Md5),
              QCryptographicHash::hash(files["gone.dat"], QCryptographicHash::Md5));

    // sleuthkit's own view of the same image.
    const QString fls = QString::fromUtf8(FsFixtures::RunTool("fls", {"-r", "-d", image}));
    // Matches "one.dat" with anything in front, since the first letter is lost. The captured
    // number is the metadata address that icat takes.
    const QRegularExpressionMatch match =
        QRegularExpression(R"(\* (\d+):\s+\S*one\.dat)", QRegularExpression::CaseInsensitiveOption).match(fls);
    ASSERT_TRUE(match.hasMatch()) << fls.toStdString();
    const QString inode = match.captured(1);
    // With -r, icat applies its recovery method to a deleted file, so two independent recoveries
    // of the same entry are compared.
    EXPECT_EQ(Sha256(ReadAll(recoveredDeleted)), Sha256(FsFixtures::RunTool("icat", {"-r", image, inode})));
    const QString tsk = work.filePath("tsk");
    // Without -e, tsk_recover writes only deleted files, and the two files compared below are not
    // deleted.
    ASSERT_FALSE(FsFixtures::RunTool("tsk_recover", {"-e", image, tsk}).isNull());
    for (const QString& name : {QString("alpha.bin"), QString("dir/beta.txt")})
        EXPECT_EQ(Sha256(ReadAll(FindNoCase(out, name))), Sha256(ReadAll(FindNoCase(tsk, name))))
            << name.toStdString();
    EXPECT_TRUE(root->DeleteIfIdle());
}

// Builds an ext4 image from a real folder whose names need replacing or trimming, then checks the
// exact list of names written, the content and the modification times to the second.
TEST(RecoverImages, HostileExtNamesStayInsideAndTimesAreExact)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    // The time zone belongs to the whole process, so the old value is kept and put back for the
    // tests that follow. tzset() makes the C library read the changed variable.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tree = work.filePath("tree");
    ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
    // 251 letters and the 4 of ".txt" make 255 bytes, the longest name ext4 allows. It has to come
    // through uncut.
    const QString longName = QString(251, 'L') + ".txt";
    // Each row holds the name in the image, the name expected in the target and the modification
    // time. Backslash, colon and tab each become '~'; a trailing dot is dropped, while a leading
    // space stays. DOS times count in steps of two seconds, so an odd second would expose a detour
    // through them.
    const struct {
        QString name;
        QString written;
        qint64 mtime;
    } cases[] = {
        {"a\\b", "a~b", 1774746001},          // 2026-03-29 03:00:01 CEST, just past the change
        {":", "~", 1792198801},               // 2026-10-25 02:00:01, in the repeated hour
        {"tab\there", "tab~here", 1000000001},
        {"old.txt", "old.txt", 157766401},    // 1975-01-01, before the DOS epoch
        {longName, longName, 1700000000},
        {"sub/ in.txt.", "sub/ in.txt", 1700000003},
    };
    for (const auto& c : cases) {
        const QString path = tree + '/' + c.name;
        // Size and seed come from the row: ":" gets 1001 bytes and "old.txt" 1007. Differing
        // content shows up if two files are swapped.
        ASSERT_TRUE(WriteAll(path, Pattern(1000 + c.name.size(), int(c.mtime)))) << c.name.toStdString();
        // Times are set after the content is written, because writing would move the modification
        // time to now.
        struct utimbuf times = {time_t(c.mtime), time_t(c.mtime)};
        ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
    }
    const QString image = work.filePath("ext.img");
    // The -d option fills the new file system from the folder, so nothing has to be mounted. -F is
    // needed because the image is a plain file.
    ASSERT_FALSE(FsFixtures::RunTool("mkfs.ext4", {"-q", "-F", "-d", tree, image, "8M"}).isNull());

    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, image);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    const QString out = work.filePath("out/target");
    ASSERT_TRUE(QDir().mkpath(out));
    // mkfs.ext4 creates lost+found itself. It isn't in the table, so it is left out of the request
    // to keep the expected list exact.
    const Outcome outcome = Recover(root, Children(volume->GetRootEntry(), {"lost+found"}), out);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->failed, 0u);
    EXPECT_EQ(ListTree(work.filePath("out")).first(), "target/");
    // ListTree reports folders too, and sub/ has no row of its own. The list is sorted afterwards
    // to match ListTree's order.
    QStringList expected{"sub/"};
    for (const auto& c : cases)
        expected << c.written;
    expected.sort();
    EXPECT_EQ(ListTree(out), expected);
    for (const auto& c : cases) {
        const QFileInfo written(out + '/' + c.written);
        EXPECT_EQ(ReadAll(written.filePath()), ReadAll(tree + '/' + c.name)) << c.name.toStdString();
        EXPECT_EQ(written.lastModified().toSecsSinceEpoch(), c.mtime) << c.name.toStdString();
    }
    // A null value means the variable was not set. It is then removed rather than set to empty,
    // because an empty TZ selects UTC instead of the system's zone.
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
    EXPECT_TRUE(root->DeleteIfIdle());
}

// Uses a fake volume, since names such as ".." or "a/b" can't be created through a real file
// system. Each one is used for a folder and for a file inside it, and everything around the target
// is then listed.
TEST(RecoverImages, NamesFromDiskNeverLeaveTheTargetAndLinksAreNotFollowed)
{
    using namespace VolumeFakes;
    // Qualified despite the using directive, because plain Disk would also match the one whose
    // OpenImage the other tests call.
    VolumeFakes::Disk disk;
    TableVolume volume(disk.device, 100, 2000, {});
    volume.Mount();
    CEntry* rootEntry = volume.GetRootEntry();
    rootEntry->CreateChildList();
    const QStringList hostile = {"..", ".", "", "../../escape", "a/b", "/abs", "a\\b", "dir/..",
                                 QString(300, 'x'), QString("ctl") + QChar(0x1b) + "[2J"};
    QVector<CEntry*> entries;
    for (const QString& name : hostile) {
        CEntry* folder = AddNamedChild(rootEntry, name);
        folder->SetAttributes(AttrDirectory);
        folder->CreateChildList();
        // The file repeats its folder's hostile name, so both kinds of entry are tried. An empty
        // folder name gets ".." as its child.
        CEntry* file = AddNamedChild(folder, name.isEmpty() ? QString("..") : name);
        Q_UNUSED(file);
        entries << folder;
    }
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Lies several levels down so that a climb stays within the listed work folder: "../../escape"
    // joined to a/b/target unchanged would appear as a/escape.
    const QString out = work.filePath("a/b/target");
    ASSERT_TRUE(QDir().mkpath(out));
    // Planted: a link where a folder and a file would go, both to outside.
    const QString outside = work.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // The links carry names that replacement yields, as "a\b" becomes "a~b". The second points to
    // a file that doesn't exist, so writing through it would create outside/victim and the listing
    // below would show it.
    ASSERT_TRUE(QFile::link(outside, out + "/~~"));
    ASSERT_TRUE(QFile::link(outside + "/victim", out + "/a~b"));
    const Outcome outcome = Recover(&disk.root, entries, out, false, Ignore);
    ASSERT_TRUE(outcome.result);
    EXPECT_TRUE(ListTree(outside).isEmpty());
    // Drops everything at or below the target and the outside folder. Only the two parents of the
    // target may remain; any other path is an escape.
    EXPECT_EQ(ListTree(work.path()).filter(QRegularExpression("^(?!a/b/target|outside)")),
              QStringList({"a/", "a/b/"}));
    for (const QString& path : ListTree(out))
        for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
            EXPECT_NE(part, "..");
            // Counted in UTF-8 bytes, as the usual file system limit is, not in characters. The
            // name of 300 letters is the one that needs shortening.
            EXPECT_LE(part.toUtf8().size(), 255);
            EXPECT_FALSE(part.contains(QChar(0x1b)));
        }
    // No entry may vanish unreported: 10 names, each a folder and a file, make 20 entries, each
    // counted as written, skipped or failed.
    EXPECT_EQ(outcome.result->written + outcome.result->skipped + outcome.result->failed, quint64(2 * hostile.size()));
    // The links must survive as links; replacing them with a real folder or file would fail here.
    EXPECT_TRUE(QFileInfo(out + "/~~").isSymLink());
    EXPECT_TRUE(QFileInfo(out + "/a~b").isSymLink());
}

// Makes the target's own file system appear to live on various backing files. Only the case where
// it overlaps the volume being recovered may be refused, and the refusal must name that volume.
TEST(RecoverImages, ATargetOnTheSourceIsRefusedWithItsReason)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString image = work.filePath("fat.img");
    ASSERT_FALSE(FsFixtures::RunTool("mkfs.fat", {"-C", image, "2048"}).isNull());
    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, image);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    // Nothing was copied into this image, so the root entry itself serves as the request.
    const QVector<CEntry*> entries = {volume->GetRootEntry()};
    const QString out = work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));

    // The second row differs from the first only in its start: 4 << 20 is 4194304, while the image
    // ends at 2048 KiB, or 2097152 bytes. The same backing file alone is therefore no reason to
    // refuse.
    const struct {
        const char* name;
        QString backing;
        quint64 start;
        bool refused;
    } cases[] = {
        {"loop over the image", image, 0, true},
        {"loop over the image past the volume", image, 4u << 20, false},
        {"loop over another file", work.filePath("other.img"), 0, false},
        {"no block device", QString(), 0, false},
    };
    // The device number of the real target folder is needed so that the fake disk can be
    // registered under it.
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(out).constData(), &st), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target folder's file system is served by a loop device over the backing file.
        Platform::FakeBlockDevices devices;
        // An empty backing registers no disk at all, which covers a target whose device can't be
        // traced to a file.
        if (!c.backing.isEmpty())
            devices.AddDisk(quint64(st.st_dev), 1u << 20, c.backing, c.start);
        RecoverRequestInfo info;
        const Outcome outcome = Recover(root, entries, out, true, Ignore, &info);
        EXPECT_EQ(!outcome.result, c.refused);
        // Checked both ways: the volume's name must be in the text when refused and absent when
        // not.
        EXPECT_EQ(info.refusal.contains(volume->GetDisplayName()), c.refused) << info.refusal.toStdString();
        EXPECT_EQ(info.targetOnSource, c.refused);
    }
    EXPECT_TRUE(root->DeleteIfIdle());
}

// Sets times and the read-only attribute on a file, a folder and a link, and reads them back with
// stat(). The second time passed ends up as the access time and the third as the modification
// time.
TEST(RecoverImages, FilePropertiesAreExactAndDoNotFollowLinks)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = work.filePath("f.txt");
    ASSERT_TRUE(WriteAll(file, "x"));
    CRoot root;
    int error = 0;
    // 2025-06-01 12:00:01 UTC: the odd second stays.
    ASSERT_TRUE(root.SetFileProperties(file, false, 1748779201, 1748779203, 1748779201, 0x1, &error));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1748779201);
    EXPECT_EQ(st.st_atime, 1748779203);
    // On a file, attribute 0x1 clears the write permission for owner, group and others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_TRUE(root.SetFileProperties(work.path(), true, 0, 0, 1000000001, 0x1, &error));
    ASSERT_EQ(stat(QFile::encodeName(work.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000001);
    // A folder given the same attribute keeps the owner's write permission. Without it nothing
    // could be added to the folder, including the link made next.
    EXPECT_NE(st.st_mode & 0200, 0u);
    ASSERT_TRUE(QFile::link(file, work.filePath("link")));
    // The call must fail with an error code set. Had it followed the link, the file's modification
    // time would now be 5 instead of the value checked below.
    EXPECT_FALSE(root.SetFileProperties(work.filePath("link"), false, 0, 0, 5, 0, &error));
    EXPECT_NE(error, 0);
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1748779201);
}

namespace {

// A name as our side wrote it: the same, or with the first character that a
// deleted FAT entry loses replaced, matched without regard to case.
QString FindDeletedName(const QString& dir, const QString& relative)
{
    QString at = dir;
    for (const QString& part : relative.split('/')) {
        QString found = at + '/' + part;
        for (const QString& name : QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name.compare(part, Qt::CaseInsensitive) == 0
                || (name.size() == part.size() && name.mid(1).compare(part.mid(1), Qt::CaseInsensitive) == 0))
                found = at + '/' + name;
        }
        at = found;
    }
    return at;
}

} // namespace

// Recovers four deleted folders without a scan beforehand, then compares each file in them with
// icat's output and with the packaged originals.
TEST(RecoverImages, DeletedFoldersOfThePublicVfatSampleEqualIcatAndTheirOriginals)
{
    const QString packed = "/usr/share/forensics-samples/fs.vfat.xz";
    const QString originals = "/usr/share/forensics-samples/original-files";
    TOOLKIT_REQUIRE(QFileInfo::exists(packed) && QFileInfo::exists(originals),
                    "the Debian packages forensics-samples-vfat and forensics-samples-files are not installed");
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString image = work.filePath("fs.vfat");
    {
        // Unpacks to standard output, so the installed sample stays untouched and the image is
        // written to the work folder.
        const QByteArray bytes = FsFixtures::RunTool("xz", {"-dc", packed});
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(WriteAll(image, bytes));
    }
    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, image);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetVolumeCount(), 1);
    CVolume* volume = device->GetVolume(0);
    QVector<CEntry*> deletedFolders;
    for (CEntry* entry : Children(volume->GetRootEntry()))
        if ((entry->GetAttributes() & AttrDeleted) && (entry->GetAttributes() & AttrDirectory))
            deletedFolders << entry;
    // The four folders are the ones named in the pattern below; a different count would make the
    // comparison incomplete.
    ASSERT_EQ(deletedFolders.size(), 4);

    const QString out = work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const Outcome outcome = Recover(root, deletedFolders, out);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->failed, 0u);

    // Sleuthkit's -o option takes the start of the file system in sectors, needed here because the
    // tools read the whole image.
    const QString offset = QString::number(volume->GetFirstSector());
    const QString fls = QString::fromUtf8(FsFixtures::RunTool("fls", {"-o", offset, "-r", "-p", "-d", image}));
    // Captures the metadata address and the full path of deleted regular files. The colon must
    // follow the number directly, so entries that fls marks as reallocated are left out: their
    // content may belong to another file.
    const QRegularExpression line(R"(^r/r \* (\d+):\t((audio2|movie2|pic2|text2)/.+)$)",
                                  QRegularExpression::MultilineOption);
    int compared = 0;
    for (auto it = line.globalMatch(fls); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString path = m.captured(2);
        const QByteArray ours = ReadAll(FindDeletedName(out, path));
        EXPECT_EQ(Sha256(ours), Sha256(FsFixtures::RunTool("icat", {"-o", offset, "-r", image, m.captured(1)})))
            << path.toStdString();
        // The packaged original of this one was replaced after the image was made.
        if (path != "pic2/d-debian.png") {
            EXPECT_EQ(Sha256(ours), Sha256(ReadAll(originals + '/' + path))) << path.toStdString();
        }
        ++compared;
    }
    // Without this count the test would pass with nothing compared if fls printed nothing or the
    // pattern stopped matching.
    EXPECT_EQ(compared, 16);
    EXPECT_TRUE(root->DeleteIfIdle());
}

// Copies three files into a fresh NTFS image and recovers them by name. Names are looked up
// exactly, as NTFS keeps their case.
TEST(RecoverImages, AnNtfsImageRecoveredEqualsItsOriginalsAndSleuthkit)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfscp", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("tsk_recover", "sleuthkit");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString image = work.filePath("ntfs.img");
    {
        QFile file(image);
        // 16 << 20 gives 16 MiB. The file must have its full size beforehand, because mkntfs takes
        // the volume size from it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(16 << 20));
    }
    ASSERT_FALSE(FsFixtures::RunTool("mkntfs", {"-q", "-F", "-Q", image}).isNull());
    // A file in runs, one small enough to stay inside its record, and an empty one.
    const QMap<QString, QByteArray> files = {
        {"large.bin", Pattern(300000, 7)}, {"small.txt", Pattern(300, 8)}, {"empty.txt", QByteArray()}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString source = work.filePath("src-" + it.key());
        ASSERT_TRUE(WriteAll(source, it.value()));
        ASSERT_FALSE(FsFixtures::RunTool("ntfscp", {"-f", image, source, it.key()}).isNull()) << it.key().toStdString();
    }
    CRoot* root = new CRoot;
    CDevice* device = Disk::OpenImage(root, image);
    ASSERT_NE(device, nullptr);
    CVolume* volume = device->GetVolume(0);
    ASSERT_NE(volume, nullptr);
    QVector<CEntry*> chosen;
    // Picking by name leaves out the system files that NTFS keeps in its root folder, so the
    // written count can be checked exactly.
    for (CEntry* entry : Children(volume->GetRootEntry()))
        if (files.contains(entry->GetDisplayName()))
            chosen << entry;
    ASSERT_EQ(chosen.size(), files.size());
    const QString out = work.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    const Outcome outcome = Recover(root, chosen, out);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->written, quint64(files.size()));
    const QString tsk = work.filePath("tsk");
    ASSERT_FALSE(FsFixtures::RunTool("tsk_recover", {"-e", image, tsk}).isNull());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QByteArray ours = ReadAll(out + '/' + it.key());
        EXPECT_EQ(Sha256(ours), Sha256(it.value())) << it.key().toStdString();
        // tsk_recover leaves empty files out.
        if (!it.value().isEmpty()) {
            EXPECT_EQ(Sha256(ours), Sha256(ReadAll(tsk + '/' + it.key()))) << it.key().toStdString();
        }
    }
    EXPECT_TRUE(root->DeleteIfIdle());
}
