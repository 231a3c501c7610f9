#pragma once

// What the raw-scan detectors of FAT and exFAT share: the candidates (one a
// boot sector the scan recognised, checked against its structures and
// mounted at once as a found volume), their limit, the look-up of a lost
// main boot sector behind a backup, the volumes built, and the detector's
// section of a scan state file.
//
// The lists are locked for each call: a volume built on request from the
// user-interface thread never meets a scan thread halfway through them.
//
// A candidate's checks are the volume's (CVolumeFatFamily::Check): its boot
// sector, the backup's geometry, sameness and fields, the two FATs' heads and
// the root folder. Derived (the family's detector) gives:
//   static const char* Family();                      the family's name in notices and state files
//   static bool Mounts(int kind);                     whether a mounted volume is of the family
//   static constexpr int kRecordSize;                 one candidate's record in a state file
//   static QByteArray Record(const Candidate&);
//   static bool Parse(const char* record, Candidate*);
//   static Candidate BackupOf(const Candidate&, quint64 back);  the main boot sector's candidate
//   static quint64 CompareBackup(const char* boot, const char* backup);  the backup's check bits
//   static bool HasBackup(const Candidate&);          whether the boot sector has a backup to compare
//   static bool ChecksSecondFat(bool found);          whether the second FAT is checked
//   static bool FatHeadOf(const char* sector, const Candidate&);  a FAT's first sector is sound
//   static bool ReadRoot(const char* sector, unsigned records, Candidate*);  the root folder's check,
//                                                     taking its label (and date) into the candidate
//   CVolume* MakeVolume(const Candidate&);

#include "CDevice.h"
#include "CScanner.h"
#include "CVolume.h"
#include "Core/CScanDetector.h"
#include "FS/CandidateLimit.h"
#include "FS/DetectorState.h"
#include "FS/FatFamily/CVolumeFatFamily.h"
#include "FileSystemRecognition.h"

#include "Core/CStateStream.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstring>
#include <vector>

template <class Derived, class CandidateType>
class CScannerFatFamily : public CScanDetector, public DetectorState::Section {
public:
    using Candidate = CandidateType;

    // Where a family's state record keeps the fields every candidate has;
    // the boot sector fills the record's first 512 bytes.
    struct RecordPlaces {
        int position, sectorCount, label, expected, passed, backupSector, firstFat, secondFat, rootSector;
    };

    // Only sectors recognised as the family's boot sectors are looked at.
    bool TakesZeroRuns() const override { return true; }
    // Tells the scanner of the boot sectors passed over, when there were any.
    void FinishCollection() override
    {
        m_limit.ReportPassedOver(m_scanner, &m_mutex, QString::fromLatin1(Derived::Family()));
    }
    // The section body: record size, candidates, 0, then the volumes built
    // during the scan with their own state.
    bool SaveState(CStateStream* stream) override
    {
        QMutexLocker lock(&m_mutex);
        return DetectorState::SaveSection(stream, Derived::kRecordSize, m_candidates, &Derived::Record, m_volumes);
    }
    // The candidates back as saved; the volumes mounted again from them
    // and given their saved state, then reported to the scanner.
    bool LoadState(DetectorState::Reader* reader, QString* why) override
    {
        CDevice* device = m_scanner->GetDevice();
        QVector<Candidate> candidates;
        QVector<CVolume*> volumes;
        const auto parse = [device](const char* record, Candidate* c) {
            return Derived::Parse(record, c) && device && c->position < device->GetTotalSectors();
        };
        const auto mount = [this](const Candidate& c) { return Mounted(self()->MakeVolume(c)); };
        {
            QMutexLocker lock(&m_mutex);
            if (!m_candidates.isEmpty() || !m_volumes.isEmpty())
                return DetectorState::Fail(why, QStringLiteral("The %1 detector has found volumes already")
                                                    .arg(QString::fromLatin1(Derived::Family())));
            if (!DetectorState::LoadSection<Candidate>(reader, Derived::Family(), Derived::kRecordSize, parse, mount,
                                                       &candidates, &volumes, why)) {
                qDeleteAll(volumes);
                return false;
            }
            m_candidates = candidates;
            for (const Candidate& c : candidates)
                m_positions.insert(c.position);
            m_volumes = volumes;
        }
        for (CVolume* volume : volumes)
            m_scanner->AddFoundVolume(volume);
        return true;
    }

