/*
 * Answers catalogue queries from a constant table, where a type's index is its row, and creates
 * search engines through a replaceable factory. Create uses whatever SetFactory installed last, so
 * a factory must be set before an engine can be had.
 */
#include "FileTypes.h"

namespace {

struct TypeRow {
    const char* description;
    const char* extension;
    int group;
    int parser;
};

// Parser 0 means none. Groups are the scanner's group ids: 0 images,
// 6 archives, 8 Adobe files, 12 miscellaneous.
const TypeRow kRows[] = {
    {"JPEG Image", "jpg", 0, 0},
    {"PNG Image", "png", 0, 0},
    {"PDF Document", "pdf", 8, 0},
    {"ZIP Archive", "zip", 6, 0},
    {"Binary Data", "bin", 12, 0},
};

const unsigned kRowCount = sizeof(kRows) / sizeof(kRows[0]);

} // namespace

FileTypes::FileTypes() {}

unsigned FileTypes::GetFileTypeCount() const { return kRowCount; }

// No property parser is built in yet.
unsigned FileTypes::GetParserCount() { return 0; }

// An index past the end returns false and leaves the outputs untouched, so callers must test the
// result before using them.
bool FileTypes::GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group,
                                int* parserId) const
{
    if (index >= kRowCount)
        return false;
    const TypeRow& row = kRows[index];
    if (description)
        *description = QString::fromLatin1(row.description);
    if (extension)
        *extension = QString::fromLatin1(row.extension);
    if (group)
        *group = row.group;
    if (parserId)
        *parserId = row.parser;
    return true;
}

void GetFileTypeProperties(quint64, FileTypesBase*, const QVector<int>&, QStringList* names, QVector<QVariant>* values)
{
    // No parser in the stand-in table reads properties.
    if (names)
        names->clear();
    if (values)
        values->clear();
}

namespace {

// Being a local static, the factory is constructed on first use, so it can be set even while other
// static objects are being initialised.
FileTypesEngine::Factory& EngineFactory()
{
    static FileTypesEngine::Factory factory;
    return factory;
}

} // namespace

FileTypesEngine* FileTypesEngine::Create()
{
    const Factory& factory = EngineFactory();
    return factory ? factory() : nullptr;
}

FileTypesEngine::Factory FileTypesEngine::SetFactory(Factory factory)
{
    // A moved-from std::function has an unspecified value, so the new factory is assigned right
    // after.
    Factory previous = std::move(EngineFactory());
    EngineFactory() = std::move(factory);
    return previous;
}
