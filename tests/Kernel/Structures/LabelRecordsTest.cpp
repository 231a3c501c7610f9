// Where a label goes inside a family's records: the FAT root folder's label
// record, the exFAT label record and the $VOLUME_NAME of an NTFS $Volume
// record, on small records built here. The writers' runs on real volumes are
// checked with the families' tools in VolumeLabelTest.

#include "Structures/ByteReader.h"
#include "Structures/ExfatDirectory.h"
#include "Structures/FatDirectory.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVector>

namespace {

// ---------------------------------------------------------------- FAT

enum class Fat { End, Deleted, File, Label, DeletedLabel, LongName, Folder };

// Builds a folder's 32-byte records in the order given. The tests use it both for the input and
// for the expected result, so bytes not set here are expected to be zero after a label is written
// too.
QByteArray FatRecords(std::initializer_list<std::pair<Fat, const char*>> records)
{
    QByteArray bytes;
    for (const auto& r : records) {
        QByteArray record(32, '\0');
        // Names are padded with blanks to the 11 bytes of the name field but not cut. A longer one
        // would make its record longer than 32 bytes and shift those after it.
        const QByteArray name = QByteArray(r.second).leftJustified(11, ' ');
        switch (r.first) {
        // A record left all zero is the end mark, since readers stop at a first byte of 0.
        case Fat::End:
            break;
        case Fat::Deleted:
            record.replace(0, 11, name);
            // Set after the name, because the deletion mark takes the place of its first letter:
            // "GONE" becomes 0xE5 followed by "ONE".
            record[0] = char(0xE5);
            record[11] = 0x20;
            break;
        case Fat::File:
            record.replace(0, 11, name);
            record[11] = 0x20;
            record[26] = 5;   // first cluster
            record[28] = 1;   // size
            break;
        case Fat::Label:
            record.replace(0, 11, name);
            record[11] = 0x08;
            break;
        case Fat::DeletedLabel:
            record.replace(0, 11, name);
            record[0] = char(0xE5);
            record[11] = 0x08;
            break;
        case Fat::LongName:
            // 0x40 marks the last piece of a long name and 1 is its number, so this is a name of a
            // single piece.
            record[0] = 0x41;
            record[11] = 0x0F;   // the label bit is one of the long-name bits
            break;
        case Fat::Folder:
            record.replace(0, 11, name);
            record[11] = 0x10;
            record[26] = 6;
            break;
        }
        bytes += record;
    }
    return bytes;
}

TEST(FatLabelRecords, TheLabelGoesWhereReadersLookAndNowhereElse)
{
    // An empty label asks for removal. The changed list holds the indexes of the records that were
    // touched, in rising order, and full is set only when a label was wanted and no record could
    // take it.
    struct Case {
        const char* name;
        QByteArray records;
        QByteArray label;
        QVector<int> changed;
        bool full;
        QByteArray expected;   // the records afterwards
    };
    const QByteArray fresh = QByteArray("NEW LABEL  ");
    // A live label wins over a free record, and a deleted record wins over the end mark. In the
    // long-name case the end mark is the last record, so the label may use it up with no new mark
    // after it. Removal changes the first byte alone: "TWO" keeps its other letters and its
    // attribute.
    const Case cases[] = {
        {"a live label is renamed where it is", FatRecords({{Fat::File, "A"}, {Fat::Label, "OLD"}, {Fat::End, ""}}),
         fresh, {1}, false, FatRecords({{Fat::File, "A"}, {Fat::Label, "NEW LABEL"}, {Fat::End, ""}})},
        {"a deleted record is taken before the end mark",
         FatRecords({{Fat::Deleted, "GONE"}, {Fat::File, "A"}, {Fat::End, ""}}), fresh, {0}, false,
         FatRecords({{Fat::Label, "NEW LABEL"}, {Fat::File, "A"}, {Fat::End, ""}})},
        {"long-name pieces and folders are no labels",
         FatRecords({{Fat::LongName, ""}, {Fat::Folder, "DIR"}, {Fat::End, ""}}), fresh, {2}, false,
         FatRecords({{Fat::LongName, ""}, {Fat::Folder, "DIR"}, {Fat::Label, "NEW LABEL"}})},
        {"a second label is taken out", FatRecords({{Fat::Label, "ONE"}, {Fat::Label, "TWO"}, {Fat::End, ""}}), fresh,
         {0, 1}, false, FatRecords({{Fat::Label, "NEW LABEL"}, {Fat::DeletedLabel, "TWO"}, {Fat::End, ""}})},
        {"no label takes every label out", FatRecords({{Fat::Label, "ONE"}, {Fat::File, "A"}, {Fat::Label, "TWO"}}),
         QByteArray(), {0, 2}, false, FatRecords({{Fat::DeletedLabel, "ONE"}, {Fat::File, "A"}, {Fat::DeletedLabel, "TWO"}})},
        {"no label where there is none changes nothing", FatRecords({{Fat::File, "A"}, {Fat::End, ""}}), QByteArray(),
         {}, false, FatRecords({{Fat::File, "A"}, {Fat::End, ""}})},
        {"a full folder takes no label", FatRecords({{Fat::File, "A"}, {Fat::File, "B"}}), fresh, {}, true,
         FatRecords({{Fat::File, "A"}, {Fat::File, "B"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records are edited in place, so each run gets its own copy and the case's input
        // stays as it was.
        QByteArray records = c.records;
        bool full = false;
        const QVector<int> changed = FAT_SetLabelRecords(reinterpret_cast<quint8*>(records.data()),
                                                         unsigned(records.size() / 32), c.label, 0, 0, &full);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(full, c.full);
        // Hex text makes a mismatch readable, as the records are mostly zero bytes.
        EXPECT_EQ(records.toHex().toStdString(), c.expected.toHex().toStdString());
    }
}

// ---------------------------------------------------------------- exFAT

QByteArray ExfatRecord(quint8 type, const QString& label = QString())
{
    QByteArray record(32, '\0');
    record[0] = char(type);
    // A label record has its character count in byte 1 and UTF-16 from byte 2, which leaves room
    // for 15 units in 32 bytes. For other types the label is ignored and the rest stays zero.
    if (type == 0x83) {
        record[1] = char(label.size());
        for (int i = 0; i < label.size(); ++i) {
            // Low byte first: U+00F6 is stored as F6 00.
            record[2 + 2 * i] = char(label.at(i).unicode() & 0xFF);
            record[3 + 2 * i] = char(label.at(i).unicode() >> 8);
        }
    }
    return record;
}

TEST(ExfatLabelRecord, TheLabelRecordOrTheFirstOneNotInUse)
{
    const QByteArray bitmap = ExfatRecord(0x81), upcase = ExfatRecord(0x82), end = ExfatRecord(0x00);
    // Here changed is one index, or -1 when no record was touched.
    struct Case {
        const char* name;
        QByteArray records;
        QString label;
        int changed;
        bool full;
        QByteArray expected;
    };
    // Unlike on FAT, removing a label keeps its record in use, with a count of 0 and the old
    // characters wiped to zero. Type 0x05 is 0x85 with the in-use bit 0x80 cleared, so record 2 is
    // free to take. The literal is split before its last "e" because that letter would otherwise
    // be read as part of the hex escape.
    const Case cases[] = {
        {"the label record takes the new label", bitmap + upcase + ExfatRecord(0x83, "Old") + end,
         QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e"), 2, false,
         bitmap + upcase + ExfatRecord(0x83, QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e")) + end},
        {"no label leaves a label record of no characters", bitmap + ExfatRecord(0x83, "Old") + end, QString(), 1,
         false, bitmap + ExfatRecord(0x83) + end},
        {"a deleted record is taken", bitmap + upcase + ExfatRecord(0x05) + ExfatRecord(0x85), QStringLiteral("X"), 2,
         false, bitmap + upcase + ExfatRecord(0x83, "X") + ExfatRecord(0x85)},
        {"no label where there is none changes nothing", bitmap + upcase + end, QString(), -1, false,
         bitmap + upcase + end},
        {"a full folder takes no label", bitmap + upcase, QStringLiteral("X"), -1, true, bitmap + upcase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray records = c.records;
        bool full = false;
        // A result of -1 comes both from having nothing to do and from a full folder. Only the
        // flag checked next tells them apart.
        EXPECT_EQ(EXFAT_SetLabelRecord(reinterpret_cast<quint8*>(records.data()), unsigned(records.size() / 32),
                                       c.label, &full),
                  c.changed);
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(records.toHex().toStdString(), c.expected.toHex().toStdString());
    }
}

// ---------------------------------------------------------------- NTFS

QByteArray Resident(quint32 type, quint16 id, const QByteArray& value)
{
    // Attributes are padded to a multiple of 8 after a 24-byte header. "old" is 6 bytes of UTF-16,
    // so (24 + 6 + 7) & ~7 gives 32, and an empty value gives 24.
    const int length = (24 + value.size() + 7) & ~7;
    QByteArray a(length, '\0');
    ByteWriter w(&a);
    w.PutLE32(0, type);
    w.PutLE32(4, quint32(length));
    w.PutLE16(10, 24);
    w.PutLE16(14, id);
    // This is the true size of the value, 6 for "old", while the length at 4 includes the padding
    // and leads to the next attribute.
    w.PutLE32(16, quint32(value.size()));
    w.PutLE16(20, 24);
    a.replace(24, value.size(), value);
    return a;
}

// Gives the bare UTF-16 units, low byte first, with no count or terminator, since the attribute's
// value size already says where the name ends.
QByteArray Utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

// A fixed-up $Volume record of 1024 bytes holding the given attributes.
QByteArray VolumeRecord(const QByteArray& attributes, quint16 nextId = 6)
{
    QByteArray record(1024, '\0');
    ByteWriter w(&record);
    record.replace(0, 4, "FILE");
    w.PutLE16(4, 48);
    // Three 16-bit slots: the update number and one saved word for each 512-byte sector of the
    // record. They fill 48 to 53, and the attributes start at the next multiple of 8, which is 56.
    w.PutLE16(6, 3);
    w.PutLE16(16, 3);
    w.PutLE16(20, 56);
    w.PutLE16(22, 1);
    w.PutLE32(28, 1024);
    w.PutLE16(40, nextId);
    w.PutLE32(44, 3);
    w.PutLE16(48, 1);
    // The list ends with type 0xFFFFFFFF and four more bytes. The explicit 8 keeps the zero bytes,
    // which would otherwise end the literal early.
    const QByteArray body = attributes + QByteArray("\xFF\xFF\xFF\xFF\0\0\0\0", 8);
    // There is room for 1024 - 56 = 968 bytes, end mark included. A longer body would make the
    // record grow past 1024.
    record.replace(56, body.size(), body);
    // The used size runs to the end of the mark, so it has to follow each change in an attribute's
    // length. The comparison with an expected record checks that as well.
    w.PutLE32(24, quint32(56 + body.size()));
    return record;
}

QByteArray Information(quint16 flags)
{
    // Bytes 8 and 9 hold the volume version, 3.1, and the flags follow in 10 and 11, low byte
    // first.
    QByteArray value(12, '\0');
    value[8] = 3;
    value[9] = 1;
    value[10] = char(flags & 0xFF);
    value[11] = char(flags >> 8);
    return Resident(0x70, 5, value);
}

TEST(NtfsVolumeName, TheLabelReplacesTheValueAndTheAttributesAfterItMove)
{
    const QByteArray standard = Resident(0x10, 0, QByteArray(48, '\x11'));
    const QByteArray data = Resident(0x80, 3, QByteArray());
    // These attributes come after the name, so they have to move whenever its padded length
    // changes.
    const QByteArray tail = Information(0) + data;
    struct Case {
        const char* name;
        QByteArray record;
        QString label;
        bool ok;
        QByteArray expected;   // empty: the record is left as it was
        const char* why;
    };
    const QString longest(128, QLatin1Char('w'));
    // Attributes stand in rising order of type, so a new 0x60 goes between 0x10 and 0x70. It takes
    // id 6 and the record's next id becomes 7, while a replaced name keeps id 4. In the no-room
    // case 896 bytes are in use, and the name would grow from 32 to 24 + 256 = 280, giving 1144 of
    // 1024. An attribute of length 0 must be refused, as a walk over the list could never get past
    // it.
    const Case cases[] = {
        {"a longer label", VolumeRecord(standard + Resident(0x60, 4, Utf16("old")) + tail), QStringLiteral("A longer label"),
         true, VolumeRecord(standard + Resident(0x60, 4, Utf16("A longer label")) + tail), ""},
        {"no label leaves an empty value", VolumeRecord(standard + Resident(0x60, 4, Utf16("old")) + tail), QString(),
         true, VolumeRecord(standard + Resident(0x60, 4, QByteArray()) + tail), ""},
        {"a record without one gets it before $VOLUME_INFORMATION, with the next id",
         VolumeRecord(standard + tail, 6), QStringLiteral("New"), true,
         VolumeRecord(standard + Resident(0x60, 6, Utf16("New")) + tail, 7), ""},
        {"a label the record has no room for",
         VolumeRecord(standard + Resident(0x80, 7, QByteArray(640, 'x')) + Resident(0x60, 4, Utf16("old")) + tail),
         longest, false, QByteArray(), "no room"},
        {"an attribute of no length", VolumeRecord(standard + QByteArray(24, '\0')), QStringLiteral("x"), false,
         QByteArray(), "not sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray record = c.record;
        QString why;
        EXPECT_EQ(NTFS_SetVolumeName(&record, c.label, &why), c.ok) << why.toStdString();
        // A refused change must leave the record byte for byte as it was, so a failing case is
        // compared with its own input.
        EXPECT_EQ(record.toHex().toStdString(), (c.ok ? c.expected : c.record).toHex().toStdString());
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        if (!c.ok)
            continue;
        // What it leaves passes the strict record check once protected.
        ASSERT_TRUE(NTFS_ProtectRecord(record.data(), size_t(record.size()), 48, 3));
        quint16 bitmap = 0, flags = 0;
        EXPECT_TRUE(NTFS_ValidateMftRecord(record.data(), size_t(record.size()), true, &bitmap, &flags)) << flags;
    }
    EXPECT_EQ(NTFS_VolumeInformationFlags(VolumeRecord(standard + Information(0x0001) + data)), 0x0001);
    // A missing attribute gives -1, which no 16-bit flags value can equal, so it can't be mistaken
    // for flags of 0.
    EXPECT_EQ(NTFS_VolumeInformationFlags(VolumeRecord(standard + data)), -1);
}

} // namespace
