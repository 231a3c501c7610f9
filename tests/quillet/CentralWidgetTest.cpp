// The central widget: the file-type choice and its default checks, and the
// road from a chosen volume through the quick scan and the fill of the
// found-files tree to the search by signatures and back to the drive list.

#include "FoundFilesSupport.h"
#include "PreviewModule.h"
#include "Quillet_S.h"
#include "ShellState.h"
#include "TestPrinters.h"
#include "UserTemplates.h"
#include "simpleModeWidget.h"
#include "simpleMode_FilterDialog.h"
#include "simpleMode_rTreeModel.h"
#include "volume_RWidget.h"
#include "wait_form.h"

#include "Kernel/CScanner.h"
#include "Kernel/KernelHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QImage>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <memory>

using namespace QuilletTest;

namespace {

// A catalogue of a few types in four groups, "File System Metadata" among them.
struct FakeCatalogue : CatalogueOnly {
    struct Type {
        int index;
        const char* extension;
        int group;
        // A higher number means a slower type. In the expected tree 5 and 15 read as Fast, 30 and
        // 40 as Medium, 75 and 80 as Slow.
        quint8 speed;
    };
    // The indexes have gaps, so a caller that walks from 0 to 51 meets many for which
    // GetFileTypeInfo() returns false.
    QVector<Type> types{{0, "jpg", 0, 5}, {1, "pcx", 0, 15}, {4, "bmp", 0, 80}, {2, "cr2", 1, 30},
                        {3, "mft", 11, 0}, {50, "flac", 3, 75}, {51, "mp3", 3, 40}};

    // Searches by the catalogue index, not by the place in the list: index 4 is the third entry.
    // The result points into types and is null for an index in a gap.
    const Type* find(unsigned index) const
    {
        for (const Type& type : types)
            if (type.index == int(index))
                return &type;
        return nullptr;
    }
    // One past the highest index, 51, and not the number of entries, which is 7.
    unsigned GetFileTypeCount() const override { return 52; }
    // The named output pointers may be null and are then skipped. The unnamed ones are not
    // written, so a caller keeps whatever it had there.
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group, int*,
                         quint8* speed, quint8*) const override
    {
        const Type* type = find(index);
        if (!type)
            return false;
        if (description)
            *description = QStringLiteral("Type %1").arg(index);
        if (extension)
            *extension = QLatin1String(type->extension);
        if (group)
            *group = type->group;
        if (speed)
            *speed = type->speed;
        return true;
    }
    unsigned GetParserCount() const override { return 0; }
    unsigned GetGroupCount() const override { return 4; }
    // position counts the groups from 0 to 3 and differs from the id: position 2 has the id 11,
    // position 3 the id 3. The types refer to their group by id. A position past the end gives a
    // null name and leaves the outputs alone.
    QString GetGroupName(unsigned position, QList<int>* members, int* id) const override
    {
        static const int ids[] = {0, 1, 11, 3};
        static const char* const names[] = {"Photos & Images", "Camera Raw Files", "File System Metadata",
                                            "Music & Audio Files"};
        if (position >= 4)
            return QString();
        if (id)
            *id = ids[position];
        if (members) {
            // Cleared first, so a list reused from one group to the next holds the members of the
            // current group only.
            members->clear();
            for (const Type& type : types)
                if (type.group == ids[position])
                    members->append(type.index);
        }
        return QLatin1String(names[position]);
    }
};

// Compares the whole text of top-level items. The item stays the tree's; null means there is no
// such group.
QTreeWidgetItem* groupNamed(QTreeWidget* tree, const QString& name)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    return nullptr;
}

// "name:state:speed" of every group and type, in tree order.
QString describe(QTreeWidget* tree)
{
    // The states appear as Qt's numbers: 0 unchecked, 1 partially checked, 2 checked. Types are
    // indented by two blanks below their group.
    QStringList lines;
    const auto line = [](QTreeWidgetItem* item) {
        return QStringLiteral("%1:%2:%3").arg(item->text(0)).arg(int(item->checkState(0))).arg(item->text(2));
    };
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(g);
        lines << line(group);
        for (int t = 0; t < group->childCount(); ++t)
            lines << QStringLiteral("  ") + line(group->child(t));
    }
    return lines.join('\n');
}

}

