/*
 * Shows a source model through a sort and filter proxy and turns user input into index signals and
 * the virtual notification calls. setSourceModel builds that chain, then expansion, column widths,
 * sorting, the header's state and a first current row follow in this order. Changes of the
 * selection restart one timer, and its expiry calls notifySelection. Two semaphores with one
 * permit each are shared by the methods: m_layoutGuard silences timer restarts while the model
 * resets, and m_expansionGuard keeps automatic expansion from re-entering itself. The view works
 * on proxy indexes while itemActivated carries source indexes, so indexes are translated where
 * they enter or leave.
 */
#include "ExplorerTreeCtrl.h"

#include "DiskBrowserModel.h"
#include "GuardTry.h"
#include "NodeContextMenu.h"
#include "NodeSortFilterModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

#include <memory>

namespace {
constexpr quint32 FlatList = +ExplorerTreeCtrlAttr::FlatList;
constexpr int FlatIndentation = 6;
constexpr int TreeIndentation = 12;
constexpr quint32 MenuSeveralRows = 0x8;
}

// The base stores the word before this class is constructed, when a virtual call could not reach
// the changed() below. The applyAttributes call at the end is what gives the view its first look.
ExplorerTreeCtrl::ExplorerTreeCtrl(quint32 attributes, QWidget* parent)
    : QTreeView(parent), Attributes<ExplorerTreeCtrlAttr>(attributes)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeView::activated, this, &ExplorerTreeCtrl::onActivated);
    connect(this, &QTreeView::expanded, this, &ExplorerTreeCtrl::onExpanded);
    QHeaderView* top = header();
    top->setContextMenuPolicy(Qt::CustomContextMenu);
    top->setMinimumSectionSize(50);
    connect(top, &QWidget::customContextMenuRequested, this, &ExplorerTreeCtrl::onSectionContextMenu);
    connect(top, &QHeaderView::sectionResized, this, &ExplorerTreeCtrl::onSectionResized);
    connect(top, &QHeaderView::sectionMoved, this, &ExplorerTreeCtrl::onSectionMoved);
    connect(top, &QHeaderView::sectionClicked, this, &ExplorerTreeCtrl::onSectionClicked);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    applyAttributes();
}

// Gives back what may still be held: a running timer and, after a tick whose button release has
// not come yet, the expansion permit with the application-wide event filter.
ExplorerTreeCtrl::~ExplorerTreeCtrl()
{
    stopSelectionTimer();
    releaseTickHold();
}

void ExplorerTreeCtrl::changed(Word, Word)
{
    applyAttributes();
}

// Works out the look from the current word and the number of column ids, so it can run again after
// every change of the word and after each new model.
void ExplorerTreeCtrl::applyAttributes()
{
    const bool flat = testAny(FlatList);
    setIndentation(flat ? FlatIndentation : TreeIndentation);
    setRootIsDecorated(!flat);
    setItemsExpandable(!flat);
    setAutoScroll(testAny(+ExplorerTreeCtrlAttr::AutoScroll));
    setAnimated(testAny(+ExplorerTreeCtrlAttr::Animated));
    setAlternatingRowColors(testAny(+ExplorerTreeCtrlAttr::AlternatingRows));
    setExpandsOnDoubleClick(testAny(+ExplorerTreeCtrlAttr::ExpandOnDoubleClick));
    setAllColumnsShowFocus(testAny(+ExplorerTreeCtrlAttr::AllColumnsFocus));
    const bool sorting = testAny(+ExplorerTreeCtrlAttr::Sorting);
    QHeaderView* top = header();
    top->setSectionsClickable(sorting);
    top->setSortIndicatorShown(sorting);
    // Switching sorting on makes QTreeView sort at once by the header's indicator, so the default
    // column has to be applied before the switch. The comparison keeps an unrelated change of the
    // word from sorting again.
    if (sorting != isSortingEnabled()) {
        // The initial order is the model's sort column, not the indicator's.
        if (sorting && sortModel())
            sortByDefaultColumn(sortModel()->nodeModel(), rootIndex());
        setSortingEnabled(sorting);
    }
    // Exactly one column id hides the header and, below, stretches that column. An empty id list
    // stands for all columns and does not count as one.
    setHeaderHidden(!testAny(+ExplorerTreeCtrlAttr::Header) || m_columnIds.size() == 1);
    // 0x3000 is Header (0x1000) with MovableSections (0x2000). Below, 0x9100 is UserSizedSections
    // (0x8000) with Header and AutoResize (0x100), and 0x9000 is the same without AutoResize.
    top->setSectionsMovable(testAny(0x3000));
    top->setStretchLastSection(testAny(0x9100) || m_columnIds.size() == 1);
    // Set again during a drag, the mode would end it.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        top->setSectionResizeMode(testAny(0x9000) ? QHeaderView::Interactive : QHeaderView::Fixed);
}

