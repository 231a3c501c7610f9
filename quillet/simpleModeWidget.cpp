/*
 * Runs a two-page widget in which the drive list and the scan page share one row of the layout,
 * and the visibility of the drive list decides whether the main button scans or recovers. A scan
 * takes the focused drive tile and the checked catalogue types, hands both to the scan page and
 * starts it; a recovery collects the checked entries into lists kept in shell(), starts a job over
 * them and appends it to the running jobs. Progress and the end of the job come back through
 * recoveryProgress() and recoveryFinished(), which read those same lists, so they must stay filled
 * until the report is built.
 */
#include "simpleModeWidget.h"

#include "FoundFilePreview.h"
#include "ShellDialogs.h"
#include "ShellLog.h"
#include "ShellState.h"
#include "ShellUtilities.h"
#include "UserTemplates.h"
#include "simpleMode_FilterDialog.h"
#include "simpleMode_RDialog.h"
#include "simpleMode_fillOrganize_thread.h"
#include "simpleMode_rTreeModel.h"
#include "simpleMode_fillTree_thread.h"
#include "simpleMode_treeModel.h"

#include "platform/FrameworkPlatform.h"

#include "Kernel/CEntry.h"
#include "Kernel/CProcess.h"
#include "Kernel/CScanner.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/Thread_RecoverEntries.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// The order matches the header labels set in buildForm(). IndexColumn is hidden and carries the
// catalogue index that collectCheckedTypes() reads back.
enum { TypeColumn = 0, IndexColumn = 1, SpeedColumn = 2 };

// These texts are only marked for translation here and go through tr() where they are used. The
// context must stay the class name, or tr() will not find the translation.
const char* const kNoSearch =
    QT_TRANSLATE_NOOP("simpleModeWidget", "The search by signatures is not available in this version.");
const char* const kNoDetector =
    QT_TRANSLATE_NOOP("simpleModeWidget", "This file type is not available in this version.");
const char* const kNothingChecked =
    QT_TRANSLATE_NOOP("simpleModeWidget", "Check the files to recover in the tree first.");
const char* const kRecoveryJob = "sRecovery";

// Groups whose types start checked, and the types of them that do not.
bool startsChecked(int groupId, int typeIndex)
{
    // Both numbers come from the catalogue: the group's id, not its position, and the type's
    // index. Type 50 in group 2 starts unchecked, type 51 in group 2 starts checked, and type 51
    // in group 1 starts unchecked because its group is not listed.
    const bool group = groupId == 0 || groupId == 2 || groupId == 3 || groupId == 7;
    return group && typeIndex != 1 && typeIndex != 7 && typeIndex != 50 && typeIndex != 153;
}

// Maps 0 to 19 to Fast, 20 to 69 to Medium and 70 upwards to Slow. The words are left untranslated
// on purpose of comparison: updateGroupSpeeds() matches the column text against the same literals,
// so changing them here alone would break the group's speed.
QString speedText(quint8 speed)
{
    if (speed < 20)
        return QStringLiteral("Fast");
    return speed < 70 ? QStringLiteral("Medium") : QStringLiteral("Slow");
}

// Whether a catalogue type is one of the user's templates, which the user
// loaded to search for: they start checked.
bool isTemplate(const cScanner& catalogue, int type)
{
    // Stays -1 if the call does not set it. The test for parser >= 0 below also covers a catalogue
    // without parsers, where the count less one is -1 and would otherwise match. With five parsers
    // only index 4 counts as the templates'.
    int parser = -1;
    catalogue.GetFileTypeInfo(unsigned(type), nullptr, nullptr, nullptr, &parser);
    // The last parser row is the templates'.
    return parser >= 0 && parser == int(catalogue.GetParserCount()) - 1;
}

// A type that cannot be searched for is shown disabled and never checked.
bool choosable(const QTreeWidgetItem* item) { return item->flags() & Qt::ItemIsEnabled; }

// Checked when every choosable child is, partly when some are.
Qt::CheckState stateFromChildren(QTreeWidgetItem* item)
{
    // Disabled children are left out of both counts, so they cannot hold a group at partly
    // checked. With three children, one disabled and the other two checked, the counts are 2 and 2
    // and the group is checked. A group without choosable children ends as unchecked.
    int checked = 0, choosableChildren = 0;
    for (int i = 0; i < item->childCount(); ++i) {
        if (!choosable(item->child(i)))
            continue;
        ++choosableChildren;
        if (item->child(i)->checkState(TypeColumn) == Qt::Checked)
            ++checked;
    }
    if (checked == 0)
        return Qt::Unchecked;
    return checked == choosableChildren ? Qt::Checked : Qt::PartiallyChecked;
}

// False as well while there is no kernelRoot. The actions that recover, open the organizer or drop
// the scan ask this first and refuse while something runs.
bool anyJobRuns() { return shell().kernelRoot && shell().kernelRoot->IsProcessRunning(nullptr); }

}

