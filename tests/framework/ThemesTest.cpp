/*
 * Applies themes from the built-in document and from a themes.xml written beside the program, and
 * checks the style sheets, colours and template pairs that come out. For the built-in themes
 * sheetsOf reads the resources directly, which gives the expected sheet text without a copy of it
 * here. The dark theme is the base: another theme's sheets and colours are laid over it, and what
 * that theme leaves out stays. Two of the file tests set a feature bit on the shared ComponentInfo
 * and clear it through a guard. The last test draws menus under each theme and compares pixels.
 */
#include "ComponentInfo.h"
#include "FrameworkTestApplication.h"
#include "Themes.h"

#include <QDir>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QMenu>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// A path that cannot be opened gives an empty text, which a comparison alone would not reveal.
QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The order counts: applied sheets are compared as one string, with styles before wizard.
QString sheetsOf(const QString& folder)
{
    return resourceText(QStringLiteral(":/theme/%1/styles").arg(folder))
        + resourceText(QStringLiteral(":/theme/%1/wizard").arg(folder));
}

QString programFile(const QString& name)
{
    return QDir(FrameworkTestApplication::instance()->programFolder()).filePath(name);
}

// Returns void because ASSERT_TRUE needs that; a failed open ends this function only, and the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A "themes.xml" beside the program, read only while the frame's feature word
// has its theme-file bit.
class ThemeFileTest : public ::testing::Test {
protected:
    // Writes one sheet that exists and names a second that does not. The first theme leaves gaps:
    // an empty warning, no highlight for the device and items without colours. The second has no
    // sheets and only three items, and the third has an empty name, which keeps it out of the
    // list.
    void SetUp() override
    {
        sheetA = programFile(QStringLiteral("a.qss"));
        writeFile(sheetA, "QLabel { color: red; }\n");
        writeFile(programFile(QStringLiteral("themes.xml")), QStringLiteral(R"(<themes><application>
  <theme name="Dark theme">
    <styles><stylesheet resource="%1"/><stylesheet resource="%2"/></styles>
    <palette red="#80FF0000" blue="#F00">
      <ui><shadow>#123456</shadow><log><critical>#111111</critical><warning></warning></log></ui>
      <device-control><device default="#010101" selected="#020202"/></device-control>
      <hex-view><template-palette>
        <item foreground="#000001" background="#000002"/><item foreground="#000003"/><item/><item/><item/>
        <item foreground="#000006" background="#000007"/><item/>
      </template-palette></hex-view>
    </palette>
  </theme>
  <theme name="Short">
    <styles/>
    <palette><hex-view><template-palette>
      <item foreground="#0000A1"/><item foreground="#0000A2"/><item foreground="#0000A3"/>
    </template-palette></hex-view></palette>
  </theme>
  <theme name=""/>
</application></themes>)")
                                                                      .arg(sheetA, programFile(QStringLiteral("missing.qss")))
                                                                      .toUtf8());
    }
    void TearDown() override
    {
        // The files lie in the program's folder and not in a temporary one, so without this they
        // would still be there for later tests.
        QFile::remove(programFile(QStringLiteral("themes.xml")));
        QFile::remove(sheetA);
    }
    QString sheetA;
};

TEST(Themes, BuiltInDocumentListsItsThemesInOrder)
{
    ThemePalette palette;
    EXPECT_EQ(palette.themeNames(),
              QStringList({QStringLiteral("None [Use OS default]"), QStringLiteral("Silver theme"),
                           QStringLiteral("Olive theme"), QStringLiteral("Blue theme"), QStringLiteral("Dark theme")}));
    EXPECT_TRUE(palette.findTheme(QStringLiteral("Olive theme")).isElement());
    EXPECT_TRUE(palette.findTheme(QStringLiteral("olive theme")).isNull());
}

TEST(Themes, UnknownNameAppliesTheDarkTheme)
{
    ThemePalette palette;
    palette.applyTheme(QStringLiteral("No such theme"));
    EXPECT_EQ(palette.themeName(), QStringLiteral("Dark theme"));
    // Rules out that the next comparison holds merely because both texts are empty.
    EXPECT_FALSE(sheetsOf(QStringLiteral("dark")).isEmpty());
    EXPECT_EQ(palette.styleSheet(), sheetsOf(QStringLiteral("dark")));
    EXPECT_EQ(qApp->styleSheet(), palette.styleSheet());
    EXPECT_EQ(palette.shadowColor(), QColor(QStringLiteral("#232837")));
    EXPECT_EQ(palette.color(QStringLiteral("node/default")), QColor(QStringLiteral("#D7DCEB")));
    EXPECT_EQ(palette.color(QStringLiteral("hex-view/elements/background")), QColor(QStringLiteral("#323746")));
    EXPECT_EQ(palette.color(QStringLiteral("hex-view/cursor/background")), QColor(QStringLiteral("#FFC814")));
}

