#pragma once

// One file, folder, stream or metadata object of a volume (storage level 3): name,
// size, attributes, state flags, times, id, child list and data handle. Families
// derive from it and answer the runs of the data and the reading of children.
//
// Children: folders first, then everything else; the folder count is kept with the
// list. The list does not exist until the first question about children, which
// calls ReadChildren. Entries have no lock: one thread at a time uses a tree.

#include "cStorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstddef>

class CEntryHandle;
class EntryList;
class cKernelRoot;
class CStateStream;
class CVolume;

class CEntry : public cStorage {
public:
    // The one directory separator of entry paths.
    static const QChar PathSeparator;
    // State flag: the entry could not describe its data runs.
    static constexpr quint32 StateRunsInvalid = 0x40;
    // Attributes that make an entry's data read-only.
    static constexpr quint32 NotWritableMask = 0xE1800059;
    static constexpr int StreamRecordSize = 48;
    // Deepest nesting a saved tree may have; deeper streams are refused.
    static constexpr int MaxLoadDepth = 1024;

    // name: zero-terminated UTF-16 text or null. With a parent the entry joins the
    // parent's child list (a folder after the last folder, anything else at the end).
    CEntry(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
           quint32 stateFlags, bool withoutTimes);
    ~CEntry() override;
    CEntry(const CEntry&) = delete;
    CEntry& operator=(const CEntry&) = delete;

    // Entries come from the entry pool: a volume may hold millions of them.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    // cStorage
    cStorage* GetStorage() override { return this; }
    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return (m_attributes & NotWritableMask) == 0; }
    cStorage* GetParent() override { return m_parent; }
    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    void* UserBuffer(quint32 size) override;
    void* UserData(void* data) override;
    StorageLevel GetKind() override { return StorageLevelEntry; }
    cStorage* GetDevice() override;
    QString GetDisplayName() override;
    // The display name in UTF-8 appended to out: what GetDisplayName().toUtf8()
    // gives, without the two strings a listing would make per entry.
    virtual void AppendNameUtf8(QByteArray* out);
    quint64 GetTotalSize() override { return m_size; }
    quint32 GetSectorSize() override;
    quint32 GetPhysicalSectorSize() override;
    quint64 GetFirstSector() override { return ~quint64(0); }
    quint64 GetTotalSectors() override;
    bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override;
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool Flush(int* error) override;
    bool Close(bool) override { return false; }
    QByteArray QueryLayout(const QByteArray&) override { return QByteArray(); }
    bool IsInUse(QVector<CProcess*>* users) override;

    // Entry operations
    virtual CVolume* GetVolume();
    virtual unsigned GetFolderCount();
    virtual QString GetPath();
    virtual QString GetExtension();
    virtual void GetInternalProperties(QStringList* names, QVector<QVariant>* values, const QVector<int>* parsers);
    virtual quint64 GetId() { return m_id; }
    virtual quint64 GetClusterCount();
    // Family: start clusters (-1 for sparse) and cluster counts of the data.
    virtual bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) = 0;
    virtual bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) = 0;
    virtual quint32 GetAttributes() { return m_attributes; }
    virtual quint32 GetStateFlags() { return m_hasTimes ? m_times[0] : 0; }
    virtual QDateTime GetCreationTime() { return TimeAt(1); }
    virtual QDateTime GetModificationTime() { return TimeAt(2); }
    virtual QDateTime GetAccessTime() { return TimeAt(3); }
    virtual CEntry* FindClusterOwner() { return nullptr; }
    virtual quint64 CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files,
                                 quint64* streams);
    // Only files found by signature may be renamed.
    virtual bool SetName(const QString& name);
    virtual void ReleaseChildren();
    virtual CEntryHandle* CreateHandle();
    virtual CEntryHandle* GetCachedHandle() { return m_handle; }
    // Stores the pointer; the previous handle is not deleted.
    virtual void SetCachedHandle(CEntryHandle* handle) { m_handle = handle; }
    virtual CEntryHandle* GetHandle();
    virtual int Compare(CEntry* other);
    virtual bool IsEqual(CEntry* other) { return Compare(other) == 0; }
    virtual bool IsLess(CEntry* other) { return Compare(other) < 0; }
    virtual bool IsGreater(CEntry* other) { return Compare(other) > 0; }
    virtual bool ReadData(quint64 offset, quint32 length, char* buffer, int* error);
    virtual bool WriteData(quint64 offset, quint32 length, const char* buffer, int* error);
    virtual bool SaveToStream(CStateStream* stream);
    virtual bool LoadFromStream(CStateStream* stream, int version);
    // Family: creates the child list and fills it from the file system.
    virtual bool ReadChildren() = 0;

    // Child list
    void CreateChildList();
    bool IsChildListRead() const { return m_children != nullptr; }
    // Room for count children, so that a large list is not copied as it grows.
    void ReserveChildren(int count);
    void AddChild(CEntry* child);
    static void AttachChild(CEntry* parent, CEntry* child);
    void InsertChildFirst(CEntry* child);
    int IndexOfChild(CEntry* child) const;
    CEntry* TakeChild(int index);
    CEntry* RemoveChild(CEntry* child);
    void TakeChildren(CEntry* other);
    void SortChildren();
    // Moves the entry under another parent object without touching child lists.
    void SetParent(cStorage* parent) { m_parent = parent; }

    // Names
    int CompareName(CEntry* other, bool ignoreCase);
    bool HasName() const { return m_nameLength != 0; }
    bool NameEquals(const ushort* text, unsigned length, bool ignoreCase);
    bool HasSameName(CEntry* other, bool ignoreCase);
    void SetNameLatin1(const char* text, unsigned length);
    void SetRawName(const ushort* text, unsigned length, bool bigEndian);
    // The stored length word: character count, bit 15 set for the 16-bit form.
    quint16 GetNameWord() const { return m_nameLength | (m_nameWide ? 0x8000 : 0); }
    // The name made safe to use as one file name (no separators, never "." or "..").
    QString GetFileName();
    static QString MakeSafeFileName(const QString& name);

    // Fields that families and the volume set directly.
    void SetSize(quint64 size) { m_size = size; }
    void SetAttributes(quint32 attributes) { m_attributes = attributes; }
    void SetStateFlags(quint32 flags);
    // Seconds since 1970 (UTC); 0 means not set, and so does kNoTime, which
    // found files store (it stays in their saved records). Ignored without a
    // times block.
    static constexpr quint32 kNoTime = 0xFFFFFFFFu;
    static bool IsSetTime(quint32 seconds) { return seconds != 0 && seconds != kNoTime; }
    void SetTimes(quint32 created, quint32 modified, quint32 accessed);
    quint32 GetRawTime(int index) const { return m_hasTimes && index >= 1 && index <= 3 ? m_times[index] : 0; }
    void SetId(quint64 id) { m_id = id; }

    CEntry* GetParentEntry();
    CEntryHandle* CreateEmptyHandle();
    void ReleaseCachedHandle();

