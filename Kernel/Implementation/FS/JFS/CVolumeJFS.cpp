/*
 * Mounts a JFS volume from one of its two superblocks and grades what it finds. Both constructors
 * end in Mount, which opens m_runs first because ReadVolumeBytes works through it, then gathers
 * results in m_check and copies them to m_checksPassed at the end. ComputeQualityGrade reads that
 * copy, and IsGoodQuality and GetFreeSpace build on the grade. SelectCopy leaves the user's choice
 * in m_check, where the next Mount picks it up.
 */
#include "CVolumeJFS.h"

#include "CDevice.h"
#include "JfsScanState.h"
#include "Core/cKernelRoot.h"
#include "KernelHelpers.h"
#include "Volumes/CEntryHandle.h"

#include <QTextCodec>

#include <cstring>

namespace {

// Metadata is read through a 4 KiB cache block.
constexpr quint8 kMetadataShift = 12;

// True only when every bit of the mask is set; a plain & in this code asks for any of them.
bool Has(quint64 word, quint64 mask) { return (word & mask) == mask; }

} // namespace

const QString CVolumeJFS::RootName = QStringLiteral("Root");
const QString CVolumeJFS::LostFoundName = QStringLiteral("! Lost & Found !");

CVolumeJFS::CVolumeJFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsJfs))
{
    m_checksPassed = 0;
    m_checksMade = JfsCheck::All;
    Mount();
}

// A volume from the raw scan begins suspect and with origin 2, so IsGoodQuality is false for it
// however well it grades. The label is measured with a limit of 16 because a full field has no
// terminator. superBlockOffset is less than one sector, which lets it fit 16 bits for sectors up
// to 64 KiB.
CVolumeJFS::CVolumeJFS(CDevice* device, const JfsScanRecord& found)
    : CVolumeXXX(device, found.firstSector, found.sectorCount, FsJfs,
                 QString::fromLatin1(found.geometry.label, int(qstrnlen(found.geometry.label, 16))),
                 quint8(GetLog2(device ? device->GetSectorSize() : 512)), found.flags, JfsCheck::All),
      m_origin(2), m_suspect(true), m_startOffset(quint16(found.superBlockOffset)), m_check(found.flags),
      m_geometry(found.geometry), m_found(new JfsScanRecord(found))
{
    m_checksPassed = 0;
    m_found->volume = nullptr;
    Mount();
}

CVolumeJFS::~CVolumeJFS()
{
    ClearWipeParameters();
    ClearScanState();
    ResetHandles();
}

// Events go out through the root entry, so the text is dropped while there is no root.
void CVolumeJFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeJFS::CreateRoot(quint64 id)
{
    auto* root = new CEntryJFS(id, this, nullptr, RootName.utf16(), 0, RootAttributes, 0);
    SetRootEntry(root);
    AddMetadataEntry(root);
}

void CVolumeJFS::ResetHandles()
{
    m_runs.reset();
    m_blockMap.reset();
    m_filesetMap.reset();
    m_extents.reset();
}

CEntry* CVolumeJFS::CreateEntry(CEntry* parent) { return new CEntryJFS(0, this, parent, nullptr, 0, 0, 0); }

// Offsets count from the file system's start, not the volume's: with m_startOffset 512, offset
// 32768 reads volume byte 33280. Fails when Mount found no bytes to open a run over.
bool CVolumeJFS::ReadVolumeBytes(quint64 offset, quint32 length, char* buffer, int* error)
{
    *error = 0;
    return m_runs && m_runs->Read(offset, length, buffer, error);
}

// A byte order mark in the label picks the codec; without one, MIB 106, which is UTF-8, is used.
void CVolumeJFS::MakeLabelDecoder()
{
    const QByteArray sample(m_geometry.label, int(qstrnlen(m_geometry.label, sizeof m_geometry.label)));
    m_codec = QTextCodec::codecForUtfText(sample, QTextCodec::codecForMib(106));
}

// ---- Mount ----

