/*
 * Collects the usable uberblocks of a label copy. ZfsReadUberblockRing steps through the slots,
 * tests the trailer magic at the end of each and passes the slot to ZfsUberblock::Parse. Parse may
 * return with fields filled but valid false, so callers must test valid before using them.
 */
#include "ZfsUberblock.h"

#include "ByteReader.h"
#include "ZfsLabel.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

constexpr quint64 kMmpMagic = 0xA11CEA11ull;
constexpr int kRingStart = kZfsLabelListBytes;
constexpr int kTrailerBytes = 40;
constexpr int kMinSlotBytes = 248;

} // namespace

ZfsUberblock ZfsUberblock::Parse(const void* bytes, quint32 length)
{
    ZfsUberblock ub;
    if (!bytes || length < quint32(kZfsUberblockBytes))
        return ub;
    const ByteReader r(bytes, kZfsUberblockBytes);
    const quint64 magic = r.LE64(0);
    bool native = true;
    // The magic settles the byte order: if it matches only after a swap, every later word and the
    // block pointer are read byte-swapped.
    if (magic != kZfsUberblockMagic) {
        if (qbswap(magic) != kZfsUberblockMagic)
            return ub;
        native = false;
    }
    auto word = [&](int at) { return native ? r.LE64(size_t(at)) : r.BE64(size_t(at)); };
    ub.version = word(8);
    ub.txg = word(16);
    ub.guidSum = word(24);
    const quint64 seconds = word(32);
    // The unsigned product may wrap; timeOk below rejects such a value.
    ub.timestamp = qint64(seconds * 1000);
    // The block pointer takes bytes 40 to 167, so the words resume at 168.
    ub.rootBlock = ZfsBlockPointer::Parse(static_cast<const char*>(bytes) + 40, native);
    ub.softwareVersion = word(168);
    const quint64 mmp = word(176);
    if (mmp != 0 && mmp != kMmpMagic)
        return ub;
    if (mmp == kMmpMagic) {
        ub.mmpDelay = word(184);
        ub.mmpConfig = word(192);
        ub.checkpointTxg = word(200);
    }
    // Seconds that overflow the milliseconds are no time at all.
    const bool timeOk = seconds <= quint64(std::numeric_limits<qint64>::max() / 1000)
                        && QDateTime::fromMSecsSinceEpoch(ub.timestamp, Qt::UTC).isValid();
    ub.valid = ub.version != 0 && ub.txg != 0 && timeOk && ub.rootBlock.valid && ub.rootBlock.dvaCount > 0;
    return ub;
}

// The ring is 131072 bytes: ashift 9 gives 128 slots of 1024 bytes, ashift 12 gives 32 slots of
// 4096.
QVector<ZfsUberblock> ZfsReadUberblockRing(const QByteArray& label, quint64 ashift)
{
    QVector<ZfsUberblock> found;
    if (label.size() < kZfsLabelBytes)
        return found;
    // Beyond 2^17 one slot takes the whole ring.
    const int slot = ashift >= 17 ? kZfsLabelBytes - kRingStart : qMax(1024, 1 << ashift);
    const ByteReader r(label);
    for (int at = kRingStart; at < kZfsLabelBytes; at += slot) {
        const int length = qMin(slot, kZfsLabelBytes - at);
        if (length < kMinSlotBytes || r.LE64(size_t(at + length - kTrailerBytes)) != kZfsTrailerMagic)
            continue;
        const ZfsUberblock ub = ZfsUberblock::Parse(label.constData() + at, quint32(length));
        if (ub.valid)
            found.append(ub);
    }
    // The last element is the newest; equal groups keep their ring order.
    std::stable_sort(found.begin(), found.end(),
                     [](const ZfsUberblock& a, const ZfsUberblock& b) { return a.txg < b.txg; });
    return found;
}
