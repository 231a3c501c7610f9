// Volume managers: the LVM2 physical-volume reader and the builder that turns
// what the LDM and LVM2 readers found on a disk into virtual devices.

#include "CDevice.h"

#include "CPartition.h"
#include "CRaidHandle.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "Structures/LdmDatabase.h"
#include "Structures/LvmLabel.h"
#include "Structures/LvmMetadata.h"

namespace {

// The metadata text is read whole; anything larger is no metadata area lvm2 writes.
constexpr quint64 kMaxLvmText = 64u << 20;

} // namespace

// Follows the chain from label to area header to metadata text, checking each step before its
// offsets are used for the next read. The outputs are filled along the way, so after a false
// return pvUuid and the area positions may already be set; use them only when the result is true.
// A failed read or a missing label returns false without an event, while a label or area that is
// found but fails a check is reported.
bool CDevice::ReadLvmPhysicalVolume(quint64 firstSector, quint64 sectorCount, QString* pvUuid, quint64* metaFirst,
                                    quint64* metaSectors, quint64* dataFirst, quint64* dataSectors,
                                    QVector<VolumeManagerGroup>* groups)
{
    pvUuid->clear();
    *metaFirst = *metaSectors = *dataFirst = *dataSectors = 0;
    groups->clear();
    const quint32 sectorSize = GetSectorSize();
    const QString device = GetDisplayName();
    auto fail = [this](const QString& text) {
        if (m_root)
            m_root->SendInternalEvent(text);
        return false;
    };
    // Tested before the multiplication below, so that neither base nor base + kLvmLabelAt can wrap
    // past 64 bits. The zero test comes first because the second one divides by sectorSize.
    if (sectorSize == 0 || firstSector > (~quint64(0) - kLvmLabelAt) / sectorSize)
        return false;
    const quint64 base = firstSector * sectorSize;
    QByteArray sector(int(kLvmLabelBytes), '\0');
    int error = 0;
    if (!ReadBytes(base + kLvmLabelAt, quint32(sector.size()), sector.data(), &error))
        return false;
    LvmLabel label;
    if (!DecodeLvmLabel(sector.constData(), size_t(sector.size()), &label))
        return false;
    QString problem = CheckLvmLabelHeader(label, device);
    if (!problem.isEmpty())
        return fail(problem);
    *pvUuid = FormatLvmUuid(label.uuid);
    problem = CheckLvmLabelAreas(label, sectorSize, sectorCount * sectorSize, device);
    if (!problem.isEmpty())
        return fail(problem);
    // A data size of zero means the area runs to the end of the device: with a device of 1000 MiB
    // and data at 1 MiB it becomes 999 MiB.
    if (label.dataSize == 0)
        label.dataSize = label.deviceSize - label.dataOffset;
    *metaFirst = firstSector;
    *metaSectors = (label.metaOffset + label.metaSize) / sectorSize;
    *dataFirst = firstSector + label.dataOffset / sectorSize;
    *dataSectors = label.dataSize / sectorSize;

    if (!ReadBytes(base + label.metaOffset, quint32(sector.size()), sector.data(), &error))
        return false;
    LvmAreaHeader header;
    DecodeLvmAreaHeader(sector.constData(), size_t(sector.size()), &header);
    problem = CheckLvmAreaHeader(header, label, device);
    if (!problem.isEmpty())
        return fail(problem);
    // The limit has to come before the buffer is made, since the size is then cast to int and to
    // quint32.
    if (header.rawSize > kMaxLvmText)
        return fail(QStringLiteral("Invalid 'info.x30_RawSize' (%1) in LVM on device '%2'").arg(header.rawSize).arg(device));
    // One spare zero byte ends the text while it is read and summed; the chop below removes it, so
    // the parser gets exactly rawSize bytes.
    QByteArray text(int(header.rawSize) + 1, '\0');
    if (!ReadBytes(base + header.start + header.rawOffset, quint32(header.rawSize), text.data(), &error))
        return false;
    // The checksum covers the raw bytes and is compared before parsing, so damaged text never
    // reaches the parser.
    if (LvmChecksum(text.constData(), size_t(header.rawSize)) != header.rawCrc)
        return fail(QStringLiteral("Invalid 'info.x38_RawCRC' (%1) in LVM on device '%2'").arg(header.rawCrc).arg(device));
    text.chop(1);

    QVector<LvmVolumeGroup> parsed;
    if (!ParseLvmMetadata(text, device, &parsed, &problem))
        return fail(problem);
    // The text ends at its first NUL, or at its full size if it has none. The length is needed for
    // the end position passed to AssembleLvmGroups and for quoting the text in the event.
    const int textLength = text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0');
    QStringList invalid;
    *groups = AssembleLvmGroups(parsed, sectorSize, quint64(textLength) + header.rawOffset + label.metaOffset,
                                &invalid);
    // Invalid definitions do not fail the read: they are listed in one event and the assembled
    // groups are still returned.
    if (!invalid.isEmpty() && m_root)
        m_root->SendInternalEvent(QStringLiteral("Invalid definition (%1) in LVM configuration ('%2') on device '%3'")
                                      .arg(invalid.join(QStringLiteral(", ")), QString::fromLatin1(text.left(textLength)),
                                           device));
    return true;
}

