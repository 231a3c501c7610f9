// Properties of images, camera raw, audio and video files: files written in
// code for each structure the readers walk, the project's fixtures and files
// that sox and flac make, compared with exiftool field by field, and a table
// of damaged files that must end quietly; a found camera raw file takes
// its name and date from its directories.

#include "MediaSamples.h"

#include "../PlantedScanSupport.h"

#include "Scan/FileProperties.h"
#include "TestUtil.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MediaSamples;
using MetadataSamples::JpegWith;
using MetadataSamples::Text;
using MetadataSamples::TiffWriter;

namespace {

// Counts requests, refused ones included, since the counter goes up before the range check. The
// tests use the number to show that a reader gives up on loops and false lengths instead of
// working through them.
class Bytes : public FileTypesBase {
public:
    explicit Bytes(const QByteArray& data) : m_data(data) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        ++reads;
        // A length is compared with what is left after the offset, so values near the top of the
        // 64-bit range cannot wrap into the file. A refused read still returns true and is told by
        // *failed alone.
        if (offset > quint64(m_data.size()) || length > quint64(m_data.size()) - offset) {
            *failed = true;
            return true;
        }
        memcpy(buffer, m_data.constData() + offset, length);
        return true;
    }
    int reads = 0;

private:
    QByteArray m_data;
};

struct Props {
    QStringList names;
    QVector<QVariant> values;
    // Absent names give an invalid QVariant, which can be compared directly with the invalid ones
    // that the tables hold for "nothing expected".
    QVariant operator[](const QString& name) const
    {
        const int at = names.indexOf(name);
        return at < 0 ? QVariant() : values[at];
    }
};

// Calls one reader directly, without the dispatcher and its rows, so a failure points to that
// reader. The lists start empty.
Props PropsOf(PropertiesReader function, const QByteArray& file)
{
    Props p;
    Bytes reader(file);
    function(quint64(file.size()), &reader, &p.names, &p.values);
    return p;
}

// A fixture that cannot be opened comes back as an empty array, which readers treat like an empty
// file.
QByteArray Fixture(const char* path)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/") + QLatin1String(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// exiftool's reading of a file, group:tag to value.
QJsonObject Exiftool(const QString& path)
{
    QByteArray json;
    // When the tool fails the object is empty, so callers that look for a tag miss it instead of
    // comparing with leftovers.
    if (!PlantedScan::RunTool("exiftool", {"-j", "-G1", "-n", path}, &json))
        return QJsonObject();
    return QJsonDocument::fromJson(json).array().at(0).toObject();
}

// The file is closed when the function returns, so another program can read it at once. The path
// is returned even if the file could not be opened; the caller's next step then fails on it.
QString Written(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QString ValueText(const QVariant& v)
{
    if (v.type() == QVariant::DateTime)
        return v.toDateTime().toString("yyyy:MM:dd hh:mm:ss");
    return v.toString();
}

// A small camera file with two directories. The second is reached through the pointer entry alone,
// and it holds a model that must lose to the first directory's, a date written with hyphens and an
// entry with the value 0.
QByteArray TiffCamera()
{
    TiffWriter t;
    t.AddDirectory({{256, 3, 1, 24, {}}, {257, 3, 1, 16, {}}, Text(271, "Maker Co"), Text(272, "Body 1"),
                    Text(306, "2019:05:01 10:20:30"), {34665, 4, 1, 0, {}}},
                   -2);
    t.AddDirectory({Text(272, "Exif model"), Text(36867, "2019-05-01 10:20:30"), {36868, 3, 1, 0, {}}}, -2);
    QByteArray block = t.Block();
    // The Exif pointer's value: the second directory.
    block = Put(block, 8 + 2 + 12 * 5 + 8, LE32(t.DirectoryAt(1)));
    return block;
}

} // namespace

TEST(ImageProperties, SimpleHeadersGiveTheirSizeAndBadOnesNothing)
{
    // Invalid expected values mean that the file must give nothing. The BMP with a file size of
    // 60, for example, cannot hold its picture: even at one bit a pixel, 32 rows of 8 bytes need
    // 256.
    const struct {
        const char* what;
        PropertiesReader function;
        QByteArray file;
        QVariant width, height;
    } cases[] = {
        {"BMP", &Properties_BMP, Bmp(48, 32), 48u, 32u},
        {"BMP top-down", &Properties_BMP, Bmp(48, -32), {}, {}},
        {"BMP 2 bits", &Properties_BMP, Bmp(48, 32, 2), {}, {}},
        {"BMP wider than 65535", &Properties_BMP, Bmp(65536, 32), {}, {}},
        {"BMP image past its file size", &Properties_BMP, Put(Bmp(48, 32), 2, LE32(60)), {}, {}},
        {"GIF", &Properties_GIF, Gif(640, 480), 640, 480},
        {"GIF87a", &Properties_GIF, Gif(1, 2, "GIF87a"), 1, 2},
        {"GIF zero height", &Properties_GIF, Gif(640, 0), {}, {}},
        {"GIF88a", &Properties_GIF, Gif(640, 480, "GIF88a"), {}, {}},
        {"PCX", &Properties_PCX, Pcx(48, 32), 48, 32},
        {"PCX version 4", &Properties_PCX, Pcx(48, 32, 4), {}, {}},
        {"PCX odd line bytes", &Properties_PCX, Put(Pcx(48, 32), 66, LE16(47)), {}, {}},
        {"PSD", &Properties_PSD, Psd(300, 200), 300u, 200u},
        {"PSD no channels", &Properties_PSD, Put(Psd(300, 200), 12, LE16(0)), {}, {}},
        {"PSD too short", &Properties_PSD, Psd(300, 200).left(29), {}, {}},
    };
    for (const auto& c : cases) {
        const Props p = PropsOf(c.function, c.file);
        EXPECT_EQ(p["Width"], c.width) << c.what;
        EXPECT_EQ(p["Height"], c.height) << c.what;
        // Width and height come as a pair or not at all, and no other name may appear beside them.
        EXPECT_EQ(p["Width"].isValid() ? 2 : 0, p.names.size()) << c.what;
    }
}

