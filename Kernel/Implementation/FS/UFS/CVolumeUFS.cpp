/*
 * Mounts a UFS2 volume, either from a partition or from a record a scan produced, and answers
 * questions about its free inodes and fragments. Mount settles on one superblock, parses it into
 * m_geometry, checks the copies in other groups and the last group's header, then lays out the
 * handles through which group headers and inodes are read. Findings gather as bits in m_check,
 * which Mount copies to m_checksPassed at its end, and the grades are computed from that word.
 * Geometry has to be accepted before any handle is built from it, and the map queries need those
 * handles. A failed mount is recorded in m_broken, not in Mount's return value.
 */
#include "CVolumeUFS.h"

#include "CDevice.h"
#include "Core/cKernelRoot.h"
#include "KernelHelpers.h"
#include "Structures/FileSystemChecks.h"
#include "UfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <QTextCodec>

#include <cstring>

namespace {

// Stands in when an operation failed but left no error code, and also when the bytes were read and
// then rejected, so a message never reports code 0.
constexpr int kUnknownError = 13;
constexpr quint8 kMetadataShift = 16;
// A probe reads this much, although only the first kUfsSuperSize bytes are tested and kept, so it
// must not drop below that size.
constexpr quint32 kProbeBytes = 8192;
constexpr quint32 kLabelProbeBytes = 65536;

int ErrorOr13(int error) { return error ? error : kUnknownError; }

// True only when every bit of the mask is set; a partial overlap counts as a miss.
bool Has(quint64 word, quint64 mask) { return (word & mask) == mask; }

} // namespace

const QString CVolumeUFS::RootName = QStringLiteral("Root");

CVolumeUFS::CVolumeUFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsUfs))
{
    m_checksPassed = 0;
    m_checksMade = UfsCheck::Done;
    CreateRoot();
    Mount();
}

CVolumeUFS::CVolumeUFS(CDevice* device, const UfsFoundRecord& found)
    : CVolumeXXX(device, found.firstSector, found.sectorCount, FsUfs,
                 QString::fromLatin1(found.name.left(kUfsMaxNameBytes)),
                 quint8(GetLog2(device ? device->GetSectorSize() : 512)), found.flags, UfsCheck::Done),
      m_broken(true), m_inSectorOffset(found.inSectorOffset), m_check(found.flags), m_origin(2),
      m_found(new UfsFoundRecord(found)), m_geometry(found.geometry)
{
    // The name is cut in the kept copy too, so the record and the label decoded from it agree on
    // length.
    m_found->name = found.name.left(kUfsMaxNameBytes);
    if (!m_found->name.isEmpty()) {
        SetNameCodec(m_found->name.constData(), m_found->name.size());
        m_label = DecodeName(m_found->name.constData(), m_found->name.size());
    }
    // Positions in this class count from the volume's start, while the record's are on the device:
    // a superblock at 1114112 in a volume starting at 1048576 gives 65536.
    m_mainPosition = qint64(found.superPosition) - qint64(found.firstByte);
    memcpy(m_superBlock, found.superBlock, kUfsSuperSize);
    m_checksPassed = found.flags;
    CreateRoot();
    Mount();
}

// The handles were created with a pointer to this volume, so they are released here, while its
// members still exist.
CVolumeUFS::~CVolumeUFS()
{
    ClearWipeParameters();
    ClearScanState();
    ReleaseHandles();
}

// Without m_root the message is dropped silently.
void CVolumeUFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

// Run by both constructors before Mount, and again by Mount if the root entry has gone. The root
// is registered as a metadata entry as well.
void CVolumeUFS::CreateRoot()
{
    auto* root = new CEntryUFS(RootInode, this, nullptr, RootName.utf16(), 0, RootAttributes, 0);
    SetRootEntry(root);
    AddMetadataEntry(root);
}

void CVolumeUFS::ReleaseHandles()
{
    m_volumeHandle.reset();
    m_headerHandle.reset();
    m_inodeHandle.reset();
}

// The caller owns the result, which covers nothing until runs are added. The shift of 16 sets 64
// KiB blocks. The const_cast is there because the handle takes a non-const volume while this
// method is const.
CEntryHandle* CVolumeUFS::NewHandle() const
{
    auto* handle = new CEntryHandle(const_cast<CVolumeUFS*>(this), 0);
    handle->SetBlockShift(kMetadataShift);
    return handle;
}

