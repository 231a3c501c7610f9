#pragma once

// The UDF volume, read only. Mount finds an anchor (sector 256, the last sector,
// the last sector - 256), walks the volume descriptor sequence (the reserve copy
// where a main descriptor is damaged) for the partition and logical volume
// descriptors, reads the file set descriptor and makes the root folder "$Root".
// One partition: logical block numbers count from the start of the first
// partition descriptor, and a logical block is one sector of the volume: where no
// anchor lies at the device's sector size, the volume looks for one in blocks of
// 2048, 512 and 4096 bytes and reads in the blocks where it finds one.

#include "Volumes/CVolumeXXX.h"

class CEntryUDF;

class CVolumeUDF : public CVolumeXXX {
public:
    // Bytes of folder data read at once; a folder claiming more is refused.
    static constexpr quint64 MaxFolderBytes = quint64(256) << 20;
    // Sectors of a descriptor sequence walked at most.
    static constexpr quint32 MaxSequenceSectors = 4096;

    CVolumeUDF(CPartition* partition, const PlatformVolumeInfo& info);
    ~CVolumeUDF() override;

    quint64 GetMaxFileSize() override { return 0xFFFFFFFFull; }
    bool IsClusterFree(quint64 cluster) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool Mount() override;

    quint16 GetDescriptorVersion() const { return m_descriptorVersion; }
    quint32 GetPartitionStart() const { return m_partitionStart; }
    quint32 GetPartitionLength() const { return m_partitionLength; }
    quint32 GetFileSetLocation() const { return m_fileSetLocation; }

    void Report(const QString& text);

private:
    bool ReadSector(quint64 sector, QByteArray* buffer);
    // The volume's sector size becomes 2^shift over the same bytes.
    void SetBlockShift(quint8 shift, quint64 bytes);
    bool FindAnchor(QByteArray* buffer);
    void UseDescriptor(const QByteArray& bytes, quint64 sector, bool* partitionSeen, bool* terminated);

    quint16 m_descriptorVersion = 0;
    quint32 m_partitionStart = 0;
    quint32 m_partitionLength = 0;
    quint32 m_fileSetLocation = 0;
};
