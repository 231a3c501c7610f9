#include "TagPatternExpander.h"

#include "TextFunctions.h"

namespace {
// "YYYY-MM-DD" style pattern letters to Qt's date-time format.
QString qtFormat(QString format)
{
    format.replace(QLatin1String("YYYY"), QLatin1String("yyyy"));
    format.replace(QLatin1String("YY"), QLatin1String("yy"));
    format.replace(QLatin1String("DD"), QLatin1String("dd"));
    return format;
}
}

QString TagPatternExpander::expand(const QString& pattern, quint16& counter, const QDateTime& when, bool clean) const
{
    // Tags are "{...}" with no brace inside; scanned by hand because this
    // runs while the program starts and a regular expression costs more.
    QString result;
    int last = 0;
    int from = 0;
    while (true) {
        int open = pattern.indexOf(QLatin1Char('{'), from);
        if (open < 0)
            break;
        int close = open + 1;
        while (close < pattern.size() && pattern.at(close) != QLatin1Char('{') && pattern.at(close) != QLatin1Char('}'))
            ++close;
        if (close >= pattern.size())
            break;
        if (pattern.at(close) == QLatin1Char('{')) {
            from = close;
            continue;
        }
        from = close + 1;
        result += pattern.mid(last, open - last);
        last = close + 1;
        const QString tag = pattern.mid(open, close + 1 - open);
        const QString inner = pattern.mid(open + 1, close - open - 1);
        if (inner.startsWith(QLatin1String("Sequence ")) && inner.endsWith(QLatin1Char('#'))) {
            const int width = inner.count(QLatin1Char('0')) + 1;
            result += QStringLiteral("%1").arg(counter, width, 10, QLatin1Char('0'));
            ++counter;
        } else if (inner.startsWith(QLatin1String("Date(")) && inner.endsWith(QLatin1Char(')'))) {
            result += when.date().toString(qtFormat(inner.mid(5, inner.size() - 6)));
        } else if (inner.startsWith(QLatin1String("Time(")) && inner.endsWith(QLatin1Char(')'))) {
            result += when.time().toString(qtFormat(inner.mid(5, inner.size() - 6)));
        } else if (inner == QLatin1String("UniqueID")) {
            result += uniqueShortTag();
        } else if (m_userTags.contains(tag)) {
            result += m_userTags.value(tag);
        }
    }
    result += pattern.mid(last);
    return clean ? sanitizeFileName(result) : result;
}
