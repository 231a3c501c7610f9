#pragma once

// The raw-scan detector of JFS: a superblock may be the primary copy (32 KiB
// into the file system) or the secondary (60 KiB in), so each one found is
// followed as both. A place is confirmed by the other copy where it must lie,
// or, when that copy is lost, by the aggregate inode table that the
// superblock names lying where this place puts it; a confirmed file system
// that fits on the device is built at once.

#include "FS/CScannerSuperblockBase.h"
#include "JfsScanRecord.h"

class CScannerJFS : public CScannerSuperblockBase<JfsScanRecord>, public DetectorState::Section {
public:
    // The record's flag bits above the parse's own.
    static constexpr quint64 PrimaryFits = 0x0100000000000000ull;
    static constexpr quint64 SecondaryFits = 0x0200000000000000ull;
    static constexpr quint64 OtherCopyConfirms = 0x0400000000000000ull;
    static constexpr quint64 TableConfirms = 0x0800000000000000ull;

    explicit CScannerJFS(CScanner* scanner) : CScannerSuperblockBase(scanner) {}

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // A 512-byte step that holds a superblock.
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    // The "JFSX" section body.
    bool SaveState(CStateStream* stream) override;
    // The candidates again, each one's superblock parsed afresh to the saved
    // layout, and their volumes made from them and given their saved state.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    static quint32 Grade(const JfsScanRecord& record);

private:
    // A place for the superblock at device byte p taken as copy 0 or 1; false
    // when it does not hold.
    bool MakeHypothesis(quint64 a, quint32 o, const char* piece, quint8 copy, JfsScanRecord* out) const;
    JfsScanRecord* FindEqual(const JfsScanRecord& h) const;
    void ConfirmOtherCopy(JfsScanRecord* h);
    bool TablesWhereNamed(const JfsScanRecord& h);
    bool Ready(const JfsScanRecord& h) const;
    // A volume was built for the same file system (at whatever place).
    bool HasVolumeOf(const JfsScanRecord& h) const;
    void Build(JfsScanRecord* h);
    quint64 SkipFrom(quint64 a, const JfsScanRecord& h) const;
};
