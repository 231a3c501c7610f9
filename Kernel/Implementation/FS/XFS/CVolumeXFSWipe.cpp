// Free blocks of an XFS volume: the test of one block against its group's
// by-block free-space tree, and the wipe that overwrites every free extent
// the trees list. The wipe starts only on a sound volume that no one has
// mounted and whose log holds nothing to replay (blocks a replay would claim
// must not be overwritten); writes go in runs of up to a megabyte.
// Also the superblock for the boot-record editor and the copy choice.

#include "CVolumeXFS.h"

#include "CProcess.h"
#include "KernelChecksums.h"
#include "KernelEvents.h"
#include "Volumes/BootRecordRead.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/FreeRunWipe.h"

#include <QtEndian>

#include <cstring>

namespace {

// Free space is read from the groups' own trees by one recursive walker, which either looks for a
// single block or gathers every extent. SetWipeParameters has to succeed before WipeFreeSpace: it
// runs the refusal checks, takes the hold and sets the progress counters, and ClearWipeParameters
// undoes this. The wipe repeats the checks and then takes the groups in order. Group headers and
// superblock copies are kept here in little-endian form, while tree blocks and log records are
// read in the disk's big-endian form. The last part reads, builds and seals superblock images and
// does not depend on the wipe.
constexpr int kUnknownError = 13;
// Bounds the recursion of the tree walk, which goes one call deeper for each level, whatever a
// damaged group header says.
constexpr int kMaxLevels = 8;
// Log records.
constexpr quint32 kLogMagic = 0xFEEDBABE;
constexpr quint8 kUnmountTrans = 0x20;
// A multiple of 512, so a record header, which is looked for on 512-byte boundaries, has its first
// block whole within one read.
constexpr quint32 kLogReadChunk = 1u << 20;
constexpr quint32 kLogHeaderCycleSize = 32768;

} // namespace

// ---- Free-space trees ----

namespace {

// Walks a by-block tree from block at the given level; leaf records go to
// visit (false stops). A child must sit one level below its parent and the
// walk visits no more blocks than the group has.
struct BnobtWalk {
    CVolumeXFS* volume;
    const XfsGeometry& g;
    const char* agf;
    // A byte position on the volume, while length and the block numbers in the tree count blocks
    // from the group's start.
    quint64 agStart;
    quint32 length;
    // Counts over the whole walk and is not reset, so each walk needs a new BnobtWalk.
    int visited = 0;
    // Only the branch that holds this block, or all when none.
    qint64 target = -1;
    std::vector<XfsFreeExtent>* out = nullptr;
    // Set only by a leaf record that covers target. The result of Walk says just that the blocks
    // it visited could be read and passed the checks.
    bool hit = false;

