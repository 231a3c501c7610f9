#include "CVolumeFAT.h"

#include "CPartition.h"
#include "Volumes/VolumeRecognition.h"

CVolumeFAT::CVolumeFAT(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, RefineFileSystem(partition, 0, {FsFat, FsFat32}, info.fileSystem, FsFat)))
{
}
