#pragma once

// Code tables shared by the whole kernel and the programs. Display texts live in
// Implementation/KernelTexts.h.

#include <QtGlobal>

// What a kernel storage is (cStorage::GetKind).
enum StorageLevel : int {
    StorageLevelDevice = 0,
    StorageLevelPartition = 1,
    StorageLevelVolume = 2,
    StorageLevelEntry = 3,
    StorageLevelRaid = 255
};

// What backs a device.
enum StorageKind : int {
    StorageKindDevice = 0,
    StorageKindRawImage = 1,
    StorageKindOwnImage = 2,
    StorageKindVirtualPC = 3,
    StorageKindVMware = 4,
    StorageKindFragmented = 5,
    StorageKindBackup = 6
};

enum DeviceKind : int {
    DeviceKindUnknown = 0,
    DeviceKindFloppy = 1,
    DeviceKindFixed = 2,
    DeviceKindRemovable = 3,
    DeviceKindOptical = 4,
    DeviceKindVirtualManager = 5,
    DeviceKindVirtual = 6,
    DeviceKindRaid = 7,
    DeviceKindRemoteStorage = 8
};

enum FileSystemKind : int {
    FsUnallocated = 0,
    FsExtended = 1,
    FsMetadataArea = 2,
    FsDataArea = 3,
    FsMsReserved = 4,
    FsBsdPartition = 5,
    FsWssPartition = 6,
    FsFat = 7,
    FsFat32 = 8,
    FsExFat = 9,
    FsNtfs = 10,
    FsUdf = 11,
    FsCdfs = 12,
    FsHfsPlus = 13,
    FsExt2 = 14,
    FsExt3 = 15,
    FsExt4 = 16,
    FsUfs = 17,
    FsReFS = 18,
    FsZfs = 19,
    FsBtrfs = 20,
    FsXfs = 21,
    FsJfs = 22,
    FsApfs = 23,
    FsUnknown = 24
};

enum PartitioningKind : int {
    PartitioningRaw = 0,
    PartitioningVolume = 1,
    PartitioningMbr = 2,
    PartitioningGpt = 3,
    PartitioningLvm = 4,
    PartitioningZfs = 5,
    PartitioningVirtualManager = 6
};

enum RaidKind : int {
    RaidNone = 0,
    RaidSimple = 1,
    RaidSpanned = 2,
    RaidStripe = 3,
    RaidMirror = 4,
    RaidRaid5LeftAsymmetric = 5,
    RaidRaid5LeftSymmetric = 6,
    RaidRaid5RightAsymmetric = 7,
    RaidRaid5RightSymmetric = 8
};

// Quality grade of a volume from its integrity checks: 0 invalid .. 8 excellent.
enum HealthRating : int {
    HealthInvalid = 0,
    HealthExcellent = 8
};

enum PlatformFileKind : int {
    PlatformFileDevice = 0,
    PlatformFileVolume = 2,
    PlatformFileFile = 3
};

// Enumeration class of a device (second byte of the device key).
enum PlatformDeviceClass : int {
    PlatformClassLetterDevice = 0,
    PlatformClassPhysicalDrive = 1,
    PlatformClassOpticalDrive = 2,
    PlatformClassVolumeDevice = 3,
    PlatformClassBuilt = 255
};
