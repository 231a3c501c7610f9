#pragma once

// One task's work on one target disk: the record that the processing kernel
// starts, follows and ends. It marks its target node queued and busy while it
// lives, writes its results into its entries, the target's task values and
// the log, and expands the task's name patterns with the target's properties.
// The target is held by a guard: a reload that replaces the node leaves the
// record without target instead of with a dangling pointer.

#include "NodeCore.h"
#include "filters/PerformanceFilter.h"
#include "filters/SmartFilter.h"
#include "state/ProcessState.h"

#include <QCoreApplication>

class CProcess;
class ProcessingOptions;
class cStorage;
struct ProgressEvent;

class ProcessTag : public IProcessState, public IProperty {
    Q_DECLARE_TR_FUNCTIONS(ProcessTag)
public:
    ProcessTag(ProcessingOptions* owner, int processKind, NodeCore* target, bool finished = false);
    ~ProcessTag() override;

    void complete(quint8 result, const QString& message) override;
    int progress() const override { return m_progress; }
    QDateTime startTime() const override { return m_startTime; }
    int elapsedSeconds() const override;
    int state() const override;
    QString expandNameTags(const QString& pattern, bool ownerDone) const override;
    bool isFinished() const override { return m_finished; }
    virtual QString entryTextById(int id) const;
    virtual QString entryTextByKey(const QString& key) const;
    virtual void setEntryById(int id, const QString& text);
    // Starts the kernel job; null when none started. The kernel keeps the
    // running record under the returned job.
    virtual CProcess* start() { return nullptr; }

    // IPublisher, IProperty
    void publishPainter(DrawCaret& caret) const override;
    void publishXml(XmlWriter& writer) const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;

    void begin(const ProgressEvent& event);
    bool isRunning() const;
    void detachTarget();
    cStorage* storageObject() const;
    static QString pathWithoutSuffix(const QString& path);

    NodeCore* target() const { return m_target.get(); }
    ProcessingOptions* owner() const { return m_owner; }
    void forgetOwner() { m_owner = nullptr; }
    int processKind() const { return m_processKind; }
    CProcess* job() const { return m_job; }
    void setProgress(int percent) { m_progress = percent; }
    int remaining() const { return m_remaining; }
    void setRemaining(int seconds) { m_remaining = seconds; }
    int targetAttributes() const { return m_targetAttributes; }
    const CachedEntries& targetEntries() const { return m_targetEntries; }

    // Error bookkeeping of the kernel's event handling.
    QString errorText;
    quint8 errorCount = 0;
    quint8 limitErrorCount = 0;
    int lastErrorCode = 0;
    int lastErrorCode2 = 0;
    bool sameErrorCode = true;
    bool sameErrorCode2 = true;
    PerformanceFilter performanceFilter;
    SmartFilter smartFilter;

protected:
    CProcess* m_job = nullptr;

private:
    void markTarget(quint32 clear, quint32 set);
    void writeTaskValues();
    void logResults();

    bool m_finished;
    int m_progress = -1;
    QDateTime m_startTime;
    int m_elapsed = 0;
    int m_remaining = 0;
    int m_processKind;
    NodeGuard<NodeCore> m_target;
    ProcessingOptions* m_owner;
    int m_targetAttributes = 0;
    CachedEntries m_targetEntries;
};
