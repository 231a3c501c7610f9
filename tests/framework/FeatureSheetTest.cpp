/*
 * Checks the rules that FeatureSheet pages share: how the attribute word shapes the group box, how
 * a parent's state and mode reach its children, and how children are registered and stored. Most
 * tests build small TestPage trees and compare the status flags through statusOf. The storage test
 * saves into a settings tree and reads it back through the same root element.
 */
#include "FeatureSheet.h"
#include "OptionPages.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace WidgetStatus;

namespace {

constexpr quint16 kCheckable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;

// Keeps only the three flags these tests are about, so other bits in the status can't disturb the
// comparisons. The message is dropped.
quint32 statusOf(FeatureSheet& page)
{
    QString message;
    return page.completeStatus(message) & (SwitchedOff | GroupChecked | Enabled);
}

TEST(FeatureSheet, CheckablePageIsSwitchedOffUntilItsBoxIsChecked)
{
    TestPage page(QStringLiteral("a"), kCheckable, nullptr, QString(), new QGroupBox);
    // The box came without a title, so the page made one from its own; a title that is already set
    // is kept, as the style test shows.
    EXPECT_EQ(page.groupBox()->title(), QStringLiteral("Use Page a"));
    EXPECT_TRUE(page.groupBox()->isCheckable());
    page.groupBox()->setChecked(false);
    EXPECT_EQ(statusOf(page), SwitchedOff | Enabled);
    page.groupBox()->setChecked(true);
    EXPECT_EQ(statusOf(page), GroupChecked | Enabled);

    // A child of a switched-off page is off whatever its own box says.
    auto* child = new TestPage(QStringLiteral("b"), kCheckable, &page, QString(), new QGroupBox);
    page.addSheet(child);
    child->groupBox()->setChecked(true);
    page.groupBox()->setChecked(false);
    // GroupChecked reports the child's own box and SwitchedOff the parent's, so both can be set at
    // once.
    EXPECT_EQ(statusOf(*child), SwitchedOff | GroupChecked | Enabled);
}

TEST(FeatureSheet, GroupBoxStyleFollowsTheWord)
{
    auto* titled = new QGroupBox(QStringLiteral("Own title"));
    TestPage keeps(QStringLiteral("a"), kCheckable, nullptr, QString(), titled);
    EXPECT_EQ(titled->title(), QStringLiteral("Own title"));

    // With no group attributes in the word, the page removes both the check box and the title that
    // the form had set.
    auto* plain = new QGroupBox(QStringLiteral("Gone"));
    plain->setCheckable(true);
    TestPage fixed(QStringLiteral("b"), 0, nullptr, QString(), plain);
    EXPECT_FALSE(plain->isCheckable());
    EXPECT_TRUE(plain->title().isEmpty());
    EXPECT_EQ(plain->property("cssClass").toString(), QStringLiteral("fixed"));
}

TEST(FeatureSheet, AdvancedOnlyPageIsEnabledInAdvancedModeAlone)
{
    constexpr quint16 advancedOnly = SheetAttr::AdvancedContent | SheetAttr::AdvancedOnly;
    TestPage parent(QStringLiteral("p"), 0);
    auto* child = parent.addSheet(new TestPage(QStringLiteral("c"), advancedOnly, &parent));
    EXPECT_EQ(statusOf(*child), 0u);
    EXPECT_TRUE(parent.testAny(SheetAttr::AdvancedContent)) << "the word holds the children's";
    // The children's attributes show up in testAny only; the parent's own word stays 0.
    EXPECT_EQ(parent.sheetAttributes(), 0);
    // Set on the parent alone, yet it is the child's status that changes.
    parent.setFlag(SheetAttr::AdvancedMode, true);
    EXPECT_EQ(statusOf(*child), Enabled);
}

TEST(FeatureSheet, SecondChildWithAKeyIsNotRegistered)
{
    TestPage parent(QStringLiteral("p"), 0);
    auto* first = parent.addSheet(new TestPage(QStringLiteral("c"), 0));
    // On the stack and without a parent: a sheet refused for its duplicate key is handed back but
    // not adopted, so the caller still owns it.
    TestPage second(QStringLiteral("c"), 0);
    EXPECT_EQ(parent.addSheet(&second), &second);
    EXPECT_EQ(parent.childSheets(), QList<FeatureSheet*>{first});
    EXPECT_EQ(second.parent(), nullptr);
}

// Children live inside their parent's element; a switched-off page leaves
// its children's values as they were.
TEST(FeatureSheet, ChildrenAreSavedInsideTheParentUnlessItIsOff)
{
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("settings.xml")));
    const SettingsXmlElement root = settings.root();
    TestPage parent(QStringLiteral("p"), kCheckable, nullptr, QString(), new QGroupBox);
    auto* child = static_cast<TestPage*>(parent.addSheet(new TestPage(QStringLiteral("c"), 0, &parent)));
    child->edit->setText(QStringLiteral("kept"));
    parent.groupBox()->setChecked(true);
    parent.saveXml(root, false);
    EXPECT_EQ(root.childByPath(QStringLiteral("p/c")).readString({QStringLiteral("value"), QString()}),
              QStringLiteral("kept"));
    // The edit is made before the parent is switched off, so the save has a new value it could
    // write; the element must still hold the old one.
    child->edit->setText(QStringLiteral("changed"));
    parent.groupBox()->setChecked(false);
    parent.saveXml(root, false);
    EXPECT_EQ(root.childByPath(QStringLiteral("p/c")).readString({QStringLiteral("value"), QString()}),
              QStringLiteral("kept"));
    // Emptied first, so the text can only come from the load. The child is filled even though its
    // parent was switched off at the last save.
    child->edit->clear();
    parent.loadXml(root);
    EXPECT_EQ(child->edit->text(), QStringLiteral("kept"));
}

}
