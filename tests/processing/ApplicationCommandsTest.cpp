/*
 * Runs application commands against fakes and checks what each leaves behind: a file, a log line,
 * a message box, an opened page or a signal. Commands are triggered through a commander, or called
 * directly where quiet mode and a path have to be passed. The file chooser and the share dialog
 * are replaced by callbacks that record what they were asked and answer at once. Settings, log,
 * page opener and network shares belong to the process and not to a test, so the fixtures reset
 * them on the way in and restore or clear what they changed on the way out.
 */
#include "CommandTestSupport.h"
#include "ProcessingTestSupport.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "IHelpController.h"
#include "NetworkMappings.h"
#include "PathEditCtrl.h"
#include "SettingsXml.h"
#include "commands/Commander.h"
#include "network/NetworkShareDlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace CommandTest;
using namespace ProcessingTest;

namespace {

// Stands in for the help viewer: it records the requested keys and reports whatever sources a test
// has set, where 0 means that there is no help to show.
class RecordingHelp : public Framework::IHelpController {
public:
    void showHelp(const QString& key, bool) override { keys << key; }
    quint32 attributes() const override { return sources; }
    QStringList keys;
    quint32 sources = 0;
};

class ApplicationCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearLogAndBoxes();
        // The opener belongs to the test application and would still list the pages opened by
        // earlier tests.
        opener().opened.clear();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // on a folder that could not be created.
        ASSERT_TRUE(folder.isValid() && other.isValid());
        // The folder is stored with a trailing slash, and the commands write it back in the same
        // form, so later comparisons include the slash.
        setStoredFolder(folder.path() + QLatin1Char('/'));
        // Takes the place of the real file dialog. The answer starts out empty, which counts as a
        // cancelled dialog. The callback holds a pointer to the fixture and therefore has to be
        // removed in TearDown.
        PathEditCtrl::setChooser([this](QWidget*, const PathEditCtrl::Choice& choice) {
            asked << choice;
            return answer;
        });
        logFile = ApplicationLog::instance()->logFileName();
    }
    void TearDown() override
    {
        PathEditCtrl::setChooser(nullptr);
        // One test moves the log into a temporary folder that is deleted along with the fixture,
        // so the log is pointed back to its former file.
        ApplicationLog::instance()->setLogFile(logFile);
    }
    static Platform::FakeExternalOpener& opener() { return FrameworkTestApplication::instance()->platform().opener; }
    static SettingsXmlElement environmentElement()
    {
        // The path is looked up again at each call, so a stored folder read after a command shows
        // what that command wrote.
        return SettingsXml::instance()->rootChild(QStringLiteral("general")).child(QStringLiteral("environment"));
    }
    static void setStoredFolder(const QString& path) { environmentElement().child(QStringLiteral("path")).setText(path); }
    static QString storedFolder() { return environmentElement().child(QStringLiteral("path")).text(); }
    QStringList shownTexts() const
    {
        QStringList texts;
        // Works on a copy of the text, because remove() changes the string in place and the
        // recorded box should stay as it was.
        for (const auto& box : boxes().shown)
            texts << QString(box.text).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        return texts;
    }
    QString logText() const { return logLines().join(QLatin1Char('\n')); }
    // The command has to exist, since the action is used without a check. The test that expects a
    // missing command asks for the action itself.
    void trigger(const char* id) { commander.action(QLatin1String(id))->trigger(); }

    // The environment comes before the commander, so it is built first and destroyed last, and the
    // commander lives entirely within it.
    Environment environment;
    Core::Commander commander;
    QTemporaryDir folder;
    QTemporaryDir other;
    QString answer;
    QList<PathEditCtrl::Choice> asked;
    QString logFile;
};

