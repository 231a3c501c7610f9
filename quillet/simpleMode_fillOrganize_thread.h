#pragma once

// Builds the organizer's rows away from the user-interface thread: the
// metadata of every file found by signatures, read once, each value put in
// the column of its attribute. The thread touches no model: the dialog hands
// it the files (taken from the found-files tree on the user-interface thread)
// and adopts the finished rows into the organizer when the finished signal
// arrives.

#include "simpleMode_rTreeModel.h"
#include "simpleMode_treeModel.h"

#include <QThread>

#include <atomic>

class CEntry;

class simpleMode_fillOrganize_thread : public QThread {
    Q_OBJECT
public:
    enum { Idle = 0, Organize = 2, StopRequested = 3 };

    struct FoundFile {
        CEntry* entry;
        QString name;
        QString path;
    };

    explicit simpleMode_fillOrganize_thread(QObject* parent = nullptr);
    ~simpleMode_fillOrganize_thread() override;

    simpleMode_treeModel* source = nullptr;
    simpleMode_rTreeModel* organizer = nullptr;
    // Written by the user-interface thread, read by this one between files.
    std::atomic<int> OrganizeMode{Idle};
    QString filterText;
    QVector<ExtendedAttribute> pickedAttributes;
    // {upper-case property name, row of the dialog's attribute list}.
    QVector<ExtendedAttribute> allAttributes;

    // User-interface thread, before a start: the file rows of the source's
    // signature branch, in tree order.
    void takeFilesFromSource();
    const QVector<FoundFile>& files() const { return m_files; }
    // The rows of the last run; empty until it has finished.
    OrganizerRows takeRows();
    // The row of one file, its values in the columns of the attributes.
    static OrganizerRow organizeFile(const FoundFile& file, const QHash<QString, int>& columns);

signals:
    void simpleMode_fillOrganize_Finished();
    void showDoneCount(quint32 rows);

protected:
    void run() override;

private:
    void organizeBranch(simpleMode_treeItem* item);

    QVector<FoundFile> m_files;
    OrganizerRows m_rows;
};
