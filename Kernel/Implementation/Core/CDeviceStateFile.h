#pragma once

// The device state file: what the volumes of one disk have learned about
// themselves (scan results and the like), kept so that a later run can load it
// instead of repeating the work. A block stream with a fixed 93-byte "FwSI"
// header; the scanner's state files share that header and are refused here.
//
// The device and its volumes are reached through two small interfaces so that
// the logic does not depend on how CDevice and CVolume are built.

#include "KernelEnums.h"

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

// The 93-byte header. Fields the scanner uses are kept so that its files can
// be recognised and refused.
struct DeviceStateHeader {
    static const int kSize = 93;

    quint32 headerSize = kSize;
    quint32 totalSize = 0;
    quint32 commentLength = 0;
    QByteArray kernelVersion; // up to 8 bytes, stored zero-terminated
    quint32 modelLength = 0;
    quint32 firmwareLength = 0;
    quint32 serialLength = 0;
    quint32 sectorSize = 0;
    quint64 totalSectors = 0;
    quint32 recordCountA = 0; // scan state: 16-byte records
    quint32 scanFlags = 0;
    quint32 recordCountB = 0; // scan state: 4-byte records
    quint8 scanFlag61 = 0;
    quint32 scanTime62 = 0;
    quint32 scanTime66 = 0;
    quint32 scanValue70 = 0;
    quint64 savedVolume = ~quint64(0); // first sector of the one saved volume; all ones: all volumes
    quint32 scanValue82 = 0;
    quint32 scanValue86 = 0;
    quint8 scanFlag90 = 0;
    quint8 scanFlag91 = 0;

    QByteArray Encode() const;
    // Reads the fields from up to kSize of the bytes; bytes past headerSize or
    // past the buffer count as zero. False when the magic is wrong.
    bool Decode(const char* bytes, size_t size);
    // The text lengths and scan records after the header, in 64 bits.
    quint64 ExpectedTotalSize() const;
    bool HasScanFields() const;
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
