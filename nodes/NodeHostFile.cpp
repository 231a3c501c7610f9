/*
 * Shows one file of the host as a node of its own: it keeps the texts it took from the file when
 * built and hands the file itself out as storage.
 */
#include "NodeHostFile.h"

#include "FileTypeRegistry.h"
#include "NodeText.h"

#include "Kernel/CHostFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

NodeHostFile::NodeHostFile(CHostFile* file) : NodeStatic(+NodeAttr::File | +NodeAttr::Ready, nullptr), m_file(file)
{
    // The file must not be null. Its name, paths and size are read once here and do not follow
    // later changes.
    const QFileInfo info(file->GetPath());
    setText(NodePropertyId::Title, info.fileName());
    setText(NodePropertyId::Name, info.fileName());
    setText(NodePropertyId::Key, info.absoluteFilePath());
    setText(NodePropertyId::Path, QDir::toNativeSeparators(info.absoluteFilePath()));
    setText(NodePropertyId::SizeBytes, QLocale().toString(file->GetTotalSize()));
}

NodeHostFile::~NodeHostFile()
{
    // The node owns the file, so pointers got from storage end with it.
    delete m_file;
}

QString NodeHostFile::path() const
{
    return m_file->GetPath();
}

QIcon NodeHostFile::icon() const
{
    FileTypeRegistry* registry = FileTypeRegistry::instance();
    const QString suffix = QFileInfo(path()).suffix();
    // "Report.TXT" asks for ".txt". Without a registry, a suffix or an icon for it, the plain
    // document picture is used.
    QIcon icon = registry && !suffix.isEmpty() ? registry->icon(QLatin1Char('.') + suffix.toLower()) : QIcon();
    return icon.isNull() ? QIcon(QStringLiteral(":/docs/file")) : icon;
}

QString NodeHostFile::toolTip(quint32) const
{
    return nodeTr("%1, %2 bytes").arg(text(NodePropertyId::Path), text(NodePropertyId::SizeBytes));
}

const NodeColumnSet& NodeHostFile::columns() const
{
    return folderColumns();
}

cStorage* NodeHostFile::storage() const
{
    return m_file;
}
