// The field editors of the template tree: the validators as tables of typed
// texts, the bytes each field type writes, and the delegate and tree on a
// small template of the tests' own (bit flags, big-endian, selection context).

#include "TemplateTestSupport.h"
#include "TestModel.h"

#include "../MemoryTarget.h"
#include "Storage.h"
#include "templates/FieldEditing.h"
#include "templates/FieldRenderer.h"
#include "templates/FieldValidators.h"
#include "templates/TemplateTreeCtrl.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSet>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

using namespace HexEditor;
using namespace HexEditor::Templates;

namespace {

// The row holds a factory, not a validator, so the loop can build a fresh one per row and free it
// again; no state passes from one typed text to the next.
struct ValidatorCase {
    const char* what;
    std::function<QValidator*()> make;
    QString input;
    QValidator::State state;
    // Since empty means unchanged, a row cannot express a validator that clears its input.
    QString rewritten; // empty: unchanged
};

QString stateName(QValidator::State state)
{
    return state == QValidator::Invalid ? QStringLiteral("Invalid")
           : state == QValidator::Intermediate ? QStringLiteral("Intermediate") : QStringLiteral("Acceptable");
}

// Upper-case pairs with one blank between them, as in "87 D6 12 00"; expected byte strings have to
// be spelled the same way, because the comparison is between texts.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// Expected numbers are grouped with commas, as in 1,234,567, so the tables hold only under a
// locale that groups that way.
class FieldEditorsTest : public TemplateLocaleTest {};

TEST_F(FieldEditorsTest, ValidatorsAnswerTheirTables)
{
    // Calling number(0xFF) gives a factory for the range 0 to 255. The inner lambda copies top
    // because it runs in the loop below, long after the outer call has returned.
    auto number = [](quint64 top) { return [top] { return new HexUInt64Validator(0, top); }; };
    // The argument is the longest name accepted: six letters pass here, the nine of ABCDEFGHI do
    // not.
    auto dos = [] { return new HexDosFileNameValidator(8); };
    auto longName = [] { return new HexLongFileNameValidator(5); };
    auto exfat = [] { return new HexExFatFileNameValidator(15); };
    auto dosTime = [] { return new HexDosTimeValidator(false); };
    // With true the validator takes a date alone, as in "2017-01-01"; with false it wants the time
    // as well.
    auto dosDate = [] { return new HexDosTimeValidator(true); };
    auto windows = [] { return new HexWindowsTimeValidator; };
    auto mac = [] { return new HexMacTimeValidator; };
    auto unix = [] { return new HexUnixTimeValidator; };
    auto xfsBig = [] { return new HexXfsBigTimeValidator; };
    // Intermediate marks text that further typing can still complete, Invalid text that a line
    // edit refuses at once. Hence a date before the first one storable is Intermediate, while one
    // past the last is Invalid. -1 stands for the 64-bit pattern of all ones, so it passes when
    // the top is 2^64-1 and fails with a 32-bit top; a lone minus is refused even there. DOS times
    // count in steps of two seconds, which rules out 59 but not 58. Decimal input is regrouped,
    // hexadecimal input stays as typed.
    const ValidatorCase cases[] = {
        {"hex byte as typed", number(0xFF), "0x1F", QValidator::Acceptable, ""},
        {"decimal regrouped", number(0xFFFFFFFF), "1234567", QValidator::Acceptable, "1,234,567"},
        {"grouped input", number(0xFFFFFFFF), "1,234,567", QValidator::Acceptable, "1,234,567"},
        {"upper-case X", number(0xFF), "0X1F", QValidator::Invalid, ""},
        {"prefix alone", number(0xFF), "0x", QValidator::Intermediate, ""},
        {"empty", number(0xFF), "", QValidator::Intermediate, ""},
        {"above the top", number(0xFF), "256", QValidator::Invalid, ""},
        {"lone minus", number(~0ULL), "-", QValidator::Invalid, ""},
        {"-1 in 64 bits", number(~0ULL), "-1", QValidator::Acceptable, "18,446,744,073,709,551,615"},
        {"-1 in 32 bits", number(0xFFFFFFFF), "-1", QValidator::Invalid, ""},
        {"2^63 and up", number(~0ULL), "18446744073709551615", QValidator::Acceptable, "18,446,744,073,709,551,615"},
        {"hex 2^63", number(~0ULL), "0x8000000000000000", QValidator::Acceptable, ""},
        {"8.3 name", dos, "readme", QValidator::Acceptable, ""},
        {"8.3 period", dos, "a.b", QValidator::Invalid, ""},
        {"8.3 empty", dos, "", QValidator::Intermediate, ""},
        {"8.3 too long", dos, "ABCDEFGHI", QValidator::Invalid, ""},
        {"8.3 punctuation", dos, "$%'-_@~`", QValidator::Acceptable, ""},
        {"8.3 no plus", dos, "A+B", QValidator::Invalid, ""},
        {"long empty", longName, "", QValidator::Acceptable, ""},
        {"long plus and blank", longName, "a+ b;", QValidator::Acceptable, ""},
        {"long above U+007F", longName, QString::fromUtf8("\xc3\xa9t\xc3\xa9"), QValidator::Acceptable, ""},
        {"exFAT 15", exfat, QString(15, QLatin1Char('x')), QValidator::Acceptable, ""},
        {"exFAT 16", exfat, QString(16, QLatin1Char('x')), QValidator::Invalid, ""},
        {"exFAT colon", exfat, "a:b", QValidator::Invalid, ""},
        {"exFAT control", exfat, QStringLiteral("a\tb"), QValidator::Invalid, ""},
        {"exFAT empty", exfat, "", QValidator::Intermediate, ""},
        {"DOS seconds 59", dosTime, "2000-01-01 00:00:59", QValidator::Invalid, ""},
        {"DOS last", dosTime, "2107-12-31 23:59:58", QValidator::Acceptable, ""},
        {"DOS before 1980", dosTime, "1979-01-01 00:00:00", QValidator::Intermediate, ""},
        {"DOS blank part", dosTime, "2000-  -01 00:00:00", QValidator::Intermediate, ""},
        {"DOS short", dosTime, "2000-01-01 00:00", QValidator::Invalid, ""},
        {"DOS date only", dosDate, "2017-01-01", QValidator::Acceptable, ""},
        {"DOS month 13", dosDate, "2017-13-01", QValidator::Invalid, ""},
        {"Mac 2041", mac, "2041-01-01 00:00:00", QValidator::Invalid, ""},
        {"Mac 1904", mac, "1904-01-01 00:00:00", QValidator::Acceptable, ""},
        {"Windows 30827", windows, "30827-12-31 23:59:59", QValidator::Invalid, ""},
        {"Unix 1969", unix, "1969-12-31 23:59:59", QValidator::Intermediate, ""},
        {"Unix day 0", unix, "2000-01-00 00:00:00", QValidator::Intermediate, ""},
        {"Unix letter", unix, "2000-0a-01 00:00:00", QValidator::Invalid, ""},
        {"XFS big 1901", xfsBig, "1901-12-13 20:45:52", QValidator::Acceptable, ""},
        {"XFS big 2486", xfsBig, "2486-07-02 20:20:25", QValidator::Acceptable, ""},
        {"XFS big 2487", xfsBig, "2487-01-01 00:00:00", QValidator::Invalid, ""},
        {"XFS big 1900", xfsBig, "1900-01-01 00:00:00", QValidator::Intermediate, ""},
    };
    for (const ValidatorCase& row : cases) {
        std::unique_ptr<QValidator> validator(row.make());
        // validate() takes the text by reference and may rewrite it, so it works on a copy and the
        // row keeps the original for the comparison.
        QString input = row.input;
        int position = input.size();
        EXPECT_EQ(stateName(validator->validate(input, position)), stateName(row.state)) << row.what;
        EXPECT_EQ(input, row.rewritten.isEmpty() ? row.input : row.rewritten) << row.what;
        // Regrouping moves the end: "1234567" starts with the cursor at 7 and must finish at 9,
        // after the two added commas.
        EXPECT_EQ(position, input.size()) << row.what << ": the cursor stays at the end";
    }
    // A Windows year has five digits only past the mask: the years themselves.
    HexWindowsTimeValidator windowsYears;
    // Both calls share this variable, and its value afterwards is not checked; the table above
    // covers the cursor.
    int position = 0;
    QString last = QStringLiteral("9999-12-31 23:59:59");
    EXPECT_EQ(windowsYears.validate(last, position), QValidator::Acceptable);
    // One second before 1601-01-01 00:00:00, where Windows file times begin.
    QString first = QStringLiteral("1600-12-31 23:59:59");
    EXPECT_EQ(windowsYears.validate(first, position), QValidator::Intermediate);
}

struct BytesCase {
    int type;
    // The field's length in bytes. It decides padding and fit: "AB" in four bytes is filled up,
    // "ABC" in two is refused.
    int size;
    bool bigEndian;
    QString text;
    const char* bytes; // null: nothing is written
};

// Integers and UTF-16 text follow the byte order: 1,234,567 is 0x12D687, hence 87 D6 12 00 or 00
// 12 D6 87. Padding differs by type: AnsiText and Utf8Text fill with zeros, AnsiTextSpaced and
// DosName with blanks, and DosName also turns to upper case. UnicodeText must fill its field
// exactly, so "A" in four bytes is refused, whereas ExFatName pads with zeros. LongNamePart ends
// with a zero unit followed by FF bytes, and has no terminator when the five characters fill it.
TEST_F(FieldEditorsTest, EachTypeWritesItsBytesInTheModelsOrder)
{
    // DosDate and FileTimeTicks stay little-endian even in a big-endian model: 2017-01-01 packs to
    // 37<<9 | 1<<5 | 1 = 0x4A21, written 21 4A. An eight-byte UnixTime puts its seconds in the
    // first four bytes and zeros in the rest. XfsBigTime counts nanoseconds from 2^31 seconds
    // before 1970, so 1970 is 2^31 * 10^9 = 0x1DCD650000000000; 20:20:25 in 2486 is the last whole
    // second below 2^64, and one more writes nothing. BitFlag and Group have no bytes of their own
    // here; a flag is written through its parent.
    const BytesCase cases[] = {
        {UInt32, 4, false, "1,234,567", "87 D6 12 00"},
        {UInt32, 4, true, "1234567", "00 12 D6 87"},
        {UInt16, 2, true, "0x1234", "12 34"},
        {Hex16, 2, false, "0x1234", "34 12"},
        {UInt8, 1, false, "256", nullptr},
        {UInt48, 6, true, "0x010203040506", "01 02 03 04 05 06"},
        {UInt64, 8, false, "18,446,744,073,709,551,615", "FF FF FF FF FF FF FF FF"},
        {AnsiText, 4, false, "AB", "41 42 00 00"},
        {AnsiTextSpaced, 4, false, "AB", "41 42 20 20"},
        {AnsiText, 2, false, "ABC", nullptr},
        {AnsiText, 2, false, QString::fromUtf8("\xc3\xa9"), "E9 00"},
        {DosName, 8, false, "readme", "52 45 41 44 4D 45 20 20"},
        {UnicodeText, 4, false, "AB", "41 00 42 00"},
        {UnicodeText, 4, true, "AB", "00 41 00 42"},
        {UnicodeText, 4, false, "A", nullptr},
        {ExFatName, 6, true, "AB", "41 00 42 00 00 00"},
        {LongNamePart, 10, false, "", "00 00 FF FF FF FF FF FF FF FF"},
        {LongNamePart, 10, false, "ab", "61 00 62 00 00 00 FF FF FF FF"},
        {LongNamePart, 10, false, "abcde", "61 00 62 00 63 00 64 00 65 00"},
        {Utf8Text, 4, false, QString::fromUtf8("\xc3\xa9"), "C3 A9 00 00"},
        {HexBytes, 3, false, "01 02 03", "01 02 03"},
        {HexBytes, 3, false, "01 02", nullptr},
        {DosDate, 2, true, "2017-01-01", "21 4A"},
        {DosDateTime, 4, false, "2017-01-01 00:00:02", "01 00 21 4A"},
        {FileTimeTicks, 8, true, "1601-01-01 00:00:01", "80 96 98 00 00 00 00 00"},
        {FileTime, 8, true, "1601-01-01 00:00:01", "00 00 00 00 00 98 96 80"},
        {HfsTime, 4, true, "1970-01-01 00:00:00", "7C 25 B0 80"},
        {HfsTime, 4, false, "1904-01-01 00:00:00", "00 00 00 00"},
        {HfsTime, 4, true, "1950-06-01 12:00:00", "57 4E CE 40"},
        {UnixTime, 4, false, "2038-01-19 03:14:07", "FF FF FF 7F"},
        {UnixTime, 4, false, "2038-01-19 03:14:08", nullptr},
        {UnixTime, 8, true, "1970-01-01 00:00:01", "00 00 00 01 00 00 00 00"},
        {UnixTime, 8, false, "2038-01-19 03:14:07", "FF FF FF 7F 00 00 00 00"},
        {UnixTime, 2, false, "1970-01-01 00:00:01", nullptr},
        {UnixTimeNs, 8, true, "1970-01-01 00:00:01", "00 00 00 00 3B 9A CA 00"},
        {XfsBigTime, 8, true, "1970-01-01 00:00:00", "1D CD 65 00 00 00 00 00"},
        {XfsBigTime, 8, false, "1901-12-13 20:45:52", "00 00 00 00 00 00 00 00"},
        {XfsBigTime, 8, true, "1901-12-13 20:45:51", nullptr},
        {XfsBigTime, 8, true, "2486-07-02 20:20:25", "FF FF FF FF D5 B5 1A 00"},
        {XfsBigTime, 8, true, "2486-07-02 20:20:26", nullptr},
        {BitFlag, 9, false, "1", nullptr},
        {Group, 4, false, "1", nullptr},
    };
    for (const BytesCase& row : cases) {
        QByteArray bytes;
        const bool written = fieldBytes(row.type, row.text, row.size, row.bigEndian, &bytes);
        const QString what = QStringLiteral("type %1 \"%2\"").arg(row.type).arg(row.text);
        EXPECT_EQ(written, row.bytes != nullptr) << qPrintable(what);
        // When the two sides disagree on whether anything is written, the check above has reported
        // it, and there is nothing to compare.
        if (written && row.bytes) {
            EXPECT_EQ(hex(bytes), QString::fromLatin1(row.bytes)) << qPrintable(what);
        }
    }
}

TEST_F(FieldEditorsTest, TimesReadBackAsTyped)
{
    // What the editor starts with must write the same bytes again: 1904 to
    // 1969 for HFS+, the signed range for Unix times.
    struct Row {
        int type;
        const char* bytes;
    } rows[] = {{HfsTime, "00 00 00 00"},       {HfsTime, "57 4E CE 40"}, {HfsTime, "FF FF FF FF"},
                {UnixTime, "FF FF FF FF"},       {UnixTime, "00 00 00 80"}, {DosDateTime, "01 00 21 4A"},
                {FileTime, "00 80 3E D5 DE B1 9D 01"}, {XfsBigTime, "1D CD 65 00 00 00 00 00"},
                {XfsBigTime, "00 00 00 00 00 00 00 00"}, {UnixTime, "00 00 00 80 00 00 00 00"}};
    // Each record goes from bytes to editor text and back. The text has no fraction of a second,
    // so a new row needs a value that falls on a whole second. Example: FF FF FF FF as UnixTime is
    // -1, reads 1969-12-31 23:59:59, and must come back as four FF bytes.
    for (const Row& row : rows) {
        const QByteArray record = QByteArray::fromHex(row.bytes);
        // The HFS+ and XFS rows are spelled big-endian, the others little-endian; a row of a new
        // type falls under little-endian unless it is added here.
        const bool bigEndian = row.type == HfsTime || row.type == XfsBigTime;
        const QString text = FieldRenderer(record, bigEndian, QLocale()).edit(row.type, 0, record.size()).toString();
        QByteArray bytes;
        ASSERT_TRUE(fieldBytes(row.type, text, record.size(), bigEndian, &bytes)) << row.bytes << " " << qPrintable(text);
        EXPECT_EQ(hex(bytes), QString::fromLatin1(row.bytes)) << qPrintable(text);
    }
}

namespace {

// A model over two records with equal contents, the primary at 0 and the copy at 512, shown in a
// fully expanded tree. Equal contents mean that the offset reported by a change, not its bytes,
// tells which record was edited.
struct TreeFixture {
    explicit TreeFixture(bool bigEndian = false)
        : target(64), storage(&target), model(&storage, nullptr, Mbr, true, bigEndian)
    {
        QByteArray record(32, '\0');
        // Little-endian these two bytes are 0x0208, big-endian 0x0802. In the tests below "Dirty"
        // is bit 3 and "Read only" bit 9, so both start set in the first order and clear in the
        // second.
        record[6] = 0x08;
        record[7] = 0x02; // flags: bits 3 and 9 little-endian
        target.data.replace(0, 32, record);
        target.data.replace(512, 32, record);
        model.setEditable(true);
        model.setOffset(0, true);
        model.setOffset(512, false);
        // expandAll() works on the rows the tree has at that moment, so the model, with its
        // offsets set, comes first.
        tree.setModel(&model);
        tree.expandAll();
    }
    QModelIndex row(const QStringList& path, int column)
    {
        // The path names the row by its texts from the top level down; the sibling then picks the
        // column within that row.
        const QModelIndex index = TemplateTests::rowAt(model, path);
        return index.sibling(index.row(), column);
    }
    // Types text into the cell's editor and presses Enter, as a user would.
    void type(const QModelIndex& index, const QString& text)
    {
        // ASSERT_NE needs a function returning void, and when it fails it leaves just this helper:
        // the calling test runs on and fails at its own count of changes.
        tree.setCurrentIndex(index);
        tree.edit(index);
        // Finds some line edit below the tree, not specifically the newest, so a previous editor
        // must be gone by now.
        auto* editor = tree.findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Editors are deleted later, not at once, and no event loop runs here. Without this step
        // the next findChild() could return the old editor.
        closeEditors();
    }
    // A closed editor goes with the next deferred deletion.
    static void closeEditors() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Declaration order matters: storage points to target, model to storage, tree to model.
    // Members are destroyed in reverse, so none outlives what it points to.
    MemoryTarget target;
    Storage storage;
    TestTemplates::TestModel model;
    TemplateTreeCtrl tree;
};

} // namespace

TEST_F(FieldEditorsTest, ABitFlagRewritesItsParentInTheEditedRecord)
{
    TreeFixture fixture;
    QSignalSpy changes(&fixture.model, &Model::templateModified);
    // The Copy Value column edits the copy record only.
    fixture.type(fixture.row({"Header", "Flags", "Read only"}, Model::CopyValueColumn), QStringLiteral("0"));
    ASSERT_EQ(changes.size(), 1);
    // Clearing bit 9 of 0x0208 leaves 0x0008, bytes 08 00. The whole two-byte container is
    // reported, at its offset 6 within the copy at 512.
    EXPECT_EQ(changes.at(0).at(0).toList(), (QVariantList{quint64(512 + 6), QByteArray::fromHex("0800")}));
    fixture.type(fixture.row({"Header", "Flags", "Dirty"}, Model::ValueColumn), QStringLiteral("0"));
    ASSERT_EQ(changes.size(), 2);
    // The primary still holds 0x0208, untouched by the edit of the copy; without bit 3 it is
    // 0x0200, bytes 00 02.
    EXPECT_EQ(changes.at(1).at(0).toList(), (QVariantList{quint64(6), QByteArray::fromHex("0002")}));

    // Big-endian: bit 0 of a two-byte container lives in its second byte.
    TreeFixture be(true);
    QSignalSpy beChanges(&be.model, &Model::templateModified);
    // Read big-endian the container is 0x0802: bit 3 is clear there already.
    be.type(be.row({"Header", "Flags", "Dirty"}, Model::ValueColumn), QStringLiteral("0"));
    // Writing a value that is already there reports no change.
    EXPECT_TRUE(beChanges.isEmpty());
    be.type(be.row({"Header", "Flags", "Read only"}, Model::ValueColumn), QStringLiteral("1"));
    ASSERT_EQ(beChanges.size(), 1);
    // 0x0802 with bit 9 set is 0x0A02, and big-endian the high byte comes first.
    EXPECT_EQ(beChanges.at(0).at(0).toList(), (QVariantList{quint64(6), QByteArray::fromHex("0A02")}));
}

TEST_F(FieldEditorsTest, EditorsStartFromTheValueAndWriteOnlyAcceptableText)
{
    TreeFixture fixture;
    QSignalSpy changes(&fixture.model, &Model::templateModified);
    const QModelIndex version = fixture.row({"Header", "Version"}, Model::ValueColumn);
    fixture.tree.edit(version);
    auto* editor = fixture.tree.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("0"));
    ASSERT_NE(editor->validator(), nullptr);
    editor->selectAll();
    // Keys arrive one by one and the validator sees the text after each: 7000 becomes 7,000, then
    // 70,000 would pass 65,535. The selection made before lets the first key replace the old 0.
    QTest::keyClicks(editor, QStringLiteral("70000")); // the last 0 is refused: above 0xFFFF
    EXPECT_EQ(editor->text(), QStringLiteral("7,000"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Removes the number editor, so that the search for the time editor below cannot find it.
    TreeFixture::closeEditors();
    ASSERT_EQ(changes.size(), 1);
    // 7000 is 0x1B58, stored little-endian as 58 1B at offset 4.
    EXPECT_EQ(changes.at(0).at(0).toList(), (QVariantList{quint64(4), QByteArray::fromHex("581B")}));

    // A time field gets the date mask; an unfinished date never commits.
    fixture.tree.edit(fixture.row({"Header", "Created"}, Model::ValueColumn));
    auto* time = fixture.tree.findChild<QLineEdit*>();
    ASSERT_NE(time, nullptr);
    // A 0 in a Qt mask allows a digit without requiring it, so blanks can remain in the text; the
    // validators answer those with Intermediate.
    EXPECT_EQ(time->inputMask(), QStringLiteral("0000-00-00 00:00:00"));
    // The field's bytes are zero in the fixture, which reads as the start of Unix time.
    EXPECT_EQ(time->text(), QStringLiteral("1970-01-01 00:00:00"));
}

TEST_F(FieldEditorsTest, SelectionNamesTheFieldAndItsColumn)
{
    TreeFixture fixture;
    QSignalSpy selected(&fixture.tree, &TemplateTreeCtrl::nodeSelected);
    const QModelIndex version = fixture.row({"Header", "Version"}, Model::NameColumn);
    struct Row {
        QModelIndex index;
        // Whether the signal must carry a node. Bit flags and the "Notes" row are expected to give
        // null, and then the context is NoContext whatever the column.
        bool node;
        Context context;
    } rows[] = {
        {version, true, NoContext},
        {version.sibling(version.row(), Model::ValueColumn), true, PrimaryContext},
        {version.sibling(version.row(), Model::CopyValueColumn), true, CopyContext},
        {fixture.row({"Header", "Flags", "Dirty"}, Model::ValueColumn), false, NoContext},
        {fixture.row({"Notes"}, Model::NameColumn), false, NoContext},
    };
    for (const Row& row : rows) {
        // Cleared per row so that exactly one signal is counted for each move. Neighbouring rows
        // of the table must name different cells, since selecting the current cell again is no
        // change.
        selected.clear();
        fixture.tree.setCurrentIndex(row.index);
        ASSERT_EQ(selected.size(), 1);
        auto* node = selected.at(0).at(0).value<Node*>();
        EXPECT_EQ(node != nullptr, row.node) << qPrintable(row.index.data().toString());
        if (node) {
            EXPECT_EQ(node, fixture.tree.currentNode());
        }
        EXPECT_EQ(selected.at(0).at(1).value<Context>(), row.context);
    }
}

// Every pair of the given characters once (a de Bruijn sequence), cut into
// lines that fit a cell whole.
QStringList everyPairOf(const QString& set, int lineLength)
{
    // Needs a set that is not empty. The text starts with the first character and grows by one as
    // long as some pair beginning with its last character is new; n characters give n*n pairs in
    // n*n+1 characters.
    QString all = set.left(1);
    QSet<QString> seen;
    QChar last = set.at(0);
    for (bool grown = true; grown;) {
        grown = false;
        // Going from the last character down keeps the first one as the final choice, and the walk
        // depends on it. "AB" grows to ABBAA, with the pairs AB, BB, BA and AA; going upwards it
        // would stop at AABA and miss BB.
        for (int i = set.size() - 1; i >= 0; --i) {
            const QString pair = QString(last) + set.at(i);
            if (!seen.contains(pair)) {
                seen.insert(pair);
                all += set.at(i);
                last = set.at(i);
                grown = true;
                break;
            }
        }
    }
    QStringList lines;
    // Lines overlap by one character, otherwise the pair across a cut would be lost: ABBAA at
    // length 3 gives ABB, BAA and A. A length below 2 would never advance.
    for (int at = 0; at < all.size(); at += lineLength - 1)
        lines << all.mid(at, lineLength);
    return lines;
}

TEST_F(FieldEditorsTest, CellsLookExactlyAsTheStyleDrawsThem)
{
    // The tree cuts long texts before the style elides them and draws
    // numbers from their glyphs; neither may change a pixel against a plain
    // tree, in any alignment, font, colour or selection, elided or not.
    QString code;
    // 37 is odd, so i * 37 % 256 runs through all 256 byte values before it repeats: 00, 25, 4A
    // and so on. The result is over 1300 characters, far wider than any column here.
    for (int i = 0; i < 440; ++i)
        code += QStringLiteral("%1 ").arg(i * 37 % 256, 2, 16, QLatin1Char('0')).toUpper();
    QStringList texts{
        code.trimmed(),
        QString(300, QLatin1Char('i')) + QStringLiteral("l.W"), // the narrowest characters lead
        QStringLiteral("Partition 1 (NTFS, 10.0 KB)"),
        QStringLiteral("AVAWAYTo Ty Wa fi"),                     // kerning pairs
        QStringLiteral("Cafe\u0301 re\u0301sume\u0301"),         // combining marks
        QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0643"), // joined script
        QString(),
    };
    // 21 characters make 441 pairs. Lines of 30 suit the wide columns, lines of 9 the narrow ones.
    texts += everyPairOf(QStringLiteral("0123456789ABCDEF x,.-"), 30);
    texts += everyPairOf(QStringLiteral("0123456789ABCDEF x,.-"), 9);
    texts << QStringLiteral("  ") + code.trimmed() // a blank where a measured start would end
          << QStringLiteral("4,294,967,295 -1 0x7F 1.5 ").repeated(12)
          << QStringLiteral("7") << QStringLiteral(" 0x1F") << QStringLiteral("1,234 ") << QStringLiteral("-")
          << QStringLiteral("3,430,477,899") << QStringLiteral("0x7FFFFFFF");
    QStandardItemModel model;
    QFont bold;
    bold.setBold(true);
    QFont link;
    link.setUnderline(true);
    for (int row = 0; row < texts.size(); ++row) {
        QList<QStandardItem*> items;
        for (int column = 0; column < 4; ++column)
            items << new QStandardItem(texts.at(row));
        // By rows: left, right, centred in bold, and links.
        for (QStandardItem* item : items.mid(1)) {
            // Rows with remainder 0 keep the default look, as does column 0 in all rows. The
            // copied list holds the same item pointers, so the changes reach the items the model
            // is about to own.
            if (row % 4 == 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (row % 4 == 2) {
                item->setTextAlignment(Qt::AlignCenter);
                item->setFont(bold);
            }
            if (row % 4 == 3) {
                item->setFont(link);
                item->setForeground(QColor(0x1F, 0x6F, 0xC4));
            }
        }
        model.appendRow(items);
    }
    TemplateTreeCtrl ours;
    QTreeView plain;
    // These two settings go to the plain tree alone; the loop below treats both alike. Any further
    // setting of TemplateTreeCtrl that shows in the picture needs its counterpart here.
    plain.setUniformRowHeights(true);
    plain.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The cast gives both list elements one type; without it the list's type cannot be deduced.
    for (QTreeView* tree : {static_cast<QTreeView*>(&ours), &plain}) {
        tree->setModel(&model);
        tree->setAlternatingRowColors(true);
        // grab() paints what the widget shows, so a row outside the viewport is not compared. The
        // height therefore grows with the number of texts.
        tree->resize(900, 24 * (texts.size() + 2));
        // Wide, narrow and in between: numbers fit, are cut, or just fit.
        tree->header()->resizeSection(0, 180);
        // Sections exist only once the model is set. The four widths add up to 758, inside the 900
        // of the tree, so no column is cut off from the comparison.
        tree->header()->resizeSection(1, 420);
        tree->header()->resizeSection(2, 61);
        tree->header()->resizeSection(3, 97);
        // Every third row is selected while the looks repeat every four, so over twelve rows each
        // look appears both selected and not.
        for (int row = 0; row < model.rowCount(); row += 3)
            tree->selectionModel()->select(model.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    EXPECT_TRUE(ours.grab().toImage() == plain.grab().toImage());
    // A style sheet that draws the cells its own way.
    for (QTreeView* tree : {static_cast<QTreeView*>(&ours), &plain})
        tree->setStyleSheet(QStringLiteral("QTreeView::item { padding-left: 3px; color: #804000; }"));
    EXPECT_TRUE(ours.grab().toImage() == plain.grab().toImage()) << "with a style sheet";
    for (QTreeView* tree : {static_cast<QTreeView*>(&ours), &plain})
        tree->setStyleSheet(QString());
    // Size hints must match too: a text that is cut for drawing still has to be measured at its
    // full length. The style sheet is gone again by now.
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 1; column < model.columnCount(); ++column)
            EXPECT_EQ(ours.sizeHintForIndex(model.index(row, column)), plain.sizeHintForIndex(model.index(row, column)))
                << texts.at(row).left(40).toStdString();
    }
}
