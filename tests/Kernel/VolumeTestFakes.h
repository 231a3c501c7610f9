/*
 * Replaces disks, system handles and saved streams by byte arrays, with public fields that make
 * chosen calls fail or count them. Disk joins a MemoryImage to a real CDevice under its own root,
 * and AddPartition supplies the partition a TableVolume can be built on. TableVolume takes its
 * file system from a list of rows: Mount sets the cluster layout and makes the root entry,
 * ReadChildren turns rows into entries one level at a time, and GetClusterRuns looks the row up
 * again by path. Mount has to run before the root entry or the cluster numbers are used.
 */
#pragma once

// In-memory storages, a stream, a volume handle and a small table-driven file-system
// family for the tests of entries, data handles, volumes and found files.

#include "CDevice.h"
#include "CEntry.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Core/CStateStream.h"
#include "Images/CImageHandle.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"
#include "Volumes/CEntryHandle.h"

#include <QSet>
#include <QStringList>
#include <cstring>

namespace VolumeFakes {

// A growing byte buffer read from the front.
class MemoryStream : public CStateStream {
public:
    explicit MemoryStream(const QByteArray& data = QByteArray()) : bytes(data) {}
    bool Read(quint32 count, void* buffer) override
    {
        // A read is all or nothing: asking for more than is left fails and moves neither position
        // nor buffer. The 64-bit sum keeps a huge count from wrapping past the test.
        if (quint64(position) + count > quint64(bytes.size()))
            return false;
        memcpy(buffer, bytes.constData() + position, count);
        position += int(count);
        return true;
    }
    bool Write(quint32 count, const void* buffer) override
    {
        // The limit is on the total size in bytes, not on the number of writes. With a limit of 10
        // and 8 bytes held, 3 more are refused and 2 more still fit; a refused write appends
        // nothing.
        if (failWritesAfter >= 0 && bytes.size() + int(count) > failWritesAfter)
            return false;
        bytes.append(static_cast<const char*>(buffer), int(count));
        return true;
    }
    QByteArray bytes;
    int position = 0;
    // Negative means no limit; 0 refuses even the first byte.
    int failWritesAfter = -1;
};

// A plain byte store with unreadable ranges; counts its reads.
class MemoryStorage : public cStorage {
public:
    explicit MemoryStorage(int size) : data(size, '\0')
    {
        // The pattern repeats every 256 bytes, so comparing contents shows a shift of a few bytes
        // but not one by whole 512-byte sectors.
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 7 + 3);
    }
    bool Bad(quint64 offset, quint32 length) const
    {
        // Each range is a start and a length, with its end excluded. For the range (1024, 512), 24
        // bytes from offset 1000 end at 1024 and pass, while 25 bytes touch it and fail.
        for (const auto& range : badRanges)
            if (range.first < offset + length && offset < range.first + range.second)
                return true;
        return false;
    }
    cStorage* GetStorage() override { return this; }
    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override { return true; }
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return 0; }
    cStorage* GetChild(int) override { return nullptr; }
    void* UserBuffer(quint32) override { return nullptr; }
    void* UserData(void*) override { return nullptr; }
    StorageLevel GetKind() override { return StorageLevelDevice; }
    cStorage* GetDevice() override { return this; }
    QString GetDisplayName() override { return QStringLiteral("memory"); }
    quint64 GetTotalSize() override { return quint64(data.size()); }
    quint32 GetSectorSize() override { return 512; }
    quint32 GetPhysicalSectorSize() override { return 512; }
    quint64 GetFirstSector() override { return 0; }
    // A partial last sector is not counted: 1000 bytes give 1 sector, although the byte calls
    // still reach all 1000.
    quint64 GetTotalSectors() override { return quint64(data.size()) / 512; }
    bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) override
    {
        // Counted before the checks, so failed reads show up in both counters.
        ++reads;
        bytesRead += length;
        *error = 0;
        if (offset + length > quint64(data.size()) || Bad(offset, length)) {
            *error = 23;
            return false;
        }
        memcpy(buffer, data.constData() + offset, length);
        return true;
    }
    // Sector calls fail whatever the range, so data that did arrive came through ReadBytes.
    bool ReadSectors(quint64, quint32, char*, int* error) override { *error = 1; return false; }
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override
    {
        *error = 0;
        // Bad ranges stop writes as well as reads, and a write past the end fails rather than
        // growing the store. Nothing is copied in either case.
        if (offset + length > quint64(data.size()) || Bad(offset, length)) {
            *error = 29;
            return false;
        }
        memcpy(data.data() + offset, buffer, length);
        return true;
    }
    bool WriteSectors(quint64, quint32, const char*, int* error) override { *error = 1; return false; }
    bool Flush(int* error) override { *error = 0; return true; }
    bool Close(bool) override { return true; }
    QByteArray QueryLayout(const QByteArray&) override { return QByteArray(); }
    bool IsInUse(QVector<CProcess*>*) override { return false; }

    QByteArray data;
    QVector<QPair<quint64, quint64>> badRanges;
    int reads = 0;
    quint64 bytesRead = 0;   // asked for, read or not
};

