// Typed reads out of an inventory object: accepted types, conversions and the
// defaults of missing, empty and mistyped values.

#include "WMISource.h"

#include <gtest/gtest.h>

using namespace Hardware;

namespace {
// Copies the array through its begin() and end(), so that one comparison checks length, order and
// each text together.
QStringList texts(const TextArray& array)
{
    return QStringList(array.begin(), array.end());
}
}

TEST(WMISource, MissingEmptyAndMistypedValuesGiveTheDefaults)
{
    // "Null" is present but holds an invalid QVariant, while "Absent" is never inserted; both must
    // read the same as having no object at all.
    PropertyBag bag;
    bag.insert(QStringLiteral("Null"), QVariant());
    bag.insert(QStringLiteral("Number"), QVariant(int(7)));
    bag.insert(QStringLiteral("Text"), QStringLiteral("x"));
    bag.insert(QStringLiteral("Words"), QVariant(QByteArray("ab")));
    const PropertyBag* objects[] = {nullptr, &bag};
    // Each name is read from a null object first and then from the bag. The name checks below
    // leave out the pairs where the stored type suits the getter, such as "Text" with getString,
    // because the bag holds a real value there.
    for (const PropertyBag* object : objects) {
        for (const char* name : {"Null", "Absent", "Number", "Text", "Words"}) {
            const QString n = QString::fromLatin1(name);
            SCOPED_TRACE(name);
            if (n != QLatin1String("Text")) {
                EXPECT_TRUE(WMISource::getString(object, n).isEmpty());
            }
            EXPECT_FALSE(WMISource::getDateTime(object, n).isValid());
            EXPECT_EQ(WMISource::getFloat(object, n), 0.0f);
            // "Text" holds a single string, which must not turn into an array of one element.
            EXPECT_TRUE(WMISource::getStringArray(object, n).isEmpty());
            EXPECT_TRUE(WMISource::getUInt16Array(object, n).isEmpty());
            if (n != QLatin1String("Words")) {
                EXPECT_TRUE(WMISource::getByteArray(object, n).isEmpty());
            }
            if (n != QLatin1String("Number")) {
                EXPECT_EQ(WMISource::getUInt32(object, n), 0u);
            }
            // The stored type decides, not the value: 7 would fit into 8 or 16 bits, yet an int
            // must give 0 from both getUInt8 and getInt16.
            EXPECT_EQ(WMISource::getUInt8(object, n), 0u) << "a 32-bit number is no byte";
            EXPECT_EQ(WMISource::getInt16(object, n), 0);
            EXPECT_FALSE(WMISource::getBool(object, n));
            // 64-bit numbers are read from texts, so the int 7 gives 0 for its type and "x" gives
            // 0 for its content.
            EXPECT_EQ(WMISource::getUInt64(object, n), 0u);
        }
    }
}

TEST(WMISource, TextsStopAtNulAndKeepEveryCharacter)
{
    PropertyBag bag;
    bag.insert(QStringLiteral("Model"), QString::fromUtf8("Disque d\xc3\xa9mo"));
    bag.insert(QStringLiteral("Cut"), QString(QStringLiteral("AB") + QChar(0) + QStringLiteral("CD")));
    bag.insert(QStringLiteral("List"), QStringList{QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                                                   QString(QStringLiteral("x") + QChar(0) + QStringLiteral("y"))});
    EXPECT_EQ(WMISource::getString(&bag, QStringLiteral("Model")), QString::fromUtf8("Disque d\xc3\xa9mo"));
    EXPECT_EQ(WMISource::getString(&bag, QStringLiteral("Cut")), QStringLiteral("AB"));
    // The parentheses around the expected list are needed: the macro would otherwise split its
    // arguments at the comma inside the braces.
    EXPECT_EQ(texts(WMISource::getStringArray(&bag, QStringLiteral("List"))),
              (QStringList{QString::fromUtf8("\xc3\xa9t\xc3\xa9"), QStringLiteral("x")}));
}

