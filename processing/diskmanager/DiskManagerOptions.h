#pragma once

// The task options of every disk-management operation: one object per
// command and selected node. The operation is a fixed value of the flag word
// (bit 16 marks the family); the options validate the node, own one job per
// elementary action and one rollback job per device, list the jobs the
// operation needs in their state map and make the kernel tags of the
// operations that run as kernel jobs (format, resize, create with format).

#include "DiskManagerJobs.h"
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
class CPartition;

namespace Core {
class Kernel;
}

namespace DiskManager {

// The operation values; one is set when all of its bits are in the flag word.
namespace Operation {
constexpr quint64 Initialize = 0x30000;
constexpr quint64 VirtualDisk = 0x50000;
constexpr quint64 VirtualPartition = 0x90000;
constexpr quint64 ConvertTable = 0x110000;
constexpr quint64 Rollback = 0x210000;
constexpr quint64 Create = 0x2000000000410000ull;
constexpr quint64 ConvertStyle = 0x810000;
constexpr quint64 Format = 0x2000000001010000ull;
constexpr quint64 SetActive = 0x2010000;
constexpr quint64 Delete = 0x4010000;
constexpr quint64 Resize = 0x2000000008010000ull;
constexpr quint64 Attributes = 0x10010000;
constexpr quint64 SyncBoot = 0x20010000;
constexpr quint64 FileTable = 0x40010000;
constexpr quint64 EditTable = 0x80010000;
}

class Options : public ProcessingOptions {
public:
    // The flag word of the roll-back operation.
    static constexpr quint64 RollbackMask = Operation::Rollback;

    class Rollback;

    // One operation on the selected node: the start and final dialogs are
    // asked for, the node is the first target and is checked; a refused node
    // leaves the result 0x08 with the reason and registers no job.
    Options(quint64 mask, NodeCore* context, ActionState* owner = nullptr);
    // A device's operation without a selected node; the flag word is taken
    // as given and the node is not checked. The callers add their own
    // targets and check what they need.
    Options(NodeDevice* device, ActionState* owner, const quint64& mask);
    ~Options() override;

    bool isSet(quint64 operation) const { return (mask & operation) == operation; }

    QIcon actionIcon() const override;
    QString elementName() const override { return QStringLiteral("disk-management"); }
    QString processTitle() const override;
    // The operation's pages from the program's factory, the backup page and
    // the error-handling page.
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override;
    // A node of another disk replaces the targets and makes its disk the
    // context disk; a node of the same disk is added.
    void addTarget(NodeCore* node) override;
    void cacheDeviceInfo(NodeDevice* device) override;
    ProcessTag* createTag(NodeCore* target) override;
    void updateMessage(const QString& message) override;
    // The tags' results merged with those of the registered jobs.
    quint8 result() const override;
    PropertyItem* properties() override;
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;

    // What the command runs once the dialog accepted (or at once where the
    // operation has no dialog): the jobs, then the device's backup file, and
    // format, resize and create-with-format go to the kernel, which then owns
    // the options (true). The options are finished when false comes back.
    bool perform(Core::Kernel* kernel);

    // The context's partition node: for the create operation the partition
    // the create job made.
    NodePartition* partitionNode() const;
    CPartition* partition() const;
    // The volume of the first target: the target itself, or the volume a
    // target partition carries; null when there is none.
    NodeDrive* driveNode() const;

    // The rollback job of a device: made with its default backup file and
    // loaded on first use. A null device gives a shared empty job.
    Rollback* rollback(NodeCore* device);
    // The device node of the job whose device key is given; null when none.
    NodeCore* rollbackDevice(const QString& deviceKey) const;
    // Stores the context device's records in its backup file when its
    // rollback job is in use.
    void saveBackup();

    // The registered jobs by key ("1-create", "label" ...), in key order.
    const std::map<QString, ActionState*>& stateMap() const { return m_states; }

    // The icon of an operation value; empty for any other value.
    static QIcon operationIcon(quint64 operation);

    // The pages live with the disk-manager screens, above this library: the
    // program hands over how to make one by its class name
    // ("DiskManager::FormatPartitionSheet" ...). Without a factory, or when it
    // returns null, the page is left out.
    using SheetFactory = std::function<FeatureSheet*(const QString& name, Options& options, quint16 attributes)>;
    static void setSheetFactory(SheetFactory factory);

    bool useSectors = true;
    InitializeDisk initializeDisk;
    CreatePartition createPartition;
    CreateVirtual createVirtual;
    FormatVolume formatVolume;
    VolumeLetter volumeLetter;
    VolumeLabel volumeLabel;
    ActivePartition activePartition;
    ConvertPartitonTable convertTable;
    ResizePartiton resizePartition;

private:
    void construct(NodeCore* context, bool check);
    void validateContext() const;
    void registerJobs();
    // "%1-%2": the count of entries before the insertion plus one, and the name.
    void registerNumbered(const QString& name, ActionState* job);
    friend class Rollback;
    void registerState(const QString& key, ActionState* job);
    bool performOnUiThread();
    void finishWith(const QString& key);

    std::map<QString, std::unique_ptr<Rollback>> m_rollbacks;
    std::map<QString, ActionState*> m_states;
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
    // Reads the backup file. Asked for by the user, a failure is an error;
    // otherwise it is logged and the file is renamed aside.
    void loadBackup(bool asked = true);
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
    void setAsideUnloadable(const QString& why);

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
