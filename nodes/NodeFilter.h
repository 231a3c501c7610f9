#pragma once

// The records that cross the node tree: the file filter of the browser views,
// the file counts, and the copy targets collected from file containers.

#include <QHash>
#include <QList>
#include <QRegExp>
#include <QStringList>
#include <QVector>

class NodeCore;
class CEntry;
class CVolume;

struct NodeFilter {
    QList<QRegExp> patterns;
    bool deleted = false;
    bool existing = false;
    bool hideEmpty = true;
    bool reserved = false;
    bool showCounts = false;

    bool isEmpty() const
    {
        return (patterns.isEmpty() || patterns.first().pattern().isEmpty()) && !deleted && !existing;
    }
    // The name step of folders and files: any pattern matches the whole name.
    bool matchesName(const QString& name) const;
    // The state step: with neither flag every node passes.
    bool matchesState(bool isDeleted) const { return (!deleted && !existing) || (deleted && isDeleted) || (existing && !isDeleted); }
};

struct FileCounter {
    qint32 carried = 0;
    qint32 checkedFiles = 0;
    qint32 deletedFiles = 0;
    qint32 files = 0;
    qint32 matchedFiles = 0;
    qint32 directFiles = 0;
    qint32 deletedFolders = 0;
    qint32 folders = 0;
    qint32 spare1 = 0;
    qint32 spare2 = 0;
    quint64 checkedSize = 0;
    quint64 size = 0;
    quint64 selectedItems = 0;
    bool counted = false;

    FileCounter& operator+=(const FileCounter& other);
};

struct FileTarget {
    NodeCore* node = nullptr;
    qint32 folder = -1;
    QString name;
};

struct FileTargetList {
    QHash<CVolume*, QList<CEntry*>> entriesByVolume;
    QStringList folders;
    // The list's user owns the records.
    QList<FileTarget*> targets;
};

// Adds the file node's entry under the folder that the path parts name.
void addFileTarget(FileTargetList& list, NodeCore* file, const QStringList& pathParts, const QString& name);
