// The bodies of resident MFT attributes, each laid out in a record written
// here: which rows a value of a given length shows, the flag words, and the
// attribute-list walk.

#include "MftRecordBuilder.h"
#include "TemplateTestSupport.h"

#include "../MemoryTarget.h"
#include "Storage.h"
#include "templates/MftRecordModel.h"

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;
using MftRecords::record;
using MftRecords::resident;

namespace {

// The value starts at record offset 80: the attribute at 56, its header 24 bytes.
constexpr int kValue = 80;

// One resident attribute in an otherwise plain record, with the model already placed on it. The
// constructor looks up the attribute's group and its value node once; the indexes stay usable
// because the model is not moved again afterwards.
struct Body {
    explicit Body(quint32 type, const QByteArray& value) : target(16), storage(&target), model(&storage)
    {
        // Overwrites the first 1024 bytes of the target, one record of the default size.
        target.data.replace(0, 1024, record({resident(type, value)}));
        model.setOffset(0, true);
        // The last top-level row is the end marker, so the attribute's group is the one before it.
        group = model.index(model.rowCount() - 2, 0);
        // The value node comes last in its group, behind the rows of the attribute header. It
        // exists for an empty value too, then without children.
        value_ = model.index(model.rowCount(group) - 1, 0, group);
    }
    QStringList names(const QModelIndex& parent) const { return rowNames(model, parent); }
    QStringList names() const { return names(value_); }
    // Gives an invalid index when there is no such row, which the tests use to check that a row is
    // absent.
    QModelIndex row(const QString& name) const { return rowNamed(model, name, value_); }

    // The order of these members matters: they are constructed from top to bottom, and the storage
    // takes the target's address and the model the storage's.
    MemoryTarget target;
    HexEditor::Storage storage;
    MftRecordModel model;
    QModelIndex group;
    QModelIndex value_;
};

// One entry of an attribute list: type at 0, entry length at 4, name length in characters at 6 and
// name offset at 7. The name is not written; the caller places it or leaves zeros.
QByteArray listEntry(quint32 type, int length, int nameLength = 0, int nameOffset = 0)
{
    QByteArray entry(length, '\0');
    PutLE(entry, 0, type, 4);
    PutLE(entry, 4, quint64(length), 2);
    entry[6] = char(nameLength);
    entry[7] = char(nameOffset);
    return entry;
}

// Names of the flags that are set, in row order. Each flag is a child row with the value "1" when
// its bit is on, so one comparison covers both the set bits and the clear ones.
QStringList flagValues(const Body& body, const QModelIndex& flags)
{
    QStringList values;
    for (int row = 0; row < body.model.rowCount(flags); ++row) {
        const QModelIndex flag = body.model.index(row, 0, flags);
        if (valueOf(flag) == QLatin1String("1"))
            values << flag.data().toString();
    }
    return values;
}

// In the order the rows appear. $STANDARD_INFORMATION shows exactly these, while $FILE_NAME
// appends "Directory" and "Index View".
const QStringList kFileFlags = {"Read-Only", "Hidden", "System", "Archive", "Device", "Normal", "Temporary",
                                "Sparse File", "Reparse Point", "Compressed", "Offline", "Not Content Indexed",
                                "Encrypted"};

} // namespace

class MftAttributeBodiesTest : public TemplateLocaleTest {};

// Tries the two lengths of this value: the eight rows of the short form fill 4 * 8 + 4 * 4 = 48
// bytes, and the four further ones need 72.
TEST_F(MftAttributeBodiesTest, StandardInformationGrowsWithItsLength)
{
    const QStringList shortForm = {"File created (UTC)", "File modified (UTC)", "Record changed (UTC)",
                                   "Last access time (UTC)", "File Permissions", "Maximum number of versions",
                                   "Version number", "Class Id"};
    QByteArray value(72, '\0');
    PutLE(value, 0, 132539328000000000ull, 8); // 2021-01-01 00:00:00 UTC
    // 0x26 = 0x02 + 0x04 + 0x20: Hidden, System and Archive.
    PutLE(value, 32, 0x26, 4);
    // Offset 52 lies behind the short form's 48 bytes, so this number can show up in the long form
    // alone, as 0x10A = 266.
    PutLE(value, 52, 0x10A, 4);
    Body small(0x10, value.left(48));
    EXPECT_EQ(small.names(), shortForm);
    EXPECT_EQ(small.names(small.row("File Permissions")), kFileFlags);
    EXPECT_EQ(flagValues(small, small.row("File Permissions")), QStringList({"Hidden", "System", "Archive"}));
    EXPECT_EQ(editValueOf(small.row("File created (UTC)")), "2021-01-01 00:00:00");

    Body large(0x10, value);
    EXPECT_EQ(large.names(), shortForm + QStringList({"Owner Id", "Security Id", "Quota Charged",
                                                      "Update Sequence Number"}));
    EXPECT_EQ(valueOf(large.row("Security Id")), "266");
    EXPECT_EQ(large.group.data().toString(), "Attribute $10");
    EXPECT_EQ(large.value_.data().toString(), "$STANDARD_INFORMATION");
}