QSize ExplorerTreeCtrl::sizeHint() const
{
    return m_sizeHint.isNull() ? QTreeView::sizeHint() : m_sizeHint;
}

// ---- Model

QAbstractItemModel* ExplorerTreeCtrl::sourceModel() const
{
    NodeSortFilterModel* proxy = sortModel();
    return proxy ? proxy->sourceModel() : nullptr;
}

void ExplorerTreeCtrl::onSelectModel(NodeModel* model)
{
    setSourceModel(model);
}

// Swaps everything between the view and the source model. The proxy is created and owned here, the
// source model is not: whoever passed it must set null or another model here before deleting it.
void ExplorerTreeCtrl::setSourceModel(QAbstractItemModel* model)
{
    // Paired trees hand the model on to each other once.
    if (m_settingModel)
        return;
    m_settingModel = true;
    // The linked view is served first, null included, so one call makes both trees let go of a
    // model.
    if (m_linkedView)
        m_linkedView->setSourceModel(model);
    m_settingModel = false;

    // A pending report would speak of a selection in the model that is being replaced.
    stopSelectionTimer();
    for (const QMetaObject::Connection& link : qAsConst(m_modelLinks))
        disconnect(link);
    m_modelLinks.clear();
    // A reset that the old model never ended must not keep the guard.
    releaseResetHold();
    // A view does not delete its old selection model when it gets another model. It is remembered
    // here and deleted after the switch, when the view no longer uses it.
    QItemSelectionModel* oldSelection = selectionModel();
    NodeSortFilterModel* oldProxy = sortModel();
    // The filter word outlives its proxy: it is parked in m_filterAttributes and given to the next
    // proxy, even if the tree stays empty in between.
    if (oldProxy)
        m_filterAttributes = oldProxy->value();
    // Both levels start at zero with each model, so a default level has to be set after the model.
    m_currentLevel = m_defaultLevel = 0;
    if (!model) {
        QTreeView::setModel(nullptr);
        delete oldSelection;
        delete oldProxy;
        return;
    }

    auto* proxy = new NodeSortFilterModel(this);
    proxy->setObjectName(QStringLiteral("sort-") + objectName());
    // Set before the source model, so that its rows meet the right filter word from the start.
    proxy->set(m_filterAttributes);
    proxy->setSourceModel(model);
    // After the proxy's own links: the proxy and the view have been reset
    // when these run.
    m_modelLinks << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                            &ExplorerTreeCtrl::onModelAboutToBeReset)
                 << connect(model, &QAbstractItemModel::modelReset, this, &ExplorerTreeCtrl::onModelReset);
    if (auto* nodes = qobject_cast<NodeModel*>(model))
        m_modelLinks << connect(nodes, &NodeModel::modelUpdated, this, &ExplorerTreeCtrl::onModelUpdated);
    // These two links end with the proxy that sends them. m_modelLinks holds the links to the
    // source model, which can outlive the proxy and must be cut by hand.
    connect(proxy, &QAbstractItemModel::rowsInserted, this, &ExplorerTreeCtrl::onRowsInserted);
    connect(proxy, &QAbstractItemModel::layoutChanged, this, [this] { onLayoutChanged(); });

    QTreeView::setModel(proxy);
    // The header's new sections take the look afresh.
    applyAttributes();
    if (oldSelection && oldSelection != selectionModel())
        delete oldSelection;
    delete oldProxy;
    // The view has just made a new selection model for this proxy, so the links are needed again
    // after each change of model.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &ExplorerTreeCtrl::onCurrentRowChanged);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ExplorerTreeCtrl::onSelectionChanged);

    if (testAny(FlatList)) {
        setItemsExpandable(false);
    } else {
        setItemsExpandable(true);
        if (m_expansionGuard.available() > 0)
            expandAutomatic(rootIndex());
    }
    m_currentLevel = m_defaultLevel;
    autoResizeColumns(rootIndex());
    const bool sorting = testAny(+ExplorerTreeCtrlAttr::Sorting);
    setSortingEnabled(sorting);
    // Covers a tree that was sorting before the new model came: applyAttributes then sees no
    // difference in the sorting state and sorts nothing.
    if (sorting)
        sortByDefaultColumn(proxy->nodeModel(), rootIndex());
    header()->setSectionsClickable(sorting);
    // The header of the root's kind, after the default sort so that a kept
    // sort wins: nothing else lays out the first model.
    loadHeader();
    setFirstRowCurrent(rootIndex());
}

