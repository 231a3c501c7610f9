// The ThreadSanitizer build of the tests links this file into every test
// program. Qt is not instrumented, so the sanitizer sees neither its locks nor
// the hand-over of a queued call or of a finished thread, and would report
// every access that they order as a race. The Qt functions that our code
// calls for that are defined here again: each calls Qt's own and tells the
// sanitizer what it orders. Qt's calls among its own functions stay unseen.
//
// Events: an emitted signal, a posted event and an invoked method release
// one common object, and the delivery of any event acquires it. That orders
// more than Qt does, never less.

#if defined(__SANITIZE_THREAD__)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#if __has_include(<QApplication>)
#include <QApplication>
#define TSAN_QT_WIDGETS 1
#endif

#include <algorithm>
#include <vector>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

char g_events;

// Qt's own definition of a function that this file defines again.
template <typename Function>
Function next(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found)
        qFatal("ThreadSanitizer support: Qt has no %s", symbol);
    return reinterpret_cast<Function>(found);
}

#define REAL(type, symbol) static const auto real = next<type>(symbol)

void releaseEvents() { __tsan_release(&g_events); }
void acquireEvents() { __tsan_acquire(&g_events); }

}

// ---- Locks

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(void (*)(QMutex*), "_ZN6QMutex4lockEv");
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(bool (*)(QMutex*, int), "_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    REAL(void (*)(QMutex*), "_ZN6QMutex6unlockEv");
    __tsan_release(this);
    real(this);
}

