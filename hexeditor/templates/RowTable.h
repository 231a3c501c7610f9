#pragma once

// The one form of a flat field layout: a constant table of rows, each with
// its name, the row it lies under, its offset, size and field type code.
// Templates build their trees from such tables and their tests walk the same
// tables, so a layout is written down once.

#include "Node.h"

#include <QVector>

namespace HexEditor {
namespace Templates {

struct FieldRow {
    const char* name;   // untranslated; see rowName()
    int parent;         // index of an earlier row of the table; -1: the base node
    int offset;         // from the record start (before the base offset)
    int size;           // bytes; a BitFlag's bit number
    int type;           // FieldType code
};

// Appends the table's rows in order, each under the base node or under an
// earlier row, with baseOffset added to every offset (a structure repeated
// along the record). Returns the nodes in table order, so that a rebuild can
// reach a row to name it or turn it into a link. The base offset has no
// default here: with one, addRows(base, table, offset) would take the offset
// for the count instead of calling the table form below.
QVector<Node*> addRows(Node* base, const FieldRow* rows, int count, int baseOffset);

template <int N>
QVector<Node*> addRows(Node* base, const FieldRow (&rows)[N], int baseOffset = 0)
{
    return addRows(base, rows, N, baseOffset);
}

// A group row named group at offset with count rows "Pointer 1" ... of
// width bytes and type under it, one after the other (block pointer lists).
Node* addPointerGroup(Node* base, const char* group, int offset, int count, int width, int type);

// A row name as shown: translated in the context "HexEditor::Templates".
QString rowName(const char* name);

} // namespace Templates
} // namespace HexEditor
