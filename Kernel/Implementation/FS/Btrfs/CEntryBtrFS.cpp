/*
 * Gives the files and folders of a Btrfs volume their children, data, sort order and saved form.
 * An entry has the volume map its file into pieces; when these are only plain bytes and holes a
 * base handle takes them, otherwise the piece handle here decodes them as it reads. Either handle
 * is cached in the entry, so later reads skip the mapping. The sort order also serves the removal
 * of repeated folders, which compares neighbours only.
 */
#include "CEntryBtrFS.h"

#include "BtrfsCompression.h"
#include "CVolumeBtrFS.h"
#include "Core/CStateStream.h"
#include "KernelEnums.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint8 kTag = 97;
// Tag at 0, parent id at 1, leaf offset at 9, leaf number at 17, item number at 21: 25 bytes in
// all. Save and load spell these offsets out, so a new field changes all three places.
constexpr int kRecordSize = 1 + 8 + 8 + 4 + 4;
constexpr int kUnknownReadError = 13;

} // namespace

// ---- Data handle ----

CEntryHandleBtrFS::CEntryHandleBtrFS(CVolumeBtrFS* volume, const QVector<BtrfsPiece>& pieces, quint64 size)
    : CEntryHandle(volume, 0), m_volume(volume), m_pieces(pieces), m_size(size)
{
    // The base runs hold the plain pieces in place and holes elsewhere.
    QVector<quint64> starts, lengths;
    // For a plain piece of 4096 bytes, a compressed one of 8192 and a size of 20000, m_starts
    // becomes 0 and 4096, and the base gets three runs: the plain one, a sparse one of 8192 and a
    // sparse tail of 20000 - 12288 = 7712.
    quint64 at = 0;
    for (const BtrfsPiece& piece : m_pieces) {
        m_starts.append(at);
        starts.append(piece.kind == BtrfsPiece::Plain ? piece.position : CEntryHandle::SparseStart);
        lengths.append(piece.length);
        at += piece.length;
    }
    if (at < size) {
        starts.append(CEntryHandle::SparseStart);
        lengths.append(size - at);
    }
    if (starts.isEmpty())
        AddRun(0, 0);
    else
        AddRuns(starts, lengths);
    SetSize(size);
}

void CEntryHandleBtrFS::DropCache()
{
    CEntryHandle::DropCache();
    m_decoded.clear();
    // The index goes with the bytes: left as it was, it would make Decode take the emptied buffer
    // for that piece.
    m_decodedIndex = -1;
}

// Leaves the whole decoded piece in m_decoded, or returns at once if it is there already. The
// caller must pass an error of 0, because any other value after the read counts as a failure even
// when ReadBytes returned true.
bool CEntryHandleBtrFS::Decode(int index, int* error)
{
    if (m_decodedIndex == index)
        return true;
    // The buffer is about to be overwritten, so it belongs to no piece until the decoding has
    // succeeded.
    m_decodedIndex = -1;
    const BtrfsPiece& piece = m_pieces[index];
    QByteArray stored;
    if (piece.kind == BtrfsPiece::Inline) {
        stored = piece.bytes;
    } else {
        stored.resize(int(piece.stored));
        if (!m_volume || !m_volume->ReadBytes(piece.position, quint32(piece.stored), stored.data(), error)
            || *error) {
            if (!*error)
                *error = kUnknownReadError;
            return false;
        }
    }
    if (piece.compression == 0) {
        m_decoded = stored;
    } else {
        m_decoded = QByteArray(int(piece.decoded), '\0');
        int produced = 0;
        // Only an inline piece gets here without a volume, since the read above fails without one;
        // 4096 is then the sector size.
        const quint32 sector = m_volume ? m_volume->GetGeometry().sectorSize : 4096;
        if (!BtrFS_Decompress(piece.compression, stored.constData(), stored.size(), m_decoded.data(),
                              m_decoded.size(), sector, &produced)) {
            *error = kUnknownReadError;
            return false;
        }
        // A stream that ends early leaves zeros, as the file system reads it.
    }
    m_decodedIndex = index;
    return true;
}