// Groups and types come from the catalogue without the file-system metadata;
// images, videos, music and office documents start checked except pcx, mng,
// flac and svg; a group follows its types, a type its group; "Speed" shows
// the slowest checked type.
TEST(FileTypeChoice, DefaultChecksAndTheirPropagation)
{
    // The shell state is shared by the tests, so what an earlier one left in it is reset first.
    shell() = ShellState();
    simpleModeWidget widget;
    FakeCatalogue catalogue;
    widget.fillFileTypes(catalogue);
    QTreeWidget* tree = widget.fileTypeTree();
    // The groups stand in alphabetical order, although the catalogue names the photos first. Music
    // reads Medium because only mp3, at 40, is checked and the slower flac does not count. Photos
    // reads Slow because of the checked bmp at 80. Camera Raw has nothing checked and reads Fast.
    EXPECT_EQ(describe(tree), "Camera Raw Files:0:Fast\n"
                              "  Type 2 (*.cr2):0:Medium\n"
                              "Music & Audio Files:1:Medium\n"
                              "  Type 50 (*.flac):0:Slow\n"
                              "  Type 51 (*.mp3):2:Medium\n"
                              "Photos & Images:1:Slow\n"
                              "  Type 0 (*.jpg):2:Fast\n"
                              "  Type 1 (*.pcx):0:Fast\n"
                              "  Type 4 (*.bmp):2:Slow");
    QVector<int> chosen;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collectCheckedTypes(tree->topLevelItem(i), &chosen);
    // The order is that of the tree and not of the indexes: mp3 (51) from the music group comes
    // before jpg (0) and bmp (4) from the photos.
    EXPECT_EQ(chosen, (QVector<int>{51, 0, 4}));

    QTreeWidgetItem* music = groupNamed(tree, "Music & Audio Files");
    // child(1) is mp3, the one checked type of the group. Without it the group has no check left
    // to show and its speed falls back to Fast.
    music->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(music->checkState(0), Qt::Unchecked) << "the last checked type unchecked";
    EXPECT_EQ(music->text(2), "Fast");
    // child(0) is flac. One checked type out of two makes the group partially checked, and flac's
    // 75 makes it Slow.
    music->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(music->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(music->text(2), "Slow");
    QTreeWidgetItem* raw = groupNamed(tree, "Camera Raw Files");
    // This goes the other way, from group to type: cr2 follows the group's check, and its 30 turns
    // the group's speed to Medium.
    raw->setCheckState(0, Qt::Checked);
    EXPECT_EQ(raw->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(raw->text(2), "Medium");
    QTreeWidgetItem* photos = groupNamed(tree, "Photos & Images");
    // Takes the checks from jpg and bmp at once. Only cr2 (2) and flac (50) remain, which is what
    // the list below expects.
    photos->setCheckState(0, Qt::Unchecked);
    // collectCheckedTypes() appends, as the loop over the groups relies on, so the earlier result
    // has to go first.
    chosen.clear();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collectCheckedTypes(tree->topLevelItem(i), &chosen);
    EXPECT_EQ(chosen, (QVector<int>{2, 50}));
}

// Without the search by signatures the file-type panel is disabled and says why.
TEST(FileTypeChoice, ThePanelSaysWhenTheSearchIsMissing)
{
    shell() = ShellState();
    // The search is a static setting of the page class. An empty one is installed before the
    // widget is built, so that the widget starts without it.
    simpleMode_treeWidget::setSignatureSearch({});
    simpleModeWidget widget;
    EXPECT_FALSE(widget.fileTypeTree()->isEnabled());
    EXPECT_TRUE(widget.fileTypeTree()->toolTip().contains("not available in this version"));
    // The panel is disabled, not empty: the types are listed even though this test never calls
    // fillFileTypes().
    EXPECT_GT(widget.fileTypeTree()->topLevelItemCount(), 0);
    // The setting outlives this test, so the kernel's search is put back. The checks above are
    // EXPECTs, which do not leave the test early and skip this line.
    simpleMode_treeWidget::setSignatureSearch(simpleMode_treeWidget::kernelSignatureSearch());
}

// The Templates button reads the chosen document: its templates join their
// groups or a group of their own, checked; a refused one is listed disabled
// and the box says why, with its line.
TEST(FileTypeChoice, TheTemplatesButtonListsTheUsersTemplates)
{
    shell() = ShellState();
    FakeDialogs dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mine.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[TEMPLATES]\nTEMPLATE1=MYDOC\nTEMPLATE2=OTHER\nTEMPLATE3=BROKEN\n"
               "[MYDOC]\nGROUP=Office Documents\nEXTENSION=mdc\nBEGIN=B\n[B]\n^MDC = 0|0\n"
               "[OTHER]\nDESCRIPTION=Other kind\nEXTENSION=oth\nBEGIN=B\n"
               "[BROKEN]\nEXTENSION=brk\nBEGIN=B\nSCRIPT=S\n[S]\nGOTO NOWHERE\n");
    // Closed before the click, because the widget opens the document by its path and has to find
    // all of it on disk.
    file.close();
    // Takes the place of the file dialog. The function holds a reference to the local path, so it
    // must be removed before the test returns.
    setTemplatesChooser([&path](QWidget*, const QString&) { return path; });
    simpleModeWidget widget;
    QPushButton* templates = widget.findChild<QPushButton*>(QStringLiteral("templatesButton"));
    ASSERT_NE(templates, nullptr);
    templates->click();
    EXPECT_EQ(userTemplatesPath(), path);
    QTreeWidget* tree = widget.fileTypeTree();
    QTreeWidgetItem* office = groupNamed(tree, "Office Documents");
    ASSERT_NE(office, nullptr);
    QTreeWidgetItem* mine = nullptr;
    // MYDOC has no DESCRIPTION, so its section name in angle brackets serves as the title; OTHER,
    // which has one, is listed by its description.
    for (int i = 0; i < office->childCount(); ++i)
        if (office->child(i)->text(0) == QLatin1String("<MYDOC> (*.mdc)"))
            mine = office->child(i);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->checkState(0), Qt::Checked);
    QTreeWidgetItem* own = groupNamed(tree, "User Templates");
    ASSERT_NE(own, nullptr);
    // BROKEN and OTHER both lack a GROUP and land here, with "<BROKEN>" before "Other kind". The
    // refused template keeps its row, disabled and with the reason as its tool tip.
    ASSERT_EQ(own->childCount(), 2);
    EXPECT_EQ(own->child(0)->text(0), "<BROKEN> (*.brk)");
    EXPECT_FALSE(own->child(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(own->child(0)->toolTip(0).contains(QLatin1String("BROKEN"))) << own->child(0)->toolTip(0).toStdString();
    EXPECT_EQ(own->child(1)->text(0), "Other kind (*.oth)");
    EXPECT_EQ(own->child(1)->checkState(0), Qt::Checked);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.boxes[0].text.contains("Template BROKEN, line 20:")) << dialogs.boxes[0].text.toStdString();
    // The chooser and the chosen document are both remembered outside the widget, so they are
    // reset for the tests that follow.
    setTemplatesChooser(nullptr);
    QString error;
    setUserTemplatesPath(QString(), &error);
}

namespace {

// Runs the main window over a small FAT image. SetUp() makes the image and the kernel root,
// start() builds the window and waits until the volume is listed, and scanFirstVolume() can be
// called only after that. A test that needs a search by signatures or a preview factory installs
// it before start().
struct ScanFlow : ::testing::Test {
    QTemporaryDir dir;
    // Keeps the disks of the machine that runs the test out of the drive list, so that the image's
    // volume is the only one.
    NoMachineDisks machine;
    FakeDialogs dialogs;
    // Passed to the window in start(). TearDown() deletes it itself only when no window was made.
    cRoot* root = nullptr;
    std::unique_ptr<Quillet_S> window;
    QString image;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
        shell() = ShellState();
        shell().programFolder = dir.path() + QLatin1Char('/');
        shell().windowPos = QPoint(80, 80);
        shell().windowSize = QSize(900, 650);
        shell().columnWidthsText = defaultColumnWidthsText();
        Quillet_S::setTaskbarFactory(nullptr);
        // By default a scan ends without a search by signatures.
        simpleMode_treeWidget::setSignatureSearch({});
        image = fatImage(dir, QStringLiteral("scan.img"), QStringLiteral("SCAN"));
        ASSERT_FALSE(image.isEmpty());
        // The tests count on this content. keep.jpg with 400 bytes stays live. gone.jpg with 900
        // bytes is written and then deleted, which on FAT marks its directory entry and frees its
        // clusters but leaves the size and the data to be found.
        ASSERT_TRUE(mtool("mmd", image, {"::/Photos"}));
        ASSERT_TRUE(mtool("mcopy", image, {sourceFile(dir, "k", 400), "::/Photos/keep.jpg"}));
        ASSERT_TRUE(mtool("mcopy", image, {sourceFile(dir, "g", 900), "::/Photos/gone.jpg"}));
        ASSERT_TRUE(mtool("mdel", image, {"::/Photos/gone.jpg"}));
        // The root opens the image only after the tools have finished changing it, so it sees the
        // final directory.
        root = CreateRoot();
        ASSERT_TRUE(root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0));
    }
    void TearDown() override
    {
        if (window) {
            // The window must not be destroyed under a kernel process or a fill thread that still
            // works on its data, so both are waited for before the reset.
            EXPECT_TRUE(TestUtil::WaitFor([] { return !shell().kernelRoot->IsProcessRunning(nullptr); }));
            window->centralPage()->scanPage()->fillThread()->wait();
            window.reset();
        } else if (root) {
            DeleteRootIfIdle(root);
        }
        // The functions a test installs refer to its local variables, which are gone by now, so
        // they must not stay in the static setting.
        simpleMode_treeWidget::setSignatureSearch(simpleMode_treeWidget::kernelSignatureSearch());
        Quillet_S::setTaskbarFactory(nullptr);
        shell() = ShellState();
    }
    simpleModeWidget* central() const { return window->centralPage(); }
    simpleMode_treeWidget* page() const { return central()->scanPage(); }
    // The central widget and the scan page each have a "pushButton". findChild() prefers the
    // nearest descendant, so this returns the central widget's own.
    QPushButton* button(const char* name) const { return central()->findChild<QPushButton*>(name); }
    void start()
    {
        window.reset(new Quillet_S(nullptr, root));
        window->show();
        // Three conditions, because the kernel's start, the wait form and the drive list finish
        // separately. A click before the volume is listed would find no tile.
        ASSERT_TRUE(TestUtil::WaitFor([this] {
            return root->IsInitFinished() && !window->waitForm()->isVisible() &&
                   central()->driveList()->volumes().size() == 1;
        }));
    }
    // Focuses the first tile as a mouse release does and presses Scan.
    void scanFirstVolume()
    {
        volume_RWidget* tile = central()->driveList()->tiles()[0].tile;
        // The middle of the tile lies inside it at any size.
        const QPoint at(tile->width() / 2, tile->height() / 2);
        QMouseEvent release(QEvent::MouseButtonRelease, at, tile->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        // sendEvent() delivers the event before it returns, so the effect of the focus can be
        // checked on the next line.
        QCoreApplication::sendEvent(tile, &release);
        // The focus must enable the button and the menu action alike, since both start the same
        // scan.
        ASSERT_TRUE(button("pushButton")->isEnabled());
        ASSERT_TRUE(window->action("actionScan")->isEnabled());
        button("pushButton")->click();
    }
};

}

