#pragma once

// Partition-table writer of one device: the only code that changes a disk's
// MBR, its chain of extended boot records and its GPT. Every change keeps a
// rollback record with the bytes it overwrote and the bytes it wrote, so that
// it can be undone later, and only while the disk still holds what it wrote.

#include "KernelEnums.h"

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <atomic>

class CDevice;
class CPartition;
class CProcess;
class CVolume;
class cKernelRoot;
class cStorage;
struct GptHeader;

enum PartManJobKind : int {
    PartManInitializeMbr = 0,
    PartManInitializeGpt = 1,
    PartManInitializeWithPartition = 2,
    PartManInitializeEmptyGpt = 3,
    PartManConvertToMbr = 4,
    PartManConvertToGpt = 5,
    PartManCreatePartition = 6,
    PartManRestorePartition = 7,
    PartManDeletePartition = 8,
    PartManSetActive = 9,
    PartManClientData = 10,
    PartManResizePartition = 11
};

// The name a record is listed under.
QString GetPartManJobName(int kind);

// One rollback record. Undo runs are packed little-endian, newest first:
// length (4 bytes), byte offset (8), then the bytes that were there. The
// written runs pair with them one by one and hold what the write left; a
// write that failed keeps a run of length 0 there (nothing to compare).
struct PartManJob {
    int kind = 0;
    QDateTime time;
    int result = 0;
    int error = 0;
    QByteArray undo;
    QByteArray written;
    std::array<char, 40> parameters{};
};

class CPartMan {
public:
    explicit CPartMan(CDevice* device);
    virtual ~CPartMan();

    CPartMan(const CPartMan&) = delete;
    CPartMan& operator=(const CPartMan&) = delete;

    virtual QVector<PartManJob> GetRestorePoints() const { return m_records; }
    // Cuts the record list back to its first count records.
    void TruncateRestorePoints(int count);
    // Undoes the records from the newest down to and including index.
    virtual KernelError Rollback(unsigned index, int* error);
    // Undoes the newest record alone and does not read the table again: a
    // job rolls back record by record and reloads the device once at its end.
    KernelError UndoNewest(int* error);

    virtual KernelError InitializeMBR(bool writeBootCode, bool clearTable, bool setSerial, int serial, int* error);
    virtual KernelError InitializeWithPartition(bool writeBootCode, bool setSerial, int serial, quint64 firstSector,
                                                quint64 sectorCount, quint8 type, bool clearFirstSector,
                                                CPartition** created, int* error);
    // GPT with a protective MBR; without clearTable the valid entries of a
    // GPT still on the disk are kept under a new disk GUID.
    virtual KernelError InitializeGPT(bool writeBootCode, bool clearTable, bool setSerial, int serial, int* error);
    virtual KernelError InitializeEmptyGPT(bool writeBootCode, bool setSerial, int serial, int* error);
    // Conversions keep every partition where it is and its type's meaning; a
    // type the other table kind has no partner for refuses the conversion.
    virtual KernelError ConvertToGPT(int* error);
    virtual KernelError ConvertToMBR(int* error);

    // A partition exactly at the given sectors, except that a logical
    // partition starts on the disk's alignment after its own record (and is
    // as much shorter).
    virtual KernelError CreatePartition(quint64 firstSector, quint64 sectorCount, quint8 type, bool clearFirstSector,
                                        CPartition** created, int* error);
    // Only the table entry goes; the data stays on the disk.
    virtual KernelError DeletePartition(CPartition* partition, int* error);
    virtual KernelError ResizePartition(CPartition* partition, quint64 newFirst, quint64 newCount, quint8 type,
                                        bool clearFirstSector, CPartition** resized, int* error);
    // Bytes a caller writes in the same record as a table change.
    struct ClientWrite {
        quint64 offset = 0;
        QByteArray bytes;
    };
    // The resize with the caller's bytes written before the entry changes,
    // after every check and the claim of the disk; one rollback of the
    // record undoes both.
    KernelError ResizePartitionWith(CPartition* partition, quint64 newFirst, quint64 newCount, quint8 type,
                                    bool clearFirstSector, const QVector<ClientWrite>& before, CPartition** resized,
                                    int* error);
    // Whether a found volume can get a table entry of its own (nothing written).
    virtual KernelError CanRestorePartition(CVolume* volume, bool ignoreInUse, int* error);
    // The found volume's entry, after its boot record copies when given.
    virtual KernelError RestorePartition(CVolume* volume, const QByteArray* bootRecord, CPartition** created,
                                         int* error);

