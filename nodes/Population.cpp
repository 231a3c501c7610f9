#include "Population.h"

#include "ApplicationLog.h"
#include "NodeCore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMultiHash>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

namespace Threads {

namespace {

QString invalidNodeText()
{
    return QCoreApplication::translate("Threads", "Invalid node context to populate");
}

// The threads of runAndWait by node.
QMutex g_waitedMutex;
QMultiHash<const NodeCore*, QThread*> g_waited;

// The nodes being populated, by the thread that populates each and how
// often it took the node.
struct Populating {
    QThread* thread;
    int depth;
};
QMutex g_populatingMutex;
QWaitCondition g_populatingEnded;
QHash<const NodeCore*, Populating> g_populating;

bool isPopulating(const NodeCore* node)
{
    QMutexLocker lock(&g_populatingMutex);
    return g_populating.contains(node);
}

// On the application's thread: the population held may be waiting for a
// blocking-queued call to this thread.
void waitDelivering(const NodeCore* node, const Tag& tag)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, node, &tag] {
        if (!isPopulating(node) || tag.isStopRequested())
            loop.quit();
    });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}

PopulationLock::PopulationLock(const NodeCore* node, const Tag& tag)
{
    if (!node)
        return;
    QThread* self = QThread::currentThread();
    const QCoreApplication* application = QCoreApplication::instance();
    const bool delivering = application && application->thread() == self;
    QMutexLocker lock(&g_populatingMutex);
    for (;;) {
        const auto held = g_populating.find(node);
        if (held == g_populating.end()) {
            g_populating.insert(node, {self, 1});
            m_node = node;
            return;
        }
        if (held->thread == self) {
            ++held->depth;
            m_node = node;
            return;
        }
        // Whoever stops this population may be waiting for its thread.
        if (tag.isStopRequested())
            return;
        if (delivering) {
            lock.unlock();
            waitDelivering(node, tag);
            lock.relock();
        } else {
            g_populatingEnded.wait(&g_populatingMutex, 20);
        }
    }
}

PopulationLock::~PopulationLock()
{
    if (!m_node)
        return;
    QMutexLocker lock(&g_populatingMutex);
    const auto held = g_populating.find(m_node);
    if (held == g_populating.end() || --held->depth > 0)
        return;
    g_populating.erase(held);
    g_populatingEnded.wakeAll();
}

NodeTag::NodeTag(NodeCore* node, bool recursive, bool fullRefresh, Tagged* owner, bool marksNode)
    : Tag(owner), m_node(node), m_recursive(recursive), m_fullRefresh(fullRefresh),
      m_marksNode(marksNode && node)
{
    if (m_marksNode)
        m_node->setAttribute(+NodeAttr::Queued, true);
}

NodeTag::NodeTag(const NodeTag& other)
    : Tag(other), depth(other.depth), m_node(other.m_node), m_recursive(other.m_recursive),
      m_fullRefresh(other.m_fullRefresh), m_marksNode(false), m_failed(other.m_failed), m_error(other.m_error)
{
}

NodeTag::~NodeTag()
{
    if (m_marksNode)
        m_node->setAttribute(NodeAttr::Queued | NodeAttr::Busy, false);
}

void NodeTag::start()
{
    if (m_marksNode) {
        m_node->setAttribute(+NodeAttr::Queued, false);
        m_node->setAttribute(+NodeAttr::Busy, true);
    }
    Tag::start();
}

void NodeTag::complete(quint8 result, const QString& message)
{
    if (m_marksNode)
        m_node->setAttribute(+NodeAttr::Busy, false);
    Tag::complete(result, message);
}

void NodeTag::beginPopulation(const QString& name, int childCount)
{
    if (depth != 0)
        return;
    resetProgress(0, childCount);
    setTitle(tr("Populating %1").arg(name));
    setLogText(title(), 0);
    notifyStaged();
}

bool NodeTag::childDone()
{
    if (depth == 0)
        step();
    else
        notifyProgress();
    return !isStopRequested();
}

bool NodeTag::failed() const
{
    QMutexLocker lock(&m_mutex);
    return m_failed;
}

GenericError NodeTag::error() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void NodeTag::fail(const GenericError& error)
{
    QMutexLocker lock(&m_mutex);
    m_failed = true;
    m_error = error;
}

NodeTagged::NodeTagged(NodeCore* node, bool fullRefresh, bool recursive, QObject* parent) : Tagged(parent)
{
    m_tags.emplace_back(node, recursive, fullRefresh, this, true);
}

NodeTagged::~NodeTagged()
{
    requestStop();
    wait();
}

void NodeTagged::requestStop()
{
    for (const NodeTag& tag : m_tags)
        tag.requestStop();
}

void NodeTagged::run()
{
    for (NodeTag& tag : m_tags) {
        const PopulationLock held(tag.node(), tag);
        tag.start();
        announce(&Tagged::started, tag);
        try {
            if (!tag.node())
                throw GenericError(invalidNodeText(), 0);
            if (held.isHeld())
                tag.node()->populate(tag);
            tag.complete(tag.isStopRequested() ? 0x40 : 0x01, QString());
        } catch (const GenericError& error) {
            tag.setError(error);
        }
        announce(&Tagged::completed, tag);
    }
}

NodeTagged* NodeTagged::createAutoDeleting(NodeCore* node, bool fullRefresh, bool recursive)
{
    auto* thread = new NodeTagged(node, fullRefresh, recursive);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

void NodeTagged::runHere(NodeTag& tag)
{
    NodeCore* node = tag.node();
    if (!node) {
        tag.fail(GenericError(invalidNodeText(), 0));
        return;
    }
    const PopulationLock held(node, tag);
    if (!held.isHeld()) {
        // Stopped while another population of the node ran.
        node->setAttribute(+NodeAttr::Queued, false);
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

void NodeTagged::waitForRunAndWait(const NodeCore* node)
{
    QEventLoop loop;
    // Asked again each time: a thread leaves the table before it is deleted.
    const auto ended = [node] {
        QMutexLocker lock(&g_waitedMutex);
        for (QThread* thread : g_waited.values(node)) {
            if (!thread->isFinished())
                return false;
        }
        return true;
    };
    if (ended())
        return;
    {
        QMutexLocker lock(&g_waitedMutex);
        for (QThread* thread : g_waited.values(node))
            QObject::connect(thread, &QThread::finished, &loop, [&loop, ended] {
                if (ended())
                    loop.quit();
            });
    }
    // A thread may have finished before it was connected to.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, ended] {
        if (ended())
            loop.quit();
    });
    poll.start(10);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool NodeTagged::runAndWait(NodeCore* node, bool recursive, bool fullRefresh)
{
    NodeTag tag(node, recursive, fullRefresh);
    if (node)
        node->setAttribute(+NodeAttr::Queued, true);
    QThread* thread = QThread::create([&tag] { runHere(tag); });
    {
        QMutexLocker lock(&g_waitedMutex);
        g_waited.insert(node, thread);
    }
    QEventLoop loop;
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // The loop takes no user input: only the population's own queued calls
    // (and timers) run meanwhile.
    if (!thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    {
        QMutexLocker lock(&g_waitedMutex);
        g_waited.remove(node, thread);
    }
    delete thread;
    if (node)
        node->setAttribute(NodeAttr::Queued | NodeAttr::Busy, false);
    if (tag.failed())
        ApplicationLog::log(tag.error().text(), 2, 0x210);
    return !tag.failed();
}

}
