// Storage Spaces databases synthesized from the published layout: a header
// sector, a control sector and 64-byte slots carrying the pool, disk, space and
// slab entries. Statuses and warnings as a table of cases, then the partition
// probe on a disk.

#include "../DiscoveryTestSupport.h"
#include "../HangGuard.h"

#include "Structures/ByteReader.h"
#include "Structures/WssRecords.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Disk;

namespace {

// Builds Storage Spaces databases byte by byte and checks what the reader and the partition probe
// make of them. Payload writes the fields of one entry, SpaceDb cuts entries into slots and adds
// the two checksummed sectors, and Read serves the built bytes to the reader through a callback.
// Base is the sound pool from which the table of cases starts; a case edits it before Build and
// returns the warnings it expects. The last tests place the same bytes in an MBR partition and
// look at the resulting device and messages.
constexpr quint64 kTime = 0x01DA2B3C4D5E6F70ull;   // a day of 2023

// Payload fields: length-prefixed numbers, counted UTF-16 strings, byte strings.
struct Payload {
    QByteArray bytes;
    // Writes a length byte and then the value in big-endian order without leading zeros: 1000
    // becomes 02 03 E8, and 0 is the single byte 00. Entry sizes thus depend on the values, which
    // decides how many slots an entry needs.
    Payload& Num(quint64 v)
    {
        QByteArray n;
        for (; v; v >>= 8)
            n.prepend(char(v & 0xFF));
        bytes += char(n.size()) + n;
        return *this;
    }
    // The count is in UTF-16 units, not bytes, and both count and units are big-endian. An empty
    // string is two zero bytes.
    Payload& Str(const QString& s)
    {
        QByteArray b(2 + 2 * s.size(), '\0');
        ByteWriter w(&b);
        w.PutBE16(0, quint16(s.size()));
        for (int i = 0; i < s.size(); ++i)
            w.PutBE16(size_t(2 + 2 * i), s[i].unicode());
        bytes += b;
        return *this;
    }
    // The length has one byte, so b can have at most 255 bytes.
    Payload& Bytes(const QByteArray& b)
    {
        bytes += char(b.size()) + b;
        return *this;
    }
    // For fields of fixed width, which carry no length.
    Payload& Raw(const QByteArray& b)
    {
        bytes += b;
        return *this;
    }
    // The common part of pool, disk and space entries.
    Payload& Head(quint64 id, const QByteArray& guid, const QString& name)
    {
        return Num(id).Num(1).Raw(guid).Str(name).Str(QString());
    }
};

// Sixteen equal bytes, so GUIDs match exactly when their fill characters do.
QByteArray Guid(char fill)
{
    return QByteArray(16, fill);
}

// A database as a partition's bytes. Entries are added in slot order; each
// entry's number is the number of its first slot.
struct SpaceDb {
    quint16 version = 2;
    QByteArray poolGuid = Guid('P');
    // Names the disk that holds this database. It equals the GUID of Base's first disk, which is
    // why thisDisk is 0 there.
    QByteArray diskGuid = Guid('A');
    QVector<QByteArray> entrySlots;
    // Both edits run before the sector is sealed, so a changed field still has a matching checksum
    // unless the flags below ask for a wrong one. They are called without a test, so the defaults
    // do nothing instead of being empty.
    std::function<void(ByteWriter&)> editHeader = [](ByteWriter&) {};
    std::function<void(ByteWriter&)> editControl = [](ByteWriter&) {};
    qint64 slotCount = -1;   // -1: as many as the slots need
    bool headerCrcOk = true;
    bool controlCrcOk = true;