TEST_F(ApplicationCommands, HardwareInfoCancelledInTheDialogWritesNothingKeepsTheFolderAndShowsNothing)
{
    ASSERT_TRUE(commander.action(QStringLiteral("cmdHddInfo"))->isEnabled());
    trigger("cmdHddInfo");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].mode, 0);
    EXPECT_EQ(asked[0].title, QStringLiteral("Save Hardware Info File"));
    // The suggestion is the stored folder plus the default file name.
    EXPECT_EQ(asked[0].start, folder.filePath(QStringLiteral("hddinfo.xml")));
    EXPECT_EQ(asked[0].filter, QStringLiteral("Hardware Info File (*.xml)"));
    // What the file discloses is said before it is written.
    for (const char* disclosed : {"user name", "host name", "serial numbers"})
        EXPECT_TRUE(asked[0].note.contains(QLatin1String(disclosed))) << disclosed;
    // Checks twice that nothing was written: the tree was never asked for a file, and the folder
    // on disk is still empty.
    EXPECT_TRUE(environment.tree.hardwareFiles.isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_EQ(storedFolder(), folder.path() + QLatin1Char('/'));
    EXPECT_TRUE(boxes().shown.isEmpty());
    EXPECT_TRUE(logText().contains(QLatin1String("Saving Hardware info file has been canceled"))) << logText().toStdString();
}

TEST_F(ApplicationCommands, HardwareInfoFileLandsWhereAskedAndItsFolderIsRemembered)
{
    const QString chosen = other.filePath(QStringLiteral("picked.xml"));
    struct Case {
        const char* name;
        bool quiet;
        QString path;
        QString expected;
    };
    // The first case also needs its path tidied: "sub/../box.xml" in the stored folder becomes
    // "box.xml" directly in it, though no folder "sub" was created.
    const Case cases[] = {
        {"command line, relative name: the stored folder", true, QStringLiteral("sub/../box.xml"),
         folder.filePath(QStringLiteral("box.xml"))},
        {"command line, no name: the default name there", true, QString(),
         folder.filePath(QStringLiteral("hddinfo.xml"))},
        {"command line, absolute name: as given", true, other.filePath(QStringLiteral("abs.xml")),
         other.filePath(QStringLiteral("abs.xml"))},
        {"the user's choice in the dialog", false, QString(), chosen},
    };
    // All four cases run in one fixture, so each round first puts the log, the recorded files and
    // questions and the stored folder back to the start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogAndBoxes();
        environment.tree.hardwareFiles.clear();
        setStoredFolder(folder.path() + QLatin1Char('/'));
        // An answer is ready in the quiet rounds too. The count of questions below then shows that
        // the dialog was not consulted at all.
        answer = chosen;
        asked.clear();
        EXPECT_TRUE(Core::Commander::saveHardwareInfo(c.quiet, c.path));
        EXPECT_EQ(environment.tree.hardwareFiles, QStringList{c.expected});
        EXPECT_TRUE(QFile::exists(c.expected));
        EXPECT_EQ(asked.size(), c.quiet ? 0 : 1);
        // What is remembered is the folder of the file just written. For the relative and the
        // missing name that is the old folder again, for the other two cases it is the second one.
        EXPECT_EQ(storedFolder(), QFileInfo(c.expected).absolutePath() + QLatin1Char('/'));
        const QString saved = QStringLiteral("Hardware Info File has been saved at '%1'").arg(c.expected);
        EXPECT_TRUE(logLines().contains(saved + QStringLiteral(" [16]"))) << logText().toStdString();
        // Only the user's own save confirms with a box.
        EXPECT_EQ(shownTexts(), c.quiet ? QStringList() : QStringList{saved});
    }
}

TEST_F(ApplicationCommands, HardwareInfoThatCannotBeWrittenIsReportedAndNotCalledSaved)
{
    const QString failure = QStringLiteral("Unable to save Hardware Info file - No space left on device");
    // Makes the fake tree report this failure for the write. The same text has to come through to
    // the log, and to a box unless the call is quiet.
    environment.tree.hardwareFailure = failure;
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "from the dialog");
        clearLogAndBoxes();
        answer = other.filePath(QStringLiteral("full.xml"));
        EXPECT_FALSE(Core::Commander::saveHardwareInfo(quiet, answer));
        EXPECT_FALSE(logText().contains(QLatin1String("has been saved"))) << logText().toStdString();
        EXPECT_TRUE(logText().contains(failure)) << logText().toStdString();
        // A failed save must not change the remembered folder, even though the target lies in
        // another one.
        EXPECT_EQ(storedFolder(), folder.path() + QLatin1Char('/'));
        EXPECT_EQ(shownTexts(), quiet ? QStringList() : QStringList{failure});
    }
    // Without a node tree nothing can be written either.
    Framework::setNodeTree(nullptr);
    // The result is kept and checked after the tree is back in place, so nothing else runs without
    // one.
    const bool written = Core::Commander::saveHardwareInfo(true, QStringLiteral("none.xml"));
    Framework::setNodeTree(&environment.tree);
    EXPECT_FALSE(written);
}

