/*
 * Adds the rows that explain the value of one MFT attribute, chosen by the attribute's type code.
 * addAttributeBody() is the entry point; it passes the value's group node, start and, where
 * needed, length to one helper. The helpers lay constant tables over the value: table offsets
 * count from the value, and the start is added as the rows are made. Where rows depend on content,
 * as in attribute lists and file names, the helper also reads the record bytes.
 */
#include "MftAttributeBodies.h"

#include "Node.h"
#include "RowTable.h"
#include "TemplateTypes.h"

#include "ByteFields.h"

#include <QCoreApplication>

namespace HexEditor {
namespace Templates {

namespace {

// Offsets are from the value's start; BitFlag rows give their bit as size.

constexpr FieldRow kFileAttributeFlags[] = {
    {"Read-Only", -1, 0, 0, BitFlag},
    {"Hidden", -1, 0, 1, BitFlag},
    {"System", -1, 0, 2, BitFlag},
    {"Archive", -1, 0, 5, BitFlag},
    {"Device", -1, 0, 6, BitFlag},
    {"Normal", -1, 0, 7, BitFlag},
    {"Temporary", -1, 0, 8, BitFlag},
    {"Sparse File", -1, 0, 9, BitFlag},
    {"Reparse Point", -1, 0, 10, BitFlag},
    {"Compressed", -1, 0, 11, BitFlag},
    {"Offline", -1, 0, 12, BitFlag},
    {"Not Content Indexed", -1, 0, 13, BitFlag},
    {"Encrypted", -1, 0, 14, BitFlag},
};

// Kept apart from the common flags because just the file name attribute shows these two, in the
// high bits of the same 4-byte word.
constexpr FieldRow kDirectoryFlags[] = {
    {"Directory", -1, 0, 28, BitFlag},
    {"Index View", -1, 0, 29, BitFlag},
};

// "File Permissions" must stay the last row: addStandardInformation() takes the last node as the
// parent of the flag bits. That is why the fields after it have a table of their own.
constexpr FieldRow kStandardInformation[] = {
    {"File created (UTC)", -1, 0, 8, FileTime},
    {"File modified (UTC)", -1, 8, 8, FileTime},
    {"Record changed (UTC)", -1, 16, 8, FileTime},
    {"Last access time (UTC)", -1, 24, 8, FileTime},
    {"File Permissions", -1, 32, 4, HexBytes},
};

constexpr FieldRow kStandardInformationTail[] = {
    {"Maximum number of versions", -1, 36, 4, UInt32},
    {"Version number", -1, 40, 4, UInt32},
    {"Class Id", -1, 44, 4, UInt32},
};

// Present from NTFS 3.0 on, when the value is 72 bytes long.
constexpr FieldRow kStandardInformationLong[] = {
    {"Owner Id", -1, 48, 4, UInt32},
    {"Security Id", -1, 52, 4, UInt32},
    {"Quota Charged", -1, 56, 8, UInt64},
    {"Update Sequence Number", -1, 64, 8, UInt64},
};
// The end of the last long row, 64 + 8. A change to that table has to be matched here.
constexpr quint32 kStandardInformationLongSize = 72;

// Row 0 of kListEntry: the parent of the entry's fields and the node that later gets the entry's
// name and size.
enum ListEntryRow { ListEntry };

// One attribute-list entry, offsets from the entry's start.
constexpr FieldRow kListEntry[] = {
    {"Record", -1, 0, 0, Group}, // as long as the entry
    {"Type", ListEntry, 0, 4, Hex32},
    {"Record length", ListEntry, 4, 2, UInt16},
    {"Name length", ListEntry, 6, 1, UInt8},
    {"Name offset", ListEntry, 7, 1, UInt8},
    {"Starting VCN", ListEntry, 8, 8, UInt64},
    {"Base file record number", ListEntry, 16, 6, UInt48},
    {"Base sequence number", ListEntry, 22, 2, UInt16},
    {"Attribute Id", ListEntry, 24, 2, UInt16},
};

// "File attributes" has to remain last, as its node receives both sets of flag bits.
constexpr FieldRow kFileName[] = {
    {"Parent directory file record number", -1, 0, 6, UInt48},
    {"Parent directory sequence number", -1, 6, 2, UInt16},
    {"File created (UTC)", -1, 8, 8, FileTime},
    {"File modified (UTC)", -1, 16, 8, FileTime},
    {"Record changed (UTC)", -1, 24, 8, FileTime},
    {"Last access time (UTC)", -1, 32, 8, FileTime},
    {"Allocated size", -1, 40, 8, UInt64},
    {"Real size", -1, 48, 8, UInt64},
    {"File attributes", -1, 56, 4, HexBytes},
};

constexpr FieldRow kFileNameTail[] = {
    {"(used by EAs and reparse)", -1, 60, 4, UInt32},
    {"File name length", -1, 64, 1, UInt8},
    {"File name namespace", -1, 65, 1, UInt8},
};
// The same offset as the "File name length" row above; the helper reads the byte itself to size
// the name.
constexpr int kFileNameLengthAt = 64;
// The name follows the 1-byte namespace at 65.
constexpr int kFileNameAt = 66;

constexpr FieldRow kObjectIds[] = {
    {"GUID Object Id", -1, 0, 16, HexBytes},
    {"GUID Birth Volume Id", -1, 16, 16, HexBytes},
    {"GUID Birth Object Id", -1, 32, 16, HexBytes},
    {"GUID Domain Id", -1, 48, 16, HexBytes},
};

enum SecurityRow { SecurityHeader };

// "Control flags" stays last so that its bits can be hung under it. The header's size of 0 is
// replaced with the value's length. Byte 1 has no row.
constexpr FieldRow kSecurityHeader[] = {
    {"Header", -1, 0, 0, Group}, // the whole value
    {"Revision", SecurityHeader, 0, 1, UInt8},
    {"Control flags", SecurityHeader, 2, 2, HexBytes},
};

constexpr FieldRow kSecurityControlFlags[] = {
    {"Owner defaulted", -1, 0, 0, BitFlag},
    {"Group defaulted", -1, 0, 1, BitFlag},
    {"DACL present", -1, 0, 2, BitFlag},
    {"DACL defaulted", -1, 0, 3, BitFlag},
    {"SACL present", -1, 0, 4, BitFlag},
    {"SACL defaulted", -1, 0, 5, BitFlag},
    {"DACL auto inherit req", -1, 0, 8, BitFlag},
    {"SACL auto inherit req", -1, 0, 9, BitFlag},
    {"DACL auto inherited", -1, 0, 10, BitFlag},
    {"SACL auto inherited", -1, 0, 11, BitFlag},
    {"DACL protected", -1, 0, 12, BitFlag},
    {"SACL protected", -1, 0, 13, BitFlag},
    {"RM control valid", -1, 0, 14, BitFlag},
    {"Self relative", -1, 0, 15, BitFlag},
};

// These show the stored offsets as numbers; the SIDs and lists they lead to get no rows here.
constexpr FieldRow kSecurityOffsets[] = {
    {"Offset to user SID", -1, 4, 4, Hex32},
    {"Offset to group SID", -1, 8, 4, Hex32},
    {"Offset to SACL", -1, 12, 4, Hex32},
    {"Offset to DACL", -1, 16, 4, Hex32},
};

// Fields start at 8; the bytes before them have no row. "Flags" is last for the same reason as in
// the tables above.
constexpr FieldRow kVolumeInformation[] = {
    {"Major version number", -1, 8, 1, UInt8},
    {"Minor version number", -1, 9, 1, UInt8},
    {"Flags", -1, 10, 2, HexBytes},
};

constexpr FieldRow kVolumeFlags[] = {
    {"Dirty", -1, 0, 0, BitFlag},
    {"Resize LogFile", -1, 0, 1, BitFlag},
    {"Upgrade on mount", -1, 0, 2, BitFlag},
    {"Mounted on NT4", -1, 0, 3, BitFlag},
    {"Delete USN underway", -1, 0, 4, BitFlag},
    {"Repair object Ids", -1, 0, 5, BitFlag},
    {"Modified by chkdsk", -1, 0, 15, BitFlag},
};

// Indexes of the two group rows in kIndexRoot, used as parents by the rows below them.
enum IndexRootRow { IndexRoot, IndexHeader = 5 };

// Two 16-byte groups, 32 bytes in all. The offset to the first index entry counts from the index
// header, not from the value: a stored 0x10 means 16 + 16 = 32 bytes into the value.
constexpr FieldRow kIndexRoot[] = {
    {"Index Root", -1, 0, 16, Group},
    {"Attribute type", IndexRoot, 0, 4, Hex32},
    {"Collation rule", IndexRoot, 4, 4, UInt32},
    {"Size of index allocation entry", IndexRoot, 8, 4, UInt32},
    {"Clusters per index record", IndexRoot, 12, 1, UInt8},
    {"Index Header", -1, 16, 16, Group},
    {"Offset to first index entry", IndexHeader, 16, 4, Hex32},
    {"Total size of the index entries", IndexHeader, 20, 4, UInt32},
    {"Allocated size of the index entries", IndexHeader, 24, 4, UInt32},
    {"Flags", IndexHeader, 28, 1, HexBytes},
};

template <int N>
void addFlags(Node* container, const FieldRow (&flags)[N])
{
    // Flag rows have offset 0, so the container's own offset is the base. For standard information
    // at 80 the flag word is at 80 + 32 = 112, and all its bits point there.
    addRows(container, flags, container->offset);
}

void addStandardInformation(Node* group, int value, quint32 length)
{
    const QVector<Node*> nodes = addRows(group, kStandardInformation, value);
    addFlags(nodes.last(), kFileAttributeFlags);
    addRows(group, kStandardInformationTail, value);
    // A 48-byte value ends with "Class Id"; one of 72 bytes also gets the four rows from "Owner
    // Id" on.
    if (length >= kStandardInformationLongSize)
        addRows(group, kStandardInformationLong, value);
}

void addAttributeList(Node* group, const QByteArray& record, int value, quint32 length)
{
    // The loop below runs its body before testing, so an empty list must leave here. Seen as
    // signed, a length of 0x80000000 or more is negative and leaves too.
    if (qint32(length) <= 0)
        return;
    quint32 walked = 0;
    do {
        const int entry = value + int(walked);
        const quint32 type = quint32(ByteFields::le(record, quint64(entry), 4));
        const quint32 entryLength = quint32(ByteFields::le(record, quint64(entry) + 4, 2));
        const quint32 nameLength = quint32(ByteFields::le(record, quint64(entry) + 6, 1));
        const quint32 nameOffset = quint32(ByteFields::le(record, quint64(entry) + 7, 1));
        const QVector<Node*> nodes = addRows(group, kListEntry, entry);
        Node* node = nodes[ListEntry];
        // A free function has no tr() of its own, so the translation context is spelled out. The
        // number is hexadecimal with a minimum width of 2: 0x80 reads "Record $80", 0x100 reads
        // "Record $100".
        node->name = QCoreApplication::translate("HexEditor::Templates::MftRecordModel", "Record $%1")
                         .arg(type, 2, 16, QLatin1Char(' '));
        node->size = int(entryLength);
        // The length counts UTF-16 units, hence the doubling: 4 characters at offset 26 need 26 +
        // 8 = 34 bytes.
        if (nameLength != 0 && nameOffset + 2 * nameLength <= length)
            node->add(rowName("Attribute name"), entry + int(nameOffset), int(2 * nameLength), UnicodeText);
        // An entry of length 0 would hold the walk in place for ever.
        if (entryLength == 0)
            return;
        // Entries lie end to end, each giving its own length. In a list of 72 bytes with entries
        // of 32 and 40, the walk stands at 0, then 32, and stops at 72.
        walked += entryLength;
    } while (qint32(walked) < qint32(length));
}

void addFileName(Node* group, const QByteArray& record, int value, quint32 length)
{
    const QVector<Node*> nodes = addRows(group, kFileName, value);
    addFlags(nodes.last(), kFileAttributeFlags);
    // Both calls add to the same "File attributes" node, so bits 28 and 29 follow the common ones.
    addFlags(nodes.last(), kDirectoryFlags);
    addRows(group, kFileNameTail, value);
    const quint32 nameLength = quint32(ByteFields::le(record, quint64(value + kFileNameLengthAt), 1));
    // The name row appears when it fits the value: 5 characters need 66 + 10 = 76 bytes. A shorter
    // value still shows the length byte, without a name.
    if (nameLength != 0 && 2 * nameLength + kFileNameAt <= length)
        group->add(rowName("File name"), value + kFileNameAt, int(2 * nameLength), UnicodeText);
}

// A value of 16 bytes shows one GUID and 64 bytes show four. With 40 bytes there are two: the
// second ends at 32, the third would need 48.
void addObjectIds(Node* group, int value, quint32 length)
{
    // The first always; each later one when the value reaches its end.
    for (const FieldRow& row : kObjectIds)
        if (row.offset == 0 || length >= quint32(row.offset + row.size))
            addRows(group, &row, 1, value);
}

void addSecurityDescriptor(Node* group, int value, quint32 length)
{
    const QVector<Node*> nodes = addRows(group, kSecurityHeader, value);
    nodes[SecurityHeader]->size = int(length);
    addFlags(nodes.last(), kSecurityControlFlags);
    // Added to the header node instead of the group, so the offsets sit beside the revision and
    // control flags, after them in order.
    addRows(nodes[SecurityHeader], kSecurityOffsets, value);
}

void addVolumeInformation(Node* group, int value)
{
    const QVector<Node*> nodes = addRows(group, kVolumeInformation, value);
    addFlags(nodes.last(), kVolumeFlags);
}

void addBytes(Node* group, const char* name, int type, int value, quint32 length)
{
    // An empty value leaves the group without a child row.
    if (length != 0)
        group->add(rowName(name), value, int(length), type);
}

} // namespace

// valueStart is the value's offset within record, and the new rows become children of valueGroup.
// The record itself goes to the two helpers that must read fields to decide on their rows.
void addAttributeBody(Node* valueGroup, quint32 type, const QByteArray& record, int valueStart,
                      quint32 valueLength)
{
    switch (type) {
    case 0x10:
        addStandardInformation(valueGroup, valueStart, valueLength);
        break;
    case 0x20:
        addAttributeList(valueGroup, record, valueStart, valueLength);
        break;
    case 0x30:
        addFileName(valueGroup, record, valueStart, valueLength);
        break;
    case 0x40:
        addObjectIds(valueGroup, valueStart, valueLength);
        break;
    case 0x50:
        addSecurityDescriptor(valueGroup, valueStart, valueLength);
        break;
    case 0x60:
        // The whole value is the text, with no length field before it, so the attribute's length
        // sizes the row.
        addBytes(valueGroup, "Name", UnicodeText, valueStart, valueLength);
        break;
    case 0x70:
        addVolumeInformation(valueGroup, valueStart);
        break;
    case 0x90:
        addRows(valueGroup, kIndexRoot, valueStart);
        break;
    default:
        // Types without a case of their own, 0x80 among them, show their value as one row of plain
        // bytes.
        addBytes(valueGroup, "Data", HexBytes, valueStart, valueLength);
        break;
    }
}

} // namespace Templates
} // namespace HexEditor
