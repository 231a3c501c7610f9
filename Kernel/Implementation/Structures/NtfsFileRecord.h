#pragma once

// NTFS multi-sector records (FILE records of the MFT, INDX records): the update
// sequence that protects their sectors, and the strict and repairing checks of a
// FILE record with the attribute-type bitmap they report.
//
// Every function takes the record's buffer and its size in bytes (a multiple
// of 512) and never reads or writes outside it, whatever the record's own
// offsets and counts say.

#include <QVector>
#include <QtGlobal>

#include <cstddef>

// The report of the FILE record checks.
enum NtfsCheckFlag : quint16 {
    NtfsCheckAttribute = 0x0002,        // an attribute header is invalid, or no end marker
    NtfsCheckSizes = 0x0008,            // bytes in use or a size field is invalid
    NtfsCheckDataBeyondVolume = 0x0010, // the first data cluster lies beyond the volume
    NtfsCheckExtension = 0x0040,        // an extension record (base reference non-zero)
    NtfsCheckUnreadable = 0x0080,       // the record could not be read
    NtfsCheckBaad = 0x0100,             // signature "BAAD"
    NtfsCheckSignature = 0x0200,        // signature neither "FILE" nor "BAAD"
    NtfsCheckAllocated = 0x0400,        // allocated size differs from the record size
    NtfsCheckUpdateSequence = 0x0800,   // update sequence offset or count invalid
    NtfsCheckTorn = 0x1000,             // a sector does not end with the sequence number
    NtfsCheckFirstAttribute = 0x2000,   // first-attribute offset invalid
    NtfsCheckNoAttribute = 0x4000,      // no valid attribute
    NtfsCheckNotInUse = 0x8000,         // the record is not in use
};

constexpr quint32 kNtfsFileSignature = 0x454C4946;   // "FILE"
constexpr quint32 kNtfsBaadSignature = 0x44414142;   // "BAAD"
constexpr quint32 kNtfsIndexSignature = 0x58444E49;  // "INDX"
constexpr quint32 kNtfsEndMarker = 0xFFFFFFFF;

// Offsets of the FILE record header.
namespace NtfsRecordHeader {
constexpr size_t UsaOffset = 0x04;
constexpr size_t UsaCount = 0x06;
constexpr size_t SequenceNumber = 0x10;
constexpr size_t LinkCount = 0x12;
constexpr size_t FirstAttribute = 0x14;
constexpr size_t Flags = 0x16;
constexpr size_t BytesInUse = 0x18;
constexpr size_t Allocated = 0x1C;
constexpr size_t BaseReference = 0x20;
constexpr size_t RecordNumber = 0x2C;
constexpr quint16 InUse = 0x01;
constexpr quint16 Directory = 0x02;
}

// Bit of the attribute-type bitmap for a type, 0 outside 0x10..0x100.
quint16 NtfsTypeBit(quint32 type);

// Advances the update sequence number (0xFFFF becomes 1, never 0) and moves
// the last two bytes of every sector into the array, writing the number there.
// False when the count does not match the record size or the array does not
// fit in the first sector.
bool NTFS_ProtectRecord(void* record, size_t recordSize, quint16 usaOffset, quint16 usaCount);

// Puts the stored words back at the end of each sector, without checking them;
// entries that would lie outside the record are left out.
void NTFS_ApplyFixups(void* record, size_t recordSize, quint16 usaOffset, quint16 usaCount);

// True when every sector ends with the update sequence number. Changes nothing.
bool NTFS_VerifyFixups(const void* record, size_t recordSize, quint16 usaOffset, quint16 usaCount);
// The same with the offset and count of the header, whose signature must be the given one.
bool NTFS_VerifyRecordFixups(const void* record, size_t recordSize, quint32 signature);

// Strict check: stops at the first fault; applies the fixups (also of a torn
// record). The result is the attribute-type bitmap, 0 on an early stop.
quint16 NTFS_CheckMftRecord(void* record, size_t recordSize, quint16* flags);

// Lenient check: repairs header and attribute fields in place and reports
// every repair; for records that are to be used as far as possible.
quint16 NTFS_RepairMftRecord(void* record, size_t recordSize, quint16* flags);

// Strict: flags 0 and a bitmap; lenient: a bitmap and no NtfsCheckNoAttribute.
bool NTFS_ValidateMftRecord(void* record, size_t recordSize, bool strict, quint16* bitmap, quint16* flags);

// Where the bytes of a fixed-up record lie in the record as stored: pieces in
// the order of the fixed-up bytes, each a position in the stored record and a
// length. False for records under 1024 bytes or with another update count.
bool NTFS_MapRecordBytes(const void* record, size_t recordSize, QVector<quint64>* positions,
                         QVector<quint64>* lengths);