CEntry* CVolumeUFS::CreateEntry(CEntry* parent) { return new CEntryUFS(0, this, parent, nullptr, 0, 0, 0); }

// Picks the codec from a byte order mark in the sample and falls back to UTF-8, whose MIB number
// is 106. With null bytes the sample is the superblock's volume name, so m_superBlock must be
// filled first.
void CVolumeUFS::SetNameCodec(const char* bytes, int length)
{
    QByteArray sample;
    if (bytes)
        sample = QByteArray(bytes, length);
    else
        sample = QByteArray(m_superBlock + UfsSb::VolumeName, int(qstrnlen(m_superBlock + UfsSb::VolumeName, 32)));
    m_codec = QTextCodec::codecForUtfText(sample, QTextCodec::codecForMib(106));
    m_utf8 = m_codec->mibEnum() == 106;
}

QString CVolumeUFS::DecodeName(const char* bytes, int length)
{
    // The first name decoded fixes the codec for later ones until SetNameCodec is called again.
    if (!m_codec)
        SetNameCodec(bytes, length);
    return m_utf8 ? QString::fromUtf8(bytes, length) : m_codec->toUnicode(bytes, length);
}

// ---- Superblocks ----

qint64 CVolumeUFS::FindMainSuperblock(char* image)
{
    // The order matters, since the first place holding a superblock wins. The returned place is
    // relative to the volume's start, without m_inSectorOffset.
    static const quint64 places[] = {65536, 8192, 0, 262144};
    QByteArray block(int(kProbeBytes), '\0');
    for (quint64 place : places) {
        int error = 0;
        // The volume handle's run already begins at m_inSectorOffset; without the handle, the
        // offset has to be added by hand.
        if (!m_volumeHandle) {
            if (!ReadBytes(place + m_inSectorOffset, kProbeBytes, block.data(), &error) || error) {
                // Past the end of a small volume there is simply nothing.
                if (place + m_inSectorOffset + kProbeBytes > GetTotalSize())
                    continue;
                Report(QStringLiteral("Main superblock is not readable (error code = %1").arg(ErrorOr13(error)));
                // An unreadable place inside the volume ends the search, so later places are not
                // tried. The caller sees the same -1 as when nothing was found.
                return -1;
            }
        } else if (!m_volumeHandle->Read(place, kProbeBytes, block.data(), &error) || error) {
            if (place + kProbeBytes > m_volumeHandle->GetDataSize())
                continue;
            Report(QStringLiteral("Main superblock is not readable (error code = %1").arg(ErrorOr13(error)));
            return -1;
        }
        if (IsUfsSuperblock(block.constData(), kUfsSuperSize)) {
            memcpy(image, block.constData(), kUfsSuperSize);
            return qint64(place);
        }
    }
    return -1;
}

// Compares only the magic and the layout fields. Free counts are left out, because backup copies
// do not follow them and would otherwise fail on a healthy volume.
bool CVolumeUFS::CopyMatches(const char* copy) const
{
    const char* main = m_superBlock;
    return UfsU32(copy + UfsSb::Magic) == kUfs2Magic && UfsU32(main + UfsSb::Magic) == kUfs2Magic
           && UfsU32(copy + UfsSb::BlockSize) == UfsU32(main + UfsSb::BlockSize)
           && UfsU32(copy + UfsSb::FragmentSize) == UfsU32(main + UfsSb::FragmentSize)
           && UfsU32(copy + UfsSb::GroupCount) == UfsU32(main + UfsSb::GroupCount)
           && UfsU32(copy + UfsSb::FragmentsPerGroup) == UfsU32(main + UfsSb::FragmentsPerGroup);
}

