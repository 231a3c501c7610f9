// The label of an NTFS volume: the $VOLUME_NAME attribute of $Volume (record
// 3), rewritten with a new update sequence in the $MFT and in $MFTMirr alike.

#include "CVolumeNTFS.h"

#include "KernelErrors.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "VolumeLabels.h"

#include <cstring>

namespace {

constexpr qint64 kVolumeRecord = 3;
constexpr int kVolumeIsDirty = 0x0001;

} // namespace

// The steps run from check to write: the record is read raw, verified, edited in a copy and
// protected again, and WriteLabelRuns comes after the last refusal here. The cached name in m_boot
// changes once that call has succeeded, so a failed write leaves it as it was.
bool CVolumeNTFS::SetLabel(const QString& label, int* error)
{
    if (!StartLabelWrite(label, error))
        return false;
    if (m_mountFlags & NtfsMountFromMirror)
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its $MFT failed its checks (it was read from the mirror)"),
                           error);
    const quint32 size = m_boot.fileRecordSize;
    const quint64 clusterBytes = m_boot.bytesPerCluster;
    if (size < 1024 || size % 512 != 0 || clusterBytes == 0)
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its boot sector is not sound"), error);
    // Record 3 is found by arithmetic from the boot sector, not through the runs of the $MFT. With
    // mftCluster 4, clusters of 4096 bytes and records of 1024, the offset is 16384 + 3072 =
    // 19456.
    const quint64 inMft = m_boot.mftCluster * clusterBytes + quint64(kVolumeRecord) * size;
    QByteArray stored;
    if (!ReadDiskBytes(inMft, size, &stored, error))
        return RefuseLabel(*error ? *error : int(ErrorReadFault), QString(), error);
    if (!NTFS_VerifyRecordFixups(stored.constData(), size, kNtfsFileSignature))
        return RefuseLabel(ErrorInvalidData, QStringLiteral("the record of $Volume is damaged"), error);
    const ByteReader header(stored);
    // Position and length of the update sequence array come from the raw record and are kept for
    // NTFS_ProtectRecord, which has to put the protection back over the edited bytes.
    const quint16 usaOffset = header.LE16(NtfsRecordHeader::UsaOffset);
    const quint16 usaCount = header.LE16(NtfsRecordHeader::UsaCount);
    // The strict check leaves the record fixed up.
    QByteArray record = stored;
    quint16 bitmap = 0, flags = 0;
    if (!NTFS_ValidateMftRecord(record.data(), size, true, &bitmap, &flags))
        return RefuseLabel(ErrorInvalidData, QStringLiteral("the record of $Volume is damaged"), error);
    if (bitmap & NtfsTypeBit(NtfsAttributeList))
        return RefuseLabel(ErrorNotSupported, QStringLiteral("its $Volume is spread over several records"), error);
    const int volumeFlags = NTFS_VolumeInformationFlags(record);
    // A negative result has to be ruled out first: -1 has its lowest bit set and would pass for a
    // dirty volume.
    if (volumeFlags >= 0 && (volumeFlags & kVolumeIsDirty))
        return RefuseLabel(ErrorInvalidData,
                           QStringLiteral("it is marked dirty (it was not cleanly unmounted); have it checked first"),
                           error);
    QString why;
    // The wording of the reason picks the error code: a text containing "room" is reported as a
    // label that is too long, other texts as invalid data. Rewording it in NTFS_SetVolumeName
    // changes what the caller gets.
    if (!NTFS_SetVolumeName(&record, StoredVolumeLabel(FsNtfs, label), &why))
        return RefuseLabel(why.contains(QStringLiteral("room")) ? int(ErrorLabelTooLong) : int(ErrorInvalidData),
                           QStringLiteral("the record of $Volume cannot take it: %1").arg(why), error);
    if (!NTFS_ProtectRecord(record.data(), size, usaOffset, usaCount))
        return RefuseLabel(ErrorInvalidData, QStringLiteral("the record of $Volume is damaged"), error);

    QVector<QPair<quint64, QByteArray>> runs{{inMft, record}};
    // The mirror run carries the same bytes as the $MFT run, which keeps the two copies equal. It
    // is left out when the mirror holds three records or fewer, since record 3 then lies outside
    // it, or when the mirror cluster is 0.
    if (m_mirrorRecordCount > kVolumeRecord && m_boot.mirrorCluster)
        runs.append({m_boot.mirrorCluster * clusterBytes + quint64(kVolumeRecord) * size, record});
    if (!WriteLabelRuns(runs, label, error))
        return false;
    // IsSameVolume compares this whole array, so the tail of a longer old name must be cleared.
    // The loop then stores UTF-16 with the low byte first, U+0041 as 41 00, and stops where a full
    // pair no longer fits.
    std::memset(m_boot.volumeName, 0, sizeof(m_boot.volumeName));
    for (int i = 0; i < m_label.size() && 2 * i + 1 < int(sizeof(m_boot.volumeName)); ++i) {
        m_boot.volumeName[2 * i] = quint8(m_label.at(i).unicode() & 0xFF);
        m_boot.volumeName[2 * i + 1] = quint8(m_label.at(i).unicode() >> 8);
    }
    return true;
}
