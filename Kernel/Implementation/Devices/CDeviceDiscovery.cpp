// What lies on a device: its image handle and its partitions. The chain of
// MBR and extended boot records is walked here, over the MBR scheme's table
// reader; GPT, LDM, LVM2 and ZFS have readers of their own.

#include "CDevice.h"

#include "CPartition.h"
#include "CRaidHandle.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "DeviceBacking.h"
#include "Images/ImageKinds.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "Schemes/MbrScheme.h"
#include "Volumes/VolumeRecognition.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr quint64 kDefaultMinGap = 2048;
// How much of what the discovery reads is kept to tell a change by.
constexpr quint64 kLayoutLogBytes = 4ull << 20;
// Selection sort: the first smallest among a position and the later ones moves
// there, so equal keys keep their order as far as the swaps allow.
template <typename T, typename Key>
void SelectionSort(T* items, int count, Key key)
{
    for (int i = 0; i + 1 < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j)
            if (key(items[j]) < key(items[smallest]))
                smallest = j;
        if (smallest != i)
            std::swap(items[i], items[smallest]);
    }
}

quint64 SaturatingAdd(quint64 a, quint64 b)
{
    return a > ~quint64(0) - b ? ~quint64(0) : a + b;
}

bool IdentifierIs(const char* at, const char* text)
{
    for (int i = 0; i < 5; ++i)
        if ((quint8(at[i]) | 0x20) != (quint8(text[i]) | 0x20))
            return false;
    return true;
}

} // namespace

// A fingerprint of what the discovery read, to tell a change made by another
// program (not a forgery): four lanes of multiplied and rotated words, 128
// bits in the end. SHA-1 over the 4 MiB that may be kept showed in the
// profile of every mount that reads that much.
class LayoutDigest {
public:
    void AddData(const char* data, size_t size)
    {
        size_t at = 0;
        for (; at + 32 <= size; at += 32)
            for (int lane = 0; lane < 4; ++lane)
                Mix(lane, Word(data + at + 8 * lane));
        // A piece's tail, zero-padded to whole words; its length goes in at the end.
        if (at < size) {
            char tail[32] = {};
            std::memcpy(tail, data + at, size - at);
            for (int lane = 0; lane < 4; ++lane)
                Mix(lane, Word(tail + 8 * lane));
        }
        m_bytes += size;
        Mix(0, m_bytes);
    }
    QByteArray Result() const
    {
        quint64 a = m_lanes[0] ^ Rotate(m_lanes[1], 17) ^ m_bytes;
        quint64 b = m_lanes[2] ^ Rotate(m_lanes[3], 29) ^ (m_bytes * kOdd[0]);
        a = Finish(a ^ Rotate(b, 41));
        b = Finish(b ^ Rotate(a, 23));
        QByteArray out(16, '\0');
        std::memcpy(out.data(), &a, 8);
        std::memcpy(out.data() + 8, &b, 8);
        return out;
    }

private:
    static constexpr quint64 kOdd[2] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};
    static quint64 Rotate(quint64 v, int bits) { return (v << bits) | (v >> (64 - bits)); }
    static quint64 Word(const char* p)
    {
        quint64 w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static quint64 Finish(quint64 v)
    {
        v ^= v >> 31;
        v *= kOdd[1];
        v ^= v >> 29;
        v *= kOdd[0];
        return v ^ (v >> 32);
    }
    void Mix(int lane, quint64 word)
    {
        m_lanes[lane] = Rotate(m_lanes[lane] ^ (word * kOdd[1]), 31) * kOdd[0];
    }
    quint64 m_lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    quint64 m_bytes = 0;
};

