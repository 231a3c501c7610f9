#pragma once

// The one backing that carries a device's sectors, chosen from what the device
// holds: a virtual volume-manager device reads through its partitions, a RAID
// or image device through its handle, a disk through its platform handle and a
// volume that is a device through its one volume handle. Works only through
// the device's public accessors and keeps no state of its own.

#include "CStorageBase.h"

class CDevice;
class CPlatformFile;
class ZfsPool;

class DeviceBacking {
public:
    explicit DeviceBacking(CDevice& device) : m_device(device) {}

    // count sectors from sector, all inside the device.
    bool Transfer(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    // Whether these pieces go to the backing in one call (disks and image
    // files); the others read them one by one.
    bool TakesPiecesAtOnce(quint64 sector, const CStorageBase::SectorPiece* pieces, int count);
    bool ReadPieces(quint64 sector, const CStorageBase::SectorPiece* pieces, int count, int* error);
    bool MapToImageFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset, quint32* sectors);

private:
    bool PoolTransfer(const ZfsPool& pool, bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool ManagerTransfer(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool PlatformTransfer(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    // A volume of the device mounted with its own handle, and its sectors [first, end).
    struct MountedVolume {
        CPlatformFile* handle = nullptr;
        quint64 first = 0;
        quint64 end = 0;
    };
    bool GetMountedVolume(int index, MountedVolume* mounted);
    bool MountedWritesClaimed(quint64 sector, quint32 count);
    bool WriteAroundVolumes(quint64 sector, quint32 count, char* buffer, int* error);
    bool VolumeTransfer(bool read, quint64 sector, quint32 count, char* buffer, int* error);

    CDevice& m_device;
};
