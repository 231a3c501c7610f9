/*
 * Answers questions about a disk from the values passed in: its flags as text, which partitions
 * may be created, whether its table can be converted and how many sectors are hidden. The
 * functions keep no state and only read the layout. Partitioning style 2 allows four primaries and
 * an extended partition, style 3 allows 128 primaries, and style 1 sets no such limit.
 */
#include "DeviceFlags.h"

#include "NodeProperties.h"

#include <iterator>

namespace {
// The order in which the texts are written, not the bit order.
const FlagName kFlagNames[] = {
    {0x1, "Floppy, "}, {0x2, "CD-DVD, "}, {0x4, "RAM, "}, {0x8, "Virtual, "}, {0x10, "Removable, "},
    {0x20, "Fixed, "}, {0x40, "Dynamic, "}, {0x80, "Remote, "}, {0x100, "Logical, "}, {0x200, "DI, "},
    {0x400, "SSD, "}, {0x800, "RAID, "}, {0x1000, "LDM, "}, {0x2000, "WSS, "}, {0x10000, "System, "},
    {0x20000, "Not Ready, "}, {0x40000, "Not Initialized, "}, {0x80000, "Start Up, "}, {0x100000, "Wipeable, "},
    {0x200000, "Erasable, "}, {0x400000, "Detected, "}, {0x800000, "Detected Live, "},
    {0x4000, "HPA DCO Ready, "}, {0x8000, "SMART Ready, "}, {0x2000000, "SMART Failed, "},
    {0x4000000, "SMART Warnings, "}, {0x8000000, "No Port, "}, {0x10000000, "Security Supported, "},
    {0x20000000, "Security Frozen, "}, {0x40000000, "Secure Erasable, "},
};

// The start of a GPT disk with 512-byte sectors: protective MBR, header and 32 sectors of entries.
// canConvertToGpt keeps the same margin at the end.
constexpr quint64 kGptSectors = 34;
constexpr quint64 kMinimumFree = 8;

bool isFree(const PartitionRecord& record)
{
    return record.kind & PartitionKind::Unallocated;
}

void collectAll(const QVector<PartitionRecord>& layout, QVector<const PartitionRecord*>& out)
{
    for (const PartitionRecord& record : layout) {
        out << &record;
        for (const PartitionRecord& child : record.children)
            out << &child;
    }
}
}

QString deviceFlagsText(quint32 flags)
{
    return flagNamesText(flags, kFlagNames, int(std::size(kFlagNames)));
}

quint16 partitionCreationFlags(int partitioning, quint32 flags, const QVector<PartitionRecord>& layout)
{
    using namespace PartitionCreation;
    if (!(flags & (DeviceFlags::Fixed | DeviceFlags::Removable)))
        return 0;
    QVector<const PartitionRecord*> all;
    collectAll(layout, all);
    quint32 answer = partitioning == 2 ? Extended : 0;
    int primaries = 0;
    for (const PartitionRecord* record : all) {
        if ((record->kind & PartitionKind::Primary) && !isFree(*record))
            ++primaries;
    }
    for (const PartitionRecord* record : all) {
        // Tested before the size check, so an existing extended partition of any size withdraws
        // the offer of another.
        if (record->kind & PartitionKind::Extended)
            answer &= ~quint32(Extended);
        if (record->count < kMinimumFree)
            continue;
        if ((record->kind & 0x28) == 0x28)
            answer |= Primary;
        if ((record->kind & 0x30) == 0x30)
            answer |= Logical;
    }
    const bool roomForPrimary = (partitioning == 2 && primaries < 4) || (partitioning == 3 && primaries < 128) ||
                                partitioning == 1;
    if (!roomForPrimary)
        answer &= ~quint32(Primary);
    // An extended partition takes a primary's place. With style 2, three primaries and suitable
    // free space, both offers stand and LastPrimary is added; a fourth primary clears Primary
    // above and so Extended here.
    if (!(answer & Primary))
        answer &= ~quint32(Extended);
    if ((answer & Extended) && primaries == 3)
        answer |= LastPrimary;
    return quint16(answer & 0x8019);
}

bool canConvertToGpt(int partitioning, quint32 flags, quint64 totalSectors, const QVector<PartitionRecord>& layout)
{
    if (partitioning != 2 && partitioning != 1)
        return false;
    // The backup table takes the end of the disk: no partition, primary or
    // logical, may reach into it.
    const auto fits = [totalSectors](const PartitionRecord& record) {
        // The disk size is tested before the unsigned subtraction, which would wrap on a smaller
        // disk. With 1000 sectors a partition must start at 35 or later, and first + count may
        // reach 965.
        return record.first > kGptSectors && totalSectors > kGptSectors &&
               record.first + record.count < totalSectors - kGptSectors;
    };
    for (const PartitionRecord& record : layout) {
        if (isFree(record))
            continue;
        if (!fits(record))
            return false;
        if (record.kind & PartitionKind::Extended) {
            for (const PartitionRecord& child : record.children) {
                if (!isFree(child) && !fits(child))
                    return false;
            }
        }
    }
    return !(flags & (DeviceFlags::DiskImage | DeviceFlags::Raid));
}

bool canConvertToMbr(int partitioning, quint32 flags, const QVector<PartitionRecord>& layout)
{
    if (partitioning != 3 && partitioning != 1)
        return false;
    int used = 0;
    for (const PartitionRecord& record : layout) {
        if (!isFree(record))
            ++used;
        // Free records are checked too, so unused space beyond the 32-bit sector range also
        // refuses the conversion.
        if (record.first + record.count >= 0xFFFFFFFFull)
            return false;
    }
    return used <= 4 && !(flags & (DeviceFlags::DiskImage | DeviceFlags::Raid));
}

HiddenSectors hiddenSectors(quint64 accessible, quint64 nativeHpa, quint64 nativeDco)
{
    HiddenSectors hidden;
    if (nativeHpa > accessible)
        hidden.hpa = nativeHpa - accessible;
    // Keeps the two areas from overlapping: with 1000 accessible, nativeHpa 1200 and nativeDco
    // 1500, hpa is 200 and dco 300; with nativeHpa 0, dco is 500.
    const quint64 base = nativeHpa ? nativeHpa : accessible;
    if (nativeDco > base)
        hidden.dco = nativeDco - base;
    return hidden;
}
