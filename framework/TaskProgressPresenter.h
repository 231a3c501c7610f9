#pragma once

// Shows the progress of running tasks in the main window's title and on its
// taskbar button, and the busy state with the status bar's ball. The taskbar
// interface is made when the window is first shown.

#include "platform/TaskbarProgress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class ProcessTag;
class ProcessingOptions;
class QWidget;

namespace Framework {

class StatusBarCtrl;

// Where the task state comes from.
class ITaskProgressSource {
public:
    virtual ~ITaskProgressSource() = default;
    // Tasks run or wait in the application.
    virtual bool isExecuting() const = 0;
    // The processing kernel runs something now.
    virtual bool isKernelExecuting() const = 0;
    // The average progress of the task groups, in percent.
    virtual int totalProgress() const = 0;
    // The result bits of the running groups ORed together.
    virtual quint8 runningResults() const = 0;
    virtual QString applicationTitle() const = 0;
};

// The application and its processing kernel.
class ApplicationTaskProgressSource : public ITaskProgressSource {
public:
    bool isExecuting() const override;
    bool isKernelExecuting() const override;
    int totalProgress() const override;
    quint8 runningResults() const override;
    QString applicationTitle() const override;
};

class TaskProgressPresenter : public QObject {
    Q_OBJECT
public:
    using TaskbarFactory = std::function<std::unique_ptr<Platform::ITaskbarProgress>()>;

    // The window and status bar may be null or go away first. Without a
    // source the application is asked; without a factory the platform's
    // taskbar is made.
    TaskProgressPresenter(QWidget* window, StatusBarCtrl* statusBar, ITaskProgressSource* source = nullptr,
                          TaskbarFactory factory = TaskbarFactory(), QObject* parent = nullptr);
    ~TaskProgressPresenter() override;

    bool taskbarReady() const { return m_taskbar != nullptr; }

    static constexpr quint8 ResultWarnings = 0x02;
    static constexpr quint8 ResultErrors = 0x04;

public slots:
    void onExecutionProgress(ProcessTag* tag);
    void onExecutionComplete(ProcessTag* tag);
    void onExecutionOptionsStart(ProcessingOptions* options);
    void onExecutionOptionsComplete(ProcessingOptions* options);
    void updateTotalProgress();
    // The ball goes back to "Ready" once the kernel runs nothing; while the
    // ball says "Busy" after a task group ended, this is asked again every
    // half second, for the kernel may let go of its last job a little later.
    void settleStatus();

public:
    bool isWaitingForIdle() const { return m_idleCheck.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<StatusBarCtrl> m_statusBar;
    std::unique_ptr<ITaskProgressSource> m_ownSource;
    ITaskProgressSource& m_source;
    QTimer m_idleCheck;
    TaskbarFactory m_factory;
    std::unique_ptr<Platform::ITaskbarProgress> m_taskbar;
    bool m_shown = false;
};

}
