/*
 * Shows found files beside their extended attributes and lets the user filter, preview or recover
 * them. openOrganizer fills the attribute list, refillOrganizer hands the files to a worker
 * thread, and simpleMode_fillOrganize_Finished adopts the rows it built. From then on applyFilters
 * only marks rows visible or hidden and has the proxy evaluate them again. m_filling spans a fill
 * up to its finished handler or a close and gates preview, filtering and the double role of the
 * Recover button. m_picked holds the checked attributes, whose list row is also their column
 * offset in the organizer.
 */
#include "simpleMode_FilterDialog.h"

#include "FoundFilePreview.h"
#include "ShellDialogs.h"
#include "simpleMode_fillOrganize_thread.h"
#include "simpleMode_rTreeModel.h"
#include "simpleMode_waitWidget.h"

#include "Kernel/CEntry.h"
#include "Kernel/KernelHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum { AttributeName = 0, AttributeCount = 1, AttributeRow = 2 };

const char* const kListFont = "font: 9pt \"MS Shell Dlg 2\";";

// An empty parts list gives false, so a caller that wants missing filter text to count as a match
// has to test for that first, as applyFilters does.
bool containsAny(const QString& text, const QStringList& parts)
{
    for (const QString& part : parts)
        if (text.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

}

simpleMode_FilterDialog::simpleMode_FilterDialog(QWidget* parent) : QDialog(parent)
{
    buildForm();

    m_view = new simpleMode_rTreeView(this);
    m_view->setStyleSheet(QLatin1String(kListFont));
    // The panel is looked up by the object name set in buildForm and dereferenced at once, so the
    // two names must stay equal. Index 0 puts the view above the busy widget and the button row.
    if (auto* panel = qobject_cast<QVBoxLayout*>(findChild<QWidget*>(QStringLiteral("widget"))->layout()))
        panel->insertWidget(0, m_view, 1);
    organizerSortColumn = 0;
    m_model = new simpleMode_rTreeModel(this);
    m_proxy = new simpleMode_rProxy(this);
    // With dynamic sorting and filtering off, changes in the model do not reorder or refilter the
    // list. needSort and applyFilters therefore ask the proxy for it explicitly.
    m_proxy->setDynamicSortFilter(false);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterKeyColumn(0);
    m_view->setModel(m_proxy);
    m_view->header()->setSortIndicator(0, organizerSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);

    connect(m_model, &simpleMode_rTreeModel::checkEvalible_Recovery, this,
            &simpleMode_FilterDialog::checkEvalible_Recovery);
    connect(m_view, &simpleMode_rTreeView::selectedFile, this, &simpleMode_FilterDialog::selectedFile);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &simpleMode_FilterDialog::simpleMode_rTreeV_doubleClicked);
    connect(m_view, &simpleMode_rTreeView::needSort, this, &simpleMode_FilterDialog::needSort);

    for (int column = OrgType; column <= OrgPath; ++column)
        m_view->setColumnHidden(column, true);
    m_view->setColumnWidth(OrgName, 250);
    m_view->setColumnWidth(OrgSize, 100);
    m_view->setColumnWidth(OrgType, 100);
    m_view->setColumnWidth(OrgEmpty, 10);
    // Attribute columns stay hidden until their attribute is checked. List row i owns column
    // OrgFirstAttribute + i, so row 2 shows and hides OrgFirstAttribute + 2.
    for (int i = 0; i < OrgAttributeCount; ++i)
        m_view->setColumnHidden(OrgFirstAttribute + i, true);

    m_thread = new simpleMode_fillOrganize_thread(this);
    m_thread->organizer = m_model;
    // Both signals are emitted inside run, on the worker thread, while the slots change widgets,
    // so delivery is queued to the dialog's thread. A signal can therefore arrive after a close or
    // a new fill.
    connect(m_thread, &simpleMode_fillOrganize_thread::simpleMode_fillOrganize_Finished, this,
            &simpleMode_FilterDialog::simpleMode_fillOrganize_Finished, Qt::QueuedConnection);
    connect(m_thread, &simpleMode_fillOrganize_thread::showDoneCount, this, &simpleMode_FilterDialog::showDoneCount,
            Qt::QueuedConnection);

    m_recover->setEnabled(false);
    m_preview->setEnabled(false);
    m_selectAll->setEnabled(false);
    m_unselectAll->setEnabled(false);
    m_status->hide();
    totalFiles = 0;

    connect(m_recover, &QPushButton::clicked, this, &simpleMode_FilterDialog::on_pushButton_2_clicked);
    connect(m_preview, &QToolButton::clicked, this, &simpleMode_FilterDialog::on_toolButton_clicked);
    connect(m_selectAll, &QToolButton::clicked, this, &simpleMode_FilterDialog::on_toolButton_2_clicked);
    connect(m_unselectAll, &QToolButton::clicked, this, &simpleMode_FilterDialog::on_toolButton_3_clicked);
    connect(m_attributeApply, &QToolButton::clicked, this, &simpleMode_FilterDialog::on_toolButton_4_clicked);
    connect(m_nameApply, &QToolButton::clicked, this, &simpleMode_FilterDialog::on_toolButton_5_clicked);
    connect(m_attributes, &QTreeWidget::itemChanged, this, &simpleMode_FilterDialog::on_treeWidget_itemChanged);
}

