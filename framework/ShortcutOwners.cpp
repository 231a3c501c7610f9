#include "ShortcutOwners.h"

#include <QAction>

namespace Framework {

const QList<ShortcutOwner>& contestedShortcuts()
{
    // Del removes the selected nodes; deleting a partition is a deliberate act
    // through its menus. F1 in the main window is the program's help; a
    // dialog's F1 (its own window) opens the dialog's page, so the two never
    // compete for the same window. Ctrl+A selects all in the view that has
    // the focus: the node views carry the table's Select All, the hex editor
    // keeps its own; an application-wide one would make both keys dead there.
    static const QList<ShortcutOwner> owners{
        {QKeySequence(Qt::Key_Delete), QStringLiteral("cmdRemove"), Qt::ApplicationShortcut},
        {QKeySequence(Qt::Key_F1), QStringLiteral("cmdHelp"), Qt::WindowShortcut},
        {QKeySequence(Qt::CTRL | Qt::Key_A), QStringLiteral("cmdNode_SelectAll"), Qt::WidgetWithChildrenShortcut},
    };
    return owners;
}

void applyCommandShortcut(QAction* action, const QString& id, const QString& shortcut)
{
    if (!action || shortcut.isEmpty())
        return;
    const QKeySequence sequence(shortcut, QKeySequence::NativeText);
    Qt::ShortcutContext context = Qt::ApplicationShortcut;
    for (const ShortcutOwner& owner : contestedShortcuts()) {
        if (owner.sequence != sequence)
            continue;
        if (owner.id != id)
            return;
        context = owner.context;
    }
    action->setShortcut(sequence);
    action->setShortcutContext(context);
}

}
