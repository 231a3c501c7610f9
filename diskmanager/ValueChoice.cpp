/*
 * Shows sets of field values side by side and lets the user pick which to apply, field by field or
 * a whole column at once. A column holds its rows by field offset and passes placement, visibility
 * and display modes on to them. Bytes enter a row through setValue, which decodes them into the
 * editor, and leave through copyValue, which undoes the byte turning. A user's edit makes a row
 * choosable and selects it, and a column's own button selects or clears its choosable rows. The
 * signs and choice buttons depend on both their own state and the shown flag, so either can change
 * first.
 */
#include "ValueChoice.h"

#include "GenericDlg.h"
#include "HexLineEditCtrl.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace DiskManager {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("ValueChoiceRow", source);
}

QPixmap signPixmap(const char* path)
{
    return QIcon(QLatin1String(path)).pixmap(16, 16);
}

// A number of a big-endian family reaches the editor least significant
// byte first, as the editor keeps numbers.
bool turned(const FieldDescriptor& field, ByteOrder order)
{
    return order == ByteOrder::Big && isIntegerCode(field.typeCode);
}

}

// Hex is padded to at least two digits and upper-cased: 10 gives "0A" and 300 gives "12C", while
// decimal is left unpadded.
QString offsetText(qint64 offset, bool hex)
{
    return hex ? QStringLiteral("%1").arg(offset, 2, 16, QLatin1Char('0')).toUpper() : QString::number(offset);
}

// ---- Row

ValueChoiceRow::ValueChoiceRow(int fieldOffset, const QString& name, QWidget* parent, QButtonGroup* group)
    : QObject(parent), offset(fieldOffset), m_group(group)
{
    offsetLabel = new QLabel(parent);
    offsetLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nameLabel = new QLabel(name + QLatin1Char(':'), parent);
    nameLabel->setMinimumWidth(90);
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sign = new QLabel(parent);
    sign->hide();
    choice = new QRadioButton(parent);
    choice->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    choice->setFixedSize(16, 16);
    choice->setToolTip(text("Use this value to apply"));
    choice->hide();
    if (group)
        group->addButton(choice);
    edit = new HexLineEditCtrl(parent);
    edit->setMinimumWidth(80);
    edit->setMode(1);
    // The editor stays locked until setValue supplies a field, which then decides whether it may
    // be edited.
    edit->setReadOnly(true);
    connect(edit, &QLineEdit::textEdited, this, &ValueChoiceRow::onEdited);
}

// Bound to textEdited, which QLineEdit emits for user edits but not for setText, so typing a value
// also selects it.
void ValueChoiceRow::onEdited()
{
    setChoosable(true);
    choice->setChecked(true);
}

void ValueChoiceRow::setChoosable(bool on)
{
    choosable = on;
    choice->setVisible(on && shown);
}

// Reads field.size bytes, so the buffer must hold at least that many. The validity sign and the
// selection belong to the old value and are reset; choosable is not touched here.
void ValueChoiceRow::setValue(const uchar* bytes, const FieldDescriptor& field, ByteOrder order)
{
    edit->clear();
    edit->setReadOnly(false);
    setState(None);
    // An exclusive button group refuses to uncheck its checked button, and so does auto-exclusion
    // outside a group. Both are lifted for the reset and then restored. Rejoining the group does
    // not keep an id the button was given before.
    if (m_group)
        m_group->removeButton(choice);
    choice->setAutoExclusive(false);
    choice->setChecked(false);
    choice->setAutoExclusive(true);
    if (m_group)
        m_group->addButton(choice);
    if (field.readOnly)
        edit->setReadOnly(true);
    if (turned(field, order)) {
        // The bytes 12 34 of a big-endian number go to the editor as 34 12; the caller's buffer
        // stays as it is because a copy is reversed.
        QByteArray value(reinterpret_cast<const char*>(bytes), field.size);
        std::reverse(value.begin(), value.end());
        edit->setBytes(value.constData(), field.size, true);
    } else {
        edit->setBytes(bytes, field.size, isIntegerCode(field.typeCode));
    }
}

