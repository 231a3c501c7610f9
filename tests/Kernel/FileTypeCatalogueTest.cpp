/*
 * Holds the built-in list of file types against a literal copy of it, first through FileTypes and
 * then through the scanner built on top. The position of a line in the copy is the index of the
 * type, and the group and parser numbers in it are positions in the two name tables that follow.
 * The tests read the same data from three sides: by type, by group and by parser row, and the
 * totals have to agree. A new or moved type therefore changes the copy, the group sizes, the
 * literal indices and the count of 187 together.
 */
#include "CScanner.h"
#include "Scan/FileTypes.h"

#include <gtest/gtest.h>

#include <QMultiHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {

// The catalogue as published: extension|description|speed|flag|group|parser row|variant, by index.
const char* const kCatalogue[] = {
    "bmp|Bitmap Image File|0|1|0|0|0",
    "pcx|Paintbrush Bitmap Image File|15|1|0|48|0",
    "jpg|JPEG Image File|50|1|0|4|0",
    "ico|Icon File|0|1|0|3|0",
    "ani|Windows Animated Cursor|0|1|0|19|3",
    "gif|Graphical Interchange Format File|0|1|0|35|0",
    "png|Portable Network Graphics|0|1|0|13|0",
    "mng|Multiple-image Network Graphics|0|1|0|13|1",
    "cdr|CorelDRAW Image File|0|1|0|19|0",
    "tif|Tagged Image File|0|1|0|21|0",
    "cr2|Canon Raw Image File|0|0|1|21|2",
    "crw|Canon Raw CIFF Image File|25|0|1|1|0",
    "dng|Digital Negative Image File|0|0|1|21|3",
    "raf|Fuji FinePix Raw Image File|0|0|1|17|0",
    "3fr|Hasselblad 3F Raw Image File|0|0|1|21|10",
    "kdc|Kodak Photo-Enhancer File|0|0|1|21|13",
    "dcr|Kodak RAW Image File|0|0|1|21|14",
    "mrw|Konica Minolta Raw Image File|0|0|1|10|0",
    "mos|Leaf Aptus Raw Image File|0|0|1|21|15",
    "raw|Leica Raw Image File|0|0|1|21|7",
    "mef|Mamiya Raw Image File|0|0|1|21|16",
    "nef|Nikon Raw Image File|0|0|1|21|4",
    "orf|Olympus Raw Image File|0|0|1|21|5",
    "rw2|Panasonic LX3/LX5 Raw Image File|0|0|1|21|11",
    "pef|Pentax Raw Image File|0|0|1|21|6",
    "erf|Seiko Epson Raw Image File|0|0|1|21|12",
    "x3f|Sigma Raw Image File|25|0|1|23|0",
    "arw|Sony Digital Camera Image File|0|0|1|21|1",
    "sr2|Sony SR2 Raw Image File|0|0|1|21|8",
    "srf|Sony SRF Raw Image File|0|0|1|21|9",
    "srw|Samsung Raw Image File|0|0|1|21|17",
    "asf|Advanced Systems Format File|0|1|2|25|0",
    "avi|Audio Video Interleave File|0|1|2|19|1",
    "fli|Autodesk Animation File|0|1|2|44|0",
    "flc|Autodesk Animation Pro File|0|1|2|44|1",
    "flv|Flash Video File|0|1|2|49|0",
    "mkv|Matroska Video File|0|1|2|34|0",
    "mpeg|MPEG Video File|30|1|2|9|0",
    "mpg|MPEG (RIFF) File|0|1|2|19|4",
    "mts|MPEG Transport Stream|25|1|2|31|0",
    "mxf|Material Exchange Format File|0|1|2|33|0",
    "r3d|Red Core Digital Cinema Camera|0|1|2|16|0",
    "rm|Rich Media Format File|0|1|2|36|1",
    "rmvb|Rich Media Format File (VBR)|0|1|2|36|2",
    "wmv|Windows Media Video File|0|1|2|25|1",
    "au|Simple Audio File|0|1|3|42|0",
    "aiff|Audio Interchange File|0|1|3|40|0",
    "aifc|Compressed Audio Interchange File|0|1|3|40|1",
    "aac|Advanced Audio Coding File|30|1|3|8|1",
    "ape|Monkey's Lossless Audio File|0|1|3|37|0",
    "flac|Free Lossless Audio Codec File|75|1|3|45|0",
    "mid|MIDI File|0|1|3|6|0",
    "mmf|Synthetic Music Mobile File|0|1|3|50|0",
    "mp3|MP3 Audio File|30|1|3|8|0",
    "ogg|Ogg Vorbis Compressed Audio File|0|1|3|38|0",
    "ra|Rich Music Format File|0|1|3|36|0",
    "wav|WAVE Audio File|0|1|3|19|2",
    "wma|Windows Media Audio File|0|1|3|25|2",
    "wvc|WavPack Correction Audio Stream|0|1|3|37|1",
    "3g2|3G2 Multimedia File|0|0|4|7|0",
    "3gp|3GP Multimedia File|0|0|4|7|1",
    "cdc|CDC Multimedia File|0|0|4|7|2",
    "dcf|DRM Multimedia File|0|0|4|7|3",
    "f4v|F4V Multimedia File|0|0|4|7|18",
    "jp2|JPEG 2000 Core Image File|0|1|0|7|4",
    "jpa|JPA Multimedia File|0|0|4|7|5",
    "jpm|JPM Multimedia File|0|0|4|7|6",
    "jpx|JPX Multimedia File|0|0|4|7|7",
    "m4a|M4A Multimedia File|0|0|4|7|8",
    "m4b|M4B Multimedia File|0|0|4|7|9",
    "m4p|M4P Multimedia File|0|0|4|7|10",
    "m4v|M4V Multimedia File|0|0|4|7|11",
    "maf|MAF Multimedia File|0|0|4|7|12",
    "mov|MOV Multimedia File|0|1|2|7|13",
    "mp4|MP4 Multimedia File|0|1|2|7|14",
    "mpg|MPG Multimedia File|0|1|2|7|15",
    "mqv|MQV Multimedia File|0|0|4|7|16",
    "sdv|SDV Multimedia File|0|0|4|7|17",
    "djvu|DjVu eBook Image File|0|1|5|2|0",
    "fb2|FictionBook 2.0 File|150|1|5|22|4",
    "lit|Microsoft eBook Format|0|1|5|27|1",
    "qbw|QuickBooks Data File|0|1|12|15|0",
    "rb|Rocket eBook File|0|1|5|2|1",
    "7z|7-Zip File Archive|0|1|6|43|0",
    "arc|ARC File Archive|0|1|6|39|0",
    "arj|ARJ File Archive|0|1|6|28|0",
    "cab|Windows Cabinet Archive File|0|1|6|29|0",
    "gz|GNU Zipped File Archive|25|1|6|32|0",
    "lzh|LZH File Archive|0|1|6|26|0",
    "tar|TAR Archive File|50|1|6|47|0",
    "rar|WinRAR File Archive|0|1|6|18|0",
    "zip|Zipped File Archive|20|1|6|24|0",
    "zoo|ZOO File Archive|0|1|6|46|0",
    "doc|Microsoft Word Document|25|1|7|11|2",
    "docx|Microsoft Word Open XML Document|20|1|7|24|3",
    "mdb|Microsoft Access Database|0|1|7|5|0",
    "xls|Microsoft Excel Spreadsheet|25|1|7|11|1",
    "xlsx|Microsoft Excel Open XML Document|20|1|7|24|2",
    "odt|OpenOffice Text Document|20|1|7|24|4",
    "ppt|Microsoft PowerPoint Presentation|25|1|7|11|0",
    "pptx|PowerPoint Open XML Presentation|20|1|7|24|1",
    "pst|Microsoft Outlook|0|1|7|14|0",
    "rpt|Crystal Report|25|1|7|11|4",
    "vsd|Microsoft Visio Drawing|25|1|7|11|3",
    "xps|XML Paper Specification File|20|1|7|24|5",
    "ole|Other OLE-container|25|1|7|11|5",
    "pdf|Adobe Acrobat Document|25|1|8|12|0",
    "psd|Adobe Photoshop Document|0|1|8|41|0",
    "swf|Adobe Shockwave Flash File|15|1|8|20|0",
    "fp3|FileMaker Pro 3.0 File|0|1|9|30|1",
    "fp5|FileMaker Pro Database|0|1|9|30|2",
    "fp7|FileMaker Pro Ver.7+ Database|0|1|9|30|3",
    "fmp12|FileMaker Pro Document|0|1|9|30|0",
    "htm|Hypertext Markup File|150|1|10|22|3",
    "chm|Compiled HTML Help File|0|1|10|27|0",
    "xml|Extensible Markup Language Document|150|1|10|22|1",
    "rtf|Rich Text Format File|150|1|10|22|0",
    "iso|CDFS Disc Image File|0|1|11|51|0",
    "stl|Stereolithography File|20|1|12|52|0",
    "aep|Adobe After Effects Project|0|1|8|19|5",
    "dwg|AutoCAD Drawing Database File|0|1|12|53|0",
    "c4d|Maxon Cinema 4D|25|1|0|54|0",
    "odg|OpenOffice Graphic|20|1|7|24|6",
    "odp|OpenOffice Presentation|20|1|7|24|7",
    "ods|OpenOffice Spreadsheet|20|1|7|24|8",
    "odf|OpenOffice Formula|20|1|7|24|10",
    "odb|OpenOffice Database File|20|1|7|24|9",
    "fdb|FireBird Database File|20|1|12|55|0",
    "mj2|Motion JPEG 2000 Video Clip|0|0|4|7|19",
    "j2c|JPEG 2000 Image File|0|1|0|56|0",
    "m2v|MPEG2 Video File|30|1|2|9|1",
    "3ds|Autodesk 3DS File|0|1|12|57|0",
    "max|3D Studio Max Model File|25|1|12|11|6",
    "dxf|Drawing Exchange Format File|25|1|12|58|0",
    "cmx|Corel Metafile Exchange Image|0|1|0|19|6",
    "amv|Anime Music Video File|0|1|2|19|7",
    "4xm|4X Technologies Media File|0|1|2|19|8",
    "4xa|4X Technologies Audio File|0|1|3|19|9",
    "eps|Encapsulated PostScript File|0|1|12|59|0",
    "xz|XZ Compressed Archive|20|1|6|60|0",
    "lz4|LZ4 Compressed Archive|0|1|6|61|0",
    "bz2|BZ2 Compressed Archive|100|1|6|62|0",
    "$file|NTFS File Record|0|1|11|63|0",
    "$indx|NTFS Index Record|0|1|11|63|1",
    "ac3|Audio Codec 3 File|25|1|3|64|0",
    "$dir|FAT Directory Record|0|1|11|65|0",
    "msg|Microsoft Outlook Message|25|1|7|11|7",
    "fbr|FlashBack Screen Recording|30|1|2|66|0",
    "ost|Outlook Offline Folder File|0|1|7|14|1",
    "accdb|Microsoft Access 2007 Database|0|1|7|5|1",
    "db3|SQLite Database File|25|1|12|67|0",
    "vcproj|Visual Studio Project File|150|1|12|22|5",
    "user|Visual Studio User Options File|150|1|12|22|6",
    "svg|Scalable Vector Graphics File|150|1|0|22|2",
    "ai|Adobe Illustrator File|150|1|8|22|7",
    "mdf|SQL Server Database File|0|1|12|68|0",
    "vhdx|Windows 8 Virtual Hard Drive File|0|1|12|69|0",
    "bcb|Bestcase bankruptcy Client info|0|1|12|70|0",
    "pub|Microsoft Publisher Document|25|1|7|11|8",
    "vdi|Oracle VirtualBox Image|0|1|12|71|0",
    "frm|MySQL Form Configuration|0|1|12|72|0",
    "ibd|MySQL Data File|0|1|12|73|0",
    "myi|MySQL Index File|0|1|12|74|0",
    "one|Microsoft OneNote Document|0|1|7|75|0",
    "musx|Finale Notation File|20|1|3|24|11",
    "cr3|Canon-3 Multimedia File|0|0|4|7|20",
    "aq|Ancestral Quest Database|0|0|12|76|0",
    "odt|LibreOffice Text Document|20|1|7|24|12",
    "odg|LibreOffice Graphic|20|1|7|24|13",
    "odp|LibreOffice Presentation|20|1|7|24|14",
    "ods|LibreOffice Spreadsheet|20|1|7|24|15",
    "odf|LibreOffice Formula|20|1|7|24|17",
    "odb|LibreOffice Database File|20|1|7|24|16",
    "docx|WPS Office Document|20|1|7|24|18",
    "xlsx|WPS Office Spreadsheet|20|1|7|24|19",
    "pptx|WPS Office Presentation|20|1|7|24|20",
    "pages|Apple iWork Pages|20|1|7|24|21",
    "numbers|Apple iWork Numbers|20|1|7|24|22",
    "key|Apple iWork Keynotes|20|1|7|24|23",
    "idml|Adobe InDesign Markup Language|20|1|8|24|24",
    "indd|Adobe InDesign Document|0|1|8|77|0",
    "epub|EPUB e-Book File|20|1|5|24|25",
    "mobi|MobiPocket e-Book File|0|1|5|78|0",
    "azw|Amazon Kindle e-Book|0|1|5|78|1",
    "azw3|Amazon KF8 e-Book|0|1|5|78|2",
    "azw4|Amazon Print Replica e-Book|0|1|5|78|3",
    "prc|Palm Mobipocket e-Book|0|1|5|78|4",
};

