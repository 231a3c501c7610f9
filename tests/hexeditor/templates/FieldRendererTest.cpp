/*
 * Checks how raw record bytes turn into the text of a cell and into the value an editor starts
 * with. Tables of small fields are placed between guard bytes and read through FieldRenderer:
 * display() in both byte orders, edit() in the order given by the row. An invalid QVariant means
 * that a type has no value of its own, which the tables keep apart from a valid but empty text.
 * The last test moves fields across the end of a record, where display() must give the unreadable
 * text and edit() nothing.
 */
#include "templates/FieldRenderer.h"
#include "templates/TemplateTypes.h"

#include "TemplateTestSupport.h"

using namespace HexEditor::Templates;

namespace {

struct RenderCase {
    int type;
    QByteArray bytes; // the field, placed at offset 2 between guard bytes
    int size;         // the node's size (a BitFlag's bit number)
    // Used by the BitFlag rows, where it is the length of the container in bytes; the other rows
    // pass 0.
    int parentSize;
    QString little;
    QString big;
};

// Stands for an invalid QVariant, so that a row can tell "no value" from a text that is merely
// empty, such as a DOS date of zero.
const QString kNone = QStringLiteral("<none>");

// Guard bytes around the field make any read outside it visible.
QByteArray recordWith(const QByteArray& field)
{
    // The field starts at offset 2, which the tests pass to the renderer. A read that slips by one
    // byte picks up 5A and changes the result.
    return QByteArray("\x5A\x5A", 2) + field + QByteArray("\x5A\x5A", 2);
}

QString shown(const QVariant& value)
{
    return value.isValid() ? value.toString() : kNone;
}

QByteArray raw(const char* bytes, int size)
{
    // The size is explicit because many fields contain zero bytes, where a plain C string would
    // end. In the table "AB\x01" stands apart from "C" since C is a hex digit and would be drawn
    // into the escape.
    return QByteArray(bytes, size);
}

} // namespace

class FieldRendererTest : public TemplateLocaleTest {};

