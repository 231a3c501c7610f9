/*
 * Drives a SelectorCtrl, whose popup is a tree of template groups, and checks what it offers,
 * shows and reports. Several tests hand it fullCatalogue(), in which every entry creates a
 * TestModel of its own type, while one builds it on the program's own catalogue and checks for the
 * real model classes. Choices are made through selectTemplate() or the tree's current item, and a
 * QSignalSpy connected beforehand counts the resulting signals. The two constant tables fix the
 * order that the tree and the catalogue must both follow.
 */
#include "TestModel.h"

#include "../MemoryTarget.h"
#include "Storage.h"
#include "templates/GptModel.h"
#include "templates/MbrModel.h"
#include "templates/MftRecordModel.h"
#include "templates/NtfsBootModel.h"
#include "templates/SelectorCtrl.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <utility>

using namespace HexEditor::Templates;
using TestTemplates::TestModel;

namespace {

// A factory is called with a storage and a parent only, so the type has to be part of the function
// itself: each T yields a separate function to point at.
template <int T>
Model* makeTestModel(HexEditor::Storage* storage, QObject* parent)
{
    return new TestModel(storage, parent, Type(T));
}

// Expands the sequence 0, 1, 2 and so on into one function pointer per number, so the array index
// equals the type that the factory creates.
template <int... I>
std::array<ModelFactory, sizeof...(I)> testFactories(std::integer_sequence<int, I...>)
{
    return {{&makeTestModel<I>...}};
}

// The program's catalogue with a test model behind every entry, as it will be
// once every model class exists.
QVector<CatalogueGroup> fullCatalogue()
{
    // The sequence ends at Automatic - 1. A catalogue entry numbered Automatic or higher would
    // index past the array, which operator[] does not check.
    static const auto factories = testFactories(std::make_integer_sequence<int, Automatic>());
    QVector<CatalogueGroup> groups = catalogue();
    for (CatalogueGroup& group : groups)
        for (CatalogueEntry& entry : group.entries)
            entry.create = factories[entry.type];
    return groups;
}

struct Fixture {
    Fixture() : target(64), storage(&target) {}
    // The target must stay declared before the storage that takes its address: members are built
    // in this order and destroyed in reverse.
    MemoryTarget target;
    HexEditor::Storage storage;
};

// Titles in tree order. The tree has "No template" at row 0, so the group at row g is compared
// with kGroups[g - 1].
const char* const kGroups[] = {
    "Partition Records", "NTFS templates", "FAT/FAT32 Templates", "Microsoft (exFAT) templates",
    "Microsoft (ReFS) templates", "Apple (HFS+) templates", "Apple (ApFS) templates", "Linux (Ext) templates",
    "Linux (BtrFS) templates", "Linux/Unix (JFS) templates", "Linux/Unix (XFS) templates",
    "Unix (UFS) templates", "Logical Disk Manager (LDM) templates",
};

// Type numbers in the order shown, across all groups: 1 to 33, each once. The tests compare the
// whole list, so adding or moving a catalogue entry means changing it here too.
const int kOrder[] = {1, 18, 2, 8, 3, 4, 9, 5, 10, 23, 24, 6, 16, 17, 25, 26, 27,
                      7, 21, 22, 28, 29, 30, 31, 32, 33, 19, 20, 11, 12, 13, 14, 15};

} // namespace

