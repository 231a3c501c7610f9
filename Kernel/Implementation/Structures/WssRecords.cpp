/*
 * Rebuilds a Storage Spaces database from its sectors and fills a WssPool. ReadWssSpaceDb reads
 * the header, the control sector and the slot area; AssembleWssEntries joins the slots into
 * entries, and an EntryParser takes these one by one, with Finish last. Pools, disks and spaces
 * are parsed as they come, while slabs wait for Finish because they name their disk and space by
 * id. Faults inside slots and entries only add codes to the shared warnings list; sectors that
 * cannot be read or decoded end the read with a status.
 */
#include "WssRecords.h"

#include "ByteReader.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// The first 16 bytes of a slot hold its signature, numbers and fragment fields, which leaves 64 -
// 16 = 48 bytes of data.
constexpr size_t kFragmentBytes = kWssSlotBytes - 16;

// The front of an entry's payload. A field that fails either consumes nothing
// (no bytes at all) or empties the payload (too few for its length), as the
// database's writer leaves it.
class Payload {
public:
    explicit Payload(const QByteArray& bytes) : m_bytes(bytes) {}
    int Left() const { return m_bytes.size() - m_at; }
    // Reads a length byte and that many bytes, high byte first: 02 01 00 gives 256. A length of 0
    // is a valid number 0.
    bool Number(quint64* value)
    {
        *value = 0;
        if (Left() < 1)
            return false;
        const int n = quint8(m_bytes[m_at]);
        // More than 8 bytes do not fit the result, but the length is known, so the field is
        // stepped over and the fields after it still line up.
        if (n > 8) {
            m_at += qMin(n + 1, Left());
            return false;
        }
        if (n + 1 > Left())
            return Empty();
        for (int i = 1; i <= n; ++i)
            *value = (*value << 8) | quint8(m_bytes[m_at + i]);
        m_at += n + 1;
        return true;
    }
    // The count is in UTF-16 units, not bytes: a count of 3 takes 2 + 6 = 8 bytes.
    bool String(QString* text)
    {
        text->clear();
        if (Left() < 2)
            return false;
        const ByteReader r(m_bytes);
        const int count = r.BE16(size_t(m_at));
        if (2 + 2 * count > Left())
            return Empty();
        for (int i = 0; i < count; ++i)
            text->append(QChar(r.BE16(size_t(m_at + 2 + 2 * i))));
        m_at += 2 + 2 * count;
        return true;
    }
    bool Bytes(QByteArray* bytes)
    {
        bytes->clear();
        if (Left() < 1)
            return false;
        const int n = quint8(m_bytes[m_at]);
        if (n + 1 > Left())
            return Empty();
        *bytes = m_bytes.mid(m_at + 1, n);
        m_at += n + 1;
        return true;
    }
    // Never fails: it returns fewer bytes than asked, or none, when the payload runs short.
    // Callers that need an exact size test Left() first.
    QByteArray Take(int count)
    {
        const QByteArray bytes = m_bytes.mid(m_at, qMin(count, Left()));
        m_at += bytes.size();
        return bytes;
    }
    quint8 Byte()
    {
        const QByteArray byte = Take(1);
        return byte.isEmpty() ? 0 : quint8(byte[0]);
    }

private:
    // Moves to the end of the payload, so later reads find nothing instead of taking bytes from
    // the middle of a broken field.
    bool Empty()
    {
        m_at = m_bytes.size();
        return false;
    }
    const QByteArray m_bytes;
    int m_at = 0;
};

class EntryParser {
public:
    EntryParser(const WssHeader& header, WssPool* pool, QVector<int>* warnings)
        : m_header(header), m_pool(pool), m_warnings(warnings)
    {
    }