    // Null makes no partition active.
    virtual KernelError SetActivePartition(CPartition* partition, int* error);
    // Room to move the partition's ends into and the volume's own limits, in
    // sectors; every output is reset first (the volume minimum to all ones).
    virtual KernelError GetResizeLimits(CPartition* partition, qint64* minimumFirst, qint64* maximumLast,
                                        quint64* volumeMinimum, quint64* volumeMaximum, quint64* extendStep,
                                        bool ignoreInUse, int* detail);
    // Caller's bytes anywhere on the device, recorded so that they roll back
    // with the table changes.
    virtual KernelError WriteClientData(quint64 offset, quint32 length, const void* data, bool reload, int* error);
    // Several runs of caller's bytes (device byte offset, bytes) as one such
    // record, which rolls back as a whole; parameters name the first offset
    // and the bytes of all runs. A run that fails puts back the runs written
    // before it. Nothing given: 1 without a record.
    virtual KernelError WriteClientRuns(const QVector<QPair<quint64, QByteArray>>& runs, bool reload, int* error);

    // The editing steps of the partition operations. A null job only checks:
    // nothing is written. existingFirst all ones places a new entry, else it
    // moves or resizes the entry that starts there.
    KernelError PlaceMbrEntry(quint64 firstSector, quint64 sectorCount, quint64 existingFirst, quint8 type,
                              PartManJob* job, int* error);
    KernelError RemoveMbrEntry(CPartition* partition, quint8* type, PartManJob* job, int* error);
    // Adds (count not 0), moves or resizes (existingFirst given) or removes
    // (count 0) one logical partition and rewrites every record of the chain.
    KernelError RewriteLogicalChain(quint64 extendedFirst, quint64 extendedCount, quint64 firstSector,
                                    quint64 sectorCount, quint64 existingFirst, quint8* type, PartManJob* job,
                                    int* error);
    // Writes the MBR sector with undo; every entry stays in its slot.
    KernelError WriteMbrSector(quint8* sector, PartManJob* job, int* error);
    // Adds, moves or resizes (existingFirst given) one GPT entry; a null job only checks.
    KernelError PlaceGptEntry(quint64 firstSector, quint64 sectorCount, quint64 existingFirst, quint8 type,
                              const QString& name, PartManJob* job, int* error);
    KernelError RemoveGptEntry(quint64 firstSector, PartManJob* job, int* error);
    // Sector 0 as a change of the GPT partition that started at oldFirst
    // leaves it when a hybrid MBR entry mirrors that partition: the entry
    // follows it (newCount 0 removes it); changed says whether it does.
    KernelError MirrorInHybridMbr(quint64 oldFirst, quint64 newFirst, quint64 newCount, quint8* sector, bool* changed,
                                  int* error);
    // Both copies of the table with their CRCs; entries holds the whole array.
    KernelError WriteGpt(const GptHeader& header, QByteArray entries, quint64 backupEntryLba, PartManJob* job,
                         int* error);
    KernelError WriteWithUndo(quint64 offset, quint32 length, const void* bytes, PartManJob* job, int* error);

    // The record list in a backup file of this device. The file is written
    // beside the path and renamed over it, so a failed save keeps the old
    // one; an existing file of another device is left alone (5).
    KernelError SaveBackup(const QString& path, const QString& comment, const QByteArray& clientData, int* error);
    // Takes the records of a backup file of this device. Records made since
    // that the file does not hold stay, after the file's. A file of another
    // device (5) or one made when the disk's partitioning sectors held other
    // bytes than they do now (KernelErrorChangedSince) changes nothing.
    KernelError LoadBackup(const QString& path, QString* comment, QString* version, QByteArray* clientData,
                           int* error);
    // The records LoadBackup would take, with the same checks; the device's
    // own records stay as they are.
    KernelError PreviewBackup(const QString& path, QString* comment, QString* version, QByteArray* clientData,
                              QVector<PartManJob>* records, int* error);

    // Why the last refused write or rollback was refused, for the user; empty
    // when it was not refused for a reason beyond its code.
    QString GetLastMessage() const { return m_message; }
    // The system's own words (strerror) for the failure of the last
    // operation's device call, when it gave any.
    QString GetLastSystemReason() const { return m_systemReason; }