// Scan runs the quick scan of the focused volume and fills the tree; the
// search by signatures says it is missing; Back asks and, on Yes, drops the
// scan and returns to the drive list.
TEST_F(ScanFlow, ScanFillsTheTreeAndBackReturnsToTheDriveList)
{
    start();
    scanFirstVolume();
    EXPECT_TRUE(page()->isVisible());
    // The scan page takes the place of the drive list, whose scroll area is hidden, and the same
    // button changes from Scan to Recover.
    EXPECT_FALSE(central()->findChild<QScrollArea*>("scrollArea")->isVisible());
    EXPECT_EQ(button("pushButton")->text(), "Recover");
    // The scan runs in the background, and the text starts with "Live" once there are counts to
    // show; hence the generous limit of 30 seconds.
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->foundText().startsWith("Live"); }, 30000));
    EXPECT_EQ(page()->foundText(), "Live: 2 Lost: 1") << "keep.jpg and the label; gone.jpg";
    EXPECT_EQ(page()->statusText(), "QuickScan finished");
    // The message about the missing search comes after the counts and needs a wait of its own. It
    // is a status text only, so no box may have appeared.
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->signatureStatusText().contains("not available"); }));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_TRUE(button("pushButton_2")->isEnabled());
    EXPECT_FALSE(button("pushButton")->isEnabled());
    // The Lost filter is on: the deleted file and its folder.
    simpleMode_Proxy* proxy = page()->proxy();
    const QModelIndex photos = childNamed(proxy, proxy->index(0, 0), "Photos");
    ASSERT_TRUE(photos.isValid());
    // Photos holds two files, but the filter hides keep.jpg, so one row is left.
    ASSERT_EQ(proxy->rowCount(photos), 1);
    EXPECT_EQ(proxy->index(0, ColType, photos).data().toInt(), int(TreeRowKind::DeletedFile));

    // Checking the file shows the selection line.
    page()->model()->setData(proxy->mapToSource(proxy->index(0, 0, photos)), Qt::Checked, Qt::CheckStateRole);
    // isVisibleTo() asks whether the line would show inside the window, whatever state the window
    // itself is in. The 900 bytes are the size of gone.jpg, still known after its deletion.
    EXPECT_TRUE(page()->selectionLine()->isVisibleTo(window.get()));
    EXPECT_EQ(page()->selectionLine()->text(), QStringLiteral("Selected 1 file (%1)").arg(FormatSize(900)));

    // The answer is queued before the click, because the question is asked and answered within it.
    // No comes first, to show that it leaves the page as it was.
    dialogs.clicks = QStringList{"&No"};
    button("pushButton_2")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, "Corvid Quillet");
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Question);
    EXPECT_TRUE(page()->isVisible());
    dialogs.clicks = QStringList{"&Yes"};
    button("pushButton_2")->click();
    EXPECT_FALSE(page()->isVisible());
    EXPECT_EQ(button("pushButton")->text(), "Scan");
    // The tree is empty as soon as the click returns, whereas the drive list comes back a little
    // later and has to be waited for.
    EXPECT_EQ(page()->model()->rowCount(), 0);
    ASSERT_TRUE(TestUtil::WaitFor([this] { return central()->findChild<QScrollArea*>("scrollArea")->isVisible(); }));
}

