#pragma once

// The resize job: moves the end of an NTFS volume and of its partition
// together. The first sector never moves and no cluster is moved.

#include "CProcess.h"

class CPartition;
class CVolume;

class Thread_ResizeVolume : public CProcess {
public:
    // Null, with nothing changed, when the volume or the size is refused. A
    // size below the volume's minimum is raised to the minimum.
    static QThread* Start(CVolume* volume, quint64 newSectors);
    ~Thread_ResizeVolume() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

private:
    Thread_ResizeVolume(cKernelRoot* root, CVolume* volume, quint64 newSectors);

    CVolume* m_volume = nullptr;
    quint64 m_newSectors = 0;
};