void ValueChoiceRow::copyValue(uchar* bytes, const FieldDescriptor& field, ByteOrder order) const
{
    // An overlong field keeps what is on the disk beyond the editor's bytes.
    QByteArray value = edit->data().left(field.size);
    // Zeros go on the high end, so this must come before the reversal. With a four-byte big-endian
    // field and editor bytes 34 12, padding gives 34 12 00 00 and reversing gives 00 00 12 34.
    // Other types are not padded, so a short value leaves the rest of the target bytes unchanged.
    if (value.size() < field.size && isIntegerCode(field.typeCode))
        value.append(QByteArray(field.size - value.size(), '\0'));
    if (turned(field, order))
        std::reverse(value.begin(), value.end());
    std::copy(value.cbegin(), value.cend(), reinterpret_cast<char*>(bytes));
}

void ValueChoiceRow::setState(int value)
{
    state = value;
    if (value == None) {
        sign->hide();
        return;
    }
    if (value == Valid) {
        sign->setPixmap(signPixmap(":/sign/check"));
        sign->setToolTip(text("Value of this field is valid"));
    } else {
        sign->setPixmap(signPixmap(":/sign/warning"));
        sign->setToolTip(text("Value of this field may be invalid"));
    }
    sign->setVisible(shown);
}

// With labels, a row at column 0 uses 0 and 1 for the labels, 2 for the button, 3 for the sign, 4
// for the editor and 5 for the filler. Without labels the button moves to column 0 and the filler
// to 3.
void ValueChoiceRow::placeInGrid(QGridLayout* grid, bool showLabels, int row, int column, bool noFiller)
{
    if (!grid)
        return;
    // Remembered for setShown, which must not bring back labels that were never put in the grid.
    labelsPlaced = showLabels;
    if (showLabels) {
        grid->addWidget(offsetLabel, row, column);
        grid->addWidget(nameLabel, row, column + 1);
        column += 2;
    } else {
        offsetLabel->hide();
        nameLabel->hide();
    }
    grid->addWidget(choice, row, column);
    grid->addWidget(sign, row, column + 1);
    grid->addWidget(edit, row, column + 2);
    if (!noFiller)
        grid->addWidget(new QLabel(grid->parentWidget()), row, column + 3);
}

void ValueChoiceRow::setOffsetText(bool hex)
{
    offsetLabel->setText(offsetText(offset, hex));
}

void ValueChoiceRow::setShown(bool on)
{
    shown = on;
    // Labels outside the grid would float over its first cell.
    nameLabel->setVisible(on && labelsPlaced);
    offsetLabel->setVisible(on && labelsPlaced);
    edit->setVisible(on);
    sign->setVisible(on && state != None);
    choice->setVisible(on && choosable);
}

// ---- Column

ValueChoiceColumn::ValueChoiceColumn(qint64 position, const QString& name, QWidget* parent)
    : QObject(parent), title(name), offset(position)
{
    titleLabel = new QLabel(parent);
    titleLabel->setMinimumWidth(90);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setTextFormat(Qt::RichText);
    refreshHeader();
    useAll = new QRadioButton(parent);
    useAll->setFixedSize(16, 16);
    useAll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    useAll->setFocusPolicy(Qt::NoFocus);
    useAll->hide();
    connect(useAll, &QRadioButton::toggled, this, &ValueChoiceColumn::onUseAll);
    sign = new QLabel(parent);
    setState(None);
}

ValueChoiceColumn::~ValueChoiceColumn() = default;

void ValueChoiceColumn::addRow(ValueChoiceRow* row)
{
    if (!row)
        return;
    // Offsets are unique within a column, so a different row at the same offset is deleted and
    // replaced. Adding the same row again is harmless. The column becomes the row's QObject parent
    // and deletes it with itself.
    if (ValueChoiceRow* old = rows.value(row->offset); old && old != row)
        delete old;
    row->setParent(this);
    rows.insert(row->offset, row);
}

// An offset of -1 means the column has no position, and the offset line is then left out. The
// title is escaped because the label renders rich text.
void ValueChoiceColumn::refreshHeader()
{
    const QString position = offset == -1 ? QString() : offsetText(offset, hexOffsets);
    const QString namePart = title.isEmpty() ? QString() : QStringLiteral("<b>%1</b><br />").arg(title.toHtmlEscaped());
    const QString positionPart = offset == -1
        ? QString()
        : QCoreApplication::translate("ValueChoiceColumn", "Offset, bytes: %1<br />").arg(position);
    titleLabel->setText(namePart + positionPart);
    titleLabel->setToolTip(position);
    // The constructor calls this before it creates the button, hence the check.
    if (useAll)
        useAll->setToolTip(QCoreApplication::translate("ValueChoiceColumn", "Use %1 values").arg(title));
}

