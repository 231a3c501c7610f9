#include "NodeRoot.h"

#include "ApplicationLog.h"
#include "DiskImageDescriptor.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CPartition.h"
#include "Kernel/CProcess.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelTexts.h"
#include "Kernel/cRoot.h"
#include "NodeComputer.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFile.h"
#include "NodeFolder.h"
#include "NodeNetwork.h"
#include "NodePartition.h"
#include "Population.h"
#include "SettingsXml.h"
#include "platform/DiskLocation.h"
#include "platform/PowerControl.h"
#include "platform/SystemSummary.h"

#include "NodeHostFile.h"
#include "Kernel/CHostFile.h"
#include "Kernel/KernelErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <functional>

namespace {
NodeRoot* g_instance = nullptr;

constexpr int kHangMs = 30000;
constexpr int kEndWaitMs = 60000;
constexpr int kRefreshRetryMs = 50;

LogEntry* appLog(const QString& text, quint32 type, quint32 flags, LogEntry* parent = nullptr)
{
    return ApplicationLog::log(text, type, flags, parent);
}

QString nameOf(cStorage* object)
{
    return object ? object->GetDisplayName() : QStringLiteral("NULL");
}

SettingsXmlElement mountedImages()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->rootChild(QStringLiteral("storages")).child(QStringLiteral("mounted-images"))
                    : SettingsXmlElement();
}
}

NodeRoot::NodeRoot(cRoot* kernelRoot)
    : NodeStatic(NodeAttr::Root | NodeAttr::Invalidated, nullptr), m_kernelRoot(kernelRoot)
{
    if (m_kernelRoot) {
        m_kernelRoot->SetEventMaskBit(true, StorageLevelPartition);
        // A volume the kernel replaces (a format, a partition read again)
        // is announced before it goes: no node may read it afterwards.
        m_kernelRoot->SetEventMaskBit(true, StorageLevelVolume);
        m_kernelRoot->SetMinGapSectors(1);
    }
    m_computer = new NodeComputer(m_kernelRoot, this);
    m_hangTimer.setParent(this);
    connect(&m_hangTimer, &QTimer::timeout, this, &NodeRoot::onHangTimer);
    m_refreshRetry.setParent(this);
    m_refreshRetry.setSingleShot(true);
    m_refreshRetry.setInterval(kRefreshRetryMs);
    connect(&m_refreshRetry, &QTimer::timeout, this, &NodeRoot::retryRefresh);
    m_network = new NodeNetwork(this);
    if (m_kernelRoot) {
        connect(m_kernelRoot, &cRoot::kernelStorage, this, &NodeRoot::onKernelStorage);
        connect(m_kernelRoot, &cRoot::kernelPlatform, this, &NodeRoot::onKernelPlatform);
        connect(m_kernelRoot, &cRoot::kernelDebug, this, &NodeRoot::onKernelDebug);
    }
}

NodeRoot::~NodeRoot()
{
    reset(false);
    // Their files report to the kernel root.
    qDeleteAll(m_hostFiles);
    m_hostFiles.clear();
    delete m_network;
    m_network = nullptr;
    delete m_computer;
    m_computer = nullptr;
    if (!m_kernelRoot)
        return;
    disconnect(m_kernelRoot, nullptr, this, nullptr);
    const QDeadlineTimer deadline(kEndWaitMs);
    while (!DeleteRootIfIdle(m_kernelRoot)) {
        if (deadline.hasExpired()) {
            appLog(tr("The storage kernel is still busy and is left running"), 2, 0x210);
            break;
        }
        // Its jobs may wait for a queued call to this thread.
        QCoreApplication::sendPostedEvents(m_kernelRoot, QEvent::MetaCall);
        QThread::msleep(10);
    }
    m_kernelRoot = nullptr;
}

NodeRoot* NodeRoot::instance()
{
    if (!g_instance)
        g_instance = new NodeRoot(CreateRoot());
    return g_instance;
}

