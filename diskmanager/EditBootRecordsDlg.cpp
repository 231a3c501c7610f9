/*
 * Shows a volume's primary boot record, its copy and a suggested one side by side, lets the user
 * pick or type field values, and puts the result into the volume in memory or on the disk as well.
 * refreshContent loads the three records, onDialogChanged judges the rows and settles which one is
 * chosen for a field, and applyContent builds m_result from those choices. setupContent then has
 * the volume take m_result and, for the disk, seals and writes both positions. sealedExtent
 * depends on m_result, so applyContent has to run first.
 */
#include "EditBootRecordsDlg.h"

#include "HexLineEditCtrl.h"

#include "ApplicationLog.h"
#include "Message.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "SolutionNoteCtrl.h"
#include "processing/diskmanager/DiskManagerOptions.h"

#include "Kernel/CDevice.h"
#include "Kernel/CPartMan.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelChecksums.h"
#include "Kernel/KernelEnums.h"
#include "Kernel/KernelTexts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace DiskManager {

namespace {

const XmlAttribute<bool> kHexOffsetKey{QStringLiteral("hex-offset"), true};
const XmlAttribute<bool> kHexValuesKey{QStringLiteral("hex-values"), true};
const XmlAttribute<bool> kSaveKey{QStringLiteral("save"), false};

// Volumes a scan found and virtual volumes have no disk position of their own.
constexpr quint32 kNoDiskStates = 0x400008;

// Positions and sizes from the on-disk formats: exFAT's boot region is 12 sectors with the
// checksum in the last one; the ext superblock holds its block group number at 0x5A and its
// checksum at 0x3FC, and the feature bit 0x400 says that this checksum is in use.
constexpr int kExfatRegionSectors = 12;
constexpr int kExtGroupAt = 0x5A;
constexpr int kExtChecksumAt = 0x3FC;
constexpr quint32 kExtMetadataCsum = 0x400;

// Shared by all dialogs of the process; while it is null, run uses exec.
EditBootRecordsDlg::Runner g_runner = nullptr;

QString tr(const char* text)
{
    return QCoreApplication::translate("DiskManager::EditBootRecordsDlg", text);
}

bool allZero(const QByteArray& bytes, int offset, int size)
{
    const char* at = bytes.constData() + offset;
    return std::all_of(at, at + size, [](char c) { return c == 0; });
}

// A record whose first bytes jump into the area of the field: the jump is
// part of that boot code (a short jump, EB, or a near one, E9).
bool jumpsInto(const QByteArray& record, const FieldDescriptor& field)
{
    if (record.size() < 3)
        return false;
    // A jump counts from the end of its own instruction, with a signed displacement: EB 58 leads
    // to 2 + 88 = 90, EB 3C to 62, and E9 00 02 to 3 + 512 = 515. Another opcode leaves -1, which
    // lies in no field.
    const auto opcode = uchar(record[0]);
    int target = -1;
    if (opcode == 0xEB)
        target = 2 + qint8(record[1]);
    else if (opcode == 0xE9)
        target = 3 + qint16(quint16(uchar(record[1])) | quint16(uchar(record[2])) << 8);
    return target >= field.offset && target < field.offset + field.size;
}

// The families whose record starts with the jump to their boot code.
bool startsWithJump(int kind)
{
    return kind == FsFat || kind == FsFat32 || kind == FsExFat || kind == FsNtfs;
}

int kindOf(const NodeDrive* drive)
{
    return drive ? drive->fileSystemType() : int(FsUnknown);
}

}

void EditBootRecordsDlg::setRunner(Runner runner)
{
    g_runner = runner;
}

// An error found while the dialog runs is kept in m_failure and thrown here, after the event loop
// has ended, since exceptions must not pass through Qt's event loop. The constructor can throw as
// well, before the dialog is shown.
int EditBootRecordsDlg::run(Options* context, QWidget* parent)
{
    EditBootRecordsDlg dialog(context, parent);
    const int result = g_runner ? g_runner(dialog) : dialog.exec();
    if (dialog.m_failure)
        throw GenericError(*dialog.m_failure);
    return result;
}