void ValueChoiceColumn::placeInGrid(QGridLayout* grid, bool showLabels, int row, int column)
{
    if (!grid)
        return;
    // Skips the two label columns so that the header's button, sign and title line up with the
    // rows' button, sign and editor below.
    const int header = showLabels ? column + 2 : column;
    grid->addWidget(useAll, row, header);
    grid->addWidget(sign, row, header + 1);
    grid->addWidget(titleLabel, row, header + 2);
    grid->addWidget(new QLabel(grid->parentWidget()), row, header + 3);
    int at = row;
    for (ValueChoiceRow* r : qAsConst(rows))
        r->placeInGrid(grid, showLabels, ++at, column, false);
}

// Call once, after the rows are added: later rows are not connected, and a second call would
// connect everything twice. The released signal follows user clicks, not setChecked, so selections
// made by code do not notify the dialog.
void ValueChoiceColumn::connectTo(GenericDlg* dialog)
{
    if (!dialog)
        return;
    connect(useAll, &QRadioButton::released, dialog, &GenericDlg::completeChanged);
    for (ValueChoiceRow* r : qAsConst(rows)) {
        connect(r->choice, &QRadioButton::released, dialog, &GenericDlg::completeChanged);
        connect(r->edit, &QLineEdit::textEdited, dialog, &GenericDlg::completeChanged);
    }
}

void ValueChoiceColumn::setTitle(const QString& name, qint64 position)
{
    title = name;
    offset = position;
    refreshHeader();
}

void ValueChoiceColumn::setHexValues(bool hex)
{
    for (ValueChoiceRow* r : qAsConst(rows))
        r->edit->setMode(hex ? 1 : 0);
}

void ValueChoiceColumn::setHexOffsets(bool hex)
{
    hexOffsets = hex;
    for (ValueChoiceRow* r : qAsConst(rows))
        r->setOffsetText(hex);
    refreshHeader();
}

// Applies to every row regardless of its field's own read-only flag; a later setValue sets the
// row's editor from that flag again.
void ValueChoiceColumn::setReadOnly(bool readOnly)
{
    for (ValueChoiceRow* r : qAsConst(rows))
        r->edit->setReadOnly(readOnly);
}

// The state is set by the caller and not derived from the rows. Values other than None, Valid and
// HasErrors get the warning sign.
void ValueChoiceColumn::setState(int value)
{
    state = value;
    if (value == None) {
        sign->hide();
        return;
    }
    const char* path = ":/sign/warning";
    QString tip = QCoreApplication::translate("ValueChoiceColumn", "%1 may be invalid");
    if (value == Valid) {
        path = ":/sign/check";
        tip = QCoreApplication::translate("ValueChoiceColumn", "%1 is valid");
    } else if (value == HasErrors) {
        path = ":/sign/error";
        tip = QCoreApplication::translate("ValueChoiceColumn", "%1 has errors!");
    }
    sign->setPixmap(signPixmap(path));
    sign->setToolTip(tip.arg(title));
    sign->setVisible(shown);
}

void ValueChoiceColumn::setShown(bool on)
{
    shown = on;
    titleLabel->setVisible(on);
    sign->setVisible(on && state != None);
    useAll->setVisible(on);
    for (ValueChoiceRow* r : qAsConst(rows))
        r->setShown(on);
}

// Runs on both checking and unchecking of the column's button. Rows that are not choosable are
// skipped, since their buttons are hidden and the user could not see the selection.
void ValueChoiceColumn::onUseAll(bool checked)
{
    for (ValueChoiceRow* r : qAsConst(rows)) {
        if (!r->choosable)
            continue;
        const bool blocked = r->choice->blockSignals(true);
        // Ungrouped radio buttons under one parent uncheck each other, so with auto-exclusion on,
        // only the last row would stay selected. Signals are blocked meanwhile so that listeners
        // do not react to each row, and the earlier blocking state is restored afterwards.
        r->choice->setAutoExclusive(false);
        r->choice->setChecked(checked);
        r->choice->setAutoExclusive(true);
        r->choice->blockSignals(blocked);
    }
}

}
