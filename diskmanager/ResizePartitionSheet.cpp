/*
 * Turns a button, a typed number or a drag on the bar into one new partition size, kept in sectors
 * in m_newSize until writeOptions() hands it to the resize job. The constructor builds the
 * widgets, asks the partition for its limits and connects the signals last, so setup runs no
 * handler. setLimits() reduces the limits to m_shrinkRoom and m_extendRoom, from which the texts,
 * enabled states and validator follow. Buttons and typing ask the bar's item for a size and read
 * back what it settled on. m_guard is held while a handler changes other widgets, so their
 * answering signals do not overwrite its work.
 */
#include "diskmanager/ResizePartitionSheet.h"

#include "GenericError.h"
#include "GuardTry.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "TextFunctions.h"
#include "UInt64Validator.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/PartitionResizerCtrl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <limits>

namespace DiskManager {

namespace {

// Serves both as the ceiling of scaled() and as the request for the largest possible size in
// applyResizeMode().
constexpr quint64 AllOnes = ~quint64(0);
constexpr quint64 Mebibyte = 1u << 20;

// Returns the widget itself, so that creating, naming and storing it fit in one expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Computes value * times / by, rounded down. The 128-bit product cannot wrap before the division,
// and a quotient beyond 64 bits becomes AllOnes. The divisor must not be zero. 1,000,000 sectors
// of 512 bytes give 512,000,000 / 1,048,576 = 488 mebibytes.
quint64 scaled(quint64 value, quint64 times, quint64 by)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(value) * times / by;
    return product > AllOnes ? AllOnes : quint64(product);
}

}

ResizePartitionSheet::ResizePartitionSheet(Options& options, quint16 attributes, QWidget* parent,
                                           const QString& name)
    : FeatureSheet(attributes, parent, name), m_options(&options), m_job(&options.resizePartition)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefResizePartition"));
    // The widget pointers are null until buildForm() has run, so this comes before any use of
    // them.
    setupSheet();

    // A disk that reports a sector size of zero leaves the default of 512 in place.
    if (NodeDevice* disk = options.device()) {
        if (disk->sectorSize())
            m_sectorSize = disk->sectorSize();
    }
    m_partition = options.partitionNode();
    widgetPartitionResize->setPartition(m_partition);
    if (m_partition) {
        quint64 original = 0;
        if (NodeDrive* drive = m_partition->driveNode())
            original = drive->sectorCount();
        qint64 first = 0, last = 0;
        quint64 smallest = 0, largest = 0, step = 0;
        try {
            m_partition->resizeQuery(first, last, smallest, largest, step);
        } catch (const GenericError& error) {
            // The page stays, saying why, with OK refused.
            m_queryError = error.text();
            // The query may have filled some of its results before it threw; two zeros make
            // setLimits() give no room in either direction.
            smallest = largest = 0;
        }
        if (m_partition->driveNode())
            setLimits(original, smallest, largest);
    }

    // Connected after the limits are set, so that the bar's changes during setup do not reach the
    // handlers.
    connect(widgetPartitionResize, &PartitionResizerCtrl::sizeChanged, this, &ResizePartitionSheet::onSizeChanged);
    connect(widgetPartitionResize, &PartitionResizerCtrl::sizeDragged, this, &ResizePartitionSheet::onSizeDragged);
    // textEdited is sent for the user's typing but not for setText(), so showSize() does not come
    // back as typed input.
    connect(txtSize, &QLineEdit::textEdited, this, &ResizePartitionSheet::onSizeTyped);
    connect(txtSize, &QLineEdit::editingFinished, this, &ResizePartitionSheet::onEditingFinished);
    // Switching buttons sends toggled twice, once from the button going off. The slot looks at the
    // buttons' states, not at the signal's argument.
    for (QRadioButton* button : {rbResizeMax, rbResizeMin, rbResizeCustom})
        connect(button, &QRadioButton::toggled, this, &ResizePartitionSheet::applyResizeMode);
    connect(chkUseSectors, &QCheckBox::toggled, this, &ResizePartitionSheet::onUnitChanged);

    // No button is checked yet, so this copies the bar's current size into m_newSize and the
    // field.
    applyResizeMode();
    updateValidator();
}

