/*
 * Places a new partition on free space that the user picks on a disk map and then narrows by
 * dragging or typing. A selection on the map sets m_area and a fresh m_validator around it; drags
 * arrive in onRangeChanged and typed values in updateControls, and both end in the validator,
 * whose current range newPartitionArea hands to writeOptions and fillProperties. m_guard keeps the
 * map, the fields and readOptions from answering each other's changes without end, so a step that
 * must reach a guarded method runs after the guard is released.
 */
#include "diskmanager/CreatePartitionSheet.h"
#include "GuardTry.h"

#include "Kernel/KernelEnums.h"
#include "Kernel/KernelHelpers.h"
#include "NodeDevice.h"
#include "NodePartition.h"
#include "TextFunctions.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/DeviceViewCtrl.h"
#include "diskmanager/DiskManagerOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace DiskManager {

namespace {

template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The largest sector number; typedSize and updateControls compare with it to keep results from
// wrapping around.
constexpr quint64 kMax = ~quint64(0);
constexpr quint64 kMiB = quint64(1) << 20;

}

CreatePartitionSheet::CreatePartitionSheet(Options& options, quint16 attributes, QWidget* parent,
                                           const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options), m_job(&options.createPartition)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefCreatePartition"));
    setupSheet();
    m_device = options.device();

    widgetDeviceView->set(MapStyle);
    widgetDeviceView->deviceItem()->setSelectionKinds(MapKinds);
    widgetDeviceView->deviceItem()->refresh();
    widgetDeviceView->updateSelectionButtons();
    widgetDeviceView->setDevice(m_device);

    // Connected after the map has its device, so signals sent while it is first filled do not
    // reach this page.
    connect(widgetDeviceView, &DeviceViewCtrl::selectionChanged, this, &CreatePartitionSheet::onAreaSelected);
    connect(widgetDeviceView, &DeviceViewCtrl::selectedRangeChanged, this, &CreatePartitionSheet::onRangeChanged);
    connect(txtOffset, &QLineEdit::editingFinished, this, &FeatureSheet::completeChanged);
    connect(txtSize, &QLineEdit::editingFinished, this, &FeatureSheet::completeChanged);
    // The fields are rewritten in the new unit before the change is announced, so listeners find
    // text and unit in step: with 512-byte sectors 100 Mb becomes 204800 sectors.
    connect(chkUseSectors, &QCheckBox::toggled, this, [this] {
        showGeometry();
        emit completeChanged();
    });
    connect(rbTypePrimary, &QRadioButton::toggled, this, &FeatureSheet::completeChanged);
    connect(rbTypeExtended, &QRadioButton::toggled, this, &FeatureSheet::completeChanged);
}

CreatePartitionSheet::~CreatePartitionSheet()
{
    // The map reports its last selection changes while its items go.
    disconnect(widgetDeviceView, nullptr, this, nullptr);
    // m_validator is a member and goes before the base class deletes the line edits, so the fields
    // let go of its validators first.
    txtOffset->setValidator(nullptr);
    txtSize->setValidator(nullptr);
}

QString CreatePartitionSheet::title() const
{
    return m_job->title();
}

QString CreatePartitionSheet::description() const
{
    return tr("Create new partition on unallocated space.<br/> To create <b>New Partition</b> on Physical Disk select "
              "partition boundaries within unallocated space. Formatting and other partition attributes are "
              "optional.");
}

QIcon CreatePartitionSheet::icon() const
{
    return m_job->actionIcon();
}

void CreatePartitionSheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