void CVolumeUFS::CheckCopies()
{
    const UfsGeometry& g = m_geometry;
    // Samples at most groups 1 to 9 and leaves the last group to the code below, so it is not
    // listed twice. With 5 groups n is 4, the loop tries 1 to 3, and group 4 follows; with 11
    // groups it tries 1 to 9, then 10.
    const quint32 n = g.groupCount > 10 ? 10 : g.groupCount - 1;
    char copy[kUfsSuperSize];
    for (quint32 i = 1; i < n; ++i) {
        const quint64 at = quint64(i) * g.groupBytes + g.superOffset;
        int error = 0;
        // A read failure ends the sampling, whereas a copy that reads but differs is just passed
        // over.
        if (!m_volumeHandle->Read(at, kUfsSuperSize, copy, &error) || error)
            break;
        if (CopyMatches(copy))
            m_positions.append(qint64(at));
    }
    const quint64 last = quint64(g.groupCount - 1) * g.groupBytes + g.superOffset;
    const quint64 size = m_volumeHandle->GetDataSize();
    int error = 0;
    // The qMin keeps the unsigned subtraction from wrapping: on a volume smaller than one block
    // the limit becomes 0 and no position passes.
    if (last < size - qMin<quint64>(size, g.blockSize)) {
        if (m_volumeHandle->Read(last, kUfsSuperSize, copy, &error) && !error && CopyMatches(copy)) {
            m_check |= UfsCheck::LastCopy | UfsCheck::LastCopyMatch;
            m_positions.append(qint64(last));
            return;
        }
    }
    Report(QStringLiteral("Last superblock  copy is not readable (offset = %1, error code = %2")
               .arg(last)
               .arg(ErrorOr13(error)));
}

// Corrects the totals from the last group's header, since that group may be shorter than the
// others. If the header is unusable, the parsed totals stay and lastInode assumes a full group.
void CVolumeUFS::CheckLastGroup()
{
    UfsGeometry& g = m_geometry;
    g.lastInode = quint64(g.inodesPerGroup) * g.groupCount - 1;
    const quint64 at = quint64(g.groupCount - 1) * g.groupBytes + g.headerOffset;
    const quint64 size = m_volumeHandle->GetDataSize();
    char header[kUfsHeaderSize];
    int error = 0;
    if (at < size - qMin<quint64>(size, g.blockSize) && m_volumeHandle->Read(at, kUfsHeaderSize, header, &error)
        && !error) {
        const UfsGroupHeader h(header);
        if (h.magic == kUfsGroupMagic && h.fragments <= g.fragmentsPerGroup && h.inodeMapOffset >= 168
            && h.inodeMapOffset <= g.blockSize) {
            // With 4 groups of 1000 fragments, 600 in the last and a shift of 12, this is 3600 <<
            // 12, or 14745600 bytes.
            g.totalBytes = (quint64(g.groupCount - 1) * g.fragmentsPerGroup + h.fragments) << g.fragmentShift;
            g.totalSectors = g.totalBytes >> GetSectorShift();
            if (g.totalBytes == size)
                m_check |= UfsCheck::GroupsCoverSize;
            // With 512 inodes per group and 4 groups lastInode starts at 2047; a last group
            // holding 128 takes off 384 and leaves 1663.
            if (h.inodes <= g.inodesPerGroup)
                g.lastInode -= g.inodesPerGroup - h.inodes;
            return;
        }
    }
    Report(QStringLiteral("Last CyliderGroup descriptor is not readable (offset = %1, error code = %2")
               .arg(at)
               .arg(ErrorOr13(error)));
}

// Joins the groups' pieces end to end, so group n's header block sits at n * blockSize in one
// handle and inode n at n * kUfsInodeSize in the other. Runs must be added for each group in
// ascending order, or those sums point into the wrong group. The offsets include m_inSectorOffset,
// unlike those read through m_volumeHandle.
void CVolumeUFS::BuildHandles()
{
    const UfsGeometry& g = m_geometry;
    m_headerHandle.reset(NewHandle());
    m_inodeHandle.reset(NewHandle());
    for (quint32 i = 0; i < g.groupCount; ++i) {
        const quint64 base = quint64(i) * g.groupBytes + m_inSectorOffset;
        m_headerHandle->AddRun(base + g.headerOffset, g.blockSize);
        m_inodeHandle->AddRun(base + g.inodeOffset, quint64(g.inodesPerGroup) * kUfsInodeSize);
    }
}

