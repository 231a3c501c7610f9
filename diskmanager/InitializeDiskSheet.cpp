/*
 * Lets the user choose how a disk is to be initialized and copies that choice to and from the
 * initialize-disk job. The constructor builds the widgets, then takes the device from the options
 * and hands it to the embedded disk map. Whether the disk is one volume without a table decides
 * which check box shows and whether writeOptions stores a partition area at all. For such a disk
 * the area is either the map's selection, limited by clampedArea, or an open-ended whole-disk
 * value, which readOptions recognises to set the check box again.
 */
#include "diskmanager/InitializeDiskSheet.h"

#include "Application.h"
#include "GuardTry.h"
#include "Kernel/KernelEnums.h"
#include "NodeDevice.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/DeviceViewCtrl.h"
#include "diskmanager/DiskManagerOptions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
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

// A marker for the whole disk, not a real sector count. writeOptions stores it without clamping
// and readOptions compares against it, so both have to use this one value.
const DiskArea kWholeDisk(0, DiskArea::Open);

}

InitializeDiskSheet::InitializeDiskSheet(Options& options, quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(attributes, parent, name), m_job(&options.initializeDisk)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefInitializeDisk"));
    // Creates the map and the buttons used below, so the device can be attached only afterwards.
    setupSheet();

    m_device = options.device();
    widgetDeviceView->setDevice(m_device);
    widgetDeviceView->setFlag(+DeviceViewAttr::PartitionBlocks, true);
    // deviceItem() can be null, and then there is no item whose selection has to be turned off.
    if (DeviceItem* item = widgetDeviceView->deviceItem()) {
        item->setSelectionKinds(0);
        item->refresh();
    }
    widgetDeviceView->updateSelectionButtons();

    // Using all space and picking an area exclude each other: checking the box clears the map's
    // selector bits, unchecking it sets them.
    connect(chkUseAllSpace, &QCheckBox::toggled, this,
            [this](bool all) { widgetDeviceView->setFlag(AreaBits, !all); });
    // Both buttons are connected because the first choice toggles only the button picked; a later
    // switch toggles both and so emits completeChanged twice.
    connect(rbPartStyle_MBR, &QRadioButton::toggled, this, &FeatureSheet::completeChanged);
    connect(rbPartStyle_GPT, &QRadioButton::toggled, this, &FeatureSheet::completeChanged);
}

QString InitializeDiskSheet::title() const
{
    return m_job->title();
}

QString InitializeDiskSheet::description() const
{
    // Without an application instance the name in the sentence is left empty.
    const Framework::Application* application = Framework::Application::instance();
    return tr("Disk must be initialized to let <b>%1</b> use it for partitioning.")
        .arg(application ? application->applicationTitle() : QString());
}

QIcon InitializeDiskSheet::icon() const
{
    return m_job->actionIcon();
}

void InitializeDiskSheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

