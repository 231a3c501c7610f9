#pragma once

// The volume-group text of an LVM2 metadata area: its parser into group
// records, and the assembly that checks them and turns them into the
// volume-manager records (extents, layouts, volumes) the builder takes.
// Every number the text gives in sectors counts 512-byte units, whatever the
// disk's sector size; the assembly converts them.

#include "VolumeManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

enum LvmSegmentType : quint8 {
    LvmStriped = 0,
    LvmMirror = 1,
    LvmRaid1 = 2,
    LvmRaid10 = 3,
    LvmSnapshot = 4,
    LvmUnsupported = 5
};

struct LvmArea {
    QString name;        // a physical volume (stripes) or a logical volume
    quint64 start = 0;   // starting extent; a logical volume's index once resolved
};

struct LvmSegment {
    QString name;
    quint64 startExtent = 0;
    quint64 extentCount = 0;
    LvmSegmentType type = LvmUnsupported;
    quint64 stripeSize = 0;
    quint64 deviceCount = 0;
    quint64 stripeCount = 0;
    quint64 mirrorCount = 0;
    QString mirrorLog;
    bool pendingOffset = false;
    QVector<LvmArea> areas;
    bool resolved = false;
    int layoutRef = 0;
};

struct LvmLogicalVolume {
    QString name;
    QString textName;   // as the text names it: areas refer to this
    QString id;
    QString originId;
    bool visible = false;
    quint64 segmentCount = 0;
    QVector<LvmSegment> segments;
    bool refused = false;
    bool resolved = false;
    int layoutRef = 0;
};

struct LvmPhysicalVolume {
    QString name;
    QString id;
    quint64 devSize = 0;
    quint64 peStart = 0;
    quint64 peCount = 0;
};

struct LvmVolumeGroup {
    QString name;
    quint8 state = 0;   // 0 in the group, 1 in physical_volumes, 2 in logical_volumes
    QString id;
    QString format;
    quint64 extentSize = 0;
    QVector<LvmPhysicalVolume> physicalVolumes;
    QVector<LvmLogicalVolume> logicalVolumes;
};

// Parses the text (up to its first zero byte). On a fault answers false with
// the message naming the device.
bool ParseLvmMetadata(const QByteArray& text, const QString& device, QVector<LvmVolumeGroup>* groups,
                      QString* message);

// The most physical volumes, logical volumes, segments and segment areas one
// group may list together. Each becomes a partition, extent or layout, and
// building them meets each again for many of the others: 80000 volumes took
// hours, while groups of thousands of volumes stay far below this.
constexpr int kMaxLvmGroupItems = 32768;

// Checks the parsed groups and builds the accepted ones. textEnd is the byte
// where this volume's metadata text ends (its position plus its length). The
// refused definitions are listed in *invalid; a group of more than
// kMaxLvmGroupItems is refused whole.
QVector<VolumeManagerGroup> AssembleLvmGroups(QVector<LvmVolumeGroup>& groups, quint32 sectorSize, quint64 textEnd,
                                              QStringList* invalid);
