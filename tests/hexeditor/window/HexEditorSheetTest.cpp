// The hex editor's settings page against the settings document.

#include "window/HexEditorSheet.h"

#include "SettingsXml.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>

namespace {

// Runs the settings page against the one SettingsXml document of the process. load() carries
// values from the viewport and font elements into the widgets, save() carries them back, and
// resetDefaults() touches the widgets only. Because the document is shared, the fixture clears the
// views branch before and after each of its tests.
SettingsXmlElement editorSettings()
{
    return SettingsXml::instance()->root().childByPath(QStringLiteral("views/view-hexeditor/hex-editor"));
}

struct SheetFixture : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no body runs without a
        // document.
        ASSERT_NE(SettingsXml::instance(), nullptr);
        SettingsXml::instance()->root().removeChildren(QStringLiteral("views"));
    }
    void TearDown() override { SettingsXml::instance()->root().removeChildren(QStringLiteral("views")); }
};

TEST_F(SheetFixture, LoadingAnEmptyDocumentMakesTheElementsAndShowsTheDefaults)
{
    HexEditorSheet sheet(0);
    sheet.load();
    // Only hasChild() is asked below: child() on an emptied document yields an element that can be
    // written, so it could not prove that load() made them.
    const SettingsXmlElement editor = editorSettings();
    EXPECT_TRUE(editor.hasChild(QStringLiteral("font")));
    EXPECT_TRUE(editor.hasChild(QStringLiteral("viewport")));
    EXPECT_FALSE(sheet.chkHexUseHexOffset->isChecked());
    EXPECT_TRUE(sheet.chkHexShowASCII->isChecked());
    EXPECT_FALSE(sheet.chkHexShowUnicode->isChecked());
    EXPECT_EQ(sheet.cboBytesPerLine->currentData().toInt(), 16);
    EXPECT_EQ(sheet.cboHexFontSize->currentData().toInt(), 11);
    EXPECT_EQ(sheet.txtHexScrollLines->text(), QStringLiteral("3"));
    EXPECT_EQ(sheet.txtHexScrollPages->text(), QStringLiteral("1"));
    // If the machine has no fixed-pitch family the list is empty and the loop checks nothing.
    for (int i = 0; i < sheet.cboHexFontFamilies->count(); ++i)
        EXPECT_TRUE(QFontDatabase().isFixedPitch(sheet.cboHexFontFamilies->itemText(i)));
}

TEST_F(SheetFixture, SavesWhatItShowsAndKeepsTheEditorsOwnColumnBits)
{
    const SettingsXmlElement view = editorSettings().child(QStringLiteral("viewport"));
    // All eight bits are set, so a bit that save() clears by mistake shows in the result: 255 - 2
    // = 253.
    view.writeAttribute(QStringLiteral("columns"), 255);
    view.writeAttribute(QStringLiteral("bytes"), 24);
    view.writeAttribute(QStringLiteral("hex-offset"), true);
    // 12 differs from the default of 11, so a load that ignored the element would be noticed.
    editorSettings().child(QStringLiteral("font")).writeAttribute(QStringLiteral("size"), 12);

    HexEditorSheet sheet(0);
    sheet.load();
    EXPECT_TRUE(sheet.chkHexUseHexOffset->isChecked());
    EXPECT_EQ(sheet.cboBytesPerLine->currentData().toInt(), 8) << "a width no entry carries selects the first";
    EXPECT_EQ(sheet.cboHexFontSize->currentData().toInt(), 12);
    sheet.chkHexShowASCII->setChecked(false);
    sheet.chkHexShowUnicode->setChecked(true);
    sheet.txtHexScrollLines->setText(QStringLiteral("7"));
    sheet.txtHexScrollPages->setText(QString());
    sheet.save();

    // Only the text column's bit (0x2) goes: the hex column's bit 0x1 stays.
    EXPECT_EQ(view.readUInt8({QStringLiteral("columns"), 0}), 253);
    // The stored 24 is lost although nobody touched the width, because save() writes the entry
    // that is shown.
    EXPECT_EQ(view.readUInt8({QStringLiteral("bytes"), 0}), 8);
    EXPECT_EQ(view.readUInt16({QStringLiteral("wheel"), 0}), 7);
    // The fallback of 9 tells a written 0 from a missing attribute, which would read as 9.
    EXPECT_EQ(view.readUInt16({QStringLiteral("page"), 9}), 0) << "an empty edit is saved as 0";
    EXPECT_TRUE(view.readBool({QStringLiteral("hex-offset"), false}));
    EXPECT_EQ(editorSettings().child(QStringLiteral("font")).readUInt16({QStringLiteral("size"), 0}), 12);

    // The second sheet knows only the document, so what it shows must have been stored.
    HexEditorSheet again(0);
    again.load();
    EXPECT_FALSE(again.chkHexShowASCII->isChecked());
    EXPECT_TRUE(again.chkHexShowUnicode->isChecked());
    EXPECT_EQ(again.txtHexScrollLines->text(), QStringLiteral("7"));
    EXPECT_EQ(again.cboHexFontFamilies->currentText(), sheet.cboHexFontFamilies->currentText());

    again.resetDefaults();
    EXPECT_TRUE(again.chkHexShowASCII->isChecked());
    EXPECT_FALSE(again.chkHexUseHexOffset->isChecked());
    EXPECT_EQ(again.txtHexScrollLines->text(), QStringLiteral("3"));
    EXPECT_EQ(view.readUInt16({QStringLiteral("wheel"), 0}), 7) << "a reset leaves the settings alone";
}

TEST(HexEditorSheet, Identity)
{
    HexEditorSheet sheet(0);
    EXPECT_EQ(sheet.key(), QStringLiteral("hex-editor"));
    EXPECT_EQ(sheet.title(), QStringLiteral("Ondrel"));
    EXPECT_EQ(sheet.helpKey(), QStringLiteral("disk-viewer-options"));
    EXPECT_EQ(sheet.description(),
              QStringLiteral("Ondrel allows to inspect low-level disk's sectors and file system structures"));
    // Three characters keep a typed number at 999 or below, well within the 16 bits it is read
    // back with.
    EXPECT_EQ(sheet.txtHexScrollLines->maxLength(), 3);
    EXPECT_FALSE(sheet.icon().pixmap(32, 32).isNull()) << "the page's 32-pixel icon is in the resources";
}

}
