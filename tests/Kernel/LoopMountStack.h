#pragma once

// Image files, loop devices and mounts that a test makes in a temporary
// folder and undoes at its end, newest first; for tests of the system's own
// block-device and mount layers (root only).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <unistd.h>

namespace LoopMounts {

// Runs a program; false with its words in *why when it failed.
inline bool Run(const QString& program, const QStringList& args, QString* why = nullptr, QString* output = nullptr)
{
    QProcess process;
    process.start(program, args);
    process.closeWriteChannel();
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (!ok && why)
        *why = program + " " + args.join(' ') + ": " + QString::fromUtf8(process.readAllStandardError()).trimmed();
    return ok;
}

// Image files, loop devices and mounts of one test, undone newest first.
class Stack {
public:
    ~Stack()
    {
        for (int i = m_mounts.size() - 1; i >= 0; --i) {
            if (!Run("umount", {m_mounts[i]}))
                Run("umount", {"-l", m_mounts[i]});
        }
        for (int i = m_loops.size() - 1; i >= 0; --i) {
            Run("partx", {"-d", m_loops[i]});
            Run("losetup", {"-d", m_loops[i]});
        }
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // A sparse file of that many MiB.
    QString Image(const QString& path, int mebibytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(mebibytes) << 20))
            return Fail("cannot make " + path);
        return path;
    }

    // A loop device over a file or a device node; empty when none could be attached.
    QString Attach(const QString& backing, const QStringList& options = {})
    {
        QString node;
        if (!Run("losetup", QStringList{"-f", "--show"} + options + QStringList{backing}, &m_why, &node))
            return QString();
        m_loops << node;
        return node;
    }

    // Mounts source on a new folder (a path relative to the test's folder).
    QString Mount(const QString& source, const QString& point, const QStringList& options = {},
                  const QString& program = "mount")
    {
        const QString folder = Path(point);
        if (!QDir().mkpath(folder))
            return Fail("cannot make " + folder);
        if (!Run(program, options + QStringList{source, folder}, &m_why))
            return QString();
        m_mounts << folder;
        return folder;
    }

    // A folder made by the test; empty when it could not be made.
    QString Folder(const QString& path)
    {
        return QDir().mkpath(path) ? path : Fail("cannot make " + path);
    }

    bool Tool(const QString& program, const QStringList& args) { return Run(program, args, &m_why); }

    // What went wrong last.
    std::string Why() const { return m_why.toStdString(); }

private:
    QString Fail(const QString& why)
    {
        m_why = why;
        return QString();
    }

    QTemporaryDir m_dir;
    QStringList m_loops;
    QStringList m_mounts;
    QString m_why;
};

} // namespace LoopMounts

#define REQUIRE_ROOT()                                                                                    \
    do {                                                                                                  \
        if (geteuid() != 0)                                                                               \
            GTEST_SKIP() << "loop devices and mounts need root";                                          \
    } while (0)

// A test's first loop device: none attached means the machine offers none.
#define ATTACH_OR_SKIP(var, stack, ...)                                                                   \
    const QString var = (stack).Attach(__VA_ARGS__);                                                      \
    if (var.isEmpty())                                                                                    \
        GTEST_SKIP() << "no loop device could be attached: " << (stack).Why()
