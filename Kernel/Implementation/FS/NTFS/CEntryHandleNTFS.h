#pragma once

// The data handle of one NTFS attribute: the runs of its mapping pairs (which
// may come in pieces from several records), or its resident value; the
// attribute's data size (the part of the runs that holds data), its cluster
// count, flag word and compression unit.
//
// The base total size (GetSize) is the allocated size: the bytes the runs
// cover, or a resident value padded to a multiple of 8.

#include "Volumes/CEntryHandle.h"

#include <QByteArray>

#include <memory>

class CEntry;
class CProcess;
class CVolumeNTFS;

class CEntryHandleNTFS : public CEntryHandle {
public:
    // Flag word: the attribute's own flags plus this mark while a resident value is held.
    static constexpr quint16 ResidentFlag = 0x0010;

    // Runs count in units of 2^unitShift bytes of the volume.
    CEntryHandleNTFS(cStorage* volume, quint8 unitShift);
    // For an entry: the entry's volume, in clusters.
    explicit CEntryHandleNTFS(CEntry* entry);
    // A copy of the runs and sizes; a resident value is not copied.
    explicit CEntryHandleNTFS(CEntryHandleNTFS* other);
    ~CEntryHandleNTFS() override;

    void Clear() override;
    // Also drops the unit held for compressed reads.
    void DropCache() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    enum class PairsResult { Taken, Empty, Damaged };
    // Appends the runs of mapping pairs (limit bytes at most); *pairs gets the
    // number taken. A damaged list keeps the runs before the damage.
    PairsResult SetMappingPairs(const quint8* bytes, size_t limit, int* pairs);
    // A resident value; false when the handle already has runs.
    bool SetResidentData(quint32 length, const char* bytes);
    bool AddClusterRun(quint64 start, quint64 count, bool sparse);
    void AppendRuns(CEntryHandleNTFS* other);
    // Points the handle at the bytes on the volume that hold a resident value
    // of record (the attribute named like entry, or the unnamed one), past the
    // update sequence words: the value is read from disk, as it stands there.
    bool MapResidentValue(CVolumeNTFS* volume, qint64 record, quint32 type, CEntry* entry);
    // Total size from the cluster count, data size cut to it; true on a change.
    bool FitSizes();

    // Reads the attribute's bytes: a resident value from memory (zeros past its
    // end), else through the runs. False at or past a resident value's end.
    bool ReadStream(quint64 offset, quint32 length, char* buffer, int* error);
    // Reads a compressed attribute through its LZNT1 units, one unit held
    // decompressed; a handle whose units cannot be set up reads raw clusters.
    bool ReadCompressed(quint64 offset, quint32 length, char* buffer, int* error);
    // The unit table of a compressed read; false (raw reads) without runs or
    // for units above 64 KiB.
    bool PrepareCompression();
    // Unit number unit into the held buffer, decompressed when its tail is sparse.
    bool LoadCompressionUnit(qint64 unit, int* error);
    // Sectors of the stream, in the volume's sector size.
    bool ReadSectors(quint64 firstSector, quint32 count, char* buffer, int* error);
    // The volume sector of a sector of the stream; -1 in a sparse run or past the runs.
    qint64 TranslatePosition(quint64 sector);
    // The first run with a positive start; false when there are no runs at all.
    bool GetFirstCluster(qint64* start, qint64* length);
    // Number of the last set bit from first to last of a bitmap stream (first
    // when none is set), -1 on a read error.
    qint64 FindLastSetBit(qint64 first, qint64 last);
    // Overwrites with the pattern (one cluster) what lies behind the data in
    // the attribute's clusters: past the data size in plain attributes, past
    // the end marker of each compressed unit, past the data in a last unit
    // stored as is. scratch holds one cluster. False on a failure the job
    // answered with Abort, on runs that cannot be wiped, or without a volume.
    bool WipeSlack(CProcess* job, char* scratch, const char* pattern, bool* ignoreReads, bool* ignoreWrites);

    qint64 GetAttributeDataSize() const { return m_dataSize; }
    void SetAttributeDataSize(qint64 bytes) { m_dataSize = bytes; }
    // Bytes at and past the initialised size were never written and read as
    // zeros, whatever the clusters hold; -1 when not known.
    qint64 GetInitializedSize() const { return m_initializedSize; }
    void SetInitializedSize(qint64 bytes) { m_initializedSize = bytes; }
    qint64 GetClusterCount() const { return m_clusterCount; }
    quint16 GetFlags() const { return m_flags; }
    void SetFlags(quint16 flags) { m_flags = flags; }
    quint8 GetCompressionUnit() const { return m_compressionUnit; }
    void SetCompressionUnit(quint8 unit) { m_compressionUnit = unit; }
    bool IsResident() const { return (m_flags & ResidentFlag) != 0; }
    // The resident value held in memory (padded); empty when none.
    const QByteArray& GetResidentValue() const { return m_resident; }

private:
    struct CompressionContext;

    quint32 VolumeSectorSize();
    void ZeroUninitialized(quint64 offset, quint32 length, char* buffer) const;
    bool WipePlainSlack(CVolumeNTFS* volume, CProcess* job, char* scratch, const char* pattern, bool* ignoreReads,
                        bool* ignoreWrites);
    bool WipeCompressedSlack(CVolumeNTFS* volume, CProcess* job, char* scratch, const char* pattern,
                             bool* ignoreReads, bool* ignoreWrites);

    qint64 m_dataSize = 0;
    qint64 m_clusterCount = 0;
    QByteArray m_resident;
    quint16 m_flags = 0;
    quint8 m_compressionUnit = 0;
    qint64 m_initializedSize = -1;
    std::unique_ptr<CompressionContext> m_context;
};
