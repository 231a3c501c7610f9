/*
 * Mounts an ext2, ext3 or ext4 file system and answers questions about its inodes, blocks and
 * superblock copies. Mount settles which superblock copy to use, parses it into m_geometry, looks
 * for matching backups, decides whether the volume is cut, then builds the descriptor handle and
 * from it the handles for inode tables and bitmaps; each step relies on the ones before it. Those
 * handles join structures scattered over the groups into one continuous range, so later lookups
 * are plain arithmetic. m_checks gathers evidence on the way, and m_checksPassed takes it over at
 * the end for the grade.
 */
#include "CVolumeExt234.h"

#include "CDevice.h"
#include "CEntryExt234.h"
#include "CPartition.h"
#include "ExtScanRecord.h"
#include "ExtScanState.h"
#include "Core/cKernelRoot.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/ExtInode.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/VolumeRecognition.h"

#include <QTextCodec>

#include <cstring>

namespace {

// Error codes of failed reads that gave none.
constexpr int kUnknownReadError = 13;
constexpr int kUnknownTableError = 19;
// Superblocks, the one in use and its copies, are read in 4 KiB pieces.
constexpr quint8 kCopySearchShift = 12;
// Blocks left after the last full group that count as no group of their own.
constexpr quint64 kTailBlocks = 16;
// 2 TiB for ext2 and ext3; the ext4 limit below is 16 TiB.
constexpr quint64 kMaxFileSizeExt23 = 0x20000000000ull;
constexpr quint64 kMaxFileSizeExt4 = 0x100000000000ull;
constexpr quint32 kLayoutReplyCode = 9;
// The last field QueryLayout writes is the single byte at offset 37, hence 38.
constexpr int kLayoutReplySize = 38;

// 106 is the registered MIB number of UTF-8; DecodeName tests for the same number.
QTextCodec* Utf8() { return QTextCodec::codecForMib(106); }

// The smallest shift whose power of two reaches size: 4096 gives 12, and so does 3000; 0 and 1
// give 0. It stops at 31 because shifting a 32-bit one any further is undefined.
quint8 ShiftOf(quint32 size)
{
    quint8 shift = 0;
    while (shift < 31 && (1u << shift) < size)
        ++shift;
    return shift;
}

// Runs gathered for a handle, added in one pass.
struct RunList {
    // Parallel lists: the same index in both describes one run, so they grow only through Add.
    QVector<quint64> starts;
    QVector<quint64> lengths;
    void Add(quint64 start, quint64 length)
    {
        starts.append(start);
        lengths.append(length);
    }
};

} // namespace

const QString CVolumeExt234::RootName = QStringLiteral("Root");

// The file system kind has to be settled before the base class is constructed, so it is refined
// from the partition inside the initialiser.
CVolumeExt234::CVolumeExt234(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, RefineFileSystem(partition, kExtSuperBlockOffset,
                                                                  {FsExt2, FsExt3, FsExt4}, info.fileSystem, FsExt2)))
{
    m_checksPassed = 0;
    m_checksMade = ExtCheck::All;
    CreateRoot();
    Mount();
}

namespace {

// Any version other than 3 or 4, 0 included, counts as ext2.
FileSystemKind KindOfVersion(int version)
{
    return version == 4 ? FsExt4 : version == 3 ? FsExt3 : FsExt2;
}

} // namespace

// For a volume the raw scan found. Mode 2 together with m_found makes SettleCopySlot keep the copy
// chosen by TakeFoundCopies, so both must be in place before Mount runs; otherwise the mount would
// fall back to the main superblock, which may be gone.
CVolumeExt234::CVolumeExt234(CDevice* device, const ExtScanRecord& found)
    : CVolumeXXX(device, found.firstSector, found.sectorCount, KindOfVersion(found.geometry.version),
                 QString::fromLatin1(found.label), quint8(GetLog2(device ? device->GetSectorSize() : 512)),
                 found.checks, ExtCheck::All),
      m_mode(2), m_suspect(true), m_startOffset(found.startOffset), m_geometry(found.geometry),
      m_found(new ExtScanRecord(found))
{
    m_checks = found.checks;
    TakeFoundCopies(found);
    // The label of the record gives the volume a name even if Mount cannot read a superblock; a
    // label in the geometry replaces it there.
    if (!found.label.isEmpty() && found.label[0]) {
        SetNameCodec(found.label.constData(), quint16(found.label.size()));
        m_label = DecodeName(found.label.constData(), int(qstrnlen(found.label.constData(), uint(found.label.size()))));
    }
    CreateRoot();
    Mount();
}

