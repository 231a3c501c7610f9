#pragma once

// Moving the end of an NTFS volume without moving a cluster: a shrink gives
// back free clusters at the end, a growth takes space added after it.
//
// Everything is read and checked first and turned into a plan of writes; no
// byte is written before the plan is complete. The plan's order is the crash
// order: the new $Bitmap goes into free clusters, then the volume is flagged
// for a check, then the $Bitmap and $BadClus records are rewritten, and the
// boot sectors that give the new cluster count come last. A plan cut after any
// of its steps leaves a volume that mounts.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

class CVolumeNTFS;

struct NtfsResizeWrite {
    quint64 offset = 0;    // bytes from the volume's first byte
    QByteArray bytes;      // what is written
    QByteArray previous;   // what it overwrites
};

struct NtfsResizeStep {
    QString what;
    QVector<NtfsResizeWrite> writes;
    // A failed step from here on writes back what the earlier steps of this
    // kind overwrote: the records and boot sectors that describe the volume.
    bool describesVolume = false;
};

struct NtfsResizePlan {
    quint64 oldClusters = 0;
    quint64 newClusters = 0;
    quint64 newSectors = 0;          // the partition's new sector count
    quint64 bitmapCluster = 0;       // where the new $Bitmap starts
    quint64 bitmapClusters = 0;
    bool marksForCheck = false;
    QVector<NtfsResizeStep> steps;   // empty: nothing on the volume changes
};

// Why the volume's $Bitmap does not describe its clusters (sizes too small
// for them or far larger, an allocation short of its data); empty when it does.
QString NTFS_BitmapDisagreement(CVolumeNTFS* volume, quint64 clusters);

// Why the volume must not be resized now (marked dirty, hibernated, or a
// $LogFile that still holds work to replay); empty when it may be.
QString NTFS_ResizeRefusal(CVolumeNTFS* volume);

// The plan for a volume whose partition will have newSectors sectors. False
// with the reason when refused; nothing is written either way.
bool NTFS_PlanResize(CVolumeNTFS* volume, quint64 newSectors, NtfsResizePlan* plan, QString* message);
