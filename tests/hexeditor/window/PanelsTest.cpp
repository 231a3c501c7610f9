// The data inspector, bookmarks and cluster chains panels driven the way the
// window wires them to an editor control over an in-memory storage.

#include "../KernelFakes.h"
#include "../editor/EditorTestSupport.h"

#include "ClusterChainsModel.h"
#include "window/BookmarksView.h"
#include "window/ClusterChainsView.h"
#include "window/DataValuesView.h"

#include "SettingsXml.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTreeView>

using namespace HexEditor;
using EditorTests::Editor;

namespace {

// Drives three panels through the signals that join them to their surroundings. For the inspector
// and the bookmarks, caret and state changes flow from a real editor to the panel, and the panel's
// own signals flow back to the editor, so the tests also watch for echoes. The cluster chains
// panel has no editor here; a spy records the offsets it asks for. The first two panels store
// their choices in the shared settings document, so their fixtures clear that branch on the way in
// and out.
SettingsXmlElement inspectorElement()
{
    return SettingsXml::instance()->root().childByPath(QStringLiteral("views/view-hex-inspector"));
}

// Gives the first column of the top-level rows in display order. Child rows are not visited, and a
// row without text adds an empty string.
QStringList names(const QTreeWidget* tree)
{
    QStringList list;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        list << tree->topLevelItem(row)->text(0);
    return list;
}

// An editor and an inspector wired both ways. The view is declared after the editor, so it is
// destroyed first and never outlives its signal source.
struct InspectorOnEditor {
    InspectorOnEditor()
    {
        // The members are already built when this body runs; the clearing has to come before
        // load(), which would otherwise pick up another test's choices.
        SettingsXml::instance()->root().removeChildren(QStringLiteral("views"));
        QObject::connect(&e.editor, &EditorCtrl::cursorMoved, &view, &DataInspectorView::onEditorCursorMoved);
        QObject::connect(&e.editor, &EditorCtrl::stateChanged, &view, &DataInspectorView::onEditorStateChanged);
        // This closes a loop: the editor answers setBigEndian() with stateChanged, which arrives
        // at the panel again. The panel must take that without sending bigEndianChanged once more.
        QObject::connect(&view, &DataInspectorView::bigEndianChanged, &e.editor, &EditorCtrl::setBigEndian);
        view.load();
    }
    ~InspectorOnEditor() { SettingsXml::instance()->root().removeChildren(QStringLiteral("views")); }
    Editor e;
    DataInspectorView view;
};

}

TEST(DataInspectorPanel, FollowsTheCaretAndListsServiceFieldsFirst)
{
    InspectorOnEditor t;
    // The bytes are in place before the caret moves, since the move is what makes the panel show
    // them.
    t.e.storage.write(0x1234, QByteArray::fromHex("3412000000000000"), true);
    t.e.editor.onGoToOffset(0x1234);
    QLocale locale;
    // 0x1234 is 4660, and 4660 / 512 is 9 with a remainder, hence sector 9. The grouping follows
    // the default locale, so the expected text is built with the same locale.
    EXPECT_EQ(t.view.fieldValue(Inspector::Sector).text, QStringLiteral("%1 (0x9)").arg(locale.toString(9)));
    EXPECT_EQ(t.view.fieldValue(Inspector::Offset).text,
              QStringLiteral("%1 (0x1234)").arg(locale.toString(0x1234)));
    EXPECT_EQ(names(t.view.tree()),
              (QStringList{"ANSI character", "Unicode character", "Binary", "8 bit integer signed",
                           "16 bit integer signed", "32 bit integer signed", "64 bit integer signed", "UNIX time"}));

    t.view.serviceAction()->trigger();
    const QStringList listed = names(t.view.tree());
    ASSERT_GE(listed.size(), 4);
    // The fourth, empty name is a row that parts the service fields from the value fields.
    EXPECT_EQ(listed.mid(0, 4), (QStringList{"Raw (HEX) value", "Sector", "Offset", QString()}));
    const QString all = t.view.copyAllText();
    EXPECT_TRUE(all.startsWith(QStringLiteral("Interpreting data: 34 12 00 00 00 00 00 00\nReading from sector: ")))
        << all.toStdString();
    // The raw bytes already stand in the heading, so they get no dotted line of their own.
    EXPECT_FALSE(all.contains(QStringLiteral("Raw (HEX) value.")));
    // Names are filled up with dots to line up the values: this one has 21 characters and at least
    // nine dots, 30 in all.
    EXPECT_TRUE(all.contains(QStringLiteral("16 bit integer signed.........")));

    // Big endian from the panel reaches the editor; the editor's own change comes back without an echo.
    QSignalSpy sent(&t.view, &DataInspectorView::bigEndianChanged);
    t.view.bigEndianAction()->trigger();
    EXPECT_EQ(sent.count(), 1);
    EXPECT_TRUE(t.e.editor.bigEndian);
    // The heading keeps the bytes in storage order; only its suffix tells that the values are read
    // as big endian.
    EXPECT_TRUE(t.view.copyAllText().startsWith(QStringLiteral("Interpreting data: 34 12 00 00 00 00 00 00 as Big Endian\n")));
    // This time the change starts in the editor. The panel's action must follow, while the count
    // stays at 1.
    t.e.editor.setBigEndian(false);
    EXPECT_EQ(sent.count(), 1);
    EXPECT_FALSE(t.view.bigEndianAction()->isChecked());
    EXPECT_FALSE(t.view.bigEndian());
}