// Copy slots from the device positions of the record: the main superblock,
// when known, is the copy in use; the found one, when it is another, a backup.
void CVolumeExt234::TakeFoundCopies(const ExtScanRecord& found)
{
    // The record counts from the start of the device, the copy slots from the first byte of the
    // file system, as m_volumeHandle does. With byteOffset 1048576, startOffset 0 and mainPosition
    // 1049600, slot 0 gets 1024.
    const qint64 firstByte = qint64(found.byteOffset) + found.startOffset;
    if (found.mainPosition > 0) {
        m_currentCopy = 0;
        m_copyPositions[0] = found.mainPosition - firstByte;
        m_copyWords[0] = found.checks;
        if (found.foundPosition > 0 && found.foundPosition != found.mainPosition) {
            m_copyPositions[1] = found.foundPosition - firstByte;
            m_copyWords[1] = found.checks;
        }
    } else if (found.foundPosition > 0) {
        // Only a backup is known, so the mount reads its geometry from slot 1.
        m_currentCopy = 1;
        m_copyPositions[1] = found.foundPosition - firstByte;
        m_copyWords[1] = found.checks;
    }
}

CVolumeExt234::~CVolumeExt234()
{
    ClearWipeParameters();
    ClearScanState();
    DropHandles();
}

// Messages travel as events of m_root; without it the text is dropped.
void CVolumeExt234::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeExt234::CreateRoot()
{
    auto* root = new CEntryExt234(RootInode, this, nullptr, RootName.utf16(), 0, 0,
                                  RootAttributes, 0);
    SetRootEntry(root);
    AddMetadataEntry(root);
}

// The volume owns these handles. Each pointer is cleared after the delete, so a remount can call
// this again and the null tests elsewhere hold.
void CVolumeExt234::DropHandles()
{
    for (CEntryHandle** handle : {&m_volumeHandle, &m_descriptorHandle, &m_inodeTableHandle, &m_inodeBitmapHandle,
                                  &m_blockBitmapHandle}) {
        delete *handle;
        *handle = nullptr;
    }
}

// The caller owns the result. The cast is needed because a handle takes a volume that is not
// const.
CEntryHandle* CVolumeExt234::NewHandle() const { return new CEntryHandle(const_cast<CVolumeExt234*>(this), 0); }

// ---- Mount ----

bool CVolumeExt234::Mount()
{
    // Mount can run again on the same object, for instance after another superblock copy was
    // chosen, so scan state, child entries, check words and handles of the last run go first.
    ClearScanState();
    if (!m_rootEntry)
        CreateRoot();
    m_rootEntry->ReleaseChildren();
    m_checksPassed = 0;
    m_checksMade = ExtCheck::All;
    m_codec = Utf8();
    DropHandles();

    SettleCopySlot();
    m_volumeHandle = NewHandle();
    const quint64 total = GetTotalSize();
    // Offset 0 of this handle is the first byte of the file system. Superblock positions,
    // ReadBlock and the bitmap read in IsClusterFree therefore leave out m_startOffset, while the
    // runs of the other handles must add it. The test keeps the subtraction from wrapping.
    if (total > m_startOffset)
        m_volumeHandle->AddRun(m_startOffset, total - m_startOffset);
    ReadChosenSuperBlock();
    // Has to come before SettleCut, which looks for its proof among the copies. While m_cut is
    // still set, ReadableChecks does not ask for the size check, so backups with the same too
    // large block count can match.
    FindSuperBlockCopies();
    SettleCut();
    // The volume handle serves single metadata blocks (indirect blocks, extent
    // nodes) from all over the volume: cache one block, not a megabyte.
    if (m_geometry.blockSize)
        m_volumeHandle->SetBlockShift(ShiftOf(m_geometry.blockSize));

    // With unknown incompatible features the descriptors may not have the expected layout, so no
    // table or bitmap handle is built. The geometry stays available.
    if (m_geometry.unsupportedIncompat) {
        m_suspect = true;
        Report(QStringLiteral("The volume uses features that cannot be read (incompatible features 0x%1)")
                   .arg(m_geometry.unsupportedIncompat, 0, 16));
    } else if (m_geometry.blockSize && ReadDescriptorTable() && BuildStructureHandles()) {
        CheckRootFolder();
    }

    // Taken only now because the steps above both set and clear bits: BuildStructureHandles can
    // withdraw InodeCount and Descriptors again.
    m_checksPassed = m_checks;
    SetClusterGeometry();
    if (m_geometry.label[0]) {
        // With no bytes given, the codec is chosen from the label in the geometry. The length is
        // bounded below because a label that fills its field has no terminating zero.
        SetNameCodec(nullptr, 0);
        const char* label = reinterpret_cast<const char*>(m_geometry.label);
        m_label = DecodeName(label, int(qstrnlen(label, sizeof m_geometry.label)));
    }
    // True even when nothing usable was found; the outcome is in the check bits, m_suspect and the
    // handles that are null.
    return true;
}

