// The scan child of a partition node: made once on demand, listed by the
// next population, gone with a reset, a forcing population or the node; the
// scanner node's texts of a scan's progress, its property tree, and the
// found files and volumes it lists as children.

#include "NodeTreeImage.h"

#include "Kernel/CPartition.h"
#include "Kernel/CScanner.h"
#include "Kernel/KernelTexts.h"
#include "NodeDriveDetected.h"
#include "NodeScanner.h"

#include "../Kernel/ScanDeviceSupport.h"
#include "../Kernel/VolumeTestFakes.h"
#include "NodeModel.h"

#include <QAbstractItemModelTester>
#include <QLocale>

using namespace NodeTest;

namespace {

// A scanner whose parameters, progress and finds the test sets; it counts the live ones.
struct FakeScanner : cScanner {
    // The parameters share their names with the members, so inside the body a plain name means the
    // parameter, and that sizes has already been moved from.
    FakeScanner(QVector<quint64> sizes, int* alive) : sizes(std::move(sizes)), alive(alive)
    {
        // Reads the member through this, as the parameter is empty after the move. Starts gets one
        // zero for each size, which keeps the two lists equally long; a test that replaces one
        // must keep them matched.
        starts = QVector<quint64>(this->sizes.size(), 0);
        if (alive)
            ++*alive;
    }
    // Takes back what the constructor counted, so the counter must outlive the scanner. A null
    // counter means the test does not count.
    ~FakeScanner() override
    {
        if (alive)
            --*alive;
    }
    unsigned GetFileTypeCount() const override { return 0; }
    bool GetFileTypeInfo(unsigned, QString*, QString*, int*, int*, quint8*, quint8*) const override { return false; }
    unsigned GetParserCount() const override { return 0; }
    unsigned GetGroupCount() const override { return 0; }
    QString GetGroupName(unsigned, QList<int>*, int*) const override { return QString(); }
    QVector<int> GetUngroupedTemplates() const override { return {}; }
    QString GetTemplateName(int) const override { return QString(); }
    CEntry* GetFoundTypeFolder(unsigned) const override { return nullptr; }
    // Each output is optional and is written only when its pointer is given. The unnamed string is
    // never touched, and the device returned is null.
    CDevice* GetScanParameters(QVector<quint64>* startsOut, QVector<quint64>* sizesOut, QVector<int>* systemsOut,
                               QVector<int>* typesOut, QString*, bool* ignoreOut) const override
    {
        if (startsOut)
            *startsOut = starts;
        if (sizesOut)
            *sizesOut = sizes;
        if (systemsOut)
            *systemsOut = fileSystems;
        if (typesOut)
            *typesOut = types;
        if (ignoreOut)
            *ignoreOut = ignoreErrors;
        return nullptr;
    }
    // Leaves both times as the caller passed them and reports only the sectors scanned.
    quint64 GetProgress(QDateTime*, QDateTime*) const override { return scanned; }
    unsigned GetFoundFileCount() const override { return unsigned(files.size()); }
    // The position is made up from the index, 1000 for the first file and 1001 for the second, so
    // a test can tell that a file node took it from here. An index past the end gives a null
    // entry.
    CEntry* GetFoundFile(unsigned index, quint64* first, int*) const override
    {
        if (first)
            *first = 1000 + index;
        return files.value(int(index));
    }
    QByteArray GetStatistics() const override { return QByteArray(); }
    CVolume* BuildVolume(int, quint64, quint64) override { return nullptr; }
    unsigned GetFoundVolumeCount() const override { return unsigned(volumes.size()); }
    // QVector::value gives null for an index out of range, where at() would assert.
    CVolume* GetFoundVolume(int index) const override { return volumes.value(index); }
    unsigned GetMetadataHitCount() const override { return 0; }
    int GetMetadataHit(int, quint64*) const override { return 0; }
    bool GetExtraFlag() const override { return false; }

