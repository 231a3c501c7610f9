#pragma once

// A kernel storage that only has a level and a name, for tests of code that
// names or sorts storages without reading them.

#include "Kernel/cStorage.h"

namespace TestUtil {

class NamedStorage : public cStorage {
public:
    NamedStorage(StorageLevel level, const QString& name) : m_level(level), m_name(name) {}
    cStorage* GetStorage() override { return this; }
    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return false; }
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return 0; }
    cStorage* GetChild(int) override { return nullptr; }
    void* UserBuffer(quint32) override { return nullptr; }
    void* UserData(void*) override { return nullptr; }
    StorageLevel GetKind() override { return m_level; }
    cStorage* GetDevice() override { return nullptr; }
    QString GetDisplayName() override { return m_name; }
    quint64 GetTotalSize() override { return 0; }
    // Sector sizes stay non-zero although the totals are 0, so a caller may divide by them.
    quint32 GetSectorSize() override { return 512; }
    quint32 GetPhysicalSectorSize() override { return 512; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return 0; }
    // The four transfer calls fail without touching the buffer or the int behind the last pointer;
    // a caller must not read either afterwards.
    bool ReadBytes(quint64, quint32, char*, int*) override { return false; }
    bool ReadSectors(quint64, quint32, char*, int*) override { return false; }
    bool WriteBytes(quint64, quint32, const char*, int*) override { return false; }
    bool WriteSectors(quint64, quint32, const char*, int*) override { return false; }
    // Flush and Close report success, as there is nothing to write back or release.
    bool Flush(int*) override { return true; }
    bool Close(bool) override { return true; }
    QByteArray QueryLayout(const QByteArray&) override { return QByteArray(); }
    // The list is left as the caller passed it.
    bool IsInUse(QVector<CProcess*>*) override { return false; }

private:
    StorageLevel m_level;
    QString m_name;
};

}
