#include "DiskLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace NodesPlatform {

namespace {
// mountinfo escapes blanks and the like as octal.
QString unescapeMountPath(QString text)
{
    static const QRegularExpression octal(QStringLiteral("\\\\([0-7]{3})"));
    QRegularExpressionMatch match;
    while ((match = octal.match(text)).hasMatch())
        text.replace(match.capturedStart(), 4, QChar(match.captured(1).toInt(nullptr, 8)));
    return text;
}

bool isUnder(const QString& path, const QString& mountPoint)
{
    return path == mountPoint || mountPoint == QLatin1String("/") ||
           path.startsWith(mountPoint + QLatin1Char('/'));
}
}

QString LinuxVolumeLocator::majorMinorOf(const QString& path) const
{
    // A device node names itself.
    struct stat info {};
    const QByteArray local = QFile::encodeName(m_root + path);
    if (path.startsWith(QLatin1String("/dev/")) && ::stat(local.constData(), &info) == 0 && S_ISBLK(info.st_mode))
        return QStringLiteral("%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
    QFile file(m_root + QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString best;
    int bestLength = -1;
    QTextStream stream(&file);
    for (QString line; stream.readLineInto(&line);) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 5)
            continue;
        const QString mountPoint = unescapeMountPath(fields.at(4));
        if (isUnder(path, mountPoint) && mountPoint.size() > bestLength) {
            bestLength = mountPoint.size();
            best = fields.at(2);
        }
    }
    return best;
}

QList<NetworkMount> LinuxVolumeLocator::networkMounts() const
{
    static const QStringList kinds = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
                                      QStringLiteral("nfs"), QStringLiteral("nfs4")};
    QList<NetworkMount> mounts;
    QFile file(m_root + QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    QTextStream stream(&file);
    for (QString line; stream.readLineInto(&line);) {
        // The optional fields end at " - ", followed by the type and the source.
        const QStringList fields = line.split(QLatin1Char(' '));
        const int separator = fields.indexOf(QStringLiteral("-"), 6);
        if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size() ||
            !kinds.contains(fields.at(separator + 1)))
            continue;
        mounts << NetworkMount{unescapeMountPath(fields.at(separator + 2)), unescapeMountPath(fields.at(4))};
    }
    return mounts;
}

QString LinuxVolumeLocator::diskOfPath(const QString& path) const
{
    const QString numbers = majorMinorOf(QDir::cleanPath(path));
    if (numbers.isEmpty())
        return QString();
    const QString link = m_root + QStringLiteral("/sys/dev/block/") + numbers;
    QString folder = QFileInfo(link).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    // A partition's folder sits inside its disk's.
    if (QFile::exists(folder + QStringLiteral("/partition")))
        folder = QFileInfo(folder).path();
    return QStringLiteral("/dev/") + QFileInfo(folder).fileName();
}

QString LinuxVolumeLocator::fileSystemOf(const QString& path) const
{
    struct stat info {};
    if (::stat(QFile::encodeName(m_root + QDir::cleanPath(path)).constData(), &info) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
}

namespace {
IVolumeLocator* g_volumes = nullptr;
}

IVolumeLocator& volumeLocator()
{
    static LinuxVolumeLocator system;
    return g_volumes ? *g_volumes : system;
}

void setVolumeLocator(IVolumeLocator* locator)
{
    g_volumes = locator;
}

}
