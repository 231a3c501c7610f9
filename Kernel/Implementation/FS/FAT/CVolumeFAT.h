#pragma once

// The FAT12/16/32 volume until the family's reader joins the kernel: the family's kind
// over the partition's sectors, and nothing read from the file system yet.

#include "Volumes/CVolumeXXX.h"

class CVolumeFAT : public CVolumeXXX {
public:
    // FAT or FAT32 as the boot sector shows, whatever the record says.
    CVolumeFAT(CPartition* partition, const PlatformVolumeInfo& info);
};
