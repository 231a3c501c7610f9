/*
 * Builds the formatting page and carries its choices between the widgets and the format job held
 * in the options. The lists hang on m_area: updateControls works out the sector count from the
 * target partition or from the create page, then fills both lists for that count, file systems
 * first and units second, since the units depend on the file system. completeStatus judges the
 * widgets, and writeOptions, fillProperties and plannedFileSystem go by its result. readOptions,
 * writeOptions and updateControls share one guard, so while one of them runs a nested call to
 * another returns without effect.
 */
#include "FormatPartitionSheet.h"

#include "Kernel/KernelTexts.h"
#include "Kernel/VolumeLabels.h"
#include "NodePartition.h"
#include "SelectionLists.h"
#include "Themes.h"
#include "diskmanager/DiskManagerOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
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

// Holds the page's guard for a scope when it was free.
class Permit {
public:
    // Does not wait: when the guard is already held the object is still built but tests false, and
    // the caller returns. m_taken remembers the outcome so that the destructor gives back only
    // what this object took; an unconditional release would raise the count above 1 and let two
    // reactions run at once.
    explicit Permit(QSemaphore& guard) : m_guard(guard), m_taken(guard.tryAcquire()) {}
    ~Permit()
    {
        if (m_taken)
            m_guard.release();
    }
    // A copy would release the same permit a second time.
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    explicit operator bool() const { return m_taken; }

private:
    QSemaphore& m_guard;
    bool m_taken;
};

// Finds the item whose data equals unit after narrowing to eight bits, so data of 268 would match
// unit 12. The first match wins; -1 means the list does not offer the unit.
int indexOfUnit(const QComboBox* box, quint8 unit)
{
    for (int i = 0; i < box->count(); ++i) {
        if (quint8(box->itemData(i).toUInt()) == unit)
            return i;
    }
    return -1;
}

}

// Keeps pointers into options, which must therefore outlive the page.
FormatPartitionSheet::FormatPartitionSheet(Options& options, quint16 attributes, QWidget* parent,
                                           const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options), m_job(&options.formatVolume)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefFormatPartition"));
    // Creates the widgets the lines below touch, so it has to come first. Called from a
    // constructor, the virtual call resolves to this class's own setupSheet.
    setupSheet();
    // Creating a partition sets the label on the attributes page.
    lblLabel->setVisible(!isCreateOperation());
    txtVolumeLabel->setVisible(!isCreateOperation());
    // A partition still to be made has no size yet; the count stays 0 until updateControls gets it
    // from the create page.
    m_area = DiskArea(0, isCreateOperation() ? 0 : targetSectors());

    connect(cboAllocUnit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FeatureSheet::completeChanged);
    // Not tied to completeChanged directly: a new file system is announced through the unit box,
    // when the refill moves its index.
    connect(cboFileSystem, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { refillUnits(); });
    connect(chkQuickFormat, &QCheckBox::toggled, this, &FeatureSheet::completeChanged);
    // textEdited fires for typing only, so setText in readOptions does not count as a change by
    // the user.
    connect(txtVolumeLabel, &QLineEdit::textEdited, this, &FeatureSheet::completeChanged);
}

bool FormatPartitionSheet::isCreateOperation() const
{
    return m_options->isSet(Operation::Create);
}

quint64 FormatPartitionSheet::targetSectors() const
{
    // A volume's own partition counts as the target's too.
    NodePartition* partition = m_options->partitionNode();
    return partition ? partition->sectorCount() : 0;
}

QString FormatPartitionSheet::title() const
{
    return m_job->title();
}

QString FormatPartitionSheet::description() const
{
    return tr("Format volume with selected <b>File System</b> and <b>Allocation size unit</b>. Volume label is "
              "optional.");
}

QIcon FormatPartitionSheet::icon() const
{
    return m_job->actionIcon();
}

QGroupBox* FormatPartitionSheet::groupBox() const
{
    return groupDefault;
}

void FormatPartitionSheet::setupSheet()
{
    // The form comes before the base class's setup because groupBox() returns null until buildForm
    // has made the box.
    buildForm();
    FeatureSheet::setupSheet();
}

