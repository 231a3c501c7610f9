#pragma once

#include "KernelEnums.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class CProcess;

// The one interface through which every piece of storage is addressed: devices,
// partitions, volumes, entries and RAID assemblies.
//
// Transfer contract for devices, partitions and volumes: *error is set to 0 first;
// a start at or past GetTotalSectors fails with error 0; a range past the end is
// clipped, the missing part of a read buffer zero-filled, and the call answers
// false with error 0.
class cStorage {
public:
    virtual ~cStorage() {}

    virtual cStorage* GetStorage() = 0;
    virtual bool IsReady() = 0;
    virtual bool HasFatalError() = 0;
    virtual bool IsWritable() = 0;
    virtual cStorage* GetParent() = 0;
    virtual int GetChildCount() = 0;
    virtual cStorage* GetChild(int index) = 0;
    virtual void* UserBuffer(quint32 size) = 0;
    virtual void* UserData(void* data) = 0;
    virtual StorageLevel GetKind() = 0;
    virtual cStorage* GetDevice() = 0;
    virtual QString GetDisplayName() = 0;
    virtual quint64 GetTotalSize() = 0;
    virtual quint32 GetSectorSize() = 0;
    virtual quint32 GetPhysicalSectorSize() = 0;
    virtual quint64 GetFirstSector() = 0;
    virtual quint64 GetTotalSectors() = 0;
    virtual bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) = 0;
    virtual bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) = 0;
    virtual bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) = 0;
    virtual bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) = 0;
    virtual bool Flush(int* error) = 0;
    virtual bool Close(bool withChildren) = 0;
    virtual QByteArray QueryLayout(const QByteArray& request) = 0;
    virtual bool IsInUse(QVector<CProcess*>* users) = 0;
};

// Value of the all-ones pointer that makes UserData only read.
inline void* UserDataReadOnly() { return reinterpret_cast<void*>(~quintptr(0)); }