// Needs the handles from BuildHandles. It only adds the RootDot bit; a root that fails leaves the
// volume mounted with a lower set of checks.
void CVolumeUFS::CheckRoot()
{
    char inode[kUfsInodeSize];
    int error = 0;
    if (!m_inodeHandle->Read(RootInode * kUfsInodeSize, kUfsInodeSize, inode, &error) || error) {
        Report(QStringLiteral("Root inode is not readable (offset = %1, error code = %2")
                   .arg(RootInode * kUfsInodeSize)
                   .arg(ErrorOr13(error)));
        return;
    }
    const UfsInode root(inode);
    if (!root.IsFolder())
        return;
    IsInodeFree(RootInode);
    QVector<quint64> starts, lengths;
    quint64 size = 0;
    if (!GetInodeRuns(RootInode, &starts, &lengths, &size) || size <= 16 || starts.isEmpty())
        return;
    CEntryHandle data(this, 0);
    data.AddRuns(starts, lengths);
    char head[12];
    // A directory begins with its own entry: the inode number in bytes 0 to 3, the name length in
    // byte 7 and the name from byte 8. Here that must be the root's number, length 1 and a dot.
    if (data.Read(0, sizeof head, head, &error) && !error && UfsU32(head) == RootInode && quint8(head[7]) == 1
        && head[8] == '.')
        m_check |= UfsCheck::RootDot;
}

void CVolumeUFS::ReadLabel()
{
    const char* name = m_superBlock + UfsSb::VolumeName;
    if (!name[0])
        return;
    if (!m_codec)
        SetNameCodec(nullptr, 0);
    // The name field is 32 bytes and may fill them without a terminating zero, hence the bounded
    // length.
    m_label = DecodeName(name, int(qstrnlen(name, 32)));
}

