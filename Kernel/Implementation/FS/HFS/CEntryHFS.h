#pragma once

// A folder or file of an HFS+ volume's catalog; its id is its catalog node ID.
// It keeps the leaf node and record index of its catalog record, to find the
// record again for the file's data. A file's resource fork is a named-stream
// child of the file. A compressed file, whose data the family does not decode,
// is marked incomplete and refuses reads.

#include "CEntry.h"

class CProcess;
class CStateStream;
struct HfsCatalogFile;
struct HfsCatalogFolder;
struct HfsCatalogKey;
class CVolumeHFS;

class CEntryHFS : public CEntry {
public:
    // The name of a resource-fork stream.
    static const QString ResourceForkName;

    CEntryHFS(quint64 id, CVolumeHFS* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
              quint32 stateFlags);
    ~CEntryHFS() override;

    CVolumeHFS* GetHfsVolume() const { return m_volume; }
    quint32 GetNode() const { return m_node; }
    quint16 GetRecordIndex() const { return m_recordIndex; }
    quint32 GetValence() const { return m_valence; }
    quint32 GetNameHash() const { return m_nameHash; }
    void SetRecord(quint32 node, quint16 index)
    {
        m_node = node;
        m_recordIndex = index;
    }
    bool IsResourceFork() const;
    // Compressed data the family does not decode.
    bool IsCompressed() const;

    void SetCatalogName(const quint16* units, int length);
    bool FillFromCatalogFolder(const HfsCatalogKey& key, const HfsCatalogFolder& folder);
    bool FillFromCatalogFile(const HfsCatalogKey& key, const HfsCatalogFile& file);

    int GetChildCount() override;
    int Compare(CEntry* other) override;
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadData(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool ReadChildren() override;
    // Where the entry's catalog record lies (32-byte reply to an empty request).
    QByteArray QueryLayout(const QByteArray& request) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    // Overwrites the bytes between the file's end and the end of its last
    // allocated block with the pattern (one block of bytes; buffer one block).
    bool WipeFileSlack(CProcess* job, const char* pattern, char* buffer, bool* readIgnoreAll, bool* writeIgnoreAll);

private:
    bool CollectRuns(QVector<quint64>* starts, QVector<quint64>* lengths);

    CVolumeHFS* m_volume;
    quint32 m_nameHash = 0;
    quint32 m_node = 0;
    quint32 m_valence = 0;
    quint16 m_recordIndex = 0;
};
