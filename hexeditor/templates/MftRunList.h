#pragma once

// The run list of a non-resident NTFS attribute: a byte-packed list of
// (cluster count, cluster offset) pairs, each offset relative to the previous
// run's first cluster.

#include <QByteArray>
#include <QVector>

namespace HexEditor {
namespace Templates {

struct DataRun {
    qint64 firstCluster = 0; // 0 for a sparse run
    quint64 clusterCount = 0;
    bool sparse = false;     // the run has no offset field
    int position = 0;        // of the run's header byte, from the list's start
    int lengthSize = 0;      // 1 to 8
    int offsetSize = 0;      // 0 to 8
};

// The runs of the count bytes at from, up to the terminating 0 byte or the
// end of the bytes; a malformed run header ends the list before that run.
QVector<DataRun> decodeRunList(const QByteArray& bytes, int from, int count);

} // namespace Templates
} // namespace HexEditor