TEST(SelectorCtrlTest, OffersItsGroupsAndEveryTemplateOnce)
{
    Fixture f;
    SelectorCtrl selector(&f.storage, nullptr, fullCatalogue());
    QTreeWidget* tree = selector.tree();
    // Thirteen groups plus the "No template" row. It has to be an ASSERT, since the loop below
    // dereferences rows 1 to 13.
    ASSERT_EQ(tree->topLevelItemCount(), 14);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "No template");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);

    QList<int> types;
    for (int g = 1; g < 14; ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(g);
        EXPECT_EQ(group->text(0), kGroups[g - 1]);
        EXPECT_EQ(group->flags(), Qt::ItemIsEnabled) << "a group cannot be chosen";
        EXPECT_TRUE(group->font(0).bold() && group->font(0).italic());
        EXPECT_TRUE(group->isExpanded());
        for (int e = 0; e < group->childCount(); ++e)
            EXPECT_TRUE(group->child(e)->flags() & Qt::ItemIsSelectable);
    }
    const QList<SelectorCtrl::Template> entries = selector.templates();
    for (const SelectorCtrl::Template& entry : entries) {
        types << entry.type;
        ASSERT_NE(entry.model, nullptr);
        EXPECT_EQ(entry.model->type(), entry.type);
        // The qualified call asks for the QObject owner; a model's own parent() takes an index and
        // hides it. The selector as owner means the models are deleted with it.
        EXPECT_EQ(entry.model->QObject::parent(), &selector);
        EXPECT_EQ(entry.title, typeTitle(entry.type));
    }
    ASSERT_EQ(types.size(), 34);
    // The list starts with None, which is not in kOrder. Taking it off leaves 33 of the 34 types
    // to compare.
    EXPECT_EQ(types.takeFirst(), int(None));
    EXPECT_EQ(types, QList<int>(std::begin(kOrder), std::end(kOrder)));
    EXPECT_EQ(QSet<int>(types.begin(), types.end()).size(), 33);
    // Entry 0 is None, so entry 2 is kOrder[1], type 18.
    EXPECT_EQ(entries.at(2).title, "GUID Partition Table");
    EXPECT_FALSE(entries.at(0).model->isTemplate());
}

// Reads the catalogue without a selector. Its types equal kOrder with nothing taken off, so None
// is not a catalogue entry: the selector adds that row itself.
TEST(SelectorCtrlTest, ProgramCatalogueNamesEveryTypeOnce)
{
    QList<int> types;
    QStringList groups;
    for (const CatalogueGroup& group : catalogue()) {
        groups << catalogueGroupTitle(group.title);
        for (const CatalogueEntry& entry : group.entries)
            types << entry.type;
    }
    EXPECT_EQ(groups.size(), 13);
    EXPECT_EQ(groups.first(), kGroups[0]);
    EXPECT_EQ(types, QList<int>(std::begin(kOrder), std::end(kOrder)));
    EXPECT_EQ(typeTitle(Automatic), QString());
    EXPECT_EQ(typeTitle(33), "XFS AG Inode");
}

TEST(SelectorCtrlTest, ProgramCatalogueOffersTheWrittenTemplates)
{
    Fixture f;
    SelectorCtrl selector(&f.storage);
    QMap<int, Model*> offered;
    for (const SelectorCtrl::Template& entry : selector.templates())
        offered.insert(entry.type, entry.model);
    // value() gives null for a type that is not offered, and qobject_cast passes null on, so each
    // check fails for a missing entry as well as for a wrong class.
    EXPECT_NE(qobject_cast<MbrModel*>(offered.value(Mbr)), nullptr);
    EXPECT_NE(qobject_cast<GptModel*>(offered.value(Gpt)), nullptr);
    EXPECT_NE(qobject_cast<NtfsBootModel*>(offered.value(NtfsBoot)), nullptr);
    EXPECT_NE(qobject_cast<MftRecordModel*>(offered.value(MftRecord)), nullptr);
    for (Model* model : offered)
        EXPECT_EQ(model->isTemplate(), model->type() != None) << model->type();

    QSignalSpy selected(&selector, &SelectorCtrl::templateSelected);
    selector.selectTemplate(MftRecord);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selector.currentText(), "NTFS MFT File Record");
}

