#pragma once

// The mounted file systems as /proc/self/mountinfo lists them: which mount
// points belong to a block device, and which device serves a mount point. The
// one reader of that table, for the kernel and the frame alike.

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Platform {

struct MountEntry {
    quint32 mountId = 0;
    quint32 parentId = 0;    // the mount this one sits on
    quint32 major = 0;
    quint32 minor = 0;
    QString root;            // the folder of the file system mounted there (bind mounts, subvolumes)
    QString mountPoint;
    QString fsType;
    QString source;
};

// Parses mountinfo text; malformed lines are skipped.
QVector<MountEntry> ParseMountInfo(const QByteArray& text);

// Reads and parses a mountinfo file; empty when it cannot be read.
QVector<MountEntry> ReadMountInfo(const QString& path);

// The index of the mount that holds an absolute, canonical path: from the
// root mount down through the mounts on the path's folders. A mount hides
// whatever lay below its mount point, mounts made earlier on deeper folders
// included; -1 when the table holds no root.
int MountHolding(const QVector<MountEntry>& mounts, const QString& path);

} // namespace Platform
