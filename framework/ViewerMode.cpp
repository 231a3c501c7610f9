#include "ViewerMode.h"

#include "ComponentInfo.h"
#include "NodeContextMenu.h"

#include <QAction>
#include <QMenu>

namespace Framework {

namespace {
void dropSeparator(QMenu* menu, QAction* separator)
{
    if (separator->parent() == menu)
        delete separator;
    else
        menu->removeAction(separator);
}
}

bool isViewerMode()
{
    return !HexEditor::ComponentInfo::instance().hasFeatures(quint64(HexEditor::Features::Edit));
}

bool isDiskManagementCommand(const QString& id)
{
    return NodeContextMenu::diskManagementIds().contains(id);
}

void removeDiskManagementEntries(QMenu* menu)
{
    if (!menu || !isViewerMode())
        return;
    for (QAction* entry : menu->actions()) {
        if (isDiskManagementCommand(entry->objectName()))
            menu->removeAction(entry);
        else if (entry->menu())
            removeDiskManagementEntries(entry->menu());
    }
    tidySeparators(menu);
}

void tidySeparators(QMenu* menu)
{
    if (!menu)
        return;
    QAction* previous = nullptr;
    for (QAction* entry : menu->actions()) {
        if (entry->isSeparator() && (!previous || previous->isSeparator())) {
            dropSeparator(menu, entry);
            continue;
        }
        previous = entry;
    }
    if (previous && previous->isSeparator())
        dropSeparator(menu, previous);
}

}
