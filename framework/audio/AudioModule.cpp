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

class QtSoundModule : public Platform::ISoundModule {
public:
    // One effect per sound, made at its first play and kept: the audio
    // device is opened once, not at every sound. Each is a child of the
    // application.
    void play(const QString& path) override
    {
        // The output device is asked for once, at the first sound: without
        // one, that is said once and no sound is tried again.
        if (m_output == Output::Unknown) {
            m_output = QAudioDeviceInfo::defaultOutputDevice().isNull() ? Output::Missing : Output::Present;
            if (m_output == Output::Missing)
                qWarning("Sounds are off: no audio output device");
        }
        if (m_output == Output::Missing)
            return;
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
    enum class Output { Unknown, Present, Missing };
    Output m_output = Output::Unknown;
    QHash<QString, QSoundEffect*> m_effects;
};

}

// Named as Platform::kSoundModuleEntryName.
extern "C" Q_DECL_EXPORT Platform::ISoundModule* toolkit_sound_module(int version)
{
    return version == Platform::kSoundModuleVersion ? new QtSoundModule : nullptr;
}
