// The explorer tree's columns: which are shown and how wide, the header's
// menu, the sections that may not move, the initial sort, and the header's
// state kept per tree and per kind of root.

#include "ExplorerTreeCtrl.h"

#include "GuardTry.h"
#include "NodeSortFilterModel.h"
#include "SettingsXml.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>

namespace {
const QString HeadersElement = QStringLiteral("treeheaders");
constexpr int FillerId = 4;
// A root with any one of these attributes shares the "file" header state.
constexpr quint32 FileRoots = +NodeAttr::Drive | NodeAttr::Folder | NodeAttr::File;
}

// Chooses which saved layout belongs to a root. Drives, folders and files share one, so walking
// down a directory tree keeps the same columns; another node has a layout under its own name, and
// a root without a node uses "default".
QString ExplorerTreeCtrl::headerKey(const QModelIndex& root) const
{
    NodeSortFilterModel* proxy = sortModel();
    NodeCore* node = proxy ? proxy->nodeAt(root) : nullptr;
    if (!node)
        return QStringLiteral("default");
    return node->testAny(FileRoots) ? QStringLiteral("file") : node->name();
}

void ExplorerTreeCtrl::setColumnIds(const QList<int>& ids)
{
    // Setting the same ids again must not reload the header, which would replace the widths and
    // order now on screen.
    if (ids == m_columnIds)
        return;
    m_columnIds = ids;
    applyAttributes();
    loadHeader();
}

void ExplorerTreeCtrl::autoResizeColumns(const QModelIndex& parent)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy || !testAny(+ExplorerTreeCtrlAttr::AutoResize))
        return;
    const GuardTry guard(m_layoutGuard);
    if (!guard)
        return;
    const int sections = header()->count();
    // Measuring contents gets costly with many rows, so from this limit on the widths come from
    // the column set instead.
    if (proxy->rowCount(parent) >= MeasuredRowLimit) {
        const NodeColumnSet set = proxy->columnSet(rootIndex());
        for (int column = 0; column < sections; ++column)
            header()->resizeSection(column, set.column(column).width);
        return;
    }
    for (int column = 0; column < sections; ++column)
        resizeColumnToContents(column);
}

// Looks for the column that shows the model's sort property and falls back to column 0. If the
// property sits at position 2 but that column doesn't count as shown, the search finds nothing and
// the tree sorts by column 0.
void ExplorerTreeCtrl::sortByDefaultColumn(NodeModel* model, const QModelIndex& root)
{
    NodeSortFilterModel* proxy = sortModel();
    const int id = model ? model->sortPropertyId() : NodePropertyId::Title;
    int column = 0;
    if (proxy && proxy->nodeAt(root)) {
        const NodeColumnSet set = proxy->columnSet(root);
        for (int at = 0; at < set.count(); ++at) {
            const NodeColumn& candidate = set.columns.at(at);
            const bool shown = m_columnIds.isEmpty() ? candidate.visible : m_columnIds.contains(candidate.id);
            if (candidate.id == id && shown) {
                column = at;
                break;
            }
        }
    }
    sortByColumn(column, Qt::AscendingOrder);
}

QByteArray ExplorerTreeCtrl::storedHeader(const QString& key) const
{
    SettingsXml* settings = SettingsXml::instance();
    // The object name is the storage key, so an unnamed tree neither reads nor writes a header
    // state.
    if (!settings || objectName().isEmpty())
        return QByteArray();
    const SettingsXmlElement headers = settings->rootChild(HeadersElement);
    if (!headers.hasChild(objectName()))
        return QByteArray();
    return headers.child(objectName()).readHex(key);
}

void ExplorerTreeCtrl::loadHeader()
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy)
        return;
    const QByteArray state = storedHeader(headerKey(rootIndex()));
    const GuardTry guard(m_layoutGuard);
    if (!guard)
        return;
    QHeaderView* top = header();
    // Explicit column ids take precedence over a saved state: the test comes before
    // restoreState(), which would already change the header. A state that can't be restored falls
    // through to the defaults below.
    if (!state.isEmpty() && m_columnIds.isEmpty() && top->restoreState(state)) {
        // The restored indicator sorts nothing by itself.
        if (testAny(+ExplorerTreeCtrlAttr::Sorting))
            proxy->sort(top->sortIndicatorSection(), top->sortIndicatorOrder());
        return;
    }
    const NodeColumnSet set = proxy->columnSet(rootIndex());
    // Stays -1 when no column carries the set's sort id; the header then shows no sort indicator.
    int sortColumn = -1;
    for (int column = 0; column < set.count(); ++column) {
        const NodeColumn& info = set.columns.at(column);
        // A list of ids can only narrow the set: a listed column that the set marks invisible
        // stays hidden.
        const bool hidden = m_columnIds.isEmpty() ? !info.visible : !m_columnIds.contains(info.id) || !info.visible;
        setColumnHidden(column, hidden);
        top->resizeSection(top->logicalIndex(column), info.width);
        if (sortColumn < 0 && info.id == set.sortId)
            sortColumn = column;
    }
    if (testAny(+ExplorerTreeCtrlAttr::Sorting)) {
        top->setSortIndicator(sortColumn, Qt::AscendingOrder);
        proxy->sort(sortColumn, Qt::AscendingOrder);
    }
}

