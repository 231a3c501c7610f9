#include "platform/DeviceWatcherLinux.h"

#include "Kernel/KernelErrors.h"
#include "Kernel/MountTable.h"
#include "Kernel/StorageEnumerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

namespace Platform {

namespace {

QByteArray readSmallFile(const QString& path, bool* ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    // Kernel files report no size; read up to a bound all the same.
    return opened ? file.read(4 << 20) : QByteArray();
}

}

LinuxDeviceWatcher::LinuxDeviceWatcher(const QString& mountInfoPath, const QString& blockRoot, QObject* parent)
    : QObject(parent), m_mountInfoPath(mountInfoPath), m_blockRoot(blockRoot)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LinuxDeviceWatcher::poll);
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &LinuxDeviceWatcher::settle);
    m_detaches.setTimerType(Qt::CoarseTimer);
    connect(&m_detaches, &QTimer::timeout, this, &LinuxDeviceWatcher::checkDetaches);
}

// The device node behind the kernel's logical name ("\\.\PhysicalDrive0");
// any other name is a path already.
QString LinuxDeviceWatcher::deviceNode(const QString& platformName)
{
    if (!platformName.startsWith(QLatin1String("\\\\.\\")))
        return platformName;
    for (const DiskRecord& disk : GetStorageEnumerator()->ListDisks()) {
        if (disk.logicalName.compare(platformName, Qt::CaseInsensitive) == 0)
            return disk.node;
    }
    return QString();
}

int LinuxDeviceWatcher::watchDevice(const QString& platformName, quint32* error)
{
    if (error)
        *error = 0;
    // A disk without a system device (a mounted image) has a name of the
    // program's own: nothing to watch.
    if (!platformName.startsWith(QLatin1Char('/')) && !platformName.startsWith(QLatin1String("\\\\.\\")))
        return 0;
    const QString node = deviceNode(platformName);
    const QString target = node.isEmpty() ? QString() : QFileInfo(node).canonicalFilePath();
    const QString name = QFileInfo(target).fileName();
    if (target.isEmpty() || !QFileInfo(QDir(m_blockRoot).filePath(name)).isDir()) {
        // A disk image is a file of its own: no block device to watch, and
        // nothing wrong. A name that leads nowhere is an error.
        if (error && target.isEmpty())
            *error = ErrorFileNotFound;
        return 0;
    }
    Disk disk;
    disk.name = name;
    readDisk(disk);
    m_disks.insert(++m_lastHandle, disk);
    return m_lastHandle;
}

void LinuxDeviceWatcher::unwatchDevice(int handle)
{
    m_disks.remove(handle);
}

void LinuxDeviceWatcher::start(int intervalMs)
{
    readBlockNames(m_blockNames);
    readMounts(m_mounts);
    for (Disk& disk : m_disks)
        readDisk(disk);
    if (!listen())
        m_timer.start(intervalMs);
    else
        m_detaches.start(intervalMs);
}

void LinuxDeviceWatcher::stop()
{
    m_timer.stop();
    m_settle.stop();
    m_detaches.stop();
    m_udev.reset();
    delete m_mountNotifier;
    m_mountNotifier = nullptr;
    m_mountTable.close();
}

// The system's events only speak of the system's own folders. The mount table
// of /proc signals a change as an exceptional condition on its open file.
bool LinuxDeviceWatcher::listen()
{
    if (m_blockRoot != QLatin1String("/sys/block") || m_mountInfoPath != QLatin1String("/proc/self/mountinfo")) {
        m_pollReason = QStringLiteral("the watcher compares folders of its own");
        return false;
    }
    auto monitor = std::make_unique<UdevBlockMonitor>();
    QString why;
    if (!monitor->open(&why)) {
        m_pollReason = why;
        return false;
    }
    m_mountTable.setFileName(m_mountInfoPath);
    if (!m_mountTable.open(QIODevice::ReadOnly)) {
        m_pollReason = QStringLiteral("the mount table cannot be opened: %1").arg(m_mountTable.errorString());
        return false;
    }
    m_mountNotifier = new QSocketNotifier(m_mountTable.handle(), QSocketNotifier::Exception, this);
    connect(m_mountNotifier, &QSocketNotifier::activated, this, [this] { m_settle.start(); });
    monitor->setHandler([this](const BlockUevent& event) { handleUevent(event); });
    m_udev = std::move(monitor);
    m_pollReason.clear();
    return true;
}

void LinuxDeviceWatcher::handleUevent(const BlockUevent& event)
{
    const bool change = event.action == QLatin1String("change");
    if (!change && event.action != QLatin1String("add") && event.action != QLatin1String("remove"))
        return;
    // A partition that comes, goes or changes changes its disk's layout.
    if (change || event.partition)
        m_changedDisks.insert(event.disk);
    m_settle.start();
}

