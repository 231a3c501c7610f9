#pragma once

// The program's one summary of the computer it runs on: operating system,
// build platform, kernel, administrator rights, user and host names,
// processor, memory, board, firmware, screens, and the inventory of
// controllers and disks taken once at start. The frame reads it as its
// ISystemInfo, the node tree as its ISystemSummary; the program builds one
// and registers it with both. Inventory facts are fixed at construction;
// everything else is asked of the system when a tree, the log block or the
// file is made.

#include "WMIService.h"

#include "IPublisher.h"
#include "ISystemInfo.h"
#include "Property.h"
#include "nodes/platform/SystemSummary.h"

#include <QSize>
#include <Qt>

#include <memory>

class QScreen;
class XmlWriter;

namespace Hardware {

class IInventorySource;
class IInventorySystem;

class SystemInfo : public IPublisher,
                   public IProperty,
                   public Framework::ISystemInfo,
                   public NodesPlatform::ISystemSummary {
public:
    // Takes the inventory from the source now. The system (borrowed) answers
    // the facts read later: names, kernel, time.
    SystemInfo(const IInventorySystem& system, IInventorySource& source, bool holdLog = false);
    ~SystemInfo() override;
    SystemInfo(const SystemInfo&) = delete;
    SystemInfo& operator=(const SystemInfo&) = delete;

    // Over this machine's own files and the storage kernel's disk list.
    static std::unique_ptr<SystemInfo> forThisMachine();
    // forThisMachine on a worker thread, so that the inventory runs beside the
    // program's start; the storage enumerator must be chosen before.
    static void startForThisMachine();
    // What startForThisMachine took, once it is done, with its log steps
    // written now; forThisMachine when none was started.
    static std::unique_ptr<SystemInfo> takeForThisMachine();
    // Waits for an inventory started and never taken and drops it: a program
    // that ends early must not leave the worker reading what exit tears down.
    static void dropStartedInventory();

    // The frame's reads.
    QString osProductName() const override;
    bool isAdministrator() const override;
    // "Operating System: ..." with the platform, kernel, processors and touch screens.
    void logSystemInfo() const override;

    // The node tree's reads.
    PropertyItem* systemProperties() const override;
    PropertyItem* hardwareProperties() const override;
    QString biosSerialNumber() const override;
    QString boardSerialNumber() const override;
    QString diskPortLocation(const QString& deviceId) const override;
    // The hardware-information document; nothing for a null device.
    void saveHardwareInfo(QIODevice* device, const NodeRoot* root) const override;

    // Declaration, root element, the sections and the root's devices.
    void writeHardwareInfo(XmlWriter& writer, const NodeRoot* root) const;
    // The system section (render bit 0x4000) and the hardware section (0x8000).
    void publishXml(XmlWriter& writer) const override;

    // "USER" when the system does not tell.
    QString userName() const;
    QString hostName() const;
    // "%1 (%2)": kernel release, then kind.
    QString kernelText() const;
    int logicalProcessors() const;

    const WMIService& service() const { return m_service; }

    static bool is64BitBuild();
    static QString platformText();
    static QString sizeText(const QSize& size);
    static QString orientationText(Qt::ScreenOrientation orientation);
    // A "Screen N" row under the parent with the screen's facts below it.
    static void screenProperties(PropertyItem* parent, const QScreen* screen, int number, bool primary);

private:
    static std::unique_ptr<SystemInfo> takeInventory(bool holdLog);
    QString osProductName(const NodeRoot* root) const;
    void publishSections(XmlWriter& writer, const QString& os) const;

    std::unique_ptr<IInventorySystem> m_ownedSystem;
    const IInventorySystem& m_system;
    // Its trees are built by non-const record operations that change nothing.
    mutable WMIService m_service;
};

}
