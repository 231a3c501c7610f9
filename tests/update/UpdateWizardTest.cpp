/*
 * Drives the update wizard from its first page to its last against a fake server and checks what
 * the user reads, what lands on disk and what the history records. The fixture starts one server
 * per test and writes its address and public key into the service settings. A test then stages a
 * version with offer(), opens the wizard with openWizard() and, for a full run, calls runUpdate(),
 * in that order, because the version and the download information are answered under one address,
 * one after the other. The setup programs are shell scripts: their exit code picks the outcome,
 * and the file of arguments they leave behind proves that they ran.
 */
#include "FakeUpdateServer.h"
#include "QVarnuSettings.h"
#include "UpdateFiles.h"
#include "UpdatePages.h"
#include "UpdateTestSupport.h"
#include "UpdateWizard.h"
#include "wait_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace Update;

namespace {

// The visible texts of a page's labels, joined.
QString labelTexts(const QWidget* page)
{
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        // isHidden() looks at the label's own state and not at its ancestors, so a page that is
        // not the current one can be read too; with isVisible() its texts would all be missing.
        if (!label->isHidden())
            texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}

// Saves the widget's picture where UPDATE_SHOTS_DIR names, when it is set.
void shot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("UPDATE_SHOTS_DIR");
    // The result of save() is dropped on purpose of the check: a picture that cannot be written
    // does not fail a test.
    if (!folder.isEmpty())
        widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// A setup program that writes its arguments beside itself and ends with code.
QByteArray setupScript(int code)
{
    // "$0" is the script's own path, so setup.sh leaves setup.sh.args with one argument per line.
    // The tests take that file as proof of a run, and its absence as proof that nothing ran.
    // setupScript(3) ends with the line "exit 3".
    return QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit ") + QByteArray::number(code) + "\n";
}

}

TEST(WaitWidget, StartStepStopAndScale)
{
    wait_widget idle;
    wait_widget spinner;
    EXPECT_TRUE(idle.isHidden());
    EXPECT_FALSE(idle.isRunning());
    spinner.start();
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_TRUE(spinner.isRunning());
    // The calls go by name through the meta-object and run at once in this thread. No event loop
    // turns in between, so no timer event can add a step of its own: after twelve calls the step
    // reads 0, and the thirteenth makes it 1.
    for (int i = 0; i < 12; ++i)
        QMetaObject::invokeMethod(&spinner, "timerUpdate");
    EXPECT_EQ(spinner.currentStep(), 0);
    QMetaObject::invokeMethod(&spinner, "timerUpdate");
    EXPECT_EQ(spinner.currentStep(), 1);
    // The drawing paints only while running.
    spinner.resize(32, 32);
    EXPECT_NE(spinner.grab().toImage(), QPixmap(32, 32).toImage());
    // Both results fit the shorter side divided by 80: 32 / 80 = 0.4, and for 100 x 60 it is 60 /
    // 80 = 0.75.
    EXPECT_DOUBLE_EQ(wait_widget::drawingScale(QSize(32, 32)), 0.4);
    EXPECT_DOUBLE_EQ(wait_widget::drawingScale(QSize(100, 60)), 0.75);
    // Nobody kept it alive: it stops itself 3 s after it was made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spinner.isRunning(); }, 4000));
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_TRUE(idle.isHidden());
    // Stopping a spinner that has already stopped itself must change nothing.
    spinner.stop();
    EXPECT_TRUE(spinner.isHidden());
    // Started after the 3 s, it runs until stopped.
    spinner.start();
    // The wait turns the event loop, so a stop still pending from the first run would strike here
    // and fail the next check.
    QTest::qWait(200);
    EXPECT_TRUE(spinner.isRunning());
}

// Gives each test its own server on top of the temporary settings and data folder. Wizards are
// locals of the test bodies, so they are gone before the server is destroyed.
class UpdateWizardTest : public UpdateFolderTest {
protected:
    void SetUp() override
    {
        // The base comes first: it points the settings at the temporary folder, and setServer()
        // below writes settings.
        UpdateFolderTest::SetUp();
        server = std::make_unique<FakeUpdateServer>();
        TOOLKIT_REQUIRE(server->ready(), server->problem().toStdString());
        setServer(server->origin());
    }