// A physical volume over the whole device: its metadata and data areas become
// the device's two partitions.
bool CDevice::ReadLvmWholeDevice()
{
    QString uuid;
    quint64 metaFirst = 0, metaSectors = 0, dataFirst = 0, dataSectors = 0;
    QVector<VolumeManagerGroup> groups;
    if (!ReadLvmPhysicalVolume(0, m_info.totalSectors, &uuid, &metaFirst, &metaSectors, &dataFirst, &dataSectors,
                               &groups))
        return false;
    // Device state changes only from here on, so a false return leaves the device as it was for
    // another reader to try.
    m_initialized = true;
    m_info.partitioning = PartitioningLvm;
    m_lvmCount = 1;
    // The volume starts at sector 0, so metaFirst is 0 and this partition also covers the label in
    // front of the metadata text.
    AppendPartition(new CPartition(this, nullptr, metaFirst, metaSectors, FsMetadataArea), nullptr);
    auto* data = new CPartition(this, nullptr, dataFirst, dataSectors, FsDataArea);
    AppendPartition(data, nullptr);
    BuildVolumeManagerDevices(VolumeManagerLvm, uuid, data, groups);
    return true;
}

// Joins this disk to the virtual device of its volume group. The state shared between disks is the
// m_group of that virtual device: each member's call adds the pieces it holds, then builds the
// layouts and volumes that have become complete. A group spread over two disks therefore gets its
// spanning volumes during the second call. Extents, layouts and volumes that are already built are
// skipped, so nothing is made twice.
void CDevice::BuildVolumeManagerDevices(int kind, const QString& diskId, CPartition* data,
                                        const QVector<VolumeManagerGroup>& groups)
{
    auto* root = m_root;
    if (!root || !data || !root->IsVirtualDevicesEnabled())
        return;
    const QString model = kind == VolumeManagerLdm ? QStringLiteral("Virtual LDM") : QStringLiteral("Virtual LVM");
    CDevice* chosen = nullptr;
    for (const VolumeManagerGroup& group : groups) {
        CDevice* found = nullptr;
        int next = 0;
        for (CDevice* device : root->GetDevicesSnapshot()) {
            if (device->GetPartitionStyle() != PartitioningVirtualManager)
                continue;
            // A new device gets the number after the highest one in use: with virtual devices 0
            // and 2 present it becomes 3.
            next = qMax(next, int(device->m_info.number) + 1);
            // Name, id and model must all agree, so an LDM group and an LVM group with the same
            // name stay apart.
            if (!found && device->GetBiosVersion() == group.name && device->GetSerialNumberFrom(1) == group.id
                && device->GetBiosName() == model)
                found = device;
        }
        // Extents are counted in sectors, so disks with different sector sizes cannot share a
        // group; the build ends before this disk is added as a member.
        if (found && found->m_info.sectorShift != m_info.sectorShift)
            return;
        if (!found) {
            found = new CDevice(root, quint16(next), kind == VolumeManagerLdm ? QStringLiteral("LDM") : QStringLiteral("LVM"),
                                group.name, group.id, m_info.sectorShift);
            // The first disk seen supplies the group description. Later members find this device
            // and fill in the same copy, and their own description is not merged into it.
            found->m_group = group;
            root->AddDevice(found);
        }
        // The first group that lists this disk is the one it joins, even if another group names it
        // too.
        if (!chosen && group.memberIds.contains(diskId))
            chosen = found;
    }
    if (!chosen)
        return;
    CDevice* w = chosen;
    w->m_members.append(this);

    // The platform's own volumes of the group (none on this platform).
    root->QueryVirtualDeviceVolumes(w->GetSerialNumberFrom(1), &m_info.volumes);
    // m_info.volumes of this disk serves as a work list here and is emptied afterwards. Records
    // are matched by root path: a new one is added, and a known one is replaced only while it has
    // no handle.
    for (const PlatformVolumeInfo& record : m_info.volumes) {
        int at = -1;
        for (int i = 0; i < w->m_info.volumes.size(); ++i)
            if (w->m_info.volumes[i].rootPath == record.rootPath)
                at = i;
        if (at < 0)
            w->m_info.volumes.append(record);
        else if (!w->m_info.volumes[at].handle)
            w->m_info.volumes[at] = record;
    }
    m_info.volumes.clear();

    VolumeManagerGroup& g = w->m_group;
    for (int p = 0; p < g.memberIds.size(); ++p) {
        if (g.memberIds[p] != diskId)
            continue;
        for (VolumeManagerExtent& extent : g.extents) {
            // An extent that already has a partition was placed by an earlier call and must not
            // get a second one.
            if (extent.memberIndex != p || extent.partition)
                continue;
            // Extent offsets count from the start of the data area: with data at sector 2048 and
            // an offset of 128 the piece starts at sector 2176.
            auto* piece = new CPartition(this, data, false, nullptr, data->GetFirstSector(),
                                         data->GetFirstSector() + extent.offset, extent.length, FsUnknown, false,
                                         nullptr, extent.name);
            extent.partition = piece;
            QVector<CPartition*> children = data->GetChildren();
            int at = 0;
            // Children stay sorted by first sector, which the search for gaps below depends on. A
            // piece with the same start as another goes after it.
            while (at < children.size() && children[at]->GetFirstSector() <= piece->GetFirstSector())
                ++at;
            children.insert(at, piece);
            data->SetChildren(children);
            root->SendStorageEvent(piece, Added, false);
        }
    }

    // Gaps between the pieces of the data area.
    const quint64 minGap = root->GetMinGapSectors();
    // g0 is the first sector not yet covered by a child; it moves forward as the walk passes each
    // one.
    quint64 g0 = data->GetFirstSector();
    const quint64 end = g0 + data->GetTotalSectors();
    QVector<CPartition*> children = data->GetChildren();
    for (int i = 0; i < children.size(); ++i) {
        CPartition* child = children[i];
        // Example: with g0 at 2048, a child at 4096 and a minimum gap of 64, the hole covers
        // sectors 2048 to 4095. Adding to g0 instead of subtracting keeps the test right when a
        // child starts before g0.
        if (child->GetFirstSector() > g0 + minGap) {
            auto* hole = new CPartition(this, nullptr, g0, child->GetFirstSector() - g0, FsUnallocated);
            children.insert(i, hole);
            data->SetChildren(children);
            root->SendStorageEvent(hole, Added, false);
            // The insertion moved the child one place up; this steps over the hole so that the
            // child is not visited again.
            ++i;
        }
        // The maximum keeps g0 from moving back when a child lies inside an earlier, longer one.
        g0 = qMax(g0, child->GetFirstSector() + child->GetTotalSectors());
    }
    if (end > g0 + minGap) {
        auto* hole = new CPartition(this, nullptr, g0, end - g0, FsUnallocated);
        children.append(hole);
        data->SetChildren(children);
        root->SendStorageEvent(hole, Added, false);
    }

    // Layouts whose members are all there; a built one may complete others.
    for (int l = 0; l < g.layouts.size(); ++l) {
        VolumeManagerLayout& layout = g.layouts[l];
        if (layout.handle)
            continue;
        QVector<cStorage*> members;
        bool complete = true;
        for (int ref : layout.members) {
            cStorage* member = nullptr;
            // A reference of zero or more is an index into the extents; a negative one names
            // another layout through LayoutIndexOf. One out of range leaves the member null and
            // the layout incomplete.
            if (ref >= 0 && ref < g.extents.size())
                member = g.extents[ref].partition;
            else if (ref < 0 && LayoutIndexOf(ref) < g.layouts.size())
                member = g.layouts[LayoutIndexOf(ref)].handle;
            complete = complete && member;
            members.append(member);
        }
        // An incomplete layout is left for the call of the disk that brings the missing piece.
        if (!complete || members.isEmpty())
            continue;
        const RaidKind raidKind =
            layout.kind == RaidSpanned && members.size() == 1 ? RaidSimple : RaidKind(layout.kind);
        quint64 size = 0;
        auto* handle = new CRaidHandle(root, w, raidKind, members, {}, {}, int(GetSectorSize()),
                                       unsigned(layout.stripeSize), &size);
        g.layouts[l].handle = handle;
        // The constructor passes the resulting size back, and zero means the layout is unusable.
        // This path does not restart the loop, otherwise the same layout would be tried forever.
        if (size == 0) {
            delete handle;
            g.layouts[l].handle = nullptr;
            continue;
        }
        // Starts over at index 0 after the increment, because this handle may complete a layout
        // listed earlier. If layout 0 is built on layout 1, the first pass skips 0 and builds 1,
        // and the second builds 0. The loop ends because each restart follows one more built
        // handle.
        l = -1;
    }

    // Snapshots after the others, so that an origin listed after its snapshot
    // is there to own it.
    QVector<VolumeManagerVolume*> order;
    // The list holds pointers into g.volumes, so no volume may be added or removed while it is in
    // use.
    for (VolumeManagerVolume& volume : g.volumes)
        if (volume.originId.isEmpty())
            order.append(&volume);
    for (VolumeManagerVolume& volume : g.volumes)
        if (!volume.originId.isEmpty())
            order.append(&volume);
    for (VolumeManagerVolume* entry : order) {
        VolumeManagerVolume& volume = *entry;
        // The index check here also protects the loop below, which uses other.layout unchecked for
        // volumes that have a partition.
        if (volume.partition || !volume.visible || volume.layout < 0 || volume.layout >= g.layouts.size())
            continue;
        CRaidHandle* handle = g.layouts[volume.layout].handle;
        if (!handle)
            continue;
        // The partition deletes its handle with itself: a handle another volume's
        // partition or another layout owns is not given a second owner.
        bool taken = false;
        for (const VolumeManagerVolume& other : g.volumes)
            taken = taken || (other.partition && g.layouts[other.layout].handle == handle);
        // A layout nested in a built one belongs to the outer handle. If layout 0 is built on
        // layout 1, a volume that names layout 1 gets no partition.
        for (const VolumeManagerLayout& other : g.layouts)
            taken = taken || (other.handle && other.members.contains(LayoutReference(volume.layout)));
        if (taken)
            continue;
        root->SendStorageEvent(w, UpdateStarted, false);
        // The virtual device owns the volume, unless it is a snapshot whose origin already has a
        // partition. A snapshot without one falls back to the device.
        cStorage* owner = w;
        if (!volume.originId.isEmpty()) {
            for (const VolumeManagerVolume& origin : g.volumes) {
                if (origin.id == volume.originId) {
                    if (origin.partition)
                        owner = origin.partition;
                    break;
                }
            }
        }
        auto* partition = new CPartition(owner, handle, nullptr, volume.name);
        volume.partition = partition;
        if (CVolume* own = partition->GetOwnVolume()) {
            QVector<cStorage*> pieces;
            handle->GetLayout(&pieces);
            // Attaches the new volume to the disk pieces it is made of. Storages that are not
            // partitions are passed over, and a piece without a device is attached without the
            // update events around it.
            for (cStorage* piece : pieces) {
                auto* member = dynamic_cast<CPartition*>(piece);
                if (!member)
                    continue;
                cStorage* device = member->GetDevice();
                if (device)
                    root->SendStorageEvent(device, UpdateStarted, false);
                member->SetAttachedVolume(own);
                if (device)
                    root->SendStorageEvent(device, UpdateFinished, false);
            }
        }
        // Sent after the pieces are attached, and inside the update bracket of the virtual device,
        // so that receivers find the finished state.
        root->SendStorageEvent(partition, Added, false);
        root->SendStorageEvent(w, UpdateFinished, false);
    }
}

