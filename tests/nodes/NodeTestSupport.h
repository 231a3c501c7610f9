#pragma once

// A node root over a real kernel root that lists no machine disks, and disk
// images built with the system's partitioning tools.

#include "DiskImageDescriptor.h"
#include "NodeDevice.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "Kernel/StorageEnumerator.h"
#include "TestUtil.h"
#include "Kernel/cRoot.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace NodeTest {

// Runs a program, feeding it input; its standard output, or a null text when it failed.
inline QString run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return QString();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString sparseFile(const QTemporaryDir& dir, const QString& name, qint64 bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return QString();
    return path;
}

// 4 MiB with one FAT partition from sector 2048 to the end.
inline QString fatDisk(const QTemporaryDir& dir, const QString& name)
{
    const QString path = sparseFile(dir, name, 4 << 20);
    run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
        "label: dos\nstart=2048, size=6144, type=6\n");
    run(QStringLiteral("mkfs.vfat"), {QStringLiteral("--offset=2048"), path, QStringLiteral("3072")});
    return path;
}

// The disk's first partition that carries a volume; null when none does.
inline NodePartition* firstVolume(NodeDevice* disk)
{
    for (NodeCore* child : disk->children())
        if (auto* partition = dynamic_cast<NodePartition*>(child))
            if (partition->driveNode())
                return partition;
    return nullptr;
}

struct RootFixture : ::testing::Test {
    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = nullptr;
    std::unique_ptr<NodeRoot> root;

    void SetUp() override
    {
        previous = Platform::SetStorageEnumerator(&machine);
        root.reset(new NodeRoot(CreateRoot()));
    }
    void TearDown() override
    {
        root.reset();
        Platform::SetStorageEnumerator(previous);
    }
    NodeDevice* mount(const QString& path)
    {
        return root->mountImage(DiskImages::Descriptor(path));
    }
    // A spanned RAID set over the two 2 MiB halves of a fatDisk, each half
    // mounted as a disk of its own (in order, into halves); null when
    // something failed.
    NodeDevice* spannedFatRaid(QList<NodeDevice*>* halves = nullptr)
    {
        QFile source(fatDisk(dir, QStringLiteral("whole.img")));
        if (!source.open(QIODevice::ReadOnly))
            return nullptr;
        QVector<CDevice*> members;
        for (const char* name : {"a.img", "b.img"}) {
            const QString path = dir.filePath(QLatin1String(name));
            QFile half(path);
            if (!half.open(QIODevice::WriteOnly) || half.write(source.read(2 << 20)) != (2 << 20))
                return nullptr;
            half.close();
            NodeDevice* member = mount(path);
            if (!member)
                return nullptr;
            if (halves)
                *halves << member;
            members << member->device();
        }
        CDevice* set = root->kernelRoot()->AddRaidDevice(RaidSpanned, members, {0, 0}, {}, 0);
        return set ? root->addDevice(set) : nullptr;
    }
    // 64 MiB MBR: two primaries, then an extended partition with two logicals and free space.
    QString mbrImage()
    {
        const QString path = sparseFile(dir, QStringLiteral("mbr.img"), 64 << 20);
        run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
            "label: dos\nstart=2048, size=20480, type=83\nstart=22528, size=20480, type=83\n"
            "start=43008, size=86016, type=5\nstart=45056, size=8192, type=83\nstart=55296, size=8192, type=83\n");
        return path;
    }
};

}
