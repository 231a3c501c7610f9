/*
 * Drives the scan page through its phases, from a quick scan of the volume's file system to a
 * search of its sectors for file signatures. startScan() fixes the volume and makes the scanner,
 * and the quick scan's end leads to fillTree(), where a worker thread builds the volume branch.
 * The finished branch is adopted on the user-interface thread, and a short timer then starts the
 * signature search, whose finds arrive one by one in onSignatureFileFound(). m_state records the
 * phase and decides whether the one button stops the running job or starts the search again.
 * Filters set flags on the model's rows first; the proxy is refreshed after that.
 */
#include "simpleMode_treeWidget.h"

#include "UserTemplates.h"

#include "ShellDialogs.h"
#include "ShellLog.h"
#include "ShellState.h"
#include "ShellUtilities.h"
#include "simpleMode_fillTree_thread.h"
#include "simpleMode_treeModel.h"
#include "simpleMode_waitWidget.h"

#include "Kernel/CDevice.h"
#include "Kernel/CProcess.h"
#include "Kernel/CScanner.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/Thread_ScanDevice.h"
#include "Kernel/Thread_ScanVolume.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These names are filed with each job in shell().runningJobs and tell the quick scan's entry from
// the signature search's.
const char* const kQuickScanJob = "simpleMode_qScan";
const char* const kSearchJob = "simpleMode_sScan";

// One pair of functions shared by every widget of this class. It is filled with the kernel's pair
// on first use, and setSignatureSearch() overwrites it in place.
SignatureSearch& signatureSearch()
{
    static SignatureSearch search = simpleMode_treeWidget::kernelSignatureSearch();
    return search;
}

const char* const kButtonStyle =
    "QPushButton{min-width: 8em; font-size: 11px; color: white;}"
    "QPushButton{border-image: url(:/Quillet_S/Resources/pushbutton1.png) 5; border-width: 3;}"
    "QPushButton:hover{border-image: url(:/Quillet_S/Resources/pushbutton_hover.png) 5; border-width: 3;}"
    "QPushButton:pressed{border-image: url(:/Quillet_S/Resources/pushbutton_pressed.png) 5; border-width: 3;}"
    // Disabled: light text on a grey face, readable and plainly not clickable.
    "QPushButton:disabled{color: #eef1f5; border-image: none; background-color: #7a8494;"
    " border: 1px solid #5f6877; border-radius: 3px;}";

}

// A scanner over the whole volume that files its finds in the volume, with
// the chosen types, the user's templates and both switches off; the device
// scan job drives it.
SignatureSearch simpleMode_treeWidget::kernelSignatureSearch()
{
    // The user's templates are read when a scanner is made, so a template edited later takes
    // effect with the scanner of the next startScan().
    return {[](CVolume* volume, const QVector<int>& types) {
                const QList<int> chosen(types.begin(), types.end());
                return CScanner::CreateForStorage(volume, &chosen, userTemplatesText(), false, false);
            },
            [](cScanner* scanner) -> CProcess* {
                // A null job is passed on as it is; startProcess() turns it into the error
                // message.
                Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
                if (job)
                    shellLog(QStringLiteral("Search by signatures: %1 reader(s) side by side.").arg(job->Readers()));
                return job;
            }};
}

// Set this before startScan(). The scanner is made there, but the start function is looked up
// later in startProcess(), so a change between the two would hand one pair's scanner to the other
// pair's start function.
void simpleMode_treeWidget::setSignatureSearch(SignatureSearch search) { signatureSearch() = std::move(search); }

// Both functions must be set. With either one empty, startScan() makes no scanner and
// startProcess() reports that the search is not available.
bool simpleMode_treeWidget::signatureSearchAvailable()
{
    return signatureSearch().createScanner && signatureSearch().startSearch;
}