    // An empty address switches updates off. The public key is written even then, because the
    // rollback tests run without an address and still expect programs signed with this server's
    // key to be accepted. The timeout of 5 s is shorter than the 10 and 15 s the tests wait for a
    // page.
    void setServer(const QString& address)
    {
        QVarnuSettings service(QStringLiteral("Service"));
        service.setValue(QStringLiteral("Server"), address);
        service.setValue(QStringLiteral("PublicKey"), server->publicKey());
        service.setValue(QStringLiteral("TimeoutSeconds"), 5);
    }

    // The service offers version with a setup program of that name; the
    // signature covers signedData, the program itself when empty.
    void offer(const QString& version, const QString& name, const QByteArray& program,
               const QByteArray& signedData = QByteArray())
    {
        // Program and signature are served side by side, the signature under the program's path
        // plus ".sig". Passing other signedData leaves the program and its announced size intact,
        // so that only the signature is wrong.
        const QString path = QStringLiteral("/files/") + name;
        server->answerText(path, program);
        server->answerText(path + QStringLiteral(".sig"), server->sign(signedData.isEmpty() ? program : signedData));
        // Both queries share the address; the download code tells them apart.
        FakeAnswer latest;
        latest.pieces = {version.toUtf8()};
        server->answer(QStringLiteral("/act/update.aspx"), latest);
        // Only stored here: the address must first answer with the bare version, and the test
        // serves this text later. For a program "x" named s.sh at 26.0.2 it begins "1|", then the
        // server's origin with /files/s.sh, then "|Release 26.0.2|" and the notes. The first arg()
        // fills %1; the second fills %2 to %4 in one pass, so a percent sign in a name is not
        // expanded again.
        m_info = QStringLiteral("%1|%2%3|Release %4|<p>Notes of %4</p>")
                     .arg(program.size())
                     .arg(server->origin(), path, version)
                     .toUtf8();
    }

    // Opens the wizard and waits for the welcome page's answer.
    std::unique_ptr<UpdateWizard> openWizard(const QString& expected)
    {
        auto wizard = std::make_unique<UpdateWizard>(UpdateWizard::Welcome, QStringLiteral("Quillet_L"));
        wizard->resize(620, 480);
        wizard->show();
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a timeout the failure is recorded with the page's real texts, and the caller still
        // gets a wizard.
        EXPECT_TRUE(QTest::qWaitFor([&] { return labelTexts(wizard->page(0)).contains(expected); }, 10000))
            << qPrintable(labelTexts(wizard->page(0)));
        return wizard;
    }

    // Next on the welcome page with the download information served, then
    // waits for the last page.
    bool runUpdate(UpdateWizard& wizard)
    {
        // Call this only after openWizard() has seen its answer; earlier, the welcome page could
        // receive the download information in place of the version. The result is false when the
        // last page is not reached in 15 s, for instance because the update page stopped at an
        // error.
        FakeAnswer info;
        info.pieces = {m_info};
        server->answer(QStringLiteral("/act/update.aspx"), info);
        wizard.next();
        return QTest::qWaitFor([&] { return wizard.currentId() == UpdateWizard::Finished; }, 15000);
    }

    std::unique_ptr<FakeUpdateServer> server;
    // Download information of the latest offer(); nothing serves it until a test puts it under the
    // shared address.
    QByteArray m_info;
};

