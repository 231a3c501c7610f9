// The label of an exFAT volume: the volume-label record of the root folder.
// Neither boot region holds the label, so their checksums stay as they are.

#include "CVolumeEXFAT.h"

#include "CEntry.h"
#include "Volumes/CEntryHandle.h"
#include "KernelErrors.h"
#include "Structures/ExfatBootSector.h"
#include "Structures/ExfatDirectory.h"
#include "VolumeLabels.h"

namespace {

constexpr quint16 kVolumeDirty = 0x02;
constexpr quint64 kMaxRootBytes = quint64(1) << 26;

} // namespace

bool CVolumeEXFAT::SetLabel(const QString& label, int* error)
{
    if (!StartLabelWrite(label, error))
        return false;
    const ExfatBootSector boot = EXFAT_DecodeBootSector(m_bootSector.constData(), kExfatBootSectorSize);
    if (boot.volumeFlags & kVolumeDirty)
        return RefuseLabel(ErrorInvalidData, QStringLiteral("it is dirty (it was not cleanly unmounted); have it "
                                                            "checked first"),
                           error);
    CEntry* root = GetRootEntry();
    if (!root || !(m_checksPassed & CheckRootFolder))
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its root folder failed its checks"), error);
    QByteArray records;
    QVector<quint64> recordOffsets;
    if (!ReadRootRecords(kExfatRecordSize, kMaxRootBytes, &records, &recordOffsets, error))
        return false;
    bool full = false;
    const QString stored = StoredVolumeLabel(FsExFat, label);
    const int changed =
        EXFAT_SetLabelRecord(reinterpret_cast<quint8*>(records.data()), unsigned(recordOffsets.size()), stored, &full);
    if (full)
        return RefuseLabel(ErrorDiskFull, QStringLiteral("its root folder has no free record for the label"), error);
    QVector<QPair<quint64, QByteArray>> runs;
    if (changed >= 0)
        runs.append({recordOffsets[changed], records.mid(changed * kExfatRecordSize, kExfatRecordSize)});
    if (runs.isEmpty()) {
        // No label to take away: nothing to write.
        m_label.clear();
        return true;
    }
    if (!WriteLabelRuns(runs, label, error))
        return false;
    if (CEntryHandle* handle = root->GetCachedHandle())
        handle->DropCache();
    return true;
}