// Holds the layout permit until the reset ends, so selection changes in between do not start the
// timer. tryAcquire does not wait, and m_resetHeld records whether the permit was really taken
// here.
void ExplorerTreeCtrl::onModelAboutToBeReset()
{
    if (!m_resetHeld && m_layoutGuard.tryAcquire())
        m_resetHeld = true;
}

// May be called without a hold. The flag decides, which keeps the semaphore from growing beyond
// its one permit.
void ExplorerTreeCtrl::releaseResetHold()
{
    if (m_resetHeld) {
        m_resetHeld = false;
        m_layoutGuard.release();
    }
}

// The permit goes back first because the header work and column sizing that follow run under the
// same guard.
void ExplorerTreeCtrl::onModelReset()
{
    releaseResetHold();
    loadHeader();
    autoResizeColumns(rootIndex());
    expandAutomatic(rootIndex());
    if (!currentIndex().isValid())
        setFirstRowCurrent(rootIndex());
}

// Refreshes like a finished reset, but no permit was taken for an update, so none is given back. A
// valid current row stays as it is.
void ExplorerTreeCtrl::onModelUpdated()
{
    loadHeader();
    autoResizeColumns(rootIndex());
    expandAutomatic(rootIndex());
    if (!currentIndex().isValid())
        setFirstRowCurrent(rootIndex());
}

// Gives proxy indexes of column 0 for rows that are selected across all columns, and an empty list
// when there is no proxy.
QModelIndexList ExplorerTreeCtrl::selectedRows() const
{
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !sortModel())
        return {};
    return selection->selectedRows(0);
}

NodeSortFilterModel* ExplorerTreeCtrl::sortModel() const
{
    return qobject_cast<NodeSortFilterModel*>(model());
}

quint16 ExplorerTreeCtrl::filterAttributes() const
{
    NodeSortFilterModel* proxy = sortModel();
    return proxy ? proxy->value() : m_filterAttributes;
}

void ExplorerTreeCtrl::setFilterAttributes(quint16 word)
{
    if (NodeSortFilterModel* proxy = sortModel())
        proxy->set(word);
    else
        m_filterAttributes = word;
}

// A proxy index passes through and a source index is mapped. An index of another model, such as
// the linked tree's proxy, gives an invalid index, which callers treat as no row.
QModelIndex ExplorerTreeCtrl::proxyIndex(const QModelIndex& index) const
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy || !index.isValid())
        return QModelIndex();
    if (index.model() == proxy)
        return index;
    return index.model() == proxy->sourceModel() ? proxy->mapFromSource(index) : QModelIndex();
}

void ExplorerTreeCtrl::makeCurrent(const QModelIndex& index)
{
    // The row alone, whatever keys the user holds meanwhile.
    if (QItemSelectionModel* selection = selectionModel())
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ExplorerTreeCtrl::setFirstRowCurrent(const QModelIndex& parent)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy)
        return;
    const QModelIndex first = proxy->index(0, 0, parent);
    if (first.isValid() && proxy->recordAt(first))
        makeCurrent(first);
}

// ---- Expansion

void ExplorerTreeCtrl::expandAutomatic(const QModelIndex& index)
{
    if (testAny(FlatList) || !sortModel())
        return;
    // Expanding loads rows, whose arrival would expand again.
    const GuardTry guard(m_expansionGuard);
    if (guard)
        expandAutomaticRows(index);
}

// Works depth first and needs the caller to hold the expansion permit and to have a proxy. Under a
// top with one computer row and two disk rows that have children, the disks open first and then
// the computer; the disks' own children are looked at but left as they are.
void ExplorerTreeCtrl::expandAutomaticRows(const QModelIndex& index)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy->hasChildren(index))
        return;
    NodeIndex* record = proxy->recordAt(index);
    // The model's top always opens; below it only computer and disk rows.
    const bool opens = !proxy->mapToSource(index).isValid() ||
                       (record && record->testAny(BrowserComputerOrDiskRow));
    if (!opens)
        return;
    for (int row = 0; row < proxy->rowCount(index); ++row)
        expandAutomaticRows(proxy->index(row, 0, index));
    // The model's top has an invalid index and is not a row, so there is nothing to expand for it.
    if (index.isValid())
        expand(index);
}