// All four record buffers are kMaxRecord bytes from the start, whatever size the volume's record
// has, so a field that ends within that limit can be read from each of them.
EditBootRecordsDlg::EditBootRecordsDlg(Options* context, QWidget* parent)
    : GenericDlg(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_context(context), m_primary(kMaxRecord, '\0'), m_copy(kMaxRecord, '\0'), m_suggested(kMaxRecord, '\0'),
      m_result(kMaxRecord, '\0')
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("EditBootRecordsDlg"));
    buildForm();
    m_drive = m_context ? m_context->driveNode() : nullptr;
    m_kind = kindOf(m_drive);
    m_order = byteOrderOf(m_kind);
    m_fields = volumeFields(m_kind);
    // The field list decides what can be edited, and the columns are built from it, so a kind
    // without fields ends here.
    if (m_fields.isEmpty())
        throw GenericError(tr("Unable to synchronize Boot Sectors - unsupported file system: '%1'.")
                               .arg(GetFileSystemName(uint(m_kind))),
                           0);
    buildColumns();

    connect(m_hexValues, &QCheckBox::toggled, this, [this](bool on) {
        for (ValueChoiceColumn* column : m_columns)
            column->setHexValues(on);
        emit completeChanged();
    });
    connect(m_hexOffset, &QCheckBox::toggled, this, [this](bool on) {
        for (ValueChoiceColumn* column : m_columns)
            column->setHexOffsets(on);
        emit completeChanged();
    });
    connect(m_save, &QCheckBox::toggled, this, &GenericDlg::completeChanged);

    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (QPushButton* reset = box->button(QDialogButtonBox::RestoreDefaults))
        reset->setText(tr("&Reset"));
    // Reads the records; a failure leaves the constructor as the error.
    setButtonBox(box);
    // The stored error is copied out first, because m_failure is gone once the throw leaves the
    // constructor.
    if (m_failure) {
        const GenericError failure = *m_failure;
        m_failure.reset();
        throw failure;
    }
}

EditBootRecordsDlg::~EditBootRecordsDlg() = default;

void EditBootRecordsDlg::buildForm()
{
    resize(850, 516);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new DialogHeaderCtrl(this);
    header->setObjectName(QStringLiteral("widgetHeader"));
    header->setMinimumHeight(30);
    outer->addWidget(header);
    if (m_context) {
        header->setHeader(
            m_context->actionIcon(), QString(),
            QStringLiteral("<p>") + m_context->processTitle()
                + tr("<p>Partition Primary Boot Sector (PBS) <b>must</b> match Copy Boot Sector (CBS) and both boot "
                     "sectors must be valid for the recovered drive to be accessible by operating system.<p>A "
                     "<b>green check</b> mark indicates a <span style='color:#00aa00;'>valid</span> value. A "
                     "<b>yellow triangle</b> indicates an <span style='color:#ff0000;'>invalid</span> value. The "
                     "radio buttons indicate which fields will be changed. To make changes, click <b>OK</b> to "
                     "proceed to confirmation."));
        setWindowIcon(m_context->actionIcon());
        setWindowTitle(m_context->title());
    }
    applyDropShadow(header, true);

    auto* body = new QVBoxLayout;
    body->setObjectName(QStringLiteral("verticalLayout"));
    body->setSpacing(6);
    body->setContentsMargins(9, 9, 9, 9);
    outer->addLayout(body);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(700, 300);
    m_contents = new QWidget;
    m_contents->setObjectName(QStringLiteral("ScrollContents"));
    m_contents->setGeometry(0, 0, 832, 364);
    auto* column = new QVBoxLayout(m_contents);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(6);
    column->setContentsMargins(9, 9, 9, 9);
    m_grid = new QGridLayout;
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_grid->setSpacing(6);
    m_grid->setVerticalSpacing(1);
    column->addLayout(m_grid);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    scroll->setWidget(m_contents);
    body->addWidget(scroll);

    m_note = new SolutionNoteCtrl(this);
    m_note->setObjectName(QStringLiteral("widgetSolutionNote"));
    m_note->setMinimumHeight(20);
    body->addWidget(m_note);

    auto* checks = new QHBoxLayout;
    checks->setObjectName(QStringLiteral("horizontalLayout"));
    checks->setSpacing(6);
    checks->setContentsMargins(0, 16, 0, 0);
    checks->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_hexOffset = new QCheckBox(tr("Show offset in hexadecimal mode"), this);
    m_hexOffset->setObjectName(QStringLiteral("chkHexOffset"));
    m_hexOffset->setChecked(true);
    m_hexValues = new QCheckBox(tr("Show values in hexadecimal format"), this);
    m_hexValues->setObjectName(QStringLiteral("chkHexValues"));
    m_hexValues->setChecked(true);
    m_save = new QCheckBox(tr("Save on Disk"), this);
    m_save->setObjectName(QStringLiteral("chkSave"));
    checks->addWidget(m_hexOffset);
    checks->addWidget(m_hexValues);
    checks->addWidget(m_save);
    body->addLayout(checks);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply
                                         | QDialogButtonBox::Help | QDialogButtonBox::RestoreDefaults,
                                     this);
    // The constructor looks the box up by this name.
    box->setObjectName(QStringLiteral("buttonBox"));
    body->addWidget(box);
}

