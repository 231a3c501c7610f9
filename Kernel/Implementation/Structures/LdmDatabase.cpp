#include "LdmDatabase.h"

#include "ByteReader.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"

#include <algorithm>

namespace {

// Signatures compare with bit 0x20 of every byte set: letter case does not count.
bool SignatureIs(const ByteReader& r, size_t at, const char* text)
{
    for (size_t i = 0; text[i]; ++i)
        if ((r.U8(at + i) | 0x20) != (quint8(text[i]) | 0x20))
            return false;
    return true;
}

// Sum of the bytes with the 4-byte checksum field at `at` taken as 0.
quint32 ByteSum(const void* data, size_t size, size_t at)
{
    const auto* bytes = static_cast<const quint8*>(data);
    quint32 sum = 0;
    for (size_t i = 0; i < size; ++i)
        if (i < at || i >= at + 4)
            sum += bytes[i];
    return sum;
}

QByteArray ZeroEnded(const void* data, size_t at, size_t width)
{
    QByteArray bytes(static_cast<const char*>(data) + at, int(width));
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// A GUID stored with its first three fields big-endian.
QString GuidText(const quint8* p)
{
    const ByteReader r(p, 16);
    const quint64 first = quint64(r.BE32(0)) | (quint64(r.BE16(4)) << 32) | (quint64(r.BE16(6)) << 48);
    return FormatGuid(first, r.LE64(8), false);
}

// The variable-length fields of a record: a field whose length byte does not
// fit ends the record, and every later field reads as 0 or empty.
class Cursor {
public:
    Cursor(const QByteArray& data) : m_p(reinterpret_cast<const quint8*>(data.constData())), m_left(size_t(data.size())) {}
    size_t Left() const { return m_left; }
    quint8 LengthByte() const { return m_left ? m_p[0] : 0; }
    quint64 Number()
    {
        const QByteArray bytes = Field();
        quint64 value = 0;
        for (char c : bytes)
            value = (value << 8) | quint8(c);
        return value;
    }
    QString String() { return QString::fromLatin1(Field()); }
    bool Skip(size_t count)
    {
        if (count > m_left) {
            m_left = 0;
            return false;
        }
        m_p += count;
        m_left -= count;
        return true;
    }
    quint64 Fixed(size_t count)
    {
        quint64 value = 0;
        if (count > m_left) {
            m_left = 0;
            return 0;
        }
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | m_p[i];
        Skip(count);
        return value;
    }
    quint8 Byte() { return quint8(Fixed(1)); }
    const quint8* Here() const { return m_p; }

private:
    QByteArray Field()
    {
        if (m_left == 0 || m_p[0] >= m_left) {
            m_left = 0;
            return QByteArray();
        }
        const size_t n = m_p[0];
        const QByteArray bytes(reinterpret_cast<const char*>(m_p + 1), int(n));
        Skip(n + 1);
        return bytes;
    }
    const quint8* m_p;
    size_t m_left;
};

} // namespace

bool DecodeLdmPrivateHeader(const void* data, size_t size, LdmPrivateHeader* header)
{
    const ByteReader r(data, size);
    if (!r.Has(0, kLdmPrivateHeaderBytes) || !SignatureIs(r, 0, "PRIVHEAD") || r.BE16(12) != 2 || r.BE16(14) < 11
        || r.BE32(8) != ByteSum(data, kLdmPrivateHeaderBytes, 8))
        return false;
    header->diskId = QString::fromLatin1(ZeroEnded(data, 48, 64));
    header->groupId = ZeroEnded(data, 176, 64);
    header->groupName = ZeroEnded(data, 240, 31);
    header->dataStart = r.BE64(283);
    header->dataSize = r.BE64(291);
    header->metaStart = r.BE64(299);
    header->metaSize = r.BE64(307);
    header->tocSectors[0] = r.BE64(315);
    header->tocSectors[1] = r.BE64(323);
    return true;
}

bool DecodeLdmTocBlock(const void* data, size_t size, LdmTocBlock* toc)
{
    const ByteReader r(data, size);
    if (!r.Has(0, kLdmTocBlockBytes))
        return false;
    toc->signatureOk = SignatureIs(r, 0, "TOCBLOCK");
    toc->checksumOk = r.BE32(8) == ByteSum(data, kLdmTocBlockBytes, 8);
    toc->configStart = r.BE64(46);
    toc->configSize = r.BE64(54);
    return true;
}

bool DecodeLdmVmdb(const void* data, size_t size, LdmVmdb* vmdb)
{
    const ByteReader r(data, size);
    if (!r.Has(0, kLdmVmdbBytes))
        return false;
    vmdb->signatureOk = SignatureIs(r, 0, "VMDB");
    vmdb->totalRecords = r.BE32(4);
    vmdb->vblkSize = r.BE32(8);
    vmdb->firstOffset = r.BE32(12);
    vmdb->updateStatus = r.BE16(16);
    vmdb->groupName = ZeroEnded(data, 22, 31);
    vmdb->groupId = ZeroEnded(data, 53, 64);
    return true;
}

void LdmRecordSet::Report(const char* text, quint32 index)
{
    m_messages->append(QString::fromLatin1(text).arg(index).arg(m_device));
}

void LdmRecordSet::Add(quint32 index, const void* record, size_t size)
{
    const ByteReader r(record, size);
    if (!r.Has(0, kLdmVblkBytes))
        return;
    if (!SignatureIs(r, 0, "VBLK")) {
        Report("Invalid LDM VBLK signature in record %1 on device %2", index);
        return;
    }
    if (r.BE32(4) != index)
        Report("Invalid LDM VBLK index in record %1 on device %2", index);
    Fragment f{index, r.BE32(8), r.BE16(12), r.BE16(14), r.U8(18), r.U8(19), 0, QByteArray()};
    if (f.group == 0) {
        if (f.number != 0)
            Report("Invalid LDM VBLK record number in record %1 on device %2", index);
        if (f.count != 0)
            Report("Invalid LDM VBLK number of records in record %1 on device %2", index);
        return;
    }
    if (f.number >= f.count) {
        Report("Invalid LDM VBLK record number in record %1 on device %2", index);
        return;
    }
    const auto* bytes = static_cast<const char*>(record);
    if (f.number == 0) {
        const quint16 status = r.BE16(16);
        if (status > 2)
            Report("Invalid LDM VBLK update status in record %1 on device %2", index);
        if (status >= 2)
            return;
        f.dataLength = r.BE32(20);
        f.data = QByteArray(bytes + 24, int(kLdmVblkBytes - 24));
    } else {
        f.data = QByteArray(bytes + 16, int(kLdmVblkBytes - 16));
    }

    if (f.count >= 2 && f.count <= 32) {
        m_pending.append(f);
        QVector<int> slotCount(f.count, -1);
        for (int k = 0; k < m_pending.size(); ++k) {
            const Fragment& p = m_pending[k];
            if (p.group == f.group && p.number < f.count && slotCount[p.number] < 0)
                slotCount[p.number] = k;
        }
        if (slotCount.contains(-1))
            return;
        const Fragment& first = m_pending[slotCount[0]];
        QByteArray joined;
        for (int k : slotCount)
            joined += m_pending[k].data;
        const quint32 length = first.dataLength;
        if (quint32(f.count) * 112 - 8 < length)
            Report("Invalid LDM VBLK group length in record %1 on device %2", index);
        const quint8 flags = first.flags;
        const quint8 type = first.type;
        std::sort(slotCount.begin(), slotCount.end());
        for (int k = slotCount.size(); k-- > 0;)
            m_pending.remove(slotCount[k]);
        Parse(index, flags, type, joined.left(int(qMin<quint32>(length, quint32(joined.size())))));
        return;
    }
    if (f.number != 0 || f.count != 1) {
        Report("LDM VBLK have two records per one group in record %1 on device %2", index);
        return;
    }
    Parse(index, f.flags, f.type, f.data.left(int(qMin<quint32>(f.dataLength, quint32(f.data.size())))));
}

void LdmRecordSet::Parse(quint32 index, quint8 flags, quint8 type, const QByteArray& data)
{
    Cursor c(data);
    const quint8 idLength = c.LengthByte();
    if (idLength < 1 || idLength > 8 || size_t(idLength) + 1 >= c.Left()) {
        Report("LDM VBLK have two records per one group in record %1 on device %2", index);
        return;
    }
    Object o;
    o.id = c.Number();
    if (c.Left() == 0 || c.LengthByte() >= c.Left()) {
        Report("LDM VBLK have two records per one group in record %1 on device %2", index);
        return;
    }
    o.text = c.String();
    const quint32 n = m_count;
    switch (type) {
    case 0x35:
    case 0x45: {
        QString guid;
        if (type == 0x35)
            guid = c.String();
        else if (c.Left() >= 16)
            guid = GuidText(c.Here());
        if (o.text.toLatin1() != m_vmdb.groupName)
            Report("Invalid LDM VBLK group name in record %1 on device %2", index);
        if (guid.toLatin1() != m_vmdb.groupId)
            Report("Invalid LDM VBLK group ident in record %1 on device %2", index);
        return;
    }
    case 0x34:
    case 0x44: {
        QString guid;
        if (type == 0x34 && c.LengthByte() <= 36)
            guid = c.String();
        else if (type == 0x44 && c.Left() >= 16)
            guid = GuidText(c.Here());
        if (guid.isEmpty()) {
            Report("Invalid LDM VBLK group GUID in record %1 on device %2", index);
            return;
        }
        o.kind = 0;
        o.text = guid;
        break;
    }
    case 0x33: {
        const bool room = c.Left() > 28;
        c.Skip(12);
        o.start = c.Fixed(8);
        o.volumeOffset = c.Fixed(8);
        o.size = c.Number();
        o.parent = c.Number();
        o.diskId = c.Number();
        if (flags & 0x08)
            o.column = c.Number();
        if (!room || o.diskId == 0) {
            Report("Invalid LDM VBLK disk ident in record %1 on device %2", index);
            return;
        }
        o.kind = 1;
        break;
    }
    case 0x32: {
        const QString state = c.String();
        const bool room = c.Left() >= 5;
        const quint8 kind = c.Byte();
        c.Skip(4);
        o.declaredChildren = c.Number();
        c.Skip(16);
        o.parent = c.Number();
        c.Skip(1);
        o.stripeSize = (flags & 0x10) ? c.Number() : ~quint64(0);
        if (state != QLatin1String("ACTIVE") || kind < 1 || kind > 3 || !room || o.declaredChildren == 0
            || o.declaredChildren >= n || o.stripeSize == 0) {
            Report("Invalid LDM VBLK stripe size in record %1 on device %2", index);
            return;
        }
        o.kind = 2;
        o.raidKind = kind == 1 ? RaidStripe : kind == 2 ? RaidSpanned : RaidRaid5LeftSymmetric;
        break;
    }
    case 0x51: {
        const QString volumeType = c.String();
        bool ok = volumeType == QLatin1String("gen") || volumeType == QLatin1String("raid5");
        const size_t option = c.LengthByte();
        ok = ok && c.Skip(option + 1) && c.Left() >= 6
             && QByteArray(reinterpret_cast<const char*>(c.Here()), 6) == "ACTIVE" && c.Skip(6);
        ok = ok && c.Left() >= 15 && c.Skip(15);
        if (ok) {
            o.declaredChildren = c.Number();
            ok = o.declaredChildren != 0 && o.declaredChildren < n && c.Skip(16);
            c.Number();
            ok = ok && c.Skip(5) && c.Left() >= 16;
        }
        if (!ok) {
            Report("Invalid LDM VBLK group ident in record %1 on device %2", index);
            return;
        }
        o.kind = 3;
        break;
    }
    default:
        m_messages->append(QStringLiteral("Invalid LDM VBLK type 0x%1 in record %2 on device %3")
                               .arg(type, 2, 16, QLatin1Char('0'))
                               .arg(index)
                               .arg(m_device));
        return;
    }
    m_objects.append(o);
}

VolumeManagerGroup LdmRecordSet::Build()
{
    if (!m_pending.isEmpty())
        m_messages->append(QStringLiteral("Invalid LDM VBLK group configuration on device %1").arg(m_device));
    m_pending.clear();

    QVector<Object>& objects = m_objects;
    std::stable_sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.kind == 1)
            return a.column != b.column ? a.column < b.column : a.volumeOffset < b.volumeOffset;
        return false;
    });
    for (Object& o : objects) {
        if (o.kind == 1) {
            for (int k = 0; k < objects.size(); ++k)
                if (objects[k].kind == 0 && objects[k].id == o.diskId) {
                    o.diskPosition = k;
                    break;
                }
        } else if (o.kind == 2 || o.kind == 3) {
            const int childKind = o.kind == 2 ? 1 : 2;
            for (int k = 0; k < objects.size(); ++k)
                if (objects[k].kind == childKind && objects[k].parent == o.id)
                    o.children.append(k);
        }
    }

    VolumeManagerGroup group(QString::fromLatin1(m_vmdb.groupName), QString::fromLatin1(m_vmdb.groupId));
    for (Object& o : objects) {
        if (o.kind == 0) {
            o.position = group.memberIds.size();
            group.memberIds.append(o.text);
        }
    }
    for (Object& o : objects) {
        if (o.kind == 1 && o.diskPosition >= 0) {
            o.position = group.extents.size();
            VolumeManagerExtent extent;
            extent.memberIndex = objects[o.diskPosition].position;
            extent.offset = o.start;
            extent.length = o.size;
            extent.name = o.text;
            group.extents.append(extent);
        }
    }
    // Partitions of one run must follow each other without a gap from 0.
    auto runsFromZero = [&objects](const QVector<int>& parts) {
        quint64 offset = 0;
        for (int k : parts) {
            if (objects[k].volumeOffset != offset)
                return false;
            offset += objects[k].size;
        }
        return true;
    };
    for (Object& o : objects) {
        if (o.kind != 2 || quint64(o.children.size()) != o.declaredChildren)
            continue;
        QVector<int> children = o.children;
        bool usable = true;
        if (o.raidKind != RaidSpanned) {
            for (int l = 0; usable && l < children.size(); ++l) {
                const int child = children[l];
                if (child < 0)
                    continue;
                if (objects[child].column != quint64(l)) {
                    usable = false;
                    break;
                }
                int m = l;
                while (m + 1 < children.size() && children[m + 1] >= 0
                       && objects[children[m + 1]].column == objects[child].column)
                    ++m;
                if (m == l)
                    continue;
                const QVector<int> run = children.mid(l, m - l + 1);
                if (!runsFromZero(run)) {
                    usable = false;
                    break;
                }
                VolumeManagerLayout layout(RaidSpanned, 0);
                for (int k : run) {
                    if (objects[k].position < 0)
                        usable = false;
                    layout.members.append(objects[k].position);
                }
                group.layouts.append(layout);
                children[l] = LayoutReference(group.layouts.size() - 1);
                children.remove(l + 1, m - l);
            }
        }
        const int count = children.size();
        if (!usable || count == 0 || (count == 1 && o.raidKind != RaidSpanned)
            || (count == 2 && o.raidKind == RaidRaid5LeftSymmetric))
            continue;
        if (o.raidKind != RaidSpanned && !(o.stripeSize >= 1 && o.stripeSize <= 65536 && (o.stripeSize & (o.stripeSize - 1)) == 0))
            continue;
        if (o.raidKind == RaidSpanned && !runsFromZero(children))
            continue;
        VolumeManagerLayout layout(o.raidKind, o.stripeSize);
        for (int k : children) {
            const int member = k < 0 ? k : objects[k].position;
            if (member == -1 && k >= 0)
                usable = false;
            layout.members.append(member);
        }
        if (!usable)
            continue;
        o.position = group.layouts.size();
        group.layouts.append(layout);
    }
    for (const Object& o : objects) {
        if (o.kind != 3 || o.children.isEmpty() || quint64(o.children.size()) != o.declaredChildren)
            continue;
        if (o.children.size() == 1) {
            group.volumes.append(VolumeManagerVolume(objects[o.children[0]].position, o.text, QString(), QString(), true));
            continue;
        }
        // A mirror: components that got no layout are left out and named.
        VolumeManagerLayout mirror(RaidMirror, 0);
        for (int k : o.children) {
            if (objects[k].position < 0)
                m_messages->append(QStringLiteral("LDM component '%1' of mirrored volume '%2' is not usable on device %3")
                                       .arg(objects[k].text, o.text, m_device));
            else
                mirror.members.append(LayoutReference(objects[k].position));
        }
        if (mirror.members.isEmpty())
            continue;
        // One usable plex is read alone.
        if (mirror.members.size() == 1)
            mirror.kind = RaidSpanned;
        group.volumes.append(VolumeManagerVolume(group.layouts.size(), o.text, QString(), QString(), true));
        group.layouts.append(mirror);
    }
    return group;
}
