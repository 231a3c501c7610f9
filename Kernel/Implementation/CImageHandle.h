#pragma once

// Base of the disk image readers and writers. The device keeps and deletes its handle.

#include "KernelEnums.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

class CRoot;
class CPlatformFile;
class cStorage;

class CImageHandle {
public:
    explicit CImageHandle(CRoot* root) : m_root(root) {}
    virtual ~CImageHandle();

    // Sector transfer relative to the image start; the device clips the count.
    virtual bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) = 0;
    virtual bool IsWritable() = 0;
    virtual QByteArray QueryLayout(const QByteArray& request) { Q_UNUSED(request); return QByteArray(); }
    virtual StorageKind GetStorageKind() const = 0;

    quint64 GetTotalSectors() const { return m_totalSectors; }
    quint32 GetSectorSize() const { return 1u << m_sectorShift; }
    QStringList GetFilePaths() const;
    const QVector<CPlatformFile*>& GetFiles() const { return m_files; }

protected:
    CRoot* m_root;
    QVector<CPlatformFile*> m_files;
    quint64 m_totalSectors = 0;
    quint8 m_sectorShift = 9;
};

// Plain raw image: the listed files laid end to end.
class CImageHandle_Raw : public CImageHandle {
public:
    CImageHandle_Raw(CRoot* root, quint8 sectorShift, const QStringList& files, cStorage* holder);

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    bool IsWritable() override;
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }

private:
    QVector<quint64> m_fileBytes;
};