// The depth counts the levels opened from this row. 0 shuts the row, 1 opens it and shuts its
// children, 2 opens the children too and shuts the grandchildren. Rows below a shut level are not
// visited and keep their state.
void ExplorerTreeCtrl::expandToDepth(const QModelIndex& index, int depth)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy)
        return;
    if (depth > 0)
        expand(index);
    else
        collapse(index);
    if (depth < 1)
        return;
    for (int row = 0; row < proxy->rowCount(index); ++row)
        expandToDepth(proxy->index(row, 0, index), depth - 1);
}

void ExplorerTreeCtrl::onCollapseToDefault()
{
    if (testAny(FlatList))
        return;
    m_currentLevel = m_defaultLevel;
    expandToDepth(rootIndex(), m_currentLevel);
}

void ExplorerTreeCtrl::onExpandNext()
{
    if (testAny(FlatList) || !sortModel() || m_expansionGuard.available() == 0)
        return;
    ++m_currentLevel;
    expandToDepth(rootIndex(), m_currentLevel);
    autoResizeColumns(rootIndex());
}

// Fits the columns to a row that was opened. Automatic expansion already holds the permit, so the
// rows it opens do not each start a sizing pass.
void ExplorerTreeCtrl::onExpanded(const QModelIndex& index)
{
    const GuardTry guard(m_expansionGuard);
    if (!guard || !sortModel())
        return;
    autoResizeColumns(index.model() == sortModel() ? index : proxyIndex(index));
}

void ExplorerTreeCtrl::onRowsInserted(const QModelIndex& parent, int, int)
{
    // Rows arriving under the current row are reported at once, without the timer, although the
    // selection itself has not changed.
    if (currentIndex() == parent)
        notifySelection();
    // Does nothing if the rows arrived because an automatic expansion is running, since that one
    // holds the permit.
    expandAutomatic(parent);
    autoResizeColumns(parent);
}

void ExplorerTreeCtrl::onNodeSetFocus(const NodeCore* node)
{
    NodeSortFilterModel* proxy = sortModel();
    NodeModel* nodes = proxy ? proxy->nodeModel() : nullptr;
    if (!nodes || !node)
        return;
    const QModelIndex row = proxyIndex(nodes->findIndex(const_cast<NodeCore*>(node), QModelIndex()));
    if (!row.isValid())
        return;
    scrollTo(row);
    makeCurrent(row);
}

// Shuts the siblings of the node, then sets the depth of the node itself and makes it current. A
// null node stands for the first row below the shown root.
void ExplorerTreeCtrl::onNodeSetFocusToggle(NodeCore* node, int depth)
{
    NodeSortFilterModel* proxy = sortModel();
    NodeModel* nodes = proxy ? proxy->nodeModel() : nullptr;
    if (!nodes)
        return;
    const QModelIndex row = node ? proxyIndex(nodes->findIndex(node, QModelIndex())) : proxy->index(0, 0, rootIndex());
    if (!row.isValid() || !proxy->recordAt(row))
        return;
    const QModelIndex up = row.parent();
    for (int at = 0; at < proxy->rowCount(up); ++at) {
        const QModelIndex sibling = proxy->index(at, 0, up);
        if (sibling != row)
            collapse(sibling);
    }
    expand(row);
    expandToDepth(row, depth);
    scrollTo(row);
    makeCurrent(row);
}

// ---- Selection and activation

void ExplorerTreeCtrl::stopSelectionTimer()
{
    if (m_selectionTimer) {
        killTimer(m_selectionTimer);
        m_selectionTimer = 0;
    }
}

// Each change pushes the report back by SelectionDelay, 200 ms: changes at 0, 100 and 150 ms give
// one report at about 350 ms. While the layout permit is held the call does nothing, and a timer
// already running goes on.
void ExplorerTreeCtrl::restartSelectionTimer()
{
    const GuardTry guard(m_layoutGuard);
    if (!guard)
        return;
    stopSelectionTimer();
    m_selectionTimer = startTimer(SelectionDelay, Qt::CoarseTimer);
}

void ExplorerTreeCtrl::onCurrentRowChanged(const QModelIndex& current, const QModelIndex&)
{
    if (current.isValid())
        restartSelectionTimer();
}

