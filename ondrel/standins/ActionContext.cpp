#include "standins/ActionContext.h"

#include "EditorCommands.h"
#include "standins/CoreCommander.h"
#include "standins/HexEditor.h"
#include "standins/NodeModel.h"

#include <QCoreApplication>
#include <QThread>

namespace {

class ProgramActionContext : public Framework::CLI::ActionContext {
public:
    NodeCore* findDriveByPath(const QString& path) override { return nullptr; }
    bool isPopulated(NodeCore* drive) override { return drive && (drive->attributes() & NodeAttrPopulated); }
    QObject* triggerPopulate(NodeCore* drive) override { return Core::Commander::triggerPopulate(drive, false, true); }
    NodeCore* findEntryNode(const QString& path) override { return nullptr; }
    NodeCore* findImage(const QString& path) override { return nullptr; }
    NodeCore* findDevice(const QString& text) override { return nullptr; }
    QList<Device> devices() override { return {}; }
    NodeCore* partitionNode(NodeCore* device, qint64 firstSector) override { return nullptr; }
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, int templateId,
                         qulonglong templateOffset) override
    {
        if (HexEditor::Commander* editor = Solution::Commander::hexEditorCommander())
            emit editor->openInHexEditor(node, offset, readOnly, HexEditor::Templates::Type(templateId), templateOffset);
    }
    bool saveHardwareInfo(const QString& fileName) override { return Core::Commander::saveHardwareInfo(1, fileName); }
    void quitApplication() override { QCoreApplication::quit(); }
};

}

Framework::CLI::ActionContext& programActionContext()
{
    static ProgramActionContext context;
    return context;
}
