// The one place where the operating system's errno values become the kernel's
// Win32 error codes.
#include "PlatformBackend.h"

#include <cerrno>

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
        return 4; // too many open files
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
        return 17; // not the same device
    case ENOTTY:
        return ErrorInvalidFunction;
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
        return 145; // directory not empty
    case EBUSY:
        return ErrorBusy;
    case EEXIST:
        return ErrorAlreadyExists;
    case ENAMETOOLONG:
        return 206; // file name too long
    case EFBIG:
        return 223; // file too large
    case EFAULT:
        return 998; // invalid access to memory location
    case ELOOP:
        return 1921; // name cannot be resolved
    case EDQUOT:
        return 1295; // quota exceeded
    case ETIMEDOUT:
        return 1460; // timeout
    case EIO:
    default:
        return ErrorIoDevice;
    }
}

} // namespace Platform
