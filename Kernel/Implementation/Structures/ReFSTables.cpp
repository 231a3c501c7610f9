/*
 * Turns ReFS pages into the lists a mount works from. A superblock yields checkpoint addresses, a
 * checkpoint yields table references, and the table readers take a page together with the address
 * and checksum expected of it. Superblocks and checkpoints are checked here against their own self
 * reference; table pages go through ReFS_ReadTablePage, and the keys and values it returns are
 * decoded row by row. No state is kept between calls: the volume object supplies the layout,
 * cluster size, address translation and page reads. Outputs are reset on entry, so the results of
 * an earlier call do not survive a failure.
 */
#include "ReFSTables.h"

#include "ByteReader.h"
#include "ReFSCheck.h"

#include <cstring>

bool ReFS_IsValidBootSector(const char* sector, quint8 requiredVersion)
{
    // The caller must supply at least 512 readable bytes, which also covers the version byte at
    // 0x28.
    if (!ReFS_CheckBootSector(sector, 512))
        return false;
    return requiredVersion == 0 || quint8(sector[0x28]) == requiredVersion;
}

namespace {

// The page with [at, at + length) zeroed, for a self reference's checksum.
QByteArray WithoutRange(const QByteArray& page, quint64 at, quint64 length, quint64 size)
{
    // Cutting to size keeps the checksum on the block or cluster itself, since a read buffer can
    // be longer than one cluster.
    QByteArray copy = page.left(int(size));
    if (at + length <= quint64(copy.size()))
        memset(copy.data() + at, 0, length);
    return copy;
}

bool ReadRaw(ReFSPageSource* volume, const quint64 address[4], QByteArray* page)
{
    // The buffer is sized and zeroed before each read, so bytes of an earlier page cannot remain
    // in it. The error code is dropped; callers see just success or failure.
    page->fill('\0', int(ReFS_PageBufferSize(volume->ClusterBytes())));
    int error = 0;
    return volume->ReadPage(address, page, &error);
}

bool ReadTranslated(ReFSPageSource* volume, const ReFSTableRef& ref, quint64 translated[4], QByteArray* page)
{
    // An address of 0 marks an unused slot and must stay 0; translating it could turn it into a
    // real cluster. Version 1 addresses pass through unchanged.
    for (int i = 0; i < 4; ++i)
        translated[i] = volume->IsVersion3() && ref.address[i] ? volume->TranslateCluster(ref.address[i])
                                                               : ref.address[i];
    return ReadRaw(volume, translated, page);
}

} // namespace

// ---- Superblocks and checkpoints ----

bool ReFS_ParseSuperblockV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<quint64>* checkpoints)
{
    // Cleared before any test, so the pointer must not be null, and a false return leaves the list
    // empty.
    checkpoints->clear();
    const ByteReader b(page);
    if (!volume || volume->IsVersion3() || page.size() < int(ReFS::BlockV1))
        return false;
    const quint32 arrayAt = b.LE32(0x50), count = b.LE32(0x54), selfAt = b.LE32(0x58), selfLength = b.LE32(0x5C);
    if (b.LE64(0) != expectedAddress || b.LE64(0x18) != 0 || arrayAt < 0x60 || count == 0)
        return false;
    // The self reference must start at or after the end of the address array: with the array at
    // 0x60 and two entries it may start at 0x70 at the earliest. As it must also end within the
    // block, this bounds count too. The sums are 64-bit, so a huge count cannot wrap around and
    // pass.
    if (quint64(selfAt) < quint64(arrayAt) + 8ull * count || selfLength != 24 || quint64(selfAt) + 24 > ReFS::BlockV1)
        return false;
    // The checksum is stored inside the block it covers, so the 24 bytes of the self reference
    // count as zeros when it is computed.
    if (b.LE64(selfAt) != expectedAddress
        || ReFS_Crc64(WithoutRange(page, selfAt, 24, ReFS::BlockV1).constData(), ReFS::BlockV1) != b.LE64(selfAt + 16))
        return false;
    QVector<quint64> listed;
    for (quint32 i = 0; i < count; ++i)
        listed << b.LE64(arrayAt + size_t(i) * 8);
    // One plausible checkpoint is enough, yet the whole list is returned, including addresses that
    // failed this look. The caller still has to parse each checkpoint it wants to use.
    bool anyGood = false;
    for (const quint64 block : listed) {
        const quint64 address[4] = {block, 0, 0, 0};
        QByteArray chkp;
        if (!ReadRaw(volume, address, &chkp))
            continue;
        const ByteReader c(chkp);
        const quint32 self = c.LE32(0x38);
        // 16360 is 16384 - 24, the last offset where a whole self reference fits in the block. The
        // checkpoint's checksum is left to ReFS_ParseCheckpointV1.
        if (c.LE64(0) == block && self <= 16360 && c.LE64(self) == block && c.LE64(0x18) == 0)
            anyGood = true;
    }
    if (!anyGood)
        return false;
    *checkpoints = listed;
    return true;
}