    // Checks the 8-byte front of an entry and hands the rest to the parser for its type. Warnings
    // raised on the way carry the entry's index: detail 35 in entry 2 is 2 * 256 + 35 = 547, shown
    // as 0x223.
    void Entry(int index, const WssEntry& entry)
    {
        m_code = index * 256;
        if (entry.data.size() != int(entry.fragmentCount) * int(kFragmentBytes))
            Warn(33);
        const ByteReader r(entry.data);
        const int type = r.U8(0);
        // The second byte repeats the type in a form that changed with version 2.
        static const quint8 kCheck[2][4] = {{3, 1, 2, 1}, {13, 5, 10, 5}};
        // The order of these tests matters: the type must be known to lie in 1 to 4 before type -
        // 1 indexes the table. Each version other than 1 uses the second row.
        if (entry.data.size() < 8 || type < 1 || type > 4 || r.U8(1) != kCheck[m_header.version == 1 ? 0 : 1][type - 1]
            || r.BE16(2) != 0) {
            Warn(35);
            return;
        }
        QByteArray payload = entry.data.mid(8);
        // Fragments are padded to 48 bytes, so the stored length cuts the padding off. A length
        // beyond the data only warns, and what is there gets parsed.
        const quint32 length = r.BE32(4);
        if (quint32(payload.size()) < length)
            Warn(34);
        else
            payload.truncate(int(length));
        // A slab may come before the disk or space it names, so its payload is kept with its index
        // until all entries have been seen.
        if (type == 4) {
            m_slabPayloads.append({index, payload});
            return;
        }
        Payload in(payload);
        WssEntryHeader head;
        if (!ReadHeader(payload, &in, &head))
            return;
        if (type == 1)
            Pool(head, &in);
        else if (type == 2)
            Disk(head, &in);
        else
            Space(head, &in);
    }

    // Must run once, after the last Entry call. The id maps have to be complete before Slab looks
    // anything up, and the slabs have to be resolved to disks before CheckOverlaps can group them.
    void Finish()
    {
        if (!m_poolTaken)
            m_warnings->append(-1);
        if (m_pool->disks.isEmpty())
            m_warnings->append(-2);
        // The first disk whose guid equals the one in the header is the disk this database was
        // read from; the loop stops there.
        for (int d = 0; d < m_pool->disks.size() && m_pool->thisDisk < 0; ++d)
            if (m_pool->disks[d].header.guid == m_header.diskGuid)
                m_pool->thisDisk = d;
        if (m_pool->thisDisk < 0)
            m_warnings->append(-3);
        // Ids are unique among the entries taken, so each names one disk or space.
        for (int d = 0; d < m_pool->disks.size(); ++d)
            m_diskById.insert(m_pool->disks[d].header.id, d);
        for (int s = 0; s < m_pool->spaces.size(); ++s)
            m_spaceById.insert(m_pool->spaces[s].header.id, s);
        QVector<WssSlab> slabs;
        for (const auto& pending : m_slabPayloads)
            slabs.append(Slab(pending.first, pending.second));
        CheckOverlaps(slabs);
        for (WssSpace& space : m_pool->spaces)
            std::stable_sort(space.slabs.begin(), space.slabs.end(), [](const WssSlab& a, const WssSlab& b) {
                // The sort is stable, so slabs with equal sequence and sub-sequence keep the order
                // of their entries.
                return a.sequence != b.sequence ? a.sequence < b.sequence : a.subSequence < b.subSequence;
            });
    }

private:
    void Warn(int detail) { m_warnings->append(m_code + detail); }

    // Reads the fields that pool, disk and space entries share. Only a missing or repeated id
    // drops the entry; the other faults leave a default value and go on.
    bool ReadHeader(const QByteArray& payload, Payload* in, WssEntryHeader* head)
    {
        head->raw = payload;
        if (!in->Number(&head->id)) {
            Warn(36);
            return false;
        }
        // The id is only tested here. Pool, Disk and Space insert it once they take the entry, so
        // an entry that is dropped leaves its id free for a later one.
        if (m_ids.contains(head->id)) {
            Warn(37);
            return false;
        }
        if (!in->Number(&head->headerNumber))
            Warn(38);
        // With fewer than 16 bytes left nothing is consumed, and the guid keeps its default.
        if (in->Left() >= 16)
            head->guid = in->Take(16);
        else
            Warn(39);
        if (!in->String(&head->name))
            Warn(40);
        if (!in->String(&head->description))
            Warn(41);
        return true;
    }

