/*
 * Finds files by their content as a disk's sectors pass by: each sector is offered only to the
 * parser rows that may need it, and a completed file goes out through ReportFoundFile. BeginScan
 * turns the selected types into rows and calls BuildStartKeys for the lookup tables, so it must
 * come before ScanSector and ScanSectors. Those two show the current sector and the one before it
 * in m_view and call RunDetectFunctions, which runs the rows due. ReadAt serves their reads from
 * that view, then from the caller's block, then from the reader.
 */
#include "FileTypes.h"
#include "FileProperties.h"
#include "FileTypeTemplates.h"

#include "CEntry.h"

#include <QtEndian>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

// {extension, description, speed, flag, group, parser row, variant}, by catalogue index.
const FileTypeEntry kEntries[FileTypes::RecoveryBuiltInCount] = {
    {"bmp", "Bitmap Image File", 0, 1, 0, 0, 0}, // 0
    {"pcx", "Paintbrush Bitmap Image File", 15, 1, 0, 48, 0}, // 1
    {"jpg", "JPEG Image File", 50, 1, 0, 4, 0}, // 2
    {"ico", "Icon File", 0, 1, 0, 3, 0}, // 3
    {"ani", "Windows Animated Cursor", 0, 1, 0, 19, 3}, // 4
    {"gif", "Graphical Interchange Format File", 0, 1, 0, 35, 0}, // 5
    {"png", "Portable Network Graphics", 0, 1, 0, 13, 0}, // 6
    {"mng", "Multiple-image Network Graphics", 0, 1, 0, 13, 1}, // 7
    {"cdr", "CorelDRAW Image File", 0, 1, 0, 19, 0}, // 8
    {"tif", "Tagged Image File", 0, 1, 0, 21, 0}, // 9
    {"cr2", "Canon Raw Image File", 0, 0, 1, 21, 2}, // 10
    {"crw", "Canon Raw CIFF Image File", 25, 0, 1, 1, 0}, // 11
    {"dng", "Digital Negative Image File", 0, 0, 1, 21, 3}, // 12
    {"raf", "Fuji FinePix Raw Image File", 0, 0, 1, 17, 0}, // 13
    {"3fr", "Hasselblad 3F Raw Image File", 0, 0, 1, 21, 10}, // 14
    {"kdc", "Kodak Photo-Enhancer File", 0, 0, 1, 21, 13}, // 15
    {"dcr", "Kodak RAW Image File", 0, 0, 1, 21, 14}, // 16
    {"mrw", "Konica Minolta Raw Image File", 0, 0, 1, 10, 0}, // 17
    {"mos", "Leaf Aptus Raw Image File", 0, 0, 1, 21, 15}, // 18
    {"raw", "Leica Raw Image File", 0, 0, 1, 21, 7}, // 19
    {"mef", "Mamiya Raw Image File", 0, 0, 1, 21, 16}, // 20
    {"nef", "Nikon Raw Image File", 0, 0, 1, 21, 4}, // 21
    {"orf", "Olympus Raw Image File", 0, 0, 1, 21, 5}, // 22
    {"rw2", "Panasonic LX3/LX5 Raw Image File", 0, 0, 1, 21, 11}, // 23
    {"pef", "Pentax Raw Image File", 0, 0, 1, 21, 6}, // 24
    {"erf", "Seiko Epson Raw Image File", 0, 0, 1, 21, 12}, // 25
    {"x3f", "Sigma Raw Image File", 25, 0, 1, 23, 0}, // 26
    {"arw", "Sony Digital Camera Image File", 0, 0, 1, 21, 1}, // 27
    {"sr2", "Sony SR2 Raw Image File", 0, 0, 1, 21, 8}, // 28
    {"srf", "Sony SRF Raw Image File", 0, 0, 1, 21, 9}, // 29
    {"srw", "Samsung Raw Image File", 0, 0, 1, 21, 17}, // 30
    {"asf", "Advanced Systems Format File", 0, 1, 2, 25, 0}, // 31
    {"avi", "Audio Video Interleave File", 0, 1, 2, 19, 1}, // 32
    {"fli", "Autodesk Animation File", 0, 1, 2, 44, 0}, // 33
    {"flc", "Autodesk Animation Pro File", 0, 1, 2, 44, 1}, // 34
    {"flv", "Flash Video File", 0, 1, 2, 49, 0}, // 35
    {"mkv", "Matroska Video File", 0, 1, 2, 34, 0}, // 36
    {"mpeg", "MPEG Video File", 30, 1, 2, 9, 0}, // 37
    {"mpg", "MPEG (RIFF) File", 0, 1, 2, 19, 4}, // 38
    {"mts", "MPEG Transport Stream", 25, 1, 2, 31, 0}, // 39
    {"mxf", "Material Exchange Format File", 0, 1, 2, 33, 0}, // 40
    {"r3d", "Red Core Digital Cinema Camera", 0, 1, 2, 16, 0}, // 41
    {"rm", "Rich Media Format File", 0, 1, 2, 36, 1}, // 42
    {"rmvb", "Rich Media Format File (VBR)", 0, 1, 2, 36, 2}, // 43
    {"wmv", "Windows Media Video File", 0, 1, 2, 25, 1}, // 44
    {"au", "Simple Audio File", 0, 1, 3, 42, 0}, // 45
    {"aiff", "Audio Interchange File", 0, 1, 3, 40, 0}, // 46
    {"aifc", "Compressed Audio Interchange File", 0, 1, 3, 40, 1}, // 47
    {"aac", "Advanced Audio Coding File", 30, 1, 3, 8, 1}, // 48
    {"ape", "Monkey's Lossless Audio File", 0, 1, 3, 37, 0}, // 49
    {"flac", "Free Lossless Audio Codec File", 75, 1, 3, 45, 0}, // 50
    {"mid", "MIDI File", 0, 1, 3, 6, 0}, // 51
    {"mmf", "Synthetic Music Mobile File", 0, 1, 3, 50, 0}, // 52
    {"mp3", "MP3 Audio File", 30, 1, 3, 8, 0}, // 53
    {"ogg", "Ogg Vorbis Compressed Audio File", 0, 1, 3, 38, 0}, // 54
    {"ra", "Rich Music Format File", 0, 1, 3, 36, 0}, // 55
    {"wav", "WAVE Audio File", 0, 1, 3, 19, 2}, // 56
    {"wma", "Windows Media Audio File", 0, 1, 3, 25, 2}, // 57
    {"wvc", "WavPack Correction Audio Stream", 0, 1, 3, 37, 1}, // 58
    {"3g2", "3G2 Multimedia File", 0, 0, 4, 7, 0}, // 59
    {"3gp", "3GP Multimedia File", 0, 0, 4, 7, 1}, // 60
    {"cdc", "CDC Multimedia File", 0, 0, 4, 7, 2}, // 61
    {"dcf", "DRM Multimedia File", 0, 0, 4, 7, 3}, // 62
    {"f4v", "F4V Multimedia File", 0, 0, 4, 7, 18}, // 63
    {"jp2", "JPEG 2000 Core Image File", 0, 1, 0, 7, 4}, // 64
    {"jpa", "JPA Multimedia File", 0, 0, 4, 7, 5}, // 65
    {"jpm", "JPM Multimedia File", 0, 0, 4, 7, 6}, // 66
    {"jpx", "JPX Multimedia File", 0, 0, 4, 7, 7}, // 67
    {"m4a", "M4A Multimedia File", 0, 0, 4, 7, 8}, // 68
    {"m4b", "M4B Multimedia File", 0, 0, 4, 7, 9}, // 69
    {"m4p", "M4P Multimedia File", 0, 0, 4, 7, 10}, // 70
    {"m4v", "M4V Multimedia File", 0, 0, 4, 7, 11}, // 71
    {"maf", "MAF Multimedia File", 0, 0, 4, 7, 12}, // 72
    {"mov", "MOV Multimedia File", 0, 1, 2, 7, 13}, // 73
    {"mp4", "MP4 Multimedia File", 0, 1, 2, 7, 14}, // 74
    {"mpg", "MPG Multimedia File", 0, 1, 2, 7, 15}, // 75
    {"mqv", "MQV Multimedia File", 0, 0, 4, 7, 16}, // 76
    {"sdv", "SDV Multimedia File", 0, 0, 4, 7, 17}, // 77
    {"djvu", "DjVu eBook Image File", 0, 1, 5, 2, 0}, // 78
    {"fb2", "FictionBook 2.0 File", 150, 1, 5, 22, 4}, // 79
    {"lit", "Microsoft eBook Format", 0, 1, 5, 27, 1}, // 80
    {"qbw", "QuickBooks Data File", 0, 1, 12, 15, 0}, // 81
    {"rb", "Rocket eBook File", 0, 1, 5, 2, 1}, // 82
    {"7z", "7-Zip File Archive", 0, 1, 6, 43, 0}, // 83
    {"arc", "ARC File Archive", 0, 1, 6, 39, 0}, // 84
    {"arj", "ARJ File Archive", 0, 1, 6, 28, 0}, // 85
    {"cab", "Windows Cabinet Archive File", 0, 1, 6, 29, 0}, // 86
    {"gz", "GNU Zipped File Archive", 25, 1, 6, 32, 0}, // 87
    {"lzh", "LZH File Archive", 0, 1, 6, 26, 0}, // 88
    {"tar", "TAR Archive File", 50, 1, 6, 47, 0}, // 89
    {"rar", "WinRAR File Archive", 0, 1, 6, 18, 0}, // 90
    {"zip", "Zipped File Archive", 20, 1, 6, 24, 0}, // 91
    {"zoo", "ZOO File Archive", 0, 1, 6, 46, 0}, // 92
    {"doc", "Microsoft Word Document", 25, 1, 7, 11, 2}, // 93
    {"docx", "Microsoft Word Open XML Document", 20, 1, 7, 24, 3}, // 94
    {"mdb", "Microsoft Access Database", 0, 1, 7, 5, 0}, // 95
    {"xls", "Microsoft Excel Spreadsheet", 25, 1, 7, 11, 1}, // 96
    {"xlsx", "Microsoft Excel Open XML Document", 20, 1, 7, 24, 2}, // 97
    {"odt", "OpenOffice Text Document", 20, 1, 7, 24, 4}, // 98
    {"ppt", "Microsoft PowerPoint Presentation", 25, 1, 7, 11, 0}, // 99
    {"pptx", "PowerPoint Open XML Presentation", 20, 1, 7, 24, 1}, // 100
    {"pst", "Microsoft Outlook", 0, 1, 7, 14, 0}, // 101
    {"rpt", "Crystal Report", 25, 1, 7, 11, 4}, // 102
    {"vsd", "Microsoft Visio Drawing", 25, 1, 7, 11, 3}, // 103
    {"xps", "XML Paper Specification File", 20, 1, 7, 24, 5}, // 104
    {"ole", "Other OLE-container", 25, 1, 7, 11, 5}, // 105
    {"pdf", "Adobe Acrobat Document", 25, 1, 8, 12, 0}, // 106
    {"psd", "Adobe Photoshop Document", 0, 1, 8, 41, 0}, // 107
    {"swf", "Adobe Shockwave Flash File", 15, 1, 8, 20, 0}, // 108
    {"fp3", "FileMaker Pro 3.0 File", 0, 1, 9, 30, 1}, // 109
    {"fp5", "FileMaker Pro Database", 0, 1, 9, 30, 2}, // 110
    {"fp7", "FileMaker Pro Ver.7+ Database", 0, 1, 9, 30, 3}, // 111
    {"fmp12", "FileMaker Pro Document", 0, 1, 9, 30, 0}, // 112
    {"htm", "Hypertext Markup File", 150, 1, 10, 22, 3}, // 113
    {"chm", "Compiled HTML Help File", 0, 1, 10, 27, 0}, // 114
    {"xml", "Extensible Markup Language Document", 150, 1, 10, 22, 1}, // 115
    {"rtf", "Rich Text Format File", 150, 1, 10, 22, 0}, // 116
    {"iso", "CDFS Disc Image File", 0, 1, 11, 51, 0}, // 117
    {"stl", "Stereolithography File", 20, 1, 12, 52, 0}, // 118
    {"aep", "Adobe After Effects Project", 0, 1, 8, 19, 5}, // 119
    {"dwg", "AutoCAD Drawing Database File", 0, 1, 12, 53, 0}, // 120
    {"c4d", "Maxon Cinema 4D", 25, 1, 0, 54, 0}, // 121
    {"odg", "OpenOffice Graphic", 20, 1, 7, 24, 6}, // 122
    {"odp", "OpenOffice Presentation", 20, 1, 7, 24, 7}, // 123
    {"ods", "OpenOffice Spreadsheet", 20, 1, 7, 24, 8}, // 124
    {"odf", "OpenOffice Formula", 20, 1, 7, 24, 10}, // 125
    {"odb", "OpenOffice Database File", 20, 1, 7, 24, 9}, // 126
    {"fdb", "FireBird Database File", 20, 1, 12, 55, 0}, // 127
    {"mj2", "Motion JPEG 2000 Video Clip", 0, 0, 4, 7, 19}, // 128
    {"j2c", "JPEG 2000 Image File", 0, 1, 0, 56, 0}, // 129
    {"m2v", "MPEG2 Video File", 30, 1, 2, 9, 1}, // 130
    {"3ds", "Autodesk 3DS File", 0, 1, 12, 57, 0}, // 131
    {"max", "3D Studio Max Model File", 25, 1, 12, 11, 6}, // 132
    {"dxf", "Drawing Exchange Format File", 25, 1, 12, 58, 0}, // 133
    {"cmx", "Corel Metafile Exchange Image", 0, 1, 0, 19, 6}, // 134
    {"amv", "Anime Music Video File", 0, 1, 2, 19, 7}, // 135
    {"4xm", "4X Technologies Media File", 0, 1, 2, 19, 8}, // 136
    {"4xa", "4X Technologies Audio File", 0, 1, 3, 19, 9}, // 137
    {"eps", "Encapsulated PostScript File", 0, 1, 12, 59, 0}, // 138
    {"xz", "XZ Compressed Archive", 20, 1, 6, 60, 0}, // 139
    {"lz4", "LZ4 Compressed Archive", 0, 1, 6, 61, 0}, // 140
    {"bz2", "BZ2 Compressed Archive", 100, 1, 6, 62, 0}, // 141
    {"$file", "NTFS File Record", 0, 1, 11, 63, 0}, // 142
    {"$indx", "NTFS Index Record", 0, 1, 11, 63, 1}, // 143
    {"ac3", "Audio Codec 3 File", 25, 1, 3, 64, 0}, // 144
    {"$dir", "FAT Directory Record", 0, 1, 11, 65, 0}, // 145
    {"msg", "Microsoft Outlook Message", 25, 1, 7, 11, 7}, // 146
    {"fbr", "FlashBack Screen Recording", 30, 1, 2, 66, 0}, // 147
    {"ost", "Outlook Offline Folder File", 0, 1, 7, 14, 1}, // 148
    {"accdb", "Microsoft Access 2007 Database", 0, 1, 7, 5, 1}, // 149
    {"db3", "SQLite Database File", 25, 1, 12, 67, 0}, // 150
    {"vcproj", "Visual Studio Project File", 150, 1, 12, 22, 5}, // 151
    {"user", "Visual Studio User Options File", 150, 1, 12, 22, 6}, // 152
    {"svg", "Scalable Vector Graphics File", 150, 1, 0, 22, 2}, // 153
    {"ai", "Adobe Illustrator File", 150, 1, 8, 22, 7}, // 154
    {"mdf", "SQL Server Database File", 0, 1, 12, 68, 0}, // 155
    {"vhdx", "Windows 8 Virtual Hard Drive File", 0, 1, 12, 69, 0}, // 156
    {"bcb", "Bestcase bankruptcy Client info", 0, 1, 12, 70, 0}, // 157
    {"pub", "Microsoft Publisher Document", 25, 1, 7, 11, 8}, // 158
    {"vdi", "Oracle VirtualBox Image", 0, 1, 12, 71, 0}, // 159
    {"frm", "MySQL Form Configuration", 0, 1, 12, 72, 0}, // 160
    {"ibd", "MySQL Data File", 0, 1, 12, 73, 0}, // 161
    {"myi", "MySQL Index File", 0, 1, 12, 74, 0}, // 162
    {"one", "Microsoft OneNote Document", 0, 1, 7, 75, 0}, // 163
    {"musx", "Finale Notation File", 20, 1, 3, 24, 11}, // 164
    {"cr3", "Canon-3 Multimedia File", 0, 0, 4, 7, 20}, // 165
    {"aq", "Ancestral Quest Database", 0, 0, 12, 76, 0}, // 166
    {"odt", "LibreOffice Text Document", 20, 1, 7, 24, 12}, // 167
    {"odg", "LibreOffice Graphic", 20, 1, 7, 24, 13}, // 168
    {"odp", "LibreOffice Presentation", 20, 1, 7, 24, 14}, // 169
    {"ods", "LibreOffice Spreadsheet", 20, 1, 7, 24, 15}, // 170
    {"odf", "LibreOffice Formula", 20, 1, 7, 24, 17}, // 171
    {"odb", "LibreOffice Database File", 20, 1, 7, 24, 16}, // 172
    {"docx", "WPS Office Document", 20, 1, 7, 24, 18}, // 173
    {"xlsx", "WPS Office Spreadsheet", 20, 1, 7, 24, 19}, // 174
    {"pptx", "WPS Office Presentation", 20, 1, 7, 24, 20}, // 175
    {"pages", "Apple iWork Pages", 20, 1, 7, 24, 21}, // 176
    {"numbers", "Apple iWork Numbers", 20, 1, 7, 24, 22}, // 177
    {"key", "Apple iWork Keynotes", 20, 1, 7, 24, 23}, // 178
    {"idml", "Adobe InDesign Markup Language", 20, 1, 8, 24, 24}, // 179
    {"indd", "Adobe InDesign Document", 0, 1, 8, 77, 0}, // 180
    {"epub", "EPUB e-Book File", 20, 1, 5, 24, 25}, // 181
    {"mobi", "MobiPocket e-Book File", 0, 1, 5, 78, 0}, // 182
    {"azw", "Amazon Kindle e-Book", 0, 1, 5, 78, 1}, // 183
    {"azw3", "Amazon KF8 e-Book", 0, 1, 5, 78, 2}, // 184
    {"azw4", "Amazon Print Replica e-Book", 0, 1, 5, 78, 3}, // 185
    {"prc", "Palm Mobipocket e-Book", 0, 1, 5, 78, 4}, // 186
    // The recovery program's kernel only.
    {"sdocx", "Samsung Notes", 0, 1, 7, 24, 26}, // 187
    {"webm", "Google Media Files", 0, 1, 2, 34, 1}, // 188
    {"heic", "High Efficiency Image", 0, 1, 0, 7, 21}, // 189
};