// Fills all of the buffer, with zeros wherever there is no data, and returns true only if the full
// length lay inside the file and no piece failed. With a size of 10000, a read of 4096 at 8192
// delivers 1808 bytes, zeros the other 2288 and returns false with error 0, so false alone does
// not mean a read error. Writes are refused.
bool CEntryHandleBtrFS::ReadWrite(bool read, quint64 offset, quint32 length, char* buffer, int* error)
{
    int scratch = 0;
    if (!error)
        error = &scratch;
    *error = 0;
    if (!read)
        return false;
    if (!buffer)
        return offset < m_size || length == 0;
    if (offset >= m_size) {
        memset(buffer, 0, length);
        return false;
    }
    const quint32 count = quint32(qMin<quint64>(length, m_size - offset));
    if (count < length)
        memset(buffer + count, 0, length - count);
    quint32 done = 0;
    bool ok = true;
    // The last piece that starts at or before the offset: with starts 0, 4096 and 12288, offset
    // 5000 gives 1. Without pieces it is -1, which the loop treats as a hole.
    int index = int(std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin()) - 1;
    while (done < count) {
        const quint64 at = offset + done;
        while (index + 1 < m_pieces.size() && m_starts[index + 1] <= at)
            ++index;
        if (index < 0 || index >= m_pieces.size() || at >= m_starts[index] + m_pieces[index].length) {
            // Past the last piece: the file's tail is a hole.
            memset(buffer + done, 0, count - done);
            break;
        }
        const BtrfsPiece& piece = m_pieces[index];
        const quint64 inPiece = at - m_starts[index];
        const quint32 part = quint32(qMin<quint64>(count - done, piece.length - inPiece));
        if (piece.kind == BtrfsPiece::Hole) {
            memset(buffer + done, 0, part);
        } else if (piece.kind == BtrfsPiece::Plain) {
            int pieceError = 0;
            // The base runs hold this piece at the same file offset, so the offset passes through
            // unchanged. A failure is noted and the loop goes on, so that later pieces still reach
            // the buffer.
            if (!CEntryHandle::ReadWrite(true, at, part, buffer + done, &pieceError)) {
                ok = false;
                *error = pieceError ? pieceError : kUnknownReadError;
            }
        } else {
            int pieceError = 0;
            if (!Decode(index, &pieceError)) {
                memset(buffer + done, 0, part);
                ok = false;
                *error = pieceError;
            } else {
                // With a skip of 8192 and 100 bytes into the piece, the copy starts at decoded
                // byte 8292. Whatever the decoded bytes do not cover is zeroed.
                const quint64 from = piece.skip + inPiece;
                const quint64 have = quint64(m_decoded.size()) > from ? quint64(m_decoded.size()) - from : 0;
                const quint32 copy = quint32(qMin<quint64>(have, part));
                memcpy(buffer + done, m_decoded.constData() + from, copy);
                memset(buffer + done + copy, 0, part - copy);
            }
        }
        done += part;
    }
    return ok && count == length;
}

// ---- Entry ----

CEntryBtrFS::CEntryBtrFS(quint64 id, CVolumeBtrFS* volume, CEntry* parent, const ushort* name, quint64 size,
                         quint32 attributes, quint32 stateFlags)
    : CEntryUnix(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume)
{
}

int CEntryBtrFS::GetChildCount()
{
    // A folder not yet read counts as empty on a damaged volume or on one built from a scan record
    // (origin 2). Once its list exists, the real count is given.
    if (!IsChildListRead() && (!m_volume || m_volume->IsDamaged() || m_volume->GetOrigin() == 2))
        return 0;
    return CEntry::GetChildCount();
}

bool CEntryBtrFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    if (!m_volume || m_volume->GetOrigin() == 2 || (GetAttributes() & AttrVolume))
        return false;
    // Directory items lie at logical addresses, so nothing can be listed before the mount has
    // built the logical space from the chunks.
    if (!m_volume->GetLogicalHandle() || m_volume->GetChunkCount() < 1
        || m_volume->GetLogicalHandle()->GetSize() <= 0x10000)
        return false;
    if (m_volume->IsScanned())
        return true;
    CreateChildList();
    if ((GetStateFlags() & StateInodeUnread) && !m_volume->ReadInode(this))
        return false;
    int error = 0;
    return m_volume->ReadFolder(this, &error);
}

