/*
 * Presents the local machine as a tree node whose children are its storage devices. Texts and the
 * property tree are gathered on demand from Qt, the application's system information and the
 * platform summary, each with a fallback or a gap where a source is absent. The modified state is
 * not stored here but worked out from the devices at each request. Adding and removing devices
 * changes the child list under the node's mutex and announces the change after releasing it, while
 * refreshing either updates the listed devices or restarts the storage kernel's enumeration.
 */
#include "NodeComputer.h"

#include "NodeMenus.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "FileIcon.h"
#include "GenericError.h"
#include "ISystemInfo.h"
#include "Kernel/cRoot.h"
#include "NodeDevice.h"
#include "SettingsXml.h"
#include "platform/PowerControl.h"
#include "platform/SystemSummary.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>
#include <QThread>

namespace {
// Null while no application object exists, so callers need a fallback.
const Framework::ISystemInfo* systemInfo()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->systemInfo() : nullptr;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

// The flags of the storage kinds the enumeration lists.
constexpr quint32 kFloppy = 0x1, kOptical = 0x2, kVolumeDevices = 0x8, kRemovable = 0x10, kFixed = 0x20,
                  kVirtual = 0x1000, kOther = 0x80000000;
}

NodeComputer::NodeComputer(cRoot* kernelRoot, NodeCore* parent)
    : NodeStatic(+NodeAttr::Computer, parent), m_kernelRoot(kernelRoot)
{
}

QString NodeComputer::text(int id) const
{
    // A cached text wins over the values computed below.
    if (hasCachedText(id))
        return m_texts.value(id);
    const Framework::ISystemInfo* info = systemInfo();
    switch (id) {
    case NodePropertyId::Title: return tr("My Computer");
    // Both parts go through text() again, so cached values count here too. The two-argument arg()
    // fills both places in one pass, so a percent sign in the first part is not taken for a place
    // marker.
    case NodePropertyId::Info: return QStringLiteral("%1 %2").arg(text(10), text(12));
    case NodePropertyId::Name: return QStringLiteral("computer");
    case NodePropertyId::Key: return QStringLiteral("LocalWorkstation");
    case NodePropertyId::ComputerName: return QSysInfo::machineHostName();
    case NodePropertyId::OperatingSystem: return info ? info->osProductName() : QSysInfo::prettyProductName();
    case NodePropertyId::Build:
        return QStringLiteral("%1 (%2)").arg(QSysInfo::kernelVersion(), QSysInfo::kernelType());
    case NodePropertyId::Platform:
        // Tells the width of the program's build, not of the machine: "x86_64" gives 64-bit and
        // "i386" gives 32-bit, even on a 64-bit processor.
        return QSysInfo::buildCpuArchitecture().contains(QLatin1String("64")) ? tr("64-bit") : tr("32-bit");
    case NodePropertyId::Processors: return QString::number(QThread::idealThreadCount());
    case NodePropertyId::ProcessorType: return QSysInfo::currentCpuArchitecture();
    case NodePropertyId::UserName: return qEnvironmentVariable("USER");
    case NodePropertyId::KernelVersion: return GetKernelVersion();
    default: return NodeStatic::text(id);
    }
}

QIcon NodeComputer::icon() const
{
    return fileIcon(QStringLiteral(":/explorer/local"));
}

const NodeColumnSet& NodeComputer::columns() const
{
    static const NodeColumnSet set = makeColumnSet(
        {{2, 180, AlignLeft, true}, {60, 80, AlignLeft, true}, {41, 120, AlignLeft, true}, {32, 70, AlignLeft, true},
         {28, 70, AlignLeft, false}, {58, 100, AlignLeft, true}, {17, 70, AlignRight, true},
         {54, 70, AlignRight, false}, {68, 85, AlignRight, true}, {49, 80, AlignRight, true, "Bytes/Sector"},
         {4, 0, AlignLeft, true}},
        NodePropertyId::BiosName);
    return set;
}

// Pointers obtained from devices() are invalid after this call.
void NodeComputer::reset(bool deep)
{
    // The devices belong here whatever the depth: the root made them for this node.
    qDeleteAll(takeChildren());
    NodeStatic::reset(deep);
}

quint32 NodeComputer::attributes() const
{
    // The bit is added to the returned value alone: 0x2 with a modified device gives 0x10000002,
    // and m_attributes stays 0x2.
    return modifiedState() ? (m_attributes | NodeAttr::Modified) : m_attributes;
}

