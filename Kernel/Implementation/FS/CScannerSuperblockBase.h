#pragma once

// What the raw-scan detectors of the superblock families (Btrfs, XFS, JFS)
// share: they look for their own magic in every sector offered, whatever the
// device scan recognised there, read through the scanner's error-handling
// reader, keep their candidates as owned records, build a volume as soon as a
// candidate is confirmed, and build nothing on request. Every call that
// touches the candidates locks the detector, so a view reading them never
// meets a scan halfway; a sector without the family's magic only moves the
// last sector seen, without the lock (it is offered for every sector).

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CScanDetector.h"
#include "Core/CStateStream.h"
#include "FS/DetectorState.h"

#include <QMutex>
#include <QVector>

#include <atomic>

template <typename Record> class CScannerSuperblockBase : public CScanDetector {
public:
    explicit CScannerSuperblockBase(CScanner* scanner) : m_scanner(scanner), m_device(scanner->GetDevice())
    {
        if (m_device) {
            m_sectorSize = m_device->GetSectorSize();
            while ((quint64(1) << (m_sectorShift + 1)) <= m_sectorSize)
                ++m_sectorShift;
            m_deviceBytes = m_device->GetTotalSectors() << m_sectorShift;
        }
    }
    ~CScannerSuperblockBase() override { qDeleteAll(m_candidates); }

    CScannerSuperblockBase(const CScannerSuperblockBase&) = delete;
    CScannerSuperblockBase& operator=(const CScannerSuperblockBase&) = delete;

    // Nothing is built on request: a range alone does not say where the
    // superblock copies of such a file system lie.
    CVolume* BuildVolume(int, quint64, quint64) override
    {
        QMutexLocker lock(&m_mutex);
        return nullptr;
    }
    // Zeros hold no superblock of these families: a run moves only the last
    // sector seen.
    bool TakesZeroRuns() const override { return true; }
    bool ScanZeroRun(quint64 first, quint64 count, const char*) override
    {
        if (count != 0)
            m_lastSector.store(first + count - 1, std::memory_order_relaxed);
        return true;
    }
    qint32 GetCandidateCount() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_candidates.size();
    }
    // Copies of the candidates as they stand.
    QVector<Record> Candidates() const
    {
        QMutexLocker lock(&m_mutex);
        QVector<Record> copies;
        for (const Record* record : m_candidates)
            copies.append(*record);
        return copies;
    }
    quint64 LastSector() const { return m_lastSector.load(std::memory_order_relaxed); }

protected:
    // Device bytes through the scanner's reader; false when the bytes are not
    // there (a failed read, the user's Ignore, past the end).
    bool ReadDevice(quint64 offset, quint32 length, char* buffer)
    {
        bool failed = false;
        return m_scanner->Read(offset, length, buffer, &failed) && !failed;
    }
    // The section's shared head: the form byte, the device geometry, the last
    // sector seen and the candidate count.
    bool SaveHead(CStateStream* stream, quint8 form) const
    {
        return Put(stream, form, 1) && Put(stream, m_deviceBytes, 8) && Put(stream, m_sectorSize, 4)
               && Put(stream, m_sectorShift, 1) && Put(stream, m_lastSector.load(std::memory_order_relaxed), 8)
               && Put(stream, quint64(m_candidates.size()), 4);
    }
    // Reads the head SaveHead wrote: a section of this form saved for a device
    // of this geometry, the candidate count held against what is left of the
    // stream at least minRecord bytes each. lastSector is only kept once the
    // whole section has loaded.
    bool LoadHead(DetectorState::Reader* reader, quint8 form, quint64 minRecord, const QString& name,
                  quint64* lastSector, quint64* count, QString* why) const
    {
        using DetectorState::Fail;
        quint64 saved = 0, deviceBytes = 0, sectorSize = 0, sectorShift = 0;
        if (!reader->Field(&saved, 1) || !reader->Field(&deviceBytes, 8) || !reader->Field(&sectorSize, 4)
            || !reader->Field(&sectorShift, 1) || !reader->Field(lastSector, 8) || !reader->Field(count, 4))
            return Fail(why, QStringLiteral("The %1 section ends early").arg(name));
        if (saved != form)
            return Fail(why, QStringLiteral("The %1 section has form %2, not %3").arg(name).arg(saved).arg(form));
        if (deviceBytes != m_deviceBytes || sectorSize != m_sectorSize || sectorShift != m_sectorShift)
            return Fail(why, QStringLiteral("The %1 section was saved for another device").arg(name));
        if (!reader->Fits(*count, minRecord))
            return Fail(why, QStringLiteral("The %1 section counts %2 candidates, more than the file holds")
                                 .arg(name)
                                 .arg(*count));
        return true;
    }
    // A volume made again from its record reads its saved state; false with
    // why set (the volume is the caller's to delete either way).
    static bool Put(CStateStream* stream, quint64 value, int bytes)
    {
        char field[8];
        StateBytes::Put(field, value, bytes);
        return stream->Write(quint32(bytes), field);
    }

    mutable QMutex m_mutex;
    CScanner* m_scanner;
    CDevice* m_device;
    quint64 m_deviceBytes = 0;
    quint32 m_sectorSize = 0;
    quint8 m_sectorShift = 0;
    std::atomic<quint64> m_lastSector{~quint64(0)};
    QVector<Record*> m_candidates;
};