NodeRoot* NodeRoot::existingInstance()
{
    return g_instance;
}

void NodeRoot::setInstance(NodeRoot* root)
{
    if (root == g_instance)
        return;
    delete g_instance;
    g_instance = root;
}

void NodeRoot::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// ---- Node

QString NodeRoot::text(int id) const
{
    if (hasCachedText(id))
        return m_texts.value(id);
    if (id == NodePropertyId::Title)
        return tr("Local System Root");
    if (id == NodePropertyId::Name || id == NodePropertyId::Key)
        return QStringLiteral("root");
    return NodeStatic::text(id);
}

QIcon NodeRoot::icon() const
{
    return m_computer ? m_computer->icon() : QIcon();
}

NodeCoreList NodeRoot::children() const
{
    NodeCoreList list;
    if (m_computer)
        list << m_computer;
    if (m_network)
        list << m_network;
    for (NodeDevice* device : m_virtualDevices)
        list << device;
    for (NodeDevice* device : m_imageDevices)
        list << device;
    return list;
}

const NodeColumnSet& NodeRoot::columns() const
{
    static const NodeColumnSet set =
        makeColumnSet({{2, 180, AlignLeft, true, "Group"}, {4, 0, AlignLeft, true, "Description"}}, NodePropertyId::Title);
    return set;
}

void NodeRoot::reset(bool deep)
{
    if (m_computer)
        m_computer->reset(deep);
    if (m_network)
        m_network->reset(deep);
    qDeleteAll(m_imageDevices);
    m_imageDevices.clear();
    qDeleteAll(m_virtualDevices);
    m_virtualDevices.clear();
    NodeStatic::reset(deep);
}

void NodeRoot::changed(bool propagate)
{
    if (m_attributes & +NodeAttr::Invalidated)
        return;
    if (m_computer)
        m_computer->changed(false);
    NodeStatic::changed(propagate);
}

quint32 NodeRoot::attributes() const
{
    return modifiedState() ? (m_attributes | NodeAttr::Modified) : m_attributes;
}

quint32 NodeRoot::modifiedState() const
{
    return m_computer ? m_computer->modifiedState() : 0;
}

quint32 NodeRoot::devicesState() const
{
    quint32 state = 0;
    for (NodeDevice* device : allDevices())
        state |= device->flags();
    return state;
}

// ---- Look-ups

QList<NodeDevice*> NodeRoot::allDevices() const
{
    QList<NodeDevice*> list = m_computer ? m_computer->devices() : QList<NodeDevice*>();
    return list + m_imageDevices + m_virtualDevices;
}

NodeDevice* NodeRoot::deviceNode(CDevice* device) const
{
    if (!device)
        return nullptr;
    for (NodeDevice* node : allDevices()) {
        if (node->device() == device)
            return node;
    }
    return nullptr;
}

NodeDevice* NodeRoot::findDevice(const QString& text) const
{
    if (text.isEmpty())
        return nullptr;
    for (NodeDevice* node : allDevices()) {
        if (node->text(NodePropertyId::PlatformName).compare(text, Qt::CaseInsensitive) == 0 ||
            node->title().compare(text, Qt::CaseInsensitive) == 0)
            return node;
    }
    return nullptr;
}

NodeDevice* NodeRoot::findImage(const QString& path) const
{
    for (NodeDevice* node : m_imageDevices) {
        const DiskImages::Descriptor descriptor = node->descriptor();
        const QString imagePath = descriptor.path.isEmpty() && !descriptor.files().isEmpty()
                                      ? descriptor.files().first()
                                      : descriptor.path;
        if (!imagePath.isEmpty() && imagePath.compare(path, Qt::CaseInsensitive) == 0)
            return node;
    }
    return nullptr;
}

NodeRoot* NodeRoot::ownerOf(const NodeCore* node)
{
    while (node && node->parent())
        node = node->parent();
    return node ? dynamic_cast<NodeRoot*>(const_cast<NodeCore*>(node)) : nullptr;
}

