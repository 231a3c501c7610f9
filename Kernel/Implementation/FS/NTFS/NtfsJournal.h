#pragma once

// What the journal passes of a full NTFS scan carry: the files the log
// describes through a change-journal write and a run-list update, and the
// log itself, read page by page (never whole) with a few pages held.

#include "Structures/NtfsLogFile.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

class CEntryHandleNTFS;

// One file as the log tells it.
struct NtfsLoggedFile {
    quint32 firstPosition = 0;   // byte position in the log of the record that opened the pair
    quint32 lastPosition = 0;    // and of the one that completed it
    qint64 lsn = 0;              // of the change-journal write
    quint64 fileReference = 0;
    quint64 parentReference = 0;
    quint32 time = 0;            // seconds since 1970, UTC
    quint32 attributes = 0;
    QString name;
    QVector<qint64> runStarts;   // -1: sparse
    QVector<qint64> runLengths;  // in clusters
    qint64 size = 0;             // run clusters in bytes

    quint64 RecordNumber() const { return fileReference & 0xFFFFFFFFFFFFull; }
    quint64 ParentNumber() const { return parentReference & 0xFFFFFFFFFFFFull; }
};

// The restart page a log is read with: true and an empty page when the log is
// too small to hold one or was never used (only 0xFFFFFFFF blocks); false
// when it should hold one and none is valid, or on a read failure.
bool NTFS_ReadRestartPage(CEntryHandleNTFS* log, QByteArray* page);

// The log's record pages, read on demand and fixed up. Pages 0 to 3 (restart
// pages and their copies) and pages from the first bad one on read as zeros.
class NtfsLogWalk {
public:
    NtfsLogWalk(CEntryHandleNTFS* log, quint32 pageSize, qint64 pages);

    quint32 PageSize() const { return m_pageSize; }
    qint64 Pages() const { return m_pages; }
    qint64 Size() const { return m_pages * m_pageSize; }
    // Ends the log's good part at page (the page scan met a bad one there).
    void SetGoodPages(qint64 pages) { m_goodPages = qMin(m_goodPages, pages); }
    void SetHeader(qint64 page, const NtfsLogPage& header);
    // The header the page scan found; a zero header past the good part.
    const NtfsLogPage& Header(qint64 page) const;
    // Copies count bytes at position; the range must lie in one page.
    bool Read(qint64 position, size_t count, char* out);
    quint16 LE16(qint64 position);
    quint32 LE32(qint64 position);

    // The record walk's state over one page group.
    int groupsLeft = 0;
    int groupsGood = 0;
    int groupsBad = 0;
    bool runsFound = false;
    bool nameFound = false;
    QVector<NtfsLoggedFile> collected;

private:
    const QByteArray& Page(qint64 page);

    CEntryHandleNTFS* m_log;
    quint32 m_pageSize;
    qint64 m_pages;
    qint64 m_goodPages;
    QVector<NtfsLogPage> m_headers;
    // A few pages, the oldest dropped first: a record spans at most 17 pages.
    QHash<qint64, QByteArray> m_cache;
    QVector<qint64> m_order;
    QByteArray m_zeros;
};