// One click often changes both the current row and the selection. Both slots restart the same
// timer, so a single report follows.
void ExplorerTreeCtrl::onSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    restartSelectionTimer();
}

void ExplorerTreeCtrl::timerEvent(QTimerEvent* event)
{
    // The base class runs timers of its own through this handler, for example for auto scrolling,
    // and they must still reach it.
    if (!m_selectionTimer || event->timerId() != m_selectionTimer) {
        QTreeView::timerEvent(event);
        return;
    }
    // Qt timers repeat, so this one is stopped before the report. A listener that changes the
    // selection can then start a new one.
    stopSelectionTimer();
    notifySelection();
}

// The link an unpaired tree has to itself counts as a receiver. With m_ownLink set, one receiver
// means nobody else listens and two mean one outside listener.
bool ExplorerTreeCtrl::activationHeard()
{
    const int listeners = receivers(SIGNAL(itemActivated(QModelIndex)));
    return listeners > (m_ownLink ? 1 : 0);
}

void ExplorerTreeCtrl::onActivated(const QModelIndex& index)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy)
        return;
    NodeCore* node = proxy->nodeAt(index);
    // A plain list steps into the folder; a file has nothing to step into.
    if (!m_linkedView && testAny(FlatList) && !activationHeard() && node && !node->testAny(+NodeAttr::File)) {
        // A persistent index follows its row if setRoot rearranges the proxy before the view uses
        // it.
        const QPersistentModelIndex row = index;
        proxy->setRoot(row);
        setRootIndex(row);
        setFirstRowCurrent(row);
        return;
    }
    emit itemActivated(proxy->mapToSource(index));
    notifySelection();
    notifyActivation();
}

// The pair works in two directions: itemSelected here sets the root of the other view, and
// itemActivated there moves the current row here. Earlier links are cut first, so a second call
// does not double them. With null the tree listens to itself, and an activated row is scrolled to
// and made current by its own slot.
void ExplorerTreeCtrl::setLinkedView(ExplorerTreeCtrl* view)
{
    for (const QMetaObject::Connection& link : qAsConst(m_links))
        disconnect(link);
    m_links.clear();
    disconnect(m_ownLink);
    m_ownLink = QMetaObject::Connection();
    m_linkedView = view;
    if (!view) {
        m_ownLink = connect(this, &ExplorerTreeCtrl::itemActivated, this, &ExplorerTreeCtrl::onItemActivated);
        return;
    }
    m_links << connect(this, &ExplorerTreeCtrl::itemSelected, view, &ExplorerTreeCtrl::onItemSelected)
            << connect(view, &ExplorerTreeCtrl::itemActivated, this, &ExplorerTreeCtrl::onItemActivated);
}

void ExplorerTreeCtrl::onItemSelected(const QModelIndex& index)
{
    NodeSortFilterModel* proxy = sortModel();
    // Persistent: a new root may sort the rows again.
    const QPersistentModelIndex row = proxyIndex(index);
    if (!proxy || !row.isValid())
        return;
    proxy->setRoot(row);
    setRootIndex(row);
    // Rows that load on demand are requested before the first row is looked for. If they arrive
    // later, no current row is set here.
    if (proxy->canFetchMore(row))
        proxy->fetchMore(row);
    setFirstRowCurrent(row);
}

void ExplorerTreeCtrl::onItemActivated(const QModelIndex& index)
{
    const QModelIndex row = proxyIndex(index);
    if (!row.isValid())
        return;
    scrollTo(row);
    makeCurrent(row);
}

// The header's state is loaded only when the kind of root changes. Between two folders the key is
// "file" both times, so only the widths are fitted. The old key must be read before the base call,
// which replaces rootIndex().
void ExplorerTreeCtrl::setRootIndex(const QModelIndex& index)
{
    if (!sortModel()) {
        QTreeView::setRootIndex(index);
        return;
    }
    const QString before = headerKey(rootIndex());
    QTreeView::setRootIndex(index);
    emit rootSelected(index);
    if (headerKey(index) != before)
        loadHeader();
    autoResizeColumns(rootIndex());
}

// ---- Ticks

