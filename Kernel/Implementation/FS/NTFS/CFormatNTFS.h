#pragma once

// Builds an empty NTFS 3.1 volume in memory and hands it to the format job
// region by region; sector 0 goes last, so a format cut short leaves no valid
// boot sector behind.

#include "FS/CFormatXXX.h"

#include <QByteArray>
#include <QVector>

#include <vector>

class CFormatNTFS : public CFormatXXX {
public:
    enum Region {
        RegionBoot,
        RegionMftMirr,
        RegionUpCase,
        RegionAttrDef,
        RegionRootSecurity,
        RegionSds,
        RegionRootIndex,
        RegionGapBeforeLog,
        RegionLogFile,
        RegionBitmap,
        RegionGapBeforeMftBitmap,
        RegionMftBitmap,
        RegionMft,
        RegionFreeSpace,
        RegionSpareBoot,
        RegionMainBoot,
        RegionCount
    };

    // Where a system file lies, in clusters, and its sizes in bytes.
    struct FileRun {
        quint64 firstCluster = 0;
        quint64 clusters = 0;
        quint64 allocated = 0;
        quint64 dataSize = 0;
        bool sparse = false;
    };

    struct RegionSpan {
        quint64 firstSector = 0;
        quint64 sectors = 0;
    };

    static constexpr unsigned WorkBufferBytes = 4u << 20;
    static constexpr unsigned MftBytes = 4u << 20;
    static constexpr unsigned IndexBlockBytes = 4096;
    static constexpr unsigned SdsBytes = 0x40240;
    static constexpr unsigned SecurityTableBytes = 576;
    static constexpr unsigned RootSecurityBytes = 4144;
    static constexpr unsigned AttrDefBytes = 2560;
    static constexpr unsigned UpCaseBytes = 131072;

    CFormatNTFS(CPartition* partition, quint8 clusterShift, const QString& label, bool quick, quint64 hiddenSectors);
    ~CFormatNTFS() override;

    quint64 Prepare(int* unit) override;
    void GetNextBlock(quint64 position, quint64* sector, unsigned* count, void** buffer) override;
    void Finish() override;

    // What Prepare decided; for tests and the job's reports.
    const RegionSpan& GetRegion(int index) const { return m_regions[index]; }
    quint64 GetMftCluster() const { return m_mft.firstCluster; }
    quint64 GetMftMirrCluster() const { return m_mftMirr.firstCluster; }
    quint32 GetRecordSize() const { return m_recordSize; }
    quint64 GetClusterCount() const { return m_clusters; }
    const std::vector<quint8>& GetMftArea() const { return m_mftArea; }

    // The NTFS up-case table (65536 16-bit entries, little-endian).
    static QByteArray BuildUpCaseTable();
    // The hash NTFS keeps of a security descriptor.
    static quint32 SecurityHash(const quint8* bytes, size_t length);
    // The 576-byte table of the five descriptors $Secure starts with.
    static QByteArray BuildSecurityTable();
    static QByteArray BuildRootSecurity();
    static QByteArray BuildAttrDef();
    // 64-bit serial of a volume formatted at t (seconds since 1970).
    static quint64 SerialFromTime(quint32 t);

private:
    bool PlaceRegions();
    void BuildBitmapRuns();
    bool BuildRecords(quint64 ntfsTime);
    QByteArray BuildRootIndexBlock() const;
    void FillRegion(int region, quint64 sectorOffset, quint64 sectors, quint8* out);
    void FillBitmap(quint64 byteOffset, quint64 bytes, quint8* out) const;
    quint64 BytesToClusters(quint64 bytes) const { return (bytes + m_clusterBytes - 1) >> m_clusterBytesShift; }

    quint8 m_sectorShift = 9;
    quint8 m_physicalShift = 9;
    quint8 m_clusterBytesShift = 12;
    quint32 m_sectorSize = 512;
    quint64 m_clusterBytes = 4096;
    quint32 m_recordSize = 1024;
    quint32 m_recordCount = 0;
    quint64 m_lastSector = 0;
    quint64 m_clusters = 0;

    FileRun m_boot, m_mftMirr, m_upCase, m_attrDef, m_rootSecurity, m_sds, m_rootIndex;
    FileRun m_logFile, m_bitmap, m_mftBitmap, m_mft, m_badClus;

    RegionSpan m_regions[RegionCount];
    quint64 m_handed[RegionCount] = {};
    int m_state = 0;
    quint64 m_total = 0;

    struct BitmapRun {
        quint64 firstCluster = 0;
        quint64 clusters = 0;
        bool free = false;
    };
    QVector<BitmapRun> m_bitmapRuns;

    std::vector<quint8> m_mftArea;
    QByteArray m_upCaseTable;
    QByteArray m_attrDefTable;
    QByteArray m_rootSecurityBytes;
    QByteArray m_securityTable;
    QByteArray m_rootIndexBlock;
    // The $FILE_NAME contents of the system records, by record number.
    QVector<QByteArray> m_fileNames;
    QByteArray m_volumeBoot;
    std::vector<quint8> m_work;
};
