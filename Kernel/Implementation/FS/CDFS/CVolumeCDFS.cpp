#include "CVolumeCDFS.h"

CVolumeCDFS::CVolumeCDFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsCdfs))
{
}