TEST_F(ApplicationCommands, SaveLogMovesTheLogToTheChosenFileWithItsEntries)
{
    ApplicationLog* log = ApplicationLog::instance();
    ASSERT_TRUE(log->testAny(0x1)) << "the log writes to its file";
    // Written before the move, so it reaches the new file only if the existing entries are carried
    // over.
    ApplicationLog::log(QStringLiteral("an earlier entry"), 0, 0x210);
    answer = other.filePath(QStringLiteral("moved.log"));
    trigger("cmdLogSave");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("Save Log File"));
    // The dialog starts at the current log file here, not in the stored folder that the hardware
    // info uses.
    EXPECT_EQ(asked[0].start, logFile);
    EXPECT_EQ(asked[0].filter, QStringLiteral("Application Log Files (*.log *.txt)"));
    EXPECT_EQ(log->logFileName(), answer);
    const QString saved = QStringLiteral("Log file has been saved to '%1'").arg(answer);
    const QStringList lines = logLines();
    // The search continues from the command's own entry, and the two leading spaces mark the lines
    // as its children. The position has to be asserted first because indexOf() gives -1 when
    // nothing is found.
    const int owner = lines.indexOf(QStringLiteral("Save Application Log File [0]"));
    ASSERT_GE(owner, 0) << logText().toStdString();
    EXPECT_TRUE(lines.mid(owner).contains(
        QStringLiteral("  All forthcoming log entries will be written to the new location [1]")))
        << logText().toStdString();
    EXPECT_TRUE(lines.mid(owner).contains(QStringLiteral("  ") + saved + QStringLiteral(" [16]")))
        << logText().toStdString();
    EXPECT_EQ(shownTexts(), QStringList{saved});
    // Written after the move: finding it in the chosen file shows that the log really continues
    // there and was not merely copied.
    ApplicationLog::log(QStringLiteral("a later entry"), 0, 0x210);
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("an earlier entry"));
    EXPECT_TRUE(written.contains("a later entry"));
}

