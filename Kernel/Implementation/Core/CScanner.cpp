#include "CScanner.h"

#include "Core/FileTypes.h"

// User templates are not read yet: every catalogue holds the built-in types.
cScanner* CScanner::CreateCatalog(const QString&) { return new CScanner; }

unsigned CScanner::GetFileTypeCount() const { return FileTypes().GetFileTypeCount(); }

bool CScanner::GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group,
                               int* parserId) const
{
    return FileTypes().GetFileTypeInfo(index, description, extension, group, parserId);
}

unsigned CScanner::GetParserCount() const { return FileTypes::GetParserCount(); }
