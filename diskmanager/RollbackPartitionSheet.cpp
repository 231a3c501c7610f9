/*
 * Shows a disk's recorded partition changes so that one can be picked to roll back to or, in
 * backup mode, sets the file that changes are stored in. The page works on m_job, the rollback job
 * of the options' current disk, which has to be fetched again when the disk changes. A newly
 * chosen file waits in the m_pending fields, where the note and history can show it, until
 * writeOptions() passes it to the job. m_selectedPoint counts records from the oldest, while the
 * tree lists the newest first. m_guard keeps selection signals sent during a refill from counting
 * as the user's choice.
 */
#include "RollbackPartitionSheet.h"

#include "DeviceFlags.h"
#include "Kernel/CDevice.h"
#include "Kernel/KernelTexts.h"
#include "Message.h"
#include "NodeDevice.h"
#include "NodeProperties.h"
#include "NodeRoot.h"
#include "PathEditCtrl.h"
#include "Property.h"
#include "SolutionNoteCtrl.h"
#include "TextFunctions.h"
#include "Themes.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>

namespace DiskManager {

namespace {

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Optical, RAM, virtual, remote, image, RAID and dynamic-manager disks have
// no partition table of their own to roll back.
constexpr quint32 NotListed = DeviceFlags::Optical | DeviceFlags::Ram | DeviceFlags::Virtual | DeviceFlags::Remote |
                              DeviceFlags::DiskImage | DeviceFlags::Raid | DeviceFlags::Ldm;

// Takes the colour from the current theme, or the fallback when the theme gives no valid one.
QColor themed(const char* key, const char* fallback)
{
    const QColor color = ThemePalette::current().color(QLatin1String(key));
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

// Reads a little-endian number of width bytes, at most 8, starting from its highest byte. The
// bytes 00 08 00 00 give 0x0800, that is 2,048. The cast to quint8 keeps a signed byte above 0x7F
// from filling the upper bits with ones. The caller must keep offset + width inside the parameter
// block.
quint64 field(const PartManJob& point, int offset, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(point.parameters[size_t(offset + i)]);
    return value;
}

QString timeText(const QDateTime& time, QLocale::FormatType format)
{
    return QLocale().toString(time, format);
}

}

RollbackPartitionSheet::RollbackPartitionSheet(Options& options, quint16 attributes, QWidget* parent,
                                               const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options), m_job(options.rollback(options.device()))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefRollback"));
    // Set before setupSheet(), so that title() and icon() already answer for the right mode if
    // setup asks for them.
    m_backupMode = isBackupMode();
    setupSheet();

    // Held to the end of the constructor. The history is filled several times below, and
    // fillHistory() then finds the guard taken and leaves its release to the last line here.
    m_guard.acquire();
    // Three cases: backup mode needs no disk list, a job that already has its disk shows just that
    // disk's history, and otherwise the user picks the disk from the list.
    if (m_backupMode) {
        groupDefault->setTitle(tr("Use partition rollback backup"));
        listDevices->hide();
    } else if (NodeCore* disk = m_job->device()) {
        m_selectedPoint = -1;
        // The job is looked up by the options' current device, so the disk has to become a target
        // before m_job is fetched again.
        if (disk != m_options->device())
            m_options->addTarget(disk);
        m_job = m_options->rollback(m_options->device());
        refreshBackupInfo();
        listDevices->hide();
    } else {
        listDevices->setProperty("cssClass", QStringLiteral("disk-list"));
        listDevices->setViewMode(QListView::IconMode);
        listDevices->setFlow(QListView::TopToBottom);
        listDevices->setMovement(QListView::Static);
        listDevices->setResizeMode(QListView::Adjust);
        listDevices->setWrapping(false);
        listDevices->setUniformItemSizes(true);
        listDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
        listDevices->setIconSize(QSize(48, 48));
        listDevices->setSpacing(8);
        listDevices->setFocusPolicy(Qt::NoFocus);
        listDevices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        listDevices->setFixedWidth(140);
        fillDeviceList();
        // Connected before the first row is made current, so the first disk is loaded by the same
        // path as one the user clicks.
        connect(listDevices, &QListWidget::currentItemChanged, this, &RollbackPartitionSheet::onDeviceChanged);
        if (listDevices->count())
            listDevices->setCurrentRow(0);
        listDevices->show();
    }

    m_headerLabels = QStringList{tr("Action type"), tr("Date/Time"), tr("Status")};
    connect(treeRollbackHistory, &QTreeWidget::currentItemChanged, this,
            &RollbackPartitionSheet::onRestorePointChanged);
    treeRollbackHistory->setColumnCount(3);
    treeRollbackHistory->setHeaderLabels(m_headerLabels);

