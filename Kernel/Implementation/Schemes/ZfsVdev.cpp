#include "ZfsVdev.h"

#include "cStorage.h"

#include <limits>

namespace {

constexpr quint64 kUnit = 512;
// The two front labels and the boot area lie before a leaf's first block.
constexpr quint64 kLeafDataUnits = (4u << 20) / kUnit;
// Raidz1 moves its parity to the first data column in every other MiB of the
// vdev, so that parity does not always fall on the same disk.
constexpr quint64 kRaidzParitySwapBit = 1u << 20;

ZfsVdevKind KindOf(const NvList& label)
{
    const QString type = label.GetString(QStringLiteral("vdev_tree->type")).toLower();
    if (type == QLatin1String("top_level"))
        return ZfsVdevTopLevel;
    if (type == QLatin1String("mirror"))
        return ZfsVdevMirror;
    if (type == QLatin1String("raidz")) {
        const quint64 parity = label.GetUInt64(QStringLiteral("vdev_tree->nparity"));
        if (parity >= 1 && parity <= 3)
            return ZfsVdevKind(ZfsVdevRaidz1 + int(parity) - 1);
    }
    return ZfsVdevNone;
}

// The cells of a raidz block: the map in the pool's sectors; with swapFirst the
// first data column takes the parity's place (raidz1 only).
QVector<quint64> RaidzCells(int n, int p, quint64 offset, int count, bool swapFirst)
{
    QVector<quint64> cells;
    if (n < 2 || p < 1 || p > 3 || p >= n || count <= 0)
        return cells;
    cells.reserve(count);
    quint64 row = offset / quint64(n);
    const int first = int(offset % quint64(n));
    int d = first + p;
    int e = n - p;
    bool swap = swapFirst && p == 1;
    while (cells.size() < count && e > 0) {
        const int k = (count - cells.size() + e - 1) / e;
        int column = d;
        if (d == n) {
            column = 0;
            ++row;
        }
        quint64 g = quint64(column) + quint64(n) * row;
        if (swap) {
            // Same rows as the parity column, which lies at the block's first column.
            g = quint64(first) + quint64(n) * (offset / quint64(n));
            swap = false;
        }
        for (int i = 0; i < k; ++i)
            cells.append(g + quint64(i) * quint64(n));
        d = column + 1;
        --e;
    }
    return cells;
}

} // namespace

ZfsVdev::ZfsVdev(cStorage* member) : storage(member)
{
    if (!member)
        return;
    const quint64 size = member->GetTotalSize();
    const quint64 labelBytes = kZfsLabelBytes;
    QVector<quint64> offsets = {0, labelBytes};
    if (size >= 2 * labelBytes)
        offsets << size - 2 * labelBytes << size - labelBytes;
    QByteArray copy(kZfsLabelBytes, '\0');
    for (quint64 offset : offsets) {
        int error = 0;
        NvList list;
        if (!member->ReadBytes(offset, quint32(copy.size()), copy.data(), &error))
            continue;
        if (!ZfsParseLabel(copy.left(kZfsLabelListBytes), &list))
            continue;
        kind = ZfsVdevLeaf;
        label = list;
        uberblocks = ZfsReadUberblockRing(copy, label.GetUInt64(QStringLiteral("vdev_tree->ashift")));
        return;
    }
}

ZfsVdev::ZfsVdev(const NvList& from, const QVector<ZfsVdev*>& table) : children(table), label(from)
{
    kind = KindOf(label);
    for (ZfsVdev* child : children) {
        if (child) {
            uberblocks = child->uberblocks;
            break;
        }
    }
}

quint64 ZfsVdev::GetLayout(QVector<qint64>* metaslabArrays, QVector<qint64>* metaslabShifts) const
{
    if (metaslabArrays)
        metaslabArrays->clear();
    if (metaslabShifts)
        metaslabShifts->clear();
    if (kind != ZfsVdevTopLevel) {
        if (metaslabArrays)
            metaslabArrays->append(qint64(label.GetUInt64(QStringLiteral("vdev_tree->metaslab_array"))));
        if (metaslabShifts)
            metaslabShifts->append(qint64(label.GetUInt64(QStringLiteral("vdev_tree->metaslab_shift"))));
        return label.GetUInt64(QStringLiteral("vdev_tree->asize"));
    }
    quint64 total = 0;
    for (const ZfsVdev* child : children) {
        if (!child) {
            if (metaslabArrays)
                metaslabArrays->append(-1);
            if (metaslabShifts)
                metaslabShifts->append(-1);
            continue;
        }
        QVector<qint64> arrays, shifts;
        total += child->GetLayout(&arrays, &shifts);
        if (metaslabArrays)
            *metaslabArrays += arrays;
        if (metaslabShifts)
            *metaslabShifts += shifts;
    }
    return total;
}