    QVector<quint64> starts;
    QVector<quint64> sizes;
    QVector<int> fileSystems;
    // Not empty by default, because a scanner node leaves out the found files when no type is
    // selected.
    QVector<int> types = {0, 1};
    bool ignoreErrors = false;
    // Plain pointers that the fake never deletes; the test that fills the lists keeps the entries
    // and volumes alive.
    QVector<CEntry*> files;
    QVector<CVolume*> volumes;
    int* alive;
    quint64 scanned = 0;
};

// Replaces only the making of the scan node, so scanNode(), population and reset run the real
// NodePartition code over a scanner whose lifetime the test can count.
struct ScannedPartition : NodePartition {
    ScannedPartition(cStorage* partition, int* alive) : NodePartition(partition, nullptr), alive(alive) {}
    // The scan node deletes its scanner when it goes, which is why the counter tells whether the
    // scan child still exists.
    NodeScanner* createScanNode() override { return new NodeScanner(new FakeScanner({100}, alive), nullptr, this); }
    int* alive;
};

}

TEST_F(RootFixture, AScanChildIsMadeOnceListedByTheNextPopulationAndGoesWithReset)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    NodeDevice* device = mount(mbrImage());
    ASSERT_NE(device, nullptr);
    // A child of any other kind makes the cast null, and the assertion below then ends the test.
    auto* primary = dynamic_cast<NodePartition*>(device->children().at(1));
    ASSERT_NE(primary, nullptr);

    int alive = 0;
    // A second node over the same kernel partition, without a parent, so nothing done to it
    // changes the children of the mounted device. The counter is declared first and so outlives
    // it.
    ScannedPartition node(primary->partition(), &alive);
    // Checked before the scan is asked for, so that the cleared flag further down is known to come
    // from scanNode().
    ASSERT_TRUE(node.testAny(+NodeAttr::Populated));
    NodeScanner* scanner = node.scanNode();
    ASSERT_NE(scanner, nullptr);
    // The same pointer and a count of one together show that the second call made no other
    // scanner.
    EXPECT_EQ(node.scanNode(), scanner);
    EXPECT_EQ(alive, 1);
    EXPECT_FALSE(node.testAny(+NodeAttr::Populated)) << "the next population must list it";
    EXPECT_FALSE(node.children().contains(scanner));

    // No forcing is needed here: scanNode() has cleared Populated, so an ordinary population does
    // the work.
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(&node, false, false));
    EXPECT_EQ(node.children(), NodeCoreList({scanner})) << "the scan stands in for the partition's children";
    EXPECT_TRUE(scanner->testAny(+NodeAttr::Populated));
    EXPECT_EQ(scanner->parent(), &node);

    // Deletes the listed child, so the scanner pointer taken above must not be used from here on.
    node.reset(false);
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(node.children().isEmpty());

    // Not yet listed: a shallow reset keeps it, a forcing population drops it.
    node.scanNode();
    node.reset(false);
    EXPECT_EQ(alive, 1);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(&node, false, true));
    EXPECT_EQ(alive, 0);
    {
        ScannedPartition other(primary->partition(), &alive);
        other.scanNode();
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0) << "the node deletes a scan child it never listed";

    // The real factory scans the partition's sectors for every catalogued type.
    NodeScanner* real = primary->scanNode();
    ASSERT_NE(real, nullptr);
    ASSERT_NE(real->scanner(), nullptr);
    ASSERT_EQ(real->ranges().size(), 1);
    // The range is in sectors of the disk, not of the partition: it starts at the partition's
    // first sector, 2048, and runs for its 20480 sectors.
    EXPECT_EQ(real->ranges()[0].first, 2048u);
    EXPECT_EQ(real->ranges()[0].count, 20480u);
    QVector<int> types;
    bool ignoreErrors = false;
    // Null is passed for the outputs that are not wanted; only the types and the flag are read.
    real->scanner()->GetScanParameters(nullptr, nullptr, nullptr, &types, nullptr, &ignoreErrors);
    EXPECT_EQ(unsigned(types.size()), real->scanner()->GetFileTypeCount());
    EXPECT_TRUE(ignoreErrors);
    EXPECT_EQ(real->text(28), QStringLiteral("Disk Scan"));
    EXPECT_EQ(real->text(26), QString::number(real->stamp()));
}