// Each id equals its row. The fifth field of a kEntries row holds the id, while GetGroupName
// compares a template's group with the row number, so the two must stay equal for both kinds of
// type to land in the same group.
const FileTypeGroup kGroups[FileTypes::GroupCount] = {
    {"Photos & Images", 0},
    {"Camera Raw Files", 1},
    {"Videos & Movies", 2},
    {"Music & Audio Files", 3},
    {"QuickTime Multimedia", 4},
    {"Electronic Books", 5},
    {"Compressed Archives", 6},
    {"Office Documents", 7},
    {"Adobe Files", 8},
    {"FileMaker Platform", 9},
    {"Formatted Text Files", 10},
    {"File System Metadata", 11},
    {"Miscellaneous", 12},
};

// Row r has the code r + 1, but for the user templates' row.
const FileTypeParser kParsers[FileTypes::ParserCount] = {
    {1, "BMP"}, {2, "CRW"}, {3, "DJV"}, {4, "ICO"}, {5, "JPG"}, {6, "MDB"}, {7, "MID"}, {8, "MOV"},
    {9, "MP3"}, {10, "MPG"}, {11, "MRW"}, {12, "OLE"}, {13, "PDF"}, {14, "PNG"}, {15, "PST"}, {16, "QBW"},
    {17, "R3D"}, {18, "RAF"}, {19, "RAR"}, {20, "RIF"}, {21, "SWF"}, {22, "TIF"}, {23, "TXT"}, {24, "X3F"},
    {25, "ZIP"}, {26, "ASF"}, {27, "LZH"}, {28, "CHM"}, {29, "ARJ"}, {30, "CAB"}, {31, "FMP"}, {32, "MTS"},
    {33, "TGZ"}, {34, "MXF"}, {35, "MKV"}, {36, "GIF"}, {37, "RMF"}, {38, "APE"}, {39, "OGG"}, {40, "ARC"},
    {41, "AIF"}, {42, "PSD"}, {43, "SND"}, {44, "A7Z"}, {45, "FLI"}, {46, "FLA"}, {47, "ZOO"}, {48, "TAR"},
    {49, "PCX"}, {50, "FLV"}, {51, "MMF"}, {52, "ISO"}, {53, "STL"}, {54, "DWG"}, {55, "C4D"}, {56, "FDB"},
    {57, "JP2"}, {58, "A3D"}, {59, "DXF"}, {60, "EPS"}, {61, "AXZ"}, {62, "LZ4"}, {63, "BZ2"}, {64, "NTF"},
    {65, "AC3"}, {66, "FAT"}, {67, "FBR"}, {68, "DB3"}, {69, "MDF"}, {70, "VHD"}, {71, "BCB"}, {72, "VDI"},
    {73, "FRM"}, {74, "IBD"}, {75, "MYI"}, {76, "ONE"}, {77, "AQD"}, {78, "IND"}, {79, "MOB"}, {0, "   "},
};

} // namespace

const FileTypeEntry* FileTypes::Entries() { return kEntries; }
const FileTypeGroup* FileTypes::Groups() { return kGroups; }
const FileTypeParser* FileTypes::Parsers() { return kParsers; }

// ---- Engine factory ----

namespace {

// Kept inside a function so that it is constructed on first use: code that runs during static
// initialization can call SetFactory without depending on the order in which source files are
// initialized.
FileTypesEngine::Factory& EngineFactory()
{
    static FileTypesEngine::Factory factory;
    return factory;
}

} // namespace

// An installed factory replaces FileTypes altogether; an empty one falls back to it. In that case
// the object comes from a plain new and belongs to the caller, and its edition is the one
// GetKernelEdition gives.
FileTypesEngine* FileTypesEngine::Create()
{
    const Factory& factory = EngineFactory();
    return factory ? factory() : new FileTypes;
}

// Hands back the factory that was in force, empty if there was none, so that a caller can put it
// back later. Passing an empty factory returns Create to the default engine. Engines already made
// are not affected.
FileTypesEngine::Factory FileTypesEngine::SetFactory(Factory factory)
{
    Factory previous = std::move(EngineFactory());
    EngineFactory() = std::move(factory);
    return previous;
}

// ---- Catalogue ----

FileTypes::FileTypes() : FileTypes(GetKernelEdition()) {}

