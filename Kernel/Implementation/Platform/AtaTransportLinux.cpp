/*
 * Sends commands to a real drive through two ioctl calls and holds the pointer to the transport in
 * use. Both sending methods first pass DescriptorOf, which turns away handles without a descriptor
 * and NVMe nodes before anything reaches the kernel. A failed ioctl becomes a Win32 error code;
 * for SendScsi a drive's own refusal is no error but goes back in the request's status and sense.
 */
#include "AtaTransport.h"

#include "PlatformBackend.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

namespace Platform {

namespace {

LinuxAtaTransport g_linuxTransport;
IAtaTransport* g_transport = &g_linuxTransport;

int ErrorFromErrno(int value)
{
    // The drive refuses or the driver knows no such request: not supported.
    if (value == ENOTTY || value == EOPNOTSUPP)
        return ErrorNotSupported;
    return Win32ErrorFromErrno(value);
}

// The node the descriptor was opened on, as the process's descriptor table names it.
bool IsNvmeDescriptor(int fd)
{
    // The link names the node, so a descriptor on /dev/nvme0n1 is recognised by its file name and
    // one on /dev/sda is not.
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    return QFileInfo(link).fileName().startsWith(QLatin1String("nvme"));
}

// The descriptor commands go on, or the error that keeps them from the drive.
int DescriptorOf(IFileHandle* handle, int* fd)
{
    *fd = handle ? handle->NativeDescriptor() : -1;
    if (*fd < 0)
        return ErrorInvalidHandle;
    return IsNvmeDescriptor(*fd) ? int(ErrorNotSupported) : 0;
}

} // namespace

IAtaTransport* GetAtaTransport()
{
    return g_transport;
}

// The pointer is only borrowed: an installed transport must live until another replaces it.
// Passing the returned one back restores the earlier state.
IAtaTransport* SetAtaTransport(IAtaTransport* transport)
{
    IAtaTransport* previous = g_transport;
    g_transport = transport ? transport : &g_linuxTransport;
    return previous;
}

int LinuxAtaTransport::SendScsi(IFileHandle* handle, ScsiRequest* request)
{
    int fd;
    if (const int error = DescriptorOf(handle, &fd))
        return error;
    // io points straight at the request's block and data, so their sizes and the data pointer are
    // settled before the kernel sees them.
    if (request->cdb.size() < 6 || request->cdb.size() > 16 || (request->direction != 0 && !request->data))
        return ErrorInvalidParameter;
    quint8 sense[64] = {};
    sg_io_hdr_t io;
    memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmd_len = quint8(request->cdb.size());
    io.cmdp = reinterpret_cast<unsigned char*>(request->cdb.data());
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.dxfer_direction = request->direction < 0 ? SG_DXFER_FROM_DEV
                         : request->direction > 0 ? SG_DXFER_TO_DEV : SG_DXFER_NONE;
    io.dxfer_len = request->direction ? request->length : 0;
    io.dxferp = request->direction ? request->data : nullptr;
    // SG_IO counts in milliseconds: 15 seconds become 15000, and a timeout of zero or less falls
    // back to that same value.
    io.timeout = quint32(request->timeoutSeconds > 0 ? request->timeoutSeconds : 15) * 1000;
    const int rc = ::ioctl(fd, SG_IO, &io);
    // Saved at once, as a later library call may overwrite errno.
    const int savedErrno = errno;
    if (rc < 0)
        return ErrorFromErrno(savedErrno);
    // A host or transport failure never reached the drive.
    if (io.host_status != 0 || (io.driver_status & 0x0F) > 0x08)
        return ErrorIoDevice;
    request->status = io.status;
    request->sense = QByteArray(reinterpret_cast<const char*>(sense), io.sb_len_wr);
    // The kernel reports what was not moved: 512 bytes asked with a residue of 112 give 400
    // transferred. A negative residue counts as 0, and one larger than the request gives 0 bytes.
    const int resid = io.resid > 0 ? io.resid : 0;
    request->transferred = io.dxfer_len > quint32(resid) ? io.dxfer_len - quint32(resid) : 0;
    return 0;
}

int LinuxAtaTransport::DriveCommand(IFileHandle* handle, quint8 command, quint8 sectorNumber, quint8 features,
                                    quint8 sectorCount, quint8* data, quint8* status, quint8* error)
{
    int fd;
    if (const int handleError = DescriptorOf(handle, &fd))
        return handleError;
    // args has room for one sector after its four header bytes, so a larger count must not get
    // through.
    if (sectorCount > 1 || (sectorCount && !data))
        return ErrorInvalidParameter;
    // The same array carries the request in and the answer out: the registers come back in the
    // first bytes, the sector from byte 4 on.
    unsigned char args[4 + 512] = {command, sectorNumber, features, sectorCount};
    const int rc = ::ioctl(fd, HDIO_DRIVE_CMD, args);
    const int savedErrno = errno;
    *status = args[0];
    *error = args[1];
    if (rc < 0)
        return ErrorFromErrno(savedErrno);
    if (sectorCount)
        memcpy(data, args + 4, 512);
    return 0;
}

} // namespace Platform
