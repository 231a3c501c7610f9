// The FAT boot sector and folder records on their own: names, long names, the
// root check, DOS times, the decoder's verdicts and the builder, whose volumes
// fsck.fat must accept.

#include "FatTestSupport.h"

#include "FileSystemRecognition.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using FatTest::ShortRecord;

// Returns the text even when FAT_GetEntryName rejects the record, so a test can compare the shown
// name and the verdict separately. The caller reads the verdict through valid, which is always
// written.
QString NameOf(const QByteArray& record, bool* valid)
{
    // The name is read back up to its first zero unit. The buffer also carries a long name from
    // one call to the next, so it starts empty here and each short record is judged alone.
    ushort name[kFatNameUnits] = {};
    *valid = FAT_GetEntryName(reinterpret_cast<const quint8*>(record.constData()), name);
    return QString::fromUtf16(name);
}

} // namespace

// A stored name is eight characters of base and three of extension, padded with blanks. The dot
// appears only when the extension has text. "ab    c  de" splits into "ab    c " and " de":
// trailing blanks go, but inner and leading ones stay, which gives "ab    c. de".
TEST(FatNames, ShortRecordsShowAsStored)
{
    struct Case {
        const char* name11;
        quint8 attributes;
        const char* shown;
        bool valid;
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows
    // it. Without the split, "\x05" before "BC" would be read as one long escape. Keep the split
    // when a row's next letter is A to F.
    const Case cases[] = {
        {"README  TXT", 0x20, "README.TXT", true},
        {"A          ", 0x20, "A", true},
        {"MY DISK    ", 0x08, "MY DISK", true},
        {"WHAT?   TXT", 0x20, "WHAT?.TXT", false},
        {"NOEXT      ", 0x10, "NOEXT", true},
        {"        TXT", 0x20, ".TXT", true},
        {".          ", 0x10, ".", false},
        {"..         ", 0x10, "..", false},
        {"ab    c  de", 0x20, "ab    c. de", true},
        // IBM437: 0x8E is A with diaeresis, 0x99 O with diaeresis, 0xE1 sharp s.
        {"\x8EPFEL   TXT", 0x20, "\u00C4PFEL.TXT", true},
        {"GR\x99\xE1" "E   TXT", 0x20, "GR\u00D6\u00DFE.TXT", true},
        // A deleted record keeps its mark as a character; callers replace it.
        {"\xE5" "ONE    BIN", 0x20, "\u03C3ONE.BIN", true},
        {"\x05" "BC     TXT", 0x20, "\x05" "BC.TXT", false},
        {"           ", 0x20, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        bool valid = false;
        // The expected text is compared even for rejected names, so a change in how "WHAT?" or
        // ".." is shown is noticed along with a change in the verdict.
        EXPECT_EQ(NameOf(ShortRecord(c.name11, c.attributes), &valid), QString::fromUtf8(c.shown));
        EXPECT_EQ(valid, c.valid);
    }
}

// Byte 12 holds 0x08 for a base name and 0x10 for an extension written in
// lower case; the name shows so, and other bits and labels are left alone.
TEST(FatNames, CaseBitsOfShortRecordsLowerTheirPart)
{
    struct Case {
        const char* name11;
        quint8 attributes;
        quint8 caseBits;
        const char* shown;
    };
    // 0x18 sets both bits and lowers both parts. 0xE7 is every bit except those two, so MIXED.TXT
    // must stay as stored. Lowering also reaches letters beyond ASCII: byte 0x8E shows as U+00E4
    // instead of U+00C4. The record with attribute 0x08 is a label and keeps its capitals although
    // both bits are set.
    const Case cases[] = {
        {"ARCHIVE    ", 0x20, 0x08, "archive"},
        {"READ    ME ", 0x20, 0x18, "read.me"},
        {"NOTES   TXT", 0x20, 0x10, "NOTES.txt"},
        {"NOTES   TXT", 0x20, 0x08, "notes.TXT"},
        {"FOLDER     ", 0x10, 0x08, "folder"},
        {"A1_$    B~2", 0x20, 0x18, "a1_$.b~2"},
        {"\x8EPFEL   TXT", 0x20, 0x18, "\u00E4pfel.txt"},
        {"\xE5" "RCHIVE BIN", 0x20, 0x18, "\u03C3rchive.bin"},
        {"MIXED   TXT", 0x20, 0xE7, "MIXED.TXT"},
        {"MY DISK    ", 0x08, 0x18, "MY DISK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QByteArray record = ShortRecord(c.name11, c.attributes);
        // ShortRecord leaves byte 12 at zero, so the bits have to be put in after the record is
        // made.
        record[12] = char(c.caseBits);
        bool valid = false;
        EXPECT_EQ(NameOf(record, &valid), QString::fromUtf8(c.shown));
        EXPECT_TRUE(valid);
    }
}

// A piece holds 13 units, so 18 characters need (18 + 12) / 13 = 2 records. The last piece is
// stored first: record 0 carries "s.txt", a zero unit and 0xFFFF padding, and record 1 carries
// "Eighteen char". The image serves only as a buffer here, as the records overwrite its boot
// sector.
TEST(FatNames, LongNamePiecesInStoredOrderBuildTheName)
{
    FatTest::Image image;
    const QString name = QStringLiteral("Eighteen chars.txt");
    const int pieces = image.LongName(0, name, "EIGHTE~1TXT");
    ASSERT_EQ(pieces, 2);
    // One buffer serves all the calls and is not cleared between them, because each call adds its
    // piece to what the earlier ones left.
    ushort text[kFatNameUnits] = {};
    for (int i = 0; i < pieces; ++i)
        EXPECT_TRUE(FAT_GetEntryName(reinterpret_cast<const quint8*>(image.bytes.constData()) + 32 * i, text));
    EXPECT_EQ(QString::fromUtf16(text), name);
    const FatLongNamePiece first = FAT_DecodeLongNamePiece(image.bytes.constData(), 32);
    // Ordinal 2 for the second piece, joined with 0x40, which marks the piece stored first.
    EXPECT_EQ(first.ordinal, 0x42);
    // Each piece carries the checksum of the 11 stored bytes of its short name, blanks included
    // and without a dot. This ties the pieces to the short record that follows them.
    EXPECT_EQ(first.checksum, FAT_ShortNameChecksum(reinterpret_cast<const quint8*>("EIGHTE~1TXT")));
    // A record is 32 bytes long. A buffer even one byte shorter must give an error text.
    EXPECT_FALSE(FAT_DecodeLongNamePiece(image.bytes.constData(), 31).error.isEmpty());
    EXPECT_FALSE(FAT_DecodeDirRecord(image.bytes.constData(), 12).error.isEmpty());
}

// Twenty pieces of 13 units make 260 characters. That fills the pieces exactly, so LongName stores
// no zero unit and no padding. The last character has to give way to the terminator, which leaves
// 259.
TEST(FatNames, LongNameBufferStaysTerminatedAt259Units)
{
    FatTest::Image image;
    const QString name(20 * 13, QLatin1Char('x'));
    image.LongName(0, name, "XXXXXX~1   ");
    ushort text[kFatNameUnits];
    // Only the first unit is set, which marks the name as empty. The rest of the array is left
    // unset, so the terminator found below cannot come from a zero fill.
    text[0] = 0;
    for (int i = 0; i < 20; ++i)
        FAT_GetEntryName(reinterpret_cast<const quint8*>(image.bytes.constData()) + 32 * i, text);
    EXPECT_EQ(QString::fromUtf16(text).size(), kFatNameUnits - 1);
}

// The check walks the records up to the first zero one, after which everything must be zero. On
// the way it picks up the volume label and its time. One implausible record is enough to fail the
// whole directory.
TEST(FatRootCheck, RecordsBeforeAndAfterTheEnd)
{
    const QByteArray label = ShortRecord("MY DISK    ", 0x08);
    QByteArray labelWithTime = label;
    FsBytes::PutLE(labelWithTime, 22, 0x6000, 2);   // 12:00:00
    FsBytes::PutLE(labelWithTime, 24, 0x5821, 2);   // 2024-01-01
    const QByteArray deleted = ShortRecord("\xE5OLD    TXT", 0x20, 9, 100);
    const QByteArray file = ShortRecord("FILE    TXT", 0x20, 3, 10);
    const QByteArray folder = ShortRecord("DIR        ", 0x10, 4, 0);
    const QByteArray zero(32, '\0');
    // Same attribute as a real label, but with a start cluster. The directory still passes and the
    // record gives no name.
    QByteArray clusteredLabel = ShortRecord("NOT LABEL  ", 0x08, 7, 0);
    struct Case {
        const char* what;
        QByteArray records;
        bool passes;
        const char* label;
    };
    // The deleted record comes first in its row to show that it neither ends the walk nor hides
    // the label behind it. The four rows at the end each break a single rule in an otherwise
    // plausible record.
    const Case cases[] = {
        {"all zero", zero + zero + zero, true, ""},
        {"zero first, a stray byte later", zero + ShortRecord("X          ", 0) + zero, false, ""},
        {"deleted, label, two entries", deleted + labelWithTime + file + folder + zero, true, "MY DISK"},
        {"a label with a cluster is no label", clusteredLabel + file + zero, true, ""},
        {"non-zero after the end", file + zero + file, false, ""},
        {"folder with a size", ShortRecord("DIR        ", 0x10, 4, 512), false, ""},
        {"attribute above 0x3F", ShortRecord("ODD        ", 0x40, 4, 0), false, ""},
        {"blank first character", ShortRecord(" ODD       ", 0x20, 4, 0), false, ""},
        {"size without a cluster", ShortRecord("ODD        ", 0x20, 0, 5), false, ""},
    };
    // The label's time is local time. With the zone pinned to UTC, 12:00 in the record equals
    // 12:00 UTC in the comparison below.
    FatTest::UtcZone utc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString found;
        QDateTime created;
        EXPECT_EQ(FAT_CheckRootDirectory(reinterpret_cast<const quint8*>(c.records.constData()),
                                         unsigned(c.records.size() / 32), &found, &created),
                  c.passes);
        EXPECT_EQ(found, QString::fromLatin1(c.label));
        // The label is a plain char pointer, so it is wrapped in a QByteArray to compare text and
        // not addresses. Only the row with this label has a time to compare.
        if (QByteArray(c.label) == "MY DISK") {
            EXPECT_EQ(created, QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC));
        }
    }
    // The first label wins; a label already known is kept.
    QString kept = QStringLiteral("KNOWN");
    QDateTime created;
    const QByteArray two = label + ShortRecord("SECOND     ", 0x08) + zero;
    // The label argument works both ways: it is filled when it arrives empty, as in the loop
    // above, and left alone when it already holds text. The count of 3 covers two labels and the
    // zero record.
    EXPECT_TRUE(FAT_CheckRootDirectory(reinterpret_cast<const quint8*>(two.constData()), 3, &kept, &created));
    EXPECT_EQ(kept, QStringLiteral("KNOWN"));
}

namespace {

// Year since 1980 from bit 9, month from bit 5, day in the low five bits: 2024-01-01 is 44 << 9 |
// 1 << 5 | 1 = 0x5821. Nothing is range-checked, so that tests can build month 13 or day 0. Years
// must stay within 1980 to 2107 to fit seven bits.
quint16 DosDate(int year, int month, int day) { return quint16((year - 1980) << 9 | month << 5 | day); }
// Seconds are stored in steps of two, so an odd second is lost: 23:59:58 stores 29 and gives
// 0xBF7D. Minute 60 and second 60 still fit their fields, which lets tests store them as
// impossible times.
quint16 DosTime(int hour, int minute, int second) { return quint16(hour << 11 | minute << 5 | second / 2); }

} // namespace

// Impossible dates and times must read as 0 and must not roll over into the next day or month. The
// February rows cover the century rule: 2000 is a leap year and 2100 is not.
TEST(FatTimes, DosTimesAreLocalTime)
{
    FatTest::UtcZone utc;
    struct Case {
        // Time comes before date here, in the order FAT_DosTimeToSeconds takes them. The table of
        // the summer time test has the date first.
        quint16 time, date;
        QDateTime expected;
    };
    const Case cases[] = {
        {0x6000, 0x5821, QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC)},
        {0xBF7D, 0x0021, QDateTime(QDate(1980, 1, 1), QTime(23, 59, 58), Qt::UTC)},
        {0x0000, 0xFF9F, QDateTime(QDate(2107, 12, 31), QTime(0, 0), Qt::UTC)},   // past 32 bits
        {0x0000, 0x0000, QDateTime()},                                          // month 0
        {0xC000, 0x5821, QDateTime()},                                          // hour 24
        {DosTime(23, 60, 0), 0x5821, QDateTime()},
        {DosTime(23, 59, 60), 0x5821, QDateTime()},
        {0x6000, DosDate(2024, 2, 29), QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC)},
        {0x6000, DosDate(2000, 2, 29), QDateTime(QDate(2000, 2, 29), QTime(12, 0), Qt::UTC)},
        {0x6000, DosDate(2023, 2, 29), QDateTime()},
        {0x6000, DosDate(2100, 2, 29), QDateTime()},
        {0x6000, DosDate(2024, 4, 31), QDateTime()},
        {0x6000, DosDate(2024, 13, 1), QDateTime()},
        {0x6000, DosDate(2024, 12, 0), QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const quint32 seconds = FAT_DosTimeToSeconds(c.time, c.date);
        // An invalid QDateTime in the table stands for an expected 0. A valid one beyond 32 bits,
        // such as the end of 2107, is also expected as 0, not as a value cut to its low bits.
        const qint64 expected = c.expected.isValid() ? c.expected.toSecsSinceEpoch() : 0;
        EXPECT_EQ(qint64(seconds), expected > 0xFFFFFFFFLL ? 0 : expected);
    }
}

