/*
 * Takes an inventory of the computer and serves it as log rows, property trees and XML. Hardware
 * records come from m_service, facts such as user, host and kernel from m_system, and screens from
 * Qt. forThisMachine takes the inventory at once; startForThisMachine does so on a worker, and
 * takeForThisMachine then collects it, fills in the domain and publishes the log held back until
 * then. A started inventory that is not wanted is ended by dropStartedInventory. The whole file
 * and the publishXml fragment share publishSections, where the writer's render bits choose the
 * sections.
 */
#include "SystemInfo.h"

#include "InventorySource.h"
#include "RecordFields.h"
#include "platform/InventorySystem.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "XmlWriter.h"
#include "platform/ProcessInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QTouchDevice>

#include <future>

namespace Hardware {

namespace {

// The bits publishSections tests on its writer. kHardwareFileRender contains both, 0x4000 + 0x8000
// = 0xC000, so a saved file gets both sections.
constexpr quint16 kRenderSystem = 0x4000;
constexpr quint16 kRenderHardware = 0x8000;
// What the hardware-information file asks of its publishers.
constexpr quint16 kHardwareFileRender = 0xC077;

// Serves the free helpers and the class alike. The context has to match the one in the translation
// files, or the source text is shown untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("SystemInfo", text);
}

// "Label......value": the label filled to 40 with dots, a longer one whole.
QString leader(const QString& label, const QString& value)
{
    return label.leftJustified(40, QLatin1Char('.')) + value;
}

// The space stays even when both halves are empty, so the result is never an empty text.
QString pair(const QString& first, const QString& second)
{
    return QStringLiteral("%1 %2").arg(first, second);
}

QString dotsPerInch(qreal x, qreal y, qreal overall)
{
    return QStringLiteral("%1 x %2 (%3)").arg(x, 0, 'g', -1).arg(y, 0, 'g', -1).arg(overall, 0, 'g', -1);
}

}

// Keeps using system after construction, so it must live as long as this object; takeInventory
// ensures that through m_ownedSystem.
SystemInfo::SystemInfo(const IInventorySystem& system, IInventorySource& source, bool holdLog)
    : m_system(system), m_service(source, holdLog)
{
}

// Withdraws the registration only if it points here, so destroying one inventory leaves another's
// registration in place.
SystemInfo::~SystemInfo()
{
    // The node tree may outlive the program's summary by a moment.
    if (NodesPlatform::systemSummary() == this)
        NodesPlatform::setSystemSummary(nullptr);
}

// With holdLog true the domain and the log are left for takeForThisMachine to complete; with false
// the result is finished on return. The domain choice is made before the source is built on the
// system.
std::unique_ptr<SystemInfo> SystemInfo::takeInventory(bool holdLog)
{
    auto system = std::make_unique<InventorySystemLinux>();
    // Taken on a worker, perhaps before the application exists.
    system->setDomainLater(holdLog);
    // Without an enumerator the fake one stands in, so the source always has an object to refer
    // to.
    Platform::IStorageEnumerator* disks = Platform::GetStorageEnumerator();
    Platform::FakeStorageEnumerator none;
    // The source and the fake enumerator are locals that end with this call, so the service may
    // use them only while it is being constructed.
    LinuxInventorySource source(*system, disks ? *disks : none);
    // Moving the system afterwards hands over the pointer and leaves the object where it is, so
    // the reference given to the constructor stays good.
    std::unique_ptr<SystemInfo> info(new SystemInfo(*system, source, holdLog));
    info->m_ownedSystem = std::move(system);
    return info;
}

namespace {

// The one slot shared by start, take and drop. A valid future means an inventory is running or
// waiting to be collected. No lock guards the slot, so those three calls must not overlap.
std::future<std::unique_ptr<SystemInfo>>& startedInventory()
{
    static std::future<std::unique_ptr<SystemInfo>> started;
    return started;
}

}

std::unique_ptr<SystemInfo> SystemInfo::forThisMachine()
{
    return takeInventory(false);
}

// Repeated calls do nothing until the result is collected or dropped. The async policy forces a
// separate thread; a deferred one would run only inside get().
void SystemInfo::startForThisMachine()
{
    std::future<std::unique_ptr<SystemInfo>>& started = startedInventory();
    if (!started.valid())
        started = std::async(std::launch::async, &SystemInfo::takeInventory, true);
}

