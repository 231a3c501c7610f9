#pragma once

#include "CImageHandle.h"

// Raw image: the listed files laid end to end. Writes go into the existing
// files only; the image never grows. A trailing part of a file smaller than a
// sector is not part of the image.
class CImageHandle_Raw : public CImageHandle {
public:
    CImageHandle_Raw(cKernelRoot* root, quint8 sectorShift, const QStringList& files, cStorage* holder);

    bool IsWritable() override;
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }

private:
    QVector<quint64> m_fileSectors;
};
