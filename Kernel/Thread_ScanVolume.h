#pragma once

// The volume scan job (kind 7): drives a family's search for deleted and lost
// entries through the volume's scan slots (begin once, steps up to the total
// it gives, end exactly once) and reports folder and file counts through
// kernelScanVolume. The full flag goes to the family as its deep mode.
//
// With the full flag and file types or templates, a signature search over the
// volume's sectors follows, when the kernel has a file-type engine; its finds
// become the volume's found files.

#include "CProcess.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class CVolume;
class FileTypesEngine;
class FileTypesBase_Volume;

class Thread_ScanVolume : public CProcess {
public:
    // The started job; null for no volume, a kind outside FAT to APFS, or a
    // volume another job uses.
    static Thread_ScanVolume* Create(CVolume* volume, bool withSignatures, const QVector<int>& fileTypes,
                                     const QString& templates, bool ignoreErrors);
    // Whether the volume's file system is one the scan reads (FAT to APFS):
    // a volume of any other kind has only its sectors to search.
    static bool ReadsFileSystem(CVolume* volume);
    ~Thread_ScanVolume() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    // Steps of the family's search that failed; any makes the scan end with
    // errors. Read once the job has ended.
    quint64 GetFailedSteps() const { return m_event.failedSteps; }

private:
    friend class FileTypesBase_Volume;
    Thread_ScanVolume(cKernelRoot* root, CVolume* volume, bool withSignatures, bool ignoreErrors);
    void Report();
    bool MetadataStep(quint64 position, quint64* advance);
    bool SignatureStep(quint64 position, quint64* advance);
    // The read-error question; the answer, with Ignore All remembered.
    int AskReadError(quint64 sector, int count, int error);

    CVolume* m_volume;
    bool m_withSignatures;
    bool m_ignoreErrors;
    quint64 m_metadataTotal = 0;
    bool m_metadataEnded = false;
    quint32 m_sectorsPerStep = 1;
    QByteArray m_buffer;
    std::unique_ptr<FileTypesBase_Volume> m_reader;
    std::unique_ptr<FileTypesEngine> m_engine;
    ScanVolumeEvent m_event;
};
