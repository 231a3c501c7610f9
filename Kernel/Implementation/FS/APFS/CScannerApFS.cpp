/*
 * Turns container superblocks met during a raw scan into mounted volumes and carries them through
 * a saved scan state. ScanSector takes the size from the found bytes, BuildVolume takes it from
 * its caller after probing the place itself, and both hand over to AddContainer, which decides
 * whether the volume is kept. LoadState rebuilds the list without AddContainer, so it reports the
 * volumes to the scanner itself.
 */
#include "CScannerApFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolumeApFS.h"
#include "Core/CStateStream.h"
#include "FileSystemRecognition.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"

namespace {

// The container superblock's block size and block count.
constexpr size_t kBlockSizeAt = 36;
constexpr size_t kBlockCountAt = 40;
constexpr quint32 kProbeBytes = 2048;

// Counts halvings, so 512 gives 9 and 4096 gives 12; sizes of 0 and 1 give 0.
quint8 SectorShiftOf(quint32 sectorSize)
{
    quint8 shift = 0;
    while (sectorSize > 1) {
        sectorSize >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

// Returns true on each path, found or not; skip is set only when a container was kept, to the
// first sector behind it.
bool CScannerApFS::ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(fileRecord);
    if (kind != FsApfs)
        return true;
    CDevice* device = m_scanner->GetDevice();
    const quint32 sectorSize = device->GetSectorSize();
    const ByteReader superblock(bytes, kProbeBytes);
    const quint64 total = device->GetTotalSectors();
    if (sectorSize == 0 || sector >= total)
        return true;
    // Both factors come from the found bytes; a container never reaches past
    // the device's end.
    const unsigned __int128 containerBytes
        = static_cast<unsigned __int128>(superblock.LE64(kBlockCountAt)) * superblock.LE32(kBlockSizeAt);
    // The product of a 64-bit and a 32-bit factor can need 96 bits, hence the wide type. 1000
    // blocks of 4096 bytes on 512-byte sectors give 8000 sectors. The subtraction cannot wrap, as
    // sector was checked to be below total.
    const quint64 sectors = quint64(qMin<unsigned __int128>(containerBytes / sectorSize, total - sector));
    if (sectors == 0 || !AddContainer(sector, sectors))
        return true;
    *skip = sector + m_found.last()->GetTotalSectors();
    return true;
}

CVolume* CScannerApFS::BuildVolume(int kind, quint64 firstSector, quint64 sectorCount)
{
    if (kind != FsApfs)
        return nullptr;
    CDevice* device = m_scanner->GetDevice();
    char probe[kProbeBytes];
    bool failed = false;
    if (!m_scanner->Read(firstSector * device->GetSectorSize(), kProbeBytes, probe, &failed) || failed)
        return nullptr;
    if (DetectFileSystem(probe, kProbeBytes) != FsApfs || !AddContainer(firstSector, sectorCount))
        return nullptr;
    return m_found.last();
}

bool CScannerApFS::AddContainer(quint64 firstSector, quint64 sectorCount)
{
    CDevice* device = m_scanner->GetDevice();
    auto* volume = new CVolumeApFS(device, firstSector, sectorCount, SectorShiftOf(device->GetSectorSize()));
    volume->Mount();
    // Mount returns true even when it finds no container, so success is read from the file system
    // type and the checks. A rejected volume was never listed or reported, so it is deleted here.
    if (volume->GetFileSystemType() != FsApfs || !(volume->GetChecksPassed() & CVolumeApFS::SomeTreeRead)) {
        delete volume;
        return false;
    }
    m_found.append(volume);
    m_scanner->AddFoundVolume(volume);
    return true;
}

bool CScannerApFS::SaveState(CStateStream* stream)
{
    using DetectorState::PutField;
    // Count, then first sector, sector count and volume state for each: the order and widths are
    // the stored format, so a change here must be matched in loading.
    if (!PutField(stream, quint64(m_found.size()), 4))
        return false;
    for (CVolumeApFS* volume : m_found) {
        if (!PutField(stream, volume->GetFirstSector(), 8) || !PutField(stream, volume->GetTotalSectors(), 8)
            || !volume->SaveToStream(stream))
            return false;
    }
    return true;
}

bool CScannerApFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    CDevice* device = m_scanner->GetDevice();
    if (!device || !m_found.isEmpty())
        return Fail(why, QStringLiteral("The APFS detector has found containers already"));
    // Volumes are collected apart from m_found, so a failed load leaves the detector empty and
    // nothing reported.
    QVector<CVolumeApFS*> loaded;
    const quint8 shift = SectorShiftOf(device->GetSectorSize());
    const auto make = [device, shift](quint64 first, quint64 sectors) {
        return new CVolumeApFS(device, first, sectors, shift);
    };
    if (!DetectorState::LoadPlacedVolumes(reader, device->GetTotalSectors(), QStringLiteral("APFS"),
                                          QStringLiteral("container"), FsApfs, make, &loaded, why))
        return false;
    m_found = loaded;
    for (CVolumeApFS* volume : loaded)
        m_scanner->AddFoundVolume(volume);
    return true;
}
