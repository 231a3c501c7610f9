#pragma once

// The format job: locks the volume the system has mounted on a partition, writes
// the blocks a formatter lays out for the new file system, then dismounts,
// unlocks and has the partition recognise what was written.

#include "CProcess.h"
#include "KernelEnums.h"

#include <QString>

class CFormatXXX;
class CPartition;
class CVolume;

class Thread_FormatVolume : public CProcess {
public:
    // Null, with nothing written, when the partition (in use by another job),
    // the kind (Ext2/3/4 and HFS+ have no formatter) or the cluster size is
    // refused. A cluster shift of 255 is chosen automatically. A job whose
    // formatter cannot lay out the volume ends with stop code 1.
    static QThread* Start(CPartition* partition, FileSystemKind kind, quint8 clusterShift, const QString& label,
                          bool quick);
    ~Thread_FormatVolume() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    // The volume recognised after formatting (before it: the one mounted when
    // the job was made); null when there is none.
    CVolume* GetVolume() const { return m_volume; }

private:
    Thread_FormatVolume(cKernelRoot* root, CPartition* partition, FileSystemKind kind, quint8 clusterShift,
                        const QString& label, bool quick);

    CPartition* m_partition = nullptr;
    CVolume* m_volume = nullptr;
    CFormatXXX* m_formatter = nullptr;
    // The formatter laid out its blocks and the job began writing them.
    bool m_wrote = false;
};