// A name row needs the complete name inside the value. Five characters of two bytes from offset 66
// end at 76, exactly the length used here.
TEST_F(MftAttributeBodiesTest, FileNameShowsItsNameOnlyWhenTheValueHoldsIt)
{
    QByteArray value(76, '\0');
    // The parent reference is a 6-byte record number followed by a 2-byte sequence number. Both
    // are 5, so a row that read 8 bytes as one number would show far more than 5.
    PutLE(value, 0, 5, 6);
    PutLE(value, 6, 5, 2);
    // Bit 5 is Archive and bit 28 is Directory, one of the two flags added for this attribute.
    PutLE(value, 56, (1u << 5) | (1u << 28), 4);
    value[64] = 5;
    value[65] = 3;
    // The length is given because the text has zero bytes in it; without it the array would end
    // after the first letter.
    value.replace(66, 10, QByteArray("a\0.\0t\0x\0t\0", 10));
    Body whole(0x30, value);
    const QModelIndex name = whole.row("File name");
    ASSERT_TRUE(name.isValid());
    EXPECT_EQ(name.data(Model::OffsetRole).toInt(), kValue + 66);
    EXPECT_EQ(name.data(Model::SizeRole).toInt(), 10);
    EXPECT_EQ(valueOf(name), "a.txt");
    EXPECT_EQ(valueOf(whole.row("Parent directory file record number")), "5");
    EXPECT_EQ(whole.names(whole.row("File attributes")), kFileFlags + QStringList({"Directory", "Index View"}));
    EXPECT_EQ(flagValues(whole, whole.row("File attributes")), QStringList({"Archive", "Directory"}));

    // One byte short of the 76 the name needs. The row is dropped rather than shown cut, and the
    // namespace byte at 65 becomes the last row.
    Body cut(0x30, value.left(75));
    EXPECT_FALSE(cut.row("File name").isValid());
    EXPECT_EQ(cut.names().last(), "File name namespace");
}

// Each GUID takes 16 bytes and gets a row once it is complete: 40 bytes hold two and a half, which
// makes two rows.
TEST_F(MftAttributeBodiesTest, ObjectIdsFollowTheValueLength)
{
    struct Case {
        int length;
        int rows;
    };
    for (const Case& c : {Case{16, 1}, Case{40, 2}, Case{48, 3}, Case{64, 4}}) {
        Body body(0x40, QByteArray(c.length, '\x11'));
        EXPECT_EQ(body.names(), QStringList({"GUID Object Id", "GUID Birth Volume Id", "GUID Birth Object Id",
                                             "GUID Domain Id"})
                                    .mid(0, c.rows))
            << c.length;
    }
}

TEST_F(MftAttributeBodiesTest, AttributeListEntries)
{
    // Two entries of 32 and 40 bytes; the second names its attribute.
    QByteArray two = listEntry(0x10, 32) + listEntry(0xA0, 40, 4, 26);
    // The literal is split so that "\0" is not followed by a digit; "\03" would be read as one
    // octal escape. The name needs 26 + 8 = 34 bytes and the entry has 40.
    two.replace(32 + 26, 8, QByteArray("$\0I\0" "3\0" "0\0", 8));
    Body list(0x20, two);
    // These names use lower-case hex digits, unlike the attribute groups ("Attribute $A0").
    EXPECT_EQ(list.names(), QStringList({"Record $10", "Record $a0"}));
    const QModelIndex second = list.row("Record $a0");
    // Offsets count from the start of the record: the value at 80 plus the first entry's 32 bytes
    // gives 112.
    EXPECT_EQ(second.data(Model::OffsetRole).toInt(), kValue + 32);
    EXPECT_EQ(second.data(Model::SizeRole).toInt(), 40);
    EXPECT_EQ(valueOf(rowNamed(list.model, "Attribute name", second)), "$I30");
    EXPECT_EQ(rowNamed(list.model, "Attribute name", second).data(Model::OffsetRole).toInt(), kValue + 32 + 26);

    // The name test measures against the whole value, not the entry.
    Body shortValue(0x20, listEntry(0x80, 32, 4, 26));
    EXPECT_EQ(list.names(list.row("Record $10")).size(), 8);
    EXPECT_EQ(shortValue.names(shortValue.row("Record $80")).size(), 8) << "26 + 8 > 32: no name";
    // The entry still claims 32 bytes, but the value now has 72, so the name's end at 34 lies
    // inside it and the ninth row appears.
    QByteArray longValue = listEntry(0x80, 32, 4, 26) + QByteArray(40, '\0');
    Body wide(0x20, longValue);
    EXPECT_EQ(wide.names(wide.row("Record $80")).size(), 9);

    // An entry of length 0 ends the walk instead of holding it in place.
    Body stuck(0x20, listEntry(0x10, 32) + listEntry(0x30, 0) + QByteArray(32, '\0'));
    // The entry with length 0 still gets its own row; the walk stops behind it, and the 32 zero
    // bytes that follow make no rows.
    EXPECT_EQ(stuck.names(), QStringList({"Record $10", "Record $30"}));
}