    // Type must be 1 to 4. The second byte of an entry depends on its type and on the version, so
    // version has to be set before entries are added.
    int CheckByte(int type) const
    {
        static const quint8 kCheck[2][4] = {{3, 1, 2, 1}, {13, 5, 10, 5}};
        return kCheck[version == 1 ? 0 : 1][type - 1];
    }
    // Returns the entry's index (its number - 8).
    int Add(int type, const QByteArray& payload, int fragments = 0)
    {
        QByteArray data(8, '\0');
        data[0] = char(type);
        data[1] = char(CheckByte(type));
        // The length covers the payload only, neither these 8 bytes nor what fills up the last
        // slot.
        ByteWriter(&data).PutBE32(4, quint32(payload.size()));
        data += payload;
        if (fragments == 0)
            fragments = (data.size() + 47) / 48;
        data.resize(fragments * 48);
        const int index = entrySlots.size();
        // Slot takes its own number from the current size of entrySlots, so each fragment has to
        // be appended before the next one is made. The entry number stays that of the first.
        for (int f = 0; f < fragments; ++f)
            entrySlots.append(Slot(index + 8, f, fragments, data.mid(f * 48, 48)));
        return index;
    }
    // Makes the slot for the next free place without adding it. Numbers start at 8 because the
    // control sector, 512 / 64 = 8 slots long, counts as slots 0 to 7. data must be 48 bytes, or
    // the replacement would change the size of the slot.
    QByteArray Slot(quint32 entry, int fragment, int count, const QByteArray& data) const
    {
        QByteArray s(64, '\0');
        ByteWriter w(&s);
        s.replace(0, 4, "SDBB");
        w.PutBE32(4, quint32(entrySlots.size() + 8));
        w.PutBE32(8, entry);
        w.PutBE16(12, quint16(fragment));
        w.PutBE16(14, quint16(count));
        s.replace(16, 48, data);
        return s;
    }
    int Pool(quint64 id, const QByteArray& guid)
    {
        return Add(1, Payload().Head(id, guid, "Pool").Raw("\x01\x02").bytes);
    }
    int Disk(quint64 id, const QByteArray& guid, quint64 capacity)
    {
        Payload p;
        // Version 1 has one byte less here and no disk number at the end, so the reader reports
        // number 0 for it.
        p.Head(id, guid, "Disk").Raw(QByteArray(version == 1 ? 3 : 4, '\0')).Num(capacity);
        if (version != 1)
            p.Num(id);
        return Add(2, p.bytes);
    }
    int Space(quint64 id, int resiliency, quint64 copies, quint64 columns, quint8 shift)
    {
        QByteArray flags(8, '\0');
        ByteWriter(&flags).PutLE64(0, 0x100401);
        Payload p;
        // The GUID comes from the last digit of the id, so ids 10 to 13 get different ones. The id
        // is written again twice after the name.
        p.Head(id, Guid(char('0' + id % 10)), "Space").Raw(QByteArray(3, '\0')).Num(id).Num(id).Raw(flags);
        p.Raw(QByteArray(1, char(resiliency))).Num(copies).Num(columns).Raw(QByteArray(1, char(shift)));
        p.Bytes("b1").Bytes("").Num(7);
        return Add(3, p.bytes);
    }
    int Slab(quint64 space, quint64 sequence, quint64 disk, quint64 offset, quint64 length)
    {
        // The stored order differs from the parameters: length comes before the space, and the
        // sequence is written twice.
        return Add(4, Payload().Num(0).Num(sequence).Num(length).Num(space).Num(sequence).Num(0).Num(disk)
                          .Num(offset).bytes);
    }