// Berlin changes to summer time at 02:00 on the last Sunday of March and back
// at 03:00 on the last Sunday of October. Times around both changes read as
// they always have: the skipped hour as the instant an hour earlier, the
// repeated hour as either of its two instants, past 2037 with the offset of
// the same day in 2037.
TEST(FatTimes, SummerTimeChangesReadAsBefore)
{
    FatTest::PinnedZone berlin("Europe/Berlin");
    struct Case {
        quint16 date, time;
        // The second accepted instant, used only for the repeated hour. Zero means that expected
        // is the one right answer.
        qint64 expected, alsoRight;
    };
    // The clock jumps at 1711846800. The skipped 02:30 reads as 1711845000, which is 01:30 winter
    // time. In October the two instants of 02:30 lie 3600 seconds apart. 29 February 2048 has no
    // same day in 2037 and reads with the winter offset. The last two rows sit on either side of
    // the 32-bit limit: 07:28:14 is 4294967294, and the next step of two seconds would be
    // 4294967296.
    const Case cases[] = {
        {DosDate(2024, 3, 30), DosTime(12, 0, 0), 1711796400, 0},
        {DosDate(2024, 3, 31), DosTime(0, 0, 0), 1711839600, 0},
        {DosDate(2024, 3, 31), DosTime(1, 59, 58), 1711846798, 0},
        {DosDate(2024, 3, 31), DosTime(2, 30, 0), 1711845000, 0},   // skipped
        {DosDate(2024, 3, 31), DosTime(3, 0, 0), 1711846800, 0},
        {DosDate(2024, 4, 1), DosTime(12, 0, 0), 1711965600, 0},
        {DosDate(2024, 10, 26), DosTime(12, 0, 0), 1729936800, 0},
        {DosDate(2024, 10, 27), DosTime(1, 59, 58), 1729987198, 0},
        {DosDate(2024, 10, 27), DosTime(2, 30, 0), 1729989000, 1729992600},   // repeated
        {DosDate(2024, 10, 27), DosTime(3, 0, 0), 1729994400, 0},
        {DosDate(2024, 10, 28), DosTime(12, 0, 0), 1730113200, 0},
        {DosDate(2037, 7, 1), DosTime(12, 0, 0), 2130055200, 0},
        {DosDate(2050, 3, 27), DosTime(12, 0, 0), 2531991600, 0},   // summer time in 2050, not in 2037
        {DosDate(2050, 3, 28), DosTime(12, 0, 0), 2532078000, 0},
        {DosDate(2048, 2, 29), DosTime(12, 0, 0), 2466586800, 0},
        {DosDate(2106, 2, 7), DosTime(7, 28, 14), 4294967294, 0},
        {DosDate(2106, 2, 7), DosTime(7, 28, 16), 0, 0},   // past 32 bits
    };
    for (const Case& c : cases) {
        // The rows have no names, so a failure is labelled with the date and time words in hex.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.date, 4, 16).arg(c.time, 4, 16).toStdString());
        const qint64 seconds = FAT_DosTimeToSeconds(c.time, c.date);
        if (c.alsoRight)
            EXPECT_TRUE(seconds == c.expected || seconds == c.alsoRight) << seconds;
        else
            EXPECT_EQ(seconds, c.expected);
    }
}