// The edition fixes how many catalogue rows this engine knows. Templates are numbered from
// m_builtInCount on, so their type indices depend on it too.
FileTypes::FileTypes(KernelEdition edition)
    : m_builtInCount(edition == KernelEdition::Recovery ? RecoveryBuiltInCount : BuiltInCount)
{
    // Comes first, because the loop below writes into m_functions, which has to exist by then. A
    // row without a built-in properties function keeps its slot as it is.
    InstallBuiltInDetectors();
    for (unsigned row = 0; row < TemplateParser; ++row)
        if (const PropertiesReader properties = BuiltInPropertiesFunction(row))
            m_functions[row].properties = properties;
    ResetParserState();
}

FileTypes::~FileTypes()
{
    ResetParserState();
}

// Type indices run through the built-in entries first and then the templates, so template t has
// index m_builtInCount + t. The methods below tell the two kinds apart by comparing with
// m_builtInCount.
unsigned FileTypes::GetFileTypeCount() const { return m_builtInCount + GetTemplateCount(); }

// Built-in types share rows, so one function on a row makes all types of that row detectable; a
// template answers by its own enabled state instead. An index out of range gives false.
bool FileTypes::HasDetector(unsigned index) const
{
    if (index >= GetFileTypeCount() || !m_functions)
        return false;
    if (index >= m_builtInCount)
        return IsTemplateEnabled(int(index));
    const RowFunctions& functions = m_functions[kEntries[index].parser];
    return functions.builtIn || functions.detect;
}

bool FileTypes::GetFileTypeInfo(unsigned index, QString* description, QString* extension) const
{
    return GetFileTypeInfo(index, description, extension, nullptr, nullptr, nullptr, nullptr);
}

// Each output is optional and is reset before the index is looked at, so after a false return the
// caller finds empty texts, group -1, parser ~0 and zeros rather than leftovers. For a template,
// speed and flag keep those zeros.
bool FileTypes::GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group,
                                unsigned* parser, quint8* speed, quint8* flag) const
{
    if (description)
        description->clear();
    if (extension)
        extension->clear();
    if (group)
        *group = -1;
    if (parser)
        *parser = ~0u;
    if (speed)
        *speed = 0;
    if (flag)
        *flag = 0;
    if (index >= GetFileTypeCount())
        return false;
    if (index >= m_builtInCount) {
        const FileTypeTemplate& t = m_templates->list[int(index - m_builtInCount)];
        if (description)
            *description = t.description;
        if (extension)
            *extension = t.extension;
        if (group)
            *group = t.group;
        if (parser)
            *parser = TemplateParser;
        return true;
    }
    const FileTypeEntry& entry = kEntries[index];
    if (description)
        *description = QString::fromLatin1(entry.description);
    if (extension)
        *extension = QString::fromLatin1(entry.extension);
    if (group)
        *group = entry.group;
    if (parser)
        *parser = entry.parser;
    if (speed)
        *speed = entry.speed;
    if (flag)
        *flag = entry.flag;
    return true;
}

// Lists in types, in ascending order, the type indices this row detects; for the template row
// these are all templates, enabled or not. The list is cleared even when the row number is out of
// range. The template row's name is three blanks, which differs from the null string a bad row
// number gives.
QString FileTypes::GetParserName(unsigned parser, QVector<int>* types) const
{
    if (types)
        types->clear();
    if (parser >= ParserCount)
        return QString();
    if (types)
        for (unsigned i = 0; i < m_builtInCount; ++i)
            if (kEntries[i].parser == parser)
                types->append(int(i));
    if (types && parser == TemplateParser)
        for (unsigned t = 0; t < GetTemplateCount(); ++t)
            types->append(int(m_builtInCount + t));
    return QString::fromLatin1(kParsers[parser].name);
}

// A template with group -1 matches no group here; GetUngroupedTemplates returns it instead. When
// group is out of range, types is cleared but groupId is left untouched.
QString FileTypes::GetGroupName(unsigned group, QVector<int>* types, int* groupId) const
{
    if (types)
        types->clear();
    if (group >= GroupCount)
        return QString();
    if (types)
        for (unsigned i = 0; i < m_builtInCount; ++i)
            if (kEntries[i].group == kGroups[group].id)
                types->append(int(i));
    if (types)
        for (unsigned t = 0; t < GetTemplateCount(); ++t)
            if (m_templates->list[int(t)].group == int(group))
                types->append(int(m_builtInCount + t));
    if (groupId)
        *groupId = kGroups[group].id;
    return QString::fromLatin1(kGroups[group].name);
}

QVector<int> FileTypes::GetUngroupedTemplates() const
{
    QVector<int> types;
    for (unsigned t = 0; t < GetTemplateCount(); ++t)
        if (m_templates->list[int(t)].group < 0)
            types.append(int(m_builtInCount + t));
    return types;
}

QString FileTypes::GetTemplateName(int index) const
{
    const int t = index - int(m_builtInCount);
    return m_templates && t >= 0 && t < m_templates->list.size() ? m_templates->list[t].name : QString();
}

// Packs a type into 24 bits that do not depend on its place in the catalogue: FF, the variant, the
// parser's code. Index 27 (arw) has row 21 and variant 1, and row 21 has code 22, so the result is
// 0xFF0116. The third template gets 0xFE0002. A template number above 0xFFFF would spill into the
// marker byte, so the plain index is returned for it.
unsigned FileTypes::GetTypeCode(unsigned index) const
{
    if (index < m_builtInCount) {
        const FileTypeEntry& entry = kEntries[index];
        return 0xFF0000u | (unsigned(entry.variant) << 8) | (unsigned(kParsers[entry.parser].code) & 0xFFu);
    }
    const unsigned templateNumber = index - m_builtInCount;
    return templateNumber <= 0xFFFFu ? 0xFE0000u | templateNumber : index;
}

// ---- Scan ----

void FileTypes::BeginScan(FileTypesBase* reader, quint64 sourceBytes, unsigned sectorSize,
                          const QVector<int>& typeIndices)
{
    // Set before the early return, so a second BeginScan on an engine whose scan is set up swaps
    // the reader and leaves selection, window and candidates alone. A non-zero m_sourceSize marks
    // such an engine.
    m_reader = reader;
    if (m_sourceSize != 0 || sourceBytes == 0 || sectorSize == 0)
        return;
    m_sourceSize = sourceBytes;
    m_sectorSize = sectorSize;
    m_runningParser = ~0u;
    // All ones means that no sector was seen yet. Adding one gives 0, so ScanSector takes sector 0
    // for a successor and copies the filler bytes set below as its previous sector.
    m_currentSector = ~quint64(0);
    // Room for two sectors side by side, the previous and the current one, so that a detect
    // function can look back across the border. m_view points at the pair in use: here, or inside
    // the caller's block during ScanSectors.
    m_window.reset(new char[size_t(sectorSize) * 2]);
    memset(m_window.get(), 0xCD, size_t(sectorSize) * 2);
    m_view = m_window.get();

    const unsigned count = GetFileTypeCount();
    // One byte per type index. Indices out of range are ignored and a duplicate sets the same byte
    // again, so typeIndices needs no order.
    m_selection = QByteArray(int(count), '\0');
    for (int index : typeIndices)
        if (index >= 0 && unsigned(index) < count)
            m_selection[index] = 1;
    // Types are reduced to rows: a row runs when at least one of its types is selected, and
    // ReportFoundFile drops the hits of its other types.
    m_enabled = QByteArray(int(ParserCount), '\0');
    for (unsigned index = 0; index < count; ++index) {
        if (!m_selection[int(index)])
            continue;
        if (index >= m_builtInCount) {
            // Templates come after every built-in type.
            m_enabled[int(TemplateParser)] = 1;
            break;
        }
        m_enabled[int(kEntries[index].parser)] = 1;
    }
    // A row's position in this ascending list is its bit in each RowMask, so lower bits mean lower
    // row numbers. BuildStartKeys stores these bits in its tables, so the list must not change
    // without building them again.
    m_enabledRows.clear();
    for (unsigned row = 0; row < ParserCount; ++row)
        if (m_enabled[int(row)])
            m_enabledRows.append(quint8(row));
    if (m_enabled[int(TemplateParser)])
        PrepareTemplateRow();
    BuildStartKeys();
    ResetParserState();
}

namespace {

// Calls found(h) for each h in [from, last] (offsets into bytes) where the
// four bytes of pattern begin; bytes before end (at least last + 4) may be
// read.
template <typename Found>
void FindPatternPlain(const char* bytes, qint64 from, qint64 last, quint32 pattern, Found found)
{
    // The lowest byte of pattern is the one that comes first in memory. memchr looks for that byte
    // alone, no further than last, and then all four bytes are compared. After a hit the search
    // goes on one byte later, so overlapping occurrences are reported too.
    const char first = char(pattern & 0xFF);
    for (qint64 h = from; h <= last;) {
        const void* q = memchr(bytes + h, first, size_t(last - h + 1));
        if (!q)
            return;
        h = static_cast<const char*>(q) - bytes;
        quint32 word;
        memcpy(&word, bytes + h, 4);
        if (qFromLittleEndian(word) == pattern)
            found(h);
        ++h;
    }
}

#if defined(__x86_64__)
// The starts h - 1 to h + 62 of one 64-byte round of FindPatternWide, past
// its test, up to last: false once a start past last was seen. Out of line,
// so that the search loop keeps its values in registers.
template <typename Found>
__attribute__((target("avx2"), noinline)) bool PatternRound(const char* bytes, qint64 h, qint64 from, qint64 last,
                                                            quint32 pattern, Found& found)
{
    const __m256i even = _mm256_set1_epi16(short(pattern & 0xFFFF));
    const __m256i odd = _mm256_set1_epi16(short((pattern >> 8) & 0xFFFF));
    const quint64 kEvenBits = 0x5555555555555555ull;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + h));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + h + 32));
    const quint64 e = (quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, even))))
                       | quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi16(y, even)))) << 32) & kEvenBits;
    const quint64 o = (quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, odd))))
                       | quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi16(y, odd)))) << 32) & kEvenBits;
    // Bit k + 1: a start at h + k. The odd word at h tells of h - 1.
    for (quint64 starts = e << 1 | o; starts != 0; starts &= starts - 1) {
        // A pattern at h + 4 fills the word at h + 4 with its first two bytes: bit 4 of e, shifted
        // to bit 5, and h - 1 + 5 is h + 4. One at h + 5 shows by its second and third byte in the
        // word at h + 6: bit 6 of o, and h - 1 + 6 is h + 5.
        const qint64 at = h - 1 + __builtin_ctzll(starts);
        if (at > last)
            return false;
        quint32 word;
        // A matching word proves only two of the four bytes, so the whole pattern is compared.
        // Starts below from turn up because the callers round their first load down; they are
        // passed over.
        if (at >= from && (memcpy(&word, bytes + at, 4), qFromLittleEndian(word) == pattern))
            found(at);
    }
    return true;
}

// The rounds after the last whole 128 bytes, from h on, then the starts no
// round tells of.
template <typename Found>
__attribute__((target("avx2"))) void FindPatternTail(const char* bytes, qint64 h, qint64 from, qint64 last,
                                                     qint64 end, quint32 pattern, Found& found)
{
    const __m256i even = _mm256_set1_epi16(short(pattern & 0xFFFF));
    const __m256i odd = _mm256_set1_epi16(short((pattern >> 8) & 0xFFFF));
    for (; h <= last + 1 && h + 64 <= end; h += 64) {
        const __m256i* at = reinterpret_cast<const __m256i*>(bytes + h);
        const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, even), _mm256_cmpeq_epi16(a, odd)),
                                            _mm256_or_si256(_mm256_cmpeq_epi16(b, even), _mm256_cmpeq_epi16(b, odd)));
        if (!_mm256_testz_si256(any, any) && !PatternRound(bytes, h, from, last, pattern, found))
            return;
    }
    // A start at h - 1 shows in the word at h, which no round read.
    const qint64 rest = qMax(from, h - 1);
    // If the rounds ended at h = 64, starts up to 62 are settled, but one at 63 would show only in
    // the word at 64, so the plain search takes over at 63. It needs no room for a whole round,
    // just the four bytes at last.
    if (rest <= last)
        FindPatternPlain(bytes, rest, last, pattern, found);
}

