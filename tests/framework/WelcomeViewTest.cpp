/*
 * Builds the welcome view from fake commands, a fake update check and the shared settings, then
 * drives it as a user would. The fixture puts a commander into the application and two groups into
 * the framework before a view is made, because rows and tiles come from them; the tests select
 * rows, click tiles and follow links, then read back widgets, signals and the recorded command
 * names. Groups, settings, update responder and found version are global, so setup and teardown
 * put them into a known state around a test. The last two tests render the banner and compare its
 * pixels.
 */
#include "WelcomeView.h"

#include "BoxShadow.h"
#include "CommandLine.h"
#include "FileIcon.h"
#include "FrameworkFakes.h"
#include "FrameworkTestApplication.h"
#include "IFeatureCommander.h"
#include "TestPrinters.h"
#include "Themes.h"

#include <QAction>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lists link targets in reading order by letting QTextDocument parse the HTML, so the tests see
// the links a reader would get and not raw text. One link can be split into several fragments, for
// example by bold text inside it, so a target equal to the one just before it is taken once. A
// target met again after a different one counts again: a, a, b, a gives a, b, a.
QStringList anchors(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && (found.isEmpty() || found.last() != href))
                found << href;
        }
    }
    return found;
}

// The editor's commands that the tiles and links name; it records what ran.
class EditorCommands : public QObject, public IFeatureCommander {
public:
    EditorCommands()
    {
        // A row holds a command id and the text registered with it, which the tile checks compare
        // against. cmdHex_File is known to the application but named by no fixture group, and the
        // link test relies on that. cmdNoSuch, which both groups name, is not in the table.
        const QList<QPair<QString, QString>> table{{QStringLiteral("cmdOpen_Explorer"), QStringLiteral("Open Disk")},
                                                   {QStringLiteral("cmdHex_File"), QStringLiteral("Open File...")},
                                                   {QStringLiteral("cmdDI_Mount"), QStringLiteral("Open Disk Image...")},
                                                   {QStringLiteral("cmdCheckUpdates"), QStringLiteral("Check")}};
        for (const auto& row : table) {
            QAction* action = registerCommand({row.first, {}, {}, {}, {}, row.second, {}});
            const QString id = row.first;
            // The id is captured by value, since the row is gone after the loop while the action
            // can fire much later.
            connect(action, &QAction::triggered, this, [this, id] { triggered << id; });
        }
    }
    // Ids in the order they ran. A second run adds a second entry, so comparing the whole list
    // also catches a command that ran twice.
    QStringList triggered;
};

// The commander is a member, so it lives through TearDown, which takes it out of the application
// before it is destroyed.
class WelcomeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app()->commanders().append(&commands);
        // The first group mixes two known commands with an unknown one and the second has the
        // unknown one alone. Together they cover a dropped tile and a page without tiles.
        Framework::setWelcomeGroups({
            new Framework::WelcomeGroup{QStringLiteral("Open"), QString(),
                                        {QStringLiteral("cmdOpen_Explorer"), QStringLiteral("cmdNoSuch"),
                                         QStringLiteral("cmdDI_Mount")}},
            new Framework::WelcomeGroup{QStringLiteral("Later"), QStringLiteral("Nothing known here."),
                                        {QStringLiteral("cmdNoSuch")}},
        });
        // The settings outlive a test and a view stores its page there, so both values are set
        // anew. Otherwise the row chosen in one test would be the starting row of the next.
        welcome().writeAttribute(QStringLiteral("page"), 0);
        welcome().writeAttribute(QStringLiteral("show"), true);
        // Swallows the request, so no answer changes the available version unless a test installs
        // its own responder.
        FrameworkFakes::updates().responder = [](const Framework::LatestVersionHandler&) {};
    }
    void TearDown() override
    {
        FrameworkFakes::updates().responder = nullptr;
        // The found version is global and outlives the views; without this a version announced in
        // one test would still stand in the next.
        Framework::setAvailableVersion(QString());
        Framework::setWelcomeGroups({});
        app()->commanders().remove(&commands);
    }
    static FrameworkTestApplication* app() { return FrameworkTestApplication::instance(); }
    static SettingsXmlElement welcome() { return SettingsXml::instance()->rootChild(QStringLiteral("welcome")); }

    EditorCommands commands;
};

}

