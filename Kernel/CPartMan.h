#pragma once

// Partition-table writer of one device. For now it only holds its device; the
// table editing arrives with the partition manager.

#include "KernelEnums.h"

#include <QtGlobal>

class CDevice;
class CPartition;

class CPartMan {
public:
    explicit CPartMan(CDevice* device);
    virtual ~CPartMan();

    CPartMan(const CPartMan&) = delete;
    CPartMan& operator=(const CPartMan&) = delete;

    // Table edits; until the writer exists they refuse with "not supported"
    // and leave the table alone. Null makes no partition active.
    virtual KernelError SetActivePartition(CPartition* partition, int* detail);
    // Room to move the partition's ends into and the volume's own limits, in
    // sectors; every output is reset first (the volume minimum to all ones).
    virtual KernelError GetResizeLimits(CPartition* partition, qint64* minimumFirst, qint64* maximumLast,
                                        quint64* volumeMinimum, quint64* volumeMaximum, quint64* extendStep,
                                        bool ignoreInUse, int* detail);

protected:
    CDevice* m_device;
};

// Sorts an array of 128-byte GPT partition entries in place by first LBA
// (byte 32), empty entries (first LBA 0) last, equal keys in their old order.
// False when two used neighbours overlap (last LBA at byte 40 not below the
// next first LBA); true otherwise and for fewer than two entries.
bool SortGPTEntries(void* entries, unsigned count);