TEST_F(MftAttributeBodiesTest, FixedBodies)
{
    QByteArray security(80, '\0');
    security[0] = 1;
    // The control word at offset 2: bit 2 is "DACL present" and bit 15 "Self relative".
    PutLE(security, 2, 0x8004, 2);
    PutLE(security, 4, 0x30, 4);
    Body descriptor(0x50, security);
    const QModelIndex header = descriptor.row("Header");
    // The header node spans the complete value and not just the fields listed below it.
    EXPECT_EQ(header.data(Model::SizeRole).toInt(), 80);
    EXPECT_EQ(descriptor.names(header), QStringList({"Revision", "Control flags", "Offset to user SID",
                                                     "Offset to group SID", "Offset to SACL", "Offset to DACL"}));
    const QModelIndex control = rowNamed(descriptor.model, "Control flags", header);
    // The word has 16 bits but 14 rows, so a bit's number cannot be used as its row number.
    EXPECT_EQ(descriptor.model.rowCount(control), 14);
    EXPECT_EQ(flagValues(descriptor, control), QStringList({"DACL present", "Self relative"}));
    // Offsets inside the descriptor are shown in hex, unlike the counts and ids of the other
    // bodies.
    EXPECT_EQ(valueOf(rowNamed(descriptor.model, "Offset to user SID", header)), "0x30");

    QByteArray information(12, '\0');
    // The fields start at offset 8; the bytes before them have no row.
    information[8] = 3;
    information[9] = 1;
    // Bits 0 and 15, the lowest and highest of the word: "Dirty" and "Modified by chkdsk".
    PutLE(information, 10, 0x8001, 2);
    Body volume(0x70, information);
    EXPECT_EQ(volume.names(), QStringList({"Major version number", "Minor version number", "Flags"}));
    EXPECT_EQ(volume.row("Major version number").data(Model::OffsetRole).toInt(), kValue + 8);
    EXPECT_EQ(flagValues(volume, volume.row("Flags")), QStringList({"Dirty", "Modified by chkdsk"}));

    Body index(0x90, QByteArray(48, '\0'));
    EXPECT_EQ(index.names(), QStringList({"Index Root", "Index Header"}));
    EXPECT_EQ(index.model.rowCount(index.row("Index Root")), 4);
    EXPECT_EQ(index.model.rowCount(index.row("Index Header")), 4);
    // The root's own fields take the first 16 bytes, and the index header follows at once.
    EXPECT_EQ(index.row("Index Header").data(Model::OffsetRole).toInt(), kValue + 16);

    Body name(0x60, QByteArray("N\0a\0m\0e\0", 8));
    EXPECT_EQ(valueOf(name.row("Name")), "Name");
    // An empty name leaves the value node without children instead of a row with empty text.
    EXPECT_TRUE(Body(0x60, QByteArray()).names().isEmpty());
}

TEST_F(MftAttributeBodiesTest, OtherTypesShowTheirBytes)
{
    // An empty value still has its named node, but no "Data" row below it.
    Body empty(0x80, QByteArray());
    EXPECT_EQ(empty.value_.data().toString(), "$DATA");
    EXPECT_TRUE(empty.names().isEmpty());
    Body data(0x80, QByteArray("0123456789", 10));
    EXPECT_EQ(data.names(), QStringList({"Data"}));
    EXPECT_EQ(data.row("Data").data(Model::SizeRole).toInt(), 10);
    Body unknown(0xC0, QByteArray(3, '\xAB'));
    // The builder pads the attribute to a multiple of 8, 24 + 3 = 27 to 32 bytes; the row stops at
    // the value's own length and leaves the padding out.
    EXPECT_EQ(valueOf(unknown.row("Data")), "AB AB AB");
}