// Changing the file filter keeps the ticks: a ticked file the filter hides is
// neither counted nor recovered, and is ticked again when it shows again.
TEST_F(ScanFlow, ChangingTheFilterKeepsTheTickedFiles)
{
    start();
    scanFirstVolume();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return page()->foundText().startsWith("Live"); }, 30000));
    // The filter is changed only after the page shows its counts and lets the user go back.
    ASSERT_TRUE(TestUtil::WaitFor([this] { return button("pushButton_2")->isEnabled(); }));
    auto* filter = page()->findChild<QComboBox*>("comboBox");
    ASSERT_NE(filter, nullptr);
    // Entry 0 shows live and deleted files together, while entry 2, used below, hides the live
    // ones.
    filter->setCurrentIndex(0);
    simpleMode_Proxy* proxy = page()->proxy();
    // The live file by its name, the deleted one by its kind: a deleted FAT
    // entry has lost its first letter.
    auto file = [&](const char* name) {
        // The rows are looked up on each call, because a change of the filter can invalidate
        // indexes taken from the proxy before it.
        const QModelIndex photos = childNamed(proxy, proxy->index(0, 0), "Photos");
        if (!photos.isValid())
            return QModelIndex();
        if (QLatin1String(name) != QLatin1String("gone.jpg"))
            return childNamed(proxy, photos, name);
        for (int row = 0; row < proxy->rowCount(photos); ++row) {
            if (proxy->index(row, ColType, photos).data().toInt() == int(TreeRowKind::DeletedFile))
                return proxy->index(row, 0, photos);
        }
        return QModelIndex();
    };
    // A hidden file gives an invalid index, whose data is empty and converts to 0, so it counts as
    // not ticked.
    auto ticked = [&](const char* name) { return file(name).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
    ASSERT_TRUE(file("keep.jpg").isValid());
    ASSERT_TRUE(file("gone.jpg").isValid());
    // The ticks are set in the source model, beneath the proxy that does the filtering. That is
    // why they can survive a change of the filter.
    for (const char* name : {"keep.jpg", "gone.jpg"})
        page()->model()->setData(proxy->mapToSource(file(name)), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(page()->selectionLine()->text().startsWith("Selected 2 files"));

    filter->setCurrentIndex(2);
    EXPECT_FALSE(file("keep.jpg").isValid()) << "the live file is filtered out";
    EXPECT_TRUE(ticked("gone.jpg"));
    // The line drops from two files to one and to 900 bytes, although the tick of keep.jpg is
    // still stored.
    EXPECT_EQ(page()->selectionLine()->text(), QStringLiteral("Selected 1 file (%1)").arg(FormatSize(900)));
    QVector<CEntry*> entries;
    QStringList paths;
    // The list is collected from the source model, yet it must leave out what the proxy hides, so
    // that recovery agrees with the selection line.
    page()->model()->collectChecked(&entries, &paths);
    EXPECT_EQ(entries.size(), 1) << "a hidden file is not recovered";

    filter->setCurrentIndex(0);
    // Nothing has set this tick again; it reappears from the source model.
    EXPECT_TRUE(ticked("keep.jpg"));
    EXPECT_TRUE(ticked("gone.jpg"));
    EXPECT_TRUE(page()->selectionLine()->text().startsWith("Selected 2 files"));
}

// The disabled Scan and Recover buttons keep readable text: light on a grey
// face, not grey on the blue one.
TEST_F(ScanFlow, DisabledButtonsKeepReadableText)
{
    start();
    // Both buttons have the same object name. Searching direct children only gives the central
    // widget's button and not the scan page's.
    for (QPushButton* button : {central()->findChild<QPushButton*>("pushButton", Qt::FindDirectChildrenOnly),
                                page()->findChild<QPushButton*>("pushButton")}) {
        ASSERT_NE(button, nullptr);
        button->setEnabled(false);
        button->resize(120, 30);
        button->setText(QStringLiteral("Recover"));
        // The same disabled button is drawn with and without its text. Where the two images differ
        // there are letters; elsewhere the ratio is 1.
        const QImage withText = button->grab().toImage();
        button->setText(QString());
        const QImage blank = button->grab().toImage();
        button->setText(QStringLiteral("Recover"));
        ASSERT_EQ(withText.size(), blank.size());
        // The relative luminance of an sRGB colour: each channel is scaled to 0..1, made linear
        // and weighted by how bright it appears. Black gives 0 and white 1.
        auto luminance = [](QRgb rgb) {
            auto channel = [](int value) {
                const double c = value / 255.0;
                return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
        };
        // 1.0 is the ratio of two equal colours and so the lowest possible value.
        double best = 1.0;
        for (int y = 0; y < blank.height(); ++y) {
            for (int x = 0; x < blank.width(); ++x) {
                const double a = luminance(withText.pixel(x, y));
                const double b = luminance(blank.pixel(x, y));
                // The lighter colour goes on top, so the ratio holds for light text on dark and
                // for dark on light. White against black gives (1 + 0.05) / (0 + 0.05) = 21.
                best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
            }
        }
        // The best pixel is judged, not the average: smoothed edges of letters mix with the face
        // and would pull the result down.
        EXPECT_GE(best, 3.0) << "contrast of the disabled text to its face";
    }
}

// With a search by signatures, it starts after the fill over the scanner made
// for the volume with the chosen types, and its found files reach the tree.
TEST_F(ScanFlow, TheSearchBySignaturesFollowsTheFill)
{
    QVector<int> asked;
    ScriptedJob* search = nullptr;
    // Two functions make up a search: the first gets the volume and the chosen types and returns a
    // scanner, the second starts a process over that scanner. Both write to the locals above, so
    // that the test can see when they were called and with what.
    simpleMode_treeWidget::setSignatureSearch(
        {[&asked](CVolume*, const QVector<int>& types) {
             asked = types;
             return static_cast<cScanner*>(new FakeCatalogue);
         },
         [this, &search](cScanner*) {
             search = new ScriptedJob(root, {30});
             // Registered before it starts, so there is no moment in which the job runs unknown to
             // the root.
             dynamic_cast<cKernelRoot*>(root)->RegisterProcessUsage(search, {});
             search->start();
             return static_cast<CProcess*>(search);
         }});
    start();
    // Filled after the window has started, so the types come from the fake. Its default checks are
    // mp3, jpg and bmp, hence 51, 0 and 4 below, in tree order. The catalogue is a temporary and
    // lasts for this call only.
    central()->fillFileTypes(FakeCatalogue());
    EXPECT_TRUE(central()->fileTypeTree()->isEnabled());
    scanFirstVolume();
    // The pointer is set when the second function is called, which happens once the fill has
    // ended.
    ASSERT_TRUE(TestUtil::WaitFor([&search] { return search != nullptr; }, 30000));
    EXPECT_EQ(asked, (QVector<int>{51, 0, 4}));
    EXPECT_EQ(page()->signatureStatusText(), "Search by signatures processing...");
    EXPECT_EQ(page()->state(), simpleMode_treeWidget::Searching);
    ASSERT_EQ(shell().runningJobs.size(), 1);
    EXPECT_EQ(shell().runningJobs[0].name, "simpleMode_sScan");

    // Back is refused while the search runs.
    button("pushButton_2")->click();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, "You must stop Search by signatures first.");

    CVolume* volume = page()->volume;
    CEntry* filed = nullptr;
    // The scripted job finds nothing itself, so the test files an entry in the volume and then
    // reports it the way a scanner would.
    ASSERT_TRUE(
        volume->AddFoundFile(52, 0, "Type 0", "jpg", 100, 2048, nullptr, QString(), QDateTime(), nullptr, &filed));
    // The braces set the fields not named below to zero. The size repeats the 2048 bytes of the
    // entry just filed.
    ScanDeviceEvent event{};
    event.scanner = page()->scanner();
    event.entry = filed;
    event.typeIndex = 0;
    event.size = 2048;
    // A direct call, so the count and the tree can be checked right after it without waiting.
    window->kernelScanDevice(event);
    EXPECT_EQ(page()->signatureFileCount(), 1);
    // Row 0 is the tree of the quick scan; the found file has added row 1 for the results by
    // signature, with a total of one file.
    ASSERT_EQ(page()->model()->rowCount(), 2);
    EXPECT_EQ(page()->model()->index(1, ColTotalFiles).data().toUInt(), 1u);

    // Stop() only asks the job to end, so its removal from the running jobs is waited for. The
    // page must then say stopped and not finished.
    search->Stop(0);
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }));
    EXPECT_EQ(page()->signatureStatusText(), "Searching file signatures stopped");
    EXPECT_EQ(page()->state(), simpleMode_treeWidget::Stopped);
}

