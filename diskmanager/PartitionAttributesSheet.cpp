/*
 * Gathers the label, drive letter and active mark of a partition and hands them to three separate
 * jobs in the options. The label box follows labelUnsupported, which asks the label job about an
 * existing partition and, when creating, the format page of the same dialog; updateControls
 * therefore asks again whenever it runs. readOptions remembers the label it loaded, and only a
 * difference from it counts as a change to check or apply. The drive letter controls are disabled
 * from the start. The active mark counts only on an MBR disk, and setActiveWanted gives
 * writeOptions and saveXml the same answer.
 */
#include "PartitionAttributesSheet.h"

#include "FormatPartitionSheet.h"
#include "Kernel/KernelEnums.h"
#include "Kernel/KernelTexts.h"
#include "Kernel/VolumeLabels.h"
#include "NodeDevice.h"
#include "NodePartition.h"
#include "SelectionLists.h"
#include "diskmanager/DiskManagerOptions.h"
#include "preferences/FeatureContainerDlg.h"

#include <QCheckBox>
#include <QComboBox>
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

// The letter stored when none is assigned. Real letters are indexes from 0 for A to 25 for Z.
constexpr qint32 kNoLetter = 255;

// Takes the page's guard without waiting; empty when a reaction runs already.
class TryGuard {
public:
    // The destructor must know whether the permit was obtained: releasing one that was never taken
    // would let a nested reaction in.
    explicit TryGuard(QSemaphore& guard) : m_guard(guard), m_taken(guard.tryAcquire()) {}
    ~TryGuard()
    {
        if (m_taken)
            m_guard.release();
    }
    TryGuard(const TryGuard&) = delete;
    TryGuard& operator=(const TryGuard&) = delete;
    explicit operator bool() const { return m_taken; }

private:
    QSemaphore& m_guard;
    bool m_taken;
};

}

PartitionAttributesSheet::PartitionAttributesSheet(Options& options, quint16 attributes, QWidget* parent,
                                                   const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefPartitionAttributes"));
    // The connections and the loop below need the widgets this call creates.
    setupSheet();

    connect(txtVolumeLabel, &QLineEdit::textEdited, this, &FeatureSheet::completeChanged);
    connect(rbDriveLetterNotAssign, &QRadioButton::toggled, this, &FeatureSheet::completeChanged);
    connect(rbDriveLetterAssign, &QRadioButton::toggled, this, &FeatureSheet::completeChanged);
    connect(chkSetActive, &QCheckBox::toggled, this, &FeatureSheet::completeChanged);
    // Picking a letter implies assigning it, so the radio button follows. This also happens when
    // code moves the index, which readOptions has to allow for.
    connect(cboDriveLetter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        rbDriveLetterAssign->setChecked(true);
        emit completeChanged();
    });

    // What this system cannot do is shown, disabled, with the reason.
    const QString letters = noLettersReason();
    // The casts give the elements one common type, without which the list in the loop could not be
    // deduced.
    for (QWidget* control : {static_cast<QWidget*>(rbDriveLetterNotAssign), static_cast<QWidget*>(rbDriveLetterAssign),
                             static_cast<QWidget*>(cboDriveLetter)}) {
        control->setEnabled(false);
        control->setToolTip(letters);
    }
    // Gives the label box its first state; updateControls refreshes it later, when the format page
    // may give another answer.
    refreshLabelBox();
}

// When creating, 0 means that there is no format page or that it will not format, and
// labelUnsupported turns that into a reason of its own.
int PartitionAttributesSheet::labelFileSystem() const
{
    if (!m_options->isSet(Operation::Create))
        return m_options->volumeLabel.fileSystem();
    // Creating: the format page of the same dialog decides.
    PageTreeIndex* index = pageIndex();
    QTreeWidgetItem* item = index ? index->itemByKey(QStringLiteral("format")) : nullptr;
    // The cast yields null for a page of another class under the same key, which ends as 0 just
    // like a missing page. An item exists only if index does, so index is not null where it is
    // dereferenced.
    auto* format = item ? dynamic_cast<FormatPartitionSheet*>(index->sheet(item)) : nullptr;
    return format ? format->plannedFileSystem() : 0;
}

// An empty result means the label can be set; any other text is the reason, which refreshLabelBox
// shows as the tool tip.
QString PartitionAttributesSheet::labelUnsupported() const
{
    if (!m_options->isSet(Operation::Create))
        return m_options->volumeLabel.unsupportedReason();
    // Kind 0 is sorted out before the writer is looked up, so that the reason speaks of formatting
    // and not of a file system that was never chosen.
    const int kind = labelFileSystem();
    if (kind == 0)
        return tr("A new partition gets a label when it is formatted");
    return HasVolumeLabelWriter(kind) ? QString() : tr("Labels of %1 volumes cannot be set").arg(GetFileSystemName(uint(kind)));
}

