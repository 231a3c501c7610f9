#pragma once

// What the FAT tests share: a pinned time zone for DOS times, the matrix that
// tests/fixtures/make_fat_fixtures.sh builds, small FAT16 volumes made in
// memory record by record, and walks over a mounted tree.

#include "../DiscoveryTestSupport.h"

#include "CEntry.h"
#include "CVolume.h"
#include "FS/FAT/CEntryFAT.h"
#include "FS/FAT/CVolumeFAT.h"
#include "KernelEnums.h"
#include "Structures/FatBootSector.h"
#include "Structures/FatDirectory.h"
#include "Volumes/CEntryHandle.h"

#include <QCryptographicHash>
#include <QDir>

#include <ctime>
#include <functional>

namespace FatTest {

// DOS times are local time: a test pins the zone it reads them in.
class PinnedZone {
public:
    explicit PinnedZone(const char* zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

// UTC, as the fixtures were written.
class UtcZone : public PinnedZone {
public:
    UtcZone() : PinnedZone("UTC") {}
};

// Folder of the FAT matrix; empty when the script could not run.
inline QString MatrixDir()
{
    static const QString dir = [] {
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/fat-fixtures");
        const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_fat_fixtures.sh");
        if (FsFixtures::RunTool(QStringLiteral("bash"), {script, out}, 900000).isNull())
            return QString();
        return out;
    }();
    return dir;
}

// A file of the matrix ("fat12-360k.img", "fat12-360k.fls" ...); empty when absent.
inline QString MatrixFile(const QString& name)
{
    const QString dir = MatrixDir();
    const QString path = dir + QLatin1Char('/') + name;
    return !dir.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

inline QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline CVolumeFAT* FatVolumeOf(CDevice* device, int index = 0)
{
    return device ? dynamic_cast<CVolumeFAT*>(device->GetVolume(index)) : nullptr;
}

inline CEntry* Child(CEntry* folder, int index) { return static_cast<CEntry*>(folder->GetChild(index)); }

// The child of that name (exact), or null.
inline CEntry* FindChild(CEntry* folder, const QString& name)
{
    for (int i = 0; folder && i < folder->GetChildCount(); ++i)
        if (Child(folder, i)->GetDisplayName() == name)
            return Child(folder, i);
    return nullptr;
}

// The entry at a path of names below the root ("Docs/Deep"), or null.
inline CEntry* FindPath(CVolume* volume, const QString& path)
{
    CEntry* at = volume->GetRootEntry();
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        at = FindChild(at, name);
    return at;
}

// Every entry below the folder, depth first, with its path from the root.
inline void Walk(CEntry* folder, const QString& path, const std::function<void(CEntry*, const QString&)>& visit)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        CEntry* child = Child(folder, i);
        const QString childPath = path + QLatin1Char('/') + child->GetDisplayName();
        visit(child, childPath);
        if (child->GetAttributes() & AttrDirectory)
            Walk(child, childPath, visit);
    }
}

inline QByteArray ReadAll(CEntry* entry, bool* ok = nullptr)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    int error = 0;
    const bool read = data.isEmpty() || entry->ReadData(0, quint32(data.size()), data.data(), &error);
    if (ok)
        *ok = read;
    return data;
}

inline QByteArray Md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Runs as "<a-b> <c>" in mshowfat's form.
inline QString RunsText(const QVector<quint64>& starts, const QVector<quint64>& counts)
{
    QStringList parts;
    for (int i = 0; i < starts.size(); ++i)
        parts << (counts[i] == 1 ? QStringLiteral("<%1>").arg(starts[i])
                                 : QStringLiteral("<%1-%2>").arg(starts[i]).arg(starts[i] + counts[i] - 1));
    return parts.join(QLatin1Char(' '));
}

inline QString ClusterRuns(CEntry* entry, bool* complete = nullptr)
{
    QVector<quint64> starts, counts;
    const bool ok = entry->GetClusterRuns(&starts, &counts);
    if (complete)
        *complete = ok;
    return RunsText(starts, counts);
}

// A 32-byte short record without times.
inline QByteArray ShortRecord(const char* name11, quint8 attributes, quint32 cluster = 0, quint32 size = 0)
{
    QByteArray r(32, '\0');
    FsBytes::PutText(r, 0, name11, 11);
    r[11] = char(attributes);
    FsBytes::PutLE(r, 20, cluster >> 16, 2);
    FsBytes::PutLE(r, 26, cluster & 0xFFFF, 2);
    FsBytes::PutLE(r, 28, size, 4);
    return r;
}

// A FAT16 volume in memory: 512-byte sectors, one sector per cluster, two
// FATs and 512 root records, laid out by FAT_BuildBootSector. Clusters start
// as free and zero-filled; tests write FAT entries and records where they want them.
class Image {
public:
    explicit Image(quint32 totalSectors = 8192) : bytes(int(totalSectors) * 512, '\0')
    {
        FAT_BuildBootSector(bytes.data(), FsFat, 0, totalSectors, 16, 63, 512, DeviceKindFixed, 0,
                            QDateTime::fromSecsSinceEpoch(0x12345678), QStringLiteral("TEST"));
        boot = FAT_DecodeBootSector(bytes.constData(), 512);
        for (int copy = 0; copy < boot.fatCount; ++copy) {
            const int at = int(FatOffset(copy));
            bytes[at] = char(boot.media);
            for (int i = 1; i < 4; ++i)
                bytes[at + i] = char(0xFF);
        }
    }
    quint64 FatOffset(int copy) const { return (boot.reservedSectors + quint64(copy) * boot.fatSize16) * 512; }
    quint64 RootOffset() const { return FatOffset(boot.fatCount); }
    quint64 DataSector() const { return boot.reservedSectors + quint64(boot.fatCount) * boot.fatSize16 + 32; }
    quint64 ClusterOffset(quint32 cluster) const { return (DataSector() + cluster - 2) * 512; }
    void SetFat(quint32 cluster, quint32 value, int onlyCopy = -1)
    {
        for (int copy = 0; copy < boot.fatCount; ++copy)
            if (onlyCopy < 0 || copy == onlyCopy)
                FsBytes::PutLE(bytes, int(FatOffset(copy) + 2 * cluster), value, 2);
    }
    // A chain over the clusters in order, ended by an end-of-chain mark.
    void Chain(const QVector<quint32>& clusters)
    {
        for (int i = 0; i < clusters.size(); ++i)
            SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFF);
    }
    void Fill(quint32 cluster, char value) { bytes.replace(int(ClusterOffset(cluster)), 512, QByteArray(512, value)); }
    // A short record at a byte offset of the image.
    void Record(quint64 at, const char* name11, quint8 attributes, quint32 cluster, quint32 size)
    {
        QByteArray r = ShortRecord(name11, attributes, cluster, size);
        FsBytes::PutLE(r, 22, 0x6000, 2);   // 12:00:00
        FsBytes::PutLE(r, 24, 0x5821, 2);   // 2024-01-01
        bytes.replace(int(at), 32, r);
    }
    // The long-name pieces of name for the short name, in stored order from at;
    // returns the number of records written.
    int LongName(quint64 at, const QString& name, const char* name11)
    {
        const quint8 sum = FAT_ShortNameChecksum(reinterpret_cast<const quint8*>(name11));
        const int pieces = (name.size() + 12) / 13;
        static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int k = 0; k < pieces; ++k) {
            const int piece = pieces - k;   // stored last piece first
            QByteArray r(32, '\0');
            r[0] = char(piece | (k == 0 ? 0x40 : 0));
            r[11] = 0x0F;
            r[13] = char(sum);
            for (int i = 0; i < 13; ++i) {
                const int index = (piece - 1) * 13 + i;
                const quint16 unit = index < name.size() ? name.at(index).unicode() : (index == name.size() ? 0 : 0xFFFF);
                FsBytes::PutLE(r, offsets[i], unit, 2);
            }
            bytes.replace(int(at + quint64(k) * 32), 32, r);
        }
        return pieces;
    }
    // "." and ".." at the start of a folder cluster.
    void DotRecords(quint32 cluster, quint32 parent)
    {
        Record(ClusterOffset(cluster), ".          ", 0x10, cluster, 0);
        Record(ClusterOffset(cluster) + 32, "..         ", 0x10, parent, 0);
    }

    QByteArray bytes;
    FatBootSector boot;
};