void CreatePartitionSheet::buildForm()
{
    auto* verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    widgetDeviceView = named(new DeviceViewCtrl(nullptr, this), "widgetDeviceView");
    widgetDeviceView->setMinimumSize(0, 20);
    verticalLayout_2->addWidget(widgetDeviceView);

    groupGeometry = named(new QGroupBox(tr("Partition Geometry"), this), "groupGeometry");
    auto* verticalLayout = new QVBoxLayout(groupGeometry);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(9, 9, 9, 9);

    widgetPartitionType = named(new QWidget(groupGeometry), "widgetPartitionType");
    auto* horizontalLayout_10 = new QHBoxLayout(widgetPartitionType);
    horizontalLayout_10->setObjectName(QStringLiteral("horizontalLayout_10"));
    horizontalLayout_10->setSpacing(40);
    const QMargins typeMargins = horizontalLayout_10->contentsMargins();
    horizontalLayout_10->setContentsMargins(0, 6, typeMargins.right(), 4);
    rbTypePrimary = named(new QRadioButton(tr("&Primary Partition"), widgetPartitionType), "rbTypePrimary");
    rbTypeExtended = named(new QRadioButton(tr("&Extended Partition"), widgetPartitionType), "rbTypeExtended");
    horizontalLayout_10->addWidget(rbTypePrimary);
    horizontalLayout_10->addWidget(rbTypeExtended);
    horizontalLayout_10->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addWidget(widgetPartitionType);

    auto* horizontalLayout_4 = new QHBoxLayout;
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    lblOffset = named(new QLabel(tr("Sector &offset:"), groupGeometry), "lblOffset");
    lblOffset->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtOffset = named(new QLineEdit(groupGeometry), "txtOffset");
    txtOffset->setMinimumWidth(40);
    txtOffset->setMaximumWidth(80);
    lblOffset->setBuddy(txtOffset);
    lblSize = named(new QLabel(tr("&Size:"), groupGeometry), "lblSize");
    lblSize->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblSize->setIndent(40);
    txtSize = named(new QLineEdit(groupGeometry), "txtSize");
    txtSize->setMinimumWidth(40);
    txtSize->setMaximumWidth(80);
    lblSize->setBuddy(txtSize);
    lblMeasure = named(new QLabel(QStringLiteral(" #"), groupGeometry), "lblMeasure");
    lblMeasure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horizontalLayout_4->addWidget(lblOffset);
    horizontalLayout_4->addWidget(txtOffset);
    horizontalLayout_4->addWidget(lblSize);
    horizontalLayout_4->addWidget(txtSize);
    horizontalLayout_4->addWidget(lblMeasure);
    horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_4);
    verticalLayout_2->addWidget(groupGeometry);

    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    chkUseSectors = named(new QCheckBox(tr("&Measure in Sectors"), this), "chkUseSectors");
    horizontalLayout->addWidget(chkUseSectors);
    verticalLayout_2->addLayout(horizontalLayout);
}

// Falls back to 512 without a disk, but passes on a size of 0 from a disk that reports none; a
// caller that divides by it has to handle that.
quint32 CreatePartitionSheet::bytesPerSector() const
{
    return m_device ? m_device->sectorSize() : 512;
}

// Both numbers describe the same length: 512 units of 1 MiB are 1048576 sectors of 512 bytes, so
// one unit is 2048 sectors. In sector mode one unit is one sector.
UInt64RangeValidator::Scale CreatePartitionSheet::scale() const
{
    if (chkUseSectors->isChecked())
        return {1, 1};
    // A disk that reports no sector size is shown as one of 512-byte sectors.
    const quint32 bytes = bytesPerSector();
    return {bytes ? bytes : 512, kMiB};
}

// With 512-byte sectors this is 16384, with 4096-byte sectors 2048. A disk that reports no sector
// size gives 0, which sets no lower limit.
quint64 CreatePartitionSheet::smallestSize() const
{
    if (!m_device)
        return 8 * kMiB / 512;
    const quint32 bytes = m_device->sectorSize();
    return bytes ? 8 * kMiB / bytes : 0;
}

bool CreatePartitionSheet::tooSmall(const NodePartition* area) const
{
    // What can be used of it: free space keeps clear of the disk's first
    // MiB and last 8 MiB.
    const unsigned __int128 bytes = (unsigned __int128)area->area().count * bytesPerSector();
    // The shift drops the part below a whole MiB, so an area needs at least 9 MiB to pass: 18432
    // sectors of 512 bytes do, 18431 give 8 and do not. The 128-bit product cannot overflow.
    return (bytes >> 20) <= 8;
}

DiskArea CreatePartitionSheet::newPartitionArea() const
{
    return m_validator ? m_validator->current() : widgetDeviceView->selectedRange();
}

void CreatePartitionSheet::onAreaSelected(INodeSource*, const NodeCoreList& nodes)
{
    m_area = nodes.isEmpty() ? nullptr : dynamic_cast<NodePartition*>(nodes.first());
    // The fields let go of the old validators before the object that supplied them is deleted.
    txtOffset->setValidator(nullptr);
    txtSize->setValidator(nullptr);
    m_validator.reset();
    if (m_area) {
        m_validator.reset(new UInt64RangeValidator(m_area->area(), smallestSize(), scale(), this));
        txtOffset->setValidator(m_validator->startValidator());
        txtSize->setValidator(m_validator->sizeValidator());
        widgetDeviceView->setFlag(+DeviceViewAttr::RangeSelector, true);
        widgetDeviceView->deviceItem()->refresh();
        showGeometry();
    } else {
        widgetDeviceView->setFlag(+DeviceViewAttr::RangeSelector, false);
    }
    emit completeChanged();
}