bool ReFS_ParseSuperblockV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<quint64>* checkpoints)
{
    checkpoints->clear();
    if (!volume || !volume->IsVersion3())
        return false;
    const quint32 cluster = volume->ClusterBytes();
    const ByteReader b(page);
    // A full cluster is required because the checksum below runs over exactly one cluster.
    if (quint64(page.size()) < cluster || !b.Equals(0, "SUPB", 4) || b.LE64(0x20) != expectedAddress
        || !b.Filled(0x28, 24, 0) || b.LE64(0x48) != 0)
        return false;
    // Widened to 64 bits before adding, so the end offsets below cannot wrap.
    const quint64 arrayAt = b.LE32(0x70), count = b.LE32(0x74), selfAt = b.LE32(0x78), selfLength = b.LE32(0x7C);
    const quint64 arrayEnd = arrayAt + 8 * count;
    if (count == 0 || selfLength < 48 || arrayEnd > cluster || selfAt + selfLength > cluster)
        return false;
    // The two ranges may come in either order but must not overlap. An array at 0xC0 with two
    // entries ends at 0xD0, so a 48-byte self reference at 0xD0 passes and one at 0xC8 fails.
    const bool apart = arrayEnd <= selfAt || selfAt + selfLength <= arrayAt;
    if (!apart || qMin(arrayAt, selfAt) < 0x80)
        return false;
    // The self reference names one cluster whatever the cluster size.
    ReFSTableRef self;
    ReFS_ParseRefV3(page.constData() + selfAt, size_t(selfLength), cluster, &self);
    // The fields are judged here instead of the parser's return value, because the parser also
    // applies the cluster rule, under which a page of small clusters takes four.
    if (self.address[0] != expectedAddress || self.address[1] || self.address[2] || self.address[3])
        return false;
    const QByteArray zeroed = WithoutRange(page, selfAt, selfLength, cluster);
    // Either checksum kind is accepted. A CRC-32C fills just the low half of the 64-bit field, so
    // the high half must then be zero.
    if (self.checksum != ReFS_Crc32c(zeroed.constData(), cluster) && self.checksum != ReFS_Crc64(zeroed.constData(), cluster))
        return false;
    QVector<quint64> listed;
    for (quint64 i = 0; i < count; ++i)
        listed << b.LE64(size_t(arrayAt + i * 8));
    bool anyGood = false;
    for (const quint64 at : listed) {
        // Checkpoint addresses are used as stored, without TranslateCluster.
        const quint64 address[4] = {at, 0, 0, 0};
        QByteArray chkp;
        if (ReadRaw(volume, address, &chkp)) {
            const ByteReader c(chkp);
            // The word at 0x0C must equal the superblock's own, which ties the checkpoint to the
            // same volume.
            anyGood = anyGood || (c.Equals(0, "CHKP", 4) && c.LE32(0x0C) == b.LE32(0x0C));
        }
    }
    if (!anyGood)
        return false;
    *checkpoints = listed;
    return true;
}

