#include "CVolumeUFS.h"

CVolumeUFS::CVolumeUFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsUfs))
{
}
