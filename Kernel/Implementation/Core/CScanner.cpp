#include "CScanner.h"

#include "Core/FileTypes.h"

// User templates are not read yet: every catalogue holds the built-in types.
cScanner* CScanner::CreateCatalog(const QString&) { return new CScanner; }

cScanner* CScanner::Create(CDevice* device, const QVector<quint64>& starts, const QVector<quint64>& sizes,
                           const QVector<int>& fileSystems, const QVector<int>& fileTypes, const QString& templates,
                           bool ignoreErrors)
{
    if (!device || starts.size() != sizes.size())
        return nullptr;
    auto* scanner = new CScanner;
    scanner->m_device = device;
    scanner->m_starts = starts;
    scanner->m_sizes = sizes;
    scanner->m_fileSystems = fileSystems;
    scanner->m_fileTypes = fileTypes;
    scanner->m_templates = templates;
    scanner->m_ignoreErrors = ignoreErrors;
    return scanner;
}

unsigned CScanner::GetFileTypeCount() const { return FileTypes().GetFileTypeCount(); }

bool CScanner::GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group,
                               int* parserId, quint8* speed) const
{
    if (speed)
        *speed = 0;
    return FileTypes().GetFileTypeInfo(index, description, extension, group, parserId);
}

namespace {

// Group ids are the positions in this list.
const char* const kGroupNames[] = {
    "Photos & Images",     "Camera Raw Files",      "Videos & Movies", "Music & Audio Files", "QuickTime Multimedia",
    "Electronic Books",    "Compressed Archives",   "Office Documents", "Adobe Files",        "FileMaker Platform",
    "Formatted Text Files", "File System Metadata", "Miscellaneous",
};

constexpr unsigned kGroupCount = sizeof(kGroupNames) / sizeof(kGroupNames[0]);

}

unsigned CScanner::GetGroupCount() const { return kGroupCount; }

QString CScanner::GetGroupName(unsigned position, QList<int>* types, int* id) const
{
    if (types)
        types->clear();
    if (id)
        *id = -1;
    if (position >= kGroupCount)
        return QString();
    if (id)
        *id = int(position);
    if (types) {
        const FileTypes catalogue;
        for (unsigned i = 0; i < catalogue.GetFileTypeCount(); ++i) {
            int group = -1;
            if (catalogue.GetFileTypeInfo(i, nullptr, nullptr, &group, nullptr) && group == int(position))
                types->append(int(i));
        }
    }
    return QString::fromLatin1(kGroupNames[position]);
}

unsigned CScanner::GetParserCount() const { return FileTypes::GetParserCount(); }

void CScanner::GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizes, QVector<int>* fileSystems,
                                 QVector<int>* fileTypes, QString* templates, bool* ignoreErrors) const
{
    if (starts)
        *starts = m_starts;
    if (sizes)
        *sizes = m_sizes;
    if (fileSystems)
        *fileSystems = m_fileSystems;
    if (fileTypes)
        *fileTypes = m_fileTypes;
    if (templates)
        *templates = m_templates;
    if (ignoreErrors)
        *ignoreErrors = m_ignoreErrors;
}

// No device scan has run: nothing scanned, no times.
quint64 CScanner::GetProgress(QDateTime* started, QDateTime* ended) const
{
    if (started)
        *started = QDateTime();
    if (ended)
        *ended = QDateTime();
    return 0;
}

CEntry* CScanner::GetFoundFile(unsigned, quint64* firstPosition, int* typeIndex) const
{
    if (firstPosition)
        *firstPosition = 0;
    if (typeIndex)
        *typeIndex = -1;
    return nullptr;
}