// Sectors of a disk image in memory, with sectors that fail.
class MemoryImage : public CImageHandle {
public:
    MemoryImage(quint64 sectors, quint8 shift) : CImageHandle(nullptr), data(int(sectors << shift), '\0')
    {
        m_totalSectors = sectors;
        m_sectorShift = shift;
        // Adding the sector number makes neighbouring sectors differ: with 512-byte sectors,
        // sector 0 starts with 0, sector 1 with 13 and sector 2 with 26. The values come round
        // again after 256 sectors.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i >> shift) * 13 + i);
    }
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        // The whole range is checked before a byte moves, so one bad sector fails the transfer and
        // leaves the sectors before it uncopied too. The caller must keep the range inside the
        // image.
        for (quint64 s = sector; s < sector + count; ++s)
            if (badSectors.contains(s)) {
                *error = 23;
                return false;
            }
        const int at = int(sector << m_sectorShift);
        const int length = int(count << m_sectorShift);
        if (read)
            memcpy(buffer, data.constData() + at, length);
        else
            memcpy(data.data() + at, buffer, length);
        return true;
    }
    bool IsWritable() override { return true; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }

    QByteArray data;
    QSet<quint64> badSectors;
};

// The system's handle of a mounted volume, in memory.
class FakeVolumeHandle : public CPlatformFile {
public:
    explicit FakeVolumeHandle(int size) : CPlatformFile(nullptr, QStringLiteral("/fake/volume"), PlatformFileVolume),
                                          data(size, 'v') {}
    bool IsOpen() override { return true; }
    bool IsLocked() override { return m_locked; }
    bool LockVolume() override
    {
        // Refused attempts count as well; a refusal leaves m_locked as it was.
        ++lockCalls;
        if (!lockSucceeds) {
            m_lastError = 32;
            return false;
        }
        m_locked = true;
        return true;
    }
    bool UnlockVolume() override
    {
        // Counts and succeeds even when no lock is held, so comparing it with lockCalls shows an
        // unpaired unlock.
        ++unlockCalls;
        m_locked = false;
        return true;
    }
    bool DismountVolume(bool) override
    {
        m_lastError = 5;
        return false;
    }
    bool Transfer(bool read, quint64 offset, quint32 length, void* buffer) override
    {
        // The lock state plays no part here. Success does not clear m_lastError, so it tells
        // something only after a call that returned false.
        if (offset + length > quint64(data.size())) {
            m_lastError = 38;
            return false;
        }
        if (read)
            memcpy(buffer, data.constData() + offset, length);
        else
            memcpy(data.data() + offset, buffer, length);
        return true;
    }
    bool Close(bool) override { return true; }
    bool ReadPieces(quint64 offset, const Platform::ReadPiece* pieces, int count) override
    {
        return ReadEachPiece(offset, pieces, count);
    }

    QByteArray data;
    bool lockSucceeds = true;
    int lockCalls = 0;
    int unlockCalls = 0;
};

// One row of the test family's file system: a path ("a/b"), attributes, size and
// cluster runs (start, count).
struct Row {
    // No leading slash, and each folder on the way needs a row of its own: without a row "a", no
    // entry is made through which "a/b" could be reached.
    QString path;
    quint32 attributes;
    quint64 size;
    QVector<QPair<quint64, quint64>> runs;
};

// The entry points to its volume and the volume creates entries, so the entry's bodies, which need
// the complete volume type, follow both classes.
class TableVolume;

class TableEntry : public CEntry {
public:
    TableEntry(TableVolume* volume, CEntry* parent, const QString& path, const Row* row);
    // A free-standing entry with a name, attributes and id.
    TableEntry(TableVolume* volume, CEntry* parent, const QString& name, quint32 attributes, quint64 id);

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool ReadChildren() override;

