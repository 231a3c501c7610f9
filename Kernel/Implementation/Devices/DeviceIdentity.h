#pragma once

// The identity texts of a disk (model, firmware revision, serial numbers 1 to 3,
// rotation rate) from three sources: the storage descriptor (sysfs), ATA
// IDENTIFY DEVICE and the unit serial number of SCSI INQUIRY.

#include "PlatformRecords.h"

#include <QByteArray>
#include <QString>

class CPlatformFile;

// Trims the bytes, decodes an even run of decimal digits that spells printable
// text pairwise ("3132" -> "12"), cuts before the first byte that is not a
// blank, '-', digit or letter, and trims again.
QString NormalizeSerialText(const char* text, int length);

// What an IDENTIFY DEVICE block says about the drive.
struct AtaIdentityTexts {
    bool usable = false;     // words 1, 3 and 6 are all non-zero
    QString model;
    QString firmwareRevision;
    QString serialNumber;
    int rotationRate = -1;
};
AtaIdentityTexts DecodeIdentifyBlock(const quint8* block);

// Identity texts the operating system keeps for a disk.
struct StorageDescriptor {
    QString vendor;
    QString product;
    QString revision;
    QByteArray serial;       // raw bytes; empty when the system has none
};

// Step 1: model, firmware revision and serial number 1 from the descriptor.
void ApplyStorageDescriptor(const StorageDescriptor& descriptor, PlatformDeviceInfo* info);
// Step 2: IDENTIFY through the pass-through functions, then the rotation rate;
// rotational is the system's seek-penalty answer (1 yes, 0 no, -1 unknown).
void ApplyAtaIdentity(CPlatformFile* device, int rotational, PlatformDeviceInfo* info);
// Step 3 for physical drives: texts still empty are filled from the descriptor,
// serial number 3 comes from the INQUIRY unit serial number page.
void ApplyUnitSerial(CPlatformFile* device, const StorageDescriptor& descriptor, PlatformDeviceInfo* info);
// Step 4: serial numbers 1 and 3 that equal the ATA serial with swapped byte
// pairs are replaced by the ATA serial.
void CrossCheckSerials(PlatformDeviceInfo* info);
