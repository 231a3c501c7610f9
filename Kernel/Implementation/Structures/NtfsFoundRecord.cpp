#include "NtfsFoundRecord.h"

#include "ByteReader.h"
#include "KernelHelpers.h"
#include "NtfsAttribute.h"
#include "NtfsFileName.h"
#include "NtfsFileRecord.h"
#include "NtfsRunList.h"

#include <cstring>

namespace H = NtfsRecordHeader;

namespace {

const quint64 kRootReference = 0x0005000000000005ull;
const quint16 kPlacingTypes = 0x0002 | 0x0004 | 0x0080 | 0x0100 | 0x0200 | 0x0400;

struct SystemFile {
    const char* name;
    qint32 record;
};
const SystemFile kSystemFiles[] = {
    {"$MFT", 0}, {"$MFTMirr", 1}, {"$LogFile", 2}, {"$Volume", 3}, {"$AttrDef", 4}, {".", 5},
    {"$Bitmap", 6}, {"$Boot", 7}, {"$BadClus", 8}, {"$Secure", 9}, {"$UpCase", 10},
};

QByteArray Tagged(quint8 tag, const QByteArray& content)
{
    QByteArray out(5, '\0');
    ByteWriter w(&out);
    w.PutU8(0, tag);
    w.PutLE32(1, quint32(content.size() + 5));
    return out + content;
}

// Bytes per cluster from a non-resident attribute of VCN 0: allocated / clusters.
quint32 GuessCluster(const NtfsAttributeHeader& a)
{
    if (a.allocatedSize <= 0 || a.lowestVcn != 0 || a.highestVcn < 0)
        return 0;
    const quint64 bytes = quint64(a.allocatedSize) / (quint64(a.highestVcn) + 1);
    quint32 value = bytes > 0xFFFFFFFFull ? 0 : quint32(bytes);
    return CheckPowerOfTwo(&value, 9, 21, 9, false) ? value : 0;
}

// The system file a name in the root stands for, or -1.
qint32 SystemRecord(const ByteReader& r, size_t value)
{
    const quint8 length = r.U8(value + NtfsFileNameField::NameLength);
    if (length < 1 || length > 8)
        return -1;
    char ascii[9] = {};
    for (quint8 i = 0; i < length; ++i) {
        const quint16 unit = r.LE16(value + NtfsFileNameField::Name + 2u * i);
        if (unit > 0xFF)
            return -1;
        ascii[i] = char(unit);
    }
    if (ascii[0] != '$' && !(length == 1 && ascii[0] == '.'))
        return -1;
    for (const SystemFile& file : kSystemFiles)
        if (qstrcmp(file.name, ascii) == 0)
            return file.record;
    return -1;
}

// One walk over the attributes of a repaired record.
struct Walk {
    const uchar* record;
    size_t size;
    ByteReader r;
    quint32 guess = 0;
    int lists = 0;
    int directoryVotes = 0;
    bool parentTaken = false;

