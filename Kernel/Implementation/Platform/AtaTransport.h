#pragma once

// The seam for commands that go to a disk's own controller: SCSI command blocks
// (ATA PASS-THROUGH and INQUIRY through SG_IO) and the driver's legacy
// drive-command interface. LinuxAtaTransport talks to the kernel; tests install
// FakeAtaTransport. Every call answers a Win32 error code, 0 when the command
// reached the device (its own outcome is in the status and sense).

#include <QByteArray>
#include <QString>

namespace Platform {

class IFileHandle;

// One SCSI command and what came back.
struct ScsiRequest {
    QByteArray cdb;
    int direction = 0;          // -1 from the device, 1 to the device, 0 no data
    quint8* data = nullptr;
    quint32 length = 0;
    int timeoutSeconds = 15;
    // Filled by the transport.
    quint8 status = 0;          // SCSI status byte (0 good, 2 check condition)
    QByteArray sense;
    quint32 transferred = 0;    // bytes actually moved
};

class IAtaTransport {
public:
    virtual ~IAtaTransport() = default;
    // Sends one command block on the device's open handle.
    virtual int SendScsi(IFileHandle* handle, ScsiRequest* request) = 0;
    // The driver's drive-command interface: command, sector number (the LBA low
    // register of S.M.A.R.T. commands), features and the count of 512-byte data
    // sectors read into data. status and error receive the returned registers.
    virtual int DriveCommand(IFileHandle* handle, quint8 command, quint8 sectorNumber, quint8 features,
                             quint8 sectorCount, quint8* data, quint8* status, quint8* error) = 0;
};

// The transport the pass-through functions use: the Linux one unless a test
// installed another.
IAtaTransport* GetAtaTransport();
// Installs a transport (null: back to the Linux one) and returns the previous one.
IAtaTransport* SetAtaTransport(IAtaTransport* transport);

// SG_IO on the handle's descriptor. NVMe namespaces speak no ATA and answer
// "not supported" (50); a handle without a descriptor, "invalid handle" (6).
class LinuxAtaTransport : public IAtaTransport {
public:
    int SendScsi(IFileHandle* handle, ScsiRequest* request) override;
    int DriveCommand(IFileHandle* handle, quint8 command, quint8 sectorNumber, quint8 features,
                     quint8 sectorCount, quint8* data, quint8* status, quint8* error) override;
};

} // namespace Platform
