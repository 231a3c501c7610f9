// Bookmarks of one storage: toggling, walking, removing, their texts, and the
// settings document, where each storage keeps its own marks and two editors of
// one storage keep each other's.

#include "BookmarksModel.h"
#include "KernelFakes.h"
#include "StorageKinds.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>

using HexEditor::BookmarksModel;
using namespace HexFakes;

namespace {

// A sparse image file of the size, opened as a disk.
struct SparseDisk {
    explicit SparseDisk(const QTemporaryDir& dir, const QString& name, qint64 size)
        : path(dir.filePath(name))
    {
        // resize() sets the length without writing any content. The file is closed again before
        // ImageDisk opens the same path.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.resize(size);
        file.close();
        disk = std::make_unique<ImageDisk>(path);
        // storage stays null when the image could not be opened; the tests assert it before they
        // use it.
        if (disk->device)
            storage = std::make_unique<HexEditor::StorageDevice>(disk->device);
    }
    QString path;
    std::unique_ptr<ImageDisk> disk;
    // Declared after disk and so destroyed before it, because it was made from the disk's device.
    std::unique_ptr<HexEditor::StorageDevice> storage;
};

class Bookmarks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(SettingsXml::instance(), nullptr);
        // The settings document is shared by the whole process, so marks left by another test
        // would be loaded here as well.
        SettingsXml::instance()->root().removeChildren(QStringLiteral("bookmarks"));
        first = std::make_unique<SparseDisk>(dir, QStringLiteral("a.img"), 1 << 20);
        second = std::make_unique<SparseDisk>(dir, QStringLiteral("b.img"), 1 << 20);
        ASSERT_TRUE(first->storage && second->storage);
    }
    void TearDown() override { SettingsXml::instance()->root().removeChildren(QStringLiteral("bookmarks")); }

    static SettingsXmlElement root() { return SettingsXml::instance()->root(); }

    // Declared first, so the directory is removed only after both disks inside it have been
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<SparseDisk> first;
    std::unique_ptr<SparseDisk> second;
};

// Writes each row as name@offset, with " off" added for a disabled mark, so one comparison covers
// order, names, offsets and check states.
QStringList rows(const BookmarksModel& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << QStringLiteral("%1@%2%3")
                    .arg(model.data(model.index(row, 0), Qt::DisplayRole).toString())
                    .arg(model.data(model.index(row, 0), Qt::UserRole).toLongLong())
                    .arg(model.data(model.index(row, 0), Qt::CheckStateRole).toInt() == Qt::Checked ? "" : " off");
    return list;
}

}

TEST_F(Bookmarks, ToggleNamesInOrderAndMovesTheCurrentOne)
{
    BookmarksModel model(first->storage.get());
    model.toggleBookmark(100);
    // Names count in the order of creation while rows are sorted by offset, so the second mark
    // becomes Bookmark2 in row 0. A new mark also becomes the current one, which is shown in bold.
    model.toggleBookmark(50);
    EXPECT_EQ(rows(model), (QStringList{"Bookmark2@50", "Bookmark1@100"}));
    EXPECT_EQ(model.currentBookmark().offset, 50);
    EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).isValid());
    // Toggling an offset that already has a mark removes it. The mark at 50 lies before it and is
    // not made current; the search does not wrap here, unlike in removeBookmark().
    model.toggleBookmark(100);
    EXPECT_EQ(rows(model), QStringList{"Bookmark2@50"});
    EXPECT_EQ(model.currentRow(), -1) << "no bookmark follows the removed one";
    // The largest unsigned value equals -1 when signed, the offset that stands for no bookmark, so
    // no mark may be added for it.
    model.toggleBookmark(quint64(-1));
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(Bookmarks, NextAndPreviousSkipDisabledOnesAndWrap)
{
    BookmarksModel model(first->storage.get());
    for (quint64 offset : {10, 20, 30})
        model.toggleBookmark(offset);
    model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    struct Step {
        bool next;
        quint64 from;
        qint64 to;
    };
    // With 10 disabled, next from 30 wraps past 10 to 20, and previous from 20 finds only 10
    // before it and wraps to 30. The start need not be a mark itself: previous from 25 gives 20.
    const Step disabledTen[] = {{true, 20, 30}, {true, 30, 20}, {false, 20, 30}, {false, 25, 20}};
    for (const Step& s : disabledTen) {
        EXPECT_EQ((s.next ? model.nextBookmark(s.from) : model.previousBookmark(s.from)).offset, s.to)
            << (s.next ? "next from " : "previous from ") << s.from;
        // Walking also moves the current bookmark to the one returned.
        EXPECT_EQ(model.currentBookmark().offset, s.to);
    }
    model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(model.previousBookmark(5).offset, 30);
    // The search is strict: the mark at the starting offset does not count, so 10 wraps to 30 just
    // as 5 does.
    EXPECT_EQ(model.previousBookmark(10).offset, 30);

    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
    // With every mark disabled the search must end after one round and return the placeholder,
    // offset -1 and name "Unknown".
    EXPECT_EQ(model.nextBookmark(0).offset, -1);
    EXPECT_EQ(model.previousBookmark(0).offset, -1);
    EXPECT_EQ(model.previousBookmark(0).name, QStringLiteral("Unknown"));
    EXPECT_EQ(model.selectBookmarkAt(20), -1) << "a disabled bookmark is not selected";
}