TEST(NodeScanner, ProgressTextsAndStatus)
{
    // The percentage is taken of the sum of all sizes: 1 sector of 1 + 2 gives 33%. Half a
    // percent, 5 of 1000, shows as 1% and not 0%. The status turns to Completed only when every
    // sector is scanned.
    const struct {
        QVector<quint64> sizes;
        quint64 scanned;
        const char* sectors;
        const char* status;
    } cases[] = {
        {{1000}, 0, "0 sectors [0%]", "Incomplete"},
        {{1000}, 500, "500 sectors [50%]", "Incomplete"},
        {{1000}, 1000, "1000 sectors [100%]", "Completed"},
        {{1, 2}, 1, "1 sectors [33%]", "Incomplete"},
        {{1000}, 5, "5 sectors [1%]", "Incomplete"},
    };
    for (const auto& c : cases) {
        // The node takes the scanner over, so the test keeps only a plain pointer to set it up and
        // never deletes it.
        auto* scanner = new FakeScanner(c.sizes, nullptr);
        scanner->scanned = c.scanned;
        NodeScanner node(scanner, nullptr, nullptr);
        EXPECT_EQ(node.text(73).toStdString(), c.sectors);
        EXPECT_EQ(node.text(32).toStdString(), c.status);
        EXPECT_EQ(node.text(33), QStringLiteral("0"));
    }
    // Without a parent there is no scan; without a scanner there is nothing to list.
    EXPECT_EQ(NodeScanner::create(nullptr), nullptr);
    NodeScanner empty(nullptr, nullptr, nullptr);
    // The tag is made by hand and populate() called directly, so the result can be read from the
    // tag on this thread.
    Threads::NodeTag tag(&empty, false, false);
    empty.populate(tag);
    EXPECT_EQ(tag.result(), 0x04);
    EXPECT_FALSE(empty.testAny(+NodeAttr::Populated));
    EXPECT_TRUE(empty.text(73).isEmpty());
}

namespace {

// Looks at direct children only, compares the whole title and returns the first match, or null
// when there is none.
const PropertyItem* childTitled(const PropertyItem* item, const QString& title)
{
    for (const PropertyItem* child : *item)
        if (child->title == title)
            return child;
    return nullptr;
}

// Takes the values of the direct children in row order, so a comparison also checks the order; an
// item without children gives an empty list.
QStringList valuesOf(const PropertyItem* item)
{
    QStringList values;
    for (const PropertyItem* child : *item)
        values << child->value;
    return values;
}

}

