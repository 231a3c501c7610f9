#include "PropertyView.h"

#include "INodeTree.h"
#include "Property.h"
#include "PropertyTreeCtrl.h"

#include <QDockWidget>

namespace {

// A resizable view with no minimum beyond what the screen allows.
constexpr quint32 kViewAttributes = 0x11;

}

PropertyView::PropertyView(const QString& name, QWidget* parent)
    : GenericView(name, parent, kViewAttributes), m_tree(new PropertyTreeCtrl(PropertyTreeFlags::Default, this))
{
    setWindowTitle(tr("Properties"));
    m_tree->setObjectName(QStringLiteral("tree"));
    setCentralWidget(m_tree);
}

PropertyItem* PropertyView::shownItem() const
{
    return m_tree->propertyModel() ? m_tree->propertyModel()->rootItem() : nullptr;
}

QString PropertyView::helpTopic() const
{
    return QStringLiteral("view-properties");
}

QString PropertyView::viewTitle() const
{
    return tr("Properties");
}

void PropertyView::clear()
{
    m_tree->clearProperties();
    setWindowTitle(tr("Properties"));
    emit viewUpdated();
}

void PropertyView::showTree(PropertyItem* item)
{
    m_tree->setPropertyRoot(item);
    setWindowTitle(tr("%1 Properties").arg(item->title));
    emit viewUpdated();
}

void PropertyView::raiseDock()
{
    QWidget* dock = parentWidget();
    if (!qobject_cast<QDockWidget*>(dock))
        return;
    dock->show();
    dock->raise();
}

void PropertyView::showItem(PropertyItem* item, bool forced)
{
    if (item && item == shownItem()) {
        // Rebuilding from the tree shown would delete it first: a forced
        // request only brings the properties to the front.
        if (forced)
            raiseDock();
        return;
    }
    if (!item)
        clear();
    else
        showTree(item);
    if (forced)
        raiseDock();
}

void PropertyView::onNodeProperty(NodeCore* node, bool forced)
{
    Framework::INodeTree* nodes = Framework::nodeTree();
    showItem(node && nodes ? nodes->properties(node) : nullptr, forced);
}

void PropertyView::onItemProperty(PropertyItem* item, bool forced)
{
    showItem(item, forced);
}

void PropertyView::onSelectionChanged(INodeSource* source, NodeCoreList)
{
    PropertyItem* item = source ? source->selectionProperties() : nullptr;
    if (item && item == shownItem())
        return;
    if (!item)
        clear();
    else
        showTree(item);
}

void PropertyView::onRefreshStarted(bool)
{
    // The nodes may go with the refresh; the computer is there before and after.
    clear();
    Framework::INodeTree* nodes = Framework::nodeTree();
    NodeCore* computer = nodes ? nodes->computerNode() : nullptr;
    if (computer)
        showItem(nodes->properties(computer), false);
}

void PropertyView::onRefreshCompleted() {}