bool CVolumeJFS::Mount()
{
    ClearScanState();
    m_geometry = JfsGeometry();
    // The root is made once and kept over later mounts; only its children are released.
    if (!m_rootEntry)
        CreateRoot(quint64(-1));
    m_rootEntry->ReleaseChildren();
    m_checksPassed = 0;
    m_checksMade = JfsCheck::All;
    // Only the user's choice of a copy survives a mount.
    if (Has(m_check, JfsCheck::UserChoice | JfsCheck::PrimaryTaken))
        m_check = JfsCheck::UserChoice | JfsCheck::PrimaryTaken;
    else if (m_check & JfsCheck::UserChoice)
        m_check = JfsCheck::UserChoice | JfsCheck::SecondaryTaken;
    else
        m_check = 0;
    ResetHandles();
    const quint64 total = GetTotalSize();
    const quint64 volumeBytes = total > m_startOffset ? total - m_startOffset : 0;
    // With nothing behind the start offset the mount still succeeds, but no handle is open and no
    // check has passed.
    if (!volumeBytes) {
        m_suspect = true;
        return true;
    }
    m_runs.reset(new CEntryHandle(this, 0));
    m_runs->AddRun(m_startOffset, volumeBytes);
    m_runs->SetBlockShift(kMetadataShift);

    JfsGeometry primary, secondary;
    QByteArray page(int(kJfsPage), '\0');
    int error = 0;
    quint64 p = 0, s = 0;
    if (ReadVolumeBytes(kJfsPrimarySuper, kJfsPage, page.data(), &error) && error == 0) {
        memcpy(primary.sb, page.constData(), kJfsSuperSize);
        p = JFS_ParseSuperBlock(volumeBytes, primary);
        if (Has(p, JfsCheck::Usable))
            m_check |= JfsCheck::PrimaryUsable;
    }
    // Cleared so that nothing of the primary's page is left in the buffer for the second read.
    page.fill('\0');
    if (ReadVolumeBytes(kJfsSecondarySuper, kJfsPage, page.data(), &error)) {
        memcpy(secondary.sb, page.constData(), kJfsSuperSize);
        s = JFS_ParseSuperBlock(volumeBytes, secondary);
        if (Has(s, JfsCheck::Usable))
            m_check |= JfsCheck::SecondaryUsable;
    }
    if (JFS_CompareSuperBlocks(primary.sb, secondary.sb) > 0)
        m_check |= JfsCheck::CopiesAgree;
    // Damage in either copy counts, even in the one that is not taken afterwards.
    if ((p | s) & JfsCheck::Damaged)
        m_suspect = true;

    // The user's choice wins even over a better copy. After that a complete copy beats a usable
    // one, and the primary wins a tie: a usable primary with a complete secondary gives the
    // secondary. If neither is usable, the secondary is taken only when it alone has the magic.
    bool takePrimary;
    if (m_check & JfsCheck::UserChoice)
        takePrimary = m_check & JfsCheck::PrimaryTaken;
    else if (Has(p, JfsCheck::Complete))
        takePrimary = true;
    else if (Has(s, JfsCheck::Complete))
        takePrimary = false;
    else if (Has(p, JfsCheck::Usable))
        takePrimary = true;
    else if (Has(s, JfsCheck::Usable))
        takePrimary = false;
    else
        takePrimary = (p & JfsCheck::Magic) || !(s & JfsCheck::Magic);
    // Only the chosen copy's parse flags enter the check word; the other copy adds no more than
    // its Usable bit and the result of the comparison.
    if (takePrimary) {
        m_check |= JfsCheck::PrimaryTaken | p;
        m_geometry = primary;
    } else {
        m_check |= JfsCheck::SecondaryTaken | s;
        m_geometry = secondary;
    }
    // A geometry without the magic was never parsed: it keeps its defaults.
    m_clusterShift = quint8(qMax(0, int(m_geometry.blockShift) - int(GetSectorShift())));
    // Without this test a block count of zero would wrap to the highest cluster number.
    if (m_geometry.blocks)
        m_lastCluster = m_geometry.blocks - 1;
    if (m_geometry.label[0]) {
        MakeLabelDecoder();
        const QByteArray bytes(m_geometry.label, int(qstrnlen(m_geometry.label, sizeof m_geometry.label)));
        m_label = m_codec->toUnicode(bytes);
    }
    if (!Has(m_check, JfsCheck::Complete))
        m_suspect = true;
    // Needs the chosen geometry, and comes before the copy to m_checksPassed so that the bits it
    // sets count towards the grade.
    CheckAggregate();
    m_checksPassed = m_check;
    return true;
}