// The TIFF walk through the reader: the first directory wins, dates in the
// EXIF form become dates and others stay text, zero values are not listed,
// a directory that links to itself is walked once.
TEST(TiffProperties, TheFirstDirectoryWinsAndDatesFollowTheExifForm)
{
    const QByteArray tiff = TiffCamera();
    const Props p = PropsOf(&Properties_TIF, tiff);
    // The list also shows what is left out: the entry with the value 0 has no name here, and
    // "Model" stands once although both directories have it.
    EXPECT_EQ(p.names, QStringList({"Width", "Height", "Manufacturer", "Model", "Modified", "Original Date"}));
    EXPECT_EQ(p["Model"].toString(), "Body 1");
    EXPECT_EQ(p["Width"], QVariant(qint32(24)));
    EXPECT_EQ(p["Modified"], QVariant(QDateTime(QDate(2019, 5, 1), QTime(10, 20, 30))));
    EXPECT_EQ(p["Original Date"], QVariant(QString("2019-05-01 10:20:30")));

    // Big-endian, with the first directory linking back to itself.
    TiffWriter big(true);
    big.AddDirectory({Text(271, "Loop"), Text(305, "Soft")}, 0);
    // The reader is called by hand here because its read count is needed afterwards.
    Bytes reader(big.Block());
    Props loop;
    Properties_TIF(quint64(big.Block().size()), &reader, &loop.names, &loop.values);
    EXPECT_EQ(loop.names, QStringList({"Manufacturer", "Software"}));
    // The names alone would look the same after many rounds, since a repeated name adds nothing.
    // The low count shows that the directory was walked once.
    EXPECT_LT(reader.reads, 10);

    // A maker SONY and model DSLR-A100: the SubIFD pointer that follows is not walked.
    for (const char* model : {"DSLR-A100", "DSLR-B100"}) {
        TiffWriter sony;
        sony.AddDirectory({Text(271, "SONY"), Text(272, model), {330, 4, 1, 0, {}}}, -2);
        sony.AddDirectory({Text(305, "Sub software")}, -2);
        // The third entry's value, at byte 42, is set to the second directory. That directory is
        // not linked as the next one, so "Software" can come from following this pointer alone.
        const QByteArray file = Put(sony.Block(), 8 + 2 + 12 * 2 + 8, LE32(sony.DirectoryAt(1)));
        // The two models differ in one letter and the files are otherwise alike, so the exception
        // is shown to hang on the exact model.
        EXPECT_EQ(PropsOf(&Properties_TIF, file).names.contains("Software"), QByteArray(model) != "DSLR-A100") << model;
    }
}

// RAF takes the EXIF of its JPEG preview, MRW that of its TIFF block; CRW,
// X3F and R3D their own structures.
TEST(RawProperties, EachFormatReadsItsOwnBlocks)
{
    TiffWriter exif;
    exif.AddDirectory({Text(271, "FUJIFILM"), Text(272, "X-1")});
    const Props raf = PropsOf(&Properties_RAF, Raf(JpegWith(exif.Block())));
    EXPECT_EQ(raf.names, QStringList({"Manufacturer", "Model"}));
    QByteArray zeros = Raf(JpegWith(exif.Block()));
    // The fields from byte 84 on tell where the preview lies. With them set to zero there is no
    // block to follow, and the JPEG that is still in the file must not be found some other way.
    zeros.replace(84, 424, QByteArray(424, '\0'));
    EXPECT_TRUE(PropsOf(&Properties_RAF, zeros).names.isEmpty());

    const Props mrw = PropsOf(&Properties_MRW, Mrw(TiffCamera()));
    EXPECT_EQ(mrw["Manufacturer"].toString(), "Maker Co");
    EXPECT_EQ(mrw["Width"], QVariant(qint32(24)));

    const Props crw = PropsOf(&Properties_CRW, Crw("CRW_0001.CRW", "Canon", "Canon EOS D30", "1.0"));
    EXPECT_EQ(crw.names, QStringList({"File Name", "Manufacturer", "Model", "Camera Firmware"}));
    EXPECT_EQ(crw["File Name"].toString(), "CRW_0001.CRW");
    EXPECT_EQ(crw["Model"].toString(), "Canon EOS D30");

    const Props x3f = PropsOf(&Properties_X3F, X3f({{"CAMMODEL", "SD9"}, {"FIRMVERS", "1.0"}}));
    // These names are the file's own property names, passed on as they are and not turned into the
    // shared vocabulary.
    EXPECT_EQ(x3f.names, QStringList({"CAMMODEL", "FIRMVERS"}));
    EXPECT_EQ(x3f["FIRMVERS"].toString(), "1.0");
    // The second name starts inside the first value: the list ends there.
    const Props overlap = PropsOf(&Properties_X3F, X3f({{"CAMMODEL", "SD9"}, {"FIRMVERS", "1.0"}}, {0, 9, 10, 20}));
    // "CAMMODEL" and its end mark fill places 0 to 8, and its value starts at 9. A second name at
    // 10 falls inside "SD9"; in a sound list it would start at 13.
    EXPECT_EQ(overlap.names, QStringList({"CAMMODEL"}));

    // Each item has a number, and the number decides how its text is read: 5 as a date and time
    // run together, 26 as a number after trimming, 0 as a time, 2 as a date with underscores. Item
    // 42 is written with another type, so its text is not taken.
    const QByteArray items = R3dItem(5, "20200102030405") + R3dItem(6, "RED ONE ") + R3dItem(26, " 12 ")
                             + R3dItem(35, "20210304") + R3dItem(0, "01:02:03") + R3dItem(2, "2020_01_31")
                             + R3dItem(42, "Card", 8) + R3dItem(50, "Serial 9");
    const Props r3d = PropsOf(&Properties_R3D, R3d(4096, 2160, "A001_C001.R3D", items));
    EXPECT_EQ(r3d["Width"], QVariant(qint32(4096)));
    EXPECT_EQ(r3d["File Name"].toString(), "A001_C001.R3D");
    EXPECT_EQ(r3d["Record Date/Time"], QVariant(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))));
    EXPECT_EQ(r3d["Camera Model"].toString(), "RED ONE");
    EXPECT_EQ(r3d["Reel Number"], QVariant(12u));
    EXPECT_EQ(r3d["Start EdgeCode"], QVariant(QTime(1, 2, 3)));
    EXPECT_EQ(r3d["Auxiliary Date #1"], QVariant(QDate(2020, 1, 31)));
    EXPECT_EQ(r3d["Storage Serial"].toString(), "Serial 9");
    EXPECT_FALSE(r3d.names.contains("Storage Name")); // not a text item
    // A shoot date without a shoot time: the date alone.
    EXPECT_EQ(r3d["Original Shoot Date/Time"], QVariant(QDate(2021, 3, 4)));
    EXPECT_FALSE(r3d.names.contains("Formatted Date/Time"));
}