// The copy in use comes from the copy choice when one is in force; the check
// word starts again.
void CVolumeExt234::SettleCopySlot()
{
    if (!(m_checks & ExtCheck::CopySelected)) {
        // A found volume keeps the copy it was found by.
        if (m_mode != 2 || !m_found)
            m_currentCopy = -1;
        m_checks = 0;
        return;
    }
    if (m_checks & ExtCheck::MainCopyChosen) {
        // Only the choice itself survives; results of the previous mount are dropped and earned
        // again.
        m_checks = ExtCheck::CopySelected | ExtCheck::MainCopyChosen;
        m_currentCopy = 0;
        return;
    }
    if (m_checks & ExtCheck::BackupChosen) {
        m_checks = ExtCheck::CopySelected | ExtCheck::BackupChosen;
        // The last filled slot wins: with backups in slots 1 and 2, slot 2 is used. If none is
        // filled, m_currentCopy stays as it was.
        for (int slot = CopySlots - 1; slot >= 1; --slot) {
            if (m_copyPositions[slot] > 0) {
                m_currentCopy = slot;
                break;
            }
        }
        return;
    }
    // A selection that names neither kind of copy counts as none; -1 sends ReadChosenSuperBlock to
    // the main superblock.
    m_currentCopy = -1;
    m_checks = 0;
}

void CVolumeExt234::ReadChosenSuperBlock()
{
    m_cut = false;
    const qint64 handleLength = qint64(m_volumeHandle->GetSize());
    // The main superblock serves when no slot is chosen, its position is unknown or the copy would
    // not lie wholly inside the handle. The arithmetic is signed on purpose: for a handle shorter
    // than a superblock, unsigned subtraction would wrap and let any position pass.
    const bool useMain = m_currentCopy < 0 || m_currentCopy >= CopySlots || m_copyPositions[m_currentCopy] < 1
                         || m_copyPositions[m_currentCopy] > handleLength - qint64(kExtSuperBlockSize);
    if (useMain) {
        m_currentCopy = 0;
        m_copyPositions[0] = kExtSuperBlockOffset;
    }
    const qint64 position = m_copyPositions[m_currentCopy];
    char image[kExtSuperBlockSize];
    int error = 0;
    // One page around the superblock, not the megabyte block the handle starts with.
    const quint8 savedShift = m_volumeHandle->GetBlockShift();
    m_volumeHandle->SetBlockShift(kCopySearchShift);
    const bool read = m_volumeHandle->Read(quint64(position), kExtSuperBlockSize, image, &error);
    // Restored before the result is tested, so the failure path leaves the handle as it was too.
    m_volumeHandle->SetBlockShift(savedShift);
    if (!read) {
        m_suspect = true;
        // Nothing of an earlier mount or of the scan record may pass for what was read now.
        m_geometry = ExtGeometry();
        const int code = error ? error : kUnknownReadError;
        if (useMain)
            Report(QStringLiteral("Main SuperBlock sector is invalid. Error reading sectors (#%1)").arg(code));
        else
            Report(QStringLiteral("Superblock (offs=%1) is not readable (error code = %2").arg(position).arg(code));
        return;
    }
    const quint64 word = Ext234_ParseSuperBlock(image, kExtSuperBlockSize, GetTotalSize(), &m_geometry);
    m_copyWords[m_currentCopy] = word;
    m_checks |= word;
    const quint64 held = GetHeldBytes();
    // Cut, for now, means that the size check failed and more blocks are claimed than fit: 1 GiB
    // holds 262144 blocks of 4 KiB, so a claim of 300000 sets it. Dividing the held bytes avoids a
    // product that could overflow with a damaged count. This must precede the test below, since
    // ReadableChecks depends on m_cut.
    m_cut = !(word & ExtCheck::VolumeSize) && m_geometry.blockSize && held
            && m_geometry.blockCount > held / m_geometry.blockSize;
    // The geometry is kept although it failed, so later steps still try whatever it allows.
    if ((word & ReadableChecks()) != ReadableChecks() || m_geometry.version == 0) {
        m_suspect = true;
        if (useMain) {
            if (!(word & ExtCheck::BlockSize))
                Report(QStringLiteral("Invalid field BlockSize in SuperBlock (offs=%1)").arg(position));
            Report(QStringLiteral("Main SuperBlock is invalid"));
        }
    }
}