// The form comes first, because the model setup and the connections below use the widgets it
// makes.
simpleMode_treeWidget::simpleMode_treeWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("simpleMode_treeWidget"));
    buildForm();

    m_model = new simpleMode_treeModel(this);
    m_proxy = new simpleMode_Proxy(this);
    // With dynamic sorting off, a changed cell neither re-sorts nor re-filters its row. refilter()
    // and needSort() do that on demand, which spares the view constant reordering while finds
    // stream in.
    m_proxy->setDynamicSortFilter(false);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterKeyColumn(ColEmpty);
    m_proxy->setSourceModel(m_model);
    m_model->proxy = m_proxy;
    // Must agree with the entry buildForm() selects in the filter box (index 2, lost files). That
    // selection happens before the box is connected, so no slot carries it over to the model.
    m_model->filterMode = 2;
    m_view->setModel(m_proxy);
    treeSortColumn = 0;
    m_view->header()->setSortIndicator(0, Qt::AscendingOrder);

    // Default widths, kept unless a complete saved set replaces them below.
    m_view->setColumnWidth(0, 400);
    m_view->setColumnWidth(2, 120);
    m_view->setColumnWidth(3, 160);
    m_view->setColumnWidth(9, 160);
    m_view->setColumnWidth(10, 160);
    m_view->setColumnWidth(11, 10);
    const QStringList saved = shell().columnWidthsText.split(QLatin1Char(','));
    QVector<int> widths;
    for (const QString& text : saved) {
        bool ok = false;
        const int width = text.toInt(&ok);
        if (ok)
            widths.append(width);
    }
    // Both counts are needed: "400,90,x,160,160,160" splits into six parts but yields only five
    // numbers, and applying those would shift widths to the wrong columns. Such a text is ignored
    // as a whole.
    if (saved.size() == 6 && widths.size() == 6) {
        // The order of the saved widths: name, file count, size, created, modified, accessed.
        // Whatever writes columnWidthsText has to use the same order.
        const int columns[] = {0, 1, 2, 3, 9, 10};
        for (int i = 0; i < 6; ++i)
            m_view->setColumnWidth(columns[i], widths[i]);
    }
    // Hides columns 4 to 8 (kind, entry pointer, visibility flag, path, byte count). They hold
    // data for the code, not for the user; columns 0 to 3 and 9 to 11 stay in view.
    for (int column = ColType; column <= ColBytes; ++column)
        m_view->setColumnHidden(column, true);
    connect(m_view, &simpleMode_treeView::needSort, this, &simpleMode_treeWidget::needSort);

    m_fillThread = new simpleMode_fillTree_thread(this);
    m_fillThread->model = m_model;
    // Queued, so the slot runs from this widget's event loop and not in the worker thread.
    // adoptVolumeBranch() resets the model and may only run on the user-interface thread.
    connect(m_fillThread, &simpleMode_fillTree_thread::simpleMode_fillTree_Finished, this,
            &simpleMode_treeWidget::simpleMode_fillTree_Finished, Qt::QueuedConnection);
    connect(m_filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &simpleMode_treeWidget::comboBox_currentIndexChanged);
    connect(m_button, &QPushButton::clicked, this, &simpleMode_treeWidget::on_pushButton_clicked);
    connect(m_applyFilter, &QToolButton::clicked, this, &simpleMode_treeWidget::on_toolButton_3_clicked);
    connect(m_nameFilter, &QLineEdit::returnPressed, this, &simpleMode_treeWidget::on_toolButton_3_clicked);
}

// The fill thread may still be building a branch, and a QThread must not be destroyed while it
// runs. The wait blocks until the thread ends and returns at once if it was never started.
simpleMode_treeWidget::~simpleMode_treeWidget() { m_fillThread->wait(); }