TEST(AudioProperties, Id3TagsGiveFramesAndTheVersionOneTagFillsGaps)
{
    // The first byte of a text frame names its encoding: 0 for Latin-1, 1 for UTF-16 with a byte
    // order mark. The comment frame also has a language code and an empty description before its
    // text.
    const QByteArray v23 = Id3v2(Id3Frame("TIT2", QByteArray("\0Song", 5)) + Id3Frame("TPE1", QByteArray("\x01\xFF\xFE", 3) + Utf16("Ann", false))
                                 + Id3Frame("COMM", QByteArray("\0eng\0A comment", 15))
                                 + Id3Frame("TCON", QByteArray("\0(13)", 5)));
    const QByteArray tail = Id3v1("Other title", "Other artist", "Album 1", "1999", "", 13);
    const Props p = PropsOf(&Properties_MP3, v23 + MpegFrames() + tail);
    // The frames win for title and artist, and the version 1 tag adds genre, album and year. The
    // genre frame has no name in the shared vocabulary here and is listed as "#TCON", so it does
    // not block the genre number of the older tag.
    EXPECT_EQ(p.names, QStringList({"Version", "Title", "Artist", "Comments", "#TCON", "Genre", "Album", "Year"}));
    EXPECT_EQ(p["Version"], QVariant(qint32(3)));
    EXPECT_EQ(p["Title"].toString(), "Song");
    EXPECT_EQ(p["Artist"].toString(), "Ann");
    EXPECT_EQ(p["Comments"].toString(), "A comment");
    EXPECT_EQ(p["#TCON"].toString(), "(13)");
    EXPECT_EQ(p["Genre"], QVariant(qint32(13)));
    EXPECT_EQ(p["Album"].toString(), "Album 1");

    // Version 4: synchsafe frame sizes, UTF-8 and big-endian UTF-16 texts.
    const QByteArray longText = QByteArray(200, 'x');
    // The long first frame makes the size coding matter. Its 201 bytes are stored in groups of
    // seven bits as 00 00 01 49; read as a plain number that would be 329, and the walk would miss
    // the title after it.
    const QByteArray v24 = Id3v2(Id3Frame("TXXX", "\x03" + longText, 4) + Id3Frame("TIT2", "\x03" + QString("Ünïcode").toUtf8(), 4)
                                     + Id3Frame("TPE1", QByteArray("\x01\xFE\xFF\0B\0e\0n", 9), 4)
                                     + Id3Frame("TALB", QByteArray("\x02\0L\0P", 5), 4),
                                 4);
    const Props q = PropsOf(&Properties_MP3, v24 + MpegFrames() + Id3v1("Fallback", "", "", "", "", 0));
    EXPECT_EQ(q["Title"].toString(), QString("Ünïcode"));
    EXPECT_EQ(q["Artist"].toString(), "Ben");
    EXPECT_EQ(q["Album"].toString(), "LP");
    EXPECT_EQ(q["#TXXX"].toString(), QString(longText));
    // The version 1 tag has genre 0 here, and a zero genre is not listed.
    EXPECT_FALSE(q.names.contains("Genre"));

    // A tag that claims more than the file holds: nothing, not even ID3v1.
    QByteArray claims = v23 + MpegFrames() + tail;
    // Bytes 6 to 9 hold the tag size, seven bits each. 0x7F in the first stands for 127 * 2^21,
    // about 266 million bytes, far more than the file has.
    claims[6] = 0x7F;
    EXPECT_TRUE(PropsOf(&Properties_MP3, claims).names.isEmpty());
    // No ID3v2 tag: the ID3v1 tag alone.
    EXPECT_EQ(PropsOf(&Properties_MP3, MpegFrames() + tail).names, QStringList({"Genre", "Title", "Artist", "Album", "Year"}));
    // A frame of one character at the very end of the tag, as a track number, is read too.
    const QByteArray track = Id3v2(Id3Frame("TIT2", QByteArray("\0Song", 5)) + Id3Frame("TRCK", QByteArray("\0" "9", 2)), 3, 0);
    // The frame's data is two bytes, the encoding and the digit, and ends where the tag ends, so a
    // bound that is too strict by one would lose it.
    EXPECT_EQ(PropsOf(&Properties_MP3, track + MpegFrames())["Track"].toString(), "9");
}

// Tags with an extended header, and unsynchronised tags and frames: the
// frames after them are read with the bytes their writer meant.
TEST(AudioProperties, Id3ExtendedHeadersAndUnsynchronisationAreUndone)
{
    // UTF-16 with its byte order mark FF FE: the bytes unsynchronisation changes.
    const QByteArray artist = QByteArray("\x01\xFF\xFE", 3) + Utf16("Ann", false);
    const QByteArray title("\0Song", 5);
    // Version 4 counts the extended header's own bytes, synchsafe; version 3 does not.
    const QByteArray extended4 = QByteArray("\x00\x00\x00\x0C\x01\x20", 6) + QByteArray("\x05\x01\x02\x03\x04\x05", 6);
    // The count of 10 leaves out its own four bytes, so the header takes 14: the count, two bytes
    // of flags, four of padding size and four more. The version 4 header above counts all of its
    // 12 bytes.
    const QByteArray extended3 = QByteArray("\x00\x00\x00\x0A\x80\x00\x00\x00\x00\x00", 10) + QByteArray(4, '\x7F');
    // A version 4 frame whose data is unsynchronised (flag 0x02), with a data
    // length indicator (0x01) in front: the size counts the bytes as stored.
    auto frame4 = [](const char* id, const QByteArray& data, quint8 format) {
        // The data is unsynchronised before the length is put in front, while the length is taken
        // from the data as it was. The frame size then covers both, which is what a reader must
        // step over.
        QByteArray stored = format & 0x02 ? Unsynchronised(data) : data;
        if (format & 0x01) {
            const quint32 n = quint32(data.size());
            // Four groups of seven bits, highest first: 200 bytes would be written as 00 00 01 48.
            stored.prepend(QByteArray(1, char(n >> 21 & 0x7F)) + char(n >> 14 & 0x7F) + char(n >> 7 & 0x7F)
                           + char(n & 0x7F));
        }
        QByteArray f = Id3Frame(id, stored, 4);
        // Byte 9 is the second flag byte of the ten-byte frame header, the one that holds the
        // format flags.
        f[9] = char(format);
        return f;
    };
    // Header flag 0x40 announces an extended header and 0x80 unsynchronisation. In version 3 the
    // latter covers the whole body, extended header and frame headers included, so it must be
    // undone before anything is walked. In version 4 it is a matter of each frame, and a frame
    // that cannot be read must not stop the next one.
    const struct {
        const char* what;
        QByteArray tag;
        QString title, artist;
    } cases[] = {
        {"version 4, extended header", Id3Tag(4, 0x40, extended4 + Id3Frame("TIT2", title, 4) + Id3Frame("TPE1", artist, 4)),
         "Song", "Ann"},
        {"version 3, extended header", Id3Tag(3, 0x40, extended3 + Id3Frame("TIT2", title) + Id3Frame("TPE1", artist)),
         "Song", "Ann"},
        {"version 3, whole tag unsynchronised",
         Id3Tag(3, 0x80, Unsynchronised(Id3Frame("TPE1", artist) + Id3Frame("TIT2", title))), "Song", "Ann"},
        {"version 3, extended header and unsynchronised",
         Id3Tag(3, 0xC0, Unsynchronised(extended3 + Id3Frame("TPE1", artist) + Id3Frame("TIT2", title))), "Song", "Ann"},
        {"version 4, unsynchronised frame", Id3Tag(4, 0, frame4("TPE1", artist, 0x02) + Id3Frame("TIT2", title, 4)),
         "Song", "Ann"},
        {"version 4, unsynchronised frames by the header's flag",
         Id3Tag(4, 0x80, frame4("TPE1", artist, 0x03) + frame4("TIT2", title, 0x02)), "Song", "Ann"},
        {"version 4, compressed frame holds no text", Id3Tag(4, 0, frame4("TPE1", artist, 0x09) + Id3Frame("TIT2", title, 4)),
         "Song", QString()},
        {"extended header past the tag", Id3Tag(4, 0x40, QByteArray("\x00\x00\x7F\x7F\x01\x00", 6) + Id3Frame("TIT2", title, 4)),
         QString(), QString()},
    };
    for (const auto& c : cases) {
        const Props p = PropsOf(&Properties_MP3, c.tag + MpegFrames());
        EXPECT_EQ(p["Title"].toString(), c.title) << c.what;
        EXPECT_EQ(p["Artist"].toString(), c.artist) << c.what;
    }
}

