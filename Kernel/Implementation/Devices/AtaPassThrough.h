#pragma once

// ATA commands to a disk through the platform's pass-through transport. Every
// data block is exactly one 512-byte ATA sector. No state, no events: the
// answer is success or failure.

#include <QtGlobal>

class CPlatformFile;

// Reads the IDENTIFY DEVICE block. On failure the block is left zeroed.
bool AtaIdentify(CPlatformFile* device, quint8* block);

// Sends any ATA command. direction: -1 reads into block, 1 writes block, 0 no
// data. With lba, the command's address goes out and the returned address comes
// back. On failure the block keeps its input.
bool AtaPassThrough(CPlatformFile* device, quint8 command, quint8 features, quint8 deviceRegister, int direction,
                    bool lba48, quint8* block, quint64* lba, int timeoutSeconds);

// Sends a S.M.A.R.T. sub-command; a returned block must carry a valid checksum.
// On failure the block is left zeroed.
bool SmartPassThrough(CPlatformFile* device, quint8 subCommand, quint8* block);

// The ATA status, error, device register and address that a pass-through
// command returned in its sense data (descriptor 0x09 or the fixed format).
struct AtaReturnedTaskFile {
    quint8 status = 0;
    quint8 error = 0;
    quint8 device = 0;
    quint64 lba = 0;
    bool upperLbaKnown = true;
};
bool ParseAtaSense(const char* sense, int length, AtaReturnedTaskFile* taskFile);
