#pragma once

// What an entry of a FAT and of an exFAT volume share: its first cluster
// (the first sector of a Not Clustered entry, the byte position of a label's
// characters), its runs in bytes made from its cluster runs, where its own
// records lie in its folder, and the record of the clusters a chain walk has
// taken, so that a loop is found however fragmented the chain is.

#include "CEntry.h"

#include <QByteArray>
#include <QVector>

#include <map>

class CEntryFatFamily : public CEntry {
public:
    // State flags both families set (word 0 of the times record); each adds
    // its own above these.
    enum State : quint32 {
        StateInvalidName = 0x01,
        StateInvalidAttributes = 0x02,
        StateInvalidSize = 0x04,
        StateClusterOutOfRange = 0x08
    };

    CEntryFatFamily(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint32 firstCluster,
                    quint64 size, quint32 attributes, quint32 stateFlags);

    // None for a resident entry; a Not Clustered entry's sectors, a found
    // file's byte runs, else the family's chain (DataClusterRuns).
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    // A resident entry's record, a Not Clustered entry's sectors, a found
    // file's byte runs, else its cluster runs cut to its size.
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    // The pieces of the parent folder that hold the entry's own records: from
    // the entry's offset (its id) to the next child's, or to RecordsEnd when
    // no child follows. Empty when the folder cannot say.
    QByteArray QueryLayout(const QByteArray& request) override;

    quint32 GetFirstCluster() const { return m_firstCluster; }
    void SetFirstCluster(quint32 cluster) { m_firstCluster = cluster; }

protected:
    // The clusters of the entry's data, from its first cluster on.
    virtual bool DataClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) = 0;
    // The end of the records that start at `from` in the parent folder; -1
    // when the folder holds no such records there.
    virtual qint64 RecordsEnd(quint64 from) = 0;
    // The kind of records the layout reply names.
    virtual quint32 RecordKind() const = 0;
    // Whether the entry, being of size 0, has no runs: a folder whose size
    // comes from its chain has them all the same.
    virtual bool HasNoData() = 0;
    // The kernel's message of a broken chain or folder.
    void Raise(const QString& text);
    // Reads the parent folder's records from `from` on until judge(at,
    // record) gives their end (a judge that goes on answers GoOn); past the
    // folder's end the answer is atEnd, and -1 when a record cannot be read.
    static constexpr qint64 GoOn = -2;
    template <class Judge>
    qint64 ReadRecordsFrom(quint64 from, quint32 recordSize, qint64 atEnd, Judge judge)
    {
        CEntry* parent = GetParentEntry();
        const quint64 size = parent->GetTotalSize();
        QByteArray record(int(recordSize), '\0');
        for (quint64 at = from; at < size; at += recordSize) {
            int error = 0;
            if (!parent->ReadBytes(at, recordSize, record.data(), &error))
                return -1;
            const qint64 end = judge(at, record.constData());
            if (end != GoOn)
                return end;
        }
        return atEnd;
    }

    quint32 m_firstCluster;
};

// The clusters a chain walk has visited, as runs in walk order plus, past a
// few runs, a lookup by start, so that a loop is found in log time however
// fragmented the chain is. A run of unknown place (start None) may end the walk.
class FatChainRuns {
public:
    bool Contains(quint64 cluster) const;
    void Add(quint64 cluster);
    void AddUnknown(quint64 clusters);
    void MoveTo(QVector<quint64>* starts, QVector<quint64>* counts);

private:
    static constexpr int kRunsWithoutIndex = 16;
    QVector<quint64> m_starts;
    QVector<quint64> m_counts;
    std::map<quint64, int> m_byStart;
};