    pathBackupFile->setLabel(tr("&Backup file name:"));
    pathBackupFile->setDialogTitle(tr("Select Device Partition Backup File"));
    pathBackupFile->setCheckable(false);
    pathBackupFile->setFilter(tr("Physical Disk Partition Backup File (*.bkp)") + QStringLiteral(";;")
                              + tr("All Files (*.*)"));
    pathBackupFile->setMode(m_backupMode ? 0 : 1);
    // The question about an existing file is the page's own.
    pathBackupFile->setFileDialogOptions(int(QFileDialog::DontConfirmOverwrite));
    connect(pathBackupFile, &PathEditCtrl::locationSelected, this, &RollbackPartitionSheet::onBackupFileSelected);

    // The details stay hidden until a recorded change is selected.
    groupBox_->hide();
    m_guard.release();
}

// Both attributes are needed: backup mode is the page shown as a titled group with a check box,
// and inUse() reads that box.
bool RollbackPartitionSheet::isBackupMode() const
{
    return testAll(SheetAttr::GroupTitled | SheetAttr::GroupCheckable);
}

QString RollbackPartitionSheet::title(bool shortForm) const
{
    if (m_backupMode)
        return shortForm ? tr("Backup changes") : tr("Backup partition/disk changes");
    return m_job->title();
}

QString RollbackPartitionSheet::description() const
{
    QString text = tr("Disk or Partition modifications can be stored in <b>backup file</b> file as <b>restore "
                      "point</b> that can be used to rollback to previous state.")
                   + QStringLiteral("<br/>");
    if (m_backupMode)
        return text + tr("Select <i>Partition Information file (*.BPI)</i> to store your changes.");
    return text + tr("Select <b>Disk</b> and <b>Restore Point</b> to rollback. You can select and load another "
                     "<i>Partition Information file (*.BPI)</i> for selected Disk.");
}

QIcon RollbackPartitionSheet::icon() const
{
    if (!m_backupMode)
        return m_job->actionIcon();
    QIcon icon(QStringLiteral(":/part/save"));
    icon.addFile(QStringLiteral(":/part/32/save"));
    icon.addFile(QStringLiteral(":/part/48/save"));
    return icon;
}

QGroupBox* RollbackPartitionSheet::groupBox() const
{
    return groupDefault;
}

void RollbackPartitionSheet::setupSheet()
{
    // Creates the widgets that the rest of the constructor fills and connects, so it has to come
    // first.
    buildForm();
    FeatureSheet::setupSheet();
}

void RollbackPartitionSheet::buildForm()
{
    auto* page = named(new QVBoxLayout(this), "verticalLayout");
    page->setContentsMargins(0, 0, 0, 0);
    groupDefault = named(new QGroupBox(tr("Rollback partition"), this), "groupDefault");
    page->addWidget(groupDefault);
    auto* row = named(new QHBoxLayout(groupDefault), "horizontalLayout");

    listDevices = named(new QListWidget(groupDefault), "listDevices");
    listDevices->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    listDevices->setMinimumSize(130, 300);
    listDevices->setMaximumWidth(130);
    row->addWidget(listDevices);

    auto* column = named(new QVBoxLayout, "verticalLayout1");
    column->setSizeConstraint(QLayout::SetMaximumSize);
    row->addLayout(column);
    pathBackupFile = named(new PathEditCtrl(groupDefault), "pathBackupFile");
    column->addWidget(pathBackupFile);
    widgetBackupInfo = named(new SolutionNoteCtrl(groupDefault), "widgetBackupInfo");
    column->addWidget(widgetBackupInfo);

    auto* history = named(new QHBoxLayout, "layoutHistory");
    column->addLayout(history);
    treeRollbackHistory = named(new QTreeWidget(groupDefault), "treeRollbackHistory");
    QSizePolicy treePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    treePolicy.setHorizontalStretch(2);
    treeRollbackHistory->setSizePolicy(treePolicy);
    treeRollbackHistory->setIndentation(0);
    treeRollbackHistory->setRootIsDecorated(false);
    treeRollbackHistory->setItemsExpandable(false);
    // Row positions carry meaning here: onRestorePointChanged() turns a row number into a record
    // index, which a sorted tree would break.
    treeRollbackHistory->setSortingEnabled(false);
    treeRollbackHistory->setHeaderLabel(QStringLiteral("1"));
    history->addWidget(treeRollbackHistory);

    groupBox_ = named(new QGroupBox(QStringLiteral("GroupBox"), groupDefault), "groupBox");
    QSizePolicy detailsPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    detailsPolicy.setHorizontalStretch(1);
    groupBox_->setSizePolicy(detailsPolicy);
    groupBox_->setMinimumHeight(80);
    auto* details = named(new QVBoxLayout(groupBox_), "verticalLayout_3");
    details->setContentsMargins(10, 6, 2, 6);
    lblJobInfo = named(new QLabel(QStringLiteral("TextLabel"), groupBox_), "lblJobInfo");
    lblJobInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblJobInfo->setWordWrap(true);
    details->addWidget(lblJobInfo);
    history->addWidget(groupBox_);
}

// Lists the disks of the tree that the first target belongs to, or of the existing root when there
// is no target or it has no owner. Without either the list stays empty.
void RollbackPartitionSheet::fillDeviceList()
{
    NodeCore* context = m_options->firstTarget();
    NodeRoot* root = context ? NodeRoot::ownerOf(context) : nullptr;
    if (!root)
        root = NodeRoot::existingInstance();
    if (!root)
        return;
    for (NodeDevice* disk : root->allDevices()) {
        // A disk without a partition manager has no restore points to show, so it is left out
        // along with the kinds in NotListed.
        if (!disk || !disk->partMan() || (disk->flags() & NotListed))
            continue;
        const QString title = disk->text(NodePropertyId::Title);
        auto* item = new QListWidgetItem(disk->icon(), title);
        item->setToolTip(title);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(120, 80));
        // A disk that is not ready still appears, but without the enabled flag it cannot be
        // clicked.
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        if (disk->testAny(+NodeAttr::Ready))
            flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        listDevices->addItem(item);
        // onDeviceChanged() finds the disk by its item, so each listed item needs its entry here.
        m_devices.insert(item, disk);
    }
}

