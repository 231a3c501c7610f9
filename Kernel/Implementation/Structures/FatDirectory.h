#pragma once

// FAT folder records: the 32-byte short record, the long-name piece, the
// short-name checksum, DOS times, display names and the plausibility test of a
// root folder. Pure functions over byte buffers.

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstddef>

constexpr int kFatRecordSize = 32;
constexpr quint8 kFatDeletedMark = 0xE5;
constexpr quint8 kFatLongNameAttributes = 0x0F;
constexpr quint8 kFatLongNameLastMark = 0x40;
// Units of the name buffer of FAT_GetEntryName, its terminator included.
constexpr int kFatNameUnits = 260;

struct FatDirRecord {
    quint8 name[11] = {};
    quint8 attributes = 0;
    quint8 reserved = 0;
    quint16 creationTime = 0;
    quint16 creationDate = 0;
    quint16 accessDate = 0;
    quint16 modificationTime = 0;
    quint16 modificationDate = 0;
    quint32 firstCluster = 0;   // high half << 16 | low half
    quint16 clusterHigh = 0;
    quint16 clusterLow = 0;
    quint32 size = 0;
    // Empty unless the buffer was shorter than a record.
    QString error;

    bool IsEnd() const { return name[0] == 0; }
    bool IsDeleted() const { return name[0] == kFatDeletedMark; }
    bool IsLongName() const { return attributes == kFatLongNameAttributes; }
};

struct FatLongNamePiece {
    quint8 ordinal = 0;
    quint8 type = 0;
    quint8 checksum = 0;
    quint16 clusterWord = 0;
    // The 13 characters as stored, padding included.
    quint16 units[13] = {};
    QString error;
};

FatDirRecord FAT_DecodeDirRecord(const void* data, size_t size);
FatLongNamePiece FAT_DecodeLongNamePiece(const void* data, size_t size);

// Checksum of the 11 name and extension bytes that long-name pieces carry.
quint8 FAT_ShortNameChecksum(const quint8* name11);

// A DOS time and date as local time, in seconds since 1970; 0 for a date or
// time that does not exist or lies outside 32 bits.
quint32 FAT_DosTimeToSeconds(quint16 time, quint16 date);
// The creation, modification and access times of a short record, each as
// FAT_DosTimeToSeconds gives it.
void FAT_RecordTimes(const FatDirRecord& r, quint32* created, quint32* modified, quint32* accessed);
// The same in the zone FAT_ZoneGeneration gave: a folder's records take the
// zone once, not once each (reading TZ showed in a listing's profile).
quint32 FAT_ZoneGeneration();
void FAT_RecordTimes(const FatDirRecord& r, quint32 zoneGeneration, quint32* created, quint32* modified,
                     quint32* accessed);

// One 32-byte record into the name buffer of kFatNameUnits units (always
// terminated). A long-name piece is put in front of what the buffer holds, so
// the pieces in stored order build the whole name; true. A short record replaces
// the buffer with its display name (the base name or extension in lower case
// where byte 12 says it was written so); false when that name is empty or holds
// a character no name may hold.
bool FAT_GetEntryName(const quint8* record, ushort* name);

// True for a display name (long or short) that is empty, all blanks, or holds
// a character no file name may hold.
bool FAT_IsInvalidName(const ushort* name);

// True when count records look like a root folder; an empty label and an
// invalid creation time are taken from the first label record.
bool FAT_CheckRootDirectory(const quint8* records, unsigned count, QString* label, QDateTime* creationTime);

// Gives the root folder's records the label (11 bytes as stored; empty for no
// label): its first live label record takes the name and the time, else the
// first free record (deleted, or the end mark) becomes one; with no label
// every live label record is marked deleted, and so is every live label
// record after the first. Answers the indexes of the records changed; *full
// (optional) is set when a label needed a free record and none was left.
QVector<int> FAT_SetLabelRecords(quint8* records, unsigned count, const QByteArray& name, quint16 time, quint16 date,
                                 bool* full);
