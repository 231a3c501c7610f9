#pragma once

// An element of an XML file as it was written, found by a path of child tags
// below the document element ("a/b/c"); a null element when there is none.

#include <QDomDocument>
#include <QFile>
#include <QString>

namespace TestUtil {

inline QDomElement writtenElement(const QString& file, const QString& path)
{
    QFile in(file);
    QDomDocument parsed;
    if (in.open(QIODevice::ReadOnly))
        parsed.setContent(&in);
    QDomElement element = parsed.documentElement();
    for (const QString& part : path.split(QLatin1Char('/')))
        element = element.firstChildElement(part);
    return element;
}

}
