#pragma once

// A small frameless window with one progress line for every piece of
// background work handed to it: node populations, kernel scans and tasks that
// ask for it. It starts the populations and scans itself, keeps the nodes'
// Queued, Busy and Scanned marks around kernel scans, offers Stop or Stop All,
// announces every node whose work has ended and closes when nothing is left.

#include "GenericDlg.h"
#include "Threads/Tag.h"

#include <QHash>

class CProcess;
class NodeCore;
class ProcessTag;
class ProgressBaseCtrl;
class QLabel;
class QScrollArea;
class QThread;
class QVBoxLayout;
struct ProgressEvent;

class ProgressSimpleDlg : public GenericDlg {
    Q_OBJECT
public:
    explicit ProgressSimpleDlg(QWidget* parent = nullptr);

    QString helpKey() const override { return QString(); }
    bool isComplete() const override { return true; }

    // Populates the node on a worker thread; null without a node.
    QThread* startPopulate(NodeCore* node, bool forced, bool unstoppable);
    // Scans a partition's device area with its scanner node.
    void startScanDevice(NodeCore* partition);
    // Scans a drive's volume; the job, or null when none was started.
    QThread* startScanVolume(NodeCore* drive, bool forced, bool unstoppable);

    // The controls, newest first.
    QList<ProgressBaseCtrl*> controls() const;
    QScrollArea* scrollArea() const { return m_scroll; }

    // Stop: asks every control to stop; closes only when there is none.
    void accept() override;
    void updateLayout();

signals:
    void nodeProcessed(NodeCore* node);

public slots:
    // A task's record started and ended, as the task queue announces them:
    // its line comes and goes with these, in the queue's own order.
    void onExecutionStart(ProcessTag* tag);
    void onExecutionComplete(ProcessTag* tag);

protected slots:
    void onKernelProgress(const ProgressEvent& e);
    void onThreadStarted(const Threads::Tag& tag);
    void onThreadCompleted(const Threads::Tag& tag);

private:
    void insertControl(const void* key, ProgressBaseCtrl* control);
    void removeControl(const void* key);
    void showStopButton(bool show);
    void followJob(CProcess* job, NodeCore* node);
    // The end of a job this window follows; processKind 0 when not known.
    void endJob(CProcess* job, int processKind);

    QLabel* m_icon;
    QScrollArea* m_scroll;
    QVBoxLayout* m_progressLayout;
    QHash<CProcess*, NodeCore*> m_nodesByJob;
    // The job of each task record whose line this window shows.
    QHash<ProcessTag*, CProcess*> m_jobsByTag;
    QHash<const void*, ProgressBaseCtrl*> m_controls;
    // The node each population thread fills, for the end of its work.
    QHash<const void*, NodeCore*> m_populations;
};
