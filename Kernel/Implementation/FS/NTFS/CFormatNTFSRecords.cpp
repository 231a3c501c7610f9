// The system records of a new NTFS volume and the small files they describe:
// $AttrDef, the security descriptors, the root directory's index block.

#include "CFormatNTFS.h"

#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsRunList.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Attribute types. NTFS wants the attributes of a record in ascending type order, and RecordWriter
// only appends, so callers add them in that order.
constexpr quint32 kStandardInformation = 0x10;
constexpr quint32 kFileName = 0x30;
constexpr quint32 kSecurityDescriptor = 0x50;
constexpr quint32 kVolumeName = 0x60;
constexpr quint32 kVolumeInformation = 0x70;
constexpr quint32 kData = 0x80;
constexpr quint32 kIndexRoot = 0x90;
constexpr quint32 kIndexAllocation = 0xA0;
constexpr quint32 kBitmap = 0xB0;

quint64 Align8(quint64 value) { return (value + 7) & ~quint64(7); }

void Put16(QByteArray& b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }
void Put32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }
void Put64(QByteArray& b, int at, quint64 v) { qToLittleEndian<quint64>(v, b.data() + at); }

QByteArray Utf16(const QString& text)
{
    QByteArray out(text.size() * 2, '\0');
    for (int i = 0; i < text.size(); ++i)
        Put16(out, 2 * i, text.at(i).unicode());
    return out;
}

// A SID: revision 1, the authority, the sub-authorities.
QByteArray Sid(quint8 authority, std::initializer_list<quint32> subs)
{
    // Eight bytes of header, then four per sub-authority. The authority field is six bytes,
    // big-endian, so filling only byte 7 covers values up to 255. Sid(5, {32, 544}) is
    // S-1-5-32-544 in 16 bytes.
    QByteArray out(8 + 4 * int(subs.size()), '\0');
    out[0] = 1;
    out[1] = char(subs.size());
    out[7] = char(authority);
    int at = 8;
    for (quint32 s : subs) {
        Put32(out, at, s);
        at += 4;
    }
    return out;
}

const QByteArray& Administrators()
{
    static const QByteArray sid = Sid(5, {32, 544});
    return sid;
}
const QByteArray& LocalSystem()
{
    static const QByteArray sid = Sid(5, {18});
    return sid;
}

QByteArray Ace(quint8 flags, quint32 mask, const QByteArray& sid)
{
    QByteArray ace(8, '\0');
    ace[0] = 0; // access allowed
    ace[1] = char(flags);
    Put16(ace, 2, quint16(8 + sid.size()));
    Put32(ace, 4, mask);
    return ace + sid;
}

// Self-relative descriptor: header, DACL, owner, group. A DACL size of 0 is
// the size of its ACEs.
QByteArray Descriptor(const QVector<QByteArray>& aces, const QByteArray& owner, const QByteArray& group,
                      int daclSize = 0)
{
    QByteArray dacl(8, '\0');
    dacl[0] = 2;
    for (const QByteArray& ace : aces)
        dacl += ace;
    // The zero bytes added here are covered by the ACL size but not by the ACE count, so a reader
    // stops before them.
    if (daclSize > dacl.size())
        dacl.append(QByteArray(daclSize - dacl.size(), '\0'));
    Put16(dacl, 2, quint16(dacl.size()));
    Put16(dacl, 4, quint16(aces.size()));
    QByteArray out(20, '\0');
    out[0] = 1;
    // Offsets count from the start of the descriptor. 0x8004 marks it self-relative with a DACL
    // present, which sits right after the 20-byte header; the system ACL offset at byte 12 stays 0
    // for none.
    Put16(out, 2, 0x8004);
    Put32(out, 16, 20);
    Put32(out, 4, quint32(20 + dacl.size()));
    Put32(out, 8, quint32(20 + dacl.size() + owner.size()));
    return out + dacl + owner + group;
}

// First in BuildSecurityTable, so $Secure lists it as id 0x100; $AttrDef and $Boot carry the same
// bytes as an attribute of their own.
QByteArray DescriptorA()
{
    return Descriptor({Ace(0, 0x00120089, LocalSystem()), Ace(0, 0x00120089, Administrators())}, Administrators(),
                      Administrators());
}

// Second in the table, id 0x101. $Volume and records 12 to 15 hold it as an attribute.
QByteArray DescriptorB()
{
    return Descriptor({Ace(0, 0x0012019F, LocalSystem()), Ace(0, 0x0012019F, Administrators())}, Administrators(),
                      Administrators());
}

// The 20-byte header in front of each descriptor in $SDS. length counts the header but not the
// padding behind the descriptor.
struct SecurityEntry {
    quint32 hash;
    quint32 id;
    quint32 offset;
    quint32 length;
};