// MIDI texts are UTF-8 where they are valid UTF-8; older files wrote them in
// an 8-bit code page, read as Latin-1.
TEST(AudioProperties, MidiTextsAreUtf8OrLatin1)
{
    // The choice is made for the whole text: one sequence that is not valid UTF-8 turns every byte
    // into its Latin-1 character. A lone E5 becomes U+00E5, and the cut sequence C3 at the end
    // becomes U+00C3.
    const struct {
        QByteArray stored;
        QString shown;
    } cases[] = {
        {"Sp\xC3\xA5r 1", QString::fromUtf8("Sp\xC3\xA5r 1")},
        {"Sp\xE5r 1", QString::fromUtf8("Sp\xC3\xA5r 1")},
        {"caf\xC3", QString::fromUtf8("caf\xC3\x83")},              // a sequence cut at its end
        {"\xE2\x82\xAC 5", QString::fromUtf8("\xE2\x82\xAC 5")},   // three bytes, one character
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        const Props p = PropsOf(&Properties_MID, Midi({MidiText(3, c.stored)}));
        EXPECT_EQ(p["Track"].toString(), c.shown) << c.stored.toHex().constData();
    }
}

TEST(AudioProperties, VorbisCommentsOfOggAndFlac)
{
    const Props ogg = PropsOf(&Properties_OGG, Ogg({"TITLE=Tone", "ARTIST=Ann", "broken", "ALBUM=Never"}));
    // In Ogg the comment without an equals sign ends the list, so "ALBUM" behind it does not
    // appear.
    EXPECT_EQ(ogg.names, QStringList({"Vendor", "TITLE", "ARTIST"}));
    EXPECT_EQ(ogg["Vendor"].toString(), "Encoder 1");
    // Only the first 255 bytes of a larger comment packet are read.
    const Props big = PropsOf(&Properties_OGG, Ogg({"TITLE=Tone", "LONG=" + QByteArray(300, 'l'), "AFTER=x"}));
    // "LONG" runs past the bytes that were read and is dropped whole rather than shown cut; what
    // follows it is out of reach too.
    EXPECT_EQ(big.names, QStringList({"Vendor", "TITLE"}));

    const Props flac = PropsOf(&Properties_FLA, Flac({"TITLE=Tone", "broken", "ARTIST=Ann"}, 3));
    // Unlike the Ogg reader, this one skips a comment without an equals sign and goes on to the
    // next.
    EXPECT_EQ(flac.names, QStringList({"TITLE", "ARTIST"}));
    EXPECT_TRUE(PropsOf(&Properties_FLA, Flac({"TITLE=Tone"}, 300)).names.isEmpty());
}

TEST(AudioProperties, ApeAiffSunMidiAndRealMediaTexts)
{
    // The artist holds bytes beyond ASCII and is not listed, while the album after it still is.
    // Values are trimmed.
    const QByteArray tag = ApeTagBlock({{"Title", "Tone"}, {"Artist", "Caf\xC3\xA9"}, {"Album", " LP "}});
    EXPECT_EQ(PropsOf(&Properties_APE, WavPack(tag)).names, QStringList({"Title", "Album"}));
    EXPECT_EQ(PropsOf(&Properties_APE, WavPack(tag))["Album"].toString(), "LP");
    EXPECT_TRUE(PropsOf(&Properties_APE, WavPack(ApeTagBlock({{"Title", "Tone"}}, false))).names.isEmpty());
    EXPECT_EQ(PropsOf(&Properties_APE, Fixture("audio/tone.ape"))["Title"].toString(), "Tone");

    // Two of the texts have three characters. Chunks of odd length are padded to an even one, so
    // the walk must step over that byte to find the chunk behind.
    const Props aifc = PropsOf(&Properties_AIF, Aifc("not compressed", {{"NAME", "Tone"}, {"AUTH", "Ann"}, {"(c) ", "2020 Ann"},
                                                                   {"ANNO", "odd"}}));
    EXPECT_EQ(aifc.names, QStringList({"Comments", "Name", "Author", "Copyright", "Annotation"}));
    EXPECT_EQ(aifc["Comments"].toString(), "not compressed");
    EXPECT_EQ(aifc["Annotation"].toString(), "odd");
    EXPECT_EQ(PropsOf(&Properties_AIF, Fixture("audio/tone.aifc"))["Comments"].toString(), "not compressed");

    // Texts end at a zero byte and are split at the colon. One without a colon goes under
    // "Comments", and the one that begins with its colon leaves no name of its own.
    const Props au = PropsOf(&Properties_SND, Snd(QByteArray("Title: Song \0 free note\0:no name\0", 33)));
    EXPECT_EQ(au.names, QStringList({"Title", "Comments"}));
    EXPECT_EQ(au["Title"].toString(), "Song");

    const Props mid = PropsOf(&Properties_MID, Midi({MidiText(3, "Piano part") + MidiText(2, "(c) Ann"),
                                                 MidiText(3, "Second") + MidiText(4, "Grand piano")}));
    // The second track's name does not replace the first, but its instrument name is still taken.
    EXPECT_EQ(mid.names, QStringList({"Track", "Copyright", "Instrument Name"}));
    EXPECT_EQ(mid["Track"].toString(), "Piano part");

    const Props rm = PropsOf(&Properties_RMF, RealMedia({"Clip", "Ann", "(c) 2020", " note "}));
    EXPECT_EQ(rm.names, QStringList({"Title", "Author", "Copyright", "Comments"}));
    EXPECT_EQ(rm["Comments"].toString(), "note");
}

