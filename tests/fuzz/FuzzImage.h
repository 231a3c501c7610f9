#pragma once

// What the whole-image fuzz targets share: the input (a sparse image given as
// records), the image in anonymous memory as a device's handle and the disk
// it is, the walk that lists every entry of a volume and reads each file's
// ends, and the search for deleted entries.
//
// An input is a sparse image, so that the mutations land on the structures
// and not on the zeros between them:
//   LE32  image size in KiB (at least 64, at most the target's limit)
//   u8    flags, the target's own
//   then records up to the end: LE32 byte offset, LE16 length, the bytes.
// Everything else of the image is zero; bytes past its end are dropped.

#include "CEntry.h"
#include "CVolume.h"
#include "Images/CImageHandle.h"
#include "KernelEnums.h"
#include "PlatformRecords.h"

#include <QByteArray>
#include <QSet>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

namespace FuzzImage {

constexpr quint32 kMinImageKiB = 64;
constexpr quint32 kHeaderBytes = 5;
constexpr quint32 kRecordHead = 6;
// Bytes read at each end of a file: enough to cross block and run borders.
constexpr quint32 kReadPiece = 16 * 1024;

inline quint32 LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24); }

// The image in anonymous memory: pages nobody writes stay unmapped, and the
// sanitizer's allocator (which would touch its shadow of every byte) is
// left out of it.
class SparseImageHandle : public CImageHandle {
public:
    SparseImageHandle(char* bytes, quint64 size, quint8 shift) : CImageHandle(nullptr), m_bytes(bytes), m_size(size)
    {
        m_sectorShift = shift;
        m_totalSectors = size >> shift;
    }
    ~SparseImageHandle() override { munmap(m_bytes, m_size); }
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        const quint64 at = sector << m_sectorShift;
        const quint64 bytes = quint64(count) << m_sectorShift;
        if (!read || at > m_size || bytes > m_size - at) {
            *error = 5;
            return false;
        }
        memcpy(buffer, m_bytes + at, bytes);
        return true;
    }
    bool IsWritable() override { return false; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }

private:
    char* m_bytes;
    quint64 m_size;
};

// The image an input describes, at most maxKiB large; null when the input is
// too short or no memory is mapped. The bytes go to a SparseImageHandle.
inline char* MapImage(const uint8_t* data, size_t size, quint32 maxKiB, quint64* imageSize, quint8* flags)
{
    if (size < kHeaderBytes)
        return nullptr;
    *imageSize = quint64(qBound(kMinImageKiB, LE32(data), maxKiB)) * 1024;
    *flags = data[4];
    void* mapped =
        mmap(nullptr, *imageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* bytes = static_cast<char*>(mapped);
    for (size_t at = kHeaderBytes; at + kRecordHead <= size;) {
        const quint64 offset = LE32(data + at);
        const size_t length = qMin<size_t>(data[at + 4] | (data[at + 5] << 8), size - at - kRecordHead);
        at += kRecordHead;
        if (offset < *imageSize)
            memcpy(bytes + offset, data + at, qMin<quint64>(length, *imageSize - offset));
        at += length;
    }
    return bytes;
}

// A fixed disk of raw image kind, ready, with sectors of 2^sectorShift bytes.
inline PlatformDeviceInfo DiskInfo(quint8 sectorShift)
{
    PlatformDeviceInfo info;
    info.deviceClass = PlatformClassPhysicalDrive;
    info.storageKind = StorageKindRawImage;
    info.kind = DeviceKindFixed;
    info.ready = true;
    info.sectorShift = info.physicalSectorShift = sectorShift;
    return info;
}

inline void ReadEnds(CEntry* entry, QByteArray& buffer)
{
    const quint64 size = entry->GetTotalSize();
    int error = 0;
    entry->ReadData(0, quint32(qMin<quint64>(size, kReadPiece)), buffer.data(), &error);
    if (size > kReadPiece) {
        const quint32 tail = quint32(qMin<quint64>(size - kReadPiece, kReadPiece));
        entry->ReadData(size - tail, tail, buffer.data(), &error);
    }
    QVector<quint64> starts, counts;
    entry->GetClusterRuns(&starts, &counts);
}

// The programs' recursive count (which lists every folder of most families),
// then every entry listed and read once, without recursion of its own.
inline void Walk(CVolume* volume)
{
    quint64 folders = 0, files = 0, streams = 0;
    volume->CountEntries(true, true, &folders, &files, &streams);
    QVector<CEntry*> pending;
    if (CEntry* root = volume->GetRootEntry())
        pending.append(root);
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
        if (CEntry* entry = volume->GetMetadataEntry(i))
            pending.append(entry);
    QSet<CEntry*> seen;
    QByteArray buffer(int(kReadPiece), '\0');
    while (!pending.isEmpty()) {
        CEntry* entry = pending.takeLast();
        if (seen.contains(entry))
            continue;
        seen.insert(entry);
        if (!(entry->GetAttributes() & AttrDirectory))
            ReadEnds(entry, buffer);
        for (int i = 0; i < entry->GetChildCount(); ++i)
            pending.append(static_cast<CEntry*>(entry->GetChild(i)));
    }
}

// The search as the volume scan job drives it: remount, begin, steps up to
// the total, end; then the walk of what it found.
inline void Search(CVolume* volume, bool full)
{
    volume->Remount();
    int stage = 0;
    const quint64 total = volume->ScanBegin(full, &stage, QByteArray());
    volume->SetScanned(true);
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, folders = 0, files = 0, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode);
        position += advance ? advance : 1;
    }
    quint64 count = 0;
    volume->ScanEnd(total, &count, 0);
    Walk(volume);
}

} // namespace FuzzImage
