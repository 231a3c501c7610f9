/*
 * Drives the command line action from its arguments to its outcome against a faked context,
 * without real disks. run() parses the arguments, builds an action over FakeContext and returns a
 * result byte; the action asks the context for nodes, and the context records what was opened,
 * saved or quit. Where a drive must be read first, run() returns 0, and the test ends the
 * population, processes events and then looks at result(). Message boxes, editor features, the
 * final action and the settings belong to the whole process, so what a test changes there has to
 * be put back.
 */
#include "CommandLineAction.h"
#include "GenericError.h"

#include "ApplicationLog.h"
#include "CommandLine.h"
#include "ComponentInfo.h"
#include "FrameworkFakes.h"
#include "FrameworkTestApplication.h"
#include "GenericDlg.h"
#include "TestPrinters.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands for a population thread: the test says when it ends.
class FakePopulation : public QObject {
    Q_OBJECT
signals:
    // Emitted by the tests. QThread has a signal of the same name, so a listener that is handed a
    // plain QObject pointer can treat this object and a real thread alike.
    void finished();
};

// The path prefix in a test picks the route through the action: files under /data/ have a drive
// that must be populated, files under /home/ open without one, and other files are found nowhere.
class FakeContext : public Framework::CLI::ActionContext {
public:
    // Filled by position in openInHexEditor, so the fields must keep the order used there. The two
    // offsets have the same type, and swapping them would still compile.
    struct Opened {
        NodeCore* node;
        qulonglong offset;
        bool readOnly;
        int templateId;
        qulonglong templateOffset;
    };

    NodeCore* findDriveByPath(const QString& path) override
    {
        return path.startsWith(QLatin1String("/data/")) ? &drive : nullptr;
    }
    // Reads the live attribute, so a test decides when the drive counts as read by calling
    // setAttributes on it.
    bool isPopulated(NodeCore* node) override { return node->attributes() & NodeAttrPopulated; }
    QObject* triggerPopulate(NodeCore* node) override
    {
        // Counted ahead of the branch, so that both kinds of population show in the total.
        ++populations;
        if (readAtOnce) {
            // A population that ends before the caller can listen to it.
            node->setAttributes(NodeAttrPopulated);
            // The thread starts and ends inside this call, so its finished() has already gone out
            // when the caller gets the pointer. A caller that did no more than connect to the
            // signal would wait for ever.
            readAtOnce->start();
            readAtOnce->wait();
            return readAtOnce;
        }
        return &population;
    }
    NodeCore* findEntryNode(const QString& path) override
    {
        return path == QLatin1String("/data/x.bin") ? &file : nullptr;
    }
    NodeCore* findImage(const QString& path) override
    {
        return path.compare(QLatin1String("/img/a.vhd"), Qt::CaseInsensitive) == 0 ? &image : nullptr;
    }
    // Files under /home lie on no listed volume and open on their own.
    NodeCore* openPlainFile(const QString& path) override
    {
        // The prefix is tested first: a path ending in .empty outside /home/ gives null and does
        // not throw.
        if (!path.startsWith(QLatin1String("/home/")))
            return nullptr;
        if (path.endsWith(QLatin1String(".empty")))
            throw GenericError(QStringLiteral("'%1' is empty: it has no bytes to show").arg(path), 0);
        return &plain;
    }
    NodeCore* findDevice(const QString& text) override
    {
        return !text.isEmpty() && text.compare(QLatin1String("MyDisk"), Qt::CaseInsensitive) == 0 ? &disk1 : nullptr;
    }
    QList<Device> devices() override
    {
        // The second value is the class that -dp selects, and -d counts from 0 within a class. cd0
        // and cd1 are numbers 0 and 1 of class 2, disk0 and disk1 are 0 and 1 of class 1, and
        // floppy is 0 of class 0. Without -dp the list order decides: -d=0 gives cd0 and -d=1
        // gives disk1, which stands before cd1.
        return {{&cd0, 2}, {&disk0, 1}, {&disk1, 1}, {&cd1, 2}, {&floppy, 0}};
    }
    NodeCore* partitionNode(NodeCore* device, qint64 firstSector) override
    {
        return device == &disk0 && firstSector == 2048 ? &part2048 : nullptr;
    }
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, int templateId,
                         qulonglong templateOffset) override
    {
        opened.append({node, offset, readOnly, templateId, templateOffset});
    }
    bool saveHardwareInfo(const QString& fileName, QString* failure) override
    {
        hardwareFiles << fileName;
        // The reason is written on the failing path alone, and the same prefix decides the return
        // value, so a false result comes with a text.
        if (fileName.startsWith(QLatin1String("/full/")))
            *failure = QStringLiteral("Unable to save Hardware Info file at %1 - No space left on device").arg(fileName);
        return !fileName.startsWith(QLatin1String("/full/"));
    }
    void quitApplication() override { ++quits; }

    // Tests compare these nodes by address, so each must stay a separate object that is not
    // copied.
    NodeStatic drive, file, plain, image, cd0, cd1, disk0, disk1, floppy, part2048;
    FakePopulation population;
    QThread* readAtOnce = nullptr;
    QList<Opened> opened;
    QStringList hardwareFiles;
    int populations = 0;
    int quits = 0;
};