// Starts over from cleared state, so it can run repeatedly. It returns true even when no
// superblock was usable; callers learn the outcome from m_broken and the check bits.
bool CVolumeUFS::Mount()
{
    ClearScanState();
    m_checksPassed = 0;
    m_checksMade = UfsCheck::Done;
    m_geometry = UfsGeometry();
    ReleaseHandles();
    m_positions.clear();
    // A volume built from a scan record stays marked broken however well its checks go.
    m_broken = m_origin == 2;
    if (!m_rootEntry)
        CreateRoot();
    // Only the user's choice of a copy survives a mount.
    if (m_mainPosition > 0 && (m_check & UfsCheck::Chosen)) {
        // Bits from the earlier mount are dropped and earned again; just the choice and which copy
        // it meant are kept.
        m_check = (m_check & UfsCheck::MainChosen) ? UfsCheck::Chosen | UfsCheck::MainChosen
                                                   : UfsCheck::Chosen | UfsCheck::LastChosen;
    } else {
        m_check = 0;
        m_mainPosition = -1;
    }
    m_checksPassed = m_check;

    const quint64 total = GetTotalSize();
    // Clamped to 0, because the unsigned difference would wrap to a huge size if the offset
    // exceeded the total.
    const quint64 bytes = total > m_inSectorOffset ? total - m_inSectorOffset : 0;
    m_volumeHandle.reset(NewHandle());
    m_volumeHandle->AddRun(m_inSectorOffset, bytes);

    QByteArray head(int(kLabelProbeBytes), '\0');
    int error = 0;
    // Doubles as a readability test: if the volume's first 64 KiB cannot be read, mounting ends
    // here with no handles.
    if (!m_volumeHandle->Read(0, kLabelProbeBytes, head.data(), &error) || error) {
        Report(QStringLiteral("UFS metadata is not readable (error code = %1").arg(ErrorOr13(error)));
        m_volumeHandle.reset();
        m_broken = true;
        return true;
    }
    if (UfsU32(head.constData() + 512) == kUfsDiskLabelMagic)
        m_check |= UfsCheck::DiskLabel;

    const quint32 sectorSize = GetSectorSize();
    // A chosen position is used alone. If it fails to read or parse, the usual places are not
    // searched as a fallback.
    if (m_mainPosition >= 0) {
        QByteArray block(int(kProbeBytes), '\0');
        if (!m_volumeHandle->Read(quint64(m_mainPosition), kProbeBytes, block.data(), &error) || error) {
            Report(QStringLiteral("Main superblock is not readable (error code = %1").arg(ErrorOr13(error)));
            m_broken = true;
        } else {
            memcpy(m_superBlock, block.constData(), kUfsSuperSize);
            const quint64 flags = UFS_ParseSuperBlock(m_superBlock, &m_geometry, sectorSize);
            if (Has(flags, UfsCheck::Accepted))
                m_check |= flags;
            else
                m_broken = true;
        }
    } else {
        char image[kUfsSuperSize];
        const qint64 at = FindMainSuperblock(image);
        quint64 flags = 0;
        UfsGeometry parsed;
        // Parsed into a local first, so a rejected image leaves m_superBlock and m_geometry
        // untouched.
        if (at >= 0)
            flags = UFS_ParseSuperBlock(image, &parsed, sectorSize);
        if (at >= 0 && Has(flags, UfsCheck::Accepted)) {
            m_check |= flags | UfsCheck::MainFound;
            m_mainPosition = at;
            memcpy(m_superBlock, image, kUfsSuperSize);
            m_geometry = parsed;
        } else {
            m_broken = true;
            m_positions.append(-1);
        }
        // The scan record takes precedence over a superblock just found on the volume. Its stored
        // image is parsed instead of being read from the device again, and a position not past the
        // volume's start is refused.
        if (m_found && m_found->superPosition > 0) {
            m_mainPosition = qint64(m_found->superPosition) - qint64(m_found->firstByte);
            if (m_mainPosition > 0) {
                memcpy(m_superBlock, m_found->superBlock, kUfsSuperSize);
                const quint64 again = UFS_ParseSuperBlock(m_superBlock, &m_geometry, sectorSize);
                if (Has(again, UfsCheck::Accepted))
                    m_check |= again;
                else
                    m_mainPosition = -1;
            } else {
                m_mainPosition = -1;
            }
        }
    }
    if (Has(m_check, UfsCheck::Accepted)) {
        const char* s = m_superBlock;
        // Counts in fragments, the cluster unit here: 10 free blocks of 8 fragments plus 5 loose
        // ones give (10 << 3) + 5 = 85.
        m_freeClusters = (UfsU64(s + UfsSb::FreeBlocks) << m_geometry.fragmentsPerBlockShift)
                         + UfsU64(s + UfsSb::FreeFragments);
        // Fragments of 4096 bytes on 512-byte sectors give 12 - 9 = 3. The floor of 0 covers
        // sectors larger than a fragment.
        m_clusterShift = quint8(qMax(0, int(m_geometry.fragmentShift) - int(GetSectorShift())));
        m_firstCluster = 0;
        if (m_geometry.totalFragments)
            m_lastCluster = m_geometry.totalFragments - 1;
    }

    // Tested before BuildHandles, which adds runs for as many groups as the geometry claims.
    const bool tablesFit = UFS_InodeTablesFit(m_geometry, m_volumeHandle->GetDataSize());
    if (m_mainPosition >= 0 && Has(m_check, UfsCheck::Complete) && !tablesFit)
        Report(QStringLiteral("Inode tables do not fit the volume (%1 inodes per group, %2 groups)")
                   .arg(m_geometry.inodesPerGroup)
                   .arg(m_geometry.groupCount));
    if (m_mainPosition >= 0 && Has(m_check, UfsCheck::Complete) && tablesFit) {
        // The main position goes in ahead of the matching copies that CheckCopies appends.
        m_positions.append(m_mainPosition);
        CheckCopies();
        CheckLastGroup();
        BuildHandles();
        CheckRoot();
    } else {
        m_broken = true;
    }
    ReadLabel();
    m_checksPassed = m_check;
    return true;
}

bool CVolumeUFS::Remount()
{
    ClearScanState();
    ClearWipeParameters();
    return CVolume::Remount();
}

// ---- Grades ----

HealthRating CVolumeUFS::ComputeQualityGrade()
{
    const quint64 w = m_checksPassed;
    if (Has(w, m_checksMade))
        return HealthRating(8);
    // The tests run from the strictest down and the first hit decides, so their order must be
    // kept.
    if (Has(w, UfsCheck::Done))
        return HealthRating(7);
    if (Has(w, UfsCheck::Complete))
        return HealthRating(6);
    // This mask is the next one plus 0x6000. A word that reaches this test with 0x4071 lacks
    // 0x2000 and so gets 2, not 5.
    if (Has(w, 0x6071))
        return HealthRating(5);
    if (Has(w, 0x71))
        return HealthRating(2);
    return HealthRating(0);
}

bool CVolumeUFS::IsGoodQuality()
{
    return !m_broken && m_origin != 2 && HasHandles() && Has(m_checksPassed, m_checksMade);
}