// Makes one row per field in each of three columns. The rows of a field are tied by a button group
// that is looked up by the field's offset, so picking one record's value releases the others.
void EditBootRecordsDlg::buildColumns()
{
    struct Layout {
        int gridColumn;
        bool labels;
    };
    // The first column also carries the labels and so has grid columns 0 to 5 to itself; the
    // others begin at 6 and 11.
    const Layout layouts[3] = {{0, true}, {6, false}, {11, false}};
    for (int c = 0; c < 3; ++c)
        m_columns[c] = new ValueChoiceColumn(-1, QString(), m_contents);
    for (const FieldDescriptor& field : qAsConst(m_fields)) {
        QButtonGroup*& group = m_groups[field.offset];
        if (!group)
            group = new QButtonGroup(this);
        for (int c = 0; c < 3; ++c) {
            auto* row = new ValueChoiceRow(field.offset, QStringLiteral("%1 (%2)").arg(field.name).arg(field.size),
                                           m_contents, group);
            const int code = field.typeCode;
            row->edit->setMode(code == 7 || code == 8 || code == 14 ? 1 : 0);
            row->edit->setReadOnly(field.readOnly || c == 2);
            m_columns[c]->addRow(row);
        }
    }
    for (int c = 0; c < 3; ++c) {
        m_columns[c]->placeInGrid(m_grid, layouts[c].labels, 0, layouts[c].gridColumn);
        m_columns[c]->connectTo(this);
        // A title wider than the values goes on a second line, not under the next column.
        m_columns[c]->titleLabel->setWordWrap(true);
    }
}

// The width follows from the height: 516 gives 903, unless the screen is narrower. Without a
// usable screen the result is an invalid size, which in Qt means no preference.
QSize EditBootRecordsDlg::sizeHint() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    if (area.isEmpty())
        return QSize();
    const int height = std::min(area.height(), GenericDlg::sizeHint().height());
    return QSize(std::min(area.width(), int(1.75 * height)), height);
}

// The box can stay checked from saved settings while refreshContent disables it for a volume
// without a place on a disk, so both are asked.
bool EditBootRecordsDlg::savesOnDisk() const
{
    return m_save->isChecked() && m_save->isEnabled();
}

// How many bytes from the start of the record a write has to cover so that the checksum goes out
// with it. Works on m_result, which applyContent must have filled.
int EditBootRecordsDlg::sealedExtent() const
{
    if (m_kind == FsExFat) {
        // The boot region's checksum sector is part of the record's seal.
        const int shift = uchar(m_result[108]);
        // Byte 108 is the sector size as a power of two: 9 gives 12 * 512 = 6144 bytes, 12 gives
        // 49152. A value outside 9 to 12 is no valid exFAT sector size and falls back to the bare
        // record.
        return shift >= 9 && shift <= 12 ? kExfatRegionSectors << shift : m_recordSize;
    }
    // XFS stores numbers with the high byte first; the version is the low four bits of bytes 100
    // and 101, and the sector size is in 102 and 103. Bytes 10 00 mean 4096, bytes 02 00 mean 512.
    if (m_kind == FsXfs && (((uchar(m_result[100]) << 8) | uchar(m_result[101])) & 0xF) == 5) {
        // A v5 superblock's checksum covers its whole sector.
        const int sector = (uchar(m_result[102]) << 8) | uchar(m_result[103]);
        return std::max(m_recordSize, std::min(sector, 65536));
    }
    return m_recordSize;
}

void EditBootRecordsDlg::fillColumn(ValueChoiceColumn* column, const QByteArray& record)
{
    const auto* bytes = reinterpret_cast<const uchar*>(record.constData());
    for (const FieldDescriptor& field : qAsConst(m_fields)) {
        // A field that reaches past kMaxRecord is skipped, as its bytes would lie outside the
        // record buffer.
        ValueChoiceRow* row = column->row(field.offset);
        if (!row || field.offset + field.size > kMaxRecord)
            continue;
        row->setValue(bytes + field.offset, field, m_order);
    }
    column->setHexValues(m_hexValues->isChecked());
    column->setHexOffsets(m_hexOffset->isChecked());
    // Values wider than their editor show their start.
    for (ValueChoiceRow* row : qAsConst(column->rows))
        row->edit->setCursorPosition(0);
}