QVector<SecurityEntry> SecurityEntries(const QByteArray& table)
{
    QVector<SecurityEntry> out;
    for (int at = 0; at + 20 <= table.size();) {
        SecurityEntry e;
        e.hash = qFromLittleEndian<quint32>(table.constData() + at);
        e.id = qFromLittleEndian<quint32>(table.constData() + at + 4);
        e.offset = quint32(qFromLittleEndian<quint64>(table.constData() + at + 8));
        e.length = qFromLittleEndian<quint32>(table.constData() + at + 16);
        // An entry shorter than its own header ends the walk; a length of 0 would otherwise never
        // advance at.
        if (e.length < 20)
            break;
        out.append(e);
        at += int((e.length + 15) & ~15u);
    }
    return out;
}

// One index entry of a view index: key, then data.
QByteArray ViewEntry(const QByteArray& key, const QByteArray& data, const QByteArray& padding = QByteArray())
{
    // The padding counts towards the entry length but not the data length. An $SII entry takes 16
    // + 4 + 20 = 40 bytes, an $SDH entry 16 + 8 + 20 + 4 = 48.
    const int length = int(Align8(16 + key.size() + data.size() + padding.size()));
    QByteArray e(16, '\0');
    Put16(e, 0, quint16(16 + key.size()));
    Put16(e, 2, quint16(data.size()));
    Put16(e, 8, quint16(length));
    Put16(e, 10, quint16(key.size()));
    e += key + data + padding;
    e.append(QByteArray(length - e.size(), '\0'));
    return e;
}

// Closes an index node and carries no key. Flag 2 marks the last entry and flag 1 a child node,
// whose number fills 8 extra bytes; hence 3 and 24 bytes with a subnode.
QByteArray EndEntry(bool subnode)
{
    QByteArray e(subnode ? 24 : 16, '\0');
    Put16(e, 8, quint16(e.size()));
    Put16(e, 12, subnode ? 3 : 2);
    return e; // subnode VCN 0
}

QByteArray FileNameEntry(quint64 reference, const QByteArray& fileName)
{
    const int nameLength = quint8(fileName.at(64));
    // Same as rounding 16 + 66 + 2 * nameLength up to a multiple of 8: $MFT has 4 characters, so
    // 90 bytes become 96.
    const int length = (2 * nameLength + 89) & ~7;
    QByteArray e(16, '\0');
    Put64(e, 0, reference);
    Put16(e, 8, quint16(length));
    Put16(e, 10, quint16(66 + 2 * nameLength));
    e += fileName;
    e.append(QByteArray(length - e.size(), '\0'));
    return e;
}

// A record being filled: appends attributes before the end marker.
class RecordWriter {
public:
    // Keeps a pointer to the caller's record and owns nothing. Use it only before
    // NTFS_ProtectRecord has run on that record, since the update sequence replaces bytes at the
    // end of each 512-byte stride.
    RecordWriter(quint8* record, quint32 size) : m_p(record), m_size(size) {}

    // Bytes in use, the 8-byte end marker included; Reserve depends on that.
    quint32 Used() const { return qFromLittleEndian<quint32>(m_p + 24); }
    quint16 FirstAttribute() const { return qFromLittleEndian<quint16>(m_p + 20); }

    // The header is sane and, when asked, starts with the given attribute types.
    bool Check(std::initializer_list<quint32> leading) const
    {
        if (std::memcmp(m_p, "FILE", 4) != 0 || FirstAttribute() < 48 || FirstAttribute() >= Used()
            || Used() >= m_size)
            return false;
        quint32 at = FirstAttribute();
        for (quint32 type : leading) {
            if (at + 24 > Used() || qFromLittleEndian<quint32>(m_p + at) != type)
                return false;
            // Least value length: 48 bytes for $STANDARD_INFORMATION, 66 for the part of
            // $FILE_NAME before the name.
            const quint32 minimum = type == kStandardInformation ? 48 : 66;
            if (qFromLittleEndian<quint32>(m_p + at + 16) < minimum)
                return false;
            at += qFromLittleEndian<quint32>(m_p + at + 4);
        }
        return true;
    }