bool ExplorerTreeCtrl::isCheckClick(const QModelIndex& index, const QPoint& pos) const
{
    if (!index.isValid() || index.column() != 0 || !(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    // Rebuilds the style option for this cell and asks the style where the check box lies. Icon
    // and text have to be declared as well, because the style lays out the three together.
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    if (!index.data(Qt::DecorationRole).isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.text = index.data().toString();
    if (!option.text.isEmpty())
        option.features |= QStyleOptionViewItem::HasDisplay;
    const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    return box.contains(pos);
}

// Space toggles all selected rows and sends one signal at the end, however many they are. Other
// keys, and Space without a node model, go to the base class.
void ExplorerTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    NodeSortFilterModel* proxy = sortModel();
    NodeModel* nodes = proxy ? proxy->nodeModel() : nullptr;
    if (event->key() != Qt::Key_Space || !nodes) {
        QTreeView::keyPressEvent(event);
        return;
    }
    for (const QModelIndex& row : selectedRows())
        nodes->toggleCheck(proxy->mapToSource(row));
    emit itemsCheckStateChanged();
    event->accept();
}

// Takes the expansion permit while the button is down. If an expansion has it already, no hold is
// recorded, and releaseTickHold will leave that permit alone.
void ExplorerTreeCtrl::holdForTick()
{
    if (m_tickHeld || !m_expansionGuard.tryAcquire())
        return;
    m_tickHeld = true;
    // The release may go to another window (a box opened by a listener of
    // the tick): it is watched for wherever it goes.
    qApp->installEventFilter(this);
}

void ExplorerTreeCtrl::releaseTickHold()
{
    if (!m_tickHeld)
        return;
    m_tickHeld = false;
    if (qApp)
        qApp->removeEventFilter(this);
    m_expansionGuard.release();
}

// A release over the viewport is left to mouseReleaseEvent, which ends the hold itself. The event
// is passed on in either case.
bool ExplorerTreeCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (m_tickHeld && event->type() == QEvent::MouseButtonRelease && watched != viewport())
        releaseTickHold();
    return QTreeView::eventFilter(watched, event);
}

// A press on a check box only ticks. The base class does not see it, so it neither selects the row
// nor begins a drag.
void ExplorerTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    NodeSortFilterModel* proxy = sortModel();
    NodeModel* nodes = proxy ? proxy->nodeModel() : nullptr;
    const QModelIndex index = indexAt(event->pos());
    if (!nodes || !isCheckClick(index, event->pos())) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // Held before anyone hears of the tick: a listener may take the release.
    holdForTick();
    nodes->toggleCheck(proxy->mapToSource(index));
    emit itemsCheckStateChanged();
    event->accept();
}

void ExplorerTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    releaseTickHold();
    QTreeView::mouseReleaseEvent(event);
}

void ExplorerTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // A move without a button means the release went by unseen.
    if (m_tickHeld && event->buttons() == Qt::NoButton)
        releaseTickHold();
    // While a tick or an expansion holds the permit, moves are swallowed, so dragging off a check
    // box does not change the selection.
    if (m_expansionGuard.available() == 0)
        return;
    QTreeView::mouseMoveEvent(event);
}

// ---- Menus and focus

void ExplorerTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The report still waiting for the timer is made now, so listeners know the selection before
    // the menu opens.
    stopSelectionTimer();
    notifySelection();
    NodeSortFilterModel* proxy = sortModel();
    NodeCore* node = proxy ? proxy->nodeAt(indexAt(event->pos())) : nullptr;
    if (!node)
        return;
    quint32 flags = m_menuFlags | Framework::MenuPopup;
    if (selectedRows().size() > 1)
        flags |= MenuSeveralRows;
    if (m_extraMenu)
        flags |= Framework::MenuInsetPlaceholder;
    // The menu belongs to this call and is deleted when it ends, after exec has returned.
    const std::unique_ptr<QMenu> menu(node->contextMenu(flags));
    if (!menu)
        return;
    if (m_extraMenu) {
        // The placeholder marks the position, so the extra menu is inserted before it and only
        // then is the placeholder removed.
        for (QAction* action : menu->actions()) {
            if (action->objectName() == QLatin1String(Framework::NodeContextMenu::placeholderName)) {
                menu->insertMenu(action, m_extraMenu);
                menu->removeAction(action);
                break;
            }
        }
    }
    menu->exec(event->globalPos());
}

void ExplorerTreeCtrl::focusInEvent(QFocusEvent* event)
{
    if (!event->gotFocus())
        return;
    // The source is announced before the selection, so a listener that tracks the source knows
    // whose report follows.
    announceSource();
    notifySelection();
    viewport()->update();
}