bool CVolumeJFS::Remount()
{
    ClearScanState();
    ClearWipeParameters();
    return CVolume::Remount();
}

void CVolumeJFS::GetCopies(unsigned* count, unsigned* current) const
{
    if (count)
        *count = 2;
    if (current)
        *current = (m_check & JfsCheck::SecondaryTaken) ? 1 : 0;
}

// The out values describe the state before any switch, so a copy number above 1 only asks for
// them. Choosing the copy already in use records the choice without a remount.
bool CVolumeJFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    unsigned count = 0;
    unsigned now = 0;
    GetCopies(&count, &now);
    if (copies)
        *copies = quint8(count);
    if (current)
        *current = quint8(now);
    if (copy > 1)
        return false;
    // Exactly one Taken bit may stay set, since Mount and GetCopies read the copy in use from
    // them.
    if (copy == 0)
        m_check = (m_check | JfsCheck::UserChoice | JfsCheck::PrimaryTaken) & ~JfsCheck::SecondaryTaken;
    else
        m_check = (m_check | JfsCheck::UserChoice | JfsCheck::SecondaryTaken) & ~JfsCheck::PrimaryTaken;
    if (copy != now)
        Remount();
    return false;
}

// ---- Grades ----

HealthRating CVolumeJFS::ComputeQualityGrade()
{
    const quint64 w = m_checksPassed;
    int grade;
    if (Has(w, m_checksMade))
        grade = (w & JfsCheck::MadeOn) ? 8 : 7;
    else if (Has(w, JfsCheck::All) && (w & (JfsCheck::PrimaryAit | JfsCheck::SecondaryAit)))
        grade = (w & JfsCheck::MadeOn) ? 6 : 5;
    else if (Has(w, JfsCheck::All))
        grade = 4;
    else
        return Has(w, JfsCheck::Complete) ? HealthPoor : Has(w, JfsCheck::Usable) ? HealthBad : HealthInvalid;
    // Damage costs two grades: 8 becomes 6, and 4 becomes 2.
    if (grade >= 4 && (w & JfsCheck::Damaged))
        grade -= 2;
    return HealthRating(grade);
}

bool CVolumeJFS::IsGoodQuality()
{
    if (m_suspect || m_origin == 2 || !m_runs || !m_blockMap || m_blockMap->GetDataSize() < 0x3000)
        return false;
    return ComputeQualityGrade() == HealthExcellent;
}

// The superblock time is part of the comparison, so the same file system with a newer time counts
// as a different volume. A null or non-JFS argument fails the cast and gives false.
bool CVolumeJFS::IsSameVolume(CVolume* other)
{
    auto* jfs = dynamic_cast<CVolumeJFS*>(other);
    if (!jfs)
        return false;
    const JfsGeometry& a = m_geometry;
    const JfsGeometry& b = jfs->m_geometry;
    return a.time == b.time && GetFirstSector() == jfs->GetFirstSector() && a.agCount == b.agCount
           && a.agBlocks == b.agBlocks && a.blockSize == b.blockSize
           && JfsPxdAddress(a.sb + JfsSb::Ait2) == JfsPxdAddress(b.sb + JfsSb::Ait2)
           && JfsPxdAddress(a.sb + JfsSb::Map2) == JfsPxdAddress(b.sb + JfsSb::Map2);
}

quint64 CVolumeJFS::GetFreeSpace()
{
    // The count is read once and then kept; a stored zero means not read yet, so a full volume is
    // read again on each call. The map must hold at least 0x3000 bytes, three 4 KiB pages.
    if (m_freeClusters == 0 && ComputeQualityGrade() == HealthExcellent && m_blockMap
        && m_blockMap->GetDataSize() >= 0x3000) {
        char control[kJfsPage];
        int error = 0;
        if (m_blockMap->Read(0, kJfsPage, control, &error) && error == 0)
            m_freeClusters = JfsU64(control + 8);
    }
    // The map counts free blocks: 1000 blocks with a blockShift of 12 make 4096000 bytes. If the
    // count could not be read, the result is 0.
    return m_freeClusters << m_geometry.blockShift;
}
