/*
 * Checks which file an icon is drawn from, at what size, and what happens when a file can't be
 * read. Expected images come from rendering the SVG directly or from small one-colour files
 * written to a temporary directory, so a single pixel tells which file was used. The last test
 * compares images loaded ahead through ImagePrefetch with those read directly by fileImage.
 */
#include "FileIcon.h"
#include "Themes.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Draws the whole SVG stretched to the given size, as the reference for an icon's pixmap. The
// format matters, because QImage treats images of different formats as unequal.
QImage renderSvg(const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(path).render(&painter);
    return image;
}

// A square SVG file of one colour, named without a suffix like the resources.
QString writeSvg(const QTemporaryDir& dir, const QString& name, int size, const char* colour)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The first arg replaces every %1 and the second %2, so a size of 20 gives a 20 by 20 image
    // filled by a rectangle of the same size.
    file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\">"
                              "<rect width=\"%1\" height=\"%1\" fill=\"%2\"/></svg>")
                   .arg(size)
                   .arg(QLatin1String(colour))
                   .toUtf8());
    return path;
}

TEST(FileIcon, EachSizeIsDrawnFromTheNearestLargerFile)
{
    // The paths starting with :/disk can be found only after this call.
    registerIconResources();
    QIcon icon;
    addIconFile(icon, QStringLiteral(":/disk/device"), QSize(16, 16));
    addIconFile(icon, QStringLiteral(":/disk/32/device"), QSize(32, 32));
    addIconFile(icon, QStringLiteral(":/disk/48/device"), QSize(48, 48));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));

    struct Case {
        int asked;
        const char* drawnFrom;
    };
    // 24 lies between 16 and 32 and is drawn from the 32 file, scaled down. 64 is larger than any
    // file, so the 48 file is scaled up, which a vector image allows.
    const Case cases[] = {{16, ":/disk/device"}, {24, ":/disk/32/device"}, {32, ":/disk/32/device"},
                          {48, ":/disk/48/device"}, {64, ":/disk/48/device"}};
    for (const Case& c : cases) {
        // Converted to the format of renderSvg, since the pixmap's image may use another one.
        const QImage drawn = icon.pixmap(QSize(c.asked, c.asked)).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(drawn.size(), QSize(c.asked, c.asked)) << c.asked;
        EXPECT_EQ(drawn, renderSvg(QLatin1String(c.drawnFrom), QSize(c.asked, c.asked))) << c.asked;
    }
}

