/*
 * Converts names, numbers, raw bytes and colour codes to text for display. The functions return
 * new strings and leave their input untouched; formatBytes builds on formatNumber, and
 * uniqueShortTag reads the clock that setShortTagClock sets. What changes between calls is only
 * that clock pointer and the tag counter, both atomic.
 */
#include "TextFunctions.h"

#include <QColor>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QRegularExpression>
#include <QTextCodec>

#include <atomic>

// The list must end in a separator: the first step strips the last ", " and the next turns the one
// before it into "and", so "a, b, c, " becomes "a, b and c".
QString joinWithAnd(const QString& list, const QStringList& collapseWords)
{
    QString text = list;
    int comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0)
        text.remove(comma, 2);
    comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0)
        text.replace(comma, 2, QObject::tr(" and "));
    for (const QString& word : collapseWords) {
        const QStringList parts = text.split(word, Qt::SkipEmptyParts);
        // With the word " disk", "A disk, B disk and C disk" splits into three parts and becomes
        // "A, B and C disk". The first word that collapses the text ends the loop.
        if (parts.size() > 2) {
            text = parts.join(QString()) + word;
            break;
        }
    }
    return text.isEmpty() ? QObject::tr("Invalid!") : text;
}

QString sanitizeName(const QString& text)
{
    static const QRegularExpression brackets(QStringLiteral("[[,]]+"));
    static const QRegularExpression carets(QStringLiteral("\\^+"));
    static const QRegularExpression specials(QStringLiteral("[!\"#$%&'()*+,/;<=>?@ `{|}~]+"));
    static const QRegularExpression leading(QStringLiteral("^[-,,]*"));
    QString result = text;
    result.replace(brackets, QStringLiteral(" "));
    result.replace(carets, QStringLiteral(" "));
    // This set includes the space, so the spaces put in for carets become hyphens too: "a^b" ends
    // as "a-b".
    result.replace(specials, QStringLiteral("-"));
    // Runs last because the step before can itself put a hyphen at the front, as with "(x)".
    result.remove(leading);
    return result;
}

QString sanitizeFileName(const QString& text)
{
    QString result = text;
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        result.remove(c);
    result.replace(QLatin1String("  "), QLatin1String("-"));
    result.remove(QLatin1String("( "));
    result.remove(QLatin1String(" )"));
    // One pass turns "----" into "--", so it repeats until no pair is left.
    while (result.contains(QLatin1String("--")))
        result.replace(QLatin1String("--"), QLatin1String("-"));
    return result;
}

namespace {
std::atomic<QDateTime (*)()> g_tagClock{nullptr};
std::atomic<int> g_tagCounter{0};
}

void setShortTagClock(QDateTime (*clock)())
{
    g_tagClock = clock;
}

QString uniqueShortTag()
{
    static const char characters[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    auto clock = g_tagClock.load();
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    int index = g_tagCounter.load();
    // On failure the exchange reloads index, so racing threads each take their own step of the
    // 33-character cycle. After index 32 the counter wraps to 0.
    while (!g_tagCounter.compare_exchange_weak(index, (index + 1) % 33)) {
    }
    // The hour has no leading zero but the minute has: 14:07 in May with index 0 gives "5D-14071".
    return QStringLiteral("%1D-%2%3%4")
        .arg(now.date().month())
        .arg(now.time().hour())
        .arg(now.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(characters[index]));
}

QString stripHtmlTags(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString result = text;
    return result.remove(tag);
}

// 90061 seconds is one day and 3661 seconds, giving "1d 01:01:01"; below a day the prefix is left
// out.
QString formatDuration(quint32 seconds)
{
    const quint32 days = seconds / 86400;
    const quint32 rest = seconds % 86400;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                       .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(rest % 60, 2, 10, QLatin1Char('0'));
    if (days > 0)
        text.prepend(QStringLiteral("%1d ").arg(days));
    return text;
}

QString formatNumber(quint64 number)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qulonglong(number));
}