bool ReFS_ParseCheckpointV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<ReFSTableRef>* refs)
{
    refs->clear();
    const ByteReader b(page);
    if (!volume || volume->IsVersion3() || page.size() < int(ReFS::BlockV1))
        return false;
    // The count at 0x58 is followed by an array of 4-byte offsets from 0x5C. The self reference
    // must lie behind that array: with six entries, at 0x74 or later.
    const quint64 selfAt = b.LE32(0x38), selfLength = b.LE32(0x3C), count = b.LE32(0x58);
    if (b.LE64(0) != expectedAddress || b.LE64(0x18) != 0 || count == 0 || selfLength != 24)
        return false;
    if (selfAt < 0x5C + 4 * count || selfAt + 24 > ReFS::BlockV1)
        return false;
    if (ReFS_Crc64(WithoutRange(page, selfAt, 24, ReFS::BlockV1).constData(), ReFS::BlockV1) != b.LE64(selfAt + 16))
        return false;
    // References must follow the self reference in ascending order, 24 bytes or more apart. With
    // selfAt 0x78 the first may sit at 0x90 and the next at 0xA8. An offset that breaks this is
    // skipped without moving the mark, while one whose target page fails has already moved it.
    quint64 previous = selfAt;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 e = b.LE32(size_t(0x5C + 4 * i));
        if (e < previous + 24 || e + 24 > ReFS::BlockV1)
            continue;
        previous = e;
        ReFSTableRef ref;
        ReFS_ParseRefV1(page.constData() + e, 24, &ref);
        QByteArray target;
        if (!ReadRaw(volume, ref.address, &target))
            continue;
        const ByteReader t(target);
        // A table page carries a nonzero id at 0x18, where superblocks and checkpoints hold 0, so
        // this test also turns those away.
        if (t.LE64(0) != ref.address[0] || t.LE64(0x18) == 0
            || ReFS_Crc64(target.constData(), ReFS::BlockV1) != ref.checksum)
            continue;
        ref.tableId = t.LE64(0x18);
        refs->append(ref);
    }
    // Tables that failed their checks are simply absent, so true promises at least one reference,
    // not a particular table. Callers must look up the ids they need.
    return !refs->isEmpty();
}

bool ReFS_ParseCheckpointV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            QVector<ReFSTableRef>* refs)
{
    refs->clear();
    if (!volume || !volume->IsVersion3())
        return false;
    const quint32 cluster = volume->ClusterBytes();
    const ByteReader b(page);
    if (quint64(page.size()) < cluster || !b.Equals(0, "CHKP", 4) || b.LE64(0x20) != expectedAddress
        || !b.Filled(0x28, 24, 0) || b.LE64(0x48) != 0)
        return false;
    // One length serves the self reference and every table reference. It must be at least 48,
    // which also keeps the checksum at offset 0x28 inside the reference.
    const quint64 selfAt = b.LE32(0x58), length = b.LE32(0x5C), count = b.LE32(0x90);
    if (count == 0 || length < 48 || selfAt < 0x94 + 4 * count || selfAt + length > cluster)
        return false;
    const QByteArray zeroed = WithoutRange(page, selfAt, length, cluster);
    const quint64 selfSum = b.LE64(size_t(selfAt + 0x28));
    if (selfSum != ReFS_Crc32c(zeroed.constData(), cluster) && selfSum != ReFS_Crc64(zeroed.constData(), cluster))
        return false;
    const quint32 signature = b.LE32(0x0C);
    for (quint64 i = 0; i < count; ++i) {
        const quint64 e = b.LE32(size_t(0x94 + 4 * i));
        // Unlike version 1, the offsets may come in any order; they just have to lie past the
        // offset array and end within the cluster.
        if (e < 0x94 + 4 * count || e + length > cluster)
            continue;
        ReFSTableRef ref;
        if (!ReFS_ParseRefV3(page.constData() + e, size_t(length), cluster, &ref))
            continue;
        quint64 translated[4];
        QByteArray target;
        if (!ReadTranslated(volume, ref, translated, &target))
            continue;
        const ByteReader t(target);
        bool same = t.Equals(0, "MSB+", 4) && t.LE32(0x0C) == signature;
        // The page header repeats the cluster numbers as stored in the reference, so the
        // comparison uses ref.address and not the translated values used for reading.
        for (int k = 0; k < 4 && same; ++k)
            same = t.LE64(0x20 + size_t(k) * 8) == ref.address[k];
        // A second address means a page of four clusters: 4 KiB clusters give 16384 bytes to sum,
        // while a single 64 KiB cluster gives 65536. A page larger than the read buffer is
        // skipped.
        const quint64 sumBytes = ref.address[1] ? quint64(cluster) * 4 : cluster;
        if (!same || sumBytes > quint64(target.size()) || ReFS_Crc64(target.constData(), size_t(sumBytes)) != ref.checksum)
            continue;
        ref.tableId = t.LE64(0x48);
        refs->append(ref);
    }
    return !refs->isEmpty();
}

// ---- Tables ----

