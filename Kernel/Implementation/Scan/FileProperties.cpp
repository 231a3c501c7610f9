/*
 * Maps a file extension to parser rows and runs the properties functions of such rows over a file.
 * ExtensionParsers finds the rows through the FileTypes catalogue, and GetFileTypeProperties calls
 * the function that BuiltInPropertiesFunction gives for each requested row. The functions reach
 * the bytes through a FileTypesBase, which may be a FileTypesWindowReader shifting offsets into
 * part of another reader. The tables are constant, so nothing is remembered between calls.
 */
#include "FileProperties.h"

namespace {

// Rows in ascending order with their properties function.
const struct {
    unsigned row;
    PropertiesReader function;
} kBuiltIn[] = {
    {0, &Properties_BMP},
    {1, &Properties_CRW},
    {2, &Properties_DJV},
    {4, &Properties_JPG},
    {6, &Properties_MID},
    {7, &Properties_MOV},
    {8, &Properties_MP3},
    {10, &Properties_MRW},
    {11, &Properties_OLE},
    {12, &Properties_PDF},
    {16, &Properties_R3D},
    {17, &Properties_RAF},
    {21, &Properties_TIF},
    {23, &Properties_X3F},
    {24, &Properties_ZIP},
    {25, &Properties_ASF},
    {35, &Properties_GIF},
    {36, &Properties_RMF},
    {37, &Properties_APE},
    {38, &Properties_OGG},
    {40, &Properties_AIF},
    {41, &Properties_PSD},
    {42, &Properties_SND},
    {45, &Properties_FLA},
    {48, &Properties_PCX},
    {49, &Properties_FLV},
    {63, &Properties_NTF},
    {66, &Properties_FBR},
    {69, &Properties_VHD},
    {71, &Properties_VDI},
    {78, &Properties_MOB},
};

// Other extensions in common use for a catalogue type, with the type's own.
const struct {
    // Both names are lower case and without a dot, because ExtensionParsers compares them with a
    // lower-cased extension.
    const char* extension;
    const char* type;
} kSecondExtensions[] = {
    {"jpeg", "jpg"}, {"jpe", "jpg"},  {"jfif", "jpg"}, {"tiff", "tif"}, {"dib", "bmp"},  {"oga", "ogg"},
    {"aif", "aiff"}, {"midi", "mid"}, {"kar", "mid"},  {"snd", "au"},   {"qt", "mov"},   {"docm", "docx"},
    {"dotx", "docx"}, {"xlsm", "xlsx"}, {"xltx", "xlsx"}, {"pptm", "pptx"}, {"ppsx", "pptx"}, {"potx", "pptx"},
    {"dot", "doc"},  {"xlt", "xls"},  {"pps", "ppt"},  {"pot", "ppt"},  {"ott", "odt"},  {"ots", "ods"},
    {"otp", "odp"},
};

} // namespace

QVector<int> ExtensionParsers(const QString& extension)
{
    QString type = extension.toLower();
    for (const auto& second : kSecondExtensions)
        if (type == QLatin1String(second.extension)) {
            // Replaced once and not looked up again: "JPEG" becomes "jpeg", then "jpg".
            type = QLatin1String(second.type);
            break;
        }
    QVector<int> rows;
    if (type.isEmpty())
        return rows;
    FileTypes types;
    for (unsigned i = 0; i < types.GetFileTypeCount(); ++i) {
        QString own;
        unsigned parser = 0;
        types.GetFileTypeInfo(i, nullptr, &own, nullptr, &parser, nullptr, nullptr);
        // Catalogue entries that share an extension and a parser add that row only once.
        if (own.toLower() == type && !rows.contains(int(parser)))
            rows.append(int(parser));
    }
    return rows;
}

PropertiesReader BuiltInPropertiesFunction(unsigned row)
{
    for (const auto& entry : kBuiltIn)
        if (entry.row == row)
            return entry.function;
    return nullptr;
}

bool FileTypesWindowReader::Read(quint64 offset, quint32 length, char* buffer, bool* failed)
{
    // Compared as a remainder, because offset + length could wrap. With m_length 100, a read of 20
    // bytes at 90 is refused, since 20 > 10.
    if (offset > m_length || length > m_length - offset) {
        if (failed)
            *failed = true;
        return true;
    }
    if (!m_inner)
        return false;
    return m_inner->Read(m_offset + offset, length, buffer, failed);
}

bool ReadProperty(FileTypesBase* reader, quint64 offset, quint32 length, void* buffer)
{
    // Read can return true and still set failed, so its return value alone does not prove that
    // buffer was filled.
    bool failed = false;
    return reader && reader->Read(offset, length, static_cast<char*>(buffer), &failed) && !failed;
}

void GetFileTypeProperties(quint64 size, FileTypesBase* reader, const QVector<int>& parsers, QStringList* names,
                           QVector<QVariant>* values)
{
    if (!names || !values)
        return;
    // Cleared before the reader is tested, so a null reader leaves empty lists and not the values
    // of an earlier file.
    names->clear();
    values->clear();
    if (!reader)
        return;
    // Ascending rows whatever the list's order, so that of two parsers the
    // lower row's values win; row 79 (templates) has no properties.
    for (unsigned row = 0; row < FileTypes::TemplateParser; ++row) {
        if (!parsers.contains(int(row)))
            continue;
        // A requested row without a function is skipped silently.
        if (const PropertiesReader function = BuiltInPropertiesFunction(row))
            function(size, reader, names, values);
    }
}
