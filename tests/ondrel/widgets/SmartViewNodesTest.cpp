// "SMART Info" over disks whose ATA commands reach in-memory drives with
// recorded S.M.A.R.T. pages: a healthy disk, one with failing attributes, one
// whose thresholds are all 0, one whose drive gives no attributes and one
// that speaks no ATA. The view's rows hold what skdump reads from the same
// pages, each disk is read once until a refresh, and the kept trees outlive
// a refresh of the node tree.
// SMART_SHOTS=<folder> keeps a picture of the view for each disk there.

#include "../../Kernel/SmartDrives.h"
#include "OndrelWidgetTestSupport.h"

#include "NodeComputer.h"
#include "commands/Commander.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "ProgramServices.h"
#include "Property.h"
#include "PropertyTreeCtrl.h"
#include "SmartView.h"
#include "TestUtil.h"
#include "ToolBarCtrl.h"
#include "Kernel/KernelTexts.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using SmartDrives::Attribute;

namespace {

constexpr quint64 MiB = 1 << 20;

// Pre-failure flags 0x0B/0x33/0x27, old-age 0x22/0x32; the last byte the threshold.
const QVector<Attribute> Healthy{
    {1, 0x000B, 200, 200, 0, 51},
    {5, 0x0033, 200, 200, 0, 140},
    {9, 0x0032, 95, 95, 4000, 0},
    {194, 0x0022, 110, 100, 40, 0},
};
const QVector<Attribute> Failing{
    {1, 0x000B, 20, 20, 7, 51},       // at or below its threshold now
    {3, 0x0027, 150, 20, 0, 21},      // was below it once
    {5, 0x0033, 100, 100, 0, 36},
    {197, 0x0032, 100, 100, 3, 0},    // pending sectors: a warning
};
const QVector<Attribute> ZeroThresholds{
    {1, 0x000B, 100, 100, 0, 0},
    {5, 0x0033, 1, 1, 0, 0},
    {194, 0x0022, 30, 25, 30, 0},
};

// The S.M.A.R.T. blob that skdump --load reads: tagged chunks, each a
// four-letter tag and a big-endian length before its bytes.
QByteArray skdumpBlob(const QByteArray& identify, const QVector<Attribute>& attributes)
{
    QByteArray blob;
    const auto chunk = [&blob](const char* tag, const QByteArray& bytes) {
        blob += QByteArray(tag, 4);
        const quint32 n = quint32(bytes.size());
        blob += char(n >> 24);
        blob += char(n >> 16);
        blob += char(n >> 8);
        blob += char(n);
        blob += bytes;
    };
    chunk("IDFY", identify);
    chunk("SMDT", SmartDrives::DataPage(attributes));
    chunk("SMTH", SmartDrives::ThresholdPage(attributes));
    chunk("SMST", QByteArray("\0\0\0\1", 4));
    return blob;
}

struct SkdumpReading {
    QMap<int, QString> rows;   // id -> the view's description text of skdump's columns
    QMap<int, quint64> raws;
    QString overall;
};

// skdump's table: "ID# Name Value Worst Thres Pretty Raw Type Updates Good Good/Past".
SkdumpReading skdump(const QString& blobPath)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("skdump"), {"/usr/sbin", "/sbin", "/usr/bin"}),
                  {QStringLiteral("--load=") + blobPath});
    process.waitForFinished(10000);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\x1b\\[[0-9;]*m")));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    static const QRegularExpression row(QStringLiteral(
        "^\\s*(\\d+)\\s+\\S+\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+.*\\s0x([0-9a-f]{12})\\s+(prefail|old-age)\\s+(online|offline)"
        "\\s+(yes|no|n/a)\\s+(yes|no|n/a)\\s*$"));
    SkdumpReading reading;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Overall Status:")))
            reading.overall = line.section(QLatin1Char(':'), 1).trimmed();
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        const QString when = m.captured(8) == QLatin1String("no")   ? QStringLiteral("Failing now")
                             : m.captured(9) == QLatin1String("no") ? QStringLiteral("Failed in the past")
                                                                    : QStringLiteral("Never failed");
        const int id = m.captured(1).toInt();
        reading.rows[id] = QStringLiteral("Value %1, Worst %2, Threshold %3; %4, %5; %6")
                               .arg(m.captured(2), m.captured(3), m.captured(4),
                                    m.captured(6) == QLatin1String("prefail") ? QStringLiteral("Pre-fail")
                                                                             : QStringLiteral("Old-age"),
                                    m.captured(7) == QLatin1String("online") ? QStringLiteral("Always")
                                                                            : QStringLiteral("Offline"),
                                    when);
        // The raw bytes as they lie in the record, lowest first.
        const QByteArray bytes = QByteArray::fromHex(m.captured(5).toLatin1());
        quint64 raw = 0;
        for (int i = 5; i >= 0; --i)
            raw = (raw << 8) | quint8(bytes[i]);
        reading.raws[id] = raw;
    }
    return reading;
}

