#pragma once

// The viewer run (a command-line action): no command that changes a disk's
// layout may be offered in any menu.

#include <QString>

class QMenu;

namespace Framework {

// True while the hex editor runs without its edit feature.
bool isViewerMode();

// Disk initialisation, partition and rollback commands.
bool isDiskManagementCommand(const QString& id);

// In viewer mode, takes every disk-management entry out of the menu and its
// submenus, then the separators left at either end or doubled.
void removeDiskManagementEntries(QMenu* menu);

// Separators only between entries: none leading, trailing or doubled.
void tidySeparators(QMenu* menu);

}