    // The first pool entry is taken even if its guid differs from the header's, with a warning. A
    // further one replaces it only when its guid matches, so a foreign pool cannot push out the
    // right one.
    void Pool(const WssEntryHeader& head, Payload* in)
    {
        const bool ours = head.guid == m_header.poolGuid;
        if (m_poolTaken) {
            Warn(49);
            if (!ours)
                return;
        }
        if (!ours)
            Warn(50);
        m_pool->header = head;
        m_pool->extra = in->Take(in->Left());
        m_poolTaken = true;
        m_ids.insert(head.id);
    }

    void Disk(const WssEntryHeader& head, Payload* in)
    {
        WssPhysicalDisk disk;
        disk.header = head;
        // Version 1 has 3 bytes here and no disk number; other versions have 4 bytes and the
        // number after the capacity.
        disk.extra = in->Take(m_header.version == 1 ? 3 : 4);
        if (!in->Number(&disk.capacity))
            Warn(65);
        if (m_header.version != 1 && !in->Number(&disk.diskNumber))
            Warn(66);
        if (in->Left() > 0)
            Warn(67);
        m_pool->disks.append(disk);
        m_ids.insert(head.id);
    }

    // A space is added only if its payload reaches the interleave byte. When it ends sooner the
    // space is left out, and slabs that name its id get warning 124.
    void Space(const WssEntryHeader& head, Payload* in)
    {
        WssSpace space;
        space.header = head;
        space.extra = in->Take(3);
        if (!in->Number(&space.spaceNumberA))
            Warn(81);
        if (!in->Number(&space.spaceNumberB))
            Warn(82);
        if (in->Left() < 8) {
            Warn(83);
            // Using up the rest makes the next test end the entry, so a space cut short here gets
            // both 83 and 85.
            in->Take(in->Left());
        } else {
            // The flags are eight fixed bytes, low byte first, unlike the length-prefixed numbers
            // around them.
            space.flags = ByteReader(in->Take(8)).LE64(0);
            if (space.flags != 0x100401 && space.flags != 0x100402 && space.flags != 0x400402)
                Warn(84);
        }
        if (in->Left() == 0) {
            Warn(85);
            return;
        }
        space.resiliency = in->Byte();
        if (!in->Number(&space.copies))
            Warn(86);
        if (!in->Number(&space.columns))
            Warn(87);
        CheckResiliency(space);
        if (in->Left() == 0) {
            Warn(96);
            return;
        }
        space.interleaveShift = in->Byte();
        // The range is checked only for simple spaces with more than one column; the value is kept
        // either way.
        if (space.resiliency == 1 && space.columns > 1 && (space.interleaveShift < 9 || space.interleaveShift > 28))
            Warn(90);
        if (!in->Bytes(&space.bytes1))
            Warn(97);
        if (!in->Bytes(&space.bytes2))
            Warn(98);
        if (!in->Number(&space.spaceNumberC))
            Warn(99);
        if (in->Left() > 0)
            Warn(100);
        m_pool->spaces.append(space);
        m_ids.insert(head.id);
    }

    // Compares copies and columns with what the resiliency allows. It only warns, so the space is
    // kept even when its type is unknown.
    void CheckResiliency(const WssSpace& space)
    {
        switch (space.resiliency) {
        case 1:   // simple
            if (space.copies != 1)
                Warn(88);
            if (space.columns == 0)
                Warn(89);
            break;
        case 2:   // mirror
            if (space.copies < 2)
                Warn(91);
            if (space.columns != space.copies)
                Warn(92);
            break;
        case 3:   // parity
            if (space.copies != 1)
                Warn(93);
            if (space.columns < 3)
                Warn(94);
            break;
        default:
            Warn(95);
        }
    }

