// ZFS pool members: a disk or partition that carries a vdev label joins its
// pool, which shows as one virtual device with one pool partition. The pool is
// assembled again whenever a member joins or leaves.

#include "CDevice.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "Schemes/ZfsPool.h"
#include "Structures/ByteReader.h"
#include "Structures/ZfsLabel.h"

namespace {

// The label list's blank space and the trailer magic after it: read first, so
// that a partition holding anything else costs one small read per copy.
constexpr int kHeadBytes = kZfsLabelBlankBytes + 8;

const QString kPoolPartitionName = QStringLiteral("ZFS pool");

// The first acceptable label of a member range of the device.
bool ReadMemberLabel(CDevice* device, quint64 base, quint64 size, NvList* out)
{
    const quint64 label = kZfsLabelBytes;
    // ZFS keeps four copies of its label, two at the front of a member and two at its end. With L
    // for one label length, a range of 10 L is probed at 0, L, 8 L and 9 L. A range below 2 L gets
    // no end offsets, since size - 2 * label would wrap below zero.
    QVector<quint64> offsets = {0, label};
    if (size >= 2 * label)
        offsets << size - 2 * label << size - label;
    QByteArray bytes;
    for (quint64 offset : offsets) {
        if (offset + label > size)
            continue;
        // The list's buffer only for a head that matches: every device and
        // partition is probed, few are members.
        bytes.resize(kHeadBytes);
        int error = 0;
        // A failed read or a strange head costs only this copy; the loop goes on, so one damaged
        // label does not hide a member.
        if (!device->ReadBytes(base + offset, kHeadBytes, bytes.data(), &error))
            continue;
        const ByteReader head(bytes.constData(), kHeadBytes);
        if (!head.Filled(0, kZfsLabelBlankBytes, 0) || head.LE64(kZfsLabelBlankBytes) != kZfsTrailerMagic)
            continue;
        // Growing the buffer keeps the head already read, so only the bytes after it are fetched.
        bytes.resize(kZfsLabelListBytes);
        if (!device->ReadBytes(base + offset + kHeadBytes, quint32(bytes.size() - kHeadBytes),
                               bytes.data() + kHeadBytes, &error))
            continue;
        NvList list;
        if (ZfsParseLabel(bytes, &list) && ZfsLabelIdentifiesMember(list)) {
            *out = list;
            return true;
        }
    }
    return false;
}

// Pads to 16 hex digits: 0x1A gives 000000000000001a. The text becomes part of the pool device and
// is compared again when the next member arrives.
QString GuidText(quint64 guid)
{
    return QStringLiteral("%1").arg(guid, 16, 16, QLatin1Char('0'));
}

} // namespace

