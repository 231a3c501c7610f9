#pragma once

// The fixed header of the device state file: "FwSI", then sizes, the kernel's
// version, the lengths of the texts that follow and the scanner's fields.
// Little-endian.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

// The 93-byte header. Fields the scanner uses are kept so that its files can
// be recognised and refused.
struct DeviceStateHeader {
    static const int kSize = 93;

    quint32 headerSize = kSize;
    quint32 totalSize = 0;
    quint32 commentLength = 0;
    QByteArray kernelVersion; // up to 8 bytes, stored zero-terminated
    quint32 modelLength = 0;
    quint32 firmwareLength = 0;
    quint32 serialLength = 0;
    quint32 sectorSize = 0;
    quint64 totalSectors = 0;
    quint32 recordCountA = 0; // scan state: 16-byte records
    quint32 scanFlags = 0;
    quint32 recordCountB = 0; // scan state: 4-byte records
    quint8 scanFlag61 = 0;
    quint32 scanTime62 = 0;
    quint32 scanTime66 = 0;
    quint32 scanValue70 = 0;
    quint64 savedVolume = ~quint64(0); // first sector of the one saved volume; all ones: all volumes
    quint32 scanValue82 = 0;
    quint32 scanValue86 = 0;
    quint8 scanFlag90 = 0;
    quint8 scanFlag91 = 0;

    QByteArray Encode() const;
    // Reads the fields from up to kSize of the bytes; bytes past headerSize or
    // past the buffer count as zero. False when the magic is wrong.
    bool Decode(const char* bytes, size_t size);
    // The text lengths and scan records after the header, in 64 bits.
    quint64 ExpectedTotalSize() const;
    bool HasScanFields() const;
};