namespace {

// Records what the window asks of the preview module; load() reads the file
// as the module must, before the window deletes it.
struct RecordingModule : IPreviewModule {
    // Kept in the test and not in the module, so the record can still be read after the window has
    // released the module.
    struct Calls {
        QStringList steps;
        QByteArray loaded;
        QString loadedPath;
    };
    explicit RecordingModule(Calls* calls) : calls(calls) {}
    // Only the size is recorded, because the position depends on where the window is.
    void place(qint16, qint16, qint16 width, qint16 height) override
    {
        calls->steps << QStringLiteral("place %1x%2").arg(width).arg(height);
    }
    void setTitle(const QString& title) override { calls->steps << QStringLiteral("title ") + title; }
    bool load(const QString& path) override
    {
        calls->steps << QStringLiteral("load");
        calls->loadedPath = path;
        QFile file(path);
        // A file that cannot be opened leaves the bytes empty, so the comparison in the test fails
        // although load() reports success to the window.
        calls->loaded = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return true;
    }
    bool show() override
    {
        calls->steps << QStringLiteral("show");
        return true;
    }
    void close() override { calls->steps << QStringLiteral("close"); }
    Calls* calls;
};

}

// Preview of a found file: only a file row enables it; the copy goes into a
// folder only the user can enter, under the file's own name, reaches the
// module whole and is deleted once the module has shown it. Without a module
// the window says so and the copy is gone as well.
TEST_F(ScanFlow, PreviewHandsTheModuleAPrivateCopyAndDeletesIt)
{
    RecordingModule::Calls calls;
    // The factory is installed before the first preview, which is when the module is made. It
    // passes on the address of the local calls, so the module has to be released before the test
    // ends.
    PreviewModules::setFactory([&calls] { return std::make_unique<RecordingModule>(&calls); });
    start();
    QAction* preview = window->action("actionPreview");
    EXPECT_FALSE(preview->isEnabled());
    EXPECT_TRUE(preview->toolTip().contains("Choose a file")) << preview->toolTip().toStdString();
    scanFirstVolume();
    ASSERT_TRUE(TestUtil::WaitFor([this] { return button("pushButton_2")->isEnabled(); }, 30000));
    // Shows live and deleted files together, because the preview is tried with one of each.
    page()->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);
    simpleMode_Proxy* proxy = page()->proxy();
    const QModelIndex photos = childNamed(proxy, proxy->index(0, 0), "Photos");
    ASSERT_TRUE(photos.isValid());
    QItemSelectionModel* selection = page()->view()->selectionModel();

    selection->select(photos, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(preview->isEnabled()) << "a folder has no preview";
    EXPECT_FALSE(page()->previewButton()->isEnabled());

    const struct {
        const char* name;  // empty: the deleted file, found by its kind
        // The bytes the source files were filled with. The different lengths tell the two apart,
        // and 900 shows that the deleted file's content is read to its end.
        QByteArray bytes;
    } cases[] = {{"keep.jpg", QByteArray(400, 'q')}, {"", QByteArray(900, 'q')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A named file is looked up directly and the loop below is then skipped; without a name
        // the row stays invalid and the loop finds the deleted file.
        QModelIndex row = *c.name ? childNamed(proxy, photos, c.name) : QModelIndex();
        for (int i = 0; !row.isValid() && i < proxy->rowCount(photos); ++i) {
            if (proxy->index(i, ColType, photos).data().toInt() == int(TreeRowKind::DeletedFile))
                row = proxy->index(i, 0, photos);
        }
        ASSERT_TRUE(row.isValid());
        selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_TRUE(preview->isEnabled());
        EXPECT_TRUE(page()->previewButton()->isEnabled());
        // The record is overwritten in place and not replaced by another object, because the
        // module made for the first file still holds its address.
        calls = RecordingModule::Calls();
        // The whole preview runs within this call, up to the deletion of the copy, so everything
        // can be checked directly after it.
        preview->trigger();
        // Taken from the row, because the deleted file no longer has its full name.
        const QString shown = row.data().toString();
        // The module is made, and placed, on the first preview and kept for the next.
        const QStringList expected{"title Preview of " + shown, "load", "show"};
        EXPECT_EQ(calls.steps, *c.name ? QStringList{"place 750x400"} + expected : expected);
        EXPECT_EQ(calls.loaded, c.bytes);
        EXPECT_EQ(QFileInfo(calls.loadedPath).fileName(), shown);
        EXPECT_FALSE(QFile::exists(calls.loadedPath)) << "deleted after the preview";
        // The copy is gone by now but its folder is still there, so its permissions can be read:
        // none for the group, none for others.
        const QFileInfo folder(QFileInfo(calls.loadedPath).path());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        EXPECT_FALSE(folder.permissions() & others) << "only the user can enter the preview folder";
        EXPECT_TRUE(dialogs.boxes.isEmpty());
    }

    // No module: the error box, and no copy left behind.
    window->previewClient()->releaseModule();
    PreviewModules::setFactory([] { return std::unique_ptr<IPreviewModule>(); });
    page()->previewButton()->click();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_EQ(dialogs.boxes[0].text, "Error loading Preview module");
    // loadedPath still belongs to the last preview that worked, so this looks into the folder used
    // then. A folder that no longer exists gives an empty list as well.
    EXPECT_TRUE(QDir(QFileInfo(calls.loadedPath).path()).entryList(QDir::Files).isEmpty());
    window->previewClient()->releaseModule();
    PreviewModules::setFactory(nullptr);
}

// The organizer button waits for the fill and refuses while the search
// runs; afterwards it opens the organizer over the files found so far, and
// Recover in the organizer takes the organizer's checks. Leaving the page
// empties the organizer.
TEST_F(ScanFlow, TheOrganizerOpensFromThePageAndRecoversItsChecks)
{
    ScriptedJob* search = nullptr;
    // Any volume and any types will do here: the search matters only because it is running, and
    // its job is ended by the test.
    simpleMode_treeWidget::setSignatureSearch(
        {[](CVolume*, const QVector<int>&) { return static_cast<cScanner*>(new FakeCatalogue); },
         [this, &search](cScanner*) {
             search = new ScriptedJob(root, {30});
             dynamic_cast<cKernelRoot*>(root)->RegisterProcessUsage(search, {});
             search->start();
             return static_cast<CProcess*>(search);
         }});
    start();
    central()->fillFileTypes(FakeCatalogue());
    scanFirstVolume();
    // The fill has only just begun, so the button is still off. The search starts after the fill,
    // so once it has begun the button must be on.
    EXPECT_FALSE(page()->organizerButton()->isEnabled());
    ASSERT_TRUE(TestUtil::WaitFor([&search] { return search != nullptr; }, 30000));
    ASSERT_TRUE(page()->organizerButton()->isEnabled());
    // The button is enabled during the search but leads to a message; the organizer stays closed.
    page()->organizerButton()->click();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, "You must stop Search by signatures first.");
    EXPECT_FALSE(central()->organizer()->isVisible());

    CEntry* filed = nullptr;
    // This file, filed by hand and reported through the window, is the one entry the organizer is
    // expected to list.
    ASSERT_TRUE(page()->volume->AddFoundFile(52, 0, "Type 0", "jpg", 100, 2048, nullptr, QString(), QDateTime(),
                                             nullptr, &filed));
    ScanDeviceEvent event{};
    event.scanner = page()->scanner();
    event.entry = filed;
    event.typeIndex = 0;
    event.size = 2048;
    window->kernelScanDevice(event);
    // The organizer refuses while a job is running, so the job's end is waited for and not just
    // requested.
    search->Stop(0);
    ASSERT_TRUE(TestUtil::WaitFor([] { return shell().runningJobs.isEmpty(); }));

    page()->organizerButton()->click();
    simpleMode_FilterDialog* organizer = central()->organizer();
    ASSERT_TRUE(organizer->isVisible());
    EXPECT_EQ(organizer->windowTitle(), "Filter/Organizer");
    // The organizer fills in the background, so its rows are counted only after filling() has
    // turned false.
    ASSERT_TRUE(TestUtil::WaitFor([organizer] { return !organizer->filling(); }));
    ASSERT_EQ(organizer->model()->rowCount(), 1);
    // Only the organizer's own model is ticked. Nothing is ticked on the page, so the recovery
    // list below can come from the organizer alone.
    organizer->model()->setData(organizer->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    auto* recover = organizer->findChild<QPushButton*>("pushButton_2");
    ASSERT_TRUE(recover->isEnabled());
    // The folder dialog is cancelled: the recovery list stays as collected.
    dialogs.folder.clear();
    recover->click();
    EXPECT_EQ(shell().recoveryList, QVector<CEntry*>{filed});
    // The folder for the recovered file is built from the row of its group below the signature
    // results and the extension, so the expected path is read from the tree and not written out.
    const QModelIndex group = page()->model()->index(0, 0, page()->model()->signatureIndex);
    EXPECT_EQ(shell().recoveryPaths, QStringList{group.data().toString() + "/jpg"});

    organizer->close();
    EXPECT_EQ(organizer->model()->rowCount(), 0);
    // Closing drops the organizer's rows but not the page's results, so opening it again brings
    // the same file back.
    page()->organizerButton()->click();
    ASSERT_TRUE(TestUtil::WaitFor([organizer] { return !organizer->filling(); }));
    EXPECT_EQ(organizer->model()->rowCount(), 1);
    // Escape empties it as well.
    QTest::keyClick(organizer, Qt::Key_Escape);
    // Escape leaves the dialog by another route than close(), so the emptying is checked for both.
    EXPECT_FALSE(organizer->isVisible());
    EXPECT_EQ(organizer->model()->rowCount(), 0);
    page()->organizerButton()->click();
    ASSERT_TRUE(TestUtil::WaitFor([organizer] { return !organizer->filling(); }));
    // Hidden instead of closed, so that the emptying is left to the Back button, which drops the
    // entries the rows refer to.
    organizer->hide();
    dialogs.clicks = QStringList{"&Yes"};
    button("pushButton_2")->click();
    EXPECT_EQ(organizer->model()->rowCount(), 0);
}
