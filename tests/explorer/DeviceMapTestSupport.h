#pragma once

// Disk-map rows over node trees of image files built with sfdisk, sgdisk and
// mkfs.vfat, a disk item that only answers what may be selected, and the
// Tahoma font the blocks are measured in.

#include "../nodes/NodeTestSupport.h"

#include "devicemap/IDeviceItem.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "NodeDevice.h"
#include "NodePartition.h"
#include "Themes.h"

#include <QFontDatabase>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

namespace DeviceMapTest {

inline bool loadTahoma()
{
    static const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    static const int bold = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
    return id >= 0 && bold >= 0;
}

// The style of a row of blocks in the disk list.
constexpr quint32 RowStyle = 0x70020;

// A disk row's owner as far as the blocks ask: what may be selected.
class FakeDiskItem : public IDeviceItem {
public:
    explicit FakeDiskItem(quint8 kinds = 0x0F, quint32 style = RowStyle) : IDeviceItem(style), kinds(kinds) {}
    quint8 selectionKinds() const override { return kinds; }
    NodeDevice* device() const override { return nullptr; }
    NodeCore* node() const override { return nullptr; }
    QRectF boundingRect() const override { return QRectF(); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    quint8 kinds;
};

// The partition blocks of a disk in a row layout; the blocks are children
// of the disk item (or top-level items of the scene without one).
struct Row {
    std::unique_ptr<PartitionItemLayout> layout;

    Row(NodeDevice* device, quint32 style, QGraphicsItem* owner, QGraphicsScene* scene = nullptr)
        : layout(new PartitionItemLayout(device, style))
    {
        for (NodeCore* child : device->children()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (!partition)
                continue;
            auto* block = new PartitionItem(partition, style, owner);
            if (!owner && scene)
                scene->addItem(block);
            layout->insert(block);
        }
    }
};

// One partition as a partitioning tool lists it.
struct Extent {
    quint64 first = 0;
    quint64 count = 0;
    bool operator==(const Extent& other) const { return first == other.first && count == other.count; }
};

inline std::ostream& operator<<(std::ostream& out, const Extent& extent)
{
    return out << "[" << extent.first << " +" << extent.count << "]";
}

// The partitions of "sfdisk -J", in table order.
inline QVector<Extent> sfdiskExtents(const QString& image)
{
    QVector<Extent> extents;
    const QString text = NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("-J"), image});
    const QJsonArray partitions =
        QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("partitiontable")).toObject()
            .value(QStringLiteral("partitions")).toArray();
    for (const QJsonValue& value : partitions) {
        const QJsonObject partition = value.toObject();
        extents.append({quint64(partition.value(QStringLiteral("start")).toDouble()),
                        quint64(partition.value(QStringLiteral("size")).toDouble())});
    }
    return extents;
}

// The rows of "mmls" that are partitions: slot "000:001" of an MBR, "000" of a GPT.
inline QVector<Extent> mmlsExtents(const QString& image)
{
    QVector<Extent> extents;
    const QString text = NodeTest::run(QStringLiteral("mmls"), {image});
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\d+(:\\d+)?\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            extents.append({match.captured(2).toULongLong(), match.captured(4).toULongLong()});
    }
    return extents;
}

// 128 MiB MBR: a FAT32 primary, a gap, an extended partition with two
// logicals and a gap between them, another gap, an empty Linux partition and
// free space to the end.
struct MbrLayout {
    static constexpr quint64 Sectors = 262144;
    static constexpr quint64 FatStart = 2048, FatSectors = 81920;
    static constexpr quint64 ExtendedStart = 86016, ExtendedSectors = 61440;
    static constexpr quint64 LinuxStart = 151552, LinuxSectors = 61440;
};

// Runs a program to its end; false (with a test failure) when it fails.
inline bool succeeds(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return false;
}

inline QString mbrImage(const QTemporaryDir& dir)
{
    const QString path = NodeTest::sparseFile(dir, QStringLiteral("mbr.img"), qint64(MbrLayout::Sectors) * 512);
    const QString fat = dir.filePath(QStringLiteral("fat.img"));
    if (!succeeds(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                  "label: dos\nstart=2048, size=81920, type=c\nstart=86016, size=61440, type=5\n"
                  "start=88064, size=18432, type=83\nstart=110592, size=20480, type=83\n"
                  "start=151552, size=61440, type=83\n") ||
        !succeeds(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), QStringLiteral("-F"), QStringLiteral("32"),
                                                QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-n"),
                                                QStringLiteral("MAPFAT"), fat, QStringLiteral("40960")}) ||
        !succeeds(QStringLiteral("dd"), {QStringLiteral("if=") + fat, QStringLiteral("of=") + path,
                                         QStringLiteral("bs=512"), QStringLiteral("seek=2048"),
                                         QStringLiteral("conv=notrunc,sparse"), QStringLiteral("status=none")}))
        return QString();
    return path;
}

// The widths the row formula gives, computed apart from the layout: a
// measure per partition (a tenth of the disk at least, containers 0.11 of
// it per child), widths by log10 and size, the last block taking the rest.
inline QVector<int> formulaWidths(const QVector<quint64>& sizesMiB, const QVector<int>& children, quint64 diskMiB,
                           int rowWidth)
{
    QVector<double> m;
    double logSum = 0, sum = 0;
    for (int i = 0; i < sizesMiB.size(); ++i) {
        double v = double(sizesMiB[i]);
        if (children[i] > 0)
            v = std::max(v, children[i] * 0.11 * double(diskMiB));
        v = std::max({v, 0.1 * double(diskMiB), 1.0});
        m << v;
        logSum += std::log10(v + 1);
        sum += v;
    }
    QVector<int> widths;
    double left = 1;
    for (int i = 0; i < m.size(); ++i) {
        if (i + 1 == m.size()) {
            widths << int(rowWidth - left);
            break;
        }
        const double w = (0.095 * std::log10(m[i] + 1) + 0.905 * m[i]) * rowWidth / (0.095 * logSum + 0.905 * sum);
        const int snapped = int(std::lround(left + w) - std::lround(left));
        widths << snapped;
        left += snapped;
    }
    return widths;
}

}
