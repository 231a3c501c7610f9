#include "CVolumeUDF.h"

CVolumeUDF::CVolumeUDF(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsUdf))
{
}