    // Goes depth first and from left to right, so extents reach out in tree order. The first bad
    // block ends the whole walk with false, and what out has gathered by then stays in it.
    bool Walk(quint32 block, int level)
    {
        // Block 0 holds the group's superblock copy and cannot be a tree block. The count ends a
        // walk through a damaged tree whose pointers name the same blocks again and again.
        if (block < 1 || block >= length || ++visited > int(length))
            return false;
        QByteArray data(int(g.blockSize), '\0');
        int error = 0;
        CEntryHandle* runs = volume->GetVolumeRuns();
        if (!runs || !runs->Read(agStart + quint64(block) * g.blockSize, g.blockSize, data.data(), &error))
            return false;
        XfsShortBlock h;
        XFS_ConvertShortBtreeBlock(data.constData(), g.crc, &h);
        if (h.level != level || !XFS_CheckBnobtBlock(g, agf, h))
            return false;
        const char* records = data.constData() + h.headerSize;
        if (level == 0) {
            for (int i = 0; i < h.count; ++i) {
                const quint32 first = qFromBigEndian<quint32>(records + 8 * i);
                const quint32 count = qFromBigEndian<quint32>(records + 8 * i + 4);
                // The sum is taken in 64 bits: in 32 bits, first 4294967295 with count 2 would
                // wrap to 1 and pass the test.
                if (quint64(first) + count > length)
                    return false;
                if (target >= 0 && quint64(target) >= first && quint64(target) < quint64(first) + count)
                    hit = true;
                if (out)
                    out->push_back({first, count});
            }
            return true;
        }
        // Child pointers start after room for the greatest number of 8-byte keys, not after the
        // keys in use. With 4096-byte blocks and a 56-byte header, (4096 - 56) / 12 gives 336, so
        // the pointers begin 2688 bytes past the header.
        const quint32 capacity = (g.blockSize - h.headerSize) / 12;
        int from = 0, to = h.count;
        // A key holds the first block its child covers. For target 150 and keys 10, 100 and 200
        // only the second child can list it, so from becomes 1 and to becomes 2.
        if (target >= 0) {
            // The last key not above the block.
            int found = -1;
            for (int i = 0; i < h.count; ++i)
                if (qFromBigEndian<quint32>(records + 8 * i) <= quint64(target))
                    found = i;
            // A block below the first key lies in no free extent. That is an answer and not a
            // failure, so the walk succeeds and hit stays false.
            if (found < 0)
                return true;
            from = found;
            to = found + 1;
        }
        for (int i = from; i < to; ++i) {
            const quint32 child = qFromBigEndian<quint32>(records + 8 * capacity + 4 * i);
            if (child == block || !Walk(child, level - 1))
                return false;
        }
        return true;
    }
};

} // namespace

// After false the list may hold part of the group's extents and must not be used.
bool CVolumeXFS::CollectFreeExtents(quint32 ag, std::vector<XfsFreeExtent>* extents)
{
    extents->clear();
    if (ag >= m_geometry.agCount || !ValidAgf(ag))
        return false;
    const XfsAgRecord& record = *m_ags[ag];
    const quint32 level = qFromLittleEndian<quint32>(record.agf + 28);
    BnobtWalk walk{this, m_geometry, record.agf, record.position, qFromLittleEndian<quint32>(record.agf + 12)};
    walk.out = extents;
    // The group header counts the tree's levels, while tree blocks number theirs from 0 at the
    // leaves: the root of a tree with 2 levels must say 1.
    if (level < 1 || level > kMaxLevels || !walk.Walk(qFromLittleEndian<quint32>(record.agf + 16), int(level) - 1))
        return false;
    // The wipe relies on extents that rise and do not overlap. After blocks 10 to 14 the next
    // extent may start at 15 but not at 14.
    for (size_t i = 1; i < extents->size(); ++i)
        if ((*extents)[i].first < quint64((*extents)[i - 1].first) + (*extents)[i - 1].count)
            return false;
    return true;
}

// False covers a block in use as well as a tree that could not be read, so callers may rely only
// on true, which means that a leaf record covers the block.
bool CVolumeXFS::IsClusterFree(quint64 block)
{
    const XfsGeometry& g = m_geometry;
    if (block >= g.dataBlocks || !g.agBlocks)
        return false;
    // Blocks are counted here from the start of the volume without gaps: with 1000 blocks to a
    // group, block 2500 is block 500 of group 2.
    const quint64 ag = block / g.agBlocks;
    if (ag >= g.agCount || ag >= m_ags.size() || !ValidAgf(quint32(ag)))
        return false;
    const XfsAgRecord& record = *m_ags[ag];
    const quint32 length = qFromLittleEndian<quint32>(record.agf + 12);
    const quint32 root = qFromLittleEndian<quint32>(record.agf + 16);
    const quint32 level = qFromLittleEndian<quint32>(record.agf + 28);
    const quint64 inAg = block % g.agBlocks;
    if (root >= record.agBlocks || inAg >= length || level < 1 || level > kMaxLevels)
        return false;
    BnobtWalk walk{this, g, record.agf, record.position, length};
    walk.target = qint64(inAg);
    return walk.Walk(root, int(level) - 1) && walk.hit;
}

// ---- The log ----