// Switches the page to another disk. The selected point and the pending file belong to the former
// disk and go first; otherwise refreshBackupInfo() would show that file's records under the new
// disk.
void RollbackPartitionSheet::takeJobOf(NodeDevice* disk)
{
    m_selectedPoint = -1;
    // A file chosen for the disk shown before is not this disk's.
    clearPending();
    if (disk != m_options->device())
        m_options->addTarget(disk);
    m_job = m_options->rollback(m_options->device());
    refreshBackupInfo();
}

void RollbackPartitionSheet::onDeviceChanged(QListWidgetItem* current)
{
    // A null or unknown item gives a null disk, and the page then stays with the job it has.
    NodeDevice* disk = m_devices.value(current);
    if (!disk)
        return;
    takeJobOf(disk);
    emit completeChanged();
}

// The cast goes sideways from the node to its storage interface. A null disk, or one without that
// interface, gives null, which callers take as a device without partition support.
CPartMan* RollbackPartitionSheet::writer() const
{
    NodeCore* disk = m_job->device();
    auto* storage = dynamic_cast<IKernelStorage*>(disk);
    return storage ? storage->partMan() : nullptr;
}

// While a file waits to be loaded its previewed records are shown instead of the disk's. A new or
// overwritten file changes just where records will be stored, so in those cases the disk's own
// list stays.
QVector<PartManJob> RollbackPartitionSheet::shownRestorePoints() const
{
    if (m_pendingAction == FileAction::Load)
        return m_pendingPoints;
    CPartMan* partMan = writer();
    return partMan ? partMan->GetRestorePoints() : QVector<PartManJob>();
}

// Forgets the chosen file and what was read from it; the job is not touched.
void RollbackPartitionSheet::clearPending()
{
    m_pendingAction = FileAction::Keep;
    m_pendingPath.clear();
    m_pendingPoints.clear();
    m_pendingComment.clear();
    m_pendingVersion.clear();
    m_pendingClient.clear();
}