// Every day of the DOS range, at midnight (access dates) and noon, in a zone
// with summer time, as the full conversion through QDateTime gives it.
TEST(FatTimes, EveryDayReadsAsTheFullConversion)
{
    FatTest::PinnedZone berlin("Europe/Berlin");
    // This runs through 46,751 days, twice each. Midnight and noon both lie outside the hours that
    // Berlin skips or repeats, so each has exactly one right instant.
    for (QDate day(1980, 1, 1); day.year() <= 2107; day = day.addDays(1)) {
        for (const QTime& clock : {QTime(0, 0), QTime(12, 0)}) {
            const qint64 full = QDateTime(day, clock, Qt::LocalTime).toSecsSinceEpoch();
            // The limit falls within a day: on 2106-02-07 midnight in Berlin still fits 32 bits,
            // while noon does not and is expected as 0.
            const qint64 expected = full > 0 && full <= qint64(0xFFFFFFFFu) ? full : 0;
            const quint32 seconds = FAT_DosTimeToSeconds(DosTime(clock.hour(), clock.minute(), 0),
                                                         DosDate(day.year(), day.month(), day.day()));
            // An assertion that ends the test, so a shift that affects many days reports the first
            // one instead of thousands.
            ASSERT_EQ(qint64(seconds), expected) << qPrintable(day.toString(Qt::ISODate)) << " "
                                                 << qPrintable(clock.toString());
        }
    }
}