void CDevice::Discover(const PlatformDeviceInfo* info, QStringList* files, QVector<quint64>* extents,
                       cStorage* holder)
{
    if (info && info != &m_info)
        m_info = *info;
    m_initialized = m_info.partitioning == PartitioningVolume || m_info.partitioning == PartitioningVirtualManager;
    m_tableCode = 0;
    m_tableReadError = 0;
    m_ldmDatabaseSector = 0;
    m_lvmCount = 0;
    m_wssCount = 0;
    // A volume-manager device gets its partitions from its builder.
    if (m_info.partitioning == PartitioningVirtualManager)
        return;
    if (m_raid) {
        // Sectors come from the handle, also when the info was copied from an image device.
        m_info.totalSectors = m_raid->GetTotalSectors();
    } else if ((m_image || m_info.storageKind != StorageKindDevice) && !OpenImageHandle(files, extents, holder)) {
        return;
    }
    // Everything the tables and the volumes' recognition read now is what a
    // change by another program would show in.
    LayoutDigest digest;
    m_layoutReads.clear();
    m_layoutSectors = 0;
    m_layoutHash = &digest;
    m_layoutReader.store(QThread::currentThread());
    ReadPartitioning();
    m_layoutReader.store(nullptr);
    m_layoutHash = nullptr;
    m_layoutPrint = digest.Result();
}

void CDevice::NoteLayoutRead(quint64 sector, quint32 count, const char* buffer)
{
    const quint64 sectorSize = GetSectorSize();
    if (!m_layoutHash || (m_layoutSectors + count) * sectorSize > kLayoutLogBytes)
        return;
    if (!m_layoutReads.isEmpty() && m_layoutReads.last().sector == sector && m_layoutReads.last().count == count)
        return;
    m_layoutReads.append({sector, count});
    m_layoutSectors += count;
    m_layoutHash->AddData(buffer, size_t(count * sectorSize));
}

bool CDevice::LayoutUnchanged()
{
    if (m_layoutReads.isEmpty())
        return true;
    LayoutDigest digest;
    QByteArray buffer;
    const quint64 sectorSize = GetSectorSize();
    for (const LayoutRead& read : qAsConst(m_layoutReads)) {
        buffer.fill('\0', int(read.count * sectorSize));
        int error = 0;
        if (read.sector + read.count > m_info.totalSectors
            || !DeviceBacking(*this).Transfer(true, read.sector, read.count, buffer.data(), &error))
            return true;
        digest.AddData(buffer.constData(), size_t(buffer.size()));
    }
    return digest.Result() == m_layoutPrint;
}

// The image handle survives a reload; a handle without sectors is dropped and
// leaves the device empty, which its creator discards.
bool CDevice::OpenImageHandle(QStringList* files, QVector<quint64>* extents, cStorage* holder)
{
    if (!m_image) {
        const QStringList list = files ? *files : QStringList();
        switch (m_info.storageKind) {
        case StorageKindRawImage:
            m_image = new CImageHandle_Raw(m_root, m_info.sectorShift, list, holder);
            break;
        case StorageKindOwnImage: {
            int media = m_info.kind;
            quint8 shift = m_info.sectorShift;
            QString description = m_info.model;
            m_image = new CImageHandle_Varnu(m_root, list, holder, &media, &shift, &description);
            if (m_image->GetTotalSectors() != 0) {
                m_info.kind = media;
                m_info.sectorShift = m_info.physicalSectorShift = shift;
                m_info.model = description;
            }
            break;
        }
        case StorageKindVirtualPC:
            m_image = new CImageHandle_VirtualPC(m_root, list, holder);
            break;
        case StorageKindVMware:
            m_image = new CImageHandle_VMWare(m_root, list, holder);
            break;
        case StorageKindFragmented: {
            // One start sector per file, then the total.
            QVector<qint64> starts;
            if (extents)
                for (quint64 start : *extents)
                    starts.append(qint64(start));
            m_image = new CImageHandle_Fragmented(m_root, m_info.sectorShift, list, starts);
            break;
        }
        case StorageKindBackup:
            m_image = new CImageHandle_Backup(m_root, m_info.sectorShift);
            break;
        default:
            break;
        }
    }
    if (m_info.storageKind == StorageKindOwnImage)
        m_info.deviceClass = DeviceClassOfMedia(m_info.kind);
    m_info.totalSectors = m_image ? m_image->GetTotalSectors() : 0;
    if (m_info.totalSectors == 0) {
        delete m_image;
        m_image = nullptr;
        return false;
    }
    return true;
}