// Makes every child widget the other methods use. Their object names allow lookup by name, so
// renaming one can break such a lookup or a style sheet.
void simpleMode_treeWidget::buildForm()
{
    resize(684, 416);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QStringLiteral("verticalLayout_3"));
    layout->setSpacing(0);
    layout->setContentsMargins(3, 0, 3, 0);

    auto label = [frame](const char* name, const QString& text = QString()) {
        auto* l = new QLabel(text, frame);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);
    m_quickStatus = label("label_7");
    m_found = label("label_4", QStringLiteral("0"));
    m_found->setMinimumWidth(30);
    m_searchStatus = label("label_8");
    m_searchStatus->setMinimumWidth(220);
    m_signatureCount = label("label_5", QStringLiteral("0"));
    grid->addWidget(m_quickStatus, 0, 0);
    grid->addItem(new QSpacerItem(60, 20, QSizePolicy::Fixed), 0, 1);
    grid->addWidget(label("label_2", tr("Found files")), 0, 2);
    grid->addWidget(m_found, 0, 3, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 4);
    grid->addWidget(m_searchStatus, 1, 0);
    grid->addItem(new QSpacerItem(60, 20, QSizePolicy::Fixed), 1, 1);
    grid->addWidget(label("label_3", tr("Found signature files")), 1, 2);
    grid->addWidget(m_signatureCount, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 1, 4);
    layout->addLayout(grid);

    auto* titleRow = new QHBoxLayout;
    m_title = label("label", tr("SuperScan"));
    m_timeLeft = label("label_6");
    m_timeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_timeLeft);
    layout->addLayout(titleRow);

    auto* barRow = new QHBoxLayout;
    m_progress = new QProgressBar(frame);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    m_progress->setMaximumHeight(16);
    m_button = new QPushButton(frame);
    m_button->setObjectName(QStringLiteral("pushButton"));
    QFont bold = m_button->font();
    bold.setBold(true);
    m_button->setFont(bold);
    m_button->setStyleSheet(QLatin1String(kButtonStyle));
    m_button->hide();
    barRow->addWidget(m_progress, 1);
    barRow->addWidget(m_button);
    layout->addLayout(barRow);

    m_busy = new simpleMode_waitWidget(frame);
    m_busy->hide();
    // The layout holds the grid, title row and bar row at 0 to 2 by now, so index 3 puts the busy
    // indicator right below the progress bar. The tree and filters are added after it.
    layout->insertWidget(3, m_busy);

    auto* body = new QVBoxLayout;
    body->setObjectName(QStringLiteral("verticalLayout_2"));
    m_view = new simpleMode_treeView(frame);
    m_view->setObjectName(QStringLiteral("treeView"));
    body->addWidget(m_view, 1);

    auto* filters = new QWidget(frame);
    filters->setObjectName(QStringLiteral("widget"));
    filters->setMaximumHeight(32);
    auto* row = new QHBoxLayout(filters);
    row->setObjectName(QStringLiteral("horizontalLayout_3"));
    row->setSpacing(3);
    row->setContentsMargins(3, 0, 0, 0);
    row->addWidget(label("label_11", tr("QuickScan Filter:")));
    m_filter = new QComboBox(filters);
    m_filter->setObjectName(QStringLiteral("comboBox"));
    m_filter->addItems({tr("All Files"), tr("Live Files"), tr("Lost Files")});
    // The order of the entries is the meaning of filterMode: 0 all, 1 existing only, 2 deleted
    // only. The slot stores the index unchanged, so entries cannot be reordered or inserted
    // freely.
    m_filter->setCurrentIndex(2);
    row->addWidget(m_filter);
    row->addWidget(label("label_9", tr("File Name Filter:")));
    m_nameFilter = new QLineEdit(filters);
    m_nameFilter->setObjectName(QStringLiteral("lineEdit"));
    m_nameFilter->setFixedWidth(100);
    m_nameFilter->setMaxLength(100);
    row->addWidget(m_nameFilter);
    auto tool = [filters](const char* name, const QString& tip, const char* icon, int size) {
        auto* button = new QToolButton(filters);
        button->setObjectName(QLatin1String(name));
        button->setText(QStringLiteral("..."));
        button->setToolTip(tip);
        button->setIcon(QIcon(QLatin1String(icon)));
        button->setIconSize(QSize(size, size));
        button->setAutoRaise(true);
        return button;
    };
    m_applyFilter = tool("toolButton_3", tr("Filter"), ":/Quillet_S/Resources/lupa.png", 16);
    m_applyFilter->setMinimumSize(30, 30);
    m_previewButton = tool("toolButton_5", tr("Preview"), ":/Quillet_S/Resources/window_view.png", 24);
    m_organizerButton = tool("toolButton_2", tr("File Organizer (Only for Files found by Signatures)"),
                             ":/Quillet_S/Resources/branch_element_new64.png", 24);
    row->addWidget(m_applyFilter);
    row->addWidget(m_previewButton);
    row->addWidget(m_organizerButton);
    row->addStretch(1);
    m_selection = label("label_10");
    m_selection->hide();
    row->addWidget(m_selection);
    body->addWidget(filters);
    layout->addLayout(body, 1);

    // Preview waits for a selected file.
    m_previewButton->setEnabled(false);
    m_previewButton->setToolTip(tr("Preview the selected file"));
    // Until the tree is filled; the central widget opens the organizer.
    m_organizerButton->setEnabled(false);
}