// The three times of a record are its creation time, modification time and
// access date (at midnight).
TEST(FatTimes, RecordTimesAreTheirFields)
{
    // The three fields fall under different rules: noon after the change back to winter time, a
    // time in the skipped hour, and a summer date without a time. Their results all differ, so
    // swapped fields would show.
    FatTest::PinnedZone berlin("Europe/Berlin");
    FatDirRecord r;
    r.creationTime = DosTime(12, 0, 0);
    r.creationDate = DosDate(2024, 10, 27);
    r.modificationTime = DosTime(2, 30, 0);
    r.modificationDate = DosDate(2024, 3, 31);
    r.accessDate = DosDate(2024, 7, 1);
    quint32 created = 0, modified = 0, accessed = 0;
    FAT_RecordTimes(r, &created, &modified, &accessed);
    EXPECT_EQ(created, 1730026800u);
    EXPECT_EQ(modified, 1711845000u);
    EXPECT_EQ(accessed, 1719784800u);
}

// A zone set anew in the running process (TZ and tzset) is the one read.
TEST(FatTimes, ZoneSetAnewIsFollowed)
{
    // The same two words are read in each zone. Noon on that day is 10:00 UTC in Berlin, 16:00 UTC
    // in New York and 12:00 in UTC, hence the differences of 21600 and 7200 seconds from the first
    // value.
    const quint16 date = DosDate(2024, 7, 1), time = DosTime(12, 0, 0);
    FatTest::PinnedZone berlin("Europe/Berlin");
    EXPECT_EQ(FAT_DosTimeToSeconds(time, date), 1719828000u);
    {
        // Each pin remembers the TZ value it replaced. At the end of the block they are undone in
        // reverse order, UTC back to New York and then to Berlin, so the last line reads Berlin
        // again. An offset remembered from an earlier call would fail one of these steps.
        FatTest::PinnedZone newYork("America/New_York");
        EXPECT_EQ(FAT_DosTimeToSeconds(time, date), 1719849600u);
        FatTest::UtcZone utc;
        EXPECT_EQ(FAT_DosTimeToSeconds(time, date), 1719835200u);
    }
    EXPECT_EQ(FAT_DosTimeToSeconds(time, date), 1719828000u);
}