    Walk(const void* bytes, size_t length) : record(static_cast<const uchar*>(bytes)), size(length), r(bytes, length) {}
};

void TakeFileName(Walk* walk, size_t at, const NtfsAttributeHeader& a, NtfsFoundRecord* s)
{
    if (a.nonResident || a.nameLength || a.valueOffset != 24)
        return;
    const ByteReader& r = walk->r;
    const size_t value = at + 24;
    if (r.LE32(value + NtfsFileNameField::Attributes) & NtfsFileNameField::DirectoryAttribute)
        ++walk->directoryVotes;
    if (walk->parentTaken)
        return;
    walk->parentTaken = true;
    s->parentReference = r.LE64(value + NtfsFileNameField::Parent);
    const quint8 nameSpace = r.U8(value + NtfsFileNameField::Namespace);
    const quint32 nameEnd = 24 + NtfsFileNameField::FixedSize + 2u * r.U8(value + NtfsFileNameField::NameLength);
    if (s->parentReference == kRootReference && s->recordNumber == -1 && nameSpace != NtfsDos && nameEnd <= a.length)
        s->recordNumber = SystemRecord(r, value);
}

void TakeData(Walk* walk, size_t at, const NtfsAttributeHeader& a, NtfsFoundRecord* s)
{
    if (!a.nonResident) {
        s->dataSize = a.valueLength;
        s->flags = (s->flags & ~NtfsFoundRecord::Compressed) | NtfsFoundRecord::Resident;
        return;
    }
    if (walk->guess == 0 && walk->lists == 0)
        walk->guess = GuessCluster(a);
    s->dataSize = quint64(a.dataSize);
    if (a.compressionUnit)
        s->flags |= NtfsFoundRecord::Compressed;
    else
        s->flags &= ~NtfsFoundRecord::Compressed;
    if (a.nameLength || a.lowestVcn != 0 || a.allocatedSize <= 0 || a.pairsOffset >= a.length)
        return;
    NtfsMappingPair pair;
    const size_t pairs = at + a.pairsOffset;
    const int used = NTFS_DecodeMappingPair(walk->record + pairs, a.length - a.pairsOffset, &pair);
    if (used > 2 && !pair.sparse)
        s->firstCluster = pair.difference;
}

bool HasIndexName(const Walk& walk, size_t at, const NtfsAttributeHeader& a)
{
    quint8 length = 0;
    const uchar* name = NTFS_AttributeName(walk.record, walk.size, at, &length);
    if (!name || length != 4)
        return false;
    const ByteReader n(name, 8);
    for (size_t i = 0; i < 4; ++i)
        if (n.LE16(2 * i) != kNtfsIndexName[i])
            return false;
    return a.nameLength == 4;
}

void WalkAttributes(Walk* walk, NtfsFoundRecord* s)
{
    const ByteReader& r = walk->r;
    const size_t bytesInUse = qMin<size_t>(r.LE32(H::BytesInUse), walk->size);
    for (size_t at = r.LE16(H::FirstAttribute); at < bytesInUse;) {
        NtfsAttributeHeader a;
        if (!NTFS_ReadAttributeHeader(walk->record, bytesInUse, at, &a) || a.type == kNtfsEndMarker
            || a.length < 24 || a.length % 8 || a.length > bytesInUse - at)
            return;
        switch (a.type) {
        case NtfsAttributeList:
            ++walk->lists;
            if (a.nonResident)
                walk->guess = GuessCluster(a);
            break;
        case NtfsFileNameAttribute:
            TakeFileName(walk, at, a, s);
            break;
        case NtfsData:
            TakeData(walk, at, a, s);
            break;
        case NtfsIndexRoot:
        case NtfsIndexAllocation:
            if (HasIndexName(*walk, at, a))
                ++walk->directoryVotes;
            if (a.type == NtfsIndexAllocation && a.nonResident && a.length >= 72 && walk->guess == 0
                && walk->lists == 0)
                walk->guess = GuessCluster(a);
            break;
        case NtfsBitmap:
            if (a.nonResident && a.length >= 72 && walk->guess == 0)
                walk->guess = GuessCluster(a);
            break;
        default:
            break;
        }
        at += a.length;
    }
}

} // namespace

QByteArray NtfsFoundRecord::Pack() const
{
    char b[PackedSize] = {};
    ByteWriter w(b, sizeof(b));
    w.PutLE64(0, sector);
    w.PutLE32(8, quint32(recordNumber));
    w.PutLE16(12, sequenceNumber);
    w.PutU8(14, recordSectors);
    w.PutLE32(15, flags);
    w.PutLE16(19, checkFlags);
    w.PutLE64(21, parentReference);
    w.PutLE64(29, quint64(firstCluster));
    w.PutU8(37, clusterShift);
    w.PutLE64(38, dataSize);
    w.PutLE16(46, attributeTypes);
    return QByteArray(b, PackedSize);
}

