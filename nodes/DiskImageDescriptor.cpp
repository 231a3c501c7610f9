#include "DiskImageDescriptor.h"

#include "TextFunctions.h"

namespace DiskImages {

QString Descriptor::normalizedName() const
{
    QString name = files.isEmpty() ? path : files.first();
    name.replace(QStringLiteral(":\\"), QStringLiteral("-"));
    for (QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(' '), QLatin1Char('.')})
        name.replace(c, QLatin1Char('-'));
    return sanitizeName(name);
}

}