    WssSlab Slab(int index, const QByteArray& payload)
    {
        // Finish runs after all entries, so the code base must be set back to this slab's own
        // entry.
        m_code = index * 256;
        Payload in(payload);
        WssSlab slab;
        slab.raw = payload;
        if (!in.Number(&slab.reserved))
            Warn(113);
        else if (slab.reserved != 0)
            Warn(114);
        // The array follows the order of the fields on disk, and the place gives the warning: the
        // third field, spaceId, warns with 115 + 2 = 117.
        quint64* fields[] = {&slab.slabNumber, &slab.length,      &slab.spaceId, &slab.sequence,
                             &slab.subSequence, &slab.diskId, &slab.offset};
        for (int f = 0; f < 7; ++f)
            if (!in.Number(fields[f]))
                Warn(115 + f);
        if (in.Left() > 0)
            Warn(122);
        // A slab with an unknown disk gets -1, which keeps it out of the overlap check, but it is
        // still filed under its space.
        slab.disk = m_diskById.value(slab.diskId, -1);
        if (slab.disk < 0)
            Warn(123);
        const int space = m_spaceById.value(slab.spaceId, -1);
        if (space < 0)
            Warn(124);
        else
            m_pool->spaces[space].slabs.append(slab);
        // Returned even when the space is unknown, since the slab still takes up room on its disk
        // and must be checked there.
        return slab;
    }

    // Each disk's slabs in the order of their offsets: one that starts before
    // the previous one ends overlaps it (the warning names its place among all
    // slabs), and the last may not end past the disk's capacity.
    void CheckOverlaps(const QVector<WssSlab>& slabs)
    {
        // One pass sorts the slabs to their disks: a walk over all slabs per
        // disk would cost the square of a full slot area.
        QVector<QVector<int>> byDisk(m_pool->disks.size());
        for (int k = 0; k < slabs.size(); ++k)
            if (slabs[k].disk >= 0)
                byDisk[slabs[k].disk].append(k);
        for (int d = 0; d < m_pool->disks.size(); ++d) {
            QVector<int>& order = byDisk[d];
            if (order.isEmpty())
                continue;
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return slabs[a].offset < slabs[b].offset; });
            quint64 end = 0;
            for (int k : order) {
                if (slabs[k].offset < end)
                    m_warnings->append(k * 256 + 128);
                // The length is cut so that the sum cannot pass the largest 64-bit value and wrap
                // to a small end, which would hide an overrun.
                end = slabs[k].offset + qMin(slabs[k].length, ~quint64(0) - slabs[k].offset);
            }
            // The index in this code is that of the disk, not of a slab.
            if (end > m_pool->disks[d].capacity)
                m_warnings->append(d * 256 + 129);
        }
    }

    // Held by reference, so the header must outlive the parser.
    const WssHeader& m_header;
    WssPool* m_pool;
    QVector<int>* m_warnings;
    // Index x 256 of the entry being parsed; Entry and Slab set it before anything calls Warn.
    int m_code = 0;
    bool m_poolTaken = false;
    // Ids of the pool, disks and spaces taken so far, in one set: a disk may not reuse the id of a
    // space. Slabs are not entered.
    QSet<quint64> m_ids;
    QHash<quint64, int> m_diskById;
    QHash<quint64, int> m_spaceById;
    QVector<QPair<int, QByteArray>> m_slabPayloads;
};

} // namespace

