#pragma once

// Shared by the template tests: a fixed locale and time zone, so that grouped
// numbers and short date forms read the same on every machine; a check that a
// model's tree follows a row table; and a text form of a tree for golden tests.

#include "templates/Model.h"
#include "templates/RowTable.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <QtGlobal>

#include <ctime>

class TemplateLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_savedTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
    }
    void TearDown() override
    {
        QLocale::setDefault(m_savedLocale);
        if (m_savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTz);
        tzset();
    }

private:
    QLocale m_savedLocale;
    QByteArray m_savedTz;
};

namespace TemplateTests {

// Each table row appears in the model under the row its parent index names,
// in table order, with the table's name, offset (plus baseOffset), size and type.
// Rows the rebuild adds beside the table are allowed after the table's own.
inline void expectRowsOf(const HexEditor::Templates::Model& model, const HexEditor::Templates::FieldRow* rows,
                         int count, const QModelIndex& base = QModelIndex(), int baseOffset = 0)
{
    using HexEditor::Templates::Model;
    QVector<QModelIndex> indexes;
    QHash<int, int> nextRow; // parent table index (-1 base) -> next row number under it
    for (int i = 0; i < count; ++i) {
        const auto& row = rows[i];
        const QModelIndex parent = row.parent >= 0 ? indexes.value(row.parent) : base;
        const QModelIndex index = model.index(nextRow[row.parent]++, 0, parent);
        indexes.append(index);
        ASSERT_TRUE(index.isValid()) << "row " << i << " " << row.name;
        EXPECT_EQ(model.data(index).toString(), HexEditor::Templates::rowName(row.name)) << "row " << i;
        EXPECT_EQ(model.data(index, Model::OffsetRole).toInt(), baseOffset + row.offset) << row.name;
        EXPECT_EQ(model.data(index, Model::SizeRole).toInt(), row.size) << row.name;
        EXPECT_EQ(model.data(index, Model::TypeRole).toInt(), row.type) << row.name;
    }
}

template <int N>
void expectRowsOf(const HexEditor::Templates::Model& model, const HexEditor::Templates::FieldRow (&rows)[N],
                  const QModelIndex& base = QModelIndex(), int baseOffset = 0)
{
    expectRowsOf(model, rows, N, base, baseOffset);
}

// One line per row, indented two blanks per level: the display texts of every
// column joined by " | ", for comparison with a golden text.
inline QString treeText(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(), int depth = 0)
{
    QString text;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(parent); ++column)
            cells << model.index(row, column, parent).data().toString();
        text += QString(2 * depth, QLatin1Char(' ')) + cells.join(QStringLiteral(" | ")) + QLatin1Char('\n');
        text += treeText(model, model.index(row, 0, parent), depth + 1);
    }
    return text;
}

// The nth row called name under parent; invalid when there is none.
inline QModelIndex rowNamed(const QAbstractItemModel& model, const QString& name, const QModelIndex& parent = {},
                            int nth = 0)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name && nth-- == 0)
            return index;
    }
    return QModelIndex();
}

// The row reached by following names down from the top; invalid when a step
// is missing.
inline QModelIndex rowAt(const QAbstractItemModel& model, const QStringList& path)
{
    QModelIndex index;
    for (const QString& name : path) {
        index = rowNamed(model, name, index);
        if (!index.isValid())
            break;
    }
    return index;
}

// The Value cell's text of a row.
inline QString valueOf(const QModelIndex& row, int column = 2)
{
    return row.sibling(row.row(), column).data().toString();
}

// The Value cell's editor text of a row (times as "yyyy-MM-dd hh:mm:ss").
inline QString editValueOf(const QModelIndex& row)
{
    return row.sibling(row.row(), 2).data(Qt::EditRole).toString();
}

// A shown number as a value: decimal with grouping, or hexadecimal after
// "0x"; a peer's "48 (0x30)" gives its first number.
inline quint64 shownNumber(const QString& shown)
{
    QString text = shown.section(QLatin1Char(' '), 0, 0);
    text.remove(QLatin1Char(','));
    return text.startsWith(QLatin1String("0x")) ? text.mid(2).toULongLong(nullptr, 16) : text.toULongLong();
}

// Hex bytes shown little-endian ("04 00 00 10"), as one number; a single
// byte shows as "0x04".
inline quint64 shownBytesNumber(const QString& hexBytes)
{
    if (hexBytes.startsWith(QLatin1String("0x")))
        return shownNumber(hexBytes);
    const QByteArray bytes = QByteArray::fromHex(hexBytes.toLatin1());
    quint64 value = 0;
    for (int i = bytes.size() - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

// The names of the rows under parent.
inline QStringList rowNames(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}

} // namespace TemplateTests