TEST_F(Bookmarks, RemoveMakesTheNextEnabledOneCurrent)
{
    BookmarksModel model(first->storage.get());
    for (quint64 offset : {10, 20, 30})
        model.toggleBookmark(offset);
    model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    model.removeBookmark(20);
    EXPECT_EQ(model.currentBookmark().offset, 10) << "30 is disabled: wraps to the first enabled";
    // No mark lies at 99, so nothing is removed.
    model.removeBookmark(99);
    EXPECT_EQ(model.rowCount(), 2);
    // Row -1 is accepted and gives the mark at 10, which is the current one; row 2 is one past the
    // end and gives the placeholder.
    EXPECT_EQ(model.bookmarkAt(-1).offset, 10);
    EXPECT_EQ(model.bookmarkAt(2).offset, -1);
}

TEST_F(Bookmarks, OffsetTextsUseTheDigitsOfTheStorageSize)
{
    // 2^30 is 1073741824, ten decimal digits, so 4096 is padded to ten places. In hexadecimal the
    // size is 40000000, and 1000 is padded to eight.
    SparseDisk large(dir, QStringLiteral("large.img"), qint64(1) << 30);
    ASSERT_TRUE(large.storage);
    BookmarksModel model(large.storage.get());
    model.toggleBookmark(4096);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("0000004096"));
    model.setHexOffsets(true);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("00001000"));
    BookmarksModel small(first->storage.get());
    small.toggleBookmark(4096);
    // The size 1048576 has only seven digits, yet the text is eight wide.
    EXPECT_EQ(small.data(small.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("00004096"));
}

TEST_F(Bookmarks, EachStorageKeepsItsOwnMarks)
{
    {
        // Both models are gone before the loading starts, so the marks can only come back through
        // the settings document. No save is called: toggling, renaming and disabling each have to
        // write by themselves.
        BookmarksModel a(first->storage.get());
        a.toggleBookmark(512);
        a.setData(a.index(0, 0), QStringLiteral("boot"), Qt::EditRole);
        BookmarksModel b(second->storage.get());
        b.toggleBookmark(1024);
        b.setData(b.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    }
    BookmarksModel a(first->storage.get());
    a.loadXml(root());
    EXPECT_EQ(rows(a), QStringList{"boot@512"});
    BookmarksModel b(second->storage.get());
    b.loadXml(root());
    EXPECT_EQ(rows(b), QStringList{"Bookmark1@1024 off"});
}

TEST_F(Bookmarks, TwoEditorsOfOneStorageKeepEachOthersAdditions)
{
    BookmarksModel one(first->storage.get());
    BookmarksModel other(first->storage.get());
    one.toggleBookmark(100);
    one.toggleBookmark(200);
    // This model has never loaded the marks of the other one, so its write must keep 100 and 200,
    // and its own numbering starts at Bookmark1 again. The removal of 200 below must in turn spare
    // 300.
    other.toggleBookmark(300);
    one.toggleBookmark(200);   // removed by the editor that made it
    BookmarksModel later(first->storage.get());
    later.loadXml(root());
    EXPECT_EQ(rows(later), (QStringList{"Bookmark1@100", "Bookmark1@300"}));
}

TEST_F(Bookmarks, LoadingAddsToTheModelAndTheLaterOfTwoOffsetsWins)
{
    BookmarksModel model(first->storage.get());
    const SettingsXmlElement group = root().child(QStringLiteral("bookmarks")).childByAttribute(
        QStringLiteral("storage"), QStringLiteral("id"), model.identity(), true);
    // A null text leaves the attribute out altogether, which tests the defaults used on loading.
    auto add = [&](const QString& name, const QString& offset, const QString& enabled) {
        const SettingsXmlElement item = group.appendChild(QStringLiteral("bookmark"));
        if (!name.isNull())
            item.writeAttribute(QStringLiteral("name"), name);
        if (!offset.isNull())
            item.writeAttribute(QStringLiteral("offset"), offset);
        if (!enabled.isNull())
            item.writeAttribute(QStringLiteral("enabled"), enabled);
    };
    add(QStringLiteral("first"), QStringLiteral("64"), QStringLiteral("true"));
    // Same offset as the entry before, so this one replaces it. "TRUE" in capitals does not count
    // as enabled, and the mark loads as off.
    add(QStringLiteral("second"), QStringLiteral("64"), QStringLiteral("TRUE"));
    // With no name, no readable offset and no enabled attribute, the entry still loads, as
    // "Bookmark" at 0 and enabled.
    add(QString(), QStringLiteral("not a number"), QString());
    model.toggleBookmark(7);
    model.loadXml(root());
    EXPECT_EQ(rows(model), (QStringList{"Bookmark@0", "Bookmark1@7", "second@64 off"}));

    // Saved back in offset order, with the marks read and made here.
    model.saveXml(root(), false);
    QStringList saved;
    // Reads back through the handle taken before the save. The duplicate at 64 is gone, and the
    // defaults are now written out as plain values.
    for (const SettingsXmlElement& item : group.children())
        saved << QStringLiteral("%1 %2 %3")
                     .arg(item.readString({QStringLiteral("name"), QString()}),
                          item.readString({QStringLiteral("offset"), QString()}),
                          item.readString({QStringLiteral("enabled"), QString()}));
    EXPECT_EQ(saved, (QStringList{"Bookmark 0 true", "Bookmark1 7 true", "second 64 false"}));
}
