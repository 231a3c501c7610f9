#pragma once

// The two sectors that open a Storage Spaces partition: the space-database
// header ("SPACEDB ", sector 0) and the control sector ("SDBC", sector 8) that
// says how many 64-byte slots follow it. Big-endian, CRC-32 over the sector.

#include <QByteArray>
#include <QVector>

constexpr size_t kWssSectorBytes = 512;
constexpr quint64 kWssControlSector = 8;
constexpr quint64 kWssFirstSlotSector = 9;
constexpr size_t kWssSlotBytes = 64;
// The slot area is read in one piece; a control sector asking for more is damaged.
constexpr quint64 kWssMaxSlotAreaSectors = (64u << 20) / kWssSectorBytes;

// Statuses of the reader.
enum WssStatus : quint8 {
    WssOk = 0,
    WssBadSectorSize = 1,
    WssHeaderUnreadable = 16,
    WssNoHeader = 17,
    WssHeaderChecksum = 18,
    WssControlUnreadable = 32,
    WssNoControl = 33,
    WssControlChecksum = 34,
    WssSlotsUnreadable = 48,
};

struct WssHeader {
    quint16 version = 0;
    QByteArray poolGuid;   // 16 raw bytes
    QByteArray diskGuid;   // 16 raw bytes: this physical disk
};

struct WssControl {
    quint32 slotCount = 0;
};

// Sector 0 of the partition: WssOk, WssNoHeader or WssHeaderChecksum; field
// faults are appended to warnings as negative codes naming the field.
quint8 DecodeWssHeader(const void* data, size_t size, WssHeader* header, QVector<int>* warnings);

// Sector 8: WssOk, WssNoControl or WssControlChecksum, with its warnings.
quint8 DecodeWssControl(const void* data, size_t size, const WssHeader& header, WssControl* control,
                        QVector<int>* warnings);

// True when a count of 100 ns ticks since 1601 names a calendar date.
bool WssTimeIsValid(quint64 ticks);

// Sectors of the slot area for a slot count: (count - 1) slots of 64 bytes,
// cut to what the partition holds after the control sector and to
// kWssMaxSlotAreaSectors. A count that does not fit adds warning -0x818.
quint64 WssSlotAreaSectors(quint32 slotCount, quint64 partitionSectors, QVector<int>* warnings);
