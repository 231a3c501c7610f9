#pragma once

// One ZFS pool: its member storages in the order they joined and the vdev tree
// assembled from their labels. Every reassembly builds the tree from scratch;
// reads through the tree and the reassembly exclude each other, so that no
// reader is left inside a tree that is being freed.

#include "ZfsVdev.h"

#include <QReadWriteLock>
#include <QVector>

class cStorage;

class ZfsPool {
public:
    ZfsPool() = default;
    ~ZfsPool();
    ZfsPool(const ZfsPool&) = delete;
    ZfsPool& operator=(const ZfsPool&) = delete;

    QVector<cStorage*> members;   // not owned

    // Rebuilds the tree from the members; waits for reads in progress.
    void Assemble();

    // What the last assembly produced, read under the pool's lock.
    bool HasRoot() const;
    quint64 GetLayout(QVector<qint64>* metaslabArrays = nullptr, QVector<qint64>* metaslabShifts = nullptr) const;
    bool IsComplete() const;
    // count 512-byte units from offset through the root; empty on any failure.
    QByteArray Read(quint64 offset, int count) const;
    // Runs f on the root (null without one) with the tree held: the tree stays
    // as it is until f returns.
    template <typename F>
    auto WithRoot(F f) const
    {
        QReadLocker lock(&m_lock);
        return f(static_cast<const ZfsVdev*>(m_root));
    }

private:
    void Clear();
    bool BuildRoot(const QVector<ZfsVdev*>& topLevel, quint64 poolGuid);

    mutable QReadWriteLock m_lock;
    QVector<ZfsVdev*> m_vdevs;   // owned: leaves, inner vdevs and the root
    ZfsVdev* m_root = nullptr;
};
