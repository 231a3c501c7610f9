#pragma once

#include "CImageHandle.h"

// A disk of which only a head and a tail are stored; the gaps between them
// read as zeros. Nothing fills it yet, so the handle opens empty (total 0).
class CImageHandle_Backup : public CImageHandle {
public:
    CImageHandle_Backup(cKernelRoot* root, quint8 sectorShift);

    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    StorageKind GetStorageKind() const override { return StorageKindBackup; }

    // Content for a handle built in memory: head bytes, gap sector counts, tail bytes.
    void SetContent(const QByteArray& head, const QVector<qint64>& gaps, const QByteArray& tail);

private:
    QVector<qint64> m_gaps;
    QByteArray m_head;
    QByteArray m_tail;
};
