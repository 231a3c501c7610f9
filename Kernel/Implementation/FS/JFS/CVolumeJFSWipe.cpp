// The JFS superblock as the volume's boot record (both copies, a default
// when neither is usable, and writing an edited one), and the wipe of every
// block that the block allocation map marks free. The wipe starts only on a
// sound volume that was unmounted cleanly and that no one holds mounted (a
// mounted file system changes its blocks under the wipe); free blocks are
// written in runs of up to a megabyte.

#include "CVolumeJFS.h"

#include "CProcess.h"
#include "KernelEvents.h"
#include "Volumes/BootRecordRead.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/FreeRunWipe.h"

#include <cstring>

namespace {

constexpr int kUnknownError = 13;
constexpr quint64 kLevelPages = 1049601;

void PutU32(char* at, quint32 value) { qToLittleEndian(value, at); }

// The expected fields of a block map control page of a level.
bool ControlPageRight(const char* page, int level)
{
    return JfsU32(page) == 1024 && JfsU32(page + 4) == 10 && JfsU32(page + 8) == 341 && JfsU32(page + 12) == 5
           && quint8(page[16]) == quint8(13 + 10 * level);
}

// The level of a block map page that is a control page, -1 for a dmap.
int ControlLevel(quint64 page)
{
    if (page == 1)
        return 2;
    const quint64 inLevel = (page - 2) % kLevelPages;
    if (inLevel == 0)
        return 1;
    return (inLevel - 1) % 1025 == 0 ? 0 : -1;
}

} // namespace

// ---- The superblock ----

bool CVolumeJFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    int scratch = 0;
    error = StartBootRecordRead(buffer, kJfsSuperSize, byteOffset, error, &scratch);
    if (!buffer)
        return false;
    if (copy > 1)
        return false;
    return ReadBytes(m_startOffset + (copy == 0 ? kJfsPrimarySuper : kJfsSecondarySuper), kJfsSuperSize, buffer,
                     error);
}

bool CVolumeJFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                   quint64* backupOffset)
{
    if (primaryOffset)
        *primaryOffset = m_startOffset + kJfsPrimarySuper;
    if (backupOffset)
        *backupOffset = m_startOffset + kJfsSecondarySuper;
    if (recordSize)
        *recordSize = int(kJfsSuperSize);
    if (!layout)
        return true;
    const quint64 volumeBytes = GetTotalSize();
    quint64 words[2] = {};
    JfsGeometry copies[2];
    for (int i = 0; i < 2; ++i) {
        int error = 0;
        const quint64 at = m_startOffset + (i == 0 ? kJfsPrimarySuper : kJfsSecondarySuper);
        if (ReadBytes(at, kJfsSuperSize, copies[i].sb, &error) && error == 0)
            words[i] = JFS_ParseSuperBlock(volumeBytes, copies[i]);
    }
    for (int i = 0; i < 2; ++i)
        if ((words[i] & JfsCheck::Usable) == JfsCheck::Usable) {
            *layout = QByteArray(copies[i].sb, int(kJfsSuperSize));
            return true;
        }
    // Neither copy is usable: a superblock of the usual layout for this size.
    char s[kJfsSuperSize] = {};
    PutU32(s + JfsSb::Magic, kJfsMagic);
    PutU32(s + JfsSb::Version, 2);
    qToLittleEndian(quint64(volumeBytes / 512), s + JfsSb::Size);
    PutU32(s + JfsSb::BlockSize, 4096);
    qToLittleEndian(quint16(12), s + JfsSb::BlockLog);
    qToLittleEndian(quint16(3), s + JfsSb::FactorLog);
    PutU32(s + JfsSb::HardwareBlock, 512);
    qToLittleEndian(quint16(9), s + JfsSb::HardwareLog);
    PutU32(s + JfsSb::AgSize, 1u << JFS_DefaultAgLog2(volumeBytes / 4096));
    const quint32 l = quint32((JFS_BlockMapSize(m_geometry.blocks) + 0x10000) / 4096);
    PutU32(s + JfsSb::Ait2, 4);
    PutU32(s + JfsSb::Ait2 + 4, l);
    PutU32(s + JfsSb::Map2, 2);
    PutU32(s + JfsSb::Map2 + 4, l + 4);
    QByteArray ait(int(kJfsInodeExtent), '\0');
    int error = 0;
    if (ReadBytes(m_startOffset + kJfsPrimaryAit, kJfsInodeExtent, ait.data(), &error) && error == 0) {
        const char* inode1 = ait.constData() + kJfsInodeSize;
        if (JfsU32(inode1 + JfsIno::Number) == 1 && JfsPxdAddress(inode1 + JfsIno::Extent) == 11
            && JfsPxdLength(inode1 + JfsIno::Extent) == 4)
            PutU32(s + JfsSb::Time, JfsU32(inode1 + JfsIno::Stamp));
    }
    *layout = QByteArray(s, int(kJfsSuperSize));
    return true;
}

bool CVolumeJFS::WriteBootRecord(const char* record, unsigned length)
{
    const quint8 shift = GetSectorShift();
    SetBootRecordImage(record, length, (m_startOffset + kJfsPrimarySuper) >> shift,
                       (m_startOffset + kJfsSecondarySuper) >> shift);
    Remount();
    return true;
}

// ---- Wipe ----

QString CVolumeJFS::WipeRefusal()
{
    if (m_geometry.Sb32(JfsSb::State) != 0)
        return QStringLiteral("the file system was not unmounted cleanly");
    if (!IsGoodQuality())
        return m_origin == 2 ? QStringLiteral("the volume was built from a found superblock")
                             : QStringLiteral("the volume did not pass every check");
    return QString();
}

