#pragma once

// Replaces the tags of a name pattern: sequence counters, dates and times,
// user tags and "{UniqueID}"; unknown tags are dropped. The log file's name is
// expanded through it, so it lives in the frame.

#include <QDateTime>
#include <QHash>
#include <QString>

class TagPatternExpander {
public:
    QString expand(const QString& pattern, quint16& counter, const QDateTime& when, bool clean) const;
    QHash<QString, QString>& userTags() { return m_userTags; }

private:
    QHash<QString, QString> m_userTags;
};
