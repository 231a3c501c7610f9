#pragma once

// What one hex editor window edits: the byte space of one kernel object (a
// device, partition, volume or file), read and written whole sectors at a time.
// Every sector read is kept in a cache; edits patch the cached sector and mark
// the changed bytes, and nothing reaches the disk before commit() (except writes
// asked to be made at once). The storage also holds the editor's selection and
// the tree of named regions of the Navigate menu.
//
// Every operation takes the storage's one lock, so the search and transfer
// workers may read, write and commit while the view paints. A caller that keeps
// a SectorBuffer pointer from sector() holds an Access for as long as it uses it.
// Signals raised inside an operation are emitted after the lock is released.
//
// Several windows may show the same disk, each with its own cache. A write to
// the disk therefore never puts back a whole cached sector: it lays the bytes
// it changes over the sector as the disk holds it at that moment, under a lock
// that every storage of the device shares. A write to a whole device first
// takes the kernel's exclusive claim of each mounted volume on it, and is
// refused, with the volumes named, when one cannot be claimed.

#include "DiskArea.h"
#include "SectorBuffer.h"
#include "StorageRegion.h"

#include "Kernel/KernelEnums.h"

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QVector>

#include <functional>

class cStorage;
class CDevice;
class CPartition;
class CVolume;

namespace HexEditor {

class Storage : public QObject {
    Q_OBJECT
public:
    // Largest range of one read or write.
    static constexpr quint32 MaxTransfer = 0x100000;

    // Holds the storage's lock for its lifetime (nests on one thread).
    class Access {
    public:
        explicit Access(Storage* storage);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        Storage* m_storage;
    };

    // The target is not owned and must outlive the storage.
    explicit Storage(cStorage* target);
    ~Storage() override;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Geometry, answered by each kind from its kernel objects.
    virtual bool isHfsPlus();
    virtual StorageLevel storageKind();
    virtual QString displayName();
    virtual FileSystemKind fileSystemType();
    virtual quint32 clusterSize();
    virtual quint32 sectorSize();
    virtual quint64 sectorCount();
    virtual quint64 size();
    virtual quint64 mftRecordCount();
    virtual quint64 mftRecordOffset(quint64 record);
    virtual quint32 mftRecordSize();
    virtual quint32 catalogNodeCount();
    virtual quint64 catalogNodeOffset(quint32 node);
    virtual quint32 inodeSize();
    // Bytes per HFS+ catalog node, 0 off HFS+; the index key length of the
    // catalog (0 variable), -1 when it cannot be read.
    virtual quint32 catalogNodeSize();
    virtual qint32 catalogIndexKeyLength();

    cStorage* target();

    // The cached buffer of the sector, read on first use (a sector that cannot
    // be read is cached zero-filled, not valid, and reported once through
    // readFailed). Null without a target. Valid until the next discard() or
    // immediate write of that sector.
    SectorBuffer* sector(quint64 number);
    // The buffer when the sector is cached, else null; never reads.
    SectorBuffer* cachedSector(quint64 number);

    // The bytes of the area (at most MaxTransfer), pending edits included. With
    // load, sectors not yet cached are loaded into the cache; without, they are
    // read for this call only and not reported. Without unread, an unreadable
    // sector contributes no bytes, so the result is shorter than asked. With
    // unread, the result keeps its full length: the bytes of unreadable sectors
    // are zeros and their bits are set in *unread (one bit per result byte).
    QByteArray read(const DiskArea& area, bool load, QBitArray* unread = nullptr);
    // read() into the caller's memory, which holds the area's length (at most
    // MaxTransfer) bytes; returns how many it placed.
    quint32 readInto(const DiskArea& area, char* target, bool load, QBitArray* unread = nullptr);
    // read() of the selection without loading.
    QByteArray selectedBytes();

    // Writes up to MaxTransfer bytes at offset. Deferred: the bytes become
    // pending edits of the cached sectors. Immediate: the bytes go to the disk
    // at once, over the sectors as the disk holds them; edits pending in those
    // sectors stay pending (where the write covers one, the written byte
    // replaces it), and a cached sector without pending edits is dropped.
    // Returns how many bytes, from the first, were taken: the write stops at
    // the end of the storage, before a sector that could not be read (unless
    // the write covers it whole and is immediate), before an immediate sector
    // write that failed, and before anything when a mounted volume of the
    // device cannot be claimed. Each such stop is reported through writeFailed.
    quint32 write(quint64 offset, const QByteArray& bytes, bool deferred);
    // Sets or clears the modified bits of the area's bytes (no size limit; an
    // open area does nothing). Bits are never set in unreadable sectors.
    void setModified(const DiskArea& area, bool value);
    // Marks the area's bytes that differ from what the disk held when their
    // sector was last read or written, and clears the marks of the others.
    void markChanges(const DiskArea& area);
    // Writes every sector with modified bytes, each merged onto the sector as
    // the disk holds it now. False when any write failed or the disk may not
    // be written; the failed sectors keep their bits and bytes, and
    // writeFailed says why.
    bool commit();
    // Some cached sector holds edits not yet written.
    bool hasPendingEdits();
    // Drops every cached sector with its pending edits, and the regions below
    // the root.
    void discard();

    DiskArea selection();
    // The editor control sets the selection and then emits selectionChanged.
    void setSelection(const DiskArea& selection);
    const StorageRegion& rootRegion() const { return m_rootRegion; }

signals:
    void selectionChanged(DiskArea selection);
    void readFailed(QString message);
    void writeFailed(QString message);

protected:
    void setTarget(cStorage* target);
    StorageRegion& regionTree() { return m_rootRegion; }

    // Appends the device's structures (partition table, dynamic-disk records,
    // partitions with their volumes' structures) to parent's children.
    void buildDeviceRegions(CDevice* device, StorageRegion& parent);
    // Appends the structures of the partition and its volume; base is the
    // partition's first sector in this storage's byte space.
    void buildVolumeRegions(CPartition* partition, quint64 base, StorageRegion& parent);

private:
    struct Failure {
        bool write;
        QString message;
    };

    class DiskWrite;

    SectorBuffer* loadSector(quint64 number);
    void readRun(quint64 first, quint64 last, DiskArea& walk, char* target, quint32& cursor, QBitArray* unread);
    void readWholeSectors(quint64 first, quint32 count, char* target, quint32& cursor, QBitArray* unread);
    bool writeImmediate(quint64 number, quint32 offset, const QByteArray& bytes, int& cursor, quint32 n);
    // Whole sectors from first that are not cached, up to count.
    quint32 uncachedRun(quint64 first, quint32 count) const;
    // Calls visit with each sector (loaded if need be) of the area inside the storage, and
    // the part of it the area covers.
    void eachSectorIn(const DiskArea& area, const std::function<void(SectorBuffer*, quint32, quint32)>& visit);
    void queueFailure(bool write, const QString& message);
    QString unreadSectorText(quint64 number);
    QString writeErrorText(quint64 number, int error);
    // Before a write to a whole device: the kernel's exclusive claim of every
    // mounted volume on it. Empty when the write may go ahead, else why not.
    QString claimMountedVolumes();
    void releaseClaims();

    QRecursiveMutex m_mutex;
    int m_accessDepth = 0;
    QVector<Failure> m_queuedFailures;

    DiskArea m_selection;
    QHash<quint64, SectorBuffer*> m_sectorCache;
    // A sector a read covers in part, read for that call only.
    QByteArray m_partialSector;
    StorageRegion m_rootRegion;
    cStorage* m_target;
    // The claims the running write took.
    QVector<CVolume*> m_claimed;
};

}
