#include "ClusterChainsView.h"

#include "PanelSupport.h"

#include "ToolBarCtrl.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

namespace HexEditor {

namespace {
constexpr int FirstColumnWidth = 150;
}

ClusterChainsView::ClusterChainsView(ClusterChainsModel* model, QWidget* parent)
    : GenericView(QLatin1String(Name), parent, Panels::ViewAttributes), m_model(model)
{
    Panels::registerResources();
    setWindowTitle(tr("File Cluster Chain"));
    m_list = Panels::createList(this);

    m_goTo = Panels::makeAction(this, tr("Go to cluster location"), ":/element/goto",
                                tr("Go to the selected cluster of the cluster chain"));
    m_previous = Panels::makeAction(this, tr("Go To Previous Cluster Chain"), ":/element/prev",
                                    tr("Go to the previous cluster chain in the list"));
    m_next = Panels::makeAction(this, tr("Go To Next Cluster Chain"), ":/element/next",
                                tr("Go to the next cluster chain in the list"));
    connect(m_goTo, &QAction::triggered, this, &ClusterChainsView::goToCurrent);
    connect(m_previous, &QAction::triggered, this, &ClusterChainsView::goToPrevious);
    connect(m_next, &QAction::triggered, this, &ClusterChainsView::goToNext);

    if (m_model) {
        m_selection = Panels::setListModel(m_list, m_model, this);
        m_list->setColumnWidth(0, FirstColumnWidth);
        m_list->setCurrentIndex(m_model->index(0, 0));
        connect(m_selection, &QItemSelectionModel::currentRowChanged, this, &ClusterChainsView::onCurrentRowChanged);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, &ClusterChainsView::fitColumns);
    }
    connect(m_list, &QTreeView::activated, this, &ClusterChainsView::onActivated);
    connect(m_list, &QWidget::customContextMenuRequested, this, &ClusterChainsView::onContextMenu);
    defaultToolBar();
    updateActions(m_list->currentIndex());
}

Framework::ToolBarCtrl* ClusterChainsView::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    if (m_toolBarFilled || !m_goTo)
        return bar;
    m_toolBarFilled = true;
    bar->set(Panels::ToolBarAttributes);
    bar->addAction(m_goTo);
    bar->addAction(m_previous);
    bar->addAction(m_next);
    return bar;
}

QString ClusterChainsView::helpTopic() const
{
    return Panels::helpTopic("vx-cluster-chain");
}

QString ClusterChainsView::helpAnchor() const
{
    return QStringLiteral("vx-cluster-chain");
}

void ClusterChainsView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    element.child(objectName());
}

void ClusterChainsView::fitColumns()
{
    for (int column = 0; m_model && column < m_model->columnCount(); ++column)
        m_list->resizeColumnToContents(column);
}

void ClusterChainsView::updateActions(const QModelIndex& index)
{
    const int rows = m_model ? m_model->rowCount() : 0;
    m_goTo->setEnabled(rows > 0);
    m_next->setEnabled(rows > 0 && index.isValid() && index.row() + 1 < rows);
    m_previous->setEnabled(rows > 0 && index.isValid() && index.row() >= 1);
}

void ClusterChainsView::goToRow(int row)
{
    const qint64 offset = m_model ? m_model->rowOffset(row) : -1;
    if (offset != -1)
        emit clusterSelected(qulonglong(offset));
}

void ClusterChainsView::goToCurrent()
{
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid())
        goToRow(current.row());
}

void ClusterChainsView::step(int direction)
{
    const QModelIndex current = m_list->currentIndex();
    if (!m_model || !current.isValid())
        return;
    for (int row = current.row() + direction; row >= 0 && row < m_model->rowCount(); row += direction) {
        if (m_model->rowOffset(row) == -1)
            continue;
        // Making it current already takes the editor there.
        m_list->setCurrentIndex(m_model->index(row, 0));
        return;
    }
}

void ClusterChainsView::goToPrevious()
{
    step(-1);
}

void ClusterChainsView::goToNext()
{
    step(1);
}

void ClusterChainsView::onCurrentRowChanged(const QModelIndex& current, const QModelIndex&)
{
    updateActions(current);
    if (!m_model || !current.isValid())
        return;
    m_model->setCurrentRow(current.row());
    goToRow(m_model->currentRow());
}

void ClusterChainsView::onActivated(const QModelIndex& index)
{
    if (!m_model || !index.isValid() || m_model->rowOffset(index.row()) == -1)
        return;
    m_model->setCurrentRow(index.row());
    goToRow(index.row());
}

void ClusterChainsView::onFileViewModeChanged(FileViewMode)
{
    if (m_model)
        m_model->refreshOffsets();
    goToCurrent();
}

void ClusterChainsView::onEditorStateChanged(bool isHexOffset, bool, bool)
{
    if (m_model)
        m_model->setHexOffsets(isHexOffset);
}

QMenu* ClusterChainsView::contextMenuAt(const QPoint& pos)
{
    updateActions(m_list->indexAt(pos));
    auto* menu = new QMenu(this);
    menu->addAction(m_goTo);
    menu->addSeparator();
    menu->addAction(m_previous);
    menu->addAction(m_next);
    return menu;
}

void ClusterChainsView::onContextMenu(const QPoint& pos)
{
    QMenu* menu = contextMenuAt(pos);
    menu->exec(m_list->viewport()->mapToGlobal(pos));
    delete menu;
    updateActions(m_list->indexAt(pos));
}

}
