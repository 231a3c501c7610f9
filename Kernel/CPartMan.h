#pragma once

// Partition-table writer of one device. For now it only holds its device; the
// table editing arrives with the partition manager.

#include <QtGlobal>

class CDevice;

class CPartMan {
public:
    explicit CPartMan(CDevice* device);
    virtual ~CPartMan();

    CPartMan(const CPartMan&) = delete;
    CPartMan& operator=(const CPartMan&) = delete;

protected:
    CDevice* m_device;
};

// Sorts an array of 128-byte GPT partition entries in place by first LBA
// (byte 32), empty entries (first LBA 0) last, equal keys in their old order.
// False when two used neighbours overlap (last LBA at byte 40 not below the
// next first LBA); true otherwise and for fewer than two entries.
bool SortGPTEntries(void* entries, unsigned count);
