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
    DeviceKindRemoteStorage = 8   // volume device whose file system supports remote storage; no text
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

// Quality grade of a volume from its integrity checks; higher is better.
enum HealthRating : int {
    HealthInvalid = 0,
    HealthVeryBad = 1,
    HealthBad = 2,
    HealthPoor = 3,
    HealthNotBad = 4,
    HealthAcceptable = 5,
    HealthGood = 6,
    HealthVeryGood = 7,
    HealthExcellent = 8
};

// Status codes of the partition-management engine, shown in the programs' messages.
enum KernelError : int {
    KernelErrorValid = 0,
    KernelErrorInvalidParameter = 1,
    KernelErrorFileRead = 2,
    KernelErrorFileWrite = 3,
    KernelErrorFileFormat = 4,
    KernelErrorFileDeviceMismatch = 5,
    KernelErrorDeviceRead = 6,
    KernelErrorDeviceWrite = 7,
    KernelErrorDeviceUpdate = 8,
    KernelErrorDeviceLocked = 9,
    KernelErrorVolumeManagerDevice = 10,
    KernelErrorDeviceNotReady = 11,
    KernelErrorDeviceNotInitialized = 12,
    KernelErrorUnsupportedPartitioning = 13,
    KernelErrorUnsupportedDeviceKind = 14,
    KernelErrorNoBootSignature = 15,
    KernelErrorPartitionTooLarge = 16,
    KernelErrorUnknownFileSystem = 17,
    KernelErrorPartitionAtZero = 18,
    KernelErrorInvalidTableRecords = 19,
    KernelErrorSecondExtended = 20,
    KernelErrorBeyondMbrLimit = 21,
    KernelErrorOutsideGptArea = 22,
    KernelErrorGptDamaged = 23,
    KernelErrorOverlap = 24,
    KernelErrorPartitionExists = 25,
    KernelErrorTableFull = 26,
    KernelErrorPartitionNotFound = 27,
    KernelErrorPartitionNotVisible = 28,
    KernelErrorChangedSince = 29
};

// The operating-system call that failed, carried by platform events.
enum PlatformOp : int {
    PlatformOpGetVersionEx = 0,
    PlatformOpGetDriveGeometry = 1,
    PlatformOpGetDeviceNumber = 2,
    PlatformOpGetPartitionInfo = 3,
    PlatformOpGetVolumeDiskExtents = 4,
    PlatformOpUpdateProperties = 5,
    PlatformOpGetDriveLayout = 6,
    PlatformOpFindFirstVolume = 7,
    PlatformOpFindNextVolume = 8,
    PlatformOpFindVolumeClose = 9,
    PlatformOpGetVolumeInformation = 10,
    PlatformOpLockVolume = 11,
    PlatformOpDismountVolume = 12,
    PlatformOpUnlockVolume = 13,
    PlatformOpDeleteVolumeMountPoint = 14,
    PlatformOpSetVolumeMountPoint = 15,
    PlatformOpSetVolumeLabel = 16,
    PlatformOpCreateFile = 17,
    PlatformOpOpenFile = 18,
    PlatformOpGetFileSize = 19,
    PlatformOpSetFilePointer = 20,
    PlatformOpReadFile = 21,
    PlatformOpWriteFile = 22,
    PlatformOpSetEndOfFile = 23,
    PlatformOpCloseHandle = 24,
    PlatformOpSetFileTime = 25,
    PlatformOpSetFileAttributes = 26,
    PlatformOpDeleteFile = 27,
    PlatformOpMoveFile = 28,
    PlatformOpCreateDirectory = 29
};

// The 32-bit attribute word of an entry: the operating system's file attribute
// bits below, the kernel's own bits at the top.
enum EntryAttributes : quint32 {
    AttrReadOnly = 0x1,
    AttrHidden = 0x2,
    AttrSystem = 0x4,
    AttrVolume = 0x8,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
    AttrDevice = 0x40,
    AttrNormal = 0x80,
    AttrTemporary = 0x100,
    AttrSparse = 0x200,
    AttrReparse = 0x400,
    AttrCompressed = 0x800,
    AttrOffline = 0x1000,
    AttrNotIndexed = 0x2000,
    AttrEncrypted = 0x4000,
    AttrLink = 0x8000,
    AttrDeduplicated = 0x10000,
    AttrVirtual = 0x800000,
    AttrBySignature = 0x1000000,   // found by the signature scan
    AttrUsnJournal = 0x2000000,
    AttrLogFile = 0x4000000,
    AttrNamedStream = 0x8000000,
    AttrResident = 0x10000000,     // data held inside the file record
    AttrNotClustered = 0x20000000,
    AttrNotPublic = 0x40000000,
    AttrDeleted = 0x80000000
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