QVector<WssEntry> AssembleWssEntries(const QByteArray& slotArea, QVector<int>* warnings)
{
    QVector<WssEntry> entries;
    // A part of a slot at the end of the area is dropped by the division.
    const int slotCount = slotArea.size() / int(kWssSlotBytes);
    for (int p = 0; p < slotCount; ++p) {
        const char* slot = slotArea.constData() + size_t(p) * kWssSlotBytes;
        const ByteReader r(slot, kWssSlotBytes);
        const int code = p * 256;
        if (!r.Equals(0, "SDBB", 4)) {
            warnings->append(code);
            continue;
        }
        const quint32 slotNumber = quint32(p) + 8;
        // A wrong slot number only warns; the position in the area is what counts from here on.
        if (r.BE32(4) != slotNumber)
            warnings->append(code + 4);
        const quint32 number = r.BE32(8);
        // Entry number 0 marks a slot that carries no entry, so it is passed over without a
        // warning.
        if (number == 0)
            continue;
        // Entry numbers run from 8 and never past the slot that carries them,
        // so the entry list cannot outgrow the slots.
        if (number < 8 || number > slotNumber) {
            warnings->append(code + 8);
            continue;
        }
        const quint16 fragment = r.BE16(12);
        const quint16 count = r.BE16(14);
        if (fragment >= count)
            warnings->append(code + 14);
        // Entry 10 goes to index 2. Growing the list may leave gaps, which keep fragments at 0 and
        // are skipped by ParseWssEntries.
        const int index = int(number - 8);
        if (index >= entries.size())
            entries.resize(index + 1);
        // Taken after the resize, which could move the entries and leave an earlier reference
        // dangling.
        WssEntry& entry = entries[index];
        if (entry.fragments == 0)
            entry.fragmentCount = count;
        else if (count != entry.fragmentCount)
            warnings->append(code + 17);
        // Fragments are joined in slot order, not sorted by their number; one out of turn is still
        // appended and only warned about.
        if (fragment != entry.fragments)
            warnings->append(code + 18);
        entry.data.append(slot + 16, int(kFragmentBytes));
        ++entry.fragments;
    }
    return entries;
}

void ParseWssEntries(const QVector<WssEntry>& entries, const WssHeader& header, WssPool* pool,
                     QVector<int>* warnings)
{
    EntryParser parser(header, pool, warnings);
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].fragments > 0)
            parser.Entry(i, entries[i]);
    parser.Finish();
}

quint8 ReadWssSpaceDb(const WssSectorReader& read, quint32 sectorSize, quint64 partitionSectors, WssPool* pool,
                      QVector<int>* warnings, QByteArray* rawSectors)
{
    // The results are reset before the first possible return, so a failed read leaves nothing from
    // an earlier call.
    warnings->clear();
    rawSectors->clear();
    *pool = WssPool();
    if (sectorSize != kWssSectorBytes)
        return WssBadSectorSize;
    QByteArray sector(int(kWssSectorBytes), '\0');
    if (!read(0, 1, sector.data()))
        return WssHeaderUnreadable;
    // Added before decoding, so the caller has the raw sector even when its signature or checksum
    // fails.
    rawSectors->append(sector);
    WssHeader header;
    quint8 status = DecodeWssHeader(sector.constData(), size_t(sector.size()), &header, warnings);
    if (status != WssOk)
        return status;

    if (!read(kWssControlSector, 1, sector.data()))
        return WssControlUnreadable;
    rawSectors->append(sector);
    WssControl control;
    status = DecodeWssControl(sector.constData(), size_t(sector.size()), header, &control, warnings);
    if (status != WssOk)
        return status;

    const quint64 sectors = WssSlotAreaSectors(control.slotCount, partitionSectors, warnings);
    // WssSlotAreaSectors caps the area at 64 MiB, so the byte size fits an int and the sector
    // count a quint32.
    QByteArray area(int(sectors * kWssSectorBytes), '\0');
    // An area of no sectors is not read. Parsing then finds no entries and adds -1, -2 and -3, but
    // the status is still WssOk.
    if (sectors > 0 && !read(kWssFirstSlotSector, quint32(sectors), area.data()))
        return WssSlotsUnreadable;
    rawSectors->append(area);
    ParseWssEntries(AssembleWssEntries(area, warnings), header, pool, warnings);
    return WssOk;
}

QString FormatWssWarnings(const QVector<int>& warnings)
{
    QStringList codes;
    // The sign is written before the prefix and the digits come from the absolute value: -264
    // gives -0x108. Widening first keeps the smallest int from overflowing in qAbs.
    for (int code : warnings)
        codes << (code < 0 ? QStringLiteral("-0x") : QStringLiteral("0x"))
                     + QString::number(qAbs(qint64(code)), 16).toUpper();
    return codes.join(QStringLiteral(", "));
}