namespace {

// Equal list sizes are part of success, so callers can use one index for both keys and values.
bool TableRows(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress, quint64 expectedChecksum,
               QVector<QByteArray>* keys, QVector<QByteArray>* values)
{
    ReFSNodeWalk walk;
    walk.keys = keys;
    walk.values = values;
    return ReFS_ReadTablePage(page, volume, expectedAddress, expectedChecksum, walk) && keys->size() == values->size();
}

bool IdIn(quint64 id, std::initializer_list<quint64> allowed)
{
    for (const quint64 a : allowed)
        if (a == id)
            return true;
    return false;
}

// Counts free units, as a clear bit means free. Bits run from the lowest of each byte: 0xF5 has
// bits 1 and 3 clear, giving 2 for bits = 8. The caller must first make sure the bitmap holds
// (bits + 7) / 8 bytes.
quint64 ClearBits(const QByteArray& bitmap, quint64 bits)
{
    quint64 clear = 0;
    for (quint64 i = 0; i < bits; ++i)
        if (!((quint8(bitmap[int(i >> 3)]) >> (i & 7)) & 1))
            ++clear;
    return clear;
}

} // namespace

bool ReFS_ReadObjectTable(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, QVector<ReFSTableRef>* rows)
{
    rows->clear();
    if (!volume)
        return false;
    const bool v3 = volume->IsVersion3();
    // Version 3 accepts two ids for this table, version 1 just one. The test comes before the
    // walk, so a page of another table is turned away cheaply.
    if (!(v3 ? IdIn(ReFS_PageTableId(page, v3), {2, 4}) : ReFS_PageTableId(page, v3) == 2))
        return false;
    QVector<QByteArray> keys, values;
    if (!TableRows(page, volume, expectedAddress, expectedChecksum, &keys, &values))
        return false;
    for (int i = 0; i < keys.size(); ++i) {
        const QByteArray& value = values.at(i);
        ReFSTableRef ref;
        // The minimum sizes cover the reference read below: 0x20 + 48 = 80 bytes in version 3, 24
        // in version 1. One bad row fails the table, and rows may then hold the entries before it,
        // so use it after true alone.
        if (keys.at(i).size() != 16 || value.size() < (v3 ? 80 : 24))
            return false;
        if (v3)
            ReFS_ParseRefV3(value.constData() + 0x20, 48, volume->ClusterBytes(), &ref);
        else
            ReFS_ParseRefV1(value.constData(), 24, &ref);
        // The table id is the second half of the 16-byte key and is not part of the stored
        // reference.
        ref.tableId = ByteReader(keys.at(i)).LE64(8);
        rows->append(ref);
    }
    return true;
}

bool ReFS_ReadContainerTable(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                             quint64 expectedChecksum, QVector<quint64>* table)
{
    table->clear();
    if (!volume || !volume->IsVersion3() || !IdIn(ReFS_PageTableId(page, true), {0x0B, 0x0C}))
        return false;
    QVector<QByteArray> keys, values;
    if (!TableRows(page, volume, expectedAddress, expectedChecksum, &keys, &values))
        return false;
    // Containers are 64 MiB: 16384 clusters of 4 KiB, or 1024 of 64 KiB.
    const quint64 perContainer = (quint64(64) << 20) / volume->ClusterBytes();
    // The braces make a list of one element; parentheses would create a vector of that many
    // entries. Row i therefore lands at index i + 1.
    QVector<quint64> result{values.isEmpty() ? 0 : perContainer};
    quint32 number = 0;
    for (int i = 0; i < values.size(); ++i) {
        QByteArray value = values.at(i);
        // Short rows lack 64 bytes in the middle. Padding them at offset 80 lets one set of
        // offsets serve both sizes: 0xD0 and 0xD8 then read what a 160-byte row stores at 0x90 and
        // 0x98.
        if (value.size() == 160)
            value.insert(80, QByteArray(64, '\0'));
        const ByteReader v(value);
        if (!keys.at(i).isEmpty() || value.size() != 224)
            return false;
        // The first row may carry any number, but each later one must be exactly one higher, such
        // as 5, 6, 7. A gap, duplicate or change of order fails the table.
        if (i == 0)
            number = v.LE32(0);
        else if (v.LE32(0) != ++number)
            return false;
        if (v.LE64(0xD8) != perContainer)
            return false;
        result << v.LE64(0xD0);
    }
    *table = result;
    return true;
}

