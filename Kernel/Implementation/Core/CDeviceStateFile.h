#pragma once

// The device state file: what the volumes of one disk have learned about
// themselves (scan results and the like), kept so that a later run can load it
// instead of repeating the work. A block stream with a fixed 93-byte "FwSI"
// header; the scanner's state files share that header and are refused here.
//
// The device and its volumes are reached through two small interfaces so that
// the logic does not depend on how CDevice and CVolume are built.

#include "KernelEnums.h"
#include "Structures/DeviceStateHeader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class CBlockStream;
class CPlatformFile;

// A volume as the state file sees it.
class IStateFileVolume {
public:
    virtual ~IStateFileVolume() {}
    virtual quint64 GetFirstSector() = 0;
    virtual FileSystemKind GetFileSystemType() = 0;
    virtual bool SaveToStream(CBlockStream* stream) = 0;
    // headerSize (90, 92 or 93) tells the older layouts apart.
    virtual bool LoadFromStream(CBlockStream* stream, int headerSize) = 0;
};

// A device as the state file sees it.
class IStateFileDevice {
public:
    virtual ~IStateFileDevice() {}
    virtual QString GetModelText() = 0;    // GetBiosName
    virtual QString GetFirmwareText() = 0; // GetBiosVersion
    virtual QString GetSerialText() = 0;   // GetSerialNumberFrom(0)
    virtual quint32 GetSectorSize() = 0;
    virtual quint64 GetTotalSectors() = 0;
    virtual int GetVolumeCount() = 0;
    virtual IStateFileVolume* GetVolume(int index) = 0;
    virtual bool FileExists(const QString& path) = 0;
    // A new File-kind platform file for path; the caller deletes it.
    virtual CPlatformFile* NewFile(const QString& path) = 0;
};

class CDeviceStateFile {
public:
    explicit CDeviceStateFile(IStateFileDevice* device) : m_device(device) {}

    // Writes the state of every volume, or only of onlyVolume.
    bool Save(const QString& path, bool overwrite, const QString& comment, IStateFileVolume* onlyVolume,
              const QByteArray& clientData, int* error);
    // Loads the file into the device's volumes, or only into onlyVolume.
    bool Load(const QString& path, IStateFileVolume* onlyVolume, QByteArray* clientData, int* error);

private:
    bool WriteContent(CBlockStream* stream, const QString& comment, IStateFileVolume* onlyVolume,
                      const QByteArray& clientData);
    bool ReadContent(CBlockStream* stream, const DeviceStateHeader& header, quint64 maxStreamBytes,
                     IStateFileVolume* onlyVolume, QByteArray* clientData, int* reason);

    IStateFileDevice* m_device;
};
