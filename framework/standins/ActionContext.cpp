// Stands in for the command-line action's reach into the node tree until the
// node tree exists: no drive, file, image, device or partition is found and
// nothing is populated. Opening goes to the hex editor's commander, the
// hardware-information file to the general commands.

#include "CommandLineAction.h"

#include "EditorCommands.h"
#include "standins/CoreCommander.h"
#include "standins/HexEditor.h"

#include <QCoreApplication>
#include <QThread>

namespace Framework {
namespace CLI {

namespace {

class ProgramActionContext : public ActionContext {
public:
    NodeCore* findDriveByPath(const QString& path) override { return nullptr; }
    QObject* triggerPopulate(NodeCore* drive) override { return Core::Commander::triggerPopulate(drive, false, true); }
    NodeCore* findEntryNode(const QString& path) override { return nullptr; }
    NodeCore* findImage(const QString& path) override { return nullptr; }
    NodeCore* findDevice(const QString& text) override { return nullptr; }
    QList<Device> devices() override { return {}; }
    NodeCore* partitionNode(NodeCore* device, qint64 firstSector) override { return nullptr; }
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, Templates::Type type,
                         qulonglong templateOffset) override
    {
        if (HexEditor::Commander* editor = Solution::Commander::hexEditorCommander())
            emit editor->openInHexEditor(node, offset, readOnly, type, templateOffset);
    }
    bool saveHardwareInfo(const QString& fileName) override { return Core::Commander::saveHardwareInfo(1, fileName); }
    void quitApplication() override { QCoreApplication::quit(); }
};

}

ActionContext& programActionContext()
{
    static ProgramActionContext context;
    return context;
}

}
}
