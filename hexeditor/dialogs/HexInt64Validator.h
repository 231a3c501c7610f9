#pragma once

// A signed 64-bit number between two bounds, typed in decimal (with or without
// the locale's group separators) or in hexadecimal after "0x". Decimal input
// is regrouped while typing; hexadecimal input stays as typed.

#include <QLocale>
#include <QValidator>

namespace HexEditor {

class HexInt64Validator : public QValidator {
    Q_OBJECT
public:
    HexInt64Validator(qint64 bottom, qint64 top, QObject* parent);

    void setRange(qint64 bottom, qint64 top);
    qint64 bottom() const { return m_bottom; }
    qint64 top() const { return m_top; }

    State validate(QString& input, int& position) const override;

private:
    qint64 m_bottom;
    qint64 m_top;
    QLocale m_locale;
};

}
