#pragma once

// UDF (ECMA-167) on-disk structures: the descriptor tag with its checksum and
// CRC, OSTA compressed Unicode names, timestamps and allocation descriptors.

#include <QString>
#include <QtGlobal>

class ByteReader;

namespace UdfTag {
constexpr quint16 Anchor = 2;
constexpr quint16 Partition = 5;
constexpr quint16 LogicalVolume = 6;
constexpr quint16 Terminating = 8;
constexpr quint16 FileSet = 256;
constexpr quint16 FileIdentifier = 257;
constexpr quint16 FileEntry = 261;
constexpr quint16 ExtendedFileEntry = 266;
} // namespace UdfTag

// File characteristics of a file identifier descriptor.
namespace UdfChar {
constexpr quint8 Hidden = 0x01;
constexpr quint8 Directory = 0x02;
constexpr quint8 Deleted = 0x04;
constexpr quint8 Parent = 0x08;
} // namespace UdfChar

// CRC-16 with the ITU-T polynomial 0x1021 and initial value 0.
quint16 UDF_Crc(const uchar* data, size_t length);

// True when the tag at the start of the descriptor is sound: identifier set,
// the given version and location, CRC length within sizeLimit - 16 and inside
// the bytes, checksum and CRC right.
bool UDF_CheckTag(const ByteReader& descriptor, quint16 version, quint32 location, quint32 sizeLimit);

// An OSTA compressed Unicode name of length bytes (the compression ID
// included). IDs 8 and 254 hold one byte a character, 16 and 255 big-endian
// UTF-16 units; 254 and 255 mark a deleted name. False for any other ID.
bool UDF_DecodeName(const uchar* bytes, size_t length, QString* name, bool* deleted);

// A 12-byte timestamp read as local time, in seconds since 1970; 0 when invalid.
quint32 UDF_Time(const ByteReader& stamp);
