/*
 * Gives a volume without a usable file system: most calls answer with a fixed "nothing here"
 * value, such as false, zero or a null entry. Calls that report details through pointers mostly
 * fill them with neutral values first and accept null for those not wanted. The real work is in
 * KeepSuperBlockImage, which builds a sector-aligned image of a changed record, stores it as the
 * boot record image and remounts the volume.
 */
#include "CVolumeXXX.h"

#include "CSectorCache.h"
#include "KernelErrors.h"

#include <cstring>

CVolumeXXX::CVolumeXXX(CPartition* partition, const PlatformVolumeInfo& info) : CVolume(partition, info) {}

CVolumeXXX::CVolumeXXX(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind,
                       const QString& label, quint8 sectorShift, quint64 checksPassed, quint64 checksMade)
    : CVolume(device, firstSector, sectorCount, kind, label, 0, sectorShift, checksPassed, checksMade)
{
}

CVolumeXXX::~CVolumeXXX() = default;

PlatformVolumeInfo CVolumeXXX::WithFileSystem(const PlatformVolumeInfo& info, int kind)
{
    PlatformVolumeInfo record = info;
    record.fileSystem = kind;
    return record;
}

QString CVolumeXXX::GetDisplayName()
{
    return m_displayName.isEmpty() ? CVolume::GetDisplayName() : m_displayName;
}

quint64 CVolumeXXX::GetMaxFileSize() { return 0; }

bool CVolumeXXX::IsClusterFree(quint64) { return false; }

bool CVolumeXXX::ReadBootRecord(unsigned, char*, quint64* byteOffset, int* error)
{
    if (byteOffset)
        *byteOffset = 0;
    if (error)
        *error = ErrorInvalidFunction;
    return false;
}

bool CVolumeXXX::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset)
{
    if (layout)
        layout->clear();
    if (recordSize)
        *recordSize = 0;
    if (primaryOffset)
        *primaryOffset = 0;
    if (backupOffset)
        *backupOffset = 0;
    return false;
}

bool CVolumeXXX::WriteBootRecord(const char*, unsigned) { return false; }

// The position is in bytes; used is the length of the record, and covered the length the image
// must span at least. With 4096-byte sectors, position 1024, used 264 and covered 1024, the image
// is sector 0 alone, the record goes in at 1024 and seal gets 3072 bytes to work on.
void CVolumeXXX::KeepSuperBlockImage(quint64 position, const char* record, quint32 used, quint32 covered,
                                     const std::function<void(char* at, quint32 available)>& seal)
{
    // The image as the disk holds it, not an earlier edit.
    SetBootRecordImage(nullptr, 0, None, None);
    // A null record or a zero length skips the block, so the call then only drops the stored image
    // and remounts. The sector size is tested because it is a divisor below.
    const quint32 sectorSize = GetSectorSize();
    if (record && used && sectorSize) {
        const quint64 first = position / sectorSize;
        const quint32 inside = quint32(position % sectorSize);
        const quint32 sectors = (inside + qMax(used, covered) + sectorSize - 1) / sectorSize;
        QByteArray image(int(quint64(sectors) * sectorSize), '\0');
        int error = 0;
        // The read is skipped only if the record fills the image exactly; otherwise the bytes
        // around it are to come from the disk.
        if (inside || image.size() != int(used))
            ReadSectors(first, sectors, image.data(), &error);
        memcpy(image.data() + inside, record, used);
        // Runs after the copy, so anything it computes over the image includes the new record. It
        // must hold a callable, as it is called without a test.
        seal(image.data() + inside, quint32(image.size()) - inside);
        SetBootRecordImage(image.constData(), quint32(image.size()), first, None);
        // Cached copies of these sectors predate the new image and have to go before the remount
        // reads them again.
        Cache()->Invalidate(first, sectors);
    }
    Remount();
}

// With zero copies there is no valid index, so current is set to 255 rather than to 0, which would
// look like a first copy.
bool CVolumeXXX::SelectCopy(unsigned, quint8* copies, quint8* current)
{
    if (copies)
        *copies = 0;
    if (current)
        *current = 255;
    return false;
}

// False even when the volume is compared with itself.
bool CVolumeXXX::IsSameVolume(CVolume*) { return false; }

// Because of this null, LoadFromStream rejects a state with any metadata entries for such a
// volume, and AddFoundFile cannot create folders or files in it.
CEntry* CVolumeXXX::CreateEntry(CEntry*) { return nullptr; }

quint64 CVolumeXXX::ScanBegin(bool, int* stage, const QByteArray&)
{
    if (stage)
        *stage = 0;
    return 0;
}

// The advance is 1 and not 0, so a caller that adds it to its position still moves on although the
// step failed.
bool CVolumeXXX::ScanStep(quint64, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                          int* errorCount, unsigned* errorCode)
{
    if (advance)
        *advance = 1;
    if (folders)
        *folders = 0;
    if (files)
        *files = 0;
    if (errorSector)
        *errorSector = 0;
    if (errorCount)
        *errorCount = 0;
    if (errorCode)
        *errorCode = 1;
    return false;
}

// Unlike ScanStep and SelectCopy, ScanEnd and WipeFreeSpace leave their pointer arguments
// untouched, so a caller has to give those variables a value beforehand.
void CVolumeXXX::ScanEnd(quint64, quint64*, quint64) {}
void CVolumeXXX::CountEntry(CEntry*, quint64) {}
void CVolumeXXX::SetWipeParameters(const QByteArray&, int, quint32, bool) {}
bool CVolumeXXX::WipeFreeSpace(CProcess*, quint64, quint64*) { return false; }
void CVolumeXXX::ClearWipeParameters() {}
bool CVolumeXXX::Mount() { return false; }
HealthRating CVolumeXXX::ComputeQualityGrade() { return HealthInvalid; }