// Loads the records in a fixed order: layout and positions, primary, copy, then the suggestion,
// which borrows from both. A GenericError does not leave the method; it is copied to m_failure for
// reloadContent or the constructor to act on.
void EditBootRecordsDlg::refreshContent()
{
    try {
        CVolume* volume = m_drive ? m_drive->volume() : nullptr;
        QByteArray layout;
        int size = 0;
        quint64 primary = 0;
        quint64 copy = kNoCopy;
        if (!volume || !volume->GetBootRecordInfo(&layout, &size, &primary, &copy) || size <= 0)
            throw GenericError(tr("Unable to read Template Boot Sector."), 0);
        m_recordSize = std::min(size, kMaxRecord);
        m_suggested.fill('\0');
        // The layout can be shorter than the record; the rest of the suggestion then stays zero.
        std::memcpy(m_suggested.data(), layout.constData(), size_t(std::min(layout.size(), m_recordSize)));

        // Room for what a family reads beyond the record.
        QByteArray buffer(2 * kMaxRecord, '\0');
        quint64 at = CVolume::None;
        int error = 0;
        if (!volume->ReadBootRecord(0, buffer.data(), &at, &error))
            throw GenericError(tr("Unable to read Primary Boot Sector; %1").arg(GenericError::systemErrorText(quint32(error))),
                               0);
        m_primary = buffer.left(kMaxRecord);
        // Bytes past the record are cleared, so that what the read put there does not show up in
        // the fields.
        m_primary.replace(m_recordSize, kMaxRecord - m_recordSize, QByteArray(kMaxRecord - m_recordSize, '\0'));
        // What is shown is what a save overwrites.
        m_primaryOffset = at != CVolume::None ? at : primary;
        fillColumn(primaryColumn(), m_primary);
        primaryColumn()->setTitle(tr("Primary Boot Sector"), qint64(m_primaryOffset));

        m_copyOffset = copy;
        m_copy.fill('\0');
        if (copy == kNoCopy) {
            copyColumn()->setShown(false);
        } else {
            // Cleared so that no byte of the primary can pass for one of the copy.
            buffer.fill('\0');
            at = CVolume::None;
            if (!volume->ReadBootRecord(1, buffer.data(), &at, &error))
                throw GenericError(
                    tr("Unable to read Copy Boot Sector; %1").arg(GenericError::systemErrorText(quint32(error))), 0);
            m_copy = buffer.left(kMaxRecord);
            m_copy.replace(m_recordSize, kMaxRecord - m_recordSize, QByteArray(kMaxRecord - m_recordSize, '\0'));
            if (at != CVolume::None)
                m_copyOffset = at;
            copyColumn()->setShown(true);
            fillColumn(copyColumn(), m_copy);
            copyColumn()->setTitle(tr("Secondary Boot Sector"), qint64(m_copyOffset));
        }

        // Code and data areas too long to edit here stay the volume's own:
        // a suggestion rebuilt from parameters carries a generic boot loader.
        for (const FieldDescriptor& field : qAsConst(m_fields)) {
            if (field.size <= HexLineEditCtrl::kCapacity || field.offset + field.size > m_recordSize)
                continue;
            // The primary's own bytes come first, then the copy's; an area that is all zero in
            // both keeps the suggested content.
            const QByteArray* own = !allZero(m_primary, field.offset, field.size) ? &m_primary
                : (m_copyOffset != kNoCopy && !allZero(m_copy, field.offset, field.size)) ? &m_copy
                                                                                         : nullptr;
            if (!own)
                continue;
            m_suggested.replace(field.offset, field.size, own->mid(field.offset, field.size));
            // The jump goes with the code it enters: a generic jump in front
            // of the volume's own code (FAT32's starts right after its longer
            // parameter block) would land inside it.
            if (startsWithJump(m_kind) && jumpsInto(*own, field))
                m_suggested.replace(0, 3, own->left(3));
        }

        // A direct write needs a volume with both a device and a partition manager, as writeOnDisk
        // uses the two to place and write the bytes.
        const bool diskPosition = m_drive && !m_drive->testVolumeState(kNoDiskStates) && m_drive->raidType() == 0
            && m_drive->partMan() && m_drive->device();
        m_save->setEnabled(diskPosition);
        m_save->setToolTip(diskPosition ? tr("Write the chosen record to both positions on the disk.")
                                        : tr("This volume has no place of its own on a disk (a virtual, found or "
                                             "RAID volume): changes are applied to its copy in memory only."));

        // Filled last, after the volume's own long areas have been put into it.
        fillColumn(suggestedColumn(), m_suggested);
        suggestedColumn()->setTitle(tr("Suggested Boot Sector"), -1);
        suggestedColumn()->setReadOnly(true);
    } catch (const GenericError& error) {
        m_failure.reset(new GenericError(error));
    }
}

