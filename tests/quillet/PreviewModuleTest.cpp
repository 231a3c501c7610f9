// The program's own preview window: a found file's copy shown as a picture,
// as text or as its first sector, read whole when loaded so that the copy
// can go at once; a picture header asking for too many pixels is refused.

#include "PictureBombs.h"
#include "PreviewModule.h"

#include "ImageViewCtrl.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

// One module and one window serve every case in turn, so each load must also replace the page and
// title left by the case before it.
TEST(PreviewModule, ShowsPicturesTextAndSectorsOfTheLoadedCopy)
{
    QTemporaryDir dir;
    QImage blue(40, 30, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(dir.filePath("found.png")));
    const struct {
        const char* name;
        QByteArray bytes;  // empty: already written
        const char* page;  // "picture", "text" or "hex"
        // Text the page must contain; the picture case leaves it empty because its size is
        // compared instead. In the hex case the ten letters A to J read 41 to 4A, with a dash
        // after the eighth byte. The bomb's header claims 30000 x 30000, or 900 million pixels.
        const char* shows;
    } cases[] = {
        {"found.png", QByteArray(), "picture", ""},
        {"notes.txt", "first line\nsecond line\n", "text", "second line"},
        {"blob.bin", "ABCDEFGHIJ", "hex", "41 42 43 44 45 46 47 48 - 49 4A"},
        {"bomb.png", PictureBombs::png(30000, 30000), "hex", "too large for preview"},
    };
    std::unique_ptr<IPreviewModule> module = PreviewModules::create();
    ASSERT_NE(module, nullptr);
    QDialog* window = nullptr;
    // The module is held only through its interface here, so its dialog is looked up among the
    // top-level widgets by object name.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("previewModule"))
            window = qobject_cast<QDialog*>(widget);
    ASSERT_NE(window, nullptr);
    auto* pages = window->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        // The file object ends with this block, which flushes and closes the copy before load
        // reads it.
        if (!c.bytes.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.bytes) == c.bytes.size());
        }
        module->setTitle(QStringLiteral("Preview of ") + QLatin1String(c.name));
        ASSERT_TRUE(module->load(path));
        // Removing the copy before show proves that showing needs nothing more from the disk.
        ASSERT_TRUE(QFile::remove(path)) << "the copy can go once loaded";
        ASSERT_TRUE(module->show());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Preview of ") + QLatin1String(c.name));
        QWidget* page = pages->currentWidget();
        if (QLatin1String(c.page) == QLatin1String("picture")) {
            auto* picture = qobject_cast<ImageViewCtrl*>(page);
            ASSERT_NE(picture, nullptr);
            ASSERT_NE(picture->picture(), nullptr);
            EXPECT_EQ(picture->picture()->size(), QSize(40, 30));
        } else {
            auto* text = qobject_cast<QTextBrowser*>(page);
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->toPlainText().contains(QLatin1String(c.shows))) << text->toPlainText().toStdString();
            // Both sides are booleans: the heading must appear on hex pages and be absent from the
            // plain text page.
            EXPECT_EQ(text->toPlainText().contains(QStringLiteral("Preview First sector")),
                      QLatin1String(c.page) == QLatin1String("hex"));
        }
    }
    // No case wrote this file, so load has to report failure.
    EXPECT_FALSE(module->load(dir.filePath("missing.bin")));
    module->close();
    EXPECT_FALSE(window->isVisible());
}
