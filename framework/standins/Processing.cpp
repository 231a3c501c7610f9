/*
 * Combines the result codes of long actions into one flag byte, turns that byte into a phrase, a
 * severity or an icon, and expands name patterns. Only a byte of exactly 0x01 reads as plain
 * success; the readers test the other bits in a fixed order, so the first match decides when
 * several are set. The expander works apart from this, and its caller keeps the sequence counter
 * between calls.
 */
#include "standins/Processing.h"

#include "FileIcon.h"

#include "TextFunctions.h"


void IProcessResult::setResult(quint8 code)
{
    if (code == 0) {
        m_result = 0;
        return;
    }
    if (code == 0x01) {
        // Success keeps only the 0x02, 0x04 and 0x80 bits from before: 0x44 becomes 0x05, the 0x40
        // being dropped.
        m_result = quint8((m_result & 0x87) | 0x01);
        return;
    }
    m_result = quint8(m_result | code);
    // 0x08 displaces 0x40, and each of the bits 0x08 to 0x40 takes the success bit away: 0x01
    // followed by 0x10 leaves 0x10.
    if (m_result & 0x08)
        m_result = quint8(m_result & ~0x40);
    if (m_result & 0x78)
        m_result = quint8(m_result & ~0x01);
}

QString ActionState::resultPhrase(quint8 result)
{
    // Compared as a whole byte: 0x05 has the success bit too, but falls through to the errors
    // phrase.
    if (result == 0x01) return QObject::tr("completed successfully");
    if (result == 0) return QObject::tr("is not completed");
    if (result & 0x80) return QObject::tr("was ignored");
    if (result & 0x10) return QObject::tr("has been failed");
    if (result & 0x08) return QObject::tr("terminated abnormally");
    if (result & 0x40) return QObject::tr("canceled by user");
    if (result & 0x04) return QObject::tr("completed with errors");
    if (result & 0x02) return QObject::tr("completed with warnings");
    if (result & 0x20) return QObject::tr("skipped");
    return QObject::tr("completed successfully");
}

quint8 ActionState::errorResult(int errorType)
{
    switch (errorType) {
    case 1: return 0x04;
    case 2: return 0x02;
    case 4: return 0x40;
    case 5: return 0x08;
    // Types not listed, 3 among them, count as failed.
    default: return 0x10;
    }
}

quint32 ActionState::resultSeverity(quint8 result)
{
    if (result == 0x01)
        return 16;
    if (result & (0x04 | 0x10))
        return 4;
    if (result & (0x02 | 0x08 | 0x20 | 0x40))
        return 2;
    // Reached by 0, and by 0x80 alone or with 0x01.
    return 0;
}

namespace {
// "YYYY-MM-DD" style pattern letters to Qt's date-time format.
QString qtFormat(QString format)
{
    // Only years and days are rewritten; MM stays, since Qt reads it as the month and mm as
    // minutes.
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
            // A second opening brace restarts the tag there; last is left alone, so the skipped
            // text is copied literally.
            from = close;
            continue;
        }
        from = close + 1;
        result += pattern.mid(last, open - last);
        last = close + 1;
        const QString tag = pattern.mid(open, close + 1 - open);
        const QString inner = pattern.mid(open + 1, close - open - 1);
        if (inner.startsWith(QLatin1String("Sequence ")) && inner.endsWith(QLatin1Char('#'))) {
            // The width is the number of zeros plus one: "Sequence 00#" with counter 7 gives 007.
            // The counter rises per tag, so two such tags in one pattern get consecutive numbers.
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
            // User tags are keyed with their braces.
            result += m_userTags.value(tag);
        }
    }
    // Also carries an unclosed tag through unchanged.
    result += pattern.mid(last);
    return clean ? sanitizeFileName(result) : result;
}

QPixmap ActionState::resultPixmap(quint8 result, int size)
{
    QString sign;
    if (result == 0x01) sign = QStringLiteral("ok");
    else if (result & 0xA0) sign = QStringLiteral("yield");
    else if (result & 0x14) sign = QStringLiteral("error");
    else if (result & 0x02) sign = QStringLiteral("warning");
    else if (result & 0x48) sign = QStringLiteral("stop");
    if (sign.isEmpty())
        return QPixmap();
    // Size 16 lies directly in the sign folder, other sizes in a subfolder: 32 gives
    // ":/sign/32/ok".
    const QString folder = size == 16 ? QString() : QStringLiteral("%1/").arg(size);
    return filePixmap(QStringLiteral(":/sign/%1%2").arg(folder, sign));
}