    QString path;
    bool runsFail = false;
    int childReads = 0;

private:
    TableVolume* m_table;
};

// A family whose file system is a table: clusters of 2 sectors from sector 8.
class TableVolume : public CVolume {
public:
    TableVolume(CPartition* partition, const PlatformVolumeInfo& info, const QVector<Row>& rows)
        : CVolume(partition, info), rows(rows) {}
    TableVolume(CDevice* device, quint64 first, quint64 count, const QVector<Row>& rows, quint64 passed = 3,
                quint64 made = 7)
        : CVolume(device, first, count, FsNtfs, QString(), 0x1234, 9, passed, made), rows(rows) {}

    // The match is exact and the first of two equal paths wins. The pointer goes into rows and
    // lasts only until that list is changed.
    const Row* FindRow(const QString& path) const
    {
        for (const Row& row : rows)
            if (row.path == path)
                return &row;
        return nullptr;
    }
    bool Mount() override
    {
        // The base constructor cannot reach this override, so a new volume has none of this until
        // Mount is called. Calling it again makes and registers a second pair of entries.
        ++mounts;
        m_clusterAreaStart = 8;
        m_clusterShift = 1;
        m_firstCluster = 0;
        // Clusters count from 0: a volume of 108 sectors has (108 - 8) / 2 = 50 of them, the last
        // being 49, and cluster 3 starts at sector 8 + 3 * 2 = 14. At least 10 sectors are needed
        // for one cluster.
        m_lastCluster = (m_totalSectors - 8) / 2 - 1;
        m_freeClusters = 5;
        auto* meta = new TableEntry(this, nullptr, QStringLiteral("$meta"), nullptr);
        meta->SetRawName(QStringLiteral("$Meta").utf16(), 5, false);
        // The empty path is what makes ReadChildren list the top-level rows here. Without a row
        // the attributes start at 0, so the directory flag is set by hand.
        auto* root = new TableEntry(this, nullptr, QString(), nullptr);
        root->SetAttributes(AttrDirectory);
        AddMetadataEntry(meta);
        AddMetadataEntry(root);
        SetRootEntry(root);
        return true;
    }
    CEntry* CreateEntry(CEntry* parent) override
    {
        if (failCreate)
            return nullptr;
        // The entry has an empty path, so until the caller sets one it looks up its rows as the
        // root does.
        return new TableEntry(this, parent, QString(), nullptr);
    }
    void CountEntry(CEntry* entry, quint64 firstSector) override { counted.append(qMakePair(entry, firstSector)); }
    // Compares the file-system type alone, so two unrelated table volumes of one type count as the
    // same.
    bool IsSameVolume(CVolume* other) override { return other->GetFileSystemType() == GetFileSystemType(); }
    quint64 GetMaxFileSize() override { return ~quint64(0); }
    bool IsClusterFree(quint64) override { return true; }
    bool ReadBootRecord(unsigned, char*, quint64*, int* error) override { *error = 1; return false; }
    bool GetBootRecordInfo(QByteArray*, int*, quint64*, quint64*) override { return false; }
    bool WriteBootRecord(const char*, unsigned) override { return false; }
    bool SelectCopy(unsigned, quint8*, quint8*) override { return false; }
    quint64 ScanBegin(bool, int* stage, const QByteArray&) override { return ScanBeginRemountOnly(stage); }
    bool ScanStep(quint64, quint64* advance, quint64* folders, quint64* files, quint64* errorSector, int* errorCount,
                  unsigned* errorCode) override
    {
        return ScanStepNone(advance, folders, files, errorSector, errorCount, errorCode);
    }
    void ScanEnd(quint64, quint64*, quint64) override {}
    void SetWipeParameters(const QByteArray&, int, quint32, bool) override {}
    bool WipeFreeSpace(CProcess*, quint64, quint64*) override { return false; }
    void ClearWipeParameters() override {}
    HealthRating ComputeQualityGrade() override { return HealthPoor; }

    QVector<Row> rows;
    QVector<QPair<CEntry*, quint64>> counted;
    int mounts = 0;
    bool failCreate = false;
};

