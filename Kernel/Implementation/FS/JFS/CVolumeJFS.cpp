#include "CVolumeJFS.h"

CVolumeJFS::CVolumeJFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsJfs))
{
}