    // Appends an attribute whose value lies in the record itself. Returns false with the record
    // untouched if there is no room. With a four-character name the value starts at 24 + 8 = 32;
    // an empty value is allowed and takes no space behind the header and name.
    bool Resident(quint32 type, const QString& name, quint16 id, const QByteArray& value, bool indexed = false)
    {
        const quint32 valueOffset = quint32(Align8(24 + 2 * name.size()));
        const quint32 length = quint32(Align8(valueOffset + value.size()));
        quint8* a = Reserve(length);
        if (!a)
            return false;
        Header(a, type, length, false, name, id, 24);
        qToLittleEndian<quint32>(quint32(value.size()), a + 16);
        qToLittleEndian<quint16>(quint16(valueOffset), a + 20);
        a[22] = indexed ? 1 : 0;
        std::memcpy(a + valueOffset, value.constData(), size_t(value.size()));
        return true;
    }

    // Appends an attribute whose data is a single run, real or sparse. run.clusters must not be 0,
    // because the last cluster number is stored as clusters - 1.
    bool NonResident(quint32 type, const QString& name, quint16 id, const CFormatNTFS::FileRun& run)
    {
        quint8 runs[32];
        NtfsRun r;
        r.start = qint64(run.firstCluster);
        r.length = qint64(run.clusters);
        r.sparse = run.sparse;
        const size_t runBytes = NTFS_PackRunList(runs, sizeof runs, &r, 1);
        if (runBytes == 0)
            return false;
        const quint32 runOffset = quint32(Align8(64 + 2 * name.size()));
        const quint32 length = quint32(Align8(runOffset + runBytes));
        quint8* a = Reserve(length);
        if (!a)
            return false;
        Header(a, type, length, true, name, id, 64);
        qToLittleEndian<quint64>(0, a + 16);
        qToLittleEndian<quint64>(run.clusters - 1, a + 24);
        qToLittleEndian<quint16>(quint16(runOffset), a + 32);
        qToLittleEndian<quint64>(run.allocated, a + 40);
        qToLittleEndian<quint64>(run.dataSize, a + 48);
        // Initialised size: nothing of a sparse run has been written, while the other files have
        // all their data handed out by GetNextBlock.
        qToLittleEndian<quint64>(run.sparse ? 0 : run.dataSize, a + 56);
        std::memcpy(a + runOffset, runs, runBytes);
        return true;
    }

    // The next attribute id to give out; it has to be above each id used in the record.
    void SetNextId(quint16 id) { qToLittleEndian<quint16>(id, m_p + 40); }
    // Hard link count, raised once per $FILE_NAME; records 12 to 15 have no name and stay at 0.
    void AddLink() { qToLittleEndian<quint16>(quint16(qFromLittleEndian<quint16>(m_p + 18) + 1), m_p + 18); }
    // Ids of the attributes already present, in order.
    void SetIds(std::initializer_list<quint16> ids)
    {
        // The common passes in BuildRecords give id 0 to the first attributes, and this replaces
        // them. ids must not be longer than the list of attributes present, as nothing here stops
        // the walk at the end marker.
        quint32 at = FirstAttribute();
        for (quint16 id : ids) {
            qToLittleEndian<quint16>(id, m_p + at + 14);
            at += qFromLittleEndian<quint32>(m_p + at + 4);
        }
    }

private:
    // Puts the new attribute over the end marker and writes a new marker behind it. In an empty 1
    // KiB record attributes start at 56 and Used() is 64; a 96-byte attribute goes to 56, the
    // marker moves to 152 and Used() becomes 160.
    quint8* Reserve(quint32 length)
    {
        const quint32 end = Used() - 8;
        // Tested before the first write, so a failed call changes nothing, and in 64 bits, so the
        // sum cannot wrap.
        if (quint64(end) + length + 8 > m_size)
            return nullptr;
        quint8* a = m_p + end;
        std::memset(a, 0, length + 8);
        qToLittleEndian<quint32>(0xFFFFFFFF, a + length);
        qToLittleEndian<quint32>(end + length + 8, m_p + 24);
        return a;
    }

    // nameOffset is the size of the fixed header, 24 for resident and 64 for non-resident
    // attributes. Reserve has already zeroed the fields left out here.
    static void Header(quint8* a, quint32 type, quint32 length, bool nonResident, const QString& name, quint16 id,
                       quint16 nameOffset)
    {
        qToLittleEndian<quint32>(type, a);
        qToLittleEndian<quint32>(length, a + 4);
        a[8] = nonResident ? 1 : 0;
        a[9] = quint8(name.size());
        qToLittleEndian<quint16>(name.isEmpty() ? 0 : nameOffset, a + 10);
        qToLittleEndian<quint16>(id, a + 14);
        for (int i = 0; i < name.size(); ++i)
            qToLittleEndian<quint16>(name.at(i).unicode(), a + nameOffset + 2 * i);
    }

    quint8* m_p;
    quint32 m_size;
};

} // namespace

