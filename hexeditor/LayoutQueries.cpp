#include "LayoutQueries.h"

#include "ByteFields.h"
#include "templates/TemplateTypes.h"

#include "Kernel/cStorage.h"
#include "Kernel/CVolume.h"

namespace HexEditor {

namespace {

using ByteFields::be;
using ByteFields::le;

constexpr quint32 kHfsVolumeHeaderOffset = 1024;
constexpr quint32 kHfsVariableIndexKeys = 4;

// The reply when its code matches and it holds `needed` bytes; else empty.
QByteArray answer(cStorage* object, const QByteArray& request, quint32 code, int needed)
{
    if (!object)
        return QByteArray();
    const QByteArray reply = object->QueryLayout(request);
    if (reply.size() < needed || le(reply, 0, 4) != code)
        return QByteArray();
    return reply;
}

bool isHfsPlus(CVolume* volume)
{
    return volume && volume->GetFileSystemType() == FsHfsPlus;
}

// length bytes at a byte offset of the volume, read as whole sectors.
QByteArray readVolumeBytes(CVolume* volume, quint64 offset, quint32 length)
{
    const quint32 bytesPerSector = volume->GetSectorSize();
    if (bytesPerSector == 0 || length == 0)
        return QByteArray();
    const quint64 first = offset / bytesPerSector;
    const quint64 inSector = offset % bytesPerSector;
    const quint32 sectors = quint32((inSector + length + bytesPerSector - 1) / bytesPerSector);
    QByteArray bytes(int(quint64(sectors) * bytesPerSector), '\0');
    int error = 0;
    if (!volume->ReadSectors(first, sectors, bytes.data(), &error))
        return QByteArray();
    return bytes.mid(int(inSector), int(length));
}

}

namespace Layout {

QByteArray request(quint32 code, quint64 argument)
{
    QByteArray bytes(12, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((code >> (8 * i)) & 0xFF);
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = char((argument >> (8 * i)) & 0xFF);
    return bytes;
}

bool entryRecord(cStorage* object, quint64* offset, quint32* kind)
{
    const QByteArray reply = answer(object, QByteArray(), EntryRecord, 32);
    if (reply.isEmpty())
        return false;
    *offset = le(reply, 12, 8);
    *kind = quint32(le(reply, 28, 4));
    return true;
}

}

quint64 volumeMftRecordCount(CVolume* volume)
{
    if (!volume)
        return 0;
    const QByteArray reply = answer(volume, Layout::request(Layout::LastMftRecord, 0), Layout::LastMftRecordReply, 12);
    if (reply.isEmpty())
        return 1;
    const quint64 last = le(reply, 4, 8);
    return last == ~quint64(0) ? last : last + 1;
}

quint64 volumeMftRecordOffset(CVolume* volume, quint64 record)
{
    const QByteArray reply =
        answer(volume, Layout::request(Layout::MftRecordSector, record), Layout::MftRecordSectorReply, 12);
    if (reply.isEmpty())
        return 0;
    const quint64 sector = le(reply, 4, 8);
    return sector < volume->GetTotalSectors() ? sector * volume->GetSectorSize() : 0;
}

quint32 volumeCatalogNodeCount(CVolume* volume)
{
    if (!isHfsPlus(volume))
        return 0;
    const QByteArray reply = answer(volume, QByteArray(), Layout::HfsPlusVolume, 32);
    return quint32(le(reply, 28, 4));
}

quint64 volumeCatalogNodeOffset(CVolume* volume, quint32 node)
{
    if (!isHfsPlus(volume))
        return 0;
    const QByteArray reply =
        answer(volume, Layout::request(Layout::CatalogNodeOffset, node), Layout::CatalogNodeOffsetReply, 12);
    return le(reply, 4, 8);
}

quint32 ntfsRecordSizeFromBootSector(const QByteArray& bootSector, quint32 clusterSize)
{
    quint64 field = 0;
    if (!ByteFields::read(bootSector, 0x40, 1, false, &field))
        return 1024;
    const qint8 clustersPerRecord = qint8(quint8(field));
    // Negative: the record holds 2^-v bytes; positive: v clusters.
    if (clustersPerRecord < 0 && clustersPerRecord >= -31)
        return quint32(1) << -clustersPerRecord;
    if (clustersPerRecord > 0)
        return quint32(clustersPerRecord) * clusterSize;
    return 1024;
}

quint32 ntfsRecordSize(CVolume* volume)
{
    if (!volume)
        return 0;
    const QByteArray boot = readVolumeBytes(volume, 0, volume->GetSectorSize());
    if (boot.isEmpty())
        return 1024;
    return ntfsRecordSizeFromBootSector(boot, volume->GetClusterSize());
}

quint32 extInodeSize(CVolume* volume)
{
    if (!volume)
        return 128;
    // The family fills at most one block of superblock; leave it ample room.
    QByteArray superblock(65536, '\0');
    quint64 byteOffset = 0;
    int error = 0;
    if (!volume->ReadBootRecord(0, superblock.data(), &byteOffset, &error))
        return 128;
    const quint32 size = quint32(le(superblock, 88, 2));
    // Revision 0 superblocks leave the field 0: their inodes are 128 bytes.
    return size != 0 ? size : 128;
}

Templates::Type entryRecordTemplate(quint32 recordKind)
{
    switch (recordKind) {
    case Layout::FatDirectoryEntry:
        return Templates::FatDirEntry;
    case Layout::ExFatDirectoryEntry:
        return Templates::ExFatEntry;
    case Layout::MftRecord:
        return Templates::MftRecord;
    case Layout::ExtInode:
    case Layout::ExtInodeLarge:
        return Templates::ExtInode;
    case Layout::UfsInode:
        return Templates::UfsInode;
    case Layout::HfsPlusFileRecord:
        return Templates::HfsFileRecord;
    default:
        return Templates::None;
    }
}

Templates::Type bootTemplateOf(FileSystemKind kind)
{
    switch (kind) {
    case FsFat:
        return Templates::FatBoot;
    case FsFat32:
        return Templates::Fat32Boot;
    case FsExFat:
        return Templates::ExFatBoot;
    case FsNtfs:
        return Templates::NtfsBoot;
    case FsHfsPlus:
        return Templates::HfsBoot;
    case FsExt2:
    case FsExt3:
    case FsExt4:
        return Templates::ExtBoot;
    case FsUfs:
        return Templates::UfsBoot;
    case FsReFS:
        return Templates::RefsBoot;
    case FsXfs:
        return Templates::XfsBoot;
    case FsJfs:
        return Templates::JfsBoot;
    case FsApfs:
        return Templates::ApfsBoot;
    default:
        return Templates::None;
    }
}

QPair<quint64, int> entryRecordLocation(cStorage* object)
{
    quint64 offset = 0;
    quint32 kind = 0;
    // An entry without a record of its own has nothing to show.
    if (!Layout::entryRecord(object, &offset, &kind) || offset == ~quint64(0))
        return qMakePair(quint64(0), 0);
    return qMakePair(offset, entryRecordTemplate(kind));
}

quint32 hfsCatalogNodeSize(cStorage* storage)
{
    CVolume* volume = dynamic_cast<CVolume*>(storage);
    if (!isHfsPlus(volume))
        return 0;
    return quint32(le(answer(volume, QByteArray(), Layout::HfsPlusVolume, 16), 12, 4));
}

qint32 hfsCatalogIndexKeyLength(cStorage* storage)
{
    CVolume* volume = dynamic_cast<CVolume*>(storage);
    if (!isHfsPlus(volume))
        return -1;
    const QByteArray header = readVolumeBytes(volume, kHfsVolumeHeaderOffset, 512);
    if (header.size() != 512)
        return -1;
    const quint64 catalogStart = be(header, 0x120, 4) * be(header, 0x28, 4);
    const QByteArray node = readVolumeBytes(volume, catalogStart, 0x38);
    if (node.size() != 0x38)
        return -1;
    if (be(node, 0x34, 4) & kHfsVariableIndexKeys)
        return 0;
    return qint32(be(node, 0x22, 2));
}

}
