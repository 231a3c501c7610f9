/*
 * Turns ReFS metadata pages into keys, values, child references, extents and directory rows. A
 * page passes CheckPage before its node is walked; Walk then reads the entries and, in inner
 * nodes, fetches child pages from the ReFSPageSource and recurses through WalkPage. One Walker
 * carries the request flags, the results and the page budget through that recursion, and Hand
 * copies the results out after the whole walk succeeds. Directory reading builds on this: it walks
 * a table page, then walks the nodes embedded in row values. Live rows come before carved ones, so
 * a single count separates them.
 */
#include "ReFSStructures.h"

#include "ByteReader.h"

#include <array>
#include <cstring>

bool ReFSTableRef::operator==(const ReFSTableRef& o) const
{
    return tableId == o.tableId && memcmp(address, o.address, sizeof address) == 0 && carried == o.carried
        && checksum == o.checksum;
}

namespace {

// Each entry is its byte pushed through eight right-shifting steps, so the polynomial must be
// given bit-reversed. Entry 0x80 shifts down to 1 in seven steps and the eighth turns it into the
// polynomial itself.
template <typename T> std::array<T, 256> ReflectedTable(T polynomial)
{
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T value = T(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ polynomial : value >> 1;
        table[i] = value;
    }
    return table;
}

} // namespace

