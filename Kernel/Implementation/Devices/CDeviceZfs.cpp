// ZFS pool members: a disk or partition that carries a vdev label. Members are
// recognised and marked; pools are not assembled into devices here.

#include "CDevice.h"

#include "CPartition.h"
#include "Structures/ByteReader.h"
#include "Structures/ZfsLabel.h"

namespace {

// The label list's blank space and the trailer magic after it: read first, so
// that a partition holding anything else costs one small read per copy.
constexpr int kHeadBytes = kZfsLabelBlankBytes + 8;

} // namespace

bool CDevice::ProbeZfsMember(CPartition* partition)
{
    const quint64 sectorSize = GetSectorSize();
    const quint64 first = partition ? partition->GetFirstSector() : 0;
    const quint64 sectors = partition ? partition->GetTotalSectors() : GetTotalSectors();
    if (sectorSize == 0 || sectors > ~quint64(0) / sectorSize || first > ~quint64(0) / sectorSize)
        return false;
    const quint64 size = sectors * sectorSize;
    const quint64 base = first * sectorSize;
    const quint64 label = kZfsLabelBytes;
    QVector<quint64> offsets = {0, label};
    if (size >= 2 * label)
        offsets << size - 2 * label << size - label;
    bool found = false;
    QByteArray bytes;
    for (quint64 offset : offsets) {
        if (offset + label > size)
            continue;
        // The list's buffer only for a head that matches: every device and
        // partition is probed, few are members.
        bytes.resize(kHeadBytes);
        int error = 0;
        if (!ReadBytes(base + offset, kHeadBytes, bytes.data(), &error))
            continue;
        const ByteReader head(bytes.constData(), kHeadBytes);
        if (!head.Filled(0, kZfsLabelBlankBytes, 0) || head.LE64(kZfsLabelBlankBytes) != kZfsTrailerMagic)
            continue;
        bytes.resize(kZfsLabelListBytes);
        if (!ReadBytes(base + offset + kHeadBytes, quint32(bytes.size() - kHeadBytes), bytes.data() + kHeadBytes,
                       &error))
            continue;
        NvList list;
        if (ZfsParseLabel(bytes, &list) && ZfsLabelIdentifiesMember(list)) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    if (!partition) {
        m_initialized = true;
        m_info.partitioning = PartitioningZfs;
        AppendPartition(new CPartition(this, nullptr, 0, sectors, FsZfs), nullptr);
    }
    return true;
}
