#pragma once

// Quillet_L numbers some of the kernel's shared values its own way: job
// states 1 to 4, stop codes 1 (ran to its end, or runs) and reason + 2,
// storage event kinds 1 to 6, its own question codes, and 255 for a volume
// without a file system. The kernel keeps one numbering for both programs;
// every value the shell reads from a kernel event or object passes through the
// translations here, and nowhere else.

namespace Recovery {

enum ProcessState { Starting = 1, Running = 2, WorkFinished = 3, Ended = 4 };

enum StopCode { RanToEnd = 1, StoppedByUser = 2 };

enum StorageEventKind { RefreshStarted = 1, Added = 2, UpdateStarted = 3, UpdateFinished = 4, Removed = 5,
                        RefreshFinished = 6 };

enum ActionCode {
    ReadSectors = 1,
    WriteSectors = 2,
    CreateFolder = 3,
    CreateFile = 4,
    ReadFile = 5,
    WriteFile = 6,
    CloseFile = 7,
    FileNotExists = 8,
    FileProperties = 9,
    UpdateDevice = 10,
    LockVolume = 11,
    DismountVolume = 12,
    UnlockVolume = 13,
    Compression = 14,
    KernelException = 15,
    TargetCannotDecrypt = 16,
    BadSectorsSkipped = 19
};

constexpr int NoFileSystem = 255;

int processState(int kernelState);
int stopCode(int kernelStopCode);
int storageEventKind(int kernelKind);
// 0 for a kernel question the recovery program has no number for.
int actionCode(int kernelCode);
int fileSystemKind(int kernelKind);

}
