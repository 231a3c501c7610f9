#pragma once

// ZFS pools for the tests: the committed fixture pools assembled in memory,
// and a one-disk pool whose blocks are written in code, with the pointers
// that address them (checksummed, indirect, embedded).

#include "../VolumeTestFakes.h"
#include "Schemes/ZfsPool.h"
#include "Schemes/ZfsVdev.h"
#include "Structures/ByteReader.h"
#include "Structures/ZfsBlockPointer.h"
#include "ZfsFixtureImages.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <memory>
#include <vector>

namespace ZfsTestPools {

using VolumeFakes::MemoryStorage;

// A pool assembled from its member images, held in memory.
struct LoadedPool {
    std::vector<std::unique_ptr<MemoryStorage>> disks;
    ZfsPool pool;

    bool Load(const char* name, int members)
    {
        for (int i = 0; i < members; ++i) {
            auto disk = std::make_unique<MemoryStorage>(0);
            disk->data = ZfsFixtures::Member(QString::fromLatin1(name), i);
            if (disk->data.isEmpty())
                return false;
            pool.members.append(disk.get());
            disks.push_back(std::move(disk));
        }
        pool.Assemble();
        return pool.HasRoot();
    }
};

constexpr int kDataStart = 4 << 20;

// One disk under the pool's root; blocks are written one after another.
struct BuiltPool {
    MemoryStorage disk{6 << 20};
    ZfsVdev leaf{nullptr};
    ZfsVdev root{NvList(), {}};
    quint64 next = 0;   // 512-byte units into the data area

    BuiltPool()
    {
        disk.data.fill('\0');
        leaf.kind = ZfsVdevLeaf;
        leaf.storage = &disk;
        leaf.label.SetUInt64(QStringLiteral("vdev_tree->asize"), 2 << 20);
        root.kind = ZfsVdevTopLevel;
        root.children = {&leaf};
    }

    static QByteArray Checksum(int function, const QByteArray& data)
    {
        // Taken from a pointer that carries no checksum, so the function computes it.
        QByteArray words(32, '\0');
        if (function == 8) {
            const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
            for (int i = 0; i < 4; ++i)
                ByteWriter(&words).PutLE64(size_t(8 * i), qFromBigEndian<quint64>(digest.constData() + 8 * i));
            return words;
        }
        quint64 s[4] = {0, 0, 0, 0};
        if (function == 6) {
            for (int i = 0; i + 16 <= data.size(); i += 16) {
                s[0] += qFromLittleEndian<quint64>(data.constData() + i);
                s[1] += qFromLittleEndian<quint64>(data.constData() + i + 8);
                s[2] += s[0];
                s[3] += s[1];
            }
        } else if (function == 7) {
            for (int i = 0; i + 4 <= data.size(); i += 4) {
                s[0] += qFromLittleEndian<quint32>(data.constData() + i);
                s[1] += s[0];
                s[2] += s[1];
                s[3] += s[2];
            }
        }
        for (int i = 0; i < 4; ++i)
            ByteWriter(&words).PutLE64(size_t(8 * i), s[i]);
        return words;
    }

    // Stores data (whole 512-byte units, uncompressed) in `copies` places and
    // returns its little-endian pointer.
    ZfsBlockPointer Put(const QByteArray& data, int level = 0, int type = 19, int checksum = 7, int copies = 1,
                        quint64 birth = 5)
    {
        const quint64 units = quint64(data.size()) / 512;
        QByteArray raw(128, '\0');
        for (int c = 0; c < copies; ++c) {
            disk.data.replace(int(kDataStart + next * 512), data.size(), data);
            ByteWriter(&raw).PutLE64(size_t(16 * c), units);
            ByteWriter(&raw).PutLE64(size_t(16 * c + 8), next);
            next += units;
        }
        const quint64 size = units - 1;
        ByteWriter(&raw).PutLE64(48, (1ull << 63) | quint64(level) << 56 | quint64(type) << 48
                                         | quint64(checksum) << 40 | 2ull << 32 | size << 16 | size);
        ByteWriter(&raw).PutLE64(size_t(80), birth);
        ByteWriter(&raw).PutLE64(size_t(88), 1);
        raw.replace(96, 32, Checksum(checksum, data));
        return ZfsBlockPointer::Parse(raw.constData(), true);
    }

    // An indirect block of the given entries (null: an empty slot).
    ZfsBlockPointer Indirect(const QVector<const ZfsBlockPointer*>& entries, int level, int type = 19)
    {
        QByteArray block(1024, '\0');
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i])
                block.replace(i * 128, 128, entries[i]->raw);
        return Put(block, level, type);
    }

    void Flip(const ZfsBlockPointer& bp, int copy, int byte = 7)
    {
        char* c = disk.data.data() + kDataStart + bp.offset[copy] * 512 + quint64(byte);
        *c = char(*c ^ 1);
    }
};

// An embedded pointer: the payload spread around the words at 48 and 80.
inline QByteArray Embedded(const QByteArray& payload)
{
    QByteArray b = payload.leftJustified(112, '\0');
    b.insert(48, QByteArray(8, '\x00'));
    b.insert(80, QByteArray(8, '\x00'));
    ByteWriter(&b).PutLE64(48, quint64(1) << 63 | quint64(1) << 39 | quint64(15) << 32 | (3ull << 48) | 99);
    ByteWriter(&b).PutLE64(80, 7);
    return b;
}

inline QByteArray Lz4Payload(const QByteArray& block)
{
    QByteArray b(4, '\0');
    ByteWriter(&b).PutBE32(0, quint32(block.size()));
    return b + block;
}


// An LZ4 block of literals only: the form an embedded payload takes here.
inline QByteArray Lz4Literals(const QByteArray& bytes)
{
    QByteArray b;
    int length = bytes.size();
    b.append(char(qMin(length, 15) << 4));
    if (length >= 15) {
        for (length -= 15; length >= 255; length -= 255)
            b.append(char(255));
        b.append(char(length));
    }
    return b + bytes;
}

} // namespace ZfsTestPools
