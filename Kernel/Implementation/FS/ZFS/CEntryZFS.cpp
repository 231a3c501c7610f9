/*
 * Turns a ZFS object's dnode into a readable file or folder entry. The constructor copies the
 * dnode and the blocks it is given, takes mode, size and times from the bonus with ReadBonus, and
 * for a file lets TakeFileData choose among resident bytes, a block list and a zero tail. That
 * choice lives in m_resident, m_starts and m_zeroTail, which ReadData relies on to map a file
 * offset to bytes. Loading fills the dnode and blocks from a stream and derives the same state
 * again through RestoreReadState.
 */
#include "CEntryZFS.h"

#include "CVolumeZFS.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "Structures/ByteReader.h"
#include "Structures/ZfsCompression.h"
#include "ZfsState.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint8 kTypePlainFile = 19;
constexpr quint8 kTypeDirectory = 20;
constexpr quint8 kBonusZnode = 17;
constexpr quint8 kBonusSystemAttributes = 44;
constexpr quint32 kSaMagic = 0x2F505A;
constexpr int kZnodeBytes = 264;   // the znode record before a short link target
constexpr quint64 kModeTypeMask = 0xF000;
constexpr quint64 kModeLink = 0xA000;
constexpr quint64 kModeOwnerWrite = 0x80;
constexpr int kCompressionOff = 2;

// Times are kept in 32 bits. A value of 0xFFFFFFFF or above becomes 0, not a truncated and
// misleading date; 0xFFFFFFFE is the largest that passes.
quint32 Seconds(quint64 value)
{
    return value < 0xFFFFFFFFull ? quint32(value) : 0;
}

} // namespace

// An entry without a dnode stays bare, as CVolumeZFS::CreateEntry makes it before a load. An
// unreadable bonus also ends construction early, so size, times and m_starts are then left unset.
// A wrong type or mode is only flagged and reported, and the entry goes on being filled in.
CEntryZFS::CEntryZFS(qint64 index, CVolumeZFS* volume, CEntry* parent, const QString& name, const ZfsDnode* dnode,
                     const QVector<ZfsBlockPointer>* blocks, quint32 attributes, quint32 stateFlags)
    : CEntry(quint64(index), volume, parent, name.isEmpty() ? nullptr : name.utf16(), 0,
             attributes | (parent ? 0 : AttrNotPublic), stateFlags, false),
      m_volume(volume), m_serial(volume ? volume->NextEntrySerial() : 0)
{
    if (blocks)
        m_blocks = *blocks;
    if (!dnode)
        return;
    m_dnode = std::make_unique<ZfsDnode>(*dnode);

    Attributes attr;
    if (!ReadBonus(&attr))
        return;
    const bool folder = GetAttributes() & AttrFolder;
    if (m_dnode->type != (folder ? kTypeDirectory : kTypePlainFile)) {
        SetStateFlags(GetStateFlags() | StateBadType);
        Report(QStringLiteral("Invalid node type"));
    }
    if (attr.mode >= 0x10000) {
        SetStateFlags(GetStateFlags() | StateBadMode);
        Report(QStringLiteral("Invalid dnode mode"));
    }
    quint32 add = 0;
    if (!(attr.mode & kModeOwnerWrite))
        add |= AttrReadOnly;
    if (name.startsWith(QLatin1Char('.')))
        add |= AttrHidden;
    for (const ZfsBlockPointer& bp : m_blocks) {
        if (bp.compression != 0 && bp.compression != kCompressionOff)
            add |= AttrCompressed;
        if (bp.encrypted)
            add |= AttrEncrypted;
        if (bp.dedup)
            add |= AttrDeduplicated;
    }
    SetAttributes(GetAttributes() | add);
    if (!folder)
        TakeFileData(attr);
    SetTimes(Seconds(attr.crtime), Seconds(attr.mtime), Seconds(attr.atime));
}

CEntryZFS::~CEntryZFS() = default;

void CEntryZFS::Report(const QString& text)
{
    if (m_quiet)
        return;
    if (cKernelRoot* root = GetRoot())
        root->SendInternalEvent(GetPath() + QStringLiteral(": ") + text);
}