TEST(NodeScanner, PropertiesDescribeTheResultAndTheParameters)
{
    // The expected stamp equals the sum of the date and time parts: 2026 + 2 + 3 + 14 + 5 + 9 =
    // 2059.
    EXPECT_EQ(NodeScanner::stampOf(QDateTime(QDate(2026, 2, 3), QTime(14, 5, 9))), 2059);

    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
    QString firstType, firstExtension;
    // Type 3 is the first one selected in the first case below. Its name and extension are read
    // from the catalogue so that the expected rows follow it when it changes.
    ASSERT_TRUE(catalog->GetFileTypeInfo(3, &firstType, &firstExtension));
    // A single range is written into the value itself and has no rows; with two ranges the value
    // is only "Yes" and each range gets a row. In the systems text every name, the last one too,
    // is followed by a separator.
    const struct {
        QVector<quint64> starts, sizes;
        quint64 scanned;
        QVector<int> fileSystems, types;
        bool ignoreErrors;
        const char* ignoreText;
        const char* systems;
        const char* rangeValue;
        QStringList rangeRows;
        const char* signatures;
    } cases[] = {
        {{2048}, {1000}, 1000, {FsFat32, FsNtfs}, {3, 5}, true, "Yes", "FAT32; NTFS; ",
         "Offset: 2048; Total: 1000;", {}, "2 File Signatures selected"},
        {{10, 5000}, {100, 200}, 50, {}, {}, false, "No", "", "Yes",
         {QStringLiteral("Offset: 10; Total: 100;"), QStringLiteral("Offset: 5000; Total: 200;")},
         "No File Signatures selected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rangeValue);
        auto* scanner = new FakeScanner(c.sizes, nullptr);
        scanner->starts = c.starts;
        scanner->scanned = c.scanned;
        scanner->fileSystems = c.fileSystems;
        scanner->types = c.types;
        scanner->ignoreErrors = c.ignoreErrors;
        NodeScanner node(scanner, nullptr, nullptr);
        // The caller owns the returned tree, hence the unique_ptr.
        const std::unique_ptr<PropertyItem> root(node.properties());

        const PropertyItem* result = childTitled(root.get(), QStringLiteral("Scan Result"));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->size(), 7);
        EXPECT_EQ(result->at(0)->title, QStringLiteral("Index"));
        EXPECT_EQ(result->at(0)->value, QString::number(node.stamp()));
        const PropertyItem* status = childTitled(result, QStringLiteral("Status"));
        ASSERT_NE(status, nullptr);
        // Holds for these two cases only: the first has 1000 sectors in all and the second 300, of
        // which 50 are scanned. A new case with another total needs this condition changed.
        const bool complete = c.scanned == 1000;
        EXPECT_EQ(status->value, complete ? QStringLiteral("Completed") : QStringLiteral("Incomplete"));
        EXPECT_EQ(status->style, complete ? PropertyItem::Success : PropertyItem::Warning);
        EXPECT_EQ(childTitled(result, QStringLiteral("Sectors Scanned"))->value, node.text(73));

        const PropertyItem* options = childTitled(root.get(), QStringLiteral("Scan Options"));
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(childTitled(options, QStringLiteral("Ignore Read Errors"))->value, QLatin1String(c.ignoreText));
        EXPECT_EQ(childTitled(options, QStringLiteral("File Systems Filter"))->value, QLatin1String(c.systems));
        const PropertyItem* range = childTitled(options, QStringLiteral("Scan Range, Sectors"));
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(range->value, QLatin1String(c.rangeValue));
        EXPECT_EQ(range->style, PropertyItem::Normal);
        EXPECT_EQ(valuesOf(range), c.rangeRows);

        const PropertyItem* signatures = childTitled(root.get(), QStringLiteral("File Signatures"));
        ASSERT_NE(signatures, nullptr);
        EXPECT_EQ(signatures->value, QLatin1String(c.signatures));
        // An empty selection is marked as a warning, while a selection of any size is normal and
        // gets one row per type.
        EXPECT_EQ(signatures->style, c.types.isEmpty() ? PropertyItem::Warning : PropertyItem::Normal);
        EXPECT_EQ(signatures->size(), c.types.size());
        if (!c.types.isEmpty()) {
            EXPECT_EQ(signatures->at(0)->title, firstType);
            EXPECT_EQ(signatures->at(0)->value, firstExtension);
        }
    }

    // Without a scanner: nothing to read, and the scan counts as not complete.
    NodeScanner empty(nullptr, nullptr, nullptr);
    const std::unique_ptr<PropertyItem> root(empty.properties());
    EXPECT_EQ(childTitled(childTitled(root.get(), QStringLiteral("Scan Result")), QStringLiteral("Status"))->style,
              PropertyItem::Warning);
    EXPECT_EQ(childTitled(root.get(), QStringLiteral("File Signatures"))->value,
              QStringLiteral("No File Signatures selected"));
}

