// The file preview dock over a FAT volume made by mtools: which page each kind
// of file gets, the previewer choice and "Auto-Preview", the titles, the
// picture whose header asks for too many pixels, and a file node that goes
// away under the view.

#include "NavigatorTestSupport.h"
#include "PictureBombs.h"

#include "ImageViewCtrl.h"
#include "NodeFile.h"
#include "NodeFolder.h"
#include "Population.h"
#include "PropertyTreeCtrl.h"
#include "TestUtil.h"
#include "preview/PreviewFileView.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QImageReader>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace NodeTest;

namespace {

struct PreviewView : RootFixture {
    NodeFolder* top = nullptr;
    std::unique_ptr<PreviewFileView> view;

    void SetUp() override
    {
        RootFixture::SetUp();
        TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
        const QString image = dir.filePath(QStringLiteral("preview.img"));
        // run() fails the test on a tool's error.
        run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), image, QStringLiteral("8192")});
        QImage red(7, 5, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));
        const QList<QPair<QString, QByteArray>> files{
            {QStringLiteral("readme.txt"), QByteArray("Hello from the preview.\n")},
            {QStringLiteral("data.bin"), QByteArray("0123456789")},
            {QStringLiteral("bomb.png"), PictureBombs::png(30000, 30000)},
        };
        for (const auto& file : files) {
            QFile out(dir.filePath(file.first));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(file.second) == file.second.size());
        }
        QStringList sources;
        for (const char* name : {"red.png", "readme.txt", "data.bin", "bomb.png"})
            sources << dir.filePath(QLatin1String(name));
        run(QStringLiteral("mmd"), {QStringLiteral("-i"), image, QStringLiteral("::/Docs")});
        run(QStringLiteral("mcopy"), QStringList{QStringLiteral("-i"), image} + sources + QStringList{QStringLiteral("::/")});
        ASSERT_FALSE(HasFailure());
        NodeDevice* disk = mount(image);
        ASSERT_NE(disk, nullptr);
        NodePartition* partition = firstVolume(disk);
        ASSERT_NE(partition, nullptr);
        top = partition->driveNode()->rootFolder();
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(Threads::NodeTagged::runAndWait(top, false, false));
        view = std::make_unique<PreviewFileView>();
    }
    void TearDown() override
    {
        view.reset();
        RootFixture::TearDown();
    }
    NodeCore* node(const char* name) const
    {
        for (NodeCore* child : top->children())
            if (child->text(NodePropertyId::Title).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return child;
        return nullptr;
    }
    QWidget* shown() const { return view->pages()->currentWidget(); }
};

}

// The preview command shows any file at once, on the page its kind asks for.
TEST_F(PreviewView, EachKindOfFileGetsItsPage)
{
    EXPECT_EQ(view->mode(), PreviewMode::Default);
    EXPECT_TRUE(view->actionDefault()->isChecked());
    EXPECT_FALSE(view->actionAuto()->isChecked());
    EXPECT_EQ(view->imagePage()->text(), QStringLiteral("SELECT A FILE TO PREVIEW"));

    view->onUpdateContent(node("red.png"), true);
    EXPECT_EQ(shown(), view->imagePage());
    ASSERT_NE(view->imagePage()->picture(), nullptr);
    EXPECT_EQ(view->imagePage()->picture()->size(), QSize(7, 5));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("red.png - File Preview, Default"));

    view->onUpdateContent(node("readme.txt"), true);
    EXPECT_EQ(shown(), view->textPage());
    EXPECT_EQ(view->textPage()->toPlainText(), QStringLiteral("Hello from the preview.\n"));

    view->onUpdateContent(node("data.bin"), true);
    EXPECT_EQ(shown(), view->hexPage());
    EXPECT_TRUE(view->hexPage()->toPlainText().startsWith(QStringLiteral("Preview First sector:")));
    EXPECT_TRUE(view->hexPage()->toPlainText().contains(QStringLiteral("30 31 32 33 34 35 36 37 - 38 39")));

    // The header's 30000 x 30000 pixels are refused unread: the reason is the
    // caption and the first sector is shown.
    view->onUpdateContent(node("bomb.png"), true);
    EXPECT_EQ(shown(), view->hexPage());
    EXPECT_EQ(view->imagePage()->picture(), nullptr);
    EXPECT_EQ(view->imagePage()->text(), QStringLiteral("PICTURE OF 30000 X 30000 PIXELS IS TOO LARGE FOR PREVIEW"));

    // A folder has nothing to preview.
    view->onUpdateContent(node("Docs"), true);
    EXPECT_EQ(view->currentFile(), nullptr);
    EXPECT_EQ(shown(), view->imagePage());
    EXPECT_EQ(view->imagePage()->text(), QStringLiteral("NO VALID PREVIEW AVAILABLE"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("File Preview, Default"));
}

