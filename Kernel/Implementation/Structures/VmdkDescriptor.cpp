#include "VmdkDescriptor.h"

#include <QRegularExpression>
#include <QStringList>

#include <climits>
#include <cstring>

namespace {

quint32 AccessWord(const QString& word)
{
    if (word.compare(QLatin1String("RW"), Qt::CaseInsensitive) == 0)
        return 1;
    if (word.compare(QLatin1String("RDONLY"), Qt::CaseInsensitive) == 0)
        return 2;
    if (word.compare(QLatin1String("NOACCESS"), Qt::CaseInsensitive) == 0)
        return 3;
    return 0;
}

// A geometry value: a quoted number within [low, high]; blanks inside the
// quotes are allowed ("\" 17 \"").
quint32 QuotedNumber(QString value, quint32 low, quint32 high)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return 0;
    value = value.mid(1, value.size() - 2).simplified().remove(QLatin1Char(' '));
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    return ok && number >= low && number <= high ? quint32(number) : 0;
}

// A geometry line out of range leaves an earlier valid one standing.
void KeepValid(quint32 value, quint32* out)
{
    if (value)
        *out = value;
}

void ReadKeyLine(const QString& line, int equals, VmdkDescriptor* out)
{
    QString key = line.left(equals).simplified().remove(QLatin1Char(' '));
    const QString value = line.mid(equals + 1).trimmed();
    QString bare = value;
    bare.remove(QLatin1Char('"'));
    bare = bare.trimmed();
    if (key.compare(QLatin1String("version"), Qt::CaseInsensitive) == 0)
        out->version1 |= bare == QLatin1String("1");
    else if (key.compare(QLatin1String("parentCID"), Qt::CaseInsensitive) == 0)
        out->hasParent = bare.compare(QLatin1String("ffffffff"), Qt::CaseInsensitive) != 0;
    else if (key.compare(QLatin1String("createType"), Qt::CaseInsensitive) == 0)
        out->createType = bare;
    else if (key.compare(QLatin1String("ddb.geometry.sectors"), Qt::CaseInsensitive) == 0)
        KeepValid(QuotedNumber(value, 1, 1023), &out->sectorsPerTrack);
    else if (key.compare(QLatin1String("ddb.geometry.heads"), Qt::CaseInsensitive) == 0)
        KeepValid(QuotedNumber(value, 1, 255), &out->heads);
}

// "ACCESS SECTORS KIND [\"NAME\" [OFFSET]]", words split by blanks or tabs;
// the name may hold blanks. Only ZERO extents go without a name.
bool ReadExtentLine(quint32 access, const QString& rest, VmdkDescriptorExtent* extent)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+)[ \\t]+([A-Za-z]+)(?:[ \\t]+\"([^\"]+)\"(?:[ \\t]+([0-9]+))?)?$"));
    const QRegularExpressionMatch m = pattern.match(rest);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    extent->access = access;
    extent->sectors = m.captured(1).toULongLong(&ok);
    if (!ok || extent->sectors == 0)
        return false;
    extent->kind = m.captured(2).toUpper();
    extent->fileName = m.captured(3);
    if (m.capturedLength(4) > 0) {
        extent->offset = m.captured(4).toULongLong(&ok);
        if (!ok)
            return false;
    }
    return !extent->fileName.isEmpty() || extent->kind == QLatin1String("ZERO");
}

} // namespace

bool DecodeVmdkDescriptor(const void* data, size_t size, VmdkDescriptor* out)
{
    *out = VmdkDescriptor();
    const char* bytes = static_cast<const char*>(data);
    const void* zero = size ? std::memchr(bytes, 0, size) : nullptr;
    const size_t length = zero ? size_t(static_cast<const char*>(zero) - bytes) : size;
    if (length > size_t(INT_MAX))
        return false;
    // File names are kept byte for byte.
    const QString text = QString::fromLatin1(bytes, int(length));
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    static const QRegularExpression blankOrTab(QStringLiteral("[ \t]"));
    for (const QString& raw : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int blank = line.indexOf(blankOrTab);
        const quint32 access = blank > 0 ? AccessWord(line.left(blank)) : 0;
        if (access) {
            VmdkDescriptorExtent extent;
            if (!ReadExtentLine(access, line.mid(blank).trimmed(), &extent))
                out->malformedExtent = true;
            else
                out->extents.append(extent);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            ReadKeyLine(line, equals, out);
    }
    return !out->extents.isEmpty() && !out->malformedExtent;
}