// Returns true once a label is accepted, even where virtual devices are off and no pool is built.
// A null partition means that the whole device is probed.
bool ZfsProbeMember(CDevice* device, CPartition* partition)
{
    if (!device)
        return false;
    const quint64 sectorSize = device->GetSectorSize();
    const quint64 first = partition ? partition->GetFirstSector() : 0;
    const quint64 sectors = partition ? partition->GetTotalSectors() : device->GetTotalSectors();
    // Both byte products below must fit 64 bits; 512-byte sectors allow at most 2^55 - 1 of them.
    if (sectorSize == 0 || sectors > ~quint64(0) / sectorSize || first > ~quint64(0) / sectorSize)
        return false;
    NvList label;
    if (!ReadMemberLabel(device, first * sectorSize, sectors * sectorSize, &label))
        return false;

    cStorage* member = partition;
    if (partition) {
        partition->SetType(FsZfs);
    } else {
        // A bare disk has no partition to give to the pool, so one that covers all its sectors
        // stands for it.
        device->m_initialized = true;
        device->m_info.partitioning = PartitioningZfs;
        auto* whole = new CPartition(device, nullptr, 0, sectors, FsZfs);
        device->AppendPartition(whole, nullptr);
        member = whole;
    }

    cKernelRoot* root = device->GetRoot();
    if (!root || !root->IsVirtualDevicesEnabled())
        return true;
    const QString name = label.GetString(QStringLiteral("name"));
    const QString guid = GuidText(label.GetUInt64(QStringLiteral("pool_guid")));
    const quint64 ashift = label.GetUInt64(QStringLiteral("vdev_tree->ashift"));
    CDevice* pooled = nullptr;
    int next = 0;
    // One pass finds the pool's device and the next number: with virtual devices 0 and 3 present,
    // a new one gets 4.
    for (CDevice* other : root->GetDevicesSnapshot()) {
        if (other->GetPartitionStyle() != PartitioningVirtualManager)
            continue;
        next = qMax(next, int(other->m_info.number) + 1);
        if (!pooled && other->GetBiosName() == QLatin1String("Virtual ZFS") && other->GetBiosVersion() == name
            && other->GetSerialNumberFrom(1) == guid && other->m_info.sectorShift == ashift)
            pooled = other;
    }
    if (!pooled) {
        pooled = new CDevice(root, quint16(next), QStringLiteral("ZFS"), name, guid, quint8(ashift));
        root->AddDevice(pooled);
    }
    // A disk with two member partitions is listed twice; LeaveZfsPool drops both entries at once.
    pooled->m_members.append(device);

    root->SendStorageEvent(pooled, UpdateStarted, false);
    std::shared_ptr<ZfsPool> pool = pooled->GetZfsPool();
    if (pool) {
        pool->members.append(member);
        pool->Assemble();
    } else {
        pool = std::make_shared<ZfsPool>();
        pool->members.append(member);
        pool->Assemble();
        // Stored after Assemble, so whoever loads the pointer finds a pool that has been through
        // it.
        std::atomic_store(&pooled->m_zfsPool, pool);
        auto* poolPartition = new CPartition(pooled, nullptr, 0, 0, FsUnknown);
        pooled->m_partitions.append(poolPartition);
        root->SendStorageEvent(poolPartition, Added, false);
    }
    pooled->RefreshZfsPoolPartition();
    root->SendStorageEvent(pooled, UpdateFinished, false);
    return true;
}

void CDevice::RefreshZfsPoolPartition()
{
    std::shared_ptr<ZfsPool> pool = GetZfsPool();
    CPartition* partition = m_partitions.value(0);
    // The shift turns the layout's size into sectors: 1073741824 at shift 12 gives 262144. The
    // remainder keeps the shift count below 64, as C++ leaves larger ones undefined.
    m_info.totalSectors = pool ? pool->GetLayout() >> (m_info.sectorShift % 64) : 0;
    if (!partition)
        return;
    partition->SetTotalSectors(m_info.totalSectors);
    if (pool && pool->IsComplete()) {
        partition->RecognizeVolume(nullptr, FsZfs);
    } else {
        partition->DeleteContents();
        partition->SetType(FsUnknown);
    }
    // The name follows the type found above, so a complete pool that is not recognized as ZFS also
    // shows as not completed.
    partition->SetName(partition->GetType() == FsZfs ? kPoolPartitionName
                                                     : kPoolPartitionName + QStringLiteral(" (not completed)"));
}

// Returns true when no pool is left on this device, be it that the last member went or that there
// was none.
bool CDevice::LeaveZfsPool(CDevice* leaving)
{
    m_members.removeAll(leaving);
    std::shared_ptr<ZfsPool> pool = GetZfsPool();
    if (!pool)
        return true;
    if (m_root)
        m_root->SendStorageEvent(this, UpdateStarted, false);
    // A partition that was never attached (probe of a partition under
    // construction) still names its device.
    for (int i = pool->members.size(); i-- > 0;) {
        cStorage* member = pool->members[i];
        // Null members go as well. Walking from the back, remove(i) shifts only entries already
        // checked.
        if (!member || member->GetDevice() == leaving)
            pool->members.remove(i);
    }
    pool->Assemble();
    const bool empty = pool->members.isEmpty();
    // Cleared before the refresh, which then finds no pool and sets the size to 0.
    if (empty)
        std::atomic_store(&m_zfsPool, std::shared_ptr<ZfsPool>());
    RefreshZfsPoolPartition();
    if (m_root)
        m_root->SendStorageEvent(this, UpdateFinished, false);
    return empty;
}