PropertyItem* NodeComputer::properties()
{
    PropertyItem* root = NodeStatic::properties();
    // May be null; the tree then has neither the system nor the hardware part, but still the
    // versions.
    const NodesPlatform::ISystemSummary* system = NodesPlatform::systemSummary();
    if (system)
        root->appendChild(system->systemProperties());
    PropertyItem* versions = root->addGroup(tr("Version Information"));
    versions->addItem(propertyTitle(NodePropertyId::KernelVersion), text(NodePropertyId::KernelVersion));
    versions->addItem(tr("Product Version"), ApplicationIdentity::version);
    versions->addItem(tr("File Version"), ApplicationIdentity::fullVersion);
    if (system)
        root->appendChild(system->hardwareProperties());
    return root;
}

QList<NodeDevice*> NodeComputer::devices() const
{
    QList<NodeDevice*> list;
    for (NodeCore* child : children()) {
        if (auto* device = dynamic_cast<NodeDevice*>(child))
            list << device;
    }
    return list;
}

bool NodeComputer::addDevice(NodeDevice* device)
{
    if (!device)
        return false;
    // Only tried: a busy list means the node was not added, and saying so
    // keeps the caller from announcing a device that is not listed.
    if (!mutex().tryLock())
        return false;
    appendChild(device);
    // Released before changed(), so that whatever reacts to the change can take the mutex itself.
    mutex().unlock();
    changed(false);
    return true;
}

// Unlike addDevice, this waits for a busy list instead of giving up.
bool NodeComputer::removeDevice(NodeDevice* device)
{
    if (!device)
        return false;
    {
        QMutexLocker lock(&mutex());
        removeChild(device);
    }
    changed(false);
    return true;
}

// Collects one bit for each kind of modified device, or 0 when none is modified. A modified disk
// image and a modified plain disk give 0x4 | 0x10 = 0x14. RAID is tested first, so a device with
// both flags counts as RAID.
quint32 NodeComputer::modifiedState() const
{
    quint32 state = 0;
    for (NodeDevice* device : devices()) {
        // Either source is enough: the state as the base class reports it, or the one from the
        // device's own override.
        if (!(device->NodeStatic::attributes() & +NodeAttr::Modified) &&
            !(device->attributes() & +NodeAttr::Modified))
            continue;
        const quint32 flags = device->flags();
        state |= (flags & DeviceFlags::Raid) ? 0x8 : (flags & DeviceFlags::DiskImage) ? 0x4 : 0x10;
    }
    return state;
}

QString NodeComputer::computerId(quint16 source) const
{
    const NodesPlatform::ISystemSummary* system = NodesPlatform::systemSummary();
    if (!system)
        return QString();
    if (source == 1)
        return system->biosSerialNumber();
    if (source == 2)
        return system->boardSerialNumber();
    return QString();
}

// Each known action is logged before the request, since the machine may go down before the call
// returns. An unknown action logs nothing and gives false.
bool NodeComputer::executePowerAction(int action)
{
    NodesPlatform::IPowerControl& power = NodesPlatform::powerControl();
    switch (action) {
    case 1:
        ApplicationLog::log(tr("System restart request"), 2, 0x240);
        return power.restart();
    case 2:
        ApplicationLog::log(tr("System hibernation request"), 2, 0x240);
        return power.suspend();
    case 3:
        ApplicationLog::log(tr("System shutdown request"), 2, 0x240);
        return power.shutdown();
    default:
        return false;
    }
}

// Mode 1 updates the devices already listed; any other mode starts a new enumeration, with mode 2
// setting the kernel call's first argument. Without a kernel root every mode gives false.
bool NodeComputer::refreshStorages(int mode)
{
    if (!m_kernelRoot)
        return false;
    if (mode == 1) {
        for (NodeDevice* device : devices()) {
            // Override cursors exist only in a GUI application and form a stack, so each one set
            // here needs its restore below.
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                device->update();
            } catch (const GenericError& error) {
                // Caught inside the loop, so one failing device is reported and the rest are still
                // updated; the result stays true.
                error.report();
            }
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                QGuiApplication::restoreOverrideCursor();
        }
        return true;
    }
    // The key's default holds unless a settings document is there to be read.
    quint32 init = StorageInitKey().defaultValue;
    if (SettingsXml* settings = SettingsXml::instance())
        init = settings->rootChild(QStringLiteral("storages")).readUInt(StorageInitKey());
    m_kernelRoot->SetVirtualDevicesEnabled(init & kVirtual);
    // The arguments do not follow the order of the bits: fixed and removable come before optical.
    // A value of 0x30 turns on just those two, and virtual devices are switched by the separate
    // call above.
    return m_kernelRoot->StartInit(mode == 2, init & kFloppy, init & kFixed, init & kRemovable, init & kOptical,
                            init & kVolumeDevices, init & kOther, false);
}

QMenu* NodeComputer::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}