void PartitionAttributesSheet::refreshLabelBox()
{
    const QString why = labelUnsupported();
    txtVolumeLabel->setEnabled(why.isEmpty());
    label_3->setEnabled(why.isEmpty());
    txtVolumeLabel->setToolTip(why);
    label_3->setToolTip(why);
    // A placeholder shows only in an empty box, so a label already loaded stays visible while the
    // box is disabled.
    txtVolumeLabel->setPlaceholderText(why.isEmpty() ? QString() : tr("Not available"));
}

// isEnabled() is also false when the whole page is disabled. With DATA loaded, typing DATA again
// is no change, while emptying the box is one and asks for an empty label.
bool PartitionAttributesSheet::labelChanged() const
{
    return txtVolumeLabel->isEnabled() && txtVolumeLabel->text() != m_readLabel;
}

quint32 PartitionAttributesSheet::completeStatus(QString& message)
{
    quint32 status = FeatureSheet::completeStatus(message);
    // An unchanged label is not checked, so one already on the volume cannot block the page even
    // if CheckVolumeLabel would refuse it.
    if ((status & WidgetStatus::SwitchedOff) || !isEnabled() || !labelChanged())
        return status;
    // What the file system cannot keep is refused here, as its own tools do.
    const int kind = labelFileSystem();
    const QString problem = HasVolumeLabelWriter(kind) ? CheckVolumeLabel(kind, txtVolumeLabel->text()) : QString();
    if (!problem.isEmpty()) {
        message += tr("The volume label cannot be set: %1.").arg(problem.toHtmlEscaped());
        status |= WidgetStatus::Error;
    }
    return status;
}

QString PartitionAttributesSheet::noLettersReason()
{
    return tr("This system has no drive letters: a volume is named by its mount point, or by its device node "
              "when it is not mounted.");
}

QString PartitionAttributesSheet::title() const
{
    return tr("Partition Attributes");
}

QString PartitionAttributesSheet::description() const
{
    return tr("Set drive letter, volume label and other partition (volume) attributes.");
}

QIcon PartitionAttributesSheet::icon() const
{
    return m_options->volumeLabel.actionIcon();
}

void PartitionAttributesSheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