// Covers the name filter and its button only. The mode box stays usable during a scan; a mode
// picked then is stored in the model and applied when the new branch is adopted.
void simpleMode_treeWidget::setFiltersEnabled(bool enabled)
{
    m_nameFilter->setEnabled(enabled);
    m_applyFilter->setEnabled(enabled);
}

// The caller sets volume and chosenTypes first. The volume is copied to m_scannedVolume, so
// choosing another one later does not redirect the steps of the scan already under way.
void simpleMode_treeWidget::startScan()
{
    m_scannedVolume = volume;
    m_model->resetTree();
    m_quickStatus->setText(tr("QuickScan pending..."));
    m_searchStatus->setText(tr("Searching file signatures pending..."));
    QString title;
    if (m_scannedVolume) {
        // The volume may lie on something other than a CDevice. The cast then gives null and the
        // device parts of the title stay empty.
        auto* device = dynamic_cast<CDevice*>(m_scannedVolume->GetDevice());
        title = tr("%1 %2 on %3 (%4) %5")
                    .arg(m_scannedVolume->GetDisplayName(), FormatSize(m_scannedVolume->GetTotalSize()),
                         device ? device->GetBiosName() : QString(), device ? shortDeviceName(device) : QString(),
                         device ? FormatSize(device->GetTotalSize()) : QString());
    }
    m_title->setText(title);
    m_found->setText(QStringLiteral("0"));
    m_signatureCount->setText(QStringLiteral("0"));
    m_timeLeft->setText(tr("Time left: Calculating..."));
    m_timeLeft->show();
    m_selection->hide();
    m_progress->setValue(0);
    m_progress->show();
    m_button->setText(tr("Skip QuickScan"));
    m_button->show();
    // Needed although reset() below would replace the old scanner: when no new one is made, the
    // scanner of the previous volume would otherwise remain and be used by startProcess().
    deleteScanner();
    m_state = QuickScanPhase;
    // Made before the quick scan but first used in startProcess(), so the types are those chosen
    // when the scan began.
    if (signatureSearchAvailable() && m_scannedVolume)
        m_scanner.reset(signatureSearch().createScanner(m_scannedVolume, chosenTypes));
    startQuickScan();
}

// Ends in one of three ways: the quick scan is skipped and the tree filled at once, a job is
// started and onQuickScanFinished() continues, or an error is shown and the sequence stops here.
void simpleMode_treeWidget::startQuickScan()
{
    // Clearing the text does not send returnPressed, so no filter run is triggered on the tree
    // that was just reset.
    m_nameFilter->clear();
    setFiltersEnabled(false);
    m_organizerButton->setEnabled(false);
    m_busy->show();
    m_busy->restart();
    if (m_scannedVolume && !Thread_ScanVolume::ReadsFileSystem(m_scannedVolume)) {
        // A file system the kernel does not read (a damaged or overwritten
        // one): there is nothing for QuickScan, and the search by
        // signatures reads the volume's sectors.
        m_quickStatus->setText(tr("QuickScan not offered: the file system is not recognised"));
        // The skipped scan follows the path of a finished one. The started signal is sent although
        // no job runs, so that listeners still get it before the finished signal that follows the
        // fill.
        m_state = Finished;
        emit simpleMode_quickScanStarted();
        fillTree();
        return;
    }
    m_quickStatus->setText(tr("QuickScan processing..."));
    Thread_ScanVolume* job = Thread_ScanVolume::Create(m_scannedVolume, false, QVector<int>(), QString(), false);
    if (job) {
        // Appended last, which is where on_pushButton_clicked() looks for the job to stop.
        shell().runningJobs.append({job, QLatin1String(kQuickScanJob)});
        emit simpleMode_quickScanStarted();
        return;
    }
    m_busy->stop();
    m_busy->hide();
    m_title->setText(tr("QuickScan error"));
    m_progress->hide();
    m_button->hide();
    m_timeLeft->hide();
    errorBox(this, tr("Cannot start QuickScan"), tr("Error start QuickScan"));
}

