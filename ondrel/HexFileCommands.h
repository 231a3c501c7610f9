#pragma once

// The hex editor's commander as the program uses it: "Open File..." finds the
// chosen file's volume among the node tree's drives by its mount point, fills
// the drive on a worker and opens the file's node. A file on no listed volume
// (its disk cannot be read by the user) opens on its own. "Partition
// Table..." opens the disk manager's editor of the disk's MBR, "Edit Boot
// Records..." its boot-record editor of the volume, which is offered only for
// volumes of a family it has fields for. The disk-management commands run in
// the task frame of the disk-management options.

#include "hexeditor/window/Commander.h"

class NodeDrive;

namespace Solution {

class HexCommander : public HexEditor::Commander {
    Q_OBJECT
public:
    HexCommander();

    // The node tree's drive whose mount point holds the file (the deepest
    // one); null when none does.
    static NodeDrive* driveHolding(const QString& path);

protected:
    NodeCore* driveOfPath(const QString& path) override;
    NodeCore* entryNode(const QString& path) override;
    NodeCore* plainFileNode(const QString& path) override;
    QThread* populate(NodeCore* drive) override;
    void editPartitionTable(NodeCore* node) override;
    void editBootRecords(NodeCore* node) override;
    void runDiskCommand(const DiskCommand& command) override;

public:
    bool allows(const QString& id, NodeCore* node) const override;
    QString tipFor(const QString& id, NodeCore* node) const override;
    // Why Change Attributes cannot work on the node; empty when it can.
    static QString attributesRefusal(NodeCore* node);
};

}