void LinuxDeviceWatcher::readDisk(Disk& disk) const
{
    const QDir folder(QDir(m_blockRoot).filePath(disk.name));
    disk.present = folder.exists();
    disk.partitions.clear();
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.startsWith(disk.name) && QFileInfo::exists(folder.filePath(entry + QStringLiteral("/partition"))))
            disk.partitions.insert(entry);
    }
    const QByteArray size = readSmallFile(folder.filePath(QStringLiteral("size"))).trimmed();
    disk.hasMedia = size.toULongLong() != 0;
    disk.autoclear = readSmallFile(folder.filePath(QStringLiteral("loop/autoclear"))).trimmed() == "1";
}

// "losetup -d" of a loop device that is open (the program's own handle among
// others) only sets it to let go at its last close, and the system sends no
// event: the watched disks are looked at for it.
void LinuxDeviceWatcher::checkDetaches()
{
    for (const Disk& disk : qAsConst(m_disks)) {
        if (disk.autoclear || !disk.name.startsWith(QLatin1String("loop")))
            continue;
        Disk now;
        now.name = disk.name;
        readDisk(now);
        if (now.autoclear) {
            compare(QSet<QString>());
            return;
        }
    }
}

bool LinuxDeviceWatcher::readBlockNames(QSet<QString>& names) const
{
    const QDir root(m_blockRoot);
    if (!root.exists())
        return false;
    static const QRegularExpression loopName(QStringLiteral("^loop\\d+$"));
    names.clear();
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Loop devices exist unused from boot on: one counts while a file is
        // attached to it, so that attaching and detaching change the set.
        if (loopName.match(entry).hasMatch()
            && !QFileInfo::exists(root.filePath(entry + QStringLiteral("/loop/backing_file"))))
            continue;
        names.insert(entry);
    }
    return true;
}

bool LinuxDeviceWatcher::readMounts(QHash<QString, QString>& mounts) const
{
    bool ok = false;
    const QByteArray text = readSmallFile(m_mountInfoPath, &ok);
    if (!ok)
        return false;
    mounts = parseMountInfo(text);
    return true;
}

QHash<QString, QString> LinuxDeviceWatcher::parseMountInfo(const QByteArray& text)
{
    QHash<QString, QString> mounts;
    for (const MountEntry& entry : ParseMountInfo(text)) {
        if (entry.source.startsWith(QLatin1String("/dev/")))
            mounts.insert(entry.mountPoint, entry.source);
    }
    return mounts;
}

void LinuxDeviceWatcher::report(const DeviceChangeEvent& event)
{
    if (m_handler)
        m_handler(event);
}

void LinuxDeviceWatcher::settle()
{
    m_settle.stop();
    compare(std::exchange(m_changedDisks, QSet<QString>()));
}

void LinuxDeviceWatcher::poll()
{
    compare(QSet<QString>());
}

void LinuxDeviceWatcher::compare(const QSet<QString>& changedDisks)
{
    QList<DeviceChangeEvent> events;
    QSet<QString> names;
    if (readBlockNames(names) && names != m_blockNames) {
        m_blockNames = names;
        events.append(DeviceChangeEvent());
    }

    for (auto it = m_disks.begin(); it != m_disks.end(); ++it) {
        Disk now;
        now.name = it->name;
        readDisk(now);
        const Disk before = *it;
        *it = now;
        if (!now.present || !before.present)
            continue;
        DeviceChangeEvent event;
        event.kind = DeviceChangeEvent::Kind::DeviceEvent;
        event.handle = it.key();
        if (now.hasMedia != before.hasMedia) {
            event.deviceEvent = now.hasMedia ? DeviceChangeEvent::DeviceEventKind::MediaArrival
                                             : DeviceChangeEvent::DeviceEventKind::MediaRemoval;
            events.append(event);
        } else if (now.autoclear && !before.autoclear) {
            // A detach waiting for the handles: the disk's update lets ours go.
            event.deviceEvent = DeviceChangeEvent::DeviceEventKind::MediaRemoval;
            event.detail = QStringLiteral("detach asked");
            events.append(event);
        }
        if (now.partitions != before.partitions
            || (now.hasMedia == before.hasMedia && changedDisks.contains(now.name))) {
            event.deviceEvent = DeviceChangeEvent::DeviceEventKind::LayoutChange;
            events.append(event);
        }
    }

    QHash<QString, QString> mounts;
    if (readMounts(mounts)) {
        QStringList gone;
        QStringList added;
        for (auto it = m_mounts.constBegin(); it != m_mounts.constEnd(); ++it) {
            if (mounts.value(it.key()) != it.value())
                gone << it.key();
        }
        for (auto it = mounts.constBegin(); it != mounts.constEnd(); ++it) {
            if (m_mounts.value(it.key()) != it.value())
                added << it.key();
        }
        gone.sort();
        added.sort();
        for (const QString& path : gone) {
            DeviceChangeEvent event;
            event.kind = DeviceChangeEvent::Kind::VolumeRemoved;
            event.volume = path;
            event.source = m_mounts.value(path);
            events.append(event);
        }
        for (const QString& path : added) {
            DeviceChangeEvent event;
            event.kind = DeviceChangeEvent::Kind::VolumeArrived;
            event.volume = path;
            event.source = mounts.value(path);
            events.append(event);
        }
        m_mounts = mounts;
    }

    for (const DeviceChangeEvent& event : events)
        report(event);
}

}