TEST(NodeScanner, PopulationListsTheFoundFilesThenEachFoundVolumeOnce)
{
    // The scanner's lists point at these stack objects, so they are declared before the nodes and
    // destroyed after them.
    VolumeFakes::TableVolume table(nullptr, 0, 100, {});
    VolumeFakes::TableEntry first(&table, nullptr, QStringLiteral("f0001.jpg"), 0, 1);
    VolumeFakes::TableEntry second(&table, nullptr, QStringLiteral("f0002.png"), 0, 2);
    VolumeFakes::TableVolume lostA(nullptr, 4096, 2048, {});
    VolumeFakes::TableVolume lostB(nullptr, 9000, 2048, {});
    auto* scanner = new FakeScanner({10000}, nullptr);
    scanner->files = {&first, &second};
    // The scan may report a volume twice.
    scanner->volumes = {&lostA, &lostB, &lostA};
    NodeScanner node(scanner, nullptr, nullptr);

    // Populates on this thread and returns the title that populate() left in the tag. The flag
    // asks for a full population, which rebuilds children that are already there.
    const auto populate = [&node](bool full) {
        Threads::NodeTag tag(&node, false, full);
        node.populate(tag);
        return tag.title();
    };
    // Read twice to show that asking for the key does not change it; only a population does.
    const QString key = node.text(6);
    EXPECT_EQ(node.text(6), key);
    EXPECT_EQ(populate(false), QStringLiteral("Populating detected partitions ") + node.text(2));
    const NodeCoreList children = node.children();
    // Two files and two volumes: the third reported volume is lostA again and gets no node.
    ASSERT_EQ(children.size(), 4);
    for (int i = 0; i < 2; ++i) {
        auto* file = dynamic_cast<NodeFile*>(children[i]);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->entry(), scanner->files[i]);
        EXPECT_EQ(file->foundPosition(), quint64(1000 + i));
    }
    // Volumes come after the two files, hence the offset of 2, and in the order in which they were
    // first reported.
    for (int i = 0; i < 2; ++i) {
        auto* drive = dynamic_cast<NodeDriveDetected*>(children[2 + i]);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->volume(), scanner->volumes[i]);
        EXPECT_EQ(drive->parent(), &node);
    }

    // Populated: only a full refresh builds the children again.
    populate(false);
    // The lists hold pointers, so equality means the very same nodes were kept, not similar new
    // ones.
    EXPECT_EQ(node.children(), children);
    // The guard becomes false when its node is deleted. After the full population the pointers in
    // the children list are dangling, so only the guard may be asked.
    NodeGuard<> old(children[2]);
    populate(true);
    EXPECT_FALSE(old) << "the old children are deleted";
    EXPECT_EQ(node.children().size(), 4);
    EXPECT_NE(node.text(6), key) << "every population makes a new key";
    // Compares all but the last part between dashes: of "a-b-c" this keeps "a-b". Only the last
    // part may differ between populations.
    EXPECT_EQ(node.text(6).section(QLatin1Char('-'), 0, -2), key.section(QLatin1Char('-'), 0, -2));

    // Without file types the found files are not listed, only the volumes.
    auto* typeless = new FakeScanner({10000}, nullptr);
    // The files stay set, so their absence from the children can only come from the empty type
    // list.
    typeless->types.clear();
    typeless->files = scanner->files;
    typeless->volumes = scanner->volumes;
    NodeScanner bare(typeless, nullptr, nullptr);
    Threads::NodeTag tag(&bare, false, false);
    bare.populate(tag);
    ASSERT_EQ(bare.children().size(), 2);
    EXPECT_NE(dynamic_cast<NodeDriveDetected*>(bare.children().at(0)), nullptr);
}

namespace {

// Runs the kernel's device scan job over the scanner to its end.
bool scanToTheEnd(cScanner* scanner)
{
    Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
    if (!job)
        return false;
    const bool finished = TestUtil::WaitFor([job] { return job->isFinished(); }, TestUtil::Scaled(120000));
    // Delivers whatever the job left queued for this thread, so the caller reads its results after
    // the last of those calls.
    QCoreApplication::processEvents();
    return finished;
}

// One row per child of the scanner node, built again from a full population
// whenever the scan reports a volume.
class ScanRows : public NodeModel {
public:
    // The root record stands for the scanner node itself, and its children become the top-level
    // rows.
    explicit ScanRows(NodeScanner* node) : m_node(node) { setRootRecord(new NodeIndex(node)); }
    void refill()
    {
        // The old rows must go first: the full population below deletes the nodes they refer to.
        removeChildren(rootRecord());
        Threads::NodeTag tag(m_node, false, true);
        m_node->populate(tag);
        const NodeCoreList children = m_node->children();
        // Without children the last row would be -1, which is not a valid range for
        // beginInsertRows.
        if (children.isEmpty())
            return;
        // The last row is inclusive, so two children are announced as rows 0 to 1, before any
        // record is added.
        beginInsertRows(QModelIndex(), 0, children.size() - 1);
        for (NodeCore* child : children)
            rootRecord()->addChild(child);
        endInsertRows();
    }

private:
    NodeScanner* m_node;
};

}

