#pragma once

// The ISO 9660 volume until the family's reader joins the kernel: the family's kind
// over the partition's sectors, and nothing read from the file system yet.

#include "Volumes/CVolumeXXX.h"

class CVolumeCDFS : public CVolumeXXX {
public:
    CVolumeCDFS(CPartition* partition, const PlatformVolumeInfo& info);
};