TEST(DataInspectorPanel, AnEmptyFieldSetCopiesOnlyTheHeadings)
{
    InspectorOnEditor t;
    for (const Inspector::FieldInfo& info : Inspector::fieldTable())
        if (QAction* entry = t.view.fieldAction(info.id))
            entry->setChecked(false);
    EXPECT_EQ(t.view.fields(), 0u);
    EXPECT_EQ(t.view.tree()->topLevelItemCount(), 0);
    t.view.useLocaleAction()->setChecked(false);
    t.view.formatAction(Inspector::Octal)->trigger();
    // The whole text is compared, down to the line feed that comes before the carriage return. The
    // heading still has its values although no field is listed. The three-argument arg() fills the
    // places in one pass, so a percent sign in a value would not be replaced again.
    EXPECT_EQ(t.view.copyAllText(), QStringLiteral("Interpreting data: %1\nReading from sector: %2, offset: %3\n\r"
                                                   "Octal format\n\r")
                                        .arg(t.view.fieldValue(Inspector::RawHex).text,
                                             t.view.fieldValue(Inspector::Sector).text,
                                             t.view.fieldValue(Inspector::Offset).text));
}

TEST(DataInspectorPanel, SettingsRoundTrip)
{
    {
        InspectorOnEditor t;
        t.view.fieldAction(Inspector::DosTime)->setChecked(true);
        t.view.fieldAction(Inspector::Binary)->setChecked(false);
        t.view.formatAction(Inspector::Hexadecimal)->trigger();
        t.view.formatAction(Inspector::Hexadecimal)->trigger();   // choosing it again keeps it
        t.view.useLocaleAction()->setChecked(false);
        const SettingsXmlElement stored = inspectorElement();
        // No save is called: each action writes its choice at once. The expected mask is the
        // default set with the DosTime bit added and the Binary bit taken out; the cast makes the
        // complement an unsigned 32-bit value.
        EXPECT_EQ(stored.readUInt({QStringLiteral("fields"), 0}), (Inspector::DefaultFields | Inspector::DosTime) & ~quint32(Inspector::Binary));
        // The format is stored as a number in text form. The empty fallback makes a missing
        // attribute fail the comparison.
        EXPECT_EQ(stored.readString({QStringLiteral("format"), QString()}), QStringLiteral("1"));
        EXPECT_EQ(stored.readString({QStringLiteral("use-locale"), QString()}), QStringLiteral("false"));
        EXPECT_TRUE(t.view.formatAction(Inspector::Hexadecimal)->isChecked());
        EXPECT_FALSE(t.view.formatAction(Inspector::Decimal)->isChecked());

        // This view is joined to no editor and learns its state from the settings alone. The first
        // fixture must still be alive here, because its destructor removes the stored branch.
        DataInspectorView again;
        again.load();
        EXPECT_EQ(again.fields(), t.view.fields());
        EXPECT_EQ(again.format(), Inspector::Hexadecimal);
        EXPECT_FALSE(again.useLocale());
        EXPECT_TRUE(again.fieldAction(Inspector::DosTime)->isChecked());
        EXPECT_FALSE(again.fieldAction(Inspector::Binary)->isChecked());
        EXPECT_TRUE(again.formatAction(Inspector::Hexadecimal)->isChecked());
        EXPECT_FALSE(again.serviceAction()->isChecked());
    }
}

// --- Bookmarks -----------------------------------------------------------

