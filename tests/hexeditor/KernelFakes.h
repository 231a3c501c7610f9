#pragma once

// Kernel objects for the storage-kind and region tests. Devices are real: image
// files opened by the kernel root, or the kernel tests' memory disk. Volumes and
// entries of families the kernel does not read yet are fakes that answer the
// layout questions and boot-record reads the way a family would.

#include "../Kernel/FileSystemFixtures.h"
#include "../Kernel/VolumeTestFakes.h"

#include "LayoutQueries.h"

#include <QLocale>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace HexFakes {

using VolumeFakes::Row;

// Layout reply with a code and a 64-bit value at bytes 4 to 11.
inline QByteArray layoutReply(quint32 code, quint64 value)
{
    QByteArray reply = HexEditor::Layout::request(code, value);
    return reply;
}

// An entry's description: code 3, its record's byte offset and kind.
inline QByteArray entryDescription(quint64 recordOffset, quint32 recordKind)
{
    QByteArray reply(32, '\0');
    FsBytes::PutLE(reply, 0, 3, 4);
    FsBytes::PutLE(reply, 12, recordOffset, 8);
    FsBytes::PutLE(reply, 20, 1024, 8);
    FsBytes::PutLE(reply, 28, recordKind, 4);
    return reply;
}

// A volume found over a range of a device, of any family: clusters of
// 2^clusterShift sectors counted from the volume's sector 0. Its partition is
// its own (of the family's kind) and not in the device's list.
class FakeVolume : public VolumeFakes::TableVolume {
public:
    FakeVolume(CDevice* device, quint64 first, quint64 count, FileSystemKind kind, quint8 clusterShift,
               const QVector<Row>& rows = {})
        : TableVolume(device, first, count, rows)
    {
        m_fileSystem = kind;
        m_sectorShift = quint8(qCountTrailingZeroBits(device->GetSectorSize()));
        GetPartition()->SetType(kind);
        m_clusterShift = clusterShift;
        m_clusterAreaStart = 0;
        m_firstCluster = 0;
        m_lastCluster = (count >> clusterShift) - 1;
    }

    QByteArray QueryLayout(const QByteArray& request) override { return layout ? layout(request) : QByteArray(); }

    // The superblock at byte 1024 of the volume, as the Ext family reads it.
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override
    {
        *error = 1;
        if (!extSuperblock || copy != 0)
            return false;
        QByteArray sectors(4096, '\0');
        if (!ReadSectors(0, 4096 / GetSectorSize(), sectors.data(), error))
            return false;
        memcpy(buffer, sectors.constData() + 1024, 1024);
        *byteOffset = 1024;
        return true;
    }

    std::function<QByteArray(const QByteArray&)> layout;
    bool extSuperblock = false;
};

// A file of a fake volume with the runs and description it is given.
class FakeEntry : public VolumeFakes::TableEntry {
public:
    FakeEntry(FakeVolume* volume, const Row* row, const QByteArray& description)
        : TableEntry(volume, nullptr, row->path, row), m_description(description)
    {
    }
    QByteArray QueryLayout(const QByteArray& request) override
    {
        return request.isEmpty() ? m_description : QByteArray();
    }

private:
    QByteArray m_description;
};

// A volume of each family on a memory disk, from sector 64.
struct VolumeDisk {
    static constexpr quint64 kFirst = 64;
    VolumeFakes::Disk disk;
    std::unique_ptr<FakeVolume> volume;

    explicit VolumeDisk(FileSystemKind kind, const QVector<Row>& rows = {}, quint8 clusterShift = 3,
                        quint8 sectorShift = 9)
        : disk(4096, sectorShift),
          volume(std::make_unique<FakeVolume>(disk.device, kFirst, 2048, kind, clusterShift, rows))
    {
    }
    void putByte(quint64 volumeByte, char value)
    {
        disk.image->data[int((kFirst << disk.device->GetInfo().sectorShift) + volumeByte)] = value;
    }
};

// Files on a fake volume of a memory disk whose partition starts at sector 64;
// clusters of one sector, so cluster c is volume sector c.
struct FileDisk {
    VolumeDisk volumeDisk;
    Row row;
    std::unique_ptr<FakeEntry> entry;

    FileDisk(FileSystemKind kind, const Row& file, const QByteArray& description, quint8 sectorShift = 9)
        : volumeDisk(kind, {file}, 0, sectorShift), row(file),
          entry(std::make_unique<FakeEntry>(volumeDisk.volume.get(), &volumeDisk.volume->rows[0], description))
    {
    }
};

// The kernel root with one image file opened as a disk.
struct ImageDisk {
    explicit ImageDisk(const QString& path, quint32 sectorSize = 512)
    {
        device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
    }
    ~ImageDisk() { root->DeleteIfIdle(); }
    ImageDisk(const ImageDisk&) = delete;
    ImageDisk& operator=(const ImageDisk&) = delete;

    // The device's top-level partitions, gaps left out.
    QVector<CPartition*> partitions() const
    {
        QVector<CPartition*> list;
        for (int i = 0; device && i < device->GetChildCount(); ++i)
            if (auto* partition = dynamic_cast<CPartition*>(device->GetChild(i)))
                if (partition->GetType() != FsUnallocated)
                    list.append(partition);
        return list;
    }

    CRoot* root = new CRoot;
    CDevice* device = nullptr;
};

// Runs a shell script in the folder; true when it succeeded.
inline bool shell(const QTemporaryDir& dir, const QString& script)
{
    return !FsFixtures::RunTool(QStringLiteral("bash"),
                                {QStringLiteral("-c"), QStringLiteral("set -e; cd '%1'; %2").arg(dir.path(), script)})
                .isNull();
}

inline QString output(const QString& program, const QStringList& args)
{
    return QString::fromLocal8Bit(FsFixtures::RunTool(FsFixtures::FindTool(program), args));
}

// The number after "key" and a separator (":", "=" or blanks) in a tool's
// output; -1 when the key is absent.
inline qint64 numberAfter(const QString& text, const QString& key)
{
    const int at = text.indexOf(key);
    if (at < 0)
        return -1;
    int i = at + key.size();
    while (i < text.size() && !text[i].isDigit())
        ++i;
    int end = i;
    while (end < text.size() && text[end].isDigit())
        ++end;
    bool ok = false;
    const qint64 value = text.mid(i, end - i).toLongLong(&ok);
    return ok ? value : -1;
}

// Region texts carry numbers in the default locale's grouping.
struct EnglishLocale {
    EnglishLocale() : saved(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(saved); }
    QLocale saved;
};

}

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
