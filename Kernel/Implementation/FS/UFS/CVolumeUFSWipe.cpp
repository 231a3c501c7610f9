// The superblock as the volume's boot record (the main copy, the last one, a
// composed one when neither parses, writing an edited one and choosing a
// copy), and the wipe of free fragments, free inodes and the slack after the
// end of files. The wipe starts only on a sound volume that was unmounted
// cleanly and that no one holds mounted (a mounted file system changes its
// blocks under the wipe); it writes runs of up to a megabyte. A free inode is
// written with mode 0 and no size or block pointers, as the system's own
// allocators and checkers expect of a free inode.

#include "CVolumeUFS.h"

#include "CProcess.h"
#include "KernelEvents.h"
#include "Volumes/BootRecordRead.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/FreeRunWipe.h"
#include "Volumes/WipeQuestions.h"

#include <cstring>

namespace {

constexpr int kUnknownError = 13;
constexpr int kBootRecordSize = 1536;
constexpr quint64 kDefaultSuperPosition = 65536;

int ErrorOr13(int error) { return error ? error : kUnknownError; }

void Put32(char* at, quint32 value) { qToLittleEndian(value, at); }

// A free inode as the pattern fills it: what tells the system that an inode
// is in use (mode, links, size, blocks, flags, block pointers) stays zero.
void MakeFreeInode(const char* pattern, char* inode)
{
    memcpy(inode, pattern, kUfsInodeSize);
    memset(inode, 0, 4);          // mode, links
    memset(inode + 16, 0, 16);    // size, blocks
    memset(inode + 88, 0, 24);    // flags, extended-attribute size and blocks
    memset(inode + 112, 0, 120);  // direct and indirect pointers
}

} // namespace

// ---- The superblock ----

bool CVolumeUFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    int scratch = 0;
    error = StartBootRecordRead(buffer, kUfsSuperSize, byteOffset, error, &scratch);
    if (!buffer)
        return false;
    qint64 position;
    if (copy == 0 && !m_positions.isEmpty()) {
        position = m_positions.first();
        if (position == -1)
            return false;
    } else if (copy == 1 && m_positions.size() >= 2) {
        position = m_positions.last();
        if (position < 1)
            return false;
    } else {
        return false;
    }
    const quint64 at = quint64(position) + m_inSectorOffset;
    if (byteOffset)
        *byteOffset = at;
    return ReadBytes(at, kUfsSuperSize, buffer, error);
}

bool CVolumeUFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                   quint64* backupOffset)
{
    if (recordSize)
        *recordSize = kBootRecordSize;
    qint64 main = m_positions.isEmpty() ? -1 : m_positions.first();
    if (main == -1) {
        char image[kUfsSuperSize];
        main = FindMainSuperblock(image);
    }
    if (main == -1)
        main = qint64(kDefaultSuperPosition);
    const qint64 copy = m_positions.size() > 1 ? m_positions.last() : -1;
    if (primaryOffset)
        *primaryOffset = quint64(main);
    if (backupOffset)
        *backupOffset = copy < 0 ? None : quint64(copy);
    if (!layout)
        return true;
    if (!m_volumeHandle)
        return false;
    char image[kUfsSuperSize];
    UfsGeometry parsed;
    int error = 0;
    for (qint64 at : {main, copy}) {
        if (at < 0)
            continue;
        if (m_volumeHandle->Read(quint64(at), kUfsSuperSize, image, &error) && !error
            && (UFS_ParseSuperBlock(image, &parsed, GetSectorSize()) & UfsCheck::Complete) == UfsCheck::Complete) {
            *layout = QByteArray(image, kUfsSuperSize);
            return true;
        }
    }
    // Neither copy parses: a superblock from what the mount knows.
    const UfsGeometry& g = m_geometry;
    char s[kUfsSuperSize] = {};
    const quint32 fragment = g.fragmentSize ? g.fragmentSize : 1;
    Put32(s + UfsSb::Magic, kUfs2Magic);
    Put32(s + UfsSb::SuperBlockNo, g.superOffset / fragment);
    Put32(s + UfsSb::HeaderBlockNo, g.headerOffset / fragment);
    Put32(s + UfsSb::InodeBlockNo, g.inodeOffset / fragment);
    Put32(s + UfsSb::GroupCount, g.groupCount);
    Put32(s + UfsSb::BlockSize, g.blockSize);
    Put32(s + UfsSb::FragmentSize, g.fragmentSize);
    Put32(s + UfsSb::InodesPerGroup, g.inodesPerGroup);
    Put32(s + UfsSb::FragmentsPerGroup, g.fragmentsPerGroup);
    qToLittleEndian(g.totalFragments, s + UfsSb::Size);
    *layout = QByteArray(s, kUfsSuperSize);
    return true;
}

