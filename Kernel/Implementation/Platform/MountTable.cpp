#include "MountTable.h"

#include <QFile>
#include <QList>

namespace Platform {

namespace {

// mountinfo writes space, tab, newline and backslash as three octal digits.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            const int value = ok ? digits.toInt(nullptr, 8) : 256;
            if (value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

} // namespace

QVector<MountEntry> ParseMountInfo(const QByteArray& text)
{
    QVector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 10)
            continue;
        const int separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2)
            continue;
        bool majorOk = false;
        bool minorOk = false;
        MountEntry entry;
        entry.major = numbers[0].toUInt(&majorOk);
        entry.minor = numbers[1].toUInt(&minorOk);
        if (!majorOk || !minorOk)
            continue;
        entry.mountPoint = Unescape(fields[4]);
        entry.fsType = Unescape(fields[separator + 1]);
        entry.source = Unescape(fields[separator + 2]);
        entries.append(entry);
    }
    return entries;
}

QVector<MountEntry> ReadMountInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report size 0: read until the end instead of by size.
    return ParseMountInfo(file.readAll());
}

} // namespace Platform
