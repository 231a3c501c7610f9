// The label of an Ext2/3/4 volume: s_volume_name of the primary superblock
// and of each backup copy, every copy keeping its own group number and
// getting its own checksum.

#include "CVolumeExt234.h"

#include "KernelErrors.h"
#include "Structures/ByteReader.h"
#include "Structures/ExtSuperBlock.h"
#include "VolumeLabels.h"

#include <cstring>

namespace {

// incompat: the journal holds transactions a mount or e2fsck replays, which
// would write the old superblock back.
constexpr quint32 kIncompatRecover = 0x4;
constexpr quint16 kMagic = 0xEF53;

} // namespace

bool CVolumeExt234::SetLabel(const QString& label, int* error)
{
    if (!StartLabelWrite(label, error))
        return false;
    QByteArray primary;
    if (!ReadDiskBytes(kExtSuperBlockOffset, kExtSuperBlockSize, &primary, error))
        return RefuseLabel(*error ? *error : int(ErrorReadFault), QString(), error);
    ExtGeometry geometry;
    const quint64 checks = Ext234_ParseSuperBlock(primary.constData(), kExtSuperBlockSize, GetTotalSize(), &geometry);
    if ((checks & ExtCheck::Usable) != ExtCheck::Usable)
        return RefuseLabel(ErrorInvalidData, QStringLiteral("its superblock failed its checks"), error);
    if (geometry.incompat & kIncompatRecover)
        return RefuseLabel(ErrorInvalidData,
                           QStringLiteral("its journal holds changes not yet written; have it checked first"), error);
    const QByteArray utf8 = StoredVolumeLabel(m_fileSystem, label).toUtf8();
    QVector<QPair<quint64, QByteArray>> runs;
    const quint32 groups = Ext234_GroupCount(geometry, GetTotalSize());
    for (quint32 group = 0; group < qMax<quint32>(groups, 1); ++group) {
        if (!Ext234_HasSuperBlockBackup(geometry, group))
            continue;
        const quint64 offset = Ext234_SuperBlockOffset(geometry, group);
        if (offset + kExtSuperBlockSize > GetTotalSize())
            break;
        QByteArray copy = primary;
        if (group != 0 && !ReadDiskBytes(offset, kExtSuperBlockSize, &copy, error))
            return RefuseLabel(*error ? *error : int(ErrorReadFault), QString(), error);
        // A copy that is gone is left alone: e2fsck rebuilds it from the primary.
        if (ByteReader(copy).LE16(0x38) != kMagic)
            continue;
        if (!Ext234_SetLabel(copy.data(), quint32(copy.size()), utf8))
            return RefuseLabel(ErrorInvalidData, QString(), error);
        runs.append({offset, copy});
    }
    if (!WriteLabelRuns(runs, label, error))
        return false;
    std::memset(m_geometry.label, 0, sizeof(m_geometry.label));
    std::memcpy(m_geometry.label, utf8.constData(), size_t(qMin<int>(utf8.size(), sizeof(m_geometry.label))));
    return true;
}
