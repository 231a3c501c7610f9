#include "FamilyVolumes.h"

#include "APFS/CVolumeApFS.h"
#include "Btrfs/CVolumeBtrFS.h"
#include "CDFS/CVolumeCDFS.h"
#include "EXFAT/CVolumeEXFAT.h"
#include "Ext/CVolumeExt234.h"
#include "FAT/CVolumeFAT.h"
#include "HFS/CVolumeHFS.h"
#include "JFS/CVolumeJFS.h"
#include "NTFS/CVolumeNTFS.h"
#include "ReFS/CVolumeReFS.h"
#include "UDF/CVolumeUDF.h"
#include "UFS/CVolumeUFS.h"
#include "XFS/CVolumeXFS.h"
#include "ZFS/CVolumeZFS.h"

CVolume* CreateFamilyVolume(CPartition* partition, const PlatformVolumeInfo& record)
{
    CVolumeXXX* volume = nullptr;
    switch (record.fileSystem) {
    case FsFat:
    case FsFat32:
        return new CVolumeFAT(partition, record);
    case FsExFat:
        return new CVolumeEXFAT(partition, record);
    case FsNtfs:
        return new CVolumeNTFS(partition, record);
    case FsUdf:
        volume = new CVolumeUDF(partition, record);
        volume->Mount();
        return volume;
    case FsCdfs:
        return new CVolumeCDFS(partition, record);
    case FsHfsPlus:
        return new CVolumeHFS(partition, record);
    case FsExt2:
    case FsExt3:
    case FsExt4:
        return new CVolumeExt234(partition, record);
    case FsUfs:
        return new CVolumeUFS(partition, record);
    case FsReFS:
        volume = new CVolumeReFS(partition, record);
        volume->Mount();
        return volume;
    case FsZfs:
        return new CVolumeZFS(partition, record);
    case FsBtrfs:
        return new CVolumeBtrFS(partition, record);
    case FsXfs:
        return new CVolumeXFS(partition, record);
    case FsJfs:
        return new CVolumeJFS(partition, record);
    case FsApfs:
        volume = new CVolumeApFS(partition, record);
        volume->Mount();
        return volume;
    default:
        return new CVolumeXXX(partition, record);
    }
}
