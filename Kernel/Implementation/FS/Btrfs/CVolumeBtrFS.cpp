#include "CVolumeBtrFS.h"

CVolumeBtrFS::CVolumeBtrFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsBtrfs))
{
}