// The thread is a child object, deleted only by the base class destructor. Stopping it here ends
// the run while the dialog is still whole.
simpleMode_FilterDialog::~simpleMode_FilterDialog()
{
    m_thread->OrganizeMode.store(simpleMode_fillOrganize_thread::StopRequested);
    m_thread->wait();
}

void simpleMode_FilterDialog::buildForm()
{
    setObjectName(QStringLiteral("simpleMode_FilterDialog"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Filter/Organizer"));
    resize(815, 479);

    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(3, 3, 3, 3);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    m_attributes = new QTreeWidget(this);
    m_attributes->setObjectName(QStringLiteral("treeWidget"));
    m_attributes->setRootIsDecorated(false);
    m_attributes->setItemsExpandable(false);
    m_attributes->setHeaderLabels({tr("Extended Attribute"), tr("Count"), QStringLiteral("row")});
    m_attributes->setColumnHidden(AttributeRow, true);
    m_attributes->setColumnWidth(AttributeName, 190);
    m_attributes->setColumnWidth(AttributeCount, 20);
    m_attributes->setStyleSheet(QLatin1String(kListFont));
    left->addWidget(m_attributes, 1);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    auto* nameLabel = new QLabel(tr("File Name Filter:"), this);
    nameLabel->setObjectName(QStringLiteral("label_5"));
    m_nameFilter = new QLineEdit(this);
    m_nameFilter->setObjectName(QStringLiteral("lineEdit_2"));
    m_nameFilter->setMaxLength(100);
    auto lupa = [this](const char* name, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(QStringLiteral("..."));
        button->setToolTip(tip);
        button->setIcon(QIcon(QStringLiteral(":/Quillet_S/Resources/lupa.png")));
        return button;
    };
    m_nameApply = lupa("toolButton_5", tr("Filter by file name"));
    m_nameApply->setShortcut(QKeySequence(Qt::Key_Return));
    auto* attributeLabel = new QLabel(tr("Attribute Filter:"), this);
    attributeLabel->setObjectName(QStringLiteral("label"));
    m_attributeFilter = new QLineEdit(this);
    m_attributeFilter->setObjectName(QStringLiteral("lineEdit"));
    m_attributeFilter->setMaxLength(100);
    m_attributeApply = lupa("toolButton_4", tr("Filter by the values of the picked attributes"));
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_nameFilter, 0, 1);
    grid->addWidget(m_nameApply, 0, 2);
    grid->addWidget(attributeLabel, 1, 0);
    grid->addWidget(m_attributeFilter, 1, 1);
    grid->addWidget(m_attributeApply, 1, 2);
    left->addLayout(grid);
    outer->addLayout(left);

    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("widget"));
    auto* panel = new QVBoxLayout(right);
    panel->setSpacing(3);
    panel->setContentsMargins(0, 0, 0, 0);
    m_busy = new simpleMode_waitWidget(right);
    m_busy->hide();
    panel->addWidget(m_busy);
    auto* buttons = new QWidget(right);
    buttons->setObjectName(QStringLiteral("widget_2"));
    auto* row = new QHBoxLayout(buttons);
    row->setSpacing(3);
    row->setContentsMargins(0, 0, 0, 0);
    m_recover = new QPushButton(tr("Recover"), buttons);
    m_recover->setObjectName(QStringLiteral("pushButton_2"));
    // Push buttons in a QDialog are auto-default, so Return could press Recover; turning that off
    // leaves the key to the name filter.
    m_recover->setAutoDefault(false);
    m_recover->setDefault(false);
    m_recover->setStyleSheet(QLatin1String(FoundFilePreview::ButtonStyle));
    auto tool = [buttons](const char* name, const char* icon, const QString& tip) {
        auto* button = new QToolButton(buttons);
        button->setObjectName(QLatin1String(name));
        button->setText(QStringLiteral("..."));
        button->setIcon(QIcon(QLatin1String(icon)));
        button->setIconSize(QSize(18, 18));
        button->setAutoRaise(true);
        button->setToolTip(tip);
        return button;
    };
    m_preview = tool("toolButton", ":/Quillet_S/Resources/window_view.png", tr("Preview"));
    m_selectAll = tool("toolButton_2", ":/Quillet_S/Resources/checkbox_B.png", tr("Select All"));
    m_unselectAll = tool("toolButton_3", ":/Quillet_S/Resources/checkbox_unchecked.png", tr("Unselect All"));
    m_selection = new QLabel(buttons);
    m_selection->setObjectName(QStringLiteral("label_4"));
    m_status = new QLabel(buttons);
    m_status->setObjectName(QStringLiteral("label_2"));
    row->addWidget(m_recover);
    row->addWidget(m_preview);
    row->addWidget(m_selectAll);
    row->addWidget(m_unselectAll);
    row->addItem(new QSpacerItem(330, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_selection);
    row->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addWidget(m_status);
    panel->addWidget(buttons);
    outer->addWidget(right, 1);
}

void simpleMode_FilterDialog::openOrganizer()
{
    // A running fill has to end first: the refill rewrites the fields run reads, and
    // QThread::start does nothing on a thread that is still running. The stopped run still sends
    // its finished signal, which m_pendingFinishes accounts for.
    if (m_thread->isRunning()) {
        m_thread->OrganizeMode.store(simpleMode_fillOrganize_thread::StopRequested);
        m_thread->wait();
    }
    // Each new item goes into the tree before its check state is set, so itemChanged would reach
    // the handler for every one of them. The flag shuts the handler out until the refill has
    // started.
    fillingAttributes = true;
    m_selection->clear();
    m_attributes->clear();
    m_status->hide();
    for (QLineEdit* edit : {m_nameFilter, m_attributeFilter}) {
        edit->clear();
        edit->setEnabled(false);
    }
    m_recover->setText(tr("Stop"));
    m_recover->setEnabled(true);
    m_nameApply->setEnabled(false);
    m_attributeApply->setEnabled(false);

    // Highest count first; equal counts keep their order.
    m_sorted.clear();
    if (attributeSource) {
        m_sorted = *attributeSource;
        std::stable_sort(m_sorted.begin(), m_sorted.end(),
                         [](const ExtendedAttribute& a, const ExtendedAttribute& b) { return a.value > b.value; });
        *attributeSource = m_sorted;
    }
    for (int i = 0; i < m_sorted.size(); ++i) {
        auto* item = new QTreeWidgetItem(m_attributes, {m_sorted[i].name, QString::number(m_sorted[i].value),
                                                        QString::number(i)});
        item->setTextAlignment(AttributeCount, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(AttributeName, Qt::Unchecked);
    }
    for (int i = 0; i < OrgAttributeCount; ++i)
        m_view->setColumnHidden(OrgFirstAttribute + i, true);
    m_picked.clear();
    refillOrganizer();
    fillingAttributes = false;
}

// Starts a fill from the current check marks. Everything the thread reads must be set before
// start, as run takes no lock, and no earlier fill may still be running.
void simpleMode_FilterDialog::refillOrganizer()
{
    m_status->clear();
    m_status->show();
    m_preview->setEnabled(false);
    m_selectAll->setEnabled(false);
    m_unselectAll->setEnabled(false);
    m_recover->setText(tr("Stop"));
    m_recover->setEnabled(true);
    m_busy->show();
    m_busy->restart();
    m_model->clearRows();

    m_thread->OrganizeMode.store(simpleMode_fillOrganize_thread::Organize);
    m_thread->pickedAttributes.clear();
    m_thread->allAttributes.clear();
    m_picked.clear();
    for (int i = 0; i < m_attributes->topLevelItemCount() && i < OrgAttributeCount; ++i) {
        QTreeWidgetItem* item = m_attributes->topLevelItem(i);
        const QString name = item->text(AttributeName);
        if (item->checkState(AttributeName) == Qt::Checked) {
            // In m_picked and allAttributes value is the list row, while in m_sorted it is the
            // number of files. If the third row, Author with 40 files, is checked, m_sorted[2] is
            // {Author, 40} and m_picked gets {Author, 2}.
            m_picked.append({name, i});
            m_view->setColumnHidden(OrgFirstAttribute + i, false);
        }
        m_model->setHeaderData(OrgFirstAttribute + i, Qt::Horizontal, name);
        m_thread->allAttributes.append({name, i});
    }
    m_thread->pickedAttributes = m_picked;
    m_thread->filterText = m_nameFilter->text();
    emit m_model->headerDataChanged(Qt::Horizontal, 0, OrganizerColumnCount - 1);
    m_thread->takeFilesFromSource();
    m_filling = true;
    // Each run sends one finished signal, even after a stop. If a fill is dropped by a close and
    // another starts before the first reports, the count is 2: the late signal lowers it to 1 and
    // is ignored, the second lowers it to 0 and its rows are adopted.
    ++m_pendingFinishes;
    m_thread->start(QThread::InheritPriority);
}

void simpleMode_FilterDialog::showDoneCount(quint32 rows)
{
    if (m_filling)
        m_status->setText(tr("Filling Tree... %1 of %2").arg(rows).arg(totalFiles));
}

void simpleMode_FilterDialog::simpleMode_fillOrganize_Finished()
{
    // A fill dropped by a close reports late; a newer one may be running.
    if (--m_pendingFinishes > 0 || !m_filling)
        return;
    m_filling = false;
    m_recover->setText(tr("Recover"));
    m_recover->setEnabled(false);
    m_busy->stop();
    m_busy->hide();
    m_model->adoptRows(m_thread->takeRows());
    setAttributeFilterEnabled();
    m_nameFilter->setEnabled(true);
    m_nameApply->setEnabled(true);
    // The total becomes what was built, not what was announced before the fill. A fill of 1000
    // files stopped after 120, with all 120 shown, reads Filtered 120 of 120, and later filters
    // count against 120.
    totalFiles = shownRows() > 0 ? shownRows() : m_model->rowCount();
    m_status->setText(tr("Filtered %1 of %2").arg(totalFiles).arg(totalFiles));
    const bool any = m_model->rowCount() > 0;
    m_selectAll->setEnabled(any);
    m_unselectAll->setEnabled(any);
    // Attributes picked while the list filled filter it now.
    if (!m_picked.isEmpty())
        applyFilters();
}

int simpleMode_FilterDialog::shownRows() const { return m_proxy->rowCount(); }

void simpleMode_FilterDialog::setAttributeFilterEnabled()
{
    const bool any = !m_picked.isEmpty() && !m_filling;
    m_attributeFilter->setEnabled(any);
    m_attributeApply->setEnabled(any);
}

// While a fill runs this button is Stop. It only sets the request: the run ends after the current
// file, and the finished handler then keeps the rows built so far and turns the button back into
// Recover.
void simpleMode_FilterDialog::on_pushButton_2_clicked()
{
    if (m_filling) {
        m_thread->OrganizeMode.store(simpleMode_fillOrganize_thread::StopRequested);
        return;
    }
    emit recoveryFromFilter();
}

void simpleMode_FilterDialog::checkEvalible_Recovery()
{
    // During a fill the button acts as Stop and must stay enabled, so only the selection text is
    // updated then.
    if (!m_filling)
        m_recover->setEnabled(m_model->hasCheckedRow());
    const int count = m_model->checkedCount;
    if (count == 0) {
        m_selection->clear();
        return;
    }
    m_selection->setText(tr("Selected %1 %2 (%3)")
                             .arg(count)
                             .arg(count == 1 ? tr("file") : tr("files"))
                             .arg(FormatSize(m_model->checkedBytes)));
}

void simpleMode_FilterDialog::selectedFile(bool selected) { m_preview->setEnabled(selected && !m_filling); }

void simpleMode_FilterDialog::simpleMode_rTreeV_doubleClicked(const QModelIndex& index)
{
    if (index.isValid() && m_preview->isEnabled())
        on_toolButton_clicked();
}

void simpleMode_FilterDialog::on_toolButton_clicked()
{
    QItemSelectionModel* selection = m_view->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows(0) : QModelIndexList();
    if (rows.isEmpty())
        return;
    // The view's row numbers are those of the sorted and filtered proxy. Row 0 on screen may be
    // row 57 of the model, so the index has to be mapped before the entry is read.
    const QModelIndex source = m_proxy->mapToSource(rows.first());
    const quint64 pointer = m_model->index(source.row(), OrgPointer).data().toULongLong();
    auto* entry = reinterpret_cast<CEntry*>(quintptr(pointer));
    if (!entry)
        return;
    if (!FoundFilePreview::mayPreview(this, entry))
        return;
    emit decodeForPreviewFromFilter(pointer);
}

void simpleMode_FilterDialog::on_toolButton_2_clicked()
{
    // Equal counts are taken to mean that the shown rows are already checked. applyFilters clears
    // the checks before it changes what is shown, so those from an earlier filter do not distort
    // the comparison.
    if (m_model->checkedCount != shownRows()) {
        m_model->setAllChecked(true);
        checkEvalible_Recovery();
    }
}

void simpleMode_FilterDialog::on_toolButton_3_clicked()
{
    if (m_model->checkedCount != 0) {
        m_model->setAllChecked(false);
        checkEvalible_Recovery();
    }
}

// Each call reverses the direction and sorts by whatever organizerSortColumn holds. Size is sorted
// through OrgBytes, while the arrow stays on the OrgSize header.
void simpleMode_FilterDialog::needSort()
{
    organizerSortDescending = !organizerSortDescending;
    const Qt::SortOrder order = organizerSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_view->header()->setSortIndicator(organizerSortColumn, order);
    m_proxy->sort(organizerSortColumn == OrgSize ? OrgBytes : organizerSortColumn, order);
}

void simpleMode_FilterDialog::on_toolButton_4_clicked() { applyFilters(); }

void simpleMode_FilterDialog::on_toolButton_5_clicked() { applyFilters(); }

// A row is shown if its name matches and at least one checked attribute has a value that fits the
// text; with nothing checked the name alone decides. With Author and Title checked and ann as the
// only part, Author Joanna passes, while an empty Author with Title Report does not. With no text,
// a non-empty value in one checked column is enough.
void simpleMode_FilterDialog::applyFilters()
{
    if (m_filling)
        return;
    const NameMasks names(simpleMode_treeModel::filterParts(m_nameFilter->text()));
    const QStringList attributeParts = simpleMode_treeModel::filterParts(m_attributeFilter->text());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Checks are dropped first, so that a file the new filter hides cannot stay selected for
    // recovery out of sight.
    if (m_model->checkedCount != 0) {
        m_model->setAllChecked(false);
        checkEvalible_Recovery();
    }
    const OrganizerRows& rows = m_model->rows();
    for (int i = 0; i < int(rows.size()); ++i) {
        const OrganizerRow& row = rows[size_t(i)];
        const bool nameMatches = names.matchesAny(row.name);
        bool attributesMatch = m_picked.isEmpty();
        for (int p = 0; p < m_picked.size() && !attributesMatch; ++p) {
            // A pick's value is the column offset under which organizeFile stored the text. An
            // empty value is no match even when there is no filter text.
            const QString value = row.attributes.value(m_picked[p].value);
            attributesMatch = !value.isEmpty() && (attributeParts.isEmpty() || containsAny(value, attributeParts));
        }
        m_model->setRowVisible(i, nameMatches && attributesMatch);
    }
    m_proxy->setFilterFixedString(QString());
    // Makes the proxy evaluate the rows again, since dynamic filtering is off; the shown count
    // below relies on it.
    m_proxy->invalidate();
    QApplication::restoreOverrideCursor();
    m_status->setText(tr("Filtered %1 of %2").arg(shownRows()).arg(totalFiles));
}

// Keeps m_picked, the shown columns and the attribute field in step with the check marks. During a
// fill applyFilters returns at once, so the change only reaches m_picked and the columns.
void simpleMode_FilterDialog::on_treeWidget_itemChanged(QTreeWidgetItem* item, int column)
{
    if (fillingAttributes || column != AttributeName || !item)
        return;
    const int row = m_attributes->indexOfTopLevelItem(item);
    if (row < 0 || row >= OrgAttributeCount)
        return;
    const QString name = item->text(AttributeName);
    if (item->checkState(AttributeName) == Qt::Checked) {
        m_view->setColumnHidden(OrgFirstAttribute + row, false);
        m_picked.append({name, row});
    } else {
        m_view->setColumnHidden(OrgFirstAttribute + row, true);
        for (int i = 0; i < m_picked.size(); ++i)
            if (m_picked[i].name == name) {
                m_picked.remove(i);
                break;
            }
    }
    setAttributeFilterEnabled();
    applyFilters();
}

// Accepts the event itself instead of calling QDialog::closeEvent, which would go through reject
// and empty the organizer a second time.
void simpleMode_FilterDialog::closeEvent(QCloseEvent* event)
{
    stopAndEmpty();
    event->accept();
}

// Escape closes the dialog without a close event.
void simpleMode_FilterDialog::reject()
{
    stopAndEmpty();
    QDialog::reject();
}

void simpleMode_FilterDialog::stopAndEmpty()
{
    if (m_thread->isRunning()) {
        m_thread->OrganizeMode.store(simpleMode_fillOrganize_thread::StopRequested);
        while (!m_thread->wait(200)) {
        }
    }
    // m_filling can still be set with the thread at rest, when the finished signal is queued but
    // not delivered, so it is tested apart from isRunning. Once it is cleared, that signal only
    // lowers m_pendingFinishes. The rows taken here are destroyed unused.
    if (m_filling) {
        m_filling = false;
        m_thread->takeRows();
        m_busy->stop();
        m_busy->hide();
    }
    m_model->clearRows();
}
