#pragma once

// A file, folder or metadata object of an exFAT volume. A folder reads its
// entry sets once, on first demand; an entry turns its FAT chain (or its
// contiguous clusters) into runs once. Bytes past the valid data length read
// as zeros: the clusters there hold whatever was on the disk before.

#include "FS/FatFamily/CEntryFatFamily.h"

class CVolumeEXFAT;

class CEntryEXFAT : public CEntryFatFamily {
public:
    // State flag beside the family's (word 0 of the times record).
    enum ExfatState : quint32 { StateBadSet = 0x100 };

    // firstValue: the first cluster; the first sector for a Not Clustered
    // entry; the byte position of the characters for the label entry.
    CEntryEXFAT(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint32 firstValue, quint64 size,
                quint64 validDataLength, bool usesFatChain, quint32 attributes, quint32 stateFlags,
                bool buildRunsNow);
    ~CEntryEXFAT() override;

    bool ReadData(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    bool ReadChildren() override;

    quint64 GetValidDataLength() const { return m_validDataLength; }
    bool UsesFatChain() const { return m_usesFatChain; }

protected:
    // Contiguous data without a chain, or the chain.
    bool DataClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    // The end of the entry set that starts at `from`.
    qint64 RecordsEnd(quint64 from) override;
    quint32 RecordKind() const override { return 2; }
    // The root folder's size comes from its chain.
    bool HasNoData() override;

private:
    friend class ExfatFolderReader;

    CVolumeEXFAT* ExfatVolume();
    bool WalkChain(QVector<quint64>* starts, QVector<quint64>* counts);
    bool LoopsToAncestor();

    quint64 m_validDataLength;
    bool m_usesFatChain;
};