void PartitionAttributesSheet::buildForm()
{
    auto* verticalLayout = named(new QVBoxLayout(this), "verticalLayout");

    auto* horizontalLayout_5 = named(new QHBoxLayout, "horizontalLayout_5");
    horizontalLayout_5->setContentsMargins(0, 0, 0, 9);
    label_3 = named(new QLabel(tr("&Volume Label:"), this), "label_3");
    txtVolumeLabel = named(new QLineEdit(this), "txtVolumeLabel");
    txtVolumeLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    txtVolumeLabel->setMinimumWidth(140);
    label_3->setBuddy(txtVolumeLabel);
    horizontalLayout_5->addWidget(label_3);
    horizontalLayout_5->addWidget(txtVolumeLabel);
    // The stretching spacer takes the spare width, which keeps the label and its box to the left.
    horizontalLayout_5->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_5);

    // Both radio buttons are the page's own children: one group.
    rbDriveLetterNotAssign = named(new QRadioButton(tr("Do &not assign a drive letter"), this), "rbDriveLetterNotAssign");
    verticalLayout->addWidget(rbDriveLetterNotAssign);

    auto* horizontalLayout = named(new QHBoxLayout, "horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 9);
    rbDriveLetterAssign = named(new QRadioButton(tr("&Assign the following drive letter:"), this), "rbDriveLetterAssign");
    cboDriveLetter = named(new QComboBox(this), "cboDriveLetter");
    cboDriveLetter->setMinimumWidth(20);
    cboDriveLetter->setMaximumWidth(60);
    horizontalLayout->addWidget(rbDriveLetterAssign);
    horizontalLayout->addWidget(cboDriveLetter);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    chkSetActive = named(new QCheckBox(tr("&Mark partition as Active"), this), "chkSetActive");
    verticalLayout->addWidget(chkSetActive);
    verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

bool PartitionAttributesSheet::isMbrDisk() const
{
    // False without a device, so the active mark is then neither offered nor written.
    return m_options->device() && m_options->device()->partitionStyle() == PartitioningMbr;
}

bool PartitionAttributesSheet::partitionIsActive() const
{
    // A partition still to be made has no mark to read, so the partition node is not consulted.
    if (m_options->isSet(Operation::Create))
        return false;
    const NodePartition* partition = m_options->partitionNode();
    return partition && partition->isPartitionKind(PartitionKind::Active);
}

// The box keeps its check while it is disabled, so its state alone is not enough: the page and the
// table style are tested here again.
bool PartitionAttributesSheet::setActiveWanted() const
{
    return isEnabled() && isMbrDisk() && chkSetActive->isChecked();
}

void PartitionAttributesSheet::updateControls(FeatureSheet* changed)
{
    // In the create operation the page follows the create page (the only
    // page keyed "create" in a disk-management dialog): an error there takes
    // this page out of use.
    if (changed && changed != this && changed->key() == QLatin1String("create")) {
        QString scratch;
        // Only the status matters here; the create page's message is dropped into scratch.
        const quint32 created = changed->completeStatus(scratch);
        const bool failed = created & WidgetStatus::Error;
        // Both bits are cleared and set afresh while the others are kept. An error gives
        // SwitchedOff without Enabled, a create page that is merely switched off gives both, and
        // otherwise Enabled stands alone.
        m_status = (m_status & ~(WidgetStatus::SwitchedOff | WidgetStatus::Enabled))
                   | ((created & WidgetStatus::SwitchedOff) || failed ? WidgetStatus::SwitchedOff : 0)
                   | (failed ? 0 : WidgetStatus::Enabled);
    }
    // Done whichever page changed, because the file system chosen on the format page decides
    // whether a new partition can have a label.
    refreshLabelBox();
    chkSetActive->setEnabled(isMbrDisk());
    chkSetActive->setToolTip(isMbrDisk() ? QString() : tr("Only partitions of an MBR disk carry an active mark."));
    setEnabled(m_status & WidgetStatus::Enabled);
}

void PartitionAttributesSheet::writeOptions()
{
    // The text is stored in any case; use says whether it is meant to be applied.
    m_options->volumeLabel.label = txtVolumeLabel->text();
    // Only a label the user changed is written; one this system cannot set
    // cannot have been changed.
    m_options->volumeLabel.use = isEnabled() && labelUnsupported().isEmpty() && labelChanged();
    // A checked button with nothing selected in the box counts as no letter. An item for C carries
    // index 2, and that is what gets stored.
    const bool assign = rbDriveLetterAssign->isChecked() && cboDriveLetter->currentIndex() >= 0;
    m_options->volumeLetter.letter = assign ? cboDriveLetter->currentData().toInt() : kNoLetter;
    // While the radio button is disabled, as the constructor leaves it, use stays false whatever
    // letter is stored.
    m_options->volumeLetter.use = rbDriveLetterAssign->isEnabled() && assign;
    // use and clearMark cannot both be true, since one needs the box checked and the other
    // unchecked. An unchecked box on a partition that is not active sets neither, and the mark is
    // left alone.
    m_options->activePartition.use = setActiveWanted();
    // An unchecked box on an active partition takes the mark off.
    m_options->activePartition.clearMark = isEnabled() && isMbrDisk() && !chkSetActive->isChecked()
                                           && partitionIsActive();
}

void PartitionAttributesSheet::readOptions()
{
    // A nested call returns before touching anything, so the remembered label and the widgets stay
    // in step.
    TryGuard guard(m_guard);
    if (!guard)
        return;
    // The reference for labelChanged, taken from the same value as the box's text, so a freshly
    // read page counts as unchanged.
    m_readLabel = m_options->volumeLabel.label;
    txtVolumeLabel->setText(m_readLabel);
    fillDriveLetterCombo(cboDriveLetter, m_options->volumeLetter.letter);
    // Must follow the filling of the box: an index that moves there checks the assign button
    // through the connection made in the constructor, and this choice has to have the last word.
    if (m_options->volumeLetter.letter == kNoLetter)
        rbDriveLetterNotAssign->setChecked(true);
    else
        rbDriveLetterAssign->setChecked(true);
    // An existing partition shows its own mark; the remembered choice only
    // presets a partition still to be made.
    chkSetActive->setChecked(m_options->isSet(Operation::Create) ? m_options->activePartition.use
                                                                : partitionIsActive());
}

PropertyItem* PartitionAttributesSheet::fillProperties(PropertyItem* root)
{
    // Returns the item it adds, unlike the format page, which returns the root; a null root gives
    // null.
    if (!root)
        return nullptr;
    QString scratch;
    const bool inUse = !(completeStatus(scratch) & WidgetStatus::SwitchedOff);
    PropertyItem* item = root->addItem(title(), inUse ? tr("Yes") : tr("No"));
    if (!inUse)
        return item;
    const QString label = txtVolumeLabel->text();
    item->addItem(tr("Volume label"), label.isEmpty() ? tr("None") : label);
    QString letter = tr("None");
    if (rbDriveLetterAssign->isChecked() && cboDriveLetter->currentIndex() >= 0) {
        const int index = cboDriveLetter->currentData().toInt();
        // 0 gives A, 2 gives C and 25 gives Z; a value outside that range, such as kNoLetter,
        // leaves the text at None.
        if (index >= 0 && index < 26)
            letter = QString(QChar('A' + index));
    }
    item->addItem(tr("Volume Letter"), letter);
    item->addItem(tr("Set Active"), isMbrDisk() && chkSetActive->isChecked() ? tr("Yes") : tr("No"));
    return item;
}

void PartitionAttributesSheet::saveXml(SettingsXmlElement element, bool flush)
{
    // The options read "active" back into the set-active job after the
    // dialog: it must say what the job is to do, so a box that cannot apply
    // (another table style) is stored clear.
    SettingsXmlElement own = element.child(QStringLiteral("disk-management"));
    // FormatPartitionSheet keeps its quick attribute in a child of the same name, so the element
    // is appended only when neither page has made it yet.
    if (own.isNull())
        own = element.appendChild(QStringLiteral("disk-management"));
    own.writeAttribute(QStringLiteral("active"), setActiveWanted());
    FeatureSheet::saveXml(element, flush);
}

}