// Googletest builds a new fixture for each test, so the context with its lists and counters starts
// fresh. SetUp and TearDown take care of state that outlives the fixture.
class CommandLineAction : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages().shown.clear();
        // Unless a test chooses another answer, an error box is answered with Abort, which gives
        // the result 0x10.
        messages().answer = QMessageBox::Abort;
        editorFeatures = HexEditor::ComponentInfo::instance().features();
    }
    void TearDown() override
    {
        messages().answer = QMessageBox::Ok;
        HexEditor::ComponentInfo& editor = HexEditor::ComponentInfo::instance();
        // setFeatures switches the given bits on or off, so switching the saved bits on would not
        // remove one that a test had added. The low 16 bits are therefore cleared before the saved
        // set goes back.
        editor.setFeatures(0xFFFF, false);
        editor.setFeatures(editorFeatures, true);
        FrameworkTestApplication::instance()->setFinalAction(0);
    }

    static FakeMessagePresenter& messages() { return FrameworkTestApplication::instance()->platform().messages; }

    // A fresh command line and action for one run.
    quint8 run(const QStringList& arguments)
    {
        // The action is given nothing but the context and finds the options through the current
        // Arguments object, so that object has to exist first.
        args = std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel")} + arguments);
        action = std::make_unique<CLI::ProcessingAction>(context);
        // In these tests 0x01 means done, 0x10 failed, 0x80 an ignored error or nothing to do, and
        // 0 that the action still waits for a drive.
        return action->run();
    }

    // Looks at the latest box, since earlier ones stay in the list until a test clears it.
    QString shownText() const { return messages().shown.isEmpty() ? QString() : messages().shown.last().text; }

    // Declared before the action and so destroyed after it, because the action works on this
    // context by reference.
    FakeContext context;
    std::unique_ptr<CLI::Arguments> args;
    std::unique_ptr<CLI::ProcessingAction> action;
    quint64 editorFeatures = 0;
};

}

