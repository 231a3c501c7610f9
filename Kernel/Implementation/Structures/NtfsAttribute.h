#pragma once

// Attribute headers inside a fixed-up FILE record: the decoded header, the
// soundness test of a resident value, and the lookups by type and name.
//
// Offsets are byte offsets from the record's first byte; 0 means "none" (no
// attribute can start there). A limit is the number of bytes of the record
// that the caller allows the walk to see.

#include "ByteReader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>

enum NtfsAttributeType : quint32 {
    NtfsStandardInformation = 0x10,
    NtfsAttributeList = 0x20,
    NtfsFileNameAttribute = 0x30,
    NtfsObjectId = 0x40,
    NtfsSecurityDescriptor = 0x50,
    NtfsVolumeName = 0x60,
    NtfsVolumeInformation = 0x70,
    NtfsData = 0x80,
    NtfsIndexRoot = 0x90,
    NtfsIndexAllocation = 0xA0,
    NtfsBitmap = 0xB0,
    NtfsLoggedUtilityStream = 0x100,
};

enum NtfsAttributeFlag : quint16 {
    NtfsAttributeCompressed = 0x0001,
    NtfsAttributeEncrypted = 0x4000,
    NtfsAttributeSparse = 0x8000,
};

// "$I30", the name of a folder's index.
extern const ushort kNtfsIndexName[4];

struct NtfsAttributeHeader {
    quint32 type = 0;
    quint32 length = 0;
    bool nonResident = false;
    // The stored residency byte (a damaged record may hold more than 0 or 1).
    quint8 residency = 0;
    quint8 nameLength = 0;
    quint16 nameOffset = 0;
    quint16 flags = 0;
    quint16 id = 0;
    // Resident
    quint32 valueLength = 0;
    quint16 valueOffset = 0;
    // Non-resident
    qint64 lowestVcn = 0;
    qint64 highestVcn = 0;
    quint16 pairsOffset = 0;
    quint8 compressionUnit = 0;
    qint64 allocatedSize = 0;
    qint64 dataSize = 0;
    qint64 initializedSize = 0;
};

// The header at offset; false when its first 24 bytes (64 for a non-resident
// one) do not lie inside the limit.
bool NTFS_ReadAttributeHeader(const void* record, size_t limit, size_t offset, NtfsAttributeHeader* out);

// Every header field as stored, those of both residencies, whatever the
// attribute says; bytes past the limit read as 0. For the record checks, which
// judge the fields themselves.
NtfsAttributeHeader NTFS_PeekAttributeHeader(const ByteReader& record, size_t offset);

// True when the attribute at offset is a sound resident attribute: a type above
// 15, a length above 23, below the limit and a multiple of 8, its name inside
// it, and a value offset above 23 with the value inside it.
bool NTFS_IsSoundResident(const void* record, size_t limit, size_t offset);

// The name of an attribute (UTF-16 code units), or null when it has none or it
// does not fit inside the attribute.
const uchar* NTFS_AttributeName(const void* record, size_t limit, size_t offset, quint8* length);

// First attribute of the type whose name equals the given one (no name matches
// unnamed attributes only) and whose id is the given one (0xFFFF: any); ASCII
// letters compare without case unless exact. 0 when none lies before the limit.
size_t NTFS_FindAttribute(const void* record, size_t limit, quint32 type, const ushort* name, quint8 nameLength,
                          quint16 id, bool exact = false);

// First attribute of the type from start on (0: the first attribute), the one
// at start included; 0 when none.
size_t NTFS_FindAttributeByType(const void* record, size_t limit, quint32 type, size_t start);

// The label in the fixed-up FILE record of $Volume: the value of its resident,
// unnamed $VOLUME_NAME becomes the label in UTF-16 (the attribute is added,
// with the record's next attribute id, before the first attribute of a
// higher type when the record has none), the attributes after it move, and
// bytes in use follow; the update sequence is left to the caller. False, with
// why, when the record's attributes do not walk soundly to the end marker, the
// label attribute is not a plain resident one, or the record has no room.
bool NTFS_SetVolumeName(QByteArray* record, const QString& label, QString* why);

// The flags word of the record's resident $VOLUME_INFORMATION; -1 without a
// sound one.
int NTFS_VolumeInformationFlags(const QByteArray& record);