    // The 80-byte body is laid out as version 1 has it. For version 2 its last 16 bytes move to
    // the front, so the pool GUID lies at byte 32 of the sector instead of 16.
    QByteArray HeaderSector() const
    {
        QByteArray body(80, '\0');
        ByteWriter b(&body);
        body.replace(0, 16, poolGuid);
        body.replace(16, 16, diskGuid);
        b.PutBE16(32, version == 1 ? 0 : 1);
        b.PutBE64(64, 1);
        b.PutBE64(72, kTime);
        QByteArray s(512, '\0');
        s.replace(0, 8, "SPACEDB ");
        ByteWriter w(&s);
        w.PutBE16(8, version);
        w.PutBE16(10, 512);
        s.replace(16, 80, version == 1 ? body : body.mid(64) + body.left(64));
        editHeader(w);
        Seal(&s, headerCrcOk);
        return s;
    }
    QByteArray ControlSector() const
    {
        QByteArray s(512, '\0');
        ByteWriter w(&s);
        s.replace(0, 8, "SDBC    ");
        w.PutBE16(8, 1);
        w.PutBE16(10, 512);
        s.replace(16, 16, poolGuid);
        w.PutBE32(32, 0x7FFF80);
        w.PutBE32(36, 64);
        // The count includes the 8 slots of the control sector. Base in version 2 has 11 slots,
        // hence 2 sectors and a count of 8 * 3 = 24.
        w.PutBE32(40, slotCount >= 0 ? quint32(slotCount) : quint32(8 * (AreaSectors() + 1)));
        w.PutBE32(48, 0x10000);
        w.PutBE64(56, 42);
        w.PutBE64(64, 42);
        w.PutBE64(72, kTime);
        editControl(w);
        Seal(&s, controlCrcOk);
        return s;
    }
    // Has to come after the last change to the sector. The checksum is taken over all 512 bytes
    // with its own field set to zero, so the field is cleared first; a wrong one is simply off by
    // one.
    static void Seal(QByteArray* s, bool ok)
    {
        ByteWriter w(s);
        w.PutBE32(12, 0);
        w.PutBE32(12, CalcCrc32(s->constData(), 512) + (ok ? 0 : 1));
    }
    // Rounds up to whole sectors of 8 slots: 8 entries need one, 9 need two.
    int AreaSectors() const { return (entrySlots.size() + 7) / 8; }
    // The slot area holds free slots past the entries, and four spare
    // sectors of free slots follow it.
    QByteArray Build() const
    {
        // Sectors 1 to 7 stay zero, the control sector is number 8 and the slots start at 9. Slot
        // number n is thus 64 * n bytes after the start of the control sector.
        const int area = AreaSectors() + 4;
        QByteArray b(int(9 + area) * 512, '\0');
        b.replace(0, 512, HeaderSector());
        b.replace(8 * 512, 512, ControlSector());
        for (int p = 0; p < area * 8; ++p) {
            QByteArray slot = p < entrySlots.size() ? entrySlots[p] : QByteArray(64, '\0');
            // A free slot still has the signature and its own number; its entry number of 0 marks
            // it as free.
            if (p >= entrySlots.size()) {
                slot.replace(0, 4, "SDBB");
                ByteWriter(&slot).PutBE32(4, quint32(p + 8));
            }
            b.replace(9 * 512 + p * 64, 64, slot);
        }
        return b;
    }
};

struct Result {
    quint8 status = 0xFF;
    WssPool pool;
    QVector<int> warnings;
    QByteArray raw;
};

// Reads the database from partition bytes; partitionSectors defaults to their length.
Result Read(const QByteArray& bytes, quint32 sectorSize = 512, quint64 partitionSectors = ~quint64(0))
{
    const quint64 sectors = quint64(bytes.size()) / 512;
    // Stands in for the disk and counts in 512-byte sectors whatever sectorSize says. The second
    // test subtracts instead of adding, so a huge sector number cannot wrap around; it relies on
    // the first test having passed.
    auto read = [&](quint64 sector, quint32 count, char* buffer) {
        if (sector > sectors || count > sectors - sector)
            return false;
        memcpy(buffer, bytes.constData() + sector * 512, size_t(count) * 512);
        return true;
    };
    Result r;
    r.status = ReadWssSpaceDb(read, sectorSize, partitionSectors == ~quint64(0) ? sectors : partitionSectors, &r.pool,
                              &r.warnings, &r.raw);
    return r;
}

// The pool every case starts from: two disks, a two-column simple space with
// two slabs on each disk, listed out of sequence.
struct Base {
    SpaceDb db;
    // These are slot indexes as returned by Add, not ids; the ids are 1 for the pool, 2 and 3 for
    // the disks and 10 for the space.
    int pool, diskA, diskB, space, slabs[4];
    explicit Base(quint16 version = 2)
    {
        // Has to come first, since the check bytes and the disk payload depend on the version at
        // the time an entry is added.
        db.version = version;
        pool = db.Pool(1, db.poolGuid);
        diskA = db.Disk(2, Guid('A'), 1000);
        diskB = db.Disk(3, Guid('B'), 1000);
        space = db.Space(10, 1, 1, 2, 18);
        // Arguments are space, sequence, disk, offset, length. The sequences are added as 1, 0, 3,
        // 2, so the reader has to sort them; the two slabs on each disk cover 0 to 99 and 100 to
        // 199 and only touch.
        slabs[0] = db.Slab(10, 1, 2, 0, 100);
        slabs[1] = db.Slab(10, 0, 3, 0, 100);
        slabs[2] = db.Slab(10, 3, 2, 100, 100);
        slabs[3] = db.Slab(10, 2, 3, 100, 100);
    }
};

TEST(StorageSpaces, ReadsPoolDisksSpacesAndSlabs)
{
    for (quint16 version : {quint16(1), quint16(2)}) {
        SCOPED_TRACE(version);
        Base base(version);
        const Result r = Read(base.db.Build());
        ASSERT_EQ(r.status, WssOk);
        EXPECT_TRUE(r.warnings.isEmpty()) << FormatWssWarnings(r.warnings).toStdString();
        EXPECT_EQ(r.pool.header.id, 1u);
        EXPECT_EQ(r.pool.header.name, QStringLiteral("Pool"));
        EXPECT_EQ(r.pool.extra, QByteArray("\x01\x02"));
        ASSERT_EQ(r.pool.disks.size(), 2);
        EXPECT_EQ(r.pool.disks[1].capacity, 1000u);
        // The disk number is stored in version 2 only.
        EXPECT_EQ(r.pool.disks[1].diskNumber, version == 1 ? 0u : 3u);
        EXPECT_EQ(r.pool.thisDisk, 0);
        ASSERT_EQ(r.pool.spaces.size(), 1);
        const WssSpace& space = r.pool.spaces[0];
        EXPECT_EQ(space.resiliency, 1);
        EXPECT_EQ(space.columns, 2u);
        EXPECT_EQ(space.interleaveShift, 18);
        EXPECT_EQ(space.bytes1, QByteArray("b1"));
        EXPECT_EQ(space.spaceNumberC, 7u);
        // Sorted by sequence, which alternates between the disks.
        QVector<int> disks;
        QVector<quint64> offsets;
        for (const WssSlab& slab : space.slabs) {
            // slab.disk is a position in pool.disks, not the stored disk id: sequence 0 names disk
            // 3, which is at position 1.
            disks << slab.disk;
            offsets << slab.offset;
        }
        EXPECT_EQ(disks, (QVector<int>{1, 0, 1, 0}));
        EXPECT_EQ(offsets, (QVector<quint64>{0, 0, 100, 100}));
        // Header, control sector and the slot area, as read.
        EXPECT_EQ(r.raw.size(), (2 + base.db.AreaSectors()) * 512);
    }
}

struct Case {
    const char* name;
    // Runs on the Base before Build, so it can both edit the database and work out codes from the
    // slot indexes it has just been given.
    quint8 status;
    // Changes the base and returns the warnings expected.
    std::function<QVector<int>(Base&)> change;
    quint32 sectorSize = 512;
    // The unreadable slot area needs this: the partition claims 100 sectors, so the reader asks
    // for both slot sectors, but the bytes end after the first.
    qint64 partitionSectors = -1;   // -1: the built bytes
    // 0 leaves not even the header; 8 * 512 keeps sectors 0 to 7 and so cuts just before the
    // control sector.
    qint64 bytes = -1;              // cut the built bytes to this many
};

// Codes about an entry are its slot index times 256 plus a number for the finding, while those of
// the two overlap and capacity cases count slabs or disks instead. Fields of the header give
// -(0x100 + offset) and those of the control sector -(0x800 + offset). Past byte 16 the offset is
// counted from the start of the body, so control byte 40 gives -0x818. Warnings are expected in
// exactly this order.
const Case kCases[] = {
    {"sound", WssOk, [](Base&) { return QVector<int>{}; }},
    {"sectors of 4096 bytes", WssBadSectorSize, [](Base&) { return QVector<int>{}; }, 4096},
    {"header unreadable", WssHeaderUnreadable, [](Base&) { return QVector<int>{}; }, 512, -1, 0},
    {"no header signature", WssNoHeader,
     [](Base& b) {
         // Byte 7 is the space at the end of "SPACEDB ", so all eight bytes belong to the
         // signature.
         b.db.editHeader = [](ByteWriter& w) { w.PutU8(7, 'X'); };
         return QVector<int>{};
     }},
    {"header checksum", WssHeaderChecksum,
     [](Base& b) {
         // Version and sector size are looked at before the checksum.
         b.db.editHeader = [](ByteWriter& w) { w.PutBE16(10, 4096); };
         b.db.headerCrcOk = false;
         return QVector<int>{-0x10A};
     }},
    {"version 3 reads as version 2", WssOk,
     [](Base& b) {
         // An unknown version is a warning and no failure. The rest of the sector is still laid
         // out as version 2, because only the stored number changes.
         b.db.editHeader = [](ByteWriter& w) { w.PutBE16(8, 3); };
         return QVector<int>{-0x108};
     }},
    {"every header body field", WssOk,
     [](Base& b) {
         // Version 2 keeps body bytes 64-79 at 16-31 and the rest from 32.
         b.db.editHeader = [](ByteWriter& w) {
             // Body offset 32 in version 2 is at sector byte 32 + 32 and is reported as -0x120.
             // Bytes 16 and 24 hold body offsets 64 and 72, reported last as -0x140 and -0x148:
             // the codes follow the version 1 order of the body.
             w.PutBE16(32 + 32, 0);
             w.PutBE16(32 + 34, 1);
             w.PutBE16(32 + 36, 1);
             w.PutBE16(32 + 38, 1);
             w.PutBE64(32 + 40, 1);
             w.PutBE64(32 + 48, 1);
             w.PutBE64(32 + 56, 1);
             w.PutBE64(16, 2);
             w.PutBE64(24, quint64(1) << 63);
         };
         return QVector<int>{-0x120, -0x122, -0x124, -0x126, -0x128, -0x130, -0x138, -0x140, -0x148};
     }},
    {"control unreadable", WssControlUnreadable, [](Base&) { return QVector<int>{}; }, 512, -1, 8 * 512},
    {"no control signature", WssNoControl,
     [](Base& b) {
         // Byte 4 is the first of the spaces that pad "SDBC", which are compared too.
         b.db.editControl = [](ByteWriter& w) { w.PutU8(4, 0); };
         return QVector<int>{};
     }},
    {"control checksum", WssControlChecksum,
     [](Base& b) {
         // As with the header, the field is looked at before the checksum, so its warning is there
         // although the read fails.
         b.db.editControl = [](ByteWriter& w) { w.PutBE16(8, 2); };
         b.db.controlCrcOk = false;
         return QVector<int>{-0x808};
     }},
    {"every control field", WssOk,
     [](Base& b) {
         b.db.editControl = [](ByteWriter& w) {
             // The body starts at 16, so byte 16 is reported as -0x800, byte 32 as -0x810 and byte
             // 72 as -0x838.
             w.PutU8(16, 'Q');
             w.PutBE32(32, 1);
             w.PutBE32(36, 32);
             w.PutBE32(44, 1);
             w.PutBE32(48, 1);
             w.PutBE32(52, 1);
             w.PutBE64(64, 43);
             w.PutBE64(72, ~quint64(0));
         };
         return QVector<int>{-0x800, -0x810, -0x814, -0x81C, -0x820, -0x824, -0x830, -0x838};
     }},
    {"slot area unreadable", WssSlotsUnreadable, [](Base&) { return QVector<int>{}; }, 512, 100, 9 * 512 + 512},
    {"slot count beyond the partition", WssOk,
     [](Base& b) {
         // The count is far more than the partition holds; the reader warns, limits itself and
         // still finds the entries of Base.
         b.db.slotCount = 0xFFFFFFFF;
         return QVector<int>{-0x818};
     }},
    {"no entrySlots", WssOk,
     [](Base& b) {
         // Without slots there are no entries at all, so the general warnings follow the one on
         // the count; -3 is the code for this disk not being listed.
         b.db.slotCount = 0;
         return QVector<int>{-0x818, -1, -2, -3};
     }},
    {"slot without signature", WssOk,
     [](Base& b) {
         b.db.entrySlots.append(QByteArray(64, 'x'));
         // Taken after the append, so size - 1 is the index of the new slot.
         return QVector<int>{(b.db.entrySlots.size() - 1) * 256};
     }},
    {"free slot with a wrong number", WssOk,
     [](Base& b) {
         // Entry number 0 makes the slot free. Its odd fragment number and its filling are
         // ignored; only the slot number of 99 is reported.
         QByteArray free = b.db.Slot(0, 7, 1, QByteArray(48, '\xEE'));
         ByteWriter(&free).PutBE32(4, 99);
         b.db.entrySlots.append(free);
         return QVector<int>{(b.db.entrySlots.size() - 1) * 256 + 4};
     }},
    {"entry number past its slot", WssOk,
     [](Base& b) {
         const int p = b.db.entrySlots.size();
         // The slot's own number is p + 8. An entry is numbered after its first slot, so a number
         // above that of the slot cannot be right, not even by one.
         b.db.entrySlots.append(b.db.Slot(quint32(p + 9), 0, 1, QByteArray(48, '\0')));
         return QVector<int>{p * 256 + 8};
     }},
    {"entry number far past the entrySlots", WssOk,
     [](Base& b) {
         const int p = b.db.entrySlots.size();
         // The same finding with a number far outside the area, which must not be used as an
         // index.
         b.db.entrySlots.append(b.db.Slot(0x7FFFFFF0, 0, 1, QByteArray(48, '\0')));
         return QVector<int>{p * 256 + 8};
     }},
    {"missing middle fragment", WssOk,
     [](Base& b) {
         // A slab that fits one fragment, stored in three; the second is lost.
         const int i = b.db.Add(4, Payload().Num(0).Num(9).Num(10).Num(10).Num(9).Num(0).Num(2).Num(500).bytes, 3);
         // The third fragment moves up to i + 1 and gets the slot number of that place, i + 9, so
         // the numbering is sound. What remains wrong is fragment 2 where 1 is due, and the entry
         // that is incomplete because of it.
         b.db.entrySlots.remove(i + 1);
         ByteWriter(&b.db.entrySlots[i + 1]).PutBE32(4, quint32(i + 9));
         return QVector<int>{(i + 1) * 256 + 18, i * 256 + 33};
     }},
    {"fragment counts differ", WssOk,
     [](Base& b) {
         // The entry has exactly 48 bytes and would fit one slot; two are asked for so that there
         // is a second count to disagree.
         const int i = b.db.Add(2, Payload().Head(4, Guid('C'), "Disk").Raw(QByteArray(4, '\0')).Num(9).Num(4).bytes,
                                2);
         QByteArray& second = b.db.entrySlots[i + 1];
         ByteWriter(&second).PutBE16(14, 3);
         return QVector<int>{(i + 1) * 256 + 17};
     }},
    {"entry type bytes", WssOk,
     [](Base& b) {
         const int i = b.db.Disk(4, Guid('C'), 1000);
         // The entry begins at byte 16 of the slot, after the slot's own fields, and its check
         // byte is the second one.
         b.db.entrySlots[i][16 + 1] = 1;   // version 1's check byte under a version-2 header
         return QVector<int>{i * 256 + 35};
     }},
    {"payload shorter than its length", WssOk,
     [](Base& b) {
         const int i = b.db.Disk(4, Guid('C'), 1000);
         // The two slots of this disk hold 96 - 8 = 88 payload bytes, far fewer than the 200
         // claimed.
         ByteWriter(&b.db.entrySlots[i]).PutBE32(16 + 4, 200);
         return QVector<int>{i * 256 + 34, i * 256 + 67};
     }},
    {"duplicate space id", WssOk,
     [](Base& b) {
         // Id 10 is already used by Base's space; the later entry is the one reported.
         const int i = b.db.Space(10, 1, 1, 1, 0);
         return QVector<int>{i * 256 + 37};
     }},
    {"second pool entry", WssOk,
     [](Base& b) {
         const int i = b.db.Pool(5, Guid('X'));
         return QVector<int>{i * 256 + 49};
     }},
    {"pool of another pool", WssOk,
     [](Base& b) {
         // Starts over without Base's entries, so the only pool entry is one whose GUID differs
         // from that in the header. The disk keeps the header's GUID and causes no warning.
         b.db = SpaceDb();
         const int i = b.db.Pool(1, Guid('X'));
         b.db.Disk(2, Guid('A'), 1000);
         return QVector<int>{i * 256 + 50};
     }},
    {"this disk not listed", WssOk,
     [](Base& b) {
         b.db.diskGuid = Guid('Z');
         return QVector<int>{-3};
     }},
    {"simple space with a narrow interleave", WssOk,
     [](Base& b) {
         // The same resiliency, copies and columns as Base's space; only the shift differs, 8
         // instead of 18.
         const int i = b.db.Space(11, 1, 1, 2, 8);
         return QVector<int>{i * 256 + 90};
     }},
    {"mirror and parity rules", WssOk,
     [](Base& b) {
         // The second argument is the resiliency: 1 is simple, 2 mirror, 3 parity, and 4 is none
         // of these. Mirror and parity each break two rules at once.
         const int mirror = b.db.Space(11, 2, 1, 2, 0);
         const int parity = b.db.Space(12, 3, 2, 2, 0);
         const int other = b.db.Space(13, 4, 1, 1, 0);
         return QVector<int>{mirror * 256 + 91, mirror * 256 + 92, parity * 256 + 93, parity * 256 + 94,
                             other * 256 + 95};
     }},
    {"space entry cut after its flags", WssOk,
     [](Base& b) {
         QByteArray flags(8, '\0');
         ByteWriter(&flags).PutLE64(0, 0x999);
         // The payload ends where the resiliency would follow, so the remaining fields are
         // missing.
         const int i = b.db.Add(3, Payload().Head(11, Guid('S'), "Cut").Raw("abc").Num(1).Num(1).Raw(flags).bytes);
         return QVector<int>{i * 256 + 84, i * 256 + 85};
     }},
    {"slab of no disk and no space", WssOk,
     [](Base& b) {
         // Neither space 77 nor disk 66 exists. The length of 5000 is above the capacity of both
         // disks, but without a disk there is nothing to compare it with and no capacity warning.
         const int i = b.db.Slab(77, 9, 66, 0, 5000);
         return QVector<int>{i * 256 + 123, i * 256 + 124};
     }},
    {"overlapping slabs", WssOk,
     [](Base& b) {
         // The first covers 300 to 303 and the second starts at 302.
         b.db.Slab(10, 4, 2, 300, 4);
         b.db.Slab(10, 5, 2, 302, 4);
         // Its place among all six slabs, not among the ones left to check.
         return QVector<int>{5 * 256 + 128};
     }},
    {"slabs past the disk's capacity", WssOk,
     [](Base& b) {
         // 990 + 20 = 1010 goes past the capacity of 1000. The code carries the position of the
         // disk, 1 for disk id 3, not a slot index.
         b.db.Slab(10, 4, 3, 990, 20);
         return QVector<int>{1 * 256 + 129};
     }},
    {"slab fields missing", WssOk,
     [](Base& b) {
         // Only two of the eight fields are there. The six missing ones give 116 to 121, and the
         // space and disk that cannot be found then add 123 and 124.
         const int i = b.db.Add(4, Payload().Num(1).Num(0).bytes);
         return QVector<int>{i * 256 + 114, i * 256 + 116, i * 256 + 117, i * 256 + 118, i * 256 + 119,
                             i * 256 + 120, i * 256 + 121, i * 256 + 123, i * 256 + 124};
     }},
};

TEST(StorageSpaces, StatusesAndWarnings)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new Base for each case, so that edits do not carry over to the next.
        Base base;
        const QVector<int> expected = c.change(base);
        QByteArray bytes = base.db.Build();
        if (c.bytes >= 0)
            bytes.truncate(int(c.bytes));
        const Result r = Read(bytes, c.sectorSize, c.partitionSectors < 0 ? ~quint64(0) : quint64(c.partitionSectors));
        EXPECT_EQ(r.status, c.status);
        // Compared as text, so a failure shows readable codes; order and repetition count as well.
        EXPECT_EQ(FormatWssWarnings(r.warnings).toStdString(), FormatWssWarnings(expected).toStdString());
    }
}

