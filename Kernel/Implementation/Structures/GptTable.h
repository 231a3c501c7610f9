#pragma once

// The GUID partition table as the device hands it to its readers: the 92-byte
// header and the 128-byte entries, both in their on-disk little-endian layout.

#include <QtGlobal>

#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
#error "GPT records are used in their on-disk little-endian layout"
#endif

#pragma pack(push, 1)
struct GptHeader {
    char signature[8];
    quint32 revision;
    quint32 headerSize;
    quint32 headerCrc;
    quint32 reserved;
    quint64 myLba;
    quint64 alternateLba;
    quint64 firstUsableLba;
    quint64 lastUsableLba;
    quint8 diskGuid[16];
    quint64 entryLba;
    quint32 entryCount;
    quint32 entrySize;
    quint32 entryArrayCrc;
};

struct GptEntry {
    quint64 typeGuid[2];
    quint64 uniqueGuid[2];
    quint64 firstLba;
    quint64 lastLba;
    quint64 attributes;
    quint16 name[36];
};
#pragma pack(pop)

static_assert(sizeof(GptHeader) == 92, "GPT header is 92 bytes");
static_assert(sizeof(GptEntry) == 128, "GPT entry is 128 bytes");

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
    GptStructuresOverlap = 14
};

// Type GUIDs as their two 64-bit halves in on-disk order.
constexpr quint64 kGptTypeLdmMetadata[2] = {0x42E07E8F5808C8AAull, 0xB3CF3404E9E1D285ull};
constexpr quint64 kGptTypeLdmData[2] = {0x4F621431AF9B60A0ull, 0xAD694A71113368BCull};
constexpr quint64 kGptTypeMsReserved[2] = {0x4DB80B5CE3C9E316ull, 0xAE1502F02DF97D81ull};

// The largest entry array read: 16 MiB, far above the 16 KiB every writer uses.
constexpr quint64 kGptMaxEntryArrayBytes = quint64(16) << 20;

inline bool GptTypeIs(const GptEntry& entry, const quint64 (&type)[2])
{
    return entry.typeGuid[0] == type[0] && entry.typeGuid[1] == type[1];
}