TEST_F(UpdateWizardTest, WelcomePageAnswers)
{
    // The offered version equals the installed identity, 26.0.2, so there is nothing to update to.
    offer(QStringLiteral("26.0.2"), QStringLiteral("s.sh"), "x");
    {
        auto wizard = openWizard(QStringLiteral("Your version is the latest!"));
        EXPECT_EQ(wizard->buttonText(QWizard::NextButton), QStringLiteral("Close"));
        EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Quillet_L Updates"));
        EXPECT_FALSE(wizard->page(0)->findChild<QCheckBox*>()->isVisible());
        // With nothing to install, the Next button reads Close and next() has to end the wizard
        // instead of turning the page.
        wizard->next();
        QTest::qWait(20);
        EXPECT_FALSE(wizard->isVisible()) << "Close ends the wizard";
    }
    // Updates off: said on the page, nothing asked.
    setServer(QString());
    // Counted after the first wizard has made its query, so an unchanged number shows that the
    // second one sent none.
    const int asked = server->requests().size();
    auto wizard = openWizard(QStringLiteral("Updates are off."));
    shot(wizard.get(), QStringLiteral("welcome-updates-off"));
    EXPECT_EQ(server->requests().size(), asked);
    EXPECT_EQ(wizard->buttonText(QWizard::NextButton), QStringLiteral("Close"));
}