// The register starts as all ones and is inverted at the end, so zero bytes of input give 0. The
// table is built once, on the first call.
quint32 ReFS_Crc32c(const void* data, size_t length)
{
    static const auto table = ReflectedTable<quint32>(0x82F63B78u);
    const auto* p = static_cast<const quint8*>(data);
    quint32 crc = ~0u;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Same scheme as the 32-bit sum with a 64-bit register. CheckPage compares its result with the
// checksum held in the reference to a page.
quint64 ReFS_Crc64(const void* data, size_t length)
{
    static const auto table = ReflectedTable<quint64>(0x9A6C9329AC4BC9B5ull);
    const auto* p = static_cast<const quint8*>(data);
    quint64 crc = ~0ull;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

QDateTime ReFS_FileTimeToDateTime(quint64 fileTime)
{
    // Zero stands for no time and gives an invalid QDateTime instead of a date in 1601.
    if (fileTime == 0)
        return QDateTime();
    static const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    // File times count 100-nanosecond steps, so 10000 make a millisecond: 10000000 becomes 1000
    // ms, one second past the epoch. The division drops the finer part and also brings every
    // 64-bit input into qint64 range.
    return epoch.addMSecs(qint64(fileTime / 10000));
}

// The answer becomes directoryLike in a page walk, which makes leaves open to the extent layouts.
// 0x700 itself is not a directory.
bool ReFS_IsDirectoryTable(quint64 tableId) { return tableId == 0x520 || tableId == 0x600 || tableId >= 0x701; }

QString ReFS_TableName(bool version3, quint64 tableId)
{
    struct Name {
        quint64 id;
        const char* v1;
        const char* v3;
    };
    static const Name names[] = {
        {1, "$01", "$01"},
        {2, "$BTree", "$BTree"},
        {3, "$Subfolders", "$Subfolders"},
        {4, nullptr, "$BTree (copy)"},
        {5, nullptr, "$05"},
        {6, nullptr, "$06 (copy of $01)"},
        {7, nullptr, "$Upcase"},
        {8, nullptr, "$Upcase (copy)"},
        {9, nullptr, "$Logfile"},
        {0x0A, nullptr, "$Logfile (copy)"},
        {0x0B, nullptr, "$Chunks"},
        {0x0C, "$SubBitmap_0C", "$Chunks (copy)"},
        {0x0D, "$SubBitmap_0D", "$0D"},
        {0x0E, "$Main Bitmap", "$0E (copy of $05)"},
        {0x0F, nullptr, "$Full Bitmap"},
        {0x20, nullptr, "$Blocks Bitmap"},
        {0x21, nullptr, "$Main Bitmap"},
        {0x22, nullptr, "$Flat Bitmap"},
        {0x500, "$Volume", "$Volume"},
        {0x501, nullptr, "$Volume (copy)"},
        {0x510, "$Volume Label", "$Volume Label"},
        {0x520, "$Volume Metadata", "$Volume Metadata"},
        {0x530, "$530", "$530"},
        {0x540, "$Volume Info", "$Volume Info"},
        {0x541, nullptr, "$Volume Info Copy"},
        {0x600, "$Root", "$Root"},
    };
    for (const Name& n : names) {
        if (n.id != tableId)
            continue;
        const char* text = version3 ? n.v3 : n.v1;
        if (text)
            return QString::fromLatin1(text);
        // The id is known only in the other version, so it gets a numbered name: id 4 in version 1
        // becomes "$Unknown_4".
        break;
    }
    // The number is hexadecimal: 0x705 gives "$Folder_705", while 0x700 still gives
    // "$Unknown_700".
    return (tableId > 0x700 ? QStringLiteral("$Folder_") : QStringLiteral("$Unknown_")) + QString::number(tableId, 16);
}

quint32 ReFS_PageBufferSize(quint32 clusterBytes) { return qMax(clusterBytes, ReFS::BlockV1); }

// Clusters smaller than BlockV1 are joined four to a page, one for each address word of a
// reference; with 4096-byte clusters of that kind a page is 16384 bytes.
quint32 ReFS_PageSizeV3(quint32 clusterBytes) { return clusterBytes >= ReFS::BlockV1 ? clusterBytes : clusterBytes * 4; }

// With small clusters words 1 to 3 must all be set, otherwise all must be zero. A mixture fails
// either way; word 0 is not looked at.
bool ReFS_ClusterRuleV3(const quint64 address[4], quint32 clusterBytes)
{
    const bool small = clusterBytes < ReFS::BlockV1;
    for (int i = 1; i < 4; ++i)
        if ((address[i] != 0) != small)
            return false;
    return true;
}

// A version-1 reference has a single address word; the other words keep the values of a fresh
// ReFSTableRef.
bool ReFS_ParseRefV1(const char* bytes, size_t length, ReFSTableRef* out)
{
    const ByteReader b(bytes, length);
    if (!bytes || length < size_t(ReFS::RefLengthV1))
        return false;
    *out = ReFSTableRef();
    out->address[0] = b.LE64(0);
    out->carried = b.LE64(8);
    out->checksum = b.LE64(16);
    return true;
}

// The cluster rule is tested last, so *out is already filled when a reference of full length is
// refused.
bool ReFS_ParseRefV3(const char* bytes, size_t length, quint32 clusterBytes, ReFSTableRef* out)
{
    const ByteReader b(bytes, length);
    if (!bytes || length < size_t(ReFS::RefLengthV3))
        return false;
    *out = ReFSTableRef();
    for (int i = 0; i < 4; ++i)
        out->address[i] = b.LE64(size_t(i) * 8);
    out->carried = b.LE64(0x20);
    out->checksum = b.LE64(0x28);
    return ReFS_ClusterRuleV3(out->address, clusterBytes);
}

// Reads the header field without checking the page; CheckPage refuses pages where this same field
// is zero.
quint64 ReFS_PageTableId(const QByteArray& page, bool version3)
{
    return ByteReader(page).LE64(version3 ? 0x48 : 0x18);
}

namespace {

// Rows of one walk kept apart, live and carved, so that a parent can place a
// child's rows in order: every live row first, then every carved one.
struct Rows {
    // Keys and values pair up by index only when both were asked for, since a list nobody wants
    // stays empty.
    QVector<QByteArray> liveKeys, liveValues, carvedKeys, carvedValues;
};

// State of one walk. References and extents are appended directly as nodes are read, while rows is
// swapped out around each child so that its live and carved parts can be merged separately.
struct Walker {
    ReFSPageSource* volume;
    bool v3;
    // wantLive does more than count: it also turns on the carving of free space in leaves, so
    // asking for liveCount adds deleted rows to the keys and values.
    bool wantChildren, wantKeys, wantValues, wantLive, wantExtents;
    QVector<ReFSTableRef> children;
    QVector<ReFSExtent> extents;
    Rows rows;
    // Shared by the whole recursion and lowered for each child page read, so references that loop
    // or fan out widely still end the walk.
    quint64 pagesLeft;

    // header receives the bytes in front of the index header. WalkPage passes null, so only the
    // outermost node reports one.
    bool Walk(const char* node, size_t size, bool directoryLike, int depth, QByteArray* header);
    bool WalkPage(const QByteArray& page, quint64 expectedAddress, quint64 expectedChecksum, int depth);
    bool CheckPage(const QByteArray& page, quint64 expectedAddress, quint64 expectedChecksum, size_t* nodeStart,
                   size_t* nodeSize) const;
};

struct IndexHeader {
    size_t at = 0;          // node offset of the index header
    quint32 entryStart = 0; // relative to the index header
    quint32 flags = 0;
    // Offset from the index header to an array of 4-byte words, one for each entry, that lead to
    // the entries.
    quint32 keyIndex = 0;
    quint32 count = 0;
};

// The node's first word leads to its index header. These checks establish that the header, the
// entry area and the key index all lie inside the node, which Walk relies on for its offsets; *ih
// is written only on success.
bool CheckNode(const ByteReader& n, bool v3, IndexHeader* ih)
{
    const size_t size = n.Size();
    const quint32 start = v3 ? 0x28 : 0x20;
    if (size < 4)
        return false;
    // Held in 64 bits so that the sums below cannot wrap for a large 32-bit value read from disk.
    const quint64 h = n.LE32(0);
    if (h < 4 || h + start > size)
        return false;
    const ByteReader x = n.Slice(size_t(h), size - size_t(h));
    if (x.LE32(0) != start)
        return false;
    const quint64 keyIndex = x.LE32(0x10);
    const quint64 count = x.LE32(0x14);
    const quint64 end = x.LE32(v3 ? 0x20 : 0x18);
    // The key index must fill its range exactly, four bytes an entry: with keyIndex 0x100 and
    // count 3, end has to be 0x10C.
    if (h + end > size || end < keyIndex || end - keyIndex != 4 * count)
        return false;
    // keyIndex is compared with start first, because the unsigned subtraction at the end of the
    // line would wrap if it were smaller.
    if (keyIndex < start || x.LE32(0x04) > keyIndex || x.LE32(0x08) > keyIndex - start)
        return false;
    ih->at = size_t(h);
    ih->entryStart = start;
    ih->flags = x.LE32(0x0C);
    ih->keyIndex = quint32(keyIndex);
    ih->count = quint32(count);
    return true;
}

// The 16 bytes that lead an entry. Both offsets count from the start of the entry, not from the
// node.
struct EntryHeader {
    quint32 length = 0;
    quint16 keyOffset = 0, keyLength = 0, flags = 0, valueOffset = 0;
    quint32 valueLength = 0;
};

// Checks nothing itself; both callers first make sure that 16 bytes are available at the position.
EntryHeader ReadEntryHeader(const ByteReader& b, size_t at)
{
    EntryHeader e;
    e.length = b.LE32(at);
    e.keyOffset = b.LE16(at + 4);
    e.keyLength = b.LE16(at + 6);
    e.flags = b.LE16(at + 8);
    e.valueOffset = b.LE16(at + 0x0A);
    e.valueLength = b.LE32(at + 0x0C);
    return e;
}

// The entry rules both a live entry and a carved one must meet; limit is the
// bytes the entry may take. valueInKey: the version-3 shape of a value that
// starts inside its key and ends with it.
bool EntryShapeOk(const EntryHeader& e, quint64 limit, bool allowValueInKey, bool* valueInKey)
{
    *valueInKey = false;
    // The minimum length of 16 keeps key and value clear of the entry header and also guarantees
    // that carving, which advances by length, moves on.
    if (e.length < 16 || e.length > limit || e.keyOffset < 16 || e.valueOffset < e.keyOffset)
        return false;
    const quint64 keyEnd = quint64(e.keyOffset) + e.keyLength;
    const quint64 valueEnd = quint64(e.valueOffset) + e.valueLength;
    // A value that starts where the key does must cover it: a 16-byte key with a 32-byte value
    // passes, with an 8-byte value it does not.
    if (e.valueOffset == e.keyOffset && e.valueLength < e.keyLength)
        return false;
    // Partial overlap needs a common end. A key at 16 of length 24 ends at 40, so a value at 24
    // must be 16 bytes long.
    if (e.valueOffset > e.keyOffset && e.valueOffset < keyEnd) {
        if (!allowValueInKey || keyEnd != valueEnd)
            return false;
        *valueInKey = true;
    }
    return keyEnd <= e.length && valueEnd <= e.length;
}

// The end is cut to the node size, and a start beyond it marks nothing.
void MarkUsed(QVector<bool>* used, quint64 from, quint64 to)
{
    to = qMin<quint64>(to, quint64(used->size()));
    for (quint64 i = from; i < to; ++i)
        (*used)[int(i)] = true;
}

// A 48-byte entry whose value runs from 16 to 48 and covers the key in its first 16 bytes.
bool IsExtentShapeV1(const EntryHeader& e)
{
    return e.length == 48 && e.keyOffset == 16 && e.keyLength == 16 && e.valueOffset == 16 && e.valueLength == 32;
}

// Like the extent shape but with a 64-byte value. Walk recognises it to leave it out of both the
// rows and the extents.
bool IsSkipShapeV1(const EntryHeader& e)
{
    return e.length == 80 && e.keyOffset == 16 && e.keyLength == 16 && e.valueOffset == 16 && e.valueLength == 64;
}

// Checks the header and, where given, the address and checksum, then reports where the node lies
// behind the page header. An expected address or checksum of zero means unknown and skips that
// comparison.
bool Walker::CheckPage(const QByteArray& page, quint64 expectedAddress, quint64 expectedChecksum, size_t* nodeStart,
                       size_t* nodeSize) const
{
    const ByteReader b(page);
    if (!v3) {
        if (page.size() < int(ReFS::BlockV1))
            return false;
        if (expectedAddress && b.LE64(0) != expectedAddress)
            return false;
        if (b.LE64(0x18) == 0)
            return false;
        // The sum covers exactly BlockV1 bytes, even when the page buffer is longer because
        // clusters are larger.
        if (expectedChecksum && ReFS_Crc64(page.constData(), ReFS::BlockV1) != expectedChecksum)
            return false;
        *nodeStart = ReFS::PageHeaderV1;
        *nodeSize = ReFS::BlockV1 - ReFS::PageHeaderV1;
        return true;
    }
    const quint32 cluster = volume->ClusterBytes();
    const quint32 pageSize = ReFS_PageSizeV3(cluster);
    if (quint64(page.size()) < pageSize || !b.Equals(0, "MSB+", 4) || b.LE32(0x0C) != volume->VolumeSignature())
        return false;
    quint64 stored[4];
    for (int i = 0; i < 4; ++i)
        stored[i] = b.LE64(0x20 + size_t(i) * 8);
    // The stored address is translated first because expectedAddress is a translated one, as Walk
    // passes it.
    if (expectedAddress && volume->TranslateCluster(stored[0]) != expectedAddress)
        return false;
    if (!ReFS_ClusterRuleV3(stored, cluster) || b.LE64(0x48) == 0)
        return false;
    if (expectedChecksum && ReFS_Crc64(page.constData(), pageSize) != expectedChecksum)
        return false;
    *nodeStart = ReFS::PageHeaderV3;
    *nodeSize = pageSize - ReFS::PageHeaderV3;
    return true;
}

// The child's own table id decides whether it is directory-like; the parent's setting is not
// handed down.
bool Walker::WalkPage(const QByteArray& page, quint64 expectedAddress, quint64 expectedChecksum, int depth)
{
    size_t start = 0, size = 0;
    if (!CheckPage(page, expectedAddress, expectedChecksum, &start, &size))
        return false;
    const bool directoryLike = ReFS_IsDirectoryTable(ReFS_PageTableId(page, v3));
    return Walk(page.constData() + start, size, directoryLike, depth, nullptr);
}

// Reads one node and, below inner entries, its subtree. Rows gather in own and reach the member
// only at the end, but references and extents are appended on the way, so after false the Walker
// holds partial results and its callers drop it.
bool Walker::Walk(const char* node, size_t size, bool directoryLike, int depth, QByteArray* header)
{
    const ByteReader n(node, size);
    IndexHeader ih;
    if (!node || depth > ReFS::MaxDepth || !CheckNode(n, v3, &ih))
        return false;
    if (header)
        *header = n.Bytes(0, ih.at);
    const bool inner = ih.flags & 0x100;
    // Such a leaf holds bare 24-byte extent records without entry headers. Flags 0x402 qualify
    // because 0x402 & 0x500 is 0x400; a set 0x100 bit means an inner node instead.
    const bool extentLeaf = directoryLike && !inner && v3 && (ih.flags & 0x500) == 0x400;
    const bool tracking = wantLive && !inner;
    const quint64 keyIndexAt = ih.at + ih.keyIndex;
    QVector<bool> used;
    if (tracking) {
        // One flag for each byte of the node. The headers and the key index are marked at once and
        // entries as they are read, so what remains unmarked is free space to carve.
        used.fill(false, int(size));
        MarkUsed(&used, 0, ih.at + ih.entryStart);
        MarkUsed(&used, keyIndexAt, keyIndexAt + 4ull * ih.count);
    }
    Rows own;
    const int refLength = v3 ? ReFS::RefLengthV3 : ReFS::RefLengthV1;
    for (quint32 k = 0; k < ih.count; ++k) {
        // Only the low 16 bits of an index word are the offset from the index header: 0x00010040
        // leads to 0x40.
        const quint64 at = quint64(n.LE32(size_t(keyIndexAt + 4ull * k)) & 0xFFFF);
        if (extentLeaf) {
            if (at + 24 > ih.keyIndex)
                return false;
            const size_t e = size_t(ih.at + at);
            if (wantExtents)
                extents.append({n.LE64(e + 0x0C), n.LE32(e + 0x14), n.LE64(e)});
            continue;
        }
        if (at + 16 > ih.keyIndex)
            return false;
        const size_t e = size_t(ih.at + at);
        const EntryHeader h = ReadEntryHeader(n, e);
        // Tested before EntryShapeOk because these entries satisfy its rules too and would
        // otherwise turn up as ordinary rows.
        if (directoryLike && !inner && !v3 && (IsExtentShapeV1(h) || IsSkipShapeV1(h))) {
            if (at + h.length > ih.keyIndex)
                return false;
            if (tracking)
                MarkUsed(&used, e, e + h.length);
            if (IsExtentShapeV1(h) && wantExtents)
                extents.append({n.LE64(e + 0x10), n.LE64(e + 0x18), n.LE64(e + 0x20)});
            continue;
        }
        bool valueInKey = false;
        // The space left before the key index is the limit, so no entry can run into the index.
        // The check on at above keeps the subtraction from wrapping.
        if (!EntryShapeOk(h, quint64(ih.keyIndex) - at, v3, &valueInKey))
            return false;
        // Passed to the volume, whose ValueInKeySeen FileRow asks when it chooses the keys that
        // may hold extents.
        if (valueInKey)
            volume->NoteValueInKey();
        if (tracking)
            MarkUsed(&used, e, e + h.length);
        // When the value begins inside the key, as with a 16-byte key and the value both at 16,
        // the key is reported empty. An empty key is still appended, which keeps both lists in
        // step.
        const bool shared = h.valueOffset < quint32(h.keyOffset) + h.keyLength;
        const QByteArray key = shared ? QByteArray() : n.Bytes(e + h.keyOffset, h.keyLength);
        const QByteArray value = n.Bytes(e + h.valueOffset, h.valueLength);
        if (!inner) {
            if (wantKeys)
                own.liveKeys.append(key);
            if (wantValues)
                own.liveValues.append(value);
            continue;
        }
        // Inner node: the value is the child's page reference.
        const bool last = k + 1 == ih.count;
        // The last entry of an inner node carries flag 2 and the others 0, so a wrong count or
        // order is noticed here.
        if (int(h.valueLength) != refLength || shared || h.flags != (last ? 2 : 0))
            return false;
        ReFSTableRef ref;
        if (v3 ? !ReFS_ParseRefV3(value.constData(), size_t(value.size()), volume->ClusterBytes(), &ref)
               : !ReFS_ParseRefV1(value.constData(), size_t(value.size()), &ref))
            return false;
        if (wantChildren)
            children.append(ref);
        // A caller that wants only the references gets those of this node without a single page
        // being read.
        if (!(wantKeys || wantValues || wantLive || wantExtents))
            continue;
        // Tested before the decrement, since an unsigned zero would wrap to a huge budget.
        if (pagesLeft == 0)
            return false;
        --pagesLeft;
        quint64 translated[4];
        // Zero marks an unused address word and must stay zero, so it is not translated. Version-1
        // addresses are used as they are.
        for (int i = 0; i < 4; ++i)
            translated[i] = v3 && ref.address[i] ? volume->TranslateCluster(ref.address[i]) : ref.address[i];
        QByteArray page(int(ReFS_PageBufferSize(volume->ClusterBytes())), '\0');
        int error = 0;
        if (!volume->ReadPage(translated, &page, &error))
            return false;
        if (v3) {
            // CheckPage compares only the first address word, and after translation. Here all four
            // stored words must equal the reference as written.
            const ByteReader p(page);
            for (int i = 0; i < 4; ++i)
                if (p.LE64(0x20 + size_t(i) * 8) != ref.address[i])
                    return false;
        }
        // The child's rows go into own, kept in their live/carved order.
        Rows saved = rows;
        // Emptied so that it holds nothing but the child's rows after the call. The saved rows are
        // put back before ok is tested, so a failure does not lose them.
        rows = Rows();
        const bool ok = WalkPage(page, translated[0], ref.checksum, depth + 1);
        Rows child = rows;
        rows = saved;
        if (!ok)
            return false;
        // Live and carved rows are joined separately; appending a child's finished list as a whole
        // would put its carved rows ahead of the next child's live ones.
        own.liveKeys += child.liveKeys;
        own.liveValues += child.liveValues;
        own.carvedKeys += child.carvedKeys;
        own.carvedValues += child.carvedValues;
    }
    // Bare extent leaves are left out: their records were never marked as used and have no entry
    // header to carve by.
    if (tracking && !extentLeaf) {
        // Carve entries left intact in the free space of the leaf.
        for (size_t i = 0; i < size;) {
            if (used[int(i)]) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < size && !used[int(end)])
                ++end;
            size_t at = i;
            // An entry must be longer than its bare header, so a rest of 16 bytes or fewer is left
            // alone. This also keeps the header read inside the free run.
            while (end - at > 16) {
                const EntryHeader h = ReadEntryHeader(n, at);
                if (directoryLike && !v3 && (IsExtentShapeV1(h) || IsSkipShapeV1(h)) && h.length <= end - at) {
                    at += h.length;
                    continue;
                }
                bool valueInKey = false;
                // The first header that fails ends the search in this free run, as there is no
                // length to step over it. A value that starts partway into its key is not accepted
                // from free space, unlike in live version-3 entries.
                if (!EntryShapeOk(h, end - at, false, &valueInKey))
                    break;
                const bool shared = h.valueOffset < quint32(h.keyOffset) + h.keyLength;
                if (wantKeys)
                    own.carvedKeys.append(shared ? QByteArray() : n.Bytes(at + h.keyOffset, h.keyLength));
                if (wantValues)
                    own.carvedValues.append(n.Bytes(at + h.valueOffset, h.valueLength));
                at += h.length;
            }
            i = end;
        }
    }
    rows.liveKeys += own.liveKeys;
    rows.liveValues += own.liveValues;
    rows.carvedKeys += own.carvedKeys;
    rows.carvedValues += own.carvedValues;
    return true;
}

// The initialisers follow the member order of Walker and must be kept in step with it; the five
// flags are all bool, so a swap would compile unnoticed.
Walker MakeWalker(ReFSPageSource* volume, const ReFSNodeWalk& out)
{
    Walker w{volume,
             volume->IsVersion3(),
             out.children != nullptr,
             out.keys != nullptr,
             out.values != nullptr,
             out.liveCount != nullptr,
             out.extents != nullptr,
             {},
             {},
             {},
             volume->PageBudget()};
    return w;
}

// Joins live rows and then carved rows into the caller's lists, so indexes below liveCount are
// live.
void Hand(Walker& w, const ReFSNodeWalk& out)
{
    if (out.children)
        *out.children = w.children;
    if (out.extents)
        *out.extents = w.extents;
    if (out.keys)
        *out.keys = w.rows.liveKeys + w.rows.carvedKeys;
    if (out.values)
        *out.values = w.rows.liveValues + w.rows.carvedValues;
    // Counted from whichever list was collected. A caller that asks for neither keys nor values
    // gets 0.
    if (out.liveCount)
        *out.liveCount = out.values ? w.rows.liveValues.size() : w.rows.liveKeys.size();
}

// Runs before the walk so that a failure leaves no stale results. The header is the exception:
// Walk fills it early, and it may stay filled when a later entry fails.
void ClearOutputs(const ReFSNodeWalk& out)
{
    if (out.children)
        out.children->clear();
    if (out.header)
        out.header->clear();
    if (out.keys)
        out.keys->clear();
    if (out.values)
        out.values->clear();
    if (out.liveCount)
        *out.liveCount = 0;
    if (out.extents)
        out.extents->clear();
}

// For a node already in memory without a page header, such as one inside a row's value; the caller
// therefore has to supply directoryLike.
bool WalkNode(const char* node, size_t size, bool directoryLike, ReFSPageSource* volume, const ReFSNodeWalk& out)
{
    ClearOutputs(out);
    if (!volume)
        return false;
    Walker w = MakeWalker(volume, out);
    if (!w.Walk(node, size, directoryLike, 0, out.header))
        return false;
    Hand(w, out);
    return true;
}

// Like WalkNode but for a whole page, which is checked first and whose table id settles
// directoryLike.
bool ReadTablePage(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress, quint64 expectedChecksum,
                   const ReFSNodeWalk& out)
{
    ClearOutputs(out);
    if (!volume)
        return false;
    Walker w = MakeWalker(volume, out);
    size_t start = 0, size = 0;
    if (!w.CheckPage(page, expectedAddress, expectedChecksum, &start, &size))
        return false;
    const bool directoryLike = ReFS_IsDirectoryTable(ReFS_PageTableId(page, w.v3));
    if (!w.Walk(page.constData() + start, size, directoryLike, 0, out.header))
        return false;
    Hand(w, out);
    return true;
}

} // namespace

// A null volume or one of the other version is refused before ClearOutputs runs, so the outputs
// keep their old contents in that case. The three wrappers after this one behave the same way.
bool ReFS_WalkNodeV1(const char* node, size_t size, bool directoryLike, ReFSPageSource* volume,
                     const ReFSNodeWalk& out)
{
    return volume && !volume->IsVersion3() && WalkNode(node, size, directoryLike, volume, out);
}

bool ReFS_WalkNodeV3(const char* node, size_t size, bool directoryLike, ReFSPageSource* volume,
                     const ReFSNodeWalk& out)
{
    return volume && volume->IsVersion3() && WalkNode(node, size, directoryLike, volume, out);
}

bool ReFS_ReadTablePageV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, const ReFSNodeWalk& out)
{
    return volume && !volume->IsVersion3() && ReadTablePage(page, volume, expectedAddress, expectedChecksum, out);
}

