// A base MFT record with its attribute list and the extension records the
// list names, read the ways the volume reads them: the record reader with
// every piece and with first pieces only, an entry filled from the reader and
// from the record, and one attribute loaded across the list.
//
// An input is up to kRecords records of 1024 bytes, numbered from kBase; the
// first is the base record. Reads of any other record fail; the volume's
// sectors are zeros, so non-resident lists and values read as zeros.
#include "CDevice.h"
#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/NTFS/NtfsRecordReader.h"
#include "Images/CImageHandle.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr quint32 kRecordSize = 1024;
constexpr qint64 kBase = 70;
constexpr int kRecords = 8;
constexpr quint64 kVolumeBytes = 1 << 20;

class ZeroImageHandle : public CImageHandle {
public:
    ZeroImageHandle() : CImageHandle(nullptr)
    {
        m_sectorShift = 9;
        m_totalSectors = kVolumeBytes >> 9;
    }
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        if (!read || sector > m_totalSectors || count > m_totalSectors - sector) {
            *error = 5;
            return false;
        }
        memset(buffer, 0, size_t(count) << 9);
        return true;
    }
    bool IsWritable() override { return false; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }
};

class RecordVolume : public CVolumeNTFS {
public:
    RecordVolume(CDevice* device, const NtfsVolumeCandidate& candidate) : CVolumeNTFS(device, candidate) {}
    QVector<QByteArray> records;

    bool ReadMftRecord(qint64 record, char* buffer, unsigned* error) override
    {
        if (error)
            *error = 0;
        const qint64 index = record - kBase;
        if (!buffer || index < 0 || index >= records.size())
            return false;
        memcpy(buffer, records[int(index)].constData(), kRecordSize);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 64)
        return 0;
    static CRoot* root = new CRoot;
    static CDevice* device = [] {
        PlatformDeviceInfo info;
        info.deviceClass = PlatformClassPhysicalDrive;
        info.storageKind = StorageKindRawImage;
        info.kind = DeviceKindFixed;
        info.ready = true;
        info.sectorShift = info.physicalSectorShift = 9;
        return new CDevice(root, info, new ZeroImageHandle);
    }();
    NtfsVolumeCandidate candidate;
    candidate.boot.bytesPerSector = 512;
    candidate.boot.bytesPerCluster = 4096;
    candidate.boot.totalSectors = (kVolumeBytes >> 9) - 1;
    candidate.boot.fileRecordSize = kRecordSize;
    candidate.boot.indexRecordSize = 4096;
    RecordVolume volume(device, candidate);
    for (size_t at = 0; at < size && volume.records.size() < kRecords; at += kRecordSize) {
        QByteArray record(int(kRecordSize), '\0');
        memcpy(record.data(), data + at, qMin<size_t>(kRecordSize, size - at));
        volume.records.append(record);
    }
    for (bool firstPiecesOnly : {false, true}) {
        NtfsRecordReader reader(&volume);
        unsigned error = 0;
        if (reader.ReadRecord(kBase, false, firstPiecesOnly, &error)) {
            CEntryNTFS entry(&volume, nullptr, kBase, nullptr, 0, 0, 0);
            volume.FillEntryFromReader(&entry, &reader);
        }
    }
    CEntryNTFS entry(&volume, nullptr, kBase, nullptr, 0, 0, 0);
    volume.FillEntryFromRecord(&entry, false);
    CEntryHandleNTFS handle(&volume, volume.GetClusterByteShift());
    volume.LoadAttribute(kBase, 0x80, nullptr, 0, &handle, false);
    return 0;
}
