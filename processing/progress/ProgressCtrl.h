#pragma once

// One line of progress in a progress window: a title, a status line, a bar
// and a stop button. The stop button only marks the control; the next report
// of the followed work carries the request to it.

#include "Threads/Tag.h"

#include <QWidget>

class CProcess;
class NodeCore;
class QLabel;
class QProgressBar;
class QToolButton;
struct ProgressEvent;
struct ScanDeviceEvent;

class ProgressBaseCtrl : public QWidget {
    Q_OBJECT
public:
    enum : int { StopRequested = 3 };

    explicit ProgressBaseCtrl(QWidget* parent = nullptr);

    int state() const { return m_state; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* infoLabel() const { return m_info; }
    QToolButton* stopButton() const { return m_stop; }
    QProgressBar* progressBar() const { return m_bar; }

public slots:
    virtual void onStop();

private:
    QLabel* m_title;
    QLabel* m_info;
    QToolButton* m_stop;
    QProgressBar* m_bar;
    int m_state = 0;
};

namespace Threads {

// Follows one of the application's background work units.
class TagProgressCtrl : public ProgressBaseCtrl {
    Q_OBJECT
public:
    using ProgressBaseCtrl::ProgressBaseCtrl;

public slots:
    void onThreadProgress(const Threads::Tag& tag);
    void onThreadStaged(const Threads::Tag& tag);
};

}

// Follows one job of the storage kernel through the kernel root's events.
class KernelTagProgressCtrl : public ProgressBaseCtrl {
    Q_OBJECT
public:
    KernelTagProgressCtrl(CProcess* job, NodeCore* node, QWidget* parent = nullptr);

    CProcess* job() const { return m_job; }
    NodeCore* node() const { return m_node; }

    // 0 for an empty total, else position * 100 / total rounded half up.
    static int percent(quint64 position, quint64 total);

protected slots:
    void onKernelProgress(const ProgressEvent& e);
    void onKernelScanDevice(const ScanDeviceEvent& e);

private:
    NodeCore* m_node;
    CProcess* m_job;
};
