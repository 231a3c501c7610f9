/*
 * Lays a GUID partition table out as a tree of rows: one header group, then 128 entry groups.
 * Constant row tables give names, offsets and formats, and enums index the nodes that addRows
 * returns for them. The constructor sizes the record from the storage's sector size; rebuild then
 * reads it, adds links and names, and hands over the finished tree. Type GUIDs are looked up in a
 * list converted once to on-disk byte order, so raw entry bytes can be compared directly.
 */
#include "GptModel.h"

#include "RowTable.h"

#include "ByteFields.h"
#include "Storage.h"

#include "Kernel/KernelHelpers.h"

#include <QUuid>
#include <QVector>

#include <algorithm>

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kEntrySize = 128;
constexpr int kEntryCount = 128;
// Bytes of the header sector taken by named fields; the rest of the sector is one reserved row.
constexpr int kHeaderFields = 92;

// Values are row indexes into kHeaderRows, so a row inserted or moved there must be matched here,
// or links land on the wrong fields.
enum HeaderRow { HeaderGroup, CurrentLba = 6, BackupLba, FirstUsableLba, LastUsableLba, EntriesLba = 11,
                 HeaderReserved = 15 };

// The first and last rows carry size 0 because their length depends on the sector size; rebuild
// fills it in.
constexpr FieldRow kHeaderRows[] = {
    {"GPT Header", -1, 0, 0, Group}, // as long as a sector
    {"Signature (EFI PART)", HeaderGroup, 0, 8, HexBytes},
    {"Revision", HeaderGroup, 8, 4, HexBytes},
    {"Header size", HeaderGroup, 12, 4, UInt32},
    {"Header CRC", HeaderGroup, 16, 4, HexBytes},
    {"(reserved)", HeaderGroup, 20, 4, HexBytes},
    {"Current LBA", HeaderGroup, 24, 8, UInt64},
    {"Backup LBA", HeaderGroup, 32, 8, UInt64},
    {"First usable LBA", HeaderGroup, 40, 8, UInt64},
    {"Last usable LBA", HeaderGroup, 48, 8, UInt64},
    {"Disk GUID", HeaderGroup, 56, 16, HexBytes},
    {"Starting LBA of entries", HeaderGroup, 72, 8, UInt64},
    {"Number of entries", HeaderGroup, 80, 4, UInt32},
    {"Entry size", HeaderGroup, 84, 4, UInt32},
    {"CRC of partition array", HeaderGroup, 88, 4, HexBytes},
    {"(reserved)", HeaderGroup, kHeaderFields, 0, HexBytes}, // to the end of the sector
};

// Row indexes into kEntryRows, under the same rule as HeaderRow.
enum EntryRow { EntryGroup, TypeGuid, UniqueGuid, FirstLba, LastLba };

// One entry, offsets from the entry's start.
constexpr FieldRow kEntryRows[] = {
    {"Entry", -1, 0, kEntrySize, Group},
    {"Partition type GUID", EntryGroup, 0, 16, HexBytes},
    {"Unique partition GUID", EntryGroup, 16, 16, HexBytes},
    {"First LBA", EntryGroup, 32, 8, UInt64},
    {"Last LBA", EntryGroup, 40, 8, UInt64},
    {"Attribute flags", EntryGroup, 48, 8, HexBytes},
    {"Partition name", EntryGroup, 56, 72, UnicodeText},
};

struct TypeName {
    const char* guid;
    const char* name;
};

// GUIDs are written in their usual text order. Several may share a name, but a repeated GUID would
// only ever show its first name.
const TypeName kTypeNames[] = {
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System Partition"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS Boot Partition"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft Reserved Partition"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic Data Partition"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Logical Disk Manager metadata partition"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Logical Disk Manager data partition"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows Recovery Environment"},
    {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "IBM General Parallel File System (GPFS) partition"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX Data partition"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX Service Partition"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID partition"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux Swap partition"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux Logical Volume Manager partition"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux Reserved partition"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD Boot partition"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Data partition"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Swap partition"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Unix File System (UFS) partition"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum volume manager partition"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS partition"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "HFS+ partition"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "ZFS"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID partition"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID partition, off-line"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple Boot partition"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple Label"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple TV Recovery partition"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris Boot partition"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris Root partition"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris Swap partition"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris Backup partition"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris /var partition"},
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /var partition"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris Alternate sector"},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris Reserved partition"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris Reserved partition"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris Reserved partition"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris Reserved partition"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris Reserved partition"},
    {"49F48D32-B10E-11DC-B99B-0019D1879648", "NetBSD Swap partition"},
    {"49F48D5A-B10E-11DC-B99B-0019D1879648", "NetBSD FFS partition"},
    {"49F48D82-B10E-11DC-B99B-0019D1879648", "NetBSD LFS partition"},
    {"49F48DAA-B10E-11DC-B99B-0019D1879648", "NetBSD RAID partition"},
    {"2DB519C4-B10F-11DC-B99B-0019D1879648", "NetBSD concatenated partition"},
    {"2DB519EC-B10F-11DC-B99B-0019D1879648", "NetBSD encrypted partition"},
};

