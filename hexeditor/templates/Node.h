#pragma once

// One row of a template's field tree. A rebuild makes a whole new tree; when
// it has the same rows, the shown nodes take its fields instead, so a view
// keeps them. Ids count construction order from the last root, which lets a
// view find "the same" row again after a rebuild.

#include <QList>
#include <QMetaType>
#include <QString>

namespace HexEditor {
namespace Templates {

class Node {
public:
    // The root of a tree; restarts the id counter (root 0, next node 1).
    Node();
    // A plain field. The node does not append itself to the parent.
    Node(Node* parent, const QString& name, int offset, int size, int type);
    // A field whose shown value is the description (Decoded rows).
    Node(Node* parent, const QString& name, int offset, int size, int type, const QString& description);
    // A link to another position, optionally with a template to select there.
    Node(Node* parent, const QString& name, int offset, int size, int type, int linkTemplate,
         quint64 linkOffset, quint64 linkCopyOffset);
    Node(Node* parent, const QString& name, int offset, int size, int type, const QString& description,
         int linkTemplate, quint64 linkOffset, quint64 linkCopyOffset);
    ~Node();

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Constructs a plain child and appends it; the usual way to grow a tree.
    Node* add(const QString& name, int offset, int size, int type);

    Node* parent = nullptr;
    QList<Node*> children;
    int id = 0;
    QString name;
    int type = 0;
    int offset = 0;   // from the start of the record
    int size = 0;     // a BitFlag's bit number
    QString description;
    bool isLink = false;
    quint64 linkOffset = 0;
    quint64 linkCopyOffset = 0;
    int linkTemplate = 0;

private:
    static int s_nextId;
};

} // namespace Templates
} // namespace HexEditor

Q_DECLARE_METATYPE(HexEditor::Templates::Node*)
