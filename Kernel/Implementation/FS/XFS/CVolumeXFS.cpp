/*
 * Mounts an XFS volume from a partition or from a scan's find and rates how much of it checks out.
 * Mount picks a superblock copy and parses it, then reads the other groups' superblocks and
 * headers and tests the root inode, with each step adding its bits to m_flags. The result becomes
 * m_checksPassed, from which the grade functions judge the volume. Reads go through m_runs, whose
 * offset zero is the start of the file system, so Mount sets it up before anything else is read.
 */
#include "CVolumeXFS.h"

#include "CDevice.h"
#include "CEntryXFS.h"
#include "XfsScanState.h"
#include "Core/cKernelRoot.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <QTextCodec>
#include <QtEndian>

#include <cstring>

namespace {

// Shown in reports when a read failed without giving an error code of its own.
constexpr int kUnknownReadError = 13;
// Superblocks and AG headers are read through a 4 KiB cache block.
constexpr quint8 kMetadataShift = 12;

// True only when every bit of the mask is set.
bool Has(quint64 word, quint64 mask) { return (word & mask) == mask; }

QTextCodec* Utf8() { return QTextCodec::codecForMib(106); }

} // namespace

const QString CVolumeXFS::RootName = QStringLiteral("Root");
const QString CVolumeXFS::LostFoundName = QStringLiteral("! Lost & Found !");

XfsAgRecord::XfsAgRecord() = default;
XfsAgRecord::~XfsAgRecord() = default;

CVolumeXFS::CVolumeXFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsXfs))
{
    m_checksPassed = 0;
    m_checksMade = XfsCheck::All;
    Mount();
}

CVolumeXFS::CVolumeXFS(CDevice* device, const XfsScanRecord& found)
    : CVolumeXXX(device, found.firstSector, found.sectorCount, FsXfs, QString::fromLatin1(found.label),
                 quint8(GetLog2(device ? device->GetSectorSize() : 512)), found.flags, XfsCheck::All),
      m_origin(2), m_error(true), m_sbOffset(quint16(found.superBlockOffset)), m_flags(found.flags),
      m_geometry(found.geometry), m_found(new XfsScanRecord(found))
{
    // The kept copy must not point to a volume; only its findings are wanted here.
    m_found->volume = nullptr;
    // Without a known primary the volume starts from the copy that was found: group 3 with a
    // primary position of -1 chooses copy 3.
    m_chosenCopy = found.primaryPosition < 0 ? found.agNumber : 0;
    // The decoder is set up before Mount, which falls back to UTF-8 only when there is none yet.
    if (!found.label.isEmpty() && found.label[0]) {
        SetTextDecoder(found.label.constData(), found.label.size());
        m_label = DecodeName(found.label.constData(), int(qstrnlen(found.label.constData(), uint(found.label.size()))));
    }
    Mount();
}

CVolumeXFS::~CVolumeXFS()
{
    ClearWipeParameters();
    ClearScanState();
    ClearAgRecords();
}