void CVolumeExt234::FindSuperBlockCopies()
{
    const ExtGeometry& g = m_geometry;
    if (!m_volumeHandle || !g.blockSize || !g.blocksPerGroup)
        return;
    const quint32 groups = GetGroupCount();
    // A limit of 0 asks for the count the superblock itself claims. A volume of one group has no
    // later group to hold a backup, so the check passes without one.
    if (Ext234_GroupCount(g, 0) == 1)
        m_checks |= ExtCheck::BackupMatches;
    const quint64 groupBytes = quint64(g.blocksPerGroup) * g.blockSize;
    // A found volume keeps the backup it was found by when it lies inside.
    int slot = 1;
    qint64 keptGroup = -1;
    if (m_mode == 2 && m_copyPositions[1] >= 0 && quint64(m_copyPositions[1]) <= (groups - 1) * groupBytes
        && (m_copyWords[1] & ReadableChecks()) == ReadableChecks()) {
        m_checks |= ExtCheck::BackupMatches;
        // The division also absorbs the first data block: with 1 KiB blocks and 8192 per group,
        // the copy at block 8193 still gives group 1. The loop below skips this group, or the same
        // copy would fill two slots.
        keptGroup = qint64(quint64(m_copyPositions[1]) / groupBytes);
        slot = 2;
    }
    // Positions from an earlier search are dropped, so a slot that finds no copy this time reads
    // -1. Slot 0, the main superblock, is left alone.
    for (int i = slot; i < CopySlots; ++i) {
        m_copyPositions[i] = -1;
        m_copyWords[i] = 0;
    }
    const quint8 savedShift = m_volumeHandle->GetBlockShift();
    m_volumeHandle->SetBlockShift(kCopySearchShift);
    // With sparse_super2 the superblock names its backup groups, so the search can start at the
    // first one named. Group 0 is left out since it holds the main superblock.
    const quint32 first = (g.sparseSuper2 && g.backupGroups[0]) ? g.backupGroups[0] : 1;
    for (quint32 group = first; group < groups && slot < CopySlots; ++group) {
        if (!Ext234_HasSuperBlockBackup(g, group) || qint64(group) == keptGroup)
            continue;
        // A copy starts its group's first block, whatever the block size.
        const quint64 position = (g.firstDataBlock + quint64(group) * g.blocksPerGroup) * g.blockSize;
        char image[kExtSuperBlockSize];
        int error = 0;
        // An unreadable copy costs only itself; the search goes on with the next group.
        if (!m_volumeHandle->Read(position, kExtSuperBlockSize, image, &error))
            continue;
        ExtGeometry copy;
        const quint64 word = Ext234_ParseSuperBlock(image, kExtSuperBlockSize, GetTotalSize(), &copy);
        // Compares the fields that fix the layout, plus the UUID, which tells this file system
        // from an older one left in the same place. The free block count changes in use and is not
        // compared. A group number of 0 is accepted as well as the right one.
        const bool same = (word & ReadableChecks()) == ReadableChecks()
                          && (copy.groupNumber == 0 || copy.groupNumber == group) && copy.blockSize == g.blockSize
                          && copy.blockCount == g.blockCount && copy.inodeCount == g.inodeCount
                          && copy.firstDataBlock == g.firstDataBlock && copy.blocksPerGroup == g.blocksPerGroup
                          && copy.inodesPerGroup == g.inodesPerGroup && copy.inodeSize == g.inodeSize
                          && copy.descriptorSize == g.descriptorSize && memcmp(copy.uuid, g.uuid, sizeof g.uuid) == 0;
        if (!same)
            continue;
        m_checks |= ExtCheck::BackupMatches;
        m_copyPositions[slot] = qint64(position);
        m_copyWords[slot] = word;
        ++slot;
    }
    m_volumeHandle->SetBlockShift(savedShift);
}

// A superblock that claims more than the storage holds is taken for a cut
// volume only where that is plausible: a volume of one group, or one whose
// size a copy elsewhere inside confirms. Else the count itself is damage.
void CVolumeExt234::SettleCut()
{
    if (!m_cut)
        return;
    // The position in use is excluded below, because a copy cannot confirm its own size.
    const qint64 inUse = m_copyPositions[m_currentCopy >= 0 && m_currentCopy < CopySlots ? m_currentCopy : 0];
    bool confirmed = Ext234_GroupCount(m_geometry, 0) == 1;
    // The words are tested while m_cut is set, so a copy is not turned down for the very size it
    // is meant to confirm.
    for (int slot = 0; slot < CopySlots && !confirmed; ++slot)
        confirmed = slot != m_currentCopy && m_copyPositions[slot] > 0 && m_copyPositions[slot] != inUse
                    && (m_copyWords[slot] & ReadableChecks()) == ReadableChecks();
    if (!confirmed) {
        // From here on ReadableChecks demands the size check again.
        m_cut = false;
        m_suspect = true;
        return;
    }
    Report(QStringLiteral("The volume is cut: its file system claims %1 bytes, the partition holds %2 bytes. "
                          "Only what lies inside the partition is read.")
               .arg(m_geometry.blockCount * m_geometry.blockSize)
               .arg(GetHeldBytes()));
}

// The checks a superblock needs to be usable. The answer changes with m_cut, so the same word can
// pass before SettleCut and fail after it.
quint64 CVolumeExt234::ReadableChecks() const
{
    return m_cut ? ExtCheck::Usable & ~ExtCheck::VolumeSize : ExtCheck::Usable;
}

quint64 CVolumeExt234::GetHeldBytes()
{
    const quint64 total = GetTotalSize();
    return total > m_startOffset ? total - m_startOffset : 0;
}

// Only groups that begin on the storage: a block count damaged past its end
// must not make loops over groups that are not there.
quint32 CVolumeExt234::GetGroupCount()
{
    // 1 GiB with 4 KiB blocks and 32768 blocks per group has room for 8 groups, however many the
    // superblock claims.
    const quint64 held = GetHeldBytes();
    // Zero must not be passed on, as it would lift the limit instead of giving no groups.
    return held ? Ext234_GroupCount(m_geometry, held) : 0;
}

