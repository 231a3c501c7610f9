#pragma once

// The processing kernel as the frame sees it: the state of the task queue and
// the signals of its tasks. The processing library's kernel implements it and
// the program hands it to the application (Application::setProcessingKernel).
// An implementation emits these signals; it does not declare them again.

#include <QObject>

// What the signals carry; the frame only passes them on.
class ProcessTag;
class ProcessingOptions;
Q_DECLARE_OPAQUE_POINTER(ProcessTag*)
Q_DECLARE_OPAQUE_POINTER(ProcessingOptions*)

namespace Framework {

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

signals:
    // The storage kernel's first enumeration has ended.
    void initialized();
    void executionStart(ProcessTag* tag);
    void executionProgress(ProcessTag* tag);
    void executionComplete(ProcessTag* tag);
    void executionOptionsStart(ProcessingOptions* options);
    void executionOptionsComplete(ProcessingOptions* options);
};

}
