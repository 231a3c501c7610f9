#pragma once

// Validators of the template field editors: numbers in decimal (regrouped as
// typed) or "0x" hexadecimal between two bounds, 8.3, long and exFAT file
// names, and the fixed "YYYY-MM-DD hh:mm:ss" forms of the four time kinds.

#include <QList>
#include <QLocale>
#include <QValidator>

namespace HexEditor {

class HexUInt64Validator : public QValidator {
    Q_OBJECT
public:
    HexUInt64Validator(quint64 lowest, quint64 highest, QObject* parent = nullptr);
    // Decimal input is rewritten with the locale's grouping; "0x" input stays as typed.
    State validate(QString& input, int& position) const override;

private:
    quint64 m_lowest;
    quint64 m_highest;
    QLocale m_locale;
};

class HexDosFileNameValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexDosFileNameValidator(int maximumLength, QObject* parent = nullptr);
    State validate(QString& input, int& position) const override;

protected:
    HexDosFileNameValidator(int maximumLength, bool longName, QObject* parent);

private:
    int m_maximumLength;
    bool m_longName;
    QList<QChar> m_accepted;
};

class HexLongFileNameValidator : public HexDosFileNameValidator {
    Q_OBJECT
public:
    explicit HexLongFileNameValidator(int maximumLength, QObject* parent = nullptr);
};

class HexExFatFileNameValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexExFatFileNameValidator(int maximumLength, QObject* parent = nullptr);
    State validate(QString& input, int& position) const override;

private:
    int m_maximumLength;
    QList<QChar> m_refused;
};

// The date-time validators read fixed positions, as the editors' input masks lay them out.
class HexDosTimeValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexDosTimeValidator(bool dateOnly, QObject* parent = nullptr);
    State validate(QString& input, int& position) const override;

private:
    bool m_dateOnly;
};

class HexWindowsTimeValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexWindowsTimeValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& position) const override;
};

class HexMacTimeValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexMacTimeValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& position) const override;
};

class HexUnixTimeValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexUnixTimeValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& position) const override;
};

class HexXfsBigTimeValidator : public QValidator {
    Q_OBJECT
public:
    explicit HexXfsBigTimeValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& position) const override;
};

}