// Size, mode and times from the bonus: system attributes (newer pools) or the
// znode record (pools without them).
bool CEntryZFS::ReadBonus(Attributes* out)
{
    const ZfsDnode& dn = *m_dnode;
    const bool native = m_volume ? m_volume->IsNativeOrder() : true;
    const ByteReader r(dn.bonus);
    auto word = [&](int at, bool littleEndian) {
        return littleEndian ? r.LE64(size_t(at)) : r.BE64(size_t(at));
    };
    // Each time in the znode record takes two 64-bit words, of which the first, the seconds, is
    // read. The record itself has no byte-order mark, so the volume's order applies.
    if (dn.valid && dn.bonusType == kBonusZnode && dn.bonus.size() >= kZnodeBytes) {
        out->atime = word(0, native);
        out->mtime = word(16, native);
        out->crtime = word(48, native);
        out->mode = word(72, native);
        out->size = word(80, native);
        // The target follows the 264-byte record. The size is compared with the bytes left in the
        // bonus before it is narrowed to int, so a damaged size cannot reach past the buffer.
        if ((out->mode & kModeTypeMask) == kModeLink && out->size <= quint64(dn.bonus.size() - kZnodeBytes))
            out->link = dn.bonus.mid(kZnodeBytes, int(out->size));
        return true;
    }
    // 128 bytes are just enough for the fixed fields below: with a two-word header the last one
    // read, crtime, is at 16 + 104 = 120 and ends at 128.
    if (!dn.valid || dn.bonusType != kBonusSystemAttributes || dn.bonus.size() < 128) {
        SetStateFlags(GetStateFlags() | StateBadBonus);
        Report(QStringLiteral("Invalid bonus buffer"));
        return false;
    }
    // The magic in the other byte order means a big-endian header.
    const bool littleEndian = r.LE32(0) == kSaMagic;
    const quint32 magic = littleEndian ? r.LE32(0) : r.BE32(0);
    const quint16 layout = littleEndian ? r.LE16(4) : r.BE16(4);
    // The upper six bits count the header's 8-byte words and the lower ten name the layout. 0x0402
    // gives one word and layout 2; 0x0803 gives two words and layout 3.
    const int headerWords = layout >> 10;
    const int layoutNumber = layout & 0x3FF;
    if (magic != kSaMagic || headerWords < 1 || headerWords > 2 || layoutNumber < 2 || layoutNumber > 4) {
        SetStateFlags(GetStateFlags() | StateBadBonusHeader);
        Report(QStringLiteral("Invalid bonus header"));
        return false;
    }
    const int at = headerWords * 8;
    out->mode = word(at, littleEndian);
    out->size = word(at + 8, littleEndian);
    out->atime = word(at + 56, littleEndian);
    out->mtime = word(at + 72, littleEndian);
    out->crtime = word(at + 104, littleEndian);
    out->oneWordHeader = headerWords == 1;
    // A two-word header has room for more than one variable length. The second value is the link
    // target, stored after the first: with lengths 84 and 11 it starts at 152 + 84 = 236. It is
    // taken only when its length equals the file size and it lies inside the bonus.
    if (headerWords == 2) {
        const int first = littleEndian ? r.LE16(6) : r.BE16(6);
        const int second = littleEndian ? r.LE16(8) : r.BE16(8);
        if (quint64(second) == out->size && r.Has(size_t(152 + first), size_t(second)))
            out->link = dn.bonus.mid(152 + first, second);
    }
    return true;
}

