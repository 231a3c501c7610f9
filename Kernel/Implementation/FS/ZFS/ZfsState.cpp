/*
 * Turns parsed ZFS structures into fixed-offset records and back, and strings those records
 * together on a state stream for a volume or an entry. Writer and reader of a pair spell out the
 * same offsets separately, so a moved field has to change in both and in the size constant of the
 * header. Uberblock and dnode records embed block pointer records, so a change of that size shifts
 * everything behind them. Each reader fills a local object and assigns the output last, which
 * leaves the caller's data alone on failure.
 */
#include "ZfsState.h"

#include "Structures/ByteReader.h"

#include <cstring>

namespace {

// "complete" read as a little-endian word ends a list of ranges.
constexpr char kListEnd[8] = {'c', 'o', 'm', 'p', 'l', 'e', 't', 'e'};
// The same eight bytes as kListEnd with 'c' (0x63) lowest. The writer emits the bytes and the
// reader compares the word, so the two must change together.
constexpr quint64 kListEndWord = 0x6574656C706D6F63ull;
// Vdev and asize take four bytes in a record but have only 24 bits on disk, so the reader checks
// the range itself.
constexpr quint32 kMax24 = 0xFFFFFF;

// Stores the low bytes of value; bytes must not exceed 8, the size of the buffer.
bool Put(CStateStream& s, quint64 value, int bytes)
{
    char b[8];
    StateBytes::Put(b, value, bytes);
    return s.Write(quint32(bytes), b);
}

// Leaves *value as it was when the stream falls short.
bool Get(CStateStream& s, quint64* value, int bytes)
{
    char b[8];
    if (!s.Read(quint32(bytes), b))
        return false;
    *value = StateBytes::Get(b, bytes);
    return true;
}

// Writes no length in front, so the reader has to know the size from elsewhere.
bool PutBytes(CStateStream& s, const QByteArray& bytes)
{
    return s.Write(quint32(bytes.size()), bytes.constData());
}

// Resizes out before reading, so after a failure its content is meaningless; callers pass a
// scratch array.
bool GetBytes(CStateStream& s, int count, QByteArray* out)
{
    out->resize(count);
    return s.Read(quint32(count), out->data());
}

// Fields of a fixed record, written into a plain buffer.
class RecordWriter {
public:
    // Keeps a bare pointer without a size: offsets are not checked, and the buffer must outlive
    // the writer.
    explicit RecordWriter(char* at) : m_at(at) {}
    void U8(int offset, quint8 value) { m_at[offset] = char(value); }
    void LE(int offset, quint64 value, int bytes) { StateBytes::Put(m_at + offset, value, bytes); }
    void Bytes(int offset, const QByteArray& bytes, int most)
    {
        // A shorter array leaves the rest of its field at the zeros the record buffer starts with.
        memcpy(m_at + offset, bytes.constData(), size_t(qMin(bytes.size(), most)));
    }

private:
    char* m_at;
};

bool IsFlag(quint8 value)
{
    return value <= 1;
}

} // namespace

// The raw pointer comes first and the decoded fields follow without padding; the last one, fill,
// starts at 203 and its 8 bytes end at 211, the record size.
QByteArray ZfsBlockPointerRecord(const ZfsBlockPointer& bp)
{
    char record[kZfsBlockPointerRecordBytes] = {};
    RecordWriter w(record);
    w.Bytes(0, bp.raw, kZfsBlockPointerBytes);
    w.U8(128, bp.present);
    w.U8(129, bp.embedded);
    w.U8(130, bp.valid);
    w.LE(131, quint32(bp.dvaCount), 4);
    // All three DVA slots are written whatever dvaCount says, which keeps the size fixed. They lie
    // as three arrays: for i = 1 the vdev is at 139, the offset at 155 and the asize at 175.
    for (int i = 0; i < 3; ++i) {
        w.LE(135 + 4 * i, quint32(bp.vdev[i]), 4);
        w.LE(147 + 8 * i, bp.offset[i], 8);
        w.LE(171 + 4 * i, quint32(bp.asize[i]), 4);
    }
    w.U8(183, bp.byteOrder);
    w.U8(184, bp.dedup);
    w.U8(185, bp.encrypted);
    w.U8(186, bp.level);
    w.U8(187, bp.objectType);
    w.U8(188, bp.checksum);
    w.U8(189, bp.embeddedBit);
    w.U8(190, bp.compression);
    w.LE(191, bp.psize, 2);
    w.LE(193, bp.lsize, 2);
    w.LE(195, bp.birth, 8);
    w.LE(203, bp.fill, 8);
    return QByteArray(record, kZfsBlockPointerRecordBytes);
}

