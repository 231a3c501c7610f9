#pragma once

// The allocation maps of a ZFS pool: each top-level vdev is cut into
// metaslabs, its metaslab array names one space-map object per metaslab, and
// each space map is a log of allocations and frees. They are replayed into one
// CExtentList per top-level vdev: window (0, vdev size in bytes), ranges = the
// allocated bytes, offsets from the start of the vdev's allocatable space. A
// list with window count 0 stands for a vdev whose maps could not be read.

#include "Core/CExtentList.h"
#include "FS/ZFS/ZfsObjects.h"

#include <QByteArray>
#include <QVector>

// A space map longer than this is taken as damaged rather than read whole.
constexpr quint64 kZfsMaxSpaceMapBytes = quint64(256) << 20;
// More metaslabs than this on one vdev is a damaged label, not a pool.
constexpr int kZfsMaxMetaslabs = 1 << 20;

// mosRecords is indexed by MOS object number (not valid dnodes for empty
// slots). False only without top-level vdevs or MOS records; otherwise one
// list per top-level vdev in the root's child order.
bool ZfsReadSpaceMaps(const ZfsVdev* root, const QVector<ZfsDnode>& mosRecords, QVector<CExtentList>* lists);

// Replays one metaslab's map (little-endian 64-bit words, units of the
// allocation size) into list, whose window is the metaslab. False on a
// malformed word, a range outside the window or a map without entries.
bool ZfsParseSpaceMap(const QByteArray& bytes, CExtentList* list);

// The pool's clusters (sectors of 2^ashift bytes) run over the top-level vdevs
// end to end; a cluster is free when no range of its vdev's list covers it.
// Not free with an empty list or a vdev whose maps failed.
bool ZfsIsClusterFree(const ZfsVdev* root, const QVector<CExtentList>& lists, quint64 cluster);

// The unallocated clusters of all top-level vdevs. A vdev whose maps failed
// (window count 0) empties lists; false with no lists left, free then 0.
bool ZfsCountFreeClusters(const ZfsVdev* root, QVector<CExtentList>* lists, quint64* freeClusters);