TEST_F(UpdateWizardTest, UpdateRunsTheVerifiedSetupAndJudgesItsEnd)
{
    // One row per way a setup program can end; -1 stands for one that cannot be started. The
    // versions differ so that each run gets its own kept file and history entry, and they rise so
    // that the order of the history can be checked after the loop.
    const struct {
        int code;
        const char* version;
        const char* text;
        const char* status;
    } cases[] = {{0, "26.0.3", "has been successfully updated!", "Release 26.0.3"},
                 {3, "26.0.4", "Installation was interrupted with exit code 3.", "Install Error #3"},
                 {5, "26.0.5", "Installation has been cancelled.", "Update Cancelled"},
                 {-1, "26.0.6", "could not be started", "Install Error (not started)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const QString version = QString::fromLatin1(c.version);
        const QString name = QStringLiteral("setup-%1.sh").arg(version);
        // A failed start: an interpreter that does not exist.
        const QByteArray program = c.code < 0 ? QByteArray("#!/nonexistent/shell\n") : setupScript(c.code);
        offer(version, name, program);
        auto wizard = openWizard(QStringLiteral("Update is available!"));
        if (c.code == 0)
            shot(wizard.get(), QStringLiteral("welcome-update-available"));
        EXPECT_TRUE(labelTexts(wizard->page(0)).contains(version));
        ASSERT_TRUE(runUpdate(*wizard)) << qPrintable(labelTexts(wizard->page(1)));
        // Page 3 is the last page, page 1 the one that downloads and runs the setup program.
        const QString result = labelTexts(wizard->page(3));
        EXPECT_TRUE(result.contains(QLatin1String(c.text))) << qPrintable(result);
        EXPECT_EQ(wizard->page(3)->subTitle(), c.code == 0 ? QStringLiteral("Software has been updated successfully.")
                                                            : QStringLiteral("The update did not complete."));
        // A failed run must not show the success text next to its own message.
        if (c.code != 0) {
            EXPECT_FALSE(result.contains(QLatin1String("successfully updated"))) << qPrintable(result);
        }
        shot(wizard.get(), QStringLiteral("finish-%1").arg(c.code));
        const QString kept = setupPathFor(version, name);
        const int entry = findUpdateForRollback(versionTextToNumber(version));
        // A negative entry would make the reads below pointless, so the test ends here.
        ASSERT_GE(entry, 0);
        // The path and the final status are recorded for failed runs as well as for good ones.
        EXPECT_EQ(readUpdateHistory(entry, HistorySetup), kept);
        EXPECT_EQ(readUpdateHistory(entry, HistoryTitle), QString::fromLatin1(c.status));
        // The file exists only if the script really ran, so the case that never started is left
        // out. SkipEmptyParts drops the empty piece after the last line break, leaving exactly the
        // switches to compare.
        if (c.code >= 0) {
            QFile args(kept + QStringLiteral(".args"));
            ASSERT_TRUE(args.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                      setupSwitches());
        }
    }
    // The history lists them newest first; its cells are read-only.
    std::unique_ptr<MyItemModel> model(createHistoryModel(nullptr));
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("26.0.6"));
    EXPECT_EQ(model->index(3, 0).data().toString(), QStringLiteral("26.0.3"));
    // The notes come from the last field of the download information and travel through the
    // history to the tool tip of the second column.
    EXPECT_EQ(model->index(3, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("<p>Notes of 26.0.3</p>"));
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(UpdateWizardTest, BadSignatureNeverReachesTheRunner)
{
    const QByteArray program = setupScript(0);
    // The signature is a genuine one from the right key, but made over other data; size and
    // address are correct, so the signature alone can stop this update.
    offer(QStringLiteral("26.0.3"), QStringLiteral("setup.sh"), program, "another program");
    auto wizard = openWizard(QStringLiteral("Update is available!"));
    // Served by hand and not through runUpdate(), which waits for the last page, and this run must
    // never get there.
    FakeAnswer info;
    info.pieces = {m_info};
    server->answer(QStringLiteral("/act/update.aspx"), info);
    wizard->next();
    EXPECT_TRUE(QTest::qWaitFor([&] { return labelTexts(wizard->page(1)).contains(QLatin1String("Error:")); }, 10000));
    shot(wizard.get(), QStringLiteral("update-bad-signature"));
    EXPECT_TRUE(labelTexts(wizard->page(1)).contains(QLatin1String("does not match"))) << qPrintable(labelTexts(wizard->page(1)));
    // Next leads nowhere from an error.
    wizard->next();
    EXPECT_EQ(wizard->currentId(), int(UpdateWizard::Updating));
    const QString kept = setupPathFor(QStringLiteral("26.0.3"), QStringLiteral("setup.sh"));
    // Nothing may remain under the name a setup program is kept by, nothing may have run, and a
    // rejected download gets no history entry, unlike a setup program that ran and failed.
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(kept + QStringLiteral(".args")));
    EXPECT_EQ(updateHistoryCount(), 0);
}

TEST_F(UpdateWizardTest, LocalSetupIsCheckedBeforeItRuns)
{
    // A first run keeps the program; then it is changed in place.
    offer(QStringLiteral("26.0.3"), QStringLiteral("setup.sh"), setupScript(0));
    {
        // The inner block destroys the first wizard before its kept file is changed.
        auto wizard = openWizard(QStringLiteral("Update is available!"));
        ASSERT_TRUE(runUpdate(*wizard));
    }
    const QString kept = setupPathFor(QStringLiteral("26.0.3"), QStringLiteral("setup.sh"));
    // The first run left this file; unless it is removed, the last check could not tell whether
    // the changed program ran.
    QFile::remove(kept + QStringLiteral(".args"));
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The script ends with "exit 0" before this line is reached, so the change would not show when
    // run. It only makes the file differ from what was signed.
    file.write("touch \"$0.changed\"\n");
    file.close();

    // runUpdate() left the download information under the shared address, so the bare version must
    // be put back before a new wizard asks.
    FakeAnswer latest;
    latest.pieces = {"26.0.3"};
    server->answer(QStringLiteral("/act/update.aspx"), latest);
    auto wizard = openWizard(QStringLiteral("Update is available!"));
    // "Detected local setup": Yes runs the kept file, after its check.
    QTimer::singleShot(300, [] {
        // The question is a modal box with its own event loop, so the click has to come from a
        // timer set before next(). If no message box is active when the timer fires, nothing is
        // clicked.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    FakeAnswer info;
    info.pieces = {m_info};
    server->answer(QStringLiteral("/act/update.aspx"), info);
    wizard->next();
    EXPECT_TRUE(QTest::qWaitFor([&] { return labelTexts(wizard->page(1)).contains(QLatin1String("Error:")); }, 10000));
    EXPECT_TRUE(labelTexts(wizard->page(1)).contains(QLatin1String("failed its signature check")))
        << qPrintable(labelTexts(wizard->page(1)));
    EXPECT_FALSE(QFile::exists(kept + QStringLiteral(".args")));
}

TEST_F(UpdateWizardTest, RollbackRunsOnlyAVerifiedKeptSetup)
{
    // A rollback needs only the history and the kept files, so it has to work with updates
    // switched off.
    setServer(QString());
    // Entry 0: a kept, signed program; entry 1: a program outside the update
    // folder; entry 2: a deleted one.
    const QString kept = setupPathFor(QStringLiteral("25.0.9"), QStringLiteral("setup.sh"));
    // Nothing was downloaded in this test, so the folder for the kept program does not exist yet.
    QDir().mkpath(QFileInfo(kept).absolutePath());
    const QByteArray program = setupScript(0);
    {
        // The block closes both files, which flushes them before they are copied and run; a file
        // still open for writing cannot be executed on Linux.
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(program);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile sig(signaturePathFor(kept));
        ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
        sig.write(server->sign(program));
    }
    const QString outside = path(QStringLiteral("setup.sh"));
    // The copy has the same bytes and a matching signature, so its place outside the update folder
    // is the only reason to refuse it.
    QFile::copy(kept, outside);
    QFile::copy(signaturePathFor(kept), signaturePathFor(outside));
    recordUpdateDownload(QStringLiteral("25.0.9"), kept, QStringLiteral("Old"), QString());
    recordUpdateDownload(QStringLiteral("25.0.8"), outside, QStringLiteral("Planted"), QString());
    recordUpdateDownload(QStringLiteral("25.0.7"), path(QStringLiteral("gone.sh")), QStringLiteral("Gone"), QString());

    auto wizard = openWizard(QStringLiteral("Updates are off."));
    auto* rollback = static_cast<RollbackPage*>(wizard->page(UpdateWizard::RollingBack));
    auto* button = rollback->findChild<QPushButton*>();

    // 25007 is the number form of 25.0.7. The page is filled directly, without being the current
    // one, which is why the button is tested with isHidden().
    rollback->RollbackTo(25007);
    EXPECT_TRUE(labelTexts(rollback).contains(QLatin1String("probably deleted")));
    EXPECT_TRUE(button->isHidden());
    rollback->RollbackTo(25008);
    EXPECT_TRUE(labelTexts(rollback).contains(QLatin1String("not in the update folder")))
        << qPrintable(labelTexts(rollback));
    EXPECT_TRUE(button->isHidden());

    // A click on the entry of 25.0.9 offers its rollback.
    QTreeView* history = wizard->page(0)->findChild<QTreeView*>();
    // The rows run from the last recorded entry to the first, whatever the versions are: 25.0.7,
    // 25.0.8, 25.0.9. Entry 0 is therefore on row 2.
    const QModelIndex row = history->model()->index(2, 0);
    ASSERT_EQ(row.data().toString(), QStringLiteral("25.0.9"));
    history->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Selecting through the model sends no click, so the slot is called by name. It must follow
    // the selection, from which the rollback box gets enabled.
    QMetaObject::invokeMethod(wizard->page(0), "enableRollbacks");
    // The rollback box is the last check box among the page's children; a new one added after it
    // would be picked here instead.
    QCheckBox* rollbackBox = wizard->page(0)->findChildren<QCheckBox*>().last();
    ASSERT_TRUE(rollbackBox->isEnabled());
    rollbackBox->setChecked(true);
    EXPECT_EQ(wizard->buttonText(QWizard::NextButton), QStringLiteral("Next"));
    wizard->next();
    ASSERT_EQ(wizard->currentId(), int(UpdateWizard::RollingBack));
    EXPECT_EQ(button->text(), QStringLiteral("I want to rollback currently installed version 26.0.2 to version 25.0.9"));
    shot(wizard.get(), QStringLiteral("rollback"));
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->currentId() == UpdateWizard::Finished; }, 10000));
    EXPECT_TRUE(labelTexts(wizard->page(3)).contains(QLatin1String("successfully rolled back to the version <b>25.0.9")));
    // Each copy would write its arguments beside itself, so the two files tell which of them ran.
    EXPECT_TRUE(QFile::exists(kept + QStringLiteral(".args")));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral(".args")));
}