// Rebuilds the path, the note and the history from the pending choice if there is one, otherwise
// from the job. It has to run after each change to the pending fields or m_job.
void RollbackPartitionSheet::refreshBackupInfo()
{
    const bool pending = m_pendingAction != FileAction::Keep;
    pathBackupFile->setLocation(pending ? m_pendingPath : m_job->backupPath);

    QString note;
    switch (m_pendingAction) {
    case FileAction::Keep:
        // A result of 0 adds no line to the note.
        if (m_job->result())
            note += m_job->resultText() + QStringLiteral("<br/>");
        break;
    case FileAction::UseNew:
        note += tr("New backup file: it is made when the changes are stored;") + QStringLiteral("<br/>");
        break;
    case FileAction::Overwrite:
        note += tr("The existing file will be replaced when the changes are stored;") + QStringLiteral("<br/>");
        break;
    case FileAction::Load:
        note += tr("The restore points of this file will be loaded when you click <b>OK</b>;")
                + QStringLiteral("<br/>");
        break;
    }

    CPartMan* partMan = writer();
    const QVector<PartManJob> points = shownRestorePoints();
    // Records run from oldest to newest, so the last one has the latest time. With no writer or no
    // records the time stays invalid and is shown as unknown.
    const QDateTime last = partMan && !points.isEmpty() ? points.last().time : QDateTime();
    const QString unknown = tr("Unknown");
    const QString when = last.isValid() ? last.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : unknown;
    // Comment, version and client data come from the file only when it is to be loaded; for a new
    // or overwritten file the job's own values still apply.
    const bool loading = m_pendingAction == FileAction::Load;
    const QString comment = loading ? m_pendingComment : m_job->comment;
    const QString version = loading ? m_pendingVersion : m_job->version;
    const QByteArray client = loading ? m_pendingClient : m_job->clientData;
    note += tr("Application: <b>%1</b>; Kernel version: <b>%2</b>; Last entry recorded at: <b>%3</b>; ")
                .arg(comment.isEmpty() ? unknown : comment, version.isEmpty() ? unknown : version, when);
    QString clientText;
    // Up to 16 bytes are shown whole. Of 40 bytes the first 16 are shown, followed by the total
    // size.
    if (client.isEmpty())
        clientText = tr("None");
    else if (client.size() <= 16)
        clientText = toHexText(client, 0, true).toUpper();
    else
        clientText = tr("%1... (total %2 written)")
                         .arg(toHexText(client.left(16), 0, true).toUpper(), formatBytes(quint64(client.size())));
    note += tr("Client signature: <b>%1</b>;").arg(clientText);

    // Only result 0x01 gives the Ok sign. A pending file replaces either sign with Info, since the
    // job's result says nothing about that file.
    quint32 sign = m_job->result() == 0x01 ? WidgetStatus::Ok : WidgetStatus::Warning;
    if (pending)
        sign = WidgetStatus::Info;
    widgetBackupInfo->showNote(sign, note);
    fillHistory(partMan != nullptr, points);
}

void RollbackPartitionSheet::fillHistory(bool hasWriter, const QVector<PartManJob>& points)
{
    // The guard may already be held by the constructor or readOptions(). Remembering whether it
    // was taken here avoids releasing it for them too early.
    const bool free = m_guard.tryAcquire();
    // Clearing the tree deletes its items, and m_restorePoints is keyed by those items, so the two
    // must be emptied together.
    treeRollbackHistory->clear();
    m_restorePoints.clear();
    if (!hasWriter) {
        // This row and the one for an empty history are not entered in m_restorePoints, so
        // selecting them shows no details.
        new QTreeWidgetItem(treeRollbackHistory, {tr("Unknown device")});
    } else if (points.isEmpty()) {
        new QTreeWidgetItem(treeRollbackHistory, {tr("No partition changes")});
    } else {
        const QColor warning = themed("text/warning", "#E68C00");
        for (const PartManJob& point : points) {
            auto* item = new QTreeWidgetItem({restorePointName(point.kind), timeText(point.time, QLocale::ShortFormat),
                                              GetKernelErrorText(point.result, point.error)});
            item->setIcon(0, restorePointIcon(point.kind));
            if (point.result != 0) {
                for (int c = 0; c < 3; ++c)
                    item->setForeground(c, warning);
            }
            m_restorePoints.insert(item, point);
            // Inserting each record at the top turns the oldest-first list round. Of five records,
            // index 4 ends in row 0 and index 0 in row 4.
            treeRollbackHistory->insertTopLevelItem(0, item);
        }
    }
    for (int c = 0; c < 3; ++c)
        treeRollbackHistory->resizeColumnToContents(c);
    // Leaves no row current, still under the guard, so a refill does not pass for a selection.
    treeRollbackHistory->setCurrentItem(nullptr);
    groupBox_->hide();
    if (free)
        m_guard.release();
}

QString RollbackPartitionSheet::restorePointName(int kind)
{
    switch (kind) {
    case PartManInitializeMbr: return tr("Disk Initialized (MBR)");
    case PartManInitializeGpt:
    case PartManInitializeEmptyGpt: return tr("Disk Initialized (GPT)");
    case PartManInitializeWithPartition: return tr("Disk Initialized with One Partition");
    case PartManConvertToMbr: return tr("Converted from GPT to MBR");
    case PartManConvertToGpt: return tr("Converted from MBR to GPT");
    case PartManCreatePartition: return tr("Partition Created");
    case PartManRestorePartition: return tr("Partition Restored");
    case PartManDeletePartition: return tr("Partition Deleted");
    case PartManSetActive: return tr("Partition set Active");
    case PartManClientData: return tr("Client Data Written");
    case PartManResizePartition: return tr("Partition Resized");
    default: return tr("Unknown Partition Job");
    }
}