TEST(VideoProperties, AsfIsoBaseMediaFlvAndFlashBack)
{
    const QByteArray asf = Asf({AsfDescription({"Clip", "Ann", "(c) Ann", "About", "R"}),
                                AsfExtended({{"WM/AlbumTitle", 0, Utf16("LP")},
                                             {"WM/Track", 3, LE32(7)},
                                             {"WM/Word", 5, LE16(3)},
                                             {"WM/A|B", 0, Utf16("x")},
                                             {"IsVBR", 2, LE32(1)},
                                             {"WM/Protected", 2, LE32(1)}})});
    const Props p = PropsOf(&Properties_ASF, asf);
    // Three attributes are missing on purpose: the one of type 5, the one with a bar in its name
    // and the one without the "WM/" prefix. The prefix is cut from the names that are shown.
    EXPECT_EQ(p.names, QStringList({"Title", "Artist", "Copyright", "Comments", "AlbumTitle", "Track", "Protected"}));
    EXPECT_EQ(p["Track"], QVariant(quint64(7)));
    EXPECT_EQ(p["Protected"], QVariant(true));
    // An empty title ends the description's texts.
    EXPECT_EQ(PropsOf(&Properties_ASF, Asf({AsfDescription({"", "Ann", "", "", ""})})).names, QStringList());

    const Props mov = PropsOf(&Properties_MOV, Mov(IlstItem("nam", "Clip") + IlstItem("ART", "Ann") + IlstItem("too", "enc"),
                                               XtraEntry("WM/SubTitle", "Sub") + XtraEntry("WM/Category", "Home")
                                                   + XtraEntry("WM/Other", "x")));
    // Items and entries that the reader has no name for, "too" and "WM/Other" here, are passed
    // over without ending the walk.
    EXPECT_EQ(mov.names, QStringList({"Title", "Artist", "Subtitle", "Tags"}));
    EXPECT_EQ(mov["Tags"].toString(), "Home");

    const Props flv = PropsOf(&Properties_FLV, Fixture("video/clip.flv"));
    // FLV metadata stores its numbers as floating point, so the size is compared as a double.
    EXPECT_EQ(flv["Width"].toDouble(), 64);
    EXPECT_EQ(flv["Height"].toDouble(), 48);

    const QByteArray fbr = FlashBack({{"MovieGuid", QByteArray("{1234-5678}\0", 12)}, {"Length", LE32(5000)}, {"Small", QByteArray("\x01\x02", 2)}});
    const Props f = PropsOf(&Properties_FBR, fbr);
    // The field's length decides its type: four bytes become an unsigned number, and two bytes,
    // low one first, give 01 02 as 0x0201.
    EXPECT_EQ(f.names, QStringList({"MovieGuid", "Length", "Small"}));
    EXPECT_EQ(f["Length"], QVariant(quint32(5000)));
    EXPECT_EQ(f["Small"], QVariant(qint32(0x0201)));
    // Without the MovieGuid field in front, the list is not taken as this format's, and even a
    // well-formed length is not shown.
    EXPECT_TRUE(PropsOf(&Properties_FBR, FlashBack({{"Length", LE32(5000)}})).names.isEmpty());
}