// Whole blocks are searched at once, 64 bytes a round, as 16-bit words at
// even offsets: a pattern that begins at an even offset fills a word with its
// first two bytes, one at an odd offset the next word with its second and
// third. Two aligned loads a round instead of four that straddle cache lines;
// rounds without such a word, nearly all, take one test, two rounds at a time.
template <typename Found>
__attribute__((target("avx2"))) void FindPatternWide(const char* bytes, qint64 from, qint64 last, qint64 end,
                                                     quint32 pattern, Found found)
{
    const __m256i even = _mm256_set1_epi16(short(pattern & 0xFFFF));
    const __m256i odd = _mm256_set1_epi16(short((pattern >> 8) & 0xFFFF));
    qint64 h = from & ~qint64(31);
    // A round at h reads up to h + 64 and tells of starts up to h + 62.
    for (const qint64 stop = qMin(last - 63, end - 128); h <= stop; h += 128) {
        const __m256i* at = reinterpret_cast<const __m256i*>(bytes + h);
        const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
        const __m256i c = _mm256_loadu_si256(at + 2), d = _mm256_loadu_si256(at + 3);
        const __m256i ab = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, even), _mm256_cmpeq_epi16(a, odd)),
                                           _mm256_or_si256(_mm256_cmpeq_epi16(b, even), _mm256_cmpeq_epi16(b, odd)));
        const __m256i cd = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(c, even), _mm256_cmpeq_epi16(c, odd)),
                                           _mm256_or_si256(_mm256_cmpeq_epi16(d, even), _mm256_cmpeq_epi16(d, odd)));
        const __m256i any = _mm256_or_si256(ab, cd);
        if (__builtin_expect(_mm256_testz_si256(any, any), 1))
            continue;
        if (!PatternRound(bytes, h, from, last, pattern, found)
            || !PatternRound(bytes, h + 64, from, last, pattern, found))
            return;
    }
    FindPatternTail(bytes, h, from, last, end, pattern, found);
}

// The same with 64-byte registers: half the instructions a round, where
// those run at full clock (the search is bound by how fast instructions
// issue, not by the loads).
template <typename Found>
__attribute__((target("avx2,avx512f,avx512bw"))) void FindPatternWider(const char* bytes, qint64 from, qint64 last,
                                                                         qint64 end, quint32 pattern, Found found)
{
    const __m512i even = _mm512_set1_epi16(short(pattern & 0xFFFF));
    const __m512i odd = _mm512_set1_epi16(short((pattern >> 8) & 0xFFFF));
    // Loads that straddle cache lines would cost twice.
    qint64 h = from & ~qint64(63);
    for (const qint64 stop = qMin(last - 63, end - 128); h <= stop; h += 128) {
        const __m512i a = _mm512_loadu_si512(bytes + h), b = _mm512_loadu_si512(bytes + h + 64);
        // Only whether a bit is set matters here. The exact places are worked out by PatternRound,
        // which both widths share, so hits and their order are the same whichever version runs.
        const __mmask32 any = _mm512_cmpeq_epi16_mask(a, even) | _mm512_cmpeq_epi16_mask(a, odd)
                              | _mm512_cmpeq_epi16_mask(b, even) | _mm512_cmpeq_epi16_mask(b, odd);
        if (__builtin_expect(any == 0, 1))
            continue;
        if (!PatternRound(bytes, h, from, last, pattern, found)
            || !PatternRound(bytes, h + 64, from, last, pattern, found))
            return;
    }
    FindPatternTail(bytes, h, from, last, end, pattern, found);
}
#endif

// The key groups of a KeyStarts call: those within a sector's first 8 bytes
// share one load a sector (every key ends 8 bytes before the sector does, so
// the load stays inside it); the others are read on their own.
struct KeyLoads {
    unsigned nearShift[8];
    const quint64* nearPairs[8];
    unsigned near = 0;
    unsigned farOffset[16];
    const quint64* farPairs[16];
    unsigned far = 0;
    // Far groups of one or two byte pairs, compared eight sectors at a time
    // (a lookup for each sector costs more): the offset and both pairs.
    unsigned compareOffset[16];
    // A group with a single pair holds it in both places, as m_keyFewPairs does, so the comparison
    // needs no special case.
    quint16 compareValue[16][2];
    unsigned compares = 0;
    // Groups past these, read in passes of their own.
    std::vector<std::pair<unsigned, const quint64*>> more;
    // Where zeros begin no key: the words the keys read, to pass by a sector
    // that has zeros there (none: every sector whose pairs match is kept).
    unsigned zeroWord[16];
    // Stays 0 when zeros do begin a key or when there are more than 16 words. The test for zeros
    // is then left out, which costs time but loses no sector.
    unsigned zeroWords = 0;

    // Whether the sector has a byte other than zero in the words the keys read.
    bool KeyWordsNonZero(const unsigned char* sector) const
    {
        quint64 any = 0;
        for (unsigned w = 0; w < zeroWords; ++w) {
            quint64 word;
            memcpy(&word, sector + zeroWord[w], 8);
            any |= word;
        }
        return any != 0;
    }

    // Keeps pointers into tables, so the object is good only until the pair tables are built
    // again; ScanSectors makes a new one for each block. The group at offsets[g] has table g and
    // fewPairs[g].
    KeyLoads(const std::vector<unsigned>& offsets, const quint64* tables, const std::vector<quint64>& fewPairs,
             const std::vector<unsigned>& keyWords, bool zerosOfferNothing)
    {
        if (zerosOfferNothing && keyWords.size() <= 16)
            for (unsigned at : keyWords)
                zeroWord[zeroWords++] = at;
        for (size_t g = 0; g < offsets.size(); ++g) {
            const quint64* pairs = tables + g * 1024;
            // Offset 6 is the last whose two bytes still lie in the sector's first eight. The
            // cheapest way is tried first: the shared load, then direct comparison, then a table
            // lookup of its own. A group that finds no room goes to more, so none is dropped.
            if (offsets[g] <= 6 && near < 8) {
                nearShift[near] = 8 * offsets[g];
                nearPairs[near++] = pairs;
            } else if ((fewPairs[g] >> 32) != 0 && compares < 16) {
                compareOffset[compares] = offsets[g];
                compareValue[compares][0] = quint16(fewPairs[g]);
                compareValue[compares++][1] = quint16(fewPairs[g] >> 16);
            } else if (far < 16) {
                farOffset[far] = offsets[g];
                farPairs[far++] = pairs;
            } else {
                more.emplace_back(offsets[g], pairs);
            }
        }
    }
};

// One pass over the sectors, the count of near groups known to the compiler:
// their shifts and tables stay in registers.
template <unsigned Near>
inline __attribute__((always_inline)) quint64 KeyStartsPass(const unsigned char* first, quint64 n,
                                                            unsigned sectorSize, const KeyLoads& loads)
{
    unsigned shift[Near + 1];
    const quint64* pairs[Near + 1];
    for (unsigned k = 0; k < Near; ++k) {
        shift[k] = loads.nearShift[k];
        pairs[k] = loads.nearPairs[k];
    }
    quint64 maybe = 0;
    const unsigned char* at = first;
    for (quint64 j = 0; j < n; ++j, at += sectorSize) {
        quint64 hit = 0;
        if (Near > 0) {
            quint64 word;
            memcpy(&word, at, 8);
            word = qFromLittleEndian(word);
            for (unsigned k = 0; k < Near; ++k) {
                const unsigned pair = unsigned(word >> shift[k]) & 0xFFFF;
                // The pair's bit lands in bit 0, and the higher bits are masked off below. The
                // bytes 42 4D (hex) make the pair 4D42, found in word 309 of the table at bit 2.
                hit |= pairs[k][pair >> 6] >> (pair & 63);
            }
        }
        for (unsigned f = 0; f < loads.far; ++f) {
            quint16 pair;
            memcpy(&pair, at + loads.farOffset[f], 2);
            pair = qFromLittleEndian(pair);
            hit |= loads.farPairs[f][pair >> 6] >> (pair & 63);
        }
        // A key such as 00 00 01 02 has a first pair of zeros, so a sector of zeros would pass the
        // table although no key matches it whole. Only sectors that matched get this second look.
        if ((hit & 1) && loads.zeroWords != 0)
            hit &= loads.KeyWordsNonZero(at);
        // The answer goes into bit j without a branch, which is why n may be at most 64.
        maybe |= (hit & 1) << j;
    }
    return maybe;
}

using KeyStartsFunction = quint64 (*)(const unsigned char*, quint64, unsigned, const KeyLoads&);

template <unsigned Near>
quint64 KeyStartsPlain(const unsigned char* first, quint64 n, unsigned sectorSize, const KeyLoads& loads)
{
    return KeyStartsPass<Near>(first, n, sectorSize, loads);
}

#if defined(__x86_64__)
// The same with the bit-field and shift instructions that take any register.
template <unsigned Near>
__attribute__((target("bmi,bmi2"))) quint64 KeyStartsBmi(const unsigned char* first, quint64 n,
                                                        unsigned sectorSize, const KeyLoads& loads)
{
    return KeyStartsPass<Near>(first, n, sectorSize, loads);
}
#endif

// Bit j set where sector j of the n (at most 64) from at holds the byte
// pair a or b (first byte low) at at's offset.
quint64 ComparePairs(const unsigned char* at, quint64 n, unsigned sectorSize, quint16 a, quint16 b)
{
    quint64 found = 0;
    quint64 j = 0;
#if defined(__x86_64__)
    // SSE2 belongs to every x86-64 processor, so no test is needed. One word from each of eight
    // sectors fills a register, which is compared with both pairs at once.
    const __m128i wantA = _mm_set1_epi16(short(a)), wantB = _mm_set1_epi16(short(b));
    auto word = [&](quint64 k) {
        quint16 w;
        memcpy(&w, at + k * sectorSize, 2);
        return int(w);
    };
    for (; j + 8 <= n; j += 8) {
        __m128i words = _mm_cvtsi32_si128(word(j));
        words = _mm_insert_epi16(words, word(j + 1), 1);
        words = _mm_insert_epi16(words, word(j + 2), 2);
        words = _mm_insert_epi16(words, word(j + 3), 3);
        words = _mm_insert_epi16(words, word(j + 4), 4);
        words = _mm_insert_epi16(words, word(j + 5), 5);
        words = _mm_insert_epi16(words, word(j + 6), 6);
        words = _mm_insert_epi16(words, word(j + 7), 7);
        const __m128i equal = _mm_or_si128(_mm_cmpeq_epi16(words, wantA), _mm_cmpeq_epi16(words, wantB));
        // Packing turns each 16-bit result, all ones or all zeros, into one byte, so the mask has
        // one bit per sector. Both halves are the same, and the low eight bits are enough.
        found |= quint64(unsigned(_mm_movemask_epi8(_mm_packs_epi16(equal, equal))) & 0xFF) << j;
    }
#endif
    for (; j < n; ++j) {
        quint16 w;
        memcpy(&w, at + j * sectorSize, 2);
        w = qFromLittleEndian(w);
        found |= quint64(w == a || w == b) << j;
    }
    return found;
}

