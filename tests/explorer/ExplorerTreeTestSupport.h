#pragma once

// Small node trees, a model over them and helpers for the explorer tree's
// tests: menus that close themselves, the tree's stored header states.

#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "NodeContextMenu.h"
#include "NodeSortFilterModel.h"
#include "SettingsXml.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>

namespace ExplorerTreeTest {

// Name, Size, Type (hidden by default) and the filler.
inline NodeColumnSet columnSet()
{
    NodeColumnSet set;
    set.columns << NodeColumn{2, QStringLiteral("Name"), 120, AlignLeft, true}
                << NodeColumn{17, QStringLiteral("Size"), 80, AlignRight, true}
                << NodeColumn{28, QStringLiteral("Type"), 100, AlignLeft, false}
                << NodeColumn{4, QString(), 0, AlignLeft, true};
    set.sortId = 2;
    return set;
}

// A node with its title as name; its menu holds "Open", the placeholder and
// "Close", and remembers the flags it was asked with.
class Item : public NodeStatic {
public:
    Item(const QString& title, quint32 kind, NodeCore* parent, const NodeColumnSet& columns)
        : NodeStatic(kind, parent), m_title(title), m_columns(columns)
    {
        if (auto* up = dynamic_cast<NodeStatic*>(parent))
            up->childList() << this;
    }
    QString text(int id) const override
    {
        if (id == NodePropertyId::Title || id == NodePropertyId::Name)
            return m_title;
        return QStringLiteral("%1#%2").arg(m_title).arg(id);
    }
    const NodeColumnSet& columns() const override { return m_columns; }
    QMenu* contextMenu(quint32 flags) override
    {
        menuFlags = flags;
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Open"));
        menu->addAction(QStringLiteral("inset_place_holder"))->setObjectName(Framework::NodeContextMenu::placeholderName);
        menu->addAction(QStringLiteral("Close"));
        return menu;
    }
    quint32 menuFlags = 0;

private:
    QString m_title;
    NodeColumnSet m_columns;
};

// A row for every node below the top; computer and disk rows carry the
// mark that opens them, and every row can be ticked.
class TreeModel : public NodeModel {
public:
    explicit TreeModel(NodeCore* top) : m_top(top) { setRootRecord(build()); }
    void reset()
    {
        beginResetModel();
        setRootRecord(build());
        endResetModel();
    }
    // A reset that is never ended, as by a model that goes mid-rebuild.
    void startReset() { beginResetModel(); }
    void dropFirstRow()
    {
        beginRemoveRows(QModelIndex(), 0, 0);
        rootRecord()->removeChildren(0, 1);
        endRemoveRows();
    }

private:
    NodeIndex* build()
    {
        auto* root = new NodeIndex(m_top);
        fill(m_top, root);
        return root;
    }
    static void fill(NodeCore* node, NodeIndex* record)
    {
        for (NodeCore* child : static_cast<NodeStatic*>(node)->children()) {
            NodeIndex* row = record->addChild(child);
            row->setFlag(+NodeIndexAttr::Checkable, true);
            if (child->testAny(+NodeAttr::Computer | NodeAttr::Disk))
                row->setFlag(BrowserComputerOrDiskRow, true);
            fill(child, row);
        }
    }
    NodeCore* m_top;
};

class TestTree : public ExplorerNodeTreeCtrl {
public:
    explicit TestTree(quint32 word, const QString& name = QStringLiteral("tree"))
    {
        setObjectName(name);
        set(word);
    }
    using ExplorerNodeTreeCtrl::activated;
    // Where the style draws the row's check box.
    QPoint checkBoxCenter(const QModelIndex& index) const
    {
        QStyleOptionViewItem option = viewOptions();
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this).center();
    }
    void clickCheckBox(const QModelIndex& index)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkBoxCenter(index));
    }
};

// The row becomes current and the only one selected, whatever modifier
// state earlier tests left behind.
inline void choose(QTreeView& tree, const QModelIndex& index)
{
    tree.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

inline void clearHeaders()
{
    SettingsXml::instance()->rootChild(QStringLiteral("treeheaders")).clear(true);
}

inline QByteArray storedState(const QString& tree, const QString& key)
{
    const SettingsXmlElement headers = SettingsXml::instance()->rootChild(QStringLiteral("treeheaders"));
    return headers.hasChild(tree) ? headers.child(tree).readHex(key) : QByteArray();
}

// Hands the next popup menu to the function, then closes it if the function
// did not.
inline void closeNextPopup(std::function<void(QMenu*)> look = nullptr)
{
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look, tries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && ++*tries < 200)
            return;
        poll->stop();
        poll->deleteLater();
        if (!menu)
            return;
        if (look)
            look(menu);
        if (menu->isVisible())
            menu->close();
    });
    poll->start(5);
}

inline QStringList shownTitles(const ExplorerTreeCtrl& tree, const QModelIndex& parent)
{
    QStringList titles;
    const QAbstractItemModel* model = tree.model();
    for (int row = 0; row < model->rowCount(parent); ++row)
        titles << model->index(row, 0, parent).data().toString();
    return titles;
}

}
