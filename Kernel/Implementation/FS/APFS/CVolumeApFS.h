#pragma once

// The APFS volume until the family's reader joins the kernel: the family's kind
// over the partition's sectors, and nothing read from the file system yet.

#include "Volumes/CVolumeXXX.h"

class CVolumeApFS : public CVolumeXXX {
public:
    CVolumeApFS(CPartition* partition, const PlatformVolumeInfo& info);
};