// Deletes the layout handles no volume partition owns (all of them, or those
// reading from one member disk), outermost first: a handle deletes its nested
// ones, and each deleted handle clears its layout through ForgetRaidHandle.
void CDevice::ReleaseVolumeManagerHandles(CDevice* leaving)
{
    // A null argument selects each built handle; otherwise one piece on the leaving disk is
    // enough. Partitions that own a handle must be deleted before this runs, because the sweep
    // looks at the layouts alone and would delete that handle too.
    auto readsFrom = [leaving](CRaidHandle* handle) {
        if (!leaving)
            return true;
        QVector<cStorage*> pieces;
        handle->GetLayout(&pieces);
        for (cStorage* piece : pieces)
            if (piece && piece->GetDevice() == leaving)
                return true;
        return false;
    };
    // Sweeps until a pass deletes nothing. One deletion can clear handles of other layouts, so
    // each handle is read again from m_group and never kept across a delete.
    for (bool again = true; again;) {
        again = false;
        for (int l = 0; l < m_group.layouts.size(); ++l) {
            CRaidHandle* handle = m_group.layouts[l].handle;
            if (!handle || !readsFrom(handle))
                continue;
            bool nested = false;
            // A handle that a built layout uses is left alone, because the outer one deletes it;
            // deleting it here first would free it twice.
            for (const VolumeManagerLayout& other : m_group.layouts)
                if (other.handle && other.handle != handle && other.members.contains(LayoutReference(l)))
                    nested = true;
            if (nested)
                continue;
            delete handle;
            m_group.layouts[l].handle = nullptr;
            again = true;
        }
    }
}

