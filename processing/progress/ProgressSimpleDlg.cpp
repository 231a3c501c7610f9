#include "progress/ProgressSimpleDlg.h"

#include "Application.h"
#include "FileIcon.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "ProcessingResources.h"
#include "progress/NodePopulation.h"
#include "progress/ProgressCtrl.h"
#include "progress/ScanService.h"
#include "texts/OperationTexts.h"
#include "NodeAttr.h"

#include "Kernel/CProcess.h"
#include "Kernel/KernelEvents.h"
#include "Kernel/cRoot.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

constexpr quint32 Drive = 0x20;
constexpr quint32 Queued = +NodeAttr::Queued;
constexpr quint32 Busy = +NodeAttr::Busy;
constexpr quint32 Populated = 0x2000000;
constexpr quint32 Scanned = 0x4000000;
constexpr int ScanVolumeKind = 7;
constexpr int ScanDeviceKind = 14;

bool isScan(int kind)
{
    return kind == ScanVolumeKind || kind == ScanDeviceKind;
}

void mark(NodeCore* node, quint32 bits, bool on)
{
    if (Framework::INodeTree* tree = Framework::nodeTree(); tree && node)
        tree->setAttributes(node, bits, on);
}

quint32 attributesOf(NodeCore* node)
{
    const Framework::INodeTree* tree = Framework::nodeTree();
    return tree && node ? tree->attributes(node) : 0;
}

Framework::IProcessingKernel* taskQueue()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->processingKernel() : nullptr;
}

}

ProgressSimpleDlg::ProgressSimpleDlg(QWidget* parent)
    : GenericDlg(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    registerProcessingResources();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ProgressSimpleDlg"));
    resize(817, 153);
    setMinimumSize(600, 0);
    setMaximumSize(1200, 700);

    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("_2"));
    main->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setObjectName(QStringLiteral("verticalLayout"));
    const QMargins margins = iconColumn->contentsMargins();
    iconColumn->setContentsMargins(margins.left(), margins.top(), 8, margins.bottom());
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("lblIcon"));
    m_icon->setMaximumSize(32, 32);
    m_icon->setPixmap(fileIcon(QStringLiteral(":/process/32/run")).pixmap(32, 32));
    iconColumn->addWidget(m_icon);
    iconColumn->addItem(new QSpacerItem(0, 1500, QSizePolicy::Minimum, QSizePolicy::Ignored));
    row->addLayout(iconColumn);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrollArea"));
    m_scroll->setWidgetResizable(true);
    row->addWidget(m_scroll);
    main->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    main->addWidget(buttons);

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::WindowModal);

    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("proc"));
    m_progressLayout = new QVBoxLayout(content);
    m_progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progressLayout->setSpacing(9);
    m_progressLayout->addStretch();
    m_scroll->setWidget(content);
    m_scroll->setMinimumWidth(600);
    setStyleSheet(QStringLiteral(
        "QScrollArea {border: 0 important; background:transparent;} QScrollArea #proc {background-color:transparent;}"));

    const Framework::INodeTree* tree = Framework::nodeTree();
    if (cRoot* root = tree ? tree->kernelRoot() : nullptr)
        connect(root, &cRoot::kernelProgress, this, &ProgressSimpleDlg::onKernelProgress);

    setButtonBox(buttons);
    setButtonText(QDialogButtonBox::Ok, tr("Stop"));
    centerOnScreen();
    updateLayout();
}

QList<ProgressBaseCtrl*> ProgressSimpleDlg::controls() const
{
    QList<ProgressBaseCtrl*> list;
    for (int i = 0; i < m_progressLayout->count(); ++i) {
        if (auto* control = qobject_cast<ProgressBaseCtrl*>(m_progressLayout->itemAt(i)->widget()))
            list << control;
    }
    return list;
}

void ProgressSimpleDlg::showStopButton(bool show)
{
    if (buttonBox() && buttonBox()->button(QDialogButtonBox::Ok))
        buttonBox()->setVisible(show);
}

QThread* ProgressSimpleDlg::startPopulate(NodeCore* node, bool forced, bool unstoppable)
{
    if (!node)
        return nullptr;
    Core::NodePopulation* thread = Core::NodePopulation::createAutoDeleting(node, forced);
    // The thread announces from the user-interface thread, in order.
    connect(thread, &Threads::Tagged::started, this, &ProgressSimpleDlg::onThreadStarted);
    connect(thread, &Threads::Tagged::completed, this, &ProgressSimpleDlg::onThreadCompleted);
    m_populations.insert(thread, node);
    thread->start(QThread::InheritPriority);
    showStopButton(!unstoppable);
    show();
    return thread;
}

void ProgressSimpleDlg::startScanDevice(NodeCore* partition)
{
    Core::IScanService* scans = Core::scanService();
    NodeCore* scanner = partition && scans ? scans->scannerNode(partition) : nullptr;
    if (!scanner)
        return;
    if (Framework::INodeTree* tree = Framework::nodeTree())
        tree->resetChildren(scanner, false);
    mark(partition, Queued, true);
    if (CProcess* job = scans->startScanDevice(scanner)) {
        m_nodesByJob.insert(job, partition);
        show();
    } else {
        mark(partition, Queued, false);
    }
}

QThread* ProgressSimpleDlg::startScanVolume(NodeCore* drive, bool forced, bool unstoppable)
{
    if (!drive || ((attributesOf(drive) & Scanned) && !forced))
        return nullptr;
    if (Framework::INodeTree* tree = Framework::nodeTree())
        tree->resetChildren(drive, true);
    mark(drive, Queued, true);
    Core::IScanService* scans = Core::scanService();
    CProcess* job = scans ? scans->startScanVolume(drive) : nullptr;
    if (!job) {
        mark(drive, Queued, false);
        return nullptr;
    }
    m_nodesByJob.insert(job, drive);
    showStopButton(!unstoppable);
    show();
    return job;
}