QIcon RollbackPartitionSheet::restorePointIcon(int kind)
{
    switch (kind) {
    case PartManInitializeMbr:
    case PartManInitializeGpt:
    case PartManInitializeWithPartition:
    case PartManInitializeEmptyGpt: return QIcon(QStringLiteral(":/disk/add"));
    case PartManConvertToMbr:
    case PartManConvertToGpt:
    case PartManClientData: return QIcon(QStringLiteral(":/disk/edit"));
    case PartManCreatePartition: return QIcon(QStringLiteral(":/part/create"));
    case PartManRestorePartition: return QIcon(QStringLiteral(":/part/restore"));
    case PartManDeletePartition: return QIcon(QStringLiteral(":/part/delete"));
    case PartManSetActive: return QIcon(QStringLiteral(":/part/rename"));
    case PartManResizePartition: return QIcon(QStringLiteral(":/part/resize"));
    default: return QIcon();
    }
}

// Builds the details from tables, one for each layout of the parameter block, because the same
// value sits at different offsets in different kinds of record. A new kind needs its own table and
// a case in the switch below.
QString RollbackPartitionSheet::restorePointDetails(const PartManJob& point)
{
    // One line of the details: its text with a place for the value, then the value's byte offset
    // and width in the parameters, as field() takes them.
    struct Line {
        const char* text;
        int offset;
        int width;
    };
    // Byte 3 is not read; the serial number starts at offset 4.
    static const Line initialize[] = {{QT_TR_NOOP("Code: <b>%1</b>; "), 0, 1},
                                      {QT_TR_NOOP("<br>Clear Table: <b>%1</b>; "), 1, 1},
                                      {QT_TR_NOOP("<br>Serial Updates: <b>%1</b>; "), 2, 1},
                                      {QT_TR_NOOP("<br>New Serial Number: <b>%1</b>; "), 4, 4}};
    // The serial updates value is at offset 1 here, not 2 as in the table above, so the two kinds
    // cannot share one table.
    static const Line withPartition[] = {{QT_TR_NOOP("Code: <b>%1</b>; "), 0, 1},
                                         {QT_TR_NOOP("<br>Serial Updates: <b>%1</b>; "), 1, 1},
                                         {QT_TR_NOOP("<br>New Serial Number: <b>%1</b>; "), 4, 4},
                                         {QT_TR_NOOP("<br>First Sector: <b>%1</b>; "), 8, 8},
                                         {QT_TR_NOOP("<br>Total Sectors: <b>%1</b>; "), 16, 8},
                                         {QT_TR_NOOP("<br>File System Code: <b>%1</b>; "), 24, 1},
                                         {QT_TR_NOOP("<br>Clear Boot: <b>%1</b>; "), 25, 1}};
    static const Line emptyGpt[] = {{QT_TR_NOOP("Code: <b>%1</b>; "), 0, 1},
                                    {QT_TR_NOOP("<br>Serial Updates: <b>%1</b>; "), 1, 1},
                                    {QT_TR_NOOP("<br>New Serial Number: <b>%1</b>; "), 4, 4}};
    // With the bytes 00 08 00 00 00 00 00 00 at offset 0, the first line reads sector 2048.
    static const Line created[] = {{QT_TR_NOOP("Partition created at sector: <b>%1</b>; "), 0, 8},
                                   {QT_TR_NOOP("Total Sectors: <b>%1</b>; "), 8, 8},
                                   {QT_TR_NOOP("<br>File System Code: <b>%1</b>; "), 16, 1},
                                   {QT_TR_NOOP("Clear Boot: <b>%1</b>; "), 17, 1}};
    static const Line restored[] = {{QT_TR_NOOP("Partition restored at sector: <b>%1</b>; "), 0, 8},
                                    {QT_TR_NOOP("Total Sectors: <b>%1</b>; "), 8, 8},
                                    {QT_TR_NOOP("<br>File System Code: <b>%1</b>; "), 16, 1},
                                    {QT_TR_NOOP("Synchronized boot: <b>%1</b>; "), 17, 1}};
    static const Line deleted[] = {{QT_TR_NOOP("Partition deleted at sector: <b>%1</b>; "), 0, 8},
                                   {QT_TR_NOOP("Total Sectors: <b>%1</b>; "), 8, 8},
                                   {QT_TR_NOOP("<br>File System Code: <b>%1</b>; "), 16, 1}};
    static const Line active[] = {{QT_TR_NOOP("First Sector: <b>%1</b>; "), 0, 8},
                                  {QT_TR_NOOP("<br>Total Sectors: <b>%1</b>; "), 8, 8},
                                  {QT_TR_NOOP("<br>File System Code: <b>%1</b>; "), 16, 1}};
    // The size is 4 bytes wide here, unlike the 8-byte sector counts in the other tables.
    static const Line client[] = {{QT_TR_NOOP("Data written at offset, sector: <b>%1</b>; "), 0, 8},
                                  {QT_TR_NOOP("<br>Total size written, bytes: <b>%1</b>; "), 8, 4},
                                  {QT_TR_NOOP("<br>Device Update: <b>%1</b>; "), 12, 1}};
    // The old position and size fill bytes 0 to 15 and the new ones bytes 16 to 31, which moves
    // the single-byte values to 32 and 33.
    static const Line resized[] = {{QT_TR_NOOP("First Sector: <b>%1</b>; "), 0, 8},
                                   {QT_TR_NOOP("<br>Total Sectors: <b>%1</b>; "), 8, 8},
                                   {QT_TR_NOOP("<br>New First Sector: <b>%1</b>; "), 16, 8},
                                   {QT_TR_NOOP("<br>New Total Sectors: <b>%1</b>; "), 24, 8},
                                   {QT_TR_NOOP("<br>File System Code: <b>%1</b>; "), 32, 1},
                                   {QT_TR_NOOP("Clear Boot: <b>%1</b>; "), 33, 1}};

    QString text = tr("Date: <b>%1</b>; <br>").arg(timeText(point.time, QLocale::LongFormat));
    // QT_TR_NOOP only marks the table texts for translation; the lookup happens here, so a static
    // table still follows the language in use.
    const auto add = [&](const Line* lines, size_t count) {
        for (size_t i = 0; i < count; ++i)
            text += tr(lines[i].text).arg(field(point, lines[i].offset, lines[i].width));
    };
    switch (point.kind) {
    case PartManInitializeMbr:
    case PartManInitializeGpt: add(initialize, std::size(initialize)); break;
    case PartManInitializeWithPartition: add(withPartition, std::size(withPartition)); break;
    case PartManInitializeEmptyGpt: add(emptyGpt, std::size(emptyGpt)); break;
    // Conversions show nothing but the date.
    case PartManConvertToMbr:
    case PartManConvertToGpt: break;
    case PartManCreatePartition: add(created, std::size(created)); break;
    case PartManRestorePartition: add(restored, std::size(restored)); break;
    case PartManDeletePartition: add(deleted, std::size(deleted)); break;
    case PartManSetActive: add(active, std::size(active)); break;
    case PartManClientData: add(client, std::size(client)); break;
    case PartManResizePartition: add(resized, std::size(resized)); break;
    default: text += tr("Unknown restore point!"); break;
    }
    return text;
}

