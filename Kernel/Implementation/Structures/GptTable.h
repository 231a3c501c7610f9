#pragma once

// The GUID partition table: the 92-byte header and the 128-byte entries,
// little-endian, decoded into plain records and encoded back.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

constexpr size_t kGptHeaderBytes = 92;
constexpr size_t kGptEntryBytes = 128;

struct GptHeader {
    char signature[8] = {};
    quint32 revision = 0;
    quint32 headerSize = 0;
    quint32 headerCrc = 0;
    quint32 reserved = 0;
    quint64 myLba = 0;
    quint64 alternateLba = 0;
    quint64 firstUsableLba = 0;
    quint64 lastUsableLba = 0;
    quint8 diskGuid[16] = {};
    quint64 entryLba = 0;
    quint32 entryCount = 0;
    quint32 entrySize = 0;
    quint32 entryArrayCrc = 0;
};

struct GptEntry {
    quint64 typeGuid[2] = {};     // two 64-bit halves in on-disk order
    quint64 uniqueGuid[2] = {};
    quint64 firstLba = 0;
    quint64 lastLba = 0;
    quint64 attributes = 0;
    quint16 name[36] = {};
};

// Fields past the bytes read as 0.
GptHeader DecodeGptHeader(const void* data, size_t size);
QByteArray EncodeGptHeader(const GptHeader& header);
GptEntry DecodeGptEntry(const void* data, size_t size);
void EncodeGptEntry(const GptEntry& entry, void* data, size_t size);

// "EFI PART" in any letter case.
bool GptSignatureMatches(const GptHeader& header);
// CRC-32 of the header with its CRC field as zero over headerSize bytes; the
// bytes of the sector past the header are never read and count as zero.
quint32 GptHeaderCrc(const GptHeader& header, quint32 headerSize, quint32 sectorSize);

// Low seven bits: the code of the first header tried (0 valid); bit 0x80: the
// entry array holds malformed, misplaced or overlapping entries.
typedef quint8 GptHeaderStatus;
constexpr GptHeaderStatus kGptEntriesFlag = 0x80;

enum GptHeaderCode : quint8 {
    GptValid = 0,
    GptSector0Unreadable = 1,
    GptNoBootSignature = 2,
    GptSecondProtectiveEntry = 3,
    GptNoProtectiveEntry = 4,
    GptHeaderUnreadable = 5,
    GptBadSignature = 6,
    GptBadHeaderSize = 7,
    GptBadHeaderCrc = 8,
    GptWrongMyLba = 9,
    GptBadAlternateLba = 10,
    GptBadEntrySize = 11,
    GptBadEntryCount = 12,
    GptUsableAreaReversed = 13,
    GptStructuresOverlap = 14,
    // The primary header is sound but its entry array fails its CRC; the
    // table was read from the backup copy.
    GptPrimaryArrayDamaged = 15
};

// Type GUIDs as their two 64-bit halves in on-disk order.
constexpr quint64 kGptTypeLdmMetadata[2] = {0x42E07E8F5808C8AAull, 0xB3CF3404E9E1D285ull};
constexpr quint64 kGptTypeLdmData[2] = {0x4F621431AF9B60A0ull, 0xAD694A71113368BCull};
constexpr quint64 kGptTypeMsReserved[2] = {0x4DB80B5CE3C9E316ull, 0xAE1502F02DF97D81ull};

// The largest entry array read: 1 MiB (8192 entries), far above the 16 KiB
// every writer uses. Discovery compares partitions with one another, so the
// count also bounds work that grows with its square: 131072 entries that the
// disk holds took many minutes.
constexpr quint64 kGptMaxEntryArrayBytes = quint64(1) << 20;

inline bool GptTypeIs(const GptEntry& entry, const quint64 (&type)[2])
{
    return entry.typeGuid[0] == type[0] && entry.typeGuid[1] == type[1];
}