// Starts the choice over at the original size and works out how far the partition can move. With
// original 100,000, smallest 40,000 and largest 101,000 the shrink room is 60,000, but the extend
// room stays 0 because 1,000 is not above MinimumRoom. Two zero limits mean no room at all.
void ResizePartitionSheet::setLimits(quint64 original, quint64 smallest, quint64 largest)
{
    m_original = m_newSize = original;
    m_extendRoom = m_shrinkRoom = 0;
    if (!(smallest == 0 && largest == 0)) {
        // Comparing before subtracting keeps the unsigned difference from wrapping. A difference
        // of exactly 2,048 still counts as no room.
        if (largest > original && largest - original > MinimumRoom)
            m_extendRoom = largest - original;
        // A volume that cannot shrink reports a smallest size above its own.
        if (original > smallest && original - smallest > MinimumRoom)
            m_shrinkRoom = original - smallest;
    }
    // The bar gets the limits as they came, without the MinimumRoom threshold. An item that
    // already shows an error keeps its state as long as there is a partition.
    if (PartitionResizeItem* item = widgetPartitionResize->item()) {
        if (item->errorText().isEmpty() || !m_partition)
            item->setLimits(original, smallest, largest);
    }
    // The constructor's own call comes before the validator exists; later calls must move its
    // bounds along.
    if (m_validator)
        updateValidator();
}

QString ResizePartitionSheet::title() const
{
    return m_job->title();
}

QString ResizePartitionSheet::description() const
{
    return tr("To resize partition (volume) use one default option below or drag-n-release right side partition "
              "(volume) slider to choose desired size. Use <b>Custom</b> option to enter exact new size measured in "
              "sectors or megabytes.");
}

QIcon ResizePartitionSheet::icon() const
{
    return m_job->actionIcon();
}

void ResizePartitionSheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

void ResizePartitionSheet::buildForm()
{
    auto* page = named(new QVBoxLayout(this), "verticalLayout_2");
    widgetPartitionResize = named(new PartitionResizerCtrl(nullptr, this), "widgetPartitionResize");
    widgetPartitionResize->setMinimumSize(0, 100);
    page->addWidget(widgetPartitionResize);

    auto* choices = named(new QVBoxLayout, "verticalLayout");
    const QMargins margins = choices->contentsMargins();
    choices->setContentsMargins(18, 27, margins.right(), margins.bottom());
    page->addLayout(choices);

    // The long texts stand in wrapping labels beside bare radio buttons, since a radio button does
    // not wrap its text. The buddy lets the label's shortcut reach the button.
    const auto sizeLabel = [this](const char* text, const char* name, QRadioButton* buddy) {
        auto* label = named(new QLabel(QString::fromLatin1(text), this), name);
        label->setSizePolicy(QSizePolicy::Expanding, label->sizePolicy().verticalPolicy());
        label->setMinimumHeight(20);
        label->setWordWrap(true);
        label->setBuddy(buddy);
        return label;
    };
    auto* maxRow = named(new QHBoxLayout, "horizontalLayout");
    maxRow->setSpacing(4);
    rbResizeMax = named(new QRadioButton(this), "rbResizeMax");
    lblUpsizeMax = sizeLabel("###########", "lblUpsizeMax", rbResizeMax);
    maxRow->addWidget(rbResizeMax);
    maxRow->addWidget(lblUpsizeMax);
    choices->addLayout(maxRow);

    auto* minRow = named(new QHBoxLayout, "horizontalLayout_5");
    minRow->setSpacing(4);
    rbResizeMin = named(new QRadioButton(this), "rbResizeMin");
    lblDownsizeMin = sizeLabel("####################", "lblDownsizeMin", rbResizeMin);
    minRow->addWidget(rbResizeMin);
    minRow->addWidget(lblDownsizeMin);
    choices->addLayout(minRow);

    auto* customRow = named(new QHBoxLayout, "horizontalLayout_2");
    customRow->setSpacing(4);
    rbResizeCustom = named(new QRadioButton(this), "rbResizeCustom");
    lblCustomSize = named(new QLabel(tr("&Custom partition size:"), this), "lblCustomSize");
    lblCustomSize->setBuddy(rbResizeCustom);
    txtSize = named(new QLineEdit(this), "txtSize");
    txtSize->setMinimumWidth(40);
    txtSize->setMaximumWidth(80);
    lblMeasure = named(new QLabel(tr("&Size, MB:"), this), "lblMeasure");
    lblMeasure->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    customRow->addWidget(rbResizeCustom);
    customRow->addWidget(lblCustomSize);
    customRow->addWidget(txtSize);
    customRow->addWidget(lblMeasure);
    customRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    choices->addLayout(customRow);
    choices->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* unitRow = named(new QHBoxLayout, "horizontalLayout_4");
    const QMargins unitMargins = unitRow->contentsMargins();
    unitRow->setContentsMargins(0, 0, unitMargins.right(), unitMargins.bottom());
    unitRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    chkUseSectors = named(new QCheckBox(tr("&Measure in Sectors"), this), "chkUseSectors");
    unitRow->addWidget(chkUseSectors);
    page->addLayout(unitRow);

    // Exclusion works among buttons with the same parent widget, so the three exclude each other
    // although they sit in different row layouts.
    for (QRadioButton* button : {rbResizeMax, rbResizeMin, rbResizeCustom})
        button->setAutoExclusive(true);
}

