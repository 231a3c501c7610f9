#pragma once

// The hex editor's commands: open the selected nodes or a file's file-table
// record in a hex editor window, open a file from the file system, and the
// disk and partition operations. The partition-table and boot-record editors
// and the disk-management tasks live above the editor: a program that has
// them says so at construction and runs them in editPartitionTable,
// editBootRecords and runDiskCommand; without them the commands stay
// disabled, their tips saying so.

#include "templates/TemplateTypes.h"

#include "IFeatureCommander.h"

#include <QObject>
#include <QVariant>

class QThread;

namespace HexEditor {

class Commander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    explicit Commander(bool editsPartitionTables = false, bool editsBootRecords = false, bool managesDisks = false);
    ~Commander() override;

    void updateNodeActions(const NodeCoreList& nodes) override;
    // Inspect File Record needs an entry with a record of its own.
    bool allows(const QString& id, NodeCore* node) const override;

    // One disk-management command as the task frame above the editor takes it.
    struct DiskCommand {
        // The operation by its message key: "init", "style", "convert",
        // "rollback", "attr", "active", "delete", "table", "create",
        // "format", "resize".
        QString operation;
        NodeCore* context = nullptr;
        bool fromDeviceView = false;
        // The triggering action's object name and data.
        QString sender;
        QVariant data;
    };
    // The file the open-file command still has to open; empty when none.
    QString pendingPath() const { return m_pendingPath; }

signals:
    void openInHexEditor(NodeCore* node);
    // Template Automatic lets the editor choose from the data at offsetTmpl.
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, HexEditor::Templates::Type type,
                         qulonglong offsetTmpl);

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    void triggerOpenInHexEditor();
    void triggerOpenFile();
    void triggerOpenRecordInHex();
    void triggerRollback();
    void triggerDiskRollback();
    void triggerDiskInit();
    void triggerCreateVirtual() {}
    void triggerPartSetActive();
    void triggerPartCreate();
    void triggerPartDelete();
    void triggerPartFormat();
    void triggerPartResize();
    void triggerPartAttributes();
    void triggerPartConvert();
    void triggerPartConvertTables();
    void triggerPartClone() {}
    void triggerToggleFileTable();
    void triggerPartRestore() {}
    void triggerPartEditTable();
    void triggerPartSyncBoot();

protected:
    // What the open-file command needs of the user and of the node tree; the
    // file nodes plug in here. The defaults ask with the system's dialog and
    // find no volume.
    virtual QString askFilePath();
    virtual NodeCore* driveOfPath(const QString& path);
    virtual NodeCore* entryNode(const QString& path);
    // A file that no listed volume holds, opened on its own; null when it
    // cannot be (the failure is reported).
    virtual NodeCore* plainFileNode(const QString& path);
    // A thread, not yet started, that fills the drive; its finished signal
    // ends the request. The commander starts it once it listens: a filling
    // started before could end unheard. Null when there is nothing to fill.
    virtual QThread* populate(NodeCore* drive);
    // Opens the partition-table editor for the disk of the node.
    virtual void editPartitionTable(NodeCore* node) {}
    // Opens the boot-record editor for the volume of the node.
    virtual void editBootRecords(NodeCore* node) {}

    // Runs the command; the default says the operation is not in this version.
    virtual void runDiskCommand(const DiskCommand& command);

private:
    void registerCommands(bool editsPartitionTables, bool editsBootRecords, bool managesDisks);
    void finishOpenFile(NodeCore* drive);
    void startDiskCommand(const QString& operation, NodeCore* context);

    QString m_pendingPath;
    // The drive whose filling the pending path waits for.
    NodeCore* m_populating = nullptr;
};

}
