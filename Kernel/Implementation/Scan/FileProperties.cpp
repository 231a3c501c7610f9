#include "FileProperties.h"

namespace {

// Rows in ascending order with their properties function.
const struct {
    unsigned row;
    PropertiesReader function;
} kBuiltIn[] = {
    {2, &Properties_DJV},
    {4, &Properties_JPG},
    {11, &Properties_OLE},
    {12, &Properties_PDF},
    {24, &Properties_ZIP},
    {63, &Properties_NTF},
    {69, &Properties_VHD},
    {71, &Properties_VDI},
    {78, &Properties_MOB},
};

} // namespace

PropertiesReader BuiltInPropertiesFunction(unsigned row)
{
    for (const auto& entry : kBuiltIn)
        if (entry.row == row)
            return entry.function;
    return nullptr;
}

bool FileTypesWindowReader::Read(quint64 offset, quint32 length, char* buffer, bool* failed)
{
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
    bool failed = false;
    return reader && reader->Read(offset, length, static_cast<char*>(buffer), &failed) && !failed;
}

void GetFileTypeProperties(quint64 size, FileTypesBase* reader, const QVector<int>& parsers, QStringList* names,
                           QVector<QVariant>* values)
{
    if (!names || !values)
        return;
    names->clear();
    values->clear();
    if (!reader)
        return;
    // Ascending rows whatever the list's order, so that of two parsers the
    // lower row's values win; row 79 (templates) has no properties.
    for (unsigned row = 0; row < FileTypes::TemplateParser; ++row) {
        if (!parsers.contains(int(row)))
            continue;
        if (const PropertiesReader function = BuiltInPropertiesFunction(row))
            function(size, reader, names, values);
    }
}