// Bit j set where sector j of the n (at most 64) from first holds the first
// two bytes of a key at its group's offset.
quint64 KeyStarts(const unsigned char* first, quint64 n, unsigned sectorSize, const KeyLoads& loads)
{
    // One instance for each count of near groups from 0 to 8. The index must not pass 8, which the
    // KeyLoads constructor ensures.
    static const KeyStartsFunction plain[9] = {
        KeyStartsPlain<0>, KeyStartsPlain<1>, KeyStartsPlain<2>, KeyStartsPlain<3>, KeyStartsPlain<4>,
        KeyStartsPlain<5>, KeyStartsPlain<6>, KeyStartsPlain<7>, KeyStartsPlain<8>,
    };
#if defined(__x86_64__)
    static const KeyStartsFunction bmi[9] = {
        KeyStartsBmi<0>, KeyStartsBmi<1>, KeyStartsBmi<2>, KeyStartsBmi<3>, KeyStartsBmi<4>,
        KeyStartsBmi<5>, KeyStartsBmi<6>, KeyStartsBmi<7>, KeyStartsBmi<8>,
    };
    // The target attribute lets these instructions into a program built for plain processors;
    // calling that version on one without them would fault, hence the test, made once.
    static const bool withBmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    quint64 maybe = (withBmi ? bmi : plain)[loads.near](first, n, sectorSize, loads);
#else
    quint64 maybe = plain[loads.near](first, n, sectorSize, loads);
#endif
    // These groups get no test for zeros, so a sector of zeros may be marked here. That costs a
    // visit and nothing more: the result is a hint, which SectorKeyedRows settles by comparing
    // whole keys.
    for (const auto& group : loads.more) {
        const unsigned char* at = first + group.first;
        for (quint64 j = 0; j < n; ++j, at += sectorSize) {
            quint16 pair;
            memcpy(&pair, at, 2);
            pair = qFromLittleEndian(pair);
            maybe |= ((group.second[pair >> 6] >> (pair & 63)) & 1) << j;
        }
    }
    quint64 compared = 0;
    for (unsigned c = 0; c < loads.compares; ++c)
        compared |= ComparePairs(first + loads.compareOffset[c], n, sectorSize, loads.compareValue[c][0],
                                 loads.compareValue[c][1]);
    compared &= ~maybe;
    // As in the pass: a sector with zeros in every word the keys read begins none.
    for (quint64 bits = loads.zeroWords != 0 ? compared : 0; bits != 0; bits &= bits - 1) {
        const unsigned j = unsigned(__builtin_ctzll(bits));
        if (!loads.KeyWordsNonZero(first + j * quint64(sectorSize)))
            compared &= ~(quint64(1) << j);
    }
    return maybe | compared;
}

// Whether each of the n sectors from first has zeros in all the 8-byte words
// at offsets words: where zeros begin no key, such a sector begins none. The
// first sector with other bytes there ends the test.
bool KeyWordsAreZero(const unsigned char* first, quint64 n, unsigned sectorSize, const std::vector<unsigned>& words)
{
    // BuildStartKeys admits only offsets that leave eight bytes inside the sector, so the loads do
    // not cross its end. With no words at all the answer is true.
    for (quint64 j = 0; j < n; ++j, first += sectorSize) {
        quint64 any = 0;
        for (unsigned at : words) {
            quint64 word;
            memcpy(&word, first + at, 8);
            any |= word;
        }
        if (any != 0)
            return false;
    }
    return true;
}

bool BytesAreZeroPlain(const char* bytes, quint64 count)
{
    // Joining eight words with "or" leaves one branch per 64 bytes, and memcpy allows any
    // alignment. The last bytes, fewer than 64, go one by one. A count of 0 gives true.
    quint64 i = 0;
    for (; i + 64 <= count; i += 64) {
        quint64 word[8];
        memcpy(word, bytes + i, 64);
        if ((word[0] | word[1] | word[2] | word[3] | word[4] | word[5] | word[6] | word[7]) != 0)
            return false;
    }
    for (; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool BytesAreZeroWide(const char* bytes, quint64 count)
{
    quint64 i = 0;
    for (; i + 128 <= count; i += 128) {
        const __m256i* at = reinterpret_cast<const __m256i*>(bytes + i);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                                            _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
        if (!_mm256_testz_si256(any, any))
            return false;
    }
    return BytesAreZeroPlain(bytes + i, count - i);
}
#endif

// Whether the count bytes are all zero; the first 128 with another byte end the test.
bool BytesAreZero(const char* bytes, quint64 count)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return BytesAreZeroWide(bytes, count);
#endif
    return BytesAreZeroPlain(bytes, count);
}

// Chooses a search by processor. last is the highest offset where a match may begin; end limits
// what may be read and has to be at least last + 4. The wide versions read whole registers up to
// end, the plain one no further than last + 4. All report the same starts in ascending order.
template <typename Found>
void FindPattern(const char* bytes, qint64 from, qint64 last, qint64 end, quint32 pattern, Found found)
{
#if defined(__x86_64__)
    // 64-byte registers only where they do not lower the clock: processors
    // that also have the later byte instructions (the first ones with such
    // registers slow down while they use them).
    static const bool wider = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wider && from >= 0)
        return FindPatternWider(bytes, from, last, end, pattern, found);
    if (wide && from >= 0)
        return FindPatternWide(bytes, from, last, end, pattern, found);
#endif
    (void)end;
    FindPatternPlain(bytes, from, last, pattern, found);
}

#if defined(__x86_64__)
// The sectors' ranges from i on, before stop, Loads loads of 32 bytes each
// from lead bytes into the sector, as 16-bit words (see FindPatternWide); a
// range with such a word is then searched byte by byte.
template <unsigned Loads, typename Found>
__attribute__((target("avx2"))) void ShortRangeLoads(const char* bytes, quint64 i, quint64 stop, qint64 sectorSize,
                                                     qint64 lead, qint64 first, qint64 last, quint32 pattern,
                                                     Found& found)
{
    // The loads cover whole 32-byte steps and so also bytes outside the range. A matching word
    // there costs one plain search, which then decides by the true range. Loads is a template
    // argument so that the inner loop's length is known to the compiler.
    const __m256i even = _mm256_set1_epi16(short(pattern & 0xFFFF));
    const __m256i odd = _mm256_set1_epi16(short((pattern >> 8) & 0xFFFF));
    for (; i < stop; ++i) {
        const qint64 at = qint64(i) * sectorSize;
        const __m256i* load = reinterpret_cast<const __m256i*>(bytes + at + lead);
        __m256i any = _mm256_setzero_si256();
        for (unsigned k = 0; k < Loads; ++k) {
            const __m256i x = _mm256_loadu_si256(load + k);
            any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi16(x, even), _mm256_cmpeq_epi16(x, odd)));
        }
        if (__builtin_expect(_mm256_testz_si256(any, any), 1))
            continue;
        bool hit = false;
        FindPatternPlain(bytes, at + first, at + last, pattern, [&](qint64) { hit = true; });
        if (hit)
            found(i);
    }
}

// Returns the first sector left to the caller: where the loads would pass
// the block's end, or all when the range takes more than four loads.
template <typename Found>
__attribute__((target("avx2"))) quint64 FindShortRangeWide(const char* bytes, quint64 count, quint64 firstSector,
                                                           quint64 endSector, qint64 sectorSize, qint64 first,
                                                           qint64 last, quint32 pattern, Found found)
{
    // The loads of a sector: from the 32 bytes that hold its range's first
    // byte up to those that hold the byte after its last.
    const qint64 lead = first & ~qint64(31), tail = (last + 1) & ~qint64(31);
    // For first 0 and last 31, lead is 0 and tail is 32, so there are two loads: a start at 31
    // shows only by its second and third byte, in the word at 32. For first -3, lead is -32, which
    // lies in the sector before.
    const unsigned loads = unsigned((tail - lead) / 32) + 1;
    const qint64 end = qint64(count) * sectorSize;
    if (end < tail + 32)
        return firstSector;
    // One past the last sector whose loads still end inside the block. With 8 sectors of 512 bytes
    // and tail 96, (4096 - 96 - 32) / 512 is 7, so stop may be 8 and all sectors qualify.
    const quint64 stop = qMin<quint64>(endSector, quint64((end - tail - 32) / sectorSize) + 1);
    if (firstSector >= stop)
        return firstSector;
    switch (loads) {
    case 1: ShortRangeLoads<1>(bytes, firstSector, stop, sectorSize, lead, first, last, pattern, found); break;
    case 2: ShortRangeLoads<2>(bytes, firstSector, stop, sectorSize, lead, first, last, pattern, found); break;
    case 3: ShortRangeLoads<3>(bytes, firstSector, stop, sectorSize, lead, first, last, pattern, found); break;
    case 4: ShortRangeLoads<4>(bytes, firstSector, stop, sectorSize, lead, first, last, pattern, found); break;
    default: return firstSector;
    }
    return stop;
}
#endif

// Calls found(i) for each sector i in [firstSector, endSector) of bytes
// (count sectors of sectorSize) where pattern begins within [first, last] of
// the sector, a short range.
template <typename Found>
void FindShortRange(const char* bytes, quint64 count, quint64 firstSector, quint64 endSector, qint64 sectorSize,
                    qint64 first, qint64 last, quint32 pattern, Found found)
{
    // Where the byte-by-byte search takes over: at firstSector without AVX2, otherwise at the
    // first sector FindShortRangeWide left. Each sector is handled by one of the two, in ascending
    // order.
    quint64 i = firstSector;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && first >= -3)
        i = FindShortRangeWide(bytes, count, firstSector, endSector, sectorSize, first, last, pattern, found);
#endif
    for (; i < endSector; ++i) {
        const qint64 at = qint64(i) * sectorSize;
        bool hit = false;
        FindPatternPlain(bytes, at + first, at + last, pattern, [&](qint64) { hit = true; });
        if (hit)
            found(i);
    }
}

} // namespace

// Makes a two-byte key of every first byte with every second byte: two firsts and three seconds
// give six keys, held in 12 bytes.
FileTypes::PairKeys::PairKeys(quint16 offset, const QByteArray& firsts, const QByteArray& seconds)
{
    for (char first : firsts)
        for (char second : seconds)
            bytes.append(first).append(second);
    // A second loop, because the keys point into bytes and appending may move its storage. The
    // keys are good only while those bytes stay in place.
    for (int at = 0; at < bytes.size(); at += 2)
        keys.push_back({offset, 2, bytes.constData() + at});
}

// Declares that files of this row begin only in sectors that hold one of keys, each at its own
// offset. The keys are stored with their pointers, so the bytes have to last as long as
// BuildStartKeys may run. open is asked after each run whether the row waits for more sectors, see
// RunRow. nonZeroAt and nonZeroLength name bytes that must not all be zero. Takes effect at the
// next BuildStartKeys.
void FileTypes::DeclareStarts(unsigned row, const std::vector<StartKey>& keys, OpenTest open, int nonZeroAt,
                              int nonZeroLength)
{
    if (row >= ParserCount || !m_functions)
        return;
    m_functions[row].keys = keys;
    m_functions[row].open = open;
    m_functions[row].nonZeroAt = nonZeroAt;
    m_functions[row].nonZeroLength = nonZeroLength;
}