bool CVolumeUFS::WriteBootRecord(const char* record, unsigned length)
{
    const quint8 shift = GetSectorShift();
    const quint64 position =
        !m_positions.isEmpty() && m_positions.first() > 0 ? quint64(m_positions.first()) : kDefaultSuperPosition;
    SetBootRecordImage(record, length, position >> shift, None);
    Remount();
    return true;
}

bool CVolumeUFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = 2;
    const quint8 now = (m_check & UfsCheck::LastChosen) ? 1 : 0;
    if (current)
        *current = now;
    if (copy > 1)
        return false;
    if (copy == 1)
        m_check = (m_check & ~UfsCheck::MainChosen) | UfsCheck::Chosen | UfsCheck::LastChosen;
    else
        m_check = (m_check & ~UfsCheck::LastChosen) | UfsCheck::Chosen | UfsCheck::MainChosen;
    if (copy != now)
        Remount();
    return true;
}

// ---- Wipe ----

QString CVolumeUFS::WipeRefusal()
{
    if (m_origin == 2)
        return QStringLiteral("the volume was built from a found superblock");
    if (m_broken || !HasHandles())
        return QStringLiteral("its metadata could not be read");
    if ((m_checksPassed & m_checksMade) != m_checksMade)
        return QStringLiteral("the volume did not pass every check");
    if (m_superBlock[UfsSb::Clean] == 0)
        return QStringLiteral("the volume was not cleanly unmounted (it may be in use): check it first");
    return QString();
}

quint64 CVolumeUFS::SetWipeParameters(CProcess* job, bool freeSpace, bool freeInodes, bool fileSlack)
{
    ClearWipeParameters();
    if (!AllowFreeSpaceWipe(this, job, WipeRefusal(), kUnknownError, &m_wipeLocked)) {
        ClearWipeParameters();
        return 0;
    }
    const UfsGeometry& g = m_geometry;
    m_wipeJob = job;
    m_wipeFree = freeSpace && m_freeClusters != 0;
    m_wipeInodes = freeInodes;
    m_wipeSlack = fileSlack;
    m_wipeDone = 0;
    if (m_wipeFree)
        m_wipeTotal += g.totalFragments;
    if (m_wipeSlack)
        m_wipeTotal += g.lastInode;
    if (m_wipeInodes)
        m_wipeTotal += quint64(g.inodesPerGroup) * g.groupCount;
    return m_wipeTotal;
}

void CVolumeUFS::ClearWipeParameters()
{
    ReleaseWipeHold(this, &m_wipeLocked);
    m_wipeJob = nullptr;
    m_wipeFree = m_wipeInodes = m_wipeSlack = false;
    m_wipeTotal = m_wipeDone = 0;
}

bool CVolumeUFS::WipeHeaderError(quint64 group, int error)
{
    return ReportWipeFailure(this, m_wipeJob,
                             QStringLiteral("UFS CG %1 metadata read error (error code = %2").arg(group).arg(ErrorOr13(error)),
                             ErrorOr13(error));
}

bool CVolumeUFS::WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll)
{
    bool scratch = false;
    if (!ignoreAll)
        ignoreAll = &scratch;
    m_wipeDone = 0;
    if (!pattern || length < qMax<quint64>(m_geometry.fragmentSize, kUfsInodeSize))
        return false;
    // The volume may have changed since the wipe was prepared.
    if (!AllowFreeSpaceWipe(this, m_wipeJob, WipeRefusal(), kUnknownError))
        return false;
    bool ok = (!m_wipeFree || WipeFreeFragments(pattern, ignoreAll))
              && (!m_wipeInodes || WipeFreeInodes(pattern, ignoreAll))
              && (!m_wipeSlack || WipeFileSlack(pattern, ignoreAll));
    m_volumeHandle->DropCache();
    m_headerHandle->DropCache();
    m_inodeHandle->DropCache();
    int error = 0;
    Flush(&error);
    return ok;
}

bool CVolumeUFS::WipeFreeFragments(const char* pattern, bool* ignoreAll)
{
    FreeRunWipe wipe(m_wipeJob, this, m_volumeHandle.get(), pattern, m_geometry.fragmentSize, ignoreAll);
    return WipeGroupMaps(true, &wipe);
}

