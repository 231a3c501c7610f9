#include "FileNavigatorPathCtrl.h"

#include "FileIcon.h"
#include "NodeCore.h"
#include "NodeSortFilterModel.h"

#include <QAction>
#include <QLayout>
#include <QToolButton>

namespace {
const char* const LevelStyle = "QToolButton { padding-left: -2px; padding-right: -7px; margin: 1px;}";
}

FileNavigatorPathCtrl::FileNavigatorPathCtrl(QWidget* parent) : QToolBar(parent)
{
    setMovable(false);
    setAllowedAreas(Qt::BottomToolBarArea);
    setIconSize(QSize(16, 16));
    setFloatable(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_up = addAction(fileIcon(QStringLiteral(":/navigate/up")), QString());
    connect(m_up, &QAction::triggered, this, [this] { emit stepUp(1); });
    connect(this, qOverload<>(&FileNavigatorPathCtrl::stepUp), this, [this] { emit stepUp(1); });
    addSeparator();
    m_top = addAction(QStringLiteral("//"));
    // The number of levels when clicked, not when built.
    connect(m_top, &QAction::triggered, this, [this] { emit stepUp(m_path.size()); });
    layout()->setSpacing(0);
}

void FileNavigatorPathCtrl::clearPath()
{
    while (!m_path.isEmpty()) {
        QAction* action = m_path.takeLast();
        removeAction(action);
        delete action;
    }
}

void FileNavigatorPathCtrl::onRootItemSelected(const QModelIndex& index)
{
    clearPath();
    if (!index.isValid() || !qobject_cast<const NodeSortFilterModel*>(index.model()))
        return;
    addLevels(index);
    m_up->setEnabled(m_path.size() > 1);
}

void FileNavigatorPathCtrl::addLevels(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    addLevels(index.parent());
    const auto* proxy = static_cast<const NodeSortFilterModel*>(index.model());
    NodeCore* node = proxy->nodeAt(index);
    if (!node)
        return;
    QAction* action = addAction(node->icon(), QStringLiteral("%1  /").arg(node->title()));
    connect(action, &QAction::triggered, this, &FileNavigatorPathCtrl::onClick);
    if (QWidget* button = widgetForAction(action))
        button->setStyleSheet(QLatin1String(LevelStyle));
    m_path << action;
}

void FileNavigatorPathCtrl::onClick()
{
    const int at = m_path.indexOf(qobject_cast<QAction*>(sender()));
    const int levels = m_path.size() - at - 1;
    // The last button is where the list already is.
    if (levels > 0)
        emit stepUp(levels);
}
