// The label of a FAT volume: the boot sector's label field (and the FAT32
// backup boot sector's) and the root folder's label record, written together.

#include "CVolumeFAT.h"

#include "CEntry.h"
#include "Volumes/CEntryHandle.h"
#include "KernelErrors.h"
#include "Structures/FatBootSector.h"
#include "Structures/FatDirectory.h"
#include "VolumeLabels.h"

#include <QDateTime>

namespace {

// A root folder longer than this is not a FAT root folder.
constexpr quint64 kMaxRootBytes = quint64(65536) * kFatRecordSize;

} // namespace

bool CVolumeFAT::SetLabel(const QString& label, int* error)
{
    if (!StartLabelWrite(label, error))
        return false;
    const QString dirty = DirtyMark();
    if (!dirty.isEmpty())
        return RefuseLabel(ErrorInvalidData, dirty, error);
    CEntry* root = GetRootEntry();
    if (!root || !(m_checksPassed & CheckRootFolder))
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its root folder failed its checks"), error);

    const QByteArray name = FAT_LabelBytes(label);
    const QByteArray field = name.isEmpty() ? QByteArray("NO NAME    ") : name;
    QVector<QPair<quint64, QByteArray>> runs;

    // Every boot sector copy that has a label field.
    for (unsigned copy = 0; copy < 2; ++copy) {
        quint64 offset = 0;
        if (!ReadBootRecord(copy, nullptr, &offset, error))
            continue;
        QByteArray sector;
        if (!ReadDiskBytes(offset, kFatBootSectorSize, &sector, error))
            return RefuseLabel(*error ? *error : int(ErrorReadFault), QString(), error);
        if (!FAT_DecodeBootSector(sector.constData(), size_t(sector.size())).IsValid())
            continue;
        const int at = FAT_BootLabelOffset(sector.constData(), size_t(sector.size()), IsFat32());
        if (at >= 0)
            runs.append({offset + quint64(at), field});
    }
    if (runs.isEmpty())
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its boot sector has no label field"), error);

    // The root folder's records as they are on the disk now.
    QByteArray records;
    QVector<quint64> recordOffsets;
    if (!ReadRootRecords(kFatRecordSize, kMaxRootBytes, &records, &recordOffsets, error))
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    const quint16 time = quint16(now.time().hour() * 2048 + now.time().minute() * 32 + now.time().second() / 2);
    const quint16 date = quint16(qMax(0, now.date().year() - 1980) * 512 + now.date().month() * 32 + now.date().day());
    bool full = false;
    const QVector<int> changed =
        FAT_SetLabelRecords(reinterpret_cast<quint8*>(records.data()), unsigned(recordOffsets.size()), name, time,
                            date, &full);
    if (full)
        return RefuseLabel(ErrorDiskFull, QStringLiteral("its root folder has no free record for the label"), error);
    for (int index : changed)
        runs.append({recordOffsets[index], records.mid(index * kFatRecordSize, kFatRecordSize)});

    if (!WriteLabelRuns(runs, label, error))
        return false;
    if (CEntryHandle* handle = root->GetCachedHandle())
        handle->DropCache();
    return true;
}