    // A job that holds the device for its whole run. Meanwhile every write
    // from another thread is refused as locked (9), and the job's own usage
    // of the device does not make it busy for the job's own calls. False when
    // another job holds it.
    bool HoldForJob(CProcess* job);
    void ReleaseJobHold(CProcess* job);

protected:
    // Holds the device claimed for the length of one operation.
    class WriteClaim {
    public:
        explicit WriteClaim(CPartMan* owner) : m_owner(owner) { ++m_owner->m_claims; }
        ~WriteClaim()
        {
            if (--m_owner->m_claims == 0)
                m_owner->Release();
        }
        WriteClaim(const WriteClaim&) = delete;
        WriteClaim& operator=(const WriteClaim&) = delete;

    private:
        CPartMan* m_owner;
    };

    PartManJob* AddRecord(int kind);
    KernelError Finish(PartManJob* job, KernelError result, int* error);
    enum Check : unsigned {
        CheckInUse = 1,
        CheckReady = 2,
        CheckInitialized = 4,
        CheckPartitioning = 8,
        CheckManagers = 16,
        CheckDeviceKind = 32
    };
    KernelError CommonChecks(unsigned checks, bool partitioningAccepted) const;
    bool IsUnpartitionedRemovable() const;
    // The mount check and the exclusive claim before the first write;
    // held until the outermost claim ends.
    KernelError Claim(int* error);
    void Release();
    KernelError ReloadAfter(KernelError result, int* error, const PartManJob* job);
    // After a table write: zero the new partition's first sector when asked, read the table again and find the
    // partition at firstSector.
    KernelError ClearReloadAndFind(KernelError result, quint64 firstSector, bool clearFirstSector, PartManJob* job,
                                   CPartition** found, int* error);
    KernelError ReadMbr(quint8* sector, int* error);
    bool ReadDisk(quint64 offset, quint32 length, void* buffer, int* error);
    bool WriteDisk(quint64 offset, quint32 length, const void* bytes, int* error);
    // Boot code (when asked), the 55 AA signature and the serial of a sector 0 being rewritten.
    void PrepareMbrSector(quint8* sector, bool writeBootCode, bool setSerial, int serial);
    void ApplySerial(quint8* sector, bool setSerial, int serial);
    void PutChs(quint64 sector, quint8* triple) const;
    // The GPT as the device reads it, when both copies agree; 6 or 23 otherwise.
    KernelError ReadIntactGpt(GptHeader* header, QByteArray* entries, quint64* backupEntryLba, int* error);
    // Where GPT headers may sit; zeroing, with undo, those of the places
    // that hold one.
    QVector<quint64> GptHeaderPlaces();
    KernelError EraseGptHeaders(const QVector<quint64>& places, PartManJob* job, int* error);
    KernelError Refuse(KernelError code, const QString& why);
    // How far a logical partition asked for at firstSector moves on: to the
    // disk's alignment, past the place of its record.
    quint64 LogicalStartShift(quint64 firstSector, int* error);
    // The record's written runs still on the disk; false with m_message set.
    bool StillOnDisk(const PartManJob& job, int* error);

    // Whether the object is used by a job other than the one holding the
    // device on this thread.
    bool BusyForCaller(cStorage* object) const;
    // The holding job when it is the caller, else null.
    CProcess* CallingHolder() const;

    CDevice* m_device;
    QVector<PartManJob> m_records;
    QString m_message;
    QString m_systemReason;
    int m_claims = 0;
    bool m_claimedDevice = false;
    std::atomic<CProcess*> m_holder{nullptr};
};

// Reads a partition backup file; every output is optional and those set
// before a failure keep their values. identity is model, tab, revision,
// tab, serial number. diskHash is the SHA-256 the file keeps of the disk's
// bytes under the records' runs as they were when it was saved.
KernelError ReadPartitionBackup(cKernelRoot* root, const QString& path, QString* comment, QString* version,
                                QByteArray* clientData, QString* identity, quint32* sectorSize, quint64* sectorCount,
                                QVector<PartManJob>* records, QByteArray* diskHash, int* error);

// Sorts an array of 128-byte GPT partition entries in place by first LBA
// (byte 32), empty entries (first LBA 0) last, equal keys in their old order.
// False when two used neighbours overlap (last LBA at byte 40 not below the
// next first LBA); true otherwise and for fewer than two entries.
bool SortGPTEntries(void* entries, unsigned count);