// The program restarts after the wizard only when a setup program or a
// rollback ended well: Finish after a failed, cancelled or never-started one
// installed nothing, and the running program goes on.
TEST_F(UpdateWizardTest, FinishRestartsOnlyAfterASetupThatEndedWell)
{
    const struct {
        const char* name;
        bool rollback;
        int code;   // -1: the setup program cannot be started
        bool restart;
    } cases[] = {
        {"update ended well", false, 0, true},
        {"update interrupted", false, 3, false},
        {"update cancelled", false, 5, false},
        {"update never started", false, -1, false},
        {"rollback ended well", true, 0, true},
        {"rollback interrupted", true, 3, false},
    };
    // Raised before each use: the four updates get 26.0.4 to 26.0.7 and the two rollbacks 25.0.8
    // and 25.0.9, so each lies on the right side of the installed 26.0.2 and no case meets a file
    // kept by another.
    int build = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString version = QStringLiteral("26.0.%1").arg(++build);
        const QByteArray program = c.code < 0 ? QByteArray("#!/nonexistent/shell\n") : setupScript(c.code);
        if (c.rollback) {
            // A kept, signed setup program of an earlier version.
            setServer(QString());
            const QString kept = setupPathFor(QStringLiteral("25.0.%1").arg(build), QStringLiteral("setup.sh"));
            QDir().mkpath(QFileInfo(kept).absolutePath());
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(program);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile sig(signaturePathFor(kept));
            ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
            sig.write(server->sign(program));
            // Program and signature are closed explicitly because this scope stays open while the
            // wizard runs them.
            sig.close();
            recordUpdateDownload(QStringLiteral("25.0.%1").arg(build), kept, QStringLiteral("Old"), QString());
        } else {
            // Restores the address, which a rollback case leaves empty, so the rows may stand in
            // any order.
            setServer(server->origin());
            offer(version, QStringLiteral("setup-%1.sh").arg(version), program);
        }
        // The wizard runs modally; this drives it from inside its loop to
        // the last page and presses Finish there.
        bool reachedFinish = false;
        // Fires once the wizard's own event loop runs. The captured locals live until
        // runUpdateWizard() has returned, so the references stay valid.
        QTimer::singleShot(0, [&] {
            UpdateWizard* wizard = nullptr;
            // runUpdateWizard() hands out no pointer, so the wizard is looked up among the visible
            // top-level windows.
            QTest::qWaitFor([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* w = qobject_cast<UpdateWizard*>(widget); w && w->isVisible())
                        wizard = w;
                return wizard != nullptr;
            }, 5000);
            if (!wizard)
                return;
            const QString answer = c.rollback ? "Updates are off." : "Update is available!";
            if (!QTest::qWaitFor([&] { return labelTexts(wizard->page(0)).contains(answer); }, 10000)) {
                // Every way out that has found the wizard must close it, or the modal call below
                // would not return and the test would hang.
                wizard->reject();
                return;
            }
            if (c.rollback) {
                QTreeView* history = wizard->page(0)->findChild<QTreeView*>();
                // Row 0 is the entry recorded last, which is the one this case has just added.
                history->selectionModel()->select(history->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QMetaObject::invokeMethod(wizard->page(0), "enableRollbacks");
                wizard->page(0)->findChildren<QCheckBox*>().last()->setChecked(true);
                wizard->next();
                wizard->page(UpdateWizard::RollingBack)->findChild<QPushButton*>()->click();
            } else {
                FakeAnswer info;
                info.pieces = {m_info};
                server->answer(QStringLiteral("/act/update.aspx"), info);
                wizard->next();
            }
            reachedFinish = QTest::qWaitFor([&] { return wizard->currentId() == UpdateWizard::Finished; }, 15000);
            if (reachedFinish)
                wizard->button(QWizard::FinishButton)->click();
            else
                wizard->reject();
        });
        const bool restart = runUpdateWizard();
        // Without this, a case that expects no restart would also pass when the wizard was
        // abandoned halfway.
        EXPECT_TRUE(reachedFinish);
        EXPECT_EQ(restart, c.restart);
    }
}