TEST(StorageSpaces, SlotAreaStaysWithinThePartition)
{
    Base base;
    base.db.slotCount = 0xFFFFFFFF;
    const QByteArray bytes = base.db.Build();
    const Result r = Read(bytes);
    ASSERT_EQ(r.status, WssOk);
    // Header, control sector and every sector after sector 9 that the partition holds.
    EXPECT_EQ(r.raw.size(), bytes.size() - 7 * 512);
    EXPECT_EQ(r.pool.spaces.size(), 1);
}

// The largest slot area the reader takes, filled with one-slot disk and slab
// entries: every slab still finds its disk and space, and the overlap check
// still sees every disk's slabs, without a walk over all entries per entry.
TEST(StorageSpaces, FullSlotAreaOfDisksAndSlabsIsRead)
{
    SpaceDb db;
    db.Pool(1, db.poolGuid);
    db.Space(2, 1, 1, 1, 0);
    // Half of the slots for disks and half for slabs, less 8 pairs. The 16 slots this leaves free
    // have room for the pool and the space.
    const int pairs = int(kWssMaxSlotAreaSectors * 8 / 2) - 8;
    for (int k = 0; k < pairs; ++k) {
        const quint64 disk = 16 + quint64(k);
        // The first four bytes carry k so that the GUIDs differ; disk 0 takes the header's GUID
        // instead and becomes thisDisk.
        QByteArray guid = Guid('d');
        ByteWriter(&guid).PutBE32(0, quint32(k));
        // Empty names keep the entry within one slot: with id 300 it has 43 bytes, and the 8 bytes
        // of "Disk" would push it over 48 and break the count above.
        db.Add(2, Payload().Num(disk).Num(1).Raw(k == 0 ? db.diskGuid : guid).Str(QString()).Str(QString())
                      .Raw(QByteArray(4, '\0')).Num(1000).Num(disk).bytes);
    }
    // One slab per disk, with sequence k on disk 16 + k, so after sorting the last slab has to
    // lead to the last disk.
    for (int k = 0; k < pairs; ++k)
        db.Add(4, Payload().Num(0).Num(quint64(k)).Num(10).Num(2).Num(quint64(k)).Num(0).Num(16 + quint64(k)).Num(0)
                      .bytes);
    // A larger area would be cut at the limit, and the counts below would then fail for another
    // reason.
    ASSERT_LE(quint64(db.AreaSectors()), kWssMaxSlotAreaSectors);
    const QByteArray bytes = db.Build();

    Result r;
    HangGuard::Run("reading a full slot area", [&] { r = Read(bytes); });
    ASSERT_EQ(r.status, WssOk);
    // At most 20 warnings are printed, since there could be one for each entry.
    EXPECT_TRUE(r.warnings.isEmpty()) << FormatWssWarnings(r.warnings.mid(0, 20)).toStdString();
    EXPECT_EQ(r.pool.disks.size(), pairs);
    EXPECT_EQ(r.pool.thisDisk, 0);
    ASSERT_EQ(r.pool.spaces.size(), 1);
    ASSERT_EQ(r.pool.spaces[0].slabs.size(), pairs);
    EXPECT_EQ(r.pool.spaces[0].slabs.last().disk, pairs - 1);
}

