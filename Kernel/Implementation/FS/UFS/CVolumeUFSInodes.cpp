// Inodes, their block pointers as byte runs over the volume, and the folders
// read on demand from their directory records.

#include "CVolumeUFS.h"

#include "KernelEnums.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

constexpr int kUnknownError = 13;
constexpr quint32 kMaxIndirectBlock = 65536;
// The most of a folder's records one listing reads.
constexpr quint64 kMaxFolderBytes = quint64(512) << 20;

int ErrorOr13(int error) { return error ? error : kUnknownError; }

quint32 Seconds(qint64 value) { return value > 0 && value <= qint64(0xFFFFFFFF) ? quint32(value) : 0; }

} // namespace

bool CVolumeUFS::ReadInode(quint64 inode, char* buffer)
{
    const UfsGeometry& g = m_geometry;
    if (!m_inodeHandle || inode > g.lastInode || g.inodesPerGroup < 2)
        return false;
    int error = 0;
    if (m_inodeHandle->Read(inode * kUfsInodeSize, kUfsInodeSize, buffer, &error) && !error)
        return true;
    Report(QStringLiteral("INode #%1 is not readable (offset = %2, error code = %3")
               .arg(inode)
               .arg(inode * kUfsInodeSize)
               .arg(ErrorOr13(error)));
    memset(buffer, 0, kUfsInodeSize);
    return false;
}

qint64 CVolumeUFS::InodePosition(quint64 inode)
{
    if (!m_inodeHandle || inode > m_geometry.lastInode)
        return -1;
    const quint64 at = m_inodeHandle->TranslateOffset(inode * kUfsInodeSize);
    return at == CEntryHandle::SparseStart ? -1 : qint64(at);
}

void CVolumeUFS::ApplyInode(CEntryUFS* entry, const UfsInode& inode, bool markDeleted)
{
    quint32 attributes = inode.IsFolder() ? quint32(AttrDirectory) : 0u;
    if ((inode.flags & 0x100) && !(inode.flags & 0x80))
        attributes |= AttrReadOnly;
    if (markDeleted)
        attributes |= AttrDeleted;
    quint32 state = 0;
    if (inode.direct[0] >= m_geometry.totalFragments)
        state = 0x48;
    else if (inode.direct[1] >= m_geometry.totalFragments)
        state = 0x40;
    if (inode.accessed == 0 || inode.modified == 0 || inode.changed == 0)
        state |= 0x2;
    entry->SetSize(inode.size);
    entry->SetAttributes(attributes);
    entry->SetStateFlags(state);
    entry->SetTimes(Seconds(inode.changed), Seconds(inode.modified), Seconds(inode.accessed));
}

// ---- Runs ----

bool CVolumeUFS::GetInodeRuns(quint64 inode, QVector<quint64>* starts, QVector<quint64>* lengths, quint64* size)
{
    starts->clear();
    lengths->clear();
    *size = 0;
    char buffer[kUfsInodeSize];
    if (!m_inodeHandle || inode > m_geometry.lastInode || m_geometry.inodesPerGroup < 2 || !ReadInode(inode, buffer))
        return false;
    const UfsGeometry& g = m_geometry;
    const UfsInode in(buffer);
    qint64 remaining = qint64(qMin<quint64>(in.blocks, quint64(1) << 53) * 512);
    *size = in.size;
    for (int i = 0; i < 12 && remaining > 0; ++i) {
        quint64 pointer = in.direct[i];
        if (pointer >= g.totalFragments) {
            Report(QStringLiteral("Block in datarun is out of range: inode %1, index %2, value %3")
                       .arg(inode)
                       .arg(i)
                       .arg(pointer));
            pointer = 0;
        }
        const quint64 length = quint64(qMin<qint64>(g.blockSize, remaining));
        starts->append(pointer ? (pointer << g.fragmentShift) + m_inSectorOffset : CEntryHandle::SparseStart);
        lengths->append(length);
        remaining -= qint64(length);
    }
    for (int level = 0; level < 3 && remaining > 0; ++level)
        AddIndirectRuns(inode, level, in.indirect[level], starts, lengths, &remaining);
    if (remaining <= 0)
        return true;
    // A walk that ended on a zero pointer still serves when it covers the data.
    quint64 covered = 0;
    for (quint64 length : *lengths)
        covered += length;
    return covered >= in.size;
}

