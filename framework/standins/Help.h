#pragma once

// Stands in for the help controller until help exists: it remembers the last
// request and shows nothing.

#include <QObject>
#include <QString>

class HelpController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void showHelp(const QString& key, bool flag) { m_lastKey = key.isEmpty() ? QStringLiteral("default") : key; }
    QString lastKey() const { return m_lastKey; }

private:
    QString m_lastKey;
};
