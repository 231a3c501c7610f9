#pragma once

// The volume scan job (kind 7): drives a family's search for deleted and lost
// entries through the volume's scan slots (begin once, steps up to the total
// it gives, end exactly once) and reports folder and file counts through
// kernelScanVolume. The full flag goes to the family as its deep mode.
//
// The signature search over the volume's sectors is not attached: the kernel
// has no file-type engine yet, so file types and templates are ignored.

#include "CProcess.h"

#include <QString>
#include <QVector>

class CVolume;

class Thread_ScanVolume : public CProcess {
public:
    // The started job; null for no volume, a kind outside FAT to APFS, or a
    // volume another job uses.
    static Thread_ScanVolume* Create(CVolume* volume, bool withSignatures, const QVector<int>& fileTypes,
                                     const QString& templates, bool ignoreErrors);

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

private:
    Thread_ScanVolume(cKernelRoot* root, CVolume* volume, bool withSignatures, bool ignoreErrors);
    void Report();

    CVolume* m_volume;
    bool m_withSignatures;
    bool m_ignoreErrors;
    quint64 m_metadataTotal = 0;
    bool m_metadataEnded = false;
    ScanVolumeEvent m_event;
};