// The position is the group number used in the fifth field of a catalogue line, so the order is
// part of the data. Ids 0 to 12 exist; 13 is the first one past the end.
const char* const kGroupNames[] = {
    "Photos & Images",      "Camera Raw Files",     "Videos & Movies",  "Music & Audio Files", "QuickTime Multimedia",
    "Electronic Books",     "Compressed Archives",  "Office Documents", "Adobe Files",         "FileMaker Platform",
    "Formatted Text Files", "File System Metadata", "Miscellaneous",
};
// Number of types in each group, in the order of the names above. The sizes add up to 187, the
// length of the catalogue, so a type moved from one group to another changes two entries here and
// a new type changes one.
const int kGroupSizes[] = {15, 21, 21, 17, 17, 10, 13, 35, 7, 4, 4, 4, 19};

// Three-letter names separated by blanks; the position is the parser row, so JPG is row 4 and ZIP
// row 24. The pieces are joined into one string, and without the blank at the end of a piece the
// names on either side of the break would run together, as in LZHCHM.
const char kParserNames[] =
    "BMP CRW DJV ICO JPG MDB MID MOV MP3 MPG MRW OLE PDF PNG PST QBW R3D RAF RAR RIF SWF TIF TXT X3F ZIP ASF LZH "
    "CHM ARJ CAB FMP MTS TGZ MXF MKV GIF RMF APE OGG ARC AIF PSD SND A7Z FLI FLA ZOO TAR PCX FLV MMF ISO STL DWG "
    "C4D FDB JP2 A3D DXF EPS AXZ LZ4 BZ2 NTF AC3 FAT FBR DB3 MDF VHD BCB VDI FRM IBD MYI ONE AQD IND MOB    ";

} // namespace

