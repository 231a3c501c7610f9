/*
 * Maps program events to tune files and plays these, along with short effects, through the
 * platform's sound output. The constructor fills the table with built-in tunes and then lays the
 * stored settings over it. Playing happens on the thread the player lives in: a call from another
 * thread is queued there and returns at once. Tunes and effects have separate switches, and force
 * overrides only the one for tunes.
 */
#include "Sounds.h"

#include "Paths.h"
#include "platform/SoundOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <memory>
#include <mutex>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays at global scope.
static void initSoundResources()
{
    Q_INIT_RESOURCE(sounds);
}

void registerSoundResources()
{
    static std::once_flag once;
    std::call_once(once, initSoundResources);
}

namespace {

// Indexed by the effect number. playEffect has the bound 4 written out, so a longer list needs
// that changed too.
const char* const kEffects[] = {":/sound/click/soft", ":/sound/effects/slide", ":/sound/effects/open",
                                ":/sound/effects/close"};

using Choices = QList<QPair<QString, QString>>;

}

SoundPlayer* SoundPlayer::instance()
{
    // The move works because it runs on the thread that has just created the player. If there is
    // no application object at the first call, the player stays with the calling thread. Queued
    // sounds need a running event loop in the player's thread.
    static std::unique_ptr<SoundPlayer> player;
    static std::once_flag once;
    std::call_once(once, [] {
        player.reset(new SoundPlayer);
        // A worker may be the first to ask; sounds still play on the GUI thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            player->moveToThread(app->thread());
    });
    return player.get();
}

// A translated label that doubles as the file value of the "UDS" choice; it is not a path on disk.
// The choices keep the wording they got at construction.
QString SoundPlayer::userDefinedPath()
{
    return tr("<User defined sound file>");
}

SoundPlayer::SoundPlayer()
{
    const QString uds = userDefinedPath();
    // The empty path is what makes this choice silent: playFile returns on it.
    const QPair<QString, QString> none{tr("None"), QString()};
    const QPair<QString, QString> user{QStringLiteral("UDS"), uds};
    addEvent(SoundWelcome, tr("Welcome"), QStringLiteral("welcome"), QStringLiteral(":/tunes/welcome"), 0, {});
    addEvent(SoundExit, tr("Exit"), QStringLiteral("exit"), QStringLiteral(":/tunes/poweroff"), 0, {});
    addEvent(SoundSuccess, tr("Success"), QStringLiteral("done"), QStringLiteral(":/tunes/done/chime1"), 1,
             Choices{none,
                     {tr("Chime click bell [default]"), QStringLiteral(":/tunes/done/chime1")},
                     {tr("Chime bell"), QStringLiteral(":/tunes/done/chime2")},
                     {tr("Digi blip"), QStringLiteral(":/tunes/done/digi1")},
                     {tr("Digi chime"), QStringLiteral(":/tunes/done/digi2")},
                     {tr("Wood lock"), QStringLiteral(":/tunes/done/etc")},
                     {tr("Pad glow power"), QStringLiteral(":/tunes/done/pad")},
                     user});
    addEvent(SoundWithErrors, tr("With Errors"), QStringLiteral("error"), QStringLiteral(":/tunes/error/digi"), 1,
             Choices{none,
                     {tr("Chime short"), QStringLiteral(":/tunes/error/chime")},
                     {tr("Digi error [default]"), QStringLiteral(":/tunes/error/digi")},
                     {tr("Etc drum drip"), QStringLiteral(":/tunes/error/etc")},
                     {tr("Pad short"), QStringLiteral(":/tunes/error/pad")},
                     user});
    addEvent(SoundWithWarnings, tr("With Warnings"), QStringLiteral("warning"),
             QStringLiteral(":/tunes/warning/chime1"), 1,
             Choices{none,
                     {tr("Chime dim [default]"), QStringLiteral(":/tunes/warning/chime1")},
                     {tr("Chime digi down"), QStringLiteral(":/tunes/warning/chime2")},
                     {tr("Digi blip drop"), QStringLiteral(":/tunes/warning/digi")},
                     {tr("Etc drum"), QStringLiteral(":/tunes/warning/etc")},
                     {tr("Pad glow"), QStringLiteral(":/tunes/warning/pad")},
                     user});
    addEvent(SoundFailure, tr("Failure"), QStringLiteral("failure"), QStringLiteral(":/tunes/failure/chime"), 1,
             Choices{none,
                     {tr("Chime chord [default]"), QStringLiteral(":/tunes/failure/chime")},
                     {tr("Digi pulse"), QStringLiteral(":/tunes/failure/digi1")},
                     {tr("Digi warn"), QStringLiteral(":/tunes/failure/digi2")},
                     {tr("Etc space"), QStringLiteral(":/tunes/failure/etc")},
                     {tr("Pad space"), QStringLiteral(":/tunes/failure/pad")},
                     user});
    // Has to come after the addEvent calls, which replace whole entries and would overwrite the
    // files read from the settings.
    load();
}

void SoundPlayer::addEvent(int id, const QString& title, const QString& key, const QString& file, int selectable,
                           const QList<QPair<QString, QString>>& choices)
{
    m_events.insert(id, Tune{title, key, file, selectable, choices});
}

