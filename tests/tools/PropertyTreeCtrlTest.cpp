// The property tree control: which rows span the columns and which groups
// come up collapsed, how the user's collapsing feeds the program's list (only
// where the control is asked to), the copy menu's entries and texts, and the
// attribute word's effect on the header and the menu.

#include "PropertyTreeCtrl.h"

#include "GenericView.h"
#include "Property.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// Properties
//   Geometry
//     Sectors = 63
//   Volume Integrity Info
//     State = clean
//   Size = 1 MiB
PropertyItem* sampleTree()
{
    // Each call builds a new tree on the heap, so two controls in one test do not share items.
    // Geometry, Volume Integrity Info and Size become rows 0, 1 and 2 below the root.
    auto* root = new PropertyItem(QStringLiteral("Properties"));
    PropertyItem* geometry = root->addGroup(QStringLiteral("Geometry"));
    geometry->addItem(QStringLiteral("Sectors"), QStringLiteral("63"));
    root->addGroup(QStringLiteral("Volume Integrity Info"))->addItem(QStringLiteral("State"), QStringLiteral("clean"));
    root->addItem(QStringLiteral("Size"), QStringLiteral("1 MiB"));
    return root;
}

// Keeps the program's list of collapsed groups as it was found.
struct CollapsedListScope {
    // The member initialiser copies the list before the test body runs. collapsedGroups() hands
    // out the list itself, which is why the destructor can assign to it. Declare the scope ahead
    // of the controls, so that it is destroyed after them and its copy is the last thing written.
    QStringList saved = Framework::GenericView::collapsedGroups();
    ~CollapsedListScope() { Framework::GenericView::collapsedGroups() = saved; }
};

// Answers the copy menu with the action of the given text and records the entries.
struct MenuScript {
    QStringList entries;
    QString choose;
    MenuScript()
    {
        // The runner is set for the whole class and holds a pointer to this object, so the script
        // must stay where it was built and its destructor must take the runner out again. Two
        // scripts alive at once would not work: the second replaces the first, and the first to go
        // clears the runner for both.
        PropertyTreeCtrl::setMenuRunner([this](QMenu& menu, const QPoint&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                // With choose left empty none of the menu's titled entries match and null goes
                // back, as if the user had closed the menu. The loop runs on after a match, so
                // that entries holds the whole menu.
                if (!action->isSeparator() && action->text() == choose)
                    chosen = action;
            }
            return chosen;
        });
    }
    ~MenuScript() { PropertyTreeCtrl::setMenuRunner(nullptr); }
};

// One copied line as the text says it must be: indentation, title padded
// with dots to 45 minus the indentation, value.
QString line(int indent, const QString& title, const QString& value = QString())
{
    const QString blanks(indent, QLatin1Char(' '));
    if (value.isEmpty())
        return blanks + title + QLatin1Char('\n');
    // Sectors at indentation 2 gets 45 - 2 - 7 = 36 dots. A title of 50 letters would give -7,
    // which qMax turns into no dots at all, so the value follows the title directly.
    const int dots = qMax(0, 45 - indent - title.size());
    return blanks + title + QString(dots, QLatin1Char('.')) + value + QLatin1Char('\n');
}

// Searches depth first and returns the first row with this title, or an invalid index when there
// is none or the control has no model. Titles in a test tree must therefore be unique. The index
// holds only until the model changes, so look it up again for each control.
QModelIndex rowOf(const PropertyTreeCtrl& tree, const QString& title, const QModelIndex& parent = QModelIndex())
{
    QAbstractItemModel* model = tree.model();
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == title)
            return index;
        const QModelIndex below = rowOf(tree, title, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

}

TEST(PropertyTreeCtrl, RowsWithoutValueSpanAndListedGroupsStartCollapsed)
{
    CollapsedListScope scope;
    // The list must already hold this title before a control is built; the last expectation in the
    // loop rests on it.
    EXPECT_TRUE(Framework::GenericView::collapsedGroups().contains(QStringLiteral("Volume Integrity Info")));
    // The same results are expected for the default word and for a word with no bits, so spanning
    // and the collapsed start depend on no attribute.
    for (quint8 word : {PropertyTreeFlags::Default, quint8(0)}) {
        SCOPED_TRACE(word);
        PropertyTreeCtrl tree(word, nullptr);
        tree.setPropertyRoot(sampleTree());
        const QModelIndex geometry = rowOf(tree, QStringLiteral("Geometry"));
        const QModelIndex integrity = rowOf(tree, QStringLiteral("Volume Integrity Info"));
        const QModelIndex size = rowOf(tree, QStringLiteral("Size"));
        ASSERT_TRUE(geometry.isValid() && integrity.isValid() && size.isValid());
        // The call takes a row and its parent, not an index. The invalid parent shows that the
        // groups are top-level rows: the root item has no row of its own.
        EXPECT_TRUE(tree.isFirstColumnSpanned(geometry.row(), QModelIndex()));
        EXPECT_FALSE(tree.isFirstColumnSpanned(size.row(), QModelIndex()));
        EXPECT_FALSE(tree.isFirstColumnSpanned(0, geometry)) << "Sectors has a value";
        EXPECT_TRUE(tree.isExpanded(geometry));
        // A control that does not remember still reads the list.
        EXPECT_FALSE(tree.isExpanded(integrity));
    }
}

