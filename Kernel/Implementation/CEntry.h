#pragma once

// A file or folder of a volume. The file-system families read the child list on
// first use; until then an entry holds none.

#include "cStorage.h"

#include <QString>
#include <QVector>

class CVolume;

class CEntry : public cStorage {
public:
    CEntry(CVolume* volume, CEntry* parent, const QString& name);
    ~CEntry() override;

    CVolume* GetVolume() const { return m_volume; }
    CEntry* GetParentEntry() const { return m_parent; }
    // Whether the child list has been read; searches do not descend into unread folders.
    bool IsChildListRead() const { return m_childrenRead; }
    CEntry* AddChild(const QString& name);

    cStorage* GetStorage() override { return this; }
    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return false; }
    cStorage* GetParent() override;
    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    void* UserBuffer(quint32 size) override;
    void* UserData(void* data) override;
    StorageLevel GetKind() override { return StorageLevelEntry; }
    cStorage* GetDevice() override;
    QString GetDisplayName() override { return m_name; }
    quint64 GetTotalSize() override { return m_size; }
    quint32 GetSectorSize() override;
    quint32 GetPhysicalSectorSize() override { return GetSectorSize(); }
    quint64 GetFirstSector() override { return ~quint64(0); }
    quint64 GetTotalSectors() override;
    bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override;
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool Flush(int* error) override { *error = 1; return false; }
    bool Close(bool) override { return false; }
    QByteArray QueryLayout(const QByteArray&) override { return QByteArray(); }
    bool IsInUse(QVector<CProcess*>* users) override;

protected:
    // Families fill the child list here on first use.
    virtual void ReadChildren() {}

    CVolume* m_volume;
    CEntry* m_parent;
    QString m_name;
    quint64 m_size = 0;
    QVector<CEntry*> m_children;
    bool m_childrenRead = false;
    void* m_userBuffer = nullptr;
    void* m_userData = nullptr;
};
