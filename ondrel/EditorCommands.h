#pragma once

// The editor's commander: the general command table extended by the commands
// that open things in the editor (the disk explorer, the file browser, a file
// in the hex editor and a disk image). It precedes the hex editor's commander
// in the application's list, so a lookup by id finds these first.

#include "commands/Commander.h"
#include "DiskExplorerView.h"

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

signals:
    // The explorer's device list or its file navigator.
    void openInExplorer(DiskExplorerView::ViewMode mode);
};

}