QString formatBytes(quint64 count)
{
    return QObject::tr("%1 bytes").arg(formatNumber(count));
}

QString formatByteSize(quint64 count)
{
    if (count < 1024)
        return QObject::tr("%1 bytes").arg(count);
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    double value = double(count) / 1024.0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant digits, cut rather than rounded, as the desktop shows sizes.
    const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
    double scale = decimals == 2 ? 100.0 : decimals == 1 ? 10.0 : 1.0;
    // 10239 bytes is about 9.999 KB: scaled by 100 and truncated it gives 9.99, where rounding
    // would show 10.00.
    const double cut = double(quint64(value * scale)) / scale;
    return QStringLiteral("%1 %2").arg(QLocale().toString(cut, 'f', decimals), QLatin1String(units[unit]));
}

QString swapCharPairs(const QString& text)
{
    QString result = text;
    for (int i = 0; i + 1 < result.size(); i += 2)
    {
        const QChar first = result.at(i);
        result[i] = result.at(i + 1);
        result[i + 1] = first;
    }
    return result.trimmed();
}

QString textFromBytes(const QByteArray& bytes)
{
    QTextCodec* codec = QTextCodec::codecForLocale();
    QString result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        if (quint8(c) < 32) {
            result += QLatin1Char('.');
            continue;
        }
        const QString one = codec->toUnicode(&c, 1);
        result += one.isEmpty() ? QString(QLatin1Char('.')) : one;
    }
    return result;
}

QString toPrintableText(const QByteArray& bytes, const QFont& font)
{
    const QFontMetrics metrics(font);
    QString result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        const QChar ch = QChar::fromLatin1(c);
        result += (quint8(c) > 31 && metrics.inFont(ch)) ? ch : QLatin1Char('.');
    }
    return result;
}

QString toHexText(const QByteArray& bytes, int limit, bool spaced)
{
    // A limit of zero or less means the whole array, unlike toHexString, where a length of 0 gives
    // an empty text.
    const int count = limit > 0 ? qMin(limit, bytes.size()) : bytes.size();
    return QString::fromLatin1(bytes.left(count).toHex(spaced ? ' ' : '\0').toUpper());
}

QString toHexString(const QByteArray& bytes, int length)
{
    const int count = length >= 0 ? qMin(length, bytes.size()) : bytes.size();
    QString result;
    for (int i = 0; i < count; ++i)
        result += QString::number(quint8(bytes[i]), 16).toUpper() + QLatin1Char(' ');
    return result;
}

QString normalizeColorCodes(const QString& text)
{
    // "&#123;" is a character reference, not a colour.
    static const QRegularExpression code(QStringLiteral("(?<!&)#([A-Fa-f0-9])([A-Fa-f0-9])([A-Fa-f0-9])(?![A-Fa-f0-9])"));
    QString result = text;
    // The look-ahead leaves six-digit codes alone, which would otherwise match on their first
    // three digits.
    return result.replace(code, QStringLiteral("#\\1\\1\\2\\2\\3\\3"));
}

QString grayColorCodes(const QString& text)
{
    // Six digits come first in the alternation; with three first, "#AABBCC" would match only as
    // "#AAB".
    static const QRegularExpression code(QStringLiteral("(#[A-Fa-f0-9]{6}|#[A-Fa-f0-9]{3})"));
    QString result = text;
    auto it = code.globalMatch(text);
    while (it.hasNext()) {
        const QString found = it.next().captured(1);
        const QColor color(found);
        QString gray = QStringLiteral("#000000");
        if (color.isValid()) {
            // The weights add up to 32, so white stays at 255; "#FF0000" gives 11 * 255 / 32 = 87,
            // hex 57, hence "#575757".
            const int level = (11 * color.red() + 16 * color.green() + 5 * color.blue()) / 32;
            const QString two = QStringLiteral("%1").arg(level, 2, 16, QLatin1Char('0')).toUpper();
            gray = QLatin1Char('#') + two + two + two;
        }
        result.replace(found, gray);
    }
    return result;
}
