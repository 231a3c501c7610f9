#pragma once

#include "CSectorCache.h"
#include "cStorage.h"

class cKernelRoot;

// What devices, partitions and volumes share: the scratch buffer, the user data
// pointer, the one-sector byte cache and the sector transfer contract over the
// object's own backing (TransferSectors).
class CStorageBase : public cStorage {
public:
    explicit CStorageBase(cKernelRoot* root);
    ~CStorageBase() override;

    cKernelRoot* GetRoot() const { return m_root; }

    cStorage* GetStorage() override { return this; }
    void* UserBuffer(quint32 size) override;
    void* UserData(void* data) override;
    bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    QByteArray QueryLayout(const QByteArray& request) override;
    bool IsInUse(QVector<CProcess*>* users) override;

    // The object's backing transfer of an already clipped range.
    virtual bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) = 0;

protected:
    CSectorCache* Cache() { return &m_cache; }

    cKernelRoot* m_root;
    void* m_userBuffer = nullptr;
    void* m_userData = nullptr;
    CSectorCache m_cache{this};
};