// The table's GUIDs in the byte order of an entry, made once.
const QVector<QByteArray>& onDiskTypeGuids()
{
    // Built on the first call and in table order, so index i here and in kTypeNames mean the same
    // type.
    static const QVector<QByteArray> guids = [] {
        QVector<QByteArray> list;
        for (const TypeName& row : kTypeNames)
            list.append(QUuid(QLatin1String(row.guid)).toRfc4122());
        // RFC 4122 order is big-endian in every group; an entry stores the
        // first three groups least significant byte first.
        for (QByteArray& bytes : list) {
            // C12A7328-F81F-11D2 becomes 28 73 2A C1, 1F F8, D2 11. The last eight bytes keep
            // their order.
            std::reverse(bytes.begin(), bytes.begin() + 4);
            std::reverse(bytes.begin() + 4, bytes.begin() + 6);
            std::reverse(bytes.begin() + 6, bytes.begin() + 8);
        }
        return list;
    }();
    return guids;
}

// The target is a byte offset, so callers multiply an LBA by the sector size first.
void makeLink(Node* node, int linkTemplate, quint64 target)
{
    node->isLink = true;
    node->linkTemplate = linkTemplate;
    node->linkOffset = target;
}

} // namespace

// Expects the 16 raw bytes as stored in an entry; a GUID in RFC 4122 order would not be
// recognised.
QString gptPartitionTypeName(const QByteArray& typeGuid)
{
    const QVector<QByteArray>& guids = onDiskTypeGuids();
    for (int i = 0; i < guids.size(); ++i)
        if (guids.at(i) == typeGuid)
            return QString::fromLatin1(kTypeNames[i].name);
    return QString();
}

int GptModel::recordSizeFor(quint32 sectorSize)
{
    // Leaving here also keeps the division below from dividing by zero.
    if (sectorSize < kEntrySize)
        return 0;
    // One sector is added for the header. With 512-byte sectors, 4 entries fit in each, so 128 / 4
    // + 1 = 33 sectors or 16896 bytes; with 4096-byte sectors it is 4 + 1 = 5 sectors or 20480
    // bytes.
    return int(sectorSize * (kEntryCount / (sectorSize / kEntrySize) + 1));
}

GptModel::GptModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(Gpt);
    // Without a storage there is no sector size, so the record stays empty.
    setRecordSize(storage ? recordSizeFor(storage->sectorSize()) : 0);
}

void GptModel::rebuild()
{
    if (!readRecords())
        return;
    const QByteArray& record = primaryRecord();
    const quint64 sectorSize = storage()->sectorSize();
    // Reads eight little-endian bytes at an offset counted from the start of the header sector.
    auto value = [&](int offset) { return ByteFields::le(record, quint64(offset), 8); };
    Node* root = new Node;

    const QVector<Node*> header = addRows(root, kHeaderRows);
    header[HeaderGroup]->size = int(sectorSize);
    // For a 512-byte sector this leaves 420 bytes.
    header[HeaderReserved]->size = int(sectorSize) - kHeaderFields;
    // This link opens its target with the GPT template again; the others carry no template.
    makeLink(header[CurrentLba], Gpt, sectorSize * value(header[CurrentLba]->offset));
    for (int row : {BackupLba, FirstUsableLba, LastUsableLba, EntriesLba})
        makeLink(header[row], None, sectorSize * value(header[row]->offset));

    // Entries are taken from directly behind the header sector at a fixed 128-byte stride. The
    // header's start, count and entry size are displayed but do not steer this loop. Counting from
    // 1 lets k serve both as the number in the name and as the row to expand, the header group
    // being row 0.
    for (int k = 1; k <= kEntryCount; ++k) {
        // With 512-byte sectors, entry 3 starts at 512 + 2 * 128 = 768.
        const int entry = int(sectorSize) + kEntrySize * (k - 1);
        const QVector<Node*> nodes = addRows(root, kEntryRows, entry);
        const QByteArray type = record.mid(entry, 16);
        const QString typeName = gptPartitionTypeName(type);
        // An unknown type keeps its plain hex row.
        if (!typeName.isEmpty()) {
            nodes[TypeGuid]->type = Decoded;
            nodes[TypeGuid]->description = typeName;
        }
        // Offsets 32 and 40 repeat those of the LBA rows in kEntryRows and must change with them.
        const quint64 first = value(entry + 32);
        const quint64 last = value(entry + 40);
        makeLink(nodes[FirstLba], None, sectorSize * first);
        makeLink(nodes[LastLba], None, sectorSize * last);
        QString name = tr("Entry %1").arg(k);
        // An all-zero type or two zero LBAs mark an unused slot, which is not expanded. An empty
        // type, from a record that ends before this entry, passes the first test as well.
        if (type.count('\0') == type.size() || (first == 0 && last == 0)) {
            name += tr(" (unused)");
        } else if (last < first) {
            // Must be tested before the size is worked out, since the unsigned subtraction would
            // wrap to a huge number.
            name += tr(" (invalid range)");
            addExpandedRow(k);
        } else {
            // The last LBA belongs to the partition, hence the + 1: 2048 to 4095 is 2048 sectors,
            // 1048576 bytes at 512 each.
            name += QStringLiteral(" (%1)").arg(FormatSize(sectorSize * (last - first + 1)));
            addExpandedRow(k);
        }
        nodes[EntryGroup]->name = name;
    }
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
