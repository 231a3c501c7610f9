#pragma once

// The master boot record and every extended boot record of its chain share one
// layout: a disk signature, four 16-byte partition entries and the boot
// signature 55 AA. Little-endian.

#include <QtGlobal>

#include <cstddef>

constexpr size_t kMbrDiskSignatureAt = 440;
constexpr size_t kMbrEntriesAt = 446;
constexpr size_t kMbrEntryBytes = 16;
constexpr size_t kMbrSectorBytes = 512;

constexpr quint8 kMbrTypeExtendedChs = 0x05;
constexpr quint8 kMbrTypeExtendedLba = 0x0F;
constexpr quint8 kMbrTypeLdm = 0x42;
constexpr quint8 kMbrTypeProtective = 0xEE;

struct MbrEntry {
    quint8 status = 0;            // 0x80: active
    quint8 chsFirst[3] = {};
    quint8 type = 0;
    quint8 chsLast[3] = {};
    quint32 firstSector = 0;      // from the table's own sector
    quint32 sectorCount = 0;

    bool Active() const { return (status & 0x80) != 0; }
    bool IsExtended() const { return type == kMbrTypeExtendedChs || type == kMbrTypeExtendedLba; }
    // All sixteen bytes zero.
    bool IsBlank() const;
    // What an entry in use needs: a start, a type, both CHS addresses and a size.
    bool IsComplete() const;
};

struct MbrSector {
    quint32 diskSignature = 0;
    MbrEntry entries[4];
};

// Fields past the bytes read as 0.
MbrEntry DecodeMbrEntry(const void* data, size_t size);
void EncodeMbrEntry(const MbrEntry& entry, void* data, size_t size);
bool HasMbrBootSignature(const void* data, size_t size);
// False without the boot signature (the entries are still decoded).
bool DecodeMbrSector(const void* data, size_t size, MbrSector* out);