TEST_F(WelcomeViewTest, GroupsTilesAndTheStoredPage)
{
    // The rows run from 0 to 2, so 9 lies outside the list and has to fall back to row 0.
    welcome().writeAttribute(QStringLiteral("page"), 9);
    Framework::WelcomeView view(0x100, nullptr);
    QListWidget* list = view.groupList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("Version Info"));
    EXPECT_EQ(view.pages()->count(), 4) << "the empty first page and one per group";
    EXPECT_EQ(list->currentRow(), 0) << "a stored page beyond the list selects the first";
    // The empty page takes index 0 of the stack, so row n shows page n + 1: row 0 gives 1 here,
    // and row 1 gives 2 below.
    EXPECT_EQ(view.pages()->currentIndex(), 1);

    const QList<QCommandLinkButton*> tiles = view.pages()->widget(1)->findChildren<QCommandLinkButton*>();
    ASSERT_EQ(tiles.size(), 2) << "an unknown command has no tile";
    EXPECT_EQ(tiles.first()->text(), QStringLiteral("Open Disk"));
    EXPECT_EQ(tiles.last()->text(), QStringLiteral("Open Disk Image..."));
    EXPECT_TRUE(view.pages()->widget(2)->children().isEmpty()) << "a page not selected yet is not made";
    EXPECT_EQ(view.versionLabel(), nullptr);

    view.show();
    // Selecting the row is what fills page 2 and stores 1 as the page, so the checks that follow
    // depend on this call.
    list->setCurrentRow(1);
    EXPECT_EQ(view.pages()->currentIndex(), 2);
    EXPECT_TRUE(view.pages()->widget(2)->findChildren<QCommandLinkButton*>().isEmpty());
    bool described = false;
    for (QLabel* label : view.pages()->widget(2)->findChildren<QLabel*>())
        described = described || (label->text() == QStringLiteral("Nothing known here.") && label->isVisible());
    EXPECT_TRUE(described) << "a group without known commands keeps its page and description, shown when made";
    // Reads the file through a separate settings object, so the value must have reached the disk
    // and not just the tree in memory. The default of -1 tells a missing attribute from a stored
    // row.
    EXPECT_EQ(SettingsXml(SettingsXml::instance()->path())
                  .rootChild(QStringLiteral("welcome"))
                  .readInt({QStringLiteral("page"), -1}),
              1)
        << "the page is written to the file";
    EXPECT_TRUE(view.showNextTime()->isChecked());
    EXPECT_FALSE(view.recentBox()->isVisibleTo(&view));
}

TEST_F(WelcomeViewTest, TileRunsItsCommandEvenWhenDisabledAndReportsIt)
{
    Framework::WelcomeView view(0, nullptr);
    view.show();
    // The signal carries a flag that tells how the view was closed: true after a tile, false after
    // onClose() below.
    QSignalSpy closed(&view, &Framework::WelcomeView::welcomeViewClosed);
    // The tile has to accept the click and run its command although the action is disabled, so a
    // tile must not take over the enabled state of its action.
    app()->action(QStringLiteral("cmdOpen_Explorer"))->setEnabled(false);
    view.pages()->widget(1)->findChildren<QCommandLinkButton*>().first()->click();
    app()->action(QStringLiteral("cmdOpen_Explorer"))->setEnabled(true);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed.first().first().toBool());
    EXPECT_EQ(commands.triggered, QStringList{QStringLiteral("cmdOpen_Explorer")});
    EXPECT_FALSE(view.isVisible());

    // A new view is needed, because the tile click has already closed the first one.
    Framework::WelcomeView other(0, nullptr);
    other.show();
    QSignalSpy closedByButton(&other, &Framework::WelcomeView::welcomeViewClosed);
    other.onClose();
    ASSERT_EQ(closedByButton.size(), 1);
    EXPECT_FALSE(closedByButton.first().first().toBool());
}