// A drag on the map goes through the validator, so the fields show the range as the validator took
// it. The inner block frees the guard before the signal, because an updateControls call that the
// signal leads to would otherwise return at once.
void CreatePartitionSheet::onRangeChanged(const DiskArea& range)
{
    {
        GuardTry guard(m_guard);
        if (!guard)
            return;
        if (m_validator)
            m_validator->setRange(range);
        showGeometry();
    }
    emit completeChanged();
}

// The scale is set before the size is converted. m_shownSize and m_shownCount are written
// together: they let typedSize tell an untouched field from an edited one.
void CreatePartitionSheet::showGeometry()
{
    lblMeasure->setText(chkUseSectors->isChecked() ? tr(" sectors") : tr("Mb"));
    if (!m_validator)
        return;
    m_validator->setScale(scale());
    const DiskArea current = m_validator->current();
    txtOffset->setText(QString::number(current.start));
    // Shown rounded down in mebibytes; the count behind it stays exact.
    m_shownCount = current.count;
    m_shownSize = QString::number(m_validator->sizeValue(current.count));
    txtSize->setText(m_shownSize);
}

// Example with 512-byte sectors: a range of 204801 sectors is shown as 100 Mb and, left alone,
// still counts 204801; typing 101 gives 101 * 1048576 / 512 = 206848.
quint64 CreatePartitionSheet::typedSize() const
{
    const QString text = txtSize->text().trimmed();
    if (!m_shownSize.isEmpty() && text == m_shownSize)
        return m_shownCount;
    bool ok = false;
    const qint64 typed = text.toLongLong(&ok);
    const UInt64RangeValidator::Scale units = scale();
    // Text that is no positive number counts as 0, which updateControls then raises to the
    // smallest size.
    if (!ok || typed <= 0 || units.units == 0)
        return 0;
    // The product is taken in 128 bits and capped, so a huge number ends at the largest count
    // instead of wrapping to a small one.
    const unsigned __int128 sectors = (unsigned __int128)quint64(typed) * units.sectors / units.units;
    return sectors > kMax ? kMax : quint64(sectors);
}

// The typed values are read and clamped under the guard, the map is told without it, and the
// fields are rewritten under it again. The map has to be told unguarded, or a range change it
// reports back would be dropped by onRangeChanged.
void CreatePartitionSheet::updateControls(FeatureSheet*)
{
    DiskArea clamped;
    {
        GuardTry guard(m_guard);
        if (!guard)
            return;
        if (!m_area) {
            groupGeometry->setTitle(tr("Partition Geometry"));
        } else if (chkUseSectors->isChecked()) {
            groupGeometry->setTitle(
                tr("Partition Geometry - maximum size: %1 sectors").arg(formatNumber(m_area->sectorCount())));
        } else {
            groupGeometry->setTitle(
                tr("Partition Geometry - maximum size: %1").arg(formatByteSize(m_area->size())));
        }
        groupGeometry->setEnabled(m_area != nullptr);
        if (!m_validator)
            return;
        quint64 count = typedSize();
        quint64 start = txtOffset->text().trimmed().toULongLong();
        // Never below the smallest partition: the start moves back rather
        // than let the area's end cut the size short.
        const quint64 smallest = m_validator->minimum();
        const DiskArea enclosing = m_validator->enclosing();
        count = qMax(count, smallest);
        // As the offset field's own fix-up: a start before the area is its first sector.
        start = qMax(start, enclosing.start);
        // The latest start leaves room for the smallest partition: an area from 2048 with 204800
        // sectors and a minimum of 16384 allows a start up to 190464. The step is skipped where
        // the area is open or too small, or where its end would not fit in 64 bits, as the
        // subtraction or the sum could wrap.
        if (enclosing.count >= smallest && !enclosing.isOpen() && enclosing.count <= kMax - enclosing.start)
            start = qMin(start, enclosing.start + enclosing.count - smallest);
        m_validator->setRange(DiskArea(start, count));
        clamped = m_validator->current();
    }
    widgetDeviceView->setSelectedRange(clamped);
    // The fields show what was taken, also when the map already had it.
    GuardTry guard(m_guard);
    if (guard)
        showGeometry();
}

