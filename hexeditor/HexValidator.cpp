#include "HexValidator.h"

#include <QRegularExpression>

HexValidator::HexValidator(int count, QObject* parent) : QValidator(parent), m_count(count)
{
}

bool HexValidator::isHexChar(QChar c)
{
    static const QRegularExpression digit(QStringLiteral("^[0-9a-fA-F]$"));
    return digit.match(QString(c)).hasMatch();
}

QValidator::State HexValidator::validate(QString& input, int& position) const
{
    if (position > 3 * m_count - 1)
        return Invalid;
    static const QRegularExpression pairs(QStringLiteral("^([0-9A-Fa-f]{2}[ ])*[0-9A-Fa-f]{2}$"));
    if (!pairs.match(input).hasMatch())
        fixup(input);
    if (!pairs.match(input).hasMatch())
        return Invalid;
    input = input.toUpper();
    return Acceptable;
}

void HexValidator::fixup(QString& input) const
{
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (isHexChar(c))
            input[i] = c.toUpper();
        else if (!(c == QLatin1Char(' ') && i % 3 == 2))
            input[i] = QLatin1Char('0');
    }
}