// "View in HEX" and "Properties" choose the page whatever the file; "Text
// size" works for the hex page only; the choice and "Auto-Preview" are kept
// in the settings.
TEST_F(PreviewView, ThePreviewerChoiceDecidesThePageAndIsKept)
{
    view->onUpdateContent(node("red.png"), true);
    view->actionHex()->trigger();
    EXPECT_EQ(view->mode(), PreviewMode::HexView);
    EXPECT_TRUE(view->actionHex()->isChecked());
    EXPECT_FALSE(view->actionDefault()->isChecked());
    EXPECT_EQ(shown(), view->hexPage());
    EXPECT_TRUE(view->textSizeBox()->isEnabled());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("red.png - File Preview, Hex"));

    view->actionProperties()->trigger();
    EXPECT_EQ(shown(), view->propertiesPage());
    EXPECT_FALSE(view->textSizeBox()->isEnabled());
    view->actionDefault()->trigger();
    EXPECT_EQ(shown(), view->imagePage());
    EXPECT_FALSE(view->textSizeBox()->isEnabled()) << "the size applies to the hex page only";

    view->actionHex()->trigger();
    view->actionAuto()->setChecked(true);
    EXPECT_EQ(view->mode(), PreviewMode::HexView | PreviewMode::AutoPreview);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("red.png - File Preview, Hex, Auto"));
    view.reset(new PreviewFileView);
    EXPECT_EQ(view->mode(), PreviewMode::HexView | PreviewMode::AutoPreview);
    EXPECT_TRUE(view->actionHex()->isChecked());
    EXPECT_TRUE(view->actionAuto()->isChecked());
    view->actionDefault()->trigger();
    view->actionAuto()->setChecked(false);
}

// The selection is followed only with "Auto-Preview" on and the dock shown;
// showing the dock again previews the file recorded, not the selection.
TEST_F(PreviewView, TheSelectionIsFollowedOnlyWhenAskedAndShown)
{
    view->onVisibilityChanged(true);
    view->onSelectionChanged(nullptr, {node("red.png")});
    EXPECT_EQ(view->currentFile(), nullptr) << "Auto-Preview is off";

    view->actionAuto()->setChecked(true);
    view->onSelectionChanged(nullptr, {node("red.png")});
    EXPECT_EQ(view->currentFile(), node("red.png"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("red.png - File Preview, Default, Auto"));

    view->onVisibilityChanged(false);
    view->onSelectionChanged(nullptr, {node("readme.txt")});
    EXPECT_EQ(view->currentFile(), node("red.png")) << "ignored while the dock is hidden";
    view->onVisibilityChanged(true);
    EXPECT_EQ(shown(), view->imagePage());

    view->onSelectionChanged(nullptr, {node("Docs")});
    EXPECT_EQ(view->imagePage()->text(), QStringLiteral("NO VALID PREVIEW AVAILABLE"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("File Preview, Default, Auto"));
    view->actionAuto()->setChecked(false);
}

// Files go away when their folder is read again: the view holds no pointer to
// a deleted node, and a refresh of the tree empties it.
TEST_F(PreviewView, AFileNodeThatGoesAwayLeavesNothingBehind)
{
    view->onUpdateContent(node("red.png"), true);
    ASSERT_NE(view->currentFile(), nullptr);
    top->reset(true);
    EXPECT_EQ(view->currentFile(), nullptr);
    view->updatePreview();
    EXPECT_EQ(view->imagePage()->text(), QStringLiteral("NO VALID PREVIEW AVAILABLE"));

    ASSERT_TRUE(Threads::NodeTagged::runAndWait(top, false, false));
    view->onUpdateContent(node("data.bin"), true);
    ASSERT_NE(view->currentFile(), nullptr);
    view->onRefreshStarted(true);
    EXPECT_EQ(view->currentFile(), nullptr);
    EXPECT_EQ(view->imagePage()->text(), QStringLiteral("SELECT A FILE TO PREVIEW"));
}

// The previewers' page: no system previewers on this platform, and every
// picture type the program reads.
TEST_F(PreviewView, ThePropertiesPageListsThePictureTypes)
{
    std::unique_ptr<PropertyItem> tree(view->properties());
    ASSERT_EQ(tree->size(), 3);
    EXPECT_EQ(tree->at(0)->value, QStringLiteral("Total 0 handlers"));
    EXPECT_EQ(tree->at(2)->title, QStringLiteral("Application supported image types"));
    EXPECT_EQ(tree->at(2)->size(), QImageReader::supportedImageFormats().size());
    EXPECT_EQ(tree->at(2)->value,
              QStringLiteral("Total %1 extensions;").arg(QImageReader::supportedImageFormats().size()));
}