    QVector<Candidate> Candidates() const
    {
        QMutexLocker lock(&m_mutex);
        return m_candidates;
    }
    QVector<CVolume*> Volumes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_volumes;
    }
    // Boot sectors the scan met while the candidates were at their limit.
    quint64 PassedOver() const
    {
        QMutexLocker lock(&m_mutex);
        return m_limit.PassedOver();
    }

protected:
    CScannerFatFamily(CScanner* scanner, int candidateLimit) : m_scanner(scanner), m_limit(candidateLimit) {}

    bool ReadSector(quint64 sector, char* buffer)
    {
        int error = 0;
        CDevice* device = m_scanner->GetDevice();
        return device && sector < device->GetTotalSectors() && device->ReadSectors(sector, 1, buffer, &error);
    }

    // The boot sector at the volume's first sector when it is the family's
    // kind (true), else zeros for the family to make one in.
    bool ReadBootAt(quint64 first, int kind, QByteArray* boot)
    {
        *boot = QByteArray(kBootBytes, '\0');
        CDevice* device = m_scanner->GetDevice();
        int error = 0;
        if (device && device->ReadBytes(first * device->GetSectorSize(), kBootBytes, boot->data(), &error)
            && DetectFileSystem(boot->constData(), kBootBytes) == kind)
            return true;
        boot->fill('\0');
        return false;
    }
    // A built candidate's backup: compared with the other checks unless the
    // boot sector was found where the candidate starts.
    void CompareBuiltBackup(Candidate* c)
    {
        CDevice* device = m_scanner->GetDevice();
        std::vector<char> sector(qMax<quint32>(kBootBytes, device->GetSectorSize()));
        if (c->backupSector && c->passed != CVolumeFatFamily::CheckPrimaryBoot
            && ReadSector(c->backupSector, sector.data()))
            c->passed |= Derived::CompareBackup(c->boot.constData(), sector.data());
    }

    // The volume when it mounted as the family's, else none (it is deleted).
    static CVolume* Mounted(CVolume* volume)
    {
        if (Derived::Mounts(volume->GetFileSystemType()))
            return volume;
        delete volume;
        return nullptr;
    }

    // Under the lock: checks the candidate, keeps it and mounts its volume;
    // found by the scan, the volume is kept when it mounts as the family's
    // and comes back through built (null when it did not). The result is the
    // first sector after the candidate's volume.
    quint64 AddCandidate(Candidate c, bool found, CVolume** built)
    {
        Check(&c, found);
        m_candidates.append(c);
        m_positions.insert(c.position);
        CVolume* volume = self()->MakeVolume(c);
        if (found) {
            volume = Mounted(volume);
            if (volume)
                m_volumes.append(volume);
        }
        if (built)
            *built = volume;
        return c.position + c.sectorCount;
    }

    // A boot sector the scan met: its candidate, and when back is not 0 the
    // candidate of a main boot sector back sectors before it that the sector
    // may be the backup of, unless one is held there already. The volumes
    // are reported outside the lock: listeners may ask the scanner back.
    bool TakeBootSector(const Candidate& c, quint64 back, quint64* skip)
    {
        QVector<CVolume*> found;
        {
            QMutexLocker lock(&m_mutex);
            // A boot sector taken may bring a second candidate: the list ends at most one past the limit.
            if (m_limit.Full(m_candidates.size(), c.position))
                return true;
            CVolume* volume = nullptr;
            *skip = AddCandidate(c, true, &volume);
            if (volume)
                found.append(volume);
            const bool lookBack = !(m_scanner->IsQuickScan() && m_scanner->IsSkipFound());
            if (lookBack && back != 0 && back < c.position && !m_positions.contains(c.position - back)) {
                volume = nullptr;
                *skip = AddCandidate(Derived::BackupOf(c, back), true, &volume);
                if (volume)
                    found.append(volume);
            }
        }
        for (CVolume* volume : found)
            m_scanner->AddFoundVolume(volume);
        return true;
    }

    // Asked for by the user: made whatever the candidates' limit.
    CVolume* BuildCandidate(const Candidate& c)
    {
        QMutexLocker lock(&m_mutex);
        CVolume* volume = nullptr;
        AddCandidate(c, false, &volume);
        return volume;
    }

    CScanner* m_scanner;
    CandidateLimit m_limit;
    mutable QMutex m_mutex;
    QVector<Candidate> m_candidates;
    // Their positions, for the look-up each backup boot sector makes.
    QSet<quint64> m_positions;
    // Built during the scan; the scanner owns them.
    QVector<CVolume*> m_volumes;

    static constexpr int kBootBytes = 512;

    static void PutCommonFields(char* record, const Candidate& c, const RecordPlaces& at)
    {
        memcpy(record, c.boot.constData(), size_t(qMin(c.boot.size(), kBootBytes)));
        for (const auto& field : Fields(at))
            StateBytes::Put(record + field.first, c.*field.second, 8);
        for (int i = 0; i < 12 && i < c.label.size(); ++i)
            StateBytes::Put(record + at.label + 2 * i, c.label.at(i).unicode(), 2);
    }
    static void GetCommonFields(const char* record, Candidate* c, const RecordPlaces& at)
    {
        c->boot = QByteArray(record, kBootBytes);
        for (const auto& field : Fields(at))
            (*c).*field.second = StateBytes::Get(record + field.first, 8);
        c->label.clear();
        for (int i = 0; i < 12; ++i)
            c->label.append(QChar(ushort(StateBytes::Get(record + at.label + 2 * i, 2))));
        while (c->label.endsWith(QChar(0)))
            c->label.chop(1);
    }