bool ReFS_ReadTablePageV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, const ReFSNodeWalk& out)
{
    return volume && volume->IsVersion3() && ReadTablePage(page, volume, expectedAddress, expectedChecksum, out);
}

// Takes the layout from the volume instead of insisting on one version.
bool ReFS_ReadTablePage(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                        quint64 expectedChecksum, const ReFSNodeWalk& out)
{
    return ReadTablePage(page, volume, expectedAddress, expectedChecksum, out);
}

// ---- Directories ----

namespace {

// The name follows a 4-byte type as little-endian UTF-16, so a 14-byte key holds (14 - 4) / 2 = 5
// units. The caller must have checked that the key is longer than 4 bytes and of even length.
QString NameFromKey(const QByteArray& key)
{
    const int units = (key.size() - 4) / 2;
    QVector<ushort> text(units);
    const ByteReader b(key);
    for (int i = 0; i < units; ++i)
        text[i] = b.LE16(4 + size_t(i) * 2);
    return QString::fromUtf16(text.constData(), units);
}

// Starts again at depth 0 with a fresh page budget, independent of the walk that produced the
// value.
bool WalkEmbedded(const QByteArray& value, ReFSPageSource* volume, const ReFSNodeWalk& out)
{
    return WalkNode(value.constData(), size_t(value.size()), true, volume, out);
}

// The page a reference leads to checks out and holds neither child
// references nor keys.
bool EmptyChildTable(ReFSPageSource* volume, const ReFSTableRef& ref)
{
    quint64 translated[4];
    for (int i = 0; i < 4; ++i)
        translated[i] = volume->IsVersion3() && ref.address[i] ? volume->TranslateCluster(ref.address[i]) : ref.address[i];
    QByteArray page(int(ReFS_PageBufferSize(volume->ClusterBytes())), '\0');
    int error = 0;
    if (!volume->ReadPage(translated, &page, &error))
        return false;
    QVector<ReFSTableRef> refs;
    QVector<QByteArray> keys;
    ReFSNodeWalk walk;
    walk.children = &refs;
    walk.keys = &keys;
    // Asking for keys makes the walk follow any references, so a damaged page below also counts as
    // not empty.
    return ReadTablePage(page, volume, translated[0], ref.checksum, walk) && refs.isEmpty() && keys.isEmpty();
}

// Skipped rows are recognised but yield no output. An Unusable row matters only when live: it
// fails the directory or is listed in skippedLive.
enum class RowResult { Taken, Skipped, Unusable };

// The extents run from file unit 0 without a gap and cover the allocated size.
bool ExtentsCover(const QVector<ReFSExtent>& extents, quint64 unit, quint64 allocated)
{
    // The next file unit expected. Extents 0 to 3 and 4 to 5 leave it at 6, which with 4096-byte
    // units matches an allocated size of 24576; a gap, overlap or wrong order fails.
    quint64 next = 0;
    for (const ReFSExtent& e : extents) {
        if (e.fileUnit != next || e.count > ~quint64(0) - next)
            return false;
        next += e.count;
    }
    // The division comes first so that the product cannot overflow and match by accident.
    return next <= ~quint64(0) / unit && next * unit == allocated;
}

// A file's value is itself a node: the size, times and attributes sit in its header, and the
// extents in nodes one level further down, inside its rows.
RowResult FileRow(const QByteArray& value, bool deleted, bool wantChildren, ReFSPageSource* volume,
                  QVector<ReFSTableRef>* children, ReFSDirRow* row)
{
    const bool v3 = volume->IsVersion3();
    QByteArray header;
    QVector<QByteArray> keys, values;
    QVector<ReFSTableRef> refs;
    ReFSNodeWalk walk;
    walk.header = &header;
    walk.keys = &keys;
    walk.values = &values;
    if (wantChildren && !deleted)
        walk.children = &refs;
    if (!WalkEmbedded(value, volume, walk) || header.size() != ReFS::FileHeaderLength)
        return RowResult::Unusable;
    const ByteReader h(header);
    row->id = 0;
    // Bit 0x10000000 is removed and the top bit marks a deleted row, so 0x20 becomes 0x80000020
    // for a carved file.
    row->attributes = (h.LE32(0x48) & ~0x10000000u) | (deleted ? 0x80000000u : 0);
    for (int t = 0; t < 4; ++t)
        row->times[t] = ReFS_FileTimeToDateTime(h.LE64(0x28 + size_t(t) * 8));
    row->size = h.LE64(v3 ? 0x58 : 0x68);
    row->allocated = h.LE64(v3 ? 0x60 : 0x70);
    if (row->allocated != 0) {
        for (int i = 0; i < keys.size() && i < values.size(); ++i) {
            const QByteArray& key = keys.at(i);
            // Keys that may hold extents are normally 14 bytes long. Once the volume has seen a
            // value inside its key, other lengths count too, but 8 bytes remain necessary for the
            // size read next.
            const bool anyKey = v3 && volume->ValueInKeySeen();
            if (key.size() < 8 || (!anyKey && key.size() != 14))
                continue;
            // A key that describes an embedded node begins with the size of its value; rows where
            // the two differ are passed over.
            if (ByteReader(key).LE64(0) != quint64(values.at(i).size()))
                continue;
            QVector<ReFSExtent> extents;
            ReFSNodeWalk ew;
            ew.extents = &extents;
            if (!WalkEmbedded(values.at(i), volume, ew))
                return RowResult::Unusable;
            row->extents += extents;
        }
        const quint64 unit = v3 ? volume->ClusterBytes() : ReFS::BlockV1;
        // Live files must be fully mapped, while a deleted one is kept with whatever extents were
        // found.
        if (!deleted && !ExtentsCover(row->extents, unit, row->allocated))
            return RowResult::Unusable;
    }
    // Added after the last failure exit, so an unusable file contributes no references.
    if (children)
        *children += refs;
    return RowResult::Taken;
}

// A folder's value is a flat 72-byte record. The table id and a word that must be zero swap places
// between the versions, and the id must be in the range that ReFS_IsDirectoryTable accepts for
// folders.
RowResult FolderRow(const QByteArray& value, bool deleted, bool v3, ReFSDirRow* row)
{
    const ByteReader b(value);
    if (value.size() != 72)
        return RowResult::Unusable;
    const quint64 zero = b.LE64(v3 ? 0 : 8);
    const quint64 id = b.LE64(v3 ? 8 : 0);
    if (zero != 0 || id < 0x701)
        return RowResult::Unusable;
    row->id = id;
    // The directory attribute 0x10 is added here, so callers can tell folders from files by it.
    row->attributes = (b.LE32(0x40) & ~0x10000000u) | 0x10 | (deleted ? 0x80000000u : 0);
    for (int t = 0; t < 4; ++t)
        row->times[t] = ReFS_FileTimeToDateTime(b.LE64(0x10 + size_t(t) * 8));
    return RowResult::Taken;
}

// Sorts the rows of a directory page into files, folders and rows to ignore. The outputs are
// cleared before any check; a false result can still leave the rows read up to the bad one.
bool ReadDirectory(bool v3, const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                   quint64 expectedChecksum, QVector<ReFSTableRef>* children, QVector<ReFSDirRow>* rows,
                   QVector<int>* skippedLive)
{
    if (children)
        children->clear();
    if (rows)
        rows->clear();
    if (skippedLive)
        skippedLive->clear();
    if (!volume || volume->IsVersion3() != v3 || !ReFS_IsDirectoryTable(ReFS_PageTableId(page, v3)))
        return false;
    QVector<QByteArray> keys, values;
    int live = 0;
    ReFSNodeWalk walk;
    walk.keys = &keys;
    walk.values = &values;
    walk.liveCount = &live;
    walk.children = children;
    if (!ReadTablePage(page, volume, expectedAddress, expectedChecksum, walk))
        return false;
    const int count = qMin(keys.size(), values.size());
    for (int i = 0; i < count; ++i) {
        // Indexes from live onwards were carved from free space and count as deleted entries.
        const bool deleted = i >= live;
        const QByteArray& key = keys.at(i);
        const QByteArray& value = values.at(i);
        const ByteReader k(key);
        const quint32 type = k.LE32(0);
        if (v3 && i == 0 && key.size() == 14 && k.LE64(0) == quint64(value.size()) && k.LE16(12) == 0) {
            // A table in attribute form: the rows stand for the whole table.
            if (count == 1) {
                QVector<ReFSTableRef> refs;
                QVector<QByteArray> inner;
                ReFSNodeWalk aw;
                aw.children = &refs;
                aw.keys = &inner;
                if (WalkEmbedded(value, volume, aw) && inner.isEmpty()) {
                    // An embedded table without keys or references is an empty directory: the loop
                    // ends with this single row and the result is true.
                    if (refs.isEmpty())
                        continue;
                    if (refs.size() == 1 && EmptyChildTable(volume, refs.first())) {
                        if (children && live > 0)
                            children->append(refs.first());
                        // The lone reference is handed on as a child, but a live row of this form
                        // yields no entries, so a caller that asked for rows gets false.
                        return !rows || live == 0;
                    }
                }
            } else if (count == 2) {
                const ByteReader last(keys.last());
                static const char i30[] = {'$', 0, 'I', 0, '3', 0, '0', 0};
                // The 20-byte key is 12 bytes of fixed fields and the 8 bytes of "$I30" in UTF-16.
                // As above, this form succeeds only without a request for rows or without live
                // rows.
                if (keys.last().size() == 20 && last.LE64(0) == quint64(values.last().size()) && last.LE32(8) == 0x90
                    && last.Equals(12, i30, 8))
                    return !rows || live == 0;
            }
        }
        RowResult result = RowResult::Unusable;
        ReFSDirRow row;
        if (i == 0 && key.size() == 4 && type == 0x10) {
            QVector<QByteArray> described;
            QVector<ReFSTableRef> refs;
            ReFSNodeWalk dw;
            dw.keys = &described;
            if (children && !deleted)
                dw.children = &refs;
            // This first row yields no directory entry. It is accepted when its embedded node has
            // exactly two keys, and its references join the children.
            if (WalkEmbedded(value, volume, dw) && described.size() == 2) {
                if (children)
                    *children += refs;
                result = RowResult::Skipped;
            }
        } else if (key.size() == 24 && type == 0x80000020) {
            if (value.size() > 12 && value.size() % 2 == 0)
                result = RowResult::Skipped;
        } else if (key.size() >= 6 && key.size() % 2 == 0 && (type == ReFS::FileRow || type == ReFS::FolderRow)) {
            row.name = NameFromKey(key);
            // QString::fromUtf16 drops a leading byte order mark, which makes the name shorter
            // than the key says, so such a row is refused.
            if (!row.name.isEmpty() && row.name.size() == (key.size() - 4) / 2) {
                result = type == ReFS::FileRow
                    ? FileRow(value, deleted, children != nullptr, volume, children, &row)
                    : FolderRow(value, deleted, v3, &row);
            }
        }
        if (result == RowResult::Taken) {
            if (rows)
                rows->append(row);
        } else if (result == RowResult::Unusable && !deleted) {
            // Without skippedLive one bad live row fails the whole directory. With it, reading
            // goes on and the row's index in the walk is noted, which is not its index in rows.
            if (!skippedLive)
                return false;
            skippedLive->append(i);
        }
    }
    return true;
}

} // namespace

// A volume of the other version gives false as in the walk wrappers, but here the outputs have
// been cleared by then.
bool ReFS_ReadDirectoryV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, QVector<ReFSTableRef>* children, QVector<ReFSDirRow>* rows,
                          QVector<int>* skippedLive)
{
    return ReadDirectory(false, page, volume, expectedAddress, expectedChecksum, children, rows, skippedLive);
}

bool ReFS_ReadDirectoryV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, QVector<ReFSTableRef>* children, QVector<ReFSDirRow>* rows,
                          QVector<int>* skippedLive)
{
    return ReadDirectory(true, page, volume, expectedAddress, expectedChecksum, children, rows, skippedLive);
}
