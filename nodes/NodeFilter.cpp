/*
 * Tests names against the filter's patterns, adds up file counts and gathers copy targets in a
 * shared list, where a folder path is stored once and targets refer to it by index.
 */
#include "NodeFilter.h"

#include "NodeCore.h"
#include "Kernel/CEntry.h"

#include <QDir>

bool NodeFilter::matchesName(const QString& name) const
{
    // No patterns means no limit on names.
    if (patterns.isEmpty())
        return true;
    for (const QRegExp& pattern : patterns) {
        if (pattern.exactMatch(name))
            return true;
    }
    return false;
}

FileCounter& FileCounter::operator+=(const FileCounter& other)
{
    carried += other.carried;
    checkedFiles += other.checkedFiles;
    deletedFiles += other.deletedFiles;
    files += other.files;
    matchedFiles += other.matchedFiles;
    deletedFolders += other.deletedFolders;
    folders += other.folders;
    checkedSize += other.checkedSize;
    size += other.size;
    selectedItems += other.selectedItems;
    return *this;
}

void addFileTarget(FileTargetList& list, NodeCore* file, const QStringList& pathParts, const QString& name)
{
    auto* kernel = dynamic_cast<IKernelStorage*>(file);
    CEntry* entry = kernel ? kernel->entry() : nullptr;
    if (!entry)
        return;
    // -1 stands for no folder. Parts A and B give "A/B/" where the separator is a slash; a second
    // file there finds that path and reuses its index.
    int folder = -1;
    QString path = pathParts.join(QDir::separator());
    if (!path.isEmpty()) {
        path += QDir::separator();
        folder = list.folders.indexOf(path);
        if (folder < 0) {
            folder = list.folders.size();
            list.folders << path;
        }
    }
    auto* target = new FileTarget{file, folder, name};
    list.targets << target;
    entry->UserData(target);
    // An entry added twice gets two targets but stays once in its volume's list.
    QList<CEntry*>& entries = list.entriesByVolume[entry->GetVolume()];
    if (!entries.contains(entry))
        entries << entry;
}