// For a row whose mark may begin anywhere from first to last in a sector. The pointer is kept and
// four bytes are read there, so they have to stay in place. A negative last counts from the
// sector's end: -4 with 512-byte sectors gives 508, the last start whose four bytes fit. A
// negative first, down to -3, admits a match that begins in the sector before. The row's keys are
// dropped, as it goes by its content from now on.
void FileTypes::DeclareContent(unsigned row, const char* bytes, int first, int last, OpenTest open)
{
    if (row >= ParserCount || !m_functions)
        return;
    m_functions[row].keys.clear();
    m_functions[row].content = bytes;
    m_functions[row].contentFirst = first;
    m_functions[row].contentLast = last;
    m_functions[row].open = open;
}

// Turns what the enabled rows declared into the tables the scan reads. A row gets a content key,
// or start keys, or a bit in m_alwaysOffered. The last is the fallback whenever a declaration is
// absent or does not fit: it costs speed, but holds no sector back from the row. Has to run again
// when a row's declaration changes, as the tables hold copies of it.
void FileTypes::BuildStartKeys()
{
    m_alwaysOffered = RowMask();
    m_keyGroups.clear();
    m_nonZeroTests.clear();
    m_contentKeys.clear();
    for (int bit = 0; bit < m_enabledRows.size(); ++bit) {
        const RowFunctions* functions = m_functions ? &m_functions[m_enabledRows[bit]] : nullptr;
        if (functions && functions->content && !m_offerEverySector) {
            const int ss = int(m_sectorSize);
            const int last = functions->contentLast < 0 ? ss + functions->contentLast : functions->contentLast;
            const int first = functions->contentFirst;
            // A start at -3 is the lowest that leaves one byte of the match in this sector, and
            // last + 4 keeps the match from running past the sector's end.
            if (first >= -3 && first <= last && last + 4 <= ss) {
                quint32 pattern;
                memcpy(&pattern, functions->content, 4);
                m_contentKeys.push_back({qFromLittleEndian(pattern), first, last, unsigned(bit)});
            } else {
                m_alwaysOffered.Set(unsigned(bit));
            }
            continue;
        }
        bool keyed = functions && !m_offerEverySector && !functions->keys.empty();
        // One key that cannot be compared this way makes the whole row always offered. Leaving out
        // just that key would hide the files it marks.
        for (size_t k = 0; keyed && k < functions->keys.size(); ++k) {
            const StartKey& key = functions->keys[k];
            // Keys are compared in 8-byte loads inside the sector.
            keyed = key.length >= 1 && key.length <= 8 && key.offset + 8u <= m_sectorSize;
        }
        if (!keyed) {
            m_alwaysOffered.Set(unsigned(bit));
            continue;
        }
        // The mask covers nonZeroLength bytes from the low end: a length of 4 shifts all ones
        // right by 32 and leaves FFFFFFFF. A test that does not fit is left out, which only offers
        // the row more sectors.
        if (functions->nonZeroAt >= 0 && functions->nonZeroLength >= 1 && functions->nonZeroLength <= 8
            && unsigned(functions->nonZeroAt) + 8u <= m_sectorSize)
            m_nonZeroTests.push_back({unsigned(bit), unsigned(functions->nonZeroAt),
                                      ~quint64(0) >> (64 - 8 * functions->nonZeroLength)});
        for (const StartKey& key : functions->keys) {
            auto group = std::find_if(m_keyGroups.begin(), m_keyGroups.end(),
                                      [&](const KeyGroup& g) { return g.offset == key.offset; });
            if (group == m_keyGroups.end()) {
                m_keyGroups.emplace_back();
                group = m_keyGroups.end() - 1;
                group->offset = key.offset;
            }
            // Bytes past the key's length are zero in value and mask alike, so one masked
            // comparison of eight bytes serves keys of every length from 1 to 8.
            unsigned char bytes[8] = {};
            memcpy(bytes, key.bytes, key.length);
            KeyGroup::Key entry{0, 0, unsigned(bit)};
            for (unsigned i = 0; i < 8; ++i) {
                entry.value |= quint64(bytes[i]) << (8 * i);
                if (i < key.length)
                    entry.mask |= quint64(0xFF) << (8 * i);
            }
            group->keys.push_back(entry);
        }
    }
    for (KeyGroup& group : m_keyGroups) {
        // Stable: keys of one first byte keep their order.
        std::stable_sort(group.keys.begin(), group.keys.end(), [](const KeyGroup::Key& a, const KeyGroup::Key& b) {
            return (a.value & 0xFF) < (b.value & 0xFF);
        });
        // first[b] is the index of the first key whose first byte is b or higher, and first[256]
        // is the number of keys, so the keys for b lie from first[b] up to first[b + 1]. With
        // first bytes 42, 42 and 49 (hex), first[42] is 0, first[43] to first[49] are 2 and
        // first[4A] is 3.
        size_t k = 0;
        for (unsigned b = 0; b <= 256; ++b) {
            group.first[b] = quint16(k);
            while (b < 256 && k < group.keys.size() && (group.keys[k].value & 0xFF) == b)
                ++k;
        }
    }
    // What a sector of zeros offers is worked out once, with the real test, so that such sectors
    // can be settled later without comparing keys. Has to follow the building of the groups and
    // non-zero tests, which KeyedRows reads.
    const std::vector<unsigned char> zeros(m_sectorSize, 0);
    m_zeroKeyed = KeyedRows(zeros.data());
    // The 8-byte words KeyedRows reads.
    m_keyWords.clear();
    for (const KeyGroup& group : m_keyGroups)
        m_keyWords.push_back(group.offset);
    for (const NonZeroTest& test : m_nonZeroTests)
        m_keyWords.push_back(test.offset);
    std::sort(m_keyWords.begin(), m_keyWords.end());
    m_keyWords.erase(std::unique(m_keyWords.begin(), m_keyWords.end()), m_keyWords.end());
    // The first two bytes of every key at each offset, as bits of a table of
    // all byte pairs (a one-byte key takes every second byte). A key of n
    // bytes may be tested at any of its n - 1 pairs: a group whose keys all
    // reach the offset of a group after theirs goes into that group's table,
    // one lookup less a sector. From the last group back, so that a target
    // is settled before the groups that look for one.
    const size_t groups = m_keyGroups.size();
    // The mask's bits divided by 8 give the key's length. A four-byte key at offset 0 has pairs at
    // 0, 1 and 2, so the result is 2; a key of one or two bytes has no place but its own offset.
    auto lastPair = [](const KeyGroup& group, const KeyGroup::Key& key) {
        const unsigned length = unsigned(__builtin_popcountll(key.mask)) / 8;
        return group.offset + (length >= 2 ? length - 2 : 0);
    };
    std::vector<size_t> order(groups);
    for (size_t g = 0; g < groups; ++g)
        order[g] = g;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return m_keyGroups[a].offset > m_keyGroups[b].offset; });
    std::vector<bool> kept(groups, true);
    // The kept group a key of group g is tested in.
    auto target = [&](size_t g, const KeyGroup::Key& key) {
        if (kept[g])
            return g;
        // Looks for the nearest kept group above g that the key still reaches. Getting g back
        // means there is none, which the loop below takes as the reason to keep g.
        size_t best = g;
        for (size_t h = 0; h < groups; ++h)
            if (kept[h] && m_keyGroups[h].offset > m_keyGroups[g].offset
                && m_keyGroups[h].offset <= lastPair(m_keyGroups[g], key)
                && (best == g || m_keyGroups[h].offset < m_keyGroups[best].offset))
                best = h;
        return best;
    };
    for (size_t g : order) {
        // Has to be false while the keys are asked, or target would answer g at once. With
        // four-byte keys at offsets 0 and 2, the group at 2 has none above it and is kept; every
        // key at 0 reaches offset 2, so the group at 0 is dropped.
        kept[g] = false;
        for (const KeyGroup::Key& key : m_keyGroups[g].keys)
            if (target(g, key) == g) {
                kept[g] = true;
                break;
            }
    }
    m_keyOffsets.clear();
    std::vector<size_t> table(groups, 0);
    for (size_t g = 0; g < groups; ++g)
        if (kept[g]) {
            table[g] = m_keyOffsets.size();
            m_keyOffsets.push_back(m_keyGroups[g].offset);
        }
    m_keyPairs.assign(m_keyOffsets.size() * 1024, 0);
    for (size_t g = 0; g < groups; ++g) {
        for (const KeyGroup::Key& key : m_keyGroups[g].keys) {
            const size_t t = target(g, key);
            // For a four-byte key at offset 0 that is tested at offset 2 the shift is 16, so the
            // pair is made of the key's third and fourth byte.
            const unsigned shift = 8 * (m_keyGroups[t].offset - m_keyGroups[g].offset);
            quint64* pairs = m_keyPairs.data() + table[t] * 1024;
            const unsigned low = unsigned(key.value >> shift) & 0xFF, high = unsigned(key.value >> (shift + 8)) & 0xFF;
            const bool both = (key.mask >> (shift + 8)) & 0xFF;
            for (unsigned second = both ? high : 0; second < (both ? high + 1 : 256); ++second) {
                const unsigned pair = low | second << 8;
                pairs[pair >> 6] |= quint64(1) << (pair & 63);
            }
        }
    }
    // Bit 32 marks a group with one or two pairs; the low 16 bits hold the first and the next 16
    // the second, or the first again when it is alone. The pairs 0001 and 0203 give 102030001
    // (hex). Counting stops at three, since such groups go by table.
    m_keyFewPairs.assign(m_keyOffsets.size(), 0);
    for (size_t t = 0; t < m_keyOffsets.size(); ++t) {
        const quint64* pairs = m_keyPairs.data() + t * 1024;
        unsigned count = 0;
        quint64 found[2] = {0, 0};
        for (unsigned w = 0; w < 1024 && count <= 2; ++w)
            for (quint64 bits = pairs[w]; bits != 0 && count <= 2; bits &= bits - 1) {
                if (count < 2)
                    found[count] = w * 64 + unsigned(__builtin_ctzll(bits));
                ++count;
            }
        if (count == 1 || count == 2)
            m_keyFewPairs[t] = quint64(1) << 32 | found[0] | found[count - 1] << 16;
    }
}

bool FileTypes::OffersEverySector(unsigned row) const
{
    const int bit = m_enabledRows.indexOf(quint8(row));
    if (bit < 0 || !m_functions || (!m_functions[row].builtIn && !m_functions[row].detect))
        return false;
    return (m_alwaysOffered.w[bit >> 6] >> (bit & 63)) & 1;
}

bool FileTypes::IsParserEnabled(unsigned row) const
{
    return row < unsigned(m_enabled.size()) && m_enabled[int(row)];
}

// Moves the window on by one sector and runs the rows that are due. False comes from a detect
// function and tells the caller to stop. Before BeginScan has set up a scan, the sector is ignored
// and the result is true.
bool FileTypes::ScanSector(quint64 sector, const char* bytes)
{
    if (m_enabled.isEmpty())
        return true;
    char* previous = m_window.get();
    char* current = previous + m_sectorSize;
    // A detect function never sees bytes of a sector that does not precede this one.
    if (sector == m_currentSector + 1)
        memcpy(previous, current, m_sectorSize);
    else
        memset(previous, 0xCD, m_sectorSize);
    memcpy(current, bytes, m_sectorSize);
    m_view = previous;
    m_currentSector = sector;
    return RunDetectFunctions();
}

