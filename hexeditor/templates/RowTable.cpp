#include "RowTable.h"

#include "TemplateTypes.h"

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

Node* addPointerGroup(Node* base, const char* group, int offset, int count, int width, int type)
{
    Node* parent = new Node(base, rowName(group), offset, width * count, Group);
    base->children.append(parent);
    for (int k = 1; k <= count; ++k)
        parent->children.append(new Node(parent, rowName("Pointer %1").arg(k), offset + width * (k - 1), width, type));
    return parent;
}

} // namespace Templates
} // namespace HexEditor