// Compares the pointer without following it, so it can be called while the handle is being
// destroyed. A handle that is in no layout changes nothing.
void CDevice::ForgetRaidHandle(CRaidHandle* handle)
{
    for (VolumeManagerLayout& layout : m_group.layouts)
        if (layout.handle == handle)
            layout.handle = nullptr;
}

// Returns true once a private header is found, even if the database behind it cannot be read;
// diskId then stays empty. On a GPT disk the two partitions come in from the caller, otherwise
// they are made here from the header.
bool CDevice::ReadLdm(CPartition** metadata, CPartition** data, QString* diskId, QVector<VolumeManagerGroup>* groups)
{
    diskId->clear();
    groups->clear();
    const quint32 sectorSize = GetSectorSize();
    const QString device = GetDisplayName();
    auto report = [this](const QString& text) {
        if (m_root)
            m_root->SendInternalEvent(text);
    };
    LdmPrivateHeader header;
    QByteArray bytes(int(kLdmPrivateHeaderBytes), '\0');
    int error = 0;
    bool found = false;
    // The braces copy both sectors before the loop starts, so assigning m_ldmDatabaseSector inside
    // does not disturb the walk. After a hit it names the sector that held the header.
    for (quint64 sector : {m_ldmDatabaseSector, kLdmBackupHeaderSector}) {
        m_ldmDatabaseSector = sector;
        if (sector < m_info.totalSectors && ReadBytes(sector * sectorSize, quint32(bytes.size()), bytes.data(), &error)
            && DecodeLdmPrivateHeader(bytes.constData(), size_t(bytes.size()), &header)) {
            found = true;
            break;
        }
    }
    if (!found) {
        m_ldmDatabaseSector = 0;
        return false;
    }

    if (m_info.partitioning == PartitioningGpt) {
        // A mismatch is reported and nothing more: the partitions from the GPT stay in use.
        const bool same = *metadata && *data && (*metadata)->GetFirstSector() == header.metaStart
                          && (*metadata)->GetTotalSectors() == header.metaSize
                          && (*data)->GetFirstSector() == header.dataStart
                          && (*data)->GetTotalSectors() == header.dataSize;
        if (!same)
            report(QStringLiteral("LDM definition in its header and GPT not equal on device %1").arg(device));
    } else {
        const quint64 total = m_info.totalSectors;
        auto fits = [total](quint64 start, quint64 size) {
            // Written without start + size, which could wrap. With 1000 sectors in total, a start
            // of 900 and a size of 200 fail, because 900 is greater than 800.
            return start != 0 && size != 0 && size <= total && start <= total - size;
        };
        if (!fits(header.metaStart, header.metaSize) || !fits(header.dataStart, header.dataSize))
            report(QStringLiteral("Not valid LDM definition on device %1").arg(device));
        *metadata = new CPartition(this, nullptr, header.metaStart, header.metaSize, FsMetadataArea);
        *data = new CPartition(this, nullptr, header.dataStart, header.dataSize, FsDataArea);
        // The two are appended in disk order, whichever comes first.
        const bool metaFirst = header.metaStart <= header.dataStart;
        AppendPartition(metaFirst ? *metadata : *data, nullptr);
        AppendPartition(metaFirst ? *data : *metadata, nullptr);
    }
    if (*metadata && ReadLdmDatabase(*metadata, header, groups))
        *diskId = header.diskId;
    return true;
}