// Works through the sectors as ScanSector would, but without copying each: from the second on,
// m_view points into the caller's block, where the previous sector lies right in front. The first
// goes through the window, since its predecessor belongs to an earlier call. Sectors that no row
// needs are passed by. bytes has to stay unchanged until the call returns.
bool FileTypes::ScanSectors(quint64 first, const char* bytes, quint64 count, unsigned sectorSize)
{
    if (m_enabled.isEmpty() || count == 0)
        return true;
    if (sectorSize != m_sectorSize)
        return FileTypesEngine::ScanSectors(first, bytes, count, sectorSize);
    // Reads within the caller's block are served from it while it lasts:
    // detect functions that walk a file read on without a system call.
    m_block = bytes;
    m_blockStart = first * sectorSize;
    m_blockEnd = (first + count) * sectorSize;
    if (!ScanSector(first, bytes)) {
        m_block = nullptr;
        return false;
    }
    bool ok = true;
    if (count > 1 && !m_contentKeys.empty()) {
        FindBlockContent(bytes, count);
        // Set only now, because the first sector has searched its own window for content. From
        // here on RunDetectFunctions takes the hits FindBlockContent listed instead.
        m_inBlock = true;
    }
    // Without rows offered every sector or still open, a sector whose bytes
    // begin no key and hold no content key offers nothing and is passed by.
    // Which sectors may begin a key is found for 64 at a time, without a
    // branch per sector, and only those are visited.
    const bool offerAll = (m_alwaysOffered.w[0] | m_alwaysOffered.w[1]) != 0;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(bytes);
    const bool zerosOfferNothing = (m_zeroKeyed.w[0] | m_zeroKeyed.w[1]) == 0;
    const KeyLoads loads(m_keyOffsets, m_keyPairs.data(), m_keyFewPairs, m_keyWords, zerosOfferNothing);
    for (quint64 batch = 1; batch < count && ok; batch += 64) {
        const quint64 n = qMin<quint64>(64, count - batch);
        // Runs of zeros are common on disks: where zeros begin no key, a test
        // of the words the keys read costs less than the key pass.
        const bool zeros = zerosOfferNothing && KeyWordsAreZero(base + batch * sectorSize, n, sectorSize, m_keyWords);
        const quint64 maybe = zeros ? 0 : KeyStarts(base + batch * sectorSize, n, sectorSize, loads);
        for (quint64 j = 0; j < n && ok; ++j) {
            RowMask keyed;
            const RowMask* known = nullptr;
            // Asked again for each sector, because a row may open or close as it runs. While one
            // is open, no sector may be passed by.
            if (!offerAll && (m_openRows.w[0] | m_openRows.w[1]) == 0) {
                // On to the next sector that may begin a key or holds content.
                const quint64 keys = maybe >> j;
                // With bits 5 and 9 set in maybe and j at 6, the lowest bit of keys is 3 and next
                // is 9. Without a bit left, n ends the batch; counting the trailing zeros of 0 has
                // no defined result, hence the test.
                quint64 next = keys ? j + quint64(__builtin_ctzll(keys)) : n;
                // Hits are numbered within the block and are brought down to this batch. One that
                // belongs to a later batch gives n or more, so it does not stop this one early.
                const quint64 contentAt =
                    m_blockContentNext < m_blockContent.size()
                        ? qMax<quint64>(m_blockContent[m_blockContentNext].first, batch + j) - batch
                        : n;
                next = qMin(next, contentAt);
                if (next >= n)
                    break;
                j = next;
                // A sector whose first bytes match no key whole offers nothing.
                if (j != contentAt) {
                    // The pairs cover only two bytes of a key, so the keys are compared whole
                    // here, and the result is passed on to spare RunDetectFunctions the same work.
                    // A sector with content has to be visited either way and leaves the comparison
                    // to that method.
                    keyed = SectorKeyedRows(base + (batch + j) * sectorSize);
                    if ((keyed.w[0] | keyed.w[1]) == 0)
                        continue;
                    known = &keyed;
                }
            }
            const quint64 i = batch + j;
            m_view = bytes + (i - 1) * sectorSize;
            m_currentSector = first + i;
            m_blockIndex = quint32(i);
            ok = RunDetectFunctions(known);
        }
    }
    m_inBlock = false;
    m_block = nullptr;
    // Passed-by sectors count as seen: the next call's first sector follows the last one here.
    if (ok && count > 1) {
        // The view ends on the block's last sector even if that one was passed by. After a stop it
        // stays at the sector where a row gave false.
        m_view = bytes + (count - 2) * sectorSize;
        m_currentSector = first + count - 1;
    }
    // The caller's bytes may change once this returns.
    if (count > 1)
        memcpy(m_window.get() + sectorSize, m_view + sectorSize, sectorSize);
    // Only the window's second half was refilled. ScanSector moves it to the front when the next
    // sector follows on.
    m_view = m_window.get();
    return ok;
}

// Lists the sectors that hold a content key, as pairs of sector number and row bit in ascending
// sector order. ScanSectors and RunDetectFunctions both walk the list with the one cursor
// m_blockContentNext, so they depend on that order.
void FileTypes::FindBlockContent(const char* bytes, quint64 count)
{
    m_blockContent.clear();
    m_blockContentNext = 0;
    const qint64 ss = m_sectorSize;
    // Runs of zeros are common on disks: content bytes none of which is zero
    // cannot lie in, nor reach into, 64 sectors of zeros, which are left out.
    // The runs of sectors searched, from the second on: the first was
    // searched on its own.
    bool skipZeros = true;
    // The runs are shared by all keys, so a single pattern with a zero byte rules out skipping for
    // every one of them.
    for (const ContentKey& key : m_contentKeys)
        for (int b = 0; b < 32; b += 8)
            skipZeros = skipZeros && ((key.pattern >> b) & 0xFF) != 0;
    m_contentRuns.clear();
    for (quint64 from = 1; from < count; from += 64) {
        const quint64 to = qMin<quint64>(count, from + 64);
        quint64 head = 0;
        if (skipZeros)
            memcpy(&head, bytes + from * ss, 8);
        if (skipZeros && head == 0 && BytesAreZero(bytes + from * ss, (to - from) * quint64(ss)))
            continue;
        if (!m_contentRuns.empty() && m_contentRuns.back().second == from)
            m_contentRuns.back().second = to;
        else
            m_contentRuns.emplace_back(from, to);
    }
    for (const ContentKey& key : m_contentKeys) {
        // Marks where this key's hits begin, so that the test for duplicates below does not
        // compare with the last hit of the key before.
        const size_t before = m_blockContent.size();
        for (const auto& run : m_contentRuns) {
            // With 512-byte sectors this holds while last - first is at most 124. A longer range
            // is searched as one stretch over the whole run, and each match is then assigned to
            // its sector.
            if (4 * (key.last - key.first + 4) <= ss) {
                // A short range: only its bytes of each sector.
                FindShortRange(bytes, count, run.first, run.second, ss, key.first, key.last, key.pattern,
                               [&](quint64 i) { m_blockContent.emplace_back(quint32(i), quint8(key.bit)); });
                continue;
            }
            // With 512-byte sectors, first -3 and last 508, a match at 1022 gives (1022 - 508 +
            // 511) / 512 = 2. Sector 2 takes starts from 1021 on, so the match counts there
            // although it begins in sector 1. One at 1020 gives 1023 / 512 = 1. Matches between
            // two sectors' ranges are dropped by the comparisons.
            FindPattern(bytes, qint64(run.first) * ss + key.first, qint64(run.second - 1) * ss + key.last,
                        qint64(count) * ss, key.pattern, [&](qint64 h) {
                // The sectors whose range holds h: from the lowest on.
                for (qint64 i = qMax<qint64>(1, (h - key.last + ss - 1) / ss);
                     i * ss + key.first <= h && i < qint64(count); ++i)
                    if (h <= i * ss + key.last
                        && (m_blockContent.size() == before || m_blockContent.back().first != quint32(i)))
                        m_blockContent.emplace_back(quint32(i), quint8(key.bit));
            });
        }
    }
    if (m_contentKeys.size() > 1)
        std::stable_sort(m_blockContent.begin(), m_blockContent.end(),
                         [](const std::pair<quint32, quint8>& a, const std::pair<quint32, quint8>& b) {
                             return a.first < b.first;
                         });
}

// Gathers the rows due for the current sector: those always offered, those still open, and those
// whose start key or content is found. sectorKeyed carries the start key result where the caller
// has it; with null it is worked out here. due is complete before a row runs, so a row that opens
// now is offered the next sector, not this one again.
bool FileTypes::RunDetectFunctions(const RowMask* sectorKeyed)
{
    if (!m_functions)
        return true;
    RowMask due = m_alwaysOffered;
    due.w[0] |= m_openRows.w[0];
    due.w[1] |= m_openRows.w[1];
    const unsigned char* sector = reinterpret_cast<const unsigned char*>(CurrentBytes());
    const RowMask keyed = sectorKeyed ? *sectorKeyed : SectorKeyedRows(sector);
    due.w[0] |= keyed.w[0];
    due.w[1] |= keyed.w[1];
    if (m_inBlock) {
        while (m_blockContentNext < m_blockContent.size() && m_blockContent[m_blockContentNext].first <= m_blockIndex) {
            if (m_blockContent[m_blockContentNext].first == m_blockIndex)
                due.Set(m_blockContent[m_blockContentNext].second);
            ++m_blockContentNext;
        }
    } else {
        const char* view = m_view;
        // Outside a block the two sectors of the view are searched key by key. The current sector
        // begins at offset ss, so a negative first reaches back into the one before.
        for (const ContentKey& key : m_contentKeys) {
            bool found = false;
            const qint64 ss = m_sectorSize;
            FindPattern(view, ss + key.first, ss + key.last, 2 * ss, key.pattern, [&](qint64) { found = true; });
            if (found)
                due.Set(key.bit);
        }
    }
    // Rows run in ascending order, as their bits do.
    for (unsigned word = 0; word < 2; ++word)
        for (quint64 bits = due.w[word]; bits != 0; bits &= bits - 1)
            if (!RunRow(word * 64 + unsigned(__builtin_ctzll(bits))))
                return false;
    return true;
}

// The exact test: a row's bit is set when one of its keys matches whole and its non-zero bytes, if
// declared, are not all zero. The sector's byte at the group's offset picks the keys worth
// comparing, so a group without such a first byte costs one lookup.
FileTypes::RowMask FileTypes::KeyedRows(const unsigned char* sector) const
{
    RowMask keyed;
    for (const KeyGroup& group : m_keyGroups) {
        const unsigned char* at = sector + group.offset;
        const unsigned begin = group.first[at[0]], end = group.first[at[0] + 1];
        if (begin == end)
            continue;
        quint64 word;
        memcpy(&word, at, sizeof word);
        word = qFromLittleEndian(word);
        for (unsigned k = begin; k < end; ++k) {
            const KeyGroup::Key& key = group.keys[k];
            if ((word & key.mask) == key.value)
                keyed.Set(key.bit);
        }
    }
    for (const NonZeroTest& test : m_nonZeroTests) {
        if (!((keyed.w[test.bit >> 6] >> (test.bit & 63)) & 1))
            continue;
        quint64 word;
        memcpy(&word, sector + test.offset, sizeof word);
        if ((qFromLittleEndian(word) & test.mask) == 0)
            keyed.Clear(test.bit);
    }
    return keyed;
}

// m_keyWords lists every word KeyedRows reads, so zeros in all of them lead to m_zeroKeyed
// whatever the rest of the sector holds.
FileTypes::RowMask FileTypes::SectorKeyedRows(const unsigned char* sector) const
{
    // Sectors of zeros are common on disks: what their keys offer is known.
    return KeyWordsAreZero(sector, 1, m_sectorSize, m_keyWords) ? m_zeroKeyed : KeyedRows(sector);
}

