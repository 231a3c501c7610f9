#include "CVolumeApFS.h"

CVolumeApFS::CVolumeApFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsApfs))
{
}
