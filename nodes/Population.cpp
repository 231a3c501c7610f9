#include "Population.h"

#include "ApplicationLog.h"
#include "NodeCore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace Threads {

void NodeTag::setTitle(const QString& title)
{
    QMutexLocker lock(&m_mutex);
    m_title = title;
}

QString NodeTag::title() const
{
    QMutexLocker lock(&m_mutex);
    return m_title;
}

void NodeTag::fail(const GenericError& error)
{
    QMutexLocker lock(&m_mutex);
    m_failed = true;
    m_error = error;
}

void NodeTagged::run(NodeTag& tag)
{
    NodeCore* node = tag.node();
    if (!node) {
        tag.fail(GenericError(QCoreApplication::translate("Threads", "Invalid node context to populate"), 0));
        return;
    }
    node->setAttribute(+NodeAttr::Queued, false);
    node->setAttribute(+NodeAttr::Busy, true);
    try {
        node->populate(tag);
    } catch (const GenericError& error) {
        tag.fail(error);
    }
    node->setAttribute(+NodeAttr::Busy, false);
}

bool NodeTagged::runAndWait(NodeCore* node, bool recursive, bool fullRefresh)
{
    NodeTag tag(node, recursive, fullRefresh);
    if (node)
        node->setAttribute(+NodeAttr::Queued, true);
    QThread* thread = QThread::create([&tag] { run(tag); });
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // The loop takes no user input: only the population's own queued calls
    // (and timers) run meanwhile.
    if (!thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    delete thread;
    if (node)
        node->setAttribute(+NodeAttr::Queued | NodeAttr::Busy, false);
    if (tag.failed())
        ApplicationLog::log(tag.error().text(), 2, 0x210);
    return !tag.failed();
}

}
