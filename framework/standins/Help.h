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
    // 0x08: the help is shown inside the program by a help view.
    quint32 attributes() const { return m_attributes; }
    void setAttributes(quint32 attributes) { m_attributes = attributes; }

signals:
    void qtHelpRequest(const QString& url);

private:
    QString m_lastKey;
    quint32 m_attributes = 0;
};
