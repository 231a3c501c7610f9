#include "VolumeRecognition.h"

#include "CDevice.h"
#include "CPartition.h"
#include "FileSystemRecognition.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "cStorage.h"

#include <QByteArray>

namespace {

constexpr quint64 kZfsLabelMagic = 0x0210DA7AB10C7A11ull;
// Bounds the UDF walk: real sequences end within a few blocks.
constexpr int kMaxUdfBlocks = 256;

// Kind of the structure at the offset, or -1 when the read failed.
int DetectAt(cStorage* storage, quint64 offset, quint32 length, QByteArray* buffer = nullptr)
{
    QByteArray local;
    QByteArray& bytes = buffer ? *buffer : local;
    bytes.resize(int(length));
    int error = 0;
    if (!storage->ReadBytes(offset, length, bytes.data(), &error))
        return -1;
    return DetectFileSystem(bytes.constData(), length);
}

bool IsOpticalStorage(cStorage* storage)
{
    auto* device = dynamic_cast<CDevice*>(storage->GetDevice());
    return device && device->GetDeviceType() == DeviceKindOptical;
}

// The label area of a ZFS pool member: every non-empty 512-byte piece of the
// uberblock ring after the first must be a valid uberblock. The pieces skipped
// as empty are the rest of larger slots, whose trailers lie in their last 40
// bytes.
bool IsZfsLabel(const QByteArray& area)
{
    bool any = false;
    for (int i = 1; i <= 254; ++i) {
        const char* slot = area.constData() + 0x20000 + i * 512;
        if (IsFilledWith(slot, 0, 472))
            continue;
        if (DetectFileSystem(slot, 512) != FsZfs)
            return false;
        any = true;
    }
    return any;
}

bool IdentifierIs(const char* at, const char* text)
{
    for (int i = 0; i < 5; ++i)
        if ((quint8(at[i]) | 0x20) != (quint8(text[i]) | 0x20))
            return false;
    return true;
}

} // namespace

int DetectStorageFileSystem(cStorage* storage, quint64 offset, quint64 length, bool probeSignedSector,
                            bool* foundAtEnd)
{
    if (foundAtEnd)
        *foundAtEnd = false;
    if (!storage || !storage->IsReady() || storage->GetTotalSectors() < 32)
        return FsUnknown;
    const quint64 sectorSize = storage->GetSectorSize();
    if (sectorSize < 512 || offset + length < offset || offset + length > storage->GetTotalSize())
        return FsUnknown;

    if (IsOpticalStorage(storage)) {
        const int kind = DetectAt(storage, offset + 0x8000, 2048);
        return kind == FsUdf || kind == FsCdfs ? kind : int(FsUnknown);
    }

    QByteArray first;
    int kind = DetectAt(storage, offset, 512, &first);
    if (kind >= 0 && kind != FsUnknown)
        return kind;
    if (kind >= 0 && !probeSignedSector && quint8(first[510]) == 0x55 && quint8(first[511]) == 0xAA)
        return FsUnknown;

    if (DetectAt(storage, offset, 65536) == FsApfs)
        return FsApfs;
    kind = DetectAt(storage, offset + 1024, 512);
    if (kind == FsHfsPlus || kind == FsExt2 || kind == FsExt3 || kind == FsExt4)
        return kind;
    if (offset + length >= sectorSize) {
        kind = DetectAt(storage, offset + length - sectorSize, 512);
        if (kind == FsNtfs || kind == FsReFS) {
            if (foundAtEnd)
                *foundAtEnd = true;
            return kind;
        }
    }
    // The whole label area only behind its magic: most storages have none.
    QByteArray label;
    if (DetectAt(storage, offset + 0x1FE00, 512, &label) >= 0 && LE64(label, 0x1D8) == kZfsLabelMagic
        && DetectAt(storage, offset, 262144, &label) >= 0 && IsZfsLabel(label))
        return FsZfs;
    if (DetectAt(storage, offset + 12 * sectorSize, 512) == FsExFat)
        return FsExFat;
    if (DetectAt(storage, offset + 6 * sectorSize, 512) == FsFat32)
        return FsFat32;
    if (offset + length >= 1024 && DetectAt(storage, offset + length - 1024, 512) == FsHfsPlus)
        return FsHfsPlus;

    struct Place {
        quint64 at;
        quint32 length;
        int kind;
    };
    static const Place places[] = {{8192, 1376, FsUfs},    {65536, 1376, FsUfs},     {65536, 555, FsBtrfs},
                                   {262144, 1376, FsUfs},  {67108864, 555, FsBtrfs}, {32768, 184, FsJfs},
                                   {61440, 184, FsJfs}};
    for (const Place& place : places)
        if (DetectAt(storage, offset + place.at, place.length) == place.kind)
            return place.kind;
    return FsUnknown;
}

bool HasUdfRecognitionSequence(cStorage* storage)
{
    int state = 3;
    QByteArray block(2048, '\0');
    for (int i = 0; i < kMaxUdfBlocks; ++i) {
        int error = 0;
        if (!storage->ReadBytes(32768 + quint64(i) * 2048, 2048, block.data(), &error))
            return false;
        const char* id = block.constData() + 1;
        if (IdentifierIs(id, "BEA01")) {
            if (state != 3)
                return false;
            state = 2;
        } else if (IdentifierIs(id, "NSR02") || IdentifierIs(id, "NSR03")) {
            if (state != 2)
                return false;
            state = 1;
        } else if (IdentifierIs(id, "TEA01")) {
            if (state != 1)
                return false;
            state = 0;
        } else if (!IdentifierIs(id, "CD001") && !IdentifierIs(id, "BOOT2") && !IdentifierIs(id, "CDW02")) {
            break;
        }
    }
    return state == 0;
}

int RefineFileSystem(cStorage* storage, quint64 offset, std::initializer_list<int> allowed, int given, int fallback)
{
    auto isAllowed = [&](int kind) {
        for (int a : allowed)
            if (a == kind)
                return true;
        return false;
    };
    const int found = storage ? DetectAt(storage, offset, 512) : -1;
    if (isAllowed(found))
        return found;
    return isAllowed(given) ? given : fallback;
}
