#include "CVolumeNTFS.h"

CVolumeNTFS::CVolumeNTFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsNtfs))
{
}