void NodeRoot::announceStorageReplaced(NodeCore* node)
{
    emitOnOwnThread(&NodeRoot::storageReplaced, node);
}

void NodeRoot::announceChildrenReplaced(NodeCore* node)
{
    emitOnOwnThread(&NodeRoot::childrenReplaced, node);
}

void NodeRoot::announceChildrenRebuilt(NodeCore* node)
{
    emitOnOwnThread(&NodeRoot::childrenRebuilt, node);
}

void NodeRoot::emitOnOwnThread(void (NodeRoot::*signal)(NodeCore*), NodeCore* node)
{
    if (!node)
        return;
    // While the program quits its threads are joined without an event loop.
    if (QThread::currentThread() == thread() || !QCoreApplication::instance() || QCoreApplication::closingDown()) {
        emit(this->*signal)(node);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, signal, node] { emit(this->*signal)(node); }, Qt::BlockingQueuedConnection);
}

NodeDevice* NodeRoot::findNode(cStorage* storage) const
{
    return storage ? deviceNode(dynamic_cast<CDevice*>(storage->GetDevice())) : nullptr;
}

QList<NodeDrive*> NodeRoot::drives() const
{
    QList<NodeDrive*> list;
    for (NodeDevice* device : allDevices())
        list += device->drives();
    return list;
}

NodeDrive* NodeRoot::findDrive(CVolume* volume) const
{
    if (!volume)
        return nullptr;
    for (NodeDrive* drive : drives()) {
        if (drive->volume() == volume)
            return drive;
    }
    return nullptr;
}

NodeDrive* NodeRoot::findDriveByPath(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    if (m_kernelRoot) {
        if (NodeDrive* drive = findDrive(m_kernelRoot->FindVolumeByPath(path)))
            return drive;
    }
    // A path the kernel does not place: the volume mounted on the same file
    // system (same device number).
    const NodesPlatform::IVolumeLocator& locator = NodesPlatform::volumeLocator();
    const QString fileSystem = locator.fileSystemOf(path);
    if (fileSystem.isEmpty())
        return nullptr;
    for (NodeDrive* drive : drives()) {
        const QString mount = drive->mountPoint();
        if (!mount.isEmpty() && locator.fileSystemOf(mount) == fileSystem)
            return drive;
    }
    return nullptr;
}

NodeCore* NodeRoot::findEntryNode(const QString& path) const
{
    if (path.isEmpty() || !m_kernelRoot)
        return nullptr;
    NodeDrive* drive = findDrive(m_kernelRoot->FindVolumeByPath(path));
    CEntry* entry = drive ? m_kernelRoot->FindEntryByPath(path) : nullptr;
    if (!entry || !drive->rootFolder())
        return nullptr;
    if (entry == drive->rootFolder()->entry())
        return drive->rootFolder();
    // Innermost first, the volume's root last.
    QList<CEntry*> chain;
    for (CEntry* at = entry->GetParentEntry(); at; at = at->GetParentEntry())
        chain << at;
    return drive->rootFolder()->findEntryNode(entry, chain);
}

NodeDevice* NodeRoot::findDeviceByLetter(const QString& mountPoint) const
{
    if (mountPoint.isEmpty())
        return nullptr;
    if (NodeDevice* device = findDevice(NodesPlatform::volumeLocator().diskOfPath(mountPoint)))
        return device;
    if (!m_computer)
        return nullptr;
    for (NodeDevice* device : m_computer->devices()) {
        for (NodeDrive* drive : device->drives()) {
            if (drive->mountPoint() == mountPoint)
                return device;
        }
    }
    return nullptr;
}

// ---- Devices

