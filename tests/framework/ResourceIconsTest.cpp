/*
 * Checks the compiled-in icons and the combo boxes filled from drive letters, cluster sizes and
 * file systems. Icons are asked for by kind number, while the image files are also read directly
 * by resource path, so a missing size shows up by its path. The combo tests fill a box, read back
 * its texts and the number stored with each entry, then fill it again to see what becomes of the
 * selection. Drive letters come from a fake platform held by the running test application, which
 * therefore has to exist first, and a test that changes them must put them back.
 */
#include "FrameworkTestApplication.h"
#include "ResourceIcons.h"
#include "SelectionLists.h"
#include "XmlWriter.h"

#include "Kernel/FileSystemRecognition.h"

#include <QBuffer>
#include <QComboBox>
#include <QImageReader>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// The reference leads to the one object shared by all tests in the process, so a change lasts
// until it is undone.
Platform::FakeDriveLetters& letters()
{
    return FrameworkTestApplication::instance()->platform().driveLetters;
}

QStringList itemTexts(const QComboBox& combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

TEST(ResourceIcons, KindsOutsideTheTableGiveTheEmptyIcon)
{
    EXPECT_TRUE(resourceIcon(0).isNull());
    // Kind 19 lies between the filled kinds 18 and 26: the numbers have gaps, so a check against
    // the highest kind would not be enough.
    EXPECT_TRUE(resourceIcon(19).isNull());
    EXPECT_TRUE(resourceIcon(1000).isNull());
    for (quint32 kind : {1u, 6u, 18u, 26u, 41u, 53u})
        EXPECT_FALSE(resourceIcon(kind).isNull()) << kind;
}

TEST(ResourceIcons, IconsCarryTheirLargerAndSelectedImages)
{
    const QIcon ssd = resourceIcon(18);
    const QList<QSize> sizes = ssd.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(48, 48)));
    const QIcon folder = resourceIcon(1);
    // Qt can derive a selected look from the normal image, so different pixels alone would prove
    // little. The list of sizes names only images registered for the selected mode.
    EXPECT_FALSE(folder.availableSizes(QIcon::Selected).isEmpty());
    EXPECT_NE(folder.pixmap(16, QIcon::Selected).toImage(), folder.pixmap(16, QIcon::Normal).toImage());
}

TEST(ResourceIcons, EveryNamedImageIsCompiledInAtItsSize)
{
    resourceIcon(0);
    const char* const names[] = {
        "disk/device", "disk/drive", "disk/drive_warning", "disk/error", "disk/warning", "disk/floppy", "disk/cd_dvd",
        "disk/removable", "disk/virtual", "disk/image", "disk/array", "disk/windows", "disk/ssd", "disk/view",
        "part/default", "part/deleted", "part/virt", "part/unalloc", "part/warning", "part/create",
        "process/default", "process/ok", "process/run", "process/pause", "process/stop", "process/warning",
        "process/error", "processes/default", "tools/log", "tools/about", "tools/check_updates", "ball/gray",
        "ball/green", "ball/red", "ball/yellow", "network/server/online", "network/server/offline", "sign/ok",
        "sign/yield", "sign/error", "sign/warning", "sign/stop", "sign/check", "sign/forbidden", "sign/error_pref",
        "app/pref", "data/add", "windows/default", "windows/info", "windows/windows", "docs/file", "docs/file_sys",
        "explorer/folder/closed", "explorer/folder/open", "explorer/folder/blue", "explorer/folder/blue_closed",
        "explorer/folder/cubes", "explorer/folder/data", "explorer/folder/clock", "explorer/folder/document",
    };
    for (const char* name : names) {
        const QString base = QLatin1String(name);
        const int slash = base.indexOf(QLatin1Char('/'));
        for (int size : {16, 32, 48}) {
            // The size goes in after the first folder, and 16 has no folder of its own:
            // network/server/online is :/network/server/online at 16 and
            // :/network/32/server/online at 32.
            const QString path = size == 16 ? QStringLiteral(":/") + base
                                            : QStringLiteral(":/%1/%2/%3").arg(base.left(slash)).arg(size).arg(base.mid(slash + 1));
            // The paths have no extension, so the reader recognises the format from the content. A
            // missing file gives a null image of size 0 x 0 and fails the comparison.
            const QImage image = QImageReader(path).read();
            EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
        }
    }
    for (const char* path : {":/ico", ":/24/ico", ":/32/ico", ":/48/ico", ":/splash/default", ":/lead"})
        EXPECT_FALSE(QImageReader(QLatin1String(path)).read().isNull()) << path;
}

