#pragma once

// Files and block devices through POSIX calls. A volume opened for writing
// takes an exclusive claim of its block device, which the system refuses while
// the volume is mounted: such a volume falls back to read-only, so a write can
// never reach a mounted file system.

#include "PlatformBackend.h"

#include <QHash>
#include <QMutex>

namespace Platform {

class LinuxFileBackend : public IFileBackend {
public:
    // sysRoot and mountInfoPath are parameters so that tests can point them at
    // a fake tree.
    explicit LinuxFileBackend(const QString& sysRoot = QStringLiteral("/sys"),
                              const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));

    IFileHandle* Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create, int* error) override;
    int DeleteFile(const QString& path) override;
    int GetFreeSpace(const QString& path, quint64* bytes) override;
    // Loop devices as <sysRoot>/block/loopN/loop/backing_file names their
    // files, their mounts as the mount table lists them.
    int LoopMountOf(const QString& path) override;
    void MapDeviceName(const QString& name, const QString& target) override;
    QString SystemName(const QString& name) const override;
    SystemFailure LastFailure() const override;
    // In one io_uring call on this thread, where the system allows rings.
    bool ReadTogether(HandleRead* reads, int count) override;

    // The file or device node a kernel path names: a mapped name, a mount point
    // (for volumes), or the path itself. Unknown logical names give 2.
    int Resolve(const QString& path, PlatformFileKind kind, QString* target) const;

private:
    QString m_sysRoot;
    QString m_mountInfoPath;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_names;
};

// Reads the partitions of the disk major:minor from a sysfs tree
// (<sysRoot>/dev/block/<major>:<minor>/<part>/{partition,start}).
int ReadSysfsLayout(const QString& sysRoot, quint32 major, quint32 minor, quint32 capacity,
                    QVector<LayoutEntry>* entries);

} // namespace Platform
