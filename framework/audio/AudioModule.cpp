// The audio module: plays through Qt's sound effects. The programs load it at
// run time (platform/SoundModuleOutput.h), so that the multimedia libraries
// stay out of their start.

#include "platform/ProcessInfo.h"
#include "platform/SoundModule.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QSound>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

namespace {

// Qt decodes samples on a thread of this name, as the kernel cuts it.
const QByteArray kSampleLoaderName = QByteArrayLiteral("QSampleCache::L");

// Why the last module asked for could not play; empty when it could.
QByteArray g_problem;

class QtSoundModule : public Platform::ISoundModule {
public:
    // One effect per sound, made at its first play and kept: the audio
    // device is opened once, not at every sound. Each is a child of the
    // application.
    void play(const QString& path) override
    {
        QSoundEffect*& effect = m_effects[path];
        if (!effect) {
            effect = new QSoundEffect(QCoreApplication::instance());
            effect->setSource(path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                                   : QUrl::fromLocalFile(path));
        }
        effect->play();
    }

    // Deleting an effect waits for Qt's sample loader thread to end, and the
    // loader may need this thread to get there: an effect deleted with the
    // application while the loader runs blocks the exit for good, and the
    // loader can start again after any check. Samples still loading get some
    // time to finish; then the sounds are left to the end of the process
    // instead of being deleted with the application.
    void finish(int timeoutMs, const Platform::IProcessInfo& process) override
    {
        const QDeadlineTimer deadline(qMax(0, timeoutMs));
        while (process.hasThreadNamed(kSampleLoaderName) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(2);
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        for (QSound* sound : app->findChildren<QSound*>())
            sound->setParent(nullptr);
        for (QSoundEffect* effect : app->findChildren<QSoundEffect*>())
            effect->setParent(nullptr);
        m_effects.clear();
    }

private:
    QHash<QString, QSoundEffect*> m_effects;
};

}

// Named as Platform::kSoundModuleEntryName.
// Asks the system for an output device once, before any sound: without one
// there is no module, and the host says once that sounds are off instead of
// every sound failing on its own.
extern "C" Q_DECL_EXPORT Platform::ISoundModule* toolkit_sound_module(int version)
{
    g_problem.clear();
    if (version != Platform::kSoundModuleVersion)
        return nullptr;
    if (QAudioDeviceInfo::defaultOutputDevice().isNull()) {
        g_problem = "no audio output device";
        return nullptr;
    }
    return new QtSoundModule;
}

// Named as Platform::kSoundModuleProblemName.
extern "C" Q_DECL_EXPORT const char* toolkit_sound_module_problem()
{
    return g_problem.isEmpty() ? nullptr : g_problem.constData();
}