TEST_F(FieldRendererTest, EveryFieldTypeInBothByteOrders)
{
    // The two last columns differ where a type follows the byte order: 34 12 is 0x1234 = 4,660 or
    // 0x3412 = 13,330. DosDate, DosDateTime, FileTimeTicks and LongNamePart read the same in both.
    // Bit 9 of 00 02 is set in 0x0200 and clear in 0x0002; bit 32 of a four-byte container answers
    // as bit 0, and an eight-byte container gives 0. Hex types show at least two digits but no
    // further leading zeros: 0x05, 0x500.
    const RenderCase cases[] = {
        {Group, QByteArray(4, 0), 4, 0, kNone, kNone},
        {UInt8, raw("\xFF", 1), 1, 0, "255", "255"},
        {UInt16, raw("\x34\x12", 2), 2, 0, "4,660", "13,330"},
        {UInt32, raw("\x78\x56\x34\x12", 4), 4, 0, "305,419,896", "2,018,915,346"},
        {UInt48, raw("\x01\x02\x03\x04\x05\x06", 6), 6, 0, "6,618,611,909,121", "1,108,152,157,446"},
        {UInt64, QByteArray(8, '\xFF'), 8, 0, "18,446,744,073,709,551,615", "18,446,744,073,709,551,615"},
        {AnsiText, raw("AB\x01" "C\0xyz", 8), 8, 0, "AB.C", "AB.C"},
        // Windows-1252 whatever the locale: 0x80 is the euro sign.
        {AnsiTextSpaced, raw("\x80 \xE9  ", 5), 5, 0, QStringLiteral("\u20AC \u00E9  "), QStringLiteral("\u20AC \u00E9  ")},
        {DosName, raw("README  ", 8), 8, 0, "README  ", "README  "},
        {UnicodeText, raw("A\0\0\0B\0C\0", 8), 8, 0, QStringLiteral("A\0BC"), QStringLiteral("\u4100\0\u4200\u4300")},
        {UnicodeText, raw("A\0B\0\0\0\0\0", 8), 8, 0, "AB", QStringLiteral("\u4100\u4200")},
        {UnicodeText, raw("A", 1), 1, 0, "", ""},
        {ExFatName, raw("\0A\0B", 4), 4, 0, QStringLiteral("\u4100\u4200"), "AB"},
        {LongNamePart, raw("a\0b\0\0\0\xFF\xFF\xFF\xFF", 10), 10, 0, "ab", "ab"},
        {LongNamePart, QByteArray(10, '\xFF'), 10, 0, QStringLiteral("\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"),
         QStringLiteral("\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF")},
        // The text runs on past the field up to the zero byte.
        {Utf8Text, raw("d\xC3\xA9j\xC3\xA0\0", 7), 2, 0, QStringLiteral("d\u00E9j\u00E0"), QStringLiteral("d\u00E9j\u00E0")},
        {HexBytes, raw("\x7F", 1), 1, 0, "0x7F", "0x7F"},
        {HexBytes, raw("\x01\x02\x03", 3), 3, 0, "01 02 03", "01 02 03"},
        {DosDate, raw("\x21\x4A", 2), 2, 0, "1/1/17", "1/1/17"},
        {DosDate, QByteArray(2, 0), 2, 0, "", ""},
        {DosDateTime, raw("\x5C\x64\x21\x4A", 4), 4, 0, "1/1/17 12:34 PM", "1/1/17 12:34 PM"},
        {BitFlag, raw("\x00\x02", 2), 9, 2, "1", "0"},
        {BitFlag, raw("\x80", 1), 7, 1, "1", "1"},
        {BitFlag, raw("\x00\x00\x00\x01", 4), 32, 4, "0", "1"},
        {BitFlag, QByteArray(8, '\xFF'), 3, 8, "0", "0"},
        {Hex8, raw("\x05", 1), 1, 0, "0x05", "0x05"},
        {Hex16, raw("\x05\x00", 2), 2, 0, "0x05", "0x500"},
        {Hex16, raw("\x34\x12", 2), 2, 0, "0x1234", "0x3412"},
        {Hex32, raw("\xEF\xCD\xAB\x00", 4), 4, 0, "0xABCDEF", "0xEFCDAB00"},
        {Decoded, QByteArray(4, 0), 4, 0, kNone, kNone},
        {FileTime, raw("\x00\xD8\x35\x75\x2B\x64\xD2\x01", 8), 8, 0, "1/1/17 12:34 PM", "11/6/93 6:33 PM"},
        // 2^63 and above cannot be converted.
        {FileTime, raw("\x00\x00\x00\x00\x00\x00\x00\x80", 8), 8, 0, "", "1/1/01 12:00 AM"},
        // 1950-03-01 from 1904 and 1960-07-04 before 1970.
        {HfsTime, raw("\x56\xD4\xDB\x80", 4), 4, 0, "7/3/72 9:06 PM", "3/1/50 12:00 AM"},
        {UnixTime, raw("\xEE\x24\x96\xC0", 4), 4, 0, "4/15/36 7:40 AM", "7/4/60 12:00 PM"},
        // -1.5 s lies in the second 23:59:58 of 1969-12-31.
        {UnixTimeNs, raw("\x00\xD1\x97\xA6\xFF\xFF\xFF\xFF", 8), 8, 0, "12/31/69 11:59 PM", "11/14/71 7:30 PM"},
        {FileTimeTicks, QByteArray(8, 0), 8, 0, "", ""},
        {FileTimeTicks, raw("\x00\xD8\x35\x75\x2B\x64\xD2\x01", 8), 8, 0, "1/1/17 12:34 PM", "1/1/17 12:34 PM"},
        {Heading, QByteArray(), 0, 0, kNone, kNone},
        {DecodedBits, QByteArray(4, 1), 4, 0, kNone, kNone},
        // Nanoseconds from 1901-12-13 20:45:52: 2^31 s is 1970, the largest count lies in 2486.
        {XfsBigTime, raw("\x1D\xCD\x65\0\0\0\0\0", 8), 8, 0, "12/13/01 8:45 PM", "1/1/70 12:00 AM"},
        {XfsBigTime, QByteArray(8, '\xFF'), 8, 0, "7/2/86 8:20 PM", "7/2/86 8:20 PM"},
        {30, QByteArray(4, 1), 4, 0, kNone, kNone},
    };
    const QLocale locale;
    for (const RenderCase& c : cases) {
        const QByteArray record = recordWith(c.bytes);
        // A BitFlag needs both lengths: bit 9 goes in as the size and the container's 2 bytes as
        // the parent size.
        EXPECT_EQ(shown(FieldRenderer(record, false, locale).display(c.type, 2, c.size, c.parentSize)), c.little)
            << "type " << c.type << " little-endian";
        EXPECT_EQ(shown(FieldRenderer(record, true, locale).display(c.type, 2, c.size, c.parentSize)), c.big)
            << "type " << c.type << " big-endian";
    }
}