// Resident forms are tried first, a link target and then data embedded in the block pointer;
// either one ends the method. Otherwise m_blocks is trimmed and m_starts built with one offset per
// block plus the end, which ReadData's search depends on. It may change size, attributes, flags
// and blocks.
void CEntryZFS::TakeFileData(const Attributes& attr)
{
    const quint64 size = attr.size;
    SetSize(size);
    const ZfsDnode& dn = *m_dnode;
    if (m_blocks.isEmpty() && !attr.link.isEmpty() && quint64(attr.link.size()) == size) {
        m_resident = attr.link;
        SetAttributes(GetAttributes() | AttrResident);
    }
    if (size != 0 && m_blocks.isEmpty() && m_resident.isEmpty() && attr.oneWordHeader && dn.pointerCount == 1
        && dn.pointers[0].present && dn.pointers[0].embedded) {
        const QByteArray payload = ZfsDecompress(dn.pointers[0].raw, 15, true);
        // A payload shorter than the size is not used, since it would leave part of the file
        // undefined. A longer one is cut to the size.
        if (quint64(payload.size()) >= size) {
            m_resident = payload.left(int(size));
            SetAttributes(GetAttributes() | AttrResident);
        }
    }
    if (!m_resident.isEmpty())
        return;

    // Holes past the end of the file are the rest of a partly used indirect block.
    const quint64 blockBytes = quint64(dn.dataBlockSectors) * 512;
    quint64 total = 0;
    int keep = 0;
    // A block stays when it has a disk address or starts before the end of the file, and so does
    // everything in front of it. With 131072-byte blocks and a size of 200000, a hole at 131072
    // stays and trailing holes from 262144 on go.
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i].dvaCount != 0 || total < size)
            keep = i + 1;
        total += m_blocks[i].LogicalBytes();
    }
    m_blocks.resize(keep);

    if (size != 0 && m_blocks.isEmpty()) {
        // Without a block pointer the file is one hole; with one, its tree did not read.
        if (dn.pointerCount != 0 && dn.pointers[0].present) {
            SetStateFlags(GetStateFlags() | StateNoBlocks);
            Report(QStringLiteral("Invalid file indirect blocks"));
        } else {
            m_zeroTail = true;
        }
        m_starts = {0};
        return;
    }
    m_starts.clear();
    m_starts.reserve(m_blocks.size() + 1);
    total = 0;
    for (const ZfsBlockPointer& bp : m_blocks) {
        m_starts.append(total);
        total += bp.LogicalBytes();
        if (bp.present && !bp.valid) {
            SetStateFlags(GetStateFlags() | StateBadBlock);
            Report(QStringLiteral("Invalid definition of PlainFileContents"));
        }
    }
    m_starts.append(total);
    if (total < size) {
        // The dnode's last block id says how far its blocks reach; past it the
        // file is sparse and reads as zeros.
        const quint64 described = (dn.maxBlockId + 1) * blockBytes;
        if (total < described) {
            SetStateFlags(GetStateFlags() | StateShortData);
            Report(QStringLiteral("Invalid file size"));
        } else {
            m_zeroTail = true;
        }
    }
}

// Makes one run per block from its first disk address. A start of all ones marks a hole or an
// address the pool cannot place. Holes count their logical bytes, other blocks their stored bytes,
// both rounded up to whole clusters. An uncompressed block whose two sizes differ makes the whole
// call fail.
bool CEntryZFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0)
        return true;
    const quint64 cluster = m_volume ? m_volume->GetClusterSize() : 512;
    for (const ZfsBlockPointer& bp : m_blocks) {
        if (bp.compression == kCompressionOff && bp.lsize != bp.psize)
            return false;
        if (bp.dvaCount == 0) {
            starts->append(~quint64(0));
            counts->append((quint64(bp.LogicalBytes()) + cluster - 1) / cluster);
            continue;
        }
        const qint64 sector = m_volume ? m_volume->PoolSector(bp.vdev[0], bp.offset[0]) : -1;
        starts->append(sector < 0 ? ~quint64(0) : quint64(sector) * 512 / cluster);
        counts->append((quint64(bp.PhysicalBytes()) + cluster - 1) / cluster);
    }
    return true;
}

bool CEntryZFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    // A refusal can come after some runs were already added, so both lists are emptied to keep
    // callers from using a partial map.
    if (!GetClusterRuns(starts, counts)) {
        starts->clear();
        counts->clear();
        return false;
    }
    const quint64 cluster = m_volume ? m_volume->GetClusterSize() : 512;
    for (int i = 0; i < starts->size(); ++i) {
        if ((*starts)[i] != ~quint64(0))
            (*starts)[i] *= cluster;
        (*counts)[i] *= cluster;
    }
    return true;
}

quint64 CEntryZFS::GetFirstSector()
{
    if (m_blocks.isEmpty() || m_blocks[0].dvaCount == 0 || !m_volume)
        return ~quint64(0);
    const qint64 sector = m_volume->PoolSector(m_blocks[0].vdev[0], m_blocks[0].offset[0]);
    return sector < 0 ? ~quint64(0) : quint64(sector) * 512 / m_volume->GetSectorSize();
}