// The checks go from missing input to the finer limits, and the first that applies decides. A
// check that applies adds its text to what the base class wrote and its bits to the base status.
quint32 CreatePartitionSheet::completeStatus(QString& message)
{
    quint32 status = FeatureSheet::completeStatus(message);
    if (!m_area || txtOffset->text().isEmpty() || txtSize->text().isEmpty()) {
        message += tr("Select unallocated space on Physical Disk to create new partition!");
        return status | WidgetStatus::Warning;
    }
    if (!m_area->isPartitionKind(PartitionKind::Unallocated)) {
        message += tr("New Partitions can only be created on unallocated space;");
        return status | WidgetStatus::Error;
    }
    if (tooSmall(m_area)) {
        message += tr("Primary Partition can not be created due to available space limitation; ");
        return status | WidgetStatus::Error;
    }
    const quint16 flags = m_device ? m_device->partitionCreationFlags() : 0;
    constexpr quint16 lastPrimary =
        PartitionCreation::LastPrimary | PartitionCreation::Primary | PartitionCreation::Extended;
    // All three flags must be set for this advice: the disk still takes a primary partition and
    // could take an extended one instead. Ok is set beside Warning, unlike in the refusals around
    // it.
    if ((flags & lastPrimary) == lastPrimary && rbTypePrimary->isChecked()) {
        message += tr("it is advised to create extended");
        return status | WidgetStatus::Warning | WidgetStatus::Ok;
    }
    if (!(flags & PartitionCreation::Primary)
        && m_area->isPartitionKind(PartitionKind::Unallocated | PartitionKind::Primary)) {
        message += tr("Primary Partition can not be created within selected boundaries - number of primary "
                      "partitions exceeded");
        return status | WidgetStatus::Error;
    }
    return status | WidgetStatus::Ok;
}

void CreatePartitionSheet::writeOptions()
{
    m_job->use = true;
    const DiskArea range = newPartitionArea();
    m_job->firstSector = range.start;
    m_job->sectorCount = range.count;
    // isHidden is asked, not isVisible: a page that is not on screen has invisible children, yet
    // its type choice still counts unless readOptions hid it.
    const bool choice = !widgetPartitionType->isHidden();
    m_job->primary = choice && rbTypePrimary->isChecked();
    // The create job types a volume's entry by the format it gets.
    m_job->fileSystem = choice && rbTypeExtended->isChecked() ? FsExtended : FsFat;
    m_options->useSectors = chkUseSectors->isChecked();
}

void CreatePartitionSheet::readOptions()
{
    // The selection made below can still set the area, since onAreaSelected takes no guard, while
    // updateControls stays out until the type buttons and the unit box are set.
    GuardTry guard(m_guard);
    if (!guard)
        return;
    if (m_device) {
        widgetDeviceView->setDevice(m_device);
        NodeCoreList chosen;
        auto* target = dynamic_cast<NodePartition*>(m_options->firstTarget());
        // Free space the user started from is taken even when it is too small; completeStatus then
        // says so.
        if (target && target->isPartitionKind(PartitionKind::Unallocated)) {
            chosen.append(target);
        } else {
            // The alignment gap before the first partition is free space
            // too small to use: the first area that can hold a partition.
            NodeCoreList parts;
            m_device->collectPartitions(parts, 0xe);
            for (NodeCore* node : parts) {
                auto* part = dynamic_cast<NodePartition*>(node);
                if (part && part->isPartitionKind(PartitionKind::Unallocated) && !tooSmall(part)) {
                    chosen.append(part);
                    break;
                }
            }
        }
        widgetDeviceView->selectNodes(chosen, false);
        const quint16 flags = m_device->partitionCreationFlags();
        widgetPartitionType->setVisible(flags & (PartitionCreation::Extended | PartitionCreation::Primary));
        // A type the disk cannot take is not offered (no extended partition on GPT).
        rbTypeExtended->setEnabled(flags & PartitionCreation::Extended);
        rbTypePrimary->setEnabled(flags & PartitionCreation::Primary);
        // The two buttons exclude each other and primary is checked last, so it wins where the
        // disk takes both types.
        if (flags & PartitionCreation::Extended)
            rbTypeExtended->setChecked(true);
        if (flags & PartitionCreation::Primary)
            rbTypePrimary->setChecked(true);
    }
    chkUseSectors->setChecked(m_options->useSectors);
}

PropertyItem* CreatePartitionSheet::fillProperties(PropertyItem* root)
{
    if (!root)
        return root;
    QString what;
    // Free space whose parent node is itself a partition lies inside that partition, so what is
    // made there is listed as a volume, whatever the type buttons say.
    if (m_area && dynamic_cast<NodePartition*>(m_area->parent()))
        what = tr("Volume");
    else if (!widgetPartitionType->isHidden() && rbTypeExtended->isChecked())
        what = tr("Extended Partition");
    else
        what = tr("Primary Partition");
    PropertyItem* item = root->addItem(tr("Create new"), what);
    if (m_device)
        item->addItem(tr("Disk"), m_device->toolTip(0x30));
    const DiskArea range = newPartitionArea();
    item->addItem(tr("Offset, sectors"), formatNumber(range.start));
    if (chkUseSectors->isChecked())
        item->addItem(tr("Size, %1").arg(tr("sectors")), formatNumber(range.count));
    else
        item->addItem(tr("Size, %1").arg(tr("Mb")), FormatSize(range.count * bytesPerSector()));
    return root;
}

}