bool CVolumeUFS::AddIndirectRuns(quint64 inode, int level, quint64 pointer, QVector<quint64>* starts,
                                 QVector<quint64>* lengths, qint64* remaining)
{
    if (level > 2)
        return false;
    const UfsGeometry& g = m_geometry;
    const quint32 blockSize = qMin<quint32>(g.blockSize, kMaxIndirectBlock);
    QByteArray block(int(blockSize), '\0');
    if (pointer > 0 && pointer < g.totalFragments) {
        int error = 0;
        if (!m_volumeHandle || !m_volumeHandle->Read(pointer << g.fragmentShift, blockSize, block.data(), &error)
            || error) {
            Report(QStringLiteral("Unable to read datarun, Block %1 (code: #%2)").arg(pointer).arg(ErrorOr13(error)));
            block.fill('\0');
        }
    }
    const char* p = block.constData();
    bool result = true;
    for (quint32 i = 0; i < blockSize / 8 && *remaining > 0; ++i) {
        quint64 next = UfsU64(p + 8 * i);
        if (next >= g.totalFragments) {
            Report(QStringLiteral("Block in datarun is out of range: inode %1, index %2, value %3")
                       .arg(inode)
                       .arg(i)
                       .arg(next));
            next = 0;
        }
        if (level == 0) {
            const quint64 length = quint64(qMin<qint64>(g.blockSize, *remaining));
            starts->append(next ? (next << g.fragmentShift) + m_inSectorOffset : CEntryHandle::SparseStart);
            lengths->append(length);
            *remaining -= qint64(length);
            continue;
        }
        if (next == 0)
            return result;
        result = AddIndirectRuns(inode, level - 1, next, starts, lengths, remaining);
    }
    return result;
}

// ---- Folders ----

// The folder's records: its data and the offset of the record after "..";
// false when the data does not begin with "." naming the folder and "..".
bool CVolumeUFS::ReadFolderData(CEntryUFS* folder, QByteArray* data, quint32* firstRecord)
{
    CEntryHandle* handle = folder->GetHandle();
    if (!handle || handle->GetDataSize() == 0)
        return false;
    const quint64 bytes = qMin(qMin<quint64>(folder->GetTotalSize(), handle->GetDataSize()), kMaxFolderBytes);
    if (bytes < 512)
        return false;
    data->resize(int(bytes));
    int error = 0;
    if (!handle->Read(0, quint32(bytes), data->data(), &error) || error)
        return false;
    const char* d = data->constData();
    if (UfsU32(d) != folder->GetId() || UfsU16(d + 4) != 12 || quint8(d[7]) != 1 || d[8] != '.')
        return false;
    const quint16 dotdot = UfsU16(d + 16);
    if (quint8(d[12 + 7]) != 2 || dotdot <= 11)
        return false;
    *firstRecord = 12 + dotdot;
    return true;
}

bool CVolumeUFS::ReadDirectory(CEntryUFS* folder, int* error)
{
    *error = 0;
    const quint64 h = folder->GetId();
    if (!HasHandles() || m_broken || !(folder->GetAttributes() & AttrDirectory) || h < 2 || IsInodeFree(h))
        return false;
    char buffer[kUfsInodeSize];
    if (!ReadInode(h, buffer))
        return false;
    const UfsInode inode(buffer);
    if ((!inode.IsFolder() && !inode.IsFile()) || inode.size >= m_geometry.totalBytes || inode.links == 0)
        return false;
    ApplyInode(folder, inode, false);
    if (inode.IsFile())
        return true;
    QByteArray data;
    quint32 at = 0;
    if (!ReadFolderData(folder, &data, &at)) {
        folder->ReleaseCachedHandle();
        return false;
    }
    const char* d = data.constData();
    const quint32 end = quint32(data.size());
    char child[kUfsInodeSize];
    while (end - at > 8) {
        const char* r = d + at;
        const quint16 length = UfsU16(r + 4);
        const quint8 type = quint8(r[6]);
        const quint8 nameLength = quint8(r[7]);
        if (length < UfsRecordLength(nameLength) || length > end - at)
            break;
        if (nameLength > 0 && r[8] && (type & 0x0C)) {
            const int available = int(qMin<quint32>(nameLength, end - at - 8));
            const QString name = DecodeName(r + 8, int(qstrnlen(r + 8, size_t(available))));
            if (!name.isEmpty()) {
                const quint64 number = UfsU32(r);
                auto* entry = new CEntryUFS(number, this, folder, name.utf16(), 0, (type & 0x04) ? quint32(AttrDirectory) : 0u,
                                            CEntryUnix::StateUnlinked);
                if (ReadInode(number, child)) {
                    const UfsInode in(child);
                    if (in.size < m_geometry.totalBytes)
                        ApplyInode(entry, in, in.links == 0);
                }
            }
        }
        at += length;
    }
    folder->ReleaseCachedHandle();
    return true;
}