NodeDevice* NodeRoot::addDevice(CDevice* device)
{
    if (!device)
        return nullptr;
    if (NodeDevice* existing = deviceNode(device))
        return existing;
    if (m_adding.contains(device))
        return nullptr;
    const bool image = device->GetImageFiles() != StorageKindDevice;
    const bool plain = !image && device->GetRaidLayout() == RaidNone && device->GetDeviceType() != DeviceKindVirtual &&
                       device->GetDeviceType() != DeviceKindVirtualManager;
    auto* node = new NodeDevice(device, plain ? static_cast<NodeCore*>(m_computer) : this);
    // The wait delivers queued calls, a removal of this device among them
    // (dropDevice); no lock is held across it.
    m_adding.insert(device, node);
    Threads::NodeTagged::runAndWait(node, false, false);
    if (!m_adding.take(device)) {
        delete node;
        return nullptr;
    }
    QMutexLocker lock(&mutex());
    if (plain) {
        if (!m_computer->addDevice(node)) {
            delete node;
            return nullptr;
        }
    } else {
        (image ? m_imageDevices : m_virtualDevices) << node;
        changed(false);
    }
    emit deviceAdded(node);
    return node;
}

void NodeRoot::dropDevice(CDevice* device)
{
    if (NodeDevice* adding = m_adding.value(device)) {
        // Still being read by addDevice: the kernel deletes the device once
        // this returns, so the reading ends first and the node lets go of the
        // device's objects now; addDevice deletes it.
        Threads::NodeTagged::waitForRunAndWait(adding);
        adding->reset(true);
        m_adding.insert(device, nullptr);
        return;
    }
    NodeDevice* node = deviceNode(device);
    if (!node)
        return;
    if (m_imageDevices.removeOne(node)) {
        const DiskImages::Descriptor descriptor = node->descriptor();
        removeMountedImage(descriptor.path.isEmpty() && !descriptor.files().isEmpty() ? descriptor.files().first()
                                                                                       : descriptor.path);
    }
    m_virtualDevices.removeOne(node);
    if (m_computer)
        m_computer->removeDevice(node);
    changed(true);
    emit deviceRemoved(node);
    delete node;
}

bool NodeRoot::kernelListed(const CDevice* device) const
{
    for (int i = 0, count = m_kernelRoot ? m_kernelRoot->GetDeviceCount() : 0; i < count; ++i) {
        if (m_kernelRoot->GetDevice(i) == device)
            return true;
    }
    return false;
}

void NodeRoot::removeMountedImage(const QString& path)
{
    SettingsXmlElement list = mountedImages();
    if (list.isNull() || path.isEmpty())
        return;
    for (const SettingsXmlElement& child : list.children()) {
        // File names differ by case here.
        if (child.text() == path) {
            list.removeChild(child);
            list.save();
            return;
        }
    }
}

NodeDevice* NodeRoot::mountImage(const DiskImages::Descriptor& descriptor, LogEntry* log)
{
    if (!m_kernelRoot)
        throw GenericError(tr("Unable to get access to kernel root - operation terminated"), 0);
    const QString path = descriptor.path.isEmpty() && !descriptor.files().isEmpty() ? descriptor.files().first()
                                                                                    : descriptor.path;
    const QString name = descriptor.normalizedName();
    for (NodeDevice* node : m_imageDevices) {
        if (node->key() == name)
            throw GenericError(tr("Disk image from file '%1' is already opened").arg(path), 2);
    }
    if (!QFileInfo::exists(path)) {
        removeMountedImage(path);
        appLog(tr("Disk Image file '%1' removed from auto-mount list").arg(path), 2, 0x210, log);
        throw GenericError(tr("Disk Image file '%1' is missing").arg(path), 0);
    }
    const QStringList files = descriptor.files().isEmpty() ? QStringList{path} : descriptor.files();
    CDevice* device = m_kernelRoot->OpenImageFiles(StorageKind(descriptor.imageType), files,
                                                   DeviceKind(descriptor.mediaType), descriptor.bytesPerSector,
                                                   descriptor.sectorsPerTrack, descriptor.tracksPerCylinder);
    if (!device)
        throw GenericError(tr("Unable to identify Disk Image - '%1' image file is invalid").arg(path), 0);
    // The kernel announces the device on this thread; a root whose events
    // arrived queued has not seen it yet. A device removed while its node was
    // read is gone by now.
    NodeDevice* node = deviceNode(device);
    if (!node && kernelListed(device))
        node = addDevice(device);
    if (!node)
        throw GenericError(tr("Unable to identify opened disk image."), 0);
    DiskImages::Descriptor complete = descriptor;
    if (complete.files().isEmpty())
        complete.addFile(path);
    if (complete.path.isEmpty())
        complete.path = path;
    node->setDescriptor(complete);
    appLog(tr("Device '%1' is mounted").arg(node->title()), 0, 0x210, log);
    m_attributes |= +NodeAttr::Invalidated;
    return node;
}

