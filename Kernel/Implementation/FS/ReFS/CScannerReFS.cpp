/*
 * Turns ReFS boot sectors met during a raw scan into mounted volumes, and saves and restores the
 * list of them. ScanSector and BuildVolume both go through Try, which mounts a candidate and keeps
 * it only if its structures are found. ScanSector and LoadState report volumes to the scanner,
 * while BuildVolume hands its volume back to the caller. The mutex guards the list: the public
 * methods take it, and Known and Try expect it to be held already.
 */
#include "CScannerReFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolumeReFS.h"
#include "Core/CStateStream.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"

namespace {

constexpr quint32 kProbeBytes = 2048;
constexpr size_t kSectorCountAt = 0x18;

// bytes may be at most 8, the size of the buffer.
bool PutField(CStateStream* stream, quint64 value, int bytes)
{
    char field[8];
    StateBytes::Put(field, value, bytes);
    return stream->Write(quint32(bytes), field);
}

} // namespace

QVector<CVolumeReFS*> CScannerReFS::Volumes() const
{
    QMutexLocker lock(&m_mutex);
    return m_volumes;
}

bool CScannerReFS::Known(quint64 firstSector) const
{
    for (CVolumeReFS* volume : m_volumes)
        if (volume->GetFirstSector() == firstSector)
            return true;
    return false;
}

// A count that runs past the device is cut to what is left: with 1000 sectors in total, a start at
// 900 and a count of 200 give a volume of 100. A null result leaves the list unchanged.
CVolumeReFS* CScannerReFS::Try(quint64 firstSector, quint64 sectorCount)
{
    CDevice* device = m_scanner->GetDevice();
    const quint64 total = device->GetTotalSectors();
    if (sectorCount == 0 || firstSector >= total)
        return nullptr;
    auto* volume = new CVolumeReFS(device, firstSector, qMin(sectorCount, total - firstSector));
    volume->Mount();
    // A boot sector alone mounts as ReFS; what it names must be there too: a
    // copy tried as a primary would otherwise stand for a volume of nothing.
    quint64 passed = 0;
    volume->GetQualityGrade(&passed, nullptr);
    const quint64 found = CVolumeReFS::CheckpointsListed | CVolumeReFS::TablesFound;
    // Both bits must be set; one alone is not enough.
    if (volume->GetFileSystemType() != FsReFS || (passed & found) != found) {
        delete volume;
        return nullptr;
    }
    m_volumes.append(volume);
    return volume;
}

bool CScannerReFS::ScanSector(quint64 a, int kind, bool, const char* bytes, quint64* skip)
{
    if (kind != FsReFS)
        return true;
    // Held from the Known test to the append in Try, so two threads cannot both add the same
    // start.
    QMutexLocker lock(&m_mutex);
    const quint64 count = ByteReader(bytes, 512).LE64(kSectorCountAt);
    CVolumeReFS* volume = nullptr;
    if (!Known(a))
        volume = Try(a, count);
    // The copy in a volume's last sector: the volume starts count - 1 sectors
    // before it. Its start may already be known from its primary boot sector.
    if (!volume && count != 0 && a >= count - 1 && !Known(a - (count - 1)))
        volume = Try(a - (count - 1), count);
    if (!volume)
        return true;
    m_scanner->AddFoundVolume(volume);
    // The scan may go on after the volume. For a volume found through its last sector, 1999 in the
    // example above, end is 2000, just past it.
    const quint64 end = volume->GetFirstSector() + volume->GetTotalSectors();
    if (end > a)
        *skip = end;
    return true;
}

CVolume* CScannerReFS::BuildVolume(int kind, quint64 firstSector, quint64 sectorCount)
{
    if (kind != FsReFS)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    CDevice* device = m_scanner->GetDevice();
    char probe[kProbeBytes];
    int error = 0;
    // The sectors are read and recognised first, so no mount is tried where there is no ReFS boot
    // sector.
    if (!device->ReadBytes(firstSector * device->GetSectorSize(), kProbeBytes, probe, &error)
        || DetectFileSystem(probe, kProbeBytes) != FsReFS)
        return nullptr;
    return Try(firstSector, sectorCount);
}

bool CScannerReFS::SaveState(CStateStream* stream)
{
    QMutexLocker lock(&m_mutex);
    // The count takes 4 bytes, each first sector and sector count 8. The lock keeps the count true
    // to the volumes that follow.
    if (!PutField(stream, quint64(m_volumes.size()), 4))
        return false;
    for (CVolumeReFS* volume : m_volumes)
        if (!PutField(stream, volume->GetFirstSector(), 8) || !PutField(stream, volume->GetTotalSectors(), 8)
            || !volume->SaveToStream(stream))
            return false;
    return true;
}

bool CScannerReFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    CDevice* device = m_scanner->GetDevice();
    QMutexLocker lock(&m_mutex);
    // State is loaded only into a detector that has found nothing yet.
    if (!device || !m_volumes.isEmpty())
        return Fail(why, QStringLiteral("The ReFS detector has found volumes already"));
    QVector<CVolumeReFS*> loaded;
    const auto make = [device](quint64 first, quint64 sectors) { return new CVolumeReFS(device, first, sectors); };
    if (!DetectorState::LoadPlacedVolumes(reader, device->GetTotalSectors(), QStringLiteral("ReFS"),
                                          QStringLiteral("volume"), FsReFS, make, &loaded, why))
        return false;
    // The list is taken over only once the whole section has loaded, so a failed load leaves the
    // detector empty. Reporting then walks the local copy, because the lock is released first.
    m_volumes = loaded;
    lock.unlock();
    for (CVolumeReFS* volume : loaded)
        m_scanner->AddFoundVolume(volume);
    return true;
}