TEST_F(RootFixture, AScanOfAnImageShowsItsProgressAndTheVolumesItFindsAsRows)
{
    NODE_TREE_REQUIRE_TOOLS();
    ASSERT_FALSE(TreeImage::get().path.isEmpty());
    NodeDevice* device = mount(TreeImage::get().path);
    ASSERT_NE(device, nullptr);

    // A partition's own scan: every catalogued file type and every family
    // the kernel rebuilds over its sectors.
    NodePartition* exfat = partitionAtSector(device, TreeImage::ExfatStart);
    ASSERT_NE(exfat, nullptr);
    NodeScanner* own = exfat->scanNode();
    ASSERT_TRUE(own && own->scanner());
    EXPECT_EQ(own->text(32), QStringLiteral("Incomplete"));
    EXPECT_EQ(own->text(73), QStringLiteral("0 sectors [0%]"));
    // The end time stays empty until the scan has ended.
    EXPECT_TRUE(own->text(71).isEmpty());
    ASSERT_TRUE(scanToTheEnd(own->scanner()));
    EXPECT_EQ(own->text(32), QStringLiteral("Completed"));
    EXPECT_EQ(own->text(73), QStringLiteral("%1 sectors [100%]").arg(TreeImage::ExfatSectors));
    QDateTime started, ended;
    own->scanner()->GetProgress(&started, &ended);
    ASSERT_TRUE(started.isValid() && ended.isValid());
    EXPECT_EQ(own->text(70), QLocale().toString(started, QLocale::ShortFormat));
    EXPECT_EQ(own->text(71), QLocale().toString(ended, QLocale::ShortFormat));
    // The partition's own exFAT volume is among the volumes found.
    bool exfatFound = false;
    for (unsigned i = 0; i < own->scanner()->GetFoundVolumeCount(); ++i) {
        CVolume* volume = own->scanner()->GetFoundVolume(int(i));
        // Both the first sector and the file system must match, as the scan may report other
        // volumes too.
        exfatFound = exfatFound
                     || (volume->GetFirstSector() == TreeImage::ExfatStart && volume->GetFileSystemType() == FsExFat);
    }
    EXPECT_TRUE(exfatFound);
    EXPECT_TRUE(own->text(2).startsWith(
        QStringLiteral("Disk Scan at %1 [%2,").arg(own->text(70)).arg(own->scanner()->GetFoundVolumeCount())));

    // A scan for lost FAT volumes whose detector finds one at the start of
    // the FAT and one at the start of the NTFS partition; the rows follow
    // each find under the model tester.
    ScanTest::DetectorRig detectors;
    CDevice* disk = device->device();
    // One range from sector 0 that ends 8 sectors past the start of the NTFS partition: far enough
    // for the detector to be offered both starts, without reading the rest of the disk. The cast
    // is needed for AddFoundVolume.
    auto* scanner = dynamic_cast<CScanner*>(
        CScanner::Create(disk, {0}, {TreeImage::NtfsStart + 8}, {FsFat32}, {}, QString(), true));
    ASSERT_NE(scanner, nullptr);
    // Plays the part of a detector: it is called with sectors during the scan and reports a volume
    // of 2048 sectors at each of the two starts.
    detectors.logs[FsFat].onSector = [scanner, disk](quint64 sector, quint64*) {
        if (sector == TreeImage::FatStart || sector == TreeImage::NtfsStart)
            scanner->AddFoundVolume(new VolumeFakes::TableVolume(disk, sector, 2048, {}));
        return true;
    };
    NodeScanner node(scanner, device, nullptr);
    ScanRows rows(&node);
    // In Fatal mode the first row change that breaks the model's rules ends the test program.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QVector<int> rowsSeen;
    // Ties the connection to this thread, so the model is changed here and not in the scan job.
    // Declared after the model and the list, it is destroyed before them and ends the connection
    // while both still exist.
    QObject context;
    QObject::connect(root->kernelRoot(), &cRoot::kernelScanDevice, &context, [&](const ScanDeviceEvent& event) {
        // Events of another scanner, and those that carry no volume, do not change the rows.
        if (event.scanner != scanner || !event.volume)
            return;
        rows.refill();
        rowsSeen << rows.rowCount();
    });
    ASSERT_TRUE(scanToTheEnd(scanner));
    // One refill per find: the first sees one volume, the second sees both.
    EXPECT_EQ(rowsSeen, QVector<int>({1, 2}));
    EXPECT_EQ(node.text(34), QStringLiteral("2"));
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.columnCount(), 7);
    const quint64 firsts[] = {TreeImage::FatStart, TreeImage::NtfsStart};
    for (int row = 0; row < 2; ++row) {
        auto* drive = dynamic_cast<NodeDriveDetected*>(rows.nodeAt(rows.index(row, 0)));
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->startSector(), firsts[row]);
        EXPECT_TRUE(drive->testVolumeState(DeviceFlags::Detected));
        EXPECT_FALSE(drive->testVolumeState(DeviceFlags::DetectedLive)) << "no live volume is the same";
        EXPECT_EQ(rows.data(rows.index(row, 0)).toString(), drive->text(NodePropertyId::Title));
    }
}