// Runs one row on the current sector. False ends the scan and leaves the open state as it was. A
// built-in detector takes precedence over detect, which is why SetParserFunctions clears it.
bool FileTypes::RunRow(unsigned bit)
{
    const unsigned row = m_enabledRows[int(bit)];
    const RowFunctions& functions = m_functions[row];
    if (!functions.builtIn && !functions.detect)
        return true;
    // ReportFoundFile learns from this which row is calling, so it has to be set before the
    // detector runs.
    m_runningParser = row;
    if (!(functions.builtIn ? (this->*functions.builtIn)() : functions.detect(*this)))
        return false;
    // An open row is offered each following sector, whatever its keys say, until its test answers
    // no. This is how a file that spans many sectors is followed.
    if (functions.open) {
        if ((this->*functions.open)())
            m_openRows.Set(bit);
        else
            m_openRows.Clear(bit);
    }
    return true;
}

// Reads relative to the start of the current sector; negative positions lie before it. True with
// pastEnd set means that the range is not to be had, which does not stop the scan; false comes
// only from the reader. A range that crosses the end of the source is refused whole, not
// shortened.
bool FileTypes::ReadAt(qint64 position, unsigned length, void* buffer, bool* pastEnd)
{
    *pastEnd = false;
    if (m_enabled.isEmpty() || m_currentSector == ~quint64(0)) {
        *pastEnd = true;
        return true;
    }
    const quint64 base = m_currentSector * m_sectorSize;
    quint64 at = 0;
    if (position < 0) {
        // Negating the lowest 64-bit value would overflow, so one is added first and given back
        // after: -1 becomes 0 and then 1.
        const quint64 back = quint64(-(position + 1)) + 1;
        if (back > base) {
            *pastEnd = true;
            return true;
        }
        at = base - back;
    } else {
        if (quint64(position) > m_sourceSize - qMin(m_sourceSize, base)) {
            *pastEnd = true;
            return true;
        }
        at = base + quint64(position);
    }
    if (at > m_sourceSize || length > m_sourceSize - at) {
        *pastEnd = true;
        return true;
    }
    // The window holds the sector before the current one (but before sector 0) and the current one.
    const quint64 windowStart = m_currentSector > 0 ? base - m_sectorSize : 0;
    const quint64 windowEnd = base + m_sectorSize;
    if (at >= windowStart && at + length <= windowEnd) {
        // The current sector begins at m_sectorSize in the view, so a read at base starts there,
        // and one a whole sector earlier starts at the view's first byte.
        memcpy(buffer, m_view + (at + m_sectorSize - base), length);
        return true;
    }
    if (m_block && at >= m_blockStart && at + length <= m_blockEnd) {
        memcpy(buffer, m_block + (at - m_blockStart), length);
        return true;
    }
    if (!m_reader) {
        *pastEnd = true;
        return true;
    }
    return m_reader->Read(at, length, static_cast<char*>(buffer), pastEnd);
}

// A name a found file stores for itself is cut to this many characters: a
// damaged one may be any length, and it becomes a file name on recovery.
const int kMaxNameFromContent = 128;

// Reads a just-found file for its properties: offset 0 is the first byte of
// its start sector. Reads past its size are not refused.
class FileTypes::TempReader : public FileTypesBase {
public:
    TempReader(FileTypes* engine, quint64 startSector) : m_engine(engine), m_startSector(startSector) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        // The file may have begun in an earlier sector, while ReadAt counts from the current one.
        // With start sector 100, current sector 103 and 512-byte sectors the shift is -1536, so
        // offset 10 is read at position -1526.
        const qint64 shift = (qint64(m_startSector) - qint64(m_engine->m_currentSector)) * qint64(m_engine->m_sectorSize);
        return m_engine->ReadAt(qint64(offset) + shift, length, buffer, failed);
    }

private:
    FileTypes* m_engine;
    quint64 m_startSector;
};

// Relies on m_runningParser, so it is meant for calls made while RunRow runs a detector. Row and
// variant together pick the type; for the template row, variant is the template's number. The hit
// goes to the reader under the first selected type that fits and is dropped if there is none, so a
// row may detect more than was asked for. size and runs pass through unchanged.
void FileTypes::ReportFoundFile(unsigned variant, quint64 startSector, quint64 size, const quint64* runs)
{
    if (!m_reader || m_runningParser >= ParserCount || m_selection.size() < int(m_builtInCount))
        return;
    if (m_runningParser == TemplateParser) {
        const unsigned index = m_builtInCount + variant;
        if (variant < GetTemplateCount() && int(index) < m_selection.size() && m_selection.at(int(index)))
            m_reader->ReportFile(index, startSector, size, runs, QString(), QDateTime());
        return;
    }
    for (unsigned index = 0; index < m_builtInCount; ++index) {
        const FileTypeEntry& entry = kEntries[index];
        if (entry.parser != m_runningParser || entry.variant != variant || !m_selection.at(int(index)))
            continue;
        QString name;
        QDateTime created;
        // Reading properties means extra reads in the middle of the scan, so m_skipProperties
        // leaves them out. The file is then reported with an empty name and an invalid date.
        const PropertiesFunction* properties =
            m_functions && !m_skipProperties ? &m_functions[m_runningParser].properties : nullptr;
        if (properties && *properties) {
            TempReader reader(this, startSector);
            QStringList names;
            QVector<QVariant> values;
            (*properties)(size, &reader, &names, &values);
            const int nameAt = names.indexOf(FilePropertyName(FileProperty::FileName));
            if (nameAt >= 0) {
                // The name comes from the file's content and ends up as a file name on recovery.
                const QString text = values.value(nameAt).toString().left(kMaxNameFromContent);
                if (!text.isEmpty())
                    name = CEntry::MakeSafeFileName(text);
            }
            const int createdAt = names.indexOf(FilePropertyName(FileProperty::Created));
            if (createdAt >= 0)
                created = values.value(createdAt).toDateTime();
        }
        m_reader->ReportFile(index, startSector, size, runs, name, created);
        return;
    }
    // A hit of a type that is not selected is dropped.
}

// Drops what the detectors remember of earlier sectors, so that no candidate is carried from one
// scan into another. A detector with state of its own needs its reset called here and its
// candidates looked at in IsIdle.
void FileTypes::ResetParserState()
{
    m_openRows = RowMask();
    CloseJpgCandidates();
    m_jpgLastSector = ~quint64(0);
    m_c4d = {~quint64(0), 0, 0};
    m_c4dLastSector = ~quint64(0);
    ResetDocumentState();
    ResetRawState();
    ResetAudioState();
    ResetArchiveState();
    ResetRecordState();
    ResetDatabaseState();
    ResetVideoState();
    ResetTemplateState();
}

// True when no detector waits for more sectors, so that stopping after the current one cuts off no
// file in progress. The open rows are asked first, then the candidates themselves; a start sector
// of all ones marks a free slot.
bool FileTypes::IsIdle() const
{
    const quint64 none = ~quint64(0);
    if ((m_openRows.w[0] | m_openRows.w[1]) != 0)
        return false;
    for (const JpgCandidate& c : m_jpg)
        if (c.startSector != none)
            return false;
    for (quint64 start : m_pdf)
        if (start != none)
            return false;
    for (const CrwCandidate& c : m_crw)
        if (c.startSector != none)
            return false;
    for (const X3fCandidate& c : m_x3f)
        if (c.startSector != none)
            return false;
    for (const Ac3Candidate& c : m_ac3)
        if (c.startSector != none)
            return false;
    // Media-data pieces wait for their header however far on it lies.
    for (const MovPiece& piece : m_mov)
        if (piece.startSector != none)
            return false;
    for (const MpgStream& stream : m_mpg)
        if (stream.startSector != none)
            return false;
    // An ISO image's descriptors passed by are the one thing kept of sectors
    // already seen that is not a candidate.
    const bool isoBehind = m_isoLastSector == none || m_isoLastSector <= m_currentSector;
    return isoBehind && m_mpgBusy == 0 && m_c4d.startSector == none && m_ole.startSector == none
           && m_ind.startSector == none && m_txt.startSector == none && m_mp3.startSector == none
           && m_tar.startSector == none && m_xz.startSector == none && !m_bz2Walker && m_fdb.startSector == none
           && m_db3.startSector == none && m_stl.startSector == none && m_mts.startSector == none
           && m_fbrStart == none && !TemplatesOpen();
}

// Gives the engine the sector in front of the range to be scanned, without running a detector on
// it, so that the first sector scanned sees its true predecessor. This works only if that one is
// sector + 1; otherwise ScanSector puts 0xCD in its place. Null returns the window to its state
// after BeginScan.
void FileTypes::PrimeWindow(quint64 sector, const char* bytes)
{
    if (m_enabled.isEmpty())
        return;
    m_view = m_window.get();
    if (!bytes) {
        memset(m_window.get(), 0xCD, size_t(m_sectorSize) * 2);
        m_currentSector = ~quint64(0);
        return;
    }
    memcpy(m_window.get() + m_sectorSize, bytes, m_sectorSize);
    m_currentSector = sector;
}

// Makes a second engine with the same edition, types, templates and switches, ready to scan and
// with no candidates taken over. Gives null before BeginScan, and after SetParserFunctions has
// replaced a row, because the new engine would run its built-in function there.
std::unique_ptr<FileTypes> FileTypes::CreatePieceEngine(FileTypesBase* reader) const
{
    if (m_enabled.isEmpty() || m_replacedRows)
        return nullptr;
    std::unique_ptr<FileTypes> engine(
        new FileTypes(HasRecoveryRows() ? KernelEdition::Recovery : KernelEdition::Editor));
    // The switches and the templates have to be in place before BeginScan below: it builds the key
    // tables, which depend on m_offerEverySector, and sizes the selection by the number of types,
    // templates included.
    engine->m_skipProperties = m_skipProperties;
    engine->m_offerEverySector = m_offerEverySector;
    if (m_templates) {
        // Expressions keep their state of a match: each engine has its own.
        engine->m_templates.reset(new FileTypeTemplates);
        engine->m_templates->list = m_templates->list;
        for (FileTypeTemplate& t : engine->m_templates->list) {
            for (TemplateBeginPattern& p : t.begins)
                p.expression = QRegExp(p.expression.pattern(), Qt::CaseSensitive, QRegExp::RegExp);
            for (TemplateFooterPattern& p : t.footers)
                p.expression = QRegExp(p.expression.pattern(), Qt::CaseSensitive, QRegExp::RegExp);
        }
        engine->m_templates->errors = m_templates->errors;
        engine->ResetTemplateState();
    }
    QVector<int> types;
    for (int i = 0; i < m_selection.size(); ++i)
        if (m_selection[i])
            types.append(i);
    engine->BeginScan(reader, m_sourceSize, m_sectorSize, types);
    return engine;
}

// Puts a caller's functions in place of a row's own. What the old detector declared is cleared, as
// it says nothing about the new one, so the row is offered every sector unless DeclareStarts or
// DeclareContent narrows that again. m_replacedRows makes CreatePieceEngine give null from now on.
void FileTypes::SetParserFunctions(unsigned row, DetectFunction detect, PropertiesFunction properties)
{
    if (row >= ParserCount)
        return;
    if (!m_functions)
        m_functions.reset(new RowFunctions[ParserCount]);
    m_replacedRows = true;
    m_functions[row].detect = std::move(detect);
    m_functions[row].builtIn = nullptr;
    m_functions[row].properties = std::move(properties);
    m_functions[row].keys.clear();
    m_functions[row].content = nullptr;
    m_functions[row].open = nullptr;
    // During a scan the tables still hold the old row's keys, so they are built again. Before a
    // scan, BeginScan takes care of it.
    if (!m_enabled.isEmpty())
        BuildStartKeys();
}
