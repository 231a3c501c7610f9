#include "NodeSelection.h"

#include "FrameworkFakes.h"
#include "MainViewTestSupport.h"
#include "NodeContextMenu.h"
#include "TestPrinters.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A node whose own menu holds one entry.
class MenuNode : public NodeStatic {
public:
    QMenu* contextMenu(quint32 flags) override
    {
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("own %1").arg(flags));
        return menu;
    }
};

QStringList entryNames(const QMenu* menu)
{
    QStringList names;
    for (const QAction* action : menu->actions())
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

TEST(NodeSelection, AttributesAreTheUnionOfTheNodes)
{
    NodeStatic disk, busy;
    disk.setAttributes(NodeAttrDisk);
    busy.setAttributes(NodeAttrPartition | NodeAttrBusy);
    EXPECT_EQ(NodeCoreList().attributes(), 0u);
    EXPECT_EQ((NodeCoreList{&disk, nullptr, &busy}.attributes()), NodeAttrDisk | NodeAttrPartition | NodeAttrBusy)
        << "a null entry adds nothing";
}

TEST(NodeSelection, ToolTipOfOneNodeOrACount)
{
    NodeStatic disk, other;
    disk.setName(QStringLiteral("Disk 0"));
    const struct {
        NodeCoreList nodes;
        quint32 flags;
        QString text;
    } cases[] = {
        {NodeCoreList{&disk}, 0, QStringLiteral("Disk 0")},
        {NodeCoreList{nullptr}, 0, QStringLiteral("Invalid item(s)")},
        {NodeCoreList(), 0, QStringLiteral("0 item(s)")},
        {NodeCoreList{&disk, &other}, 0, QStringLiteral("2 item(s)")},
        {NodeCoreList{&disk, nullptr, &other}, 0x1000, QStringLiteral("<b>3</b> item(s)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.nodes.toolTip(c.flags), c.text);
}

TEST(NodeSelection, OneNodeGivesItsOwnMenuSeveralTheSelectionMenu)
{
    MainViewTest::CommanderScope commands;
    MenuNode node;
    std::unique_ptr<QMenu> own(NodeCoreList{&node}.contextMenu(Framework::MenuPopup));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->actions().first()->text(), QStringLiteral("own 1"));

    NodeStatic disk0, disk1;
    disk0.setAttributes(NodeAttrDisk);
    disk1.setAttributes(NodeAttrDisk);
    std::unique_ptr<QMenu> selection(NodeCoreList{&disk0, &disk1}.contextMenu(Framework::MenuPopup));
    ASSERT_TRUE(selection);
    EXPECT_EQ(entryNames(selection.get()), (QStringList{"cmdHex_NodeOpen", "-", "cmdProperties"}));
    std::unique_ptr<QMenu> folders(NodeCoreList{&node, &node}.contextMenu(Framework::MenuPopup));
    EXPECT_TRUE(folders->actions().isEmpty()) << "no disk or partition among them";
}

// Until the program sets a node tree the frame knows nothing of nodes, and asks nothing.
TEST(NodeSelection, WithoutANodeTreeNothingIsAnswered)
{
    Framework::setNodeTree(nullptr);
    const auto restore = qScopeGuard([] { Framework::setNodeTree(&FrameworkFakes::tree()); });
    NodeStatic disk;
    disk.setAttributes(NodeAttrDisk);
    disk.setName(QStringLiteral("Disk 0"));
    EXPECT_EQ(NodeCoreList{&disk}.attributes(), 0u);
    EXPECT_EQ(NodeCoreList{&disk}.toolTip(), QString());
    EXPECT_EQ(NodeCoreList{&disk}.contextMenu(0), nullptr);
}

}
