#pragma once

// Base of every kernel job: a thread that prepares its work, runs it step by step,
// finishes, and reports progress, elapsed and remaining time through kernelProgress.

#include "KernelEvents.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <functional>

class cKernelRoot;
class CVolume;
class CEntry;
class cScanner;
class cStorage;

class CProcess : public QThread {
public:
    CProcess(cKernelRoot* root, int processKind, cStorage* target);
    ~CProcess() override;

    virtual void SetTarget(cStorage* target);
    virtual quint64 Prepare(int* unit) = 0;
    virtual bool Step(quint64 position, quint64* advance) = 0;
    virtual void Finish() = 0;

    void Stop(int reason);
    bool IsStopped();
    int GetStopCode();
    bool Advance(quint64 extra);
    void AdjustTimeEstimate(quint64 factor);
    void LockGroup(bool lock);
    void SetPaused(bool paused) { m_paused = paused; }
    bool IsPaused() const { return m_paused; }

    cKernelRoot* GetRoot() const { return m_root; }
    const ProgressEvent& GetProgress() const { return m_progress; }

    // Job event senders.
    int SendActionEvent(int code, cStorage* object, quint64 position, int count, const QString& text, int error,
                        bool notice, int allowed);
    QString RequestString(int kind, const QString& text);
    // The name as the listener left it; empty skips the item.
    QString SendRecoverEntryEvent(CEntry* entry, const QString& folder, const QString& name);
    void SendVolumeLockingEvent(CVolume* volume, int state, const QString& text);
    void SendCreateImageEvent(const CreateImageEvent& event);
    void SendCheckImageEvent(const CheckImageEvent& event);
    void SendScanVolumeEvent(const ScanVolumeEvent& event);
    void SendScanDeviceEvent(cScanner* scanner, quint64 position, CVolume* volume, int typeIndex, quint64 size,
                             const QString& name, const QDateTime& created, int detail, CEntry* entry = nullptr);
    void SendResizeVolumeEvent(cStorage* object, int phase);

    // The clock the job reads, in ms since the epoch; tests replace it.
    using Clock = std::function<qint64()>;
    static void SetClock(Clock clock);
    static qint64 Now();

protected:
    void run() override;
    // For a job that continues earlier work: the position the steps start
    // from (set in Prepare), and time of an earlier run counted as elapsed.
    void SetStartPosition(quint64 position) { m_progress.position = position; }
    // Called from a step: the active-time base moves back too, so that the
    // estimate measures the earlier work against the earlier time.
    void AddEarlierTime(qint64 ms)
    {
        m_timeBase -= ms;
        m_loopStart -= ms;
    }

private:
    template <typename F> void Deliver(F&& deliver);
    template <typename F> void CallOnRootThread(F&& call);
    void EmitProgress();
    void RunSteps();

    cKernelRoot* m_root;
    ProgressEvent m_progress;
    qint64 m_timeBase = 0;
    qint64 m_loopStart = 0;
    QMutex m_mutex;
    qint64 m_blockedMs = 0;
    qint64 m_estimateCorrection = 0;
    qint64 m_lastEventTime = 0;
    quint16 m_lastStep = 0xFFFF;
    std::atomic<bool> m_paused{false};

    struct Group {
        CProcess* parent = nullptr;
        void* reserved = nullptr;
        QMutex mutex;
        QMutex groupMutex;
        QList<void*> list;
        QList<CProcess*> children;
        quint64 value = 0;
        quint8 flag = 0;
        QList<void*> more;
    } m_group;
};
