#include "RecoveryNumbering.h"

#include "Kernel/KernelEnums.h"
#include "Kernel/KernelEvents.h"

namespace Recovery {

int processState(int kernelState)
{
    return kernelState + 1;
}

int stopCode(int kernelStopCode)
{
    return kernelStopCode + 1;
}

int storageEventKind(int kernelKind)
{
    return kernelKind + 1;
}

int actionCode(int kernelCode)
{
    switch (kernelCode) {
    case SectorReadError: return ReadSectors;
    case SectorWriteError: return WriteSectors;
    case CreateFolderError: return CreateFolder;
    case CreateFileError: return CreateFile;
    case ReadFileError: return ReadFile;
    case WriteFileError: return WriteFile;
    case CloseFileError: return CloseFile;
    case SetFilePropertiesError: return FileProperties;
    case UpdateDeviceError: return UpdateDevice;
    case LockVolumeError: return LockVolume;
    case DismountVolumeError: return DismountVolume;
    case UnlockVolumeError: return UnlockVolume;
    case CompressionError: return Compression;
    case CoreError: return KernelException;
    case EncryptedFileTarget: return TargetCannotDecrypt;
    case FileNotFound: return FileNotExists;
    case SectorsSkipped: return BadSectorsSkipped;
    default: return 0;
    }
}

int fileSystemKind(int kernelKind)
{
    return kernelKind == FsUnknown ? NoFileSystem : kernelKind;
}

}