const PropertyItem* childTitled(const PropertyItem* item, const QString& title)
{
    for (const PropertyItem* child : *item)
        if (child->title == title)
            return child;
    return nullptr;
}

class SmartViewNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        OndrelWidgetTest::resetSettings();
        drives.reset(new SmartDrives::Transport);
        previousMachine = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
    }
    void TearDown() override
    {
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previousMachine);
        drives.reset();
    }
    // A disk file of that many MiB, listed as the machine's disk; its drive by its size.
    void addDisk(const QString& name, quint16 number, quint64 mib)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(mib * MiB)));
        Platform::DiskRecord disk;
        disk.name = name;
        disk.node = path;
        disk.number = number;
        disk.sizeBytes = mib * MiB;
        disk.model = QStringLiteral("Model %1").arg(name);
        disk.serial = "SER" + name.toLatin1();
        disk.logicalName = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(number);
        machine.disks << disk;
    }
    void refresh()
    {
        NodeRoot* root = NodeRoot::instance();
        ASSERT_TRUE(TestUtil::WaitFor([&] { return root->kernelRoot()->IsInitFinished(); }, 20000));
        QSignalSpy completed(root, &NodeRoot::refreshCompleted);
        root->refreshStorages(2);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return completed.count() == 1; }, 20000));
    }
    NodeDevice* disk(quint64 mib) const
    {
        for (NodeDevice* device : NodeRoot::instance()->computer()->devices())
            if (device->size() == mib * MiB)
                return device;
        return nullptr;
    }
    // The tree the view shows for the disk, after the user selected it.
    const PropertyItem* show(SmartView& view, NodeDevice* device, const QString& shot)
    {
        view.onSelectionChanged(nullptr, {device});
        const QString folder = QProcessEnvironment::systemEnvironment().value(QStringLiteral("SMART_SHOTS"));
        if (!folder.isEmpty()) {
            view.resize(760, 520);
            view.show();
            view.tree()->expandAll();
            view.tree()->resizeColumnToContents(0);
            view.tree()->resizeColumnToContents(1);
            view.grab().save(folder + QLatin1Char('/') + shot + QStringLiteral(".png"));
        }
        PropertyModel* model = view.tree()->propertyModel();
        return model ? model->rootItem() : nullptr;
    }

    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    std::unique_ptr<SmartDrives::Transport> drives;
};

}

