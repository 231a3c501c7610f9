#pragma once

// Dynamic disks (LDM) synthesized from the published database layout, for the
// volume-manager tests and the hex editor's LDM templates: MBR disks of one
// disk group whose private header, tables of contents, database header and
// records ldmtool reads.

#include "../DiscoveryTestSupport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <algorithm>

namespace LdmImages {

using Disk::PutMbrEntry;
using Disk::PutSignature;

constexpr quint64 kSectors = 32768;          // 16 MiB
constexpr quint64 kDataStart = 2048;
constexpr quint64 kMetaSize = 2048;
constexpr quint64 kMetaStart = kSectors - kMetaSize;
constexpr quint64 kDataSize = kMetaStart - kDataStart;
constexpr quint64 kConfigStart = 17;           // sectors into the metadata partition
constexpr quint64 kConfigSize = 1500;
const char kGroupId[] = "0b1e7a3c-5d2f-11ef-8a1b-5254000a0b0c";
const char kGroupName[] = "TestDg0";

inline void PutBE(QByteArray& b, int at, quint64 value, int width)
{
    for (int i = width; i-- > 0; value >>= 8)
        b[at + i] = char(value & 0xFF);
}

inline void PutText(QByteArray& b, int at, const QByteArray& text)
{
    b.replace(at, text.size(), text);
}

inline void SealSum(QByteArray& b, int at, int length)
{
    PutBE(b, at, 0, 4);
    quint32 sum = 0;
    for (int i = 0; i < length; ++i)
        sum += quint8(b[i]);
    PutBE(b, at, sum, 4);
}

// Record data: variable-length numbers and strings.
struct Data {
    QByteArray bytes;
    Data& Num(quint64 v)
    {
        QByteArray n;
        while (v) {
            n.prepend(char(v & 0xFF));
            v >>= 8;
        }
        if (n.isEmpty())
            n = QByteArray(1, '\0');
        bytes += char(n.size()) + n;
        return *this;
    }
    Data& Str(const QByteArray& s)
    {
        bytes += char(s.size()) + s;
        return *this;
    }
    Data& Raw(const QByteArray& b)
    {
        bytes += b;
        return *this;
    }
    Data& Zero(int n) { return Raw(QByteArray(n, '\0')); }
    Data& Fixed(quint64 v, int width)
    {
        QByteArray b(width, '\0');
        PutBE(b, 0, v, width);
        return Raw(b);
    }
};

struct Record {
    quint8 type;
    quint8 flags;
    QByteArray data;
};

struct Layout {
    QString diskGuids[2] = {QStringLiteral("11111111-2222-3333-4444-555555555501"),
                            QStringLiteral("11111111-2222-3333-4444-555555555502")};
    QVector<Record> records;
};

// The group's records: disk ids 1 and 2, partitions from 0x100, components
// from 0x200, volumes from 0x300. Partition starts are sectors of the data area.
inline Layout Group(bool withBrokenMirror = true)
{
    Layout g;
    auto disk = [&](quint64 id, int k) {
        g.records.append({0x34, 0, Data().Num(id).Str("Disk" + QByteArray::number(k + 1)).Str(g.diskGuids[k].toLatin1()).bytes});
    };
    auto part = [&](quint64 id, const QByteArray& name, quint64 start, quint64 offset, quint64 size, quint64 comp,
                    quint64 diskId, int column) {
        Data d;
        d.Num(id).Str(name).Zero(12).Fixed(start, 8).Fixed(offset, 8).Num(size).Num(comp).Num(diskId);
        if (column >= 0)
            d.Num(quint64(column));
        g.records.append({0x33, quint8(column >= 0 ? 0x08 : 0), d.bytes});
    };
    // A striped component ends with its stripe size and its column count.
    auto comp = [&](quint64 id, const QByteArray& name, int type, quint64 children, quint64 volume, quint64 stripe) {
        Data d;
        d.Num(id).Str(name).Str("ACTIVE").Raw(QByteArray(1, char(type))).Zero(4).Num(children).Zero(16).Num(volume).Zero(1);
        if (stripe)
            d.Num(stripe).Num(children);
        g.records.append({0x32, quint8(stripe ? 0x10 : 0), d.bytes});
    };
    // The state takes 14 bytes; the byte after it repeats the volume type (3 "gen").
    auto volume = [&](quint64 id, const QByteArray& name, quint64 children, quint64 size) {
        Data d;
        d.Num(id).Str(name).Str("gen").Str("").Raw("ACTIVE").Zero(8).Fixed(3, 1).Zero(6).Num(children).Zero(16)
            .Num(size).Zero(5).Raw(QByteArray::fromHex("00112233445566778899aabbccddee") + char(id));
        g.records.append({0x51, 0, d.bytes});
    };
    g.records.append({0x35, 0, Data().Num(0x10).Str(kGroupName).Str(kGroupId).bytes});
    disk(1, 0);
    disk(2, 1);
    // simple: 1 MiB on disk 1
    volume(0x300, "Volume1", 1, 2048);
    comp(0x200, "Volume1-01", 2, 1, 0x300, 0);
    part(0x100, "Disk1-01", 0, 0, 2048, 0x200, 1, -1);
    // spanned: 1 MiB on disk 1, then 1 MiB on disk 2
    volume(0x301, "Volume2", 1, 4096);
    comp(0x201, "Volume2-01", 2, 2, 0x301, 0);
    part(0x101, "Disk1-02", 2048, 0, 2048, 0x201, 1, -1);
    part(0x102, "Disk2-01", 0, 2048, 2048, 0x201, 2, -1);
    // mirror of two 1 MiB plexes
    volume(0x302, "Volume3", 2, 2048);
    comp(0x202, "Volume3-01", 2, 1, 0x302, 0);
    comp(0x203, "Volume3-02", 2, 1, 0x302, 0);
    part(0x103, "Disk1-03", 4096, 0, 2048, 0x202, 1, -1);
    part(0x104, "Disk2-02", 2048, 0, 2048, 0x203, 2, -1);
    // stripe of two columns, 64 KiB stripes
    volume(0x303, "Volume4", 1, 4096);
    comp(0x204, "Volume4-01", 1, 2, 0x303, 128);
    part(0x105, "Disk1-04", 6144, 0, 2048, 0x204, 1, 0);
    part(0x106, "Disk2-03", 4096, 0, 2048, 0x204, 2, 1);
    if (!withBrokenMirror)
        return g;
    // mirror whose second plex has a stripe size no stripe can have
    volume(0x304, "Volume5", 2, 2048);
    comp(0x205, "Volume5-01", 2, 1, 0x304, 0);
    comp(0x206, "Volume5-02", 1, 1, 0x304, 96);
    part(0x107, "Disk1-05", 8192, 0, 2048, 0x205, 1, -1);
    part(0x108, "Disk2-04", 6144, 0, 2048, 0x206, 2, 0);
    return g;
}

// Where a disk keeps its areas, in sectors; the metadata partition ends the disk.
struct Areas {
    quint64 sectors = kSectors;
    quint64 metaSize = kMetaSize;
    quint64 configSize = kConfigSize;
    quint64 MetaStart() const { return sectors - metaSize; }
};

// The private header of sector 6, pointing at the second and third copies of
// the table of contents (sector 2 of the metadata partition and the third last).
inline QByteArray PrivateHeader(const QString& diskGuid, const Areas& a)
{
    QByteArray h(512, '\0');
    PutText(h, 0, "PRIVHEAD");
    PutBE(h, 12, 2, 2);
    PutBE(h, 14, 12, 2);
    PutBE(h, 32, 6, 8);
    PutBE(h, 40, a.sectors - 1, 8);
    PutText(h, 48, diskGuid.toLatin1());
    PutText(h, 112, "99999999-8888-7777-6666-555555555555");
    PutText(h, 176, kGroupId);
    PutText(h, 240, kGroupName);
    PutBE(h, 283, kDataStart, 8);
    PutBE(h, 291, a.MetaStart() - kDataStart, 8);
    PutBE(h, 299, a.MetaStart(), 8);
    PutBE(h, 307, a.metaSize, 8);
    PutBE(h, 315, 2, 8);
    PutBE(h, 323, a.metaSize - 3, 8);
    PutBE(h, 331, 1, 4);
    PutBE(h, 335, 1, 4);
    PutBE(h, 339, a.configSize, 8);
    PutBE(h, 347, 224, 8);
    SealSum(h, 8, 391);
    return h;
}

// The private header and the four copies of the table of contents, as Windows
// places them in the metadata partition.
inline void PutHeaderAndToc(QByteArray& disk, const QString& diskGuid, const Areas& a)
{
    disk.replace(6 * 512, 512, PrivateHeader(diskGuid, a));
    QByteArray toc(512, '\0');
    PutText(toc, 0, "TOCBLOCK");
    PutText(toc, 36, "config");
    PutBE(toc, 44, 0, 2);
    PutBE(toc, 46, kConfigStart, 8);
    PutBE(toc, 54, a.configSize, 8);
    PutText(toc, 70, "log");
    PutBE(toc, 80, kConfigStart + a.configSize, 8);
    PutBE(toc, 88, 224, 8);
    SealSum(toc, 8, 104);
    for (quint64 sector : {quint64(1), quint64(2), a.metaSize - 3, a.metaSize - 2})
        disk.replace(int((a.MetaStart() + sector) * 512), 512, toc);
}

// The database header of the configuration: records of 128 bytes from byte 512.
inline QByteArray DatabaseHeader(quint64 totalRecords)
{
    QByteArray vmdb(512, '\0');
    PutText(vmdb, 0, "VMDB");
    PutBE(vmdb, 4, totalRecords, 4);
    PutBE(vmdb, 8, 128, 4);
    PutBE(vmdb, 12, 512, 4);
    PutBE(vmdb, 16, 1, 2);
    PutBE(vmdb, 18, 4, 2);
    PutBE(vmdb, 20, 10, 2);
    PutText(vmdb, 22, kGroupName);
    PutText(vmdb, 53, kGroupId);
    PutBE(vmdb, 117, 10, 8);
    PutBE(vmdb, 125, 10, 8);
    return vmdb;
}

// One member disk: MBR with a 0x42 entry, private header in sector 6, and the
// metadata partition with its table of contents, database header and records.
inline QByteArray MakeDisk(const Layout& g, int k)
{
    QByteArray disk(int(kSectors * 512), '\0');
    PutMbrEntry(disk, 0, 0, 0x42, 63, quint32(kSectors - 63));
    PutSignature(disk, 0);
    PutHeaderAndToc(disk, g.diskGuids[k], Areas());

    const int meta = int(kMetaStart * 512);

    const int records = g.records.size();
    QByteArray vmdb = DatabaseHeader(quint64(records + 4));
    // Committed volume, component, partition and disk records.
    const quint8 counted[] = {0x51, 0x32, 0x33, 0x34};
    for (int c = 0; c < 4; ++c)
        PutBE(vmdb, 133 + 4 * c,
              quint64(std::count_if(g.records.begin(), g.records.end(),
                                    [&](const Record& r) { return r.type == counted[c]; })),
              4);
    const int config = meta + int(kConfigStart * 512);
    disk.replace(config, 512, vmdb);
    for (int i = 0; i < records; ++i) {
        const Record& r = g.records[i];
        QByteArray v(128, '\0');
        PutText(v, 0, "VBLK");
        PutBE(v, 4, quint64(i + 4), 4);
        PutBE(v, 8, quint64(i + 1), 4);
        PutBE(v, 12, 0, 2);
        PutBE(v, 14, 1, 2);
        v[18] = char(r.flags);
        v[19] = char(r.type);
        PutBE(v, 20, quint64(r.data.size()), 4);
        v.replace(24, r.data.size(), r.data);
        v.resize(128);
        disk.replace(config + (i + 4) * 128, 128, v);
    }
    return disk;
}

} // namespace LdmImages