// The table of contents, the database header and the records, from the
// primary table of contents or else its backup.
bool CDevice::ReadLdmDatabase(CPartition* metadata, const LdmPrivateHeader& header,
                              QVector<VolumeManagerGroup>* groups)
{
    const QString device = GetDisplayName();
    QStringList messages;
    // Messages are gathered first because the record set writes into the same list; both exits
    // flush it.
    auto flush = [this, &messages]() {
        if (m_root)
            for (const QString& text : messages)
                m_root->SendInternalEvent(text);
        messages.clear();
    };
    const quint64 sectorSize = metadata->GetSectorSize();
    const quint64 metaSectors = metadata->GetTotalSectors();
    LdmTocBlock toc;
    LdmVmdb vmdb;
    bool found = false;
    int error = 0;
    // A table of contents counts only if the database header it points to is good as well. Each
    // failed test moves on to the next candidate, and the first that passes them all is used.
    for (quint64 t : header.tocSectors) {
        QByteArray bytes(int(kLdmTocBlockBytes), '\0');
        if (t >= metaSectors || !metadata->ReadBytes(t * sectorSize, quint32(bytes.size()), bytes.data(), &error))
            continue;
        DecodeLdmTocBlock(bytes.constData(), size_t(bytes.size()), &toc);
        if (!toc.signatureOk) {
            messages.append(QStringLiteral("Invalid LDM TOCBLOCK signature in sector %1 on device %2").arg(t).arg(device));
            continue;
        }
        if (!toc.checksumOk) {
            messages.append(QStringLiteral("Invalid LDM TOCBLOCK checksum in sector %1 on device %2").arg(t).arg(device));
            continue;
        }
        // The second test subtracts only after the first has shown that the start is in range.
        // With 2048 metadata sectors and a start of 17, sizes up to 2030 pass and 2031 is refused.
        if (toc.configStart >= metaSectors || toc.configSize >= metaSectors - toc.configStart) {
            messages.append(QStringLiteral("Invalid LDM VMDB position in sector %1 on device %2").arg(t).arg(device));
            continue;
        }
        // The length in bytes must fit in 32 bits: with 512-byte sectors, 8388607 sectors pass and
        // 8388608 do not.
        if (sectorSize * toc.configSize > 0xFFFFFFFFu) {
            messages.append(QStringLiteral("Invalid LDM VMDB length in sector %1 on device %2").arg(t).arg(device));
            continue;
        }
        bytes = QByteArray(int(kLdmVmdbBytes), '\0');
        if (!metadata->ReadBytes(toc.configStart * sectorSize, quint32(bytes.size()), bytes.data(), &error))
            continue;
        DecodeLdmVmdb(bytes.constData(), size_t(bytes.size()), &vmdb);
        if (!vmdb.signatureOk) {
            messages.append(QStringLiteral("Invalid LDM VMDB signature on device %1").arg(device));
            continue;
        }
        if (vmdb.vblkSize != kLdmVblkBytes) {
            messages.append(QStringLiteral("Invalid LDM VBLK size on device %1").arg(device));
            continue;
        }
        if (vmdb.firstOffset & 0x7F000000u) {
            messages.append(QStringLiteral("Invalid LDM VBLK position on device %1").arg(device));
            continue;
        }
        found = true;
        break;
    }
    if (!found) {
        flush();
        return false;
    }
    // From here on differences are reported without stopping the read.
    if (vmdb.updateStatus != 1)
        messages.append(QStringLiteral("Invalid LDM VMDB status on device %1").arg(device));
    if (vmdb.groupName != header.groupName)
        messages.append(QStringLiteral("Invalid LDM VMDB disk group name on device %1").arg(device));
    if (vmdb.groupId != header.groupId)
        messages.append(QStringLiteral("Invalid LDM VMDB disk group ident on device %1").arg(device));
    // The configuration's size bounds the records, whatever the header claims;
    // and no configuration outgrows the database that holds it, so a larger
    // claim cannot make the records read (and paired into pieces) run to millions.
    const quint32 slotCount = quint32(qMin(sectorSize * toc.configSize, kLdmDatabaseBytes) / kLdmVblkBytes);
    quint32 count = vmdb.totalRecords;
    if (slotCount < count) {
        messages.append(QStringLiteral("Invalid LDM VBLK length on device %1").arg(device));
        count = slotCount;
    }
    LdmRecordSet records(vmdb, count, device, &messages);
    const quint64 base = toc.configStart * sectorSize;
    QByteArray record(int(kLdmVblkBytes), '\0');
    // Slots are numbered from the start of the configuration, so the walk begins at the slot of
    // firstOffset and i stays the slot's own number. If that slot is not below count, no record is
    // read and the group is built without records.
    for (quint32 i = vmdb.firstOffset / kLdmVblkBytes; i < count; ++i) {
        // An unreadable record is left out and the walk goes on.
        if (metadata->ReadBytes(base + quint64(i) * kLdmVblkBytes, quint32(record.size()), record.data(), &error))
            records.Add(i, record.constData(), size_t(record.size()));
    }
    groups->append(records.Build());
    // Comes after Build, so that messages the record set has added by then are sent too.
    flush();
    return true;
}