void collectCheckedTypes(QTreeWidgetItem* item, QVector<int>* types)
{
    // A partly checked group passes this test, so its checked types are still found; only an
    // unchecked branch is skipped whole.
    if (item->checkState(TypeColumn) == Qt::Unchecked)
        return;
    // A row without children is taken for a type. A group that has none is never mistaken for one,
    // since stateFromChildren() leaves it unchecked and fillFileTypes() disables it; otherwise its
    // group number would be added as a type index. Results are appended, so the caller clears the
    // list first.
    if (item->childCount() == 0) {
        types->append(item->text(IndexColumn).toInt());
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        collectCheckedTypes(item->child(i), types);
}

simpleModeWidget::simpleModeWidget(QWidget* parent) : QWidget(parent)
{
    // Must run first: the connections below use the drive list, the scan page and its parts, which
    // are created there.
    buildForm();
    connect(m_driveList, &volume_Conteiner::vol_list_clear, this, &simpleModeWidget::vol_list_clear);
    connect(m_driveList, &volume_Conteiner::vol_has_focus, this, &simpleModeWidget::vol_has_focus);
    connect(m_driveList, &volume_Conteiner::dblClicked, this, &simpleModeWidget::dblClicked);
    connect(m_scanPage, &simpleMode_treeWidget::simpleMode_quickScanStarted, this,
            &simpleModeWidget::simpleMode_quickScanStarted);
    connect(m_scanPage, &simpleMode_treeWidget::simpleMode_quickScanFinished, this,
            &simpleModeWidget::simpleMode_quickScanFinished);
    connect(m_scanPage->view(), &simpleMode_treeView::selectedFile, this, &simpleModeWidget::selectedFile);
    connect(m_scanPage->view(), &QAbstractItemView::doubleClicked, this,
            &simpleModeWidget::simpleMode_treeV_doubleClicked);
    connect(m_scanPage->previewButton(), &QToolButton::clicked, this,
            &simpleModeWidget::toolButton_5_simpleTreeWidget_clicked);
    connect(m_scanPage->model(), &simpleMode_treeModel::checkEvalible_Recovery, this,
            &simpleModeWidget::checkEvalible_Recovery);
    m_progressDialog = new simpleMode_RDialog(this);
    connect(m_progressDialog, &simpleMode_RDialog::stopRecovery, this, &simpleModeWidget::stopRecovery);
    m_organizer = new simpleMode_FilterDialog(this);
    // The organizer fills itself from the scan page's own model, which is why leaveScanPage()
    // clears the organizer before it resets that model.
    m_organizer->fillThread()->source = m_scanPage->model();
    // Recovering from the organizer takes the same slot as the main button. The drive list is
    // hidden by then, so the slot goes to recover(), which sees the open organizer and uses its
    // checks.
    connect(m_organizer, &simpleMode_FilterDialog::recoveryFromFilter, this, &simpleModeWidget::on_pushButton_clicked);
    // The signal carries the entry's address as a number, the same form needShowPreview() uses. It
    // is turned back into a pointer without a check, so the entry must still exist.
    connect(m_organizer, &simpleMode_FilterDialog::decodeForPreviewFromFilter, this,
            [this](quint64 entry) { decodeForPreview(reinterpret_cast<CEntry*>(quintptr(entry))); });
    connect(m_scanPage->organizerButton(), &QToolButton::clicked, this,
            &simpleModeWidget::toolButton_2_simpleTreeWidget_clicked);

    // The catalogue lives only for this block. fillFileTypes() copies texts, indices and check
    // states into the tree items and keeps no pointer to it.
    const std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(userTemplatesText()));
    if (catalogue)
        fillFileTypes(*catalogue);
    // The tree has been filled by now and keeps its default checks; disabling it only stops the
    // user from changing them.
    if (!simpleMode_treeWidget::signatureSearchAvailable()) {
        m_types->setEnabled(false);
        m_types->setToolTip(tr(kNoSearch));
    }
    // Put off so that the first layout is likely done before sizes are read. With this as the
    // context object, the call is dropped if the widget is destroyed sooner.
    QTimer::singleShot(100, this, &simpleModeWidget::checkSize);
}

// Defined here and not in the header because m_previewFolder is a unique_ptr to QTemporaryDir,
// which the header only declares; deleting it needs the full type.
simpleModeWidget::~simpleModeWidget() = default;

