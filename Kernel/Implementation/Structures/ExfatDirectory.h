#pragma once

// exFAT folder records: the entry-set checksum, the name hash, the fields of a
// file's set, and the plausibility check of a root folder.

#include <QString>
#include <QtGlobal>

constexpr int kExfatRecordSize = 32;
constexpr int kExfatNameUnitsPerRecord = 15;
constexpr int kExfatMinSecondaries = 2;
constexpr int kExfatMaxSecondaries = 18;
constexpr quint16 kExfatValidAttributes = 0x37;
// A valid up-case table maps at most every 16-bit code.
constexpr quint64 kExfatMaxUpcaseBytes = 0x20000;

enum ExfatRecordType : quint8 {
    ExfatTypeInUse = 0x80,
    ExfatTypeBitmap = 0x01,
    ExfatTypeUpcase = 0x02,
    ExfatTypeLabel = 0x03,
    ExfatTypeFile = 0x05,
    ExfatTypeGuid = 0x20,
    ExfatTypePadding = 0x21,
    ExfatTypeAccess = 0x22,
    ExfatTypeStream = 0x40,
    ExfatTypeName = 0x41
};

// The stream-extension flag of data stored without a FAT chain.
constexpr quint8 kExfatNoFatChain = 0x02;

// The checksum of a set of `records` records, computed as if every record were
// in use and without the checksum field itself.
quint16 EXFAT_SetChecksum(const quint8* set, int records);

// The hash of a name, each unit first mapped through the up-case table (codes at
// or past its end stay as they are).
quint16 EXFAT_NameHash(const ushort* name, int length, const quint16* upcase, int upcaseCount);

// The fields of a file's entry set (file record followed by its stream record).
struct ExfatFileSet {
    quint8 secondaryCount = 0;
    quint16 checksum = 0;
    quint16 attributes = 0;
    quint32 created = 0;
    quint32 modified = 0;
    quint32 accessed = 0;
    quint8 streamFlags = 0;
    quint8 nameLength = 0;
    quint16 nameHash = 0;
    quint64 validDataLength = 0;
    quint32 firstCluster = 0;
    quint64 dataLength = 0;
};

// `set` holds at least two records.
ExfatFileSet EXFAT_DecodeFileSet(const quint8* set);

// A 32-bit exFAT time stamp as seconds since 1970 in local time.
quint32 EXFAT_TimeStampToSeconds(quint32 stamp);

// Whether `count` records look like an exFAT root folder; an empty label takes
// the volume label record's text.
bool EXFAT_CheckRootDirectory(const quint8* records, unsigned count, QString* label);

// Whether a cluster of `count` records reads as a folder cluster: entry sets
// whole and checked, deleted records only outside sets, nothing but zero-type
// records after the end marker, and at least one file record (live or deleted).
// A set still open at the cluster's end continues in the next cluster.
bool EXFAT_LooksLikeFolderCluster(const quint8* records, unsigned count);

// Gives the root folder's records the label (at most 11 UTF-16 units; empty
// for none): the first label record in use takes it (with no label it keeps
// none, as mkfs.exfat leaves an unlabelled volume), else the first record
// not in use becomes one. The index of the record changed, -1 when none was;
// *full (optional) is set when a label needed a free record and none was left.
int EXFAT_SetLabelRecord(quint8* records, unsigned count, const QString& label, bool* full);