// Shows the details of the selected record and, outside backup mode, makes it the rollback point.
// It does nothing while the tree is being refilled.
void RollbackPartitionSheet::onRestorePointChanged(QTreeWidgetItem* current)
{
    if (!m_guard.tryAcquire())
        return;
    // False for a null item and for the rows that only carry a message; the details box is then
    // hidden.
    const bool known = current && m_restorePoints.contains(current);
    groupBox_->setVisible(known);
    if (known) {
        const PartManJob point = m_restorePoints.value(current);
        groupBox_->setTitle(tr("Action: %1").arg(restorePointName(point.kind)));
        lblJobInfo->setText(restorePointDetails(point));
        // In backup mode the history is just for reading, so no point is chosen.
        if (!m_backupMode) {
            // The chosen point and the newer ones above it are what the rollback undoes.
            const QColor disabled = themed("text/disabled", "#C8C8C8");
            const QColor normal = themed("text/normal", "#333333");
            const QColor warning = themed("text/warning", "#E68C00");
            const int count = treeRollbackHistory->topLevelItemCount();
            const int position = treeRollbackHistory->indexOfTopLevelItem(current);
            for (int p = 0; p < count; ++p) {
                QTreeWidgetItem* item = treeRollbackHistory->topLevelItem(p);
                const PartManJob shown = m_restorePoints.value(item);
                // Newer records lie above the chosen one, so each row up to and including its
                // position is drawn as disabled. Rows below get their usual look back, which
                // matters when an older choice is replaced by a newer one.
                const bool undone = p <= position;
                const QIcon icon = restorePointIcon(shown.kind);
                item->setIcon(0, undone ? QIcon(icon.pixmap(16, 16, QIcon::Disabled)) : icon);
                const QColor color = undone ? disabled : (shown.result != 0 ? warning : normal);
                for (int c = 0; c < 3; ++c)
                    item->setForeground(c, color);
            }
            // Turns the row into a record index counted from the oldest. With 5 rows, row 1 gives
            // 5 - 1 - 1 = 3, the second newest of the records 0 to 4.
            m_selectedPoint = count - 1 - position;
        }
    }
    // Released before the signal, so that readOptions() is not turned away if a receiver calls it.
    m_guard.release();
    emit completeChanged();
}

