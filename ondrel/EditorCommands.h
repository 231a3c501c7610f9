#pragma once

// The editor's commander: the general command table extended by the commands
// that open things in the editor (the disk explorer, the file browser, a file
// in the hex editor and a disk image). It precedes the hex editor's commander
// in the application's list, so a lookup by id finds these first.

#include "commands/Commander.h"
#include "DiskExplorerView.h"

#include <QSet>

namespace HexEditor {
class Commander;
}

namespace Solution {

class Commander : public Core::Commander {
    Q_OBJECT
public:
    Commander();
    ~Commander() override;

    // The hex editor's commander among the application's commanders, or null.
    static HexEditor::Commander* hexEditorCommander();
    // The general command table among the application's commanders, or null.
    static Core::Commander* coreCommander();

    // The scans of a volume and of a partition's sectors need a node that can
    // be scanned: a volume, or a partition on a disk.
    bool allows(const QString& id, NodeCore* node) const override;
    // Where a scan cannot run, its entry's tip says why.
    QString tipFor(const QString& id, NodeCore* node) const override;
    // Why the scan of the id cannot run on the node; empty when it can.
    static QString scanRefusal(const QString& id, NodeCore* node);

public slots:
    // The chosen volumes' search for deleted and lost files, again when
    // they were scanned before.
    void triggerScanVolume();
    // A signature and lost-volume scan of each chosen partition's sectors;
    // its finds appear under the partition.
    void triggerScanDisk();

private:
    void scanStarted(NodeCore* node);

    // Nodes whose scan this commander started and that have not ended yet.
    QSet<NodeCore*> m_scanning;

private slots:
    void onScanProcessed(NodeCore* node);

signals:
    // The explorer's device list or its file navigator.
    void openInExplorer(DiskExplorerView::ViewMode mode);
};

}
