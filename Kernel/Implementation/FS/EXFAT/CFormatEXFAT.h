#pragma once

// Lays out an empty exFAT volume: both boot regions, one FAT, and a heap that
// starts with the allocation bitmap, the up-case table and a one-cluster root
// folder holding the label, bitmap and up-case records.

#include "FS/CFormatXXX.h"

#include <QByteArray>

class CFormatEXFAT : public CFormatXXX {
public:
    // The label keeps its first 11 characters, without blanks at either end.
    CFormatEXFAT(CPartition* partition, quint8 clusterShift, const QString& label, bool quick, quint64 hiddenSectors);
    ~CFormatEXFAT() override;

    quint64 Prepare(int* unit) override;
    void GetNextBlock(quint64 position, quint64* sector, unsigned* count, void** buffer) override;
    void Finish() override;

    // The compressed up-case table written into every new volume, and its
    // checksum as the root folder's record carries it.
    static QByteArray UpcaseTable();
    static quint32 TableChecksum(const char* data, int length);

private:
    // The bytes of the metadata sector `sector`.
    void FillMetadataSector(quint64 sector, char* to);

    quint32 m_sectorSize = 0;
    quint64 m_totalSectors = 0;
    quint32 m_bitmapClusters = 0;
    quint32 m_upcaseClusters = 0;
    quint32 m_fatOffset = 0;
    quint32 m_heapOffset = 0;
    quint32 m_clusterCount = 0;
    bool m_floppy = false;
    quint8 m_rootRecords[96] = {};
    quint64 m_metadataEnd = 0;
    // Sectors 0 to 11 as written, the checksum sector included; the backup
    // region repeats them.
    QByteArray m_bootRegion;
    char* m_buffer = nullptr;
    // The buffer holds zeros only, as the blocks past the metadata need.
    bool m_bufferZero = false;
};
