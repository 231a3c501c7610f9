#pragma once

// The disk-management tasks as the task road sees them: a record per target
// for formatting (kind 13) or resizing (kind 6), chosen by the flag word, and
// the rollback of a disk's partition changes (0x210000), which runs as a job
// of its own. The format and resize jobs come with the partition management
// engine; until then such a record does not start and ends "Failed to start".

#include "Kernel/Thread_Rollback.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>

class CDevice;

namespace DiskManager {

class Options : public ProcessingOptions {
public:
    // The flag word of the roll-back operation.
    static constexpr quint64 RollbackMask = 0x210000;

    class Rollback;

    Options(NodeDevice* device, ActionState* owner, const quint64& mask);
    ~Options() override;

    QString elementName() const override { return QStringLiteral("disk-management"); }
    QString processTitle() const override;
    ProcessTag* createTag(NodeCore* target) override;
    // The volume of the first target: the target itself, or the volume a
    // target partition carries; null when there is none.
    NodeDrive* driveNode() const
    {
        NodeCore* node = firstTarget();
        if (auto* drive = dynamic_cast<NodeDrive*>(node))
            return drive;
        if (auto* partition = dynamic_cast<NodePartition*>(node))
            return partition->driveNode();
        return nullptr;
    }

    // The rollback job of a device: made with its default backup file and
    // loaded on first use. A null device gives a shared empty job.
    Rollback* rollback(NodeCore* device);
    // The device node of the job whose device key is given; null when none.
    NodeCore* rollbackDevice(const QString& deviceKey) const;

private:
    std::map<QString, std::unique_ptr<Rollback>> m_rollbacks;
};

// Ties a device's rollback records to its backup file: loads the file when
// made, stores the records after every disk-management operation and rolls
// the disk back to a chosen restore point.
class Options::Rollback : public ActionState {
public:
    Rollback(Options* owner, NodeCore* device);

    QIcon actionIcon() const override;
    void reset() override;

    NodeCore* device() const;
    // The "backup" element of the job's device under processing/disk-management.
    SettingsXmlElement settingsNode() const;
    void loadBackup();
    void setBackupFile(const QString& path);
    // Asks for a file when none is set.
    void saveBackup();
    void rollbackTo(int index);
    void execute() { rollbackTo(restorePoint); }
    // Rewrites the backup file after a rollback; false, with why, when it failed.
    bool storeAfterRollback(QString* why);

    // "<folder><key>.bkp" with the key made fit for a file name.
    static QString defaultBackupFile(const QString& deviceKey);
    // A device key as one file name: no separators, no control characters.
    static QString fileNameFromKey(const QString& key);
    // The save-file dialog; tests answer it. Empty answer: cancelled.
    using FileChooser = std::function<QString(const QString& caption, const QString& proposed, const QString& filter)>;
    static void setFileChooser(FileChooser chooser);

    bool use = true;
    QString comment;
    QString version;
    QByteArray clientData;
    qint32 restorePoint = -1;
    QString backupPath;
    QString deviceKey;

private:
    friend class Options;
    CDevice* kernelDevice() const;
    void logBackupFile();

    NodeGuard<NodeCore> m_device;
};

// One rollback run on the task queue: the records are undone one per step,
// a cancel stops between two of them, and at the end the backup file is
// rewritten to hold what remains. A rewrite that fails fails the record.
class RollbackTag : public ProcessTag {
public:
    RollbackTag(Options* owner, NodeCore* target);
    ~RollbackTag() override;
    CProcess* start() override;
    void complete(quint8 result, const QString& message) override;

private:
    std::shared_ptr<Thread_Rollback::Outcome> m_outcome;
};

}
