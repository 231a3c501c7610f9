// What the previews make of bytes: pictures decoded within a bound, headers
// that ask for too many pixels refused before decoding, the text test by
// type, and a sector's rows with markup characters escaped.

#include "PictureBombs.h"
#include "PreviewContent.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// The image writer needs a device, so the picture goes through a buffer over the returned array. A
// format Qt cannot write leaves the array empty, which then fails the size checks below.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

}

TEST(PreviewContent, PicturesAreDecodedWithinTheBoundAndBombsRefused)
{
    QImage small(7, 5, QImage::Format_RGB32);
    small.fill(Qt::red);
    QImage wide(4000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    // The expected JPEG size keeps the proportions: 4000 x 100 brought down to a width of 2048
    // gives a height of 100 * 2048 / 4000 = 51.2, so 51. The 8193 x 8192 case lies just one column
    // beyond a square of 8192.
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;  // invalid: no picture
        bool refused;
    } cases[] = {
        {"a small PNG, whole", encoded(small, "PNG"), QSize(7, 5), false},
        {"a wide JPEG, scaled to the bound", encoded(wide, "JPEG"), QSize(2048, 51), false},
        {"a PNG declaring 30000 x 30000", PictureBombs::png(30000, 30000), QSize(), true},
        {"a PNG declaring 8193 x 8192", PictureBombs::png(8193, 8192), QSize(), true},
        {"text", QByteArray("just some words\n"), QSize(), false},
        {"nothing", QByteArray(), QSize(), false},
        {"a truncated PNG header", encoded(small, "PNG").left(20), QSize(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PreviewContent::Picture picture = PreviewContent::decodePicture(c.bytes);
        // A refusal is separate from a missing picture: text, empty input and a cut header give a
        // null image with an empty refusal. Only the oversized headers fill in the message.
        EXPECT_EQ(!picture.refusal.isEmpty(), c.refused) << picture.refusal.toStdString();
        if (c.size.isValid()) {
            ASSERT_FALSE(picture.image.isNull());
            // One pixel of slack leaves the rounding of the scaled side open.
            EXPECT_NEAR(picture.image.width(), c.size.width(), 1);
            EXPECT_NEAR(picture.image.height(), c.size.height(), 1);
        } else {
            EXPECT_TRUE(picture.image.isNull());
        }
    }
    EXPECT_EQ(PreviewContent::decodePicture(PictureBombs::png(30000, 30000)).refusal,
              QStringLiteral("Picture of 30000 x 30000 pixels is too large for preview"));
}

TEST(PreviewContent, TextIsKnownByTheTypeOfTheName)
{
    const struct {
        const char* name;
        bool text;
    } cases[] = {{"notes.txt", true}, {"PAGE.HTML", true}, {"data.csv", true},  {"main.cpp", true},
                 {"photo.jpg", false}, {"archive.zip", false}, {"noextension", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewContent::isTextName(QLatin1String(c.name)), c.text) << c.name;
    }
}

TEST(PreviewContent, SectorRowsEscapeMarkupAndPadPastTheEnd)
{
    const QByteArray data("<a&b>", 5);
    // Data of 5 bytes is placed at offset 512 and 32 bytes are asked for, which makes two rows of
    // 16, at 0x200 and 0x210.
    const QString html = PreviewContent::hexHtml(data, 512, 512 + 5, 32, QStringLiteral("#123456"));
    const QStringList rows = html.split(QStringLiteral("<br />"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("<span style='color:#123456'>00000200</span>")));
    EXPECT_TRUE(rows[0].contains(QStringLiteral(" 3C 61 26 62 3E 00 00 00 - 00 00")));
    // Only < and & are escaped, while > stays as it is. Five characters and eleven dots fill the
    // 16 places of the row.
    EXPECT_TRUE(rows[0].contains(QStringLiteral("&lt;a&amp;b>...........</code>"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains(QStringLiteral(">00000210</span>")));
}