NodeCore* NodeRoot::openPlainFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw GenericError(tr("'%1' is not a file").arg(QDir::toNativeSeparators(path)), 0);
    const QString file = info.absoluteFilePath();
    for (NodeHostFile* open : m_hostFiles) {
        if (open->path() == file)
            return open;
    }
    // An empty file has no byte to show or edit.
    if (info.size() == 0)
        throw GenericError(tr("'%1' is empty: it has no bytes to show").arg(QDir::toNativeSeparators(file)), 0);
    if (!m_kernelRoot)
        throw GenericError(tr("Unable to get access to kernel root - operation terminated"), 0);
    int error = 0;
    CHostFile* opened = CHostFile::Open(m_kernelRoot, file, &error);
    if (!opened)
        throw GenericError(tr("'%1' cannot be opened: %2").arg(QDir::toNativeSeparators(file), GetSystemErrorText(error)),
                           0);
    auto* node = new NodeHostFile(opened);
    m_hostFiles.append(node);
    appLog(tr("File '%1' is opened on its own").arg(QDir::toNativeSeparators(file)), 0, 0x210);
    return node;
}

NodeDevice* NodeRoot::mountImage(IImageMountRequest& request)
{
    NodeDevice* node = mountImage(request.imageDescriptor(), request.mountLog());
    request.mounted(tr("Disk Image has been opened successfully."));
    return node;
}

void NodeRoot::removeDevice(CDevice* device)
{
    if (!device || !m_kernelRoot || !mutex().tryLock())
        return;
    if (deviceNode(device))
        m_kernelRoot->RemoveDevice(device);
    mutex().unlock();
}

bool NodeRoot::removeDeviceNode(NodeCore* device)
{
    auto* disk = dynamic_cast<NodeDevice*>(device);
    if (!disk)
        return false;
    removeDevice(disk->device());
    return true;
}

void NodeRoot::setAttributes(NodeCore* node, quint32 bits, bool on)
{
    if (node)
        node->setAttribute(bits, on);
}

void NodeRoot::resetChildren(NodeCore* node, bool deep)
{
    if (node)
        node->reset(deep);
}

NodeCore* NodeRoot::driveNode(NodeCore* node) const
{
    if (auto* drive = dynamic_cast<NodeDrive*>(node))
        return drive;
    if (auto* partition = dynamic_cast<NodePartition*>(node))
        return partition->driveNode();
    if (auto* folder = dynamic_cast<NodeFolder*>(node))
        return folder->driveNode();
    if (auto* file = dynamic_cast<NodeFile*>(node))
        return file->driveNode();
    return nullptr;
}

QString NodeRoot::mountPoint(NodeCore* drive) const
{
    if (auto* volume = dynamic_cast<NodeDrive*>(drive))
        return volume->mountPoint();
    // A share is asked each time: it may be mounted or let go at any moment.
    if (dynamic_cast<NodeNetSharedFolder*>(drive) || dynamic_cast<NodeNetDrive*>(drive))
        return localPathOfShare(drive->text(NodePropertyId::Path));
    return QString();
}

