/*
 * Checks how CIniDocument parses, searches, edits, loads and saves INI text. A document keeps its
 * lines in order with an index of sections, and edits must keep the two in step. Find also leaves
 * the position of its hit in the document, which GetFoundLine returns, so that call belongs
 * directly after the search. Most file tests use real files in a temporary folder, while the last
 * one injects a write error through a fake backend.
 */
#include "CIniDocument.h"
#include "Platform/FakeFileBackend.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Opens without text translation, so line ends are compared as stored. A file that cannot be
// opened reads as empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A failed ASSERT_TRUE leaves only this helper, not the calling test. The file is closed on
// return, so the document can load it at once.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(IniDocument, ParseDropsTrailingEmptyLinesAndFindsIgnoringCase)
{
    CIniDocument doc(QStringLiteral("[Boot Loader]\r\ntimeout=30\r\n\r\n\r\n"));
    EXPECT_EQ(doc.GetLines().size(), 2);
    EXPECT_EQ(doc.GetSectionCount(), 1);
    EXPECT_EQ(doc.Find(QStringLiteral("boot loader"), QStringLiteral("TIMEOUT")), QStringLiteral("30"));
    EXPECT_EQ(doc.GetFoundLine(), 1);

    // A lone carriage return also ends a line; an empty value and a missing key differ by the found line.
    CIniDocument other(QStringLiteral("[a]\rk=\rz=1"));
    EXPECT_EQ(other.GetLines().size(), 3);
    EXPECT_EQ(other.Find(QStringLiteral("a"), QStringLiteral("k")), QString());
    EXPECT_EQ(other.GetFoundLine(), 1);
    EXPECT_EQ(other.Find(QStringLiteral("a"), QStringLiteral("missing")), QString());
    EXPECT_EQ(other.GetFoundLine(), -1);
}

TEST(IniDocument, RejectsEmptyTextAndControlCharacters)
{
    // Text of blanks alone counts as empty. Of the control characters tried here, 0x01 and 0x1b
    // are rejected, while tab and 0x7f pass.
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"", false},
        {" \r\n\t\r\n", false},
        {"[a]\nk=\x01", false},
        {"[a]\nk=\x1b[0m", false},
        {"[a]\nk=\x7f", true},
        {"[a]\n\tk\t=\tv", true},
    };
    for (const auto& c : cases) {
        CIniDocument doc;
        EXPECT_EQ(doc.Parse(QString::fromLatin1(c.text)), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_TRUE(doc.GetLines().isEmpty());
        }
    }
}

TEST(IniDocument, SectionHeadersAndKeyValueSplitting)
{
    CIniDocument doc(QStringLiteral("[ x ]\n  [ y ]  \n[z\nplain line\n; a=b\n key = v = w "));
    // Section names are trimmed, but "[z" has no closing bracket and so becomes an ordinary line
    // of y. With the three lines after it, y has four. A count of 0 means an empty section and -1
    // a missing one.
    EXPECT_EQ(doc.GetSectionCount(), 2);
    EXPECT_EQ(doc.GetLineCount(QStringLiteral("x")), 0);
    EXPECT_EQ(doc.GetLineCount(QStringLiteral("Y")), 4);
    EXPECT_EQ(doc.GetLineCount(QStringLiteral("z")), -1);

    QString key, value;
    // A line without an equals sign gives an empty key and its text as the value. Comment lines
    // are split like any other, and only the first equals sign divides, so " key = v = w " gives
    // "key" and "v = w".
    ASSERT_TRUE(doc.GetKeyValue(QStringLiteral("y"), 1, &key, &value));
    EXPECT_EQ(key, QString());
    EXPECT_EQ(value, QStringLiteral("plain line"));
    ASSERT_TRUE(doc.GetKeyValue(QStringLiteral("y"), 2, &key, &value));
    EXPECT_EQ(key, QStringLiteral("; a"));
    EXPECT_EQ(value, QStringLiteral("b"));
    ASSERT_TRUE(doc.GetKeyValue(QStringLiteral("y"), 3, &key, &value));
    EXPECT_EQ(key, QStringLiteral("key"));
    EXPECT_EQ(value, QStringLiteral("v = w"));
    // An index past the end also clears both outputs, so values from the previous call do not
    // linger.
    EXPECT_FALSE(doc.GetKeyValue(QStringLiteral("y"), 4, &key, &value));
    EXPECT_TRUE(key.isEmpty() && value.isEmpty());

    QString line;
    // GetLine returns the line with its spacing, unlike GetKeyValue, which trims both parts.
    ASSERT_TRUE(doc.GetLine(QStringLiteral("y"), 3, &line));
    EXPECT_EQ(line, QStringLiteral(" key = v = w "));
    EXPECT_FALSE(doc.GetLine(QStringLiteral("nope"), 0, &line));
    EXPECT_TRUE(doc.SetLine(QStringLiteral("y"), 0, QStringLiteral("[z]x")));
    EXPECT_FALSE(doc.SetLine(QStringLiteral("y"), 9, QStringLiteral("x")));
}

