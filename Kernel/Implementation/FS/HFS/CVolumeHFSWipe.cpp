// The wipe of what an HFS+ volume no longer uses: the free allocation blocks
// of the allocation bitmap, written in runs of up to 256 KiB; the free nodes
// of the extents overflow and catalog trees (zeroed) and the space after the
// last record of every used node (where removed records lie); and the slack
// after every file's end in its last allocated block.
//
// The wipe starts only on a sound volume that was unmounted cleanly, whose
// journal holds no transaction still to be replayed (a replay would bring
// back blocks the bitmap calls free) and that no one holds mounted.

#include "CVolumeHFS.h"

#include "CEntryHFS.h"
#include "CProcess.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/FreeRunWipe.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr int kUnknownError = 13;
constexpr quint32 kRunBytes = 256 * 1024;
constexpr quint64 kMinimumStep = 10;
// Volume attribute bits.
constexpr quint32 kUnmountedCleanly = 0x100;
constexpr quint32 kInconsistent = 0x800;
constexpr quint32 kJournaled = 0x2000;
// Journal info block flags and the journal header.
constexpr quint32 kJournalInFileSystem = 0x1;
constexpr quint32 kJournalOnOtherDevice = 0x2;
constexpr quint32 kJournalNeedsInit = 0x4;
constexpr quint32 kJournalMagic = 0x4A4E4C78;
constexpr quint32 kJournalEndian = 0x12345678;
constexpr quint32 kJournalHeaderBytes = 44;

enum class PassEnd { Go, Stop, Fail };

} // namespace

bool HFS_WipeNodeFreeSpace(CEntryHandle* tree, quint32 nodeNumber, const HfsNodeDescriptor& descriptor, char* node,
                           const char* pattern, quint32 nodeSize, int* error)
{
    const quint64 slot = quint64(nodeSize) - 2 * quint64(descriptor.numRecords) - 2;
    if (!tree || !node || !pattern || quint64(nodeSize) < 2 * quint64(descriptor.numRecords) + 2
        || slot <= quint64(HfsNodeDescriptorSize) || slot + 2 > nodeSize || (slot & 1))
        return false;
    const quint32 offset = quint32(quint8(node[slot])) << 8 | quint8(node[slot + 1]);
    if ((offset & 1) || offset > slot || offset < quint32(HfsNodeDescriptorSize))
        return false;
    if (offset == slot)
        return true;
    std::memcpy(node + offset, pattern + offset, size_t(slot - offset));
    int writeError = 0;
    const bool written = tree->Write(quint64(nodeNumber) * nodeSize, nodeSize, node, &writeError) && writeError == 0;
    if (error)
        *error = writeError;
    return written;
}

// ---- Preparing ----

QString CVolumeHFS::WipeRefusal(int* error)
{
    *error = kUnknownError;
    if (m_error || !m_catalog.data || !m_extents.data || !m_allocation.data
        || (m_checksPassed & QualityExpected) != QualityExpected)
        return QStringLiteral("the volume has structure errors or its header copies disagree");
    if (m_header.attributes & kInconsistent)
        return QStringLiteral("the volume is marked inconsistent: check it first");
    if (!(m_header.attributes & kUnmountedCleanly))
        return QStringLiteral("the volume was not cleanly unmounted (it may be in use): check it first");
    if (m_header.attributes & kJournaled) {
        // The journal info block names where the journal lies; a journal whose
        // start and end differ holds transactions a mount would replay.
        char info[48];
        int readError = 0;
        const quint64 infoAt = (quint64(m_header.journalInfoBlock) << m_blockShift) + quint64(qint64(m_baseOffset));
        if (m_header.journalInfoBlock == 0 || !ReadBytes(infoAt, sizeof info, info, &readError) || readError)
            return QStringLiteral("its journal could not be read");
        const quint32 flags = qFromBigEndian<quint32>(info);
        const quint64 offset = qFromBigEndian<quint64>(info + 36);
        if ((flags & kJournalOnOtherDevice) || !(flags & kJournalInFileSystem))
            return QStringLiteral("its journal lies on another device");
        if (!(flags & kJournalNeedsInit)) {
            char header[kJournalHeaderBytes];
            if (!ReadBytes(offset + quint64(qint64(m_baseOffset)), sizeof header, header, &readError) || readError)
                return QStringLiteral("its journal could not be read");
            // The header is in the byte order of the machine that wrote it.
            const bool big = qFromBigEndian<quint32>(header + 4) == kJournalEndian;
            const bool little = qFromLittleEndian<quint32>(header + 4) == kJournalEndian;
            const quint32 magic = big ? qFromBigEndian<quint32>(header) : qFromLittleEndian<quint32>(header);
            if ((!big && !little) || magic != kJournalMagic)
                return QStringLiteral("its journal could not be read");
            const quint64 start = big ? qFromBigEndian<quint64>(header + 8) : qFromLittleEndian<quint64>(header + 8);
            const quint64 end = big ? qFromBigEndian<quint64>(header + 16) : qFromLittleEndian<quint64>(header + 16);
            if (start != end)
                return QStringLiteral("its journal holds transactions not yet replayed: mount it once first");
        }
    }
    return QString();
}