TEST(StorageSpaces, WarningsReadAsHexadecimalCodes)
{
    // The sign stands before the prefix. 0x221 is an entry code: slot index 2, finding 33.
    EXPECT_EQ(FormatWssWarnings({-0x108, 0x221, 0}), QStringLiteral("-0x108, 0x221, 0x0"));
}

// An MBR disk whose second partition holds a pool member's database.
QByteArray MemberDisk(const SpaceDb& db)
{
    // Two partitions of 2048 sectors fill sectors 2048 to 6143. The database must fit into 2048
    // sectors to stay inside the second one; the first stays empty for comparison.
    QByteArray disk(8192 * 512, '\0');
    PutMbrEntry(disk, 0, 0, 0x07, 2048, 2048);
    PutMbrEntry(disk, 0, 1, 0x07, 4096, 2048);
    PutSignature(disk, 0);
    const QByteArray bytes = db.Build();
    disk.replace(4096 * 512, bytes.size(), bytes);
    return disk;
}

struct StorageSpacesDisk : ::testing::Test {
    CRoot* root = new CRoot;
    // DeleteIfIdle has to succeed, so the device must have let go of root by now. It has, because
    // the locals of a test are destroyed before TearDown runs.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
};

TEST_F(StorageSpacesDisk, MemberPartitionShowsAsStorageSpaces)
{
    Base base;
    // Set up before the device, so that messages given while its partitions are probed are
    // collected.
    Messages messages(root);
    auto device = MemoryDevice(root, MemberDisk(base.db));
    const QVector<Part> parts = Flatten(device.get());
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(parts[1], (Part{4096, 2048, FsWssPartition, 0}));
    EXPECT_NE(parts[0].kind, int(FsWssPartition));
    EXPECT_TRUE(device->HasWss());
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
    auto* member = static_cast<CPartition*>(device->GetChild(1));
    // The partition holds a part of a pool and no file system of its own, so no volume is expected
    // on it.
    EXPECT_EQ(member->GetVolumeCount(), 0);
}

TEST_F(StorageSpacesDisk, DamageIsReportedAndThePartitionRecognisedAsAnyOther)
{
    Base base;
    // Version 7 is only a warning, so the reader goes on to the control sector, and the broken
    // signature there is what ends the reading.
    base.db.editHeader = [](ByteWriter& w) { w.PutBE16(8, 7); };
    base.db.editControl = [](ByteWriter& w) { w.PutU8(4, 'X'); };
    Messages messages(root);
    auto device = MemoryDevice(root, MemberDisk(base.db));
    const QVector<Part> parts = Flatten(device.get());
    ASSERT_GE(parts.size(), 2);
    EXPECT_NE(parts[1].kind, int(FsWssPartition));
    EXPECT_FALSE(device->HasWss());
    const QString name = device->GetDisplayName();
    // The warnings come first and are reported even though the read fails. They name the first
    // sector of the partition, while the signature message names the control sector, 4096 + 8 =
    // 4104.
    EXPECT_EQ(messages.texts, (QStringList{QStringLiteral("Detected WSS warnings (-0x108) in sector 4096 on device %1").arg(name),
                                           QStringLiteral("Invalid WSS SDBC signature in sector 4104 on device %1").arg(name)}));
}

} // namespace