TEST_F(WelcomeViewTest, RecentFilesAreEscapedUniqueAndAtMostSeven)
{
    QTemporaryDir dir;
    // A file name that tries to close the link and add one of its own.
    const QString hostile = dir.filePath(QStringLiteral("a\"><a href=\"exec:cmdHex_File\">x<b> & 'q'.img"));
    // Twelve entries with the eight disks: the hostile name twice, a directory, a missing file,
    // then disk0 to disk7. Without the repeat, the directory and the missing file nine remain, and
    // the limit of seven leaves the hostile name and disk0 to disk5.
    QStringList paths = {hostile, hostile, dir.path(), dir.filePath(QStringLiteral("missing.img"))};
    for (int i = 0; i < 8; ++i)
        paths << dir.filePath(QStringLiteral("disk%1.img").arg(i));
    // Creates empty files for the names that have to exist. The directory fails the first
    // condition and missing.img the second, so neither is opened for writing.
    for (const QString& path : paths) {
        if (path.endsWith(QLatin1String(".img")) && !path.endsWith(QLatin1String("missing.img"))) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    Framework::WelcomeView view(0, nullptr);
    Framework::InfoLabelFiles* label =
        view.addRecentFiles(QStringLiteral("Recent Disk Images"), QStringLiteral("di"), QString(), paths);
    EXPECT_EQ(label->shownCount(), 7);
    // This view was not shown, so isVisible() would be false whatever the state of the box.
    // isVisibleTo() asks whether the box would appear together with the view.
    EXPECT_TRUE(view.recentBox()->isVisibleTo(&view));
    const QStringList links = anchors(label->text());
    ASSERT_EQ(links.size(), 7) << label->text().toStdString();
    // If the quote or the angle brackets went into the HTML unescaped, the name would end its own
    // link early and exec:cmdHex_File would turn up as a further target.
    EXPECT_EQ(links.first(), QStringLiteral("di:") + hostile) << "the whole path comes back unchanged";
    // Link 0 is the hostile name, so link i belongs to disk i - 1, from disk0 at 1 to disk5 at 6.
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(links.at(i), QStringLiteral("di:") + dir.filePath(QStringLiteral("disk%1.img").arg(i - 1)));

    label->setExtraLink({QStringLiteral("cmdDI_Mount"), QStringLiteral(":/data/add"), {}, {}, {},
                         QStringLiteral("Open Disk Image..."), QStringLiteral("tip")});
    label->refresh();
    // The extra link comes last and carries the verb with an empty path, which sets it apart from
    // the links to files.
    EXPECT_EQ(anchors(label->text()).last(), QStringLiteral("di:"));

    // One entry is a directory and the other does not exist, so nothing is left to list. The label
    // then hides, and the box around it hides too.
    Framework::WelcomeView empty(0, nullptr);
    Framework::InfoLabelFiles* none = empty.addRecentFiles(QString(), QStringLiteral("di"), QString(),
                                                           {dir.path(), dir.filePath(QStringLiteral("missing.img"))});
    EXPECT_EQ(none->shownCount(), 0);
    EXPECT_FALSE(none->isVisibleTo(&empty));
    EXPECT_FALSE(empty.recentBox()->isVisibleTo(&empty));
}

TEST_F(WelcomeViewTest, LinksRunOnlyWhatTheViewOffers)
{
    // The split is at the first colon; the one after the drive letter belongs to the path and has
    // to stay in it.
    EXPECT_EQ(Framework::WelcomeView::splitLink(QStringLiteral("di:C:\\a.img")),
              qMakePair(QStringLiteral("di"), QStringLiteral("C:\\a.img")));

    Framework::WelcomeView view(0, nullptr);
    view.show();
    QSignalSpy closed(&view, &Framework::WelcomeView::welcomeViewClosed);
    // The command is registered with the application, yet no group of this view names it, so being
    // known is not enough for a link to run it.
    view.onLinkActivated(QStringLiteral("exec:cmdHex_File"));
    EXPECT_TRUE(commands.triggered.isEmpty()) << "not a command of this view";
    // addRecentFiles() was not called on this view, so no list answers to the verb and the view
    // stays open.
    view.onLinkActivated(QStringLiteral("di:/etc/passwd"));
    EXPECT_TRUE(closed.isEmpty()) << "no file list with this verb";

    view.onLinkActivated(QStringLiteral("exec:cmdOpen_Explorer"));
    EXPECT_EQ(commands.triggered, QStringList{QStringLiteral("cmdOpen_Explorer")});
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(closed.first().first().toBool()) << "a link is no tile";
}

TEST_F(WelcomeViewTest, VersionInfoShowsANewerVersion)
{
    // Static, so the lambda can reach it without a capture. It keeps the handler of the view made
    // last, which lets the test answer when it wants: before the page is made, after it, or after
    // the view is gone.
    static Framework::LatestVersionHandler pending;
    FrameworkFakes::updates().responder = [](const Framework::LatestVersionHandler& handler) { pending = handler; };
    // Held by pointer, because the view is destroyed in the middle of the test and its handler is
    // called once more afterwards.
    auto view = std::make_unique<Framework::WelcomeView>(0x100, nullptr);
    ASSERT_TRUE(pending) << "asked with the view, before its page is shown";
    // The version row is the last one. Its label does not exist until the row is selected, so this
    // has to come before versionLabel().
    view->groupList()->setCurrentRow(view->groupList()->count() - 1);
    Framework::LabelVersionInfo* label = view->versionLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QLatin1String("Edition Version: <b>25.0 x64</b>")));
    EXPECT_TRUE(label->text().contains(QLatin1String("Internal Kernel Version: <b>Undefined</b>")));
    EXPECT_FALSE(label->text().contains(QLatin1String("New version available")));

    // The fake tree is shared with other tests, so kernelRoot is reset right after the refresh
    // that reads it. The label keeps the text built while it was set.
    FrameworkFakes::tree().kernelRoot = true;
    FrameworkFakes::tree().kernelVersionText = QStringLiteral("15.01.17");
    label->refresh();
    FrameworkFakes::tree().kernelRoot = false;
    EXPECT_TRUE(label->text().contains(QLatin1String("Internal Kernel Version: <b>15.01.17</b>")))
        << "the kernel's own version once its root exists";

    view->resize(1200, 700);
    view->show();
    // Lets the pending resize, show and layout events run; the label's width means nothing before
    // that.
    QCoreApplication::processEvents();
    EXPECT_GT(label->width(), 600) << "the text has the page's width, not the narrowest a wrapped label takes";

    // The number packs three parts: 25103 gives 25 from the thousands, 1 from the hundreds and 03
    // from the rest, shown as 25.1.3. In the same way 26000 becomes 26.0.0 and 26100 becomes
    // 26.1.0 below.
    pending(true, 25103);
    EXPECT_EQ(Framework::availableVersion(), QStringLiteral("25.1.3"));
    // The test does not call refresh() here, so the answer itself has to update a label that
    // already exists.
    EXPECT_TRUE(label->text().contains(QLatin1String("New version available: 25.1.3!")));
    EXPECT_EQ(anchors(label->text()), QStringList{QStringLiteral("exec:cmdCheckUpdates")});

    pending(false, 0);
    EXPECT_EQ(Framework::availableVersion(), QStringLiteral("25.1.3")) << "no news keeps the found version";
    view.reset();
    pending(true, 26000);
    EXPECT_EQ(Framework::availableVersion(), QStringLiteral("26.0.0")) << "the answer outlives the view";

    // Making this view asks again, which replaces pending with a new handler. The answer comes
    // while there is no version label to update, so the page must pick up the stored version when
    // it is made.
    Framework::WelcomeView later(0x100, nullptr);
    pending(true, 26100);
    later.groupList()->setCurrentRow(later.groupList()->count() - 1);
    ASSERT_NE(later.versionLabel(), nullptr);
    EXPECT_TRUE(later.versionLabel()->text().contains(QLatin1String("New version available: 26.1.0!")))
        << "an answer that came before the page was made";
    // The static would otherwise keep the handler after its view has been destroyed.
    pending = nullptr;
}

