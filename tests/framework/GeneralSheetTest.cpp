/*
 * Drives the general settings page through its child widgets and checks what it loads, saves and
 * reports. Page owns the sheet and finds widgets by object name; Store owns a settings document in
 * a temporary folder and reads the saved file back. A test usually prepares attributes in the
 * Store, loads the sheet, changes widgets, saves, and compares the file. The note test works on
 * the process-wide log and settings instead, because the text it checks depends on them.
 */
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "Paths.h"
#include "TestPrinters.h"
#include "preferences/GeneralSheet.h"
#include "PathEditCtrl.h"
#include "SolutionNoteCtrl.h"
#include "TagPatternEditorCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Framework::GeneralSheet;

namespace {

struct Page {
    Page() : sheet(0x34C) {}
    template <typename W>
    W* get(const char* name)
    {
        // Type and object name must both match, at any depth below the sheet. A miss is reported
        // with the name and null is returned; ASSERT cannot be used, as it needs a function
        // returning void.
        W* widget = sheet.findChild<W*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QRadioButton* radio(const char* name) { return get<QRadioButton>(name); }
    QCheckBox* check(const char* name) { return get<QCheckBox>(name); }
    PathEditCtrl* location() { return get<PathEditCtrl>("pathLogLocation"); }
    TagPatternEditorCtrl* pattern() { return get<TagPatternEditorCtrl>("widgetPatternEditor"); }
    SolutionNoteCtrl* note() { return get<SolutionNoteCtrl>("solutionLog"); }
    // Gives the sheet's whole status word, and its message on request. The tests mask it with
    // 0x240: 0x200 comes with a problem to be corrected, 0x40 with a mere warning, and both can be
    // set together.
    quint32 status(QString* text = nullptr)
    {
        QString message;
        const quint32 word = sheet.completeStatus(message);
        if (text)
            *text = message;
        return word;
    }

    GeneralSheet sheet;
};

// A settings document of its own, and its file as written.
struct Store {
    // The document gets its path from dir, so dir has to be declared before settings.
    Store() : settings(dir.filePath(QStringLiteral("settings.xml"))) {}
    SettingsXmlElement root() { return settings.root(); }
    SettingsXmlElement at(const QString& path) { return settings.root().childByPath(path); }
    // Parses the file on disk afresh instead of asking the document in memory, so a value that was
    // set but never written does not pass. A file that cannot be read or a missing step in the
    // path ends in a null element, whose text and attributes are empty.
    QDomElement written(const QString& path)
    {
        QFile file(settings.path());
        QDomDocument document;
        if (file.open(QIODevice::ReadOnly))
            document.setContent(&file);
        QDomElement element = document.documentElement();
        for (const QString& part : path.split(QLatin1Char('/')))
            element = element.firstChildElement(part);
        return element;
    }
    QTemporaryDir dir;
    SettingsXml settings;
};

TEST(GeneralSheet, EmptySettingsLoadTheDefaults)
{
    Store store;
    Page page;
    page.sheet.loadXml(store.root());
    EXPECT_EQ(page.get<QComboBox>("cboSNDetectMethod")->currentText(), QStringLiteral("SMART"));
    // 0x38 is 0x20 for hard disks, 0x10 for removable ones, and 0x8, which has no box among those
    // checked here but must still be reported.
    EXPECT_EQ(page.sheet.initFlags(), 0x38u);
    EXPECT_TRUE(page.check("chkInitHDD")->isChecked());
    EXPECT_TRUE(page.check("chkInitRemovable")->isChecked());
    EXPECT_FALSE(page.check("chkInitCD")->isChecked());
    EXPECT_FALSE(page.check("chkInitFloppy")->isChecked());
    EXPECT_FALSE(page.check("chkInitDynamic")->isChecked());
    EXPECT_EQ(page.location()->location(), expandPathMacros(QStringLiteral("%APP%")));
    EXPECT_TRUE(page.radio("rbLogNameDefault")->isChecked());
    EXPECT_EQ(page.pattern()->pattern(), QStringLiteral("AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log"));
    EXPECT_TRUE(page.radio("rbLogAppend")->isChecked());
    EXPECT_TRUE(page.radio("rbDetailMin")->isChecked());
    EXPECT_EQ(page.get<QComboBox>("cboSerialIDSource")->currentText(), QStringLiteral("None"));
    // Untouched defaults must raise neither the problem bit nor the warning bit.
    EXPECT_EQ(page.status() & 0x240, 0u);

    EXPECT_EQ(page.location()->label(), QStringLiteral("Location:"));
    EXPECT_EQ(page.radio("rbLogAppend")->text(), QStringLiteral("Append to existing"));
    EXPECT_EQ(page.radio("rbLogCreateNew")->text(), QStringLiteral("Create new"));
    // The comparison covers the order of the groups as well as their names.
    EXPECT_EQ(page.pattern()->tagGroups(), (QStringList{QStringLiteral("General"), QStringLiteral("Date and Time")}));
    ASSERT_EQ(page.sheet.childSheets().size(), 2);
    EXPECT_EQ(page.sheet.childSheets().at(0)->key(), QStringLiteral("environment"));
    EXPECT_EQ(page.sheet.childSheets().at(0)->sheetAttributes(), 0x34C);
    EXPECT_EQ(page.sheet.childSheets().at(1)->key(), QStringLiteral("sound"));
    EXPECT_EQ(page.sheet.childSheets().at(1)->sheetAttributes(), 0x37C);
}

TEST(GeneralSheet, SavingWritesEveryElementAndKeepsForeignBits)
{
    Store store;
    // Besides 0x38 this holds 0x1000, the dynamic disks' box, and 0x80000000, which the page does
    // not know and must carry through a save.
    store.at(QStringLiteral("storages")).writeAttribute(QStringLiteral("init"), 0x80001038u);
    store.at(QStringLiteral("storages/serial-numbers")).writeAttribute(QStringLiteral("source"), 9);  // no such item
    store.at(QStringLiteral("log")).writeAttribute(QStringLiteral("attr"), 0x101);
    store.at(QStringLiteral("views/view-log/filter")).writeAttribute(QStringLiteral("stream"), 0x160);
    store.at(QStringLiteral("general")).writeAttribute(QStringLiteral("local-id"), 2);

    Page page;
    page.sheet.loadXml(store.root());
    // The unknown source 9 shows as IOControl, not as the SMART that missing settings give.
    EXPECT_EQ(page.get<QComboBox>("cboSNDetectMethod")->currentText(), QStringLiteral("IOControl"));
    EXPECT_TRUE(page.check("chkInitDynamic")->isChecked());
    EXPECT_EQ(page.get<QComboBox>("cboSerialIDSource")->currentText(), QStringLiteral("Motherboard Serial Number"));

    page.get<QComboBox>("cboSNDetectMethod")->setCurrentIndex(2);
    page.check("chkInitDynamic")->setChecked(false);
    page.check("chkInitHDD")->setChecked(false);
    page.check("chkInitFloppy")->setChecked(true);
    page.radio("rbLogCreateNew")->setChecked(true);
    page.radio("rbDetailMax")->setChecked(true);
    // The detour through ".." is there on purpose: the saved path must come out cleaned, yet keep
    // its closing slash.
    page.location()->setLocation(store.dir.path() + QStringLiteral("/logs/../logs/"));
    page.get<QComboBox>("cboSerialIDSource")->setCurrentIndex(1);
    page.sheet.saveXml(store.root(), true);

    // The stored number is not the list index: the entry at index 2 is written as 3.
    EXPECT_EQ(store.written(QStringLiteral("storages/serial-numbers")).attribute(QStringLiteral("source")),
              QStringLiteral("3"));
    // 0x80001038 loses 0x1000 (dynamic) and 0x20 (hard disks) and gains 0x1 (floppy), which leaves
    // 0x80000019.
    EXPECT_EQ(store.written(QStringLiteral("storages")).attribute(QStringLiteral("init")),
              QString::number(0x80000019u)) << "bit 0x8 and foreign bits survive";
    EXPECT_EQ(store.written(QStringLiteral("log/path")).text(), store.dir.path() + QStringLiteral("/logs/"));
    // With the default name chosen, the plain file name is stored, but the pattern is written too,
    // so a custom name is not lost.
    EXPECT_EQ(store.written(QStringLiteral("log/file")).text(), ApplicationIdentity::logFileName);
    EXPECT_EQ(store.written(QStringLiteral("log/pattern")).text(),
              QStringLiteral("AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log"));
    // Choosing "Create new" adds 0x20 to the 0x101 set above; the other bits stay.
    EXPECT_EQ(store.written(QStringLiteral("log")).attribute(QStringLiteral("attr")), QString::number(0x121));
    // The highest detail clears 0x20 and 0x40 together: 0x160 becomes 0x100.
    EXPECT_EQ(store.written(QStringLiteral("views/view-log/filter")).attribute(QStringLiteral("stream")),
              QString::number(0x100));
    EXPECT_EQ(store.written(QStringLiteral("general")).attribute(QStringLiteral("local-id")), QStringLiteral("1"));
}

// The detail level is held in two bits that belong together. With one of them alone the sheet
// picks no button, and saving in that state clears both: 0x420 and 0x440 each end as 0x400, the
// bit that is not the page's own.
TEST(GeneralSheet, DetailLevelWithOneFilterBitSelectsNeither)
{
    for (const quint16 stream : {quint16(0x20), quint16(0x40)}) {
        Store store;
        store.at(QStringLiteral("views/view-log/filter")).writeAttribute(QStringLiteral("stream"), stream | 0x400);
        Page page;
        page.sheet.loadXml(store.root());
        EXPECT_FALSE(page.radio("rbDetailMin")->isChecked()) << stream;
        EXPECT_FALSE(page.radio("rbDetailMax")->isChecked()) << stream;
        page.sheet.saveXml(store.root(), true);
        EXPECT_EQ(store.written(QStringLiteral("views/view-log/filter")).attribute(QStringLiteral("stream")),
                  QString::number(0x400))
            << stream;
    }
}

TEST(GeneralSheet, AppendingCustomNameIsExpandedAtEverySave)
{
    Store store;
    Page page;
    page.sheet.loadXml(store.root());
    page.radio("rbLogNameCustom")->setChecked(true);
    // The sequence tag takes its number from the log's seed attribute, padded to three digits by
    // "00#".
    page.pattern()->setPattern(QStringLiteral("run-{Sequence 00#}.log"));

    // With no seed stored the count starts at 1: this save writes run-001.log and leaves seed 2
    // for the next one.
    page.sheet.saveXml(store.root(), true);
    EXPECT_EQ(store.written(QStringLiteral("log/file")).text(), QStringLiteral("run-001.log"));
    EXPECT_EQ(store.written(QStringLiteral("log")).attribute(QStringLiteral("seed")), QStringLiteral("2"));
    // Nothing was changed in between, yet the number moves on, because each save in append mode
    // uses up one. The seed is now 3.
    page.sheet.saveXml(store.root(), true);
    EXPECT_EQ(store.written(QStringLiteral("log/file")).text(), QStringLiteral("run-002.log"));
    EXPECT_EQ(store.written(QStringLiteral("log/pattern")).text(), QStringLiteral("run-{Sequence 00#}.log"));

    // A log made new at each start keeps the pattern and expands it itself.
    page.radio("rbLogCreateNew")->setChecked(true);
    page.sheet.saveXml(store.root(), true);
    // The tag stays unexpanded in the file name, so this save uses no number and the seed remains
    // 3.
    EXPECT_EQ(store.written(QStringLiteral("log/file")).text(), QStringLiteral("run-{Sequence 00#}.log"));
    EXPECT_EQ(store.written(QStringLiteral("log")).attribute(QStringLiteral("seed")), QStringLiteral("3"));

    // A second sheet proves that both choices can be recovered from the file alone, without state
    // left in the first.
    Page reloaded;
    reloaded.sheet.loadXml(store.root());
    EXPECT_TRUE(reloaded.radio("rbLogNameCustom")->isChecked());
    EXPECT_TRUE(reloaded.radio("rbLogCreateNew")->isChecked());
}

TEST(GeneralSheet, StatusReportsEachProblem)
{
    Store store;
    Page page;
    page.sheet.loadXml(store.root());
    // Connected after loading, so signals sent while the widgets were being filled are not
    // counted.
    QSignalSpy changes(&page.sheet, &FeatureSheet::completeChanged);
    QString message;

    // Dynamic disks alone give nothing to enumerate; the box itself is silent.
    page.check("chkInitDynamic")->setChecked(true);
    EXPECT_EQ(changes.count(), 0);
    page.check("chkInitHDD")->setChecked(false);
    page.check("chkInitRemovable")->setChecked(false);
    // One signal for each of the two boxes, none for the dynamic one.
    EXPECT_EQ(changes.count(), 2);
    // Both bits at once: nothing is left to enumerate, and the ticks differ from the loaded ones.
    // The message joins the two texts without a separator, as the adjacent literals do.
    EXPECT_EQ(page.status(&message) & 0x240, 0x240u);
    EXPECT_EQ(message, QStringLiteral("Choose at least one type of physical devices to initialize"
                                      "Application will restart to complete disks initialization!"));

    page.check("chkInitHDD")->setChecked(true);
    page.check("chkInitRemovable")->setChecked(true);
    page.check("chkInitDynamic")->setChecked(false);
    // Putting the ticks back as loaded clears the warning too, although the boxes were touched.
    EXPECT_EQ(page.status(&message) & 0x240, 0u);

    page.check("chkInitCD")->setChecked(true);
    EXPECT_EQ(page.status(&message) & 0x240, 0x40u) << "a warning still allows OK";
    page.check("chkInitCD")->setChecked(false);

    // A location of spaces alone counts as empty.
    page.location()->setLocation(QStringLiteral("  "));
    EXPECT_EQ(page.status(&message) & 0x240, 0x200u);
    EXPECT_EQ(message, QStringLiteral("Enter valid log file location"));
    page.location()->setLocation(store.dir.path());

    page.radio("rbLogNameCustom")->setChecked(true);
    // Choosing the custom name may already have sent a signal, so the check compares with the
    // count just before the pattern is emptied.
    const int before = changes.count();
    page.pattern()->setPattern(QString());
    EXPECT_GT(changes.count(), before) << "emptying the pattern is checked at once";
    EXPECT_EQ(page.status(&message) & 0x240, 0x200u);
    EXPECT_EQ(message, QStringLiteral("Application Log file name pattern must be set"));
    // The pattern is still empty here; it stops counting once the custom name is no longer chosen.
    page.radio("rbLogNameDefault")->setChecked(true);
    EXPECT_EQ(page.status() & 0x240, 0u) << "the default name needs no pattern";
}

TEST(GeneralSheet, NoteTellsWhichLogFileResults)
{
    QTemporaryDir logs;
    // The note compares the page's choice with the log in use, so the process-wide log is first
    // pointed at a file of its own with the default name.
    ApplicationLog::instance()->setLogFile(logs.filePath(ApplicationIdentity::logFileName));
    const QFileInfo current(ApplicationLog::instance()->logFileName());
    ASSERT_TRUE(current.exists());
    Page page;
    // Loads the program's own settings rather than a Store, the same ones the expected name below
    // takes its seed from.
    page.sheet.load();
    page.location()->setLocation(current.absolutePath());
    page.radio("rbLogNameDefault")->setChecked(true);
    page.radio("rbLogAppend")->setChecked(true);
    page.sheet.updateControls(nullptr);
    // The default name and the current folder must add up to the file in use; otherwise the note
    // would rightly announce another file.
    ASSERT_EQ(current.fileName(), ApplicationIdentity::logFileName);
    EXPECT_EQ(page.note()->text(), QStringLiteral("Application log file name: <b>%1</b>").arg(current.absoluteFilePath()));
    EXPECT_EQ(page.note()->kinds(), 0x10u);
    EXPECT_TRUE(page.note()->toolTip().isEmpty());
    EXPECT_FALSE(page.pattern()->isEnabled());
    // The chosen serial number source has nothing to show in this set-up, so the preview falls
    // back to its placeholder.
    EXPECT_EQ(page.get<QLabel>("lblSNPreview")->text(), QStringLiteral("N/A"));

    QTemporaryDir elsewhere;
    page.location()->setLocation(elsewhere.path());
    page.radio("rbLogNameCustom")->setChecked(true);
    page.pattern()->setPattern(QStringLiteral("x-{Sequence #}.log"));
    page.sheet.updateControls(nullptr);
    EXPECT_TRUE(page.pattern()->isEnabled());
    // The seed is read from the settings instead of being fixed, since the shared document may
    // hold any number. With none stored it is 1 and the name ends in x-1.log. Showing the note
    // must not use the number up.
    EXPECT_EQ(page.note()->text(),
              QStringLiteral("Application log file will be set as: <b>%1</b>").arg(QDir(elsewhere.path()).filePath(
                  QStringLiteral("x-%1.log").arg(SettingsXml::instance()->root().child(QStringLiteral("log")).readUInt16(
                      {QStringLiteral("seed"), 1})))));
    EXPECT_EQ(page.note()->kinds(), 0x40u);
    EXPECT_EQ(page.note()->toolTip(), QStringLiteral("New log file will be created"));
}

TEST(GeneralSheet, ResetRestoresTheDefaultsWithoutWriting)
{
    Store store;
    // Differs from every default used below, so the last check can tell an untouched document from
    // one that was reset.
    store.at(QStringLiteral("storages")).writeAttribute(QStringLiteral("init"), 0x3);
    Page page;
    page.sheet.loadXml(store.root());
    page.radio("rbLogCreateNew")->setChecked(true);
    page.radio("rbLogNameCustom")->setChecked(true);
    page.get<QComboBox>("cboSerialIDSource")->setCurrentIndex(2);

    // The default is shared by all sheets and can be changed at run time. Here 0x1000 is added to
    // 0x38, so the dynamic box shows whether the reset reads the present value.
    GeneralSheet::initKey().defaultValue = 0x1038;
    page.sheet.resetDefaults();
    // Put back before the checks, so that later tests that load empty settings find 0x38 again.
    GeneralSheet::initKey().defaultValue = 0x38;
    EXPECT_TRUE(page.check("chkInitDynamic")->isChecked()) << "the default the editor's start-up set";
    EXPECT_TRUE(page.check("chkInitHDD")->isChecked());
    EXPECT_FALSE(page.check("chkInitCD")->isChecked());
    EXPECT_TRUE(page.radio("rbLogNameDefault")->isChecked());
    EXPECT_TRUE(page.radio("rbLogAppend")->isChecked());
    EXPECT_TRUE(page.radio("rbDetailMin")->isChecked());
    EXPECT_EQ(page.get<QComboBox>("cboSerialIDSource")->currentIndex(), 0);
    // Only the widgets were reset; the document changes no sooner than the next save.
    EXPECT_EQ(store.at(QStringLiteral("storages")).readUInt({QStringLiteral("init"), 0}), 0x3u);
}

}