TEST(IniDocument, SetValueEditsInPlaceOrInsertsAtTheSectionEnd)
{
    CIniDocument doc(QStringLiteral("; head\n[boot loader]\nTimeout = 5\n\n[operating systems]\nc=d"));
    // An existing key keeps its text up to the equals sign and only the rest is replaced: "Timeout
    // = 5" becomes "Timeout =30".
    doc.SetValue(QStringLiteral("BOOT LOADER"), QStringLiteral("timeout"), QStringLiteral("30"));
    // A new key is trimmed but its value is kept as given. It goes behind the blank line, which
    // still belongs to the section. With an empty key, the next call inserts the trimmed value
    // alone.
    doc.SetValue(QStringLiteral("boot loader"), QStringLiteral(" default "), QStringLiteral(" x "));
    doc.SetValue(QStringLiteral("boot loader"), QString(), QStringLiteral("  bare  "));
    // A missing section is added at the end. The number is the largest 64-bit unsigned value,
    // which a signed conversion would write as -1.
    doc.SetNumber(QStringLiteral("new"), QStringLiteral("n"), 18446744073709551615ull);
    // A blank section name changes nothing, which is why the section count below stays at 3.
    doc.SetValue(QStringLiteral("  "), QStringLiteral("k"), QStringLiteral("v"));

    const QStringList expected = {
        "; head", "[boot loader]", "Timeout =30", "", "default= x ", "bare", "[operating systems]", "c=d",
        "[new]", "n=18446744073709551615"};
    EXPECT_EQ(doc.GetLines(), expected);
    EXPECT_EQ(doc.GetSectionCount(), 3);
    // The section index followed the insertions.
    EXPECT_EQ(doc.Find(QStringLiteral("operating systems"), QStringLiteral("C")), QStringLiteral("d"));
    EXPECT_EQ(doc.GetFoundLine(), 7);
}

TEST(IniDocument, RemoveCommentsKeepsOnlyContentLines)
{
    CIniDocument doc(QStringLiteral("; one\n[a]\n  ;two\n\nk=v\n"));
    // Blank lines go as well as comments, and indented comments count. The lookup afterwards works
    // only if the section index matches the shortened list.
    doc.RemoveComments();
    EXPECT_EQ(doc.GetLines(), QStringList({"[a]", "k=v"}));
    EXPECT_EQ(doc.Find(QStringLiteral("a"), QStringLiteral("k")), QStringLiteral("v"));

    CIniDocument comments(QStringLiteral("; only\n ; comments"));
    comments.RemoveComments();
    EXPECT_TRUE(comments.GetLines().isEmpty());
    EXPECT_EQ(comments.GetSectionCount(), 0);
}

