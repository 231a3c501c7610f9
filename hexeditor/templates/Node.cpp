#include "Node.h"

#include "TemplateTypes.h"

namespace HexEditor {
namespace Templates {

// Only the user-interface thread builds trees, so the counter needs no lock.
int Node::s_nextId = 0;

Node::Node() : type(Group)
{
    s_nextId = 1;
}

Node::Node(Node* parentNode, const QString& nodeName, int nodeOffset, int nodeSize, int nodeType)
    : parent(parentNode), id(s_nextId++), name(nodeName), type(nodeType), offset(nodeOffset), size(nodeSize)
{
}

Node::Node(Node* parentNode, const QString& nodeName, int nodeOffset, int nodeSize, int nodeType,
           const QString& nodeDescription)
    : Node(parentNode, nodeName, nodeOffset, nodeSize, nodeType)
{
    description = nodeDescription;
}

Node::Node(Node* parentNode, const QString& nodeName, int nodeOffset, int nodeSize, int nodeType,
           int targetTemplate, quint64 targetOffset, quint64 targetCopyOffset)
    : Node(parentNode, nodeName, nodeOffset, nodeSize, nodeType, QString(), targetTemplate, targetOffset,
           targetCopyOffset)
{
}

Node::Node(Node* parentNode, const QString& nodeName, int nodeOffset, int nodeSize, int nodeType,
           const QString& nodeDescription, int targetTemplate, quint64 targetOffset, quint64 targetCopyOffset)
    : Node(parentNode, nodeName, nodeOffset, nodeSize, nodeType, nodeDescription)
{
    isLink = true;
    linkTemplate = targetTemplate;
    linkOffset = targetOffset;
    linkCopyOffset = targetCopyOffset;
}

Node::~Node()
{
    qDeleteAll(children);
}

Node* Node::add(const QString& childName, int childOffset, int childSize, int childType)
{
    Node* child = new Node(this, childName, childOffset, childSize, childType);
    children.append(child);
    return child;
}

} // namespace Templates
} // namespace HexEditor
