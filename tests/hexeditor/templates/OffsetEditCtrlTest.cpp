// Template positions typed as sector:offset, in both number bases.

#include "../MemoryTarget.h"
#include "Storage.h"
#include "templates/OffsetEditCtrl.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using HexEditor::OffsetEditCtrl;

namespace {

struct Disk {
    Disk(quint64 sectors, quint32 sectorSize) : target(sectors, sectorSize), storage(&target) {}
    MemoryTarget target;
    HexEditor::Storage storage;
};

// Types the text over the old one and finishes with Enter.
void typeOver(OffsetEditCtrl& edit, const QString& text)
{
    edit.selectAll();
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
}

} // namespace

TEST(OffsetEditCtrl, TypedPositionsBecomeOffsetsOrZero)
{
    Disk disk(4096, 512); // 2 MiB
    OffsetEditCtrl edit(&disk.storage);
    ASSERT_TRUE(edit.hexMode());
    EXPECT_EQ(edit.text(), QStringLiteral("0:000"));
    QSignalSpy reported(&edit, &OffsetEditCtrl::offsetChanged);
    struct Case {
        const char* typed;
        quint64 offset;
        const char* shown;
    } cases[] = {
        {"2", 1024, "2:000"},        {"1:1FF", 1023, "1:1FF"}, {"1:200", 0, "0:000"},
        {"801:000", 1049088, "801:000"}, {"1000", 0, "0:000"},  {"FFF:1FF", 2097151, "FFF:1FF"},
        {"1:1FFF", 1023, "1:1FF"}, // the validator takes no fourth digit after the colon
    };
    for (const Case& row : cases) {
        reported.clear();
        typeOver(edit, QString::fromLatin1(row.typed));
        EXPECT_EQ(edit.text(), QString::fromLatin1(row.shown)) << row.typed;
        ASSERT_EQ(reported.size(), 1) << row.typed;
        EXPECT_EQ(reported.at(0).at(0).toULongLong(), row.offset) << row.typed;
    }
    // The mode changes the base and keeps the position, without a report.
    edit.setOffset(1049088);
    reported.clear();
    edit.setHexMode(false);
    EXPECT_EQ(edit.text(), QStringLiteral("2049:000"));
    EXPECT_EQ(edit.offset(), 1049088u);
    EXPECT_TRUE(reported.isEmpty());
    // Past the end reads back as 0.
    edit.setOffset(2 << 20);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.at(0).at(0).toULongLong(), 0u);
}

TEST(OffsetEditCtrl, DecimalFourKibibyteSectorsAndNoStorage)
{
    Disk disk(16, 4096);
    OffsetEditCtrl edit(&disk.storage);
    edit.setHexMode(false);
    edit.setOffset(4097);
    EXPECT_EQ(edit.text(), QStringLiteral("1:0001"));
    EXPECT_EQ(edit.offset(), 4097u);

    OffsetEditCtrl none(nullptr);
    QSignalSpy reported(&none, &OffsetEditCtrl::offsetChanged);
    none.setOffset(5);
    none.setHexMode(false);
    EXPECT_FALSE(none.isEnabled());
    EXPECT_TRUE(none.text().isEmpty());
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(none.offset(), 0u);
}
