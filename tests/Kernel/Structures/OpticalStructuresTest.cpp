// ISO 9660 and UDF structure decoders over small synthesized bytes: names,
// directory records, Rock Ridge name entries, boot catalog entries and the UDF
// descriptor tag.

#include "Structures/ByteReader.h"
#include "Structures/IsoStructures.h"
#include "Structures/UdfStructures.h"

#include "../FileSystemFixtures.h"

#include <QDateTime>

#include <gtest/gtest.h>

using FsBytes::PutLE;
using FsBytes::PutText;

TEST(OpticalStructures, IsoFileNames)
{
    struct Case {
        const char* identifier;
        bool dropDot;
        const char* shown;
    } cases[] = {
        {"README.TXT;1", true, "README.TXT"}, {"README.;1", true, "README"},   {"README.;1", false, "README."},
        {"A;B", true, "A;B"},                 {"NAME;12", true, "NAME"},       {";1", true, ";1"},
        {"..", true, ".."},                   {"DIR", true, "DIR"},            {"a/b;1", false, "a/b"},
        {"A;B;1", true, "A;B"},               {"NAME;", true, "NAME;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Iso_FileName(QString::fromLatin1(c.identifier), c.dropDot), QLatin1String(c.shown)) << c.identifier;
}

// A volume descriptor's dates: 16 digits and a zone byte, the wall-clock time
// read as local; an unset or damaged date is none.
TEST(OpticalStructures, IsoVolumeTimes)
{
    const qint64 set = QDateTime(QDate(2024, 3, 15), QTime(12, 34, 56), Qt::LocalTime).toSecsSinceEpoch();
    const struct {
        QByteArray text;
        qint64 seconds;
    } cases[] = {
        {QByteArray("2024031512345600") + char(0), set},
        {QByteArray("2024031512345699") + char(36), set},
        {QByteArray("0000000000000000") + char(0), 0},
        {QByteArray(16, ' ') + char(0), 0},
        {QByteArray("2024131512345600") + char(0), 0},
        {QByteArray("2024031524345600") + char(0), 0},
        {QByteArray("20240315 2345600") + char(0), 0},
        {QByteArray("2024031512345"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qint64(Iso_VolumeTime(c.text)), c.seconds) << c.text.constData();
}

// Directory record dates in a row, as a folder's records come: the hour kept
// from one record must not answer for another day, nor for an invalid date.
TEST(OpticalStructures, IsoRecordingTimes)
{
    auto local = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
    };
    const struct {
        quint8 date[7];
        qint64 seconds;
    } cases[] = {
        {{124, 3, 15, 12, 34, 56, 0}, local(2024, 3, 15, 12, 34, 56)},
        {{124, 3, 15, 12, 0, 1, 0}, local(2024, 3, 15, 12, 0, 1)},
        {{124, 3, 16, 12, 34, 56, 0}, local(2024, 3, 16, 12, 34, 56)},   // the next day, same hour
        {{124, 2, 29, 12, 34, 56, 0}, local(2024, 2, 29, 12, 34, 56)},   // a leap day
        {{123, 2, 29, 12, 34, 56, 0}, 0},                                // none that year
        {{124, 2, 29, 12, 59, 59, 0}, local(2024, 2, 29, 12, 59, 59)},
        {{124, 2, 30, 12, 34, 56, 0}, 0},
        {{124, 13, 1, 12, 0, 0, 0}, 0},
        {{124, 0, 15, 12, 0, 0, 0}, 0},
        {{124, 3, 0, 12, 0, 0, 0}, 0},
        {{124, 3, 15, 24, 0, 0, 0}, 0},
        {{124, 3, 15, 12, 60, 0, 0}, 0},
        {{124, 3, 15, 12, 0, 60, 0}, 0},
        {{124, 3, 15, 12, 34, 56, 0}, local(2024, 3, 15, 12, 34, 56)},
        {{0, 0, 0, 0, 0, 0, 0}, 0},
        {{255, 12, 31, 23, 59, 59, 0}, local(2155, 12, 31, 23, 59, 59) <= 0xFFFFFFFFll ? local(2155, 12, 31, 23, 59, 59) : 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qint64(Iso_RecordingTime(c.date)), c.seconds)
            << int(c.date[0]) << ' ' << int(c.date[1]) << ' ' << int(c.date[2]) << ' ' << int(c.date[3]);
}

TEST(OpticalStructures, DirectoryRecordsAndRockRidgeNames)
{
    QByteArray r(64, '\0');
    r[0] = 40;   // the fixed part, "AB;1", its pad byte and two bytes of system use
    PutLE(r, 2, 20, 4);
    PutLE(r, 6, 0x14000000, 4);   // big-endian half of 20
    PutLE(r, 10, 5, 4);
    PutLE(r, 14, 0x05000000, 4);
    r[25] = 0x80;
    r[32] = 4;
    PutText(r, 33, "AB;1", 4);
    IsoDirRecord record;
    ASSERT_TRUE(Iso_DecodeDirRecord(ByteReader(r.constData(), size_t(quint8(r[0]))), &record));
    EXPECT_TRUE(record.halvesAgree);
    EXPECT_EQ(record.flags, IsoFlag::MultiExtent);
    EXPECT_EQ(record.systemUseOffset, 38);   // the pad byte after an even identifier
    r[9] = 0x15;
    ASSERT_TRUE(Iso_DecodeDirRecord(ByteReader(r.constData(), size_t(quint8(r[0]))), &record));
    EXPECT_FALSE(record.halvesAgree);
    r[32] = 40;   // the identifier runs past the record
    EXPECT_FALSE(Iso_DecodeDirRecord(ByteReader(r.constData(), size_t(quint8(r[0]))), &record));

    // NM parts joined across a continued entry; the current-folder entry has no name.
    const QByteArray su = QByteArray("NM\x05\x01\x02", 5) + QByteArray("NM\x08\x01\x01" "ab/", 8) + QByteArray("NM\x07\x01\x00" "..", 7);
    QByteArray name;
    bool complete = false;
    IsoContinuation next;
    EXPECT_TRUE(Iso_ReadRockRidgeName(ByteReader(su), &name, &complete, &next));
    EXPECT_EQ(name, QByteArray("ab/.."));
    EXPECT_TRUE(complete);
    EXPECT_EQ(next.length, 0u);
    // An entry claiming more bytes than there are ends the walk.
    const QByteArray cut("NM\x30\x01\x00" "x", 6);
    name.clear();
    EXPECT_FALSE(Iso_ReadRockRidgeName(ByteReader(cut), &name, &complete, &next));
    EXPECT_EQ(Iso_SuspSkip(ByteReader(QByteArray("SP\x07\x01\xBE\xEF\x00", 7))), 0);
    EXPECT_EQ(Iso_SuspSkip(ByteReader(QByteArray("SP\x07\x01\xBE\xEE\x00", 7))), -1);
}

TEST(OpticalStructures, BootCatalogEntries)
{
    QByteArray v(32, '\0');
    v[0] = 1;
    v[30] = char(0x55);
    v[31] = char(0xAA);
    // The words must sum to 0: 0x0001 + 0xAA55 + checksum.
    PutLE(v, 28, quint16(0x10000 - 0x0001 - 0xAA55), 2);
    EXPECT_TRUE(Iso_IsBootCatalogValidation(ByteReader(v)));
    v[1] = 3;
    EXPECT_FALSE(Iso_IsBootCatalogValidation(ByteReader(v)));

    QByteArray s(32, '\0');
    s[0] = char(0x88);
    EXPECT_FALSE(Iso_IsBootSectionValid(ByteReader(s)));   // no emulation with no sectors
    PutLE(s, 6, 4, 2);
    EXPECT_TRUE(Iso_IsBootSectionValid(ByteReader(s)));
    s[1] = 5;
    EXPECT_FALSE(Iso_IsBootSectionValid(ByteReader(s)));
    s[1] = 4;
    s[20] = 1;
    EXPECT_FALSE(Iso_IsBootSectionValid(ByteReader(s)));
}

TEST(OpticalStructures, UdfNamesAndTags)
{
    struct Case {
        QByteArray bytes;
        bool ok;
        const char* name;
        bool deleted;
    } cases[] = {
        {QByteArray("\x08" "abc", 4), true, "abc", false},
        {QByteArray("\xFE" "abc", 4), true, "abc", true},
        {QByteArray("\x10\x00" "a\x00/", 5), true, "a/", false},
        {QByteArray("\xFF\x00" "a\x00" "b\x00", 6), true, "ab", true},
        {QByteArray("\x10\x00" "a\x00", 4), true, "a", false},   // an odd byte left over
        {QByteArray("\x07" "abc", 4), false, "", false},
        {QByteArray(), false, "", false},
    };
    for (const Case& c : cases) {
        QString name;
        bool deleted = true;
        EXPECT_EQ(UDF_DecodeName(reinterpret_cast<const uchar*>(c.bytes.constData()), size_t(c.bytes.size()), &name,
                                 &deleted),
                  c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(name, QLatin1String(c.name));
            EXPECT_EQ(deleted, c.deleted) << c.name;
        }
    }

    // A tag over 32 bytes of body: identifier 257, version 2, location 7.
    QByteArray d(48, '\0');
    PutLE(d, 0, 257, 2);
    PutLE(d, 2, 2, 2);
    PutLE(d, 10, 32, 2);
    PutLE(d, 12, 7, 4);
    for (int i = 16; i < 48; ++i)
        d[i] = char(i * 7);
    PutLE(d, 8, UDF_Crc(reinterpret_cast<const uchar*>(d.constData()) + 16, 32), 2);
    quint8 sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = quint8(sum + quint8(d[i]));
    d[4] = char(sum);
    EXPECT_TRUE(UDF_CheckTag(ByteReader(d), 2, 7, 48));
    EXPECT_FALSE(UDF_CheckTag(ByteReader(d), 3, 7, 48));    // another version
    EXPECT_FALSE(UDF_CheckTag(ByteReader(d), 2, 8, 48));    // another place
    EXPECT_FALSE(UDF_CheckTag(ByteReader(d), 2, 7, 47));    // the CRC range beyond the limit
    EXPECT_FALSE(UDF_CheckTag(ByteReader(d.left(40)), 2, 7, 48));   // beyond the bytes
    d[20] = char(d[20] ^ 1);
    EXPECT_FALSE(UDF_CheckTag(ByteReader(d), 2, 7, 48));
    // The CRC of "123456789" with polynomial 0x1021 and initial value 0.
    EXPECT_EQ(UDF_Crc(reinterpret_cast<const uchar*>("123456789"), 9), 0x31C3);
}
