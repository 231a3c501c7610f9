#pragma once

// What every formatter is given and the three calls the format job makes of
// it. Sector numbers are relative to the partition's first sector.

#include <QString>
#include <QtGlobal>

class CPartition;

class CFormatXXX {
public:
    static constexpr int BootRecordSize = 2048;

    CFormatXXX(CPartition* partition, quint8 clusterShift, const QString& label, bool quick, quint64 hiddenSectors);
    virtual ~CFormatXXX();
    CFormatXXX(const CFormatXXX&) = delete;
    CFormatXXX& operator=(const CFormatXXX&) = delete;

    // Builds the layout in memory; sets the progress unit and returns the
    // number of sectors the job will write, 0 when nothing will be.
    virtual quint64 Prepare(int* unit) = 0;
    // The block after `position` sectors written: where, how many, and the
    // bytes (valid until the next call). A null buffer: done.
    virtual void GetNextBlock(quint64 position, quint64* sector, unsigned* count, void** buffer) = 0;
    // Frees the work buffer; called once before the formatter is deleted.
    virtual void Finish() = 0;

protected:
    CPartition* m_partition;
    quint8 m_clusterShift;
    QString m_label;
    bool m_quick;
    quint64 m_hiddenSectors;
    // Zeroed, with the 0x55 0xAA signature at 510.
    quint8 m_bootRecord[BootRecordSize];
};