// The project's fixtures through the dispatcher by row, against exiftool.
TEST(MediaProperties, FixturesMatchExiftoolFieldByField)
{
    // The expected values stand in the table, so the readers are tested even where exiftool is not
    // installed. Where it is, its reading is held against the same values.
    const bool oracle = PlantedScan::HasTool("exiftool");
    const struct {
        const char* path;
        int row;
        const char* exiftool;
        const char* property;
        const char* expected;
    } fields[] = {
        {"images/gradient.bmp", 0, "File:ImageWidth", "Width", "48"},
        {"images/plain.gif", 35, "GIF:ImageHeight", "Height", "32"},
        {"images/palette.pcx", 48, "File:ImageWidth", "Width", "48"},
        {"images/raw.psd", 41, "Photoshop:ImageHeight", "Height", "32"},
        {"raw/camera.cr2", 21, "IFD0:Make", "Manufacturer", "Canon"},
        {"raw/camera.cr2", 21, "IFD0:Model", "Model", "Canon EOS 20D"},
        {"raw/camera.cr2", 21, "IFD0:ImageWidth", "Width", "24"},
        {"raw/strips-le.tif", 21, "IFD0:ImageHeight", "Height", "16"},
        {"raw/tiles-be.tif", 21, "IFD0:ImageWidth", "Width", "24"},
        {"raw/camera.x3f", 23, nullptr, nullptr, nullptr},
        {"audio/tagged.mp3", 8, "ID3v2_3:Title", "Title", "Tone"},
        {"audio/tagged.mp3", 8, "ID3v2_3:Artist", "Artist", "Tester"},
        {"audio/tagged.mp3", 8, "ID3v1:Genre", "Genre", "255"},
        {"audio/tone.ogg", 38, "Vorbis:Vendor", "Vendor", "Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
        {"audio/tone.ape", 37, "APE:Title", "Title", "Tone"},
        {"audio/tone.aifc", 40, "AIFF:CompressorName", "Comments", "not compressed"},
        {"video/clip.flv", 49, "Flash:ImageWidth", "Width", "64"},
        {"video/clip.flv", 49, "Flash:Duration", "Duration", "1.115"},
        {"video/clip.asf", 25, "ASF:EncodingSettings", "EncodingSettings", "Lavf59.27.100"},
    };
    // Several rows share a file, so exiftool's answer is kept by path and the tool runs once for
    // each.
    QMap<QString, QJsonObject> read;
    for (const auto& f : fields) {
        const QByteArray file = Fixture(f.path);
        ASSERT_FALSE(file.isEmpty()) << f.path;
        Props p;
        Bytes reader(file);
        // Goes through the dispatcher with a single row, so a wrong row number in the reader table
        // fails here although the reader itself works.
        GetFileTypeProperties(quint64(file.size()), &reader, {f.row}, &p.names, &p.values);
        if (!f.property)
            continue; // read without harm; no fields of ours in it
        EXPECT_EQ(ValueText(p[f.property]), QString(f.expected)) << f.path << " " << f.property;
        if (oracle) {
            if (!read.contains(f.path))
                read.insert(f.path, Exiftool(QStringLiteral(TEST_SOURCE_DIR "/fixtures/") + f.path));
            const QJsonObject o = read.value(f.path);
            EXPECT_EQ(o.value(f.exiftool).toVariant().toString(), QString(f.expected)) << f.path << " " << f.exiftool;
        }
    }
    // Asked for last, so that the comparisons with the fixed values are done by then in either
    // case.
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
}

// Files that sox and flac write with tags, and an MP3 written here, read as
// exiftool reads them.
TEST(MediaProperties, TaggedFilesFromSoxFlacAndCodeMatchExiftool)
{
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    QTemporaryDir dir;
    struct Check {
        QString path;
        PropertiesReader function;
        QVector<QPair<QString, QString>> fields; // exiftool tag, our name
    };
    QVector<Check> checks;
    // The version 2 tag has no artist, comment or genre, so those three have to come from the
    // version 1 tag at the end. The year's literal is split because \0 followed by digits would be
    // read as a longer octal escape.
    const QByteArray mp3 = Id3v2(Id3Frame("TIT2", QByteArray("\0Song", 5)) + Id3Frame("TALB", QByteArray("\0Album", 6))
                                 + Id3Frame("TCOM", QByteArray("\0Ann", 4)) + Id3Frame("TYER", QByteArray("\0" "2001", 5)))
                           + MpegFrames() + Id3v1("Song", "Ann", "Album", "2001", "note", 13);
    checks.append({Written(dir, "tagged.mp3", mp3), &Properties_MP3,
                   {{"ID3v2_3:Title", "Title"}, {"ID3v2_3:Album", "Album"}, {"ID3v2_3:Composer", "Composer"},
                    {"ID3v2_3:Year", "Year"}, {"ID3v1:Artist", "Artist"}, {"ID3v1:Comment", "Comments"},
                    {"ID3v1:Genre", "Genre"}}});
    // Version 4 with an extended header and an unsynchronised UTF-16 frame.
    QByteArray artist = Id3Frame("TPE1", Unsynchronised(QByteArray("\x01\xFF\xFE", 3) + Utf16("Ann Lee", false)), 4);
    // Marks the frame's data as unsynchronised. Without the flag the extra zero behind the byte
    // order mark's FF would count as text and shift every character after it.
    artist[9] = 0x02;
    // The smallest extended header of version 4: its count of 6 covers the four bytes of the
    // count, the flag count and the flags.
    const QByteArray extended = Id3Tag(4, 0x40, QByteArray("\x00\x00\x00\x06\x01\x00", 6)
                                                    + Id3Frame("TIT2", QByteArray("\x03Sp\xC3\xA5r", 6), 4) + artist);
    checks.append({Written(dir, "extended.mp3", extended + MpegFrames()), &Properties_MP3,
                   {{"ID3v2_4:Title", "Title"}, {"ID3v2_4:Artist", "Artist"}}});
    TOOLKIT_REQUIRE_TOOL("sox", "sox");
    TOOLKIT_REQUIRE_TOOL("flac", "flac");
    {
        const QString wav = dir.filePath("tone.wav");
        ASSERT_TRUE(PlantedScan::RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", "440"}));
        const QString flac = dir.filePath("tone.flac");
        ASSERT_TRUE(PlantedScan::RunTool("flac", {"-s", "-f", "-T", "TITLE=Flac tone", "-T", "ARTIST=Ann Lee", "-T",
                                                  "DATE=2020", "-o", flac, wav}));
        checks.append({flac, &Properties_FLA,
                       {{"Vorbis:Title", "TITLE"}, {"Vorbis:Artist", "ARTIST"}, {"Vorbis:Date", "DATE"}}});
        const QString ogg = dir.filePath("tone.ogg");
        ASSERT_TRUE(PlantedScan::RunTool("sox", {wav, "--comment", "TITLE=Ogg tone", ogg}));
        checks.append({ogg, &Properties_OGG, {{"Vorbis:Vendor", "Vendor"}, {"Vorbis:Title", "TITLE"}}});
    }
    // The last text, the rating, is empty and is not among the fields compared.
    checks.append({Written(dir, "clip.asf", Asf({AsfDescription({"Clip", "Ann", "(c) Ann", "About", ""}),
                                                AsfExtended({{"WM/AlbumTitle", 0, Utf16("LP")}})})),
                   &Properties_ASF,
                   {{"ASF:Title", "Title"}, {"ASF:Author", "Artist"}, {"ASF:Copyright", "Copyright"},
                    {"ASF:Description", "Comments"}, {"ASF:AlbumTitle", "AlbumTitle"}}});
    for (const Check& c : checks) {
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(c.path);
        const Props p = PropsOf(c.function, file.readAll());
        const QJsonObject o = Exiftool(c.path);
        for (const auto& f : c.fields) {
            // Without this, a tag that neither side finds would compare as two empty strings and
            // pass.
            ASSERT_TRUE(o.contains(f.first)) << qPrintable(c.path) << " " << qPrintable(f.first);
            EXPECT_EQ(ValueText(p[f.second]), o.value(f.first).toVariant().toString())
                << qPrintable(c.path) << " " << qPrintable(f.second);
        }
    }
}

// Files that no reader knows, asked of every row as the property view asks
// when the extension names none: each gives nothing rather than values made
// up from its first bytes. Readers keep to files with their format's mark.
TEST(MediaProperties, FilesNoReaderKnowsGetNothingFromAnyRow)
{
    TOOLKIT_REQUIRE_TOOL("convert", "imagemagick");
    TOOLKIT_REQUIRE_TOOL("sox", "sox");
    QTemporaryDir dir;
    const QString png = dir.filePath("picture.png"), wav = dir.filePath("sound.wav");
    ASSERT_TRUE(PlantedScan::RunTool("convert", {"-size", "64x48", "xc:red", png}));
    ASSERT_TRUE(PlantedScan::RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.2", "sine", "440"}));
    QFile pngFile(png), wavFile(wav);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly) && wavFile.open(QIODevice::ReadOnly));
    // The directory and the property list stay whole; only the first four bytes change. The reader
    // must not accept the file on the strength of its directory.
    QByteArray x3fWithoutMark = X3f({{"CAMMODEL", "SD9"}});
    x3fWithoutMark.replace(0, 4, "XXXX");
    const QByteArray movInside = QByteArray("\0\0\0\x10junk") + QByteArray(8, 'j')
                                 + Mov(IlstItem("nam", "Clip"), QByteArray());
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"a PNG picture", pngFile.readAll()},
        {"a WAV sound", wavFile.readAll()},
        {"a licence text", "                    GNU GENERAL PUBLIC LICENSE\n" + QByteArray(400, 'x')},
        {"a program", QByteArray("\x7F" "ELF\x02\x01\x01", 7) + QByteArray(400, '\0')},
        {"a compressed stream", QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + QByteArray(400, 'z')},
        {"an X3F directory in a file without its mark", x3fWithoutMark},
        {"ISO boxes after a box of no known type", movInside},
    };
    QVector<int> every;
    // Rows 0 to 78. Row 79 is the first number tried in the tests that has no reader.
    for (int row = 0; row < 79; ++row)
        every << row;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.file.isEmpty()) << c.what;
        Props p;
        Bytes reader(c.file);
        GetFileTypeProperties(quint64(c.file.size()), &reader, every, &p.names, &p.values);
        EXPECT_TRUE(p.names.isEmpty()) << c.what << ": " << qPrintable(p.names.join(", "));
    }
}