bool ReFS_ReadBitmapTable(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                          quint64 expectedChecksum, quint64 unitsOnVolume, QVector<ReFSBitmapRow>* rows)
{
    rows->clear();
    if (!volume)
        return false;
    const bool v3 = volume->IsVersion3();
    const quint64 id = ReFS_PageTableId(page, v3);
    if (!(v3 ? IdIn(id, {0x0F, 0x20, 0x21, 0x22}) : IdIn(id, {0x0C, 0x0D, 0x0E})))
        return false;
    QVector<QByteArray> keys, values;
    if (!TableRows(page, volume, expectedAddress, expectedChecksum, &keys, &values))
        return false;
    // End of the previous row. Rows must ascend without overlap, though gaps between them are
    // allowed.
    quint64 end = 0;
    QVector<ReFSBitmapRow> out;
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray& value = values.at(i);
        const ByteReader v(value);
        if (!keys.at(i).isEmpty())
            return false;
        ReFSBitmapRow row;
        if (v3) {
            if (value.size() < 24)
                return false;
            row.first = v.LE64(0);
            row.count = row.bits = v.LE64(8);
            row.freeCount = v.LE16(16);
            row.bitmap = value.mid(24);
            if (row.freeCount != 0xFFFF && row.freeCount > row.count)
                return false;
            // A row that is wholly used, wholly free or marked 0xFFFF passes without its bitmap
            // being looked at, so that bitmap may be short or empty. Otherwise the bits must
            // agree: count 100 with 30 free needs 13 bytes and exactly 30 clear bits among the
            // first 100. A freeCount of 0xFFFF is handed on as it is, so callers must not take it
            // for a real count.
            if (row.freeCount != 0 && row.freeCount != row.count && row.freeCount != 0xFFFF
                && (quint64(row.bitmap.size()) < (row.count + 7) / 8 || ClearBits(row.bitmap, row.count) != row.freeCount))
                return false;
        } else {
            if (value.size() < 56)
                return false;
            row.first = v.LE64(0);
            row.count = v.LE64(8);
            row.bits = v.LE32(0x14);
            row.shift = int(v.LE32(0x18));
            row.freeCount = v.LE32(0x1C);
            const quint64 at = v.LE32(0x30), length = v.LE32(0x34);
            // One bit covers 1 << shift blocks. With shift 2 and 1000 bits, count must be 4000 and
            // first a multiple of 4. freeCount is in bits here, not blocks. The bitmap may not
            // start inside the 56-byte header.
            if (row.shift > 32 || row.first % (quint64(1) << row.shift) != 0
                || row.count != row.bits << row.shift || row.freeCount > row.bits || at < 56
                || at + length > quint64(value.size()))
                return false;
            row.bitmap = value.mid(int(at), int(length));
            // When all bits are free and data follows the header, the length alone is checked:
            // 1000 bits need 125 bytes. Other rows must match freeCount bit for bit.
            if (row.freeCount == row.bits && value.size() > 56) {
                if (quint64(value.size()) - 56 < (row.bits + 7) / 8)
                    return false;
            } else if (quint64(row.bitmap.size()) < (row.bits + 7) / 8 || ClearBits(row.bitmap, row.bits) != row.freeCount) {
                return false;
            }
        }
        // The second test keeps first + count from wrapping, which would make end small and let
        // later rows overlap.
        if (row.first < end || row.count > ~quint64(0) - row.first)
            return false;
        end = row.first + row.count;
        out << row;
    }
    // Since rows ascend, end belongs to the last one, and this single test covers them all. A
    // table without rows passes with an empty result.
    if (end > unitsOnVolume)
        return false;
    *rows = out;
    return true;
}

