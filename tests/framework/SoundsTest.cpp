/*
 * Checks SoundPlayer with a recording sound output in place of the application's own: the default
 * tunes, what the settings change, which switches let a sound through, and when the welcome and
 * closing tunes play. Tests write the sound settings element or edit the player's events, then
 * play and compare the recorded paths. Player, settings and application are shared by all the
 * tests, so the fixture resets them before and after each one.
 */
#include "FrameworkTestApplication.h"
#include "MainView.h"
#include "Sounds.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Records each sound with the thread that played it.
class ThreadRecorder : public Platform::ISoundOutput {
public:
    void play(const QString& path) override
    {
        played << path;
        threads << QThread::currentThread();
    }
    QStringList played;
    QList<QThread*> threads;
};

class SoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The player's sounds now end in this fixture's recorder, which dies with the test;
        // TearDown therefore has to put another output in place.
        Platform::setSoundOutput(&output);
        player = SoundPlayer::instance();
        // Cleared before load, which would otherwise lay tunes and switches left in the settings
        // over the fresh defaults.
        general().child(QStringLiteral("sound")).clear(true);
        player->resetDefaults();
        player->load();
    }
    void TearDown() override
    {
        general().child(QStringLiteral("sound")).clear(true);
        player->resetDefaults();
        // TuneElementsSetFilesByIdAndAddUnknownIds adds event 9. Left in place, it would break the
        // check for exactly six ids in another test, depending on the order in which they run.
        player->events().remove(9);
        player->load();
        Platform::setSoundOutput(&FrameworkTestApplication::instance()->platform().sounds);
    }
    static SettingsXmlElement general() { return SettingsXml::instance()->rootChild(QStringLiteral("general")); }
    static SettingsXmlElement sound() { return general().child(QStringLiteral("sound")); }
    // Gives the full path of a name in the folder where the player looks for bare file names.
    static QString programFile(const QString& name)
    {
        return QDir(FrameworkTestApplication::instance()->programFolder()).filePath(name);
    }

    ThreadRecorder output;
    SoundPlayer* player = nullptr;
};

TEST_F(SoundsTest, WithoutSettingsEffectsAreOffTunesOnAndTunesAreTheDefaults)
{
    EXPECT_FALSE(player->effectsEnabled());
    EXPECT_TRUE(player->tunesEnabled());
    const QList<int> ids = player->events().keys();
    EXPECT_EQ(ids, QList<int>({0, 1, 2, 3, 4, 5}));
    // The choices count includes the leading "None" and the closing entry for a user's own file,
    // so the 8 choices of event 5 leave six between them. Events 0 and 1 are not selectable and
    // have no choices.
    const struct {
        int id;
        const char* key;
        const char* file;
        int selectable;
        int choices;
    } table[] = {
        {0, "welcome", ":/tunes/welcome", 0, 0},          {1, "exit", ":/tunes/poweroff", 0, 0},
        {2, "failure", ":/tunes/failure/chime", 1, 7},    {3, "error", ":/tunes/error/digi", 1, 6},
        {4, "warning", ":/tunes/warning/chime1", 1, 7},   {5, "done", ":/tunes/done/chime1", 1, 8},
    };
    for (const auto& row : table) {
        const SoundPlayer::Tune& tune = player->events()[row.id];
        EXPECT_EQ(tune.key, QLatin1String(row.key));
        EXPECT_EQ(tune.file, QLatin1String(row.file));
        EXPECT_EQ(tune.selectable, row.selectable);
        ASSERT_EQ(tune.choices.size(), row.choices) << row.id;
        // Every tune that can be chosen is compiled in.
        for (const auto& choice : tune.choices) {
            // "None" has an empty path and the user-defined entry is a placeholder text, so
            // neither names a resource that could be looked up.
            if (choice.second.startsWith(QLatin1String(":/"))) {
                EXPECT_TRUE(QFile::exists(choice.second)) << choice.second.toStdString();
            }
        }
        EXPECT_TRUE(QFile::exists(tune.file));
    }
    EXPECT_EQ(player->events()[5].choices.first(), qMakePair(QStringLiteral("None"), QString()));
    EXPECT_EQ(player->events()[5].choices.last().second, QStringLiteral("<User defined sound file>"));
}

TEST_F(SoundsTest, TuneElementsSetFilesByIdAndAddUnknownIds)
{
    sound().writeAttribute(QStringLiteral("effects"), true);
    sound().writeAttribute(QStringLiteral("tunes"), false);
    // No id is written here, and the file is expected at SoundExit below: an element without an id
    // counts as that event.
    sound().appendChild(QStringLiteral("tune")).setText(QStringLiteral(":/tunes/done/pad"));
    // The tag name does not matter to load; an element called "other" is read like a tune, and its
    // unknown id 9 creates a new event.
    SettingsXmlElement other = sound().appendChild(QStringLiteral("other"));
    other.writeAttribute(QStringLiteral("id"), 9);
    other.setText(QStringLiteral("nine.wav"));
    // An id without text replaces the default file with an empty one, which silences the event
    // even when play is forced.
    SettingsXmlElement empty = sound().appendChild(QStringLiteral("tune"));
    empty.writeAttribute(QStringLiteral("id"), 5);
    player->load();
    EXPECT_TRUE(player->effectsEnabled());
    EXPECT_FALSE(player->tunesEnabled());
    EXPECT_EQ(player->events()[SoundExit].file, QStringLiteral(":/tunes/done/pad"));
    ASSERT_TRUE(player->events().contains(9));
    EXPECT_EQ(player->events()[9].file, QStringLiteral("nine.wav"));
    EXPECT_TRUE(player->events()[SoundSuccess].file.isEmpty());
    player->play(SoundSuccess, true);
    EXPECT_TRUE(output.played.isEmpty());
}