// Every cut of every sample, and a table of broken structures: reads stay in
// the file, each ends promptly and keeps what came before.
TEST(MediaProperties, DamagedFilesEndQuietly)
{
    const QByteArray mp3 = Id3v2(Id3Frame("TIT2", QByteArray("\0Song", 5))) + MpegFrames()
                           + Id3v1("T", "A", "B", "1999", "c", 1);
    const QByteArray x3f = X3f({{"CAMMODEL", "SD9"}});
    const QByteArray r3d = R3d(64, 32, "clip", R3dItem(6, "CAMERA 1") + R3dItem(37, "1.2"));
    const QByteArray asf = Asf({AsfDescription({"Clip", "Ann", "", "", ""}), AsfExtended({{"WM/A", 0, Utf16("b")}})});
    const QByteArray mov = Mov(IlstItem("nam", "Clip"), XtraEntry("WM/Category", "Home"));
    const struct {
        PropertiesReader function;
        QByteArray file;
    } samples[] = {
        {&Properties_BMP, Bmp(4, 4)},
        {&Properties_GIF, Gif(4, 4)},
        {&Properties_PCX, Pcx(4, 4)},
        {&Properties_PSD, Psd(4, 4)},
        {&Properties_TIF, TiffCamera()},
        {&Properties_RAF, Raf(JpegWith(TiffCamera()))},
        {&Properties_MRW, Mrw(TiffCamera())},
        {&Properties_CRW, Crw("a", "b", "c", "d")},
        {&Properties_X3F, x3f},
        {&Properties_R3D, r3d},
        {&Properties_MP3, mp3},
        {&Properties_OGG, Ogg({"A=b"})},
        {&Properties_FLA, Flac({"A=b"}, 1)},
        {&Properties_APE, WavPack(ApeTagBlock({{"A", "b"}}))},
        {&Properties_AIF, Aifc("none", {{"NAME", "n"}})},
        {&Properties_SND, Snd("a: b")},
        {&Properties_MID, Midi({MidiText(3, "t")})},
        {&Properties_RMF, RealMedia({"t", "a", "c", "n"})},
        {&Properties_ASF, asf},
        {&Properties_MOV, mov},
        {&Properties_FLV, Fixture("video/clip.flv").left(2048)},
        {&Properties_FBR, FlashBack({{"movieguid", QByteArray("g\0", 2)}, {"length", LE32(1)}})},
    };
    for (const auto& s : samples) {
        // The whole sample must give something first, or the cuts below would be cuts of a file
        // that the reader turns away at its first bytes.
        ASSERT_FALSE(PropsOf(s.function, s.file).names.isEmpty()) << int(&s - samples);
        // Each cut is read a bounded number of times, however its lengths point past the end.
        for (int n = 0; n < s.file.size(); ++n) {
            const QByteArray cut = s.file.left(n);
            Bytes reader(cut);
            Props p;
            s.function(quint64(n), &reader, &p.names, &p.values);
            // The bound is on requests rather than time, so it holds on slow machines too. The
            // message gives the sample's place in the table and the cut.
            ASSERT_LT(reader.reads, 2000) << int(&s - samples) << " cut at " << n;
        }
    }
    // A header length of 4 GiB over a file that ends early.
    {
        // The header claims almost 4 GiB over 64 bytes. Few reads are allowed, so the reader has
        // to stop at the file's end and not step through the length that is claimed.
        const QByteArray mrw = Put(Mrw(TiffCamera()), 4, BE32(0xFFFFFFF0)).left(64);
        Bytes reader(mrw);
        Props p;
        Properties_MRW(quint64(mrw.size()), &reader, &p.names, &p.values);
        EXPECT_LT(reader.reads, 20);
    }

    // A directory entry of zero length and objects, boxes and chunks of size
    // 0 or past the end, sizes that wrap, loops.
    TiffWriter loop;
    // The second argument is the index of the next directory: the first leads to the second and
    // the second back to the first. Both are expected once.
    loop.AddDirectory({Text(271, "A")}, 1);
    loop.AddDirectory({Text(272, "B")}, 0);
    QByteArray asfZero = asf;
    // The first object starts after the 30 bytes of the ASF header, and its size follows a 16-byte
    // identifier. A walk that moves on by this size alone would never leave the place.
    asfZero = Put(asfZero, 30 + 16, LE64(0));
    QByteArray movZero = mov;
    // The field at 8 bytes into the ilst box is the size of its first item. The title is lost with
    // it, but "Tags" comes from the other metadata box and must still be read.
    movZero.replace(movZero.indexOf("ilst") - 4 + 8, 4, BE32(0));
    QByteArray midLoop = Midi({MidiText(3, "t")});
    // The track starts at byte 14 and its length field is at 18. Added to the track's 8 header
    // bytes in 32 bits, 0xFFFFFFF8 gives 0, so the walk would return to the same track for ever.
    // The text before that point is kept.
    midLoop = Put(midLoop, 18, BE32(0xFFFFFFF8));
    QByteArray rafWrap = Raf(JpegWith(TiffCamera()));
    // Offset 0xFFFFFF00 plus length 0x200 wraps to 0x100 in 32 bits, an end that looks as if it
    // were inside the file.
    rafWrap = Put(rafWrap, 84, BE32(0xFFFFFF00) + BE32(0x200));
    QByteArray mrwStuck = Mrw(TiffCamera());
    // The same wrap for an MRW block: 0xFFFFFFF8 and the 8 bytes of block header add up to 0 in 32
    // bits, which would lead back to this block.
    mrwStuck = Put(mrwStuck, 12, BE32(0xFFFFFFF8));
    QByteArray x3fCount = x3f;
    x3fCount = Put(x3fCount, x3f.size() - 4 - 12 - 12 - 12 + 8, LE32(0xFFFFFFFF));
    QByteArray r3dItem = r3d;
    r3dItem[128 + 37] = char(0x7F);
    QByteArray apeSize = WavPack(ApeTagBlock({{"A", "b"}}));
    // The last mark is the tag's footer, and the size stands 12 bytes into it. Counting back from
    // the end by this size would land before the start of the file.
    apeSize = Put(apeSize, apeSize.lastIndexOf("APETAGEX") + 12, LE32(0xFFFFFFF0));
    QByteArray apeItem = WavPack(ApeTagBlock({{"A", "b"}}));
    // The first mark is the tag's 32-byte header, so the field behind it is the first item's value
    // length, here the largest signed 32-bit number.
    apeItem = Put(apeItem, apeItem.indexOf("APETAGEX") + 32, LE32(0x7FFFFFFF));
    // The frame size follows the 10 bytes of tag header and the 4 of the frame's name. The version
    // has been read by then, and the older tag at the end of the file supplies the rest.
    const QByteArray hugeId3 = Put(mp3, 10 + 4, BE32(0x7FFFFFF0));
    // The second block starts after the mark, one block header and 34 bytes of stream information.
    // With a length of 0 it still has its own 4 header bytes, so the walk moves on and finds the
    // comment.
    const QByteArray flacLoop = Put(Flac({"A=b"}, 1), 4 + 4 + 34, QByteArray("\x01\0\0\0", 4));
    QByteArray oggZero = Ogg({"A=b"});
    // Byte 26 of an Ogg page is its number of segments. At zero the page has no data, so there is
    // no packet to read.
    oggZero[26] = 0;
    QByteArray rmfZero = RealMedia({"t"});
    rmfZero = Put(rmfZero, 18 + 4, BE32(0));
    QByteArray aifLoop = Aifc("none", {});
    // The first chunk begins after the 12 bytes of the form header, with its length 4 bytes in.
    // Rounded up to an even number in 32 bits, 0xFFFFFFFF becomes 0.
    aifLoop = Put(aifLoop, 12 + 4, BE32(0xFFFFFFFF));
    QByteArray flvLoop = Fixture("video/clip.flv").left(4096);
    // The first tag follows the 9-byte header and a 4-byte size field; after its type byte come
    // three bytes of data length. All set, they claim 16777215 bytes in a file of 4096.
    flvLoop = Put(flvLoop, 9 + 5, QByteArray("\xFF\xFF\xFF", 3));
    QByteArray fbrLong = FlashBack({{"movieguid", QByteArray("g\0", 2)}, {"length", LE32(1)}});
    // A length of 144 is negative when the byte is held in a signed char, so it tests the sign
    // handling as well as the bounds.
    fbrLong[48] = char(0x90);
    const struct {
        const char* what;
        PropertiesReader function;
        QByteArray file;
        QStringList names;
    } cases[] = {
        {"TIFF directories linked in a ring", &Properties_TIF, loop.Block(), {"Manufacturer", "Model"}},
        {"ASF object of size 0", &Properties_ASF, asfZero, {}},
        {"ilst box of size 0", &Properties_MOV, movZero, {"Tags"}},
        {"MIDI track length that wraps", &Properties_MID, midLoop, {"Track"}},
        {"RAF block offset past the end", &Properties_RAF, rafWrap, {}},
        {"MRW block length that wraps", &Properties_MRW, mrwStuck, {}},
        {"X3F property count past the section", &Properties_X3F, x3fCount, {}},
        {"R3D item length 127 past the metadata", &Properties_R3D, r3dItem, {"Width", "Height", "File Name"}},
        {"APE tag size past the file", &Properties_APE, apeSize, {}},
        {"APE item length past the tag", &Properties_APE, apeItem, {}},
        {"ID3v2 frame past its tag", &Properties_MP3, hugeId3, {"Version", "Genre", "Title", "Artist", "Album", "Year", "Comments"}},
        {"FLAC block of length 0", &Properties_FLA, flacLoop, {"A"}},
        {"Ogg page without segments", &Properties_OGG, oggZero, {}},
        {"RealMedia chunk of size 0", &Properties_RMF, rmfZero, {}},
        {"AIFF chunk length past the end", &Properties_AIF, aifLoop, {}},
        {"FLV tag past the end", &Properties_FLV, flvLoop, {}},
        {"FlashBack name length 144", &Properties_FBR, fbrLong, {}},
        {"nothing", &Properties_MOV, QByteArray(), {}},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        // Names found before the broken place must still be there, and nothing may be made up
        // after it.
        EXPECT_EQ(PropsOf(c.function, c.file).names, c.names) << c.what;
        EXPECT_LT(timer.elapsed(), 1000) << c.what;
    }
}