TEST(PropertyTreeCtrl, OnlyARememberingControlFeedsTheCollapsedListByTitle)
{
    CollapsedListScope scope;
    // This word leaves out the remembering bit, so collapsing Geometry here must change the
    // control and not the list.
    PropertyTreeCtrl reader(PropertyTreeFlags::CopyMenu | PropertyTreeFlags::Header, nullptr);
    reader.setPropertyRoot(sampleTree());
    reader.collapse(rowOf(reader, QStringLiteral("Geometry")));
    EXPECT_FALSE(Framework::GenericView::collapsedGroups().contains(QStringLiteral("Geometry")));

    PropertyTreeCtrl remembering;
    remembering.setPropertyRoot(sampleTree());
    // Setting the root collapses Volume Integrity Info by program. If that were taken for a user's
    // action, the list would differ from the copy made at the start.
    EXPECT_EQ(Framework::GenericView::collapsedGroups(), scope.saved) << "showing a tree is not the user's choice";
    remembering.collapse(rowOf(remembering, QStringLiteral("Geometry")));
    // Collapsing a group that is already collapsed must not enter its title a second time; the
    // count below stays at 1.
    remembering.collapse(rowOf(remembering, QStringLiteral("Geometry")));
    EXPECT_EQ(Framework::GenericView::collapsedGroups().count(QStringLiteral("Geometry")), 1);
    // The title now decides for every tree that shows it.
    PropertyTreeCtrl other(0, nullptr);
    other.setPropertyRoot(sampleTree());
    EXPECT_FALSE(other.isExpanded(rowOf(other, QStringLiteral("Geometry"))));

    // This group came up collapsed from the list, so expanding it is a real change and takes out
    // even a title that was there before the test.
    remembering.expand(rowOf(remembering, QStringLiteral("Volume Integrity Info")));
    EXPECT_FALSE(Framework::GenericView::collapsedGroups().contains(QStringLiteral("Volume Integrity Info")));
    remembering.expand(rowOf(remembering, QStringLiteral("Geometry")));
    EXPECT_FALSE(Framework::GenericView::collapsedGroups().contains(QStringLiteral("Geometry")));
}

