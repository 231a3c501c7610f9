#pragma once

// Name-tag patterns: texts in which tags in braces stand for values filled in
// when the text is used, such as "AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log".
// Holds the catalogue of known tags with a sample each, the user's own tags
// (settings element "nametags"), and the expansions. The log names its file
// from such a pattern, so they live in the frame. User-interface thread only.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

struct NameTagInfo {
    QString tag;      // as written in a pattern, braces included
    QString sample;   // shown for the tag in a preview
};

using NameTagGroups = QMap<QString, QList<NameTagInfo>>;

// The catalogue by group; the first call adds the group "User Defined" from
// the settings, later calls return it unchanged.
const NameTagGroups& nameTagGroups();
// Every row of every group present, group after group.
QList<NameTagInfo> allNameTags();
// The text has a '{' and its first '}' stands after the first character.
bool hasNameTags(const QString& text);
// Numbers "{Sequence #}", "{Sequence 0#}", "{Sequence 00#}" and "{Sequence 000#}",
// each present form taking the next counter value.
QString expandSequenceTags(const QString& pattern, quint16& counter);
QString expandDateTimeTags(const QString& pattern, const QDateTime& when);
// Sequence, date and time tags, the caller's tags (each value made safe for a
// file name first), "{UniqueID}"; catalogue tags left unfilled are dropped;
// with clean, the result is a file name.
QString expandTagPattern(const QHash<QString, QString>& tags, const QString& pattern, quint16& counter,
                         const QDateTime& when, bool clean);
// The pattern with every catalogue tag replaced by its sample.
QString previewTagPattern(const QString& pattern);
// A value read from a disk or the system, made fit to stand in a file name:
// no control characters, no path separators, no "..".
QString safeTagValue(const QString& value);
