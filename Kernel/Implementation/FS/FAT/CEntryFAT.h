#pragma once

// A file, folder or metadata object of a FAT volume. A folder reads its records
// once, on first demand; an entry follows its FAT chain once for its runs.
//
// A deleted entry's clusters are taken from free clusters only: a deleted file
// runs on through contiguous free clusters from its first one and stops at an
// allocated cluster, whose place (and the rest) then reads as zeros. Another
// file's data is never returned as a deleted file's contents.

#include "FS/FatFamily/CEntryFatFamily.h"

#include <QByteArray>

class CVolumeFAT;

class CEntryFAT : public CEntryFatFamily {
public:
    // State flags beside the family's (word 0 of the times record).
    enum FatState : quint32 { StateClusterLoop = 0x10, StateClusterInUse = 0x20, StateBadFolderHeader = 0x80 };

    // firstCluster: the first cluster; the first sector for a Not Clustered
    // entry; the byte position of the record for the label entry "$Volume".
    CEntryFAT(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint32 firstCluster, quint32 size,
              quint32 attributes, quint32 stateFlags, bool buildRunsNow);
    ~CEntryFAT() override;

    CEntry* FindClusterOwner() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    bool ReadChildren() override;

    // A lost folder made of clusters of records whose first cluster, with
    // its dot records, is gone: its records start at its beginning.
    bool IsHeadless() const { return m_headless; }
    void SetHeadless(bool headless) { m_headless = headless; }

protected:
    bool DataClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override
    {
        return WalkChain(starts, counts);
    }
    // Past the first record at or after `from` that is not a long-name piece.
    qint64 RecordsEnd(quint64 from) override;
    quint32 RecordKind() const override { return 1; }
    bool HasNoData() override { return !(GetAttributes() & AttrDirectory); }

private:
    friend class FatFolderReader;

    CVolumeFAT* FatVolume();
    bool IsAncestorCluster(quint32 cluster);
    bool WalkChain(QVector<quint64>* starts, QVector<quint64>* counts);

    CEntry* m_clusterOwner = nullptr;
    bool m_headless = false;
};