// The row is read only during construction; the entry keeps the path, so later changes to the
// row's runs are seen. The name is the last part of the path ("b" for "a/b"), and the id is
// derived from the whole path, so reading the same row again gives the same id.
inline TableEntry::TableEntry(TableVolume* volume, CEntry* parent, const QString& path, const Row* row)
    : CEntry(0, volume, parent, nullptr, row ? row->size : 0, row ? row->attributes : 0, 0, false),
      path(path), m_table(volume)
{
    if (row) {
        const QString name = path.section(QLatin1Char('/'), -1);
        SetRawName(name.utf16(), unsigned(name.size()), false);
        SetId(quint64(qHash(path)));
    }
}

// The question mark keeps the entry apart from the table: "notes" gets the path "?notes", so a row
// "notes" does not lend it its runs.
inline TableEntry::TableEntry(TableVolume* volume, CEntry* parent, const QString& name, quint32 attributes, quint64 id)
    : CEntry(id, volume, parent, name.utf16(), 0, attributes, 0, false), path(QLatin1Char('?') + name),
      m_table(volume)
{
}

// A named entry below parent, the way tests build small trees by hand.
inline CEntry* AddNamedChild(CEntry* parent, const QString& name)
{
    // Created only when there is none yet, so a further call adds a sibling to the list already
    // there.
    if (!parent->IsChildListRead())
        parent->CreateChildList();
    // The cast is unchecked: parent must belong to a TableVolume. Children made this way share the
    // id 0.
    return new TableEntry(static_cast<TableVolume*>(parent->GetVolume()), parent, name, 0, 0);
}

inline bool TableEntry::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    // Runs are appended to what the lists hold. An entry without a table or a row adds none and
    // still succeeds, and with runsFail set the runs are delivered although the result is false.
    if (const Row* row = m_table ? m_table->FindRow(path) : nullptr)
        for (const auto& run : row->runs) {
            starts->append(run.first);
            counts->append(run.second);
        }
    return !runsFail;
}

inline bool TableEntry::ReadChildren()
{
    ++childReads;
    // Made before any row is looked at, so a folder without children ends up with an empty list.
    CreateChildList();
    if (!m_table)
        return true;
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('/');
    for (const Row& row : m_table->rows) {
        // Keeps direct children only. For the path "a" the prefix is "a/": "a/b" stays, "a/b/c" is
        // dropped for the slash in "b/c", and "ab" does not match.
        if (!row.path.startsWith(prefix) || row.path.mid(prefix.size()).contains(QLatin1Char('/')))
            continue;
        // A row with an empty path describes the root itself and must not become its own child.
        // The new entry's only link is the parent passed to its constructor.
        if (!path.isEmpty() || !row.path.isEmpty())
            new TableEntry(m_table, this, row.path, &row);
    }
    return true;
}

// A device over a memory image, with one partition, kept apart from the root's list.
struct Disk {
    // platformName: the system's name of the disk ("\\.\PhysicalDrive3"); its sectors still come from memory.
    explicit Disk(quint64 sectors = 4096, quint8 shift = 9, const QString& platformName = QString())
    {
        image = new MemoryImage(sectors, shift);
        PlatformDeviceInfo info;
        if (!platformName.isEmpty())
            info.handle = new CPlatformFile(&root, platformName, PlatformFileDevice);
        info.number = 4;
        info.ready = true;
        info.kind = DeviceKindFixed;
        // Has to equal the shift the image was made with, or the device and the image would place
        // the same sector at different bytes.
        info.sectorShift = shift;
        info.physicalSectorShift = shift;
        device = new CDevice(&root, info, image);
    }
    ~Disk()
    {
        // Runs before the members are destroyed, so the root the device points to is still alive.
        delete device;
    }
    // A partition of the device that the caller gives a volume; the device deletes it.
    CPartition* AddPartition(quint64 first, quint64 count)
    {
        auto* partition = new CPartition(device, nullptr, first, count, FsNtfs);
        device->AttachPartition(partition);
        return partition;
    }
    QByteArray Sectors(quint64 first, quint64 count) const
    {
        const int shift = int(device->GetInfo().sectorShift);
        // Copies straight from the image's bytes, so bad sectors do not matter and the result
        // stays as it was when later writes follow. With 512-byte sectors, 3 sectors from sector 2
        // are 1536 bytes from 1024; a range past the end comes back shorter.
        return image->data.mid(int(first << shift), int(count << shift));
    }

    CRoot root;
    MemoryImage* image;
    CDevice* device;
};

} // namespace VolumeFakes
