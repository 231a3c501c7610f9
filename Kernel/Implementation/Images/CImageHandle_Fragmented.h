#pragma once

#include "CImageHandle.h"

// Raw data spread over files placed at given sectors of one disk; what no file
// covers reads as zeros. Writes must land wholly inside files: a write that
// touches a gap or passes the total is refused before anything is written.
class CImageHandle_Fragmented : public CImageHandle {
public:
    // starts: one start sector per file, then the total sector count.
    CImageHandle_Fragmented(cKernelRoot* root, quint8 sectorShift, const QStringList& files, const QVector<qint64>& starts);

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindFragmented; }

private:
    bool CoversWholly(quint64 first, quint64 end) const;

    QVector<qint64> m_starts;
    QVector<quint64> m_fileSectors;
};