// The primary descriptor table in the blocks after the one that holds the
// superblock (block 2 with 1 KiB blocks, also when bigalloc makes the first
// data block 0). With meta_bg the table is split: the first s_first_meta_bg
// blocks follow the superblock, and each later block of descriptors opens the
// first group it describes (after that group's superblock copy, if any).
bool CVolumeExt234::ReadDescriptorTable()
{
    delete m_descriptorHandle;
    m_descriptorHandle = nullptr;
    const ExtGeometry& g = m_geometry;
    if (!g.blockSize || !g.descriptorSize)
        return false;
    const quint32 groups = GetGroupCount();
    // With 1 KiB blocks this is (1024 / 1024 + 1) * 1024 = 2048, with 4 KiB blocks (0 + 1) * 4096
    // = 4096, each plus m_startOffset.
    const quint64 tableStart = (kExtSuperBlockOffset / g.blockSize + 1) * g.blockSize + m_startOffset;
    RunList runs;
    if (!g.metaBg) {
        runs.Add(tableStart, quint64(g.descriptorSize) * groups);
    } else {
        // 4096-byte blocks hold 128 descriptors of 32 bytes or 64 of 64 bytes. If a descriptor
        // were larger than a block this is 0, the loop adds no run, and the size test further down
        // fails the mount step.
        const quint32 perBlock = g.blockSize / g.descriptorSize;
        const quint64 lastByte = g.blockCount ? (g.blockCount - 1) * g.blockSize : 0;
        for (quint64 index = 0; perBlock && index * perBlock < groups; ++index) {
            const quint64 firstGroup = index * perBlock;
            quint64 position = tableStart + index * g.blockSize;
            // Index 0 stays at tableStart even when firstMetaBg is 0, since group 0 holds the main
            // superblock. With 128 descriptors per block and 32768 blocks per group, index 1 lies
            // at block 4194304, or one later if group 128 has a superblock copy.
            if (index >= g.firstMetaBg && firstGroup > 0) {
                const quint64 block = g.firstDataBlock + firstGroup * g.blocksPerGroup
                                      + (Ext234_HasSuperBlockBackup(g, quint32(firstGroup)) ? 1 : 0);
                position = block * g.blockSize + m_startOffset;
            }
            if (position > lastByte + m_startOffset)
                break;
            // Every run but the last is full, so a descriptor is found at group * descriptorSize
            // across the pieces. For 200 groups and 128 per block, the second run covers 72.
            runs.Add(position, quint64(qMin<quint64>(perBlock, groups - firstGroup)) * g.descriptorSize);
        }
    }
    m_descriptorHandle = NewHandle();
    m_descriptorHandle->AddRuns(runs.starts, runs.lengths);
    if (m_descriptorHandle->GetSize() < g.descriptorSize)
        return false;

    quint32 read = 0, valid = 0;
    bool failed = false;
    quint64 remaining = g.blockCount;
    QByteArray raw(int(g.descriptorSize), '\0');
    for (quint32 group = 0; group < groups; ++group) {
        int error = 0;
        // A failed read ends the pass and makes the method return false, so Mount builds no inode
        // table or bitmap handles.
        if (!m_descriptorHandle->Read(quint64(group) * g.descriptorSize, g.descriptorSize, raw.data(), &error)) {
            Report(QStringLiteral("Volume main Descriptors Table is invalid. Error reading descriptor #%1 (error_code %2)")
                       .arg(group)
                       .arg(error ? error : kUnknownTableError));
            failed = true;
            break;
        }
        ExtGroupInfo info;
        Ext234_ParseGroupDescriptor(&info, g, raw.constData(), g.descriptorSize);
        ++read;
        if ((info.validity & ExtGroupValid::Pointers) == ExtGroupValid::Pointers)
            ++valid;
        // Tracks the blocks not yet covered, so a tiny tail is not checked as a group. With 65546
        // blocks and 32768 per group, 32778 remain after group 0 and 10 after group 1, which ends
        // the loop.
        remaining = remaining > g.blocksPerGroup ? remaining - g.blocksPerGroup : 0;
        if (remaining <= kTailBlocks)
            break;
    }
    if (!failed && read == valid) {
        m_checks |= ExtCheck::Descriptors;
    } else if (!failed && read > 0 && g.checksums) {
        // With checksums on, invalid descriptors cause no report, but the check is still withheld,
        // except with meta_bg when at least one block's worth is valid, such as 64 descriptors of
        // 64 bytes in 4 KiB.
        if (g.metaBg && valid >= g.blockSize / g.descriptorSize)
            m_checks |= ExtCheck::Descriptors;
    } else {
        Report(QStringLiteral("Volume Group Desccriptors Table contains invalid entries"));
    }
    // Invalid entries alone do not fail the step; BuildStructureHandles puts holes in their place.
    return !failed;
}

