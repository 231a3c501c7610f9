#pragma once

// What a volume-manager reader (LDM, LVM2) found on one disk: the groups with
// their member disks, the pieces of those disks that volumes use, how the
// pieces combine, and the volumes. The builder of the virtual devices fills in
// the partition and handle references of its own copy.

#include <QString>
#include <QVector>

class CPartition;
class CRaidHandle;

struct VolumeManagerExtent {
    int memberIndex = 0;     // position in the group's memberIds
    quint64 offset = 0;      // sectors from the start of the member's data area
    quint64 length = 0;      // sectors
    QString name;
    CPartition* partition = nullptr;
};

struct VolumeManagerLayout {
    VolumeManagerLayout() = default;
    VolumeManagerLayout(int kind_, quint64 stripeSize_) : kind(kind_), stripeSize(stripeSize_) {}
    int kind = 0;              // RaidKind
    quint64 stripeSize = 0;    // sectors
    // k >= 0 names extent k, -(k + 1) names layout k.
    QVector<int> members;
    CRaidHandle* handle = nullptr;
};

struct VolumeManagerVolume {
    VolumeManagerVolume() = default;
    VolumeManagerVolume(int layout_, const QString& name_, const QString& id_, const QString& originId_,
                        bool visible_)
        : layout(layout_), name(name_), id(id_), originId(originId_), visible(visible_)
    {
    }
    int layout = -1;
    QString name;
    QString id;
    QString originId;   // a snapshot's origin volume
    bool visible = false;
    CPartition* partition = nullptr;
};

struct VolumeManagerGroup {
    VolumeManagerGroup() = default;
    VolumeManagerGroup(const QString& name_, const QString& id_) : name(name_), id(id_) {}
    QString name;
    QString id;
    QVector<QString> memberIds;
    QVector<VolumeManagerExtent> extents;
    QVector<VolumeManagerLayout> layouts;
    QVector<VolumeManagerVolume> volumes;
};

// Reference from a layout member or a volume-manager record to a layout.
inline int LayoutReference(int layoutIndex) { return -(layoutIndex + 1); }
inline int LayoutIndexOf(int reference) { return -reference - 1; }