QString NodeRoot::entryPath(NodeCore* folder) const
{
    auto* node = dynamic_cast<NodeFolder*>(folder);
    CEntry* entry = node ? node->entry() : nullptr;
    CVolume* volume = entry ? entry->GetVolume() : nullptr;
    if (!volume)
        return QString();
    // The kernel's own path carries a drive letter and its separators; the
    // system's file manager wants the names below the mount point.
    QStringList names;
    for (CEntry* at = entry; at && at != volume->GetRootEntry(); at = at->GetParentEntry())
        names.prepend(at->HasName() ? at->GetFileName() : QString());
    return names.join(QLatin1Char('/'));
}

void NodeRoot::populate(NodeCore* node, bool forced)
{
    Threads::NodeTag tag(node, false, forced);
    Threads::NodeTagged::runHere(tag);
    if (tag.failed())
        throw tag.error();
}

bool NodeRoot::rescanDevices()
{
    if (!m_kernelRoot)
        return false;
    QMutexLocker lock(&mutex());
    quint32 init = StorageInitKey().defaultValue;
    if (SettingsXml* settings = SettingsXml::instance())
        init = settings->rootChild(QStringLiteral("storages")).readUInt(StorageInitKey());
    const QStringList paths = m_kernelRoot->GetPhysicalDrivePaths(init & 0x1, init & 0x20, init & 0x10, init & 0x2);
    bool changes = false;
    QStringList known;
    for (NodeDevice* node : allDevices()) {
        const QString name = node->text(NodePropertyId::PlatformName);
        const bool platformDisk = !(node->flags() & 0x1a08) && node->device() &&
                                  !node->device()->GetPlatformName().isEmpty();
        if (platformDisk && !paths.contains(name, Qt::CaseInsensitive)) {
            m_kernelRoot->RemoveDevice(node->device());
            changes = true;
        } else {
            known << name;
        }
    }
    for (const QString& path : paths) {
        if (known.contains(path, Qt::CaseInsensitive))
            continue;
        known << path;
        m_kernelRoot->AddPhysicalDevice(path);
        changes = true;
    }
    return changes;
}

void NodeRoot::refreshStorages(int mode)
{
    QMutexLocker lock(&mutex());
    if (!m_computer)
        return;
    if (mode != 1 && m_kernelRoot && !m_kernelRoot->IsInitFinished()) {
        // The kernel refuses a refresh until its last one's job has ended,
        // which may be a little after that one was announced: wait for it.
        // A full refresh asked for meanwhile wins over a normal one.
        m_pendingRefresh = qMax(m_pendingRefresh, mode);
        m_refreshRetry.start();
        return;
    }
    if (!m_computer->refreshStorages(mode) && mode != 1)
        appLog(tr("The device list is not refreshed: the storage kernel is busy with a task"), 2, 0x20);
}

void NodeRoot::retryRefresh()
{
    const int mode = m_pendingRefresh;
    m_pendingRefresh = -1;
    if (mode >= 0)
        refreshStorages(mode);
}

QString NodeRoot::kernelVersion() const
{
    return m_kernelRoot ? GetKernelVersion() : QString();
}

void NodeRoot::updateSerialNumbers()
{
    for (NodeDevice* node : allDevices())
        node->updateSerialNumber();
}

void NodeRoot::setSystemSleepAllowed(bool allowed)
{
    NodesPlatform::powerControl().setSleepAllowed(allowed);
}

void NodeRoot::stopProcess(CProcess* process, int reason)
{
    if (process)
        process->Stop(reason);
}

void NodeRoot::setRetryCount(quint8 retries)
{
    if (m_kernelRoot)
        m_kernelRoot->SetRetryCount(retries);
}

