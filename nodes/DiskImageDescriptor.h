#pragma once

// What the program knows of a disk image it opens as a disk: the files, their
// kind and the geometry to open them with.

#include "Kernel/KernelEnums.h"

#include <QStringList>

namespace DiskImages {

struct Descriptor {
    QString caption;
    // The descriptor file itself, when the image came from one.
    QString path;
    QString imagePath;
    StorageKind kind = StorageKindRawImage;
    QStringList files;
    DeviceKind deviceValue = DeviceKindFixed;
    quint32 sectorSize = 512;
    quint32 sectorsPerTrack = 0;
    quint32 heads = 0;

    // The image's checksum as its creation job reported it.
    int checksum = 0;
    // Appends a piece file; a relative path is taken against the
    // descriptor file's folder.
    void addFile(const QString& file);
    // The first file's name (else the descriptor's path) as a key: separators,
    // blanks and dots become '-'.
    QString normalizedName() const;
};

}