protected:
    cKernelRoot* GetRoot();
    QDateTime TimeAt(int index) const;
    quint16 NameUnit(int index) const;
    void SetNameUnits(const QVector<quint16>& units);
    // units: length UTF-16 units, already in host order.
    void StoreName(const quint16* units, int length);
    // Number of entries above this one.
    int Depth();
    // The cached handle's byte runs in clusters (sectors for an entry not
    // kept in clusters); a gap keeps the all-ones start.
    bool ByteRunsAsClusters(QVector<quint64>* starts, QVector<quint64>* counts);

private:
    bool TransferSectorsByBytes(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    void DeleteChildren(bool announce);
    size_t NameByteCount() const;
    const char* NameBytes() const;

    // Pointers and 64-bit fields first, the small ones packed at the end, so
    // that a family's own small fields fill the tail (a large folder holds
    // many thousand entries).
    void* m_userBuffer = nullptr;
    void* m_userData = nullptr;
    cStorage* m_parent;
    EntryList* m_children = nullptr;
    // Name: one byte per character, or two (UTF-16LE) when m_nameWide; from
    // the entry pool, or in place when it fits in the pointer's bytes.
    union {
        char* m_name = nullptr;
        char m_inlineName[sizeof(char*)];
    };
    CEntryHandle* m_handle = nullptr;
    quint64 m_id;
    quint64 m_size;
    quint32 m_folderCount = 0;
    quint32 m_attributes;
    // State flags, creation, modification and access time.
    quint32 m_times[4] = {0, 0, 0, 0};
    quint16 m_nameLength = 0;
    bool m_nameWide = false;
    bool m_hasTimes;
};
