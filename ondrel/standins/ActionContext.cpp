/*
 * Answers a command-line action's questions about the node tree and carries out its requests,
 * keeping no state of its own. Image and device lookups go to NodeRoot, while populating, opening
 * and saving go through Solution::Commander. Lookups of drives, entries and partitions return
 * null, so a caller has to handle a null node.
 */
#include "standins/ActionContext.h"

#include "EditorCommands.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "hexeditor/window/Commander.h"

#include <QCoreApplication>
#include <QThread>

namespace {

class ProgramActionContext : public Framework::CLI::ActionContext {
public:
    // Drives, files and partitions come with their nodes.
    NodeCore* findDriveByPath(const QString& path) override { return nullptr; }
    // A null drive counts as not populated.
    bool isPopulated(NodeCore* drive) override { return drive && (drive->attributes() & NodeAttrPopulated); }
    QObject* triggerPopulate(NodeCore* drive) override
    {
        Core::Commander* commander = Solution::Commander::coreCommander();
        return commander ? commander->triggerPopulate(drive, false, true) : nullptr;
    }
    NodeCore* findEntryNode(const QString& path) override { return nullptr; }
    NodeCore* findImage(const QString& path) override { return NodeRoot::instance()->findImage(path); }
    NodeCore* findDevice(const QString& text) override { return NodeRoot::instance()->findDevice(text); }
    QList<Device> devices() override
    {
        QList<Device> list;
        for (NodeDevice* node : NodeRoot::instance()->allDevices()) {
            const quint32 flags = node->flags();
            // The first matching flag decides: a device flagged both Optical and Removable gets 2,
            // not 1, and one with none of the four flags gets 255.
            const int medium = (flags & DeviceFlags::Floppy)                               ? 0
                               : (flags & DeviceFlags::Optical)                            ? 2
                               : (flags & (DeviceFlags::Fixed | DeviceFlags::Removable)) ? 1
                                                                                           : 255;
            list << Device{node, medium};
        }
        return list;
    }
    NodeCore* partitionNode(NodeCore* device, qint64 firstSector) override { return nullptr; }
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, int templateId,
                         qulonglong templateOffset) override
    {
        // The commander's signal leaves the opening to whatever is connected to it. Without a hex
        // editor commander the request is dropped, and the caller is not told.
        if (HexEditor::Commander* editor = Solution::Commander::hexEditorCommander())
            emit editor->openInHexEditor(node, offset, readOnly, HexEditor::Templates::Type(templateId), templateOffset);
    }
    bool saveHardwareInfo(const QString& fileName) override { return Solution::Commander::saveHardwareInfo(1, fileName); }
    void quitApplication() override { QCoreApplication::quit(); }
};

}

Framework::CLI::ActionContext& programActionContext()
{
    // Constructed on the first call; later calls return the same object.
    static ProgramActionContext context;
    return context;
}
