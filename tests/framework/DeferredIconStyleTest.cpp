#include "DeferredIconStyle.h"

#include "FrameworkTestApplication.h"

#include <QCommandLinkButton>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStyleOption>

#include <gtest/gtest.h>

namespace {

// A style that counts the standard icons asked of it and keeps the last direction.
class CountingStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        ++asked;
        direction = option ? option->direction : Qt::LayoutDirectionAuto;
        return QProxyStyle::standardIcon(which, option, widget);
    }
    mutable int asked = 0;
    mutable Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
};

// Qt's image plug-ins mapped into this process.
QStringList imagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int at = line.indexOf("/imageformats/");
        if (at >= 0 && !found.contains(QString::fromLatin1(line.mid(at))))
            found << QString::fromLatin1(line.mid(at));
    }
    return found;
}

}

// The icon is asked of the style when first drawn, once, with the direction
// the caller gave; until then nothing is read.
TEST(DeferredIconStyle, AStandardIconIsMadeWhenFirstDrawn)
{
    auto* counting = new CountingStyle;
    DeferredIconStyle style(counting);
    QStyleOption option;
    option.direction = Qt::RightToLeft;
    const QIcon icon = style.standardIcon(QStyle::SP_ArrowBack, &option);
    const QIcon copy = icon;
    EXPECT_EQ(counting->asked, 0);

    const QImage drawn = copy.pixmap(16).toImage();
    EXPECT_EQ(counting->asked, 1);
    EXPECT_EQ(counting->direction, Qt::RightToLeft);
    EXPECT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn, counting->QProxyStyle::standardIcon(QStyle::SP_ArrowBack, &option).pixmap(16).toImage());
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.availableSizes().isEmpty());
    EXPECT_EQ(counting->asked, 1);
}

// A main window's menu bar and command links whose arrows give way to their
// own icons ask for standard icons they never draw: no image plug-in loads.
// Run alone (as ctest runs it), so that no earlier test loaded one.
TEST(DeferredIconStyle, IconsAskedForButNotDrawnLoadNoImagePlugin)
{
    if (!imagePlugins().isEmpty())
        GTEST_SKIP() << "an earlier test in this process loaded " << imagePlugins().join(' ').toStdString();
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto* link = new QCommandLinkButton(QStringLiteral("Open"), QStringLiteral("A disk"), &window);
    QImage own(16, 16, QImage::Format_ARGB32);
    own.fill(Qt::blue);
    link->setIcon(QIcon(QPixmap::fromImage(own)));
    window.setCentralWidget(link);
    window.resize(400, 300);
    window.show();
    window.grab();
    EXPECT_EQ(imagePlugins(), QStringList());
}
