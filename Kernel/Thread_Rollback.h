#pragma once

// The rollback job: undoes a device's partition-table records from the newest
// down to a chosen restore point, one record per step, so that a queued task
// shows its progress and a stop ends it between two records with the disk as
// the records undone so far left it. The device is read again once at the end.

#include "CProcess.h"
#include "KernelEnums.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class CDevice;

// Not one of the kernel's own kinds: the task queue shows it under its own title.
constexpr int ProcessRollback = 16;

class Thread_Rollback : public CProcess {
public:
    // What the job did, read by its task once the job has ended.
    struct Outcome {
        QMutex mutex;
        KernelError result = KernelErrorValid;
        int detail = 0;
        QString message;
        int undone = 0;
        bool stopped = false;
    };

    // Null when the device has no partition-table writer, is in use, or the
    // index is not one of its restore points.
    static QThread* Start(CDevice* device, unsigned index, std::shared_ptr<Outcome> outcome);
    ~Thread_Rollback() override;

    // Called before each record is undone, with the count undone so far;
    // tests hold a step there. Null removes it.
    using StepHook = std::function<void(int undone)>;
    static void SetStepHook(StepHook hook);

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

private:
    Thread_Rollback(cKernelRoot* root, CDevice* device, unsigned index, std::shared_ptr<Outcome> outcome);
    void Fail(KernelError result, int detail, const QString& message);

    CDevice* m_device;
    unsigned m_index;
    std::shared_ptr<Outcome> m_outcome;
};