TEST_F(CommandLineAction, DiskAndOffsetReachTheEditorWithTheAutomaticTemplate)
{
    EXPECT_EQ(run({QStringLiteral("-d=0"), QStringLiteral("-o=512")}), 0x01);
    ASSERT_EQ(context.opened.size(), 1);
    // This reference points into the list, and the next run appends to it. The checks after that
    // run therefore fetch their entry anew.
    const FakeContext::Opened& opened = context.opened.first();
    EXPECT_EQ(opened.node, &context.cd0) << "the first device that is the first of its class";
    EXPECT_EQ(opened.offset, 512u);
    EXPECT_TRUE(opened.readOnly);
    EXPECT_EQ(opened.templateId, CLI::TemplateAuto);
    EXPECT_EQ(opened.templateOffset, 512u) << "the template lies at the offset";
    EXPECT_EQ(HexEditor::ComponentInfo::instance().features(), 0x00FEu) << "the editor runs as the viewer";
    EXPECT_EQ(context.quits, 0);

    // -to=100 wins over -o=7 for the template. The first run had no -to, so there the template
    // offset followed -o to 512.
    run({QStringLiteral("-d=1"), QStringLiteral("-t=18"), QStringLiteral("-to=100"), QStringLiteral("-o=7")});
    ASSERT_EQ(context.opened.size(), 2);
    EXPECT_EQ(context.opened.last().node, &context.disk1);
    EXPECT_EQ(context.opened.last().templateId, 18) << "the GUID partition table";
    EXPECT_EQ(context.opened.last().templateOffset, 100u);
}

TEST_F(CommandLineAction, ContextDevices)
{
    // A null node marks a case that must fail with the given error; otherwise the error stays
    // empty and is not looked at.
    struct Case {
        QStringList arguments;
        NodeCore* node;
        QString error;
    };
    // The value of -vo reaches partitionNode unscaled as the first sector, so 2048 finds part2048
    // on disk0 and 4096 finds nothing. -d=2 fails because no class in devices() holds three
    // entries.
    const QList<Case> cases = {
        {{QStringLiteral("-d=1"), QStringLiteral("-dp=2")}, &context.cd1, {}},
        {{QStringLiteral("-d=0"), QStringLiteral("-dp=0")}, &context.floppy, {}},
        {{QStringLiteral("-d=mydisk")}, &context.disk1, {}},
        {{QStringLiteral("-d=0"), QStringLiteral("-dp=1"), QStringLiteral("-vo=2048")}, &context.part2048, {}},
        {{QStringLiteral("-d=0"), QStringLiteral("-dp=1"), QStringLiteral("-vo=4096")}, nullptr,
         QStringLiteral("No context object found!")},
        {{QStringLiteral("-d=2")}, nullptr, QStringLiteral("No context device found!")},
        {{QStringLiteral("-disk"), QStringLiteral("2")}, nullptr, QStringLiteral("No context device found!")},
        {{QStringLiteral("-d=0"), QStringLiteral("-t=35")}, nullptr, QStringLiteral("Wrong template ID: 35")},
    };
    for (const Case& c : cases) {
        const std::string label = c.arguments.join(QLatin1Char(' ')).toStdString();
        // The context and the message list live through the whole loop, so both are emptied to
        // judge each case by its own run.
        context.opened.clear();
        messages().shown.clear();
        const quint8 result = run(c.arguments);
        if (c.node) {
            ASSERT_EQ(context.opened.size(), 1) << label;
            EXPECT_EQ(context.opened.first().node, c.node) << label;
            EXPECT_EQ(result, 0x01) << label;
        } else {
            EXPECT_TRUE(context.opened.isEmpty()) << label;
            // The box wraps the error in markup and adds the command line, hence the search for a
            // part of it; message() holds the bare text.
            EXPECT_TRUE(shownText().contains(c.error)) << label;
            EXPECT_EQ(result, 0x10) << label << ": Abort fails the action";
            EXPECT_EQ(action->message(), c.error) << label;
        }
    }
}

