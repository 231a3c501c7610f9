#pragma once

// The value of a resident MFT attribute laid out by its type: standard
// information, attribute list, file name, object id, security descriptor
// header, volume name and information, index root; any other type as bytes.

#include <QByteArray>
#include <QtGlobal>

namespace HexEditor {
namespace Templates {

class Node;

// Adds the rows of the value of valueLength bytes that starts at valueStart
// of the record (offsets from the record's start) under the value group.
void addAttributeBody(Node* valueGroup, quint32 type, const QByteArray& record, int valueStart,
                      quint32 valueLength);

} // namespace Templates
} // namespace HexEditor
