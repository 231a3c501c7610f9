/*
 * Shows a FolderTreeModel in a tree view and turns the view's selection, activation and menu
 * requests into node lists. Setting a root only prepares the model; the top rows are read once the
 * pane is visible, either at once or from the show event. Both paths end in fetchTop, which
 * returns early while the top rows are there.
 */
#include "FileNavigatorCtrl.h"

#include "FolderTreeModel.h"

#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

FileNavigatorCtrl::FileNavigatorCtrl(quint8 attributes, QWidget* parent)
    : QWidget(parent), Attributes<FileNavigatorAttr>(attributes), m_model(new FolderTreeModel),
      m_tree(new QTreeView(this))
{
    // The model was created without a parent; from here on the pane deletes it.
    m_model->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tree);

    m_tree->setObjectName(QStringLiteral("fileNavigatorTree"));
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setModel(m_model);
    // This has to follow setModel, which creates the selection model connected here.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionChanged(this, selectedNodes()); });
    connect(m_tree, &QTreeView::activated, this, &FileNavigatorCtrl::onActivated);
    if (testAny(quint8(FileNavigatorAttr::ContextMenus))) {
        m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_tree, &QWidget::customContextMenuRequested, this, &FileNavigatorCtrl::onContextMenu);
    } else {
        m_tree->setContextMenuPolicy(Qt::NoContextMenu);
    }
}

// The model goes with the pane; no row outlives it.
FileNavigatorCtrl::~FileNavigatorCtrl() = default;

void FileNavigatorCtrl::setRootNode(NodeCore* node, quint32 filter)
{
    m_model->setRootNode(node, filter);
    // A hidden pane leaves the reading to showEvent, so a node nobody looks at is not populated
    // for it.
    if (isVisible())
        fetchTop();
}

void FileNavigatorCtrl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fetchTop();
}

void FileNavigatorCtrl::fetchTop()
{
    if (m_model->isTopFetched())
        return;
    m_model->fetchTop();
    showColumns();
    // A volume has one top row, its root folder: open it, read at once.
    if (m_model->rowCount() != 1)
        return;
    const QModelIndex top = m_model->index(0, 0);
    if (m_model->canFetchMore(top))
        m_model->fetchMore(top);
    m_tree->expand(top);
}

void FileNavigatorCtrl::showColumns()
{
    const NodeColumnSet columns = m_model->columnsOf(QModelIndex());
    for (int i = 0; i < columns.count(); ++i) {
        const NodeColumn& column = columns.columns.at(i);
        m_tree->setColumnHidden(i, !column.visible);
        // A width of 0 or less leaves the section at the size it has.
        if (column.width > 0)
            m_tree->header()->resizeSection(i, column.width);
    }
}

NodeCoreList FileNavigatorCtrl::selectedNodes() const
{
    NodeCoreList nodes;
    // Asking for column 0 gives one index per selected row, so a node is not listed once for every
    // column.
    for (const QModelIndex& index : m_tree->selectionModel()->selectedRows(0)) {
        if (NodeCore* node = m_model->nodeAt(index))
            nodes << node;
    }
    return nodes;
}

void FileNavigatorCtrl::onActivated(const QModelIndex& index)
{
    if (m_model->nodeAt(index))
        emit selectionActivated(this, selectedNodes());
}

void FileNavigatorCtrl::onContextMenu(const QPoint& position)
{
    const NodeCoreList nodes = selectedNodes();
    if (nodes.isEmpty())
        return;
    // The menu is owned here and lives until exec returns, which is after the user's choice has
    // run or the menu was dismissed.
    const std::unique_ptr<QMenu> menu(nodes.contextMenu(m_menuFlags));
    if (menu && !menu->isEmpty())
        menu->exec(m_tree->viewport()->mapToGlobal(position));
}
