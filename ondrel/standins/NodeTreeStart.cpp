#include "standins/NodeTreeStart.h"

#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "standins/NodeModel.h"
#include "standins/Processing.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// Bounded: a hung enumeration still lets the window show after this long.
constexpr int kPollMs = 10;
constexpr int kMaxPollTicks = 60000 / kPollMs;
}

NodeTreeStart::NodeTreeStart(Core::Kernel* kernel, QObject* parent) : QObject(parent), m_kernel(kernel)
{
    if (qEnvironmentVariableIsSet("ONDREL_NO_DEVICES")) {
        static Platform::FakeStorageEnumerator empty;
        Platform::SetStorageEnumerator(&empty);
    }
    m_root = CreateRoot();
    // The end of the enumeration is announced; polling only guards against an
    // announcement that never comes.
    if (m_root)
        connect(m_root, &cRoot::kernelStorage, this, [this](const StorageEvent& event) {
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
    // The root waits for its enumeration job in its destructor.
    delete m_root;
}

QString NodeTreeStart::kernelVersion() const
{
    return m_root ? GetKernelVersion() : QCoreApplication::translate("NodeRoot", "Undefined");
}

void NodeTreeStart::poll()
{
    if (m_finished)
        return;
    if (m_started && !m_root->IsInitFinished() && ++m_ticks < kMaxPollTicks) {
        QTimer::singleShot(kPollMs, this, &NodeTreeStart::poll);
        return;
    }
    finish();
}

void NodeTreeStart::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit NodeRoot::instance()->refreshCompleted();
    if (m_kernel)
        emit m_kernel->initialized();
}
