#include "ZfsSpaceMaps.h"

#include "Structures/ByteReader.h"
#include "Structures/ZfsCompression.h"

#include <QtEndian>

#include <map>

namespace {

constexpr quint8 kObjectArrayType = 2;
constexpr quint8 kSpaceMapType = 8;
constexpr quint8 kSpaceMapHeaderType = 7;
// The space map's bonus: object, length and allocated words (24 bytes in older
// pools), then padding and a histogram (320 bytes in all).
constexpr quint16 kSpaceMapBonusMinBytes = 24;
constexpr quint16 kSpaceMapBonusBytes = 320;
constexpr int kMapLengthAt = 8;
constexpr int kLz4 = 15;

// Allocated ranges as start -> end, disjoint and merged, so that a long map
// replays in O(log n) per entry instead of re-sorting a list each time.
class RangeSet {
public:
    void Add(quint64 start, quint64 end)
    {
        auto it = m_ranges.upper_bound(start);
        if (it != m_ranges.begin()) {
            auto previous = std::prev(it);
            if (previous->second >= start) {
                start = previous->first;
                end = qMax(end, previous->second);
                it = m_ranges.erase(previous);
            }
        }
        while (it != m_ranges.end() && it->first <= end) {
            end = qMax(end, it->second);
            it = m_ranges.erase(it);
        }
        m_ranges.emplace(start, end);
    }

    void Remove(quint64 start, quint64 end)
    {
        auto it = m_ranges.upper_bound(start);
        if (it != m_ranges.begin())
            --it;
        while (it != m_ranges.end() && it->first < end) {
            if (it->second <= start) {
                ++it;
                continue;
            }
            const quint64 from = it->first, to = it->second;
            it = m_ranges.erase(it);
            if (from < start)
                m_ranges.emplace(from, start);
            if (to > end) {
                m_ranges.emplace(end, to);
                break;
            }
        }
    }