bool NtfsFoundRecord::Unpack(const void* bytes, size_t length, NtfsFoundRecord* out)
{
    const ByteReader r(bytes, length);
    if (!out || !r.Has(0, PackedSize))
        return false;
    out->sector = r.LE64(0);
    out->recordNumber = qint32(r.LE32(8));
    out->sequenceNumber = r.LE16(12);
    out->recordSectors = r.U8(14);
    out->flags = r.LE32(15);
    out->checkFlags = r.LE16(19);
    out->parentReference = r.LE64(21);
    out->firstCluster = qint64(r.LE64(29));
    out->clusterShift = r.U8(37);
    out->dataSize = r.LE64(38);
    out->attributeTypes = r.LE16(46);
    return true;
}

QByteArray NtfsVolumeCandidate::Pack() const
{
    QByteArray b(PackedSize - NtfsBootInfo::PackedSize, '\0');
    ByteWriter w(&b);
    w.PutLE64(0, firstSector);
    w.PutLE64(8, quint64(bootCopySector));
    w.PutLE64(16, quint64(mftSector));
    w.PutLE64(24, quint64(mirrorSector));
    w.PutU8(32, clusterShift);
    w.PutLE64(33, healthFlags);
    w.PutLE32(41, grade);
    return b + boot.Pack();
}

bool NtfsVolumeCandidate::Unpack(const void* bytes, size_t length, NtfsVolumeCandidate* out)
{
    const ByteReader r(bytes, length);
    if (!out || !r.Has(0, PackedSize))
        return false;
    out->firstSector = r.LE64(0);
    out->bootCopySector = qint64(r.LE64(8));
    out->mftSector = qint64(r.LE64(16));
    out->mirrorSector = qint64(r.LE64(24));
    out->clusterShift = r.U8(32);
    out->healthFlags = r.LE64(33);
    out->grade = r.LE32(41);
    return NtfsBootInfo::Unpack(static_cast<const char*>(bytes) + 45, length - 45, &out->boot);
}

void NTFS_ParseMftRecord(NtfsFoundRecord* s, void* record, size_t recordSize)
{
    if (!s)
        return;
    s->attributeTypes = NTFS_RepairMftRecord(record, recordSize, &s->checkFlags);
    const ByteReader r(record, recordSize);
    const bool extension = r.LE64(H::BaseReference) != 0;
    if (extension)
        s->checkFlags |= NtfsCheckExtension;
    if (s->attributeTypes == 0 || (s->checkFlags & NtfsCheckNoAttribute)) {
        s->checkFlags |= NtfsCheckAttribute;
        return;
    }
    const quint32 ownNumber = r.LE32(H::RecordNumber);
    s->recordNumber = (r.LE16(H::UsaOffset) >= 48 && ownNumber < 0x7FFFFFFF) ? qint32(ownNumber) : -1;
    if (!(r.LE16(H::Flags) & H::InUse))
        s->flags |= NtfsFoundRecord::NotInUse;
    Walk walk(record, recordSize);
    walk.directoryVotes = (r.LE16(H::Flags) & H::Directory) ? 1 : 0;
    if ((s->attributeTypes & kPlacingTypes) && !extension)
        WalkAttributes(&walk, s);
    s->clusterShift = walk.guess ? quint8(GetLog2(walk.guess)) : 0;
    if (walk.directoryVotes > 1)
        s->flags |= NtfsFoundRecord::Directory;
}

QByteArray NTFS_SaveFoundMftRecord(const NtfsFoundRecord& record)
{
    return Tagged(NtfsFoundRecord::StateTag, record.Pack());
}

QByteArray NTFS_SaveVolumeCandidate(const NtfsVolumeCandidate& candidate)
{
    return Tagged(NtfsVolumeCandidate::StateTag, candidate.Pack());
}

bool NTFS_LoadVolumeCandidate(NtfsVolumeCandidate* candidate, const void* bytes, size_t length)
{
    const ByteReader r(bytes, length);
    if (!candidate || r.U8(0) != NtfsVolumeCandidate::StateTag || r.LE32(1) != NtfsVolumeCandidate::StateSize
        || !r.Has(0, NtfsVolumeCandidate::StateSize))
        return false;
    return NtfsVolumeCandidate::Unpack(static_cast<const char*>(bytes) + 5, length - 5, candidate);
}