TEST(FatBootSectorDecoder, VerdictsAndReasons)
{
    FatTest::Image image;
    // A sector known to decode, kept unchanged. Each row below alters one field in a fresh copy,
    // so the reason reported can only come from that field.
    const QByteArray good = image.bytes.left(512);
    const FatBootSector ok = FAT_DecodeBootSector(good.constData(), 512);
    EXPECT_EQ(ok.kind, FsFat);
    EXPECT_TRUE(ok.IsValid());
    EXPECT_EQ(ok.bytesPerSector, 512);
    EXPECT_EQ(ok.fat16Record.label, QByteArray("TEST       "));
    // The builder takes the serial number from the seconds of the time it is given, and Image
    // passes 0x12345678.
    EXPECT_EQ(ok.fat16Record.serialNumber, 0x12345678u);
    struct Case {
        int at;
        quint64 value;
        int size;
        const char* reason;
    };
    // Each row is an offset, a little-endian value and its width in bytes. One root entry is only
    // 32 bytes, so it cannot fill a 512-byte sector. The last row sets the 32-bit sector count to
    // 99 beside a 16-bit count that already holds another total.
    const Case cases[] = {
        {510, 0, 2, "no 0x55 0xAA signature at byte 510"},
        {11, 520, 2, "bytes per sector 520 is not 512, 1024, 2048 or 4096"},
        {13, 3, 1, "sectors per cluster 3 is not a power of two up to 128"},
        {14, 0, 2, "no reserved sectors"},
        {16, 17, 1, "number of FATs 17 is not 1 to 16"},
        {17, 1, 2, "root entries 1 do not fill whole sectors"},
        {32, 99, 4, "the two total sector counts disagree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        QByteArray bytes = good;
        FsBytes::PutLE(bytes, c.at, c.value, c.size);
        const FatBootSector s = FAT_DecodeBootSector(bytes.constData(), 512);
        EXPECT_EQ(s.kind, FsUnknown);
        EXPECT_EQ(s.error, QString::fromLatin1(c.reason));
        // Recognition answers from the same decoder.
        EXPECT_EQ(DetectFileSystem(bytes.constData(), 512), FsUnknown);
    }
    // The length is judged apart from the content: the same good bytes are refused when one is
    // said to be missing.
    EXPECT_EQ(FAT_DecodeBootSector(good.constData(), 511).error, QStringLiteral("shorter than 512 bytes"));
    EXPECT_EQ(FAT_DecodeBootSector(nullptr, 512).kind, FsUnknown);
}

TEST(FatBootSectorBuilder, FieldsAndChoices)
{
    QByteArray sector(512, '\0');
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000);
    // A sector size of 520 is refused through the return value.
    EXPECT_FALSE(FAT_BuildBootSector(sector.data(), FsFat, 0, 100000, 255, 63, 520, DeviceKindFixed, 255, time, {}));
    // 300 million 512-byte sectors allow FAT32 clusters of 2^1 to 2^7 sectors:
    // the choice is 2^((7 + 2 * 1) / 3).
    const quint32 total = 300000000;
    // Bit n of the mask stands for clusters of 2^n sectors, so 0xFE is exponents 1 to 7. This is
    // asserted first because the cluster size expected below is worked out from that range.
    ASSERT_EQ(GetValidClusterSizes(FsFat32, 512, total) & 0xFF, 0xFEu);
    // The 255 before the time leaves the cluster size to the builder. Any other value is an
    // exponent: Image passes 0 and gets one sector per cluster.
    ASSERT_TRUE(FAT_BuildBootSector(sector.data(), FsFat32, 2048, total, 255, 63, 512, DeviceKindFixed, 255, time,
                                    QStringLiteral("a very long label")));
    FatBootSector s = FAT_DecodeBootSector(sector.constData(), 512);
    EXPECT_EQ(s.kind, FsFat32) << s.error.toStdString();
    // (7 + 2 * 1) / 3 = 3, and 2^3 is 8 sectors.
    EXPECT_EQ(s.sectorsPerCluster, 8);
    EXPECT_EQ(s.media, 0xF8);
    EXPECT_EQ(s.fat32Record.driveNumber, 0x80);
    // A label field holds 11 characters. A longer name is cut there, and a shorter one is filled
    // with blanks, as "floppy" is below.
    EXPECT_EQ(s.fat32Record.label, QByteArray("a very long"));
    EXPECT_EQ(s.fat32Record.serialNumber, 1700000000u);
    EXPECT_EQ(s.hiddenSectors, 2048u);
    EXPECT_EQ(s.rootCluster, 2u);
    EXPECT_EQ(s.backupBootSector, 6);

    // The buffer still holds the FAT32 sector from above, so the fields checked next must all have
    // been written anew.
    ASSERT_TRUE(FAT_BuildBootSector(sector.data(), FsFat, 0, 2880, 2, 18, 512, DeviceKindFloppy, 255, time,
                                    QStringLiteral("floppy")));
    s = FAT_DecodeBootSector(sector.constData(), 512);
    EXPECT_EQ(s.kind, FsFat) << s.error.toStdString();
    EXPECT_EQ(s.media, 0xF0);
    EXPECT_EQ(s.fat16Record.driveNumber, 0);
    EXPECT_EQ(s.fat16Record.typeText, QByteArray("FAT12   "));
    EXPECT_EQ(s.fat16Record.label, QByteArray("floppy     "));
    EXPECT_EQ(s.totalSectors16, 2880);
    // A given cluster size the volume cannot use is refused.
    EXPECT_FALSE(FAT_BuildBootSector(sector.data(), FsFat32, 0, total, 255, 63, 512, DeviceKindFixed, 0, time, {}));
}

