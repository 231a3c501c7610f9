#pragma once

// The catalogue rows that detector tests find, noted for the catalogue
// coverage test: when TOOLKIT_FOUND_ROWS_FILE names a file, every row found
// is appended to it, one per line. Nothing happens when it is not set.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace FoundRows {

inline void Note(int type)
{
    static const QString path = qEnvironmentVariable("TOOLKIT_FOUND_ROWS_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(QByteArray::number(type) + '\n');
}

} // namespace FoundRows