void ProgressSimpleDlg::onExecutionStart(ProcessTag* tag)
{
    Framework::IProcessingKernel* queue = taskQueue();
    Framework::TaskProgressInfo info;
    if (!tag || !queue || !queue->taskProgressInfo(tag, info))
        return;
    m_icon->setPixmap(info.icon.pixmap(32, 32));
    if (!info.showsProgress || !info.job || info.finished)
        return;
    auto* control = new KernelTagProgressCtrl(info.job, info.target, this);
    control->titleLabel()->setText(info.title);
    insertControl(info.job, control);
    const Framework::INodeTree* tree = Framework::nodeTree();
    m_nodesByJob.insert(info.job, tree && tree->staticNode(info.target) ? info.target : nullptr);
    m_jobsByTag.insert(tag, info.job);
    updateLayout();
    show();
}

void ProgressSimpleDlg::onExecutionComplete(ProcessTag* tag)
{
    // The job's own end may not have reached this window: it was made after
    // the job had ended, or the job's events came ahead of the queue's.
    CProcess* job = m_jobsByTag.take(tag);
    if (job && m_nodesByJob.contains(job))
        endJob(job, 0);
}

void ProgressSimpleDlg::onKernelProgress(const ProgressEvent& e)
{
    const auto found = m_nodesByJob.constFind(e.process);
    if (found == m_nodesByJob.constEnd())
        return;
    NodeCore* node = found.value();
    if (e.state == 0) {
        if (node) {
            mark(node, Busy, true);
            if (isScan(e.processKind))
                mark(node, Scanned | Populated | Queued, false);
        }
        if (m_controls.contains(e.process)) {
            updateLayout();
            return;
        }
        auto* control = new KernelTagProgressCtrl(e.process, node, this);
        const Framework::INodeTree* tree = Framework::nodeTree();
        control->titleLabel()->setText(
            node && tree ? Core::OperationTexts::operationCaption(e.processKind, tree->text(node, 2), QString())
                         : Core::OperationTexts::progressStateText(e));
        insertControl(e.process, control);
        updateLayout();
    } else if (e.state == 3) {
        endJob(e.process, e.processKind);
    }
}

void ProgressSimpleDlg::endJob(CProcess* job, int processKind)
{
    NodeCore* node = m_nodesByJob.take(job);
    // Whichever end comes first ends the line; a later job at the same
    // address is not this one's record.
    for (auto it = m_jobsByTag.begin(); it != m_jobsByTag.end();) {
        if (it.value() == job)
            it = m_jobsByTag.erase(it);
        else
            ++it;
    }
    if (node) {
        if (attributesOf(node) & Drive) {
            if (Framework::INodeTree* tree = Framework::nodeTree())
                tree->resetChildren(node, false);
        }
        if (isScan(processKind))
            mark(node, Scanned, true);
        mark(node, Queued | Busy, false);
    }
    showStopButton(true);
    removeControl(job);
    updateLayout();
    if (node)
        emit nodeProcessed(node);
    if (m_controls.isEmpty())
        done(QDialog::Accepted);
}

void ProgressSimpleDlg::onThreadStarted(const Threads::Tag& tag)
{
    auto* control = new Threads::TagProgressCtrl(this);
    control->progressBar()->setRange(0, 0);
    control->titleLabel()->setText(tag.title());
    insertControl(tag.owner(), control);
    if (Threads::Tagged* owner = tag.owner()) {
        connect(owner, &Threads::Tagged::progress, control, &Threads::TagProgressCtrl::onThreadProgress);
        connect(owner, &Threads::Tagged::staged, control, &Threads::TagProgressCtrl::onThreadStaged);
    }
    updateLayout();
}

void ProgressSimpleDlg::onThreadCompleted(const Threads::Tag& tag)
{
    removeControl(tag.owner());
    if (NodeCore* node = m_populations.take(tag.owner()))
        emit nodeProcessed(node);
    if (m_controls.isEmpty())
        done(QDialog::Accepted);
}

void ProgressSimpleDlg::insertControl(const void* key, ProgressBaseCtrl* control)
{
    m_progressLayout->insertWidget(0, control);
    m_controls.insert(key, control);
}

void ProgressSimpleDlg::removeControl(const void* key)
{
    ProgressBaseCtrl* control = m_controls.take(key);
    if (!control)
        return;
    m_progressLayout->removeWidget(control);
    delete control;
}

void ProgressSimpleDlg::accept()
{
    if (m_controls.isEmpty()) {
        done(QDialog::Accepted);
        return;
    }
    for (ProgressBaseCtrl* control : controls())
        control->onStop();
}

void ProgressSimpleDlg::updateLayout()
{
    const QList<ProgressBaseCtrl*> list = controls();
    const int n = list.size();
    int rowHeight = 0;
    for (ProgressBaseCtrl* control : list) {
        control->stopButton()->setVisible(n > 1);
        rowHeight = qMax(rowHeight, control->sizeHint().height());
    }
    rowHeight += 8;
    m_scroll->setMinimumHeight(rowHeight);
    m_scroll->setMaximumHeight(rowHeight * (m_progressLayout->count() - 1));
    // Only the layouts' own requests: a full event pass here would let the
    // next announcement of the same work run inside this one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    resize(width(), qBound(minimumHeight(), 400, maximumHeight()));
    setButtonText(QDialogButtonBox::Ok, n <= 1 ? tr("Stop") : tr("Stop All"));
    centerOnScreen();
}