// Rotates the running value left by 3 before adding each 32-bit word: the words 1 and 2 give 1,
// then 8 + 2 = 10. Up to three trailing bytes are left out; the descriptors in BuildSecurityTable
// are whole words.
quint32 CFormatNTFS::SecurityHash(const quint8* bytes, size_t length)
{
    quint32 hash = 0;
    for (size_t i = 0; i + 4 <= length; i += 4)
        hash = ((hash >> 29) | (hash << 3)) + qFromLittleEndian<quint32>(bytes + i);
    return hash;
}

QByteArray CFormatNTFS::BuildSecurityTable()
{
    // The order is fixed by use: ids count up from 0x100, and BuildRecords refers to the first two
    // as 0x100 and 0x101.
    const QByteArray descriptors[] = {
        DescriptorA(),
        DescriptorB(),
        Descriptor({Ace(0x03, 0x001F01FF, LocalSystem())}, Administrators(), LocalSystem()),
        Descriptor({Ace(0, 0x001F01FF, LocalSystem())}, Administrators(), LocalSystem()),
        Descriptor({Ace(0, 0x001F01FF, Administrators()), Ace(0, 0x001F01FF, LocalSystem())}, Administrators(),
                   LocalSystem()),
    };
    QByteArray table;
    quint32 id = 0x100;
    for (const QByteArray& d : descriptors) {
        QByteArray header(20, '\0');
        Put32(header, 0, SecurityHash(reinterpret_cast<const quint8*>(d.constData()), size_t(d.size())));
        Put32(header, 4, id++);
        // Offset of this entry in $SDS, taken before it is appended: 0, 128, 256, 352 and 448. The
        // table ends at 576 bytes, the size that SdsBytes allows for the second copy.
        Put64(header, 8, quint64(table.size()));
        Put32(header, 16, quint32(20 + d.size()));
        table += header + d;
        table.append(QByteArray((16 - table.size() % 16) % 16, '\0'));
    }
    return table;
}

QByteArray CFormatNTFS::BuildRootSecurity()
{
    const QByteArray users = Sid(5, {32, 545});
    // The seven ACEs take 164 bytes with the ACL header, and the DACL is padded to 4096. The total
    // of 20 + 4096 + 16 + 12 = 4144 bytes is the RootSecurityBytes that PlaceRegions reserves.
    return Descriptor(
        {
            Ace(0x03, 0x001F01FF, Administrators()),
            Ace(0x03, 0x001F01FF, LocalSystem()),
            Ace(0x0B, 0x10000000, Sid(3, {0})),
            Ace(0x03, 0x001200A9, users),
            Ace(0x02, 0x00000004, users),
            Ace(0x0A, 0x00000002, users),
            Ace(0x00, 0x001200A9, Sid(1, {0})),
        },
        Administrators(), LocalSystem(), 4096);
}

