/*
 * Opens a libudev monitor for block devices, watches its descriptor with a socket notifier and
 * turns what arrives into BlockUevent values for the handler. The monitor counts as open while
 * m_monitor is set, and close releases whatever open obtained. Events come through the event loop,
 * so the opening thread has to run one.
 */
#include "platform/UdevBlockMonitor.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <libudev.h>

namespace Platform {

namespace {

// The daemon's control socket: libudev's own sign that udev runs.
const char* const kDaemonSocket = "/run/udev/control";

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

}

UdevBlockMonitor::UdevBlockMonitor(QObject* parent) : QObject(parent) {}

UdevBlockMonitor::~UdevBlockMonitor()
{
    close();
}

bool UdevBlockMonitor::open(QString* why)
{
    if (m_monitor)
        return true;
    m_udev = udev_new();
    if (!m_udev) {
        if (why)
            *why = QStringLiteral("libudev could not be started");
        return false;
    }
    // Without the daemon nobody passes the kernel's events on as udev events.
    const bool daemon = QFileInfo::exists(QString::fromLatin1(kDaemonSocket));
    const char* source = daemon ? "udev" : "kernel";
    m_monitor = udev_monitor_new_from_netlink(m_udev, source);
    // The filter goes in before receiving starts, so no event of another subsystem slips through.
    // A null device type lets disks and partitions both pass.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        if (why)
            *why = QStringLiteral("no %1 event socket could be opened").arg(QLatin1String(source));
        // close copes with a half-finished open, since it checks the handles before releasing
        // them.
        close();
        return false;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevBlockMonitor::readEvents);
    m_source = QLatin1String(source);
    return true;
}

void UdevBlockMonitor::close()
{
    // The notifier goes first, as it watches a descriptor that the monitor owns.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
    m_source.clear();
}

QString UdevBlockMonitor::diskOfPath(const QString& devicePath, bool partition)
{
    const QStringList parts = devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    // A partition's parent directory is its disk: a path ending in nvme0n1/nvme0n1p2 gives
    // "nvme0n1", while a disk's path ending in block/loop0 gives "loop0".
    return partition && parts.size() >= 2 ? parts.at(parts.size() - 2) : parts.last();
}

// The socket is non-blocking: every event waiting is taken at once.
void UdevBlockMonitor::readEvents()
{
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        BlockUevent event;
        event.action = text(udev_device_get_action(device));
        event.name = text(udev_device_get_sysname(device));
        event.partition = text(udev_device_get_devtype(device)) == QLatin1String("partition");
        event.disk = diskOfPath(text(udev_device_get_devpath(device)), event.partition);
        // The strings belong to the device and were copied into the event, so it can be released
        // before the handler runs.
        udev_device_unref(device);
        if (m_handler && !event.name.isEmpty())
            m_handler(event);
    }
}

}
