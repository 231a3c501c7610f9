/*
 * Checks how messages remember the user's choice in the settings, and how a message box treats its
 * text, its countdown and the Enter key. The remembering tests go through a fake presenter, which
 * records each requested box and replies with a preset answer, check box state or button text;
 * other tests create and show a Message directly. Presenter and settings are shared by the whole
 * test program, so the fixture resets what these tests use before and after each one.
 */
#include "FrameworkTestApplication.h"
#include "Message.h"
#include "TestUtil.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsXml::instance()->root().removeChildren(QStringLiteral("messages"));
        presenter().shown.clear();
    }
    // The presenter belongs to the application object, so a preset left behind would go on
    // answering the boxes of later tests.
    void TearDown() override
    {
        presenter().answer = QMessageBox::Ok;
        presenter().uncheck = false;
        presenter().clickText.clear();
        SettingsXml::instance()->root().removeChildren(QStringLiteral("messages"));
    }
    static FakeMessagePresenter& presenter() { return FrameworkTestApplication::instance()->platform().messages; }
    // The settings file as written, read back.
    static SettingsXmlElement savedMessages(SettingsXml& reread) { return reread.rootChild(QStringLiteral("messages")); }
    // The pair names the attribute that decides whether to ask and its value when nothing is
    // stored. With true as the default, the first call on clean settings does show the question.
    int askDiskManagement()
    {
        return Message::ask(QStringLiteral("Assign?"), QStringLiteral("Assign a backup location?"),
                            {QStringLiteral("set"), true}, QStringLiteral("disk-management"), QMessageBox::Question,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    }
};

TEST_F(MessageTest, SilencedQuestionReturnsTheAnswerGivenThen)
{
    presenter().answer = QMessageBox::Yes;
    // Stands for a user who clears the check box for showing the message again while answering.
    presenter().uncheck = true;
    EXPECT_EQ(askDiskManagement(), int(QMessageBox::Yes));
    ASSERT_EQ(presenter().shown.size(), 1);
    EXPECT_TRUE(presenter().shown.first().alwaysShow);
    EXPECT_EQ(presenter().shown.first().defaultButton, QMessageBox::No);

    // A second document is loaded from the file, so the checks cover what was written to disk and
    // not just the shared document in memory.
    SettingsXml reread(SettingsXml::instance()->path());
    const SettingsXmlElement saved = savedMessages(reread).child(QStringLiteral("disk-management"));
    EXPECT_EQ(saved.readString({QStringLiteral("set"), {}}), QStringLiteral("false"));
    EXPECT_EQ(saved.readInt({QStringLiteral("response"), 0}), int(QMessageBox::Yes));

    // The presenter would now say No, so getting Yes proves that the stored response was returned.
    // The count of shown boxes stays at 1 for the same reason.
    presenter().answer = QMessageBox::No;
    EXPECT_EQ(askDiskManagement(), int(QMessageBox::Yes));
    EXPECT_EQ(presenter().shown.size(), 1);
}

TEST_F(MessageTest, QuestionStillShownKeepsAskingAndRecordsTheLastAnswer)
{
    presenter().answer = QMessageBox::No;
    EXPECT_EQ(askDiskManagement(), int(QMessageBox::No));
    presenter().answer = QMessageBox::Yes;
    EXPECT_EQ(askDiskManagement(), int(QMessageBox::Yes));
    EXPECT_EQ(presenter().shown.size(), 2);
    // A response is stored here too, but it is not replayed: while the attribute is still true the
    // question is asked again, and each new answer replaces the old one.
    const SettingsXmlElement saved = Message::messageElement(QStringLiteral("disk-management"));
    EXPECT_EQ(saved.readString({QStringLiteral("set"), {}}), QStringLiteral("true"));
    EXPECT_EQ(saved.readInt({QStringLiteral("response"), 0}), int(QMessageBox::Yes));
}

TEST_F(MessageTest, SilencedNoticeWritesNoResponseAndIsNotShownAgain)
{
    presenter().uncheck = true;
    // No title is passed, so the box takes the program's name. The style word 0x01 has to give a
    // box with two buttons.
    Message::showRemembered(QStringLiteral("Log saved"), 0x01, {QStringLiteral("show"), true}, QStringLiteral("log"));
    ASSERT_EQ(presenter().shown.size(), 1);
    EXPECT_EQ(presenter().shown.first().title, QStringLiteral("Corvid Ondrel"));
    EXPECT_EQ(presenter().shown.first().buttonCount, 2);
    Message::showRemembered(QStringLiteral("Log saved"), 0x01, {QStringLiteral("show"), true}, QStringLiteral("log"));
    EXPECT_EQ(presenter().shown.size(), 1);

    SettingsXml reread(SettingsXml::instance()->path());
    const SettingsXmlElement saved = savedMessages(reread).child(QStringLiteral("log"));
    EXPECT_EQ(saved.readString({QStringLiteral("show"), {}}), QStringLiteral("false"));
    // A notice has no answer to replay, so only its show attribute is stored.
    EXPECT_FALSE(saved.element().hasAttribute(QStringLiteral("response")));
}

