// The organizer of files found by signatures: its rows with the metadata
// values of every listed attribute, built by the fill thread apart from the
// model and adopted on the user-interface thread; the Filter/Organizer
// dialog's attribute list, filters, checks, sorting and Stop. The real road:
// tagged photos and songs deleted from a FAT image, found again by the
// kernel's search by signatures, against exiftool's reading of the files.

#include "FoundFilesSupport.h"
#include "TaggedFiles.h"
#include "TestPrinters.h"
#include "simpleMode_FilterDialog.h"
#include "simpleMode_fillOrganize_thread.h"
#include "simpleMode_rTreeModel.h"

#include "Kernel/CEntry.h"
#include "Kernel/CScanner.h"
#include "Kernel/KernelEvents.h"
#include "Kernel/Thread_ScanDevice.h"

#include <QDir>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <QThread>
#include <QTreeWidget>

#include <atomic>
#include <memory>

using namespace QuilletTest;

namespace {

struct TesterFailures {
    static int& count()
    {
        static int failures = 0;
        return failures;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler stored = nullptr;
        return stored;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            ++count();
        else if (previous())
            previous()(type, context, message);
    }
    TesterFailures()
    {
        count() = 0;
        previous() = qInstallMessageHandler(handler);
    }
    ~TesterFailures() { qInstallMessageHandler(previous()); }
};

int catalogueType(const char* extension)
{
    const std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(QString()));
    for (unsigned i = 0; i < catalogue->GetFileTypeCount(); ++i) {
        QString rowExtension;
        catalogue->GetFileTypeInfo(i, nullptr, &rowExtension, nullptr, nullptr, nullptr);
        if (rowExtension == QLatin1String(extension))
            return int(i);
    }
    return -1;
}

// Tagged files written into a folder, copied to a FAT image and deleted
// there, the image quick-scanned and searched for JPEG and MP3 files; every
// find is filed into the found-files model as the scan page files it.
struct TaggedScan {
    QTemporaryDir dir;
    QString folder;
    NoMachineDisks machine;
    cRoot* root = nullptr;
    simpleMode_treeModel model;
    simpleMode_Proxy proxy;
    std::unique_ptr<cScanner> scanner;
    QVector<ScanDeviceEvent> finds;

    bool make(int count)
    {
        folder = dir.filePath("tagged");
        if (!TaggedFiles::writeTaggedFiles(folder, count))
            return false;
        const QString image = fatImage(dir, "tagged.img", "TAGGED");
        if (image.isEmpty() || !mtool("mcopy", image, {"-s", folder, "::/"})
            || !mtool("mdeltree", image, {"::/tagged"}))
            return false;
        root = CreateRoot();
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
        if (!device || device->GetVolumeCount() != 1)
            return false;
        CVolume* volume = device->GetVolume(0);
        proxy.setSourceModel(&model);
        model.proxy = &proxy;
        if (!quickScan(root, volume) || !fillThroughThread(&model, volume))
            return false;
        const QList<int> types{catalogueType("jpg"), catalogueType("mp3")};
        scanner.reset(CScanner::CreateForStorage(volume, &types, QString(), false, false));
        if (!scanner)
            return false;
        QObject context;
        QObject::connect(root, &cRoot::kernelScanDevice, &context, [this](const ScanDeviceEvent& e) {
            if (e.typeIndex >= 0)
                finds.append(e);
        });
        if (!Thread_ScanDevice::Start(scanner.get())
            || !TestUtil::WaitFor([this] { return !root->IsProcessRunning(nullptr); }, 60000))
            return false;
        QCoreApplication::processEvents();
        for (const ScanDeviceEvent& find : finds)
            model.addSignatureFile(find.entry, scanner.get(), find.size, find.typeIndex);
        return true;
    }
    ~TaggedScan()
    {
        scanner.reset();
        model.resetTree();
        if (root)
            DeleteRootIfIdle(root);
    }
};

// Opens the organizer over the model and waits for the fill's end.
bool openAndFill(simpleMode_FilterDialog* dialog, simpleMode_treeModel* model, int files)
{
    dialog->fillThread()->source = model;
    dialog->totalFiles = files;
    dialog->attributeSource = &model->extendedAttributes;
    dialog->openOrganizer();
    return TestUtil::WaitFor([dialog] { return !dialog->filling(); }, 60000);
}