// The guard keeps the signals of widgets being filled from starting onDialogChanged on half-loaded
// rows. It is released before the direct call, which takes it itself and would otherwise return at
// once.
void EditBootRecordsDlg::reloadContent()
{
    if (!guard().tryAcquire())
        return;
    refreshContent();
    guard().release();
    if (m_failure) {
        // The dialog ends; run() hands the error on.
        reject();
        return;
    }
    onDialogChanged();
}

// Compares what the editors hold, typed changes included, not the stored records; a missing row
// equals nothing.
bool EditBootRecordsDlg::equal(const ValueChoiceRow* a, const ValueChoiceRow* b) const
{
    return a && b && a->edit->data() == b->edit->data();
}

// Settles the choices again from the editors' present content. Example with a copy: if the primary
// equals the suggestion and passes the checker while the copy differs, the primary is Valid, so
// just its row can be chosen and is checked; if both differ, all three rows can be chosen, and the
// suggestion is taken until the user picks another. The guard stops the setChecked calls below
// from starting this method again.
void EditBootRecordsDlg::onDialogChanged()
{
    if (!guard().tryAcquire())
        return;
    const bool withCopy = copyColumn()->shown;
    bool invalidChosen = false;
    QStringList refusedChosen;
    for (const FieldDescriptor& field : qAsConst(m_fields)) {
        ValueChoiceRow* s = suggestedColumn()->row(field.offset);
        ValueChoiceRow* p = primaryColumn()->row(field.offset);
        ValueChoiceRow* c = copyColumn()->row(field.offset);
        if (!s || !p || !c)
            continue;
        // A value the family's checker refuses has errors, whatever the
        // suggestion holds.
        const auto judge = [&](ValueChoiceRow* row) {
            const QString error = fieldValueError(m_kind, field, row->edit->data().left(field.size));
            // A refused value outranks a match with the suggestion; a value that passes the
            // checker but differs from the suggestion is merely doubtful.
            row->setState(!error.isEmpty() ? HasErrors : equal(row, s) ? Valid : MayBeInvalid);
            if (!error.isEmpty())
                row->sign->setToolTip(tr("Value of this field is invalid: %1").arg(error));
        };
        judge(p);
        s->setState(None);
        bool sChoosable = false;
        if (withCopy) {
            judge(c);
            // Both records must be judged before this, as each one's row can be chosen depending
            // on the other's state.
            p->setChoosable(c->state != Valid);
            // The user's pick is kept while the row can still be chosen; a row equal to the
            // suggestion is checked anyway.
            p->choice->setChecked((p->choosable && p->choice->isChecked()) || equal(p, s));
            c->setChoosable(p->state != Valid);
            c->choice->setChecked((c->choosable && c->choice->isChecked()) || equal(c, s));
            sChoosable = p->state != Valid && c->state != Valid;
        } else {
            // Without a copy the choice is between the primary and the suggestion, and there is
            // none where they agree.
            p->setChoosable(!equal(p, s));
            sChoosable = p->state != Valid;
        }
        s->setChoosable(sChoosable);
        const bool pChosen = p->choosable && p->choice->isChecked();
        const bool cChosen = withCopy && c->choosable && c->choice->isChecked();
        invalidChosen = invalidChosen || (pChosen && p->state != Valid) || (cChosen && c->state != Valid);
        const ValueChoiceRow* chosen = pChosen ? p : cChosen ? c : nullptr;
        if (chosen && chosen->state == HasErrors)
            refusedChosen << QStringLiteral("%1: %2")
                                 .arg(field.name, fieldValueError(m_kind, field, chosen->edit->data().left(field.size)))
                                 .toHtmlEscaped();
        // The suggestion is the fallback: it is checked when it can be chosen and neither record's
        // row is.
        const bool sChecked = s->choosable && !pChosen && !cChosen;
        if (sChecked) {
            s->choice->setChecked(true);
        } else if (s->choice->isChecked()) {
            // Unchecking the group's checked button alone has no effect.
            s->choice->setAutoExclusive(false);
            s->choice->setChecked(false);
            s->choice->setAutoExclusive(true);
        }
    }

    for (ValueChoiceColumn* column : m_columns) {
        if (!column->shown)
            continue;
        bool anyChoosable = false;
        bool allValid = true;
        bool anyErrors = false;
        bool allChecked = true;
        for (ValueChoiceRow* row : qAsConst(column->rows)) {
            anyChoosable = anyChoosable || row->choosable;
            allValid = allValid && row->state == Valid;
            anyErrors = anyErrors || row->state == HasErrors;
            // Rows that cannot be chosen do not count against the column's button.
            if (row->choosable)
                allChecked = allChecked && row->choice->isChecked();
        }
        column->useAll->setVisible(anyChoosable);
        if (column != suggestedColumn())
            column->setState(anyErrors ? HasErrors : allValid ? Valid : MayBeInvalid);
        // Signals are blocked so that showing the state does not act like a click that picks the
        // whole column, and exclusiveness is off so that the button can also be unchecked.
        const bool blocked = column->useAll->blockSignals(true);
        column->useAll->setAutoExclusive(false);
        column->useAll->setChecked(allChecked);
        column->useAll->blockSignals(blocked);
    }

    const bool onDisk = savesOnDisk();
    m_refusedChosen = !refusedChosen.isEmpty();
    QString text = invalidChosen ? tr("Some potentially invalid values selected<br/>") : QString();
    if (m_refusedChosen)
        text += tr("The file system would refuse the record with these values; choose others to apply it:<br/>%1<br/>")
                    .arg(refusedChosen.join(QStringLiteral("<br/>")));
    text += onDisk ? tr("All changes will be save directly to disk!")
                   : tr("All changes will be applied to disk virtual copy (memory presentation) only.");
    const quint32 flags = 0x10 | (invalidChosen ? 0x40 : 0) | (onDisk || m_refusedChosen ? 0x200 : 0x40);
    m_note->showNote(flags, text);
    guard().release();
    GenericDlg::onDialogChanged();
}

