#include "PropertyTreeCtrl.h"

#include "GenericView.h"
#include "Property.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>

#include <memory>

namespace {

constexpr int kValueColumn = 1;
constexpr int kWidestValue = 250;

PropertyTreeCtrl::MenuRunner& menuRunner()
{
    static PropertyTreeCtrl::MenuRunner runner;
    return runner;
}

}

void PropertyTreeCtrl::setMenuRunner(MenuRunner runner)
{
    menuRunner() = std::move(runner);
}

PropertyTreeCtrl::PropertyTreeCtrl(QWidget* parent) : PropertyTreeCtrl(PropertyTreeFlags::Default, parent) {}

PropertyTreeCtrl::PropertyTreeCtrl(Word attributes, QWidget* parent)
    : QTreeView(parent), Attributes<PropertyTreeAttr>(attributes)
{
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setIndentation(12);
    setAnimated(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setMinimumSectionSize(100);
    applyAttributes();
    connect(this, &QTreeView::collapsed, this, &PropertyTreeCtrl::onCollapsed);
    connect(this, &QTreeView::expanded, this, &PropertyTreeCtrl::onExpanded);
    connect(this, &QWidget::customContextMenuRequested, this, &PropertyTreeCtrl::onContextMenu);
}

PropertyTreeCtrl::~PropertyTreeCtrl()
{
    clearProperties();
}

void PropertyTreeCtrl::changed(Word, Word)
{
    applyAttributes();
}

void PropertyTreeCtrl::applyAttributes()
{
    setContextMenuPolicy(testAny(PropertyTreeFlags::CopyMenu) ? Qt::CustomContextMenu : Qt::NoContextMenu);
    header()->setVisible(testAny(PropertyTreeFlags::Header));
}

void PropertyTreeCtrl::clearProperties()
{
    PropertyModel* old = m_model;
    m_model = nullptr;
    setModel(nullptr);
    if (m_ownsModel)
        delete old;
    m_ownsModel = true;
}

void PropertyTreeCtrl::setPropertyRoot(PropertyItem* root)
{
    clearProperties();
    showRoot(new PropertyModel(root));
}

void PropertyTreeCtrl::showModel(PropertyModel* model)
{
    clearProperties();
    if (!model)
        return;
    m_ownsModel = false;
    showRoot(model);
}

void PropertyTreeCtrl::showRoot(PropertyModel* model)
{
    m_model = model;
    setModel(m_model);
    // Our own expanding is not the user's choice.
    m_filling = true;
    showRows(QModelIndex());
    m_filling = false;
    fitColumns();
}

void PropertyTreeCtrl::showRows(const QModelIndex& parent)
{
    const QStringList& collapsed = Framework::GenericView::collapsedGroups();
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        const PropertyItem* item = m_model->itemFromIndex(index);
        if (item->value.isEmpty())
            setFirstColumnSpanned(row, parent, true);
        if (!collapsed.contains(item->title))
            expand(index);
        showRows(index);
    }
}

void PropertyTreeCtrl::fitColumns()
{
    int sum = 0;
    const int columns = m_model->columnCount();
    for (int column = 0; column < columns; ++column) {
        resizeColumnToContents(column);
        sum += columnWidth(column);
    }
    // A long value must not push the description out of sight.
    if (columns > kValueColumn && width() < sum && columnWidth(kValueColumn) > kWidestValue)
        setColumnWidth(kValueColumn, kWidestValue);
}

void PropertyTreeCtrl::onCollapsed(const QModelIndex& index)
{
    if (m_filling || !testAny(PropertyTreeFlags::RememberGroups) || !m_model)
        return;
    QStringList& collapsed = Framework::GenericView::collapsedGroups();
    const QString title = m_model->itemFromIndex(index)->title;
    if (!collapsed.contains(title))
        collapsed.append(title);
}

void PropertyTreeCtrl::onExpanded(const QModelIndex& index)
{
    if (m_filling || !testAny(PropertyTreeFlags::RememberGroups) || !m_model)
        return;
    Framework::GenericView::collapsedGroups().removeOne(m_model->itemFromIndex(index)->title);
}

void PropertyTreeCtrl::onContextMenu(const QPoint& position)
{
    auto* model = dynamic_cast<PropertyModel*>(this->model());
    if (!testAny(PropertyTreeFlags::CopyMenu) || !model || model != m_model)
        return;
    const QModelIndex index = indexAt(position);
    // Copies keep the texts while the menu is open.
    std::unique_ptr<PropertyItem> row(index.isValid() ? model->itemFromIndex(index)->clone() : nullptr);
    std::unique_ptr<PropertyItem> all(model->rootItem() ? model->rootItem()->clone() : nullptr);
    m_menuGuard.acquire();
    QMenu menu(this);
    QAction* copy = nullptr;
    QAction* copyValue = nullptr;
    QAction* copyField = nullptr;
    QAction* copyAll = nullptr;
    if (row) {
        copy = menu.addAction(QStringLiteral("Copy"));
        menu.addSeparator();
        copyValue = menu.addAction(QStringLiteral("Copy Value"));
        copyField = menu.addAction(QStringLiteral("Copy Field"));
        menu.addSeparator();
    }
    if (all)
        copyAll = menu.addAction(QStringLiteral("Copy All"));
    const QPoint global = viewport()->mapToGlobal(position);
    QAction* chosen = menuRunner() ? menuRunner()(menu, global) : menu.exec(global);
    QString text;
    bool chose = true;
    if (chosen && chosen == copy)
        text = row->toHtml(RenderChildren);
    else if (chosen && chosen == copyValue)
        text = row->value;
    else if (chosen && chosen == copyField)
        text = row->toHtml(0);
    else if (chosen && chosen == copyAll)
        text = all->toHtml(RenderChildren);
    else
        chose = false;
    if (chose)
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    m_menuGuard.release();
}