TEST_F(SoundsTest, SwitchesDecideWhatPlaysUnlessForced)
{
    player->play(SoundWelcome);
    // Effects are off by default, so this call leaves no entry and the welcome tune stands alone.
    player->playEffect(SoundEffectSlide);
    EXPECT_EQ(output.played, QStringList({QStringLiteral(":/tunes/welcome")}));

    player->setTunesEnabled(false);
    player->setEffectsEnabled(true);
    player->play(SoundWelcome);
    // Forcing overrides the switch, but there is no event 42 and so nothing to play.
    player->play(42, true);
    player->playFile(QStringLiteral(":/tunes/error/pad"), true);
    player->playEffect(SoundEffectOpen);
    // Effect number 7 yields the soft click, the last path in the list below.
    player->playEffect(7);
    EXPECT_EQ(output.played, QStringList({QStringLiteral(":/tunes/welcome"), QStringLiteral(":/tunes/error/pad"),
                                          QStringLiteral(":/sound/effects/open"), QStringLiteral(":/sound/click/soft")}));
}

TEST_F(SoundsTest, BareFileNamesAreLookedForInTheProgramFolder)
{
    // No such file exists in the program folder yet, so the first attempt must stay silent instead
    // of handing on a path that leads nowhere.
    player->events()[SoundSuccess].file = QStringLiteral("mine.wav");
    player->play(SoundSuccess);
    EXPECT_TRUE(output.played.isEmpty());

    QFile file(programFile(QStringLiteral("mine.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    player->play(SoundSuccess);
    // The recorder already holds the path, so the file can go before the comparison.
    QFile::remove(file.fileName());
    EXPECT_EQ(output.played, QStringList({QFileInfo(file.fileName()).absoluteFilePath()}));
}

TEST_F(SoundsTest, SavingTwiceKeepsOneTuneElementPerEvent)
{
    player->events()[SoundWithErrors].file = QStringLiteral(":/tunes/error/etc");
    player->setEffectsEnabled(true);
    player->save();
    player->save();
    // A second SettingsXml on the same path reads the file again, so the checks see what save
    // wrote and not the elements held in memory.
    SettingsXml reread(SettingsXml::instance()->path());
    const SettingsXmlElement saved = reread.rootChild(QStringLiteral("general")).child(QStringLiteral("sound"));
    EXPECT_EQ(saved.readString({QStringLiteral("effects"), {}}), QStringLiteral("true"));
    // This test never sets the tunes switch; save writes out its default as well.
    EXPECT_EQ(saved.readString({QStringLiteral("tunes"), {}}), QStringLiteral("true"));
    QStringList ids;
    QStringList files;
    for (const SettingsXmlElement& tune : saved.children()) {
        EXPECT_EQ(tune.tagName(), QStringLiteral("tune"));
        ids << tune.readString({QStringLiteral("id"), {}});
        files << tune.text();
    }
    // A save that appended instead of replacing would give twelve ids here.
    EXPECT_EQ(ids, QStringList({"0", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(files[3], QStringLiteral(":/tunes/error/etc"));
}

TEST_F(SoundsTest, WorkersPlayThroughTheInterfaceThread)
{
    QThread* worker = QThread::create([this] { player->play(SoundSuccess); });
    worker->start();
    // Blocks this thread until the worker ends. No events run meanwhile, so the sound is still on
    // its way at the next check and arrives only once WaitFor lets events through.
    worker->wait();
    delete worker;
    EXPECT_TRUE(output.played.isEmpty());
    EXPECT_TRUE(TestUtil::WaitFor([this] { return !output.played.isEmpty(); }, 2000));
    ASSERT_EQ(output.threads.size(), 1);
    EXPECT_EQ(output.threads.first(), qApp->thread());
}

TEST_F(SoundsTest, ApplicationPlaysTheStartAndClosingTunes)
{
    // No main window has been made here, so the welcome tune must play inside this call, with no
    // event loop running.
    FrameworkTestApplication::instance()->onInitialized();
    FrameworkTestApplication::instance()->onExit();
    EXPECT_EQ(output.played, QStringList({QStringLiteral(":/tunes/welcome"), QStringLiteral(":/tunes/poweroff")}));
}

// The kernel is ready before the window has shown: the tune waits for the
// show, plays once, and the later deadline adds no second one.
TEST_F(SoundsTest, TheWelcomeTuneWaitsForTheMainWindowToShow)
{
    Framework::MainView window;
    FrameworkTestApplication::instance()->onInitialized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(output.played.isEmpty());
    window.show();
    EXPECT_TRUE(TestUtil::WaitFor([this] { return !output.played.isEmpty(); }, 2000));
    // Keeps events running for another 3.5 seconds, so that a second tune from the deadline would
    // be recorded.
    QTest::qWait(3500);
    EXPECT_EQ(output.played, QStringList({QStringLiteral(":/tunes/welcome")}));
}

// A window that is made but never shown does not keep the tune back for good.
TEST_F(SoundsTest, TheWelcomeTunePlaysWhenTheMainWindowNeverShows)
{
    Framework::MainView window;
    FrameworkTestApplication::instance()->onInitialized();
    // The tune must not start inside onInitialized while a window exists, even one that has yet to
    // be shown.
    EXPECT_TRUE(output.played.isEmpty());
    EXPECT_TRUE(TestUtil::WaitFor([this] { return !output.played.isEmpty(); }, 6000));
    EXPECT_EQ(output.played, QStringList({QStringLiteral(":/tunes/welcome")}));
}

}
