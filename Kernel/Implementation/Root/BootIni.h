#pragma once

// The boot.ini record the root keeps between a scan and an update, and the
// ARC path helpers both use.

#include "CIniDocument.h"

#include <QString>
#include <QVector>

struct BootIniRecord {
    QString volumeName;
    CIniDocument document;
    // Body line of "operating systems" holding the default entry.
    int defaultIndex = -1;
    // Per body line of "operating systems": byte offset of the entry's
    // partition on its disk, 0 for comments and blank lines.
    QVector<qint64> entryOffsets;
};

// Disk and partition number of an ARC path key such as
// multi(0)disk(0)rdisk(1)partition(2)\WINDOWS; false for any other key and
// for partition 0.
bool ParseArcPath(const QString& key, quint32* disk, quint32* partition);

// The key with its partition number (the text between the fourth "(" and the
// next ")") replaced by number; empty when the key has no such place.
QString ReplaceArcPartition(const QString& key, int number);

// The disk number text of a key (between its third "(" and the next ")").
QString ArcDiskText(const QString& key);

// The kernel's device path of a disk number.
QString PhysicalDrivePath(const QString& diskNumber);

// Path of the boot.ini in the root of a volume.
QString BootIniPath(const QString& volumeName);
