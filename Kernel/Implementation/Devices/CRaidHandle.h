#pragma once

// A storage laid over member storages: concatenation, stripe, mirror, the four
// RAID 5 layouts, or a region of one other storage (possibly with another sector
// size and a byte offset). RAID 5 sets and regions are read-only.
//
// Transfers may run on several threads at once: the mirror's read turn is atomic,
// the region's block cache has its own mutex, parity reconstruction uses a
// buffer of the calling transfer, and the planned reads of stripes and RAID 5
// sets hold a mutex of their own, so no state is shared unguarded.

#include "CStorageBase.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TaskTeam;
namespace Platform {
struct ReadPiece;
}

class CDevice;

class CRaidHandle : public CStorageBase {
public:
    // Members may be null (missing). Starts and sizes may be shorter than the
    // member list: a missing start is 0, a missing size reaches the member's end.
    // *size receives the handle's total sectors; 0 means the set is invalid.
    CRaidHandle(cKernelRoot* root, CDevice* owner, RaidKind kind, const QVector<cStorage*>& members,
                const QVector<quint64>& starts, const QVector<quint64>& sizes, int sectorSize,
                unsigned stripeSectors, quint64* size);
    // A region of source, byteOffset bytes into its first sector (first sector
    // and count in the source's sectors).
    CRaidHandle(cKernelRoot* root, cStorage* source, unsigned byteOffset, quint64 firstSector, quint64 sectorCount,
                quint64 sectorSize, quint64* size);
    CRaidHandle(cKernelRoot* root, cStorage* source, quint64 firstSector, quint64 sectorCount, int sectorSize,
                quint64* size);
    ~CRaidHandle() override;

    CRaidHandle(const CRaidHandle&) = delete;
    CRaidHandle& operator=(const CRaidHandle&) = delete;

    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    bool TransferBytes(bool read, quint64 offset, quint32 length, char* buffer, int* error);

    // Members, starts and sizes with nested handles expanded in place; the result
    // is the largest kind met, *stripe the largest stripe value met.
    RaidKind GetLayout(QVector<cStorage*>* members = nullptr, QVector<quint64>* starts = nullptr,
                       QVector<quint64>* sizes = nullptr, quint32* stripe = nullptr);
    void DetachMember(cStorage* member);

    // Separate members are read side by side when that is faster: a member
    // that answers from memory takes less time than waking a thread for it,
    // one that waits for its disk far more. Both ways are timed (per sector,
    // averaged); the faster one is taken, the other tried now and then.
    struct ReadPace {
        static constexpr unsigned kTryOtherEvery = 64;
        double seconds[2] = {0, 0};   // one after another, side by side
        unsigned rounds = 0;
        bool ChooseSideBySide();
        void Record(bool sideBySide, double secondsPerSector);
    };

    bool IsRegion() const { return m_region; }

    // cStorage
    bool IsReady() override { return true; }
    bool HasFatalError() override { return false; }
    bool IsWritable() override;
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return m_members.size(); }
    cStorage* GetChild(int index) override { return m_members.value(index); }
    StorageLevel GetKind() override { return StorageLevelRaid; }
    cStorage* GetDevice() override { return this; }
    QString GetDisplayName() override;
    quint64 GetTotalSize() override { return m_totalSectors * m_sectorSize; }
    quint32 GetSectorSize() override { return m_sectorSize; }
    quint32 GetPhysicalSectorSize() override { return m_sectorSize; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return m_totalSectors; }
    bool ReadBytes(quint64 offset, quint32 length, char* buffer, int* error) override;
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool Flush(int* error) override;
    bool Close(bool) override { return true; }
    bool IsInUse(QVector<CProcess*>* users) override;

private:
    void ValidateSet();
    void ConstructRegion(cStorage* source, quint64 firstSector, quint64 sectorCount, quint64 sectorSize);
    bool MemberTransfer(bool read, int member, quint64 memberSector, quint32 count, char* buffer, int* error);
    bool TransferConcat(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool TransferStripe(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool TransferMirror(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadParity(quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadPlanned(quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadRows(quint64 sector, quint32 count, char* buffer);
    bool ReadMemberSpan(int member);
    bool ReadMembersTogether(const int* busy, int count);
    bool MembersAreSeparate() const;
    // The member and row that hold a data unit; the member with a row's parity.
    int DataMember(quint64 unit, quint64* row) const;
    int ParityMember(quint64 row) const;
    bool ReadParityPiece(quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadRegionBlocks(quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadRegionBytes(quint64 sector, quint32 count, char* buffer, int* error);

    CDevice* m_owner = nullptr;
    quint64 m_totalSectors = 0;
    quint32 m_sectorSize = 512;
    QVector<cStorage*> m_members;
    QVector<quint64> m_memberStarts;
    QVector<quint64> m_memberSizes;
    RaidKind m_kind = RaidNone;
    quint32 m_stripeSectors = 0;   // region: size in bytes of the read buffer
    std::atomic<int> m_currentMember{0};
    bool m_region = false;
    quint32 m_byteOffset = 0;

    // Planned reads: the pieces of the request each member gives, from its
    // first sector on, and the threads that read the members side by side.
    struct MemberPlan {
        std::vector<SectorPiece> pieces;
        quint64 first = 0;   // relative to the member's start
        quint64 next = 0;    // the sector after the last piece
        bool ok = false;
    };
    std::mutex m_planMutex;
    std::vector<MemberPlan> m_plans;
    std::vector<Platform::ReadPiece> m_togetherPieces;
    std::unique_ptr<TaskTeam> m_team;
    ReadPace m_pace;

    // Region read buffer: one block of the source and its index (-1 for none).
    QMutex m_regionMutex;
    QByteArray m_workBuffer;
    qint64 m_cachedBlock = -1;
};
