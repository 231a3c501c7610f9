#pragma once

// Drives the NTFS formatter over a sparse image the way the format job does,
// and reads what Debian's NTFS tools say about the result.

#include "../DiscoveryTestSupport.h"
#include "../FileSystemFixtures.h"
#include "../ImageCreateJobSupport.h"
#include "CDevice.h"
#include "CEntry.h"
#include "CPartition.h"
#include "CVolume.h"
#include "FS/NTFS/CFormatNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "Root/CRoot.h"
#include "Thread_FormatVolume.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <memory>

namespace NtfsFormat {

struct Outcome {
    quint64 total = 0;   // what Prepare promised
    quint64 written = 0; // sectors handed out and written
    bool writesOk = true;
    quint64 mftCluster = 0;
    quint64 mirrorCluster = 0;
    quint32 recordSize = 0;
    QVector<CFormatNTFS::RegionSpan> regions;
    QVector<quint64> blockSectors; // first sector of every block, in order
};

// A sparse file of that size; false when it cannot be made.
inline bool MakeSparse(const QString& path, quint64 bytes)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(qint64(bytes));
}

// Opens the image through the kernel, formats all of it as one volume and
// writes every block with the partition's WriteSectors; Prepare only when
// write is false. False when the image could not be opened.
inline bool Format(const QString& path, quint32 sectorSize, quint8 clusterShift, bool quick, Outcome* out,
                   const QString& label = QString(), bool write = true)
{
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
    if (!device) {
        root->DeleteIfIdle();
        return false;
    }
    std::unique_ptr<CPartition> partition(
        new CPartition(device, nullptr, 0, device->GetTotalSectors(), int(FsUnknown)));
    CFormatNTFS formatter(partition.get(), clusterShift, label, quick, 0);
    int unit = -1;
    out->total = formatter.Prepare(&unit);
    if (out->total && write) {
        quint64 position = 0;
        for (;;) {
            quint64 sector = 0;
            unsigned count = 0;
            void* buffer = nullptr;
            formatter.GetNextBlock(position, &sector, &count, &buffer);
            if (!buffer)
                break;
            int error = 0;
            if (!partition->WriteSectors(sector, count, static_cast<const char*>(buffer), &error))
                out->writesOk = false;
            out->blockSectors.append(sector);
            position += count;
        }
        out->written = position;
        int error = 0;
        partition->Flush(&error);
    }
    formatter.Finish();
    out->mftCluster = formatter.GetMftCluster();
    out->mirrorCluster = formatter.GetMftMirrCluster();
    out->recordSize = formatter.GetRecordSize();
    out->regions.clear();
    for (int i = 0; i < CFormatNTFS::RegionCount; ++i)
        out->regions.append(formatter.GetRegion(i));
    partition.reset();
    root->DeleteIfIdle();
    return true;
}

// Exit code and both outputs of a tool; -1 when it could not run.
inline int Tool(const QString& tool, const QStringList& args, QString* text = nullptr, int timeoutMs = 120000)
{
    const QString program = FsFixtures::FindTool(tool);
    if (program.isEmpty())
        return -1;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (text)
        *text = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// "Name: value" lines of ntfsinfo -m.
inline QMap<QString, QString> NtfsInfo(const QString& path)
{
    QMap<QString, QString> values;
    QString text;
    if (Tool(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), path}, &text) != 0)
        return values;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            values.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return values;
}

// An image of an MBR with one NTFS partition at 1 MiB of the given bytes,
// formatted by the format job (quick, no label). first receives the
// partition's first sector.
inline bool FormatPartitionThroughJob(const QString& path, quint32 sectorSize, quint8 clusterShift, quint64 bytes,
                                      quint64* first, const QString& label = QString())
{
    *first = (quint64(1) << 20) / sectorSize;
    const quint64 sectors = bytes / sectorSize;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64((*first + sectors + 8) * sectorSize)))
            return false;
        QByteArray mbr(512, '\0');
        Disk::PutMbrEntry(mbr, 0, 0, 0x07, quint32(*first), quint32(sectors));
        Disk::PutSignature(mbr, 0);
        file.write(mbr);
    }
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
    auto* partition = device ? dynamic_cast<CPartition*>(device->FindPartition(*first, true)) : nullptr;
    bool done = false;
    if (partition) {
        ImageJobTest::JobEvents events(root);
        QThread* job = Thread_FormatVolume::Start(partition, FsNtfs, clusterShift, label, true);
        done = events.Run(job) && static_cast<CProcess*>(job)->GetStopCode() == 0 && events.actions.isEmpty();
    }
    root->DeleteIfIdle();
    return done;
}

// A loop device over part of an image, with the given logical sector size;
// detached again at the end.
class LoopDevice {
public:
    LoopDevice(const QString& image, quint64 offset, quint64 bytes, quint32 sectorSize)
    {
        m_path = QString::fromUtf8(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("losetup")),
                                                       {QStringLiteral("-f"), QStringLiteral("--show"),
                                                        QStringLiteral("-o"), QString::number(offset),
                                                        QStringLiteral("--sizelimit"), QString::number(bytes),
                                                        QStringLiteral("-b"), QString::number(sectorSize), image})
                                       .trimmed());
        if (!m_path.startsWith(QStringLiteral("/dev/loop")))
            m_path.clear();
    }
    ~LoopDevice()
    {
        if (!m_path.isEmpty())
            FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("losetup")), {QStringLiteral("-d"), m_path});
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    bool ok() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

inline QByteArray Md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex(); }

inline CEntry* FindChild(CEntry* folder, const QString& name)
{
    for (int i = 0; folder && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetDisplayName() == name)
            return child;
    }
    return nullptr;
}

inline QByteArray ReadAll(CEntry* entry)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    int error = 0;
    if (!data.isEmpty() && !entry->ReadData(0, quint32(data.size()), data.data(), &error))
        return QByteArray();
    return data;
}

} // namespace NtfsFormat