void InitializeDiskSheet::buildForm()
{
    auto* verticalLayout = named(new QVBoxLayout(this), "verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    widgetDeviceView = named(new DeviceViewCtrl(nullptr, this), "widgetDeviceView");
    widgetDeviceView->setMinimumSize(0, 20);
    verticalLayout->addWidget(widgetDeviceView);

    auto* horizontalLayout = named(new QHBoxLayout, "horizontalLayout");
    horizontalLayout->setContentsMargins(0, 6, 0, 6);
    label_2 = named(new QLabel(tr("Select partition style for this disk:"), this), "label_2");
    // Radio buttons with the same parent exclude each other by default, so no button group is
    // needed.
    rbPartStyle_MBR = named(new QRadioButton(tr("&MBR (Master Boot Record)"), this), "rbPartStyle_MBR");
    rbPartStyle_GPT = named(new QRadioButton(tr("&GPT (GUID Partition Table)"), this), "rbPartStyle_GPT");
    horizontalLayout->addWidget(label_2);
    horizontalLayout->addWidget(rbPartStyle_MBR);
    horizontalLayout->addWidget(rbPartStyle_GPT);
    horizontalLayout->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    auto* horizontalLayout_4 = named(new QHBoxLayout, "horizontalLayout_4");
    horizontalLayout_4->setContentsMargins(0, 10, 0, 10);
    chkCreateBootstap = named(new QCheckBox(tr("Create typical &Bootstrap code"), this), "chkCreateBootstap");
    chkClearPrimary = named(new QCheckBox(tr("Clear &primary partition table"), this), "chkClearPrimary");
    chkUseAllSpace = named(new QCheckBox(tr("&Use all space available"), this), "chkUseAllSpace");
    horizontalLayout_4->addWidget(chkCreateBootstap);
    horizontalLayout_4->addWidget(chkClearPrimary);
    horizontalLayout_4->addWidget(chkUseAllSpace);
    horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_4);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// False without a device, so a caller that got true may dereference m_device.
bool InitializeDiskSheet::isOneVolume() const
{
    return m_device && m_device->partitionStyle() == PartitioningVolume;
}

void InitializeDiskSheet::updateControls(FeatureSheet*)
{
    // Exactly one of the two boxes is shown. The choice depends on the device alone, which is why
    // the changed page is ignored.
    const bool oneVolume = isOneVolume();
    chkUseAllSpace->setVisible(oneVolume);
    chkClearPrimary->setVisible(!oneVolume);
}

quint32 InitializeDiskSheet::completeStatus(QString& message)
{
    // Each check adds its own text, so a missing device and a missing style are reported together.
    // Choosing GPT only adds a warning.
    quint32 status = FeatureSheet::completeStatus(message);
    if (!m_device) {
        status |= WidgetStatus::Error;
        message += tr("No context device specified;");
    }
    if (!rbPartStyle_MBR->isChecked() && !rbPartStyle_GPT->isChecked()) {
        status |= WidgetStatus::Error;
        message += tr("Select Partition Style to continue;");
    }
    if (rbPartStyle_GPT->isChecked()) {
        status |= WidgetStatus::Warning;
        message += tr("<b>WARNING:</b> The GPT partition style is not recognized by all previous versions of "
                      "Windows. It is recommended for disks larger then 2TB, or disks used on Itanium-based "
                      "computers.");
    }
    return status;
}

// With 10000 sectors, selecting (0, 10000) gives most 7952, first 1024 and room 8976, so the
// result is (1024, 7952) and ends at sector 8976. Selecting (5000, 9000) is cut by room to (5000,
// 5000). Raising the start does not by itself shorten the count: (0, 500) becomes (1024, 500).
DiskArea InitializeDiskSheet::clampedArea(const DiskArea& selected, quint64 totalSectors)
{
    // The values are unsigned, so each subtraction is guarded: a disk of 1500 sectors gives most 0
    // and an empty area, not a count wrapped round to a huge number.
    const quint64 most = totalSectors > AreaReserve ? totalSectors - AreaReserve : 0;
    const quint64 first = qMax(selected.start, AreaStart);
    const quint64 room = totalSectors > first ? totalSectors - first : 0;
    return DiskArea(first, qMin(qMin(selected.count, most), room));
}

void InitializeDiskSheet::writeOptions()
{
    m_job->bootstrapCode = chkCreateBootstap->isChecked();
    m_job->clearTable = chkClearPrimary->isChecked();
    // 0 records that neither style was chosen; readOptions then leaves both buttons as they are.
    m_job->style = rbPartStyle_GPT->isChecked()   ? PartitioningGpt
                   : rbPartStyle_MBR->isChecked() ? PartitioningMbr
                                                  : 0;
    // Other disks have no area to choose, so the job's start and size keep their values. The
    // return also protects the use of m_device below.
    if (!isOneVolume())
        return;
    // With the box checked the map has no selector to read: the whole disk.
    const DiskArea area = chkUseAllSpace->isChecked()
                              ? kWholeDisk
                              : clampedArea(widgetDeviceView->selectedRange(), m_device->sectorCount());
    m_job->partitionStart = area.start;
    m_job->partitionSize = area.count;
}

void InitializeDiskSheet::readOptions()
{
    GuardTry guard(m_guard);
    if (!guard)
        return;
    chkCreateBootstap->setChecked(m_job->bootstrapCode);
    chkClearPrimary->setChecked(m_job->clearTable);
    if (m_job->style == PartitioningGpt)
        rbPartStyle_GPT->setChecked(true);
    else if (m_job->style == PartitioningMbr)
        rbPartStyle_MBR->setChecked(true);
    const DiskArea area(m_job->partitionStart, m_job->partitionSize);
    // The whole-disk value checks the box again. Toggling the box also switches the map's selector
    // bits, so the range is handed over after that.
    chkUseAllSpace->setChecked(area == kWholeDisk);
    widgetDeviceView->setSelectedRange(area);
}

}
