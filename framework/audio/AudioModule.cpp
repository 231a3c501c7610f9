// The audio module: plays through Qt's sound effects. The programs load it at
// run time (platform/SoundModuleOutput.h), so that the multimedia libraries
// stay out of their start.

#include "platform/SoundModule.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSound>
#include <QSoundEffect>
#include <QThread>

namespace {

// Qt decodes samples on a thread of this name, as the kernel cuts it.
const QByteArray kSampleLoaderName = QByteArrayLiteral("QSampleCache::L");

// True while Qt's sample loader may be at work; unknown counts as at work.
bool sampleLoaderRunning()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return true;
    for (const QString& id : ids) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(kSampleLoaderName))
            return true;
    }
    return false;
}

bool anyLoading()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    for (const QSoundEffect* effect : app->findChildren<QSoundEffect*>()) {
        if (effect->status() == QSoundEffect::Loading)
            return true;
    }
    return false;
}

class QtSoundModule : public Platform::ISoundModule {
public:
    // QSound takes resource paths (":/...") as they are; each sound is a
    // child of the application.
    void play(const QString& path) override { QSound::play(path); }

    // A sample still loading when the application is deleted blocks its
    // destructor for good: the loader needs this thread. Once the samples are
    // in, an effect that stays loading only waits for an audio server that may
    // never come, which is no reason to hold the exit.
    void finish(int timeoutMs) override
    {
        const QDeadlineTimer deadline(qMax(0, timeoutMs));
        while (anyLoading() && sampleLoaderRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(2);
        }
    }
};

}

// Named as Platform::kSoundModuleEntryName.
extern "C" Q_DECL_EXPORT Platform::ISoundModule* toolkit_sound_module(int version)
{
    return version == Platform::kSoundModuleVersion ? new QtSoundModule : nullptr;
}