bool ResizePartitionSheet::inSectors() const
{
    return chkUseSectors->isChecked();
}

// Rounding loses the remainder: 204,801 sectors of 512 bytes show as 100, and fromDisplay() turns
// 100 into 204,800. That is why the size is not read back from the field unless the user types. A
// sector size of 0 counts as 512.
quint64 ResizePartitionSheet::toDisplay(quint64 sectors, quint32 sectorSize, bool inSectors)
{
    return inSectors ? sectors : scaled(sectors, sectorSize ? sectorSize : 512, Mebibyte);
}

quint64 ResizePartitionSheet::fromDisplay(quint64 value, quint32 sectorSize, bool inSectors)
{
    return inSectors ? value : scaled(value, Mebibyte, sectorSize ? sectorSize : 512);
}

QString ResizePartitionSheet::sizeText(quint64 sectors) const
{
    if (inSectors())
        return tr("%1 sectors").arg(formatNumber(sectors));
    // Dividing by 1 uses scaled() just for its saturation, so a huge count does not wrap to a
    // small byte size.
    const quint64 bytes = scaled(sectors, m_sectorSize, 1);
    return QStringLiteral("%1 [%2]").arg(formatByteSize(bytes), formatBytes(bytes));
}

void ResizePartitionSheet::showSize(quint64 sectors)
{
    txtSize->setText(QString::number(toDisplay(sectors, m_sectorSize, inSectors())));
}

// Sizes 0 and AllOnes are requests the bar's item limits to its smallest and largest. They are
// made before the guard is taken, so a sizeChanged sent in answer can still pass through
// onSizeChanged().
void ResizePartitionSheet::applyResizeMode()
{
    PartitionResizeItem* item = widgetPartitionResize->item();
    if (item && rbResizeMin->isChecked())
        item->setSize(0);
    if (item && rbResizeMax->isChecked())
        item->setSize(AllOnes);
    // Taken already when onSizeTyped() or resetDefaults() switches a button; those set the size
    // and the field themselves.
    GuardTry guard(m_guard);
    if (!guard)
        return;
    // In custom mode the size belongs to typing or dragging, so it is left alone. Otherwise the
    // page takes over what the bar settled on.
    if (!rbResizeCustom->isChecked()) {
        m_newSize = item ? item->currentSize() : 0;
        showSize(m_newSize);
    }
    emit completeChanged();
}

void ResizePartitionSheet::onSizeChanged(qulonglong size)
{
    {
        // While onSizeTyped() moves the bar the guard is taken, so the text is not replaced under
        // the user's hands. With a minimum of 50, the first digit of 150 would otherwise turn into
        // 50.
        GuardTry guard(m_guard);
        if (guard) {
            m_newSize = size;
            showSize(size);
        }
    }
    emit completeChanged();
}

// Changes just the mode; the size itself arrives through onSizeChanged().
void ResizePartitionSheet::onSizeDragged()
{
    rbResizeCustom->setChecked(true);
}

void ResizePartitionSheet::onSizeTyped(const QString& text)
{
    // Empty or unreadable text converts to 0, which the bar then raises to its smallest size.
    // Typing 100 in mebibytes with 512-byte sectors gives 204,800.
    m_newSize = fromDisplay(text.trimmed().toULongLong(), m_sectorSize, inSectors());
    {
        GuardTry guard(m_guard);
        if (guard) {
            if (PartitionResizeItem* item = widgetPartitionResize->item()) {
                item->setSize(m_newSize);
                // The page plans what the bar shows: a size below the
                // smallest is the smallest, above the largest the largest.
                m_newSize = item->currentSize();
            }
            rbResizeCustom->setChecked(true);
        }
    }
    emit completeChanged();
}

void ResizePartitionSheet::onEditingFinished()
{
    // The field then shows the size the page keeps.
    const QString shown = QString::number(toDisplay(m_newSize, m_sectorSize, inSectors()));
    // An unneeded setText() would move the cursor and clear the undo history.
    if (txtSize->text() != shown)
        txtSize->setText(shown);
}

// Redraws m_newSize in the other unit without changing it, so switching to mebibytes and back
// loses no sectors. The validator's bounds are in the shown unit and must follow.
void ResizePartitionSheet::onUnitChanged()
{
    {
        GuardTry guard(m_guard);
        if (guard)
            showSize(m_newSize);
    }
    updateValidator();
    emit completeChanged();
}

// Creates the validator once and afterwards only moves its bounds. Both are rounded down: a
// minimum of 100,001 sectors of 512 bytes becomes 48, which typed back is 98,304 sectors, and the
// bar's limit then raises it.
void ResizePartitionSheet::updateValidator()
{
    const quint64 bottom = toDisplay(minimumSize(), m_sectorSize, inSectors());
    const quint64 top = toDisplay(maximumSize(), m_sectorSize, inSectors());
    if (m_validator) {
        m_validator->setBounds(bottom, top);
        return;
    }
    m_validator = new UInt64Validator(bottom, top, 0, this);
    txtSize->setValidator(m_validator);
}