// With an empty key no child element is made, and both the flag and the response become attributes
// of the messages element itself.
TEST_F(MessageTest, KeylessMessageKeepsItsStateOnTheMessagesElement)
{
    presenter().answer = QMessageBox::No;
    presenter().uncheck = true;
    EXPECT_EQ(Message::ask(QString(), QStringLiteral("Saved 3 blocks"), {QStringLiteral("bulk-save"), true}, QString(),
                           QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              int(QMessageBox::No));
    const SettingsXmlElement messages = SettingsXml::instance()->rootChild(QStringLiteral("messages"));
    EXPECT_EQ(messages.readString({QStringLiteral("bulk-save"), {}}), QStringLiteral("false"));
    EXPECT_EQ(messages.readInt({QStringLiteral("response"), 0}), int(QMessageBox::No));
    EXPECT_FALSE(messages.element().hasChildNodes());
}

// NoButton stands for a box that was closed without a choice, and the caller then gets the default
// button, here Cancel. The second half shows that a real answer is passed through even when it
// differs from that default.
TEST_F(MessageTest, BoxClosedWithoutAnswerReturnsItsDefaultButton)
{
    presenter().answer = QMessageBox::NoButton;
    EXPECT_EQ(Message::showMessage(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Warning,
                                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel),
              QMessageBox::Cancel);
    presenter().answer = QMessageBox::Ok;
    EXPECT_EQ(Message::showMessage(QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Warning,
                                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel),
              QMessageBox::Ok);
}

TEST_F(MessageTest, TextIsAlwaysRichAndTitleFallsBackToTheProgram)
{
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {{"<h2>Version</h2>", "<h2>Version</h2>"}, {"Plain & simple", "<p>Plain & simple"}, {"", ""}};
    // Text that already is markup stays as it is, plain text gets a leading paragraph tag with its
    // ampersand left alone, and empty text stays empty. The title, the missing close button and
    // the size hint are the same for all three.
    for (const auto& c : cases) {
        Message box(QString(), QLatin1String(c.given), QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok);
        EXPECT_EQ(box.text(), QLatin1String(c.shown));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Corvid Ondrel"));
        EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(box.sizeHint(), QSize(320, 120));
    }
}

TEST_F(MessageTest, CountDownShowsTheRestAndPressesTheDefaultButton)
{
    Message big(QString(), QStringLiteral("Closing in %1 seconds"), QMessageBox::Information,
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, 60);
    big.show();
    // Showing the box already counts as the first second, so 60 is displayed as 59.
    EXPECT_EQ(big.text(), QStringLiteral("Closing in 59 seconds"));
    // Ends this box here so that its countdown does not run on beside the second one.
    big.done(0);

    Message box(QString(), QStringLiteral("%1"), QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel, 2);
    box.show();
    EXPECT_EQ(box.text(), QStringLiteral("1"));
    // Ticks are made by hand to avoid waiting for real seconds. Starting from 2, showing displays
    // 1, the first tick displays 0 with the box still open, and the second presses the default
    // button.
    box.tick();
    EXPECT_EQ(box.text(), QStringLiteral("0"));
    EXPECT_TRUE(box.isVisible());
    box.tick();
    // Waits for the box to go, because the press need not have closed it by the time tick()
    // returns. Cancel is the default here, so the result cannot be confused with Ok.
    EXPECT_TRUE(TestUtil::WaitFor([&] { return !box.isVisible(); }, 2000));
    EXPECT_EQ(box.answer(), int(QMessageBox::Cancel));
    EXPECT_EQ(box.clickedButton(), box.button(QMessageBox::Cancel));
}

TEST_F(MessageTest, EnterPressesTheDefaultButton)
{
    // The command-line error box: Enter must abort, whichever button comes first.
    for (QMessageBox::StandardButton preset : {QMessageBox::Abort, QMessageBox::Ignore, QMessageBox::Help}) {
        Message box(QStringLiteral("Command line processing error"), QStringLiteral("x"), QMessageBox::Critical,
                    QMessageBox::Abort | QMessageBox::Ignore | QMessageBox::Help, preset);
        box.show();
        QApplication::setActiveWindow(&box);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return box.isVisible(); }));
        // The key goes to the widget that has the focus, as real typing would, and to the box
        // itself when no widget has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &box, Qt::Key_Return);
        EXPECT_TRUE(TestUtil::WaitFor([&] { return box.clickedButton() != nullptr; }, 2000));
        EXPECT_EQ(box.clickedButton(), box.button(preset)) << preset;
    }
}

TEST_F(MessageTest, UpdatePromptReportsTheChoiceAndStoresTheUpdateSwitch)
{
    const SettingsXmlElement triggers =
        SettingsXml::instance()->rootChild(QStringLiteral("general")).child(QStringLiteral("triggers"));
    // The fixture clears only the messages element, so the switch stored under the triggers is
    // removed here, also when an assertion ends the test early.
    auto restore = qScopeGuard([&] { triggers.removeAttribute(QStringLiteral("updates")); });
    // The presenter finds the button by its text, so the string must match the label including the
    // ampersand.
    presenter().clickText = QStringLiteral("&Not now");
    presenter().uncheck = true;
    EXPECT_FALSE(Message::promptUpdate(QStringLiteral("25.1.0 is out")));
    EXPECT_EQ(triggers.readString({QStringLiteral("updates"), {}}), QStringLiteral("false"));
    ASSERT_EQ(presenter().shown.size(), 1);
    EXPECT_EQ(presenter().shown.first().title, QStringLiteral("Software Update"));
    EXPECT_EQ(presenter().shown.first().buttonCount, 3);

    presenter().clickText = QStringLiteral("&Download and Install");
    presenter().uncheck = false;
    EXPECT_TRUE(Message::promptUpdate(QStringLiteral("25.1.0 is out")));
    // The check box is stored whichever button is chosen: declining with it cleared wrote false,
    // and accepting with it set writes true.
    EXPECT_EQ(triggers.readString({QStringLiteral("updates"), {}}), QStringLiteral("true"));
}

}
