#pragma once

// The text descriptor of a VMDK image: key = value lines and one line per
// extent ("RW 2048 SPARSE \"disk-s001.vmdk\""). Read from a text file or from
// the embedded area of a monolithic sparse extent. Image inspection, the
// image handle and the check job read it through this one decoder, so what
// inspection calls a VMware image is what the handle sees.

#include <QString>
#include <QVector>

#include <cstddef>

struct VmdkDescriptorExtent {
    quint32 access = 0;   // 1 RW, 2 RDONLY, 3 NOACCESS
    quint64 sectors = 0;
    QString kind;         // upper case: SPARSE, FLAT, ZERO, ...
    QString fileName;     // without quotes; empty for ZERO
    quint64 offset = 0;   // sectors into the file (FLAT)
};

struct VmdkDescriptor {
    bool version1 = false;          // "version=1" seen
    quint32 sectorsPerTrack = 0;    // 0: missing or out of range
    quint32 heads = 0;
    bool hasParent = false;         // parentCID other than ffffffff: a delta image
    QString createType;
    QVector<VmdkDescriptorExtent> extents;
    // An extent line whose count, kind or name cannot be read; such a
    // descriptor is not used at all.
    bool malformedExtent = false;
};

// Reads the text (up to the first NUL byte) and returns whether it holds at
// least one extent and no malformed extent line.
bool DecodeVmdkDescriptor(const void* data, size_t size, VmdkDescriptor* out);
