// The found-files tree over a quick-scanned FAT volume: its rows, counts and
// paths, the All/Live/Lost and name filters, checking, collecting and sorting,
// the branch of files found by signatures, and a fill that reaches the model
// only on the user-interface thread.

#include "FoundFilesSupport.h"
#include "TestPrinters.h"

#include "Kernel/CEntry.h"
#include "Kernel/CScanner.h"
#include "Kernel/KernelHelpers.h"

#include <QAbstractItemModelTester>
#include <QThread>

#include <functional>

#include <memory>

using namespace QuilletTest;

namespace {

struct FoundFilesTree : ::testing::Test {
    QTemporaryDir dir;
    NoMachineDisks machine;
    cRoot* root = nullptr;
    CVolume* volume = nullptr;
    simpleMode_treeModel model;
    simpleMode_Proxy proxy;
    std::unique_ptr<QAbstractItemModelTester> modelTester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;

    // /a.txt, /Docs/Old/b.txt, /Docs/cc.txt (deleted), /Gone/dd.txt (deleted
    // with its folder), /Empty, and a "System Volume Information" folder at
    // the top and one inside /Docs. FAT keeps a deleted name without its first
    // letter: the two deleted files come back as "_c.txt" and "_d.txt". The
    // label is a live file "$Volume" of 11 bytes.
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
        TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
        const QString image = fatImage(dir, QStringLiteral("tree.img"), QStringLiteral("TREE"));
        ASSERT_FALSE(image.isEmpty());
        ASSERT_TRUE(mtool("mmd", image, {"::/Docs", "::/Docs/Old", "::/Empty", "::/Gone", "::/System Volume Information",
                                          "::/Docs/System Volume Information"}));
        const struct {
            const char* name;
            int size;
            const char* target;
        } files[] = {{"a", 5, "::/a.txt"},
                     {"b", 3000, "::/Docs/Old/b.txt"},
                     {"c", 700, "::/Docs/cc.txt"},
                     {"d", 100, "::/Gone/dd.txt"},
                     {"x", 10, "::/System Volume Information/x.txt"},
                     {"y", 20, "::/Docs/System Volume Information/y.txt"}};
        for (const auto& file : files)
            ASSERT_TRUE(mtool("mcopy", image, {sourceFile(dir, file.name, file.size), file.target}));
        ASSERT_TRUE(mtool("mdel", image, {"::/Docs/cc.txt"}));
        ASSERT_TRUE(mtool("mdeltree", image, {"::/Gone"}));

        root = CreateRoot();
        CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetVolumeCount(), 1);
        volume = device->GetVolume(0);
        ASSERT_TRUE(quickScan(root, volume));