// True means only that the descriptor was read, so a caller must look at the status or the
// validity bits before trusting its pointers. Status may be null; on every failure it says
// DescriptorNotRead.
bool CVolumeExt234::ReadGroupDescriptor(quint32 group, ExtGroupInfo* out, int* status)
{
    if (status)
        *status = DescriptorNotRead;
    const quint32 size = m_geometry.descriptorSize;
    if (!m_descriptorHandle || size < 32 || !out)
        return false;
    const quint64 at = quint64(group) * size;
    if (at + size > m_descriptorHandle->GetSize())
        return false;
    char raw[1024];
    int error = 0;
    if (!m_descriptorHandle->Read(at, size, raw, &error))
        return false;
    Ext234_ParseGroupDescriptor(out, m_geometry, raw, size);
    if (status) {
        if ((out->validity & ExtGroupValid::Pointers) == ExtGroupValid::Pointers)
            *status = DescriptorValid;
        else
            *status = IsFilledWith(raw, 0, size) ? DescriptorZero : DescriptorInvalid;
    }
    return true;
}

bool CVolumeExt234::BuildStructureHandles()
{
    for (CEntryHandle** handle : {&m_inodeTableHandle, &m_inodeBitmapHandle, &m_blockBitmapHandle}) {
        delete *handle;
        *handle = nullptr;
    }
    const ExtGeometry& g = m_geometry;
    const quint32 groups = GetGroupCount();
    if (!m_descriptorHandle || !m_volumeHandle || groups == 0 || m_descriptorHandle->GetSize() < 32)
        return false;
    // The superblock's own count, not the groups the storage holds.
    const quint32 claimed = Ext234_GroupCount(g, 0);
    // The inode count must be the claimed groups times the inodes per group: 8 groups of 8192
    // require 65536. The zero test comes first to guard the remainder, and the product is taken in
    // 64 bits so that it cannot wrap.
    if (!claimed || g.inodeCount % claimed || g.inodeCount != quint64(claimed) * g.inodesPerGroup)
        m_checks &= ~ExtCheck::InodeCount;

    RunList tables, inodeMaps, blockMaps;
    // Each group adds the same length to a handle, which is what lets an inode number turn into an
    // offset. The bitmap lengths round up to whole bytes: 8192 inodes take 1024, 32768 blocks take
    // 4096.
    const quint64 tableLength = quint64(g.inodesPerGroup) * g.inodeSize;
    const quint64 inodeMapLength = (quint64(g.inodesPerGroup) + 7) / 8;
    const quint64 blockMapLength = (quint64(g.blocksPerGroup) + 7) / 8;
    // A missing structure still gets its run, as a hole. Leaving it out would shift all later
    // groups, and inode numbers would lead to the wrong records.
    auto at = [&](quint64 block, bool hole) {
        return (hole || block == 0) ? CEntryHandle::SparseStart : block * g.blockSize + m_startOffset;
    };
    bool ok = true;
    for (quint32 group = 0; group < groups; ++group) {
        ExtGroupInfo info;
        int status = DescriptorNotRead;
        // The handles are still built from the groups gathered so far, but the false result keeps
        // Mount from checking the root folder.
        if (!ReadGroupDescriptor(group, &info, &status)) {
            m_suspect = true;
            ok = false;
            break;
        }
        const bool invalid = status != DescriptorValid;
        const bool noInodes = invalid || (info.validity & ExtGroupValid::InodesUnused);
        tables.Add(at(info.inodeTable, noInodes), tableLength);
        inodeMaps.Add(at(info.inodeBitmap, noInodes), inodeMapLength);
        blockMaps.Add(at(info.blockBitmap, invalid || (info.validity & ExtGroupValid::BlocksUnused)), blockMapLength);
        // With checksums on, an invalid descriptor after group 0 is tolerated and leaves only
        // holes; group 0 has no such allowance.
        if (invalid && (group == 0 || !g.checksums)) {
            m_checks &= ~ExtCheck::Descriptors;
            m_suspect = true;
        }
    }
    m_inodeTableHandle = NewHandle();
    m_inodeTableHandle->AddRuns(tables.starts, tables.lengths);
    m_inodeBitmapHandle = NewHandle();
    m_inodeBitmapHandle->AddRuns(inodeMaps.starts, inodeMaps.lengths);
    m_blockBitmapHandle = NewHandle();
    m_blockBitmapHandle->AddRuns(blockMaps.starts, blockMaps.lengths);
    return ok;
}

void CVolumeExt234::SetClusterGeometry()
{
    const quint32 blockSize = m_geometry.blockSize;
    // A block smaller than a sector cannot be expressed as a shift of whole sectors. For 4096-byte
    // blocks on 512-byte sectors the shift below is 12 - 9 = 3.
    if (!blockSize || blockSize < GetSectorSize())
        return;
    m_clusterShift = quint8(ShiftOf(blockSize) - m_sectorShift);
    // The last cluster follows from the size of the storage, not from the block count in the
    // superblock.
    const quint64 blocks = GetTotalSize() / blockSize;
    m_lastCluster = blocks ? blocks - 1 : 0;
    m_freeClusters = m_geometry.freeBlocks;
}

// ---- Inodes ----

