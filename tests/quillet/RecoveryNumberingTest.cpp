/*
 * Checks the translations from kernel numbers to recovery numbers with one table and one loop. A
 * row pairs a translation function with a kernel value and the number it must return, so a new
 * case needs only a new row. The rows share no state, and their order does not matter.
 */
#include "RecoveryNumbering.h"

#include "Kernel/KernelEnums.h"
#include "Kernel/KernelEvents.h"

#include <gtest/gtest.h>

// The kernel keeps one numbering; the recovery program reads each value in
// its own, through these translations only.
TEST(RecoveryNumbering, KernelValuesReadInTheRecoveryNumbering)
{
    struct Case {
        const char* what;
        // Job states, stop codes, storage events, file systems and error actions can share one
        // table because their translations all take and return a plain int.
        int (*translate)(int);
        int kernel;
        int recovery;
    };
    // Unqualified names are the kernel's enumerators, and those under Recovery:: are the other
    // side's. Both convert to int, so a mix-up would still compile. Rows with a literal result pin
    // the exact number, while rows with a Recovery:: result follow that enumeration if it is
    // renumbered. Stop codes move up by one: kernel 1, a stop with reason 0, reads as 2.
    const Case cases[] = {
        {"job starting", Recovery::processState, Starting, Recovery::Starting},
        {"job running", Recovery::processState, Running, Recovery::Running},
        {"work finished", Recovery::processState, WorkFinished, Recovery::WorkFinished},
        {"job ended", Recovery::processState, Ended, Recovery::Ended},
        {"ran to its end", Recovery::stopCode, 0, 1},
        {"stopped by the user (reason 0)", Recovery::stopCode, 1, 2},
        {"stopped for reason 1", Recovery::stopCode, 2, 3},
        {"refresh started", Recovery::storageEventKind, RefreshStarted, Recovery::RefreshStarted},
        {"added", Recovery::storageEventKind, Added, Recovery::Added},
        {"update started", Recovery::storageEventKind, UpdateStarted, Recovery::UpdateStarted},
        {"update finished", Recovery::storageEventKind, UpdateFinished, Recovery::UpdateFinished},
        {"removed", Recovery::storageEventKind, Removed, Recovery::Removed},
        {"refresh finished", Recovery::storageEventKind, RefreshFinished, Recovery::RefreshFinished},
        {"no file system", Recovery::fileSystemKind, FsUnknown, 255},
        {"NTFS", Recovery::fileSystemKind, FsNtfs, 10},
        {"APFS", Recovery::fileSystemKind, FsApfs, 23},
        {"sector read", Recovery::actionCode, SectorReadError, 1},
        {"sector write", Recovery::actionCode, SectorWriteError, 2},
        {"create folder", Recovery::actionCode, CreateFolderError, 3},
        {"create file", Recovery::actionCode, CreateFileError, 4},
        {"read file", Recovery::actionCode, ReadFileError, 5},
        {"write file", Recovery::actionCode, WriteFileError, 6},
        {"close file", Recovery::actionCode, CloseFileError, 7},
        {"file properties", Recovery::actionCode, SetFilePropertiesError, 9},
        {"update device", Recovery::actionCode, UpdateDeviceError, 10},
        {"lock volume", Recovery::actionCode, LockVolumeError, 11},
        {"dismount volume", Recovery::actionCode, DismountVolumeError, 12},
        {"unlock volume", Recovery::actionCode, UnlockVolumeError, 13},
        {"compression", Recovery::actionCode, CompressionError, 14},
        {"kernel exception", Recovery::actionCode, CoreError, 15},
        {"encrypted target", Recovery::actionCode, EncryptedFileTarget, 16},
        {"file not found", Recovery::actionCode, FileNotFound, 8},
        {"sectors skipped", Recovery::actionCode, SectorsSkipped, 19},
        // Questions of Ondrel's jobs have no number in the recovery program.
        {"file exists", Recovery::actionCode, FileExists, 0},
        {"wipe", Recovery::actionCode, WipeError, 0},
        {"secure erase", Recovery::actionCode, SecureEraseError, 0},
    };
    // EXPECT_EQ does not end the test, so one run reports every wrong row, each by its label.
    for (const Case& c : cases)
        EXPECT_EQ(c.translate(c.kernel), c.recovery) << c.what;
}
