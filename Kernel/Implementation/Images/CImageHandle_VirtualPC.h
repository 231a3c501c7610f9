#pragma once

// VHD images, fixed and dynamic (not differencing), read and written in place.
// A dynamic image grows by whole block records (bitmap sector + 2 MiB); before
// its last file would pass 4 GiB it continues in "<name>.vNN". Big-endian.

#include "CImageHandle.h"
#include "Structures/VhdFooter.h"

#include <QMutex>

#include <memory>

class CImageHandle_VirtualPC : public CImageHandle {
public:
    CImageHandle_VirtualPC(cKernelRoot* root, const QStringList& files, cStorage* holder);

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindVirtualPC; }

    bool MapToFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset, quint32* sectors) override;
    bool IsDynamic() const { return m_blockShift != 255; }

private:
    bool Open();
    bool OpenDynamic(const VhdFooter& footer);
    bool TransferInBlock(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadInBlockDirect(quint32 block, quint32 first, quint32 count, char* buffer, int* error);
    bool LoadBitmap(quint32 block, int* error);
    bool AllocateBlock(quint32 block, int* error);
    bool ContinueInNewFile(int* error);
    bool GrowLastFile(int* error);

    QByteArray m_footer;
    QVector<quint32> m_table;
    quint64 m_tableOffset = 0;
    quint32 m_tableEntries = 0;
    quint8 m_blockShift = 255;
    quint64 m_endOfData = 0;
    std::unique_ptr<char[]> m_record;
    qint64 m_cachedBlock = -1;
    // The sector bitmap of the block that large reads went to last.
    char m_bitmap[512];
    qint64 m_bitmapBlock = -1;
    QMutex m_cacheLock;   // transfers may come from several threads (RAID over images)
};