// Starts from the whole suggestion and lays the chosen fields over it, so bytes that belong to no
// field, and fields without a choice, keep the suggested values.
void EditBootRecordsDlg::applyContent()
{
    m_result.fill('\0');
    std::memcpy(m_result.data(), m_suggested.constData(), size_t(m_recordSize));
    auto* bytes = reinterpret_cast<uchar*>(m_result.data());
    for (const FieldDescriptor& field : qAsConst(m_fields)) {
        const ValueChoiceRow* s = suggestedColumn()->row(field.offset);
        const ValueChoiceRow* p = primaryColumn()->row(field.offset);
        const ValueChoiceRow* c = copyColumn()->row(field.offset);
        if (!s || !p || !c || field.offset + field.size > m_recordSize)
            continue;
        const ValueChoiceRow* chosen = nullptr;
        const QByteArray* source = nullptr;
        if (p->choosable && p->choice->isChecked()) {
            chosen = p;
            source = &m_primary;
        } else if (copyColumn()->shown && c->choosable && c->choice->isChecked()) {
            chosen = c;
            source = &m_copy;
        } else if (s->choosable && s->choice->isChecked()) {
            chosen = s;
        }
        if (!chosen || chosen == s)
            continue;
        if (field.size > HexLineEditCtrl::kCapacity) {
            // The editor holds only the start: the whole area comes from its record.
            m_result.replace(field.offset, field.size, source->mid(field.offset, field.size));
        } else if (!chosen->edit->isReadOnly()) {
            // Short fields come from the editor, not from the stored record, so that typed values
            // count. A read-only one keeps the suggested bytes.
            chosen->copyValue(bytes + field.offset, field, m_order);
        }
    }
}

// Once it has returned, m_drive is known to be set, which later steps of setupContent rely on for
// the volume's name.
CVolume* EditBootRecordsDlg::volumeOrThrow() const
{
    CVolume* volume = m_drive ? m_drive->volume() : nullptr;
    if (!volume)
        throw GenericError(tr("Unable to access core structure."), 0);
    return volume;
}

// Reads the volume's bytes from the primary record's position on, as many as sealedExtent asks
// for. setupContent calls it twice for a disk write: once to learn that the read works, and again
// after the volume has taken the record, for the bytes to write.
QByteArray EditBootRecordsDlg::readAround(CVolume* volume) const
{
    const int extent = sealedExtent();
    QByteArray bytes(extent, '\0');
    int error = 0;
    if (!volume->ReadBytes(m_primaryOffset, quint32(extent), bytes.data(), &error)) {
        QString why = error ? GenericError::systemErrorText(quint32(error)) : QString();
        if (why.isEmpty())
            why = tr("error %1").arg(error);
        throw GenericError(tr("Unable to read %1 bytes of %2 at %3 around the boot record; %4. Nothing has been "
                              "written.")
                               .arg(extent)
                               .arg(m_drive->text(2))
                               .arg(m_primaryOffset)
                               .arg(why),
                           0);
    }
    return bytes;
}