// Whether the newest record of the internal log is an unmount record: only
// then has everything the log holds reached its place on the volume.
bool CVolumeXFS::IsLogClean(QString* why)
{
    const XfsGeometry& g = m_geometry;
    const quint64 start = g.Sb64(XfsSb::LogStart);
    const quint64 blocks = g.Sb32(XfsSb::LogBlocks);
    bool inRange = false;
    // A log start of 0 means that the log is on another device. Otherwise the number packs a group
    // and a block within it, and LinearBlock turns it into a plain count from the volume's start.
    const quint64 linear = start ? LinearBlock(start, &inRange) : 0;
    if (!start || !inRange || !blocks || linear + blocks > g.dataBlocks) {
        *why = QStringLiteral("its log lies outside the volume and cannot be checked");
        return false;
    }
    const quint64 logBytes = blocks * g.blockSize;
    const quint64 logStart = linear * g.blockSize;
    QByteArray buffer(int(kLogReadChunk), '\0');
    quint64 headLsn = 0;
    bool found = false, clean = false;
    for (quint64 at = 0; at < logBytes; at += kLogReadChunk) {
        const quint32 piece = quint32(qMin<quint64>(kLogReadChunk, logBytes - at));
        int error = 0;
        if (!ReadVolumeBytes(logStart + at, piece, buffer.data(), &error)) {
            *why = QStringLiteral("its log could not be read");
            return false;
        }
        for (quint32 bb = 0; bb + 512 <= piece; bb += 512) {
            const char* h = buffer.constData() + bb;
            if (qFromBigEndian<quint32>(h) != kLogMagic)
                continue;
            const quint32 version = qFromBigEndian<quint32>(h + 8);
            // The low half of the sequence number is the record's 512-byte block within the log,
            // the high half its cycle. A header 512 bytes into the second megabyte must carry
            // 2049; this weeds out stray data that happens to start with the magic number.
            const quint64 lsn = qFromBigEndian<quint64>(h + 16);
            // A record header names its own place in the log.
            if ((version != 1 && version != 2) || (lsn & 0xFFFFFFFFull) != (at + bb) / 512)
                continue;
            // The log is a ring, so the place of a record does not tell its age. Comparing the
            // whole number puts the cycle first: cycle 6 at block 10 is newer than cycle 5 at
            // block 900.
            if (found && lsn <= headLsn)
                continue;
            found = true;
            headLsn = lsn;
            // The first operation follows the header's basic blocks.
            const quint32 size = qFromBigEndian<quint32>(h + 320);
            // A version 2 record has one header block for each 32768 bytes of its size, or part of
            // them. A size of 65536 gives 2, so the first operation lies 1024 bytes after the
            // record's start.
            const quint32 headerBlocks = version == 2 && size > kLogHeaderCycleSize
                                             ? (size + kLogHeaderCycleSize - 1) / kLogHeaderCycleSize
                                             : 1;
            const quint64 op = at + bb + quint64(headerBlocks) * 512;
            char header[12] = {};
            int error2 = 0;
            // Set anew for each newer record, so in the end it speaks for the newest alone. An
            // unmount record holds a single operation, whose flags are in byte 9 of the operation
            // header. That header is read separately because it may lie past the piece in buffer;
            // if it cannot be read, the log does not count as clean.
            clean = qFromBigEndian<quint32>(h + 40) == 1 && op + sizeof header <= logBytes
                    && ReadVolumeBytes(logStart + op, sizeof header, header, &error2)
                    && (quint8(header[9]) & kUnmountTrans);
        }
    }
    if (!found)
        *why = QStringLiteral("its log holds no record");
    else if (!clean)
        *why = QStringLiteral("its log holds changes to replay (the volume is in use or was not unmounted)");
    return found && clean;
}

// ---- Wipe ----

