/*
 * Shows the searches and hits of a ResultsModel in a tree and turns changes of the current row
 * into signals for the editor. A new row, Previous, Next or a click moves the selection model;
 * onCurrentRowChanged() then emits searchSelected and resultSelected, which connectToEditor()
 * carries to the editor control. m_model and m_selection are set together in attach() and are both
 * null after detachModel(). updateActions() derives the enabled actions from the model and one
 * row, so it has to run again when either changes.
 */
#include "ResultsView.h"

#include "EditorCtrl.h"
#include "HtmlItemDelegate.h"

#include "ComponentInfo.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void initSearchResources()
{
    // The macro declares its initialiser function in place; inside a namespace it would name a
    // function that does not exist there.
    Q_INIT_RESOURCE(search);
}

namespace HexEditor {
namespace Search {

namespace {

constexpr quint32 PanelAttributes = 17;
constexpr quint16 PanelToolBarAttributes = 189;
// The hex editor's help topic serves its panels when this feature is on.
constexpr quint64 OwnHelpFeature = 0x8;

}

void registerSearchResources()
{
    initSearchResources();
}

ResultsView::ResultsView(ResultsModel* model, QWidget* parent)
    : Framework::GenericView(QLatin1String(Name), parent, PanelAttributes)
{
    // Comes before the actions are made, because their icons are looked up by resource path.
    registerSearchResources();
    setWindowTitle(tr("Find Results"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeView(central);
    m_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Clicking a row leaves the keyboard focus where it was.
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setMinimumHeight(100);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(12);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every row is one line; without this each new current hit lays out the
    // HTML preview of every row again, and a Find All slows to a crawl.
    m_tree->setUniformRowHeights(true);
    // The view does not take ownership of a delegate, so the tree is made its parent.
    m_tree->setItemDelegateForColumn(1, new HtmlItemDelegate(m_tree));
    layout->addWidget(m_tree);
    setCentralWidget(central);

    auto action = [this](const QString& text, const char* icon, const QString& tip) {
        auto* a = new QAction(QIcon(QLatin1String(icon)), text, this);
        a->setToolTip(tip);
        a->setStatusTip(tip);
        return a;
    };
    m_find = action(tr("Find..."), ":/hexeditor/find/default", tr("Find the specified text or hexadecimal data"));
    m_previous = action(tr("Go To Previous Location"), ":/element/previous",
                        tr("Go to the previous location in the list"));
    m_next = action(tr("Go To Next Location"), ":/element/next", tr("Go to the next location in the list"));
    m_remove = action(tr("Remove"), ":/element/delete", tr("Remove selected search result from list"));
    m_removeAll = action(tr("Remove All"), ":/elements/delete", tr("Remove all search results form list"));
    connect(m_find, &QAction::triggered, this, &ResultsView::search);
    connect(m_previous, &QAction::triggered, this, &ResultsView::goToPrevious);
    connect(m_next, &QAction::triggered, this, &ResultsView::goToNext);
    connect(m_remove, &QAction::triggered, this, &ResultsView::removeCurrent);
    connect(m_removeAll, &QAction::triggered, this, &ResultsView::removeAll);

    connect(m_tree, &QTreeView::activated, this, &ResultsView::onActivated);
    connect(m_tree, &QTreeView::expanded, this, &ResultsView::onExpanded);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &ResultsView::onContextMenu);
    // Needs the tree and the actions: if the model already has rows, making the first one current
    // runs updateActions() at once.
    attach(model);
    defaultToolBar();
    updateActions(currentIndex());
}

ResultsView::~ResultsView() = default;

void ResultsView::attach(ResultsModel* model)
{
    m_model = model;
    if (!model)
        return;
    m_tree->setModel(model);
    // setModel() gave the tree a selection model of its own. It is replaced by one the panel keeps
    // and then deleted, since the tree would not free it. Calling setModel() later would replace
    // m_selection again.
    QItemSelectionModel* old = m_tree->selectionModel();
    m_selection = new QItemSelectionModel(model, this);
    m_tree->setSelectionModel(m_selection);
    delete old;
    connect(m_selection, &QItemSelectionModel::currentRowChanged, this, &ResultsView::onCurrentRowChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ResultsView::onRowsInserted);
    // A model that goes first leaves the panel empty rather than dangling.
    connect(model, &QObject::destroyed, this, &ResultsView::detachModel);
    m_tree->setCurrentIndex(model->index(0, 0));
    resizeColumns();
}

void ResultsView::detachModel()
{
    // Also drops the link to destroyed, so a model that dies after the panel let go does not lead
    // back here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = nullptr;
    m_tree->setModel(nullptr);
    // Deleted only after setModel(nullptr) has moved the tree to another selection model.
    delete m_selection;
    m_selection = nullptr;
    updateActions(QModelIndex());
}

Framework::ToolBarCtrl* ResultsView::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    // The method can be called repeatedly, but the actions must be added to the bar only once.
    if (!m_toolBarFilled) {
        m_toolBarFilled = true;
        bar->set(PanelToolBarAttributes);
        bar->addAction(m_find);
        bar->addSeparator();
        bar->addAction(m_previous);
        bar->addAction(m_next);
        bar->addSeparator();
        bar->addAction(m_remove);
        bar->addAction(m_removeAll);
    }
    return bar;
}

QString ResultsView::helpTopic() const
{
    const HexEditor::ComponentInfo& component = HexEditor::ComponentInfo::instance();
    return component.hasFeatures(OwnHelpFeature) ? component.id() : QStringLiteral("vx-find");
}

QString ResultsView::helpAnchor() const
{
    return QStringLiteral("vx-find");
}

QModelIndex ResultsView::currentIndex() const
{
    return m_selection ? m_selection->currentIndex() : QModelIndex();
}

void ResultsView::resizeColumns()
{
    if (!m_model)
        return;
    for (int column = 0; column < m_model->columnCount(); ++column)
        m_tree->resizeColumnToContents(column);
}

void ResultsView::updateActions(const QModelIndex& index)
{
    // A search without hits still counts as a row: Remove All can be on while Previous and Next
    // are off.
    const bool results = m_model && m_model->hasResults();
    m_find->setEnabled(m_model != nullptr);
    m_previous->setEnabled(results);
    m_next->setEnabled(results);
    m_remove->setEnabled(m_model && index.isValid());
    m_removeAll->setEnabled(m_model && m_model->rowCount() > 0);
}

void ResultsView::onEditorStateChanged(bool isHexOffset, bool, bool)
{
    if (m_model)
        m_model->setHexOffsets(isHexOffset);
}

void ResultsView::onRowsInserted(const QModelIndex& parent, int, int last)
{
    // An invalid parent means that a search was added, not a hit. The new search unfolds and the
    // others fold: with a third search inserted at row 0, row 0 opens and rows 1 and 2 close.
    if (!parent.isValid()) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            m_tree->setFirstColumnSpanned(row, QModelIndex(), true);
            m_tree->setExpanded(m_model->index(row, 0), row == last);
        }
    }
    // Triggers onCurrentRowChanged(), and through it the signals to the editor.
    m_selection->setCurrentIndex(m_model->index(last, 0, parent),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ResultsView::onCurrentRowChanged(const QModelIndex& current, const QModelIndex&)
{
    updateActions(current);
    if (!m_model)
        return;
    // The search is announced before the hit. Unlike onActivated(), this also passes on an item
    // that is no hit.
    emit searchSelected(m_model->criteriaAt(current));
    emit resultSelected(m_model->item(current));
}

// Activating the row that is already current changes no row, so onCurrentRowChanged() stays
// silent; this sends the hit again.
void ResultsView::onActivated(const QModelIndex& index)
{
    if (!m_model)
        return;
    const ResultsModel::Item item = m_model->item(index);
    if (!item.isNoHit())
        emit resultSelected(item);
}

void ResultsView::onExpanded(const QModelIndex&)
{
    resizeColumns();
}

QMenu* ResultsView::contextMenuAt(const QPoint& pos)
{
    // Sets the actions for the row under the pointer, not the current one; onContextMenu() sets
    // them back once the menu closes.
    updateActions(m_tree->indexAt(pos));
    auto* menu = new QMenu(this);
    menu->addAction(m_previous);
    menu->addAction(m_next);
    menu->addSeparator();
    menu->addAction(m_remove);
    menu->addAction(m_removeAll);
    return menu;
}

void ResultsView::onContextMenu(const QPoint& pos)
{
    QMenu* menu = contextMenuAt(pos);
    menu->exec(m_tree->viewport()->mapToGlobal(pos));
    // The actions belong to the panel and outlive the menu.
    delete menu;
    updateActions(currentIndex());
}

void ResultsView::goToPrevious()
{
    if (!m_model)
        return;
    QModelIndex c = currentIndex();
    // From a first hit, step up to its search and on to the search above. With hit 0 of search 1
    // current, c becomes search row 1, then row 0, and ends on the last hit of search 0. From
    // search 0 there is no row above, so the last search is taken.
    if (c.isValid() && c.row() == 0)
        c = c.parent();
    c = c.isValid() && c.row() > 0 ? c.sibling(c.row() - 1, 0) : QModelIndex();
    if (!c.isValid())
        c = m_model->index(m_model->rowCount() - 1, 0);
    if (c.isValid() && m_model->rowCount(c) > 0)
        c = m_model->index(m_model->rowCount(c) - 1, 0, c);
    if (c.isValid())
        m_selection->setCurrentIndex(c, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ResultsView::goToNext()
{
    if (!m_model)
        return;
    QModelIndex c = currentIndex();
    // On a search with hits, go to its first hit. Otherwise take the next row; a last hit first
    // steps up to its search, so the last hit of search 0 leads to the first hit of search 1.
    // Without a next row, start again at search 0.
    if (c.isValid() && m_model->rowCount(c) > 0) {
        c = m_model->index(0, 0, c);
    } else {
        if (c.isValid() && c.row() == m_model->rowCount(c.parent()) - 1)
            c = c.parent();
        c = c.isValid() ? c.sibling(c.row() + 1, 0) : QModelIndex();
        if (!c.isValid())
            c = m_model->index(0, 0);
        // A search without hits becomes current itself.
        if (c.isValid() && m_model->rowCount(c) > 0)
            c = m_model->index(0, 0, c);
    }
    if (c.isValid())
        m_selection->setCurrentIndex(c, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ResultsView::removeCurrent()
{
    if (!m_model)
        return;
    // The model owns the criteria, and removing a search frees them. The editor is told to drop
    // its pointer while it is still valid.
    emit searchSelected(nullptr);
    m_model->remove(currentIndex());
    // Runs after the removal, because the action states depend on the rows that are left.
    updateActions(currentIndex());
}

void ResultsView::removeAll()
{
    if (!m_model)
        return;
    // As in removeCurrent(), the editor lets go before the criteria are freed.
    emit searchSelected(nullptr);
    m_model->clear();
    updateActions(currentIndex());
}

// Signals emitted while the panel was being constructed came before these links and do not reach
// the editor.
void connectToEditor(ResultsView* view, EditorCtrl* editor)
{
    QObject::connect(editor, &EditorCtrl::stateChanged, view, &ResultsView::onEditorStateChanged);
    QObject::connect(view, &ResultsView::searchSelected, editor, &EditorCtrl::onSearchSelected);
    QObject::connect(view, &ResultsView::resultSelected, editor, &EditorCtrl::onSearchResultSelected);
    QObject::connect(view, &ResultsView::searchStop, editor, &EditorCtrl::onThreadStop);
    QObject::connect(view, &ResultsView::search, editor, &EditorCtrl::onSearch);
}

}
}
