#include "FileServices.h"

#include "Kernel/CVolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace NodesPlatform {

namespace {
ISystemVolumeInfo* g_volumes = nullptr;
IFileTypeProvider* g_types = nullptr;
IPreviewStore* g_previews = nullptr;

// mountinfo escapes blanks and the like as octal "\040".
QString unescapeMountField(const QString& field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

bool pathIsUnder(const QString& path, const QString& mount)
{
    if (mount == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mount || path.startsWith(mount + QLatin1Char('/'));
}
}

QString LinuxSystemVolumeInfo::mountPoint(CVolume* volume) const
{
    if (!volume)
        return QString();
    // The kernel names a mounted volume by its mount point, an unmounted one
    // by its device node.
    const QString name = volume->GetGuidName();
    if (!name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("/dev/")))
        return QString();
    return name;
}

QString LinuxSystemVolumeInfo::startUpMountPoint() const
{
    const QString program = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    QFile table(QDir(m_root).filePath(QStringLiteral("proc/self/mountinfo")));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    QString best;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QString mount = unescapeMountField(QString::fromUtf8(fields.at(4)));
        if (pathIsUnder(program, mount) && mount.size() > best.size())
            best = mount;
    }
    return best;
}

QString LinuxFileTypeProvider::typeName(const QString& extension) const
{
    static QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    if (types.isEmpty())
        return QString();
    const QString comment = types.first().comment();
    return comment.isEmpty() ? QString() : comment;
}

LinuxFileTypeProvider::LinuxFileTypeProvider(DefaultQuery query)
    : m_query(query ? std::move(query) : DefaultQuery(&LinuxFileTypeProvider::queryXdgMime))
{
}

QString LinuxFileTypeProvider::queryXdgMime(const QString& mimeType)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return QString();
    QProcess process;
    process.start(program, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

FileTypeApplication LinuxFileTypeProvider::application(const QString& extension) const
{
    static QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    if (types.isEmpty())
        return {};
    const QString id = m_query(types.first().name());
    // A desktop file id is a plain file name; anything else is not looked up.
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')))
        return {};
    QFile entry(QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id));
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    FileTypeApplication found;
    QString iconName;
    bool inMain = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
        } else if (inMain && line.startsWith(QLatin1String("Name=")) && found.name.isEmpty()) {
            found.name = line.mid(5).trimmed();
        } else if (inMain && line.startsWith(QLatin1String("Icon=")) && iconName.isEmpty()) {
            iconName = line.mid(5).trimmed();
        }
    }
    if (!iconName.isEmpty())
        found.icon = QDir::isAbsolutePath(iconName) ? QIcon(iconName) : QIcon::fromTheme(iconName);
    return found;
}

QIcon LinuxFileTypeProvider::icon(const QString& extension) const
{
    static QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    if (types.isEmpty())
        return QIcon();
    const QMimeType& type = types.first();
    QIcon icon = QIcon::fromTheme(type.iconName());
    return icon.isNull() ? QIcon::fromTheme(type.genericIconName()) : icon;
}

QString LinuxPreviewStore::folder() const
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        return QString();
    const QString path = QDir(base).filePath(QStringLiteral("previews"));
    if (!QDir().mkpath(path))
        return QString();
    // Copies of files from the user's disks are nobody else's to read.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return QString();
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    if (QFile::permissions(path) != ownerOnly && !QFile::setPermissions(path, ownerOnly))
        return QString();
    return path;
}

ISystemVolumeInfo& systemVolumeInfo()
{
    static LinuxSystemVolumeInfo system;
    return g_volumes ? *g_volumes : system;
}

void setSystemVolumeInfo(ISystemVolumeInfo* info)
{
    g_volumes = info;
}

IFileTypeProvider& fileTypeProvider()
{
    static LinuxFileTypeProvider system;
    return g_types ? *g_types : system;
}

void setFileTypeProvider(IFileTypeProvider* provider)
{
    g_types = provider;
}

IPreviewStore& previewStore()
{
    static LinuxPreviewStore system;
    return g_previews ? *g_previews : system;
}

void setPreviewStore(IPreviewStore* store)
{
    g_previews = store;
}

}