// A camera raw file on TIFF whose IFD0 names its original file and whose Exif
// directory dates it (exiftool wrote both), planted in random bytes: the deep
// scan files it under that name and date, as the JPEG photos are.
TEST(MediaProperties, AFoundCameraRawFileTakesItsNameAndDateFromItsDirectories)
{
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    QTemporaryDir dir;
    // Works on a copy, because exiftool changes the file in place and the fixture must stay as it
    // is.
    const QString path = Written(dir, "camera.dng", Fixture("raw/camera.dng"));
    ASSERT_TRUE(PlantedScan::RunTool("exiftool", {"-q", "-overwrite_original", "-OriginalRawFileName=DSC_0042.NEF",
                                                  "-CreateDate=2020:01:02 03:04:05", path}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    int dng = -1;
    FileTypes types;
    for (unsigned i = 0; i < types.GetFileTypeCount(); ++i) {
        QString extension;
        types.GetFileTypeInfo(i, nullptr, &extension);
        if (extension == QLatin1String("dng"))
            dng = int(i);
    }
    ASSERT_GE(dng, 0);
    QByteArray disk = PlantedScan::RandomBytes(64 * 1024, 3);
    // The file starts at sector 8. It has to fit in the 61440 bytes from there, so that the disk
    // keeps its 128 sectors.
    disk.replace(8 * 512, raw.size(), raw);

    using namespace ScanTest;
    ScanDisk scanned(quint64(disk.size()) / 512);
    scanned.image->data = disk;
    // The DNG type is the only one asked for, over the whole disk.
    std::unique_ptr<CScanner> scanner(new CScanner(scanned.device, {0}, {scanned.device->GetTotalSectors()}, {}, false,
                                                   false, nullptr, {dng}, QString(), false));
    const ScanRun run = RunScan(scanned, scanner.get());
    ASSERT_TRUE(run.started);
    bool found = false;
    for (const ScanDeviceEvent& e : run.finds) {
        // Random bytes may look like a file elsewhere, so finds at other sectors are passed over
        // and not counted as errors.
        if (e.typeIndex != dng || e.position != 8)
            continue;
        found = true;
        EXPECT_EQ(e.name, "DSC_0042.NEF");
        EXPECT_EQ(e.created, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
    }
    // The checks in the loop run only for a matching find. Without this flag a scan that found
    // nothing would pass.
    EXPECT_TRUE(found);
}