QByteArray CFormatNTFS::BuildAttrDef()
{
    // One row becomes 160 bytes: a name field of 128, then type, flags and the two size limits. A
    // maximum of -1 is stored as all ones and means no limit.
    struct Row {
        const char* name;
        quint32 type;
        quint32 flags;
        qint64 minimum;
        qint64 maximum;
    };
    static const Row rows[] = {
        {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
        {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
        {"$FILE_NAME", 0x30, 0x42, 68, 578},
        {"$OBJECT_ID", 0x40, 0x40, 0, 256},
        {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},
        {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
        {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
        {"$DATA", 0x80, 0, 0, -1},
        {"$INDEX_ROOT", 0x90, 0x40, 0, -1},
        {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
        {"$BITMAP", 0xB0, 0x80, 0, -1},
        {"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
        {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
        {"$EA", 0xE0, 0, 0, 65536},
        {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
    };
    // 2560 bytes are 16 rows of 160. The 15 rows above use 2400, so one more would leave no zero
    // entry at the end.
    QByteArray out(int(AttrDefBytes), '\0');
    int at = 0;
    for (const Row& row : rows) {
        const QByteArray name = Utf16(QString::fromLatin1(row.name));
        std::memcpy(out.data() + at, name.constData(), size_t(name.size()));
        Put32(out, at + 0x80, row.type);
        Put32(out, at + 0x8C, row.flags);
        Put64(out, at + 0x90, quint64(row.minimum));
        Put64(out, at + 0x98, quint64(row.maximum));
        at += 160;
    }
    return out; // the 16th entry, all zero, ends the table
}

// Fills m_mftArea in passes: an empty header for each record, then $STANDARD_INFORMATION, then
// $FILE_NAME, then what is special to each file, and last the update sequence. The runs must be
// placed and m_securityTable built beforehand. False means that a record had no room, or that a
// header check, run packing or record protection failed.
bool CFormatNTFS::BuildRecords(quint64 ntfsTime)
{
    m_mftArea.assign(m_mft.allocated, 0);
    // One update number plus one saved pair of bytes per 512-byte stride, whatever the sector
    // size: 3 for 1 KiB records, 9 for 4 KiB. The first attribute then starts at 56 or 72.
    const quint16 usaCount = quint16(m_recordSize / 512 + 1);
    const quint16 firstAttribute = quint16(Align8(48 + 2 * usaCount));
    for (quint32 n = 0; n < m_recordCount; ++n) {
        quint8* r = m_mftArea.data() + quint64(n) * m_recordSize;
        std::memcpy(r, "FILE", 4);
        qToLittleEndian<quint16>(48, r + 4);
        qToLittleEndian<quint16>(usaCount, r + 6);
        // Records 1 to 15 use their own number as sequence number, the rest use 1. A file
        // reference pairs number and sequence, so the parent references below and
        // BuildRootIndexBlock depend on this rule.
        qToLittleEndian<quint16>(n >= 1 && n <= 15 ? quint16(n) : 1, r + 16);
        qToLittleEndian<quint16>(firstAttribute, r + 20);
        quint16 flags = 0;
        // 0x1 means in use and 0x2 directory. The records in use have to match the bytes
        // FillRegion writes for the $MFT bitmap.
        if (n <= 15 || (n >= 24 && n <= 26))
            flags = 0x1;
        if (n == 5 || n == 11)
            flags = 0x3;
        else if (n == 9)
            flags = 0x9;
        else if (n >= 24 && n <= 26)
            flags = 0xD;
        qToLittleEndian<quint16>(flags, r + 22);
        qToLittleEndian<quint32>(firstAttribute + 8u, r + 24);
        qToLittleEndian<quint32>(m_recordSize, r + 28);
        qToLittleEndian<quint32>(n, r + 44);
        qToLittleEndian<quint16>(1, r + 48);
        qToLittleEndian<quint32>(0xFFFFFFFF, r + firstAttribute);
    }
    if (m_recordCount < 27)
        return false;
    auto record = [&](int n) {
        return RecordWriter(m_mftArea.data() + quint64(n) * m_recordSize, m_recordSize);
    };
    static const int systemRecords[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26};

    auto fileAttributes = [](int n) -> quint32 {
        if (n == 9)
            return 0x20000006;
        if (n >= 24)
            return 0x20000026;
        return 0x06;
    };
    // Records that get 0 here carry their own $SECURITY_DESCRIPTOR attribute instead: 3, 4, 5, 7
    // and 12 to 15. The two sets have to stay complementary.
    auto securityId = [](int n) -> quint32 {
        switch (n) {
        case 0: case 1: case 2: case 6: case 8: case 10: return 0x100;
        case 9: case 11: case 24: case 25: case 26: return 0x101;
        default: return 0;
        }
    };
    for (int n : systemRecords) {
        const quint32 sid = securityId(n);
        QByteArray si(sid ? 72 : 48, '\0');
        for (int t = 0; t < 4; ++t)
            Put64(si, 8 * t, ntfsTime);
        Put32(si, 32, fileAttributes(n));
        if (sid)
            Put32(si, 52, sid);
        RecordWriter w = record(n);
        if (!w.Check({}) || !w.Resident(kStandardInformation, QString(), 0, si))
            return false;
    }

    struct NameRow {
        int record;
        const char* name;
        quint64 allocated;
        quint64 real;
    };
    const NameRow names[] = {
        {0, "$MFT", m_mft.allocated, m_mft.dataSize},
        {1, "$MFTMirr", m_mftMirr.allocated, m_mftMirr.allocated},
        {2, "$LogFile", m_logFile.allocated, m_logFile.dataSize},
        {3, "$Volume", 0, 0},
        {4, "$AttrDef", BytesToClusters(36000) << m_clusterBytesShift, 36000},
        {5, ".", 0, 0},
        {6, "$Bitmap", m_bitmap.allocated, m_bitmap.dataSize},
        {7, "$Boot", m_boot.allocated, m_boot.allocated},
        {8, "$BadClus", 0, 0},
        {9, "$Secure", 0, 0},
        {10, "$UpCase", m_upCase.allocated, UpCaseBytes},
        {11, "$Extend", 0, 0},
        {24, "$Quota", 0, 0},
        {25, "$ObjId", 0, 0},
        {26, "$Reparse", 0, 0},
    };
    QByteArray fileNames[27];
    for (const NameRow& row : names) {
        const int n = row.record;
        const QByteArray name = Utf16(QString::fromLatin1(row.name));
        QByteArray fn(66, '\0');
        // A file reference holds the record number in the low 48 bits and the sequence in the top
        // 16. The parent is $Extend for 24 to 26 and the root otherwise, and both have a sequence
        // equal to their number. The root is its own parent.
        const quint64 parent = n >= 24 ? 11 : 5;
        Put64(fn, 0, parent | (parent << 48));
        for (int t = 0; t < 4; ++t)
            Put64(fn, 8 + 8 * t, ntfsTime);
        Put64(fn, 40, row.allocated);
        Put64(fn, 48, row.real);
        Put32(fn, 56, fileAttributes(n) | (n == 5 || n == 11 ? 0x10000000u : 0u));
        fn[64] = char(name.size() / 2);
        fn[65] = 3;
        fn += name;
        fileNames[n] = fn;
        RecordWriter w = record(n);
        if (!w.Check({kStandardInformation}) || !w.Resident(kFileName, QString(), 0, fn, true))
            return false;
        w.AddLink();
    }
    // Kept by record number, with empty slots for records without a name, because
    // BuildRootIndexBlock looks them up by number.
    m_fileNames.clear();
    for (const QByteArray& fn : fileNames)
        m_fileNames.append(fn);

    // 1 for 4 KiB clusters and 8 for 512-byte ones. A block smaller than a cluster is counted in
    // sectors instead: 8 again with 512-byte sectors.
    const quint32 clustersPerIndexBlock =
        m_clusterBytes <= IndexBlockBytes ? quint32(IndexBlockBytes / m_clusterBytes) : IndexBlockBytes / m_sectorSize;
    // Sixteen bytes of root header and sixteen of index header precede the entries. The sizes
    // count from the index header, so an empty index with its 16-byte end entry stores 32 in a
    // 48-byte value.
    auto indexRoot = [&](quint32 indexedType, quint32 collation, const QByteArray& entries, bool large) {
        QByteArray root(32, '\0');
        Put32(root, 0, indexedType);
        Put32(root, 4, collation);
        Put32(root, 8, IndexBlockBytes);
        root[12] = char(clustersPerIndexBlock);
        Put32(root, 16, 16);
        Put32(root, 20, quint32(16 + entries.size()));
        Put32(root, 24, quint32(16 + entries.size()));
        root[28] = large ? 1 : 0;
        return root + entries;
    };
    const QByteArray volumeDescriptor = DescriptorB();
    const QByteArray attrDefDescriptor = DescriptorA();
    auto check = [&](RecordWriter& w, int n) {
        const bool named = !fileNames[n].isEmpty();
        return named ? w.Check({kStandardInformation, kFileName}) : w.Check({kStandardInformation});
    };

    // $MFT
    {
        RecordWriter w = record(0);
        if (!check(w, 0))
            return false;
        w.SetIds({0, 3});
        FileRun bitmapRun = m_mftBitmap;
        if (!w.NonResident(kData, QString(), 1, m_mft) || !w.NonResident(kBitmap, QString(), 5, bitmapRun))
            return false;
        w.SetNextId(6);
    }
    // $MFTMirr, $LogFile, $Bitmap, $UpCase: one unnamed $DATA
    for (auto pair : {std::make_pair(1, &m_mftMirr), std::make_pair(2, &m_logFile), std::make_pair(6, &m_bitmap),
                      std::make_pair(10, &m_upCase)}) {
        RecordWriter w = record(pair.first);
        if (!check(w, pair.first))
            return false;
        w.SetIds({0, 2});
        if (!w.NonResident(kData, QString(), 1, *pair.second))
            return false;
        w.SetNextId(4);
    }
    // $Volume
    {
        RecordWriter w = record(3);
        if (!check(w, 3))
            return false;
        w.SetIds({0, 1});
        QByteArray information(12, '\0');
        information[8] = 3;
        information[9] = 1;
        // At most 32 UTF-16 units. An empty label still gets a $VOLUME_NAME, of length 0.
        const QString label = m_label.trimmed().left(32);
        if (!w.Resident(kSecurityDescriptor, QString(), 2, volumeDescriptor)
            || !w.Resident(kVolumeName, QString(), 4, Utf16(label))
            || !w.Resident(kVolumeInformation, QString(), 5, information)
            || !w.Resident(kData, QString(), 3, QByteArray()))
            return false;
        w.SetNextId(6);
    }
    // $AttrDef
    {
        RecordWriter w = record(4);
        if (!check(w, 4))
            return false;
        w.SetIds({0, 2});
        if (!w.Resident(kSecurityDescriptor, QString(), 3, attrDefDescriptor)
            || !w.NonResident(kData, QString(), 4, m_attrDef))
            return false;
        w.SetNextId(5);
    }
    // The root directory
    {
        RecordWriter w = record(5);
        if (!check(w, 5))
            return false;
        w.SetIds({0, 1});
        // The root node holds no names, just an end entry that leads to index block 0. Bit 0 marks
        // that block as used, and BuildRootIndexBlock fills it.
        QByteArray bitmap(8, '\0');
        bitmap[0] = 1;
        const QString i30 = QStringLiteral("$I30");
        if (!w.NonResident(kSecurityDescriptor, QString(), 2, m_rootSecurity)
            || !w.Resident(kIndexRoot, i30, 6, indexRoot(kFileName, 1, EndEntry(true), true))
            || !w.NonResident(kIndexAllocation, i30, 8, m_rootIndex) || !w.Resident(kBitmap, i30, 7, bitmap))
            return false;
        w.SetNextId(9);
    }
    // $Boot
    {
        RecordWriter w = record(7);
        if (!check(w, 7))
            return false;
        w.SetIds({0, 2});
        if (!w.Resident(kSecurityDescriptor, QString(), 3, attrDefDescriptor)
            || !w.NonResident(kData, QString(), 1, m_boot))
            return false;
        w.SetNextId(4);
    }
    // $BadClus
    {
        RecordWriter w = record(8);
        if (!check(w, 8))
            return false;
        w.SetIds({0, 3});
        // The unnamed stream comes before $Bad, as attributes of one type are ordered by name.
        if (!w.Resident(kData, QString(), 2, QByteArray()) || !w.NonResident(kData, QStringLiteral("$Bad"), 1, m_badClus))
            return false;
        w.SetNextId(5);
    }
    // $Secure
    {
        RecordWriter w = record(9);
        if (!check(w, 9))
            return false;
        w.SetIds({0, 7});
        QVector<SecurityEntry> entries = SecurityEntries(m_securityTable);
        // The data of an index entry repeats the 20-byte $SDS header, so a lookup by id or by hash
        // yields the place of the descriptor.
        auto data = [](const SecurityEntry& e) {
            QByteArray d(20, '\0');
            Put32(d, 0, e.hash);
            Put32(d, 4, e.id);
            Put64(d, 8, e.offset);
            Put32(d, 16, e.length);
            return d;
        };
        // $SII is ordered by id. The table was written with rising ids, so its own order will do.
        QByteArray sii;
        for (const SecurityEntry& e : entries) {
            QByteArray key(4, '\0');
            Put32(key, 0, e.id);
            sii += ViewEntry(key, data(e));
        }
        // $SDH is ordered by hash, and by id where hashes are equal; a search in the index would
        // miss entries stored in another order.
        QVector<SecurityEntry> byHash = entries;
        std::stable_sort(byHash.begin(), byHash.end(), [](const SecurityEntry& a, const SecurityEntry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.id < b.id;
        });
        QByteArray sdh;
        for (const SecurityEntry& e : byHash) {
            QByteArray key(8, '\0');
            Put32(key, 0, e.hash);
            Put32(key, 4, e.id);
            sdh += ViewEntry(key, data(e), QByteArray("I\0I\0", 4));
        }
        // With 1 KiB records this one ends at 944 used bytes, so a sixth descriptor, needing 48 +
        // 40 more bytes in the two indexes, would not fit.
        if (!w.NonResident(kData, QStringLiteral("$SDS"), 8, m_sds)
            || !w.Resident(kIndexRoot, QStringLiteral("$SDH"), 6, indexRoot(0, 0x12, sdh + EndEntry(false), false))
            || !w.Resident(kIndexRoot, QStringLiteral("$SII"), 5, indexRoot(0, 0x10, sii + EndEntry(false), false)))
            return false;
        w.SetNextId(9);
    }
    // $Extend: its index lists $ObjId, $Quota and $Reparse
    {
        RecordWriter w = record(11);
        if (!check(w, 11))
            return false;
        w.SetIds({0, 3});
        QByteArray entries;
        // Sorted by name, as a directory index has to be, not by record number. Sequence 1 follows
        // from the rule for records above 15.
        for (int n : {25, 24, 26}) {
            const quint64 reference = quint64(n) | (quint64(1) << 48);
            entries += FileNameEntry(reference, fileNames[n]);
        }
        if (!w.Resident(kIndexRoot, QStringLiteral("$I30"), 4, indexRoot(kFileName, 1, entries + EndEntry(false), false)))
            return false;
        w.SetNextId(5);
    }
    // Records 12 to 15: reserved, in use
    for (int n = 12; n <= 15; ++n) {
        RecordWriter w = record(n);
        if (!check(w, n))
            return false;
        w.SetIds({0});
        if (!w.Resident(kSecurityDescriptor, QString(), 2, volumeDescriptor) || !w.Resident(kData, QString(), 1, QByteArray()))
            return false;
        w.SetNextId(3);
    }
    // $Quota
    {
        RecordWriter w = record(24);
        if (!check(w, 24))
            return false;
        w.SetIds({0, 1});
        QByteArray ownerId(4, '\0');
        // $O leads from a SID to its owner id and $Q from that id to the quota data, so 0x100 has
        // to be the same in both.
        Put32(ownerId, 0, 0x100);
        const QByteArray o = ViewEntry(Administrators(), ownerId);
        auto quota = [&](quint32 owner, const QByteArray& sid) {
            QByteArray key(4, '\0');
            Put32(key, 0, owner);
            QByteArray q(48, '\0');
            Put32(q, 0, 2);
            Put32(q, 4, 1);
            Put64(q, 16, ntfsTime);
            Put64(q, 24, ~quint64(0));
            Put64(q, 32, ~quint64(0));
            return ViewEntry(key, q + sid);
        };
        // Keys in rising order. The entry for id 1 belongs to no SID and holds the defaults.
        const QByteArray q = quota(1, QByteArray()) + quota(0x100, Administrators());
        if (!w.Resident(kIndexRoot, QStringLiteral("$O"), 3, indexRoot(0, 0x11, o + EndEntry(false), false))
            || !w.Resident(kIndexRoot, QStringLiteral("$Q"), 2, indexRoot(0, 0x10, q + EndEntry(false), false)))
            return false;
        w.SetNextId(4);
    }
    // $ObjId and $Reparse: empty indexes
    for (auto pair : {std::make_pair(25, "$O"), std::make_pair(26, "$R")}) {
        RecordWriter w = record(pair.first);
        if (!check(w, pair.first))
            return false;
        w.SetIds({0, 1});
        if (!w.Resident(kIndexRoot, QString::fromLatin1(pair.second), 2, indexRoot(0, 0x13, EndEntry(false), false)))
            return false;
        w.SetNextId(3);
    }

    // Every record, the free ones too: NTFS readers check the update
    // sequence of each record they read, and hand out free ones by reading them.
    for (quint32 n = 0; n < m_recordCount; ++n) {
        quint8* r = m_mftArea.data() + quint64(n) * m_recordSize;
        // Has to come after the last attribute, because the update sequence moves the final two
        // bytes of each 512-byte stride into the header. A later write to the record could destroy
        // those marks.
        if (!NTFS_ProtectRecord(r, m_recordSize, 48, usaCount))
            return false;
    }
    return true;
}

// Builds the leaf that the end entry in the root directory's record points to. Needs m_fileNames
// from BuildRecords and returns an empty array if a name is missing, which makes Prepare fail.
QByteArray CFormatNTFS::BuildRootIndexBlock() const
{
    QByteArray block(int(IndexBlockBytes), '\0');
    std::memcpy(block.data(), "INDX", 4);
    Put16(block, 4, 40);
    Put16(block, 6, quint16(IndexBlockBytes / 512 + 1));
    // Offsets in the index header count from its own start at byte 24: the entries begin at 24 +
    // 64 = 88, behind the update sequence array, and 4096 - 24 = 4072 bytes are allocated.
    Put32(block, 24, 64);
    Put32(block, 32, IndexBlockBytes - 24);
    Put16(block, 40, 12);
    int at = 88;
    // Sorted by name, with the root's own dot last, since '.' follows '$'. A new file in the root
    // has to be put in its sorted place.
    for (int n : {4, 8, 6, 7, 11, 2, 0, 1, 9, 10, 3, 5}) {
        if (n >= m_fileNames.size() || m_fileNames.at(n).isEmpty())
            return QByteArray();
        const QByteArray& fn = m_fileNames.at(n);
        if (qFromLittleEndian<quint64>(fn.constData()) != (5 | (quint64(5) << 48)))
            continue;
        const quint64 sequence = n >= 1 && n <= 15 ? quint64(n) : 1;
        const QByteArray entry = FileNameEntry(quint64(n) | (sequence << 48), fn);
        // Not checked against the block size: the twelve entries take 1176 bytes, so at reaches
        // 1264 here and 1280 with the end entry, well inside 4096.
        std::memcpy(block.data() + at, entry.constData(), size_t(entry.size()));
        at += entry.size();
    }
    const QByteArray end = EndEntry(false);
    std::memcpy(block.data() + at, end.constData(), size_t(end.size()));
    at += end.size();
    Put32(block, 28, quint32(at - 24));
    if (!NTFS_ProtectRecord(block.data(), size_t(block.size()), 40, quint16(IndexBlockBytes / 512 + 1)))
        return QByteArray();
    return block;
}