    QVector<CExtentList::Range> Ranges() const
    {
        QVector<CExtentList::Range> out;
        out.reserve(int(m_ranges.size()));
        for (const auto& range : m_ranges)
            out.append({range.first, range.second - range.first});
        return out;
    }

private:
    std::map<quint64, quint64> m_ranges;
};

quint64 Word(const QByteArray& bytes, int at, bool littleEndian)
{
    const ByteReader r(bytes);
    return littleEndian ? r.LE64(size_t(at)) : r.BE64(size_t(at));
}

// The words of a big-endian pool turned into the little-endian form the map
// parser reads.
void SwapWords(QByteArray* data)
{
    for (int at = 0; at + 8 <= data->size(); at += 8)
        qToLittleEndian(qFromBigEndian<quint64>(data->constData() + at), data->data() + at);
}

// The metaslab array's words, one per metaslab up to count; empty when the
// array cannot be read. Newer pools embed a short array in the block pointer;
// older ones keep it in ordinary blocks, a long array under up to three
// block pointers of the dnode, each covering the same span of the object.
QVector<quint64> ReadMetaslabArray(const ZfsVdev* root, const ZfsDnode& array, quint64 count)
{
    QVector<quint64> words;
    const ZfsBlockPointer& first = array.pointers[0];
    // An embedded pointer's payload covers the fields the byte order is read
    // after; embedded payloads are taken as little-endian.
    const bool littleEndian = first.embedded || first.byteOrder == 1;
    const quint64 wanted = count * 8;
    QByteArray data;
    if (first.embedded) {
        if (array.levels != 1 || array.pointerCount != 1)
            return words;
        data = ZfsDecompress(first.raw, kLz4, true);
    } else {
        // The bytes one block pointer of the dnode covers.
        quint64 span = quint64(array.dataBlockSectors) * 512;
        const int perIndirect = array.indirectShift >= 7 && array.indirectShift < 32 ? 1 << (array.indirectShift - 7) : 1;
        for (int level = 1; level < array.levels && span < wanted; ++level)
            span *= quint64(perIndirect);
        for (int p = 0; p < array.pointerCount && quint64(data.size()) < wanted; ++p) {
            const ZfsBlockPointer& bp = array.pointers[p];
            if (bp.present) {
                if (!bp.valid)
                    return words;
                for (const ZfsBlockPointer& block : ZfsCollectDataBlocks(root, bp)) {
                    if (quint64(data.size()) >= wanted)
                        break;
                    const QByteArray bytes = ZfsReadBlock(root, block);
                    if (bytes.isEmpty())
                        return words;
                    data += bytes;
                }
            }
            // A missing pointer or a short tree still takes its whole span.
            const quint64 end = qMin(wanted, quint64(p + 1) * span);
            if (quint64(data.size()) < end)
                data.append(QByteArray(int(end - quint64(data.size())), '\0'));
        }
    }
    const quint64 available = qMin(quint64(data.size()) / 8, count);
    words.reserve(int(available));
    for (quint64 i = 0; i < available; ++i)
        words.append(Word(data, int(i * 8), littleEndian));
    return words;
}

// The bytes of one space map, at most its recorded length; empty when it
// cannot be read or claims more than a map can sensibly hold.
QByteArray ReadSpaceMapBytes(const ZfsVdev* root, const ZfsDnode& map)
{
    const ZfsBlockPointer& bp = map.pointers[0];
    const bool littleEndian = !bp.valid || bp.byteOrder == 1;
    const quint64 length = Word(map.bonus, kMapLengthAt, littleEndian);
    if (length > kZfsMaxSpaceMapBytes)
        return QByteArray();
    QByteArray data;
    if (bp.valid) {
        QVector<ZfsBlockPointer> blocks = ZfsCollectDataBlocks(root, bp);
        while (!blocks.isEmpty() && blocks.last().dvaCount == 0)
            blocks.removeLast();
        for (const ZfsBlockPointer& block : blocks) {
            if (quint64(data.size()) >= length)
                break;
            const QByteArray bytes = ZfsReadBlock(root, block);
            if (bytes.isEmpty())
                return QByteArray();
            data += bytes;
        }
    } else if (bp.embedded) {
        data = ZfsDecompress(bp.raw, kLz4, true);
    }
    if (quint64(data.size()) > length)
        data.truncate(int(length));
    if (!littleEndian)
        SwapWords(&data);
    return data;
}

// One top-level vdev's list; window (0, 0) when any of its maps fails.
CExtentList ReadVdevMaps(const ZfsVdev* root, const ZfsVdev* vdev, qint64 arrayObject, qint64 metaslabShift,
                         const QVector<ZfsDnode>& mos)
{
    const CExtentList failed;
    const quint64 ashift = vdev->label.GetUInt64(QStringLiteral("vdev_tree->ashift"));
    if (metaslabShift < 0 || metaslabShift > 63 || quint64(metaslabShift) < ashift)
        return failed;
    if (arrayObject <= 0 || arrayObject >= mos.size())
        return failed;
    const ZfsDnode& array = mos[int(arrayObject)];
    if (!array.valid || array.type != kObjectArrayType || array.bonusType != 0 || array.pointerCount < 1
        || !array.pointers[0].present)
        return failed;
    const quint64 size = vdev->GetLayout();
    if ((size >> metaslabShift) > quint64(kZfsMaxMetaslabs))
        return failed;
    // One word per metaslab; a zero word is a metaslab that never had a map
    // (all of it free), and later metaslabs may still have theirs.
    const QVector<quint64> objects = ReadMetaslabArray(root, array, size >> metaslabShift);
    bool anyMap = false;
    for (quint64 object : objects)
        anyMap = anyMap || object != 0;
    if (!anyMap)
        return failed;

    QVector<CExtentList::Range> allocated;
    for (int i = 0; i < objects.size(); ++i) {
        const quint64 object = objects[i];
        if (object == 0)
            continue;
        if (object >= quint64(mos.size()))
            return failed;
        const ZfsDnode& map = mos[int(object)];
        if (!map.valid || map.type != kSpaceMapType || map.bonusType != kSpaceMapHeaderType
            || map.bonusLength < kSpaceMapBonusMinBytes || map.bonusLength > kSpaceMapBonusBytes
            || map.bonus.size() != map.bonusLength || map.pointerCount > 1)
            return failed;
        if (map.pointerCount == 0)
            continue;   // nothing ever written: the whole metaslab is free
        const QByteArray bytes = ReadSpaceMapBytes(root, map);
        if (bytes.isEmpty())
            return failed;
        CExtentList metaslab(0, quint64(1) << (metaslabShift - qint64(ashift)));
        if (!ZfsParseSpaceMap(bytes, &metaslab))
            return failed;
        const quint64 base = quint64(i) << metaslabShift;
        for (const CExtentList::Range& range : metaslab.GetRanges())
            allocated.append({(range.start << ashift) + base, range.length << ashift});
    }
    CExtentList list(0, size);
    list.AddRanges(allocated);
    return list;
}

quint64 VdevUnits(const ZfsVdev* vdev, quint64* ashift)
{
    *ashift = vdev ? vdev->label.GetUInt64(QStringLiteral("vdev_tree->ashift")) : 0;
    if (!vdev || *ashift > 63)
        return 0;
    return vdev->label.GetUInt64(QStringLiteral("vdev_tree->asize")) >> *ashift;
}

} // namespace

