#pragma once

// The processing kernel as the frame sees it: the state of the task queue and
// the signals of its tasks. The processing library's kernel implements it and
// the program hands it to the application (Application::setProcessingKernel).
// An implementation emits these signals; it does not declare them again.

#include "NodeSelection.h"

#include <QIcon>
#include <QObject>

class CProcess;
class NodeCore;

// What the signals carry; the frame only passes them on.
class ProcessTag;
class ProcessingOptions;
Q_DECLARE_OPAQUE_POINTER(ProcessTag*)
Q_DECLARE_OPAQUE_POINTER(ProcessingOptions*)

namespace Framework {

// What a progress window shows of a task record that has started.
struct TaskProgressInfo {
    CProcess* job = nullptr;
    NodeCore* target = nullptr;
    QString title;
    QIcon icon;
    // The task's options ask for a line in the progress window.
    bool showsProgress = false;
    // The record runs no more (it ended while a listener of its start waited
    // in a box): no line is wanted for it.
    bool finished = false;
};

class IProcessingKernel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A task group runs or options wait in a queue.
    virtual bool isExecuting() const = 0;
    // Every disk queue and the general list are empty.
    virtual bool isQueueEmpty() const = 0;
    // The average progress in percent of the running and queued groups; -1 when there is none.
    virtual int totalProgress() const = 0;
    // The result bytes of the running and queued groups ORed together.
    virtual quint8 combinedResult() const = 0;

    // Stop requests of the command table and the progress controls. A queue
    // that runs nothing has nothing to stop: the defaults do nothing.
    // Stops the tasks on these nodes; abort: without asking the task.
    virtual void stopNodes(const NodeCoreList& nodes, bool abort) {}
    virtual void stopAll() {}
    // Stops the storage kernel's job that runs a task. abort false: the
    // user's stop, "canceled by user"; true: an abort for errors, "terminated".
    virtual void stopProcess(CProcess* const& job, bool abort) {}
    // Fills what a progress window shows of the record; false without one.
    virtual bool taskProgressInfo(ProcessTag* tag, TaskProgressInfo& info) const { return false; }

signals:
    // The storage kernel's first enumeration has ended.
    void initialized();
    // Sent directly before a record's job starts on its disk. A listener that
    // sets *cancel keeps the disk from the task: the record ends canceled by
    // the user and its job never runs. A listener may ask the user first; the
    // record lives until every listener has answered.
    void executionStarting(ProcessTag* tag, bool* cancel);
    void executionStart(ProcessTag* tag);
    void executionProgress(ProcessTag* tag);
    void executionComplete(ProcessTag* tag);
    void executionOptionsStart(ProcessingOptions* options);
    void executionOptionsComplete(ProcessingOptions* options);
};

}
