#pragma once

// Small text and look helpers shared by the node classes below a disk.

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QString>

class CDevice;
class CPartMan;
class NodeCore;
class cStorage;
class PropertyItem;
struct NodeColumnSet;

inline QString nodeTr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

// The disk below a kernel object and its partition-table writer; null for none.
CDevice* deviceOfStorage(cStorage* storage);
CPartMan* partManOf(CDevice* device);
// A node colour of the theme ("system", "virtual", "image", ...).
QColor nodeColor(const char* name);
// The default locale's short date and time; empty for an invalid time.
QString shortDateTime(const QDateTime& time);
// The icon's 16 x 16 pixmap in the disabled look, for deleted entries.
QIcon disabledIcon(const QIcon& icon);
// Columns of folder, file and container rows, sorted by name.
const NodeColumnSet& folderColumns();
// "File Entry Position" / "File Entry Length" (and the type when asked) from
// an entry's layout reply.
void addEntryLayoutRows(PropertyItem* group, const QByteArray& layout, bool withType);
// The integrity rows of a deleted file or folder; nothing for flags 0.
void addIntegrityInfo(PropertyItem* parent, quint32 stateFlags);
