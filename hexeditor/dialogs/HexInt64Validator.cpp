/*
 * Judges number text by stripping sign, prefix and separators from a copy, converting it and
 * comparing it with the bounds; setRange() emits changed() so that a field can check its text
 * again.
 */
#include "HexInt64Validator.h"

namespace HexEditor {

HexInt64Validator::HexInt64Validator(qint64 bottom, qint64 top, QObject* parent)
    : QValidator(parent), m_bottom(bottom), m_top(top)
{
}

void HexInt64Validator::setRange(qint64 bottom, qint64 top)
{
    m_bottom = bottom;
    m_top = top;
    emit changed();
}

QValidator::State HexInt64Validator::validate(QString& input, int& position) const
{
    QString text = input;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative) {
        if (m_bottom >= 0)
            return Invalid;
        text.remove(0, 1);
    }
    const bool hex = text.startsWith(QLatin1String("0x"));
    if (hex)
        text.remove(0, 2);
    // "-0" has to pass untouched: the decimal branch below would rewrite it as "0", and "-0x1F"
    // could not be typed.
    if (text.isEmpty() || input == QLatin1String("-0"))
        return Intermediate;
    text.remove(m_locale.groupSeparator());
    text = text.simplified().remove(QLatin1Char(' '));
    if (negative)
        text.prepend(QLatin1Char('-'));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return Invalid;
    // With bottom 100, a typed 5 may still grow to 500 and is Intermediate; with bottom -10, more
    // digits only take -11 further away.
    if (value > m_top || (value < m_bottom && value < 0))
        return Invalid;
    const State state = value < m_bottom ? Intermediate : Acceptable;
    if (!hex) {
        const bool atEnd = position == input.size();
        input = m_locale.toString(value);
        if (atEnd)
            position = input.size();
    }
    return state;
}

}
