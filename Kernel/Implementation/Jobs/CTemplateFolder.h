#pragma once

// The files a device scan finds by signature, as entries of the scanner's
// own volume: a root folder over one folder per catalogue type. A deep scan
// can find millions of files, so a type folder keeps each one as a packed
// record with one index word and makes its entry only when it is asked for.
// Found entries are read straight from the device and never written.
//
// Packed record (little-endian): a header byte (high nibble a, low nibble b),
// a bytes of first sector (all ones in 8 bytes: no data position), b bytes of
// size, then when the index word has bit 30 the run table (u64 n, n pairs of
// u64 start sector and u64 bytes), and when it has bit 31 the name (u16 m, m
// UTF-16 units). The index word's bits 0-29 hold the record's offset.

#include "CEntry.h"
#include "Volumes/CEntryHandle.h"

#include <QByteArray>
#include <QReadWriteLock>
#include <QVector>

class CTemplateFile;

class CTemplateFolder : public CEntry {
public:
    static constexpr quint32 RootAttributes = 0xE1000010;
    static constexpr quint32 TypeAttributes = 0xA1000010;
    static constexpr quint32 FolderStateFlags = 0x2C8;

    // The root has id -1 and no parent; a type folder has its catalogue index
    // as id and is named description + "." + extension.
    CTemplateFolder(quint64 id, CVolume* volume, CTemplateFolder* parent, const QString& name, quint32 attributes);
    ~CTemplateFolder() override;

    bool IsRoot() const { return !m_isTypeFolder; }
    // Packs one found file; false (nothing stored) when the records are full,
    // the run table holds 65,536 pairs or more, or the name passes 65,535 units.
    bool Append(quint64 firstSector, quint64 size, const quint64* runs, const QString& name);
    int GetRecordCount() const;
    // One record unpacked: runs holds the further pieces as pairs {start
    // sector, bytes}; name is empty without a stored name. False for an index
    // out of range or a malformed record.
    struct FoundRecord {
        quint64 firstSector = 0;
        quint64 size = 0;
        QVector<quint64> runs;
        QString name;
    };
    bool GetFoundRecord(int index, FoundRecord* found) const;
    QByteArray GetRecords() const;
    // What the records and their index words take.
    quint64 GetRecordBytes() const;

    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    quint64 CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files,
                         quint64* streams) override;
    // The catalogue description: the stored name up to its last '.'.
    QString GetDisplayName() override;
    void AppendNameUtf8(QByteArray* out) override { out->append(GetDisplayName().toUtf8()); }
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool ReadChildren() override;
    // Folders only grow: the scanner files into its type folders by index.
    void ReleaseChildren() override {}
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool WriteData(quint64 offset, quint32 length, const char* buffer, int* error) override;

private:
    struct Record {
        quint64 firstSector;
        quint64 size;
        quint64 runCount;
        const char* runs;   // runCount pairs
        int nameLength;
        const char* name;   // nameLength UTF-16LE units
    };
    // False for a malformed record. The caller holds the lock; the record
    // points into m_records, valid while it does.
    bool ReadRecord(int index, Record* record) const;
    bool CopyRecord(int index, FoundRecord* found) const;

    bool m_isTypeFolder;
    // The scan appends while views read and make entries: every access to
    // the records, their index and the entries made holds the lock.
    mutable QReadWriteLock m_lock;
    QVector<CTemplateFile*> m_files;
    QVector<quint32> m_recordIndex;
    QByteArray m_records;
};

class CTemplateFile : public CEntry {
public:
    static constexpr quint32 FileAttributes = 0xA1000000;
    static constexpr quint32 FileStateFlags = 0x248;

    CTemplateFile(quint64 id, CVolume* volume, CTemplateFolder* folder, quint64 size);

    // The stored name, else one built from the data's byte runs, with the
    // type's extension.
    QString GetDisplayName() override;
    void AppendNameUtf8(QByteArray* out) override { out->append(GetDisplayName().toUtf8()); }
    QString GetExtension() override;
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    void GetInternalProperties(QStringList* names, QVector<QVariant>* values, const QVector<int>* parsers) override;
    bool ReadChildren() override;
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool WriteData(quint64 offset, quint32 length, const char* buffer, int* error) override;
};

// The runs of a found file, in bytes of the device; found data is read
// straight from the device. A saved handle keeps only its size: the runs
// live in the folder's record.
class CFoundEntryHandle : public CEntryHandle {
public:
    explicit CFoundEntryHandle(CEntry* file);
    ~CFoundEntryHandle() override;

    cStorage* GetStorage() override;
    bool Write(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool ReadWrite(bool read, quint64 offset, quint32 length, char* buffer, int* error) override;
    void Clear() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
};