QByteArray EditBootRecordsDlg::sealedAt(CVolume* volume, const QByteArray& around, quint64 position) const
{
    // The volume shows the record sealed as its family requires (a checksum
    // inside it, or exFAT's checksum sector after it): those bytes go out.
    const int extent = sealedExtent();
    // Bytes after the record come from the volume, those of the record from m_result, and the
    // merge then lets the volume lay its sealed form over them. The merge is asked for the
    // primary's position also when the copy is made, so both start from the same sealed bytes.
    QByteArray bytes = around;
    std::memcpy(bytes.data(), m_result.constData(), size_t(m_recordSize));
    volume->MergeBootRecord(true, m_primaryOffset, quint64(extent), bytes.data());
    if (position == m_copyOffset && position != m_primaryOffset) {
        const bool ext = m_kind == FsExt2 || m_kind == FsExt3 || m_kind == FsExt4;
        if (ext && extent >= kExtChecksumAt + 4) {
            // A backup superblock names its own block group; its checksum follows.
            bytes.replace(kExtGroupAt, 2, m_copy.mid(kExtGroupAt, 2));
            const quint32 roCompat = uchar(bytes[0x64]) | (uchar(bytes[0x65]) << 8) | (uchar(bytes[0x66]) << 16)
                | (quint32(uchar(bytes[0x67])) << 24);
            if (roCompat & kExtMetadataCsum) {
                // The group number lies inside the 0x3FC bytes that are summed, so it is put in
                // before the sum is taken. The sum is stored low byte first: 0x11223344 goes out
                // as 44 33 22 11.
                const quint32 sum = CalcCrc32c(~0u, bytes.constData(), kExtChecksumAt);
                for (int i = 0; i < 4; ++i)
                    bytes[kExtChecksumAt + i] = char(sum >> (8 * i));
            }
        }
    }
    return bytes;
}

// Throws on failure, so setupContent goes on to the copy just when the primary has gone out.
void EditBootRecordsDlg::writeOnDisk(CVolume* volume, const QByteArray& bytes, quint64 position, const QString& what)
{
    const QString name = m_drive->text(2);
    auto fail = [&](const QString& why) {
        return GenericError(
            tr("Unable to write data on %1 at %2; %3. Execution terminated.").arg(name).arg(position).arg(why), 0);
    };
    CDevice* device = m_drive->device();
    CPartMan* writer = m_drive->partMan();
    if (!device || !writer || !device->GetSectorSize())
        throw fail(tr("the volume's disk has no writer"));
    // The position counts from the start of the volume, while the writer takes it from the start
    // of the disk: a volume at sector 2048 of 512 bytes with a record at 3072 gives 1048576 + 3072
    // = 1051648.
    const quint64 at = volume->GetFirstSector() * device->GetSectorSize() + position;
    int error = 0;
    const KernelError written = writer->WriteClientData(at, quint32(bytes.size()), bytes.constData(), false, &error);
    if (written != KernelErrorValid) {
        // The writer's own message is preferred, then the kernel's text; the system's text is
        // added if it is not already part of it.
        QString why = writer->GetLastMessage();
        if (why.isEmpty())
            why = GetKernelErrorText(written, error);
        const QString system = error ? GenericError::systemErrorText(quint32(error)) : QString();
        if (!system.isEmpty() && !why.contains(system))
            why += QStringLiteral("; ") + system;
        throw fail(why);
    }
    ApplicationLog::log(what.arg(name).arg(position), 16, 0x210);
}

