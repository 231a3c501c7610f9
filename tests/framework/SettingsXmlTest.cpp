/*
 * Checks the settings document from file to typed value and back: how it is created, read,
 * refused, backed up and saved, and how element handles read, write, find and create. Most tests
 * work on a document of their own in a temporary folder, write raw bytes, construct SettingsXml on
 * them, then compare the file, the log and the values read back. The log is shared by the process,
 * so a test marks its length first and looks at the entries added since. Theme files and icons,
 * which are only read, are covered where they follow the same refusal rules.
 */
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "FileIcon.h"
#include "FrameworkTestApplication.h"
#include "NamedPipe.h"
#include "SettingsXml.h"
#include "TestPrinters.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so tests that care
// about existence ask QFile::exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failed open ends this helper but not the calling
// test. An existing file is truncated and rewritten in place, so its inode stays the same, which
// the inode test relies on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Expected file contents kept with the test sources. A missing one reads as empty and shows up as
// a mismatch.
QByteArray golden(const char* name)
{
    return readFile(QStringLiteral(TEST_SOURCE_DIR "/framework/golden/") + QLatin1String(name));
}

// Texts of the top-level log entries made since a mark.
QStringList logTextsSince(int mark)
{
    // Index 0 is the newest entry, so counting down gives the texts oldest first. With a mark of 5
    // and 8 entries now, i runs 2, 1, 0.
    QStringList texts;
    ApplicationLog* log = ApplicationLog::instance();
    for (int i = log->topLevelCount() - mark - 1; i >= 0; --i)
        texts << log->topLevelAt(i)->text();
    return texts;
}

TEST(SettingsXml, FirstStartWritesTheEmptyDocument)
{
    auto* app = FrameworkTestApplication::instance();
    const QString path = QDir(app->programFolder()).filePath(ApplicationIdentity::settingsFileName);
    // The test application recorded the file and the log at its own start; by now other tests may
    // have changed the live settings file, so the recorded copy is compared.
    EXPECT_EQ(app->firstSettingsFile, golden("first-settings.xml"));
    EXPECT_EQ(SettingsXml::instance()->path(), path);
    const QStringList aboutTheFile = app->firstLogTexts.filter(ApplicationIdentity::settingsFileName);
    EXPECT_EQ(aboutTheFile, QStringList{QStringLiteral("Application settings file created: '%1'").arg(path)});
}

