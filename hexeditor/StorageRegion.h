#pragma once

// One entry of the hex editor's Navigate tree: a named place of an on-disk
// structure, a separator, or a question for a record or node number.

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace HexEditor {

struct StorageRegion {
    enum Kind : int {
        Root = 0,
        Place = 1,
        Separator = 2,
        AskMftRecord = 3,    // "MFT No..."
        AskCatalogNode = 4   // "Node No..."
    };

    // Menu text; empty for separators and the root.
    QString name;
    // Byte offset in the storage's own byte space.
    quint64 offset = 0;
    // False for a backup copy, which templates show at their copy position.
    bool primary = true;
    // Id of the structure template (HexEditor::Templates::Type) that decodes
    // the record there; 0 moves only the caret.
    int templateType = 0;
    int kind = Root;
    // A region with children is a submenu.
    QVector<StorageRegion> children;

    static StorageRegion place(const QString& name, quint64 offset, bool primary, int templateType)
    {
        return StorageRegion{name, offset, primary, templateType, Place, {}};
    }
    static StorageRegion separator() { return StorageRegion{QString(), 0, true, 0, Separator, {}}; }
};

}