TEST_F(CommandLineAction, ErrorBoxAnswers)
{
    run({QStringLiteral("-d=9")});
    ASSERT_EQ(messages().shown.size(), 1);
    const auto& box = messages().shown.first();
    EXPECT_EQ(box.title, QStringLiteral("Command line processing error"));
    EXPECT_EQ(box.text, QStringLiteral("<p>No context device found!<p>Command line:<br>'ondrel -d=9'"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::Abort | QMessageBox::Ignore | QMessageBox::Help);
    EXPECT_EQ(box.defaultButton, QMessageBox::Abort);
    EXPECT_EQ(context.quits, 1);

    messages().answer = QMessageBox::Ignore;
    EXPECT_EQ(run({QStringLiteral("-d=9")}), 0x80);
    EXPECT_EQ(context.quits, 1) << "Ignore keeps the program running";
    // The action already completed with 0x80 when the box was ignored, and the first result
    // stands.
    action->complete(0x01, QString());
    EXPECT_EQ(action->result(), 0x80) << "later completions change nothing";

    // Static, so that the lambda can count without capturing anything.
    static int helpShown = 0;
    Framework::Help::PopupDlg::setRunner([](Framework::Help::PopupDlg&) { ++helpShown; });
    messages().answer = QMessageBox::Help;
    // Help shows the page and then ends as Abort does, with 0x10 and a quit. The count goes from 1
    // to 2 because the ignored error in between added none.
    EXPECT_EQ(run({QStringLiteral("-d=9")}), 0x10);
    Framework::Help::PopupDlg::setRunner(nullptr);
    EXPECT_EQ(helpShown, 1);
    EXPECT_EQ(context.quits, 2);
}

TEST_F(CommandLineAction, ViewerModeHoldsAfterAnIgnoredCommandLineError)
{
    // The error box before the main window was answered with Ignore: the
    // options the parser read still drive the action, which opens read-only.
    args = std::make_unique<CLI::Arguments>(
        QStringList{QStringLiteral("ondrel"), QStringLiteral("-nosuch"), QStringLiteral("-d=0")});
    ASSERT_FALSE(args->errorText().isEmpty());
    // The error has to be cleared between parsing and acting. run() offers no place for that, so
    // its steps are written out here.
    args->clearError();
    action = std::make_unique<CLI::ProcessingAction>(context);
    EXPECT_EQ(action->run(), 0x01);
    ASSERT_EQ(context.opened.size(), 1);
    EXPECT_TRUE(context.opened.first().readOnly);
    EXPECT_FALSE(HexEditor::ComponentInfo::instance().hasFeatures(0x0001));
}

TEST_F(CommandLineAction, WithoutAnActionNothingCompletes)
{
    // -ra is a setting and no action. run() answers 0x80, yet result() stays 0 because nothing was
    // completed.
    EXPECT_EQ(run({QStringLiteral("-ra=3")}), 0x80);
    EXPECT_EQ(action->result(), 0);
    EXPECT_TRUE(messages().shown.isEmpty());
    EXPECT_EQ(context.quits, 0);
    EXPECT_EQ(HexEditor::ComponentInfo::instance().features(), editorFeatures) << "no viewer switch without action";
}

TEST_F(CommandLineAction, FileOpensOnceItsDriveIsPopulated)
{
    EXPECT_EQ(run({QStringLiteral("-file=/data/x.bin"), QStringLiteral("-o=64")}), 0);
    EXPECT_EQ(context.populations, 1);
    EXPECT_TRUE(context.opened.isEmpty());
    // The attribute must be set before the signal: when finished() arrives the action checks the
    // drive again, and one still unread ends in failure.
    context.drive.setAttributes(NodeAttrPopulated);
    emit context.population.finished();
    QCoreApplication::processEvents();
    ASSERT_EQ(context.opened.size(), 1);
    EXPECT_EQ(context.opened.first().node, &context.file);
    EXPECT_EQ(context.opened.first().offset, 64u);
    // run() returned long before the file opened, so the outcome can be read from result() alone.
    EXPECT_EQ(action->result(), 0x01);

    run({QStringLiteral("-file=/missing/x.bin")});
    EXPECT_TRUE(shownText().contains(QLatin1String("No drive found!")));
}

// A file whose disk the user cannot read lies on no listed volume: it opens
// on its own, read-only, and a file that cannot be opened says why.
TEST_F(CommandLineAction, AFileOnNoListedVolumeOpensOnItsOwn)
{
    EXPECT_EQ(run({QStringLiteral("-file=/home/user/notes.bin"), QStringLiteral("-o=16")}), 0x01);
    ASSERT_EQ(context.opened.size(), 1);
    EXPECT_EQ(context.opened.first().node, &context.plain);
    EXPECT_EQ(context.opened.first().offset, 16u);
    EXPECT_TRUE(context.opened.first().readOnly);
    // No drive was found for the path, so there was nothing to populate and the run finished at
    // once instead of returning 0.
    EXPECT_EQ(context.populations, 0);

    messages().shown.clear();
    EXPECT_EQ(run({QStringLiteral("-file=/home/user/a.empty")}), 0x10);
    EXPECT_TRUE(shownText().contains(QLatin1String("has no bytes to show")));
    EXPECT_EQ(context.opened.size(), 1);
}

TEST_F(CommandLineAction, FileOpensWhenItsDriveIsReadBeforeTheActionListens)
{
    // QThread::create does not start the thread; triggerPopulate starts it and waits for its end.
    // Destroying a QThread that still runs would abort the program.
    std::unique_ptr<QThread> thread(QThread::create([] {}));
    context.readAtOnce = thread.get();
    EXPECT_EQ(run({QStringLiteral("-file=/data/x.bin")}), 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The thread is destroyed at the end of this test body, while the context lives on in the
    // fixture and would keep a dangling pointer.
    context.readAtOnce = nullptr;
    ASSERT_EQ(context.opened.size(), 1);
    EXPECT_EQ(context.opened.first().node, &context.file);
    EXPECT_EQ(action->result(), 0x01);
}

TEST_F(CommandLineAction, PopulationIsAskedForOnce)
{
    EXPECT_EQ(run({QStringLiteral("-file=/data/x.bin")}), 0);
    // The drive is deliberately left without NodeAttrPopulated, as if reading it had failed.
    emit context.population.finished();
    QCoreApplication::processEvents();
    EXPECT_EQ(context.populations, 1) << "a drive that stays unread is not populated again and again";
    EXPECT_EQ(action->result(), 0x10);
    EXPECT_EQ(action->message(), QStringLiteral("The drive of '/data/x.bin' could not be read."));
    // A second signal after the failure must not start another round either.
    emit context.population.finished();
    QCoreApplication::processEvents();
    EXPECT_EQ(context.populations, 1);
}

TEST_F(CommandLineAction, MountedImageAloneIsTheContextDevice)
{
    EXPECT_EQ(run({QStringLiteral("-mdi=/IMG/A.vhd"), QStringLiteral("-o=4096")}), 0x01);
    ASSERT_EQ(context.opened.size(), 1);
    EXPECT_EQ(context.opened.first().node, &context.image);

    run({QStringLiteral("-mountdi=/img/b.vhd")});
    EXPECT_EQ(action->message(), QStringLiteral("The disk image '/img/b.vhd' is not mounted."));

    // -dp=1 is needed to reach disk0, as -d=0 alone would pick cd0.
    run({QStringLiteral("-mountdi=/img/a.vhd"), QStringLiteral("-d=0"), QStringLiteral("-dp=1")});
    EXPECT_EQ(context.opened.last().node, &context.disk0) << "a given disk wins over the image";
}

TEST_F(CommandLineAction, HardwareInfoAndHelp)
{
    EXPECT_EQ(run({QStringLiteral("-test=hw.xml")}), 0x01);
    EXPECT_EQ(context.hardwareFiles, QStringList{QStringLiteral("hw.xml")});
    EXPECT_EQ(context.quits, 1);

    // A file that could not be written fails the run (its exit code) and says why.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({QStringLiteral("-test"), QStringLiteral("/full/hw.xml")}), 0x10);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.hardwareFiles.last(), QStringLiteral("/full/hw.xml"));
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_EQ(action->message(), QStringLiteral("Unable to save Hardware Info file at /full/hw.xml - No space left on device"));
    // Tested as a bit, since the application's byte may carry others as well.
    EXPECT_TRUE(FrameworkTestApplication::instance()->resultByte() & 0x10);
    EXPECT_EQ(context.quits, 2);

    static int helpShown = 0;
    Framework::Help::PopupDlg::setRunner([](Framework::Help::PopupDlg&) { ++helpShown; });
    EXPECT_EQ(run({QStringLiteral("?")}), 0x01);
    EXPECT_EQ(helpShown, 1);
    EXPECT_EQ(context.quits, 3);
    Framework::Help::PopupDlg::setRunner(nullptr);
}

TEST_F(CommandLineAction, FinalActionIsKeptWhileAJobRuns)
{
    auto* kernel = new Core::Kernel;
    kernel->setExecuting(true);
    FrameworkTestApplication::instance()->setProcessingKernel(kernel);
    // With a job running, -sd must still leave its final action, 3, with the application.
    run({QStringLiteral("-d=1"), QStringLiteral("-dp=1"), QStringLiteral("-sd")});
    EXPECT_EQ(FrameworkTestApplication::instance()->finalAction(), 3);
    FrameworkTestApplication::instance()->setProcessingKernel(nullptr);

    SettingsXmlElement triggers =
        SettingsXml::instance()->rootChild(QStringLiteral("general")).child(QStringLiteral("triggers"));
    triggers.writeAttribute(QStringLiteral("final-action"), 2);
    args = std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel"), QStringLiteral("-d=0")});
    action = std::make_unique<CLI::ProcessingAction>(context);
    action->complete(0x40, QString());
    EXPECT_EQ(FrameworkTestApplication::instance()->finalAction(), 0) << "a canceled run powers nothing off";
    // A completed action keeps its first result, so the second outcome needs a new one.
    action = std::make_unique<CLI::ProcessingAction>(context);
    action->complete(0x01, QString());
    EXPECT_EQ(FrameworkTestApplication::instance()->finalAction(), 2) << "the stored final action";
    // TearDown resets the application's final action but not this stored setting.
    triggers.writeAttribute(QStringLiteral("final-action"), 0);
}

TEST_F(CommandLineAction, EndOfTasksReportsTheCommandLineOnlyWhenOneWasGiven)
{
    SettingsXmlElement triggers =
        SettingsXml::instance()->rootChild(QStringLiteral("general")).child(QStringLiteral("triggers"));
    triggers.writeAttribute(QStringLiteral("final-action"), 2);
    // The log is shared by the process, and rows from other tests would spoil the counts below.
    ApplicationLog::instance()->clear();
    args = std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel")});
    action = std::make_unique<CLI::ProcessingAction>(context);
    // Only the program name was given, so neither result byte may leave a log row or complete the
    // action.
    action->completeTasks(0);
    action->completeTasks(0x01);
    EXPECT_EQ(ApplicationLog::instance()->rowCount(), 0) << "nothing was asked on the command line";
    EXPECT_EQ(action->result(), 0);
    EXPECT_EQ(FrameworkTestApplication::instance()->finalAction(), 2) << "the chosen final action still holds";
    // Put back before the ASSERT further down, which could end the test early.
    triggers.writeAttribute(QStringLiteral("final-action"), 0);

    args = std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel"), QStringLiteral("-d=0")});
    action = std::make_unique<CLI::ProcessingAction>(context);
    action->completeTasks(0x04);
    ASSERT_EQ(ApplicationLog::instance()->rowCount(), 1);
    EXPECT_TRUE(ApplicationLog::instance()->topLevelAt(0)->text().endsWith(QLatin1String("completed with errors")));
}

#include "CommandLineActionTest.moc"
