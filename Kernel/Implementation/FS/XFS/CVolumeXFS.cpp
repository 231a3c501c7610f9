#include "CVolumeXFS.h"

CVolumeXFS::CVolumeXFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsXfs))
{
}
