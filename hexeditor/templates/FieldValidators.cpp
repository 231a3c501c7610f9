/*
 * Judges text while it is being typed into a field editor. Invalid is kept for input that breaks a
 * limit or holds a refused character, Intermediate for input that may still become right, such as
 * a blank part or a number below its lower bound. The four date-time classes share one positional
 * check and differ only in the limits they pass. File names are checked character by character,
 * against an accepted list for DOS and long names and a refused list for exFAT.
 */
#include "FieldValidators.h"

namespace HexEditor {

namespace {

// Stops at the terminating zero, so U+0000 can't be listed this way.
QList<QChar> charsOf(const char* text)
{
    QList<QChar> chars;
    for (const char* c = text; *c; ++c)
        chars.append(QLatin1Char(*c));
    return chars;
}

struct DatePart {
    int at;
    int length;
    int maximum;
};

// Each part of "YYYY-MM-DD hh:mm:ss" at its fixed place; blanks stand for
// digits not typed yet.
QValidator::State validateDateTime(const QString& input, bool dateOnly, int firstYear, int lastYear, int lastSecond)
{
    if (input.size() != (dateOnly ? 10 : 19))
        return QValidator::Invalid;
    // The three date parts come first, so a date-only check just stops after them. Separators are
    // not looked at, and each part is judged alone, without regard to the length of the month.
    const DatePart parts[] = {{0, 4, lastYear}, {5, 2, 12}, {8, 2, 31}, {11, 2, 23}, {14, 2, 59}, {17, 2, lastSecond}};
    const int count = dateOnly ? 3 : 6;
    int values[6] = {};
    bool incomplete = false;
    for (int i = 0; i < count; ++i) {
        // Trimming lets a half-typed part count: "2 " reads as 2.
        const QString text = input.mid(parts[i].at, parts[i].length).trimmed();
        if (text.isEmpty()) {
            incomplete = true;
            continue;
        }
        bool ok = false;
        values[i] = text.toInt(&ok, 10);
        if (!ok || values[i] > parts[i].maximum)
            return QValidator::Invalid;
    }
    // Too small is not yet wrong, as a year typed up to "19" reads as 19 and can still grow; too
    // large was refused above.
    if (incomplete || values[0] < firstYear || values[1] < 1 || values[2] < 1)
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

} // namespace

HexUInt64Validator::HexUInt64Validator(quint64 lowest, quint64 highest, QObject* parent)
    : QValidator(parent), m_lowest(lowest), m_highest(highest), m_locale(QLocale())
{
}

QValidator::State HexUInt64Validator::validate(QString& input, int& position) const
{
    QString text = input;
    int base = 10;
    if (text.startsWith(QLatin1String("0x"))) {
        text.remove(0, 2);
        base = 16;
    }
    if (text.isEmpty())
        return Intermediate;
    // Separators put in by an earlier pass must go, or the regrouped text would no longer parse.
    text.remove(m_locale.groupSeparator());
    text = text.simplified();
    text.remove(QLatin1Char(' '));
    // A minus reads as a signed number and wraps (-1 is all ones); anything
    // else reads unsigned, so every value a field can hold can be typed back.
    bool ok = false;
    const quint64 value = text.startsWith(QLatin1Char('-')) ? quint64(text.toLongLong(&ok, base))
                                                            : text.toULongLong(&ok, base);
    // A failed parse also covers numbers beyond 64 bits.
    if (!ok || value > m_highest)
        return Invalid;
    const State state = value < m_lowest ? Intermediate : Acceptable;
    if (base == 10) {
        // Regrouping can lengthen the text, so a cursor at the end is kept at the end: where the
        // locale groups with commas, "1234" becomes "1,234" and the position moves from 4 to 5.
        // Elsewhere the index stays, capped to the new length.
        const bool atEnd = position >= input.size();
        input = m_locale.toString(qulonglong(value));
        position = atEnd ? input.size() : qMin(position, input.size());
    }
    return state;
}

HexDosFileNameValidator::HexDosFileNameValidator(int maximumLength, QObject* parent)
    : HexDosFileNameValidator(maximumLength, false, parent)
{
}

HexDosFileNameValidator::HexDosFileNameValidator(int maximumLength, bool longName, QObject* parent)
    : QValidator(parent), m_maximumLength(maximumLength), m_longName(longName), m_accepted(charsOf("$%'-_@~`!(){}^#&"))
{
    if (longName)
        m_accepted += charsOf("+,;=[] ");
}

QValidator::State HexDosFileNameValidator::validate(QString& input, int&) const
{
    // A long name may be left empty; a short one must still be filled in.
    if (input.isEmpty())
        return m_longName ? Acceptable : Intermediate;
    if (input.size() > m_maximumLength)
        return Invalid;
    for (const QChar c : qAsConst(input)) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u > 0x7F;
        if (!plain && !m_accepted.contains(c))
            return Invalid;
    }
    return Acceptable;
}

HexLongFileNameValidator::HexLongFileNameValidator(int maximumLength, QObject* parent)
    : HexDosFileNameValidator(maximumLength, true, parent)
{
}

HexExFatFileNameValidator::HexExFatFileNameValidator(int maximumLength, QObject* parent)
    : QValidator(parent), m_maximumLength(maximumLength), m_refused(charsOf("\"*/:<>?\\|"))
{
    // Control characters 0 to 0x1F are refused too, including the zero that charsOf can't deliver.
    for (ushort u = 0; u < 0x20; ++u)
        m_refused.append(QChar(u));
}

QValidator::State HexExFatFileNameValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Intermediate;
    if (input.size() > m_maximumLength)
        return Invalid;
    for (const QChar c : qAsConst(input)) {
        if (m_refused.contains(c))
            return Invalid;
    }
    return Acceptable;
}

HexDosTimeValidator::HexDosTimeValidator(bool dateOnly, QObject* parent) : QValidator(parent), m_dateOnly(dateOnly)
{
}

QValidator::State HexDosTimeValidator::validate(QString& input, int&) const
{
    // Seven year bits reach 1980 + 127 = 2107, and two-second steps end at 58.
    return validateDateTime(input, m_dateOnly, 1980, 2107, 58);
}

QValidator::State HexWindowsTimeValidator::validate(QString& input, int&) const
{
    // Signed 64-bit 100-ns ticks run out during 30828, so 30827 is the last whole year.
    return validateDateTime(input, false, 1601, 30827, 59);
}

QValidator::State HexMacTimeValidator::validate(QString& input, int&) const
{
    // An unsigned 32-bit count of seconds from 1904 ends early in 2040.
    return validateDateTime(input, false, 1904, 2040, 59);
}

QValidator::State HexUnixTimeValidator::validate(QString& input, int&) const
{
    return validateDateTime(input, false, 1970, 2040, 59);
}

QValidator::State HexXfsBigTimeValidator::validate(QString& input, int&) const
{
    // The count's edges fall inside 1901 and 2486; the conversion refuses what lies beyond them.
    return validateDateTime(input, false, 1901, 2486, 59);
}

}