TEST_F(ApplicationCommands, SaveLogCancelledOrUnwritableLeavesNoClaimOfSuccess)
{
    ApplicationLog* log = ApplicationLog::instance();
    // The answer is still empty, so this is the cancelled case: same log file, no box.
    trigger("cmdLogSave");
    EXPECT_EQ(log->logFileName(), logFile);
    EXPECT_TRUE(boxes().shown.isEmpty());
    // A quiet end: logged under the command's entry, without the error marks.
    const LogEntry* owner = log->topLevelAt(0);
    ASSERT_TRUE(owner && owner->childCount() > 0);
    EXPECT_EQ(owner->text(), QStringLiteral("Save Application Log File"));
    // The cancellation is the last child of the command's entry, so nothing is logged below it
    // afterwards.
    EXPECT_EQ(owner->childAt(owner->childCount() - 1)->text(),
              QStringLiteral("Saving Application log file has been canceled"));

    clearLogAndBoxes();
    // A regular file where the folder should be: the log cannot open the file.
    QFile blocker(other.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file, and its content does not matter. A path that runs
    // through a regular file cannot be opened.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answer = other.filePath(QStringLiteral("blocker/moved.log"));
    trigger("cmdLogSave");
    EXPECT_FALSE(logText().contains(QLatin1String("has been saved"))) << logText().toStdString();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Unable to save Application log file at %1").arg(answer)});
}

// F1 and Help Contents reach the help controller with an empty key (the page
// of the view in front); without any help source they say why instead of
// doing nothing. Help On-Line opens the manual's address.
TEST_F(ApplicationCommands, HelpCommandsReachTheControllerOrSayWhyNot)
{
    // The pointer is kept to read the recorded keys and to switch the sources. The controller is
    // taken out of the application at the end, so later tests do not meet it.
    auto* help = new RecordingHelp;
    Framework::Application::instance()->setHelpController(help);
    // Each command is triggered twice. Without a source it records no key and shows one box that
    // names the expected help file; with a source it records one key and shows none.
    for (const char* id : {"cmdHelp", "cmdHelpContents"}) {
        SCOPED_TRACE(id);
        help->keys.clear();
        help->sources = 0;
        clearLogAndBoxes();
        QAction* action = commander.action(QLatin1String(id));
        ASSERT_TRUE(action);
        EXPECT_TRUE(action->isEnabled());
        action->trigger();
        EXPECT_TRUE(help->keys.isEmpty());
        ASSERT_EQ(shownTexts().size(), 1);
        EXPECT_TRUE(shownTexts()[0].contains(QStringLiteral("%1.qhc").arg(ApplicationIdentity::helpName)))
            << shownTexts()[0].toStdString();

        help->sources = 0x08;
        clearLogAndBoxes();
        action->trigger();
        // A list holding one empty string is not the same as an empty list: the controller was
        // called once, with an empty key.
        EXPECT_EQ(help->keys, QStringList{QString()});
        EXPECT_TRUE(boxes().shown.isEmpty());
    }
    // createAction() makes a new action that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<QAction> online(commander.createAction(QStringLiteral("cmdWebHelp")));
    ASSERT_TRUE(online);
    EXPECT_TRUE(online->isEnabled());
    online->trigger();
    // value() returns a default string for an index outside the list, so an empty list fails the
    // comparison instead of crashing.
    EXPECT_EQ(opener().opened.value(opener().opened.size() - 1), ApplicationIdentity::manualPage);
    Framework::Application::instance()->setHelpController(nullptr);
}

TEST_F(ApplicationCommands, WebCommandsOpenTheirPagesAndTheRequestCarriesAnEncodedDescription)
{
    const QString title = Framework::Application::instance()->applicationTitle();
    QString description = QStringLiteral("Submit an issue with '%1' (%2)/n/nPlease attach log files, hardware info "
                                         "file and screen shots (if applicable)")
                              .arg(title, ApplicationIdentity::version);
    // Encoding comes after arg() for two reasons: the spaces in the title are encoded as well, and
    // arg() could otherwise take the "%20" for one of its own place markers. The pair "/n" in the
    // text stands for a line break, so ")/n/nPlease attach" becomes ")%0A%0APlease%20attach".
    description.replace(QLatin1Char(' '), QLatin1String("%20")).replace(QLatin1String("/n"), QLatin1String("%0A"));
    trigger("cmdWebHome");
    trigger("cmdWebRequest");
    ASSERT_EQ(opener().opened.size(), 2);
    EXPECT_EQ(opener().opened[0], ApplicationIdentity::homePage);
    EXPECT_EQ(opener().opened[1], ApplicationIdentity::supportPage + QStringLiteral("?description=") + description);
    // These checks use fixed text and so do not depend on the replacements made above, which could
    // be wrong in the same way as the code under test.
    EXPECT_TRUE(opener().opened[1].contains(QLatin1String("Submit%20an%20issue%20with%20'")));
    EXPECT_TRUE(opener().opened[1].contains(QLatin1String(")%0A%0APlease%20attach")));
    EXPECT_FALSE(opener().opened[1].contains(QLatin1Char(' ')));
    // The profile page has no address: its command does not exist, so nothing shows it.
    ASSERT_TRUE(ApplicationIdentity::profilePage.isEmpty());
    // The web profile command gives no action at all, rather than a disabled one.
    EXPECT_EQ(commander.action(QStringLiteral("cmdWebProfile")), nullptr);
}

// Every command this table connects either shows disabled with a reason or
// leaves a trace when triggered: a log line, a box, a page, a signal or a call.
TEST_F(ApplicationCommands, NoCommandOfTheTableIsASilentNoOp)
{
    Framework::Application::instance()->setHelpController(new RecordingHelp);
    auto* help = static_cast<RecordingHelp*>(Framework::Application::instance()->helpController());
    // Handled by the main window, or modal dialogs that have tests of their own.
    const QStringList elsewhere = {QStringLiteral("cmdAbout"),       QStringLiteral("cmdExitApp"),
                                   QStringLiteral("cmdOpenLogView"), QStringLiteral("cmdSettings"),
                                   QStringLiteral("cmdDI_Create"),   QStringLiteral("cmdDI_Mount"),
                                   QStringLiteral("cmdDI_Open"),     QStringLiteral("cmdDI_Verify"),
                                   QStringLiteral("cmdMapNetShare"), QStringLiteral("cmdCheckUpdates")};
    const char* const table[] = {
        "cmdAbout",         "cmdExitApp",      "cmdSuspend",         "cmdReboot",       "cmdShutdown",
        "cmdNode_SelectAll", "cmdProperties",  "cmdSmartInfo",       "cmdRefresh",      "cmdSettings",
        "cmdHddInfo",       "cmdOpenInOSBrowser", "cmdHelp",         "cmdHelpContents", "cmdWebHome",
        "cmdWebRequest",    "cmdWebProfile",   "cmdWebHelp",         "cmdRemove",       "cmdOpenLogView",
        "cmdLogSave",       "cmdUpdate",       "cmdNode_Browse",     "cmdOpen_Browser", "cmdMapNetShare",
        "cmdMapDisconnect", "cmdCheckUpdates", "cmdDI_Create",       "cmdDI_Mount",     "cmdDI_Open",
        "cmdDI_Verify",     "cmdNode_Pause",   "cmdNode_Stop",       "cmdNode_StopAll", "cmdPreview"};
    // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
    QList<QSharedPointer<QSignalSpy>> spies;
    for (const char* signal : {SIGNAL(selectAll()), SIGNAL(previewFile(NodeCore*, bool)),
                               SIGNAL(propertyNode(NodeCore*, bool)), SIGNAL(propertySmart(NodeCore*, bool)),
                               SIGNAL(openInFileBrowser(NodeStatic*)), SIGNAL(nodeAboutToChange(NodeCore*))})
        spies << QSharedPointer<QSignalSpy>::create(&commander, signal);
    // An empty selection disables the commands that need a node; those are then checked for a
    // reason instead of being triggered.
    commander.updateNodeActions({});
    for (const char* name : table) {
        SCOPED_TRACE(name);
        const QString id = QLatin1String(name);
        // Ids without a command are passed over, as the profile page is when it has no address.
        if (elsewhere.contains(id) || !commander.hasCommand(id))
            continue;
        QAction* shown = commander.action(id);
        ASSERT_TRUE(shown);
        if (!shown->isEnabled()) {
            // The ordinary tip of the command is not enough: a disabled action must show some
            // other text.
            EXPECT_NE(shown->toolTip(), commander.commandInfo(id).tip) << "disabled without a reason";
            continue;
        }
        clearLogAndBoxes();
        // Log, boxes and spies are emptied, but the other counters keep growing over the loop, so
        // their values are taken right before the trigger.
        const int opened = opener().opened.size();
        const int helped = help->keys.size();
        const int refreshes = environment.tree.refreshes.size();
        const int mounts = commander.diskImageMounts;
        int emitted = 0;
        for (const auto& spy : spies)
            spy->clear();
        shown->trigger();
        for (const auto& spy : spies)
            emitted += spy->count();
        // One trace of any kind is enough. Commands that act in a new way need their counter or
        // signal added here, or they will be reported as silent.
        const bool traced = ApplicationLog::instance()->topLevelCount() > 0 || !boxes().shown.isEmpty() ||
                            opener().opened.size() > opened || help->keys.size() > helped ||
                            environment.tree.refreshes.size() > refreshes || commander.diskImageMounts > mounts ||
                            emitted > 0;
        EXPECT_TRUE(traced) << "triggered without a trace";
    }
    Framework::Application::instance()->setHelpController(nullptr);
}

}

