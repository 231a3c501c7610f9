#pragma once

// The records of a Storage Spaces database: 64-byte "SDBB" slots carry
// fragments of numbered entries; an entry describes the pool, a physical disk,
// a space or a slab (a piece of a space on one disk). Big-endian; numbers are
// length-prefixed, strings UTF-16 with a 16-bit count.
//
// Warnings are codes: entry or slot index x 256 + detail; negative codes for
// what is missing from the whole database.

#include "WssSpaceDb.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

constexpr quint64 kWssNoId = ~quint64(0);

struct WssEntryHeader {
    QByteArray raw;   // the payload before parsing
    quint64 id = kWssNoId;
    quint64 headerNumber = 0;
    QByteArray guid = QByteArray(16, '\0');
    QString name;
    QString description;
};

struct WssSlab {
    quint64 reserved = 0;
    quint64 slabNumber = 0;
    quint64 length = 0;
    quint64 spaceId = 0;
    quint64 sequence = 0;
    quint64 subSequence = 0;
    quint64 diskId = 0;
    quint64 offset = 0;   // on the disk, in the unit of length and capacity
    int disk = -1;        // index in WssPool::disks
    QByteArray raw;
};

struct WssPhysicalDisk {
    WssEntryHeader header;
    QByteArray extra;
    quint64 capacity = 0;
    quint64 diskNumber = 0;
};

struct WssSpace {
    WssEntryHeader header;
    QByteArray extra;
    quint64 spaceNumberA = 0;
    quint64 spaceNumberB = 0;
    quint64 flags = 0;
    quint8 resiliency = 0;   // 1 simple, 2 mirror, 3 parity
    quint64 copies = 0;
    quint64 columns = 0;
    quint8 interleaveShift = 0;
    QByteArray bytes1;
    QByteArray bytes2;
    quint64 spaceNumberC = 0;
    QVector<WssSlab> slabs;   // by sequence, then sub-sequence
};

struct WssPool {
    WssEntryHeader header;   // header.id stays kWssNoId until a pool entry is taken
    QByteArray extra;
    QVector<WssPhysicalDisk> disks;
    int thisDisk = -1;
    QVector<WssSpace> spaces;
};

// One entry put together from its slots.
struct WssEntry {
    quint16 fragmentCount = 0;
    int fragments = 0;
    QByteArray data;   // 48 bytes per fragment appended
};

// Cuts the slot area into slots and joins the fragments of each entry. Slot
// position p carries slot number p + 8; an entry number may not exceed it,
// which bounds the entry list by the slots read.
QVector<WssEntry> AssembleWssEntries(const QByteArray& slotArea, QVector<int>* warnings);

// Parses the entries into the pool, files the slabs under their spaces and
// checks that no slabs overlap on a disk or run past its capacity.
void ParseWssEntries(const QVector<WssEntry>& entries, const WssHeader& header, WssPool* pool,
                     QVector<int>* warnings);

// Reads count sectors from a sector of the partition; false when they cannot be read.
using WssSectorReader = std::function<bool(quint64 sector, quint32 count, char* buffer)>;

// The whole database of one partition: header, control sector, slot area
// (bounded by the partition's sectors and kWssMaxSlotAreaSectors), entries.
// Returns a WssStatus; rawSectors receives what was read, in order.
quint8 ReadWssSpaceDb(const WssSectorReader& read, quint32 sectorSize, quint64 partitionSectors, WssPool* pool,
                      QVector<int>* warnings, QByteArray* rawSectors);

// Warning codes as a user reads them: "-0x108, 0x221".
QString FormatWssWarnings(const QVector<int>& warnings);