QPushButton* recoverButton(QDialog* dialog) { return dialog->findChild<QPushButton*>("pushButton_2"); }
QToolButton* toolButton(QDialog* dialog, const char* name) { return dialog->findChild<QToolButton*>(name); }
QString statusText(QDialog* dialog) { return dialog->findChild<QLabel*>("label_2")->text(); }
QString selectionText(QDialog* dialog) { return dialog->findChild<QLabel*>("label_4")->text(); }

// {attribute name: {value: files}} of the organizer's rows.
QMap<QString, QMap<QString, int>> valueGroups(const simpleMode_rTreeModel& model, const QTreeWidget& list)
{
    QMap<QString, QMap<QString, int>> groups;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString value = model.index(row, OrgFirstAttribute + i).data().toString();
            if (!value.isEmpty())
                ++groups[list.topLevelItem(i)->text(0)][value];
        }
    return groups;
}

}

// The deep scan of tagged files that exiftool reads too: the attribute list
// names exiftool's columns with the number of files that have a value for
// each, and the organizer's rows hold the same values as exiftool, grouped
// value by value. The model tester watches the model and the proxy while
// the list fills.
TEST(OrganizerImage, AttributesAndValueGroupsEqualExiftool)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    constexpr int kFiles = 90;
    TaggedScan scan;
    ASSERT_TRUE(scan.make(kFiles));
    ASSERT_EQ(scan.finds.size(), kFiles);

    QString csv;
    ASSERT_TRUE(runTool("exiftool", {"-csv", "-fast", scan.folder}, &csv));
    const QVector<QStringList> table = TaggedFiles::parseCsv(csv);
    ASSERT_EQ(table.size(), kFiles + 1);
    QMap<QString, QMap<QString, int>> expected;
    for (auto column = TaggedFiles::exiftoolColumns().begin(); column != TaggedFiles::exiftoolColumns().end();
         ++column) {
        const int at = table[0].indexOf(column.value());
        ASSERT_GE(at, 0) << column.value().toStdString();
        for (int row = 1; row < table.size(); ++row) {
            QString value = table[row].value(at);
            value.remove('\n');
            if (!value.isEmpty())
                ++expected[column.key()][value];
        }
    }

    TesterFailures failures;
    simpleMode_FilterDialog dialog;
    QAbstractItemModelTester modelTester(dialog.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester proxyTester(dialog.proxy(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Every change of the model is signalled on the user-interface thread.
    std::atomic<int> offThread{0};
    const auto onThisThread = [&] {
        if (QThread::currentThread() != qApp->thread())
            ++offThread;
    };
    for (auto signal : {&QAbstractItemModel::modelAboutToBeReset, &QAbstractItemModel::modelReset})
        QObject::connect(dialog.model(), signal, dialog.model(), onThisThread, Qt::DirectConnection);
    QObject::connect(dialog.model(), &QAbstractItemModel::rowsInserted, dialog.model(), onThisThread,
                     Qt::DirectConnection);
    QObject::connect(dialog.model(), &QAbstractItemModel::dataChanged, dialog.model(), onThisThread,
                     Qt::DirectConnection);
    ASSERT_TRUE(openAndFill(&dialog, &scan.model, kFiles));
    EXPECT_EQ(TesterFailures::count(), 0);
    EXPECT_EQ(offThread.load(), 0);
    ASSERT_EQ(dialog.model()->rowCount(), kFiles);
    EXPECT_EQ(statusText(&dialog), QString("Filtered %1 of %1").arg(kFiles));
    EXPECT_EQ(recoverButton(&dialog)->text(), "Recover");

    // The attribute list: names and file counts.
    QMap<QString, int> listed, exiftool;
    const QTreeWidget& list = *dialog.attributeList();
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        listed[list.topLevelItem(i)->text(0)] = list.topLevelItem(i)->text(1).toInt();
    for (auto group = expected.begin(); group != expected.end(); ++group) {
        int files = 0;
        for (int count : group.value())
            files += count;
        exiftool[group.key()] = files;
    }
    EXPECT_EQ(listed, exiftool);

    // The values, group by group; the ID3v2 version and genre are numbers
    // and names of their own there, and only counted.
    QMap<QString, QMap<QString, int>> ours = valueGroups(*dialog.model(), list);
    for (const char* counted : {"VERSION", "#TCON", "YEAR", "TRACK"}) {
        ours.remove(counted);
        expected.remove(counted);
    }
    EXPECT_EQ(ours, expected);
    EXPECT_GT(ours.value("DESCRIPTION").value("Line oneline two"), 0);
}

// Progress comes every 500 rows while the list fills; Stop ends the fill
// once, keeping the rows built so far, and the dialog carries on as after a
// whole fill.
TEST(OrganizerImage, ProgressMidwayAndStopEndsTheFillOnce)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TaggedScan scan;
    ASSERT_TRUE(scan.make(60));
    ASSERT_EQ(scan.finds.size(), 60);
    // The same finds filed again: 1,200 rows from 60 files.
    for (int round = 1; round < 20; ++round)
        for (const ScanDeviceEvent& find : scan.finds)
            scan.model.addSignatureFile(find.entry, scan.scanner.get(), find.size, find.typeIndex);

    {
        simpleMode_FilterDialog dialog;
        QVector<quint32> progress;
        QStringList shown;
        QObject::connect(dialog.fillThread(), &simpleMode_fillOrganize_thread::showDoneCount, &dialog,
                         [&](quint32 rows) {
                             progress << rows;
                             shown << statusText(&dialog);
                         },
                         Qt::QueuedConnection);
        ASSERT_TRUE(openAndFill(&dialog, &scan.model, 1200));
        QCoreApplication::processEvents();
        EXPECT_EQ(progress, (QVector<quint32>{500, 1000}));
        EXPECT_EQ(dialog.model()->rowCount(), 1200);
    }

    simpleMode_FilterDialog dialog;
    int finishes = 0;
    QObject::connect(dialog.fillThread(), &simpleMode_fillOrganize_thread::simpleMode_fillOrganize_Finished, &dialog,
                     [&] { ++finishes; }, Qt::QueuedConnection);
    // The worker waits at its first progress until the user has pressed Stop.
    QSemaphore gate;
    std::atomic<bool> atProgress{false};
    QObject::connect(dialog.fillThread(), &simpleMode_fillOrganize_thread::showDoneCount, &dialog,
                     [&](quint32) {
                         if (!atProgress.exchange(true))
                             gate.acquire();
                     },
                     Qt::DirectConnection);
    dialog.fillThread()->source = &scan.model;
    dialog.totalFiles = 1200;
    dialog.attributeSource = &scan.model.extendedAttributes;
    dialog.openOrganizer();
    EXPECT_EQ(recoverButton(&dialog)->text(), "Stop");
    EXPECT_FALSE(toolButton(&dialog, "toolButton_2")->isEnabled());
    EXPECT_FALSE(dialog.nameFilter()->isEnabled());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return atProgress.load(); }, 30000));
    // 500 rows are built, none of them in the model yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.model()->rowCount(), 0);
    recoverButton(&dialog)->click();
    EXPECT_EQ(dialog.fillThread()->OrganizeMode.load(), int(simpleMode_fillOrganize_thread::StopRequested));
    gate.release();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !dialog.filling(); }, 30000));
    EXPECT_TRUE(dialog.fillThread()->wait(10000));
    QTest::qWait(100);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(dialog.fillThread()->OrganizeMode.load(), int(simpleMode_fillOrganize_thread::Idle));
    EXPECT_EQ(dialog.model()->rowCount(), 500);
    EXPECT_EQ(recoverButton(&dialog)->text(), "Recover");
    EXPECT_FALSE(recoverButton(&dialog)->isEnabled());
    EXPECT_TRUE(dialog.nameFilter()->isEnabled());
    EXPECT_TRUE(toolButton(&dialog, "toolButton_2")->isEnabled());
    EXPECT_EQ(statusText(&dialog), "Filtered 500 of 500");
}

