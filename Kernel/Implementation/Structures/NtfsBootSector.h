#pragma once

// The NTFS boot sector: its decoded form (NtfsBootInfo, 122 bytes packed, kept
// byte for byte in state streams and volume candidates), the checks of one
// copy, the comparison of the two copies and the builder of a fresh one.

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <cstddef>

struct NtfsBootInfo {
    static constexpr int PackedSize = 122;
    static constexpr int NameBytes = 66;

    quint32 bytesPerSector = 0;
    quint32 bytesPerCluster = 0;
    quint64 totalSectors = 0;
    quint64 hiddenSectors = 0;
    quint32 serialLow = 0;
    quint32 serialHigh = 0;
    quint64 mftCluster = 0;
    quint64 mirrorCluster = 0;
    quint32 fileRecordSize = 0;
    quint32 indexRecordSize = 0;
    // Raw $VOLUME_NAME bytes: up to 64 bytes of UTF-16, zero-filled.
    quint8 volumeName[NameBytes] = {};

    QByteArray Pack() const;
    // False when fewer than PackedSize bytes are given.
    static bool Unpack(const void* bytes, size_t length, NtfsBootInfo* out);
    quint64 Serial() const { return (quint64(serialHigh) << 32) | serialLow; }
};

// Check bits of NTFS_ParseBootSector.
enum NtfsBootCheck : quint32 {
    NtfsBootOemName = 0x2,
    NtfsBootSectorSize = 0x4,
    NtfsBootClusterSize = 0x8,
    NtfsBootTotalSectors = 0x80,
    NtfsBootMftCluster = 0x40000,
    NtfsBootMirrorCluster = 0x80000,
    NtfsBootFileRecordSize = 0x100000,
    NtfsBootIndexRecordSize = 0x200000,
    NtfsBootSignature = 0x1000000,
    NtfsBootAllChecks = 0x13C008E,
};

// Results of NTFS_CompareBootSectors.
enum NtfsBootComparison : quint32 {
    NtfsBootsHeadersEqual = 0x4000000,
    NtfsBootsGeometryEqual = 0x8000000,
    NtfsBootsIdentical = 0xE000000,
};

// Size in bytes of a file or index record from its raw 32-bit boot-sector field;
// 0 when the field is invalid.
quint32 DecodeNtfsRecordSize(quint32 value, quint32 clusterSize);

// Decodes the first 512 bytes of a boot sector into the first 56 bytes of *info
// (the name area is left as it is) and answers the NtfsBootCheck bits that
// passed. A field that fails its check is replaced by a default. Fewer than 512
// bytes check nothing (0).
quint32 NTFS_ParseBootSector(const void* sector, size_t length, NtfsBootInfo* info);

// 512 bytes of each: NtfsBootsIdentical, or a combination of the geometry and
// header bits, or 0.
quint32 NTFS_CompareBootSectors(const void* first, const void* second);

struct NtfsBootParameters {
    quint16 bytesPerSector = 512;
    quint16 sectorsPerCluster = 8;
    quint8 mediaDescriptor = 0xF8;
    quint16 sectorsPerTrack = 63;
    quint16 heads = 255;
    quint32 hiddenSectors = 63;
    quint64 totalSectors = 0;
    quint64 mftCluster = 0;
    quint64 mirrorCluster = 0;
    quint32 fileRecordSize = 1024;
    quint32 indexRecordSize = 4096;
    // 0: one is made from the current time.
    quint64 serial = 0;
};

// A fresh 2048-byte boot record (four sectors of 512 bytes).
QByteArray NTFS_BuildBootSector(const NtfsBootParameters& parameters);

// 100-nanosecond units since 1601 of a date and time taken in UTC, in the
// Gregorian calendar; milliseconds are dropped.
quint64 NTFS_TimeFromDateTime(const QDateTime& when);

// Seconds since 1970 of an NTFS time, rounded toward zero and kept in 32 bits;
// 0 (no time) for 0 and for a time before 1970 or past what 32 bits hold.
quint32 NTFS_TimeToUnix(quint64 time);
