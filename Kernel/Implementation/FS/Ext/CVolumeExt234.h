#pragma once

// The Ext2/3/4 volume until the family's reader joins the kernel: the family's kind
// over the partition's sectors, and nothing read from the file system yet.

#include "Volumes/CVolumeXXX.h"

class CVolumeExt234 : public CVolumeXXX {
public:
    // Ext2, Ext3 or Ext4 as the superblock shows.
    CVolumeExt234(CPartition* partition, const PlatformVolumeInfo& info);
};