void CDevice::AppendPartition(CPartition* partition, CPartition* owner)
{
    if (owner)
        owner->AppendChild(partition);
    else
        m_partitions.append(partition);
    if (m_root)
        m_root->SendStorageEvent(partition, Added, false);
}

bool CDevice::ClaimMountedVolume(quint64 firstSector, quint64 sectorCount, PlatformVolumeInfo* record)
{
    for (int i = 0; i < m_info.volumes.size(); ++i) {
        const PlatformVolumeInfo& volume = m_info.volumes[i];
        if (volume.extents.size() != 1)
            continue;
        const quint8 shift = volume.sectorShift ? volume.sectorShift : m_info.sectorShift;
        const PlatformVolumeExtent& extent = volume.extents.first();
        if ((extent.start >> shift) == firstSector && (extent.length >> shift) == sectorCount) {
            *record = m_info.volumes.takeAt(i);
            return true;
        }
    }
    return false;
}

void CDevice::ReadPartitioning()
{
    auto report = [this](const QString& text) {
        if (m_root)
            m_root->SendInternalEvent(text);
    };
    bool optical = false;
    if (m_info.storageKind == StorageKindDevice && !m_raid) {
        if (m_info.deviceClass == PlatformClassVolumeDevice) {
            if (m_info.volumes.size() != 1) {
                report(QStringLiteral("Virtual device %1 have invalid count of mounted volumes").arg(GetDisplayName()));
                return;
            }
            const PlatformVolumeInfo record = m_info.volumes.takeFirst();
            AppendPartition(new CPartition(this, nullptr, false, nullptr, 0, 0, m_info.totalSectors, FsUnknown, true,
                                           &record, QString()),
                            nullptr);
            return;
        }
        if (!m_info.ready) {
            if (m_info.volumes.size() > 1)
                report(QStringLiteral("Device %1, having several volumes mounted, is not ready").arg(GetDisplayName()));
            if (m_info.volumes.size() != 1)
                return;
            const PlatformVolumeInfo record = m_info.volumes.takeFirst();
            AppendPartition(new CPartition(this, nullptr, false, nullptr, 0, 0, 0, FsUnknown, true, &record, QString()),
                            nullptr);
            return;
        }
    } else if (m_info.storageKind == StorageKindRawImage || m_info.storageKind == StorageKindOwnImage) {
        optical = m_info.kind == DeviceKindOptical;
    }

    const bool singleVolume = m_info.volumes.size() == 1 && m_info.volumes.first().extents.size() == 1
                              && m_info.volumes.first().extents.first().start == 0;
    const bool osDevice = m_info.storageKind == StorageKindDevice && m_info.kind != DeviceKindVirtual
                          && m_info.kind != DeviceKindRaid;
    if (optical || singleVolume)
        ReadOpticalOrSingleVolume(optical);
    else
        WalkPartitionTables(osDevice);
}

