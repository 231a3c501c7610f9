#pragma once

// The mounted file systems as /proc/self/mountinfo lists them: which mount
// points belong to a block device, and which device serves a mount point. The
// one reader of that table, for the kernel and the frame alike.

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Platform {

struct MountEntry {
    quint32 major = 0;
    quint32 minor = 0;
    QString mountPoint;
    QString fsType;
    QString source;
};

// Parses mountinfo text; malformed lines are skipped.
QVector<MountEntry> ParseMountInfo(const QByteArray& text);

// Reads and parses a mountinfo file; empty when it cannot be read.
QVector<MountEntry> ReadMountInfo(const QString& path);

} // namespace Platform
