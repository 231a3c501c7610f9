/*
 * Turns task notifications into three visible signs: the window title, the taskbar button and the
 * status bar's ball. Each execution slot ends in updateTotalProgress, which asks the source afresh
 * rather than taking figures from the slot's argument. The ball follows its own path: the start of
 * a task group sets it busy, and settleStatus alone sets it back, polling with the idle timer
 * while the kernel still runs.
 */
#include "TaskProgressPresenter.h"

#include "Application.h"
#include "IProcessingKernel.h"
#include "StatusBarCtrl.h"
#include "platform/TaskbarProgressLinux.h"

#include <QEvent>
#include <QWidget>

namespace Framework {

namespace {

constexpr int StatusReady = 5;
constexpr int StatusBusy = 6;

}

bool ApplicationTaskProgressSource::isExecuting() const
{
    Application* app = Application::instance();
    return app && app->isExecuting();
}

bool ApplicationTaskProgressSource::isKernelExecuting() const
{
    Application* app = Application::instance();
    return app && app->processingKernel() && app->processingKernel()->isExecuting();
}

int ApplicationTaskProgressSource::totalProgress() const
{
    Application* app = Application::instance();
    return app && app->processingKernel() ? app->processingKernel()->totalProgress() : 0;
}

quint8 ApplicationTaskProgressSource::runningResults() const
{
    Application* app = Application::instance();
    return app && app->processingKernel() ? app->processingKernel()->combinedResult() : 0;
}

QString ApplicationTaskProgressSource::applicationTitle() const
{
    Application* app = Application::instance();
    return app ? app->applicationTitle() : QString();
}

// A source passed in is only referenced, so it must outlive the presenter; the built-in one is
// owned. m_source can bind to *m_ownSource because m_ownSource is declared, and so initialised,
// first.
TaskProgressPresenter::TaskProgressPresenter(QWidget* window, StatusBarCtrl* statusBar, ITaskProgressSource* source,
                                             TaskbarFactory factory, QObject* parent)
    : QObject(parent),
      m_window(window),
      m_statusBar(statusBar),
      m_ownSource(source ? nullptr : new ApplicationTaskProgressSource),
      m_source(source ? *source : *m_ownSource),
      m_factory(factory ? std::move(factory)
                        : TaskbarFactory([] { return std::make_unique<Platform::LinuxTaskbarProgress>(); }))
{
    if (window)
        window->installEventFilter(this);
    m_idleCheck.setInterval(500);
    connect(&m_idleCheck, &QTimer::timeout, this, &TaskProgressPresenter::settleStatus);
}

TaskProgressPresenter::~TaskProgressPresenter()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

bool TaskProgressPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show && !m_shown) {
        // Set before the factory runs, so a factory that returns null is not tried again at the
        // next show.
        m_shown = true;
        // A taskbar that cannot be made only costs the button its progress.
        m_taskbar = m_factory();
    }
    return QObject::eventFilter(watched, event);
}

void TaskProgressPresenter::onExecutionProgress(ProcessTag*)
{
    updateTotalProgress();
}

void TaskProgressPresenter::onExecutionComplete(ProcessTag*)
{
    // An active timer means a finished group still waits for the kernel, so the check is made now
    // instead of at the next tick.
    if (m_idleCheck.isActive())
        settleStatus();
    updateTotalProgress();
}

void TaskProgressPresenter::onExecutionOptionsStart(ProcessingOptions* options)
{
    if (options && m_statusBar) {
        // A check left over from an earlier group could otherwise find the kernel not yet running
        // and put Ready over this Busy.
        m_idleCheck.stop();
        m_statusBar->setStatus(StatusBusy, QString(), true);
    }
    updateTotalProgress();
}

void TaskProgressPresenter::onExecutionOptionsComplete(ProcessingOptions* options)
{
    if (options && m_statusBar)
        settleStatus();
    updateTotalProgress();
}

void TaskProgressPresenter::settleStatus()
{
    if (!m_statusBar) {
        m_idleCheck.stop();
        return;
    }
    if (m_source.isKernelExecuting()) {
        // Starting a running timer again would begin its interval anew, so repeated calls would
        // push the next check back.
        if (!m_idleCheck.isActive())
            m_idleCheck.start();
        return;
    }
    m_idleCheck.stop();
    m_statusBar->setStatus(StatusReady, QString(), false);
    updateTotalProgress();
}

void TaskProgressPresenter::updateTotalProgress()
{
    QWidget* window = m_window;
    // With nothing left to run, the plain title returns and the button loses its progress; the
    // percent title would otherwise stay.
    if (!m_source.isExecuting()) {
        if (window)
            window->setWindowTitle(m_source.applicationTitle());
        if (m_taskbar)
            m_taskbar->setState(window, Platform::TaskbarState::NoProgress);
        return;
    }
    const int percent = qBound(0, m_source.totalProgress(), 100);
    if (m_taskbar) {
        const quint8 results = m_source.runningResults();
        // Errors win over warnings: a result of 0x06 has both bits and gives Error, while 0x02
        // alone gives Paused.
        const Platform::TaskbarState state = (results & ResultErrors) ? Platform::TaskbarState::Error
            : (results & ResultWarnings)                              ? Platform::TaskbarState::Paused
                                                                      : Platform::TaskbarState::Normal;
        m_taskbar->setState(window, state);
        m_taskbar->setProgress(window, percent, 100);
    }
    if (window)
        window->setWindowTitle(tr("%1% total progress").arg(percent));
}

}