QString CVolumeXFS::WipeRefusal()
{
    // The first check that fails gives the reason. The group count is compared before the loop so
    // that each index has its record, and the log comes last because checking it means reading all
    // of it.
    const XfsGeometry& g = m_geometry;
    if (!IsGoodQuality())
        return m_origin == 2 ? QStringLiteral("the volume was built from a found superblock")
                             : QStringLiteral("the volume did not pass every check");
    if (m_ags.size() != g.agCount)
        return QStringLiteral("its allocation groups could not be read");
    for (quint32 ag = 0; ag < g.agCount; ++ag)
        if (!ValidAgi(ag) || !ValidAgf(ag))
            return QStringLiteral("allocation group %1 has damaged headers").arg(ag);
    if (g.sb[XfsSb::InProgress])
        return QStringLiteral("the file system was never completely made");
    QString why;
    if (!IsLogClean(&why))
        return why;
    return QString();
}

// Returns the total that progress runs up to, or 0 when the wipe is refused or there is nothing to
// wipe; in that second case the hold is let go again. An earlier preparation is dropped first.
quint64 CVolumeXFS::SetWipeParameters(CProcess* job, bool wipeFreeSpace)
{
    ClearWipeParameters();
    if (!AllowFreeSpaceWipe(this, job, WipeRefusal(), kUnknownError, &m_wipeLocked))
        return 0;
    m_wipeJob = job;
    m_wipeFree = wipeFreeSpace && m_freeClusters != 0;
    m_wipeDone = 0;
    // Progress follows the position on the volume and not the number of free blocks, so the total
    // is all data blocks. With 1,000,000 of them the step is 2000.
    m_wipeTotal = m_wipeFree ? m_geometry.dataBlocks : 0;
    m_wipeStep = m_wipeTotal / 500;
    if (m_wipeTotal == 0)
        ClearWipeParameters();
    return m_wipeTotal;
}

// Also runs at the start of SetWipeParameters, so it has to work when nothing was prepared. The
// hold must be released here, or it would outlast the wipe.
void CVolumeXFS::ClearWipeParameters()
{
    ReleaseWipeHold(this, &m_wipeLocked);
    m_wipeJob = nullptr;
    m_wipeFree = false;
    m_wipeTotal = m_wipeDone = m_wipeStep = 0;
}

bool CVolumeXFS::WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll)
{
    const XfsGeometry& g = m_geometry;
    m_wipeDone = 0;
    // The pattern has to supply at least one whole block, because FreeRunWipe is given the block
    // size with it and not its length.
    if (!m_wipeFree || !m_wipeTotal || !pattern || length < g.blockSize)
        return false;
    // The volume may have changed since the wipe was prepared.
    if (!AllowFreeSpaceWipe(this, m_wipeJob, WipeRefusal(), kUnknownError))
        return false;
    // Data cached before the wipe was allowed must not decide which blocks are free.
    m_runs->DropCache();
    CEntryHandle handle(this, 0);
    // The single run starts at the file system's own start, so block n lies at n * blockSize
    // within the handle.
    handle.AddRun(m_sbOffset, g.dataBlocks * g.blockSize);
    handle.SetBlockShift(17);
    FreeRunWipe wipe(m_wipeJob, this, &handle, pattern, g.blockSize, ignoreAll);
    wipe.SetProgressStep(m_wipeStep);
    bool ok = true;
    for (quint32 ag = 0; ag < g.agCount && ok; ++ag) {
        std::vector<XfsFreeExtent> extents;
        // The group's tree is read to its end before its first extent is wiped, so a damaged tree
        // leaves that group alone. Groups before it may already have been overwritten.
        if (!CollectFreeExtents(ag, &extents)) {
            ok = ReportWipeFailure(this, m_wipeJob,
                                   QStringLiteral("XFS CG %1 metadata read error (error code = %2").arg(ag).arg(kUnknownError),
                                   kUnknownError);
            break;
        }
        const quint64 agFirst = quint64(ag) * g.agBlocks;
        for (const XfsFreeExtent& e : extents) {
            const quint64 block = agFirst + e.first;
            // Cuts an extent at the volume's end. With 1000 blocks to a group and 3220 in all, an
            // extent of 50 blocks at 200 in group 3 would run from 3200 to 3249; only the 20
            // blocks up to 3219 are written. One that starts past the end is passed over.
            const quint64 end = qMin<quint64>(agFirst + e.first + e.count, g.dataBlocks);
            m_wipeDone = qMax(m_wipeDone, end);
            ok = block >= end || (wipe.FreeRun(block, end - block) && wipe.Progress(m_wipeDone));
            if (!ok)
                break;
        }
        // Carries progress over the used blocks behind the last free extent, so a group with no
        // free space moves it too.
        m_wipeDone = qMax(m_wipeDone, qMin<quint64>(agFirst + g.agBlocks, g.dataBlocks));
        ok = ok && wipe.Progress(m_wipeDone);
    }
    // Runs still held back are written by Flush. After a failure neither the flush nor the final
    // progress call is made.
    ok = ok && wipe.Flush() && wipe.Progress(m_wipeDone, true);
    int error = 0;
    handle.DropCache();
    Flush(&error);
    return ok;
}