quint64 CVolumeHFS::SetWipeParameters(CProcess* job, bool freeBlocks, bool treeNodes, bool fileSlack)
{
    ClearWipeParameters();
    int error = kUnknownError;
    const QString reason = WipeRefusal(&error);
    if (!AllowFreeSpaceWipe(this, job, reason, error, &m_wipe.locked))
        return 0;
    m_wipe.job = job;
    m_wipe.freeBlocks = freeBlocks;
    m_wipe.treeNodes = treeNodes;
    m_wipe.fileSlack = fileSlack;
    const quint64 catalogNodes = m_catalog.nodeSize ? m_catalog.data->GetDataSize() / m_catalog.nodeSize : 0;
    const quint64 extentsNodes = m_extents.nodeSize ? m_extents.data->GetDataSize() / m_extents.nodeSize : 0;
    quint64 total = 0;
    if (treeNodes)
        total += catalogNodes + extentsNodes;
    if (fileSlack)
        total += catalogNodes;
    m_wipe.step = qMax<quint64>(total / 100, kMinimumStep);
    if (freeBlocks)
        total += m_freeClusters;
    if (m_freeClusters == 0)
        m_wipe.freeBlocks = false;
    m_wipe.total = total;
    m_wipe.slackBuffer.fill('\0', int(m_blockSize));
    m_wipe.bitmapBuffer.fill('\0', int(m_blockSize));
    return total;
}

void CVolumeHFS::ClearWipeParameters()
{
    ReleaseWipeHold(this, &m_wipe.locked);
    m_wipe = HfsWipeState();
}

// ---- The passes ----

bool CVolumeHFS::AdvanceWipe()
{
    return !m_wipe.job || m_wipe.job->Advance(m_wipe.position);
}

bool CVolumeHFS::WipeFreeSpace(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll)
{
    bool readScratch = false, writeScratch = false;
    if (!readIgnoreAll)
        readIgnoreAll = &readScratch;
    if (!writeIgnoreAll)
        writeIgnoreAll = &writeScratch;
    if (!pattern || m_wipe.total == 0 || m_wipe.slackBuffer.size() != int(m_blockSize))
        return false;
    // The volume may have changed since the wipe was prepared.
    int error = kUnknownError;
    const QString reason = WipeRefusal(&error);
    if (!AllowFreeSpaceWipe(this, m_wipe.job, reason, error))
        return false;
    m_wipe.position = 0;
    if (m_wipe.freeBlocks && !WipeFreeBlocks(pattern, writeIgnoreAll))
        return false;
    if (m_wipe.treeNodes) {
        const PassEnd extents = PassEnd(
            WipeTreeNodes(m_extents, QStringLiteral("Extents Overflow File"), pattern, readIgnoreAll, writeIgnoreAll));
        if (extents == PassEnd::Fail)
            return false;
        const PassEnd catalog = PassEnd(
            WipeTreeNodes(m_catalog, QStringLiteral("Catalog File"), pattern, readIgnoreAll, writeIgnoreAll));
        if (catalog == PassEnd::Fail)
            return false;
        if (catalog == PassEnd::Stop)
            return true;
    }
    if (m_wipe.fileSlack)
        return WipeSlack(pattern, readIgnoreAll, writeIgnoreAll);
    return true;
}

