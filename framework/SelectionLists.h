#pragma once

// Combo-box fillers of the disk-management pages: free drive letters,
// file-system kinds a volume can be formatted with, and its cluster sizes.

#include <QMap>
#include <QString>

class QComboBox;

// Letter index (0 for A) to the letter, for every letter C to Z not in use.
QMap<int, QString> freeDriveLetters();
void fillDriveLetterCombo(QComboBox* combo, int currentLetter);
void fillFileSystemCombo(QComboBox* combo, quint32 sectorSize, quint64 sectorCount);
void fillClusterSizeCombo(QComboBox* combo, int fileSystem, quint32 sectorSize, quint64 sectorCount);
