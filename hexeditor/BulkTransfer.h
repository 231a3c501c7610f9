#pragma once

// The editor control's hand-off of large copies to a worker: a job (copy
// between or within storages, save a selection to a file, insert a file at
// the caret) and the worker base that performs it. The control names the
// worker, starts it, and answers its questions, errors and end; the work
// itself is the subclass's run().

#include "DiskArea.h"

#include "Threads/Generic.h"

class QWidget;

namespace HexEditor {

class Storage;

namespace BulkTransfer {

enum class Kind : int {
    CopyBetweenStorages = 0,
    CopyWithinStorage = 1,
    SaveToFile = 2,
    InsertFromFile = 3,
};

struct Job {
    Kind kind = Kind::CopyBetweenStorages;
    // The source: a storage area, or a file.
    Storage* source = nullptr;
    QString sourceFile;
    DiskArea sourceArea;
    // The target: a storage offset, or a file.
    Storage* target = nullptr;
    QString targetFile;
    quint64 targetOffset = 0;

    // The worker's name while it does this job.
    QString title() const;
    // The key under "messages" that remembers whether its end is shown.
    QString messageKey() const;
};

// Asks for the file of a save (save true) or an insert; empty when none was
// chosen. Tests put their own in place of the file dialogs.
using FileChooser = QString (*)(QWidget* parent, bool save, const QString& caption, const QString& proposal,
                                const QString& filters);
void setFileChooser(FileChooser chooser);
QString chooseFile(QWidget* parent, bool save, const QString& caption, const QString& proposal,
                   const QString& filters);

class Thread : public Threads::Generic {
    Q_OBJECT
public:
    explicit Thread(QObject* parent = nullptr);

    // Written by the owner only while the worker does not run.
    void setJob(const Job& job) { m_job = job; }
    const Job& job() const { return m_job; }

protected:
    void run() override = 0;

private:
    Job m_job;
};

}
}
