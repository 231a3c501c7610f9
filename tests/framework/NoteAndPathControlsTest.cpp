// The note line of pages and dialogs, and the location row with its chooser.

#include "FeatureSheet.h"
#include "PathEditCtrl.h"
#include "SolutionNoteCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace WidgetStatus;

namespace {

TEST(SolutionNoteCtrl, SignAndVisibilityFollowTheLevel)
{
    const struct {
        quint32 flags;
        const char* text;
        bool textRequired;
        const char* sign;
        bool visible;
    } cases[] = {
        {Error | Warning, "text", true, ":/sign/error", true},
        {Stop | Forbidden, "text", true, ":/sign/stop", true},
        {Forbidden | Warning, "text", true, ":/sign/forbidden", true},
        {Warning | Ok, "text", true, ":/sign/warning", true},
        {Ok | Info, "text", true, ":/sign/check", true},
        {Info, "text", true, ":/sign/info", true},
        {Enabled, "text", true, "", true},
        {0, "text", true, "", false},
        {Ok, "", true, ":/sign/check", false},
        {Ok, "", false, ":/sign/check", true},
        {Ok | Info, "", false, ":/sign/check", false},
        {Warning, "", false, ":/sign/warning", false},
    };
    QWidget window;
    auto* note = new SolutionNoteCtrl(&window);
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 '%2'").arg(c.flags, 0, 16).arg(c.text).toStdString());
        note->setTextRequired(c.textRequired);
        note->showNote(c.flags, QString::fromLatin1(c.text));
        EXPECT_EQ(note->sign(), QString::fromLatin1(c.sign));
        EXPECT_EQ(note->isVisible(), c.visible);
        EXPECT_EQ(note->kinds(), c.flags);
    }
}

TEST(SolutionNoteCtrl, KeepsItsOwnNoteAndRaisesTheSignForLongMessages)
{
    QWidget window;
    auto* note = new SolutionNoteCtrl(&window);
    note->setFixedWidth(240);
    window.show();
    note->setNote(Ok, QStringLiteral("Press <b>OK</b>"));
    note->showNote(Warning, QStringLiteral("short"));
    EXPECT_EQ(note->noteFlags(), Ok);
    EXPECT_EQ(note->noteText(), QStringLiteral("Press <b>OK</b>"));
    EXPECT_EQ(note->text(), QStringLiteral("short"));
    EXPECT_EQ(note->signAlignment(), Qt::AlignVCenter);
    note->showNote(Warning, QStringLiteral("a message long enough to wrap over several lines of a narrow note, "
                                           "so that its sign moves to the top of the first line"));
    EXPECT_EQ(note->signAlignment(), Qt::AlignTop);
}

// The chooser's questions and a script of answers.
struct FakeChooser {
    QStringList answers;
    QList<PathEditCtrl::Choice> asked;
};

struct PathEditCtrlTest : ::testing::Test {
    void SetUp() override
    {
        PathEditCtrl::setChooser([this](QWidget*, const PathEditCtrl::Choice& choice) {
            chooser.asked << choice;
            return chooser.answers.isEmpty() ? QString() : chooser.answers.takeFirst();
        });
    }
    void TearDown() override { PathEditCtrl::setChooser(nullptr); }
    FakeChooser chooser;
    QTemporaryDir dir;
};

TEST_F(PathEditCtrlTest, ChooserReopensWhileAListenerRefusesThePath)
{
    PathEditCtrl row(QStringLiteral("Pick"), QStringLiteral("Images (*.img)"));
    row.setMode(1);
    row.setLocation(QStringLiteral("/start/here.img"));
    const QString first = dir.filePath(QStringLiteral("first.img"));
    const QString second = dir.filePath(QStringLiteral("second.img"));
    chooser.answers = QStringList{first, second};
    QStringList offered;
    QObject::connect(&row, &PathEditCtrl::locationSelected, [&offered](const QString& path, bool& confirmed) {
        offered << path;
        confirmed = offered.size() > 1;
    });
    QSignalSpy complete(&row, &PathEditCtrl::completeChanged);
    row.browseButton()->click();
    EXPECT_EQ(offered, (QStringList{first, second}));
    EXPECT_EQ(row.location(), second);
    EXPECT_GE(complete.count(), 1);
    ASSERT_EQ(chooser.asked.size(), 2);
    for (const PathEditCtrl::Choice& choice : chooser.asked) {
        EXPECT_EQ(choice.mode, 1);
        EXPECT_EQ(choice.title, QStringLiteral("Pick"));
        EXPECT_EQ(choice.filter, QStringLiteral("Images (*.img)"));
    }
    EXPECT_EQ(chooser.asked.at(1).start, QStringLiteral("/start/here.img")) << "reopens from the unchanged text";

    // Refused, then cancelled: the text stays and nothing is reported.
    chooser.asked.clear();
    offered.clear();
    complete.clear();
    chooser.answers = QStringList{dir.filePath(QStringLiteral("third.img"))};
    QObject::connect(&row, &PathEditCtrl::locationSelected, [](const QString&, bool& confirmed) { confirmed = false; });
    row.onBrowse();
    EXPECT_EQ(chooser.asked.size(), 2);
    EXPECT_EQ(row.location(), second);
    EXPECT_EQ(complete.count(), 0);
}