void CDevice::ReadOpticalOrSingleVolume(bool optical)
{
    Q_UNUSED(optical);
    bool iso = false;
    bool udf = false;
    const quint32 sectorSize = GetSectorSize();
    if (m_info.kind == DeviceKindOptical && sectorSize >= 6) {
        QByteArray sector(int(sectorSize), '\0');
        int error = 0;
        // The descriptors end at the terminator or at an unknown identifier; the
        // disc's end bounds the walk.
        for (quint64 s = 16; s < m_info.totalSectors; ++s) {
            if (!ReadSectors(s, 1, sector.data(), &error))
                break;
            const char* id = sector.constData() + 1;
            if (IdentifierIs(id, "CD001"))
                iso = true;
            else if (IdentifierIs(id, "NSR02") || IdentifierIs(id, "NSR03"))
                udf = true;
            else if (!IdentifierIs(id, "BEA01") && !IdentifierIs(id, "TEA01") && !IdentifierIs(id, "BOOT2")
                     && !IdentifierIs(id, "CDW02"))
                break;
        }
    }

    if (!m_info.volumes.isEmpty()) {
        const PlatformVolumeInfo record = m_info.volumes.takeFirst();
        if (record.fileSystem == FsCdfs)
            iso = false;
        if (record.fileSystem == FsUdf)
            udf = false;
        const quint64 count = record.length / sectorSize;
        auto* partition = new CPartition(this, nullptr, true, nullptr, 0, 0, count, FsUnknown, true, &record, QString());
        AppendPartition(partition, nullptr);
        if (record.fileSystem == FsUnknown && partition->GetOwnVolume()) {
            const FileSystemKind own = partition->GetOwnVolume()->GetFileSystemType();
            if (own == FsCdfs)
                iso = false;
            if (own == FsUdf)
                udf = false;
        }
        const bool emptyMedium = m_info.kind == DeviceKindRemovable && !record.ready && record.length == 0
                                 && record.fileSystem == FsUnknown && !record.extents.isEmpty()
                                 && record.extents.first().length == 0;
        if (m_info.totalSectors > 1 && emptyMedium) {
            m_initialized = true;
            AppendPartition(new CPartition(this, nullptr, 1, m_info.totalSectors - 1, FsUnallocated), nullptr);
        }
    }
    if (iso)
        AppendPartition(new CPartition(this, nullptr, true, nullptr, 0, 0, m_info.totalSectors, FsCdfs, true, nullptr,
                                       QString()),
                        nullptr);
    if (udf)
        AppendPartition(new CPartition(this, nullptr, true, nullptr, 0, 0, m_info.totalSectors, FsUdf, true, nullptr,
                                       QString()),
                        nullptr);
}