void CVolumeXFS::Report(const QString& text)
{
    // Without a kernel root there is nobody to tell, and the text is dropped.
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeXFS::CreateRoot()
{
    // The root starts with the id -1 and no inode offset; CheckRootInode supplies the offset and
    // size once the root inode has proved good.
    auto* root = new CEntryXFS(quint64(-1), this, nullptr, RootName.utf16(), 0, RootAttributes, 0);
    SetRootEntry(root);
    AddMetadataEntry(root);
}

void CVolumeXFS::ClearAgRecords() { m_ags.clear(); }

CEntry* CVolumeXFS::CreateEntry(CEntry* parent) { return new CEntryXFS(0, this, parent, nullptr, 0, 0, 0); }

// Before a geometry is known the base class answers, so callers that divide by the cluster size do
// not depend on a parsed superblock.
quint32 CVolumeXFS::GetClusterSize() { return m_geometry.blockSize ? m_geometry.blockSize : CVolume::GetClusterSize(); }

bool CVolumeXFS::ReadVolumeBytes(quint64 offset, quint32 length, char* buffer, int* error)
{
    *error = 0;
    // False with an error of 0 when no runs exist yet; callers then report the unknown read error.
    return m_runs && m_runs->Read(offset, length, buffer, error);
}

// ---- Names ----

void CVolumeXFS::SetTextDecoder(const char* bytes, int length)
{
    // The sample is searched for a byte order mark, and text without one is taken as UTF-8. When
    // the caller gives no bytes, the superblock's label serves as the sample.
    QByteArray sample;
    if (bytes && length > 0 && bytes[0])
        sample = QByteArray(bytes, length);
    else if (m_geometry.label[0])
        sample = QByteArray(m_geometry.label, int(qstrnlen(m_geometry.label, 12)));
    m_codec = QTextCodec::codecForUtfText(sample, Utf8());
}

QString CVolumeXFS::DecodeName(const char* bytes, int length) const
{
    if (!m_codec || m_codec->mibEnum() == 106)
        return QString::fromUtf8(bytes, length);
    return m_codec->toUnicode(bytes, length);
}

// ---- Mount ----

bool CVolumeXFS::Mount()
{
    // Starts from a clean state, since a volume can be mounted again. The group records are the
    // exception: they stay from the last mount, because the choice of the copy below looks at
    // their flags.
    ClearScanState();
    if (!m_rootEntry)
        CreateRoot();
    m_rootEntry->ReleaseChildren();
    m_checksPassed = 0;
    m_checksMade = XfsCheck::All;
    m_runs.reset();
    if (!m_codec)
        m_codec = Utf8();

    // The copy in use: the one the user chose when it is usable, else the
    // first usable group superblock, else the primary.
    const bool userChoice = m_flags & XfsCheck::CopySelected;
    quint64 copyBits = 0;
    int chosen = -1;
    if (m_chosenCopy >= 0 && m_chosenCopy < int(m_ags.size())
        && Has(m_ags[size_t(m_chosenCopy)]->flags, XfsCheck::Usable)) {
        chosen = m_chosenCopy;
        if (userChoice)
            copyBits = XfsCheck::CopySelected | (chosen == 0 ? XfsCheck::PrimaryChosen : XfsCheck::OtherChosen);
    }
    const quint64 total = GetTotalSize();
    // Counted from the file system's start, not from the first sector; a volume shorter than the
    // offset gets length 0 and no run instead of a wrapped length.
    const quint64 volumeBytes = total > m_sbOffset ? total - m_sbOffset : 0;
    m_runs.reset(new CEntryHandle(this, 0));
    if (volumeBytes)
        m_runs->AddRun(m_sbOffset, volumeBytes);
    m_runs->SetBlockShift(kMetadataShift);

    quint64 position = 0;
    if (chosen >= 0) {
        position = m_ags[size_t(chosen)]->position;
    } else if (m_ags.empty() && m_origin == 2 && m_chosenCopy > 0) {
        // A found copy of another group: its place follows from its geometry.
        chosen = m_chosenCopy;
        // With groups of 1 GiB, copy 3 is read at 3 GiB.
        position = quint64(chosen) * m_geometry.agBytes;
    } else {
        chosen = 0;
    }
    // A copy that would reach past the volume's end gives way to the primary, and the user's
    // choice is dropped with it.
    if (position + kXfsSuperBlockSize > volumeBytes) {
        chosen = 0;
        position = 0;
        copyBits = 0;
    }
    m_chosenCopy = chosen;
    // Drops the bits of an earlier mount. The user's choice had to be read from m_flags before
    // this point.
    m_flags = copyBits;
    char raw[kXfsSuperBlockSize];
    int error = 0;
    if (!ReadVolumeBytes(position, kXfsSuperBlockSize, raw, &error)) {
        Report(QStringLiteral("Superblock (offs=%1) is not readable (error code = %2")
                   .arg(position)
                   .arg(error ? error : kUnknownReadError));
    } else {
        // Parsed in a copy, so a superblock that passes no check leaves the known geometry, such
        // as the scan's, in place.
        XfsGeometry parsed = m_geometry;
        XFS_ConvertSuperBlock(raw, parsed.sb);
        const quint64 word = XFS_ParseSuperBlock(volumeBytes, parsed);
        if (word) {
            m_geometry = parsed;
            m_flags |= word;
        }
    }

    // The order is fixed: the group superblocks need the parsed geometry and its usable flags, and
    // the headers need one group record for each group.
    if (ReadAgSuperBlocks())
        m_flags |= XfsCheck::AllAgSuperBlocks;
    if (m_geometry.label[0]) {
        SetTextDecoder(nullptr, 0);
        m_label = DecodeName(m_geometry.label, int(qstrnlen(m_geometry.label, 12)));
    }
    ReadAgHeaders();

    const XfsGeometry& g = m_geometry;
    const quint32 sectorSize = GetSectorSize();
    if (g.blockSize >= sectorSize && sectorSize) {
        // Sectors per block as a shift: 4096-byte blocks on 512-byte sectors give 12 - 9 = 3.
        m_clusterShift = quint8(g.blockLog - GetLog2(sectorSize));
        m_lastCluster = g.dataBlocks ? g.dataBlocks - 1 : 0;
    }
    // The first four bytes of the UUID serve as the serial number.
    m_serialNumber = qFromBigEndian<quint32>(g.sb + XfsSb::Uuid);

    TakeNamedRoot();
    CheckRootInode();
    // Taken only now because the root inode check can still add its bit.
    m_checksPassed = m_flags;
    // The free block count is believed only from the primary superblock and only when every check
    // has passed.
    if (m_chosenCopy == 0 && Has(m_flags, XfsCheck::All))
        m_freeClusters = g.Sb64(XfsSb::FreeBlocks);
    // Mounting succeeds even with an unreadable superblock; the checks passed tell how good the
    // volume is.
    return true;
}

bool CVolumeXFS::Remount()
{
    ClearScanState();
    ClearWipeParameters();
    return CVolume::Remount();
}

bool CVolumeXFS::ReadAgSuperBlocks()
{
    const XfsGeometry& g = m_geometry;
    // One group is a whole volume too (mkfs makes one on small devices).
    if (!m_runs || !g.blockSize || !g.agBlocks || !g.agCount || !Has(m_flags, XfsCheck::Usable))
        return false;
    const quint64 volumeBytes = m_runs->GetSize();
    bool ok = true;
    // Existing records are reused and refilled; only those beyond the present group count are
    // dropped.
    if (m_ags.size() > g.agCount)
        m_ags.resize(g.agCount);
    for (quint32 i = 0; i < g.agCount; ++i) {
        if (m_ags.size() <= i)
            m_ags.emplace_back(new XfsAgRecord);
        XfsAgRecord& record = *m_ags[i];
        record.position = quint64(i) * g.agBytes;
        // The copy in use has been read and parsed already, so its record takes the volume's own
        // bytes and flags.
        if (int(i) == m_chosenCopy) {
            record.flags = m_flags;
            memcpy(record.sb, g.sb, sizeof record.sb);
            record.agBlocks = g.agBlocks;
            continue;
        }
        char raw[kXfsSuperBlockSize];
        int error = 0;
        if (record.position + kXfsSuperBlockSize > volumeBytes
            || !ReadVolumeBytes(record.position, kXfsSuperBlockSize, raw, &error)) {
            record.flags = 0;
            m_error = true;
            ok = false;
            Report(QStringLiteral("Superblock (offs=%1, AG=%2) is not readable (error code = %3)")
                       .arg(record.position)
                       .arg(i)
                       .arg(error ? error : kUnknownReadError));
            continue;
        }
        XfsGeometry scratch;
        XFS_ConvertSuperBlock(raw, scratch.sb);
        // Parsed into a scratch geometry, so a bad copy cannot touch the volume's. Its bytes and
        // flags are kept even when it is not usable, but the group length then comes from the
        // volume.
        record.flags = XFS_ParseSuperBlock(g.dataBlocks * g.blockSize, scratch);
        memcpy(record.sb, scratch.sb, sizeof record.sb);
        if (Has(record.flags, XfsCheck::UsableAgCopy)) {
            record.agBlocks = scratch.agBlocks;
        } else {
            record.agBlocks = g.agBlocks;
            m_error = true;
            ok = false;
        }
    }
    return ok;
}

void CVolumeXFS::ReadAgHeaders()
{
    const XfsGeometry& g = m_geometry;
    if (!m_runs || !g.blockSize || !g.agBlocks || !g.minSector || !g.inodeSize || !g.agCount
        || g.agCount != m_ags.size())
        return;
    bool allAgf = true, allAgi = true;
    // One read covers three sectors from the free-space header on, which puts the inode header one
    // sector into the buffer.
    QByteArray buffer(3 * g.minSector, '\0');
    for (quint32 i = 0; i < g.agCount; ++i) {
        XfsAgRecord& record = *m_ags[i];
        // The chosen copy's record took over the volume's whole flag word, so the header bits are
        // cleared and have to be earned here for each group.
        record.flags &= ~(XfsCheck::AgfValid | XfsCheck::AgiValid);
        const quint64 at = quint64(i) * g.agBytes + g.minSector;
        int error = 0;
        if (!ReadVolumeBytes(at, quint32(buffer.size()), buffer.data(), &error)) {
            Report(QStringLiteral("AG header is not readable (AG #%1, offset %2, error code %3).")
                       .arg(i)
                       .arg(at)
                       .arg(error ? error : kUnknownReadError));
            // Zeroed so that headers of an earlier mount do not remain in a reused record.
            memset(record.agf, 0, sizeof record.agf);
            memset(record.agi, 0, sizeof record.agi);
            m_error = true;
            allAgf = allAgi = false;
            continue;
        }
        XFS_ConvertAgf(buffer.constData(), record.agf);
        XFS_ConvertAgi(buffer.constData() + g.minSector, record.agi);
        if (XFS_CheckAgf(g.agCount, g.agBlocks, record.agf, i)) {
            record.flags |= XfsCheck::AgfValid;
        } else {
            memset(record.agf, 0, sizeof record.agf);
            allAgf = false;
        }
        if (XFS_CheckAgi(g.agCount, g.agBlocks, g.blockSize, g.inodeSize, record.agi, i)) {
            record.flags |= XfsCheck::AgiValid;
        } else {
            memset(record.agi, 0, sizeof record.agi);
            allAgi = false;
        }
    }
    if (allAgf)
        m_flags |= XfsCheck::AllAgfs;
    if (allAgi)
        m_flags |= XfsCheck::AllAgis;
    // The volume's word takes the header bits of the chosen group alone; the bits for all groups
    // are set separately above.
    if (m_chosenCopy >= 0 && m_chosenCopy < int(m_ags.size()))
        m_flags |= m_ags[size_t(m_chosenCopy)]->flags & (XfsCheck::AgfValid | XfsCheck::AgiValid);
}

// mkfs names the root in the primary superblock and only in some of the
// secondary ones: a copy in use that names none takes the root another
// group's copy of the same file system names, before the parse's placement.
void CVolumeXFS::TakeNamedRoot()
{
    if (m_flags & XfsCheck::RootInAg0)
        return;
    for (const auto& record : m_ags) {
        // The UUID must match, so that a leftover superblock of another file system cannot supply
        // the root.
        if (!(record->flags & XfsCheck::RootInAg0) || memcmp(record->sb + XfsSb::Uuid, m_geometry.sb + XfsSb::Uuid, 16))
            continue;
        // Only the raw superblock is filled in, which is enough because Sb64 reads from those
        // bytes. Of the volume's geometry just the root inode changes.
        XfsGeometry other;
        memcpy(other.sb, record->sb, sizeof other.sb);
        m_geometry.rootInode = other.Sb64(XfsSb::RootInode);
        return;
    }
}

void CVolumeXFS::CheckRootInode()
{
    const XfsGeometry& g = m_geometry;
    const quint64 root = g.rootInode;
    const quint64 offset = InodeOffset(root);
    // An offset of 0 means the inode has no place. Otherwise both ways of locating it must agree
    // before it is read.
    if (!offset || !g.inodeSize || offset != LocateInode(g.AgNumber(root), g.AgInode(root)))
        return;
    QByteArray raw;
    if (!ReadInode(offset, &raw, root)) {
        return;
    }
    XfsInode core;
    // The root counts only when the inode passes its check, converts and is a directory. On
    // failure the flag stays unset and the root entry keeps its earlier values.
    if (XFS_CheckInode(g, raw.constData(), g.AgNumber(root), g.AgInode(root))
        && XFS_ConvertInode(raw.constData(), raw.size(), &core) && core.IsDirectory()) {
        m_flags |= XfsCheck::RootInode;
        if (auto* entry = dynamic_cast<CEntryXFS*>(m_rootEntry)) {
            entry->SetInodeOffset(offset);
            entry->SetSize(quint64(core.size));
        }
    }
}

// ---- Grades ----

HealthRating CVolumeXFS::ComputeQualityGrade()
{
    // Tested from the strictest mask down, and the first that fits decides. Extra bits, such as
    // those of a copy the user chose, do not spoil the match with All.
    const quint64 w = m_checksPassed;
    if (w == m_checksMade || Has(w, XfsCheck::All))
        return HealthExcellent;
    if (Has(w, XfsCheck::UsableWithHeaders))
        return HealthGood;
    if (Has(w, XfsCheck::Complete))
        return HealthAcceptable;
    return HealthInvalid;
}

bool CVolumeXFS::IsGoodQuality()
{
    // The constructor for scan finds sets origin 2 and the error mark, so such a volume fails here
    // however many checks it passes.
    return m_origin == 1 && !m_error && m_runs && !m_ags.empty() && Has(m_checksPassed, m_checksMade);
}

bool CVolumeXFS::IsSameVolume(CVolume* other)
{
    auto* xfs = dynamic_cast<CVolumeXFS*>(other);
    if (!xfs)
        return false;
    // Identity is the UUID, the first sector and the layout values. Label and length are not
    // compared, so volumes that differ only there count as the same.
    const XfsGeometry& a = m_geometry;
    const XfsGeometry& b = xfs->m_geometry;
    return !memcmp(a.sb + XfsSb::Uuid, b.sb + XfsSb::Uuid, 16) && GetFirstSector() == xfs->GetFirstSector()
           && a.rootInode == b.rootInode && a.agBlocks == b.agBlocks && a.blockSize == b.blockSize
           && a.inodeSize == b.inodeSize && a.agCount == b.agCount;
}