namespace {

constexpr int kSbVersion = 100;
constexpr int kSbSectorSize = 102;
constexpr int kSbCrc = 224;

quint16 Be16(const char* bytes, int at)
{
    return quint16((uchar(bytes[at]) << 8) | uchar(bytes[at + 1]));
}

} // namespace

// The bytes a v5 superblock's checksum covers: its whole sector; 0 for an
// older superblock, which has none.
quint32 XfsSealedLength(const char* sb, quint32 length)
{
    if (!sb || length < quint32(kSbCrc + 4) || (Be16(sb, kSbVersion) & 0xF) != 5)
        return 0;
    // The result may exceed length: a superblock that names 4096-byte sectors gives 4096 even when
    // only 512 bytes were passed, so callers have to compare the two.
    const quint32 sector = Be16(sb, kSbSectorSize);
    return sector >= 512 ? sector : 512;
}

// Leaves the bytes as they are and returns false when the superblock has no checksum or the buffer
// does not hold the whole sector.
bool XfsSealSuperBlock(char* sb, quint32 length)
{
    const quint32 covered = XfsSealedLength(sb, length);
    if (!covered || covered > length)
        return false;
    static const char zero[4] = {};
    // The sum is taken as if its own field held zeros, so an earlier checksum has no effect on it.
    // For a 512-byte sector the three parts are 224, 4 and 284 bytes.
    quint32 crc = CalcCrc32c(~0u, sb, kSbCrc);
    crc = CalcCrc32c(crc, zero, 4);
    crc = ~CalcCrc32c(crc, sb + kSbCrc + 4, covered - kSbCrc - 4);
    // XFS stores this checksum with the lowest byte first, unlike the other numbers in the
    // superblock.
    for (int i = 0; i < 4; ++i)
        sb[kSbCrc + i] = char(crc >> (8 * i));
    return true;
}

// ---- The superblock ----

bool CVolumeXFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    int scratch = 0;
    error = StartBootRecordRead(buffer, kXfsSuperBlockSize, byteOffset, error, &scratch);
    if (copy >= m_geometry.agCount || !buffer)
        return false;
    // Each group starts with its copy of the superblock: with 1 GiB groups, copy 3 is read at 3
    // GiB plus m_sbOffset.
    return ReadBytes(quint64(copy) * m_geometry.agBytes + m_sbOffset, kXfsSuperBlockSize, buffer, error);
}

