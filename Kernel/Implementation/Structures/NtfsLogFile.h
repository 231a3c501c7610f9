#pragma once

// The NTFS transaction log ($LogFile) and change journal ($UsnJrnl:$J) as the
// journal recovery reads them: restart pages, record pages ("RCRD") with their
// update sequence, the 48-byte log record header and the operation words of
// its client data, and change-journal records of versions 2 and 3.
//
// Every function takes a buffer and its size and never reads outside it,
// whatever the structure's own offsets and counts say.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

constexpr quint32 kNtfsRestartSignature = 0x52545352;   // "RSTR"
constexpr quint32 kNtfsCheckedSignature = 0x444B4843;   // "CHKD"
constexpr quint32 kNtfsLogPageSignature = 0x44524352;   // "RCRD"

namespace NtfsLogField {
// Restart page.
constexpr size_t ChkdskLsn = 0x08;
constexpr size_t SystemPageSize = 0x10;
constexpr size_t LogPageSize = 0x14;
constexpr size_t RestartAreaOffset = 0x18;
constexpr size_t MinorVersion = 0x1A;
constexpr size_t MajorVersion = 0x1C;
// Restart area, from its offset.
constexpr size_t CurrentLsn = 0x00;
constexpr size_t ClientCount = 0x08;
constexpr size_t ClientFreeList = 0x0A;
constexpr size_t ClientInUseList = 0x0C;
constexpr size_t SequenceNumberBits = 0x10;
constexpr size_t RestartAreaLength = 0x14;
constexpr size_t ClientArrayOffset = 0x16;
constexpr size_t FileSize = 0x18;
constexpr size_t RecordHeaderLength = 0x24;
constexpr size_t PageDataOffset = 0x26;
constexpr size_t ClientRecordSize = 0xA0;
constexpr size_t PreviousClient = 0x10;
constexpr size_t NextClient = 0x12;
constexpr quint16 NoClient = 0xFFFF;
// Record page.
constexpr size_t PageCount = 0x14;
constexpr size_t PagePosition = 0x16;
constexpr size_t NextRecordOffset = 0x18;
constexpr size_t PageData = 64;
// Log record header and client data.
constexpr size_t RecordHeader = 48;
constexpr size_t ClientDataLength = 0x18;
constexpr size_t RedoOperation = 0;
constexpr size_t UndoOperation = 2;
constexpr size_t RedoOffset = 4;
constexpr size_t RedoLength = 6;
constexpr size_t UndoOffset = 8;
constexpr size_t UndoLength = 10;
}

enum NtfsLogOperation : quint16 {
    NtfsLogUpdateNonResident = 8,
    NtfsLogUpdateMappingPairs = 9,
    NtfsLogSetNewSizes = 11,
};

// The header fields of a record page.
struct NtfsLogPage {
    quint32 signature = 0;
    quint16 pageCount = 0;
    quint16 pagePosition = 0;
    quint16 nextRecordOffset = 0;
    // Where the page's log data begins: the end of its update sequence array, rounded up to 8.
    size_t dataOffset = 0;
};

// Checks a restart page ("RSTR" or "CHKD") found at position of the log; page
// holds at least its system page size (512 bytes suffice to learn that size,
// from offset 0x10). On success copy receives the whole system page, fixed
// up, and lsn the restart area's current LSN ("RSTR") or the chkdsk LSN.
bool NTFS_CheckRestartPage(const void* page, size_t size, quint64 position, QByteArray* copy, qint64* lsn);

// The header of a record page; false unless it is "RCRD" with a sound update
// sequence for pageSize bytes. Changes nothing.
bool NTFS_ReadLogPageHeader(const void* page, size_t pageSize, NtfsLogPage* out);

// Checks a record page and applies its fixups in place; false (page unchanged)
// when it is not "RCRD" or a sector does not end with the sequence number.
bool NTFS_FixLogPage(void* page, size_t pageSize, NtfsLogPage* out);

// A change-journal record (version 2 or 3). References of version 3 are 128
// bits; their low 64 bits hold the NTFS file reference.
struct NtfsUsnRecord {
    quint32 length = 0;
    quint16 majorVersion = 0;
    quint64 fileReference = 0;
    quint64 parentReference = 0;
    qint64 usn = 0;
    quint64 timeStamp = 0;
    quint32 reason = 0;
    quint32 attributes = 0;
    quint16 nameLength = 0;   // in bytes
    quint16 nameOffset = 0;
    size_t nameAt = 0;        // offset of the name in the buffer given

    quint64 RecordNumber() const { return fileReference & 0xFFFFFFFFFFFFull; }
    quint64 ParentNumber() const { return parentReference & 0xFFFFFFFFFFFFull; }
};

// Smallest and largest change-journal record the journal pass takes.
constexpr quint32 kNtfsUsnRecordMin = 64;
constexpr quint32 kNtfsUsnRecordMax = 576;
// Where the name of a record begins for each version (the fixed part, and up
// to 4 bytes of padding).
constexpr quint16 kNtfsUsnNameV2 = 60;
constexpr quint16 kNtfsUsnNameV3 = 76;

// The fields of the change-journal record at offset of data, without any
// check of them beyond the buffer's bounds; false when the fixed part of its
// version does not fit (an unknown major version reads as version 2).
bool NTFS_ReadUsnRecord(const void* data, size_t size, size_t offset, NtfsUsnRecord* out);

// True for a record the journal walk can take at byte position of $J: length
// a multiple of 8 from 64 to 576 inside the buffer, the update sequence number
// equal to the position, the name offset right for its version and a name of
// at most 510 bytes inside the record.
bool NTFS_IsSoundUsnRecord(const NtfsUsnRecord& record, size_t available, qint64 position);

// Checks a FILE record image that the log holds (in memory form: no update
// sequence is verified) of recordSize bytes. flags receives NtfsCheckFlags;
// the result is the bitmap of the attribute types that passed, 0 when the
// walk did not run.
quint16 NTFS_CheckLoggedRecord(const void* image, size_t recordSize, quint16* flags);
