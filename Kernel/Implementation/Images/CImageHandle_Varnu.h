#pragma once

// The kernel's own compressed disk image: a 128-byte header, UTF-16 strings,
// zlib blocks in groups of E = block bytes / 8 with one compressed index record
// per group, and a trailer (top table of index records, check word, end magic).
// Little-endian throughout. The handle reads only.

#include "CImageHandle.h"
#include "Structures/VarnuImage.h"

#include <QMutex>

#include <memory>

namespace Varnu {
// Inflates an index record into index (room for blockBytes): true when it holds
// exactly the expected block offsets under the record's checksum. A short one
// would leave offsets of another group in place.
bool InflateIndexRecord(const char* compressed, const VarnuRecordHead& head, quint64 expected, quint32 blockBytes,
                        quint64* index);
}

class CImageHandle_Varnu : public CImageHandle {
public:
    CImageHandle_Varnu(cKernelRoot* root, const QStringList& files, cStorage* holder, int* mediaCode = nullptr,
                       quint8* sectorShift = nullptr, QString* description = nullptr);

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindOwnImage; }

    QString GetString(int index) const;

private:
    bool Open(int* mediaCode);
    bool ReadBlockPart(quint64 block, quint32 firstInBlock, quint32 count, char* buffer);
    bool LoadIndexRecord(quint64 record);
    bool LoadBlock(quint64 block);

    QString m_texts[4];
    QVector<quint64> m_topTable;
    std::unique_ptr<quint64[]> m_index;      // E + 1 entries
    std::unique_ptr<char[]> m_compressed;    // 2 x block bytes
    std::unique_ptr<char[]> m_block;         // block bytes
    quint32 m_blockBytes = 0;
    quint32 m_sectorsPerBlock = 0;
    quint64 m_perRecord = 0;                 // E
    quint64 m_blockCount = 0;
    qint64 m_cachedRecord = -1;
    qint64 m_cachedBlock = -1;
    QMutex m_cacheLock;   // transfers may come from several threads (RAID over images)
};
