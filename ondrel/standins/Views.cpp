#include "standins/Views.h"

#include "SettingsXml.h"

#include "Population.h"

#include <QCloseEvent>
#include <QTreeWidget>

DiskExplorerView::DiskExplorerView(QWidget* parent)
    : GenericView(QStringLiteral("explorer"), parent), m_tree(new QTreeWidget(this))
{
    setWindowTitle(tr("Explorer"));
    m_tree->setHeaderLabels({tr("Name"), tr("Type"), tr("File System"), tr("Size"), tr("Status")});
    m_tree->setColumnWidth(0, 260);
    setCentralWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &DiskExplorerView::onExpanded);
    if (auto* root = NodeRoot::existingInstance()) {
        connect(root, &NodeRoot::refreshCompleted, this, &DiskExplorerView::rebuild);
        connect(root, &NodeRoot::deviceAdded, this, &DiskExplorerView::rebuild);
        connect(root, &NodeRoot::deviceRemoved, this, &DiskExplorerView::rebuild);
        connect(root, &NodeRoot::deviceUpdateComplete, this, &DiskExplorerView::rebuild);
        // The items point at nodes whose kernel objects go: drop them first.
        connect(root, &NodeRoot::storageReplaced, m_tree, &QTreeWidget::clear);
    }
    rebuild();
}

void DiskExplorerView::rebuild()
{
    m_tree->clear();
    if (NodeRoot* root = NodeRoot::existingInstance())
        addChildren(m_tree->invisibleRootItem(), root);
}

void DiskExplorerView::addChildren(QTreeWidgetItem* item, NodeCore* node)
{
    for (NodeCore* child : node->items().nodes) {
        auto* row = new QTreeWidgetItem(item, {child->text(2), child->text(28), child->text(36), child->text(17),
                                               child->text(32)});
        row->setIcon(0, child->icon());
        row->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(child)));
        auto* holder = dynamic_cast<NodeStatic*>(child);
        if (holder && (holder->hasChildren() || !holder->testAny(+NodeAttr::Populated)))
            row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
}

void DiskExplorerView::onExpanded(QTreeWidgetItem* item)
{
    if (item->childCount() > 0)
        return;
    auto* node = reinterpret_cast<NodeCore*>(item->data(0, Qt::UserRole).value<quintptr>());
    if (!node)
        return;
    if (!node->testAny(+NodeAttr::Populated))
        Threads::NodeTagged::runAndWait(node, false, false);
    addChildren(item, node);
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void DiskExplorerView::setViewMode(ViewMode mode)
{
    m_mode = mode;
    emit viewUpdated();
}

DiskBrowserView::DiskBrowserView(NodeStatic* folder, quint32 attributes, QWidget* parent)
    : GenericView(QStringLiteral("browser"), parent, attributes), m_folder(folder)
{
    setWindowTitle(folder ? folder->text(2) : tr("File Browser"));
}

LogView::LogView(const QString& name, int mode, quint32 mask, quint32 filter, QWidget* parent)
    : GenericView(name, parent), m_mode(mode), m_mask(mask), m_filter(filter)
{
    setWindowTitle(tr("Application Log"));
}

PreviewFileView::PreviewFileView(QWidget* parent) : GenericView(QStringLiteral("preview"), parent)
{
    setWindowTitle(tr("File Preview"));
}

PropertyView::PropertyView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("Properties"));
}

SmartView::SmartView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("S.M.A.R.T."));
}

HelpView::HelpView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("Help"));
}

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
}