// Falls back to a fresh inventory on the calling thread when none was started, or when the started
// one has already been taken.
std::unique_ptr<SystemInfo> SystemInfo::takeForThisMachine()
{
    std::future<std::unique_ptr<SystemInfo>>& started = startedInventory();
    if (!started.valid())
        return forThisMachine();
    // Blocks until the worker ends and passes on any exception it threw. It also leaves the future
    // invalid, which is what frees the slot for another start.
    std::unique_ptr<SystemInfo> info = started.get();
    // The one field the worker left: what the computer's record would have read.
    auto* system = static_cast<InventorySystemLinux*>(info->m_ownedSystem.get());
    // The cast above holds because takeInventory always stores an InventorySystemLinux. The flag
    // is cleared before the name is asked for, and an empty name leaves the record's domain as it
    // was.
    system->setDomainLater(false);
    const QString domain = system->domainName();
    if (!domain.isEmpty())
        info->m_service.computerSystem.domain = domain;
    // Comes last, so the held log goes out after the domain has been filled in.
    info->m_service.publishLog();
    return info;
}

// Waits for the worker, then destroys the returned inventory at once; its held log is not
// published here.
void SystemInfo::dropStartedInventory()
{
    std::future<std::unique_ptr<SystemInfo>>& started = startedInventory();
    if (started.valid())
        started.get();
}

// Tells the architecture of the build, not of the machine: "x86_64" and "arm64" contain "64",
// "i386" does not. A 32-bit build on a 64-bit processor therefore answers false.
bool SystemInfo::is64BitBuild()
{
    return QSysInfo::buildCpuArchitecture().contains(QLatin1String("64"));
}

QString SystemInfo::platformText()
{
    return is64BitBuild() ? tr("64-bit") : tr("32-bit");
}

// A connected kernel root has the first say, then the inventory's product name, and Qt's own name
// only when that is empty. A null root is allowed.
QString SystemInfo::osProductName(const NodeRoot* root) const
{
    if (root && root->hasKernelRoot())
        return root->kernelRoot()->GetPlatformName();
    const QString name = m_system.productName();
    return name.isEmpty() ? QSysInfo::prettyProductName() : name;
}

QString SystemInfo::osProductName() const
{
    return osProductName(NodeRoot::existingInstance());
}

bool SystemInfo::isAdministrator() const
{
    return Platform::processInfo().isAdministrator();
}

// Never empty, so the username element is always written, while an empty host name drops its
// element.
QString SystemInfo::userName() const
{
    const QString name = m_system.userName();
    return name.isEmpty() ? QStringLiteral("USER") : name;
}

QString SystemInfo::hostName() const
{
    return m_system.hostName();
}

QString SystemInfo::kernelText() const
{
    return QStringLiteral("%1 (%2)").arg(m_system.kernelVersion(), m_system.kernelType());
}

int SystemInfo::logicalProcessors() const
{
    return m_system.hardwareThreads();
}

QString SystemInfo::biosSerialNumber() const
{
    return m_service.bios.serialNumber;
}

QString SystemInfo::boardSerialNumber() const
{
    return m_service.baseBoard.serialNumber;
}

// An id that is not in the table gives an empty text.
QString SystemInfo::diskPortLocation(const QString& deviceId) const
{
    return m_service.portLocations.value(deviceId);
}

