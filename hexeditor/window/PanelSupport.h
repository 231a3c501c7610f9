#pragma once

// What the side panels of a hex editor window share: their view and tool-bar
// attributes, their actions' look, their help topic and their icons.

#include <QString>

class QAbstractItemModel;
class QAction;
class QItemSelectionModel;
class QMainWindow;
class QObject;
class QTreeView;

namespace HexEditor {
namespace Panels {

constexpr quint32 ViewAttributes = 17;
constexpr quint16 ToolBarAttributes = 189;

// An action with the icon, text and the tip as tool and status tip.
QAction* makeAction(QObject* parent, const QString& text, const char* icon, const QString& tip);
// The hex editor's own topic when its component has one, else the panel's.
QString helpTopic(const char* ownTopic);
// The panel's flat list as its central widget: whole rows, a custom context
// menu, renaming on a click into the selected row.
QTreeView* createList(QMainWindow* panel);
// Shows the model in the list through a selection model the owner keeps.
QItemSelectionModel* setListModel(QTreeView* list, QAbstractItemModel* model, QObject* owner);
// Makes the panels' icons available; safe to call again.
void registerResources();

}
}