TEST(WMISource, DatesTakeTheDayOfTheFirstEightDigits)
{
    // An invalid QDate marks a text that must give no date. "2019041" is one digit short,
    // "2019-04-12" has dashes among its first eight characters, and 20191332 has eight digits but
    // names month 13.
    const struct {
        const char* text;
        QDate date;
    } cases[] = {
        {"20190412235959.000000+060", QDate(2019, 4, 12)},
        {"20190412", QDate(2019, 4, 12)},
        {"2019041", QDate()},
        {"2019-04-12", QDate()},
        {"20191332000000.000000+000", QDate()},
        {"", QDate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PropertyBag bag{{QStringLiteral("Date"), QString::fromLatin1(c.text)}};
        const QDateTime read = WMISource::getDateTime(&bag, QStringLiteral("Date"));
        if (c.date.isValid()) {
            // The time and the offset are dropped, not converted: 23:59:59 with +060 still gives
            // 12 April at local midnight.
            EXPECT_EQ(read, QDateTime(c.date, QTime(0, 0), Qt::LocalTime));
        } else {
            EXPECT_FALSE(read.isValid());
        }
    }
}

TEST(WMISource, ArraysKeepTheirLengthAndOrder)
{
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QString::number(i);
    PropertyBag bag;
    bag.insert(QStringLiteral("Many"), many);
    bag.insert(QStringLiteral("One"), QStringList{QStringLiteral("en|US|iso8859-1")});
    bag.insert(QStringLiteral("None"), QStringList());
    // Wider numbers keep their low 16 bits: 65541 - 65536 = 5, 3 stays, and -1 becomes 65535.
    bag.insert(QStringLiteral("Codes"), QVariant::fromValue(QVector<int>{65536 + 5, 3, -1}));
    // The explicit length matters, since the first byte is zero and the constructor would
    // otherwise stop there and store an empty array.
    bag.insert(QStringLiteral("Bytes"), QByteArray("\x00\xff\x10", 3));
    bag.insert(QStringLiteral("BytesAsCodes"), QVariant::fromValue(QVector<int>{1, 2}));

    EXPECT_EQ(texts(WMISource::getStringArray(&bag, QStringLiteral("Many"))), many);
    EXPECT_EQ(WMISource::getStringArray(&bag, QStringLiteral("One")).size(), 1);
    EXPECT_TRUE(WMISource::getStringArray(&bag, QStringLiteral("None")).isEmpty());
    const UInt16Array codes = WMISource::getUInt16Array(&bag, QStringLiteral("Codes"));
    EXPECT_EQ(QVector<quint16>(codes.begin(), codes.end()), (QVector<quint16>{5, 3, 65535}));
    const ByteArray bytes = WMISource::getByteArray(&bag, QStringLiteral("Bytes"));
    EXPECT_EQ(QVector<quint8>(bytes.begin(), bytes.end()), (QVector<quint8>{0, 255, 16}));
    EXPECT_TRUE(WMISource::getByteArray(&bag, QStringLiteral("BytesAsCodes")).isEmpty());
}

TEST(WMISource, NumbersOfEachKind)
{
    const PropertyBag bag{
        {QStringLiteral("Memory"), QStringLiteral("17179869184")},
        {QStringLiteral("Pause"), QStringLiteral("-1")},
        {QStringLiteral("NotANumber"), QStringLiteral("12 GB")},
        {QStringLiteral("Code"), QVariant(int(65535))},
        {QStringLiteral("Wide"), QVariant(int(65536 + 5))},
        {QStringLiteral("Signed"), QVariant::fromValue(short(-300))},
        {QStringLiteral("Byte"), QVariant::fromValue(uchar(200))},
        {QStringLiteral("Real"), QVariant::fromValue(0.1f)},
        {QStringLiteral("Double"), QVariant(0.1)},
        {QStringLiteral("Flag"), QVariant(true)},
    };
    // 17179869184 is 16 * 1024^3, which is more than 32 bits can hold.
    EXPECT_EQ(WMISource::getUInt64(&bag, QStringLiteral("Memory")), 17179869184ull);
    EXPECT_EQ(WMISource::getInt64(&bag, QStringLiteral("Pause")), -1);
    EXPECT_EQ(WMISource::getUInt64(&bag, QStringLiteral("Pause")), 0u) << "no sign in an unsigned number";
    // The whole text has to be a number; the leading 12 is not taken on its own.
    EXPECT_EQ(WMISource::getUInt64(&bag, QStringLiteral("NotANumber")), 0u);
    EXPECT_EQ(WMISource::getUInt16(&bag, QStringLiteral("Code")), 65535);
    // getUInt16 accepts an int and cuts it to 16 bits, while getUInt32 below returns the same
    // 65541 whole. getInt16 is stricter and wants a real short.
    EXPECT_EQ(WMISource::getUInt16(&bag, QStringLiteral("Wide")), 5);
    EXPECT_EQ(WMISource::getUInt32(&bag, QStringLiteral("Wide")), 65541u);
    EXPECT_EQ(WMISource::getInt16(&bag, QStringLiteral("Signed")), -300);
    EXPECT_EQ(WMISource::getInt16(&bag, QStringLiteral("Code")), 0) << "a 32-bit number is no 16-bit one";
    EXPECT_EQ(WMISource::getUInt8(&bag, QStringLiteral("Byte")), 200);
    EXPECT_FLOAT_EQ(WMISource::getFloat(&bag, QStringLiteral("Real")), 0.1f);
    // A double is not narrowed to float; it counts as a mistyped value and gives the default.
    EXPECT_EQ(WMISource::getFloat(&bag, QStringLiteral("Double")), 0.0f);
    EXPECT_TRUE(WMISource::getBool(&bag, QStringLiteral("Flag")));
    EXPECT_FALSE(WMISource::getBool(&bag, QStringLiteral("Code")));
}