namespace {

class ShareCommands : public ApplicationCommands {
protected:
    void SetUp() override
    {
        // The base set-up comes first: it installs the chooser and the stored folder that these
        // tests rely on too.
        ApplicationCommands::SetUp();
        // The fake shares live in the platform object across tests. Assigning a new one drops
        // mappings, planned failures and call counts in one step.
        shares() = Platform::FakeNetworkShares();
    }
    void TearDown() override
    {
        // Runners may refer to local variables of a test, so none must stay installed after it.
        NetworkShareDlg::setRunner(nullptr);
        shares() = Platform::FakeNetworkShares();
        environment.tree.network = nullptr;
        SettingsXml* settings = SettingsXml::instance();
        // Mapping a share can leave a network section in the settings. It is removed and the
        // change saved, so the next test does not start with it.
        settings->root().removeChild(settings->rootChild(QStringLiteral("network")));
        settings->save();
        ApplicationCommands::TearDown();
    }
    static Platform::FakeNetworkShares& shares() { return FrameworkTestApplication::instance()->platform().shares; }
};

}

TEST_F(ShareCommands, MapNetShareRunsTheDialogOnTheGivenShareOnce)
{
    QAction* map = commander.action(QStringLiteral("cmdMapNetShare"));
    ASSERT_TRUE(map->isEnabled());
    QStringList folders;
    // The runner takes the place of showing the dialog: it notes the share filled in and returns
    // the code of a cancelled dialog.
    NetworkShareDlg::setRunner([&folders](NetworkShareDlg& dialog) {
        folders << dialog.networkCombo()->currentText();
        return int(QDialog::Rejected);
    });
    map->setData(QStringLiteral("//srv/docs"));
    // The share is set once and triggered twice. The first run consumes it, so the second dialog
    // opens with an empty field.
    map->trigger();
    map->trigger();
    EXPECT_EQ(folders, (QStringList{QStringLiteral("//srv/docs"), QString()})) << "the share is taken once";
    EXPECT_TRUE(logText().contains(QLatin1String("Mapping Network Share has been canceled")));
    EXPECT_TRUE(boxes().shown.isEmpty()) << "a cancelled dialog ends quietly";

    // A failed mapping is shown: the user waits at the dialog for it.
    shares().mapFailures.insert(QStringLiteral("//srv/docs"), QStringLiteral("Permission denied"));
    // This runner acts like a user who types the share and confirms. The connection is attempted
    // from within accept(), where the planned failure strikes.
    NetworkShareDlg::setRunner([](NetworkShareDlg& dialog) {
        dialog.networkCombo()->setEditText(QStringLiteral("//srv/docs"));
        dialog.accept();
        return dialog.result();
    });
    map->trigger();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Cannot connect to: //srv/docs. Permission denied")});
}