bool CVolumeExt234::ReadInode(quint64 inode, QByteArray* record)
{
    const quint32 size = m_geometry.inodeSize;
    // Inode 2, the root folder, is the lowest one served. A refused call leaves the record
    // untouched.
    if (inode < 2 || inode > m_geometry.inodeCount || !m_inodeTableHandle || !record || size == 0)
        return false;
    if (record->size() != int(size))
        record->resize(int(size));
    // Inode numbers start at 1 and the tables of the groups lie end to end in the handle, so no
    // group lookup is needed: inode 12 with 256-byte records is at 2816.
    const quint64 offset = (inode - 1) * size;
    int error = 0;
    if (m_inodeTableHandle->Read(offset, size, record->data(), &error))
        return true;
    Report(QStringLiteral("INode #%1 is not readable (offset = %2, error code = %3")
               .arg(inode)
               .arg(offset)
               .arg(error ? error : kUnknownReadError));
    // The caller may reuse its buffer, so the start of the record is cleared rather than left with
    // the previous inode.
    memset(record->data(), 0, qMin<size_t>(size, kExtInodeMinimum));
    return false;
}

// A clear bit means free. Whatever cannot be determined, such as a number out of range or a failed
// read, counts as not free.
bool CVolumeExt234::IsInodeFree(quint64 inode)
{
    if (inode == 0 || inode > m_geometry.inodeCount || !m_inodeBitmapHandle || m_inodeBitmapHandle->GetSize() <= 7)
        return false;
    // One bit index serves the whole volume because the group bitmaps follow each other, given
    // that the inodes per group are a multiple of 8. Inode 20 is bit 19: byte 2, bit 3.
    const quint64 bit = inode - 1;
    char byte = 0;
    int error = 0;
    if (!m_inodeBitmapHandle->Read(bit / 8, 1, &byte, &error)) {
        const quint64 group = m_geometry.inodesPerGroup ? bit / m_geometry.inodesPerGroup : 0;
        Report(QStringLiteral("Ext2/3/4 group#%1 inode bitmap read error (error code = %2")
                   .arg(group)
                   .arg(error ? error : kUnknownReadError));
        return false;
    }
    return !(quint8(byte) & (1u << (bit % 8)));
}

// Finds where the record lies without reading it; the result includes m_startOffset, as the runs
// do. -1 stands for a missing handle or a table that is a hole.
qint64 CVolumeExt234::InodePosition(quint64 inode)
{
    if (inode < 1 || !m_inodeTableHandle)
        return -1;
    const quint64 position = m_inodeTableHandle->TranslateOffset((inode - 1) * m_geometry.inodeSize);
    return position == CEntryHandle::SparseStart ? -1 : qint64(position);
}

// The buffer must hold a whole block and error must not be null. False with an error of 0 means
// that there was no handle or geometry to read with.
bool CVolumeExt234::ReadBlock(quint64 block, char* buffer, int* error)
{
    *error = 0;
    if (!m_volumeHandle || !m_geometry.blockSize)
        return false;
    return m_volumeHandle->Read(block * m_geometry.blockSize, m_geometry.blockSize, buffer, error);
}

// ---- Names ----

void CVolumeExt234::SetNameCodec(const char* bytes, quint16 length)
{
    m_codec = nullptr;
    QByteArray sample;
    if (bytes && length && bytes[0])
        sample = QByteArray(bytes, length);
    else if (m_geometry.label[0])
        sample = QByteArray(reinterpret_cast<const char*>(m_geometry.label), sizeof m_geometry.label);
    m_codec = QTextCodec::codecForUtfText(sample, Utf8());
}

// Also works before a codec is set: a null codec is treated as UTF-8.
QString CVolumeExt234::DecodeName(const char* bytes, int length) const
{
    if (!m_codec || m_codec->mibEnum() == 106)
        return QString::fromUtf8(bytes, length);
    return m_codec->toUnicode(bytes, length);
}

// ---- Slots ----

HealthRating CVolumeExt234::ComputeQualityGrade()
{
    // Tested from strictest to loosest, each mask needing all its bits. 0x1B4577 is the mask
    // before it without 0x8000, and 0x4577 drops 0x1B0000 as well, so another order would hide the
    // better grades.
    const quint64 w = m_checksPassed;
    auto has = [w](quint64 mask) { return (w & mask) == mask; };
    if (has(ExtCheck::All))
        return HealthExcellent;
    if (has(0x1BC577))
        return HealthVeryGood;
    if (has(0x1B4577))
        return HealthGood;
    if (has(0x4577))
        return HealthAcceptable;
    // For a volume accepted as cut this leaves out the size check, which it cannot pass.
    if (has(ReadableChecks()))
        return HealthPoor;
    return HealthInvalid;
}

// Demands every check, every handle and mode 1, so a volume built from a scan record, which has
// mode 2, does not qualify. Bigalloc passes only where clusters and blocks per group are equal.
bool CVolumeExt234::IsGoodQuality()
{
    const ExtGeometry& g = m_geometry;
    return (m_checksPassed & ExtCheck::All) == ExtCheck::All && m_mode == 1 && m_volumeHandle && m_descriptorHandle
           && m_inodeTableHandle && m_inodeBitmapHandle && m_blockBitmapHandle
           && (!g.bigalloc || g.clustersPerGroup == g.blocksPerGroup) && !(g.checksums && g.metaBg && g.gdtCsum);
}