namespace {

// A whole volume around a built boot sector: FSInfo and backup on FAT32, the
// FAT heads, and the root cluster ended.
QByteArray BuildVolume(int kind, quint32 totalSectors)
{
    QByteArray disk(int(totalSectors) * 512, '\0');
    if (!FAT_BuildBootSector(disk.data(), kind, 0, totalSectors, 255, 63, 512, DeviceKindFixed, 255,
                             QDateTime::fromSecsSinceEpoch(1700000000), QStringLiteral("BUILT")))
        return QByteArray();
    const FatBootSector s = FAT_DecodeBootSector(disk.constData(), 512);
    const bool fat32 = kind == FsFat32;
    const quint32 fatSize = s.FatSize(fat32);
    for (int copy = 0; copy < s.fatCount; ++copy) {
        const int at = int((s.reservedSectors + quint64(copy) * fatSize) * 512);
        // The builder chooses between FAT12 and FAT16 by itself, so the entry width is taken from
        // the type text it wrote.
        const int bits = fat32 ? 32 : (QByteArray(s.fat16Record.typeText) == "FAT12   " ? 12 : 16);
        // The first two entries of a FAT are reserved: entry 0 repeats the media byte below set
        // bits, and entry 1 is all set. With media 0xF8, FAT12 gets the three bytes F8 FF FF,
        // which are the entries 0xFF8 and 0xFFF. FAT16 needs four bytes and FAT32 eight.
        const quint64 head = bits == 12 ? 0xFFFF00 : (bits == 16 ? 0xFFFFFF00 : 0x0FFFFFFF0FFFFF00ull);
        FsBytes::PutLE(disk, at, head | s.media, bits == 12 ? 3 : (bits == 16 ? 4 : 8));
        if (fat32)
            FsBytes::PutLE(disk, at + 8, 0x0FFFFFFF, 4);
    }
    // The sector after the last FAT holds the fixed root folder on FAT12 and FAT16, and cluster 2,
    // the root cluster, on FAT32. The same sum therefore places the label record on all three.
    const quint64 rootSector = s.reservedSectors + quint64(s.fatCount) * fatSize;
    const QByteArray label("BUILT      ");
    FsBytes::PutText(disk, int(rootSector * 512), label.constData(), 11);
    disk[int(rootSector * 512) + 11] = 0x08;
    if (fat32) {
        const quint64 clusters = (totalSectors - rootSector) / s.sectorsPerCluster;
        FsBytes::PutLE(disk, 512, 0x41615252, 4);
        FsBytes::PutLE(disk, 512 + 484, 0x61417272, 4);
        // The root takes one cluster, so the free count is one less than the total, and the search
        // for a free cluster starts at 3. fsck.fat compares this count with the FAT.
        FsBytes::PutLE(disk, 512 + 488, clusters - 1, 4);
        FsBytes::PutLE(disk, 512 + 492, 3, 4);
        FsBytes::PutLE(disk, 512 + 508, 0xAA550000, 4);
        // Copies the boot sector and FSInfo together to sector 6, where the boot sector says the
        // backup is. This has to come last, or the backup would miss the FSInfo fields.
        disk.replace(6 * 512, 1024, disk.mid(0, 1024));
    }
    return disk;
}

} // namespace