TEST(PropertyTreeCtrl, TheCopyMenuOffersWhatIsUnderThePointerAndCopiesItsText)
{
    PropertyTreeCtrl tree;
    tree.resize(600, 400);
    auto* root = new PropertyItem(QStringLiteral("Properties"));
    PropertyItem* geometry = root->addGroup(QStringLiteral("Geometry"));
    geometry->addItem(QStringLiteral("Sectors"), QStringLiteral("63"));
    // Titles that fill their padded width are followed by the value at once.
    geometry->addItem(QString(43, QLatin1Char('W')), QStringLiteral("exact"));
    // The 50 letters exceed the padded width, and the final true marks the row as the hidden one
    // that Copy All must still include.
    root->addItem(QString(50, QLatin1Char('L')), QStringLiteral("long"), PropertyItem::Normal, true);
    tree.setPropertyRoot(root);
    // Row rectangles are only meaningful once the control is laid out, so it is shown and its
    // events are handled before visualRect is asked.
    tree.show();
    QCoreApplication::processEvents();
    const QPoint onGeometry = tree.visualRect(rowOf(tree, QStringLiteral("Geometry"))).center();
    const QPoint onSectors = tree.visualRect(rowOf(tree, QStringLiteral("Sectors"))).center();
    const QPoint below(10, tree.viewport()->height() - 2);
    // The point lies two pixels above the viewport's lower edge. Were a row there, the menu would
    // offer that row's entries and the last case would test the wrong thing.
    ASSERT_FALSE(tree.indexAt(below).isValid());

    const QString wide(43, QLatin1Char('W'));
    const QString longTitle(50, QLatin1Char('L'));
    // Checks the helper against texts written out by hand before the cases rely on it: 36 dots for
    // Sectors, and 45 - 2 - 43 = 0 for the wide title.
    ASSERT_EQ(line(2, QStringLiteral("Sectors"), QStringLiteral("63")),
              QStringLiteral("  Sectors") + QString(36, QLatin1Char('.')) + QStringLiteral("63\n"));
    ASSERT_EQ(line(2, wide, QStringLiteral("exact")), QStringLiteral("  ") + wide + QStringLiteral("exact\n"));
    const QStringList rowEntries{"Copy", "-", "Copy Value", "Copy Field", "-", "Copy All"};
    // Indentation counts from the item copied, and the dots change with it: Sectors has 38 dots
    // when copied alone, 36 below Geometry and 34 in Copy All. Copy Value gives the bare value
    // with no line end.
    const struct {
        const char* name;
        QPoint at;
        QString choose;
        QStringList entries;
        QString copied;
    } cases[] = {
        {"Copy on a group", onGeometry, "Copy", rowEntries,
         line(0, "Geometry") + line(2, "Sectors", "63") + line(2, wide, "exact")},
        {"Copy Field on a group", onGeometry, "Copy Field", rowEntries, "Geometry\n"},
        {"Copy Value", onSectors, "Copy Value", rowEntries, "63"},
        {"Copy Field on a row", onSectors, "Copy Field", rowEntries, line(0, "Sectors", "63")},
        {"empty space, hidden rows too", below, "Copy All", {"Copy All"},
         line(0, "Properties") + line(2, "Geometry") + line(4, "Sectors", "63") + line(4, wide, "exact") +
             line(2, longTitle, "long")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A known text goes in first, so that a case which copies nothing cannot pass on what the
        // one before it left.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        MenuScript script;
        script.choose = c.choose;
        // The signal is emitted by hand with a point in viewport coordinates, as visualRect gives
        // them. The runner answers within the call, so entries and clipboard can be checked at
        // once.
        emit tree.customContextMenuRequested(c.at);
        EXPECT_EQ(script.entries, c.entries);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }
    // Closing the menu without a choice copies nothing.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    MenuScript none;
    emit tree.customContextMenuRequested(onSectors);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST(PropertyTreeCtrl, NoMenuWithoutAPropertyModelOrItsBitAndTheWordSetsTheHeader)
{
    MenuScript script;
    PropertyTreeCtrl empty;
    emit empty.customContextMenuRequested(QPoint(1, 1));
    // A model of another kind must be refused as well as no model at all. The control is its
    // parent and deletes it.
    empty.setModel(new QStandardItemModel(2, 2, &empty));
    emit empty.customContextMenuRequested(QPoint(1, 1));
    EXPECT_TRUE(script.entries.isEmpty());
    EXPECT_EQ(empty.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_FALSE(empty.header()->isHidden());

    PropertyTreeCtrl tree;
    tree.setPropertyRoot(sampleTree());
    tree.setFlag(PropertyTreeFlags::CopyMenu | PropertyTreeFlags::Header, false);
    EXPECT_EQ(tree.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(tree.header()->isHidden());
    // Emitting the signal directly bypasses the context menu policy, so this shows that the
    // handler looks at the bit itself.
    emit tree.customContextMenuRequested(QPoint(1, 1));
    EXPECT_TRUE(script.entries.isEmpty());
    // Both bits were cleared in one call; setting one brings back the header alone.
    tree.setFlag(PropertyTreeFlags::Header, true);
    EXPECT_FALSE(tree.header()->isHidden());

    tree.clearProperties();
    EXPECT_EQ(tree.model(), nullptr);
    EXPECT_EQ(tree.propertyModel(), nullptr);
}

TEST(PropertyTreeCtrl, AWideValueIsNarrowedWhenTheColumnsDoNotFit)
{
    for (int width : {200, 4000}) {
        SCOPED_TRACE(width);
        PropertyTreeCtrl tree;
        tree.resize(width, 300);
        auto* root = new PropertyItem(QStringLiteral("Properties"));
        root->addItem(QStringLiteral("Path"), QString(200, QLatin1Char('x')), QStringLiteral("where"), PropertyItem::Normal);
        tree.setPropertyRoot(root);
        // Compares two truths: at 200 pixels the value column must be exactly 250 wide, at 4000 it
        // must be anything else, since the 200 letters then fit.
        EXPECT_EQ(tree.columnWidth(1) == 250, width == 200) << tree.columnWidth(1);
    }
}