TEST_F(ShareCommands, DisconnectAnnouncesTheNetworkNodeAroundTheCancel)
{
    FakeNode networkNode(QStringLiteral("Network Location"), 0x4, true);
    environment.tree.network = &networkNode;
    // Creates the mapping that is cancelled below; the fake records it and no network is involved.
    Framework::mapNetworkShare(QString(), QString(), QString(), QStringLiteral("//srv/docs"), QStringLiteral("Z:"));
    QStringList order;
    // Each signal is noted with the number of cancel calls made so far. The sequence "about ...
    // 0", "changed ... 1" shows that the cancel happens between the two announcements.
    QObject::connect(&commander, &Core::Commander::nodeAboutToChange, [&](NodeCore* node) {
        order << QStringLiteral("about %1 cancels %2").arg(FakeNode::of(node)->name).arg(shares().cancelCalls);
    });
    QObject::connect(&commander, &Core::Commander::nodeChanged, [&](NodeCore* node) {
        order << QStringLiteral("changed %1 cancels %2").arg(FakeNode::of(node)->name).arg(shares().cancelCalls);
    });
    QAction* disconnect = commander.action(QStringLiteral("cmdMapDisconnect"));
    ASSERT_TRUE(disconnect->isEnabled());
    // The action's data carries the name of the mapping. It is used up by the trigger, as the
    // check for empty data shows, and so has to be set again for the second run.
    disconnect->setData(QStringLiteral("Z:"));
    disconnect->trigger();
    EXPECT_EQ(order, (QStringList{QStringLiteral("about Network Location cancels 0"),
                                  QStringLiteral("changed Network Location cancels 1")}));
    EXPECT_TRUE(shares().mappings.isEmpty());
    EXPECT_TRUE(logText().contains(QLatin1String("Z: mapping is canceled")));
    EXPECT_TRUE(disconnect->data().toString().isEmpty());

    // Nothing mapped under that name any more: said, and the node still announced.
    order.clear();
    disconnect->setData(QStringLiteral("Z:"));
    disconnect->trigger();
    // The second cancel fails, since the mapping is gone, yet both signals are still sent. A
    // listener that prepares on the first can thus count on the second.
    EXPECT_EQ(order.size(), 2);
    EXPECT_EQ(shownTexts(),
              QStringList{QStringLiteral("Unable to cancel Z: mapping. This network connection does not exist.")});
}
