#pragma once

// The system error and status codes the kernel reports, one table with their
// texts. They keep the original platform's (Win32) numbers on every platform,
// so that stored results and the programs' messages mean the same everywhere.
// The kernel's own status codes are KernelError (KernelEnums.h).

#include <QString>
#include <QVector>

// name, code, text
#define KERNEL_SYSTEM_ERRORS(X) \
    X(ErrorSuccess, 0, "The operation succeeded.") \
    X(ErrorInvalidFunction, 1, "The function is not supported by this object.") \
    X(ErrorFileNotFound, 2, "The file or device was not found.") \
    X(ErrorPathNotFound, 3, "The path was not found.") \
    X(ErrorTooManyOpenFiles, 4, "Too many files are open.") \
    X(ErrorAccessDenied, 5, "Access was denied.") \
    X(ErrorInvalidHandle, 6, "The handle is not valid.") \
    X(ErrorNotEnoughMemory, 8, "There is not enough memory.") \
    X(ErrorBadFormat, 11, "The file does not have the expected format.") \
    X(ErrorInvalidData, 13, "The data is not valid.") \
    X(ErrorOutOfMemory, 14, "The system is out of memory.") \
    X(ErrorInvalidDrive, 15, "The drive cannot be found.") \
    X(ErrorNotSameDevice, 17, "The file cannot be moved to another device.") \
    X(ErrorWriteProtect, 19, "The medium is write-protected.") \
    X(ErrorNotReady, 21, "The device is not ready.") \
    X(ErrorBadCommand, 22, "The device does not accept this command.") \
    X(ErrorCrc, 23, "A data error occurred on the medium.") \
    X(ErrorSeek, 25, "The position on the medium cannot be found.") \
    X(ErrorWriteFault, 29, "The device cannot be written.") \
    X(ErrorReadFault, 30, "The device cannot be read.") \
    X(ErrorSharingViolation, 32, "The file is in use by another process.") \
    X(ErrorLockViolation, 33, "A part of the file is locked by another process.") \
    X(ErrorHandleEof, 38, "The end of the file was reached.") \
    X(ErrorHandleDiskFull, 39, "The disk is full.") \
    X(ErrorNotSupported, 50, "The request is not supported.") \
    X(ErrorDevNotExist, 55, "The device no longer exists.") \
    X(ErrorFileExists, 80, "The file already exists.") \
    X(ErrorInvalidParameter, 87, "A parameter is not valid.") \
    X(ErrorDiskFull, 112, "There is not enough space on the disk.") \
    X(ErrorInsufficientBuffer, 122, "The data area is too small.") \
    X(ErrorInvalidName, 123, "The file name, folder name or volume label is not valid.") \
    X(ErrorLabelTooLong, 154, "The volume label is longer than the file system allows.") \
    X(ErrorDirNotEmpty, 145, "The folder is not empty.") \
    X(ErrorBusy, 170, "The resource is in use.") \
    X(ErrorAlreadyExists, 183, "The file or folder already exists.") \
    X(ErrorFilenameTooLong, 206, "The file name is too long.") \
    X(ErrorFileTooLarge, 223, "The file is too large.") \
    X(ErrorNoAccess, 998, "The memory location cannot be accessed.") \
    X(ErrorFileInvalid, 1006, "The volume of the file was changed externally and the file is no longer " \
                              "valid.") \
    X(ErrorMediaChanged, 1110, "The medium in the drive may have changed.") \
    X(ErrorIoDevice, 1117, "An input/output error occurred on the device.") \
    X(ErrorUserMappedFile, 1224, "The file is mapped into memory and cannot be changed so.") \
    X(ErrorDiskQuotaExceeded, 1295, "The disk quota was exceeded.") \
    X(ErrorTimeout, 1460, "The operation timed out.") \
    X(ErrorCantResolveFilename, 1921, "The name cannot be resolved.")

enum SystemError : int {
#define KERNEL_SYSTEM_ERROR_CODE(name, code, text) name = code,
    KERNEL_SYSTEM_ERRORS(KERNEL_SYSTEM_ERROR_CODE)
#undef KERNEL_SYSTEM_ERROR_CODE
};

struct SystemErrorEntry {
    int code;
    const char* name;
    const char* text;
};

// Every row of the table, by code.
const QVector<SystemErrorEntry>& GetSystemErrorTable();

// The text of a code; a code outside the table reads "System error <code>.".
QString GetSystemErrorText(int code);

// The Linux errno a code stands for, so that a message can say what the
// system said; several errno values share some codes, and the usual one is
// given. 0 for the codes of the kernel's own (a data error, the end of a
// file ...).
int GetSystemErrorErrno(int code);
