#pragma once

// An entry of an NTFS volume the raw scan rebuilt. Besides what every NTFS
// entry knows it remembers where its record was found (a volume sector, for
// records that lie outside the mounted MFT and are read there), the record's
// sequence number and the raw scan's record it came from. Its children come
// from the deleted-file scan; only the folders of the mounted MFT read their
// indexes, so the rebuilt volume can be browsed before it is scanned.

#include "CEntryNTFS.h"

class CScanVolumeNTFS;

class CScanEntryNTFS : public CEntryNTFS {
public:
    static constexpr quint16 StateMarker = 0x9F01;

    CScanEntryNTFS(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name, int nameLength,
                   quint64 size, quint32 attributes);
    ~CScanEntryNTFS() override;

    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    unsigned GetFolderCount() override;
    CEntryHandle* GetHandle() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    bool ReadChildren() override;
    CEntryNTFS* CreateChildEntry(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name,
                                 int nameLength, quint64 size, quint32 attributes) override;
    bool ReadEntryRecord(NtfsRecordReader* reader, bool strict, unsigned* error) override;
    void MergeDuplicateChildren() override;

    // Volume-relative sector where the record was read, -1 none.
    qint64 GetRecordSector() const { return m_recordSector; }
    bool IsReadAtSector() const { return m_readAtSector; }
    // Where the record was read; the sector is kept as the record position too,
    // so that it is saved with the entry. A record not read at its sector is
    // still read there when the MFT as mounted does not reach it.
    void SetFoundAt(qint64 sector, bool readAtSector);
    quint16 GetSequence() const { return m_sequence; }
    void SetSequence(quint16 sequence) { m_sequence = sequence; }
    // Index in the volume's list of the raw scan's records, -1 none.
    qint32 GetFoundIndex() const { return m_foundIndex; }
    void SetFoundIndex(qint32 index) { m_foundIndex = index; }

private:
    CScanVolumeNTFS* ScanVolume();
    bool ThroughMft();
    // The record read at its sector, or through the MFT (all pieces).
    bool ReadAtSector(NtfsRecordReader* reader, bool firstPiecesOnly, unsigned* error);
    CEntryHandle* LoadFoundHandle();

    qint64 m_recordSector = -1;
    bool m_readAtSector = false;
    quint16 m_sequence = 0;
    qint32 m_foundIndex = -1;
};