TEST(IniDocument, LoadAndSaveKeepUntouchedLinesByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("boot.ini"));
    // Code-page bytes (including the unassigned 0x81), odd spacing and a comment.
    const QByteArray original("; caf\xe9 \x80\x81\x9f\xff\r\n[boot loader]\r\n  timeout =  5 \r\n\r\n"
                              "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Win \xe4\"  /x\r\n");
    WriteAll(path, original);

    CIniDocument doc;
    ASSERT_TRUE(doc.Load(nullptr, path));
    EXPECT_TRUE(doc.GetLines().first().endsWith(QChar(0xff)));
    ASSERT_TRUE(doc.Save(nullptr, path));
    EXPECT_EQ(ReadAll(path), original);

    doc.SetValue(QStringLiteral("boot loader"), QStringLiteral("timeout"), QStringLiteral("30"));
    ASSERT_TRUE(doc.Save(nullptr, path));
    QByteArray edited = original;
    // The edit drops the spaces around the old value but keeps the indentation and the space
    // before the equals sign. Every other byte must stay the same.
    edited.replace("  timeout =  5 \r\n", "  timeout =30\r\n");
    EXPECT_EQ(ReadAll(path), edited);

    // Characters outside the code page are written in their 8-bit form.
    CIniDocument wide(QStringLiteral("[a]\nk=\u4e2d\u20ac"));
    ASSERT_TRUE(wide.Save(nullptr, path));
    // The euro sign has a place in the code page, 0x80, while the Chinese character has none and
    // becomes a question mark. Each line is saved with a CRLF, whatever ended it in the parsed
    // text.
    EXPECT_EQ(ReadAll(path), QByteArray("[a]\r\nk=?\x80\r\n"));
}

TEST(IniDocument, LoadRefusesEmptyOversizedAndMissingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    CIniDocument doc(QStringLiteral("[keep]"));

    WriteAll(path, QByteArray());
    EXPECT_FALSE(doc.Load(nullptr, path));
    // A failed load does not keep the old contents: the section [keep] is gone.
    EXPECT_TRUE(doc.GetLines().isEmpty());

    WriteAll(path, QByteArray(65536, 'a'));
    // 65536 bytes are one too many. The next file has 5 + 65530 = 65535 bytes and is accepted.
    EXPECT_FALSE(doc.Load(nullptr, path));
    WriteAll(path, "[a]\r\n" + QByteArray(65530, 'b'));
    EXPECT_TRUE(doc.Load(nullptr, path));

    // Text ends at the first zero byte.
    WriteAll(path, QByteArray("[a]\r\nk=v\0[b]\r\n", 14));
    ASSERT_TRUE(doc.Load(nullptr, path));
    EXPECT_EQ(doc.GetLines(), QStringList({"[a]", "k=v"}));

    EXPECT_FALSE(doc.Load(nullptr, dir.filePath(QStringLiteral("missing.ini"))));
    // A document without lines cannot be saved.
    EXPECT_FALSE(CIniDocument().Save(nullptr, path));
}

TEST(IniDocument, FailedSaveLeavesNoFile)
{
    Platform::FakeFileBackend fake;
    CIniDocument doc(QStringLiteral("[a]\nk=v"));
    // Only the next write fails, so the second save below goes through. It also shows that the
    // failed attempt left the document's lines intact.
    fake.FailNext(Platform::FakeFileBackend::OpWrite, ErrorDiskFull);
    EXPECT_FALSE(doc.Save(nullptr, QStringLiteral("out.ini")));
    EXPECT_EQ(fake.Find(QStringLiteral("out.ini")), nullptr);

    ASSERT_TRUE(doc.Save(nullptr, QStringLiteral("out.ini")));
    ASSERT_NE(fake.Find(QStringLiteral("out.ini")), nullptr);
    EXPECT_EQ(fake.Find(QStringLiteral("out.ini"))->data, QByteArray("[a]\r\nk=v\r\n"));
}
