#include "RowTable.h"

#include <QCoreApplication>

namespace HexEditor {
namespace Templates {

QString rowName(const char* name)
{
    return QCoreApplication::translate("HexEditor::Templates", name);
}

QVector<Node*> addRows(Node* base, const FieldRow* rows, int count, int baseOffset)
{
    QVector<Node*> nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        const FieldRow& row = rows[i];
        // A parent must come earlier in the table; anything else hangs on the base.
        Node* parent = row.parent >= 0 && row.parent < i ? nodes.at(row.parent) : base;
        Node* node = new Node(parent, rowName(row.name), baseOffset + row.offset, row.size, row.type);
        parent->children.append(node);
        nodes.append(node);
    }
    return nodes;
}

} // namespace Templates
} // namespace HexEditor
