#pragma once

// The processing kernel: turns tasks into storage-kernel jobs. Tasks are
// queued per disk; a single-shot timer 1000 ms after each change expands the
// first task of every disk queue into one record per target and starts one
// waiting record on every idle disk, so disks run side by side, one record
// each. The jobs' events move the records; when a task's last record ends the
// task completes, and when nothing runs or waits the end-of-tasks step runs.
// Everything here runs on the user-interface thread; the jobs' progress events
// come through an inbox that their threads fill without waiting for it.

#include "IProcessingKernel.h"
#include "Kernel/KernelEvents.h"
#include "NodeSelection.h"
#include "texts/OperationTexts.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>

class CProcess;
class IProcessState;
class QTimer;
class Message;
class NodeCore;
class NodeDevice;
class ProcessTag;
class ProcessingOptions;
class cRoot;
class IProcessResult;

namespace Framework {
class INodeTree;
}

namespace Core {

class ProgressInbox;

// A node as a table key: its address together with its life token. A node
// that a reload deleted and a new node at the same address are different
// keys, and a key outlives its node without standing for another.
class NodeKey {
public:
    NodeKey(const NodeCore* node = nullptr);
    // The node while it lives; null once it is gone.
    NodeCore* node() const { return m_life.expired() ? nullptr : const_cast<NodeCore*>(m_node); }
    bool operator==(const NodeKey& other) const
    {
        return m_node == other.m_node && !m_life.owner_before(other.m_life) && !other.m_life.owner_before(m_life);
    }
    bool operator!=(const NodeKey& other) const { return !(*this == other); }
    friend uint qHash(const NodeKey& key, uint seed = 0) { return ::qHash(key.m_node, seed); }

private:
    const NodeCore* m_node = nullptr;
    std::weak_ptr<const void> m_life;
};

// What the kernel does to the world around it; tests replace it.
class KernelHost {
public:
    virtual ~KernelHost() = default;
    // Ends a job with stop code reason + 1.
    virtual void stopJob(CProcess* job, int reason);
    // 2 hibernates; true when the system took the request.
    virtual bool executePowerAction(int action);
    // Leaves the event loop; the application runs the final action at exit.
    virtual void quit();
    virtual void setSystemSuspend(bool allowed);
    // The command-line action whose completion picks the final action; may be null.
    virtual IProcessResult* commandLineAction() { return m_action; }
    // Completes it; it records the final action of the run.
    virtual void completeCommandLineAction(quint8 result);
    virtual int finalAction() const;
    virtual void setFinalAction(int action);
    void setCommandLineAction(IProcessResult* action, std::function<void(quint8)> complete)
    {
        m_action = action;
        m_complete = std::move(complete);
    }

private:
    IProcessResult* m_action = nullptr;
    std::function<void(quint8)> m_complete;
};

class Kernel : public Framework::IProcessingKernel, public OperationTexts {
    Q_OBJECT
public:
    // Follows the node tree and the storage kernel's root when given.
    Kernel(Framework::INodeTree* tree, cRoot* kernelRoot, KernelHost* host = nullptr);
    ~Kernel() override;

    // The kernel owns the task from here on; null is reported, not queued.
    virtual void enqueue(ProcessingOptions* options);
    virtual void enqueueList(const QList<ProcessingOptions*>* list);
    // The user's stop: every record ends "canceled by user".
    void stopAll() override;
    // abort false: the user's cancel (0x40); true: an abort for errors (0x08).
    virtual void stopOptions(ProcessingOptions* options, bool abort);
    void stopNodes(const NodeCoreList& nodes, bool abort) override;
    void stopProcess(CProcess* const& job, bool abort) override;
    // The record's job, target, title, its task's icon and whether the task asks for a progress line.
    bool taskProgressInfo(ProcessTag* tag, Framework::TaskProgressInfo& info) const override;
    // Holders of a task; the last release deletes it.
    virtual void retain(IProcessState* const& object);
    virtual void release(IProcessState*& object);
    virtual ProcessTag* runningTag(NodeDevice* disk) const;

    bool isExecuting() const override { return !m_runningTags.isEmpty(); }
    bool isQueueEmpty() const override;
    int totalProgress() const override;
    quint8 combinedResult() const override;

    virtual void processStarted(ProcessTag* tag, const ProgressEvent& e);
    virtual void processCompleted(ProcessTag* tag, const quint8& result, const QString& message);
    virtual void processEnded(ProcessTag* tag, const ProgressEvent& e);