TEST(Themes, SilverAddsItsSheetsAfterTheDarkOnesAndKeepsTheDarkPalette)
{
    ThemePalette palette;
    palette.applyTheme(QStringLiteral("Silver theme"));
    EXPECT_EQ(palette.themeName(), QStringLiteral("Silver theme"));
    // Order matters: in a Qt style sheet a later rule wins over an equally specific earlier one,
    // so the silver sheets can override the dark ones.
    EXPECT_EQ(palette.styleSheet(), sheetsOf(QStringLiteral("dark")) + sheetsOf(QStringLiteral("silver")));
    EXPECT_EQ(palette.shadowColor(), QColor(QStringLiteral("#232837")));
    EXPECT_EQ(palette.color(QStringLiteral("hex-view/elements/lines")), QColor(QStringLiteral("#4B5569")));
}

TEST(Themes, TheFirstThemeBringsItsLightPaletteOverTheDarkBase)
{
    ThemePalette palette;
    palette.applyTheme(QStringLiteral("None [Use OS default]"));
    EXPECT_EQ(palette.shadowColor(), QColor(QStringLiteral("#AAAAAA")));
    EXPECT_EQ(palette.color(QStringLiteral("node/default")), QColor(QStringLiteral("#000000")));
    EXPECT_EQ(palette.templatePalette().size(), 5);
}

TEST(Themes, StyleSheetsSelectTheClassesTheViewsSet)
{
    const QString sheet = sheetsOf(QStringLiteral("dark"));
    for (const char* cls : {"action-sequence", "checklist", "description", "device-view", "disk-list", "field",
                            "fixed", "header", "hint", "number", "pages", "pattern-editor", "pattern-preview", "popup",
                            "sheet", "sheet-header", "subtitle", "title", "version", "view-log", "view-main"})
        EXPECT_TRUE(sheet.contains(QStringLiteral("[cssClass=\"%1\"]").arg(QLatin1String(cls)))) << cls;
    // Every image a sheet names is compiled in.
    for (const char* folder : {"default", "silver", "olive", "blue", "dark"}) {
        const QString text = sheetsOf(folder);
        int at = 0;
        while ((at = text.indexOf(QStringLiteral("url("), at)) >= 0) {
            const int end = text.indexOf(QLatin1Char(')'), at);
            // Skips the four characters of "url(" and stops before the bracket: in "url(:/a.png)"
            // the bracket is at 11, so 11 - 0 - 4 = 7 characters are taken. A quoted path would
            // keep its quotes and not be found.
            const QString path = text.mid(at + 4, end - at - 4);
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            at = end;
        }
    }
}

TEST(Themes, DropShadowTakesTheShadowColourOfTheMoment)
{
    // createDropShadow takes no palette, so the theme is applied to the current one.
    ThemePalette& palette = ThemePalette::current();
    palette.applyTheme(QStringLiteral("Dark theme"));
    std::unique_ptr<QGraphicsDropShadowEffect> shadow(createDropShadow(0, 4, 6));
    EXPECT_EQ(shadow->offset(), QPointF(0, 4));
    EXPECT_EQ(shadow->blurRadius(), 6);
    EXPECT_EQ(shadow->color(), QColor(QStringLiteral("#232837")));
    EXPECT_EQ(shadow->parent(), nullptr);
}

TEST_F(ThemeFileTest, ThemesFileIsIgnoredWithoutTheFeatureBit)
{
    ThemePalette palette;
    EXPECT_EQ(palette.themeNames().size(), 5);
    EXPECT_EQ(palette.themeNames().first(), QStringLiteral("None [Use OS default]"));
}