TEST(FileTypeCatalogue, EveryBuiltInRowIsAsPublished)
{
    const FileTypes types;
    // Stops the test when the counts differ, because the loop below uses the engine's count to
    // index the literal table and would read past its end if the engine had more rows.
    ASSERT_EQ(types.GetFileTypeCount(), sizeof(kCatalogue) / sizeof(kCatalogue[0]));
    // Pairs of parser row and variant seen so far. A parser reports its row and a variant, so a
    // pair that occurs twice could not be traced back to one type.
    QSet<QPair<unsigned, unsigned>> hits;
    for (unsigned i = 0; i < types.GetFileTypeCount(); ++i) {
        const QStringList row = QString::fromLatin1(kCatalogue[i]).split(QLatin1Char('|'));
        QString description, extension;
        // Start values that no catalogue line contains: groups run from 0 to 12, the highest speed
        // is 150 and the flag is 0 or 1. An output that the call forgets to write then fails the
        // comparison below instead of matching by chance.
        int group = -2;
        unsigned parser = 0;
        quint8 speed = 0xEE, flag = 0xEE;
        ASSERT_TRUE(types.GetFileTypeInfo(i, &description, &extension, &group, &parser, &speed, &flag));
        EXPECT_EQ(extension, row[0]) << i;
        EXPECT_EQ(description, row[1]) << i;
        EXPECT_EQ(speed, row[2].toUInt()) << i;
        EXPECT_EQ(flag, row[3].toUInt()) << i;
        EXPECT_EQ(group, row[4].toInt()) << i;
        EXPECT_EQ(parser, row[5].toUInt()) << i;
        // GetFileTypeInfo has no output for the variant, so it is read from the entry table
        // directly.
        EXPECT_EQ(FileTypes::Entries()[i].variant, row[6].toUInt()) << i;
        // A hit of a row with a variant names one type.
        EXPECT_FALSE(hits.contains({parser, row[6].toUInt()})) << i;
        hits.insert({parser, row[6].toUInt()});
        // The code: variant and parser code under 0xFF.
        EXPECT_EQ(types.GetTypeCode(i), 0xFF0000u | (row[6].toUInt() << 8) | (row[5].toUInt() + 1)) << i;
    }
    EXPECT_EQ(types.GetTypeCode(0), 0xFF0001u);
    // Row 10 is cr2, with parser row 21 and variant 2. The parser code is the row plus one, 22 or
    // 0x16, and the variant goes into the byte above it, which gives 0xFF0216.
    EXPECT_EQ(types.GetTypeCode(10), 0xFF0216u);
    // 187 is the first index past the catalogue and changes the top byte from 0xFF to 0xFE, so it
    // cannot be taken for a built-in type. An index 0x10000 higher comes back unchanged.
    EXPECT_EQ(types.GetTypeCode(187), 0xFE0000u);
    EXPECT_EQ(types.GetTypeCode(187 + 0x10000), 187u + 0x10000u);

    // Past the catalogue: false, and every output reset.
    QString description = QStringLiteral("x"), extension = QStringLiteral("y");
    // Every output is filled with something other than its reset value beforehand, so one that is
    // left alone on failure shows up.
    int group = 5;
    unsigned parser = 5;
    quint8 speed = 5, flag = 5;
    EXPECT_FALSE(types.GetFileTypeInfo(187, &description, &extension, &group, &parser, &speed, &flag));
    EXPECT_TRUE(description.isEmpty() && extension.isEmpty());
    EXPECT_EQ(group, -1);
    // Row 0 is a real parser, BMP, and group 0 a real group, so zero could not say that there is
    // none. That is why the parser is reset to all ones and the group to -1, while speed and flag
    // go to 0.
    EXPECT_EQ(parser, ~0u);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(flag, 0);
    // 186 is the last valid index. Each output pointer may be null, which lets a caller ask for a
    // few fields or just test whether an index exists.
    EXPECT_TRUE(types.GetFileTypeInfo(186, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(FileTypeCatalogue, GroupsAndParserRowsListTheirTypes)
{
    const FileTypes types;
    QSet<int> grouped;
    for (unsigned g = 0; g < FileTypes::GroupCount; ++g) {
        // The list starts with a stale element and the id with a wrong number. If the call
        // appended to the list instead of replacing it, the size would be one too high.
        QVector<int> members{99};
        int id = -5;
        EXPECT_EQ(types.GetGroupName(g, &members, &id), QLatin1String(kGroupNames[g]));
        EXPECT_EQ(id, int(g));
        EXPECT_EQ(members.size(), kGroupSizes[g]) << g;
        // Members come in ascending catalogue order, which the exact list comparisons further down
        // rely on.
        EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
        for (int index : members)
            grouped.insert(index);
    }
    // The sizes checked above add up to 187, and the set drops duplicates. 187 distinct indices
    // therefore mean that each type belongs to exactly one group, with none missing and none
    // listed twice.
    EXPECT_EQ(grouped.size(), 187);
    QVector<int> members{1};
    int id = 42;
    EXPECT_TRUE(types.GetGroupName(13, &members, &id).isEmpty());
    EXPECT_TRUE(members.isEmpty());
    // On an unknown group the list is emptied but the id keeps its old value, unlike
    // GetFileTypeInfo, which resets all its outputs. A caller has to go by the empty name and not
    // by the id.
    EXPECT_EQ(id, 42);

    // The string ends in several blanks, which would give empty names without SkipEmptyParts. The
    // count is asserted because the loop indexes this list by row.
    const QStringList names = QString::fromLatin1(kParserNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), 79);
    int listed = 0;
    // There are 80 rows but 79 names. Row 79 is a filler whose name is three blanks, whose code is
    // 0 and which has no types; the other rows have the code row + 1 and at least one type each.
    for (unsigned row = 0; row < FileTypes::ParserCount; ++row) {
        QVector<int> rowTypes{7};
        const QString name = types.GetParserName(row, &rowTypes);
        EXPECT_EQ(name, row < 79 ? names[int(row)] : QStringLiteral("   ")) << row;
        EXPECT_EQ(FileTypes::Parsers()[row].code, row < 79 ? int(row) + 1 : 0) << row;
        EXPECT_EQ(rowTypes.isEmpty(), row == 79) << row;
        listed += rowTypes.size();
    }
    // Together the rows list as many entries as the catalogue has types, so a type left out of its
    // row or entered a second time shows in the sum.
    EXPECT_EQ(listed, 187);
    QVector<int> zip;
    EXPECT_EQ(types.GetParserName(24, &zip), QStringLiteral("ZIP"));
    // ZIP is the row with the most types, and they are scattered over the catalogue. 180 is absent
    // although its neighbours are there, because indd has a parser row of its own, 77.
    EXPECT_EQ(zip, (QVector<int>{91, 94, 97, 98, 100, 104, 122, 123, 124, 125, 126, 164, 167, 168, 169, 170, 171, 172,
                                 173, 174, 175, 176, 177, 178, 179, 181}));
    QVector<int> none{3};
    EXPECT_TRUE(types.GetParserName(80, &none).isEmpty());
    EXPECT_TRUE(none.isEmpty());
    // The default object has no templates, so the list is empty and there is no name either for 0
    // or for 187, the first number past the built-in types.
    EXPECT_TRUE(types.GetUngroupedTemplates().isEmpty());
    EXPECT_TRUE(types.GetTemplateName(0).isEmpty());
    EXPECT_TRUE(types.GetTemplateName(187).isEmpty());
}

// Extensions that stand on two rows are found on both.
TEST(FileTypeCatalogue, SharedExtensionsStandOnTwoRows)
{
    const FileTypes types;
    // A multi-hash keeps both rows of a shared extension; a plain hash would let the later one
    // replace the earlier. mpg, for example, stands at 38 under the RIF parser and at 75 under
    // MOV.
    QMultiHash<QString, unsigned> byExtension;
    for (unsigned i = 0; i < types.GetFileTypeCount(); ++i) {
        QString extension;
        types.GetFileTypeInfo(i, nullptr, &extension);
        byExtension.insert(extension, i);
    }
    for (const char* extension : {"odt", "odg", "odp", "ods", "odf", "odb", "docx", "xlsx", "pptx", "mpg"})
        EXPECT_EQ(byExtension.values(QLatin1String(extension)).size(), 2) << extension;
    // 187 entries less 177 different extensions leave 10. The loop above has already found ten
    // extensions with one extra row each, so no other extension is shared. Looking a type up by
    // its extension alone is therefore ambiguous for exactly those ten.
    EXPECT_EQ(byExtension.size() - byExtension.uniqueKeys().size(), 10);
}

// The scanner's catalogue questions are the engine's.
TEST(FileTypeCatalogue, TheScannerAnswersFromTheCatalogue)
{
    // The pointer owns the scanner and has the type cScanner, so the questions below go through
    // that interface, apart from the parser name at the end.
    const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
    EXPECT_EQ(catalog->GetFileTypeCount(), 187u);
    EXPECT_EQ(catalog->GetParserCount(), 80u);
    QString description, extension;
    // The parser is an int in this interface, where FileTypes uses unsigned, and the flag is not
    // asked for.
    int group = 0, parser = 0;
    quint8 speed = 0;
    ASSERT_TRUE(catalog->GetFileTypeInfo(50, &description, &extension, &group, &parser, &speed));
    EXPECT_EQ(description, QStringLiteral("Free Lossless Audio Codec File"));
    EXPECT_EQ(extension, QStringLiteral("flac"));
    EXPECT_EQ(group, 3);
    EXPECT_EQ(parser, 45);
    EXPECT_EQ(speed, 75);
    QList<int> members;
    int id = -1;
    EXPECT_EQ(catalog->GetGroupName(11, &members, &id), QStringLiteral("File System Metadata"));
    // Four members, as the size table says for group 11: the disc image at 117 and the NTFS and
    // FAT records at 142, 143 and 145.
    EXPECT_EQ(members, (QList<int>{117, 142, 143, 145}));
    QVector<int> rowTypes;
    // The parser name is asked for through the derived class. The cast is not checked at run time
    // and holds only as long as CreateCatalog returns a CScanner.
    EXPECT_EQ(static_cast<CScanner*>(catalog.get())->GetParserName(4, &rowTypes), QStringLiteral("JPG"));
    EXPECT_EQ(rowTypes, QVector<int>{2});
}
