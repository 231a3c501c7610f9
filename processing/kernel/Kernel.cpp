/*
 * Queues processing tasks by disk, expands each into records and starts them so that a disk has
 * one active record at a time. enqueue files a task under its disks or in the general queue; a
 * timer then runs onProcessDequeue, which starts waiting records, expands queued tasks and runs
 * the general queue. The end of a started record goes through processCompleted, which clears its
 * map entries, finishes the task with its last record and arms the next pass. Ended tasks are
 * deleted later from the event loop. Nested calls lock the one mutex again, so it has to be
 * recursive.
 */
#include "kernel/Kernel.h"
#include "kernel/ProgressInbox.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "GenericError.h"
#include "INodeTree.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"
#include "Kernel/CProcess.h"
#include "Kernel/cRoot.h"

#include <QCoreApplication>
#include <QTimer>

namespace Core {

namespace {

template <typename K, typename V>
void eraseValue(QHash<K, V>& hash, const V& value)
{
    // The loop goes on after a match, so a value stored under several keys loses them all. It
    // continues from what erase returns, because the erased iterator is no longer valid.
    for (auto it = hash.begin(); it != hash.end();) {
        if (it.value() == value)
            it = hash.erase(it);
        else
            ++it;
    }
}

}

// Keeps a task from deletion while a listener called from here may run an
// event loop (a question box) in which the task ends.
class TaskInUse {
public:
    // Holding is counted, so uses of one task may nest, and the destructor gives the hold back on
    // early returns too.
    TaskInUse(Kernel* kernel, ProcessingOptions* task) : m_kernel(kernel), m_task(task) { m_kernel->holdTask(m_task); }
    ~TaskInUse() { m_kernel->dropTask(m_task); }
    TaskInUse(const TaskInUse&) = delete;
    TaskInUse& operator=(const TaskInUse&) = delete;

private:
    Kernel* m_kernel;
    ProcessingOptions* m_task;
};

// ---- Node keys ----

NodeKey::NodeKey(const NodeCore* node) : m_node(node), m_life(node ? node->lifeToken() : std::weak_ptr<const void>())
{
}

// ---- Host ----

void KernelHost::stopJob(CProcess* job, int reason)
{
    if (job)
        job->Stop(reason);
}

bool KernelHost::executePowerAction(int action)
{
    Framework::INodeTree* tree = Framework::nodeTree();
    return tree && tree->executePowerAction(action);
}

void KernelHost::quit()
{
    QCoreApplication::quit();
}

void KernelHost::setSystemSuspend(bool allowed)
{
    if (auto* app = Framework::Application::instance())
        app->setSystemSuspend(allowed);
}

void KernelHost::completeCommandLineAction(quint8 result)
{
    if (m_complete)
        m_complete(result);
}

int KernelHost::finalAction() const
{
    auto* app = Framework::Application::instance();
    return app ? app->finalAction() : 0;
}

void KernelHost::setFinalAction(int action)
{
    if (auto* app = Framework::Application::instance())
        app->setFinalAction(action);
}

// ---- Life ----

Kernel::Kernel(Framework::INodeTree* tree, cRoot* kernelRoot, KernelHost* host)
    : m_host(host ? host : new KernelHost), m_ownsHost(!host), m_progressInbox(std::make_shared<ProgressInbox>()),
      m_progressTimer(new QTimer(this))
{
    // Qt can carry an argument through a queued connection between threads only if its type is
    // registered.
    qRegisterMetaType<ProgressEvent>();
    qRegisterMetaType<CreateImageEvent>();
    qRegisterMetaType<VolumeLockingEvent>();
    qRegisterMetaType<CheckImageEvent>();
    qRegisterMetaType<ResizeVolumeEvent>();
    // Tree and root may each be null; their signals are then simply not connected.
    if (tree) {
        connect(tree, &Framework::INodeTree::refreshCompleted, this, &Kernel::onRefreshComplete);
        connect(tree, &Framework::INodeTree::deviceAdded, this, &Kernel::onDeviceAdded);
        connect(tree, &Framework::INodeTree::deviceRemoved, this, &Kernel::onDeviceRemoved);
    }
    if (kernelRoot) {
        // Taken on the job's own thread, so that a slow listener never holds the job up.
        m_progressTimer->setSingleShot(true);
        connect(m_progressTimer, &QTimer::timeout, this, [this] { drainProgress(0); });
        // The wake function may be called on the job's thread, so it just posts the drain to this
        // object's own thread.
        m_progressInbox->setWake([this](quint64 mark) {
            QMetaObject::invokeMethod(this, [this, mark] { drainProgress(mark); }, Qt::QueuedConnection);
        });
        // The lambda holds a shared reference to the inbox and does not touch the kernel object,
        // so an event taken during destruction still has an inbox to go to. Without a receiver
        // object the connection has to be cut by hand in the destructor.
        const std::shared_ptr<ProgressInbox> inbox = m_progressInbox;
        m_progressConnection = connect(kernelRoot, &cRoot::kernelProgress,
                                       [inbox](const ProgressEvent& e) { inbox->take(e, CProcess::Now()); });
        // The root asks on its own thread while the job waits.
        connect(kernelRoot, &cRoot::kernelAction, this, &Kernel::onKernelAction, Qt::DirectConnection);
        connect(kernelRoot, &cRoot::kernelVolumeLocking, this, &Kernel::onKernelLockVolume);
        connect(kernelRoot, &cRoot::kernelCreateImage, this, &Kernel::onKernelCreateImage);
        connect(kernelRoot, &cRoot::kernelCheckImage, this, &Kernel::onKernelVerifyImage);
        connect(kernelRoot, &cRoot::kernelResizeVolume, this, &Kernel::onKernelResizeVolume);
    }
}

Kernel::~Kernel()
{
    // A job may still report: from here on its events wake nothing.
    disconnect(m_progressConnection);
    m_progressInbox->setWake(nullptr);
    deleteDisposed();
    // A task can sit in several disk queues at once; gathering the pointers in a set makes sure
    // each is deleted once.
    QSet<ProcessingOptions*> tasks;
    for (auto it = m_groupTags.cbegin(); it != m_groupTags.cend(); ++it)
        tasks.insert(it.key());
    for (const QList<ProcessingOptions*>& queue : qAsConst(m_diskQueues))
        for (ProcessingOptions* task : queue)
            tasks.insert(task);
    for (ProcessingOptions* task : qAsConst(m_generalQueue))
        tasks.insert(task);
    qDeleteAll(tasks);
    if (m_ownsHost)
        delete m_host;
}

NodeDevice* Kernel::diskOf(NodeCore* node)
{
    // Gives null for a null node, for a node of another class and for one without a device;
    // callers take null as having no disk.
    auto* node2 = dynamic_cast<NodeStatic*>(node);
    return node2 ? dynamic_cast<NodeDevice*>(node2->deviceNode()) : nullptr;
}

void Kernel::drainProgress(quint64 mark)
{
    ProgressEvent e;
    // Stays at -1 unless the inbox reports a wait. The timer is then set, for two intervals at the
    // longest; if it fires before the event is due, the inbox is just asked again.
    qint64 waitMs = -1;
    while (m_progressInbox->next(CProcess::Now(), mark, &e, &waitMs))
        onKernelProgress(e);
    if (waitMs >= 0)
        m_progressTimer->start(int(qMin<qint64>(waitMs, 2 * ProgressInbox::kIntervalMs)));
}

void Kernel::armDequeue()
{
    // The pass runs from the event loop and not inside the caller, which may still be walking the
    // queues or holding the mutex.
    QTimer::singleShot(m_dequeueDelay, this, &Kernel::onProcessDequeue);
}

void Kernel::onRefreshComplete()
{
    // Later refreshes return here, so initialized is emitted once.
    if (!m_notInitialized)
        return;
    m_notInitialized = false;
    emit initialized();
}

// ---- Queue ----

void Kernel::enqueue(ProcessingOptions* options)
{
    if (!options) {
        GenericError(tr("Invalid processing attributes"), 0).report(true);
        return;
    }
    // A task with a device of its own queues there alone, wherever its targets are; its records
    // are spread over the targets' disks when it is expanded.
    if (NodeDevice* disk = options->device()) {
        m_diskQueues[disk].append(options);
    } else if (options->targetCount() < 1) {
        m_generalQueue.append(options);
    } else {
        bool queued = false;
        for (int i = 0; i < options->targetCount(); ++i) {
            if (NodeDevice* disk = diskOf(options->target(unsigned(i)))) {
                // Two targets on one disk enter the task there twice: targets on disks A, A and B
                // give A two entries and B one. removeFromQueues takes out all three together.
                m_diskQueues[disk].append(options);
                queued = true;
            }
        }
        // Targets on no disk at all would otherwise sit in no queue forever.
        if (!queued)
            m_generalQueue.append(options);
    }
    emit executionChanged();
    armDequeue();
}

void Kernel::enqueueList(const QList<ProcessingOptions*>* list)
{
    if (!list)
        return;
    for (ProcessingOptions* options : *list)
        enqueue(options);
}

bool Kernel::isQueueEmpty() const
{
    // A record whose start listeners are still being asked has left the waiting lists but has not
    // started, so it has to count as queued work.
    if (!m_startingTags.isEmpty())
        return false;
    for (const QList<ProcessTag*>& list : m_waitingTags)
        if (!list.isEmpty())
            return false;
    for (const QList<ProcessingOptions*>& list : m_diskQueues)
        if (!list.isEmpty())
            return false;
    return true;
}

int Kernel::totalProgress() const
{
    QMutexLocker lock(&m_mutex);
    int sum = 0;
    int count = 0;
    for (ProcessTag* tag : m_runningTags) {
        // Records below state 2 are left out, and negative progress counts as 0: values of 50, 25
        // and -1 give 75 / 3 = 25. With no record to count the answer is -1, which differs from 0
        // percent.
        if (tag->state() >= 2) {
            sum += qMax(0, tag->progress());
            ++count;
        }
    }
    return count ? sum / count : -1;
}

quint8 Kernel::combinedResult() const
{
    // Results are bit sets and are merged: 0x01 and 0x08 give 0x09.
    quint8 result = 0;
    for (ProcessTag* tag : m_runningTags)
        result |= tag->result();
    return result;
}

ProcessTag* Kernel::runningTag(NodeDevice* disk) const
{
    return disk ? m_activeTags.value(disk) : nullptr;
}

void Kernel::removeFromQueues(ProcessingOptions* task)
{
    for (auto it = m_diskQueues.begin(); it != m_diskQueues.end(); ++it)
        it->removeAll(task);
    m_generalQueue.removeAll(task);
}

void Kernel::onProcessDequeue()
{
    QMutexLocker lock(&m_mutex);
    // Waiting records go before new expansions, so records made in this pass are started in the
    // next one, which dequeued arms.
    startWaiting();
    const bool dequeued = expandQueued();
    runGeneralQueue();
    // A record that did not start leaves its disk idle with others waiting:
    // they start in the next pass, and the tasks have not all ended yet.
    bool startable = false;
    for (auto it = m_waitingTags.cbegin(); it != m_waitingTags.cend(); ++it)
        startable = startable || (!it->isEmpty() && !m_activeTags.contains(it.key()));
    if (dequeued) {
        emit executionChanged();
        armDequeue();
    } else if (startable) {
        armDequeue();
    } else if (!isExecuting() && isQueueEmpty()) {
        endOfTasks();
    }
    // The system may go to sleep again only once nothing executes.
    m_host->setSystemSuspend(!isExecuting());
}

bool Kernel::startWaiting()
{
    bool started = false;
    // Walks a copy of the keys, since listeners and completions called below may change the map.
    const QList<NodeKey> disks = m_waitingTags.keys();
    for (const NodeKey& disk : disks) {
        if (m_activeTags.contains(disk))
            continue;
        QList<ProcessTag*>& waiting = m_waitingTags[disk];
        if (waiting.isEmpty())
            continue;
        // The reference into the map is last used here; once listeners run, the map may change and
        // the reference may no longer hold.
        ProcessTag* tag = waiting.takeFirst();
        // The disk is the record's while its listeners are asked: nothing
        // else starts on it meanwhile.
        m_activeTags.insert(disk, tag);
        if (!mayStart(tag))
            continue;
        if (CProcess* job = tag->start()) {
            m_runningTags.insert(job, tag);
            started = true;
        } else {
            // Completing the record also takes it out of m_activeTags, so the disk becomes free
            // for the next waiting one.
            processCompleted(tag, 0x10, tr("Failed to start"));
        }
    }
    return started;
}

bool Kernel::mayStart(ProcessTag* tag)
{
    TaskInUse use(this, tag->owner());
    // During the question the record is neither waiting nor running; isQueueEmpty and stopNodes
    // find it through this set.
    m_startingTags.insert(tag);
    bool cancel = false;
    emit executionStarting(tag, &cancel);
    m_startingTags.remove(tag);
    // Stopped, or its disk gone, while a listener asked the user.
    if (tag->isFinished() || !m_tagDisk.contains(tag))
        return false;
    // The record ends as a canceled one through processCompleted, which frees its disk, so the
    // caller just moves on.
    if (cancel) {
        processCompleted(tag, cancelResult(false), QString());
        return false;
    }
    return true;
}

void Kernel::holdTask(ProcessingOptions* task)
{
    if (task)
        ++m_inUse[task];
}

void Kernel::dropTask(ProcessingOptions* task)
{
    // With two holders the first call lowers the count to 1 and leaves; the second goes on.
    if (!task || --m_inUse[task] > 0)
        return;
    m_inUse.remove(task);
    // deleteDisposed puts a task in use back on its list, so another pass must be posted now or
    // the task would stay there.
    if (m_disposed.contains(task))
        QMetaObject::invokeMethod(this, &Kernel::deleteDisposed, Qt::QueuedConnection);
}

bool Kernel::expandQueued()
{
    bool dequeued = false;
    const QList<NodeKey> disks = m_diskQueues.keys();
    for (const NodeKey& queueDisk : disks) {
        // Takes at most the first task of each disk's queue in one pass. The removal below empties
        // lists but keeps the map's keys, so this reference stays good.
        QList<ProcessingOptions*>& queue = m_diskQueues[queueDisk];
        if (queue.isEmpty())
            continue;
        ProcessingOptions* task = queue.first();
        // A task with targets on several disks sits in several queues: it is
        // expanded once, at its first turn, and leaves them all.
        removeFromQueues(task);
        task->setLogText(task->title(), 0x2000);
        if (!task->owner())
            task->logState(nullptr);
        // The entry is made before there are records, because a task counts as expanded as soon as
        // its key is here.
        m_groupTags[task] = {};
        if (!(task->mask & ProcessingMask::NumberRecords)) {
            for (int i = 0; i < task->targetCount(); ++i) {
                NodeCore* target = task->target(unsigned(i));
                if (!target)
                    continue;
                // An error from one target is logged under the task and marks it 0x04; the
                // remaining targets are still tried.
                try {
                    ProcessTag* tag = task->createTag(target);
                    if (!tag)
                        continue;
                    m_groupTags[task].append(tag);
                    m_tagsByTarget.insert(target, tag);
                    tag->setLogText(tr("Enqueued %1").arg(tag->title()), 0x2000);
                    // Each record lines up on its own target's disk.
                    NodeDevice* targetDisk = diskOf(target);
                    // A target on no disk lines up under the disk whose queue is being read.
                    const NodeKey disk = targetDisk ? NodeKey(targetDisk) : queueDisk;
                    m_tagDisk.insert(tag, disk);
                    m_waitingTags[disk].append(tag);
                    dequeued = true;
                } catch (const GenericError& error) {
                    error.reportUnder(task->logEntry(), true, true);
                    task->setResult(0x04);
                }
            }
        }
        if (m_groupTags.value(task).isEmpty()) {
            // The entry has to go before failTask hands the task over for deletion, or the map
            // would keep a pointer to a deleted task.
            m_groupTags.remove(task);
            failTask(task, tr("No valid disks to process"));
        }
    }
    return dequeued;
}

void Kernel::runGeneralQueue()
{
    // These tasks start right away, without a waiting list or an active entry: they keep no disk
    // busy, and executionStarting is not emitted for them.
    while (!m_generalQueue.isEmpty()) {
        ProcessingOptions* task = m_generalQueue.takeFirst();
        task->setLogText(task->title(), 0x2000);
        if (!task->owner())
            task->logState(nullptr);
        m_groupTags[task] = {};
        ProcessTag* tag = task->createTag(nullptr);
        if (!tag) {
            m_groupTags.remove(task);
            failTask(task, tr("Invalid process token"));
            continue;
        }
        m_groupTags[task].append(tag);
        if (CProcess* job = tag->start()) {
            m_runningTags.insert(job, tag);
        } else {
            // The record goes with the task's entry; it was never put in the running map, so
            // nothing else has to be cleared.
            m_groupTags.remove(task);
            failTask(task, tr("'%1' - failed to start").arg(tag->title()));
        }
    }
}

void Kernel::failTask(ProcessingOptions* task, const QString& text)
{
    // Completed first, so that listeners of the signals below already see the result 0x10 and the
    // text.
    task->complete(0x10, text);
    emit executionOptionsComplete(task);
    emit executionChanged();
    dispose(task);
}

// ---- Records ----

void Kernel::processStarted(ProcessTag* tag, const ProgressEvent& e)
{
    QMutexLocker lock(&m_mutex);
    if (!tag || !tag->owner()) {
        ApplicationLog::log(QStringLiteral("Invalid process token"), 4, 0x8000);
        return;
    }
    ProcessingOptions* task = tag->owner();
    // A start event that arrives after the task has ended finds no entry; it is logged and
    // dropped.
    if (!m_groupTags.contains(task)) {
        ApplicationLog::log(QStringLiteral("Invalid process owner"), 4, 0x8000);
        return;
    }
    TaskInUse use(this, task);
    if (task->state() == 2) {
        // This hold is the one deleteDisposed gives back through release. It is taken before
        // listeners hear of the task, so they can add holds of their own.
        retain(task);
        emit executionOptionsStart(task);
    }
    tag->begin(e);
    emit executionStart(tag);
    // A listener may have waited in a box while the record ended.
    if (tag->isFinished())
        return;
    NodeCore* target = tag->target();
    // The other mask bits are stripped because the tests below compare for equality; a single
    // option bit left in would make both fail.
    const quint64 operation = task->mask & ProcessingMask::Operations;
    if (target && operation == 0x40) {
        // A wipe rewrites the disks behind the volume too: their nodes are read again.
        if (auto* drive = dynamic_cast<NodeDrive*>(target)) {
            NodeCoreList members;
            drive->raidMemberDevices(members);
            for (NodeCore* member : qAsConst(members))
                member->reset(true);
        }
        target->reset(true);
    } else if (target && operation == 0x1010000) {
        target->reset(true);
    }
}

void Kernel::processEnded(ProcessTag* tag, const ProgressEvent& e)
{
    // The job is over, so it leaves the map first: stopProcess asks only jobs it finds there.
    m_runningTags.remove(e.process);
    // Stop code 1 gives 0x08 and stop code 2 gives 0x40. Otherwise the record keeps its own
    // result, or gets 0x01 if it has none. A record that already carries 0x08 and ends with code 1
    // also keeps its whole result, including other bits.
    quint8 result;
    if (e.stopCode == 1 && !tag->testResult(0x08))
        result = 0x08;
    else if (e.stopCode == 2)
        result = 0x40;
    else
        result = tag->result() ? tag->result() : 0x01;
    // Taking the message yields an empty text for a record that has none stored.
    processCompleted(tag, result, m_endMessages.take(tag));
}

void Kernel::forgetTag(ProcessTag* tag)
{
    eraseValue(m_tagsByTarget, tag);
    for (auto it = m_waitingTags.begin(); it != m_waitingTags.end(); ++it)
        it->removeAll(tag);
    // This frees the disk. The running map is not touched here: processEnded and endEjected take
    // the record out of it themselves.
    eraseValue(m_activeTags, tag);
    m_tagDisk.remove(tag);
    m_endMessages.remove(tag);
}

void Kernel::processCompleted(ProcessTag* tag, const quint8& result, const QString& message)
{
    QMutexLocker lock(&m_mutex);
    if (!tag) {
        ApplicationLog::log(QStringLiteral("Invalid process token"), 4, 0x8000);
        return;
    }
    // Done before the owner is looked up, so a record whose task has already ended is still marked
    // as ended.
    tag->complete(result, message);
    ProcessingOptions* task = tag->owner();
    if (!task || !m_groupTags.contains(task)) {
        ApplicationLog::log(QStringLiteral("Invalid process owner"), 4, 0x8000);
        return;
    }
    // The entries go before listeners are told, so one that asks for the disk's running record no
    // longer gets this one.
    forgetTag(tag);
    m_groupTags[task].removeAll(tag);
    emit executionComplete(tag);
    if (m_groupTags.value(task).isEmpty())
        finishTask(task);
    armDequeue();
}

void Kernel::finishTask(ProcessingOptions* task)
{
    m_groupTags.remove(task);
    // The bit 0x40 is what processEnded gives for stop code 2; a task that carries it does not arm
    // the final action.
    if (!task->testResult(0x40))
        m_finalActionArmed = true;
    task->updateMessage(QString());
    emit executionOptionsComplete(task);
    emit executionChanged();
    dispose(task);
}

// ---- Holders ----

void Kernel::retain(IProcessState* const& object)
{
    QMutexLocker lock(&m_mutex);
    if (object)
        ++m_holders[object];
}

void Kernel::release(IProcessState*& object)
{
    // An object nobody retained is left alone, and so is the caller's pointer.
    if (!m_holders.contains(object))
        return;
    // With two holders the first call only lowers the count to 1. The second announces the object,
    // deletes it and sets the caller's pointer to null.
    if (--m_holders[object] > 0)
        return;
    m_holders.remove(object);
    emit disposingState(object);
    delete object;
    object = nullptr;
}

void Kernel::dispose(ProcessingOptions* task)
{
    // A second entry would have the task deleted twice.
    if (m_disposed.contains(task))
        return;
    m_disposed.append(task);
    // Posted and not done here, since callers further up the stack may still use the task.
    QMetaObject::invokeMethod(this, &Kernel::deleteDisposed, Qt::QueuedConnection);
}

void Kernel::deleteDisposed()
{
    // The list is copied and emptied first, because tasks in use are appended to it again inside
    // the loop.
    const QList<ProcessingOptions*> doomed = m_disposed;
    m_disposed.clear();
    for (ProcessingOptions* task : doomed) {
        if (m_inUse.contains(task)) {
            m_disposed.append(task);
            continue;
        }
        IProcessState* state = task;
        // If others still hold the task, release only lowers the count, and the last holder's
        // release deletes it.
        if (m_holders.contains(state)) {
            release(state);
        } else {
            // A task none of whose records started was never held.
            emit disposingState(state);
            delete task;
        }
    }
}

// ---- Stops ----

void Kernel::stopProcess(CProcess* const& job, bool abort)
{
    // This only asks: the record stays in the maps until the end of its job is handled.
    QMutexLocker lock(&m_mutex);
    // Only jobs still running are asked: an ended job may already be gone.
    // Stop code 2 ends a job "canceled by user", code 1 terminates it.
    if (m_runningTags.contains(job))
        m_host->stopJob(job, abort ? 0 : 1);
}

void Kernel::endWaiting(ProcessTag* tag, bool abort)
{
    // Also called for a record whose start listeners are being asked; that one has left the
    // waiting lists, and the loop finds nothing.
    for (auto it = m_waitingTags.begin(); it != m_waitingTags.end(); ++it)
        it->removeOne(tag);
    processCompleted(tag, cancelResult(abort), QString());
}

void Kernel::stopTag(ProcessTag* tag, bool abort)
{
    if (tag->isFinished())
        return;
    // A running job is asked to stop and its record ends later; a record without a job ends at
    // once. One whose job has left the running map is left alone.
    if (tag->job() && m_runningTags.contains(tag->job()))
        stopProcess(tag->job(), abort);
    else if (!tag->job())
        endWaiting(tag, abort);
}

void Kernel::stopOptions(ProcessingOptions* options, bool abort)
{
    QMutexLocker lock(&m_mutex);
    if (!options)
        return;
    if (!m_groupTags.contains(options)) {
        // Queued, not expanded yet: it leaves every queue and ends here.
        bool queued = m_generalQueue.contains(options);
        for (const QList<ProcessingOptions*>& queue : qAsConst(m_diskQueues))
            queued = queued || queue.contains(options);
        if (!queued)
            return;
        removeFromQueues(options);
        options->complete(cancelResult(abort), QString());
        if (abort)
            m_finalActionArmed = true;
        emit executionOptionsComplete(options);
        emit executionChanged();
        dispose(options);
        armDequeue();
        return;
    }
    // Ending a record changes the group, and a listener may end others, so the loop walks a copy
    // and checks that each record still belongs.
    const QVector<ProcessTag*> tags = m_groupTags.value(options);
    for (ProcessTag* tag : tags) {
        if (m_groupTags.value(options).contains(tag))
            stopTag(tag, abort);
    }
    // Ending the last record finishes the task and removes its entry; only a task still listed
    // gets a new message.
    if (m_groupTags.contains(options))
        options->updateMessage(QString());
}

void Kernel::stopNodes(const NodeCoreList& nodes, bool abort)
{
    QMutexLocker lock(&m_mutex);
    for (NodeCore* node : nodes) {
        if (!node)
            continue;
        if (node->testAny(+NodeAttr::Disk)) {
            auto* disk = dynamic_cast<NodeDevice*>(node);
            // A copy, since endWaiting edits the stored list. Waiting records and queued tasks go
            // before the active record, so its end finds none of them left to start.
            const QList<ProcessTag*> waiting = m_waitingTags.value(disk);
            for (ProcessTag* tag : waiting) {
                if (!tag->isFinished())
                    endWaiting(tag, abort);
            }
            // A queued task is ended as a whole, for its other disks as well.
            const QList<ProcessingOptions*> queued = m_diskQueues.value(disk);
            for (ProcessingOptions* task : queued) {
                if (!task->isFinished())
                    stopOptions(task, abort);
            }
            if (ProcessTag* active = m_activeTags.value(disk)) {
                if (!active->isFinished() && active->job())
                    stopProcess(active->job(), abort);
                else if (!active->isFinished() && m_startingTags.contains(active))
                    endWaiting(active, abort);
            }
            if (disk && (disk->flags() & 0x1040)) {
                NodeCoreList partitions;
                disk->collectPartitions(partitions, 0xE);
                stopNodes(partitions, abort);
            }
            continue;
        }
        // A record on the node itself comes first; the partition's set and volume are looked at
        // only when there is none.
        ProcessTag* tag = m_tagsByTarget.value(node);
        auto* partition = tag ? nullptr : dynamic_cast<NodePartition*>(node);
        if (partition) {
            // A partition of a RAID set stops the tasks on its member disks;
            // the guard keeps the members from stopping the set again.
            if ((partition->kind() & 0x204) && m_stopGuard.tryLock(0)) {
                NodeCoreList members;
                partition->raidMemberDevices(members);
                stopNodes(members, abort);
                m_stopGuard.unlock();
            }
            // Tasks on its volume run on the drive node. An image's partition
            // has the set bits too, and its volume's task must stop as well.
            if ((partition->kind() & 0x1000) && partition->driveNode())
                tag = m_tagsByTarget.value(partition->driveNode());
        }
        if (tag)
            stopTag(tag, abort);
    }
}

void Kernel::stopAll()
{
    QMutexLocker lock(&m_mutex);
    const QList<ProcessTag*> running = m_runningTags.values();
    for (ProcessTag* tag : running) {
        if (!tag->isFinished())
            stopProcess(tag->job(), false);
    }
    // A set, so that a task queued on several disks is stopped once.
    QSet<ProcessingOptions*> queued;
    for (const QList<ProcessingOptions*>& queue : qAsConst(m_diskQueues))
        for (ProcessingOptions* task : queue)
            queued.insert(task);
    for (ProcessingOptions* task : qAsConst(m_generalQueue))
        queued.insert(task);
    for (ProcessingOptions* task : queued)
        stopOptions(task, false);
    const QList<ProcessTag*> started = m_tagsByTarget.values();
    for (ProcessTag* tag : started) {
        // What is left are records without a job. The map is asked before the record is read, so
        // one forgotten earlier in the loop is not dereferenced.
        if (m_tagDisk.contains(tag) && !tag->job() && !tag->isFinished())
            endWaiting(tag, false);
    }
}

// ---- Disks that go ----

void Kernel::endEjected(ProcessTag* tag)
{
    // The job's own end is not waited for: the record leaves the running map and is completed now.
    eraseValue(m_runningTags, tag);
    ProcessingOptions* task = tag->owner();
    tag->detachTarget();
    if (task)
        task->clearDeviceInfo();
    processCompleted(tag, 0x08, tr("Disk ejected from system or become unavailable."));
}

void Kernel::onDeviceRemoved(NodeDevice* device)
{
    QMutexLocker lock(&m_mutex);
    // Taken out of the map as a whole, so completing a record does not change the list being
    // walked.
    const QList<ProcessTag*> waiting = m_waitingTags.take(device);
    for (ProcessTag* tag : waiting)
        endEjected(tag);
    const QList<ProcessingOptions*> queued = m_diskQueues.take(device);
    for (ProcessingOptions* task : queued) {
        // This disk's queue is already out of the map, so a hit means the task can still run
        // elsewhere and must not end here.
        bool elsewhere = m_generalQueue.contains(task);
        for (const QList<ProcessingOptions*>& queue : qAsConst(m_diskQueues))
            elsewhere = elsewhere || queue.contains(task);
        if (elsewhere)
            continue;
        task->clearDeviceInfo();
        task->complete(0x08, tr("Disk ejected from system or become unavailable."));
        m_finalActionArmed = true;
        emit executionOptionsComplete(task);
        emit executionChanged();
        dispose(task);
    }
    if (ProcessTag* active = m_activeTags.take(device))
        endEjected(active);
    const QList<ProcessTag*> started = m_tagsByTarget.values();
    for (ProcessTag* tag : started) {
        if (!m_tagDisk.contains(tag))
            continue;
        // Catches records tied to the disk in any other way, and those whose target node no longer
        // exists.
        if (m_tagDisk.value(tag) == device || !tag->target())
            endEjected(tag);
    }
    const QList<ProcessingOptions*> tasks = m_groupTags.keys();
    for (ProcessingOptions* task : tasks) {
        // Only tasks with this mask bit and this device as their source are concerned; their
        // records may be on other disks, which the steps above do not reach.
        if (!(task->mask & 0x4) || task->device() != device)
            continue;
        const QString text = tr("Disk clone source become unavailable.");
        const QVector<ProcessTag*> tags = m_groupTags.value(task);
        for (ProcessTag* tag : tags) {
            // A running copy would go on writing its target: its job is
            // stopped, and the record keeps the target disk busy until the
            // job's end arrives.
            if (tag->job() && m_runningTags.contains(tag->job())) {
                // The result and text are stored now because the record completes only in
                // processEnded, which picks the text up from m_endMessages.
                tag->setResult(0x08);
                m_endMessages.insert(tag, text);
                stopProcess(tag->job(), true);
            } else {
                processCompleted(tag, 0x08, text);
            }
        }
        task->clearDeviceInfo();
    }
    armDequeue();
}

bool Kernel::taskProgressInfo(ProcessTag* tag, Framework::TaskProgressInfo& info) const
{
    ProcessingOptions* options = tag ? tag->owner() : nullptr;
    // A null record or one without a task returns false and leaves info as it was.
    if (!options)
        return false;
    info.job = tag->job();
    info.target = tag->target();
    info.title = tag->title();
    info.icon = options->icon();
    info.showsProgress = options->mask & ProcessingMask::ShowProgress;
    // Ended while a listener of its start waited in a box: no longer running.
    info.finished = tag->isFinished() || !info.job || m_runningTags.value(info.job) != tag;
    return true;
}

}