// A default QSize gives "-1 x -1", so callers handle a missing screen themselves.
QString SystemInfo::sizeText(const QSize& size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// The default also takes any value not listed, not just the inverted portrait.
QString SystemInfo::orientationText(Qt::ScreenOrientation orientation)
{
    switch (orientation) {
    case Qt::PrimaryOrientation: return tr("Primary");
    case Qt::LandscapeOrientation: return tr("Landscape");
    case Qt::PortraitOrientation: return tr("Portrait");
    case Qt::InvertedLandscapeOrientation: return tr("Inverted landscape");
    default: return tr("Inverted portrait");
    }
}

// The top entry is made first because the rows hang under it; without a log or that entry there is
// nothing to attach them to.
void SystemInfo::logSystemInfo() const
{
    ApplicationLog* log = ApplicationLog::instance();
    LogEntry* top = ApplicationLog::log(tr("Operating System: %1").arg(osProductName()), 1, 0x210);
    if (!log || !top)
        return;
    const auto row = [&](const QString& text) { log->addChild(top, text, 0, 0); };
    row(leader(tr("Platform"), platformText()));
    row(leader(tr("Kernel Version"), QStringLiteral("%1 (%2)").arg(m_system.kernelVersion(), m_system.kernelType())));
    row(leader(tr("Processors"), QString::number(logicalProcessors())));
    row(leader(tr("Processor Type"), m_system.machine()));
    // Touch pads are listed by Qt as well and are passed over.
    for (const QTouchDevice* device : QTouchDevice::devices()) {
        if (!device || device->type() != QTouchDevice::TouchScreen)
            continue;
        row(leader(tr("Touchscreen"), tr("%1 (0x%2, %3 touch points)")
                                          .arg(device->name())
                                          .arg(int(device->capabilities()), 2, 16, QLatin1Char(' '))
                                          .arg(device->maximumTouchPoints())));
    }
}

// The root has no parent, so the caller takes over the tree.
PropertyItem* SystemInfo::systemProperties() const
{
    auto* root = new PropertyItem(tr("System Information"));
    root->addItem(tr("Operating System"), osProductName());
    root->addItem(tr("Platform"), platformText());
    // The 1 is the expected answer, yes, as addRows passes it for YesExpected.
    root->addYesNo(tr("Administrator Rights"), isAdministrator(), 1);
    root->addItem(tr("User Name"), userName());
    root->addItem(tr("Host Name"), hostName());
    root->addItem(tr("Kernel Version"), kernelText());
    return root;
}

PropertyItem* SystemInfo::hardwareProperties() const
{
    auto* root = new PropertyItem(tr("Hardware Information"));
    root->addItem(tr("Processor"), m_service.processor.name);
    root->addItem(tr("Processor Architecture"), m_system.machine());
    root->addItem(tr("Logical Processors"), QString::number(logicalProcessors()));
    root->addItem(tr("Memory"), Fields::formatByteSizeText(m_service.computerSystem.totalPhysicalMemory));
    root->addItem(tr("Motherboard"), pair(m_service.baseBoard.manufacturer, m_service.baseBoard.product));
    root->addItem(tr("Motherboard Serial"), m_service.baseBoard.serialNumber);
    root->addItem(tr("BIOS Name"), pair(m_service.bios.manufacturer, m_service.bios.name));
    root->addItem(tr("BIOS Serial"), m_service.bios.serialNumber);
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The available area leaves out panels and docks. Without a primary screen the row stays, with
    // an empty value, as parent for the screens.
    PropertyItem* desktop = root->addItem(tr("Desktop"), primary ? sizeText(primary->availableGeometry().size()) : QString());
    int number = 0;
    // Numbers run from 1 in Qt's order; the primary screen is found by pointer.
    for (const QScreen* screen : QGuiApplication::screens())
        screenProperties(desktop, screen, ++number, screen == primary);
    // The service's own tree goes in whole as the last branch.
    root->appendChild(m_service.properties());
    return root;
}

void SystemInfo::screenProperties(PropertyItem* parent, const QScreen* screen, int number, bool primary)
{
    if (!parent || !screen)
        return;
    // Qt gives sizes in device-independent pixels: a 3840 x 2160 panel at a ratio of 2 shows as
    // 1920 x 1080.
    PropertyItem* item = parent->addItem(tr("Screen %1").arg(number), sizeText(screen->geometry().size()));
    if (primary)
        item->addItem(tr("Primary screen"), tr("Yes"), PropertyItem::Success);
    else
        item->addItem(tr("Primary screen"), tr("No"), PropertyItem::Warning);
    item->addItem(tr("Available size, pixels"), sizeText(screen->availableSize()));
    item->addItem(tr("Color depth"), QString::number(screen->depth()));
    item->addItem(tr("Device pixel ratio"), QString::number(screen->devicePixelRatio(), 'g', 6));
    item->addItem(tr("Logical dots per inch"),
                  dotsPerInch(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY(), screen->logicalDotsPerInch()));
    item->addItem(tr("Manufacturer"), screen->manufacturer());
    item->addItem(tr("Model"), screen->model());
    item->addItem(tr("Orientation"), orientationText(screen->orientation()));
    item->addItem(tr("Physical dots per inch"),
                  dotsPerInch(screen->physicalDotsPerInchX(), screen->physicalDotsPerInchY(),
                              screen->physicalDotsPerInch()));
    // Rounds to whole millimetres: 344.6 by 193.2 becomes "345 x 193".
    item->addItem(tr("Physical Size, mm"), sizeText(screen->physicalSize().toSize()));
    item->addItem(tr("Primary orientation"), orientationText(screen->primaryOrientation()));
    // Six significant digits, so 59.95082 shows as "59.9508".
    item->addItem(tr("Refresh rate, Hz"), QString::number(screen->refreshRate(), 'g', 6));
    item->addItem(tr("Serial number"), screen->serialNumber());
    item->addItem(tr("Size, pixels"), sizeText(screen->size()));
}

void SystemInfo::saveHardwareInfo(QIODevice* device, const NodeRoot* root) const
{
    if (!device)
        return;
    XmlWriter writer(device, kHardwareFileRender);
    writeHardwareInfo(writer, root);
}

// Works without a root too: the kernel version then reads as undefined and the devices element is
// written empty.
void SystemInfo::writeHardwareInfo(XmlWriter& writer, const NodeRoot* root) const
{
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("hardware-info"));
    // With no AM/PM mark in the format, hh counts 24 hours.
    writer.writeAttribute(QStringLiteral("created"),
                          m_system.localTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    writer.writeAttribute(QStringLiteral("application"), ApplicationIdentity::productName);
    writer.writeAttribute(QStringLiteral("version"), ApplicationIdentity::version);
    const QString kernel = root ? root->kernelVersion() : QString();
    writer.writeAttribute(QStringLiteral("kernel-version"),
                          kernel.isEmpty() ? QCoreApplication::translate("NodeRoot", "Undefined") : kernel);
    // The os text of the root written here, whichever root the program has.
    publishSections(writer, osProductName(root));
    writer.writeStartElement(QStringLiteral("devices"));
    if (root) {
        for (NodeDevice* device : root->allDevices()) {
            if (device)
                device->publishXml(writer);
        }
    }
    writer.writeEndElement();
    // No end of document: the file ends with the root's closing tag.
    writer.writeEndElement();
}

// Writes only the sections, with no document start or root element, so it fits into a document the
// caller has open.
void SystemInfo::publishXml(XmlWriter& writer) const
{
    publishSections(writer, osProductName());
}

// Each section depends on its own bit. Attributes go before child elements, since the first child
// closes the start tag.
void SystemInfo::publishSections(XmlWriter& writer, const QString& os) const
{
    if (writer.testAny(kRenderSystem)) {
        writer.writeComment(QStringLiteral("System (OS) Information"));
        writer.writeStartElement(QStringLiteral("sysinfo"));
        writer.writeAttribute(QStringLiteral("os"), os);
        writer.writeAttribute(QStringLiteral("platform"), platformText());
        writer.writeAttribute(QStringLiteral("kernel"), kernelText());
        Fields::writeTextElement(writer, QStringLiteral("admin-rights"), isAdministrator() ? tr("true") : tr("false"));
        Fields::writeTextElement(writer, QStringLiteral("username"), userName());
        Fields::writeTextElement(writer, QStringLiteral("hostname"), hostName());
        writer.writeEndElement();
    }
    if (!writer.testAny(kRenderHardware))
        return;
    writer.writeComment(QStringLiteral("Hardware Information"));
    writer.writeStartElement(QStringLiteral("hardware"));
    writer.writeStartElement(QStringLiteral("processor"));
    writer.writeAttribute(QStringLiteral("arch"), m_system.machine());
    writer.writeAttribute(QStringLiteral("logical-processors"), QString::number(logicalProcessors()));
    Fields::writeTextElement(writer, QStringLiteral("name"), m_service.processor.name);
    writer.writeEndElement();
    // pair always holds a space, so this element is written even for two empty names: " " passes
    // the test and is trimmed to nothing. The serial below is left out when empty.
    Fields::writeTextElement(writer, QStringLiteral("motherboard"),
                             pair(m_service.baseBoard.manufacturer, m_service.baseBoard.product));
    Fields::writeTextElement(writer, QStringLiteral("motherboard-serial"), m_service.baseBoard.serialNumber);
    Fields::writeTextElement(writer, QStringLiteral("bios"), pair(m_service.bios.manufacturer, m_service.bios.name));
    Fields::writeTextElement(writer, QStringLiteral("bios-serial"), m_service.bios.serialNumber);
    Fields::writeTextElement(writer, QStringLiteral("memory"),
                             Fields::formatByteSizeText(m_service.computerSystem.totalPhysicalMemory));
    // Has to come before the closing tag, so the service's records land inside the hardware
    // element.
    m_service.publishXml(writer);
    writer.writeEndElement();
}

}