TEST_F(WelcomeViewTest, PlacementAndSwitches)
{
    QWidget view;
    // The view takes four fifths of the area and is centred: 800 by 600 gives 640 by 480, with
    // margins of 80 and 60.
    Framework::placeWelcomeView(&view, QRect(0, 0, 800, 600));
    EXPECT_EQ(view.geometry(), QRect(80, 60, 640, 480));
    // Four fifths would be 1600 by 1280 here; both sides are cut to 1080.
    Framework::placeWelcomeView(&view, QRect(0, 0, 2000, 1600));
    EXPECT_EQ(view.size(), QSize(1080, 1080));

    QWidget main;
    main.resize(1000, 800);
    // Declared after main so that it is destroyed first, also on an early return. A parent widget
    // deletes its children and would otherwise free the view a second time.
    std::unique_ptr<Framework::WelcomeView> shown(Framework::showWelcomeView(0x100, &main));
    ASSERT_TRUE(shown);
    // This is three quarters of 1000 by 800, not the four fifths seen above for 800 by 600.
    EXPECT_EQ(shown->size(), QSize(750, 600));
    // Its shadow lies on the window below it and goes with it.
    QPointer<Framework::BoxShadow> shadow = main.findChild<Framework::BoxShadow*>();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->box(), shown.get());
    EXPECT_EQ(shadow->color(), ThemePalette::current().shadowColor());
    EXPECT_EQ(shown->graphicsEffect(), nullptr);
    shown.reset();
    // A deletion posted with deleteLater() waits for the event loop, which does not run here, so
    // it is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shadow.isNull());

    welcome().writeAttribute(QStringLiteral("show"), false);
    EXPECT_EQ(Framework::showWelcomeView(0x100, &main), nullptr);
    welcome().writeAttribute(QStringLiteral("show"), true);
    // Nothing reads args again; its existence is what counts. The setting is back to true, so the
    // null result has to come from the nowelcome argument.
    const CLI::Arguments args(QStringList{QStringLiteral("ondrel"), QStringLiteral("nowelcome")});
    EXPECT_EQ(Framework::showWelcomeView(0x100, &main), nullptr);
}