        proxy.setDynamicSortFilter(false);
        proxy.setSourceModel(&model);
        model.proxy = &proxy;
        modelTester.reset(new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        proxyTester.reset(new QAbstractItemModelTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    void TearDown() override
    {
        proxyTester.reset();
        modelTester.reset();
        model.resetTree();
        if (root) {
            EXPECT_TRUE(DeleteRootIfIdle(root));
        }
    }

    // The rows the proxy shows below the volume row, as paths.
    QString shown()
    {
        proxy.setFilterFixedString(QString());
        proxy.invalidate();
        QStringList lines;
        listRows(&proxy, proxy.index(0, 0), QString(), &lines);
        return lines.join(',');
    }
    QModelIndex row(const QString& path) const
    {
        QModelIndex at = model.index(0, 0);
        if (path.isEmpty())
            return at;
        for (const QString& name : path.split('/'))
            at = childNamed(&model, at, name);
        return at;
    }
    QString cell(const QString& path, int column) const
    {
        const QModelIndex at = row(path);
        return at.sibling(at.row(), column).data().toString();
    }
    void toggle(const QString& path) { model.setData(row(path), Qt::Checked, Qt::CheckStateRole); }
    int checkState(const QString& path) const { return row(path).data(Qt::CheckStateRole).toInt(); }
};

}

// The fill lists the volume as the quick scan left it, without the top-level
// system folder; counts, sizes and paths; and the initial Lost filter shows
// only deleted files and the folders that hold them.
TEST_F(FoundFilesTree, FillListsTheVolumeWithCountsPathsAndTheLostFilter)
{
    model.filterMode = 2;
    ASSERT_TRUE(fillThroughThread(&model, volume));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, ColType).data().toInt(), int(TreeRowKind::Volume));
    EXPECT_EQ(model.index(0, ColName).data().toString(), volume->GetDisplayName());
    EXPECT_EQ(model.liveFiles, 4);
    EXPECT_EQ(model.lostFiles, 2);
    EXPECT_EQ(model.index(0, ColTotalFiles).data().toUInt(), 6u);
    EXPECT_EQ(model.index(0, ColBytes).data().toULongLong(), 11u + 5 + 3000 + 700 + 100 + 20);
    EXPECT_EQ(model.index(0, ColTotalSize).data().toString(), FormatSize(3836));

    EXPECT_FALSE(row("System Volume Information").isValid());
    EXPECT_TRUE(row("Docs/System Volume Information/y.txt").isValid());
    EXPECT_EQ(cell("Docs/Old/b.txt", ColPath), "Docs/Old");
    EXPECT_EQ(cell("a.txt", ColPath), "");
    EXPECT_EQ(cell("Docs", ColTotalFiles), "3");
    EXPECT_EQ(cell("Docs/Old/b.txt", ColType), QString::number(int(TreeRowKind::File)));
    EXPECT_EQ(cell("Gone", ColType), QString::number(int(TreeRowKind::DeletedFolder)));
    EXPECT_EQ(cell("Gone/_d.txt", ColType), QString::number(int(TreeRowKind::DeletedFile)));
    EXPECT_EQ(cell("Gone/_d.txt", ColPath), "Gone");
    EXPECT_EQ(cell("Docs/Old/b.txt", ColModified).size(), 19);
    EXPECT_EQ(reinterpret_cast<CEntry*>(quintptr(cell("a.txt", ColPointer).toULongLong()))->GetDisplayName(), "a.txt");

    EXPECT_EQ(shown(), "Docs,Docs/_c.txt,Gone,Gone/_d.txt");

    // Every entry row shows its times as the entry's own getters give them.
    int compared = 0;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex at = model.index(r, 0, parent);
            auto* entry = reinterpret_cast<CEntry*>(quintptr(at.sibling(r, ColPointer).data().toULongLong()));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(at.sibling(r, ColCreated).data().toString(), simpleMode_treeModel::timeText(entry->GetCreationTime()));
            EXPECT_EQ(at.sibling(r, ColModified).data().toString(),
                      simpleMode_treeModel::timeText(entry->GetModificationTime()));
            EXPECT_EQ(at.sibling(r, ColAccessed).data().toString(), simpleMode_treeModel::timeText(entry->GetAccessTime()));
            ++compared;
            walk(at);
        }
    };
    walk(model.index(0, 0));
    EXPECT_EQ(compared, 11);
}

// All, Live and Lost with name parts; empty folders are hidden in every mode.
TEST_F(FoundFilesTree, ModeAndNameFiltersDecideWhatIsShown)
{
    ASSERT_TRUE(fillThroughThread(&model, volume));
    const QString all = "Docs,Docs/Old,Docs/Old/b.txt,Docs/System Volume Information,"
                        "Docs/System Volume Information/y.txt,Docs/_c.txt,Gone,Gone/_d.txt,$Volume,a.txt";
    const struct {
        int mode;
        const char* text;
        QString shown;
    } cases[] = {
        {0, "", all},
        {1, "", "Docs,Docs/Old,Docs/Old/b.txt,Docs/System Volume Information,"
                "Docs/System Volume Information/y.txt,$Volume,a.txt"},
        {0, "B.TX; ;D.", "Docs,Docs/Old,Docs/Old/b.txt,Gone,Gone/_d.txt"},
        {0, ";;", all},
        // A part with a wildcard matches the whole name, without case.
        {0, "*.TXT", "Docs,Docs/Old,Docs/Old/b.txt,Docs/System Volume Information,"
                     "Docs/System Volume Information/y.txt,Docs/_c.txt,Gone,Gone/_d.txt,a.txt"},
        {0, "_?.txt", "Docs,Docs/_c.txt,Gone,Gone/_d.txt"},
        {0, "b*;[ay].txt", "Docs,Docs/Old,Docs/Old/b.txt,Docs/System Volume Information,"
                           "Docs/System Volume Information/y.txt,a.txt"},
        {0, "*.png", ""},
        {2, "*", "Docs,Docs/_c.txt,Gone,Gone/_d.txt"},
        {2, "a.txt", ""},
    };
    for (const auto& c : cases) {
        model.filterMode = c.mode;
        model.applyNameFilter(QLatin1String(c.text), model.volumeRow, false);
        EXPECT_EQ(shown(), c.shown) << c.mode << " '" << c.text << "'";
    }
    // The volume row offers no check box while nothing below it is shown.
    EXPECT_FALSE(model.index(0, 0).data(Qt::CheckStateRole).isValid());
    model.applyNameFilter(QString(), model.volumeRow, false);
    EXPECT_TRUE(model.index(0, 0).data(Qt::CheckStateRole).isValid());
}

