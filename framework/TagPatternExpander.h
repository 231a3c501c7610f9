#pragma once

// The application's name-tag values ("{AppName}", "{OS}" ...) and the
// expansion of patterns with them (NameTags.h): the log's file name and the
// general page's preview of it.

#include <QDateTime>
#include <QHash>
#include <QString>

class TagPatternExpander {
public:
    QString expand(const QString& pattern, quint16& counter, const QDateTime& when, bool clean) const;
    QHash<QString, QString>& userTags() { return m_userTags; }
    const QHash<QString, QString>& userTags() const { return m_userTags; }

private:
    QHash<QString, QString> m_userTags;
};