CEntryHandle* CEntryBtrFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    if ((GetAttributes() & (AttrVirtual | AttrBySignature | AttrDirectory)) || !m_volume)
        return CreateEmptyHandle();
    QVector<BtrfsPiece> pieces;
    int error = 0;
    // An entry the search knows only by a name has no data to read.
    if ((GetStateFlags() & StateNameOnly)
        || !m_volume->BuildDataRuns(m_tree, GetId(), &pieces, &error, m_staleLeaf, GetTotalSize())) {
        // Data that cannot be mapped reads as a failure, never as zeros.
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
        // A handle without runs is cached as well, so later calls get it back and do not try the
        // mapping again.
        auto* handle = new CEntryHandle(m_volume, 0);
        SetCachedHandle(handle);
        return handle;
    }
    const bool plain = std::all_of(pieces.begin(), pieces.end(), [](const BtrfsPiece& p) {
        return p.kind == BtrfsPiece::Plain || p.kind == BtrfsPiece::Hole;
    });
    CEntryHandle* handle = nullptr;
    // A base handle is enough here, and SaveToStream keeps it, while it releases the piece handle.
    if (plain) {
        handle = new CEntryHandle(m_volume, 0);
        QVector<quint64> starts, lengths;
        quint64 at = 0;
        for (const BtrfsPiece& piece : pieces) {
            starts.append(piece.kind == BtrfsPiece::Plain ? piece.position : CEntryHandle::SparseStart);
            lengths.append(piece.length);
            at += piece.length;
        }
        if (at < GetTotalSize()) {
            starts.append(CEntryHandle::SparseStart);
            lengths.append(GetTotalSize() - at);
        }
        if (starts.isEmpty())
            handle->AddRun(0, 0);
        else
            handle->AddRuns(starts, lengths);
        handle->SetSize(GetTotalSize());
    } else {
        handle = new CEntryHandleBtrFS(m_volume, pieces, GetTotalSize());
    }
    SetCachedHandle(handle);
    return handle;
}

// Folders come before files, then virtual entries before others, then name, then id, and a live
// entry before its deleted twin. MergeDuplicateChildren needs the folders first and those with
// equal name and id together.
int CEntryBtrFS::Compare(CEntry* other)
{
    if (!other)
        return -1;
    const quint32 a = GetAttributes(), b = other->GetAttributes();
    if ((a & AttrDirectory) != (b & AttrDirectory))
        return (a & AttrDirectory) ? -1 : 1;
    if ((a & AttrVirtual) != (b & AttrVirtual))
        return (a & AttrVirtual) ? -1 : 1;
    const int byName = CompareName(other, false);
    if (byName)
        return byName;
    if (GetId() != other->GetId())
        return GetId() < other->GetId() ? -1 : 1;
    if ((a & AttrDeleted) != (b & AttrDeleted))
        return (a & AttrDeleted) ? 1 : -1;
    return 0;
}

void CEntryBtrFS::MergeDuplicateChildren()
{
    // Iterative over the folders, so that a deep tree takes no stack.
    QVector<CEntryBtrFS*> pending{this};
    while (!pending.isEmpty()) {
        CEntryBtrFS* folder = pending.takeLast();
        if (!folder->IsChildListRead())
            continue;
        folder->SortChildren();
        CEntry* previous = nullptr;
        for (int i = 0; i < int(folder->GetFolderCount()) && i < folder->CEntry::GetChildCount();) {
            auto* child = static_cast<CEntry*>(folder->GetChild(i));
            if (!(child->GetAttributes() & AttrDirectory))
                break;
            const bool empty = !child->IsChildListRead() || child->CEntry::GetChildCount() == 0;
            if (empty && previous && previous->GetId() == child->GetId()
                && previous->GetAttributes() == child->GetAttributes() && previous->HasSameName(child, false)) {
                // The next child moves into place i, so neither i nor previous advances: of three
                // empty folders with the same id, name and attributes the first stays and the
                // other two go.
                delete folder->TakeChild(i);
                continue;
            }
            if (auto* sub = dynamic_cast<CEntryBtrFS*>(child))
                pending.append(sub);
            previous = child;
            ++i;
        }
    }
}

bool CEntryBtrFS::SaveToStream(CStateStream* stream)
{
    // A handle over compressed or inline pieces has no stream form of its
    // own: the entry builds it again when it is next read.
    if (dynamic_cast<CEntryHandleBtrFS*>(GetCachedHandle()))
        ReleaseCachedHandle();
    if (!CEntry::SaveToStream(stream))
        return false;
    char record[kRecordSize];
    record[0] = char(kTag);
    StateBytes::Put(record + 1, quint64(m_parentId), 8);
    StateBytes::Put(record + 9, quint64(m_leafOffset), 8);
    StateBytes::Put(record + 17, quint32(m_leafNumber), 4);
    StateBytes::Put(record + 21, quint32(m_itemNumber), 4);
    return stream->Write(sizeof record, record);
}

bool CEntryBtrFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CEntry::LoadFromStream(stream, version))
        return false;
    char record[kRecordSize];
    if (!stream->Read(sizeof record, record) || quint8(record[0]) != kTag)
        return false;
    m_parentId = StateBytes::Get(record + 1, 8);
    m_leafOffset = qint64(StateBytes::Get(record + 9, 8));
    // Narrowing through quint32 brings a stored 0xFFFFFFFF back as -1, the value of an entry
    // without a leaf number.
    m_leafNumber = qint32(quint32(StateBytes::Get(record + 17, 4)));
    m_itemNumber = qint32(quint32(StateBytes::Get(record + 21, 4)));
    return true;
}
