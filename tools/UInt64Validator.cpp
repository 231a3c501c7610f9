#include "UInt64Validator.h"

namespace {

// Blanks around, one optional '+', then decimal digits only.
bool parseUnsigned(const QString& text, quint64* value)
{
    const QString trimmed = text.trimmed();
    int i = 0;
    if (i < trimmed.size() && trimmed.at(i) == QLatin1Char('+'))
        ++i;
    if (i == trimmed.size())
        return false;
    quint64 result = 0;
    for (; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const unsigned digit = unsigned(c.unicode() - '0');
        if (result > (~quint64(0) - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

} // namespace

UInt64Validator::UInt64Validator(quint64 bottom, quint64 top, int mode, QObject* parent)
    : QValidator(parent), m_bottom(bottom), m_top(top), m_mode(mode)
{
}

UInt64Validator::~UInt64Validator() = default;

QValidator::State UInt64Validator::validate(QString& input, int&) const
{
    quint64 value = 0;
    if (!parseUnsigned(input, &value))
        return Invalid;
    if (value < m_bottom)
        return Intermediate;
    return value > m_top ? Invalid : Acceptable;
}

void UInt64Validator::fixup(QString& input) const
{
    bool ok = false;
    qint64 typed = input.toLongLong(&ok, 10);
    if (!ok)
        typed = 0;
    quint64 bound = m_bottom;
    if (m_mode == 1 || (m_mode != 0 && typed >= 0 && quint64(typed) >= m_bottom))
        bound = m_top;
    input = QString::number(bound);
}

void UInt64Validator::setBounds(quint64 bottom, quint64 top)
{
    m_bottom = bottom;
    m_top = top;
}
