/*
 * Turns play requests into calls on a module that is loaded on demand, moving through Idle,
 * Loading, Ready, Failed and Finished. The first play starts a loader thread, which leaves its
 * result in m_resolved under m_mutex and queues onResolved; that call, on the object's thread,
 * takes ownership and plays what waited. State, queue and m_module have no lock and belong to the
 * object's thread, while m_resolved and m_error are the shared hand-over.
 */
#include "platform/SoundModuleOutput.h"

#include "platform/ProcessInfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>
#include <QThread>

#include <utility>

namespace Platform {

SoundModuleOutput::SoundModuleOutput(Resolver resolve) : m_resolve(std::move(resolve))
{
    // The object may be created on whichever thread asks first, yet queued calls must arrive on
    // the application's thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

SoundModuleOutput::~SoundModuleOutput()
{
    // Loading always ends; the thread must not outlive what it writes to.
    if (m_thread)
        m_thread->wait();
    // Picks up a module whose onResolved call was never delivered, so that it is deleted with
    // m_module.
    takeModule();
}

void SoundModuleOutput::play(const QString& path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, path] { play(path); }, Qt::QueuedConnection);
        return;
    }
    switch (m_state) {
    case State::Ready:
        m_module->play(path);
        return;
    case State::Idle:
    case State::Loading:
        if (m_waiting.size() < kMaxWaiting)
            m_waiting << path;
        start();
        return;
    case State::Failed:
    case State::Finished:
        return;
    }
}

void SoundModuleOutput::finish(int timeoutMs)
{
    if (QThread::currentThread() != thread())
        return;
    // One deadline covers both waits: of 500 ms, a load that takes 200 leaves the module 300. The
    // clamp matters because -1 would mean no time limit to QDeadlineTimer.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    const State was = m_state;
    // Set before waiting, so that an onResolved call arriving later plays nothing.
    m_state = State::Finished;
    // A tune that has not started yet would be cut by the end of the program.
    m_waiting.clear();
    if (was == State::Loading && !m_thread->wait(deadline))
        return;
    takeModule();
    if (m_module)
        m_module->finish(int(qMax<qint64>(0, deadline.remainingTime())), processInfo());
}

void SoundModuleOutput::start()
{
    // Idle is never entered again, so the module is looked for once and a failure is not retried.
    if (m_state != State::Idle)
        return;
    m_state = State::Loading;
    m_thread.reset(QThread::create([this] {
        QString error;
        ISoundModule* module = nullptr;
        try {
            module = m_resolve ? m_resolve(&error) : nullptr;
        } catch (...) {
            error = QStringLiteral("the audio module failed to start");
        }
        {
            QMutexLocker lock(&m_mutex);
            m_resolved = module;
            m_error = error;
        }
        QMetaObject::invokeMethod(this, &SoundModuleOutput::onResolved, Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("Sound module loader"));
    m_thread->start();
}

void SoundModuleOutput::takeModule()
{
    QMutexLocker lock(&m_mutex);
    if (m_resolved)
        m_module.reset(std::exchange(m_resolved, nullptr));
}

void SoundModuleOutput::onResolved()
{
    // Taken before the state check, so a module that comes after finish still has an owner.
    takeModule();
    if (m_state != State::Loading)
        return;
    if (!m_module) {
        m_state = State::Failed;
        m_waiting.clear();
        QString error;
        {
            QMutexLocker lock(&m_mutex);
            error = m_error;
        }
        qWarning("Sounds are off: %s", qPrintable(error));
        return;
    }
    m_state = State::Ready;
    const QStringList waiting = std::exchange(m_waiting, {});
    for (const QString& path : waiting)
        m_module->play(path);
}

ISoundModule* loadSoundModule(const QStringList& folders, const QString& fileName, QString* error)
{
    QString problem;
    for (const QString& folder : folders) {
        // An empty name would make QDir look in the current directory.
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(fileName);
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: what the module started may outlive any owner.
        QLibrary library(path);
        if (!library.load()) {
            // The last problem found is kept; a later folder without the file does not overwrite
            // it.
            problem = library.errorString();
            continue;
        }
        const auto entry = reinterpret_cast<SoundModuleEntry>(library.resolve(kSoundModuleEntryName));
        if (!entry) {
            problem = QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(kSoundModuleEntryName));
            continue;
        }
        if (ISoundModule* module = entry(kSoundModuleVersion))
            return module;
        problem = QStringLiteral("%1 is of another version").arg(path);
    }
    if (error)
        *error = problem.isEmpty() ? QStringLiteral("no %1 in %2").arg(fileName, folders.join(QStringLiteral(", ")))
                                   : problem;
    return nullptr;
}

}
