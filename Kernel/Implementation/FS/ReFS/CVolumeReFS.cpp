#include "CVolumeReFS.h"

CVolumeReFS::CVolumeReFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsReFS))
{
}
