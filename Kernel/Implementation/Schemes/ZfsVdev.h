#pragma once

// The vdev tree of a ZFS pool: leaves over member storages, mirrors and raidz
// groups over their children, and one synthetic root that lays the pool's
// top-level vdevs end to end. Offsets and counts of reads are 512-byte units,
// the unit of a block pointer's DVA.

#include "Structures/ZfsLabel.h"
#include "Structures/ZfsUberblock.h"

#include <QByteArray>
#include <QVector>

#include <functional>

class cStorage;

enum ZfsVdevKind : int {
    ZfsVdevNone = 0,
    ZfsVdevLeaf = 1,
    ZfsVdevTopLevel = 2,
    ZfsVdevMirror = 3,
    ZfsVdevRaidz1 = 4,
    ZfsVdevRaidz2 = 5,
    ZfsVdevRaidz3 = 6,
};

class ZfsVdev {
public:
    // A leaf over a member storage (may be null): kind none when no label copy
    // is accepted.
    explicit ZfsVdev(cStorage* storage);
    // An inner vdev; it does not own its children, and a slot may be null.
    ZfsVdev(const NvList& label, const QVector<ZfsVdev*>& children);

    ZfsVdev(const ZfsVdev&) = delete;
    ZfsVdev& operator=(const ZfsVdev&) = delete;

    ZfsVdevKind kind = ZfsVdevNone;
    cStorage* storage = nullptr;
    QVector<ZfsVdev*> children;
    NvList label;
    QVector<ZfsUberblock> uberblocks;   // oldest transaction group first

    // Usable bytes; the outputs get the metaslab array and shift of every
    // top-level vdev in slot order (-1 for an empty slot).
    quint64 GetLayout(QVector<qint64>* metaslabArrays = nullptr, QVector<qint64>* metaslabShifts = nullptr) const;
    bool IsComplete() const;
    // count units from offset; empty on any failure.
    QByteArray Read(quint64 offset, int count) const;
    // Like Read, but every mirror side in turn until accept takes the bytes;
    // empty when no side gives bytes that accept takes.
    QByteArray ReadAccepted(quint64 offset, int count, const std::function<bool(const QByteArray&)>& accept) const;

private:
    QByteArray ReadTopLevel(quint64 offset, int count) const;
    QByteArray ReadRaidz(quint64 offset, int count) const;
};

// The cells that hold the count data units of a raidz block at offset (all in
// one unit), in data order; cell g lies in child g mod n at row g div n.
QVector<quint64> ZfsRaidzMap(int n, int p, quint64 offset, int count);