TEST(SelectorCtrlTest, SelectTemplateShowsAndReportsEveryChoice)
{
    Fixture f;
    SelectorCtrl selector(&f.storage, nullptr, fullCatalogue());
    QSignalSpy selected(&selector, &SelectorCtrl::templateSelected);
    EXPECT_EQ(selector.currentText(), "Select a template");

    selector.selectTemplate(Gpt);
    ASSERT_EQ(selected.count(), 1);
    // The count stays at one item whatever is chosen: the templates live in the tree, not as items
    // of the control.
    EXPECT_EQ(selector.count(), 1);
    EXPECT_EQ(selector.currentText(), "GUID Partition Table");
    const auto entry = selected.at(0).at(0).value<SelectorCtrl::Template>();
    EXPECT_EQ(entry.type, Gpt);
    EXPECT_EQ(entry.model->type(), Gpt);

    // Choosing the current template again must still send the signal.
    selector.selectTemplate(Gpt);
    EXPECT_EQ(selected.count(), 2);
    selector.selectTemplate(None);
    EXPECT_EQ(selected.count(), 3);
    EXPECT_EQ(selector.currentText(), "No template");

    // Numbers without an entry, including Automatic and a negative one, are ignored: no signal,
    // and the text of the last choice stays.
    for (int unknown : {int(Automatic), 99, -1})
        selector.selectTemplate(unknown);
    EXPECT_EQ(selected.count(), 3);
    EXPECT_EQ(selector.currentText(), "No template");
    EXPECT_EQ(selector.count(), 1);
}

TEST(SelectorCtrlTest, WithoutStorageOnlyNoTemplate)
{
    SelectorCtrl selector(nullptr, nullptr, fullCatalogue());
    QSignalSpy selected(&selector, &SelectorCtrl::templateSelected);
    EXPECT_EQ(selector.tree()->topLevelItemCount(), 1);
    EXPECT_EQ(selector.templates().size(), 1);
    // Without a storage there is no Mbr entry, so this request is ignored like an unknown number.
    selector.selectTemplate(Mbr);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(selector.currentText(), "Select a template");
    EXPECT_EQ(SelectorCtrl::Template().title, "Unknown");
}

TEST(SelectorCtrlTest, TreeChoicesAndPresses)
{
    Fixture f;
    SelectorCtrl selector(&f.storage, nullptr, fullCatalogue());
    selector.resize(200, 24);
    QSignalSpy selected(&selector, &SelectorCtrl::templateSelected);
    QTreeWidget* tree = selector.tree();

    selector.showPopup();
    EXPECT_TRUE(tree->isVisible());
    EXPECT_EQ(tree->minimumSize(), QSize(200, 400));
    EXPECT_EQ(tree->maximumSize(), QSize(300, 400));
    // With a height of 24, bottomLeft() is (0, 23), because QRect's bottom is top + height - 1.
    // The popup therefore opens at (-4, 17) relative to the control.
    EXPECT_EQ(tree->pos(), selector.mapToGlobal(selector.rect().bottomLeft()) + QPoint(-4, -6));

    tree->setCurrentItem(tree->topLevelItem(1)); // a group row
    EXPECT_EQ(selected.count(), 0);
    EXPECT_TRUE(tree->isVisible());

    // Making a template row current is enough to choose it and close the popup; no click is
    // needed.
    tree->setCurrentItem(tree->topLevelItem(2)->child(1)); // NTFS MFT File Record
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<SelectorCtrl::Template>().type, MftRecord);
    EXPECT_EQ(selector.currentText(), "NTFS MFT File Record");
    EXPECT_FALSE(tree->isVisible());

    // A press that reaches the popup itself (outside its rows) closes it.
    selector.showPopup();
    QTest::mousePress(tree, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(tree->isVisible());
    EXPECT_EQ(selected.count(), 1);
}

TEST(SelectorCtrlTest, EditsOfAnyModelReachTheSelector)
{
    Fixture f;
    SelectorCtrl selector(&f.storage, nullptr, fullCatalogue());
    QSignalSpy modified(&selector, &SelectorCtrl::templateModified);
    selector.selectTemplate(Mbr);
    // Entry 20 is kOrder[19], type 22, as entry 0 is None.
    Model* other = selector.templates().at(20).model; // not the current one
    other->setOffset(512, true);
    const QModelIndex signature = other->index(0, Model::ValueColumn);
    ASSERT_TRUE(other->setData(signature, QByteArray("ABCD")));
    ASSERT_EQ(modified.count(), 1);
    // The signal carries a list that starts with the offset of the change. It is 512, the place in
    // the storage, because the model was moved there before the edit.
    EXPECT_EQ(modified.at(0).at(0).toList().at(0).toULongLong(), 512u);
}