bool CVolumeUFS::WipeFreeInodes(const char* pattern, bool* ignoreAll)
{
    char freeInode[kUfsInodeSize];
    MakeFreeInode(pattern, freeInode);
    FreeRunWipe wipe(m_wipeJob, this, m_inodeHandle.get(), freeInode, kUfsInodeSize, ignoreAll);
    return WipeGroupMaps(false, &wipe);
}

// Each group's fragment or inode map, read from the group's header, hands
// the group's free units to the wipe, which writes them before the next
// group is read.
bool CVolumeUFS::WipeGroupMaps(bool fragments, FreeRunWipe* wipe)
{
    const UfsGeometry& g = m_geometry;
    char header[kUfsHeaderSize];
    QByteArray map;
    for (quint64 group = 0; group < g.groupCount; ++group) {
        if (!ReadGroupHeader(group, header, fragments))
            return WipeHeaderError(group, 0);
        const UfsGroupHeader h(header);
        const quint32 units = fragments ? h.fragments : qMin(h.inodes, g.inodesPerGroup);
        const quint32 mapOffset = fragments ? h.freeMapOffset : h.inodeMapOffset;
        const quint32 bytes = (units + 7) / 8;
        int error = 0;
        map.resize(int(bytes));
        if (mapOffset + quint64(bytes) > g.blockSize
            || !m_headerHandle->Read(group * g.blockSize + mapOffset, bytes, map.data(), &error) || error) {
            if (!fragments)
                return WipeHeaderError(group, error);
            return ReportWipeFailure(this, m_wipeJob,
                                     QStringLiteral("CG #%1 Block Map error %2").arg(group).arg(ErrorOr13(error)),
                                     ErrorOr13(error));
        }
        const quint64 base = group * (fragments ? g.fragmentsPerGroup : g.inodesPerGroup);
        const quint64 end = fragments ? g.totalFragments : g.lastInode + 1;
        for (quint32 j = 0; j < units && base + j < end; ++j) {
            const bool set = quint8(map[int(j / 8)]) & (1u << (j % 8));
            // The fragment map marks the free fragments, the inode map the
            // inodes in use; inodes 0 to 2 are the system's own, whatever
            // the map says.
            const bool free = fragments ? set : !set && base + j > RootInode;
            if (free && !wipe->Free(base + j))
                return false;
        }
        if (!wipe->Flush())
            return false;
        m_wipeDone += fragments ? h.fragments : h.inodes;
        if (!wipe->Progress(m_wipeDone, true))
            return false;
    }
    return true;
}

bool CVolumeUFS::WipeFileSlack(const char* pattern, bool* ignoreAll)
{
    const UfsGeometry& g = m_geometry;
    char buffer[kUfsInodeSize];
    QVector<quint64> starts, lengths;
    for (quint64 i = 0; i <= g.lastInode; ++i) {
        ++m_wipeDone;
        if (i < RootInode || !ReadInode(i, buffer))
            continue;
        const UfsInode inode(buffer);
        if (!inode.IsFile() || inode.links == 0 || inode.size == 0 || IsInodeFree(i))
            continue;
        quint64 size = 0;
        if (!GetInodeRuns(i, &starts, &lengths, &size))
            continue;
        // The slack is the tail of the run that holds the last byte; runs
        // after it stand for no data of the file.
        quint64 offset = 0;
        int last = -1;
        for (int r = 0; r < starts.size(); ++r) {
            if (offset + lengths[r] >= inode.size) {
                last = r;
                break;
            }
            offset += lengths[r];
        }
        if (last < 0 || starts[last] == CEntryHandle::SparseStart || offset + lengths[last] <= inode.size)
            continue;
        CEntryHandle handle(this, 0);
        handle.AddRuns(starts.mid(0, last + 1), lengths.mid(0, last + 1));
        const quint64 end = offset + lengths[last];
        for (quint64 at = inode.size; at < end;) {
            const quint32 piece = quint32(qMin<quint64>(g.fragmentSize - at % g.fragmentSize, end - at));
            if (!WriteAskingTheJob(m_wipeJob, this, &handle, at, piece, pattern, ignoreAll))
                return false;
            at += piece;
        }
        handle.DropCache();
        if (m_wipeJob && !m_wipeJob->Advance(m_wipeDone))
            return false;
    }
    return true;
}