// The tiles of a group share one height, and a wide banner shows no seam
// where its image ends.
TEST_F(WelcomeViewTest, TilesShareOneHeightAndTheBannerHasNoSeam)
{
    commands.registerCommand({QStringLiteral("cmdLongTip"), {}, {}, {}, {}, QStringLiteral("Long"),
                              QStringLiteral("A description long enough to wrap over several lines of its tile, "
                                             "unlike the short one beside it.")});
    commands.registerCommand({QStringLiteral("cmdShortTip"), {}, {}, {}, {}, QStringLiteral("Short"),
                              QStringLiteral("Brief.")});
    // Replaces the fixture's groups, and has to come before the view is made, as its tiles are
    // built from them.
    Framework::setWelcomeGroups({new Framework::WelcomeGroup{
        QStringLiteral("Tiles"), QString(), {QStringLiteral("cmdLongTip"), QStringLiteral("cmdShortTip")}}});
    Framework::WelcomeView view(0, nullptr);
    view.resize(1200, 700);
    view.show();
    QCoreApplication::processEvents();
    const QList<QCommandLinkButton*> tiles = view.pages()->widget(1)->findChildren<QCommandLinkButton*>();
    ASSERT_EQ(tiles.size(), 2);
    // A free-standing button with the short tile's texts gives the natural height for a brief tip.
    // The real heights of the tiles cannot show the difference, since they are expected to be
    // equal.
    QCommandLinkButton shortOne(QStringLiteral("Short"), QStringLiteral("Brief."));
    // The cast calls sizeHint() as the public method of QWidget, which QCommandLinkButton narrows
    // to protected.
    EXPECT_GT(static_cast<QWidget*>(tiles.first())->sizeHint().height(),
              static_cast<QWidget*>(&shortOne)->sizeHint().height())
        << "the long tip needs more lines";
    EXPECT_EQ(tiles.first()->height(), tiles.last()->height());

    QFrame* banner = view.findChild<QFrame*>(QStringLiteral("frame"));
    ASSERT_NE(banner, nullptr);
    const QImage lead = QPixmap(QStringLiteral(":/lead")).toImage();
    ASSERT_FALSE(lead.isNull());
    // The samples below lie 2 pixels inside the image's right edge and 40 inside the banner's.
    // With more than 100 pixels to spare, the second is over 60 pixels past the image.
    ASSERT_GT(banner->width(), lead.width() + 100);
    const QImage shown = banner->grab().toImage();
    // Rows near the top, in the middle and near the bottom, so a fill that matches the image at
    // one height but not at another is caught.
    for (int y : {2, shown.height() / 2, shown.height() - 3}) {
        SCOPED_TRACE(y);
        const QColor atEdge = shown.pixelColor(lead.width() - 2, y);
        const QColor beyond = shown.pixelColor(shown.width() - 40, y);
        // The three channel differences are added up, so a shift of 4 in each channel still
        // passes, which leaves room for rounding while painting.
        EXPECT_LE(qAbs(atEdge.red() - beyond.red()) + qAbs(atEdge.green() - beyond.green()) +
                      qAbs(atEdge.blue() - beyond.blue()),
                  12);
    }
}

