#pragma once

// An image file attached as a loop device and opened by the kernel as the
// machine's own disk would be: through the block-device layer, its claims,
// its mount checks and the system's re-read of the table. Root only; the
// caller skips with Reason() when it could not be attached.

#include "Kernel/CDevice.h"
#include "Kernel/KernelPlatform.h"
#include "Kernel/StorageEnumerator.h"
#include "TestUtil.h"
#include "Kernel/cRoot.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

class LoopDisk {
public:
    // partScan: whether the system keeps partitions for it (losetup -P).
    // offset and size (bytes) attach a piece of the image only.
    LoopDisk(const QString& image, bool partScan, quint32 sectorSize = 512, qint64 offset = 0, qint64 size = 0)
    {
        if (geteuid() != 0) {
            m_reason = "loop devices need root";
            return;
        }
        QStringList args{"-f", "--show"};
        if (partScan)
            args << "-P";
        if (sectorSize != 512)
            args << "--sector-size" << QString::number(sectorSize);
        if (offset)
            args << "-o" << QString::number(offset);
        if (size)
            args << "--sizelimit" << QString::number(size);
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), args << image);
        if (!losetup.waitForFinished(20000) || losetup.exitCode() != 0) {
            m_reason = "losetup could not attach the image: " + losetup.readAllStandardError().trimmed().toStdString();
            return;
        }
        m_node = QString::fromUtf8(losetup.readAllStandardOutput()).trimmed();
    }
    ~LoopDisk() { Detach(); }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool Attached() const { return !m_node.isEmpty(); }
    const std::string& Reason() const { return m_reason; }
    const QString& Node() const { return m_node; }
    // Whether the system keeps partitions for it (some kernels have no
    // partition scanning for loop devices at all).
    bool PartitionsListed() const
    {
        QFile partitions(QStringLiteral("/proc/partitions"));
        return partitions.open(QIODevice::ReadOnly)
               && partitions.readAll().contains((m_node.mid(5) + QStringLiteral("p1")).toUtf8());
    }

    // The kernel's device over the loop device, discovered; null when the
    // enumeration does not list it. From here on the kernel's enumeration
    // lists this loop device alone (never the machine's own disks), until
    // the loop device is detached.
    CDevice* Open(cRoot* root)
    {
        if (m_node.isEmpty())
            return nullptr;
        m_only.node = m_node;
        if (!m_previous)
            m_previous = Platform::SetStorageEnumerator(&m_only);
        for (const Platform::DiskRecord& disk : m_only.ListDisks()) {
            CDevice* device = root->AddPhysicalDevice(disk.logicalName);
            if (device && TestUtil::WaitFor([root] { return root->IsInitFinished(); }, 30000))
                return device;
        }
        return nullptr;
    }

    // The test detached the loop device itself and another program may have
    // attached its own file there since: the end of the test leaves it alone.
    void Forget() { m_node.clear(); }

    void Detach()
    {
        if (m_previous) {
            Platform::SetStorageEnumerator(m_previous);
            m_previous = nullptr;
        }
        if (m_node.isEmpty())
            return;
        QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), m_node});
        m_node.clear();
    }

private:
    // The system's listing cut to one loop device and its own volumes.
    struct OnlyThisDisk : Platform::IStorageEnumerator {
        Platform::SysfsStorageEnumerator system;
        QString node;
        QString name;
        QVector<Platform::DiskRecord> ListDisks() override
        {
            QVector<Platform::DiskRecord> disks;
            for (const Platform::DiskRecord& disk : system.ListDisks())
                if (disk.node == node) {
                    name = disk.name;
                    disks.append(disk);
                }
            return disks;
        }
        QVector<Platform::VolumeRecord> ListVolumes() override
        {
            QVector<Platform::VolumeRecord> volumes;
            for (const Platform::VolumeRecord& volume : system.ListVolumes())
                if (!name.isEmpty() && volume.hostDisk == name)
                    volumes.append(volume);
            return volumes;
        }
    };

    QString m_node;
    std::string m_reason;
    OnlyThisDisk m_only;
    Platform::IStorageEnumerator* m_previous = nullptr;
};
