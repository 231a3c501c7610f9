#pragma once

// A file, folder or named stream of an NTFS volume. Its id is its MFT record
// number (negative for virtual folders); the volume fills it from its record.
// A folder reads its children from its $I30 index on first use, a file its
// named $DATA streams (entries that keep the file's record number).

#include "CEntry.h"

class CEntryHandleNTFS;
class CVolumeNTFS;
class NtfsRecordReader;

class CEntryNTFS : public CEntry {
public:
    // name: UTF-16 units (not terminated) or null.
    CEntryNTFS(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name, int nameLength, quint64 size,
               quint32 attributes);
    ~CEntryNTFS() override;

    // A new entry of this class below parent (the raw-scan entry answers with its own).
    virtual CEntryNTFS* CreateChildEntry(CVolumeNTFS* volume, CEntry* parent, qint64 record, const ushort* name,
                                         int nameLength, quint64 size, quint32 attributes);

    // Deletes the cached data handle.
    virtual void ReleaseHandle();
    // This entry's base record into the reader; false for ids above 0x77FFFFFF.
    virtual bool ReadEntryRecord(NtfsRecordReader* reader, bool strict, unsigned* error);
    // Removes the redundant empty folders the journal passes leave below this entry.
    virtual void MergeDuplicateChildren();

    QByteArray QueryLayout(const QByteArray& request) override;
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* CreateHandle() override;
    // The handle of the entry's data, loaded from its record on first use.
    CEntryHandle* GetHandle() override;
    bool ReadData(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool ReadChildren() override;
    int Compare(CEntry* other) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // Recursive counts below this entry; the result is the bytes of the
    // counted entries. A file's children are its named streams.
    quint64 CountEntries(bool deleted, bool notPublic, quint64* folders, quint64* files, quint64* streams) override;
    // The first child with all required and none of the excluded attribute
    // bits and exactly this name.
    CEntry* FindChildByName(const QString& name, quint32 required, quint32 excluded);

    qint64 GetRecordNumber() { return qint64(GetId()); }
    quint64 GetParentReference() const { return m_parentReference; }
    void SetParentReference(quint64 reference) { m_parentReference = reference; }
    qint64 GetFirstCluster() const { return m_firstCluster; }
    void SetFirstCluster(qint64 cluster) { m_firstCluster = cluster; }
    qint64 GetRecordPosition() const { return m_recordPosition; }
    void SetRecordPosition(qint64 position) { m_recordPosition = position; }
    // 0 until the folder's index is read.
    quint16 GetSequenceNumber() const { return m_sequence; }

private:
    CVolumeNTFS* NtfsVolume();
    bool ReadRootNode(const QByteArray& root, quint32 indexRecordSize, CEntryHandleNTFS* allocation);
    bool ReadStreamChildren();
    CEntryHandle* LoadHandle(CVolumeNTFS* volume);

    // The folder record's sequence number, known once its index is read.
    // First, so that it fills the base's tail.
    quint16 m_sequence = 0;
    quint64 m_parentReference = 0;
    qint64 m_firstCluster = -1;
    qint64 m_recordPosition = -1;
};
