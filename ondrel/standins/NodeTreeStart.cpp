/*
 * Creates the storage kernel's root, starts its first enumeration and tells the program when that
 * is over. Two paths lead to finish(), the queued end event and a 10 ms poll; whichever comes
 * first sends the signals, once. They start from the event loop, so objects connected right after
 * construction still hear them.
 */
#include "standins/NodeTreeStart.h"

#include "ApplicationLog.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "standins/NodeModel.h"
#include "standins/Processing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace {
// Bounded: a hung enumeration still lets the window show after this long.
constexpr int kPollMs = 10;
// 60000 / 10 gives 6000 ticks, about a minute.
constexpr int kMaxPollTicks = 60000 / kPollMs;
}

NodeTreeStart::NodeTreeStart(Core::Kernel* kernel, QObject* parent) : QObject(parent), m_kernel(kernel)
{
    if (qEnvironmentVariableIsSet("ONDREL_NO_DEVICES")) {
        static Platform::FakeStorageEnumerator empty;
        Platform::SetStorageEnumerator(&empty);
    }
    m_root = CreateRoot();
    NodeRoot::instance()->setKernelRoot(m_root != nullptr);
    // The end of the enumeration is announced; polling only guards against an
    // announcement that never comes.
    if (m_root)
        connect(m_root, &cRoot::kernelStorage, this, [this](const StorageEvent& event) {
            // An end event that arrives before refreshStarted was sent is left to poll(), so the
            // completion never precedes the start.
            if (event.kind == RefreshFinished && event.object == nullptr && m_announced)
                finish();
        }, Qt::QueuedConnection);
    m_started = m_root && m_root->StartInit(true, true, true, true, true, true, true, false);
    QTimer::singleShot(0, this, [this] {
        m_announced = true;
        emit NodeRoot::instance()->refreshStarted(true);
        poll();
    });
}

NodeTreeStart::~NodeTreeStart()
{
    endKernelRoot();
}

void NodeTreeStart::endKernelRoot(int timeoutMs)
{
    if (!m_root)
        return;
    cRoot* root = m_root;
    // Cleared first, so a second call returns at once and a late poll() leaves the root alone.
    m_root = nullptr;
    NodeRoot::instance()->setKernelRoot(false);
    const QDeadlineTimer deadline(timeoutMs);
    while (!DeleteRootIfIdle(root)) {
        if (deadline.hasExpired()) {
            ApplicationLog::log(QCoreApplication::translate("NodeRoot", "The storage kernel is still busy and is "
                                                                        "left running"),
                                2, 0x210);
            return;
        }
        QCoreApplication::sendPostedEvents(root, QEvent::MetaCall);
        QThread::msleep(kPollMs);
    }
}

QString NodeTreeStart::kernelVersion() const
{
    return m_root ? GetKernelVersion() : QCoreApplication::translate("NodeRoot", "Undefined");
}

void NodeTreeStart::poll()
{
    if (m_finished)
        return;
    if (m_started && m_root && !m_root->IsInitFinished() && ++m_ticks < kMaxPollTicks) {
        QTimer::singleShot(kPollMs, this, &NodeTreeStart::poll);
        return;
    }
    finish();
}

void NodeTreeStart::finish()
{
    if (m_finished)
        return;
    // Set before the signals, so a handler that runs the event loop cannot bring them out twice.
    m_finished = true;
    emit NodeRoot::instance()->refreshCompleted();
    if (m_kernel)
        emit m_kernel->initialized();
}
