#include "HexPatternValidator.h"

#include "ValueParsers.h"

namespace HexEditor {

HexPatternValidator::HexPatternValidator(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes)
{
}

QValidator::State HexPatternValidator::validate(QString& input, int& position) const
{
    const bool cursorAtEnd = position >= input.size();
    // Digits before the cursor, so that it keeps its place among them.
    const int digitsBefore = position - input.left(position).count(QLatin1Char(' '));
    QString digits = input;
    digits.remove(QLatin1Char(' '));
    if (digits.isEmpty())
        return Intermediate;
    if (m_maxBytes > 0 && digits.size() > 2 * m_maxBytes)
        return Invalid;
    // Both digits of every pair are checked; a one-byte field takes a lone
    // digit as its whole byte.
    for (const QChar ch : digits) {
        if (!isHexDigit(ch))
            return Invalid;
    }
    const bool loneDigit = digits.size() % 2 == 1;
    QString grouped;
    grouped.reserve(digits.size() * 3 / 2);
    for (int i = 0; i < digits.size(); i += 2) {
        if (i > 0)
            grouped += QLatin1Char(' ');
        grouped += digits.mid(i, 2).toUpper();
    }
    input = grouped;
    if (cursorAtEnd)
        position = input.size();
    else
        position = qMin(input.size(), digitsBefore + (digitsBefore > 0 ? (digitsBefore - 1) / 2 : 0));
    const int pairs = digits.size() / 2;
    if (m_maxBytes == 1 && digits.size() == 1)
        return Acceptable;
    if (loneDigit || (m_maxBytes > 0 && pairs < m_maxBytes))
        return Intermediate;
    return Acceptable;
}

}
