#include "DiskImageDescriptor.h"

#include "TextFunctions.h"

#include <QDir>
#include <QFileInfo>

namespace DiskImages {

void Descriptor::addFile(const QString& file)
{
    if (QFileInfo(file).isRelative() && !path.isEmpty())
        files.append(QFileInfo(path).absoluteDir().filePath(file));
    else
        files.append(file);
}

QString Descriptor::normalizedName() const
{
    QString name = files.isEmpty() ? path : files.first();
    name.replace(QStringLiteral(":\\"), QStringLiteral("-"));
    for (QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(' '), QLatin1Char('.')})
        name.replace(c, QLatin1Char('-'));
    return sanitizeName(name);
}

}
