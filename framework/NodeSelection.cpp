/*
 * Answers questions about a node selection through the node tree, because nodes are only opaque
 * pointers here. A lone node gets the tree's own tool tip or menu, other counts get a combined
 * one. Without a tree the results fall back to 0, null or an empty string.
 */
#include "NodeSelection.h"

#include "INodeTree.h"
#include "NodeContextMenu.h"

#include <QCoreApplication>

quint32 NodeCoreList::attributes() const
{
    const Framework::INodeTree* tree = Framework::nodeTree();
    quint32 word = 0;
    for (const NodeCore* node : *this) {
        // Null entries add no bits, so attributes 0x8 and 0x4000 around a null give 0x4008.
        if (node && tree)
            word |= tree->attributes(node);
    }
    return word;
}

QString NodeCoreList::toolTip(quint32 flags) const
{
    if (size() == 1) {
        const Framework::INodeTree* tree = Framework::nodeTree();
        if (!first())
            return QCoreApplication::translate("QObject", "Invalid item(s)");
        return tree ? tree->toolTip(first(), flags) : QString();
    }
    const QString text = (flags & 0x1000) ? QCoreApplication::translate("QObject", "<b>%1</b> item(s)")
                                          : QCoreApplication::translate("QObject", "%1 item(s)");
    // Null entries count too, and an empty list gives "0 item(s)".
    return text.arg(size());
}

QMenu* NodeCoreList::contextMenu(quint32 flags) const
{
    const Framework::INodeTree* tree = Framework::nodeTree();
    if (!tree)
        return nullptr;
    if (size() == 1)
        return first() ? tree->contextMenu(first(), flags) : nullptr;
    // The selection's menu reads only the combined attribute word.
    QList<Framework::NodeMenuSubject> subjects;
    // An empty selection also comes here and passes an empty list.
    for (const NodeCore* node : *this) {
        Framework::NodeMenuSubject subject;
        // A null node still adds a subject, with no attribute bits, so the subject count matches
        // the selection.
        subject.attributes = node ? tree->attributes(node) : 0;
        subjects << subject;
    }
    return Framework::NodeContextMenu::createForSelection(subjects, flags);
}

PropertyItem* NodeCoreList::properties() const
{
    Framework::INodeTree* tree = Framework::nodeTree();
    if (!tree)
        return nullptr;
    NodeCore* node = isEmpty() ? nullptr : first();
    return tree->properties(node ? node : tree->computerNode());
}

NodeStatic* INodeSource::currentNode() const
{
    const NodeCoreList nodes = selectedNodes();
    const Framework::INodeTree* tree = Framework::nodeTree();
    return nodes.isEmpty() || !nodes.first() || !tree ? nullptr : tree->staticNode(nodes.first());
}

void INodeSource::announceSelection()
{
    // Receivers learn the source before its nodes arrive.
    selectionSource(this);
    selectionChanged(this, selectedNodes());
}
