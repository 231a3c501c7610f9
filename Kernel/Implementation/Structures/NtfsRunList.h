#pragma once

// Mapping pairs, the run list of a non-resident NTFS attribute: one pair is a
// header byte (low nibble L: bytes of the length; high nibble O: bytes of the
// start as a signed difference to the previous start, 0 for a sparse run),
// then the length and the difference; a zero byte ends the list.

#include <QVector>
#include <QtGlobal>

#include <cstddef>

struct NtfsMappingPair {
    qint64 difference = 0;
    quint64 length = 0;
    bool sparse = false;
};

// Decodes the pair at the start of the bytes; the result is its size in bytes
// (1 + L + O). 0 at the end of the list (header 0) and for a pair that is
// refused: L of 0 or above 6, O above 8, or a pair that passes the available
// bytes.
int NTFS_DecodeMappingPair(const quint8* pair, size_t available, NtfsMappingPair* out);

enum class NtfsRunListError {
    None,
    BadPair,         // a header with an impossible byte count, or a length of 0
    Truncated,       // a pair passes the end of the bytes
    NegativeCluster, // a start before cluster 0
};

struct NtfsDecodedRuns {
    // Absolute start clusters (~0 for a sparse run) and lengths in clusters.
    QVector<quint64> starts;
    QVector<quint64> lengths;
    quint64 clusters = 0;
    // Bytes read, the terminating zero included when it was met.
    size_t bytes = 0;
    NtfsRunListError error = NtfsRunListError::None;
};

// Every pair up to the terminating zero or the end of the bytes. A damaged pair
// stops the walk with the runs before it kept and the error set.
NtfsDecodedRuns NTFS_DecodeRunList(const quint8* pairs, size_t available);

struct NtfsRun {
    qint64 start = 0;
    qint64 length = 0;
    bool sparse = false;
};

// Encodes the runs into the buffer, which is zeroed first; the result is the
// bytes written with the terminating zero, 0 when refused (no buffer, no runs,
// or a run that does not fit).
size_t NTFS_PackRunList(quint8* buffer, size_t size, const NtfsRun* runs, size_t count);
// The same from starts (-1 for sparse) and lengths in bytes or units, each
// shifted right by shift (a sparse start stays sparse).
size_t NTFS_PackRunListFromVectors(quint8* buffer, size_t size, const QVector<qint64>& starts,
                                   const QVector<qint64>& lengths, int shift);
