#pragma once

// Validator of a hexadecimal byte pattern of up to maxBytes bytes (no limit at
// 0 or below): blanks are ignored, the digits are regrouped as upper-case
// pairs separated by single blanks, and a text with fewer pairs than the
// limit, or ending in a lone digit, is Intermediate.

#include <QValidator>

namespace HexEditor {

class HexPatternValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexPatternValidator(int maxBytes, QObject* parent = nullptr);

    int maxBytes() const { return m_maxBytes; }
    State validate(QString& input, int& position) const override;

private:
    int m_maxBytes;
};

}