namespace {

// The dialog over a tree without found files, its organizer then given rows.
struct FilledDialog : ::testing::Test {
    simpleMode_treeModel source;
    simpleMode_FilterDialog dialog;

    // Rows "name size [attribute column=value ...]".
    void fill(const QVector<ExtendedAttribute>& attributes, const QVector<OrganizerRow>& rows)
    {
        source.extendedAttributes = attributes;
        ASSERT_TRUE(openAndFill(&dialog, &source, 0));
        dialog.model()->adoptRows(OrganizerRows(rows.begin(), rows.end()));
        dialog.proxy()->invalidate();
        dialog.totalFiles = rows.size();
    }
    static OrganizerRow row(const QString& name, quint64 bytes, const QStringList& values = {})
    {
        OrganizerRow r;
        r.name = name;
        r.path = "Photos/jpg";
        r.bytes = bytes;
        r.attributes = SparseAttributes(values);
        return r;
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < dialog.proxy()->rowCount(); ++row)
            names << dialog.proxy()->index(row, 0).data().toString();
        return names;
    }
    void check(const QString& name)
    {
        for (int row = 0; row < dialog.model()->rowCount(); ++row)
            if (dialog.model()->index(row, 0).data().toString() == name)
                dialog.model()->setData(dialog.model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
};

}

// A tree without files found by signatures: the fill ends at once with an
// empty organizer. The list shows the attributes highest count first, equal
// counts in their order, and the found-files model's list takes that order.
TEST_F(FilledDialog, AnEmptyBranchEndsAtOnceAndAttributesSortByCount)
{
    source.extendedAttributes = {{"MODEL", 2}, {"ARTIST", 5}, {"TITLE", 2}, {"MANUFACTURER", 7}};
    ASSERT_TRUE(openAndFill(&dialog, &source, 0));
    EXPECT_EQ(dialog.model()->rowCount(), 0);
    EXPECT_EQ(recoverButton(&dialog)->text(), "Recover");
    EXPECT_FALSE(toolButton(&dialog, "toolButton_2")->isEnabled());
    QStringList order;
    for (int i = 0; i < dialog.attributeList()->topLevelItemCount(); ++i)
        order << dialog.attributeList()->topLevelItem(i)->text(0) + "=" + dialog.attributeList()->topLevelItem(i)->text(1);
    EXPECT_EQ(order, (QStringList{"MANUFACTURER=7", "ARTIST=5", "MODEL=2", "TITLE=2"}));
    EXPECT_EQ(source.extendedAttributes[1].name, "ARTIST");
    EXPECT_EQ(dialog.model()->headerData(OrgFirstAttribute + 2, Qt::Horizontal).toString(), "MODEL");
    EXPECT_EQ(dialog.model()->headerData(OrgFirstAttribute + 4, Qt::Horizontal).toString(), "Attr5");
}

// Picking the attribute of row 3 shows column 10 and enables the attribute
// filter; with an empty filter only rows with a value stay; the filter's
// parts match values; unpicking hides the column again and shows all rows.
TEST_F(FilledDialog, PickedAttributesShowColumnsAndFilterRows)
{
    fill({{"A", 4}, {"B", 3}, {"C", 2}, {"MAKE", 1}},
         {row("one.jpg", 10, {"", "", "", "Canon"}), row("two.jpg", 20, {"x", "", "", "Nikon"}),
          row("three.jpg", 30, {"y"}), row("four.mp3", 40, {"", "", "", "canon eos"})});
    QTreeWidgetItem* make = dialog.attributeList()->topLevelItem(3);
    EXPECT_TRUE(dialog.view()->isColumnHidden(10));
    EXPECT_FALSE(dialog.attributeFilter()->isEnabled());
    make->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(dialog.view()->isColumnHidden(10));
    EXPECT_TRUE(dialog.attributeFilter()->isEnabled());
    EXPECT_EQ(shownNames(), (QStringList{"one.jpg", "two.jpg", "four.mp3"}));
    EXPECT_EQ(statusText(&dialog), "Filtered 3 of 4");

    const struct {
        const char* names;
        const char* values;
        QStringList shown;
    } cases[] = {
        {"", "CANON", {"one.jpg", "four.mp3"}},
        {"", " nikon ; canon eos", {"two.jpg", "four.mp3"}},
        {"four;two", "", {"two.jpg", "four.mp3"}},
        {"jpg", "canon", {"one.jpg"}},
        {";;", ";", {"one.jpg", "two.jpg", "four.mp3"}},
        // A wildcard matches the whole name, without case.
        {"*.JPG", "", {"one.jpg", "two.jpg"}},
        {"t??.jpg; *.mp3", "", {"two.jpg", "four.mp3"}},
        {"*.png", "", {}},
        {"o*", "", {"one.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " | " + c.values);
        dialog.nameFilter()->setText(c.names);
        dialog.attributeFilter()->setText(c.values);
        toolButton(&dialog, "toolButton_4")->click();
        EXPECT_EQ(shownNames(), c.shown);
        const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
        if (!shots.isEmpty() && QLatin1String(c.names) == QLatin1String("*.JPG"))
            dialog.grab().save(QDir(shots).filePath(QStringLiteral("quillet-organizer-wildcard.png")));
    }
    make->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(dialog.view()->isColumnHidden(10));
    EXPECT_FALSE(dialog.attributeFilter()->isEnabled());
    // Return in the dialog applies the filters.
    dialog.nameFilter()->setText("four");
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.nameFilter()->setFocus();
    QTest::keyClick(dialog.nameFilter(), Qt::Key_Return);
    // The shortcut clicks its button after a moment, as a click shows.
    QTest::qWait(300);
    EXPECT_EQ(shownNames().join(","), "four.mp3") << statusText(&dialog).toStdString();
}

// Checks: the summary names the count, the word and the size; Select All
// checks the shown rows and keeps hidden checked rows counted; a filter
// starts from an unchecked list; Unselect All clears hidden rows too; a
// hidden checked row is not recovered.
TEST_F(FilledDialog, ChecksSummaryAndSelectAll)
{
    fill({{"MAKE", 2}}, {row("a.jpg", 2048, {"Canon"}), row("b.jpg", 900, {"Canon"}), row("c.jpg", 1024),
                         row("d.mp3", 5000), row("e.mp3", 7)});
    check("a.jpg");
    EXPECT_EQ(selectionText(&dialog), "Selected 1 file (2.00 KB)");
    EXPECT_TRUE(recoverButton(&dialog)->isEnabled());
    check("b.jpg");
    dialog.on_toolButton_2_clicked();
    EXPECT_EQ(dialog.model()->checkedCount, 5);
    EXPECT_EQ(dialog.model()->checkedBytes, quint64(2048 + 900 + 1024 + 5000 + 7));

    dialog.nameFilter()->setText("jpg");
    toolButton(&dialog, "toolButton_5")->click();
    EXPECT_EQ(dialog.model()->checkedCount, 0);
    EXPECT_EQ(selectionText(&dialog), "");
    EXPECT_FALSE(recoverButton(&dialog)->isEnabled());
    check("d.mp3");
    check("a.jpg");
    dialog.on_toolButton_2_clicked();
    EXPECT_EQ(dialog.model()->checkedCount, 4);
    QVector<CEntry*> entries;
    QStringList paths;
    dialog.model()->collectChecked(&entries, &paths);
    EXPECT_EQ(entries.size(), 3);
    EXPECT_EQ(paths, (QStringList{"Photos/jpg", "Photos/jpg", "Photos/jpg"}));
    dialog.on_toolButton_3_clicked();
    EXPECT_EQ(dialog.model()->checkedCount, 0);
    EXPECT_EQ(dialog.model()->checkedBytes, 0u);
    EXPECT_FALSE(dialog.model()->hasCheckedRow());
}

// Clicking "Size" sorts by bytes, first descending, then ascending; a name
// sort ignores case.
TEST_F(FilledDialog, SizeSortsByBytes)
{
    fill({}, {row("b", 1024), row("A", 900), row("c", 1048576)});
    dialog.view()->header()->sectionClicked(OrgSize);
    EXPECT_EQ(shownNames(), (QStringList{"c", "b", "A"}));
    dialog.view()->header()->sectionClicked(OrgSize);
    EXPECT_EQ(shownNames(), (QStringList{"A", "b", "c"}));
    EXPECT_EQ(dialog.view()->header()->sortIndicatorSection(), OrgSize);
    dialog.view()->header()->sectionClicked(OrgName);
    EXPECT_EQ(shownNames(), (QStringList{"c", "b", "A"}));
}

// Rows keep only the attribute values they have: any column of the 150, in
// any order given, empty texts left out.
TEST(OrganizerRows, SparseAttributesKeepOnlyTheValuesGiven)
{
    QStringList values;
    for (int i = 0; i < OrgAttributeCount; ++i)
        values << QString();
    values[0] = "first";
    values[77] = QString::fromUtf8("ünï");
    values[149] = "last";
    const SparseAttributes sparse(values);
    EXPECT_EQ(sparse.count(), 3);
    for (int i = 0; i < OrgAttributeCount; ++i)
        EXPECT_EQ(sparse.value(i), values[i]) << i;
    EXPECT_EQ(sparse.value(150), QString());
    const SparseAttributes pairs = SparseAttributes::fromPairs({{9, "nine"}, {3, ""}, {2, "two"}});
    EXPECT_EQ(pairs.count(), 2);
    EXPECT_EQ(pairs.value(2), "two");
    EXPECT_EQ(pairs.value(9), "nine");
    EXPECT_EQ(SparseAttributes().value(0), QString());
    EXPECT_LT(sparse.heapBytes(), 64);
}