bool CVolumeHFS::ReadBitmapBlock(quint64 index)
{
    int error = 0;
    if (m_allocation.data->Read(index << m_blockShift, m_blockSize, m_wipe.bitmapBuffer.data(), &error) && !error)
        return true;
    error = error ? error : kUnknownError;
    return ReportWipeFailure(this, m_wipe.job, QStringLiteral("Allocation File error %1").arg(error), error);
}

bool CVolumeHFS::WipeFreeBlocks(const char* pattern, bool* writeIgnoreAll)
{
    if (!ReadBitmapBlock(0))
        return false;
    CEntryHandle volume(this, 0);
    volume.AddRun(quint64(qint64(m_baseOffset)), quint64(m_lastCluster) << m_blockShift);
    FreeRunWipe wipe(m_wipe.job, this, &volume, pattern, m_blockSize, writeIgnoreAll, qMax(m_blockSize, kRunBytes));
    // Progress counts the free blocks written, as the total does.
    auto free = [&](quint64 block) {
        const quint64 before = wipe.Written();
        if (!wipe.Free(block))
            return false;
        m_wipe.position += wipe.Written() - before;
        return wipe.Written() == before || wipe.Progress(m_wipe.position, true);
    };
    // Bits run from the most significant of each byte; the last block holds
    // the alternate header and is never looked at.
    const quint64 bitsPerBuffer = quint64(m_blockSize) * 8;
    const char* bitmap = m_wipe.bitmapBuffer.constData();
    for (quint64 block = 0; block < m_lastCluster; ++block) {
        const quint64 inBuffer = block % bitsPerBuffer;
        if (block && inBuffer == 0 && !ReadBitmapBlock(block / bitsPerBuffer))
            return false;
        const quint8 byte = quint8(bitmap[inBuffer >> 3]);
        if (byte == 0xFF && (inBuffer & 7) == 0 && block + 8 <= m_lastCluster) {
            block += 7;
            continue;
        }
        if (!(byte & (0x80u >> (inBuffer & 7))) && !free(block))
            return false;
    }
    const quint64 before = wipe.Written();
    if (!wipe.Flush())
        return false;
    m_wipe.position += wipe.Written() - before;
    return wipe.Progress(m_wipe.position, true);
}

bool CVolumeHFS::BuildExtentsNodeMap(bool* readIgnoreAll, int* error)
{
    for (;;) {
        *error = 0;
        if (BuildNodeMap(m_extents, error))
            return true;
        if (*error == 0)
            return true;
        const int answer = m_wipe.job ? m_wipe.job->SendActionEvent(ReadFileError, nullptr, 0, 0,
                                                                    QStringLiteral("Extents Overflow File"), *error,
                                                                    *readIgnoreAll, Abort | Retry)
                                      : int(Abort);
        if (answer != Retry)
            return answer != Abort;
    }
}

