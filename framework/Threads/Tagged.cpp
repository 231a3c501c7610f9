#include "Threads/Tagged.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTime>

#include <memory>
#include <mutex>

namespace Threads {

namespace {

QMutex g_registryMutex;
QSet<Tagged*> g_registry;

void joinAllAtExit()
{
    Tagged::stopAndJoinAll();
}

void installExitHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Threads::Tag>("Threads::Tag");
        qRegisterMetaType<Threads::Tag>("ThreadsTag");
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, joinAllAtExit);
        // Also when the application object goes without an event loop's end.
        qAddPostRoutine(joinAllAtExit);
    });
}

}

Tagged::Tagged(QObject* parent) : QThread(parent)
{
    installExitHooks();
    QMutexLocker lock(&g_registryMutex);
    g_registry.insert(this);
}

Tagged::~Tagged()
{
    {
        QMutexLocker lock(&g_registryMutex);
        g_registry.remove(this);
    }
    // Subclasses have stopped their tags in their own destructors; this only
    // makes sure that no thread outlives its object.
    wait();
}

void Tagged::announce(void (Tagged::*signal)(const Threads::Tag&), const Tag& tag)
{
    std::shared_ptr<const Tag> snapshot(tag.clone());
    QMetaObject::invokeMethod(
        this, [this, signal, snapshot] { emit(this->*signal)(*snapshot); }, Qt::QueuedConnection);
}

void Tagged::tagStaged(Tag* tag)
{
    announce(&Tagged::staged, *tag);
}

void Tagged::tagProgress(Tag* tag)
{
    if (m_progressPending.exchange(true))
        return;
    std::shared_ptr<const Tag> snapshot(tag->clone());
    QMetaObject::invokeMethod(
        this,
        [this, snapshot] {
            m_progressPending = false;
            emit progress(*snapshot);
        },
        Qt::QueuedConnection);
}

void Tagged::join()
{
    if (QThread::currentThread() == this)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && !QCoreApplication::closingDown() && QThread::currentThread() == app->thread() && !isFinished()) {
        // A thread that deletes itself when finished may go while the loop runs.
        QPointer<Tagged> self(this);
        QEventLoop loop;
        connect(this, &QThread::finished, &loop, &QEventLoop::quit);
        if (isRunning())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!self)
            return;
    }
    wait();
}

void Tagged::stopAndJoinAll()
{
    QList<QPointer<Tagged>> threads;
    {
        QMutexLocker lock(&g_registryMutex);
        for (Tagged* thread : qAsConst(g_registry))
            threads.append(thread);
    }
    for (const QPointer<Tagged>& thread : threads) {
        if (thread)
            thread->requestStop();
    }
    for (const QPointer<Tagged>& thread : threads) {
        if (thread)
            thread->join();
    }
}

QString formatElapsedTime(const QTime& time)
{
    const QString hours = time.hour() >= 1 ? QStringLiteral("%1 hours").arg(time.hour()) : QString();
    const QString minutes = time.minute() >= 1 ? QStringLiteral("%1 min").arg(time.minute()) : QString();
    const QString seconds = time.second() >= 1 ? QStringLiteral("%1 sec").arg(time.second()) : QString();
    return hours + minutes + seconds;
}

}