TEST(SelectionLists, DriveLettersListTheCurrentOneFirstThenTheFreeOnes)
{
    // Bit n stands for the letter n places after A, and a set bit means the letter is taken.
    letters().mask = (1u << 2) | (1u << 3) | (1u << 4); // C, D, E
    // The guard clears the shared mask however the test is left.
    auto restore = qScopeGuard([] { letters().mask = 0; });
    QComboBox combo;
    // 3 is D, counted from A as 0. It is taken, yet listed first because it is the current letter.
    fillDriveLetterCombo(&combo, 3);
    QStringList expected{QStringLiteral("D:")};
    // The free letters start at F although the bits of A and B are clear, so those two are not
    // offered.
    for (char c = 'F'; c <= 'Z'; ++c)
        expected << QStringLiteral("%1:").arg(QLatin1Char(c));
    EXPECT_EQ(itemTexts(combo), expected);
    EXPECT_EQ(combo.currentIndex(), 0);
    // Each entry stores the letter's number, not its position: F is 5.
    EXPECT_EQ(combo.itemData(1).toInt(), 5);

    // Both 0 and 255 mean no current letter, so 0 does not add A. The 21 entries are F to Z, which
    // also shows that the earlier list was cleared.
    for (int none : {0, 255}) {
        fillDriveLetterCombo(&combo, none);
        EXPECT_EQ(combo.itemText(0), QStringLiteral("F:"));
        EXPECT_EQ(combo.count(), 21);
    }
    // A free current letter is listed once.
    fillDriveLetterCombo(&combo, 7);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("H:"));
    EXPECT_EQ(combo.count(), 21);
    fillDriveLetterCombo(nullptr, 3);
}

TEST(SelectionLists, ClusterSizesFollowTheAllowedPowersAndKeepTheSelection)
{
    // The ext family allows clusters of 1 to 8 sectors on any volume.
    const int kind = 16;
    const quint64 sectors = 2048000;
    // Bits 0 to 3 allow 512 shifted left by 0 to 3, that is 512, 1024, 2048 and 4096 bytes. The
    // texts below depend on this, so the test stops here if it differs.
    ASSERT_EQ(GetValidClusterSizes(kind, 512, sectors), 0xFu);
    QComboBox combo;
    fillClusterSizeCombo(&combo, kind, 512, sectors);
    EXPECT_EQ(itemTexts(combo), QStringList({"Default", "512", "1024", "2048", "4096"}));
    // The entry for the default stores 255, which cannot be mistaken for a power of two in the
    // list.
    EXPECT_EQ(combo.itemData(0).toInt(), 255);
    EXPECT_EQ(combo.currentIndex(), 0);
    // Entry 3 is 2048 and stores the power 2, as 512 << 2 = 2048. The second fill has to find it
    // again instead of going back to Default.
    combo.setCurrentIndex(3);
    fillClusterSizeCombo(&combo, kind, 512, sectors);
    EXPECT_EQ(combo.currentText(), QStringLiteral("2048"));
    EXPECT_EQ(combo.currentData().toInt(), 2);

    // Sizes above 32 sectors are written as sizes.
    for (int k = 7; k <= 12; ++k) {
        const quint32 allowed = GetValidClusterSizes(k, 4096, 200000000ull);
        fillClusterSizeCombo(&combo, k, 4096, 200000000ull);
        // One entry for each allowed bit plus Default. A kind that allows no size leaves the box
        // empty, without even Default.
        EXPECT_EQ(combo.count(), allowed ? qPopulationCount(allowed) + 1 : 0) << k;
        for (int i = 1; i < combo.count(); ++i) {
            const int power = combo.itemData(i).toInt();
            // Power 5 is 32 sectors, here 4096 << 5 = 131072, still written in plain bytes. Above
            // that only the first character is checked, so that no size is shown as 0 of a larger
            // unit.
            if (power <= 5)
                EXPECT_EQ(combo.itemText(i), QString::number(4096ull << power));
            else
                EXPECT_FALSE(combo.itemText(i).at(0) == QLatin1Char('0'));
        }
    }
}

TEST(SelectionLists, FileSystemsAreKindsSevenToTwelveOnly)
{
    QComboBox combo;
    fillFileSystemCombo(&combo, 512, 20480000ull);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(combo.count(), 0);
    for (int i = 0; i < combo.count(); ++i) {
        const int kind = combo.itemData(i).toInt();
        EXPECT_GE(kind, 7);
        EXPECT_LE(kind, 12);
        EXPECT_NE(GetValidClusterSizes(kind, 512, 20480000ull), 0u);
    }
    // The last entry is chosen so that, with more than one entry, a refill that falls back to the
    // first is noticed.
    combo.setCurrentIndex(combo.count() - 1);
    const QVariant chosen = combo.currentData();
    fillFileSystemCombo(&combo, 512, 20480000ull);
    EXPECT_EQ(combo.currentData(), chosen);
}

TEST(XmlWriter, WritesTitledEntriesAndCarriesTheRenderWord)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        XmlWriter writer(&buffer, 0xC077);
        EXPECT_TRUE(writer.testAny(0x4000));
        // The low byte 0x77 has bit 3 clear, so 0x0008 finds nothing in the word.
        EXPECT_FALSE(writer.testAny(0x0008));
        writer.writeStartElement(QStringLiteral("report"));
        // The first text of the pair becomes the title attribute and the second the element's
        // content.
        writer.writeTitled(QStringLiteral("model"), {QStringLiteral("Model"), QStringLiteral("Disk <A> & B")});
        writer.writeEndElement();
    }
    // The writer is gone by now and must not have closed a device it was only lent.
    EXPECT_TRUE(buffer.isOpen());
    EXPECT_EQ(buffer.data(), QByteArray("<report><model title=\"Model\">Disk &lt;A&gt; &amp; B</model></report>"));
}

}
