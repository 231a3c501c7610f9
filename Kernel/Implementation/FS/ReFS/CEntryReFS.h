#pragma once

// A file or folder of a ReFS volume. A folder is a directory table whose id is
// the entry's id; its rows are read the first time its children are asked for.
// A file's id is its folder's id with the row's position in the upper 32 bits;
// its data handle holds the file's extents as runs. A file's data is written in
// place, inside its size; folders, deleted rows and files with an integrity
// stream are never written.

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

    // The row's attribute that says the file's data is checksummed.
    static constexpr quint32 IntegrityStream = 0x8000;

    bool IsWritable() override;
    bool WriteData(quint64 offset, quint32 length, const char* buffer, int* error) override;

    // Seconds since 1970 as kept in the times record; 0xFFFFFFFF when the
    // time is invalid or does not fit.
    static quint32 StoredTime(const QDateTime& time);

private:
    bool Refuse(const QString& why, int* error);

    CVolumeReFS* m_volume;
};