TEST(SettingsXml, UnparsableFileIsKeptAsBackupAndReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.xml"));
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<settings>\n  <general mode=\"2\">\n</settings>\n";
    writeFile(path, broken);
    const int mark = ApplicationLog::instance()->topLevelCount();

    // The constructor does the whole recovery: it reports the error, keeps the old bytes under
    // .bak and writes a fresh document to the original path.
    SettingsXml settings(path);

    const QStringList texts = logTextsSince(mark);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Error parsing settings file '%1' (Line: 4, column: ").arg(path)))
        << texts.first().toStdString();
    EXPECT_EQ(readFile(path + QStringLiteral(".bak")), broken);
    EXPECT_EQ(readFile(path), golden("first-settings.xml"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Application settings file created: '%1'").arg(path)));
    EXPECT_EQ(settings.root().tagName(), QStringLiteral("settings"));
}

// QDom reads, copies and writes a document recursively: a settings file
// nested ten thousand deep (70 KB) ended the program at every start, in the
// save, and two hundred thousand deep in the parse. Past the depth of the
// program's own files it is kept aside and the program starts afresh, as
// for a file that does not parse; the themes file is not taken either.
TEST(SettingsXml, DeeplyNestedFilesAreRefusedBeforeTheyAreParsed)
{
    // The first two cases sit on either side of the limit: kMaxXmlDepth levels are read, one more
    // is refused. The last two are depths that recursion would not survive.
    const struct {
        int depth;
        bool read;
    } cases[] = {{kMaxXmlDepth, true}, {kMaxXmlDepth + 1, false}, {10000, false}, {200000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.xml"));
        // The root, then depth - 1 elements inside one another.
        QByteArray nested = "<?xml version=\"1.0\"?>\n<settings>";
        for (int i = 1; i < c.depth; ++i)
            nested += "<a>";
        for (int i = 1; i < c.depth; ++i)
            nested += "</a>";
        nested += "</settings>\n";
        writeFile(path, nested);
        const int mark = ApplicationLog::instance()->topLevelCount();

        SettingsXml settings(path);
        // Whether the file was read or refused, the document must take a change and save it, and
        // the second document below must read the 2 back.
        settings.rootChild(QStringLiteral("general")).writeAttribute(QStringLiteral("mode"), 2);
        EXPECT_TRUE(settings.save());

        const QStringList texts = logTextsSince(mark);
        EXPECT_EQ(texts.contains(QStringLiteral("Settings file '%1' nests deeper than %2 levels: it is not read")
                                     .arg(path)
                                     .arg(kMaxXmlDepth)),
                  !c.read)
            << texts.join(QLatin1Char('\n')).toStdString();
        // The backup exists exactly when the file was refused, and the next check wants it byte
        // for byte.
        EXPECT_EQ(QFile::exists(path + QStringLiteral(".bak")), !c.read);
        if (!c.read) {
            EXPECT_EQ(readFile(path + QStringLiteral(".bak")), nested);
        }
        // Read, the nesting is kept; refused, the document starts empty.
        EXPECT_EQ(settings.root().hasChild(QStringLiteral("a")), c.read);
        SettingsXml again(path);
        EXPECT_EQ(again.rootChild(QStringLiteral("general")).readUInt16({QStringLiteral("mode"), 0}), 2);

        const QString themes = dir.filePath(QStringLiteral("themes.xml"));
        // The replacement matches the end of both the opening and the closing root tag, so the
        // copy stays well formed and has the same depth under another root name.
        writeFile(themes, QByteArray(nested).replace("settings>", "application>"));
        EXPECT_EQ(loadXmlResource(themes).documentElement().isNull(), !c.read);
    }
}

TEST(SettingsXml, ExistingFileIsReadAndLogged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.xml"));
    writeFile(path, "<?xml version=\"1.0\"?>\n<settings><general mode=\"2\"/></settings>\n");
    const int mark = ApplicationLog::instance()->topLevelCount();
    SettingsXml settings(path);
    // Comparing the whole list, not searching it, also shows that neither an error nor a creation
    // was logged.
    EXPECT_EQ(logTextsSince(mark), QStringList{QStringLiteral("Application settings file accessed: '%1'").arg(path)});
    EXPECT_EQ(settings.rootChild(QStringLiteral("general")).readUInt16({QStringLiteral("mode"), 0}), 2);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
}

TEST(SettingsXml, TypedReadsFollowTheTextForms)
{
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    SettingsXmlElement e = settings.rootChild(QStringLiteral("general"));
    // Names are case-sensitive: "yes" and "Yes" below are two attributes. Writing through one
    // handle and reading with another type shows what each read makes of the stored text.
    e.writeAttribute(QStringLiteral("big"), 300);
    e.writeAttribute(QStringLiteral("word"), 70000);
    e.writeAttribute(QStringLiteral("bad"), QStringLiteral("12abc"));
    e.writeAttribute(QStringLiteral("yes"), true);
    e.writeAttribute(QStringLiteral("Yes"), QStringLiteral("True"));
    e.writeAttribute(QStringLiteral("one"), QStringLiteral("1"));
    e.writeAttribute(QStringLiteral("huge"), quint64(18000000000000000000ull));
    e.writeAttribute(QStringLiteral("neg"), -5);

    // Too large a number wraps to the width of the type instead of giving the default: 300 - 256 =
    // 44, and below 70000 - 65536 = 4464.
    EXPECT_EQ(e.readUInt8({QStringLiteral("big"), 7}), 44);
    EXPECT_EQ(e.readUInt16({QStringLiteral("word"), 7}), 70000 & 0xFFFF);
    // The default stands in for a missing attribute, not for a bad one: "12abc" reads as 0, not as
    // 7.
    EXPECT_EQ(e.readInt({QStringLiteral("bad"), 7}), 0);
    EXPECT_EQ(e.readUInt({QStringLiteral("bad"), 7}), 0u);
    EXPECT_EQ(e.readInt({QStringLiteral("missing"), 7}), 7);
    EXPECT_EQ(e.readInt({QStringLiteral("neg"), 7}), -5);
    // This value is above the largest signed 64-bit number, about 9.22e18, so it survives only if
    // it is handled as unsigned both ways.
    EXPECT_EQ(e.readUInt64({QStringLiteral("huge"), 1}), 18000000000000000000ull);
    EXPECT_TRUE(e.readBool({QStringLiteral("yes"), false}));
    // A present attribute in another form, "True" here or "1" below, reads as false even though
    // the default is true.
    EXPECT_FALSE(e.readBool({QStringLiteral("Yes"), true}));
    EXPECT_FALSE(e.readBool({QStringLiteral("one"), true}));
    EXPECT_TRUE(e.readBool({QStringLiteral("missing"), true}));
    EXPECT_EQ(e.readString({QStringLiteral("missing"), QStringLiteral("d")}), QStringLiteral("d"));

    // A handle on nothing reads defaults and drops writes.
    SettingsXmlElement none;
    none.writeAttribute(QStringLiteral("x"), 1);
    EXPECT_EQ(none.readInt({QStringLiteral("x"), 9}), 9);
    EXPECT_TRUE(none.child(QStringLiteral("y")).isNull());
}

TEST(SettingsXml, SpecialValueForms)
{
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    SettingsXmlElement e = settings.rootChild(QStringLiteral("view"));
    e.writeAttribute(QStringLiteral("c1"), QColor());
    e.writeAttribute(QStringLiteral("c2"), QColor(0x12, 0x34, 0x56));
    e.writeAttribute(QStringLiteral("c3"), QColor(0x12, 0x34, 0x56, 0x80));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    e.writeAttribute(QStringLiteral("t"), when);
    // An invalid colour is stored as a word, an opaque one as #rrggbb, and one with transparency
    // as #aarrggbb, alpha first: 0x80 leads in "#80123456". The time is stored as milliseconds
    // since the epoch.
    EXPECT_EQ(e.readString({QStringLiteral("c1"), {}}), QStringLiteral("None"));
    EXPECT_EQ(e.readString({QStringLiteral("c2"), {}}), QStringLiteral("#123456"));
    EXPECT_EQ(e.readString({QStringLiteral("c3"), {}}), QStringLiteral("#80123456"));
    EXPECT_EQ(e.readString({QStringLiteral("t"), {}}), QStringLiteral("1700000000123"));

    e.writeIntList(QStringLiteral("widths"), {1, 2, 3});
    // Each number is followed by a bar, the last one too. Reading skips empty parts, so "1||2|"
    // gives 1 and 2, not a zero between them.
    EXPECT_EQ(e.child(QStringLiteral("widths")).text(), QStringLiteral("1|2|3|"));
    e.child(QStringLiteral("gaps")).setText(QStringLiteral("1||2|"));
    EXPECT_EQ(e.readIntList({QStringLiteral("gaps"), {9}}), (QList<int>{1, 2}));
    EXPECT_EQ(e.readIntList({QStringLiteral("absent"), {9}}), (QList<int>{9}));

    // The length is passed explicitly, so the bytes are taken by count and not up to a terminator.
    // They are stored as two lower-case hex digits each.
    e.child(QStringLiteral("geometry")).setHexText(QByteArray("\x01\xAB", 2));
    EXPECT_EQ(e.child(QStringLiteral("geometry")).text(), QStringLiteral("01ab"));
    EXPECT_EQ(e.readHex(QStringLiteral("geometry")), QByteArray("\x01\xAB", 2));
    EXPECT_TRUE(e.readHex(QStringLiteral("absent")).isEmpty());

    e.setChildTexts(QStringLiteral("item"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(e.textsByTag(QStringLiteral("item")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(e.readString({QStringLiteral("c2"), {}}), QStringLiteral("#123456")) << "attributes stay";
}

TEST(SettingsXml, ChildLookups)
{
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    SettingsXmlElement views = settings.rootChild(QStringLiteral("views"));
    // The path begins with the name of the element it is called on, and has an empty part. Both
    // are skipped: view-main becomes a direct child of views, with no second views in between.
    SettingsXmlElement main = views.childByPath(QStringLiteral("views//view-main"));
    EXPECT_EQ(main.tagName(), QStringLiteral("view-main"));
    EXPECT_EQ(views.children().size(), 1);
    EXPECT_EQ(main.element().parentNode(), views.element());

    SettingsXmlElement list = settings.rootChild(QStringLiteral("recent"));
    list.appendChild(QStringLiteral("file")).writeAttribute(QStringLiteral("id"), QStringLiteral("a"));
    list.appendChild(QStringLiteral("file")).writeAttribute(QStringLiteral("id"), QStringLiteral("b"));
    // Comparing QDom elements asks whether they are the same node, so this shows that the handle
    // points into the document and not at a copy.
    EXPECT_EQ(list.findById(QStringLiteral("b")).element(), list.element().lastChildElement());
    EXPECT_TRUE(list.findById(QStringLiteral("c")).isNull());
    // Ids are matched by case, and with false as the last argument a miss gives a null handle.
    // With true, as below, the element is created and carries the id it was asked for.
    EXPECT_TRUE(list.childById(QStringLiteral("file"), QStringLiteral("B"), false).isNull());
    SettingsXmlElement created = list.childById(QStringLiteral("file"), QStringLiteral("c"), true);
    EXPECT_EQ(created.readString({QStringLiteral("id"), {}}), QStringLiteral("c"));
    // Two appended and one created; the lookups that missed have added nothing.
    EXPECT_EQ(list.children().size(), 3);
    list.removeChildren(QStringLiteral("file"));
    EXPECT_FALSE(list.hasChild(QStringLiteral("file")));
}

// Some element names come from what the user opened; one XML does not allow
// must not make the file unreadable at the next start.
TEST(SettingsXml, NamesXmlDoesNotAllowSurviveTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    // Brackets, a leading digit with spaces and an ampersand, a non-ASCII letter, and an empty
    // name. Each gets its index as value, so two names that ended up on one element would show as
    // a wrong number.
    const QStringList names = {QStringLiteral("view-hexeditornotes.txt[13]"), QStringLiteral("9 lives & more"),
                               QStringLiteral("view-Äpfel"), QString()};
    {
        SettingsXml settings(path);
        settings.rootChild(QStringLiteral("recent")).appendChild(QStringLiteral("file"))
            .writeAttribute(QStringLiteral("id"), QStringLiteral("/images/disk.vhd"));
        SettingsXmlElement views = settings.rootChild(QStringLiteral("views"));
        for (int i = 0; i < names.size(); ++i)
            views.child(names[i]).writeAttribute(QStringLiteral("n"), i);
        views.child(QStringLiteral("view-main")).writeAttribute(QStringLiteral("n"), 7);
        ASSERT_TRUE(settings.save());
    }
    const int mark = ApplicationLog::instance()->topLevelCount();
    SettingsXml again(path);
    // The access message alone means that the saved file parsed; a parse error would have been
    // logged and left a backup.
    EXPECT_EQ(logTextsSince(mark), QStringList{QStringLiteral("Application settings file accessed: '%1'").arg(path)});
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    const SettingsXmlElement views = again.rootChild(QStringLiteral("views"));
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // Asked before child(), which creates a missing element and would make this check pass by
        // itself.
        EXPECT_TRUE(views.hasChild(names[i]));
        EXPECT_EQ(views.child(names[i]).readInt({QStringLiteral("n"), -1}), i);
    }
    // A name that XML allows is kept as it is, so ordinary elements stay readable in the file.
    EXPECT_EQ(views.childByPath(QStringLiteral("view-main")).tagName(), QStringLiteral("view-main"));
    EXPECT_EQ(views.child(QStringLiteral("view-main")).readInt({QStringLiteral("n"), -1}), 7);
    EXPECT_EQ(again.rootChild(QStringLiteral("recent")).findById(QStringLiteral("/images/disk.vhd")).isNull(), false);
}

TEST(SettingsXml, SavesWholeDocumentInUtf8WithIndentationOfFour)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    SettingsXml settings(path);
    settings.rootChild(QStringLiteral("general")).child(QStringLiteral("environment"))
        .writeAttribute(QStringLiteral("style"), QStringLiteral("Dark theme"));
    settings.rootChild(QStringLiteral("views")).child(QStringLiteral("view-main")).setHexText(QByteArray("\x01\xAB", 2));
    settings.rootChild(QStringLiteral("log")).child(QStringLiteral("path")).setText(QStringLiteral("/tmp/Überlauf"));
    ASSERT_TRUE(settings.save());
    const QByteArray first = readFile(path);
    EXPECT_EQ(first, golden("saved-settings.xml"));
    // Saving twice must not let the text drift, for example by indenting again or by adding white
    // space to element texts.
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(readFile(path), first);
    // Nothing but the document is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("s.xml")});
    // Read back as written.
    SettingsXml again(path);
    EXPECT_EQ(again.rootChild(QStringLiteral("log")).readChildText({QStringLiteral("path"), {}}),
              QStringLiteral("/tmp/Überlauf"));
}

// A save of what the file already holds leaves the file alone (no new file
// renamed over it); any difference on either side writes it again.
TEST(SettingsXml, SavingWhatTheFileHoldsWritesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    SettingsXml settings(path);
    // The inode tells whether the file was replaced: the new file exists beside the old one before
    // the rename, so the two numbers differ. A missing file gives 0.
    const auto inode = [&path] {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    settings.rootChild(QStringLiteral("general")).writeAttribute(QStringLiteral("mode"), 1);
    ASSERT_TRUE(settings.save());
    const ino_t written = inode();
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(inode(), written);

    settings.rootChild(QStringLiteral("general")).writeAttribute(QStringLiteral("mode"), 2);
    ASSERT_TRUE(settings.save());
    EXPECT_NE(inode(), written);
    EXPECT_TRUE(readFile(path).contains("mode=\"2\""));

    // Changed on disk behind the program's back: written again, same length or not.
    QByteArray edited = readFile(path);
    // One digit for another keeps the length, so a check of the file size would miss the change.
    // The document in memory still says 2, and the save has to put that back.
    edited.replace("mode=\"2\"", "mode=\"3\"");
    writeFile(path, edited);
    ASSERT_TRUE(settings.save());
    EXPECT_TRUE(readFile(path).contains("mode=\"2\""));
    writeFile(path, "<settings/>");
    ASSERT_TRUE(settings.save());
    EXPECT_TRUE(readFile(path).contains("mode=\"2\""));

    // The same settings in another layout and attribute order (the order QDom
    // writes changes from run to run) are what the file holds.
    const QByteArray handWritten = "<settings><general style=\"dark\" mode=\"1\" b=\"x\" a=\"y\"/></settings>";
    writeFile(path, handWritten);
    // Taken after the hand-written text is in place, as the saves above have given the path other
    // inodes.
    const ino_t handInode = inode();
    SettingsXml again(path);
    ASSERT_TRUE(again.save());
    EXPECT_EQ(inode(), handInode);
    EXPECT_EQ(readFile(path), handWritten);
    // One real difference is enough for the whole file to be written anew.
    again.rootChild(QStringLiteral("general")).writeAttribute(QStringLiteral("style"), QStringLiteral("light"));
    ASSERT_TRUE(again.save());
    EXPECT_NE(inode(), handInode);
    EXPECT_EQ(SettingsXml(path).rootChild(QStringLiteral("general")).readString({QStringLiteral("style"), {}}),
              QStringLiteral("light"));
}

TEST(SettingsXml, DocumentThatCannotBeCreatedKeepsDefaultsAndWritesNothing)
{
    QTemporaryDir dir;
    // The folder "missing" does not exist and is not created, so both the first write in the
    // constructor and the later save fail.
    const QString path = dir.filePath(QStringLiteral("missing/s.xml"));
    SettingsXml settings(path);
    SettingsXmlElement e = settings.rootChild(QStringLiteral("general"));
    e.writeAttribute(QStringLiteral("mode"), 2);
    EXPECT_FALSE(settings.save());
    EXPECT_FALSE(QFile::exists(path));
    // The change lived in the first document's memory; a new one on the same path finds nothing
    // and returns the default 5.
    SettingsXml again(path);
    EXPECT_EQ(again.rootChild(QStringLiteral("general")).readUInt16({QStringLiteral("mode"), 5}), 5);
}

TEST(SettingsXml, UnreadableFileIsNeverOverwritten)
{
    // Root can read the file whatever its permissions are, so the case cannot be set up.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.xml"));
    writeFile(path, "<settings><general mode=\"1\"/></settings>");
    // The file loses its permissions but the folder stays writable: renaming a new file over it
    // would work, so it is the settings document that has to refuse the save.
    QFile::setPermissions(path, QFileDevice::Permissions());
    {
        SettingsXml settings(path);
        settings.rootChild(QStringLiteral("general")).writeAttribute(QStringLiteral("mode"), 2);
        EXPECT_FALSE(settings.save());
    }
    // Lets the test read the file again to compare its contents.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readFile(path), QByteArray("<settings><general mode=\"1\"/></settings>"));
}

TEST(SettingsXml, PathsAndChildTextsUseDefaults)
{
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    SettingsXmlElement log = settings.rootChild(QStringLiteral("log"));
    const QString app = FrameworkTestApplication::instance()->programFolder();
    // No path element exists yet, so the default is used; %APP% in it becomes the program folder,
    // with a slash at the end.
    EXPECT_EQ(log.readPath({QStringLiteral("path"), QStringLiteral("%APP%")}), app + QLatin1Char('/'));
    // Called for its side effect: child() creates the empty element. An empty path then counts as
    // a value and hides the default, whereas readChildText below falls back to its default for an
    // empty element.
    log.child(QStringLiteral("path"));
    EXPECT_EQ(log.readPath({QStringLiteral("path"), QStringLiteral("%APP%")}), QString()) << "present but empty";
    log.child(QStringLiteral("file"));
    EXPECT_EQ(log.readChildText({QStringLiteral("file"), QStringLiteral("ondrel.log")}), QStringLiteral("ondrel.log"));
}

TEST(SettingsXml, ResourceFilesAreReadOnly)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("themes.xml"));
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    writeFile(good, "<application><theme name=\"x\"/></application>");
    writeFile(bad, "<application>");
    EXPECT_EQ(loadXmlResource(good).documentElement().tagName(), QStringLiteral("application"));
    EXPECT_TRUE(loadXmlResource(bad).documentElement().isNull());
    EXPECT_TRUE(loadXmlResource(dir.filePath(QStringLiteral("none.xml"))).isNull());
    // Unlike a settings file that does not parse, a resource file is left where it is with its
    // contents unchanged.
    EXPECT_EQ(readFile(bad), QByteArray("<application>"));
}

// A named pipe as the settings document, a theme file or an icon file a
// theme names would hold the start until something wrote to it: it is said
// to be unreadable, the settings start empty, and a save never replaces it.
TEST(SettingsXml, NamedPipesAreNeitherWaitedOnNorReplaced)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("settings-ondrel.xml"));
    const QString themes = dir.filePath(QStringLiteral("themes.xml"));
    const QString icon = dir.filePath(QStringLiteral("icon.svg"));
    TestUtil::NamedPipe settingsPipe(settings);
    TestUtil::NamedPipe themesPipe(themes);
    TestUtil::NamedPipe iconPipe(icon);
    ASSERT_TRUE(settingsPipe.made && themesPipe.made && iconPipe.made);
    // Marked after the pipes are made and before the document opens, so the message searched for
    // comes from this start.
    const int mark = ApplicationLog::instance()->topLevelCount();
    {
        SettingsXml document(settings);
        EXPECT_TRUE(logTextsSince(mark).contains(
            QStringLiteral("Settings file '%1' cannot be read: %1 is not a file or a disk").arg(settings)))
            << logTextsSince(mark).join('\n').toStdString();
        // A change gives the save something to write. Its result is not checked; what counts is
        // that the path is still a pipe afterwards.
        document.root().child(QStringLiteral("general")).writeAttribute(QStringLiteral("x"), 1);
        document.save();
    }
    EXPECT_TRUE(loadXmlResource(themes).isNull());
    EXPECT_TRUE(fileImage(icon).isNull());
    for (const TestUtil::NamedPipe* pipe : {&settingsPipe, &themesPipe, &iconPipe}) {
        EXPECT_FALSE(pipe->WaitedOn());
        EXPECT_TRUE(pipe->StillAPipe());
    }
}

TEST(SettingsXml, EveryHandleOperationWaitsForTheDocumentsLock)
{
    // Reading a child element creates it when missing: handles change the
    // document even when they only read, so each of them takes the lock that
    // a save on another thread holds.
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    // Fetched before any lock is taken, so that the operations using it are timed on their own
    // access to the document.
    const SettingsXmlElement root = settings.root();
    const std::function<void()> operations[] = {
        [&] { root.child(QStringLiteral("new")); },
        [&] { root.readString({QStringLiteral("a"), QString()}); },
        [&] { root.writeAttribute(QStringLiteral("a"), 1); },
        [&] { root.children(); },
        [&] { root.child(QStringLiteral("new")).setText(QStringLiteral("x")); },
        [&] { settings.rootChild(QStringLiteral("other")); },
    };
    int index = 0;
    for (const auto& operation : operations) {
        // The test plays the part of the saving thread: it holds the lock while the worker tries
        // one operation.
        settings.mutex().lock();
        std::unique_ptr<QThread> worker(QThread::create(operation));
        worker->start();
        // wait() returns false when the time runs out, so false here means that the worker is
        // still blocked.
        EXPECT_FALSE(worker->wait(100)) << "operation " << index << " ran past the held lock";
        // Released before the long wait, or the worker could never finish. It must have ended
        // before the unique_ptr deletes it, since destroying a running QThread aborts the program.
        settings.mutex().unlock();
        EXPECT_TRUE(worker->wait(5000));
        ++index;
    }
}

}
