#pragma once

// Disks for the discovery, GPT, recognition and backup tests: MBR and GPT
// writers over byte arrays, devices over them, the kernel's messages and the
// partition tree as a flat list.

#include "DeviceTestDoubles.h"
#include "FileSystemFixtures.h"

#include "CPartition.h"
#include "CVolume.h"
#include "KernelHelpers.h"
#include "Root/CRoot.h"
#include "Structures/ByteReader.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <memory>
#include <ostream>

namespace Disk {

using FsBytes::PutLE;

// Every internal message the root sends while it lives.
struct Messages {
    QStringList texts;
    QMetaObject::Connection connection;
    explicit Messages(CRoot* root)
    {
        connection = QObject::connect(root, &CRoot::kernelInternal,
                                      [this](const InternalEvent& event) { texts.append(event.text); });
    }
    ~Messages() { QObject::disconnect(connection); }
    bool Has(const QString& text) const { return texts.contains(text); }
};

struct Part {
    quint64 first;
    quint64 count;
    int kind;
    int depth;
    bool operator==(const Part& o) const
    {
        return first == o.first && count == o.count && kind == o.kind && depth == o.depth;
    }
};

inline void PrintTo(const Part& p, std::ostream* os)
{
    *os << "{" << p.first << ", " << p.count << ", kind " << p.kind << ", depth " << p.depth << "}";
}

inline void Collect(CPartition* partition, int depth, QVector<Part>* out)
{
    out->append({partition->GetFirstSector(), partition->GetTotalSectors(), int(partition->GetType()), depth});
    for (CPartition* child : partition->GetChildren())
        Collect(child, depth + 1, out);
}

// The partition tree in list order, children after their parent.
inline QVector<Part> Flatten(CDevice* device)
{
    QVector<Part> parts;
    for (int i = 0; i < device->GetChildCount(); ++i)
        Collect(static_cast<CPartition*>(device->GetChild(i)), 0, &parts);
    return parts;
}

// Writes a 16-byte table entry of the right shape (CHS words non-zero).
inline void PutMbrEntry(QByteArray& disk, quint64 tableSector, int slot, quint8 type, quint32 first, quint32 count,
                        bool active = false)
{
    const int at = int(tableSector * 512) + 446 + slot * 16;
    disk[at] = char(active ? 0x80 : 0);
    disk[at + 1] = 1;
    PutLE(disk, at + 2, 0x0001, 2);
    disk[at + 4] = char(type);
    disk[at + 5] = char(0xFE);
    PutLE(disk, at + 6, 0xFFFF, 2);
    PutLE(disk, at + 8, first, 4);
    PutLE(disk, at + 12, count, 4);
}

inline void PutSignature(QByteArray& disk, quint64 sector, int sectorSize = 512)
{
    disk[int(sector * sectorSize) + 510] = char(0x55);
    disk[int(sector * sectorSize) + 511] = char(0xAA);
}

struct GptPart {
    quint64 type[2];
    quint64 first;
    quint64 last;
};

constexpr quint64 kBasicData[2] = {0x4433B9E5EBD0A0A2ull, 0xC79926B7B668C087ull};

// A GPT disk with a protective MBR, both headers and both entry arrays.
inline QByteArray MakeGptDisk(quint64 sectors, const QVector<GptPart>& parts, int sectorSize = 512,
                              quint32 entryCount = 128)
{
    QByteArray disk(int(sectors * sectorSize), '\0');
    const quint64 arraySectors = (quint64(entryCount) * 128 + sectorSize - 1) / sectorSize;
    PutMbrEntry(disk, 0, 0, 0xEE, 1, quint32(qMin<quint64>(sectors - 1, 0xFFFFFFFF)));
    PutSignature(disk, 0, sectorSize);
    QByteArray entries(int(entryCount * 128), '\0');
    for (int i = 0; i < parts.size(); ++i) {
        const int at = i * 128;
        PutLE(entries, at, parts[i].type[0], 8);
        PutLE(entries, at + 8, parts[i].type[1], 8);
        PutLE(entries, at + 16, 0x1111 + quint64(i), 8);
        PutLE(entries, at + 24, 0x2222 + quint64(i), 8);
        PutLE(entries, at + 32, parts[i].first, 8);
        PutLE(entries, at + 40, parts[i].last, 8);
    }
    const quint64 firstUsable = 2 + arraySectors;
    const quint64 lastUsable = sectors - 2 - arraySectors;
    auto header = [&](quint64 my, quint64 alternate, quint64 entryLba) {
        QByteArray h(92, '\0');
        FsBytes::PutText(h, 0, "EFI PART", 8);
        PutLE(h, 8, 0x10000, 4);
        PutLE(h, 12, 92, 4);
        PutLE(h, 24, my, 8);
        PutLE(h, 32, alternate, 8);
        PutLE(h, 40, firstUsable, 8);
        PutLE(h, 48, lastUsable, 8);
        PutLE(h, 56, 0x0123456789ABCDEFull, 8);
        PutLE(h, 64, 0x1122334455667788ull, 8);
        PutLE(h, 72, entryLba, 8);
        PutLE(h, 80, entryCount, 4);
        PutLE(h, 84, 128, 4);
        PutLE(h, 88, CalcCrc32(entries.constData(), quint32(entries.size())), 4);
        PutLE(h, 16, CalcCrc32(h.constData(), 92), 4);
        return h;
    };
    disk.replace(sectorSize, 92, header(1, sectors - 1, 2));
    disk.replace(int(sectors - 1) * sectorSize, 92, header(sectors - 1, 1, sectors - 1 - arraySectors));
    disk.replace(2 * sectorSize, entries.size(), entries);
    disk.replace(int(sectors - 1 - arraySectors) * sectorSize, entries.size(), entries);
    return disk;
}

// Rewrites the header CRC of the header at a byte offset after a change.
inline void ResealHeader(QByteArray& disk, int at)
{
    PutLE(disk, at + 16, 0, 4);
    PutLE(disk, at + 16, CalcCrc32(disk.constData() + at, 92), 4);
}

// An image handle that takes the bytes as they are.
class BytesImageHandle : public DataImageHandle {
public:
    BytesImageHandle(const QByteArray& bytes, int shift) : DataImageHandle(0, quint8(shift))
    {
        data = bytes;
        m_totalSectors = quint64(bytes.size()) >> shift;
    }
    int reads = 0;
    quint64 sectorsRead = 0;
    // Sectors whose reads fail with error 23.
    QVector<quint64> bad;
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        reads += read ? 1 : 0;
        sectorsRead += read ? count : 0;
        for (quint64 s : bad)
            if (s >= sector && s < sector + count) {
                *error = 23;
                return false;
            }
        return DataImageHandle::ReadWrite(read, sector, count, buffer, error);
    }
};

// A raw-image device over the bytes; the caller owns it.
inline std::unique_ptr<CDevice> MemoryDevice(CRoot* root, const QByteArray& bytes, DeviceKind kind = DeviceKindFixed,
                                             int shift = 9, bool readOnly = false)
{
    PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 0, StorageKindRawImage);
    info.kind = kind;
    info.readOnly = readOnly;
    info.sectorShift = info.physicalSectorShift = quint8(shift);
    return std::unique_ptr<CDevice>(new CDevice(root, info, new BytesImageHandle(bytes, shift)));
}

inline BytesImageHandle* HandleOf(CDevice* device)
{
    return static_cast<BytesImageHandle*>(device->GetImageHandle());
}

inline CDevice* OpenImage(CRoot* root, const QString& path, DeviceKind kind = DeviceKindFixed)
{
    return root->OpenImageFiles(StorageKindRawImage, {path}, kind, 512, 0, 0);
}

} // namespace Disk
