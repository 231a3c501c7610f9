#pragma once

// Reads one MFT record with its attributes, those in extension records named
// by its attribute list included, each loaded into its own data handle; then
// points at the attributes an entry is made from. One reader per operation.

#include <QByteArray>
#include <QVector>

#include <memory>
#include <vector>

class CEntry;
class CEntryHandleNTFS;
class CVolumeNTFS;

struct NtfsAttributeInfo {
    QByteArray header;      // the attribute's first bytes (at most 72)
    int recordIndex = 0;    // in the reader's records
    QVector<ushort> name;   // empty: unnamed
    std::unique_ptr<CEntryHandleNTFS> handle;

    quint32 Type() const;
    bool NonResident() const;
    quint16 Flags() const;
    qint64 LowestVcn() const;
    bool NameIs(const ushort* text, int length) const;
    ~NtfsAttributeInfo();
};

class NtfsRecordReader {
public:
    explicit NtfsRecordReader(CVolumeNTFS* volume);
    ~NtfsRecordReader();

    void Clear();
    // The base record (an extension record gives false) with its attributes;
    // firstPiecesOnly leaves later pieces of an attribute list unread.
    bool ReadRecord(qint64 record, bool strict, bool firstPiecesOnly, unsigned* error);
    // A record the raw scan found at a volume sector (records smaller than a
    // sector: the sector of the record's group), repaired where it can be.
    bool ReadFromSectors(quint64 sector, qint64 record, quint32 recordSize, bool firstPiecesOnly, unsigned* error);
    // The attributes of the record in the buffer, that of the last record read.
    bool ParseAttributes();
    // The attributes of a FILE image already in the buffer (from the log):
    // one record, sizes that disagree with the runs corrected (check flag 0x20).
    bool ParseImage(qint64 number);
    // The first attribute of the type named like the entry (case kept); null
    // when an attribute of a higher type comes first.
    NtfsAttributeInfo* FindAttribute(quint32 type, CEntry* entry);
    int IndexOfRecord(qint64 record);

    NtfsAttributeInfo* standardInformation = nullptr;
    NtfsAttributeInfo* longName = nullptr;
    NtfsAttributeInfo* shortName = nullptr;
    NtfsAttributeInfo* data = nullptr;
    NtfsAttributeInfo* indexRoot = nullptr;
    NtfsAttributeInfo* indexAllocation = nullptr;
    NtfsAttributeInfo* bitmap = nullptr;
    NtfsAttributeInfo* encryption = nullptr;
    quint16 checkFlags = 0;
    quint16 attributeBitmap = 0;
    quint8 clusterShift = 0;
    quint32 entryAttributes = 0;
    quint32 streamCount = 0;
    std::vector<std::unique_ptr<NtfsAttributeInfo>> attributes;
    QVector<qint64> records;
    QByteArray record;   // the base record, fixed up

    CVolumeNTFS* Volume() const { return m_volume; }
    quint16 RecordFlags() const;

private:
    bool CollectAttributes(qint64 number, bool strict, bool firstPiecesOnly);
    bool ParseRecord(const QByteArray& bytes, int recordIndex);
    void JoinPieces();
    void ChoosePointers();

    CVolumeNTFS* m_volume;
    int m_current = 0;
};