// Buttons are enabled by the room in their direction, labels by whether their button is checked.
// Since checking a button changes the labels, this has to run after each change of mode.
void ResizePartitionSheet::updateControls(FeatureSheet*)
{
    if (m_extendRoom)
        lblUpsizeMax->setText(tr("&Up-size (extend) partition from %1 to maximum size %2 using available %3 of "
                                 "unallocated space.")
                                  .arg(sizeText(m_original), sizeText(maximumSize()), sizeText(m_extendRoom)));
    else
        lblUpsizeMax->setText(tr("&Up-size (extend) partition using all available unallocated space."));
    rbResizeMax->setEnabled(m_extendRoom != 0);
    lblUpsizeMax->setEnabled(rbResizeMax->isChecked());

    if (m_shrinkRoom)
        lblDownsizeMin->setText(tr("&Down-size (shrink) partition from %1 to minimum available size %2 using %3 of "
                                   "unused space on that partition.")
                                    .arg(sizeText(m_original), sizeText(minimumSize()), sizeText(m_shrinkRoom)));
    else
        lblDownsizeMin->setText(tr("&Down-size (shrink) partition utilizing unused space on that partition."));
    rbResizeMin->setEnabled(m_shrinkRoom != 0);
    lblDownsizeMin->setEnabled(rbResizeMin->isChecked());

    const bool resizable = m_extendRoom || m_shrinkRoom;
    rbResizeCustom->setEnabled(resizable);
    txtSize->setEnabled(resizable);
    lblCustomSize->setEnabled(rbResizeCustom->isChecked());
    lblMeasure->setEnabled(rbResizeCustom->isChecked());

    PartitionResizeItem* item = widgetPartitionResize->item();
    if (item && item->errorText().isEmpty())
        item->setEnabled(resizable);
    lblMeasure->setText(inSectors() ? tr("sectors") : tr("MB"));
}

quint32 ResizePartitionSheet::completeStatus(QString& message)
{
    quint32 status = FeatureSheet::completeStatus(message);
    // Problems add up in the message instead of ending the check. With no limits set, both rooms
    // are zero, so the return further down reports the error.
    if (!m_partition) {
        message += tr("Invalid or missing context;");
        status |= WidgetStatus::Error;
    } else if (!m_partition->driveNode()) {
        message += tr("Invalid partition context;");
        status |= WidgetStatus::Error;
    }
    if (!m_queryError.isEmpty()) {
        message += m_queryError + QLatin1Char(';');
        status |= WidgetStatus::Error;
    }
    if (!m_extendRoom && !m_shrinkRoom) {
        message += tr("Unable to resize selected partition - no free space on volume to shrink nor unallocated "
                      "space to extend.");
        return status | WidgetStatus::Error;
    }
    PartitionResizeItem* item = widgetPartitionResize->item();
    const quint64 current = item ? item->currentSize() : 0;
    // Compares the bar's size, not m_newSize, with the original; without an item the size counts
    // as 0.
    if (current == m_original) {
        message += tr("No changes to partition (volume) size.");
        return status | WidgetStatus::Warning;
    }
    message += tr("Partition (volume) will be %1 to %2.")
                   .arg(m_original > current ? tr("shrink down") : tr("extended up"), sizeText(m_newSize));
    return status | WidgetStatus::Ok;
}

void ResizePartitionSheet::writeOptions()
{
    // The job's size is signed, so a count beyond its range becomes -1 instead of an arbitrary
    // negative number.
    m_job->newSize = m_newSize > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(m_newSize);
    m_options->useSectors = chkUseSectors->isChecked();
}

void ResizePartitionSheet::readOptions()
{
    // Only tests that no handler is at work. The guard is given back before the box changes,
    // because onUnitChanged() needs it to redraw the size.
    if (!m_guard.tryAcquire())
        return;
    m_guard.release();
    chkUseSectors->setChecked(m_options->useSectors);
}

void ResizePartitionSheet::resetDefaults()
{
    GuardTry guard(m_guard);
    m_newSize = m_original;
    // An exclusive button cannot be unchecked by itself. Checking this one clears the other two,
    // and lifting its exclusivity for a moment lets it go off as well, so that no button is
    // checked.
    rbResizeMin->setChecked(true);
    rbResizeMin->setAutoExclusive(false);
    rbResizeMin->setChecked(false);
    rbResizeMin->setAutoExclusive(true);
    // Must follow the button steps: checking rbResizeMin sends the bar to its smallest size
    // through applyResizeMode(), and this brings it back.
    if (PartitionResizeItem* item = widgetPartitionResize->item())
        item->setSize(m_original);
    showSize(m_original);
}

}