TEST_F(SmartViewNodes, EachDiskShowsWhatSkdumpReadsFromItsPages)
{
    TOOLKIT_REQUIRE_TOOL("skdump", "libatasmart-bin");
    const struct {
        const char* name;
        quint64 mib;
        QVector<Attribute> attributes;
        bool drive;              // an ATA drive answers at all
        const char* health;      // the Attributes group's value; null: no such group
        const char* skdumpOverall;
    } disks[] = {
        {"healthy", 1, Healthy, true, "Good", "GOOD"},
        {"failing", 2, Failing, true, "Failing", "BAD_ATTRIBUTE_NOW"},
        {"zero thresholds", 3, ZeroThresholds, true, "Good", "GOOD"},
        {"no attributes", 4, {}, true, nullptr, nullptr},
        {"no ATA", 5, {}, false, nullptr, nullptr},
    };
    const auto identifyOf = [](const char* name, quint64 mib) {
        return SmartDrives::SmartIdentify("SMART " + QByteArray(name), "S" + QByteArray::number(mib));
    };
    quint16 number = 0;
    for (const auto& d : disks) {
        if (d.drive)
            drives->add(d.mib * MiB, identifyOf(d.name, d.mib), d.attributes);
        addDisk(QStringLiteral("sd%1").arg(QChar('a' + number)), number, d.mib);
        ++number;
    }
    refresh();

    SmartView view(QStringLiteral("smart"));
    Core::Commander commander;
    for (const auto& d : disks) {
        SCOPED_TRACE(d.name);
        NodeDevice* device = disk(d.mib);
        ASSERT_NE(device, nullptr);
        // The command is there for a disk that gives data; for the others it says why not.
        commander.updateNodeActions({device});
        QAction* command = commander.action(QStringLiteral("cmdSmartInfo"));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->isEnabled(), d.health != nullptr);
        if (!d.health) {
            EXPECT_EQ(command->toolTip(), QStringLiteral("SMART Info: the disk gives no S.M.A.R.T. data"));
        }
        const PropertyItem* root = show(view, device, QString::fromLatin1(d.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(view.currentPage(), 1);
        if (!d.health) {
            // The disk gives no S.M.A.R.T. data, and the view says so.
            ASSERT_EQ(root->childCount(), 1);
            EXPECT_EQ(root->child(0)->title, QStringLiteral("S.M.A.R.T. is not supported"));
            EXPECT_TRUE(view.refreshAction()->isEnabled() && view.controlToolBar()->isEnabled());
            continue;
        }
        const PropertyItem* identity = root->child(0);
        ASSERT_NE(identity, nullptr);
        EXPECT_EQ(childTitled(identity, QStringLiteral("Device Model"))->value, QStringLiteral("SMART ") + d.name);
        const PropertyItem* rows = childTitled(root, QStringLiteral("Attributes"));
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->value, QLatin1String(d.health));
        ASSERT_EQ(rows->childCount(), d.attributes.size());
        for (const Attribute& a : d.attributes) {
            const QString title = QStringLiteral("[%1] %2").arg(a.id, 3, 10, QLatin1Char('0')).arg(GetSmartAttributeName(a.id));
            const PropertyItem* row = childTitled(rows, title);
            ASSERT_NE(row, nullptr) << title.toStdString();
            EXPECT_EQ(row->value, QString::number(a.raw));
        }

        const QString blobPath = dir.filePath(QStringLiteral("%1.blob").arg(d.mib));
        QFile blob(blobPath);
        ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
        blob.write(skdumpBlob(identifyOf(d.name, d.mib), d.attributes));
        blob.close();
        const SkdumpReading reading = skdump(blobPath);
        EXPECT_EQ(reading.overall, QLatin1String(d.skdumpOverall));
        ASSERT_EQ(reading.rows.size(), d.attributes.size());
        for (auto it = reading.rows.cbegin(); it != reading.rows.cend(); ++it) {
            const QString prefix = QStringLiteral("[%1] ").arg(it.key(), 3, 10, QLatin1Char('0'));
            const PropertyItem* row = nullptr;
            for (const PropertyItem* candidate : *rows)
                if (candidate->title.startsWith(prefix))
                    row = candidate;
            ASSERT_NE(row, nullptr) << prefix.toStdString();
            EXPECT_EQ(row->description, it.value()) << prefix.toStdString();
            EXPECT_EQ(row->value, QString::number(reading.raws.value(it.key()))) << prefix.toStdString();
            const bool failing = it.value().endsWith(QStringLiteral("Failing now"))
                                 || (it.value().contains(QStringLiteral("Pre-fail"))
                                     && it.value().endsWith(QStringLiteral("Failed in the past")));
            EXPECT_EQ(row->style == PropertyItem::Critical, failing) << prefix.toStdString();
        }
    }
}

// The drives count their READ DATA commands: a disk is read when first shown
// and on Refresh, never when the user comes back to it, and a refresh of the
// node tree (new nodes) leaves its kept tree in place.
TEST_F(SmartViewNodes, EachDiskIsReadOnceUntilTheUserAsksAgain)
{
    drives->add(MiB, SmartDrives::SmartIdentify("SMART one", "S1"), Healthy);
    drives->add(2 * MiB, SmartDrives::SmartIdentify("SMART two", "S2"), Failing);
    addDisk(QStringLiteral("sda"), 0, 1);
    addDisk(QStringLiteral("sdb"), 1, 2);
    refresh();
    SmartView view(QStringLiteral("smart"));
    QObject::connect(NodeRoot::instance(), &NodeRoot::refreshStarted, &view, &SmartView::onRefreshStarted);

    const int start = drives->dataReads(MiB);
    view.onSelectionChanged(nullptr, {disk(1)});
    const int shown = drives->dataReads(MiB);
    EXPECT_GT(shown, start) << "the first look reads the disk";
    const QAbstractItemModel* model = view.tree()->model();
    view.onSelectionChanged(nullptr, {disk(2)});
    view.onSelectionChanged(nullptr, {disk(1)});
    EXPECT_EQ(drives->dataReads(MiB), shown);
    EXPECT_EQ(view.tree()->model(), model);

    // A refresh of the whole tree: the view lets go of its node, then shows
    // the kept tree of the same disk again without reading it.
    refresh();
    EXPECT_EQ(view.currentPage(), 0);
    const int afterTreeRefresh = drives->dataReads(MiB);
    view.onSelectionChanged(nullptr, {disk(1)});
    EXPECT_EQ(view.tree()->model(), model);
    EXPECT_EQ(drives->dataReads(MiB), afterTreeRefresh);

    // Refresh in the view reads again; so does the "SMART Info" command.
    view.refreshAction()->trigger();
    const int refreshed = drives->dataReads(MiB);
    EXPECT_GT(refreshed, afterTreeRefresh);
    view.onUpdateContent(disk(1), true);
    EXPECT_GT(drives->dataReads(MiB), refreshed);
}
