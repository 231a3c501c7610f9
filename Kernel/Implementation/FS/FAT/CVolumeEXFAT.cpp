/*
 * Sets up a partition's exFAT volume, giving the base class FsExFat.
 */
#include "CVolumeEXFAT.h"

CVolumeEXFAT::CVolumeEXFAT(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsExFat))
{
}