bool CVolumeXFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset)
{
    if (recordSize)
        *recordSize = kXfsSuperBlockSize;
    if (primaryOffset)
        *primaryOffset = 0;
    if (backupOffset)
        *backupOffset = None;
    // The caller's layout is set to zeros at once, so a volume without run lists returns false but
    // still hands back an image of full size.
    QByteArray image(kXfsSuperBlockSize, '\0');
    if (layout)
        *layout = image;
    if (!m_runs)
        return false;
    // The first copy with all the Complete bits gives the image, or else the first usable one. The
    // backup is the second usable copy: with group 0 damaged and 1 and 2 usable but not complete,
    // the image comes from 1 and the backup offset from 2.
    const XfsAgRecord* chosen = nullptr;
    for (const auto& record : m_ags)
        if ((record->flags & XfsCheck::Complete) == XfsCheck::Complete) {
            chosen = record.get();
            break;
        }
    int firstUsable = -1;
    for (int i = 0; i < int(m_ags.size()); ++i) {
        if ((m_ags[size_t(i)]->flags & XfsCheck::UsableNoSector) != XfsCheck::UsableNoSector)
            continue;
        if (firstUsable < 0) {
            firstUsable = i;
            if (!chosen)
                chosen = m_ags[size_t(i)].get();
        } else {
            if (backupOffset)
                *backupOffset = m_ags[size_t(i)]->position;
            break;
        }
    }
    char converted[kXfsSuperBlockSize] = {};
    const XfsGeometry& g = m_geometry;
    if (chosen) {
        memcpy(converted, chosen->sb, sizeof converted);
    } else {
        // Writes the lowest byte first, as in the stored copies, so that both branches can go
        // through XFS_ExportSuperBlock. A block size of 4096 becomes 00 10 00 00.
        auto put = [&converted](int at, quint64 value, int width) {
            for (int i = 0; i < width; ++i)
                converted[at + i] = char(value >> (8 * i));
        };
        memcpy(converted, "XFSB", 4);
        put(XfsSb::BlockSize, g.blockSize, 4);
        put(XfsSb::DataBlocks, g.dataBlocks, 8);
        put(XfsSb::RootInode, g.rootInode, 8);
        put(XfsSb::AgBlocks, g.agBlocks, 4);
        put(XfsSb::AgCount, g.agCount, 4);
        put(XfsSb::Version, g.Sb16(XfsSb::Version), 2);
        put(XfsSb::SectorSize, g.minSector, 2);
        put(XfsSb::InodeSize, g.inodeSize, 2);
        put(XfsSb::InodesPerBlock, 1u << g.inodePerBlockBits, 2);
        memcpy(converted + XfsSb::Label, g.label, 12);
        converted[XfsSb::BlockLog] = char(g.blockLog);
        converted[XfsSb::SectorLog] = char(g.sectorLog);
        converted[XfsSb::InodeLog] = char(g.inodeLog);
        converted[XfsSb::InodesPerBlockLog] = char(g.blockLog - g.inodeLog);
        converted[XfsSb::AgBlockLog] = char(g.agBlockBits);
    }
    XFS_ExportSuperBlock(converted, image.data());
    if (layout)
        *layout = image;
    return true;
}

// The edited superblock is kept as the volume's boot-record image, which every
// transfer of its sectors shows (and a write of them takes to the disk). A v5
// superblock gets its checksum over its whole sector first, or the system's
// checker and driver refuse it.
bool CVolumeXFS::WriteBootRecord(const char* record, unsigned length)
{
    // Bytes past the superblock's size are ignored. A null record counts as length 0, and no
    // checksum is asked for it.
    const quint32 used = record ? qMin<quint32>(length, kXfsSuperBlockSize) : 0;
    KeepSuperBlockImage(m_sbOffset, record, used, used ? XfsSealedLength(record, used) : 0,
                        [](char* at, quint32 available) { XfsSealSuperBlock(at, available); });
    return true;
}

// Reports the copy in use and notes in m_flags whether the first or another one was asked for. It
// reads no superblock and leaves m_chosenCopy alone, and the result is false in either case.
bool CVolumeXFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    // The count has to fit a byte, so a volume of 300 groups reports 255.
    if (copies)
        *copies = quint8(qMin<quint64>(m_geometry.agCount, 255));
    if (current)
        *current = quint8(m_chosenCopy);
    // A copy past the groups (255 asks only) leaves the choice as it was.
    if (copy < m_geometry.agCount) {
        m_flags &= ~XfsCheck::CopyBits;
        m_flags |= XfsCheck::CopySelected | (copy == 0 ? XfsCheck::PrimaryChosen : XfsCheck::OtherChosen);
    }
    return false;
}