// Repeats the paths given in the constructor, so a changed default must be changed in both places.
// An unknown id gives an empty path, which plays nothing.
QString SoundPlayer::defaultFile(int id)
{
    switch (id) {
    case SoundWelcome: return QStringLiteral(":/tunes/welcome");
    case SoundExit: return QStringLiteral(":/tunes/poweroff");
    case SoundFailure: return QStringLiteral(":/tunes/failure/chime");
    case SoundWithErrors: return QStringLiteral(":/tunes/error/digi");
    case SoundWithWarnings: return QStringLiteral(":/tunes/warning/chime1");
    case SoundSuccess: return QStringLiteral(":/tunes/done/chime1");
    default: return QString();
    }
}

void SoundPlayer::play(int event, bool force)
{
    // Posting the call to the player's own thread also keeps the table lookup below on that
    // thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, event, force] { play(event, force); }, Qt::QueuedConnection);
        return;
    }
    const auto found = m_events.constFind(event);
    if (found == m_events.constEnd())
        return;
    playFile(found->file, force);
}

void SoundPlayer::playFile(const QString& path, bool force)
{
    // The path is captured by value, since the caller's string may be gone when the queued call
    // runs.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, path, force] { playFile(path, force); }, Qt::QueuedConnection);
        return;
    }
    if (!m_tunesEnabled && !force)
        return;
    if (path.isEmpty())
        return;
    // Resource paths go straight to the output; the folder and existence checks below are for
    // files on disk.
    if (path.startsWith(QLatin1String(":/"))) {
        Platform::soundOutput().play(path);
        return;
    }
    // A relative path is resolved against moduleFolder(), not the current directory, so it does
    // not depend on where the program was started.
    QString file = path;
    if (QFileInfo(file).isRelative())
        file = QDir(moduleFolder()).absoluteFilePath(path);
    // A tune that is gone plays nothing and says nothing.
    if (QFileInfo(file).isFile())
        Platform::soundOutput().play(QFileInfo(file).absoluteFilePath());
}

void SoundPlayer::playEffect(int effect)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, effect] { playEffect(effect); }, Qt::QueuedConnection);
        return;
    }
    if (!m_effectsEnabled)
        return;
    // A number outside 0 to 3, such as -1 or 4, plays the click instead of reading past the array.
    const int index = effect >= 0 && effect < 4 ? effect : int(SoundEffectClick);
    Platform::soundOutput().play(QLatin1String(kEffects[index]));
}

void SoundPlayer::load()
{
    // During shutdown instance() can be null; the values in memory then stay as they are.
    if (SettingsXml* settings = SettingsXml::instance())
        loadXml(settings->rootChild(QStringLiteral("general")));
    // The audio libraries load at the first sound, not here: loading them
    // while the window is built holds the dynamic loader's lock, which the
    // window's own thread and plug-in loads then wait for.
}

void SoundPlayer::save()
{
    if (SettingsXml* settings = SettingsXml::instance())
        saveXml(settings->rootChild(QStringLiteral("general")), true);
}

void SoundPlayer::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement sound = element.child(QStringLiteral("sound"));
    if (sound.isNull())
        return;
    // With the attributes missing, effects are off and tunes are on.
    m_effectsEnabled = sound.readBool({QStringLiteral("effects"), false});
    m_tunesEnabled = sound.readBool({QStringLiteral("tunes"), true});
    for (const SettingsXmlElement& tune : sound.children()) {
        if (tune.isNull())
            continue;
        // A tune without an id counts as event 1. An id not in the table gets an entry with a
        // blank title, so its file is kept and written back by the next save.
        const int id = tune.readUInt16({QStringLiteral("id"), 1});
        auto found = m_events.find(id);
        if (found == m_events.end())
            found = m_events.insert(id, Tune());
        // An empty text is taken over as it is and silences the event. Events the settings do not
        // list keep their present file.
        found->file = tune.text();
    }
}

void SoundPlayer::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement sound = element.child(QStringLiteral("sound"));
    if (sound.isNull())
        return;
    sound.writeAttribute(QStringLiteral("effects"), m_effectsEnabled);
    sound.writeAttribute(QStringLiteral("tunes"), m_tunesEnabled);
    // Removes the old tune elements, which would otherwise pile up with each save; false spares
    // the two attributes just written.
    sound.clear(false);
    // Files equal to the default are written too, so once saved they take precedence over the
    // built-in ones at the next load.
    for (auto it = m_events.constBegin(); it != m_events.constEnd(); ++it) {
        const SettingsXmlElement tune = sound.appendChild(QStringLiteral("tune"));
        tune.writeAttribute(QStringLiteral("id"), it.key());
        tune.setText(it->file);
    }
    if (saveDocument)
        sound.save();
}

void SoundPlayer::resetDefaults()
{
    // Only the files of these six events go back; the two switches stay as they are, and nothing
    // is saved here.
    for (int id : {SoundWelcome, SoundExit, SoundWithWarnings, SoundWithErrors, SoundFailure, SoundSuccess})
        m_events[id].file = defaultFile(id);
}

void SoundPlayer::onSettingsChanged()
{
    load();
}