TEST(FileIcon, ModesStatesAndFileKinds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = writeSvg(dir, QStringLiteral("red"), 20, "#ff0000");
    const QString blue = writeSvg(dir, QStringLiteral("blue"), 20, "#0000ff");

    QIcon icon = fileIcon(red);
    // Only the selected mode gets a file of its own; the disabled mode is left without one for the
    // checks below.
    icon.addFile(blue, QSize(), QIcon::Selected, QIcon::Off);
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(20, 20)});
    EXPECT_EQ(QColor(icon.pixmap(20).toImage().pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(icon.pixmap(20, QIcon::Selected).toImage().pixel(5, 5)), QColor(Qt::blue));
    // A file given for the off state is drawn for the on state too, in every mode.
    EXPECT_EQ(QColor(icon.pixmap(QSize(20, 20), QIcon::Normal, QIcon::On).toImage().pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(icon.pixmap(QSize(20, 20), QIcon::Selected, QIcon::On).toImage().pixel(5, 5)), QColor(Qt::blue));
    EXPECT_FALSE(icon.pixmap(QSize(20, 20), QIcon::Disabled, QIcon::On).isNull());
    EXPECT_EQ(icon.actualSize(QSize(20, 20), QIcon::Normal, QIcon::On), QSize(20, 20));
    // No disabled image: the style makes one from the normal image.
    const QImage disabled = icon.pixmap(20, QIcon::Disabled).toImage();
    EXPECT_EQ(disabled.size(), QSize(20, 20));
    EXPECT_NE(QColor(disabled.pixel(5, 5)), QColor(Qt::red));

    // A raster file without a suffix is read by its content and never blown up.
    QImage small(10, 6, QImage::Format_ARGB32);
    small.fill(Qt::green);
    const QString png = dir.filePath(QStringLiteral("green"));
    ASSERT_TRUE(small.save(png, "PNG"));
    const QIcon raster = fileIcon(png);
    EXPECT_EQ(raster.pixmap(32).size(), QSize(10, 6));
    EXPECT_EQ(raster.pixmap(5).size(), QSize(5, 3));
    EXPECT_EQ(filePixmap(png).size(), QSize(10, 6));
    EXPECT_EQ(filePixmap(red).size(), QSize(20, 20));

    // Layouts learn the size without drawing; it is the size that is drawn.
    struct SizeCase {
        QIcon icon;
        QSize asked;
        QIcon::Mode mode;
    };
    // Mixes requests above and below the file's size, some not square, for both the vector and the
    // raster icon.
    const SizeCase sizes[] = {{icon, {40, 40}, QIcon::Normal},  {icon, {8, 12}, QIcon::Normal},
                              {icon, {16, 16}, QIcon::Disabled}, {raster, {32, 32}, QIcon::Normal},
                              {raster, {5, 5}, QIcon::Normal},  {raster, {4, 9}, QIcon::Active}};
    for (const SizeCase& c : sizes) {
        const QSize drawn = c.icon.pixmap(c.asked, c.mode).size();
        // Without this check, two empty sizes would compare equal and the case would pass with
        // nothing drawn.
        EXPECT_FALSE(drawn.isEmpty());
        EXPECT_EQ(c.icon.actualSize(c.asked, c.mode), drawn) << c.asked.width() << "x" << c.asked.height();
    }
}

TEST(FileIcon, MissingOrBrokenFilesDrawNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("broken"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The tag is never closed, so the file exists and can be opened but doesn't parse as SVG.
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"");
    // Closing flushes the text, so the icon reads the broken content and not an empty file.
    file.close();

    // An empty path gives a null icon. For an absent or broken file the checks ask only that its
    // pixmaps are null and its sizes empty.
    EXPECT_TRUE(fileIcon(QString()).isNull());
    for (const QString& path : {dir.filePath(QStringLiteral("absent")), broken}) {
        const QIcon icon = fileIcon(path);
        EXPECT_TRUE(icon.pixmap(16).isNull()) << path.toStdString();
        EXPECT_TRUE(icon.availableSizes().isEmpty()) << path.toStdString();
        EXPECT_TRUE(icon.actualSize(QSize(16, 16)).isEmpty()) << path.toStdString();
        EXPECT_TRUE(filePixmap(path).isNull()) << path.toStdString();
    }
    // A good file next to a missing one still draws.
    QIcon mixed = fileIcon(dir.filePath(QStringLiteral("absent")));
    mixed.addFile(writeSvg(dir, QStringLiteral("good"), 12, "#00ff00"));
    EXPECT_EQ(mixed.pixmap(12).size(), QSize(12, 12));
}

TEST(FileIcon, PrefetchedImagesAreTheFilesImages)
{
    registerIconResources();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = writeSvg(dir, QStringLiteral("red"), 20, "#ff0000");
    const QString absent = dir.filePath(QStringLiteral("absent"));
    // An absent file may be in the list; taking it later yields a null image. The second call
    // names red again while its first image is still unclaimed.
    ImagePrefetch::start({red, absent, QStringLiteral(":/disk/48/device")});
    ImagePrefetch::start({red});
    EXPECT_EQ(ImagePrefetch::take(red), fileImage(red));
    EXPECT_TRUE(ImagePrefetch::take(absent).isNull());
    // Taken once; a second take, or one never started, reads the file itself.
    EXPECT_EQ(ImagePrefetch::take(red), fileImage(red));
    const QString blue = writeSvg(dir, QStringLiteral("blue"), 8, "#0000ff");
    // This file was never started, so the image is read at the moment of the call.
    EXPECT_EQ(ImagePrefetch::take(blue).size(), QSize(8, 8));
    // What is left unclaimed is waited for and dropped.
    ImagePrefetch::finish();
    // Its prefetched image was dropped by finish, yet take still delivers the same picture by
    // reading the resource again.
    EXPECT_EQ(ImagePrefetch::take(QStringLiteral(":/disk/48/device")), fileImage(QStringLiteral(":/disk/48/device")));
}

}
