/*
 * Builds tool bars from a 16-bit word and checks that icon size, text placing, visibility and the
 * toggle action follow it. The word can come from the code, the toggle action, setVisible or the
 * settings file, and the tests tell these apart: loading merges the stored value with the created
 * one, and of the last three only the toggle signals a change. MenuNode supplies the actions for a
 * bar that is filled from a node. The stored words go through a settings file in a temporary
 * folder.
 */
#include "FrameworkFakes.h"
#include "SettingsXml.h"
#include "TestPrinters.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Framework::ToolBarCtrl;

namespace {

// A node whose menu holds two commands around a separator.
class MenuNode : public NodeCore {
public:
    // Each call makes a menu without a parent, so the caller has to delete it. The shared action
    // belongs to the node and survives that, while the last action belongs to the menu and goes
    // with it; the QPointers then turn null.
    QMenu* contextMenu(quint32 flags) override
    {
        askedFlags = flags;
        auto* menu = new QMenu;
        lastMenu = menu;
        menu->addAction(&shared);
        menu->addSeparator();
        menuOwned = menu->addAction(QStringLiteral("Owned by the menu"));
        return menu;
    }
    QAction shared{QStringLiteral("Shared")};
    QPointer<QAction> menuOwned;
    QPointer<QMenu> lastMenu;
    quint32 askedFlags = 0;
};

// A missing part gives a null element, whose attributes read as empty, so a wrong path shows up as
// a failed comparison.
QDomElement childByPath(const QDomDocument& document, const QString& path)
{
    QDomElement element = document.documentElement();
    for (const QString& part : path.split(QLatin1Char('/')))
        element = element.firstChildElement(part);
    return element;
}

QDomDocument readDocument(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

TEST(ToolBarCtrl, AttributesSetIconSizeTextAndVisibility)
{
    struct Case {
        quint16 word;
        int iconSize;  // 0: left as the bar had it
        Qt::ToolButtonStyle style;
        bool visible;
    };
    const Case cases[] = {
        {0x5A, 32, Qt::ToolButtonTextUnderIcon, true},
        {0x0B, 32, Qt::ToolButtonIconOnly, true},       // large wins over small
        {0x39, 16, Qt::ToolButtonTextBesideIcon, true},
        {0x79, 16, Qt::ToolButtonTextUnderIcon, true},  // under wins over beside
        {0x00, 0, Qt::ToolButtonIconOnly, false},
    };
    for (const Case& c : cases) {
        ToolBarCtrl bar(QStringLiteral("bar"), QStringLiteral("Bar"), c.word);
        // Needed because a visible bar without actions stays hidden, which would upset the check
        // of isHidden.
        bar.addAction(QStringLiteral("A"));
        // A bar made with word 0 keeps its default size, which is what the 0 in the table stands
        // for.
        const QSize before = ToolBarCtrl(QStringLiteral("x"), QString(), 0).iconSize();
        EXPECT_EQ(bar.iconSize(), c.iconSize ? QSize(c.iconSize, c.iconSize) : before) << c.word;
        EXPECT_EQ(bar.toolButtonStyle(), c.style) << c.word;
        EXPECT_EQ(!bar.isHidden(), c.visible) << c.word;
        EXPECT_EQ(bar.toggleAction()->isChecked(), c.visible) << c.word;
    }

    ToolBarCtrl bar(QStringLiteral("main"), QStringLiteral("Main"), 0x5A);
    EXPECT_EQ(bar.objectName(), QStringLiteral("main"));
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Main"));
    EXPECT_EQ(bar.toggleAction()->objectName(), QStringLiteral("main_action"));
    EXPECT_EQ(bar.toggleAction()->text(), QStringLiteral("Main"));
    EXPECT_FALSE(bar.isMovable());
    EXPECT_FALSE(bar.isFloatable());
}

TEST(ToolBarCtrl, VisibleBarWithoutActionsStaysHiddenUntilNodesFillIt)
{
    ToolBarCtrl bar(QStringLiteral("context"), QStringLiteral("Context"), 0x5A);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(bar.toggleAction()->isChecked());

    MenuNode node;
    bar.setNodeAction(&node, 0x100);
    EXPECT_EQ(node.askedFlags, 0x102u) << "the compact popup flag is added";
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(node.lastMenu.isNull()) << "the menu is deleted";
    EXPECT_TRUE(node.menuOwned.isNull()) << "and with it the actions it owned, which leave the bar";
    // The menu held three entries; the one it owned went with it.
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions().at(0), &node.shared);
    EXPECT_TRUE(bar.actions().at(1)->isSeparator());

    bar.setNodeAction(nullptr, 0);
    EXPECT_TRUE(bar.actions().isEmpty());
    EXPECT_TRUE(bar.isHidden());

    // A hidden bar stays hidden whatever it holds.
    bar.setVisible(false);
    bar.setNodeAction(&node, 0);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(bar.testAny(0x08));
}

TEST(ToolBarCtrl, UserToggleIsAChangeAndLoadingIsNot)
{
    ToolBarCtrl bar(QStringLiteral("default"), QStringLiteral("Default"), 0x5E);
    bar.addAction(QStringLiteral("A"));
    QSignalSpy changes(&bar, &ToolBarCtrl::controlChanged);

    // Plays the part of the user's click: the bar hides, bit 0x08 goes and controlChanged is sent
    // once.
    bar.toggleAction()->setChecked(false);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(bar.testAny(0x08));
    EXPECT_EQ(changes.count(), 1);

    bar.setVisible(true);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(bar.toggleAction()->isChecked());
    EXPECT_EQ(changes.count(), 1) << "showing from code is no user change";

    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    const SettingsXmlElement bars = settings.root().child(QStringLiteral("toolbars"));
    // The stored 0x51 lacks 0x08, so the bar hides; the created 0x5E adds its 0x04, giving 0x51 |
    // 0x04 = 0x55.
    bars.child(QStringLiteral("default")).writeAttribute(QStringLiteral("attr"), 0x51);
    bar.loadXml(bars);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(bar.toggleAction()->isChecked());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(bar.value(), 0x55) << "bit 0x04 stays from the code";
}

TEST(ToolBarCtrl, StoredWordNeverCarriesTheToggleBit)
{
    struct Case {
        quint16 created;
        quint16 stored;
        quint16 loaded;
    };
    // Loading takes the low byte of the stored word without 0x04, and takes 0x04 and the high byte
    // from the created word: 0x00BD with 0x1001 gives 0x01 | 0x04 = 0x05, and 0x1000 with 0x00FF
    // gives 0xFB | 0x1000 = 0x10FB.
    const Case cases[] = {
        {0x1004, 0x00FB, 0x10FF},
        {0x1000, 0x00FF, 0x10FB},
        {0x00BD, 0x1001, 0x0005},  // high bits come from the code too
    };
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    const SettingsXmlElement bars = settings.root().child(QStringLiteral("toolbars"));
    for (const Case& c : cases) {
        ToolBarCtrl bar(QStringLiteral("b"), QString(), c.created);
        bars.child(QStringLiteral("b")).writeAttribute(QStringLiteral("attr"), c.stored);
        bar.loadXml(bars);
        EXPECT_EQ(bar.value(), c.loaded) << c.created;
    }

    // Saving drops the same bits: 0x10BD loses its high byte and 0x04, which leaves 0xB9, written
    // in decimal as 185.
    ToolBarCtrl control(QStringLiteral("control"), QString(), 0x10BD);
    control.saveXml(bars, true);
    const QDomDocument written = readDocument(settings.path());
    EXPECT_EQ(childByPath(written, QStringLiteral("toolbars/control")).attribute(QStringLiteral("attr")),
              QStringLiteral("185"));

    // Nothing stored: the bar keeps its word.
    ToolBarCtrl fresh(QStringLiteral("fresh"), QString(), 0x5A);
    fresh.loadXml(bars);
    EXPECT_EQ(fresh.value(), 0x5A);
}

TEST(ToolBarCtrl, NarrowBarDropsItsTextsAndGetsThemBack)
{
    // 0xB9 is 0x39 with 0x80 added, and that bit lets the bar shrink; the second bar below has
    // 0x39 and keeps its texts.
    ToolBarCtrl bar(QStringLiteral("fit"), QString(), 0xB9);
    for (const char* text : {"First command", "Second command", "Third command"})
        bar.addAction(QString::fromLatin1(text));
    bar.show();
    bar.resize(2000, 40);
    // Events are processed after each resize, so that work it may have posted is done before the
    // style is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    bar.resize(30, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonIconOnly);

    bar.resize(2000, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // Without the shrink bit a narrow bar keeps its texts.
    ToolBarCtrl fixed(QStringLiteral("fixed"), QString(), 0x39);
    fixed.addAction(QStringLiteral("A long command text"));
    fixed.show();
    fixed.resize(20, 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixed.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

TEST(ToolBarCtrl, StyleTexts)
{
    // 90 is 0x5A and 189 is 0xBD. Where no place for the text is set, the result still ends with a
    // blank.
    const std::pair<quint16, const char*> cases[] = {
        {90, "Large Icons, with text under icon"},
        {189, "Small Icons, with text beside icon"},
        {0x01, "Small Icons, no text "},
        {0x12, "Large Icons, with text "},
    };
    for (const auto& [word, text] : cases)
        EXPECT_EQ(ToolBarCtrl::styleText(word), QString::fromLatin1(text)) << word;
}

}