bool ZfsBlockPointerFromRecord(const QByteArray& record, ZfsBlockPointer* out)
{
    if (record.size() < kZfsBlockPointerRecordBytes)
        return false;
    const ByteReader r(record);
    ZfsBlockPointer bp;
    bp.raw = record.left(kZfsBlockPointerBytes);
    const quint32 dvaCount = r.LE32(131);
    // dvaCount is compared while still unsigned, so a negative count that was saved reads as a
    // huge number and is refused too.
    if (!IsFlag(r.U8(128)) || !IsFlag(r.U8(129)) || !IsFlag(r.U8(130)) || dvaCount > 3)
        return false;
    bp.present = r.U8(128);
    bp.embedded = r.U8(129);
    bp.valid = r.U8(130);
    bp.dvaCount = int(dvaCount);
    for (int i = 0; i < 3; ++i) {
        const quint32 vdev = r.LE32(size_t(135 + 4 * i));
        const quint64 offset = r.LE64(size_t(147 + 8 * i));
        const quint32 asize = r.LE32(size_t(171 + 4 * i));
        // Checked before the casts to int and for slots past dvaCount as well. An asize of
        // 0x1000000 or an offset with its top bit set refuses the whole record.
        if (vdev > kMax24 || asize > kMax24 || offset >> 63)
            return false;
        bp.vdev[i] = int(vdev);
        bp.offset[i] = offset;
        bp.asize[i] = int(asize);
    }
    bp.byteOrder = r.U8(183);
    bp.dedup = r.U8(184);
    bp.encrypted = r.U8(185);
    bp.level = r.U8(186);
    bp.objectType = r.U8(187);
    bp.checksum = r.U8(188);
    bp.embeddedBit = r.U8(189);
    bp.compression = r.U8(190);
    // 31 and 127 are the largest values of 5 and 7 bits. Object type and checksum may use their
    // full byte and pass unchecked.
    if (!IsFlag(bp.byteOrder) || !IsFlag(bp.dedup) || !IsFlag(bp.encrypted) || !IsFlag(bp.embeddedBit)
        || bp.level > 31 || bp.compression > 127)
        return false;
    bp.psize = r.LE16(191);
    bp.lsize = r.LE16(193);
    bp.birth = r.LE64(195);
    bp.fill = r.LE64(203);
    *out = bp;
    return true;
}

// The root block pointer record fills bytes 33 to 243, so the later fields resume at 244 and
// checkpointTxg ends at 276.
QByteArray ZfsUberblockRecord(const ZfsUberblock& ub)
{
    char record[kZfsUberblockRecordBytes] = {};
    RecordWriter w(record);
    w.U8(0, ub.valid);
    w.LE(1, ub.version, 8);
    w.LE(9, ub.txg, 8);
    w.LE(17, ub.guidSum, 8);
    // The signed time goes through quint64 and is cast back on reading, so times before 1970
    // survive.
    w.LE(25, quint64(ub.timestamp), 8);
    w.Bytes(33, ZfsBlockPointerRecord(ub.rootBlock), kZfsBlockPointerRecordBytes);
    w.LE(244, ub.softwareVersion, 8);
    w.LE(252, ub.mmpDelay, 8);
    w.LE(260, ub.mmpConfig, 8);
    w.LE(268, ub.checkpointTxg, 8);
    return QByteArray(record, kZfsUberblockRecordBytes);
}

bool ZfsUberblockFromRecord(const QByteArray& record, ZfsUberblock* out)
{
    if (record.size() < kZfsUberblockRecordBytes)
        return false;
    const ByteReader r(record);
    ZfsUberblock ub;
    if (!IsFlag(r.U8(0)) || !ZfsBlockPointerFromRecord(record.mid(33, kZfsBlockPointerRecordBytes), &ub.rootBlock))
        return false;
    ub.valid = r.U8(0);
    ub.version = r.LE64(1);
    ub.txg = r.LE64(9);
    ub.guidSum = r.LE64(17);
    ub.timestamp = qint64(r.LE64(25));
    ub.softwareVersion = r.LE64(244);
    ub.mmpDelay = r.LE64(252);
    ub.mmpConfig = r.LE64(260);
    ub.checkpointTxg = r.LE64(268);
    *out = ub;
    return true;
}