bool CVolumeUFS::IsSameVolume(CVolume* other)
{
    auto* ufs = dynamic_cast<CVolumeUFS*>(other);
    if (!ufs)
        return false;
    // Compares layout and one superblock field, not where the volumes lie. The totals that
    // CheckLastGroup may correct are left out, so a damaged last group does not separate two views
    // of one volume.
    const UfsGeometry& a = m_geometry;
    const UfsGeometry& b = ufs->m_geometry;
    return a.blocksPerGroup == b.blocksPerGroup && a.blockSize == b.blockSize && a.fragmentSize == b.fragmentSize
           && a.headerOffset == b.headerOffset && a.groupCount == b.groupCount && a.inodeOffset == b.inodeOffset
           && a.inodesPerGroup == b.inodesPerGroup && a.superOffset == b.superOffset
           && a.totalFragments == b.totalFragments
           && UfsU64(m_superBlock + UfsSb::Compared) == UfsU64(ufs->m_superBlock + UfsSb::Compared);
}

// ---- Maps ----

// Reads a group's header; false (after the message) when it is not readable
// or not sound for the map asked for.
bool CVolumeUFS::ReadGroupHeader(quint64 group, char* header, bool forFreeMap)
{
    int error = 0;
    // Cleared first, so a failed read leaves zeros in the caller's buffer rather than stale stack
    // bytes.
    memset(header, 0, kUfsHeaderSize);
    if (m_headerHandle && m_headerHandle->Read(group * m_geometry.blockSize, kUfsHeaderSize, header, &error)
        && !error) {
        const UfsGroupHeader h(header);
        const quint32 offset = forFreeMap ? h.freeMapOffset : h.inodeMapOffset;
        // The map must start at byte 168 or later and no further than one block in, which bounds
        // the offset before callers add it to the group's position.
        if (h.magic == kUfsGroupMagic && offset >= 168 && offset <= m_geometry.blockSize
            && (!forFreeMap || h.fragments <= m_geometry.fragmentsPerGroup))
            return true;
    }
    Report(QStringLiteral("UFS CG %1 metadata read error (error code = %2").arg(group).arg(ErrorOr13(error)));
    return false;
}

bool CVolumeUFS::IsInodeFree(quint64 inode)
{
    const UfsGeometry& g = m_geometry;
    if (!m_headerHandle || g.inodesPerGroup == 0)
        return false;
    // With 512 inodes per group, inode 1003 is in group 1 at bit 491, which is bit 3 of map byte
    // 61.
    const quint64 group = inode / g.inodesPerGroup;
    const quint64 bit = inode % g.inodesPerGroup;
    char header[kUfsHeaderSize];
    // An unreadable map tells nothing: the inode is taken as in use.
    if (!ReadGroupHeader(group, header, false))
        return false;
    char byte = 0;
    int error = 0;
    const quint64 at = group * g.blockSize + UfsGroupHeader(header).inodeMapOffset + bit / 8;
    if (!m_headerHandle->Read(at, 1, &byte, &error) || error)
        return false;
    // The inode map marks used inodes, so a clear bit means free, the reverse of the fragment map
    // in IsClusterFree.
    return !(quint8(byte) & (1u << (bit % 8)));
}

bool CVolumeUFS::IsClusterFree(quint64 fragment)
{
    const UfsGeometry& g = m_geometry;
    // Anything beyond the last fragment is reported as in use, as is everything while no headers
    // are mapped.
    if (fragment >= g.totalFragments || !m_headerHandle || g.fragmentsPerGroup == 0)
        return false;
    // With 1000 fragments per group, fragment 2500 is in group 2 at bit 500, which is bit 4 of map
    // byte 62.
    const quint64 group = fragment / g.fragmentsPerGroup;
    const quint64 bit = fragment % g.fragmentsPerGroup;
    char header[kUfsHeaderSize];
    // Never call a fragment free on the word of a damaged map.
    if (!ReadGroupHeader(group, header, true))
        return false;
    char byte = 0;
    int error = 0;
    const quint64 at = group * g.blockSize + UfsGroupHeader(header).freeMapOffset + bit / 8;
    if (!m_headerHandle->Read(at, 1, &byte, &error) || error)
        return false;
    // A set bit means free here. Each call reads the group header and then one map byte, so a walk
    // over many fragments repeats the header read.
    return quint8(byte) & (1u << (bit % 8));
}