// Files the state under the key of the present root, so it has to run while the root it describes
// is still set.
void ExplorerTreeCtrl::saveHeader()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings || objectName().isEmpty())
        return;
    const SettingsXmlElement tree = settings->rootChild(HeadersElement).child(objectName());
    tree.writeAttribute(QStringLiteral("sort"), 0);
    tree.child(headerKey(rootIndex())).setHexText(header()->saveState());
    tree.save();
}

void ExplorerTreeCtrl::onSectionContextMenu(const QPoint& pos)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy)
        return;
    const NodeColumnSet set = proxy->columnSet(rootIndex());
    QMenu menu(this);
    for (int column = 0; column < set.count(); ++column) {
        if (set.columns.at(column).title.isEmpty())
            continue;
        QAction* entry = menu.addAction(set.columns.at(column).title);
        // The column number as object name lets applyHeaderChoice() tell column entries from the
        // commands, whose names are words.
        entry->setObjectName(QString::number(column));
        entry->setCheckable(true);
        entry->setChecked(!isColumnHidden(column));
    }
    menu.addSeparator();
    QAction* autoResize = menu.addAction(tr("Auto Resize"));
    autoResize->setObjectName(QStringLiteral("autores"));
    autoResize->setCheckable(true);
    autoResize->setChecked(testAny(+ExplorerTreeCtrlAttr::AutoResize));
    menu.addSeparator();
    menu.addAction(tr("Show All"))->setObjectName(QStringLiteral("all"));
    menu.addAction(tr("Only Name"))->setObjectName(QStringLiteral("name"));
    menu.addAction(tr("Restore defaults"))->setObjectName(QStringLiteral("default"));
    QAction* chosen = menu.exec(header()->mapToGlobal(pos));
    // A menu closed without a choice returns null and leaves the header and its saved state alone.
    if (chosen)
        applyHeaderChoice(menu, chosen);
}

// Runs after the menu has toggled the chosen entry, so the check marks already show the wanted
// state.
void ExplorerTreeCtrl::applyHeaderChoice(QMenu& menu, QAction* chosen)
{
    NodeSortFilterModel* proxy = sortModel();
    if (!proxy)
        return;
    const NodeColumnSet set = proxy->columnSet(rootIndex());
    const QString choice = chosen->objectName();
    QHeaderView* top = header();
    const int sections = top->count();
    if (choice == QLatin1String("name")) {
        for (int column = 0; column < sections; ++column)
            setColumnHidden(column, set.column(column).id != NodePropertyId::Title);
    } else if (choice == QLatin1String("all")) {
        for (int column = 0; column < sections; ++column)
            setColumnHidden(column, false);
    } else if (choice == QLatin1String("autores")) {
        setFlag(+ExplorerTreeCtrlAttr::AutoResize, chosen->isChecked());
    } else if (choice == QLatin1String("default")) {
        // Holding the guard keeps onSectionMoved() from undoing these moves, as it would for one
        // that touches the first place. It is released at the end of this branch, before
        // autoResizeColumns() needs it.
        const GuardTry guard(m_layoutGuard);
        for (int column = 0; column < sections; ++column) {
            // Going left to right, each step settles one more place. From the order 0, 2, 1,
            // column 1 moves from place 2 to place 1, which gives 0, 1, 2.
            top->moveSection(top->visualIndex(column), column);
            setColumnHidden(column, !set.column(column).visible);
        }
    } else {
        // The filler alone shows nothing: the menu's columns count.
        bool anyShown = false;
        for (QAction* entry : menu.actions()) {
            bool isColumn = false;
            // Names such as "autores" fail the conversion, which leaves the command entries and
            // separators out.
            const int column = entry->objectName().toInt(&isColumn);
            if (isColumn) {
                setColumnHidden(column, !entry->isChecked());
                anyShown = anyShown || entry->isChecked();
            }
        }
        // Unticking the last titled column brings column 0 back.
        if (!anyShown)
            setColumnHidden(0, false);
    }
    // Does nothing unless automatic sizing is on; it comes before the save so that the stored
    // state holds the final widths.
    autoResizeColumns(rootIndex());
    saveHeader();
}

void ExplorerTreeCtrl::onSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    {
        // Moving a section back reports another move; that nested call finds the guard taken and
        // doesn't reverse it again.
        const GuardTry guard(m_layoutGuard);
        NodeSortFilterModel* proxy = sortModel();
        if (guard && proxy) {
            QHeaderView* top = header();
            const int last = top->count() - 1;
            const bool filler = logicalIndex == last && proxy->columnSet(rootIndex()).column(last).id == FillerId;
            // Column 0 stays first and nothing takes the last place.
            if (oldVisualIndex == 0 || newVisualIndex == 0 || newVisualIndex == last || filler)
                top->moveSection(newVisualIndex, oldVisualIndex);
        }
    }
    saveHeader();
}

void ExplorerTreeCtrl::onSectionClicked(int)
{
    // The saved header state includes the sort indicator, which a click can change.
    saveHeader();
    viewport()->update();
}

void ExplorerTreeCtrl::onSectionResized(int, int, int)
{
    // Only a drag by the user: sizing by program runs with the guard taken.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        return;
    const GuardTry guard(m_layoutGuard);
    // A width set by hand ends automatic sizing, or the next autoResizeColumns() would overwrite
    // it. The new width isn't stored here but with the next saveHeader().
    if (guard)
        setFlag(+ExplorerTreeCtrlAttr::AutoResize, false);
}