TEST_F(FieldRendererTest, EditorStartsFromNumbersAndFullDates)
{
    struct EditCase {
        int type;
        QByteArray bytes;
        int size;
        bool big;
        // An invalid QVariant marks a type without an editor value; an empty string marks a time
        // field whose bytes give no date, such as a FileTime of all FF.
        QVariant expected;
    };
    // The value is made for typing, not for reading: UInt16 and UInt64 give plain numbers, UInt48
    // a text, HexBytes its digits without blanks. Dates have four-digit years and seconds, and
    // fractions are dropped: the XfsBigTime row ending in 3B 9A C9 FF lies 999,999,999 ns after
    // 1970 began and still reads 00:00:00.
    const EditCase cases[] = {
        {UInt16, raw("\x34\x12", 2), 2, false, QVariant(4660u)},
        {UInt16, raw("\x34\x12", 2), 2, true, QVariant(13330u)},
        {UInt64, QByteArray(8, '\xFF'), 8, false, QVariant(Q_UINT64_C(18446744073709551615))},
        {HexBytes, raw("\x01\x02\x03", 3), 3, false, "010203"},
        {UInt48, raw("\x01\x00\x00\x00\x00\x00", 6), 6, false, "1"},
        {Hex16, raw("\x05\x00", 2), 2, false, "0x05"},
        {DosDate, raw("\x21\x4A", 2), 2, false, "2017-01-01"},
        {DosDate, QByteArray(2, 0), 2, false, ""},
        {DosDateTime, raw("\x5C\x64\x21\x4A", 4), 4, false, "2017-01-01 12:34:56"},
        {FileTime, raw("\x00\xD8\x35\x75\x2B\x64\xD2\x01", 8), 8, false, "2017-01-01 12:34:56"},
        {FileTime, QByteArray(8, 0), 8, false, "1601-01-01 00:00:00"},
        {FileTime, QByteArray(8, '\xFF'), 8, false, ""},
        // Seconds since 1904 in 64-bit arithmetic: 0 is 1904 itself, not a
        // date after 2038.
        {HfsTime, QByteArray(4, 0), 4, true, "1904-01-01 00:00:00"},
        {HfsTime, raw("\x7C\x25\xB0\x80", 4), 4, true, "1970-01-01 00:00:00"},
        {UnixTime, QByteArray(4, '\xFF'), 4, false, "1969-12-31 23:59:59"},
        {UnixTime, raw("\x7F\xFF\xFF\xFF", 4), 4, true, "2038-01-19 03:14:07"},
        {Group, QByteArray(4, 0), 4, false, QVariant()},
        {Decoded, QByteArray(4, 0), 4, false, QVariant()},
        {UnixTimeNs, QByteArray(8, 0), 8, false, QVariant()},
        {XfsBigTime, QByteArray(8, 0), 8, true, "1901-12-13 20:45:52"},
        {XfsBigTime, raw("\x1D\xCD\x65\x00\x3B\x9A\xC9\xFF", 8), 8, true, "1970-01-01 00:00:00"},
        {XfsBigTime, QByteArray(8, '\xFF'), 8, true, "2486-07-02 20:20:25"},
        {FileTimeTicks, QByteArray(8, 1), 8, false, QVariant()},
    };
    const QLocale locale;
    for (const EditCase& c : cases) {
        const QByteArray record = recordWith(c.bytes);
        EXPECT_EQ(FieldRenderer(record, c.big, locale).edit(c.type, 2, c.size), c.expected) << "type " << c.type;
    }
}

TEST_F(FieldRendererTest, FieldPartlyPastTheRecordIsUnreadable)
{
    // Whatever lies beyond the record belongs to another one and is never shown.
    const QByteArray record(512, 'A');
    const QLocale locale;
    const FieldRenderer renderer(record, false, locale);
    // Bytes 510 to 513 are wanted and the record ends at 511; a field that is only half inside
    // counts as unreadable as a whole.
    EXPECT_EQ(renderer.display(UInt32, 510, 4).toString(), FieldRenderer::unreadableText());
    EXPECT_EQ(renderer.display(AnsiText, 508, 8).toString(), FieldRenderer::unreadableText());
    // The container decides, not the bit: two bytes from 511 reach one past the end, although bit
    // 3 might lie in the byte that exists.
    EXPECT_EQ(renderer.display(BitFlag, 511, 3, 2).toString(), FieldRenderer::unreadableText());
    EXPECT_EQ(renderer.display(HexBytes, -1, 1).toString(), FieldRenderer::unreadableText());
    EXPECT_FALSE(renderer.edit(UInt32, 510, 4).isValid());
    // Ending exactly at 512 is still inside. Four bytes of 0x41 make 0x41414141 = 1,094,795,585.
    EXPECT_EQ(renderer.display(UInt32, 508, 4).toString(), "1,094,795,585");
    EXPECT_EQ(renderer.display(AnsiText, 504, 8).toString(), "AAAAAAAA");
}
