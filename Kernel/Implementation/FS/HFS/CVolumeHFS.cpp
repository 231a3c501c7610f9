#include "CVolumeHFS.h"

CVolumeHFS::CVolumeHFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsHfsPlus))
{
}