// The three pointer records start at 31, 242 and 453 and end at 664, where the bonus begins; its
// 320 bytes end at 984, and the spill pointer closes the record at 1195.
QByteArray ZfsDnodeRecord(const ZfsDnode& dn)
{
    char record[kZfsDnodeRecordBytes] = {};
    RecordWriter w(record);
    w.U8(0, dn.valid);
    w.U8(1, dn.type);
    w.U8(2, dn.indirectShift);
    w.U8(3, dn.levels);
    w.U8(4, dn.pointerCount);
    w.U8(5, dn.bonusType);
    w.U8(6, dn.checksum);
    w.U8(7, dn.compression);
    w.U8(8, dn.userUsedAccounted);
    w.U8(9, dn.userObjectsAccounted);
    w.LE(10, dn.dataBlockSectors, 2);
    w.U8(12, dn.extraSlots);
    w.LE(13, dn.bonusLength, 2);
    w.LE(15, dn.maxBlockId, 8);
    w.LE(23, dn.spaceUsed, 8);
    for (int i = 0; i < 3; ++i)
        w.Bytes(31 + kZfsBlockPointerRecordBytes * i, ZfsBlockPointerRecord(dn.pointers[i]), kZfsBlockPointerRecordBytes);
    // The copy is clipped to 320 bytes while bonusLength is stored as it is, and the reader uses
    // that length to decide whether there is a bonus to restore.
    w.Bytes(664, dn.bonus, kZfsDnodeRecordBonusBytes);
    w.Bytes(984, ZfsBlockPointerRecord(dn.spill), kZfsBlockPointerRecordBytes);
    return QByteArray(record, kZfsDnodeRecordBytes);
}

bool ZfsDnodeFromRecord(const QByteArray& record, ZfsDnode* out)
{
    if (record.size() < kZfsDnodeRecordBytes)
        return false;
    const ByteReader r(record);
    ZfsDnode dn;
    // There are only three stored pointers, so a larger pointerCount would lead users of the dnode
    // past the array.
    if (!IsFlag(r.U8(0)) || r.U8(4) > 3 || !IsFlag(r.U8(8)) || !IsFlag(r.U8(9)))
        return false;
    // Slots past pointerCount must parse too; one damaged unused slot refuses the dnode.
    for (int i = 0; i < 3; ++i)
        if (!ZfsBlockPointerFromRecord(record.mid(31 + kZfsBlockPointerRecordBytes * i, kZfsBlockPointerRecordBytes),
                                       &dn.pointers[i]))
            return false;
    if (!ZfsBlockPointerFromRecord(record.mid(984, kZfsBlockPointerRecordBytes), &dn.spill))
        return false;
    dn.valid = r.U8(0);
    dn.type = r.U8(1);
    dn.indirectShift = r.U8(2);
    dn.levels = r.U8(3);
    dn.pointerCount = r.U8(4);
    dn.bonusType = r.U8(5);
    dn.checksum = r.U8(6);
    dn.compression = r.U8(7);
    dn.userUsedAccounted = r.U8(8);
    dn.userObjectsAccounted = r.U8(9);
    dn.dataBlockSectors = r.LE16(10);
    dn.extraSlots = r.U8(12);
    dn.bonusLength = r.LE16(13);
    dn.maxBlockId = r.LE64(15);
    dn.spaceUsed = r.LE64(23);
    // A bonus longer than the buffer was never copied by the dnode reader.
    if (dn.bonusLength <= kZfsDnodeRecordBonusBytes)
        dn.bonus = record.mid(664, dn.bonusLength);
    *out = dn;
    return true;
}