bool ZfsVdev::IsComplete() const
{
    switch (kind) {
    case ZfsVdevLeaf:
        return true;
    case ZfsVdevMirror:
        for (const ZfsVdev* child : children)
            if (child && child->IsComplete())
                return true;
        return false;
    case ZfsVdevTopLevel:
    case ZfsVdevRaidz1:
    case ZfsVdevRaidz2:
    case ZfsVdevRaidz3:
        for (const ZfsVdev* child : children)
            if (!child || !child->IsComplete())
                return false;
        return true;
    default:
        return false;
    }
}

QByteArray ZfsVdev::Read(quint64 offset, int count) const
{
    if (count <= 0 || quint64(count) > std::numeric_limits<quint32>::max() / kUnit)
        return QByteArray();
    switch (kind) {
    case ZfsVdevLeaf: {
        if (!storage || offset > std::numeric_limits<quint64>::max() / kUnit - kLeafDataUnits)
            return QByteArray();
        QByteArray bytes(int(quint64(count) * kUnit), '\0');
        int error = 0;
        if (!storage->ReadBytes((offset + kLeafDataUnits) * kUnit, quint32(bytes.size()), bytes.data(), &error))
            return QByteArray();
        return bytes;
    }
    case ZfsVdevTopLevel:
        return ReadTopLevel(offset, count);
    case ZfsVdevMirror:
        for (const ZfsVdev* child : children)
            if (child)
                return child->Read(offset, count);
        return QByteArray();
    case ZfsVdevRaidz1:
    case ZfsVdevRaidz2:
    case ZfsVdevRaidz3:
        return ReadRaidz(offset, count);
    default:
        return QByteArray();
    }
}

QByteArray ZfsVdev::ReadAccepted(quint64 offset, int count, const std::function<bool(const QByteArray&)>& accept) const
{
    switch (kind) {
    case ZfsVdevMirror:
        for (const ZfsVdev* child : children) {
            if (!child)
                continue;
            QByteArray bytes = child->ReadAccepted(offset, count, accept);
            if (!bytes.isEmpty())
                return bytes;
        }
        return QByteArray();
    case ZfsVdevTopLevel: {
        // A block lies inside one top-level vdev; one that crosses is read plainly.
        quint64 start = 0;
        for (const ZfsVdev* child : children) {
            if (!child)
                break;
            const quint64 extent = child->GetLayout() / kUnit;
            if (offset >= start && offset - start < extent) {
                if (quint64(count) <= extent - (offset - start))
                    return child->ReadAccepted(offset - start, count, accept);
                break;
            }
            start += extent;
        }
        break;
    }
    default:
        break;
    }
    QByteArray bytes = Read(offset, count);
    return !bytes.isEmpty() && accept(bytes) ? bytes : QByteArray();
}

// The children lie end to end; a read that crosses a child's end goes on in
// the next one.
QByteArray ZfsVdev::ReadTopLevel(quint64 offset, int count) const
{
    QByteArray result;
    quint64 start = 0;
    int left = count;
    for (const ZfsVdev* child : children) {
        if (!child)
            return QByteArray();
        const quint64 extent = child->GetLayout() / kUnit;
        if (offset < start + extent) {
            const int inside = int(qMin<quint64>(quint64(left), start + extent - offset));
            const QByteArray part = child->Read(offset - start, inside);
            if (part.isEmpty())
                return QByteArray();
            result += part;
            left -= inside;
            offset += quint64(inside);
            if (left == 0)
                return result;
        }
        start += extent;
    }
    return QByteArray();
}

// Raidz columns are whole sectors of the vdev (2^ashift bytes): the map works
// in those, and the block's tail past count units is dropped.
QByteArray ZfsVdev::ReadRaidz(quint64 offset, int count) const
{
    const int n = children.size();
    const int p = int(kind) - 3;
    const quint64 ashift = qMax<quint64>(9, label.GetUInt64(QStringLiteral("vdev_tree->ashift")));
    if (ashift > 24)
        return QByteArray();
    const quint64 unitsPerSector = (quint64(1) << ashift) / kUnit;
    if (offset % unitsPerSector != 0)
        return QByteArray();
    const quint64 sectors = (quint64(count) + unitsPerSector - 1) / unitsPerSector;
    const bool swap = p == 1 && ((offset * kUnit) & kRaidzParitySwapBit) != 0;
    const QVector<quint64> cells = RaidzCells(n, p, offset / unitsPerSector, int(sectors), swap);
    if (cells.isEmpty())
        return QByteArray();
    QByteArray result;
    result.reserve(int(sectors * unitsPerSector * kUnit));
    for (quint64 g : cells) {
        const ZfsVdev* child = children[int(g % quint64(n))];
        if (!child)
            return QByteArray();
        const QByteArray piece = child->Read((g / quint64(n)) * unitsPerSector, int(unitsPerSector));
        if (piece.isEmpty())
            return QByteArray();
        result += piece;
    }
    result.truncate(int(quint64(count) * kUnit));
    return result;
}

QVector<quint64> ZfsRaidzMap(int n, int p, quint64 offset, int count)
{
    return RaidzCells(n, p, offset, count, false);
}
