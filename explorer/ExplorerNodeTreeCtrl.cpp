/*
 * Turns the tree's selection into node lists and reports them to the application's commands. The
 * selection and activation hooks both take their list from selectedNodes(), so the two signals
 * carry the same nodes for the same selection. The constructor connects only the source
 * announcement to the application object, and skips it when there is none.
 */
#include "ExplorerNodeTreeCtrl.h"

#include "Application.h"
#include "NodeSortFilterModel.h"

ExplorerNodeTreeCtrl::ExplorerNodeTreeCtrl(QWidget* parent) : ExplorerTreeCtrl(DefaultAttributes, parent)
{
    if (Framework::Application* app = Framework::Application::instance())
        connect(this, &ExplorerNodeTreeCtrl::selectionSource, app, &Framework::Application::onSelectionSourceChanges);
}

NodeCoreList ExplorerNodeTreeCtrl::selectedNodes() const
{
    NodeCoreList nodes;
    NodeSortFilterModel* proxy = sortModel();
    QItemSelectionModel* selection = selectionModel();
    if (!proxy || !selection)
        return nodes;
    // The selection's own order: the order in which the rows were chosen.
    for (const QModelIndex& index : selection->selectedIndexes()) {
        // A selected row can supply one index per column; counting column 0 alone lists its node
        // once.
        if (index.column() != 0)
            continue;
        if (NodeCore* node = proxy->nodeAt(index))
            nodes << node;
    }
    return nodes;
}

void ExplorerNodeTreeCtrl::collectFileTargets(FileTargetList& targets, bool recurse) const
{
    if (NodeSortFilterModel* proxy = sortModel())
        proxy->collectFileTargets(targets, selectedRows(), recurse, false);
}

void ExplorerNodeTreeCtrl::announceSource()
{
    emit selectionSource(this);
}

void ExplorerNodeTreeCtrl::notifySelection()
{
    const QModelIndexList rows = selectedRows();
    NodeSortFilterModel* proxy = sortModel();
    // Only a single row reports itself, as a source model index; none or several go out through
    // selectionChanged alone.
    if (proxy && rows.size() == 1 && rows.first().isValid())
        emit itemSelected(proxy->mapToSource(rows.first()));
    emit selectionChanged(this, selectedNodes());
}

void ExplorerNodeTreeCtrl::notifyActivation()
{
    emit selectionActivated(this, selectedNodes());
}