void CDevice::WalkPartitionTables(bool osDevice)
{
    const QString name = GetDisplayName();
    auto report = [this](const QString& text) {
        if (m_root)
            m_root->SendInternalEvent(text);
    };
    const quint32 sectorSize = GetSectorSize();
    const quint64 total = m_info.totalSectors;
    int error = 0;

    quint32 table = 0;        // T
    CPartition* extended = nullptr;
    quint64 firstUsable = 0;  // U
    quint64 lastSector = total ? total - 1 : 0;   // L
    bool endedInSectorZero = false;
    MbrChain chain;

    MbrTable mbr;
    MbrTableRead read = ReadMbrTable(*this, 0, total, &mbr, &error);
    if (read == MbrTableRead::Unreadable) {
        endedInSectorZero = true;
        m_tableReadError = error ? error : int(ErrorReadFault);
    } else {
        for (;;) {
            if (table == 0 && m_info.volumes.isEmpty()) {
                bool atEnd = false;
                int kind = DetectStorageFileSystem(this, 0, total * sectorSize, !osDevice, &atEnd);
                // UDF on a whole disk has no boot sector: only its recognition sequence shows it.
                if (kind == FsUnknown && HasUdfRecognitionSequence(this))
                    kind = FsUdf;
                if (!(m_info.partitioning == PartitioningRaw && atEnd)) {
                    if ((kind == FsNtfs || kind == FsReFS) && m_info.storageKind != StorageKindDevice)
                        kind = DetectStorageFileSystem(this, 0, sectorSize, !osDevice, nullptr);
                    // A pool member holds no file system of its own: its
                    // uberblocks make it look like one to the detection.
                    if (kind == FsZfs && ZfsProbeMember(this, nullptr))
                        return;
                    if (kind >= FsFat && kind <= FsApfs) {
                        AppendPartition(new CPartition(this, nullptr, true, nullptr, 0, 0, total, FileSystemKind(kind),
                                                       true, nullptr, QString()),
                                        nullptr);
                        if (!osDevice)
                            m_info.partitioning = PartitioningVolume;
                        return;
                    }
                }
            }

            if (read == MbrTableRead::NoBootSignature) {
                if (table == 0) {
                    if (ReadLvmWholeDevice())
                        return;
                    if (!ZfsProbeMember(this, nullptr))
                        report(QStringLiteral("Invalid signature in sector %1 on a device %2").arg(table).arg(name));
                    endedInSectorZero = true;
                } else {
                    report(QStringLiteral("Invalid signature in sector %1 on a device %2").arg(table).arg(name));
                }
                lastSector = 0;
                extended = nullptr;
                break;
            }
            m_initialized = true;
            if (table == 0 && !osDevice)
                m_info.partitioning = PartitioningMbr;

            const MbrTableFindings& findings = mbr.findings;
            for (bool malformed : findings.malformed) {
                if (malformed)
                    report(QStringLiteral("Invalid description for the partition in the partition table, sector %1 "
                                          "on a device %2")
                               .arg(table)
                               .arg(name));
            }

            if (table == 0) {
                m_tableCode = mbr.sector.diskSignature;
                bool gpt = false, ldm = false;
                quint32 activeStart = 0;
                bool activeSeen = false;
                for (const MbrEntry& e : mbr.sector.entries) {
                    gpt = gpt || e.type == kMbrTypeProtective;
                    ldm = ldm || e.type == kMbrTypeLdm;
                    if (!activeSeen && e.Active()) {
                        activeSeen = true;
                        activeStart = e.firstSector;
                    }
                }
                if (gpt || ldm) {
                    CPartition* ldmMetadata = nullptr;
                    CPartition* ldmData = nullptr;
                    if (gpt) {
                        ReadGptPartitions(activeStart, &m_ldmDatabaseSector, &firstUsable, &lastSector, &ldmMetadata,
                                          &ldmData);
                        // Only the system's own devices take the style from the enumerator.
                        if (!osDevice)
                            m_info.partitioning = PartitioningGpt;
                    } else {
                        m_ldmDatabaseSector = total ? total - 1 : 0;
                    }
                    // A dynamic disk whose database cannot be read keeps its
                    // table's partitions and gaps, and says why.
                    bool walkTable = false;
                    if (m_ldmDatabaseSector != 0) {
                        QString diskId;
                        QVector<VolumeManagerGroup> groups;
                        if (ReadLdm(&ldmMetadata, &ldmData, &diskId, &groups)) {
                            if (m_info.partitioning != PartitioningGpt)
                                lastSector = 0;
                            if (!diskId.isEmpty() && !groups.isEmpty())
                                BuildVolumeManagerDevices(VolumeManagerLdm, diskId, ldmData, groups);
                        } else {
                            report(QStringLiteral("LDM database on device %1 cannot be read").arg(name));
                            walkTable = !gpt;
                        }
                    }
                    if (!walkTable)
                        break;
                }
            }

            // Reported after the GPT and LDM tables have had their turn.
            for (int k = 0; k < 4; ++k) {
                if (findings.oversized[k])
                    report(QStringLiteral("Very big partition defined in sector %1 on a device %2").arg(table).arg(name));
                if (findings.overlapping[k])
                    report(QStringLiteral("Partition table in sector %1 on a device %2 has overlapped partitions")
                               .arg(table)
                               .arg(name));
            }

            quint64 link = 0;
            if (!AddMbrPartitions(mbr.sector, table, &extended, &link))
                break;
            quint64 next = 0;
            if (!chain.Follow(link, &next)) {
                report(QStringLiteral("Chain of partition tables on a device %1 loops or runs away at sector %2")
                           .arg(name)
                           .arg(next));
                break;
            }
            table = quint32(next);
            read = ReadMbrTable(*this, table, extended ? extended->GetTotalSectors() : total, &mbr, &error);
            if (read == MbrTableRead::Unreadable) {
                lastSector = 0;
                extended = nullptr;
                break;
            }
        }
    }

    if (!endedInSectorZero)
        FillGaps(firstUsable, lastSector, extended);

    if (endedInSectorZero && m_info.partitioning == PartitioningRaw && m_info.volumes.isEmpty()
        && m_partitions.isEmpty())
        AppendPartition(new CPartition(this, nullptr, 0, total, FsUnallocated), nullptr);
    if (!m_info.volumes.isEmpty())
        report(QStringLiteral("Not all volumes (%1) mounted on a device %2 have been declared in partition tables")
                   .arg(m_info.volumes.size())
                   .arg(name));
}

