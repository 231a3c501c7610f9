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
    bool ReadPieces(quint64 sector, const Platform::ReadPiece* pieces, int count, int* error) override;
    bool MapToFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset, quint32* sectors) override;
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }

private:
    QVector<quint64> m_fileSectors;
};