quint64 CVolumeExt234::GetMaxFileSize() { return m_geometry.version == 4 ? kMaxFileSizeExt4 : kMaxFileSizeExt23; }

// Same start and same layout make the same volume; label, UUID and free counts are not compared.
// An object of another class, or null, fails the cast and gives false.
bool CVolumeExt234::IsSameVolume(CVolume* other)
{
    auto* ext = dynamic_cast<CVolumeExt234*>(other);
    if (!ext)
        return false;
    const ExtGeometry& a = m_geometry;
    const ExtGeometry& b = ext->m_geometry;
    return GetFirstSector() == ext->GetFirstSector() && a.version == b.version && a.blockSize == b.blockSize
           && a.blockCount == b.blockCount && a.blocksPerGroup == b.blocksPerGroup
           && a.firstDataBlock == b.firstDataBlock && a.inodeCount == b.inodeCount
           && a.inodesPerGroup == b.inodesPerGroup && a.descriptorSize == b.descriptorSize
           && a.inodeSize == b.inodeSize && a.is64Bit == b.is64Bit && a.metaBg == b.metaBg
           && a.sparseSuper2 == b.sparseSuper2;
}

CEntry* CVolumeExt234::CreateEntry(CEntry* parent) { return new CEntryExt234(0, this, parent, nullptr, 0, 0, 0, 0); }

// Answers only an empty request. Little-endian reply: code at 0, superblock in use at 4, another
// copy at 12, descriptor table at 20, descriptor and inode size at 28 and 32, then the 64-bit and
// meta_bg flags as single bytes. An unknown position is -1, stored as all ones.
QByteArray CVolumeExt234::QueryLayout(const QByteArray& request)
{
    if (!request.isEmpty())
        return QByteArray();
    char reply[kLayoutReplySize] = {};
    ByteWriter w(reply, sizeof reply);
    w.PutLE32(0, kLayoutReplyCode);
    const bool hasCurrent = m_currentCopy >= 0 && m_currentCopy < CopySlots;
    const qint64 current = hasCurrent ? m_copyPositions[m_currentCopy] : -1;
    w.PutLE64(4, quint64(current));
    qint64 other = -1;
    // Searches from the last slot down, so a backup is preferred to the main superblock.
    for (int slot = CopySlots - 1; slot >= 0; --slot) {
        if (m_copyPositions[slot] > 0 && m_copyPositions[slot] != current) {
            other = m_copyPositions[slot];
            break;
        }
    }
    w.PutLE64(12, quint64(other));
    qint64 table = -1;
    if (m_descriptorHandle && m_descriptorHandle->GetRunCount() > 0) {
        const quint64 first = m_descriptorHandle->TranslateOffset(0);
        table = first == CEntryHandle::SparseStart ? -1 : qint64(first);
    }
    w.PutLE64(20, quint64(table));
    w.PutLE32(28, m_geometry.descriptorSize);
    w.PutLE32(32, m_geometry.inodeSize);
    w.PutU8(36, m_geometry.is64Bit ? 1 : 0);
    w.PutU8(37, m_geometry.metaBg ? 1 : 0);
    return QByteArray(reply, sizeof reply);
}

// A block is free when its group's block bitmap says so. A group whose block
// bitmap was never initialised has no bitmap to ask, so nothing in it counts
// as free.
bool CVolumeExt234::IsClusterFree(quint64 block)
{
    const ExtGeometry& g = m_geometry;
    // Without a trustworthy descriptor table no block is reported free, nor is one outside the
    // range the groups cover.
    if (!(m_checks & ExtCheck::Descriptors) || !g.blocksPerGroup || block >= g.blockCount
        || block < g.firstDataBlock || !m_descriptorHandle || m_descriptorHandle->GetSize() < g.descriptorSize)
        return false;
    const quint64 relative = block - g.firstDataBlock;
    ExtGroupInfo info;
    if (!ReadGroupDescriptor(quint32(relative / g.blocksPerGroup), &info, nullptr))
        return false;
    if ((g.checksums && (info.flags & kExtGroupBlockUninit)) || info.blockBitmap == 0)
        return false;
    // With bigalloc a bit stands for a cluster.
    const quint64 perBit = g.bigalloc && g.clusterSize ? g.clusterSize / g.blockSize : 1;
    // Block 40000 with first data block 0 and 32768 blocks per group is bit 7232 of group 1: byte
    // 904, bit 0. With bigalloc and 16 blocks to a cluster it is bit 452: byte 56, bit 4.
    const quint64 bit = (relative % g.blocksPerGroup) / perBit;
    char byte = 0;
    int error = 0;
    // Read through the volume handle, so the bitmap's block number needs no m_startOffset.
    if (!m_volumeHandle->Read(info.blockBitmap * g.blockSize + bit / 8, 1, &byte, &error))
        return false;
    return !(quint8(byte) & (1u << (bit % 8)));
}