private:
    using Field = QPair<int, quint64 Candidate::*>;
    static QVector<Field> Fields(const RecordPlaces& at)
    {
        return {{at.position, &Candidate::position},   {at.sectorCount, &Candidate::sectorCount},
                {at.expected, &Candidate::expected},   {at.passed, &Candidate::passed},
                {at.backupSector, &Candidate::backupSector}, {at.firstFat, &Candidate::firstFat},
                {at.secondFat, &Candidate::secondFat}, {at.rootSector, &Candidate::rootSector}};
    }

    Derived* self() { return static_cast<Derived*>(this); }

    // The candidate's structures, one device sector each; a sector that
    // cannot be read leaves its bit unset.
    void Check(Candidate* c, bool found)
    {
        CDevice* device = m_scanner->GetDevice();
        std::vector<char> sector(qMax<quint32>(kBootBytes, device->GetSectorSize()));
        if (Derived::HasBackup(*c) && c->passed == CVolumeFatFamily::CheckPrimaryBoot && c->backupSector != 0
            && ReadSector(c->backupSector, sector.data()))
            c->passed |= Derived::CompareBackup(c->boot.constData(), sector.data());
        if (c->firstFat != 0 && ReadSector(c->firstFat, sector.data()) && Derived::FatHeadOf(sector.data(), *c))
            c->passed |= CVolumeFatFamily::CheckPrimaryFat;
        if (Derived::ChecksSecondFat(found) && c->secondFat != 0 && ReadSector(c->secondFat, sector.data())
            && Derived::FatHeadOf(sector.data(), *c))
            c->passed |= CVolumeFatFamily::CheckFatCopy;
        if (c->rootSector != 0 && ReadSector(c->rootSector, sector.data())
            && Derived::ReadRoot(sector.data(), device->GetSectorSize() / 32, c))
            c->passed |= CVolumeFatFamily::CheckRootFolder;
    }
};