// A volume mounted from bytes as a partition over the whole memory disk.
struct Mounted {
    CRoot* root = new CRoot;
    Disk::Messages messages{root};
    std::unique_ptr<CDevice> device;
    CVolumeFAT* volume = nullptr;

    explicit Mounted(const QByteArray& bytes, int kind = FsFat)
    {
        device = Disk::MemoryDevice(root, bytes);
        auto* partition = new CPartition(device.get(), nullptr, false, nullptr, 0, 0, quint64(bytes.size()) / 512,
                                         FsUnknown, false, nullptr, QString());
        device->AttachPartition(partition);
        PlatformVolumeInfo record;
        record.fileSystem = kind;
        record.sectorShift = 9;
        record.length = quint64(bytes.size());
        volume = dynamic_cast<CVolumeFAT*>(partition->RecognizeVolume(&record, FsUnallocated));
    }
    ~Mounted()
    {
        device.reset();
        root->DeleteIfIdle();
    }
    // This volume's messages without its name. The name may change while it
    // mounts (the label joins it); its drive part, "(2:)", stays. The device
    // may hold a volume of its own over the same bytes, whose messages go.
    QStringList Texts() const
    {
        const QString name = volume->GetDisplayName();
        const QString drive = name.mid(name.lastIndexOf(QLatin1Char('('))) + QStringLiteral(": ");
        QStringList texts;
        for (const QString& text : messages.texts) {
            const int at = text.indexOf(drive);
            if (at >= 0)
                texts << text.mid(at + drive.size());
        }
        return texts;
    }
};

} // namespace FatTest
