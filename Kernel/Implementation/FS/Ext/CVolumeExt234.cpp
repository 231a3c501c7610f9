#include "CVolumeExt234.h"

#include "CPartition.h"
#include "Volumes/VolumeRecognition.h"

CVolumeExt234::CVolumeExt234(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, RefineFileSystem(partition, 1024, {FsExt2, FsExt3, FsExt4}, info.fileSystem, FsExt2)))
{
}