int CVolumeHFS::WipeTreeNodes(HfsBTree& tree, const QString& name, const char* pattern, bool* readIgnoreAll,
                              bool* writeIgnoreAll)
{
    if (!tree.data || tree.nodeSize < HfsMinNodeSize)
        return int(PassEnd::Go);
    const bool extents = &tree == &m_extents;
    auto unsafe = [&](int error) {
        Report(QStringLiteral("Drive has errors (%1) in %2 and can not be wiped securely.").arg(error).arg(name));
    };
    tree.data->DropCache();
    if (extents) {
        int error = 0;
        const bool mapRead = BuildExtentsNodeMap(readIgnoreAll, &error);
        if (!mapRead)
            return int(PassEnd::Fail);
        if (error)
            return int(PassEnd::Go);
        if (!tree.map) {
            error = kUnknownError;
            unsafe(error);
            if (m_wipe.job)
                m_wipe.job->SendActionEvent(WipeError, nullptr, 0, 0, name, error, *readIgnoreAll, Abort);
            return int(PassEnd::Fail);
        }
    }
    QByteArray patternNode(int(tree.nodeSize), '\0');
    for (quint32 at = 0; at < tree.nodeSize; at += m_blockSize)
        std::memcpy(patternNode.data() + at, pattern, qMin(m_blockSize, tree.nodeSize - at));
    const QByteArray zeros(int(tree.nodeSize), '\0');
    QByteArray node;
    // One node per cached block: the writes drop the cache each time.
    const quint8 oldShift = tree.data->GetBlockShift();
    tree.data->SetBlockShift(quint8(qMax(tree.nodeShift, quint8(9))));
    PassEnd end = PassEnd::Go;
    const quint64 nodes = tree.data->GetDataSize() / tree.nodeSize;
    for (quint64 i = 0; i < nodes && end == PassEnd::Go; ++i) {
        ++m_wipe.position;
        if (m_wipe.position % m_wipe.step == 0)
            AdvanceWipe();
        const quint32 number = quint32(i);
        if (tree.IsNodeFree(number)) {
            for (;;) {
                int error = 0;
                if (tree.data->Write(i * tree.nodeSize, tree.nodeSize, zeros.constData(), &error) && error == 0)
                    break;
                error = error ? error : kUnknownError;
                const int answer = m_wipe.job ? m_wipe.job->SendActionEvent(WriteFileError, nullptr, 0, 0, name, error,
                                                                            *writeIgnoreAll, Abort | Retry)
                                              : int(Abort);
                if (answer == Retry)
                    continue;
                unsafe(error);
                end = answer == Abort ? PassEnd::Fail : PassEnd::Stop;
                break;
            }
            continue;
        }
        HfsNodeDescriptor d;
        quint32 flags = 0;
        int error = 0;
        if (!ReadNode(tree, number, &node, &d, &flags, &error) || error || flags != 0)
            continue;
        if (!HFS_WipeNodeFreeSpace(tree.data, number, d, node.data(), patternNode.constData(), tree.nodeSize,
                                   &error)) {
            unsafe(error ? error : kUnknownError);
            end = PassEnd::Fail;
        }
    }
    tree.data->SetBlockShift(oldShift);
    tree.data->DropCache();
    if (extents) {
        // The map was made for the wipe; the mounted volume keeps none.
        delete tree.map;
        tree.map = nullptr;
        if (end == PassEnd::Stop)
            end = PassEnd::Go;
    }
    return int(end);
}

bool CVolumeHFS::WipeSlack(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll)
{
    HfsBTree& tree = m_catalog;
    if (!tree.data || tree.nodeSize < HfsMinNodeSize)
        return true;
    tree.data->DropCache();
    const quint64 nodes = tree.data->GetDataSize() / tree.nodeSize;
    QByteArray node;
    for (quint64 i = 0; i < nodes; ++i) {
        ++m_wipe.position;
        if (m_wipe.position % m_wipe.step == 0)
            AdvanceWipe();
        const quint32 number = quint32(i);
        HfsNodeDescriptor d;
        quint32 flags = 0;
        int error = 0;
        if (tree.IsNodeFree(number) || !ReadNode(tree, number, &node, &d, &flags, &error) || error
            || (flags & HfsNodeFlag::Reject) || d.kind != HfsNodeKind::Leaf)
            continue;
        // Each file of the node in turn; the node is read once, before any write.
        const QByteArray leaf = node;
        for (quint32 r = 0; r < d.numRecords; ++r) {
            quint32 keyStart = 0, dataStart = 0;
            if (!HFS_GetRecordOffsets(r, leaf.constData(), tree.nodeSize, &keyStart, &dataStart) || keyStart == 0)
                break;
            HfsCatalogKey key;
            HfsCatalogFile record;
            if (!HFS_ConvertCatalogKey(leaf.constData() + keyStart, tree.nodeSize - keyStart, &key) || dataStart == 0
                || HFS_CatalogRecordType(leaf.constData() + dataStart, tree.nodeSize - dataStart) != HfsRecord::File
                || !HFS_ConvertCatalogFile(leaf.constData() + dataStart, tree.nodeSize - dataStart, &record))
                continue;
            CEntryHFS file(record.folderID, this, nullptr, nullptr, 0, 0, 0);
            file.SetRecord(number, quint16(r));
            file.FillFromCatalogFile(key, record);
            if (!file.WipeFileSlack(m_wipe.job, pattern, m_wipe.slackBuffer.data(), readIgnoreAll, writeIgnoreAll))
                return false;
        }
    }
    tree.data->DropCache();
    return true;
}