    KernelHost& host() { return *m_host; }
    // The dequeue delay; tests shorten it.
    void setDequeueDelay(int ms) { m_dequeueDelay = ms; }
    bool isFinalActionArmed() const { return m_finalActionArmed; }
    // The disk a node lies on; null when it is on none.
    static NodeDevice* diskOf(NodeCore* node);

signals:
    void executionChanged();
    void disposingState(IProcessState* state);

public slots:
    virtual void onRefreshStart(bool isFullRefresh) {}
    virtual void onRefreshComplete();
    virtual void onDeviceAdded(NodeDevice*) {}
    virtual void onDeviceRemoved(NodeDevice* device);
    virtual void onKernelProgress(const ProgressEvent& e);
    virtual void onKernelAction(ActionEvent& e);
    virtual void onKernelLockVolume(const VolumeLockingEvent& e);
    virtual void onKernelCreateImage(const CreateImageEvent& e);
    virtual void onKernelVerifyImage(const CheckImageEvent& e);
    virtual void onKernelResizeVolume(const ResizeVolumeEvent& e);
    virtual void onProcessDequeue();

private:
    // Hands the jobs' progress events on to onKernelProgress as they fall due;
    // mark is the inbox's, 0 from the timer.
    void drainProgress(quint64 mark);
    void armDequeue();
    bool startWaiting();
    bool expandQueued();
    void runGeneralQueue();
    void endOfTasks();
    // Asks the listeners before the record's job starts; false when the
    // record ended meanwhile or a listener canceled it.
    bool mayStart(ProcessTag* tag);
    // A caller up the stack still uses the task: it is not deleted before
    // the last use ends.
    void holdTask(ProcessingOptions* task);
    void dropTask(ProcessingOptions* task);
    friend class TaskInUse;
    void failTask(ProcessingOptions* task, const QString& text);
    void finishTask(ProcessingOptions* task);
    void removeFromQueues(ProcessingOptions* task);
    void endWaiting(ProcessTag* tag, bool abort);
    void stopTag(ProcessTag* tag, bool abort);
    void endEjected(ProcessTag* tag);
    void forgetTag(ProcessTag* tag);
    void countError(ProcessTag* tag, int code);
    void applyErrorLimit(ProcessTag* tag);
    int askQuestion(ActionEvent& e, const QString& text, int icon);
    void dispose(ProcessingOptions* task);
    void deleteDisposed();
    static quint8 cancelResult(bool abort) { return abort ? 0x08 : 0x40; }

    mutable QRecursiveMutex m_mutex;
    QMutex m_stopGuard;
    bool m_notInitialized = true;
    bool m_finalActionArmed = false;
    int m_dequeueDelay = 1000;
    KernelHost* m_host;
    bool m_ownsHost;
    QHash<CProcess*, ProcessTag*> m_runningTags;
    QList<ProcessingOptions*> m_generalQueue;
    // Nodes are keyed with their life token: a node may be gone while its
    // entries are still here, and another may take its address.
    QHash<NodeKey, QList<ProcessingOptions*>> m_diskQueues;
    QHash<NodeKey, QList<ProcessTag*>> m_waitingTags;
    QHash<NodeKey, ProcessTag*> m_activeTags;
    // The disk each record is lined up on: every table of a record uses it.
    QHash<ProcessTag*, NodeKey> m_tagDisk;
    QHash<ProcessingOptions*, QVector<ProcessTag*>> m_groupTags;
    QHash<NodeKey, ProcessTag*> m_tagsByTarget;
    // Running records whose job the kernel stopped for a reason of its own:
    // they end with this message when the job's end arrives.
    QHash<ProcessTag*, QString> m_endMessages;
    QHash<IProcessState*, int> m_holders;
    // Completed tasks wait here for the event loop: a task may complete while
    // a caller up the stack still walks its records.
    QList<ProcessingOptions*> m_disposed;
    QHash<ProcessingOptions*, int> m_inUse;
    // Records whose listeners are being asked whether they may start.
    QSet<ProcessTag*> m_startingTags;
    // The jobs' threads reach it while this kernel may be going.
    std::shared_ptr<ProgressInbox> m_progressInbox;
    QMetaObject::Connection m_progressConnection;
    QTimer* m_progressTimer = nullptr;
};

}