quint64 CVolumeJFS::SetWipeParameters(CProcess* job, bool wipeFreeSpace)
{
    ClearWipeParameters();
    QString reason = WipeRefusal();
    if (reason.isEmpty() && OpenFilesetInodeMap() <= kJfsPage)
        reason = QStringLiteral("its inode map could not be read");
    if (reason.isEmpty()) {
        m_wipeControl.fill('\0', int(kJfsPage));
        int error = 0;
        if (!m_blockMap->Read(0, kJfsPage, m_wipeControl.data(), &error) || error
            || !JFS_CheckBlockMapControl(m_geometry, m_wipeControl.constData()))
            reason = QStringLiteral("its block allocation map could not be read");
    }
    if (!AllowFreeSpaceWipe(this, job, reason, kUnknownError, &m_wipeLocked)) {
        ClearWipeParameters();
        return 0;
    }
    m_wipeJob = job;
    m_wipeFree = wipeFreeSpace;
    m_wipeDone = 0;
    m_wipeTotal = FilesetInodeCount();
    if (wipeFreeSpace)
        m_wipeTotal += m_geometry.blocks;
    m_wipeStep = m_wipeTotal / 512;
    return m_wipeTotal;
}

void CVolumeJFS::ClearWipeParameters()
{
    ReleaseWipeHold(this, &m_wipeLocked);
    m_wipeJob = nullptr;
    m_wipeFree = false;
    m_wipeTotal = m_wipeDone = m_wipeStep = 0;
    m_wipeControl.clear();
}

void CVolumeJFS::ReportMapError(quint64 page)
{
    ReportWipeFailure(this, m_wipeJob,
                      QStringLiteral("JFS Block Allocation Map metadata read error (offset = %1, error code = %2")
                          .arg(page)
                          .arg(kUnknownError),
                      kUnknownError);
}

bool CVolumeJFS::WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll)
{
    const JfsGeometry& g = m_geometry;
    m_wipeDone = 0;
    if (!m_wipeFree || !pattern || length < g.blockSize)
        return false;
    if (!m_blockMap || m_wipeControl.size() != int(kJfsPage))
        return false;
    if (!JFS_CheckBlockMapControl(g, m_wipeControl.constData())) {
        ReportMapError(0);
        return false;
    }
    // The volume may have changed since the wipe was prepared.
    if (!AllowFreeSpaceWipe(this, m_wipeJob, WipeRefusal(), kUnknownError))
        return false;
    if (JfsU64(m_wipeControl.constData() + 8) == 0)
        return true;
    const quint64 blocks = g.blocks;
    const quint64 first = blocks <= 0x800000 ? 3 : blocks <= 0x200000000ull ? 2 : 1;
    const quint64 pages = m_blockMap->GetDataSize() / kJfsPage;
    m_runs->DropCache();
    CEntryHandle handle(this, 0);
    handle.AddRun(m_startOffset, blocks << g.blockShift);
    handle.SetBlockShift(17);
    FreeRunWipe wipe(m_wipeJob, this, &handle, pattern, g.blockSize, ignoreAll);
    wipe.SetProgressStep(m_wipeStep);

    QByteArray page(int(kJfsPage), '\0');
    qint64 remaining = qint64(blocks);
    bool ok = true;
    bool end = false;
    for (quint64 l = first; l < pages && ok && !end && remaining > 0; ++l) {
        int error = 0;
        if (!m_blockMap->Read(l * kJfsPage, kJfsPage, page.data(), &error) || error) {
            ReportMapError(0);
            ok = false;
            break;
        }
        const char* p = page.constData();
        const int level = ControlLevel(l);
        if (level >= 0) {
            if (!ControlPageRight(p, level)) {
                ReportMapError(l);
                ok = false;
            }
            continue;
        }
        const quint64 n = JfsU32(p);
        const quint64 free = JfsU32(p + 4);
        const quint64 start = JfsU64(p + 8);
        if (JfsU32(p + 16) != 256 || JfsU32(p + 20) != 8 || JfsU32(p + 24) != 85 || JfsU32(p + 28) != 4
            || quint8(p[32]) != 5 || n > 8192 || free > n || start >= blocks || n > blocks - start) {
            ReportMapError(l);
            ok = false;
            break;
        }
        // Dmaps follow each other without gaps.
        if (start != blocks - quint64(remaining)) {
            ok = false;
            break;
        }
        if (n == 0)
            continue;
        if (free == 0) {
            m_wipeDone += n;
            ok = wipe.Progress(m_wipeDone, true);
            remaining -= qint64(n);
            continue;
        }
        for (int k = 0; k < 256 && ok && !end; ++k) {
            const quint32 working = JfsU32(p + 2048 + 4 * k);
            if (working != JfsU32(p + 3072 + 4 * k)) {
                ok = false;
                break;
            }
            if (working == 0xFFFFFFFFu) {
                m_wipeDone += 32;
            } else {
                for (int i = 0; i < 32 && ok; ++i) {
                    const quint64 block = start + 32 * quint64(k) + quint64(i);
                    ++m_wipeDone;
                    if (block >= blocks) {
                        end = true;
                        break;
                    }
                    if (!(working & (0x80000000u >> i)))
                        ok = wipe.Free(block);
                }
            }
            ok = ok && wipe.Progress(m_wipeDone, end);
        }
        remaining -= qint64(n);
    }
    if (ok)
        ok = wipe.Flush() && wipe.Progress(m_wipeDone, true);
    int error = 0;
    handle.DropCache();
    Flush(&error);
    return ok;
}
