#pragma once

// The FAT formatters: an empty FAT12/16 (CFormatFAT) or FAT32 (CFormatFAT32)
// file system laid out as reserved area, two FATs and the root folder, handed
// to the format job from sector 0 upwards.

#include "FS/CFormatXXX.h"

#include <QByteArray>
#include <QDateTime>
#include <QVector>

class CFormatFAT : public CFormatXXX {
public:
    CFormatFAT(CPartition* partition, quint8 clusterShift, const QString& label, bool quick, quint64 hiddenSectors);
    ~CFormatFAT() override;

    quint64 Prepare(int* unit) override;
    void GetNextBlock(quint64 position, quint64* sector, unsigned* count, void** buffer) override;
    void Finish() override;

    // What Prepare laid out, for callers that report it.
    quint64 GetClusterCount() const { return m_clusters; }
    quint32 GetFatSectors() const { return m_fatSectors; }

    // Sectors of one FAT and the cluster count that readers derive from the
    // volume's size, so that the FAT always has an entry for every cluster.
    // False when no FAT size keeps the count within minClusters..maxClusters.
    static bool FitFat(quint64 totalSectors, quint64 overheadSectors, quint32 sectorsPerCluster, quint32 bits,
                       quint32 bytesPerSector, quint64 minClusters, quint64 maxClusters, quint32 maxFatSectors,
                       quint32* fatSectors, quint64* clusters);

protected:
    CFormatFAT(CPartition* partition, quint8 clusterShift, const QString& label, bool quick, quint64 hiddenSectors,
               bool fat32);

private:
    struct Region {
        quint64 from = 0;
        // The region's first sector; empty: zeros.
        QByteArray first;
    };

    bool BuildLayout(const QDateTime& time);
    QByteArray LabelEntry(const QDateTime& time) const;
    QByteArray FirstFatSector() const;

    const bool m_fat32;
    quint32 m_bytesPerSector = 512;
    quint32 m_fatSectors = 0;
    quint64 m_clusters = 0;
    QVector<Region> m_regions;
    quint64 m_end = 0;
    int m_current = 0;
    char* m_buffer = nullptr;
    quint32 m_bufferSectors = 0;
};

class CFormatFAT32 : public CFormatFAT {
public:
    CFormatFAT32(CPartition* partition, quint8 clusterShift, const QString& label, bool quick,
                 quint64 hiddenSectors);
};
