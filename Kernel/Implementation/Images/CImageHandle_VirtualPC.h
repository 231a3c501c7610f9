#pragma once

// VHD images, fixed and dynamic (not differencing), read and written in place.
// A dynamic image grows by whole block records (bitmap sector + 2 MiB); before
// its last file would pass 4 GiB it continues in "<name>.vNN". Big-endian.

#include "CImageHandle.h"

#include <memory>

namespace Vhd {
constexpr int kFooterSize = 512;
constexpr int kHeaderSize = 1024;
constexpr quint32 kBlockBytes = 0x200000;
constexpr quint32 kRecordBytes = kBlockBytes + 512;
constexpr quint32 kUnallocated = 0xFFFFFFFF;
constexpr quint64 kFileLimit = 0xFFFFFE01ull;

// One's complement of the byte sum with the 4 bytes at checksumAt counted as zero.
quint32 Checksum(const char* bytes, int length, int checksumAt);
}

class CImageHandle_VirtualPC : public CImageHandle {
public:
    CImageHandle_VirtualPC(cKernelRoot* root, const QStringList& files, cStorage* holder);

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindVirtualPC; }

    bool IsDynamic() const { return m_blockShift != 255; }

private:
    bool Open();
    bool OpenDynamic(quint64 diskBytes);
    bool TransferInBlock(bool read, quint64 sector, quint32 count, char* buffer, int* error);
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
};