// Splitting at ";", one blank off each end of a part, empty parts dropped.
TEST(FoundFilesFilterParts, SplitsAtSemicolonsAndTrimsOneBlank)
{
    const struct {
        const char* text;
        QStringList parts;
    } cases[] = {
        {"  jpg ; ;png", {" jpg", "png"}},
        {"", {}},
        {"a;;b", {"a", "b"}},
        {" ", {}},
        {"Mp3", {"Mp3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(simpleMode_treeModel::filterParts(QLatin1String(c.text)), c.parts) << c.text;
}

// A checked folder checks only its shown descendants; unchecking the last
// checked child unchecks the ancestors in turn; the totals follow, and the
// collector hands over the checked shown files with their folder paths.
TEST_F(FoundFilesTree, ChecksGoDownToShownRowsAndUpToTheVolume)
{
    ASSERT_TRUE(fillThroughThread(&model, volume));
    int recounts = 0;
    QObject listener;
    QObject::connect(&model, &simpleMode_treeModel::checkEvalible_Recovery, &listener, [&recounts] { ++recounts; });
    model.applyNameFilter(QStringLiteral("b.txt;_c.txt"), model.volumeRow, false);
    toggle("Docs");
    EXPECT_EQ(checkState("Docs/Old/b.txt"), Qt::Checked);
    EXPECT_EQ(checkState("Docs/_c.txt"), Qt::Checked);
    EXPECT_EQ(checkState("Docs/System Volume Information/y.txt"), Qt::Unchecked);
    EXPECT_EQ(checkState(QString()), Qt::Checked) << "the volume row";
    EXPECT_EQ(model.checkedCount, 2);
    EXPECT_EQ(model.checkedBytes, 3700u);
    EXPECT_GE(recounts, 1);
    EXPECT_TRUE(model.hasCheckedRow());

    QVector<CEntry*> entries;
    QStringList paths;
    model.collectChecked(&entries, &paths);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->GetDisplayName(), "b.txt");
    EXPECT_EQ(paths, (QStringList{"Docs/Old", "Docs"}));

    toggle("Docs/Old/b.txt");
    EXPECT_EQ(checkState("Docs/Old"), Qt::Unchecked);
    EXPECT_EQ(checkState("Docs"), Qt::Checked);
    EXPECT_EQ(model.checkedCount, 1);
    toggle("Docs/_c.txt");
    EXPECT_EQ(checkState("Docs"), Qt::Unchecked);
    EXPECT_EQ(checkState(QString()), Qt::Unchecked);
    EXPECT_EQ(model.checkedCount, 0);
    EXPECT_FALSE(model.hasCheckedRow());

    toggle(QString());
    EXPECT_EQ(model.checkedCount, 2);
    model.setBranchChecked(model.index(0, 0), false);
    EXPECT_EQ(model.checkedCount, 0);
    EXPECT_EQ(checkState("Docs/_c.txt"), Qt::Unchecked);
}

// Folders stay above files in both orders; "Total Size" orders by bytes.
TEST_F(FoundFilesTree, SortingKeepsFoldersOnTopAndSizesByBytes)
{
    ASSERT_TRUE(fillThroughThread(&model, volume));
    model.filterMode = 0;
    model.applyNameFilter(QString(), model.volumeRow, false);
    const auto names = [this](const QModelIndex& parent) {
        QStringList list;
        for (int i = 0; i < proxy.rowCount(parent); ++i)
            list << proxy.index(i, 0, parent).data().toString();
        return list.join(',');
    };
    const struct {
        int column;
        bool descending;
        QString top;
        QString docs;
    } cases[] = {
        {0, false, "Docs,Gone,$Volume,a.txt", "Old,System Volume Information,_c.txt"},
        {0, true, "Gone,Docs,a.txt,$Volume", "System Volume Information,Old,_c.txt"},
        {2, false, "Gone,Docs,a.txt,$Volume", "System Volume Information,Old,_c.txt"},
        {2, true, "Docs,Gone,$Volume,a.txt", "Old,System Volume Information,_c.txt"},
    };
    for (const auto& c : cases) {
        treeSortColumn = c.column;
        treeSortDescending = c.descending;
        proxy.sort(c.column, c.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        const QModelIndex top = proxy.index(0, 0);
        EXPECT_EQ(names(top), c.top) << c.column << c.descending;
        EXPECT_EQ(names(childNamed(&proxy, top, "Docs")), c.docs) << c.column << c.descending;
    }
    treeSortColumn = 0;
    treeSortDescending = false;
}

// The fill never reaches the model from its own thread: every signal of the
// model comes on the user-interface thread, and the old rows stay readable
// until the new branch is swapped in.
TEST_F(FoundFilesTree, TheFillTouchesTheModelOnlyOnTheUserInterfaceThread)
{
    model.fillFromVolume(volume);
    ASSERT_EQ(model.rowCount(), 1);
    QList<QThread*> threads;
    QObject listener;
    const auto record = [&threads] { threads << QThread::currentThread(); };
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, &listener, record, Qt::DirectConnection);
    QObject::connect(&model, &QAbstractItemModel::modelReset, &listener, record, Qt::DirectConnection);
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, &listener, record, Qt::DirectConnection);
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &listener, record, Qt::DirectConnection);

    simpleMode_fillTree_thread thread;
    thread.model = &model;
    thread.volume = volume;
    bool swapped = false;
    QObject::connect(&thread, &simpleMode_fillTree_thread::simpleMode_fillTree_Finished, &model,
                     [&] {
                         EXPECT_TRUE(threads.isEmpty());
                         EXPECT_EQ(model.index(0, 0).data().toString(), volume->GetDisplayName());
                         model.adoptVolumeBranch(thread.takeBranch());
                         swapped = true;
                     },
                     Qt::QueuedConnection);
    thread.start();
    ASSERT_TRUE(TestUtil::WaitFor([&swapped] { return swapped; }));
    ASSERT_EQ(threads.size(), 2);
    for (QThread* t : threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(model.liveFiles, 4);
}

namespace {

// A catalogue of three types in two groups.
struct FakeCatalogue : CatalogueOnly {
    unsigned GetFileTypeCount() const override { return 3; }
    bool GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group, int*,
                         quint8*, quint8*) const override
    {
        static const char* const extensions[] = {"jpg", "png", "zip"};
        if (index >= 3)
            return false;
        if (description)
            *description = QStringLiteral("Type %1").arg(index);
        if (extension)
            *extension = QLatin1String(extensions[index]);
        if (group)
            *group = index < 2 ? 0 : 6;
        return true;
    }
    unsigned GetParserCount() const override { return 0; }
    unsigned GetGroupCount() const override { return 7; }
    QString GetGroupName(unsigned position, QList<int>*, int* id) const override
    {
        if (id)
            *id = int(position);
        return position == 0 ? QStringLiteral("Photos & Images") : QStringLiteral("Group %1").arg(position);
    }
};

}

