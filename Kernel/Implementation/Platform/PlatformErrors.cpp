// The one place where the operating system's errno values become the kernel's
// system error codes and the system's own words, and where those codes get
// their texts.
#include "PlatformBackend.h"

#include <cerrno>
#include <cstring>

// The rows come from the KERNEL_SYSTEM_ERRORS list, with #name turning each constant's name into
// text. The table is built at the first call and lives to the end of the program, so the reference
// may be kept.
const QVector<SystemErrorEntry>& GetSystemErrorTable()
{
    static const QVector<SystemErrorEntry> table = {
#define KERNEL_SYSTEM_ERROR_ROW(name, code, text) {code, #name, text},
        KERNEL_SYSTEM_ERRORS(KERNEL_SYSTEM_ERROR_ROW)
#undef KERNEL_SYSTEM_ERROR_ROW
    };
    return table;
}

QString GetSystemErrorText(int code)
{
    for (const SystemErrorEntry& entry : GetSystemErrorTable()) {
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    }
    // A code the table lacks still gives a text that carries its number.
    return QStringLiteral("System error %1.").arg(code);
}

// The way back from a code to one errno. Win32ErrorFromErrno folds several values into one code,
// so a round trip keeps the code but not the errno: EPERM becomes ErrorAccessDenied and comes back
// as EACCES. 0 means the code has no counterpart here. A case added here needs its partner in
// Win32ErrorFromErrno, or its errno turns into ErrorIoDevice there.
int GetSystemErrorErrno(int code)
{
    switch (code) {
    case ErrorInvalidFunction: return ENOTTY;
    case ErrorFileNotFound: return ENOENT;
    case ErrorPathNotFound: return ENOTDIR;
    case ErrorTooManyOpenFiles: return EMFILE;
    case ErrorAccessDenied: return EACCES;
    case ErrorInvalidHandle: return EBADF;
    case ErrorNotEnoughMemory: return ENOMEM;
    case ErrorNotSameDevice: return EXDEV;
    case ErrorWriteProtect: return EROFS;
    case ErrorNotReady: return ENOMEDIUM;
    case ErrorBadCommand: return EMEDIUMTYPE;
    case ErrorNotSupported: return EOPNOTSUPP;
    case ErrorDevNotExist: return ENODEV;
    case ErrorInvalidParameter: return EINVAL;
    case ErrorDiskFull: return ENOSPC;
    case ErrorDirNotEmpty: return ENOTEMPTY;
    case ErrorBusy: return EBUSY;
    case ErrorAlreadyExists: return EEXIST;
    case ErrorFilenameTooLong: return ENAMETOOLONG;
    case ErrorFileTooLarge: return EFBIG;
    case ErrorNoAccess: return EFAULT;
    case ErrorIoDevice: return EIO;
    case ErrorDiskQuotaExceeded: return EDQUOT;
    case ErrorTimeout: return ETIMEDOUT;
    case ErrorCantResolveFilename: return ELOOP;
    default: return 0;
    }
}

namespace Platform {

int Win32ErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return ErrorSuccess;
    case ENOENT:
        return ErrorFileNotFound;
    case ENOTDIR:
        return ErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return ErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ErrorAccessDenied;
    case EBADF:
        return ErrorInvalidHandle;
    case ENOMEM:
        return ErrorNotEnoughMemory;
    case EROFS:
        return ErrorWriteProtect;
    case ENOMEDIUM:
        return ErrorNotReady;
    case EMEDIUMTYPE:
        return ErrorBadCommand;
    case EXDEV:
        return ErrorNotSameDevice;
    case ENOTTY:
        return ErrorInvalidFunction;
    // Linux gives ENOTSUP the same value as EOPNOTSUPP, so a case for it beside this one would not
    // compile.
    case EOPNOTSUPP:
    case ENOSYS:
        return ErrorNotSupported;
    case ENODEV:
    case ENXIO:
        return ErrorDevNotExist;
    case EINVAL:
    case ESPIPE:
        return ErrorInvalidParameter;
    case ENOSPC:
        return ErrorDiskFull;
    case ENOTEMPTY:
        return ErrorDirNotEmpty;
    case EBUSY:
        return ErrorBusy;
    case EEXIST:
        return ErrorAlreadyExists;
    case ENAMETOOLONG:
        return ErrorFilenameTooLong;
    case EFBIG:
        return ErrorFileTooLarge;
    case EFAULT:
        return ErrorNoAccess;
    case ELOOP:
        return ErrorCantResolveFilename;
    case EDQUOT:
        return ErrorDiskQuotaExceeded;
    case ETIMEDOUT:
        return ErrorTimeout;
    case EIO:
    // Values not listed, EINTR for instance, end as an I/O error, so a nonzero errno is never
    // taken for success.
    default:
        return ErrorIoDevice;
    }
}

QString SystemReason(int errnoValue)
{
    char buffer[256];
    // This strerror_r is the GNU one: it returns the text and may leave buffer untouched, so the
    // result must be read and not buffer.
    return QString::fromLocal8Bit(strerror_r(errnoValue, buffer, sizeof buffer));
}

} // namespace Platform