void CDevice::FillGaps(quint64 firstUsable, quint64 lastSector, CPartition* extended)
{
    const quint64 gap = m_root ? m_root->GetMinGapSectors() : kDefaultMinGap;
    if (lastSector != 0) {
        SelectionSort(m_partitions.data(), m_partitions.size(), [](CPartition* p) { return p->GetFirstSector(); });
        quint64 p = firstUsable;
        for (int i = 0; i < m_partitions.size(); ++i) {
            CPartition* q = m_partitions[i];
            if (q->GetFirstSector() > SaturatingAdd(p, gap)) {
                const quint64 start = qMax<quint64>(p, 1);
                auto* hole = new CPartition(this, nullptr, start, q->GetFirstSector() - start, FsUnallocated);
                m_partitions.insert(i, hole);
                if (m_root)
                    m_root->SendStorageEvent(hole, Added, false);
                ++i;
            }
            p = SaturatingAdd(q->GetFirstSector(), q->GetTotalSectors());
        }
        if (SaturatingAdd(lastSector, 1) > SaturatingAdd(p, gap)) {
            const quint64 start = qMax<quint64>(p, 1);
            AppendPartition(new CPartition(this, nullptr, start, lastSector - start + 1, FsUnallocated), nullptr);
        }
    }

    if (!extended)
        return;
    const quint64 eFirst = extended->GetFirstSector();
    const quint64 eCount = extended->GetTotalSectors();
    QVector<CPartition*> children = extended->GetChildren();
    if (children.isEmpty()) {
        if (eCount > gap) {
            AppendPartition(new CPartition(this, extended, false, nullptr, eFirst, eFirst + 1, eCount - 1,
                                           FsUnallocated, false, nullptr, QString()),
                            extended);
        }
        return;
    }
    SelectionSort(children.data(), children.size(), [](CPartition* p) { return p->GetFirstSector(); });
    extended->SetChildren(children);
    struct Range {
        quint32 start;
        quint32 length;
    };
    QVector<Range> ranges;
    for (CPartition* child : extended->GetChildren()) {
        ranges.append({quint32(child->GetFirstSector()), quint32(child->GetTotalSectors())});
        ranges.append({quint32(child->GetSegment()), 1});
    }
    ranges.append({quint32(eFirst + eCount), 1});
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.start != b.start ? a.start < b.start : a.length < b.length;
    });
    quint64 p = eFirst + 1;
    for (const Range& r : ranges) {
        const quint64 end = quint64(r.start) + r.length;
        if (p < r.start) {
            if (r.start - p >= gap) {
                auto* hole = new CPartition(this, extended, false, nullptr, eFirst, p, r.start - p, FsUnallocated,
                                            false, nullptr, QString());
                QVector<CPartition*> list = extended->GetChildren();
                int at = 0;
                while (at < list.size() && list[at]->GetFirstSector() <= p)
                    ++at;
                list.insert(at, hole);
                extended->SetChildren(list);
                if (m_root)
                    m_root->SendStorageEvent(hole, Added, false);
            }
            p = end;
        } else {
            p = qMax(p, end);
        }
    }
}

cStorage* CDevice::FindPartition(quint64 firstSector, bool partitions)
{
    if (partitions) {
        for (CPartition* partition : m_partitions)
            if (partition->GetFirstSector() == firstSector)
                return partition;
        for (CPartition* partition : m_partitions)
            for (CPartition* child : partition->GetChildren())
                if (child->GetFirstSector() == firstSector)
                    return child;
        return nullptr;
    }
    for (CPartition* partition : m_partitions) {
        const int count = partition->GetVolumeCount();
        for (int i = 0; i < count; ++i) {
            CVolume* volume = partition->GetVolume(i);
            if (volume && volume->GetFirstSector() == firstSector)
                return volume;
        }
    }
    return nullptr;
}