// Found files go under "Files found by Signatures", their group and their
// type; the three rows count the files and bytes below them. An event whose
// file the volume does not hold adds no file row.
TEST_F(FoundFilesTree, FilesFoundBySignaturesAreGroupedWithTotals)
{
    ASSERT_TRUE(fillThroughThread(&model, volume));
    FakeCatalogue catalogue;
    const struct {
        unsigned type;
        quint64 sector;
        quint64 size;
    } finds[] = {{1, 40, 1000}, {1, 60, 24}, {2, 80, 512}};
    for (const auto& find : finds) {
        QString description, extension;
        catalogue.GetFileTypeInfo(find.type, &description, &extension, nullptr, nullptr, nullptr, nullptr);
        CEntry* filed = nullptr;
        ASSERT_TRUE(volume->AddFoundFile(3, find.type, description, extension, find.sector, find.size, nullptr,
                                         QString(), QDateTime(), nullptr, &filed));
        model.addSignatureFile(filed, &catalogue, find.size, int(find.type));
    }
    // A report of a file the volume does not hold.
    model.addSignatureFile(nullptr, &catalogue, 7, 0);

    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex branch = model.index(1, 0);
    EXPECT_EQ(branch, model.signatureIndex);
    EXPECT_EQ(branch.data().toString(), "Files found by Signatures");
    const auto totals = [](const QModelIndex& index) {
        return QStringLiteral("%1 %2 %3")
            .arg(index.sibling(index.row(), ColTotalFiles).data().toString(),
                 index.sibling(index.row(), ColBytes).data().toString(),
                 index.sibling(index.row(), ColTotalSize).data().toString());
    };
    EXPECT_EQ(totals(branch), QStringLiteral("3 1536 %1").arg(FormatSize(1536)));
    ASSERT_EQ(model.rowCount(branch), 2);
    const QModelIndex photos = model.index(0, 0, branch);
    EXPECT_EQ(photos.data().toString(), "Photos & Images");
    EXPECT_EQ(photos.sibling(0, ColPointer).data().toInt(), 0);
    EXPECT_EQ(totals(photos), QStringLiteral("2 1024 %1").arg(FormatSize(1024)));
    ASSERT_EQ(model.rowCount(photos), 2) << "the png type row, and the jpg row made for the missing file";
    const QModelIndex png = model.index(0, 0, photos);
    EXPECT_EQ(png.data().toString(), "png");
    EXPECT_EQ(png.sibling(0, ColPointer).data().toInt(), 1);
    EXPECT_EQ(totals(png), QStringLiteral("2 1024 %1").arg(FormatSize(1024)));
    ASSERT_EQ(model.rowCount(png), 2);
    const QModelIndex first = model.index(0, 0, png);
    EXPECT_EQ(first.sibling(0, ColType).data().toInt(), int(TreeRowKind::DeletedFile));
    EXPECT_EQ(first.sibling(0, ColPath).data().toString(), "Photos & Images/png");
    EXPECT_EQ(first.sibling(0, ColBytes).data().toULongLong(), 1000u);
    EXPECT_EQ(first.sibling(0, ColCreated).data().toString(), QString()) << "found without a date";
    EXPECT_EQ(totals(model.index(1, 0, photos)), QStringLiteral("0 0 %1").arg(FormatSize(0)));
    EXPECT_EQ(model.index(0, 0, model.index(1, 0, branch)).data().toString(), "zip");

    // Checking the branch collects its files with their group and type folders.
    model.setData(branch, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(model.checkedCount, 3);
    QVector<CEntry*> entries;
    QStringList paths;
    model.collectChecked(&entries, &paths);
    EXPECT_EQ(paths, (QStringList{"Photos & Images/png", "Photos & Images/png", "Group 6/zip"}));
    // A name filter on the branch keeps only what matches.
    model.applyNameFilter(QStringLiteral("zip"), model.signatureRow, true);
    proxy.setFilterFixedString(QString());
    EXPECT_EQ(proxy.rowCount(proxy.index(1, 0)), 1);
}

// A found file's row is the entry the scan's event carries. The volume's
// folder of the type is not read: the device scan appends to it meanwhile,
// and it may hold files no event of this search announced.
TEST_F(FoundFilesTree, AFoundFileRowIsTheEntryOfItsEvent)
{
    ASSERT_TRUE(fillThroughThread(&model, volume));
    FakeCatalogue catalogue;
    QString description, extension;
    catalogue.GetFileTypeInfo(1, &description, &extension, nullptr, nullptr, nullptr, nullptr);
    CEntry* earlier = nullptr;
    CEntry* found = nullptr;
    ASSERT_TRUE(volume->AddFoundFile(3, 1, description, extension, 40, 1000, nullptr, QStringLiteral("earlier"),
                                     QDateTime(), nullptr, &earlier));
    const QDateTime taken(QDate(2020, 5, 6), QTime(7, 8, 9));
    ASSERT_TRUE(volume->AddFoundFile(3, 1, description, extension, 60, 24, nullptr, QStringLiteral("found"),
                                     taken, nullptr, &found));
    ASSERT_NE(earlier, found);
    model.addSignatureFile(found, &catalogue, 24, 1);

    const QModelIndex png = model.index(0, 0, model.index(0, 0, model.signatureIndex));
    ASSERT_EQ(model.rowCount(png), 1);
    const QModelIndex file = model.index(0, 0, png);
    EXPECT_EQ(file.sibling(0, ColPointer).data().toULongLong(), quint64(quintptr(found)));
    EXPECT_EQ(file.data().toString(), found->GetDisplayName());
    EXPECT_EQ(file.sibling(0, ColBytes).data().toULongLong(), 24u);
    EXPECT_EQ(file.sibling(0, ColCreated).data().toString(), QStringLiteral("2020-05-06 07:08:09"));
}