bool ZfsParseSpaceMap(const QByteArray& bytes, CExtentList* list)
{
    const quint64 first = list->GetFirst();
    const quint64 count = list->GetCount();
    *list = CExtentList(first, count);
    if (bytes.isEmpty())
        return false;
    const ByteReader r(bytes);
    int words = bytes.size() / 8;
    while (words > 0 && r.LE64(size_t(words - 1) * 8) == 0)
        --words;
    if (words == 0)
        return false;

    RangeSet ranges;
    bool zeroSeen = false;
    int taken = 0;
    for (int i = 0; i < words;) {
        const quint64 word = r.LE64(size_t(i) * 8);
        quint64 offset = 0, run = 0;
        bool freed = false;
        int used = 1;
        if (word == 0) {
            // Also a one-word allocation of the metaslab's first unit; twice
            // is taken for a damaged map.
            if (zeroSeen)
                return false;
            zeroSeen = true;
        }
        switch (word >> 62) {
        case 2:   // debug entry: a transaction marker, no range
            ++taken;
            ++i;
            continue;
        case 3: {
            if (i + 1 >= words)
                return false;
            const quint64 second = r.LE64(size_t(i + 1) * 8);
            if (((word >> 60) & 3) != 0 || second == ~quint64(0))
                return false;
            if ((word & 0xFFFFFF) != 0)
                return false;   // a range of another vdev
            run = ((word >> 24) & ((quint64(1) << 36) - 1)) + 1;
            freed = second >> 63;
            offset = second & ~(quint64(1) << 63);
            used = 2;
            break;
        }
        default:
            offset = (word >> 16) & ((quint64(1) << 47) - 1);
            freed = (word >> 15) & 1;
            run = (word & 0x7FFF) + 1;
            break;
        }
        if (offset < first || offset - first > count || run > count - (offset - first))
            return false;
        if (freed)
            ranges.Remove(offset, offset + run);
        else
            ranges.Add(offset, offset + run);
        ++taken;
        i += used;
    }
    if (taken == 0 || (taken == 1 && zeroSeen))
        return false;
    list->AddRanges(ranges.Ranges());
    return true;
}

bool ZfsReadSpaceMaps(const ZfsVdev* root, const QVector<ZfsDnode>& mosRecords, QVector<CExtentList>* lists)
{
    lists->clear();
    if (!root || root->kind != ZfsVdevTopLevel || root->children.isEmpty() || mosRecords.isEmpty())
        return false;
    QVector<qint64> arrays, shifts;
    root->GetLayout(&arrays, &shifts);
    for (int u = 0; u < root->children.size(); ++u) {
        const ZfsVdev* vdev = root->children[u];
        lists->append(vdev ? ReadVdevMaps(root, vdev, arrays.value(u, -1), shifts.value(u, -1), mosRecords)
                           : CExtentList());
    }
    return true;
}

bool ZfsIsClusterFree(const ZfsVdev* root, const QVector<CExtentList>& lists, quint64 cluster)
{
    if (lists.isEmpty() || !root)
        return false;
    for (int i = 0; i < root->children.size() && i < lists.size(); ++i) {
        quint64 ashift = 0;
        const quint64 units = VdevUnits(root->children[i], &ashift);
        if (cluster < units) {
            if (lists[i].GetCount() == 0)
                return false;
            return !lists[i].Contains(cluster << ashift);
        }
        cluster -= units;
    }
    return false;
}

bool ZfsCountFreeClusters(const ZfsVdev* root, QVector<CExtentList>* lists, quint64* freeClusters)
{
    *freeClusters = 0;
    quint64 total = 0;
    for (int i = 0; i < lists->size(); ++i) {
        const CExtentList& list = lists->at(i);
        if (list.GetCount() == 0) {
            lists->clear();
            break;
        }
        quint64 ashift = 0;
        VdevUnits(root && i < root->children.size() ? root->children[i] : nullptr, &ashift);
        total += ashift > 63 ? 0 : list.GetUncoveredCount() >> ashift;
    }
    if (lists->isEmpty())
        return false;
    *freeClusters = total;
    return true;
}