void simpleModeWidget::buildForm()
{
    setObjectName(QStringLiteral("simpleModeWidget"));
    resize(936, 301);
    setWindowTitle(QStringLiteral("simpleModeWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(3);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    layout->addWidget(frame, 1);
    auto* frameLayout = new QVBoxLayout(frame);

    auto* none = new QLabel(frame);
    none->setObjectName(QStringLiteral("label"));
    none->setAlignment(Qt::AlignCenter);
    none->setText(QStringLiteral("<img src=\":/Quillet_S/Resources/warn_64.png\" width=\"64\" height=\"62\"/>"
                                 "<span style=\"font-size:14px; color:#A3A5A7;\"><b>%1</b></span>")
                      .arg(tr(" No Volumes Found")));
    frameLayout->addWidget(none);

    m_header = new QWidget(frame);
    m_header->setObjectName(QStringLiteral("widget"));
    auto* headerLayout = new QHBoxLayout(m_header);
    auto* title = new QLabel(QStringLiteral("<span style=\"font-size:14px; color:#000000;\"><b>%1</b></span>")
                                 .arg(tr("Select a disk to recover lost files from")),
                             m_header);
    title->setObjectName(QStringLiteral("label_2"));
    auto* refresh = new QPushButton(m_header);
    refresh->setObjectName(QStringLiteral("pushButton_3"));
    refresh->setFlat(true);
    refresh->setToolTip(tr("Refresh"));
    refresh->setIcon(QIcon(QStringLiteral(":/Quillet_S/Resources/refresh.png")));
    refresh->setIconSize(QSize(24, 24));
    headerLayout->addWidget(title);
    headerLayout->addWidget(refresh);
    headerLayout->addStretch(1);
    frameLayout->addWidget(m_header);
    connect(refresh, &QPushButton::clicked, this, &simpleModeWidget::on_pushButton_3_clicked);

    auto* row = new QHBoxLayout;
    m_scroll = new QScrollArea(frame);
    m_scroll->setObjectName(QStringLiteral("scrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMinimumSize(300, 200);
    // Created without a parent because setWidget() below gives the scroll area ownership of it.
    m_driveList = new volume_Conteiner;
    m_scroll->setWidget(m_driveList);
    row->addWidget(m_scroll, 1);

    m_typesPanel = new QWidget(frame);
    m_typesPanel->setObjectName(QStringLiteral("widget_2"));
    m_typesPanel->setMinimumWidth(350);
    auto* typesLayout = new QVBoxLayout(m_typesPanel);
    auto* typesTitle = new QLabel(tr("<B>Select specific file types to search for"), m_typesPanel);
    typesTitle->setObjectName(QStringLiteral("label_3"));
    m_types = new QTreeWidget(m_typesPanel);
    m_types->setObjectName(QStringLiteral("treeWidget"));
    m_types->setFrameShape(QFrame::NoFrame);
    m_types->setMinimumWidth(440);
    m_types->setHeaderLabels({tr("Type of files"), QStringLiteral("tp"), tr("Speed")});
    m_types->setColumnWidth(TypeColumn, 340);
    m_types->setColumnWidth(SpeedColumn, 30);
    // Sorting moves the rows, so a row's position says nothing about its type. The hidden column
    // keeps the catalogue index with the row.
    m_types->setColumnHidden(IndexColumn, true);
    m_types->setSortingEnabled(true);
    m_types->setStyleSheet(QStringLiteral("font: 9pt \"MS Shell Dlg 2\";"));
    typesLayout->addWidget(typesTitle);
    typesLayout->addWidget(m_types, 1);
    auto* templates = new QPushButton(tr("Templates..."), m_typesPanel);
    templates->setObjectName(QStringLiteral("templatesButton"));
    templates->setToolTip(tr("Search for file types of your own, described in a templates file"));
    typesLayout->addWidget(templates, 0, Qt::AlignLeft);
    // Loads a templates file and rebuilds the tree from a new catalogue. The path is set first
    // because userTemplatesText() supplies the text for that catalogue. Refilling puts the default
    // checks back, so choices the user made before are lost.
    connect(templates, &QPushButton::clicked, this, [this] {
        const QString path = chooseTemplatesFile(this);
        if (path.isEmpty())
            return;
        QString error;
        if (!setUserTemplatesPath(path, &error)) {
            errorBox(this, error);
            return;
        }
        const std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(userTemplatesText()));
        if (!catalogue)
            return;
        fillFileTypes(*catalogue);
        int templates = 0;
        for (unsigned type = 0; type < catalogue->GetFileTypeCount(); ++type)
            templates += isTemplate(*catalogue, int(type));
        shellLog(QStringLiteral("File-type templates from %1: %2 template(s).").arg(path).arg(templates));
        // The notices exist on the kernel's own CScanner only; with another kind of catalogue the
        // list stays empty and no warning appears.
        const auto* kernelCatalogue = dynamic_cast<const CScanner*>(catalogue.get());
        const QStringList refused = kernelCatalogue ? kernelCatalogue->GetNotices() : QStringList();
        // At most twelve notices are shown, which keeps the box readable when a file has many
        // faults. Both texts go into one arg() call, so a percent sign in the path is not taken
        // for a place marker.
        if (!refused.isEmpty())
            warningBox(this, tr("Some templates of %1 cannot be used:\n%2").arg(path, refused.mid(0, 12).join(QLatin1Char('\n'))));
    });
    row->addWidget(m_typesPanel);
    connect(m_types, &QTreeWidget::itemChanged, this, &simpleModeWidget::on_treeWidget_itemChanged);

    // Sits in the same row as the drive list and the type panel and starts hidden. scan() swaps
    // them by hiding those two and showing this one.
    m_scanPage = new simpleMode_treeWidget(frame);
    m_scanPage->hide();
    row->addWidget(m_scanPage, 1);
    frameLayout->addLayout(row, 1);

    auto* bottom = new QHBoxLayout;
    m_back = new QPushButton(tr("Back"), this);
    m_back->setObjectName(QStringLiteral("pushButton_2"));
    m_mainButton = new QPushButton(tr("Scan"), this);
    m_mainButton->setObjectName(QStringLiteral("pushButton"));
    // Nothing can be scanned until a drive has the focus; vol_has_focus() enables the button.
    m_mainButton->setEnabled(false);
    QFont bold = m_mainButton->font();
    bold.setBold(true);
    for (QPushButton* button : {m_back, m_mainButton}) {
        button->setFont(bold);
        button->setStyleSheet(QLatin1String(FoundFilePreview::ButtonStyle));
    }
    bottom->addWidget(m_back);
    bottom->addWidget(m_mainButton);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    connect(m_mainButton, &QPushButton::clicked, this, &simpleModeWidget::on_pushButton_clicked);
    connect(m_back, &QPushButton::clicked, this, &simpleModeWidget::on_pushButton_2_clicked);
}

void simpleModeWidget::fillFileTypes(const cScanner& catalogue)
{
    // Setting check states emits itemChanged. The flag makes on_treeWidget_itemChanged() ignore
    // those signals, which would otherwise recompute parents and speeds for a half-built tree.
    m_updating = true;
    m_types->clear();
    for (unsigned g = 0; g < catalogue.GetGroupCount(); ++g) {
        QList<int> members;
        int id = -1;
        const QString name = catalogue.GetGroupName(g, &members, &id);
        // File-system metadata is no file to recover.
        if (id == 11)
            continue;
        // The index column of a group holds its position in the catalogue, not the id used for the
        // default checks.
        auto* group = new QTreeWidgetItem(m_types, {name, QString::number(g), QString()});
        group->setFlags(group->flags() | Qt::ItemIsUserCheckable);
        group->setCheckState(TypeColumn, Qt::Unchecked);
        bool anyChoosable = false;
        for (int type : members) {
            QString description, extension;
            quint8 speed = 0;
            catalogue.GetFileTypeInfo(unsigned(type), &description, &extension, nullptr, nullptr, &speed);
            auto* item = new QTreeWidgetItem(
                group, {QStringLiteral("%1 (*.%2)").arg(description, extension), QString::number(type), speedText(speed)});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Only a CScanner can tell whether a type has a detector. For another kind of
            // catalogue the cast gives null and the types stay enabled.
            const auto* kernelCatalogue = dynamic_cast<const CScanner*>(&catalogue);
            if (kernelCatalogue && !kernelCatalogue->HasDetector(unsigned(type))) {
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
                item->setCheckState(TypeColumn, Qt::Unchecked);
                item->setToolTip(TypeColumn, tr(kNoDetector));
                // Leaves anyChoosable alone, so a group made up of such types is disabled below.
                continue;
            }
            anyChoosable = true;
            item->setCheckState(TypeColumn, startsChecked(id, type) || isTemplate(catalogue, type) ? Qt::Checked
                                                                                                   : Qt::Unchecked);
        }
        if (!anyChoosable) {
            group->setFlags(group->flags() & ~Qt::ItemIsEnabled);
            group->setToolTip(TypeColumn, tr(kNoDetector));
        }
        // Comes after the loop over the children, because the state is worked out from their final
        // checks and flags.
        group->setCheckState(TypeColumn, stateFromChildren(group));
    }
    // Must stay before the flag is cleared: addTemplateTypes() sets check states too and does not
    // guard itself. It also has to precede the group speeds and the sort, so that the templates'
    // group takes part in both.
    addTemplateTypes(catalogue);
    updateGroupSpeeds();
    m_types->sortItems(TypeColumn, Qt::AscendingOrder);
    m_updating = false;
}

// The user's templates that name no group, under a group of their own.
void simpleModeWidget::addTemplateTypes(const cScanner& catalogue)
{
    // Created at the first template that has file type info, so a catalogue without ungrouped
    // templates gets no empty group.
    QTreeWidgetItem* group = nullptr;
    for (const int index : catalogue.GetUngroupedTemplates()) {
        const unsigned type = unsigned(index);
        QString description, extension;
        if (!catalogue.GetFileTypeInfo(type, &description, &extension))
            continue;
        if (!group) {
            // Takes the group count as its number, one past the last position, so it differs from
            // the numbers fillFileTypes() gave the other groups.
            group = new QTreeWidgetItem(m_types, {tr("User Templates"), QString::number(catalogue.GetGroupCount()),
                                                  QString()});
            group->setFlags(group->flags() | Qt::ItemIsUserCheckable);
        }
        // These rows always read Fast, since speedText(0) falls in the lowest range; no speed is
        // asked from the catalogue.
        auto* item = new QTreeWidgetItem(group, {QStringLiteral("%1 (*.%2)").arg(description, extension),
                                                 QString::number(type), speedText(0)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const auto* kernelCatalogue = dynamic_cast<const CScanner*>(&catalogue);
        if (kernelCatalogue && !kernelCatalogue->HasDetector(type)) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setCheckState(TypeColumn, Qt::Unchecked);
            item->setToolTip(TypeColumn, tr("The template %1 cannot be used: its file has a fault.")
                                             .arg(catalogue.GetTemplateName(index)));
            continue;
        }
        // Templates start checked without asking startsChecked(), as those listed in a regular
        // group do through isTemplate().
        item->setCheckState(TypeColumn, Qt::Checked);
    }
    if (group)
        group->setCheckState(TypeColumn, stateFromChildren(group));
}

// A group shows the slowest speed among its checked types. With one Fast and one Medium type
// checked it reads Medium; once a Slow one is checked too it reads Slow. With nothing checked it
// reads Fast.
void simpleModeWidget::updateGroupSpeeds()
{
    for (int g = 0; g < m_types->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_types->topLevelItem(g);
        bool slow = false, medium = false;
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* type = group->child(i);
            if (type->checkState(TypeColumn) != Qt::Checked)
                continue;
            slow = slow || type->text(SpeedColumn) == QLatin1String("Slow");
            medium = medium || type->text(SpeedColumn) == QLatin1String("Medium");
        }
        group->setText(SpeedColumn, slow     ? QStringLiteral("Slow")
                                    : medium ? QStringLiteral("Medium")
                                             : QStringLiteral("Fast"));
    }
}

// Keeps groups and types in step. A changed group passes its state down to its children, and a
// changed type has its group's state worked out again: in a group of three checked types, clearing
// one leaves 2 of 3 and the group turns partly checked.
void simpleModeWidget::on_treeWidget_itemChanged(QTreeWidgetItem* item, int column)
{
    if (column != TypeColumn || m_updating)
        return;
    // The setCheckState() and setText() calls below emit itemChanged again; without the flag the
    // slot would call itself for each of them.
    m_updating = true;
    // Disabled types are passed over, so checking a whole group never selects one that cannot be
    // searched for.
    for (int i = 0; i < item->childCount(); ++i)
        if (choosable(item->child(i)))
            item->child(i)->setCheckState(TypeColumn, item->checkState(TypeColumn));
    if (QTreeWidgetItem* parent = item->parent())
        parent->setCheckState(TypeColumn, stateFromChildren(parent));
    updateGroupSpeeds();
    m_updating = false;
}

void simpleModeWidget::checkSize()
{
    m_scroll->verticalScrollBar()->setRange(0, 1000);
    m_scroll->horizontalScrollBar()->setRange(0, 1000);
    // The organizer follows this widget's width less 40 pixels and keeps its height: a width of
    // 936 gives 896.
    m_organizer->resize(width() - 40, m_organizer->height());
}

void simpleModeWidget::vol_list_clear()
{
    // There is no page to go back from while the drives are listed; scan() shows the button again.
    m_back->hide();
    m_mainButton->setEnabled(false);
}

void simpleModeWidget::vol_has_focus()
{
    m_mainButton->setEnabled(true);
    emit scanEnable(true);
}

// Blocks recovery, Back and preview while the quick scan runs. Back matters most, since leaving
// would reset the tree during the scan.
void simpleModeWidget::simpleMode_quickScanStarted()
{
    m_mainButton->setEnabled(false);
    m_back->setEnabled(false);
    m_scanPage->previewButton()->setEnabled(false);
    emit setRecovery_Enabled(false);
}

// Only Back is given back here. The main button returns through checkEvalible_Recovery() once
// something is checked, and the preview button through selectedFile() once a file is selected.
void simpleModeWidget::simpleMode_quickScanFinished() { m_back->setEnabled(true); }

// The tile's index and volume are not used: scan() looks for the focused tile itself.
void simpleModeWidget::dblClicked(int, quint64) { on_pushButton_clicked(); }

void simpleModeWidget::on_pushButton_clicked()
{
    // The visible drive list stands for the current page, so no separate state has to be kept.
    // isVisible() is also false while the window itself is hidden, and the call then goes to
    // recover().
    if (m_scroll->isVisible())
        scan();
    else
        recover();
}

void simpleModeWidget::toolButton_2_simpleTreeWidget_clicked()
{
    if (anyJobRuns()) {
        warningBox(this, tr("You must stop Search by signatures first."));
        return;
    }
    m_organizer->totalFiles = m_scanPage->signatureFileCount();
    // A pointer into the scan page's model, not a copy, so the organizer sees the attributes as
    // they stand and must not outlive that model.
    m_organizer->attributeSource = &m_scanPage->model()->extendedAttributes;
    m_organizer->openOrganizer();
    m_organizer->show();
}

void simpleModeWidget::scan()
{
    CVolume* volume = nullptr;
    // Takes the first tile that is both in use and focused. Without one the method returns before
    // it has changed the page.
    for (const VolumeTile& tile : m_driveList->tiles())
        if (tile.used && tile.focused) {
            volume = tile.volume;
            break;
        }
    if (!volume)
        return;
    emit scanEnable(false);
    m_scanPage->volume = volume;
    m_typesPanel->hide();
    m_scroll->hide();
    m_scanPage->show();
    m_header->hide();
    m_back->show();
    m_mainButton->setText(tr("Recover"));
    m_mainButton->setToolTip(tr(kNothingChecked));
    // collectCheckedTypes() appends, so without this a second scan would carry over the types of
    // the first.
    m_scanPage->chosenTypes.clear();
    for (int i = 0; i < m_types->topLevelItemCount(); ++i)
        collectCheckedTypes(m_types->topLevelItem(i), &m_scanPage->chosenTypes);
    // Comes last, after the volume and the chosen types are in place on the scan page and the page
    // is visible.
    m_scanPage->startScan();
}

void simpleModeWidget::checkEvalible_Recovery()
{
    simpleMode_treeModel* model = m_scanPage->model();
    // Either top row may be missing, for example before its part of the tree exists, so both
    // pointers are tested before use.
    const bool any = (model->volumeRow && model->volumeRow->checked) ||
                     (model->signatureRow && model->signatureRow->checked);
    QLabel* line = m_scanPage->selectionLine();
    if (!any) {
        line->hide();
    } else {
        line->setText(tr("Selected %1 %2 (%3)")
                          .arg(model->checkedCount)
                          .arg(model->checkedCount == 1 ? tr("file") : tr("files"))
                          .arg(FormatSize(model->checkedBytes)));
        line->show();
    }
    // The line, the button, its tooltip and the signal follow the same value, so the window's
    // other recovery controls can agree with the button.
    m_mainButton->setEnabled(any);
    m_mainButton->setToolTip(any ? QString() : tr(kNothingChecked));
    emit setRecovery_Enabled(any);
}

void simpleModeWidget::recover()
{
    if (anyJobRuns()) {
        warningBox(this, tr("You must stop Search by signatures first."));
        return;
    }
    // The count and both lists are shared through shell(), and whatever an earlier run or a
    // cancelled folder choice left in them must go before collecting.
    shell().recoveredCount = 0;
    shell().recoveryPaths.clear();
    shell().recoveryList.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // While the organizer is open its checks are the ones meant.
    if (m_organizer->isVisible())
        m_organizer->model()->collectChecked(&shell().recoveryList, &shell().recoveryPaths);
    else
        m_scanPage->model()->collectChecked(&shell().recoveryList, &shell().recoveryPaths);
    QApplication::restoreOverrideCursor();
    if (shell().recoveryList.isEmpty()) {
        shell().recoveryPaths.clear();
        warningBox(this, tr("You must select file to recover."));
        return;
    }
    // Asked only once there is something to recover. The answer is kept in a member because
    // recoveryFinished() needs it for the report and to open the folder.
    m_targetFolder = selectRecoveryFolder(this, tr("Recovery path"));
    if (m_targetFolder.isEmpty())
        return;

    // Each file goes to the folder it had in the tree, handed over by its
    // place in the list: a file the job leaves out moves no other file.
    QStringList places;
    // One place for each path, in the same order, so position n still belongs to entry n.
    // "Photos/2020" becomes "Photos/2020/", while an empty path stays empty and does not become
    // "/", which would look like a root.
    for (const QString& path : shell().recoveryPaths)
        places << (path.isEmpty() ? QString() : path + QLatin1Char('/'));
    RecoverRequestInfo info;
    // Named streams of NTFS files come along, as files beside their file.
    Thread_RecoverEntries* job = RecoverEntries(&shell().recoveryList, m_targetFolder, false, &places, RecoverAll,
                                                true, false, false, false, false, &info);
    // A target on the source ends here with the refusal alone. Other refusals go on to
    // recoveryFinished(), which reports 0 recovered files and adds the reason.
    if (!job && info.targetOnSource) {
        shell().recoveryList.clear();
        shell().recoveryPaths.clear();
        warningBox(this, info.refusal);
        return;
    }
    m_progressDialog->countLine()->setText(
        tr("%1 of %2").arg(shell().recoveredCount).arg(shell().recoveryList.size()));
    m_progressDialog->progressBar()->setValue(0);
    m_progressDialog->targetLine()->setText(tr("To: ") + QDir::toNativeSeparators(m_targetFolder));
    m_progressDialog->show();
    // The result of the previous run must not be reported for this one. If no job starts it stays
    // null, which recoveryFinished() counts as 0 recovered.
    m_recoveryResult.reset();
    m_recoveryRefusal = info.refusal;
    if (!job) {
        // No job will announce an end, so the report is made directly; this also closes the
        // progress dialog just shown. The code passed is not read there.
        recoveryFinished(2);
        return;
    }
    // Held through a shared pointer, so the report can still read it after the job object is gone.
    m_recoveryResult = job->GetResult();
    shell().runningJobs.append({job, QLatin1String(kRecoveryJob)});
}

void simpleModeWidget::stopRecovery()
{
    if (shell().runningJobs.isEmpty())
        return;
    // recover() appends its job at the end of the list, so the last one is taken. The dialog is
    // not closed here; that is left to recoveryFinished().
    if (auto* job = dynamic_cast<CProcess*>(shell().runningJobs.last().job))
        job->Stop(0);
}

CEntry* simpleModeWidget::selectedFileEntry() const
{
    QItemSelectionModel* selection = m_scanPage->view()->selectionModel();
    if (!selection || !selection->hasSelection())
        return nullptr;
    const QModelIndexList rows = selection->selectedRows(0);
    // Needed beside hasSelection(): selectedRows() lists only rows selected across their whole
    // width, so it can be empty while single cells are selected.
    if (rows.isEmpty())
        return nullptr;
    QModelIndex index = rows.first();
    // The view may show the tree through a sorting or filtering proxy, but itemOf() belongs to the
    // source model. An index of the proxy has to be mapped back first, or it would point at the
    // wrong row.
    if (auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model()))
        index = proxy->mapToSource(index);
    const simpleMode_treeItem* item = m_scanPage->model()->itemOf(index);
    if (!item || (item->kind() != TreeRowKind::File && item->kind() != TreeRowKind::DeletedFile))
        return nullptr;
    return item->entry();
}

void simpleModeWidget::selectedFile(bool selected)
{
    // The entry is looked up again because a selected row may be a folder or a heading, which has
    // nothing to preview.
    const bool file = selected && selectedFileEntry();
    m_scanPage->previewButton()->setEnabled(file);
    emit setPreview_Enabled(file);
}

void simpleModeWidget::simpleMode_treeV_doubleClicked(const QModelIndex& index)
{
    // The button's state serves as the gate, so a double click previews nothing while a quick scan
    // has the button disabled or the selected row is not a file. The entry comes from the
    // selection, not from the index.
    if (index.isValid() && m_scanPage->previewButton()->isEnabled())
        toolButton_5_simpleTreeWidget_clicked();
}

void simpleModeWidget::toolButton_5_simpleTreeWidget_clicked()
{
    CEntry* entry = selectedFileEntry();
    if (!entry)
        return;
    if (!FoundFilePreview::mayPreview(this, entry))
        return;
    decodeForPreview(entry);
}

void simpleModeWidget::decodeForPreview(CEntry* entry)
{
    // Made at the first preview and used again for later ones. QTemporaryDir replaces the X
    // characters with a unique ending and deletes the folder when it is destroyed.
    if (!m_previewFolder || !m_previewFolder->isValid())
        m_previewFolder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("quillet-preview-XXXXXX")));
    // The name comes from the disk: one plain name inside the private folder.
    const QString path = m_previewFolder->isValid()
                             ? QDir(m_previewFolder->path()).filePath(CEntry::MakeSafeFileName(entry->GetDisplayName()))
                             : QString();
    QFile file(path);
    // Truncate lets a second preview under the same name replace the earlier copy.
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        errorBox(this, tr("Unable to create temporary storage for previewing."));
        return;
    }
    const quint64 size = entry->GetTotalSize();
    QByteArray data(int(size), Qt::Uninitialized);
    int error = 0;
    // An empty file skips the read and still gives an empty copy, not an error.
    const bool read = size == 0 || entry->ReadBytes(0, quint32(size), data.data(), &error);
    // Each step runs only if the one before it succeeded. The flush is part of the test because
    // writes are buffered, and a full disk may show only then.
    const bool written = read && file.write(data) == qint64(size) && file.flush();
    // Closed before the copy is removed or announced: Windows does not delete a file that is still
    // open.
    file.close();
    if (!written) {
        QFile::remove(path);
        errorBox(this, tr("Error preparing temporary storage for previewing."));
        return;
    }
    emit needShowPreview(path, quint64(quintptr(entry)));
}