// The inline fast paths of QBasicMutex are atomic operations the sanitizer
// sees; only the slow paths are out of line.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(void (*)(QBasicMutex*), "_ZN11QBasicMutex12lockInternalEv");
    real(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    REAL(bool (*)(QBasicMutex*, int), "_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    REAL(void (*)(QBasicMutex*), "_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    real(this);
}

// A read-write lock: what a writer did is seen by whoever takes the lock
// after it, what its readers did by the next writer only; readers do not
// order one another. Readers let go into a second address inside the lock.

namespace {

// The locks this thread holds for writing: one unlock serves both kinds.
thread_local std::vector<const QReadWriteLock*> t_writing;

void* readersOf(const QReadWriteLock* lock)
{
    return const_cast<char*>(reinterpret_cast<const char*>(lock)) + 1;
}

void tookForRead(QReadWriteLock* lock) { __tsan_acquire(lock); }

void tookForWrite(QReadWriteLock* lock)
{
    t_writing.push_back(lock);
    __tsan_acquire(lock);
    __tsan_acquire(readersOf(lock));
}

}

void QReadWriteLock::lockForRead()
{
    REAL(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock11lockForReadEv");
    real(this);
    tookForRead(this);
}

bool QReadWriteLock::tryLockForRead()
{
    REAL(bool (*)(QReadWriteLock*), "_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = real(this);
    if (locked)
        tookForRead(this);
    return locked;
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    REAL(bool (*)(QReadWriteLock*, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = real(this, timeout);
    if (locked)
        tookForRead(this);
    return locked;
}

void QReadWriteLock::lockForWrite()
{
    REAL(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock12lockForWriteEv");
    real(this);
    tookForWrite(this);
}

bool QReadWriteLock::tryLockForWrite()
{
    REAL(bool (*)(QReadWriteLock*), "_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = real(this);
    if (locked)
        tookForWrite(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    REAL(bool (*)(QReadWriteLock*, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = real(this, timeout);
    if (locked)
        tookForWrite(this);
    return locked;
}

void QReadWriteLock::unlock()
{
    REAL(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock6unlockEv");
    const auto writing = std::find(t_writing.rbegin(), t_writing.rend(), this);
    if (writing != t_writing.rend()) {
        t_writing.erase(std::next(writing).base());
        __tsan_release(this);
    } else {
        __tsan_release(readersOf(this));
    }
    real(this);
}

void QSemaphore::acquire(int n)
{
    REAL(void (*)(QSemaphore*, int), "_ZN10QSemaphore7acquireEi");
    real(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    REAL(bool (*)(QSemaphore*, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = real(this, n);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    REAL(bool (*)(QSemaphore*, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = real(this, n, timeout);
    if (acquired)
        __tsan_acquire(this);
    return acquired;
}

void QSemaphore::release(int n)
{
    REAL(void (*)(QSemaphore*, int), "_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    real(this, n);
}

// The mutex is let go and taken again inside the wait.
bool QWaitCondition::wait(QMutex* mutex, QDeadlineTimer deadline)
{
    REAL(bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer), "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(mutex);
    const bool woken = real(this, mutex, deadline);
    __tsan_acquire(mutex);
    __tsan_acquire(this);
    return woken;
}

bool QWaitCondition::wait(QMutex* mutex, unsigned long time)
{
    REAL(bool (*)(QWaitCondition*, QMutex*, unsigned long), "_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(mutex);
    const bool woken = real(this, mutex, time);
    __tsan_acquire(mutex);
    __tsan_acquire(this);
    return woken;
}

void QWaitCondition::wakeOne()
{
    REAL(void (*)(QWaitCondition*), "_ZN14QWaitCondition7wakeOneEv");
    __tsan_release(this);
    real(this);
}

void QWaitCondition::wakeAll()
{
    REAL(void (*)(QWaitCondition*), "_ZN14QWaitCondition7wakeAllEv");
    __tsan_release(this);
    real(this);
}

// ---- Threads: what a thread did is seen by whoever learns that it finished.

void QThread::start(Priority priority)
{
    REAL(void (*)(QThread*, Priority), "_ZN7QThread5startENS_8PriorityE");
    static const char* const hooked = "_toolkitTsanHooked";
    if (!property(hooked).toBool()) {
        setProperty(hooked, true);
        // Emitted on the thread itself before Qt marks it finished.
        connect(this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    real(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    REAL(bool (*)(QThread*, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    REAL(bool (*)(QThread*, unsigned long), "_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::isFinished() const
{
    REAL(bool (*)(const QThread*), "_ZNK7QThread10isFinishedEv");
    const bool finished = real(this);
    if (finished)
        __tsan_acquire(const_cast<QThread*>(this));
    return finished;
}

bool QThread::isRunning() const
{
    REAL(bool (*)(const QThread*), "_ZNK7QThread9isRunningEv");
    const bool running = real(this);
    if (!running)
        __tsan_acquire(const_cast<QThread*>(this));
    return running;
}

// ---- Events

void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int localSignalIndex, void** arguments)
{
    REAL(void (*)(QObject*, const QMetaObject*, int, void**), "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    releaseEvents();
    real(sender, meta, localSignalIndex, arguments);
    // A blocking-queued slot has run when this returns.
    acquireEvents();
}

void QMetaObject::activate(QObject* sender, int signalIndex, void** arguments)
{
    REAL(void (*)(QObject*, int, void**), "_ZN11QMetaObject8activateEP7QObjectiPPv");
    releaseEvents();
    real(sender, signalIndex, arguments);
    acquireEvents();
}

void QMetaObject::activate(QObject* sender, int signalOffset, int localSignalIndex, void** arguments)
{
    REAL(void (*)(QObject*, int, int, void**), "_ZN11QMetaObject8activateEP7QObjectiiPPv");
    releaseEvents();
    real(sender, signalOffset, localSignalIndex, arguments);
    acquireEvents();
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    REAL(bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*),
            "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    releaseEvents();
    const bool invoked = real(object, slot, type, ret);
    acquireEvents();
    return invoked;
}

bool QMetaObject::invokeMethod(QObject* object, const char* member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument a0, QGenericArgument a1,
                               QGenericArgument a2, QGenericArgument a3, QGenericArgument a4, QGenericArgument a5,
                               QGenericArgument a6, QGenericArgument a7, QGenericArgument a8, QGenericArgument a9)
{
    REAL(bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                     QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                     QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument),
            "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument"
            "16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    releaseEvents();
    const bool invoked = real(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    acquireEvents();
    return invoked;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    REAL(void (*)(QObject*, QEvent*, int), "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    releaseEvents();
    real(receiver, event, priority);
}

#if defined(TSAN_QT_WIDGETS)
// Reached through the virtual table of the tests' application classes.
bool QApplication::notify(QObject* receiver, QEvent* event)
{
    REAL(bool (*)(QApplication*, QObject*, QEvent*), "_ZN12QApplication6notifyEP7QObjectP6QEvent");
    acquireEvents();
    const bool handled = real(this, receiver, event);
    releaseEvents();
    return handled;
}
#endif

#endif