void NodeRoot::saveHardwareInfo(const QString& path) const
{
    // Written beside the target and moved over it only when every byte got
    // out: a full disk leaves the old file, not a truncated one.
    QSaveFile file(path);
    const QString failed = tr("Unable to save Hardware Info file at %1").arg(path);
    const NodesPlatform::ISystemSummary* summary = NodesPlatform::systemSummary();
    if (!summary)
        throw GenericError(QStringLiteral("%1 - %2").arg(failed, tr("the program has no system information")), 0);
    if (!file.open(QIODevice::WriteOnly))
        throw GenericError(failed, 0);
    summary->saveHardwareInfo(&file, this);
    // Qt 5's commit does not see a failed flush of the last buffer: flush first.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw GenericError(QStringLiteral("%1 - %2").arg(failed, reason), 0);
    }
    if (!file.commit())
        throw GenericError(QStringLiteral("%1 - %2").arg(failed, file.errorString()), 0);
}

// ---- Kernel events

void NodeRoot::onKernelStorage(const StorageEvent& event)
{
    emit kernelStorage(event);
    if (!event.object) {
        onRefresh(event);
        return;
    }
    if (event.object->GetKind() != StorageLevelDevice) {
        if (event.kind == Removed)
            dropStorage(event.object);
        return;
    }
    auto* device = dynamic_cast<CDevice*>(event.object);
    m_lastDebugText.clear();
    if (m_hangTimer.isActive())
        m_hangTimer.start(kHangMs);
    switch (event.kind) {
    case Added:
        appLog(tr("Data storage detected %1").arg(nameOf(event.object)), 0, 0x260);
        addDevice(device);
        break;
    case Removed:
        appLog(tr("Storage removed %1").arg(nameOf(event.object)), 0, 0x260);
        dropDevice(device);
        break;
    case UpdateStarted:
    case UpdateFinished:
        onDeviceUpdate(device, event.kind);
        break;
    default:
        break;
    }
}

void NodeRoot::onDeviceUpdate(CDevice* device, int kind)
{
    NodeDevice* node = deviceNode(device);
    if (kind == UpdateStarted) {
        if (!node) {
            appLog(tr("ChangeStart: Failed to identify Physical Disk by pointer [%1]").arg(nameOf(device)), 2, 0x8000);
            return;
        }
        emit deviceUpdateStart(node);
        node->beginUpdate();
        return;
    }
    if (!node) {
        appLog(tr("ChangeComplete: Failed to identify Physical Disk by pointer [%1]").arg(nameOf(device)), 2, 0x8000);
        return;
    }
    node->endUpdate();
    emit deviceUpdateComplete(node);
}

void NodeRoot::dropStorage(cStorage* storage)
{
    const int level = storage->GetKind();
    if (level != StorageLevelPartition && level != StorageLevelVolume)
        return;
    // Every partition node at any depth, dynamic disks too; a scan's found
    // volumes belong to its scanner node and go with it.
    QList<NodePartition*> bound;
    std::function<void(const NodeStatic*)> walk = [&](const NodeStatic* under) {
        for (NodeCore* child : under->children()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (!partition)
                continue;
            const bool holds = level == StorageLevelPartition
                                   ? static_cast<cStorage*>(partition->partition()) == storage
                                   : partition->driveNode() && partition->driveNode()->volume() == storage;
            if (holds)
                bound << partition;
            walk(partition);
        }
    };
    for (NodeDevice* device : allDevices())
        walk(device);
    for (NodePartition* partition : qAsConst(bound)) {
        if (level == StorageLevelVolume)
            partition->dropDrive();
        else
            partition->setStorage(nullptr);
    }
}

void NodeRoot::onRefresh(const StorageEvent& event)
{
    if (event.kind == RefreshStarted) {
        emit refreshStarted(event.fullRefresh);
        appLog(tr("Accessing local devices..."), 0, 0x20);
        for (NodeStatic* node : {static_cast<NodeStatic*>(this), static_cast<NodeStatic*>(m_computer)}) {
            node->setAttribute(+NodeAttr::Busy, true);
            node->setAttribute(+NodeAttr::Populated, false);
        }
        for (NodeDevice* device : allDevices())
            device->processingValues().clear();
        m_lastDebugText.clear();
        m_hangTimer.start(kHangMs);
    } else if (event.kind == RefreshFinished) {
        setAttribute(+NodeAttr::Busy, false);
        m_computer->setAttribute(+NodeAttr::Busy, false);
        m_lastDebugText.clear();
        m_hangTimer.stop();
        appLog(tr("Local devices enumeration completed"), 16, 0x20);
        emit refreshCompleted();
    }
}

