#pragma once

// An ATA disk in memory behind the transport seam: it decodes ATA PASS-THROUGH
// command blocks and drive commands, answers from canned IDENTIFY and
// S.M.A.R.T. blocks and reports the task file in the sense data.

#include "AtaTransport.h"

#include <QStringList>

namespace Platform {

class FakeAtaTransport : public IAtaTransport {
public:
    QByteArray identify;          // IDENTIFY DEVICE answer; empty: the command is aborted
    QByteArray identifyPacket;    // IDENTIFY PACKET DEVICE answer; empty: aborted
    QByteArray smartData;         // READ DATA answer; empty: aborted
    QByteArray smartThresholds;   // READ THRESHOLDS answer; empty: aborted
    bool smartEnabled = true;     // RETURN STATUS succeeds
    quint64 nativeMax = 0;        // READ NATIVE MAX ADDRESS (EXT)
    quint64 lastSetMax = 0;       // last SET MAX ADDRESS (EXT)
    QByteArray dcoIdentify;       // DEVICE CONFIGURATION IDENTIFY answer; empty: every DCO command is aborted
    QByteArray lastDcoSet;        // block of the last DEVICE CONFIGURATION SET
    int dcoRestores = 0;          // DEVICE CONFIGURATION RESTORE commands taken

    // Failure knobs per path.
    int deviceError = 0;          // every call answers this error (50 for an NVMe disk)
    bool rejectDirectCdb = false; // ATA PASS-THROUGH(12) with transfer flags 0x0F
    bool rejectBufferedCdb = false; // ATA PASS-THROUGH(12) with transfer flags 0x0E
    bool zeroBufferedData = false;  // the buffered path answers zeros
    bool rejectCdb16 = false;
    bool rejectDriveCommand = false;
    bool corruptDirectSmart = false; // the direct path spoils the S.M.A.R.T. checksum
    bool fixedFormatSense = false;   // task file in fixed-format sense
    QByteArray unitSerial;        // INQUIRY page 0x80 serial; empty: not supported

    QStringList log;              // "12:EC", "16:F8", "drv:B0/D0", "inq:80"

    IFileHandle* lastHandle = nullptr; // the handle the last command came on

    int SendScsi(IFileHandle* handle, ScsiRequest* request) override;
    int DriveCommand(IFileHandle* handle, quint8 command, quint8 sectorNumber, quint8 features,
                     quint8 sectorCount, quint8* data, quint8* status, quint8* error) override;

    // A 512-byte S.M.A.R.T. structure with a valid checksum in byte 511.
    static QByteArray WithChecksum(QByteArray block);

private:
    struct TaskFile {
        quint8 features = 0, count = 0, device = 0, command = 0, status = 0, error = 0;
        quint64 lba = 0;
        bool lba48 = false;
    };
    bool Execute(TaskFile* tf, int direction, quint8* data);
    QByteArray Sense(const TaskFile& tf) const;
};

} // namespace Platform