// The banner draws the lead image already read instead of having the style
// sheet read it again: that read asks every image plug-in Qt has. Only the
// SVG reader of the check box's indicator may load. Run alone (as ctest runs
// it), so that no earlier test loaded a plug-in.
TEST_F(WelcomeViewTest, TheBannerShowsTheLeadImageWithoutQtsOtherImagePlugins)
{
    // Names the image plug-ins mapped into this process, taken from its memory map. A library is
    // listed there once per mapped segment, hence the test for names already found. If the map
    // cannot be opened, the list is empty.
    auto plugins = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QStringList found;
        if (maps.open(QIODevice::ReadOnly)) {
            // Files under /proc report a size of zero, so the content is read in one go and then
            // split, not read until a size is reached.
            for (const QByteArray& line : maps.readAll().split('\n')) {
                // Cutting the line from the directory name on drops the addresses in front, which
                // differ between the segments of one library.
                const int at = line.indexOf("/imageformats/");
                if (at >= 0 && !line.contains("svg") && !found.contains(QString::fromLatin1(line.mid(at))))
                    found << QString::fromLatin1(line.mid(at));
            }
        }
        return found;
    };
    // A plug-in normally stays mapped once loaded, so one from an earlier test would be blamed on
    // the banner.
    if (!plugins().isEmpty())
        GTEST_SKIP() << "an earlier test in this process loaded " << plugins().join(' ').toStdString();
    Framework::WelcomeView view(0, nullptr);
    view.resize(1200, 700);
    view.show();
    QCoreApplication::processEvents();
    QFrame* banner = view.findChild<QFrame*>(QStringLiteral("frame"));
    ASSERT_NE(banner, nullptr);
    // Grabbing paints the banner, so the list is taken after it to cover plug-ins loaded while
    // drawing.
    const QImage shown = banner->grab().toImage();
    EXPECT_EQ(plugins(), QStringList());

    // Read after the plug-in check, so that whatever this read loads cannot change its result.
    const QImage lead = fileImage(QStringLiteral(":/lead"));
    ASSERT_FALSE(lead.isNull());
    // With equal heights the image is drawn unscaled, so a point in the image is the same point in
    // the banner.
    ASSERT_EQ(shown.height(), lead.height());
    // A quarter, half and three quarters across, at different heights, so a blank or shifted image
    // does not pass by luck.
    for (const QPoint& at : {QPoint(lead.width() / 4, lead.height() / 2), QPoint(lead.width() / 2, lead.height() / 3),
                             QPoint(lead.width() * 3 / 4, lead.height() * 2 / 3)}) {
        SCOPED_TRACE(at.x());
        const QColor want = lead.pixelColor(at);
        const QColor got = shown.pixelColor(at);
        EXPECT_LE(qAbs(want.red() - got.red()) + qAbs(want.green() - got.green()) + qAbs(want.blue() - got.blue()), 12);
    }
}
