#pragma once

// The rows of labelled value editors the disk-manager dialogs show records
// in. A row is one field: its offset, name, a choice button, a validity sign
// and the editor. A column is one whole record (primary, copy, suggested):
// a header with the record's name, position and sign, and a button that
// chooses all of its values. Neither is a widget: both create their widgets
// under the dialog and place them into the dialog's grids.

#include "FieldTables.h"

#include <QMap>
#include <QObject>
#include <QString>

class GenericDlg;
class HexLineEditCtrl;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QRadioButton;
class QWidget;

namespace DiskManager {

enum ValidityState : int { None = 0, Valid = 1, MayBeInvalid = 2, HasErrors = 3 };

class ValueChoiceRow : public QObject {
    Q_OBJECT
public:
    ValueChoiceRow(int offset, const QString& name, QWidget* parent, QButtonGroup* group = nullptr);

    // Loads one field from its first byte in the record. Numbers of a
    // big-endian family are turned so that the editor shows their value.
    void setValue(const uchar* bytes, const FieldDescriptor& field, ByteOrder order = ByteOrder::Little);
    // Writes the editor's bytes back at the field's first byte in the
    // family's order.
    void copyValue(uchar* bytes, const FieldDescriptor& field, ByteOrder order = ByteOrder::Little) const;
    void setState(int state);
    void placeInGrid(QGridLayout* grid, bool showLabels, int row, int column, bool noFiller);
    void setOffsetText(bool hex);
    void setChoosable(bool choosable);
    void setShown(bool shown);

    QLabel* offsetLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* sign = nullptr;
    QRadioButton* choice = nullptr;
    HexLineEditCtrl* edit = nullptr;
    int offset = 0;
    int state = None;
    bool choosable = false;
    bool shown = true;
    // A row of a column placed without labels keeps them hidden when shown.
    bool labelsPlaced = true;

private:
    void onEdited();
    QButtonGroup* m_group = nullptr;
};

// An offset as the rows show it: upper-case hexadecimal with at least two
// digits, or decimal.
QString offsetText(qint64 offset, bool hex);

class ValueChoiceColumn : public QObject {
    Q_OBJECT
public:
    ValueChoiceColumn(qint64 offset, const QString& title, QWidget* parent);
    ~ValueChoiceColumn() override;

    // The column owns the row; a row already under the offset is replaced.
    void addRow(ValueChoiceRow* row);
    ValueChoiceRow* row(int offset) const { return rows.value(offset); }
    void placeInGrid(QGridLayout* grid, bool showLabels, int row, int column);
    void connectTo(GenericDlg* dialog);
    void setTitle(const QString& title, qint64 offset);
    void setHexValues(bool hex);
    void setHexOffsets(bool hex);
    void setReadOnly(bool readOnly);
    void setState(int state);
    void setShown(bool shown);
    void refreshHeader();

    QMap<int, ValueChoiceRow*> rows;
    QLabel* titleLabel = nullptr;
    QLabel* sign = nullptr;
    QRadioButton* useAll = nullptr;
    QString title;
    qint64 offset = -1;
    bool hexOffsets = true;
    bool shown = true;
    int state = None;

private:
    void onUseAll(bool checked);
};

}
