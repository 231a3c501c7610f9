/*
 * Collects the found files on the caller's thread, then reads their properties in run and leaves
 * one row for each file read. The order is takeFilesFromSource, start, finished signal, takeRows;
 * m_files and m_rows have no lock, so this order is what keeps the two threads apart. Only
 * OrganizeMode is meant to change during a run.
 */
#include "simpleMode_fillOrganize_thread.h"

#include "Kernel/CEntry.h"

#include <QHash>

simpleMode_fillOrganize_thread::simpleMode_fillOrganize_thread(QObject* parent) : QThread(parent) {}

// Destroying a QThread that is still running aborts the program, so the run is asked to stop and
// waited for.
simpleMode_fillOrganize_thread::~simpleMode_fillOrganize_thread()
{
    OrganizeMode.store(StopRequested);
    wait();
}

void simpleMode_fillOrganize_thread::takeFilesFromSource()
{
    m_files.clear();
    simpleMode_treeItem* branch = source ? source->signatureRow : nullptr;
    if (branch)
        organizeBranch(branch);
}

void simpleMode_fillOrganize_thread::organizeBranch(simpleMode_treeItem* item)
{
    for (int i = 0; i < item->childCount(); ++i) {
        simpleMode_treeItem* child = item->child(i);
        if (child->isFolder())
            organizeBranch(child);
        else if (child->isFile())
            m_files.append({child->entry(), child->cell(ColName).toString(), child->cell(ColPath).toString()});
    }
}

OrganizerRows simpleMode_fillOrganize_thread::takeRows()
{
    // The finished signal comes after the last write of the run.
    wait();
    return std::move(m_rows);
}

// The keys of columns must be upper case, as each property name is upper-cased before the lookup.
// With {AUTHOR, 3}, a property Author is stored under 3, and a name without a key is dropped. A
// file without an entry keeps just its name, path and type.
OrganizerRow simpleMode_fillOrganize_thread::organizeFile(const FoundFile& file, const QHash<QString, int>& columns)
{
    OrganizerRow row;
    row.name = file.name;
    row.path = file.path;
    row.entry = file.entry;
    row.type = 1;
    if (!file.entry)
        return row;
    row.bytes = file.entry->GetTotalSize();
    QStringList names;
    QVector<QVariant> values;
    file.entry->GetInternalProperties(&names, &values, nullptr);
    QVector<QPair<int, QString>> found;
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        const auto column = columns.constFind(names[i].toUpper());
        if (column == columns.constEnd())
            continue;
        QString value = values[i].toString();
        value.remove(QLatin1Char('\n'));
        // Of two properties with one name the later is kept.
        bool replaced = false;
        for (QPair<int, QString>& pair : found)
            if (pair.first == column.value()) {
                pair.second = value;
                replaced = true;
            }
        if (!replaced)
            found.append({column.value(), value});
    }
    row.attributes = SparseAttributes::fromPairs(std::move(found));
    return row;
}

void simpleMode_fillOrganize_thread::run()
{
    m_rows.clear();
    // A stop requested before this test leaves the rows empty, yet the finished signal below is
    // still sent, which the dialog's count of pending signals depends on.
    if (OrganizeMode.load() == Organize && !m_files.isEmpty()) {
        // The first record of a name is the one its values go to.
        QHash<QString, int> columns;
        for (const ExtendedAttribute& attribute : allAttributes)
            if (attribute.value >= 0 && attribute.value < OrgAttributeCount && !columns.contains(attribute.name))
                columns.insert(attribute.name, attribute.value);
        m_rows.reserve(size_t(m_files.size()));
        for (const FoundFile& file : qAsConst(m_files)) {
            if (OrganizeMode.load(std::memory_order_relaxed) == StopRequested)
                break;
            m_rows.push_back(organizeFile(file, columns));
            // For 1200 files this reports 500 and 1000; the last 200 come with the finished
            // signal.
            if (m_rows.size() % 500 == 0)
                emit showDoneCount(quint32(m_rows.size()));
        }
        m_rows.shrink_to_fit();
    }
    // The files are read: their list is not kept beside the rows.
    QVector<FoundFile>().swap(m_files);
    OrganizeMode.store(Idle);
    emit simpleMode_fillOrganize_Finished();
}