namespace {

// An editor and a bookmarks panel over the editor's own model, so a bookmark set through either
// one shows in both. The view is declared last and therefore goes before the editor whose model it
// uses.
struct BookmarksOnEditor {
    BookmarksOnEditor()
    {
        SettingsXml::instance()->root().removeChildren(QStringLiteral("bookmarks"));
        view = std::make_unique<BookmarksView>(e.editor.bookmarksModel(), QString());
        QObject::connect(&e.editor, &EditorCtrl::stateChanged, view.get(), &BookmarksView::onEditorStateChanged);
        QObject::connect(&e.editor, &EditorCtrl::cursorMoved, view.get(), &BookmarksView::onEditorCursorMoved);
        // Choosing a bookmark moves the caret, and the cursorMoved that follows lets the panel
        // mark the row where the caret landed.
        QObject::connect(view.get(), &BookmarksView::bookmarkSelected, &e.editor, &EditorCtrl::onBookmarkSelected);
    }
    ~BookmarksOnEditor() { SettingsXml::instance()->root().removeChildren(QStringLiteral("bookmarks")); }
    // Reads the enabled flags of the first bookmark group straight from the settings, past the
    // model, so a change that was never stored is noticed. With no group, value(0) yields a
    // default element instead of reading out of range.
    QStringList storedEnabled() const
    {
        QStringList list;
        const SettingsXmlElement group = SettingsXml::instance()->root().child(QStringLiteral("bookmarks")).children().value(0);
        for (const SettingsXmlElement& item : group.children())
            list << item.readString({QStringLiteral("enabled"), QString()});
        return list;
    }
    Editor e;
    std::unique_ptr<BookmarksView> view;
};

}

TEST(BookmarksPanel, TogglesAtTheCaretAndWalksTheEditorThere)
{
    BookmarksOnEditor t;
    BookmarksModel* model = t.e.editor.bookmarksModel();
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(t.view->toggleAction()->isEnabled()) << "no caret yet";
    // The offsets are added out of order, but the model sorts them: 0x40 is row 0, 0x200 row 1 and
    // 0x400 row 2.
    for (quint64 offset : {0x200, 0x40, 0x400}) {
        t.e.editor.onGoToOffset(offset);
        t.view->toggleAction()->trigger();
    }
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->currentRow(), 2) << "the new bookmark";
    t.e.editor.onGoToOffset(0x200);
    EXPECT_EQ(t.view->list()->currentIndex().row(), 1) << "the caret stands on a bookmark";

    t.e.editor.onGoToOffset(0x100);
    EXPECT_FALSE(t.view->list()->currentIndex().isValid());
    // With no current row the search starts from the caret: the first bookmark past 0x100 is
    // 0x200, while a walk from the top of the list would give 0x40.
    t.view->nextAction()->trigger();
    EXPECT_EQ(t.e.editor.caret.offset(), 0x200u);
    t.view->previousAction()->trigger();   // from the current row, 0x200
    EXPECT_EQ(t.e.editor.caret.offset(), 0x40u);

    // The editor's own F6 commands use the same list.
    t.e.editor.action(EditorAction::NextBookmark)->trigger();
    EXPECT_EQ(t.e.editor.caret.offset(), 0x200u);

    // A disabled bookmark never moves the caret.
    model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    // Row 0 is 0x40, so a caret still at 0x200 shows that the activation was ignored.
    t.view->onActivated(model->index(0, 0));
    EXPECT_EQ(t.e.editor.caret.offset(), 0x200u);
    // The state change reaches the model's text too: 0x400 is shown as eight hexadecimal digits.
    t.e.editor.setHexOffsets(true);
    EXPECT_EQ(model->data(model->index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("00000400"));
}