// Drops what a scan left behind, from the users to the source: the organizer's rows, then the tree
// they were filled from, then the scanner. Tree rows hand out plain CEntry pointers, so they go
// before the scanner does. It hides the scan page but does not itself show the drive list, the
// type panel or the header.
void simpleModeWidget::leaveScanPage()
{
    m_mainButton->setText(tr("Scan"));
    m_mainButton->setToolTip(QString());
    m_scanPage->hide();
    m_organizer->model()->clearRows();
    m_scanPage->model()->resetTree();
    m_scanPage->deleteScanner();
    m_scanPage->selectionLine()->hide();
}

void simpleModeWidget::on_pushButton_2_clicked()
{
    if (anyJobRuns()) {
        warningBox(this, tr("You must stop Search by signatures first."));
        return;
    }
    QMessageBox box(QMessageBox::Question, tr("Corvid Quillet"),
                    tr("All scan and search results will be discarded.\nDo you still want to return to Drives List?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Enter pressed by reflex keeps the results.
    box.setDefaultButton(QMessageBox::No);
    shellDialogs().runBox(box);
    // A box closed without a choice discards nothing.
    if (box.clickedButton() != box.button(QMessageBox::Yes))
        return;
    leaveScanPage();
    emit simpleMode_back_clicked();
    emit setRecovery_Enabled(false);
}

void simpleModeWidget::on_pushButton_3_clicked()
{
    if (anyJobRuns()) {
        warningBox(this, tr("You must stop process first."));
        return;
    }
    // The tree must not be reset while the thread is still filling it. Back has no such test
    // because its button is disabled during the quick scan.
    if (m_scanPage->fillThread()->isRunning()) {
        warningBox(this, tr("Active process is in progress"));
        return;
    }
    m_header->hide();
    leaveScanPage();
    emit simpleMode_back_clicked();
}

// Unlike Back and refresh, it asks nothing, checks for no running job and emits no signal, so the
// caller has to make sure that leaving is possible.
void simpleModeWidget::resetScanPage() { leaveScanPage(); }

void simpleModeWidget::recoveryProgress(int percent)
{
    // The bar and the count have different sources: the percent is passed in, while the count is
    // read from shell() at the moment of the call.
    m_progressDialog->progressBar()->setValue(percent);
    m_progressDialog->countLine()->setText(
        tr("%1 of %2").arg(shell().recoveredCount).arg(shell().recoveryList.size()));
}

// Ends a recovery, whether a job ran or was refused at the start. The stop code is ignored; the
// text is built from the job's result and the stored refusal.
void simpleModeWidget::recoveryFinished(int)
{
    m_progressDialog->close();
    // The count is the job's own: neither what it announced nor what it wrote
    // with zeros in place of data.
    const RecoverResult* result = m_recoveryResult.get();
    // The result is null when no job started, and the count is then 0. The folder is inserted
    // last, so a percent sign in its name cannot be taken for one of the other markers.
    QString text = tr("Recovered %1 of %2 files to:\n%3")
                       .arg(result ? result->recovered : 0)
                       .arg(shell().recoveryList.size())
                       .arg(QDir::toNativeSeparators(m_targetFolder));
    if (result && result->failed > 0)
        text += QLatin1Char('\n') + (result->failed == 1 ? tr("1 file could not be written.")
                                                           : tr("%1 files could not be written.").arg(result->failed));
    // Zeros are blamed on the source only where its reads failed; what the
    // target did not take is said apart.
    int unreadable = 0, unwritten = 0;
    if (result)
        for (const RecoverResult::ZeroFilled& file : result->zeroFilled) {
            // The two counts are independent: a file that has both kinds of gap adds one to each
            // and appears in both lines of the message.
            unreadable += file.unreadable ? 1 : 0;
            unwritten += file.unwritten ? 1 : 0;
            QStringList ranges;
            // A range of 512 zero bytes from offset 4096 is logged as 4096+512.
            for (const auto& range : file.ranges)
                ranges << QStringLiteral("%1+%2").arg(range.first).arg(range.second);
            shellLog(QStringLiteral("Recovery: %1 holds zeros at bytes %2 (offset+length).")
                         .arg(QDir::toNativeSeparators(m_targetFolder + QLatin1Char('/') + file.path),
                              ranges.join(QStringLiteral(", "))));
        }
    // The message box gives only the number of failures; the path and reason of each go to the
    // log.
    if (result)
        for (const RecoverResult::Failure& failure : result->failures)
            shellLog(QStringLiteral("Recovery: %1 failed: %2")
                         .arg(QDir::toNativeSeparators(m_targetFolder + QLatin1Char('/') + failure.path),
                              failure.reason));
    if (unreadable > 0)
        text += QLatin1Char('\n')
                + (unreadable == 1 ? tr("1 file was written with unreadable parts filled with zeros.")
                                   : tr("%1 files were written with unreadable parts filled with zeros.").arg(unreadable));
    if (unwritten > 0)
        text += QLatin1Char('\n')
                + (unwritten == 1 ? tr("1 file is incomplete: parts of it could not be written to the target.")
                                  : tr("%1 files are incomplete: parts of them could not be written to the target.")
                                        .arg(unwritten));
    if (result && result->targetFull)
        text += QLatin1Char('\n') + tr("The target is full.");
    if (!m_recoveryRefusal.isEmpty())
        text += QLatin1Char('\n') + m_recoveryRefusal;
    QMessageBox box(QMessageBox::Information, tr("Recovery"), text, QMessageBox::Ok, this);
    shellDialogs().runBox(box);
    // Cleared only now, because the text above takes its total from recoveryList. Resetting
    // m_recoveryResult may also free what result points to, so result must not be used past this
    // point.
    shell().recoveredCount = 0;
    shell().recoveryPaths.clear();
    shell().recoveryList.clear();
    m_recoveryResult.reset();
    m_recoveryRefusal.clear();
    // Runs after the box is closed and whatever the count, so the target folder is opened even
    // when nothing was recovered.
    Platform::externalOpener().openAddress(QUrl::fromLocalFile(m_targetFolder).toString());
}