// For the disk the order is confirm, test the read, hand the record to the volume, read again,
// seal both records, write the primary, write the copy; a failure before the first write leaves
// the disk as it was. Otherwise the work stops at the volume in memory. A GenericError does not
// leave this method: it goes to the context or is reported.
void EditBootRecordsDlg::setupContent()
{
    try {
        applyContent();
        const bool onDisk = savesOnDisk();
        if (onDisk) {
            const auto answer = Message::showMessage(
                m_context ? m_context->title() : windowTitle(),
                tr("All changes to <b>Primary</b> and <b>Copy</b> boot sectors are final and can not be "
                   "undone.\r\nProceed?"),
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, 0, this);
            if (answer != QMessageBox::Yes)
                throw GenericError(tr("Execution has been canceled by user."), 4);
        }
        CVolume* volume = volumeOrThrow();
        const QString name = m_drive->text(2);
        // The bytes the record is sealed with must be readable before the
        // volume takes anything.
        if (onDisk)
            readAround(volume);
        // The volume takes the record first: it seals it and mounts from it,
        // and a record it cannot mount never reaches the disk.
        const bool mounted = volume->WriteBootRecord(m_result.constData(), unsigned(m_recordSize));
        if (onDisk) {
            if (!mounted) {
                // Puts the former primary back into the volume in memory, so that it does not keep
                // a record it cannot mount.
                volume->WriteBootRecord(m_primary.constData(), unsigned(m_recordSize));
                throw GenericError(tr("The chosen boot record does not mount as %1 on %2; nothing has been written.")
                                       .arg(GetFileSystemName(uint(m_kind)), name),
                                   0);
            }
            // Both records come from one read, made before either is written.
            QByteArray primary, copy;
            try {
                const QByteArray around = readAround(volume);
                primary = sealedAt(volume, around, m_primaryOffset);
                if (m_copyOffset != kNoCopy)
                    copy = sealedAt(volume, around, m_copyOffset);
            } catch (const GenericError&) {
                // The volume already holds the new record here, so it gets the former one back
                // before the error goes on.
                volume->WriteBootRecord(m_primary.constData(), unsigned(m_recordSize));
                throw;
            }
            writeOnDisk(volume, primary, m_primaryOffset,
                        tr("Primary Boot Sector of %1 at %2 has been updated successfully"));
            if (m_copyOffset != kNoCopy)
                writeOnDisk(volume, copy, m_copyOffset, tr("Copy Boot Sector of %1 at %2 has been updated successfully"));
            if (m_context)
                m_context->complete(0x01, tr("Boot Sectors on %1 have been saved on disk.").arg(name));
            return;
        }
        if (!mounted)
            throw GenericError(tr("Error setting boot sectors on volume %1.").arg(name), 0);
        const QString done = tr("Boot Sectors on %1 has been set successfully without actual writing on disk.").arg(name);
        if (m_context) {
            m_context->log(done, 16);
            m_context->complete(0x01, done);
        }
    } catch (const GenericError& error) {
        // editBootRecords takes the outcome from the context; without one the error is reported
        // directly.
        if (m_context)
            m_context->setError(error);
        else
            error.reportUnder(nullptr, false, true);
    }
}

void EditBootRecordsDlg::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = element.child(objectName());
    m_hexOffset->setChecked(own.readBool(kHexOffsetKey));
    m_hexValues->setChecked(own.readBool(kHexValuesKey));
    m_save->setChecked(own.readBool(kSaveKey));
}

void EditBootRecordsDlg::saveXml(SettingsXmlElement element, bool saveDocument)
{
    SettingsXmlElement own = element.child(objectName());
    own.writeAttribute(kHexOffsetKey.name, m_hexOffset->isChecked());
    own.writeAttribute(kHexValuesKey.name, m_hexValues->isChecked());
    own.writeAttribute(kSaveKey.name, m_save->isChecked());
    if (saveDocument)
        element.save();
}

// An empty result means that the dialog can be opened. A partition stands for the drive on it, and
// a null node fails both casts and gets the first message. The field list is the one the dialog's
// constructor checks, so a kind refused here would be refused there too.
QString bootRecordsRefusal(NodeCore* node)
{
    NodeDrive* drive = dynamic_cast<NodeDrive*>(node);
    if (!drive) {
        if (auto* partition = dynamic_cast<NodePartition*>(node))
            drive = partition->driveNode();
    }
    if (!drive || !drive->volume())
        return tr("Select a volume or a partition that carries one.");
    const int kind = drive->fileSystemType();
    if (volumeFields(kind).isEmpty())
        return tr("The boot records of %1 volumes cannot be edited.").arg(GetFileSystemName(uint(kind)));
    return QString();
}

// Runs the dialog for the selected node and returns the outcome as the options hold it. Errors
// thrown by run, among them those of the constructor, and a dialog left with 0 end up in the
// options; errors of setupContent are there already, since it reports to the same context.
quint8 editBootRecords(NodeCore* selected, QWidget* parent)
{
    constexpr quint64 SyncBoot = 0x20010000ull;
    auto* device = selected ? dynamic_cast<NodeDevice*>(selected->deviceNode()) : nullptr;
    std::unique_ptr<Options> options(new Options(device, nullptr, SyncBoot));
    if (selected)
        options->addTarget(selected);
    try {
        if (EditBootRecordsDlg::run(options.get(), parent) == 0)
            throw GenericError(tr("%1 has been canceled.").arg(options->title()), 4);
        options->finishCurrent({QStringLiteral("sync"), true}, QStringLiteral("disk-management"));
    } catch (const GenericError& error) {
        options->setError(error);
    }
    return options->result();
}

}