TEST(BookmarksPanel, DisableAllThenEnableAllRestoresEveryCheckAndStoresIt)
{
    BookmarksOnEditor t;
    BookmarksModel* model = t.e.editor.bookmarksModel();
    for (quint64 offset : {1, 2, 3})
        model->toggleBookmark(offset);
    // One bookmark is off beforehand, yet the action still offers to disable, as others are
    // enabled.
    model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    QAction* all = t.view->enableAllAction();
    EXPECT_EQ(all->text(), QStringLiteral("Disable All Bookmarks"));
    all->trigger();
    EXPECT_EQ(all->text(), QStringLiteral("Enable All Bookmarks"));
    EXPECT_EQ(all->toolTip(), QStringLiteral("Enable all bookmarks"));
    EXPECT_EQ(t.storedEnabled(), (QStringList{"false", "false", "false"}));
    // Enabling all also turns on row 1, which was off before the first trigger: the earlier mix is
    // not remembered.
    all->trigger();
    EXPECT_EQ(all->text(), QStringLiteral("Disable All Bookmarks"));
    EXPECT_EQ(t.storedEnabled(), (QStringList{"true", "true", "true"}));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model->data(model->index(row, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

    // Deleting works on the current row, so one has to be chosen first.
    t.view->list()->setCurrentIndex(model->index(1, 0));
    ASSERT_TRUE(t.view->deleteAction()->isEnabled());
    t.view->deleteAction()->trigger();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(t.storedEnabled().size(), 2);
}

// --- Cluster chains ------------------------------------------------------

namespace {

// A file of four runs on a fake FAT32 volume with 4096-byte clusters. Counted in file clusters,
// the runs cover 0-7, 8-11 (the hole), 12-13 and 14. The objects are held by raw pointers to one
// another, so the members stand in the order they are built and are destroyed in reverse.
struct ChainsOnFile {
    ChainsOnFile()
    {
        volume = std::make_unique<HexFakes::FakeVolume>(disk.device, 2048, 4096, FsFat32, 3,
                                                        QVector<VolumeFakes::Row>{row});
        // The entry points into the volume's own copy of the row, so that vector must not be
        // resized while the entry is in use.
        entry = std::make_unique<HexFakes::FakeEntry>(volume.get(), &volume->rows[0], QByteArray());
        storage = std::make_unique<StorageFile>(entry.get());
        storage->setViewMode(FileViewPartition);
        model = std::make_unique<ClusterChainsModel>(storage.get(), QFont());
        view = std::make_unique<ClusterChainsView>(model.get());
    }
    VolumeFakes::Disk disk{8192};
    // A run, a hole, two runs.
    VolumeFakes::Row row{QStringLiteral("a.bin"), 0, 0, {{100, 8}, {quint64(-1), 4}, {300, 2}, {400, 1}}};
    std::unique_ptr<HexFakes::FakeVolume> volume;
    std::unique_ptr<HexFakes::FakeEntry> entry;
    std::unique_ptr<StorageFile> storage;
    std::unique_ptr<ClusterChainsModel> model;
    std::unique_ptr<ClusterChainsView> view;
};

}

TEST(ClusterChainsPanel, StepsOverSparseRunsAndFollowsTheViewMode)
{
    ChainsOnFile t;
    QSignalSpy chosen(t.view.get(), &ClusterChainsView::clusterSelected);
    EXPECT_EQ(t.view->list()->currentIndex().row(), 0);
    EXPECT_FALSE(t.view->previousAction()->isEnabled()) << "row 0 has no row above";
    EXPECT_TRUE(t.view->nextAction()->isEnabled());

    t.view->nextAction()->trigger();
    ASSERT_EQ(chosen.count(), 1) << "the sparse row is skipped";
    // The run starts at cluster 300; with 8 sectors of 512 bytes per cluster that is sector 2400.
    EXPECT_EQ(chosen.takeFirst().at(0).toULongLong(), 512u * 2400);
    EXPECT_EQ(t.view->list()->currentIndex().row(), 2);
    t.view->nextAction()->trigger();
    EXPECT_EQ(t.view->list()->currentIndex().row(), 3);
    EXPECT_FALSE(t.view->nextAction()->isEnabled()) << "the last row has no row below";
    // Drops the signal from the second step, so the counts below belong to the mode change alone.
    chosen.clear();

    // In file mode the sparse row has a place, and the current row is gone to again.
    t.storage->setViewMode(FileViewFile);
    // The storage is switched before the panel is told, as the same row now stands for a different
    // offset.
    t.view->onFileViewModeChanged(FileViewFile);
    ASSERT_EQ(chosen.count(), 1);
    // Row 3 follows 8 + 4 + 2 = 14 clusters of the file, with the hole counted.
    EXPECT_EQ(chosen.takeFirst().at(0).toULongLong(), 4096u * 14);
    // Making a row current is enough to send the signal; no activation is needed. The hole follows
    // the first 8 clusters.
    t.view->list()->setCurrentIndex(t.model->index(1, 0));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toULongLong(), 4096u * 8);

    // A sparse row chosen in partition mode goes nowhere.
    t.storage->setViewMode(FileViewPartition);
    t.view->onFileViewModeChanged(FileViewPartition);
    t.view->onActivated(t.model->index(1, 0));
    t.view->goToCurrent();
    // The zero covers three calls: the mode change with the sparse row current, the activation and
    // goToCurrent().
    EXPECT_EQ(chosen.count(), 0);
}
