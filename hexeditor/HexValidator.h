#pragma once

// Validator of n hexadecimal byte pairs separated by single blanks. It never
// answers Intermediate: whatever the user typed is repaired into pairs
// (a missing digit becomes 0) or refused.

#include <QValidator>

class HexValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexValidator(int count, QObject* parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count) { m_count = count; }

    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;

    static bool isHexChar(QChar c);

private:
    int m_count;
};