TEST(FatBootSectorBuilder, BuiltVolumesPassFsck)
{
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
    QTemporaryDir dir;
    struct Case {
        int kind;
        quint32 sectors;
        const char* type;
    };
    // The sizes are chosen so that the builder arrives at each entry width. The type is compared
    // at the end with what the mounted volume reports.
    const Case cases[] = {{FsFat, 2880, "12"}, {FsFat, 65536, "16"}, {FsFat32, 140000, "32"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QByteArray disk = BuildVolume(c.kind, c.sectors);
        ASSERT_FALSE(disk.isEmpty());
        const QString path = dir.filePath(QStringLiteral("built.img"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(disk);
        // Closing writes out what is still buffered, so that fsck.fat sees the whole volume.
        file.close();
        const QByteArray report =
            FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("fsck.fat")), {QStringLiteral("-n"), path});
        EXPECT_FALSE(report.isNull()) << "fsck.fat found faults";
        // The label record is the one entry; on FAT32 the root takes a cluster.
        EXPECT_TRUE(report.contains(c.kind == FsFat32 ? "1 files, 1/" : "1 files, 0/")) << report.toStdString();
        // The boot sector and the root record both say BUILT, so fsck.fat has no reason to mention
        // a label.
        EXPECT_FALSE(report.contains("label")) << report.toStdString();
        // The same bytes are then mounted by the program's own reader, which must agree with
        // fsck.fat that the volume is healthy.
        FatTest::Mounted mounted(disk, c.kind);
        ASSERT_NE(mounted.volume, nullptr);
        EXPECT_EQ(mounted.volume->GetQualityGrade(nullptr, nullptr), HealthExcellent);
        EXPECT_EQ(QString::number(mounted.volume->GetFatBits()), QString::fromLatin1(c.type));
    }
}