void FormatPartitionSheet::buildForm()
{
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    groupDefault = named(new QGroupBox(tr("Format Volume (Partition)"), this), "groupDefault");
    verticalLayout->addWidget(groupDefault);
    formLayout = new QFormLayout(groupDefault);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setContentsMargins(9, 9, 9, 9);

    lblLabel = named(new QLabel(tr("&Volume label:"), groupDefault), "lblLabel");
    txtVolumeLabel = named(new QLineEdit(groupDefault), "txtVolumeLabel");
    txtVolumeLabel->setMinimumWidth(120);
    txtVolumeLabel->setMaximumWidth(200);
    // A fixed limit for typing, whatever the file system; the rules of the chosen one are applied
    // in completeStatus.
    txtVolumeLabel->setMaxLength(32);
    lblLabel->setBuddy(txtVolumeLabel);
    formLayout->setWidget(0, QFormLayout::LabelRole, lblLabel);
    formLayout->setWidget(0, QFormLayout::FieldRole, txtVolumeLabel);

    label = named(new QLabel(tr("&File System:"), groupDefault), "label");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cboFileSystem = named(new QComboBox(groupDefault), "cboFileSystem");
    cboFileSystem->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cboFileSystem->setMaximumWidth(80);
    label->setBuddy(cboFileSystem);
    formLayout->setWidget(2, QFormLayout::LabelRole, label);
    formLayout->setWidget(2, QFormLayout::FieldRole, cboFileSystem);

    label_3 = named(new QLabel(tr("Allocation &unit size:"), groupDefault), "label_3");
    label_3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cboAllocUnit = named(new QComboBox(groupDefault), "cboAllocUnit");
    cboAllocUnit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cboAllocUnit->setMaximumWidth(80);
    label_3->setBuddy(cboAllocUnit);
    formLayout->setWidget(3, QFormLayout::LabelRole, label_3);
    formLayout->setWidget(3, QFormLayout::FieldRole, cboAllocUnit);

    // The expanding spacer takes the spare height and pushes the quick format box to the bottom of
    // the group.
    formLayout->setItem(4, QFormLayout::LabelRole, new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    chkQuickFormat = named(new QCheckBox(tr("Perform a &quick format"), groupDefault), "chkQuickFormat");
    formLayout->setWidget(5, QFormLayout::SpanningRole, chkQuickFormat);
}

// With no file system selected currentData() is invalid and toInt() gives 0, so the units are then
// asked for with kind 0.
void FormatPartitionSheet::refillUnits()
{
    fillClusterSizeCombo(cboAllocUnit, cboFileSystem->currentData().toInt(), m_job->sectorSize(), m_area.count);
}

void FormatPartitionSheet::refillLists()
{
    {
        // Keeps the steps of the refill from running refillUnits through the connection; the
        // single call after this block does it once the final file system is known.
        const QSignalBlocker blocked(cboFileSystem);
        // A list that offered nothing yet falls back to the job's choice.
        if (cboFileSystem->currentIndex() < 0 && m_wantedKind.isValid()) {
            cboFileSystem->clear();
            // The first item added to an empty box becomes current, so this nameless entry makes
            // the wanted kind the current choice when fillFileSystemCombo runs.
            cboFileSystem->addItem(QString(), m_wantedKind);
        }
        fillFileSystemCombo(cboFileSystem, m_job->sectorSize(), m_area.count);
    }
    refillUnits();
}

void FormatPartitionSheet::updateControls(FeatureSheet* changed)
{
    // The area comes from the other pages or the target partition, not from this page's widgets,
    // so its own changes need no refill.
    if (changed == this)
        return;
    Permit permit(m_guard);
    if (!permit)
        return;
    // The create page is recognised by a property declared in its class; indexOfProperty does not
    // find one that was merely set at run time. The pointer is kept, so a later change on another
    // page still uses the create page's current status and size.
    if (changed && changed->metaObject()->indexOfProperty(NewPartitionProperty) >= 0)
        m_createPage = changed;
    if (m_createPage) {
        QString scratch;
        // An error on the create page both switches this page off and disables it. A create page
        // that is merely switched off switches this one off but leaves it enabled, and a warning
        // alone leaves it in use.
        const quint32 create = m_createPage->completeStatus(scratch);
        const bool error = create & WidgetStatus::Error;
        if ((create & WidgetStatus::SwitchedOff) || error)
            m_status |= WidgetStatus::SwitchedOff;
        else
            m_status &= ~WidgetStatus::SwitchedOff;
        if (error)
            m_status &= ~WidgetStatus::Enabled;
        else
            m_status |= WidgetStatus::Enabled;
    }
    setEnabled(m_status & WidgetStatus::Enabled);
    // Creating: the partition the create page defines, whichever page changed.
    if (isCreateOperation())
        m_area = DiskArea(0, m_createPage ? m_createPage->property(NewPartitionProperty).value<DiskArea>().count : 0);
    else
        m_area = DiskArea(0, targetSectors());
    // Refilling can move the unit box's index, which would emit completeChanged in the middle of
    // handling a change.
    const QSignalBlocker blocked(cboAllocUnit);
    refillLists();
}

quint32 FormatPartitionSheet::completeStatus(QString& message)
{
    // Messages and status bits add up, so several problems are reported in one pass; a
    // switched-off page returns early with nothing further checked.
    quint32 status = FeatureSheet::completeStatus(message);
    if (status & WidgetStatus::SwitchedOff)
        return status;
    if (cboFileSystem->currentIndex() < 0) {
        message += tr("File system is not selected!");
        status |= WidgetStatus::Error;
    }
    if (cboAllocUnit->currentIndex() < 0) {
        message += tr("Allocation unit size is not selected!");
        status |= WidgetStatus::Error;
    }
    // A label the file system cannot keep as typed is refused, as its own
    // mkfs does: the characters it would change, or a length it would cut.
    const int kind = cboFileSystem->currentIndex() < 0 ? 0 : cboFileSystem->currentData().toInt();
    if (!isCreateOperation() && kind && HasVolumeLabelWriter(kind)) {
        const QString problem = CheckVolumeLabel(kind, txtVolumeLabel->text());
        if (!problem.isEmpty()) {
            // The message is rich text, as the markup below shows, so an angle bracket in the
            // reason must not be taken for a tag.
            message += tr("The volume label cannot be used: %1.").arg(problem.toHtmlEscaped());
            status |= WidgetStatus::Error;
        }
    }
    if (!isCreateOperation() && txtVolumeLabel->text().isEmpty()) {
        const QString colour = ThemePalette::current().color(QStringLiteral("text/warning")).name().toUpper();
        message += tr("Volume label will <b style='color:%1'>not be set</b>; ").arg(colour);
        status |= WidgetStatus::Warning;
    }
    return status;
}

int FormatPartitionSheet::plannedFileSystem()
{
    QString scratch;
    constexpr quint32 used = WidgetStatus::Enabled | WidgetStatus::GroupChecked;
    // The mask keeps three bits, and the result equals used only when Enabled and GroupChecked are
    // set and SwitchedOff is clear. Error is not in the mask, so a page that merely lacks a unit
    // still yields its file system.
    if ((completeStatus(scratch) & (used | WidgetStatus::SwitchedOff)) != used || cboFileSystem->currentIndex() < 0)
        return 0;
    return cboFileSystem->currentData().toInt();
}

void FormatPartitionSheet::writeOptions()
{
    // When a reaction is already running, the job is left as it was.
    Permit permit(m_guard);
    if (!permit)
        return;
    QString scratch;
    constexpr quint32 used = WidgetStatus::Enabled | WidgetStatus::GroupChecked;
    m_job->use = (completeStatus(scratch) & used) == used;
    m_job->fileSystem = cboFileSystem->currentIndex() < 0 ? 0 : cboFileSystem->currentData().toInt();
    // 255 records that no unit was chosen. readOptions looks the value up again and, when no item
    // carries it, leaves the selection the refill made.
    m_job->clusterShift = cboAllocUnit->currentIndex() < 0 ? 255 : quint8(cboAllocUnit->currentData().toUInt());
    m_job->label = txtVolumeLabel->text();
    m_job->quick = chkQuickFormat->isChecked();
}

void FormatPartitionSheet::readOptions()
{
    // The setters below emit signals. While the guard is held, updateControls and writeOptions
    // return at once if those signals lead back to them, so a half-read page is not written to the
    // job.
    Permit permit(m_guard);
    if (!permit)
        return;
    constexpr Word checkable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
    if (testAll(checkable) && groupDefault->isCheckable())
        groupDefault->setChecked(m_job->use);
    txtVolumeLabel->setText(m_job->label);
    chkQuickFormat->setChecked(m_job->quick);
    // Kind 0 becomes an invalid variant, which tells refillLists that there is nothing to fall
    // back to.
    m_wantedKind = m_job->fileSystem ? QVariant(m_job->fileSystem) : QVariant();
    {
        const QSignalBlocker blocked(cboFileSystem);
        // Emptied first so that the box's earlier selection does not carry over into the new list.
        cboFileSystem->clear();
        fillFileSystemCombo(cboFileSystem, m_job->sectorSize(), m_area.count);
        const int kind = cboFileSystem->findData(m_job->fileSystem);
        if (kind >= 0)
            cboFileSystem->setCurrentIndex(kind);
    }
    // The job's unit can be looked up only after the list has been rebuilt for the file system
    // chosen above.
    refillUnits();
    const int unit = indexOfUnit(cboAllocUnit, m_job->clusterShift);
    if (unit >= 0)
        cboAllocUnit->setCurrentIndex(unit);
}

void FormatPartitionSheet::saveXml(SettingsXmlElement element, bool flush)
{
    // PartitionAttributesSheet stores its own attribute in a child of the same name, so an
    // existing one is reused rather than a second appended.
    SettingsXmlElement own = element.child(QStringLiteral("disk-management"));
    if (own.isNull())
        own = element.appendChild(QStringLiteral("disk-management"));
    own.writeAttribute(QStringLiteral("quick"), chkQuickFormat->isChecked());
    FeatureSheet::saveXml(element, flush);
}

PropertyItem* FormatPartitionSheet::fillProperties(PropertyItem* root)
{
    // Returns the root passed in, null included, and not the item it adds.
    if (!root)
        return root;
    QString scratch;
    const bool inUse = !(completeStatus(scratch) & WidgetStatus::SwitchedOff);
    PropertyItem* item = root->addItem(title(), inUse ? tr("Yes") : tr("No"));
    if (!inUse)
        return root;
    item->addItem(tr("Quick format"), chkQuickFormat->isChecked() ? tr("Yes") : tr("No"));
    item->addItem(tr("File system"), GetFileSystemName(uint(cboFileSystem->currentData().toInt())));
    // While creating, the label belongs to the attributes page, which lists it itself.
    if (!isCreateOperation())
        item->addItem(tr("Volume label"), txtVolumeLabel->text().isEmpty() ? tr("None") : txtVolumeLabel->text());
    item->addItem(tr("Unit size"), cboAllocUnit->currentText());
    return root;
}

}