TEST_F(ThemeFileTest, ThemesFileReplacesTheBuiltInDocumentWithTheFeatureBit)
{
    auto& info = Framework::ComponentInfo::instance();
    const quint64 bit = quint64(Framework::Features::ThemeFile);
    info.setFeatures(bit, true);
    // The feature word is shared, so the guard clears the bit even when an ASSERT leaves the test
    // early.
    auto restore = qScopeGuard([&] { info.setFeatures(bit, false); });
    ThemePalette palette;
    EXPECT_EQ(palette.themeNames(), QStringList({QStringLiteral("Dark theme"), QStringLiteral("Short")}));

    // This theme has no sheets of its own; the one that appears comes from the file's "Dark
    // theme", which is applied beneath it.
    palette.applyTheme(QStringLiteral("Short"));
    // The missing sheet adds nothing; the other one and the palette still apply.
    EXPECT_EQ(palette.styleSheet(), QStringLiteral("QLabel { color: red; }\n"));
    const QColor red = palette.color(QStringLiteral("palette/red"));
    // rgb() leaves the alpha out, so the 0x80 of "#80FF0000" is checked on its own.
    EXPECT_EQ(red.rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(red.alpha(), 0x80);
    EXPECT_EQ(palette.color(QStringLiteral("palette/blue")), QColor(255, 0, 0));
    EXPECT_EQ(palette.color(QStringLiteral("palette/green")), QColor(QStringLiteral("#008800")));
    EXPECT_EQ(palette.shadowColor(), QColor(QStringLiteral("#123456")));
    EXPECT_EQ(palette.logColor(QStringLiteral("critical")), QColor(QStringLiteral("#111111")));
    // An element without text leaves the colour as it was.
    EXPECT_EQ(palette.logColor(QStringLiteral("warning")), QColor(QStringLiteral("#C67000")));
    // Without "highlight" the triple takes its previous selected colour.
    EXPECT_EQ(palette.color(QStringLiteral("device/default")), QColor(QStringLiteral("#010101")));
    EXPECT_EQ(palette.color(QStringLiteral("device/selected")), QColor(QStringLiteral("#020202")));
    EXPECT_EQ(palette.color(QStringLiteral("device/highlight")), QColor(QStringLiteral("#DCDCDC")));

    // Seven items extend the five defaults; the later theme's three change only the first three.
    const auto& pairs = palette.templatePalette();
    ASSERT_EQ(pairs.size(), 7);
    // Foreground and background are laid over separately: the foreground here is from "Short", the
    // background from the first item of "Dark theme".
    EXPECT_EQ(pairs[0], ThemePalette::ColorPair(QColor(QStringLiteral("#0000A1")), QColor(QStringLiteral("#000002"))));
    EXPECT_EQ(pairs[1].first, QColor(QStringLiteral("#0000A2")));
    // Neither theme gives this item a background, so the default one shows through.
    EXPECT_EQ(pairs[1].second, QColor(QStringLiteral("#EBFFE1")));
    EXPECT_EQ(pairs[2].first, QColor(QStringLiteral("#0000A3")));
    EXPECT_EQ(pairs[3].first, QColor(QStringLiteral("#D22DD2")));
    EXPECT_EQ(pairs[5], ThemePalette::ColorPair(QColor(QStringLiteral("#000006")), QColor(QStringLiteral("#000007"))));
    // An empty item past the five defaults has nothing to inherit and becomes black on white.
    EXPECT_EQ(pairs[6], ThemePalette::ColorPair(QColor(Qt::black), QColor(Qt::white)));
}

TEST_F(ThemeFileTest, UnreadableThemesFileListsNoThemes)
{
    // Replaces the fixture's file with one cut off after the opening tags, so the XML does not
    // parse; the built-in document does not step in for it.
    writeFile(programFile(QStringLiteral("themes.xml")), "<themes><application>");
    auto& info = Framework::ComponentInfo::instance();
    const quint64 bit = quint64(Framework::Features::ThemeFile);
    info.setFeatures(bit, true);
    auto restore = qScopeGuard([&] { info.setFeatures(bit, false); });
    ThemePalette palette;
    EXPECT_TRUE(palette.themeNames().isEmpty());
    palette.applyTheme(QStringLiteral("Dark theme"));
    EXPECT_EQ(palette.themeName(), QStringLiteral("Dark theme"));
    EXPECT_TRUE(palette.styleSheet().isEmpty());
    // With no theme to read, the shadow is the same gray as under the first built-in theme.
    EXPECT_EQ(palette.shadowColor(), QColor(QStringLiteral("#AAAAAA")));
}

}

// In every theme a menu has a border, and a disabled entry's text is drawn
// unlike an enabled one's.
TEST(Themes, MenusHaveABorderAndDisabledEntriesLookDisabled)
{
    ThemePalette& palette = ThemePalette::current();
    const QString before = palette.themeName();
    // Applying a theme changes the style sheet of the whole application, so the theme found at the
    // start is put back when the test ends.
    const auto restore = qScopeGuard([&] { palette.applyTheme(before); });
    const QStringList names = palette.themeNames();
    // An empty list would let the loop pass without a single check.
    ASSERT_FALSE(names.isEmpty());
    // The darkest or lightest pixel of a row, whichever stands out from the background.
    const auto inkOf = [](const QImage& image, const QRect& row, QRgb background) {
        QRgb ink = background;
        // The comparison below is strict, so a row in one colour returns the background itself,
        // which the caller sees as a distance of 0.
        int best = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int distance = qAbs(qGray(pixel) - qGray(background));
                if (distance > best) {
                    best = distance;
                    ink = pixel;
                }
            }
        }
        return ink;
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        palette.applyTheme(name);
        QMenu menu;
        menu.addAction(QStringLiteral("Enabled entry"));
        menu.addAction(QStringLiteral("Disabled entry"))->setEnabled(false);
        // The sheet has to be applied before the menu is sized, or the entry rectangles might not
        // match its fonts and padding.
        menu.ensurePolished();
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QRect first = menu.actionGeometry(menu.actions().at(0)).adjusted(4, 0, -4, 0);
        const QRect second = menu.actionGeometry(menu.actions().at(1)).adjusted(4, 0, -4, 0);
        // Taken near the right end at half height, beyond the short text of the entry.
        const QRgb background = image.pixel(first.right() - 2, first.center().y());
        EXPECT_NE(image.pixel(0, image.height() / 2), background) << "a border on the left";
        const QRgb enabled = inkOf(image, first, background);
        const QRgb disabled = inkOf(image, second, background);
        // The gap must exceed 20 gray levels: black on white has a distance of 255, so a disabled
        // text of gray 160, with a distance of 95, passes as 255 > 115.
        EXPECT_GT(qAbs(qGray(enabled) - qGray(background)), qAbs(qGray(disabled) - qGray(background)) + 20);
    }
}
