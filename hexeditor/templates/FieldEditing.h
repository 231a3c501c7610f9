#pragma once

// What a field editor of the template tree needs per field type: its
// validator and input mask, its starting text, and the bytes that committed
// text stands for in the model's byte order.

#include <QByteArray>
#include <QString>
#include <QVariant>

class QObject;
class QValidator;

namespace HexEditor {
namespace Templates {

// Null for types edited without one.
QValidator* fieldValidator(int type, int size, QObject* parent);
// Empty for types without a mask.
QString fieldInputMask(int type);
// The editor's text for the field's edit-role value.
QString fieldEditorText(int type, const QVariant& value);
// The size bytes the text stands for; false when it does not parse, does not
// fit, or the type writes nothing (BitFlag included: it rewrites its parent).
bool fieldBytes(int type, const QString& text, int size, bool bigEndian, QByteArray* bytes);
// The container with one bit set or cleared; its byte order is the model's.
QByteArray withBit(const QByteArray& container, int bit, bool on, bool bigEndian);

}
}
