#pragma once

// Application-wide shortcuts: a key sequence belongs to one command only.
// Where two commands ask for the same sequence, the table names the one that
// keeps it; the other keeps its menu entries but no key.

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;

namespace Framework {

struct ShortcutOwner {
    QKeySequence sequence;
    QString id;
    Qt::ShortcutContext context;
};

// The contested sequences and their owners.
const QList<ShortcutOwner>& contestedShortcuts();

// Gives a command's action its shortcut text, unless another command owns
// that sequence; the owner gets the context the table names.
void applyCommandShortcut(QAction* action, const QString& id, const QString& shortcut);

}