bool ReFS_ReadVolumeInfo(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                         quint64 expectedChecksum, ReFSVolumeInfo* info)
{
    *info = ReFSVolumeInfo();
    if (!volume)
        return false;
    const bool v3 = volume->IsVersion3();
    if (!(v3 ? IdIn(ReFS_PageTableId(page, v3), {0x500, 0x501}) : ReFS_PageTableId(page, v3) == 0x500))
        return false;
    QVector<QByteArray> keys, values;
    if (!TableRows(page, volume, expectedAddress, expectedChecksum, &keys, &values))
        return false;
    bool recordSeen = false;
    QByteArray record;
    for (int i = 0; i < keys.size(); ++i) {
        if (keys.at(i).size() != 8)
            return false;
        const quint64 type = ByteReader(keys.at(i)).LE64(0);
        const QByteArray& value = values.at(i);
        if (type == 0x510 && !value.isEmpty() && value.size() % 2 == 0) {
            QVector<ushort> units(value.size() / 2);
            for (int k = 0; k < units.size(); ++k)
                units[k] = ByteReader(value).LE16(size_t(k) * 2);
            // The conversion can swallow a leading byte order mark. The text is then shorter than
            // the input, and the label is left as it was.
            const QString label = QString::fromUtf16(units.constData(), units.size());
            if (label.size() == units.size())
                info->label = label;
        } else if (type == 0x520 && value.size() >= 168 && !(v3 && recordSeen)) {
            record = value;
            recordSeen = true;
        } else if (!v3 && (type == 0x530 || type == 0x540)) {
            QVector<ReFSTableRef> refs;
            ReFSNodeWalk walk;
            walk.children = &refs;
            QVector<QByteArray> k2, v2;
            walk.keys = &k2;
            walk.values = &v2;
            // These values are nodes themselves. They are walked just to prove they are well
            // formed, and their rows are discarded; a malformed one fails the whole read.
            if (!ReFS_WalkNodeV1(value.constData(), size_t(value.size()), false, volume, walk))
                return false;
        } else if (v3 && type == 0x540 && value.size() == 16 && ByteReader(value).LE64(8) == 1) {
            // Here the value names a cluster that holds the record. Once read, it replaces a
            // record found earlier, and a later 0x520 row cannot displace it. If the read fails,
            // the earlier record stays.
            const quint64 address[4] = {volume->TranslateCluster(ByteReader(value).LE64(0)), 0, 0, 0};
            QByteArray cluster;
            if (ReadRaw(volume, address, &cluster)) {
                // 168 bytes reach exactly to the end of the last field used, the 8-byte time at
                // 160.
                record = cluster.left(168);
                recordSeen = true;
            }
        }
    }
    if (recordSeen) {
        const ByteReader r(record);
        info->word128 = r.LE64(128);
        info->created = ReFS_FileTimeToDateTime(r.LE64(144));
        info->second = ReFS_FileTimeToDateTime(r.LE64(160));
    }
    // Version 1 succeeds even without a record, leaving word128 and the times at their defaults.
    // Version 3 needs a record with a nonzero word128.
    return !v3 || (recordSeen && info->word128 != 0);
}

// ---- Per-layout names ----

bool ReFS_ReadObjectTableV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, QVector<ReFSTableRef>* rows)
{
    // Cleared here as well, because the chain below stops before the shared reader when the volume
    // is null or of the other layout.
    rows->clear();
    return volume && !volume->IsVersion3() && ReFS_ReadObjectTable(page, volume, expectedAddress, expectedChecksum, rows);
}

bool ReFS_ReadObjectTableV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, QVector<ReFSTableRef>* rows)
{
    rows->clear();
    return volume && volume->IsVersion3() && ReFS_ReadObjectTable(page, volume, expectedAddress, expectedChecksum, rows);
}

bool ReFS_ReadBitmapTableV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, quint64 unitsOnVolume, QVector<ReFSBitmapRow>* rows)
{
    rows->clear();
    return volume && !volume->IsVersion3()
        && ReFS_ReadBitmapTable(page, volume, expectedAddress, expectedChecksum, unitsOnVolume, rows);
}

bool ReFS_ReadBitmapTableV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                            quint64 expectedChecksum, quint64 unitsOnVolume, QVector<ReFSBitmapRow>* rows)
{
    rows->clear();
    return volume && volume->IsVersion3()
        && ReFS_ReadBitmapTable(page, volume, expectedAddress, expectedChecksum, unitsOnVolume, rows);
}

bool ReFS_ReadVolumeInfoV1(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                           quint64 expectedChecksum, ReFSVolumeInfo* info)
{
    *info = ReFSVolumeInfo();
    return volume && !volume->IsVersion3() && ReFS_ReadVolumeInfo(page, volume, expectedAddress, expectedChecksum, info);
}

bool ReFS_ReadVolumeInfoV3(const QByteArray& page, ReFSPageSource* volume, quint64 expectedAddress,
                           quint64 expectedChecksum, ReFSVolumeInfo* info)
{
    *info = ReFSVolumeInfo();
    // False can still leave info partly filled, for example when the label was read but word128 is
    // zero.
    return volume && volume->IsVersion3() && ReFS_ReadVolumeInfo(page, volume, expectedAddress, expectedChecksum, info);
}
