#include "progress/ProgressCtrl.h"

#include "FileIcon.h"
#include "IProcessingKernel.h"
#include "INodeTree.h"
#include "Application.h"
#include "ProcessingResources.h"
#include "progress/ScanService.h"
#include "texts/OperationTexts.h"

#include "Kernel/KernelEvents.h"
#include "Kernel/cRoot.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <cmath>

namespace {

void fitToFont(QLabel* label)
{
    label->setMinimumHeight(label->fontMetrics().height() + 8);
}

}

ProgressBaseCtrl::ProgressBaseCtrl(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_info(new QLabel(this)), m_stop(new QToolButton(this)),
      m_bar(new QProgressBar(this))
{
    registerProcessingResources();
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_info->setObjectName(QStringLiteral("lblInfo"));
    m_stop->setObjectName(QStringLiteral("btnBrowseNetwork"));
    m_bar->setObjectName(QStringLiteral("progressBar"));

    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    fitToFont(m_title);
    fitToFont(m_info);
    m_info->setIndent(8);

    m_stop->setIcon(fileIcon(QStringLiteral(":/process/stop")));
    m_stop->setMaximumHeight(22);
    m_stop->hide();
    m_bar->setMaximumHeight(22);
    m_bar->setTextDirection(QProgressBar::TopToBottom);
    // A zero maximum shows the busy indicator until the work sets a range.
    m_bar->setMaximum(0);

    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(4);
    row->addWidget(m_bar);
    row->addWidget(m_stop);
    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    column->addWidget(m_title);
    column->addWidget(m_info);
    column->addLayout(row);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setMinimumHeight(180);

    m_title->setText(tr("Processing..."));
    m_info->setText(tr("Ready..."));
    connect(m_stop, &QToolButton::clicked, this, [this] { onStop(); });
}

void ProgressBaseCtrl::onStop()
{
    m_state = StopRequested;
    m_info->setText(tr("Terminating..."));
    repaint();
}

namespace Threads {

void TagProgressCtrl::onThreadProgress(const Threads::Tag& tag)
{
    progressBar()->setValue(tag.current());
    // The copy shares the worker's stop request.
    if (state() == StopRequested)
        tag.requestStop();
    infoLabel()->setText(tag.message());
}

void TagProgressCtrl::onThreadStaged(const Threads::Tag& tag)
{
    progressBar()->setRange(tag.startPosition(), tag.total());
    progressBar()->show();
    titleLabel()->setText(tag.title());
}

}

KernelTagProgressCtrl::KernelTagProgressCtrl(CProcess* job, NodeCore* node, QWidget* parent)
    : ProgressBaseCtrl(parent), m_node(node), m_job(job)
{
    progressBar()->setRange(0, 100);
    progressBar()->setValue(0);
    infoLabel()->setText(QStringLiteral("Processing..."));
    const Framework::INodeTree* tree = Framework::nodeTree();
    if (cRoot* root = tree ? tree->kernelRoot() : nullptr) {
        connect(root, &cRoot::kernelProgress, this, &KernelTagProgressCtrl::onKernelProgress);
        connect(root, &cRoot::kernelScanDevice, this, &KernelTagProgressCtrl::onKernelScanDevice);
    }
}

int KernelTagProgressCtrl::percent(quint64 position, quint64 total)
{
    if (total == 0)
        return 0;
    return int(std::floor(double(position) * 100.0 / double(total) + 0.5));
}

void KernelTagProgressCtrl::onKernelProgress(const ProgressEvent& e)
{
    if (e.process != m_job)
        return;
    if (state() == StopRequested) {
        // The user's stop: the job ends canceled by the user, not terminated,
        // so that it arms no final action.
        Framework::Application* app = Framework::Application::instance();
        if (Framework::IProcessingKernel* queue = app ? app->processingKernel() : nullptr)
            queue->stopProcess(m_job, false);
        return;
    }
    switch (e.state) {
    case 1:
        progressBar()->setValue(percent(e.position, e.total));
        infoLabel()->setText(Core::OperationTexts::progressCountText(e));
        break;
    case 0: {
        const Framework::INodeTree* tree = Framework::nodeTree();
        titleLabel()->setText(m_node && tree
                                  ? Core::OperationTexts::operationCaption(e.processKind, tree->text(m_node, 2), QString())
                                  : Core::OperationTexts::progressStateText(e));
        break;
    }
    case 2:
        titleLabel()->setText(Core::OperationTexts::progressStateText(e));
        break;
    default:
        break;
    }
}

void KernelTagProgressCtrl::onKernelScanDevice(const ScanDeviceEvent& e)
{
    if (e.process != m_job)
        return;
    const Core::IScanService* scans = Core::scanService();
    const quint64 found = scans ? scans->foundFileCount(e.scanner) : 0;
    infoLabel()->setText(QStringLiteral("Detected %1 files(s).").arg(found));
}