bool CEntryZFS::LoadBlock(int index, QByteArray* data, int* error)
{
    const ZfsBlockPointer& bp = m_blocks[index];
    data->clear();
    // A pointer that is present but not valid is never read. It leaves the data empty, and the
    // length test below turns that into an error.
    if (m_volume && (!bp.present || bp.valid))
        *data = m_volume->ReadEntryBlock(m_serial, index, bp);
    if (data->size() != int(bp.LogicalBytes())) {
        *error = ErrorCrc;
        return false;
    }
    return true;
}

bool CEntryZFS::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    int dummy = 0;
    if (!error)
        error = &dummy;
    *error = 0;
    if (!m_resident.isEmpty()) {
        // Subtracting from the size, rather than adding offset and length, keeps a huge offset
        // from wrapping round and passing the test.
        if (offset > quint64(m_resident.size()) || length > quint64(m_resident.size()) - offset) {
            *error = ErrorHandleEof;
            return false;
        }
        std::memcpy(buffer, m_resident.constData() + offset, length);
        return true;
    }
    // m_starts is empty when the bonus could not be read; the data then ends at 0 and reads fail
    // with end of file.
    const quint64 dataEnd = m_starts.isEmpty() ? 0 : m_starts.last();
    const quint64 end = m_zeroTail ? GetTotalSize() : qMin(dataEnd, GetTotalSize());
    if (m_blocks.isEmpty() && !m_zeroTail) {
        if (offset == 0 && length == 0)
            return true;
        *error = ErrorHandleEof;
        return false;
    }
    // A read that crosses the end fails as a whole; it is not shortened.
    if (offset >= end || length > end - offset) {
        *error = ErrorHandleEof;
        return false;
    }
    quint64 at = offset;
    quint32 done = 0;
    while (done < length) {
        if (at >= dataEnd) {
            std::memset(buffer + done, 0, length - done);
            break;
        }
        // The block is the last one starting at or before the offset. With starts 0, 131072 and
        // 262144, offset 131072 finds index 2, less one, so block 1. The test against dataEnd
        // above keeps the index inside m_blocks.
        const int index = int(std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin()) - 1;
        QByteArray block;
        if (!LoadBlock(index, &block, error))
            return false;
        const quint64 within = at - m_starts[index];
        const quint32 piece = quint32(qMin<quint64>(length - done, quint64(block.size()) - within));
        std::memcpy(buffer + done, block.constData() + within, piece);
        done += piece;
        at += piece;
    }
    return true;
}

bool CEntryZFS::WriteData(quint64, quint32, const char*, int* error)
{
    if (error)
        *error = ErrorAccessDenied;
    return false;
}

bool CEntryZFS::ReadChildren()
{
    if (!IsChildListRead())
        CreateChildList();
    return true;
}

// The entry record goes before the common part, and LoadFromStream reads them in that order. An
// entry without a dnode writes an empty one to keep the format the same.
bool CEntryZFS::SaveToStream(CStateStream* stream)
{
    static const ZfsDnode none;
    return stream && ZfsWriteEntryRecord(*stream, m_dnode ? *m_dnode : none, m_blocks)
           && CEntry::SaveToStream(stream);
}

bool CEntryZFS::LoadFromStream(CStateStream* stream, int version)
{
    ZfsDnode dnode;
    QVector<ZfsBlockPointer> blocks;
    // Everything is read into locals first, so a failure here leaves the dnode and blocks of this
    // entry as they were.
    if (!stream || !ZfsReadEntryRecord(*stream, &dnode, &blocks) || !CEntry::LoadFromStream(stream, version))
        return false;
    m_dnode = dnode.valid ? std::make_unique<ZfsDnode>(dnode) : nullptr;
    m_blocks = blocks;
    RestoreReadState();
    return true;
}

// A link's target or a small file kept in the dnode is not part of the saved
// record; without it a loaded link would read as a hole.
void CEntryZFS::RestoreReadState()
{
    const quint32 attributes = GetAttributes();
    const quint32 flags = GetStateFlags();
    const quint64 size = GetTotalSize();
    m_resident.clear();
    m_starts = {0};
    m_zeroTail = false;
    // ReadBonus and TakeFileData would report the same problems again and overwrite saved values,
    // so messages are held back and the saved attributes, flags and size are put back last.
    m_quiet = true;
    Attributes attr;
    if (m_dnode && !(attributes & AttrFolder) && ReadBonus(&attr))
        TakeFileData(attr);
    m_quiet = false;
    SetAttributes(attributes);
    SetStateFlags(flags);
    SetSize(size);
}
