#pragma once

// The exception that carries a failure through the application: a text and a
// type that says how loudly to report it (0 error box, 1 error logged only,
// 2 and 4 warning box, 3 warning logged only, 5 quiet end).

#include <QMetaType>
#include <QString>

class LogEntry;
class QWidget;

class GenericError {
public:
    GenericError(const QString& text = QString(), int type = 0) : m_text(text), m_type(type) {}

    QString text() const { return m_text; }
    int type() const { return m_type; }

    void reportUnder(LogEntry* owner, bool quiet, bool log, QWidget* parent = nullptr) const;
    void report(bool quiet = false, QWidget* parent = nullptr) const;

    static QString systemErrorString(quint32 code);
    static QString systemErrorText(quint32 code);
    static QString networkErrorText();

private:
    QString m_text;
    int m_type;
};

Q_DECLARE_METATYPE(GenericError)
