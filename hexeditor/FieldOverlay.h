#pragma once

// The fields of the current structure template as the editor control marks
// them over the bytes: one mark per field at the template position (and at
// the copy position while the template shows a copy), each with a colour
// from the theme's template palette and its outlines in the hexadecimal and
// text columns, and the look-up of the innermost field under a byte.

#include "Metrics.h"
#include "templates/Coloring.h"

#include <QHash>
#include <QModelIndex>
#include <QPainterPath>
#include <QString>
#include <QVector>

namespace HexEditor {

namespace Templates {
class Model;
}

struct FieldMark {
    int type = 0;
    QString name;
    // From the template position.
    int offset = -1;
    int size = 0;
    int id = -1;
    // 0 for a top-level field.
    int parentId = -1;
    int colorIndex = -1;
    bool isPrimary = false;
    // Relative to the record's first row, without the horizontal shift.
    QPainterPath hexOutline;
    QPainterPath textOutline;

    bool isNull() const { return id < 0; }
};

class FieldOverlay {
public:
    explicit FieldOverlay(const Metrics* metrics) : m_metrics(metrics) {}

    Templates::Model* model() const { return m_model; }
    void setModel(Templates::Model* model) { m_model = model; }

    // Empties the marks and, for a template with a record, builds them again.
    // The selected field is dropped unless kept (a layout change keeps it).
    void rebuild(bool keepSelection = false);
    // Adds the marks of the rows under parent.
    void buildFieldMarks(const QModelIndex& parent);

    // The innermost field holding the byte, primary record first; a null mark
    // when none does.
    FieldMark markAt(const Metrics::Caret& caret) const;
    FieldMark markAtOffset(quint64 offset) const;
    // Outline of size bytes from offset (counted from column 0 of the
    // record's first row) in the hexadecimal or text column.
    QPainterPath outline(int offset, int size, int kind) const;
    QString fieldToolTip(const FieldMark& mark) const;

    const QVector<FieldMark>& marks(bool primary) const { return primary ? m_primaryMarks : m_copyMarks; }
    FieldMark mark(int id, bool primary) const;
    // The selected field's mark; without one a mark whose parent is the top level.
    FieldMark selectedMark(bool primary) const;
    // Whether a copy position is shown.
    bool hasCopy() const;
    // Column of the record's first byte in its row.
    int recordColumn(bool primary) const;

    int selectedField = -1;
    Templates::Context selectionContext = Templates::NoContext;
    Templates::Coloring coloring;

private:
    void addMark(FieldMark mark, bool primary);
    int innermost(const QVector<FieldMark>& marks, quint64 offset, quint64 position, int length) const;

    const Metrics* m_metrics;
    Templates::Model* m_model = nullptr;
    QVector<FieldMark> m_primaryMarks;
    QVector<FieldMark> m_copyMarks;
    QHash<int, int> m_primaryIndex;
    QHash<int, int> m_copyIndex;
    QVector<int> m_paletteStack;
    int m_colorCounter = 0;
};

}
