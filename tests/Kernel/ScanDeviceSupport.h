#pragma once

// A disk for the device scan tests: sectors in memory that fail or read
// slowly where the test says (slow reads move the job clock on, so nothing
// sleeps), a signature engine and detectors that record what they are
// offered, and a run of the scan job that answers its questions.

#include "CDevice.h"
#include "CPartition.h"
#include "CScanner.h"
#include "CVolume.h"
#include "Core/CScanDetector.h"
#include "Scan/FileTypes.h"
#include "FoundRowsLedger.h"
#include "Images/CImageHandle.h"
#include "Root/CRoot.h"
#include "TestUtil.h"
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <cstring>
#include <functional>

namespace ScanTest {

// The job clock: moved on only by slow reads.
inline std::atomic<qint64>& FakeNow()
{
    static std::atomic<qint64> now{1000000};
    return now;
}

class FlakyImage : public CImageHandle {
public:
    FlakyImage(quint64 sectors, quint8 shift) : CImageHandle(nullptr), data(int(sectors << shift), '\0')
    {
        m_totalSectors = sectors;
        m_sectorShift = shift;
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i >> shift) * 7 + (i & 0xFF));
    }
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        ++calls;
        QMutexLocker lock(&mutex);
        for (quint64 s = sector; s < sector + count; ++s) {
            FakeNow() += slowMs.value(s);
            if (bad.contains(s)) {
                // A sector that heals reads once it was tried often enough.
                if (healAfter.contains(s) && --healAfter[s] < 0)
                    bad.remove(s);
                else {
                    *error = 23;
                    return false;
                }
            }
        }
        const int at = int(sector << m_sectorShift);
        const int length = int(count << m_sectorShift);
        if (read)
            memcpy(buffer, data.constData() + at, size_t(length));
        else
            memcpy(data.data() + at, buffer, size_t(length));
        return true;
    }
    bool IsWritable() override { return true; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }
    bool ServesParallelReads() const override { return true; }

    QByteArray data;
    QMutex mutex;
    QSet<quint64> bad;
    QMap<quint64, int> healAfter;
    QMap<quint64, qint64> slowMs;
    std::atomic<int> calls{0};
};

struct ScanDisk {
    explicit ScanDisk(quint64 sectors = 6000, quint8 shift = 9)
    {
        CProcess::SetClock([] { return FakeNow().load(); });
        image = new FlakyImage(sectors, shift);
        PlatformDeviceInfo info;
        info.number = 5;
        info.ready = true;
        info.kind = DeviceKindFixed;
        info.sectorShift = shift;
        info.physicalSectorShift = shift;
        info.totalSectors = sectors;
        device = new CDevice(&root, info, image);
    }
    // The disk's partitions become just these unallocated areas (first, count).
    void SetUnallocated(const QVector<QPair<quint64, quint64>>& areas)
    {
        device->ReleasePartitions();
        for (const auto& area : areas)
            device->AttachPartition(new CPartition(device, nullptr, area.first, area.second, FsUnallocated));
    }
    ~ScanDisk()
    {
        delete device;
        CProcess::SetClock(nullptr);
    }
    CRoot root;
    FlakyImage* image;
    CDevice* device;
};

// What the fake engine saw; it outlives the engine, which the scanner deletes.
struct EngineLog {
    QVector<quint64> sectors;
    QByteArray firstBytes;
    int begins = 0;
    quint64 sourceBytes = 0;
    std::function<bool(quint64 sector, FileTypesBase* reader)> onSector;
};

class RecordingEngine : public FileTypesEngine {
public:
    explicit RecordingEngine(EngineLog* log) : log(log) {}
    void LoadTemplates(const QString&) override {}
    void BeginScan(FileTypesBase* r, quint64 bytes, unsigned, const QVector<int>&) override
    {
        reader = r;
        ++log->begins;
        log->sourceBytes = bytes;
    }
    bool ScanSector(quint64 sector, const char* bytes) override
    {
        log->sectors.append(sector);
        log->firstBytes.append(bytes[0]);
        return !log->onSector || log->onSector(sector, reader);
    }
    unsigned GetFileTypeCount() const override { return 1; }
    bool GetFileTypeInfo(unsigned, QString*, QString*) const override { return true; }
    EngineLog* log;
    FileTypesBase* reader = nullptr;
};

struct EngineRig {
    EngineRig()
    {
        previous = FileTypesEngine::SetFactory([this] { return new RecordingEngine(&log); });
    }
    ~EngineRig() { FileTypesEngine::SetFactory(previous); }
    FileTypesEngine::Factory previous;
    EngineLog log;
};

// A detector that records the sectors offered and answers as the test says.
struct DetectorLog {
    QVector<quint64> sectors;
    QVector<int> kinds;
    int finishes = 0;
    std::function<bool(quint64 sector, quint64* skip)> onSector;
    std::function<CVolume*(int kind, quint64 first, quint64 count)> onBuild;
};

class RecordingDetector : public CScanDetector {
public:
    explicit RecordingDetector(DetectorLog* log) : log(log) {}
    bool ScanSector(quint64 sector, int kind, bool, const char*, quint64* skip) override
    {
        log->sectors.append(sector);
        log->kinds.append(kind);
        return !log->onSector || log->onSector(sector, skip);
    }
    CVolume* BuildVolume(int kind, quint64 first, quint64 count) override
    {
        return log->onBuild ? log->onBuild(kind, first, count) : nullptr;
    }
    void FinishCollection() override { ++log->finishes; }
    DetectorLog* log;
};

// Every family's detector records into one log per FileSystemKind it was made for.
struct DetectorRig {
    DetectorRig()
    {
        previous = CScanner::SetDetectorFactory(
            [this](int kind, CScanner*) -> CScanDetector* { return new RecordingDetector(&logs[kind]); });
    }
    ~DetectorRig() { CScanner::SetDetectorFactory(previous); }
    CScanner::DetectorFactory previous;
    QMap<int, DetectorLog> logs;
};

struct ScanRun {
    bool started = false;
    QVector<ActionEvent> actions;
    QVector<ScanDeviceEvent> finds;
    QVector<ProgressEvent> progress;
};

// Starts the scan and waits for its end; answer() picks the answer to each question.
// Notes the catalogue rows a scan found for the catalogue coverage test.
inline void NoteFoundRows(cScanner* scanner)
{
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        int type = -1;
        scanner->GetFoundFile(i, nullptr, &type);
        FoundRows::Note(type);
    }
}

inline ScanRun RunScan(ScanDisk& disk, cScanner* scanner, std::function<int(const ActionEvent&)> answer = nullptr)
{
    ScanRun run;
    QObject context;
    QObject::connect(&disk.root, &cRoot::kernelAction, &context, [&run, answer](ActionEvent& event) {
        run.actions.append(event);
        if (answer && event.allowed)
            *event.answer = answer(event);
    });
    QObject::connect(&disk.root, &cRoot::kernelScanDevice, &context,
                     [&run](const ScanDeviceEvent& event) { run.finds.append(event); });
    QObject::connect(&disk.root, &cRoot::kernelProgress, &context,
                     [&run](const ProgressEvent& event) { run.progress.append(event); });
    Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
    run.started = job != nullptr;
    if (!job)
        return run;
    EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    NoteFoundRows(scanner);
    return run;
}

} // namespace ScanTest
