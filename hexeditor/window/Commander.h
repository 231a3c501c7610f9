#pragma once

// The hex editor's commands: open the selected nodes or a file's file-table
// record in a hex editor window, open a file from the file system, and the
// disk and partition operations, which stay disabled until their engines exist.
// The partition-table and boot-record editors live above the editor: a
// program that has them says so at construction and opens them in
// editPartitionTable and editBootRecords.

#include "templates/TemplateTypes.h"

#include "IFeatureCommander.h"

#include <QObject>

class QThread;

namespace HexEditor {

class Commander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    explicit Commander(bool editsPartitionTables = false, bool editsBootRecords = false);
    ~Commander() override;

    void updateNodeActions(const NodeCoreList& nodes) override;
    // Inspect File Record needs an entry with a record of its own.
    bool allows(const QString& id, NodeCore* node) const override;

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
    void triggerRollback() {}
    void triggerDiskRollback() {}
    void triggerDiskInit() {}
    void triggerCreateVirtual() {}
    void triggerPartSetActive();
    void triggerPartCreate() {}
    void triggerPartDelete() {}
    void triggerPartFormat() {}
    void triggerPartResize() {}
    void triggerPartAttributes() {}
    void triggerPartConvert() {}
    void triggerPartConvertTables() {}
    void triggerPartClone() {}
    void triggerToggleFileTable() {}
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
    // Starts filling the drive; the thread's finished signal ends it. Null
    // when nothing was started.
    virtual QThread* populate(NodeCore* drive);
    // Opens the partition-table editor for the disk of the node.
    virtual void editPartitionTable(NodeCore* node) {}
    // Opens the boot-record editor for the volume of the node.
    virtual void editBootRecords(NodeCore* node) {}

private:
    void registerCommands(bool editsPartitionTables, bool editsBootRecords);
    void finishOpenFile(NodeCore* drive);

    QString m_pendingPath;
    // The drive whose filling the pending path waits for.
    NodeCore* m_populating = nullptr;
};

}