TEST_F(PathEditCtrlTest, WhatTheChooserIsAskedForAndWhatComesBack)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString folder = QDir::toNativeSeparators(dir.filePath(QStringLiteral("folder")));
    const struct {
        const char* filter;
        int mode;
        const char* answer;
        int asked;
        QString location;
    } cases[] = {
        {"", 0, "folder", 2, folder + QDir::separator()},
        {"Images (*.img)", 2, "folder", 2, folder + QDir::separator()},
        {"Images (*.img)", 0, "new.img", 0, QDir::toNativeSeparators(dir.filePath(QStringLiteral("new.img")))},
        {"Images (*.img)", 1, "folder/../old.img", 1, QDir::toNativeSeparators(dir.filePath(QStringLiteral("old.img")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        PathEditCtrl row(QStringLiteral("Pick"), QString::fromLatin1(c.filter));
        row.setMode(c.mode);
        chooser.asked.clear();
        chooser.answers = QStringList{dir.filePath(QString::fromLatin1(c.answer))};
        row.onBrowse();
        ASSERT_EQ(chooser.asked.size(), 1);
        EXPECT_EQ(chooser.asked.first().mode, c.asked);
        EXPECT_EQ(row.location(), c.location);
    }
}

TEST_F(PathEditCtrlTest, CheckableRowSwitchesItsEditAndButton)
{
    QWidget window;
    auto* row = new PathEditCtrl(&window);
    window.show();
    EXPECT_EQ(row->label(), QStringLiteral("File location:"));
    row->setLabel(QStringLiteral("Save to:"));
    EXPECT_TRUE(row->caption()->isVisible());
    EXPECT_FALSE(row->checkBox()->isVisible());

    QSignalSpy complete(row, &PathEditCtrl::completeChanged);
    row->setCheckable(true);
    EXPECT_EQ(complete.count(), 1);
    EXPECT_FALSE(row->caption()->isVisible());
    EXPECT_TRUE(row->checkBox()->isVisible());
    EXPECT_EQ(row->checkBox()->text(), QStringLiteral("Save to:"));
    EXPECT_FALSE(row->editor()->isEnabled());
    EXPECT_FALSE(row->browseButton()->isEnabled());

    row->checkBox()->setChecked(true);
    EXPECT_EQ(complete.count(), 2);
    EXPECT_TRUE(row->editor()->isEnabled());
    EXPECT_TRUE(row->browseButton()->isEnabled());

    row->setCheckable(false);
    row->setLabel(QString());
    EXPECT_FALSE(row->caption()->isVisible()) << "an empty caption is not shown";
    EXPECT_TRUE(row->editor()->isEnabled());
}

TEST_F(PathEditCtrlTest, LocationExpandsMacrosAndGivesItsFolder)
{
    PathEditCtrl row;
    row.setLocation(QStringLiteral("%TEMP%/image.img"));
    EXPECT_EQ(row.location(), QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/image.img")));
    EXPECT_EQ(row.locationFolder(), QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/')));
    row.editor()->setText(QStringLiteral("  ") + dir.filePath(QStringLiteral("x.img")) + QStringLiteral("  "));
    EXPECT_EQ(row.location(), dir.filePath(QStringLiteral("x.img")));
}

// A save dialog with a note shows it under the file list and answers the
// file typed into it.
TEST(PathEditCtrlNote, SaveDialogShowsTheNoteAndAnswersTheFile)
{
    QTemporaryDir dir;
    PathEditCtrl::Choice choice;
    choice.title = QStringLiteral("Save It");
    choice.start = dir.filePath(QStringLiteral("start.xml"));
    choice.filter = QStringLiteral("Files (*.xml)");
    choice.note = QStringLiteral("The file holds your user name.");
    QString shownNote;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto* note = dialog->findChild<QLabel*>(QStringLiteral("noteLabel")))
            shownNote = note->isVisible() ? note->text() : QString();
        dialog->selectFile(dir.filePath(QStringLiteral("picked.xml")));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString answer = PathEditCtrl::choose(nullptr, choice);
    EXPECT_EQ(shownNote, choice.note);
    EXPECT_EQ(answer, dir.filePath(QStringLiteral("picked.xml")));
}

}