// Layout: record size, uberblock, list count, then for each list its window, its (start, length)
// pairs and the end marker. On false, the part written so far stays in the stream.
bool ZfsWriteVolumeRecord(CStateStream& stream, const ZfsUberblock& uberblock, const QVector<CExtentList>& lists)
{
    if (!Put(stream, kZfsUberblockRecordBytes, 4) || !PutBytes(stream, ZfsUberblockRecord(uberblock))
        || !Put(stream, quint64(lists.size()), 4))
        return false;
    for (const CExtentList& list : lists) {
        if (!Put(stream, list.GetFirst(), 8) || !Put(stream, list.GetCount(), 8))
            return false;
        quint64 position = 0, start = 0, length = 0;
        // Ranges 0+8 and 16+4 are searched for from positions 0, 8 and 20 and give the pairs (0,
        // 8) and (16, 4).
        while (list.FindNext(position, &start, &length)) {
            // That start would read back as the end of the list.
            if (start == kListEndWord || !Put(stream, start, 8) || !Put(stream, length, 8))
                return false;
            position = start + length;
            // A zero length would leave position in place and a wrapped sum would send it back,
            // and either could repeat the same range forever.
            if (length == 0 || position < start)
                break;
        }
        // The marker stands where the next start would be, and no length follows it.
        if (!stream.Write(sizeof(kListEnd), kListEnd))
            return false;
    }
    return true;
}

bool ZfsReadVolumeRecord(CStateStream& stream, ZfsUberblock* uberblock, QVector<CExtentList>* lists)
{
    quint64 size = 0, count = 0;
    QByteArray record;
    ZfsUberblock ub;
    // The conditions run left to right and each Get advances the stream, so their order is the
    // record's layout. A different stored size is refused before any record byte is interpreted.
    if (!Get(stream, &size, 4) || size != quint64(kZfsUberblockRecordBytes)
        || !GetBytes(stream, kZfsUberblockRecordBytes, &record) || !ZfsUberblockFromRecord(record, &ub)
        || !Get(stream, &count, 4) || count > kZfsMaxSavedVdevs)
        return false;
    // Grown as the stream gives lists and ranges, never sized by a count read.
    QVector<CExtentList> read;
    for (quint64 i = 0; i < count; ++i) {
        quint64 first = 0, windowCount = 0;
        if (!Get(stream, &first, 8) || !Get(stream, &windowCount, 8))
            return false;
        QVector<CExtentList::Range> ranges;
        // No range count is stored: the loop ends at the marker, or fails when the stream runs out
        // before one.
        for (;;) {
            quint64 start = 0, length = 0;
            if (!Get(stream, &start, 8))
                return false;
            if (start == kListEndWord)
                break;
            if (!Get(stream, &length, 8))
                return false;
            ranges.append({start, length});
        }
        // The window is taken over as saved, including a count of 0 for a vdev whose maps could
        // not be read, so list i still belongs to vdev i.
        CExtentList list(first, windowCount);
        list.AddRanges(ranges);
        read.append(list);
    }
    *uberblock = ub;
    *lists = read;
    return true;
}

// The block pointer size is written even when blocks is empty, because the reader expects it every
// time. Two blocks give 4 + 1195 + 4 + 4 + 2 x 211 = 1629 bytes.
bool ZfsWriteEntryRecord(CStateStream& stream, const ZfsDnode& dnode, const QVector<ZfsBlockPointer>& blocks)
{
    if (!Put(stream, kZfsDnodeRecordBytes, 4) || !PutBytes(stream, ZfsDnodeRecord(dnode))
        || !Put(stream, kZfsBlockPointerRecordBytes, 4) || !Put(stream, quint64(blocks.size()), 4))
        return false;
    for (const ZfsBlockPointer& bp : blocks)
        if (!PutBytes(stream, ZfsBlockPointerRecord(bp)))
            return false;
    return true;
}

bool ZfsReadEntryRecord(CStateStream& stream, ZfsDnode* dnode, QVector<ZfsBlockPointer>* blocks)
{
    quint64 size = 0, count = 0;
    QByteArray record;
    ZfsDnode dn;
    // size serves for both record sizes in turn, and record is reused as scratch for each block
    // pointer below.
    if (!Get(stream, &size, 4) || size != quint64(kZfsDnodeRecordBytes)
        || !GetBytes(stream, kZfsDnodeRecordBytes, &record) || !ZfsDnodeFromRecord(record, &dn)
        || !Get(stream, &size, 4) || size != quint64(kZfsBlockPointerRecordBytes) || !Get(stream, &count, 4)
        || count > kZfsMaxSavedBlocks)
        return false;
    QVector<ZfsBlockPointer> read;
    for (quint64 i = 0; i < count; ++i) {
        ZfsBlockPointer bp;
        if (!GetBytes(stream, kZfsBlockPointerRecordBytes, &record) || !ZfsBlockPointerFromRecord(record, &bp))
            return false;
        read.append(bp);
    }
    *dnode = dn;
    *blocks = read;
    return true;
}
