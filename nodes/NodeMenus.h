#pragma once

// The node classes' context menus: what each node tells the frame's menu
// builder about itself, and the menu made from it.

#include "NodeContextMenu.h"

class NodeCore;
class QMenu;

// The menu's record of the node; kind Computer for a node that has no menu.
Framework::NodeMenuSubject nodeMenuSubject(NodeCore* node);
// A new menu owned by the caller.
QMenu* nodeContextMenu(NodeCore* node, quint32 flags);