void NodeRoot::onKernelDebug(const DebugEvent& event)
{
    if (event.level == DebugStatusText)
        m_lastDebugText = event.text;
}

void NodeRoot::onHangTimer()
{
    if (!m_lastDebugText.isEmpty())
        emit deviceHang(m_lastDebugText);
}

void NodeRoot::onKernelPlatform(const PlatformEvent& event)
{
    // The device node behind a mount point, and the system's own reason
    // where the platform has them: several system errors share one code.
    const QString file = event.node.isEmpty() ? event.path : event.node;
    const QString reason =
        event.reason.isEmpty() ? GenericError::systemErrorText(quint32(event.error)) : event.reason;
    // The errno the call set, by name and number, where the platform has it.
    const QString code = event.systemErrno
                             ? QStringLiteral("%1, errno %2").arg(GetErrnoName(event.systemErrno)).arg(event.systemErrno)
                             : QString::number(event.error);
    // One pass over the pattern: a path may itself hold "%3".
    appLog(QStringLiteral("Platform Message - %1; File Name: %2; Position: %3; Block: %4; System Error: %5 (%6)")
               .arg(GetPlatformOpName(uint(event.operation)), file, QString::number(event.position),
                    QString::number(event.length), code, reason),
           0, 0x260);
}

// ---- Framework::INodeTree

QString NodeRoot::text(const NodeCore* node, int propertyId) const
{
    return node ? node->text(propertyId) : QString();
}

quint32 NodeRoot::attributes(const NodeCore* node) const
{
    return node ? node->attributes() : 0;
}

QString NodeRoot::toolTip(const NodeCore* node, quint32 flags) const
{
    return node ? node->toolTip(flags) : QString();
}

QMenu* NodeRoot::contextMenu(NodeCore* node, quint32 flags) const
{
    return node ? node->contextMenu(flags) : nullptr;
}

NodeCore* NodeRoot::deviceNode(NodeCore* node) const
{
    return node ? node->deviceNode() : nullptr;
}

NodeStatic* NodeRoot::staticNode(NodeCore* node) const
{
    return dynamic_cast<NodeStatic*>(node);
}

NodeCore* NodeRoot::node(NodeDevice* device) const
{
    return device;
}

void NodeRoot::updateDevice(NodeCore* device)
{
    if (auto* disk = dynamic_cast<NodeDevice*>(device))
        disk->update();
}

NodeCore* NodeRoot::findDeviceOfVolume(const QString& mountPoint, const QString& source) const
{
    if (NodeDevice* device = findDeviceByLetter(mountPoint))
        return device;
    return source.isEmpty() ? nullptr : findDevice(NodesPlatform::volumeLocator().diskOfPath(source));
}

QString NodeRoot::computerId(quint16 source) const
{
    return m_computer ? m_computer->computerId(source) : QString();
}

NodeCore* NodeRoot::computerNode() const
{
    return m_computer;
}

NodeCore* NodeRoot::networkNode() const
{
    return m_network;
}

PropertyItem* NodeRoot::properties(NodeCore* node) const
{
    return node ? node->properties() : nullptr;
}

PropertyItem* NodeRoot::smartProperties(NodeCore* device) const
{
    auto* disk = dynamic_cast<NodeDevice*>(device);
    return disk ? disk->smartProperties() : nullptr;
}

bool NodeRoot::executePowerAction(int action)
{
    return m_computer && m_computer->executePowerAction(action);
}
