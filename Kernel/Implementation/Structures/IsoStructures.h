#pragma once

// ISO 9660 on-disk structures: directory records, their recording dates, the
// Rock Ridge alternate names in a record's system-use area, and the El Torito
// boot catalog's validation and section entries. Numbers stored in both byte
// orders are read from their little-endian half and compared with the other.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class ByteReader;

// File flags of a directory record.
namespace IsoFlag {
constexpr quint8 Hidden = 0x01;
constexpr quint8 Directory = 0x02;
// More records of the same file follow (a file of several extents).
constexpr quint8 MultiExtent = 0x80;
} // namespace IsoFlag

struct IsoDirRecord {
    quint8 length = 0;
    quint8 extendedLength = 0;
    quint32 extent = 0;
    quint32 dataLength = 0;
    bool halvesAgree = false;
    quint8 date[7] = {0, 0, 0, 0, 0, 0, 0};
    quint8 flags = 0;
    quint8 identifierLength = 0;
    // Offset of the system-use area within the record; equals length when there is none.
    quint8 systemUseOffset = 0;
};

// The record at the start of bytes; false when it does not fit in them or is
// shorter than its fixed part and identifier.
bool Iso_DecodeDirRecord(const ByteReader& bytes, IsoDirRecord* record);

// A recording date (years since 1900, month, day, hour, minute, second) read as
// local time, in seconds since 1970; 0 when the date is not valid.
quint32 Iso_RecordingTime(const quint8* date);

// A 17-byte volume date whose first 14 characters are "yyyyMMddHHmmss"; 0 when invalid.
quint32 Iso_VolumeTime(const QByteArray& text);

// An identifier without its version (";1") and, with dropEmptyExtension, for a
// name whose extension part is empty, without the lone final dot.
QString Iso_FileName(QString identifier, bool dropEmptyExtension);
// The same for UTF-16 units: how many of the first length to keep.
int Iso_NameLength(const ushort* units, int length, bool dropEmptyExtension);

// A continuation area of the system-use entries.
struct IsoContinuation {
    quint32 block = 0;
    quint32 offset = 0;
    quint32 length = 0;
};

// Walks system-use entries: appends the Rock Ridge name parts to *name, sets
// *complete when the last part was read, and gives a continuation area when one
// is named. Entries that do not fit end the walk. Answers whether any name part
// was met.
bool Iso_ReadRockRidgeName(const ByteReader& area, QByteArray* name, bool* complete, IsoContinuation* next);

// The skip length of the "SP" entry that starts the root's system-use area, or
// -1 when there is none (no Rock Ridge).
int Iso_SuspSkip(const ByteReader& area);

// The first entry of a boot catalog.
bool Iso_IsBootCatalogValidation(const ByteReader& entry);

// A section entry (boot indicator 0x88 or 0x00) with a known media type and its
// reserved bytes clear.
bool Iso_IsBootSectionValid(const ByteReader& entry);

// Sectors of an optical medium's data track, and the first one of the volume
// descriptors (ISO 9660 and the UDF recognition sequence alike).
constexpr quint32 Iso_SectorSize = 2048;
constexpr quint32 Iso_FirstDescriptorSector = 16;

// A volume descriptor whose identifier (bytes 1 to 5) says ISO 9660 ("CD001")
// or begins or names a UDF volume ("BEA01", "NSR02", "NSR03"); the bytes of
// the descriptor's sector.
bool Iso_IsOpticalVolumeDescriptor(const ByteReader& descriptor);
