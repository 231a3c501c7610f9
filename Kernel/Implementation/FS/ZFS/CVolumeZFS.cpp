#include "CVolumeZFS.h"

CVolumeZFS::CVolumeZFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsZfs))
{
}