// Checks a file chosen in the path control and keeps it as the pending choice; the answer to the
// control goes back through accept. The job itself is left for writeOptions() to change.
void RollbackPartitionSheet::onBackupFileSelected(const QString& path, bool& accept)
{
    accept = true;
    // Choosing the shown file again changes nothing, so it is neither read nor asked about a
    // second time.
    if (path == pathBackupFile->location())
        return;
    NodeCore* disk = m_job->device();
    const QString boxTitle = tr("Device Partition Backup File");
    const QString diskName = disk ? disk->title() : tr("Unassigned");
    // There is nothing to check in a file that does not exist yet, so it becomes pending at once,
    // in either mode.
    if (!QFileInfo::exists(path)) {
        clearPending();
        m_pendingAction = FileAction::UseNew;
        m_pendingPath = path;
        refreshBackupInfo();
        emit completeChanged();
        return;
    }

    // An existing file must be this disk's: read it (nothing is taken yet)
    // and check that it names this disk and that its sectors still hold what
    // the file recorded.
    CPartMan* partMan = writer();
    QVector<PartManJob> points;
    QString comment, version;
    QByteArray client;
    int detail = 0;
    // A device without a writer gets an error status too, so that both failures end in the same
    // message below; only the reason given differs.
    const KernelError status = partMan ? partMan->PreviewBackup(path, &comment, &version, &client, &points, &detail)
                                       : KernelErrorInvalidParameter;
    if (status != KernelErrorValid) {
        const QString why = partMan ? GetKernelErrorText(status, detail)
                                    : tr("Command is not supported for this type of device");
        Message::showMessage(boxTitle,
                             tr("Partition Backup File '%1' cannot be used for Physical Device %2: %3.<br/>Select "
                                "another file.")
                                 .arg(path, diskName, why),
                             QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
        // The earlier pending choice is still intact here, because it is not cleared before the
        // new file has passed each check.
        accept = false;
        return;
    }

    FileAction action = FileAction::Load;
    // Only backup mode can replace a file. For a rollback its records are what is wanted, so the
    // action stays Load without a question.
    if (m_backupMode) {
        // Either answer loses something only once the dialog is accepted;
        // the default keeps the file.
        const QMessageBox::StandardButton answer = Message::showMessage(
            boxTitle,
            tr("Partition Backup File '%1' already exists.<br/>To overwrite existing file click <b>Yes</b>: it is "
               "replaced by the restore points of this device when the changes are stored.<br/>Click <b>No</b> to "
               "load restore points from existing file for selected device and use selected backup file from now "
               "on.<br/><br/>Nothing is changed before you click <b>OK</b> in this dialog.")
                .arg(path),
            QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
        if (answer == QMessageBox::Cancel) {
            accept = false;
            return;
        }
        action = answer == QMessageBox::Yes ? FileAction::Overwrite : FileAction::Load;
    }
    clearPending();
    m_pendingAction = action;
    m_pendingPath = path;
    // Only a load keeps the previewed records. For Overwrite they stay empty, and
    // shownRestorePoints() goes on giving the disk's own.
    if (action == FileAction::Load) {
        m_pendingPoints = points;
        m_pendingComment = comment;
        m_pendingVersion = version;
        m_pendingClient = client;
    }
    // An index chosen in the former list could mean a different record in this one.
    m_selectedPoint = -1;
    refreshBackupInfo();
    emit completeChanged();
}

// False outside backup mode, and also when the group has no check box.
bool RollbackPartitionSheet::inUse() const
{
    return m_backupMode && groupDefault->isCheckable() && groupDefault->isChecked();
}

// Backup mode does not add an error itself: an unchecked group is just a warning. A rollback needs
// a disk, a chosen point and a readable history.
quint32 RollbackPartitionSheet::completeStatus(QString& message)
{
    quint32 status = FeatureSheet::completeStatus(message);
    if (m_backupMode) {
        if (inUse()) {
            message += tr("All modifications to disk/partition will be stored in backup file; ");
            return status | WidgetStatus::Ok;
        }
        message += tr("No changes to selected disk/partition will be stored in backup file; ");
        return status | WidgetStatus::Warning;
    }
    // A missing disk does not end the check, so the user is told about the missing point in the
    // same message.
    NodeCore* disk = m_job->device();
    if (!disk) {
        message += tr("Select disk from the list; ");
        status |= WidgetStatus::Error;
    }
    if (m_selectedPoint == -1) {
        message += tr("Select any modification that was made to the selected disk to rollback to selected point; ");
        return status | WidgetStatus::Error;
    }
    const QVector<PartManJob> points = shownRestorePoints();
    if (disk && writer() && !points.isEmpty()) {
        // The list is read afresh and may have become shorter since the choice. With point 3 and 2
        // records left, the message names record 1 instead of reading past the end.
        const PartManJob& point = points[qMin(m_selectedPoint, points.size() - 1)];
        message += tr("All changes made to device <b>%1</b> will be reverted to modification <b>'%3'</b>, made at "
                      "<b>%2</b>. Rollback is final and cannot be undone.")
                       .arg(disk->text(NodePropertyId::ProductName), timeText(point.time, QLocale::ShortFormat),
                            restorePointName(point.kind));
        return status | WidgetStatus::Ok;
    }
    message += tr("Unable to access selected device restore history");
    return status | WidgetStatus::Error;
}

// Carries out the pending file choice on the job, then stores the use flag and the rollback point.
// The file goes first, because loading it can make the chosen point invalid.
void RollbackPartitionSheet::writeOptions()
{
    // A copy, so that dropping the point for the job leaves the page's own selection alone.
    int point = m_selectedPoint;
    switch (m_pendingAction) {
    case FileAction::Keep:
        break;
    case FileAction::UseNew:
        m_job->setBackupFile(m_pendingPath);
        break;
    case FileAction::Overwrite:
        // The old file is replaced whole by the next save, not deleted here:
        // a failed save leaves it as it was.
        m_job->reset();
        // Set after reset(), so the new path stays whatever reset() clears.
        m_job->backupPath = m_pendingPath;
        m_job->log(tr("Partition Backup file '%1' has been set for Physical Device %2; it will be replaced when "
                      "changes are stored")
                       .arg(m_pendingPath, m_job->device() ? m_job->device()->title() : tr("Unassigned")),
                   0);
        break;
    case FileAction::Load: {
        m_job->setBackupFile(m_pendingPath);
        // The point was chosen among the file's records: when the disk no
        // longer gives the same list, no point is chosen.
        CPartMan* partMan = writer();
        // The point is kept only when the job reports 0x81 and the disk gives as many records as
        // the preview did: 5 shown and 4 now means -1.
        if (m_job->result() != 0x81 || !partMan || partMan->GetRestorePoints().size() != m_pendingPoints.size())
            point = -1;
        break;
    }
    }
    // Comes after the switch, which still needs the pending path and points; from here on the page
    // shows the job's own file again.
    clearPending();
    m_job->use = inUse();
    m_job->restorePoint = m_backupMode ? -1 : point;
}

// Does nothing while the page is already busy. Holding the guard across the refresh also covers
// the refill of the history.
void RollbackPartitionSheet::readOptions()
{
    if (!m_guard.tryAcquire())
        return;
    refreshBackupInfo();
    if (m_backupMode && groupDefault->isCheckable())
        groupDefault->setChecked(m_job->use);
    m_guard.release();
}

// Changes just the job's flag; the group's check box follows when readOptions() runs. A job
// without a settings node keeps its flag, and a node without the attribute counts as true.
void RollbackPartitionSheet::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = m_job->settingsNode();
    if (!own.isNull())
        m_job->use = own.readBool({QStringLiteral("use"), true});
    FeatureSheet::loadXml(element);
}

// Writes the state of the check box rather than m_job->use, so the saved value does not depend on
// writeOptions() having run.
void RollbackPartitionSheet::saveXml(SettingsXmlElement element, bool flush)
{
    SettingsXmlElement own = m_job->settingsNode();
    if (!own.isNull())
        own.writeAttribute(QStringLiteral("use"), inUse());
    FeatureSheet::saveXml(element, flush);
}

PropertyItem* RollbackPartitionSheet::fillProperties(PropertyItem* root)
{
    if (!root)
        return nullptr;
    // Only the status is wanted here; the message that comes with it is dropped.
    QString scratch;
    const quint32 status = completeStatus(scratch);
    const bool used = !(status & WidgetStatus::SwitchedOff);
    PropertyItem* row = root->addItem(title(false), used ? tr("Yes") : tr("No"),
                                      used ? PropertyItem::Success : PropertyItem::Warning);
    // A page that is switched off gets its own row with No and none of the details under it.
    if (!used)
        return row;
    row->addItem(tr("Rollback mode"), m_backupMode ? tr("No") : tr("Yes"));
    row->addItem(tr("Backup file"), pathBackupFile->location());
    // The number is the record index counted from the oldest, starting at 0, not the row in the
    // tree.
    if (!m_backupMode)
        row->addItem(tr("Rollback point"),
                     m_selectedPoint == -1 ? tr("Not set") : QString::number(m_selectedPoint));
    return row;
}

}
