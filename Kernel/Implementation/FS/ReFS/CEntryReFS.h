#pragma once

// A file or folder of a ReFS volume. A folder is a directory table whose id is
// the entry's id; its rows are read the first time its children are asked for.
// A file's id is its folder's id with the row's position in the upper 32 bits;
// its data handle holds the file's extents as runs. Nothing is ever written.

#include "CEntry.h"

class CVolumeReFS;

class CEntryReFS : public CEntry {
public:
    CEntryReFS(quint64 id, CVolumeReFS* volume, CEntry* parent, const QString& name, quint64 size,
               quint32 attributes);
    ~CEntryReFS() override;

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool ReadChildren() override;

    // Read only, as the volume.
    bool IsWritable() override { return false; }
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool WriteData(quint64 offset, quint32 length, const char* buffer, int* error) override;

    // Seconds since 1970 as kept in the times record; 0xFFFFFFFF when the
    // time is invalid or does not fit.
    static quint32 StoredTime(const QDateTime& time);

private:
    bool Refuse(int* error);

    CVolumeReFS* m_volume;
};