// Code 1 means the scan ran to its end; any other code counts as terminated. The tree is filled
// either way, so a skipped quick scan still shows what it found.
void simpleMode_treeWidget::onQuickScanFinished(int stopCode)
{
    if (stopCode == 1) {
        m_quickStatus->setText(tr("QuickScan finished"));
        m_state = Finished;
    } else {
        m_quickStatus->setText(tr("QuickScan terminated"));
        m_state = Terminated;
    }
    fillTree();
}

void simpleMode_treeWidget::fillTree()
{
    m_progress->hide();
    m_button->hide();
    m_progress->setValue(100);
    m_timeLeft->setText(tr("Filling Tree..."));
    if (!m_scannedVolume)
        return;
    // The thread takes its volume from this field, so it must be set before start().
    m_fillThread->volume = m_scannedVolume;
    m_fillThread->start(QThread::InheritPriority);
}

// Adoption comes first: the live and lost counts and the row expanded below belong to the new
// tree.
void simpleMode_treeWidget::simpleMode_fillTree_Finished()
{
    m_model->adoptVolumeBranch(m_fillThread->takeBranch());
    m_found->setText(tr("Live: %1 Lost: %2").arg(m_model->liveFiles).arg(m_model->lostFiles));
    // The view knows only proxy indexes, so the model's index of the volume row has to be mapped
    // before use.
    m_view->expand(m_proxy->mapFromSource(m_model->index(0, 0)));
    m_button->show();
    m_progress->setValue(0);
    m_progress->show();
    setFiltersEnabled(true);
    m_organizerButton->setEnabled(true);
    // Replaces the Finished or Terminated left by the quick scan, because on_pushButton_clicked()
    // compares this state with Searching.
    m_state = QuickScanPhase;
    m_signatureFiles = 0;
    emit simpleMode_quickScanFinished();
    // Going back to the event loop lets the filled tree be painted before the search starts. With
    // this widget as context, the call is dropped if the widget is destroyed in the meantime.
    QTimer::singleShot(100, this, &simpleMode_treeWidget::startProcess);
}

// Serves both the first start and a resume. A resume passes the same m_scanner again, and
// m_signatureFiles is not zeroed here, so the count goes on from where it stopped.
void simpleMode_treeWidget::startProcess()
{
    CProcess* job = nullptr;
    if (signatureSearchAvailable()) {
        m_busy->show();
        m_busy->start();
        // Without a scanner the job stays null and the error branch at the end is taken.
        job = m_scanner ? signatureSearch().startSearch(m_scanner.get()) : nullptr;
    } else {
        m_busy->stop();
        m_busy->hide();
        m_searchStatus->setText(tr("Search by signatures is not available in this version."));
        m_progress->hide();
        m_button->hide();
        m_timeLeft->hide();
        return;
    }
    if (job) {
        m_searchStatus->setText(tr("Search by signatures processing..."));
        m_button->setText(tr("Stop SuperScan"));
        shell().runningJobs.append({job, QLatin1String(kSearchJob)});
        m_state = Searching;
        return;
    }
    m_busy->stop();
    m_busy->hide();
    m_searchStatus->setText(tr("Search by signatures error"));
    m_progress->hide();
    m_button->hide();
    m_timeLeft->hide();
    errorBox(this, tr("Cannot start Search by signatures"), tr("Error start Search by signatures"));
}

void simpleMode_treeWidget::on_pushButton_clicked()
{
    // Relies on the order of the state values. Of the states a finished search sets, only Stopped
    // leaves the button visible, and there it means resume.
    if (m_state > Searching) {
        startProcess();
        return;
    }
    if (shell().runningJobs.isEmpty())
        return;
    // The newest job is the one the button refers to, be it the quick scan or the search. An entry
    // that is not a CProcess gives null and is left alone.
    if (auto* job = dynamic_cast<CProcess*>(shell().runningJobs.last().job))
        job->Stop(0);
}

