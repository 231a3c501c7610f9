#pragma once

// The editor control's hand-off of large copies to a worker: a job (copy
// between or within storages, save a selection to a file, insert a file at
// the caret) and the worker that performs it. The control names the worker,
// starts it, and answers its questions, errors and end.

#include "DiskArea.h"

#include "Threads/Generic.h"

class QWidget;
class cStorage;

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

// The file system a save target lands on, as the checks before the save see it.
struct TargetPlace {
    // The kernel's device of the volume and the volume's bytes on it; null
    // when the kernel lists no volume there (tmpfs, overlay, network).
    cStorage* device = nullptr;
    quint64 firstByte = 0;
    quint64 byteCount = 0;
    // The system's disk node under the path ("/dev/sdb"); empty when none.
    QString disk;
    quint64 freeBytes = 0;
    quint64 totalBytes = 0;
};

class TargetLocator {
public:
    virtual ~TargetLocator() = default;
    // Where the existing folder lies.
    virtual TargetPlace locate(const QString& folder) const = 0;
};

// The node tree's volumes and the system's mount table; tests set their own
// (null restores it). Not owned.
void setTargetLocator(const TargetLocator* locator);
const TargetLocator& targetLocator();

class Thread : public Threads::Generic {
    Q_OBJECT
public:
    // Chunks of this many sectors move with one storage call and one file call.
    static constexpr quint32 ChunkSectors = 1024;

    explicit Thread(QObject* parent = nullptr);

    // Written by the owner only while the worker does not run.
    void setJob(const Job& job) { m_job = job; }
    const Job& job() const { return m_job; }

protected:
    void run() override;

private:
    void checkTarget();
    void insertFile();
    void saveToFile();
    void checkSaveTarget(const DiskArea& range);
    void reportProgress(quint64 done, quint64 count);

    Job m_job;
};

}
}
