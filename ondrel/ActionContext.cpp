/*
 * Answers the command-line action's lookups and requests by passing them to the node root and to
 * the registered commanders. Paths, device texts and sector numbers go in and nodes come out;
 * those nodes come back to be populated or opened in the hex editor. A commander that is not
 * registered ends a request quietly, so the caller has to test for null.
 */
#include "ActionContext.h"

#include "EditorCommands.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeRoot.h"
#include "hexeditor/window/Commander.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace {

class ProgramActionContext : public Framework::CLI::ActionContext {
public:
    NodeCore* findDriveByPath(const QString& path) override { return NodeRoot::instance()->findDriveByPath(path); }
    // A null drive counts as not populated.
    bool isPopulated(NodeCore* drive) override { return drive && (drive->attributes() & NodeAttrPopulated); }
    QObject* triggerPopulate(NodeCore* drive) override
    {
        Core::Commander* commander = Solution::Commander::coreCommander();
        // Null tells the caller that no general commander is registered and nothing was started.
        return commander ? commander->triggerPopulate(drive, false, true) : nullptr;
    }
    NodeCore* findEntryNode(const QString& path) override { return NodeRoot::instance()->findEntryNode(path); }
    NodeCore* openPlainFile(const QString& path) override
    {
        return NodeRoot::instance()->openPlainFile(QFileInfo(path).absoluteFilePath());
    }
    // A relative path is the one mounted from the current folder at start.
    NodeCore* findImage(const QString& path) override
    {
        // An empty path is handed on as it is; only a given one is made absolute.
        return NodeRoot::instance()->findImage(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    }
    NodeCore* findDevice(const QString& text) override { return NodeRoot::instance()->findDevice(text); }
    QList<Device> devices() override
    {
        QList<Device> list;
        for (NodeDevice* node : NodeRoot::instance()->allDevices()) {
            const quint32 flags = node->flags();
            // The first matching flag decides, so the order counts: a device flagged both Optical
            // and Removable gives 2, not 1. One with none of the four flags gives 255.
            const int medium = (flags & DeviceFlags::Floppy)                               ? 0
                               : (flags & DeviceFlags::Optical)                            ? 2
                               : (flags & (DeviceFlags::Fixed | DeviceFlags::Removable)) ? 1
                                                                                           : 255;
            list << Device{node, medium};
        }
        return list;
    }
    // The volume offset names the volume that starts there.
    NodeCore* partitionNode(NodeCore* device, qint64 firstSector) override
    {
        auto* disk = dynamic_cast<NodeDevice*>(device);
        // The sign is tested before the cast, which would turn -1 into the largest 64-bit sector
        // number. A node that is no disk gives null too.
        return disk && firstSector >= 0 ? disk->driveAt(quint64(firstSector)) : nullptr;
    }
    void openInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, int templateId,
                         qulonglong templateOffset) override
    {
        // Without a hex editor commander the request is dropped without a message.
        if (HexEditor::Commander* editor = Solution::Commander::hexEditorCommander())
            emit editor->openInHexEditor(node, offset, readOnly, HexEditor::Templates::Type(templateId), templateOffset);
    }
    bool saveHardwareInfo(const QString& fileName, QString* failure) override
    {
        return Core::Commander::saveHardwareInfo(true, fileName, failure);
    }
    void quitApplication() override { QCoreApplication::quit(); }
};

}

Framework::CLI::ActionContext& programActionContext()
{
    // Built on the first call and shared by all later ones.
    static ProgramActionContext context;
    return context;
}