// Code 1 is a complete search, 2 a stop that can be resumed, anything else an end without resume.
// The scanner is kept in all three cases; the resume depends on it.
void simpleMode_treeWidget::onSignatureSearchFinished(int stopCode)
{
    m_busy->stop();
    m_busy->hide();
    m_signatureCount->setText(QString::number(m_signatureFiles));
    m_timeLeft->hide();
    if (stopCode == 1) {
        m_searchStatus->setText(tr("Searching file signatures finished"));
        m_progress->hide();
        m_button->hide();
        m_state = Finished;
    } else if (stopCode == 2) {
        m_searchStatus->setText(tr("Searching file signatures stopped"));
        m_button->setText(tr("Resume SuperScan"));
        m_state = Stopped;
    } else {
        m_searchStatus->setText(tr("Searching file signatures terminated"));
        m_progress->hide();
        m_button->hide();
        m_state = Terminated;
    }
}

// A find with a null entry is counted too, so the number shown can exceed the file rows in the
// tree.
void simpleMode_treeWidget::onSignatureFileFound(quint64 size, int typeIndex, CEntry* entry)
{
    ++m_signatureFiles;
    m_signatureCount->setText(QString::number(m_signatureFiles));
    m_model->addSignatureFile(entry, m_scanner.get(), size, typeIndex);
    // Row 1 at the top is the signature branch, after the volume in row 0. It is expanded for the
    // first find only, so a branch the user collapses later stays collapsed.
    if (m_signatureFiles == 1)
        m_view->expand(m_proxy->mapFromSource(m_model->index(1, 0)));
}

void simpleMode_treeWidget::showProgress(int percent, int remainingSeconds)
{
    m_timeLeft->show();
    m_progress->setValue(percent);
    // -1 means that no estimate exists yet.
    if (remainingSeconds == -1) {
        m_timeLeft->setText(tr("Time left: Calculating..."));
        return;
    }
    // For 3725 seconds: 3725 / 3600 = 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, shown
    // as 01:02:05. Two digits are a minimum, so 100 hours or more simply take more room.
    const int hours = remainingSeconds / 3600;
    const int minutes = remainingSeconds / 60 % 60;
    const int seconds = remainingSeconds % 60;
    m_timeLeft->setText(tr("Time left: ") + QStringLiteral("%1:%2:%3")
                                                .arg(hours, 2, 10, QLatin1Char('0'))
                                                .arg(minutes, 2, 10, QLatin1Char('0'))
                                                .arg(seconds, 2, 10, QLatin1Char('0')));
}

// The search job works on the bare pointer taken from m_scanner, so call this only when no job
// uses the scanner any more.
void simpleMode_treeWidget::deleteScanner() { m_scanner.reset(); }

// Makes the proxy test and sort its rows again. Call it after the row flags have changed, since
// the proxy does not follow them by itself.
void simpleMode_treeWidget::refilter() { m_proxy->setFilterFixedString(QString()); m_proxy->invalidate(); }

// Only the volume branch is filtered again, as the mode does not apply to files found by
// signatures. The ticks come last because a folder's tick depends on which of its rows are shown.
void simpleMode_treeWidget::comboBox_currentIndexChanged(int index)
{
    m_model->filterMode = index;
    m_model->applyNameFilter(m_nameFilter->text(), m_model->volumeRow, false);
    refilter();
    m_model->refreshChecks(m_model->volumeRow);
}

void simpleMode_treeWidget::on_toolButton_3_clicked()
{
    m_model->applyNameFilter(m_nameFilter->text(), m_model->volumeRow, false);
    // Names only: the files of this branch have the deleted kind, so the mode for existing files
    // would hide them all.
    m_model->applyNameFilter(m_nameFilter->text(), m_model->signatureRow, true);
    refilter();
    m_model->refreshChecks(m_model->volumeRow);
    m_model->refreshChecks(m_model->signatureRow);
}

// Each request reverses the order, so the first one after an ascending state sorts descending. The
// column is read from the shared treeSortColumn, which must be set before this runs.
void simpleMode_treeWidget::needSort()
{
    treeSortDescending = !treeSortDescending;
    const Qt::SortOrder order = treeSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_view->header()->setSortIndicator(treeSortColumn, order);
    m_proxy->sort(treeSortColumn, order);
}

// These return the text as shown, already translated, so a comparison with a fixed English string
// holds only without a translation.
QString simpleMode_treeWidget::statusText() const { return m_quickStatus->text(); }
QString simpleMode_treeWidget::signatureStatusText() const { return m_searchStatus->text(); }
QString simpleMode_treeWidget::timeLeftText() const { return m_timeLeft->text(); }
QString simpleMode_treeWidget::foundText() const { return m_found->text(); }
