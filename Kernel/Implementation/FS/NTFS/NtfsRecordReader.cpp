/*
 * Turns one MFT record into a sorted list of attributes, each with its own data handle, and picks
 * out the ones an entry is built from. ReadRecord and ReadFromSectors fill the record buffer and
 * hand over to CollectAttributes, which parses it, follows the attribute list into extension
 * records, sorts, joins split run lists and chooses the pointers, in that order. ParseImage works
 * on a buffer the caller has filled and goes without the list. The chosen pointers aim into the
 * attribute list, so they last no longer than its next clearing.
 */
#include "NtfsRecordReader.h"

#include "CEntry.h"
#include "CEntryHandleNTFS.h"
#include "CVolumeNTFS.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileName.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsFoundRecord.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace H = NtfsRecordHeader;

namespace {

const size_t kHeaderCopy = 72;
const size_t kResidentHeader = 24;
// The walk over the list also wants a multiple of 8, so the entry lengths it accepts run from 32
// to 544.
const quint32 kListEntryMin = 26;
const quint32 kListEntryMax = 546;
// More extension records than this is a damaged list, not a real file.
const int kMaxExtensions = 1024;
const ushort kEfsName[4] = {'$', 'E', 'F', 'S'};

} // namespace

quint32 NtfsAttributeInfo::Type() const { return ByteReader(header).LE32(0); }
bool NtfsAttributeInfo::NonResident() const { return ByteReader(header).U8(8) != 0; }
quint16 NtfsAttributeInfo::Flags() const { return ByteReader(header).LE16(12); }
// A resident header holds its value length at offset 16, not a cluster number. Giving 0 there lets
// the sort and the first-piece tests treat a resident attribute as a whole one.
qint64 NtfsAttributeInfo::LowestVcn() const { return NonResident() ? qint64(ByteReader(header).LE64(16)) : 0; }

// Compares code units, so case counts; a length of 0 matches just the unnamed attribute.
bool NtfsAttributeInfo::NameIs(const ushort* text, int length) const
{
    if (name.size() != length)
        return false;
    for (int i = 0; i < length; ++i)
        if (name[i] != text[i])
            return false;
    return true;
}

// Defined here because the header only declares CEntryHandleNTFS, and the unique_ptr needs the
// full type to delete it.
NtfsAttributeInfo::~NtfsAttributeInfo() = default;

NtfsRecordReader::NtfsRecordReader(CVolumeNTFS* volume) : m_volume(volume) {}

NtfsRecordReader::~NtfsRecordReader() { Clear(); }

// The pointers go together with the attributes they aim into. The record buffer is kept, so
// ReadRecord can fill it again without a new allocation.
void NtfsRecordReader::Clear()
{
    attributes.clear();
    records.clear();
    standardInformation = longName = shortName = data = nullptr;
    indexRoot = indexAllocation = bitmap = encryption = nullptr;
    checkFlags = 0;
    attributeBitmap = 0;
    entryAttributes = 0;
    streamCount = 0;
    m_current = 0;
}

quint16 NtfsRecordReader::RecordFlags() const { return ByteReader(record).LE16(H::Flags); }

// A number already known gives its old index, so indexes stay valid while records are added.
// CollectAttributes empties the list and registers the base record first, which makes its index 0.
int NtfsRecordReader::IndexOfRecord(qint64 number)
{
    const int at = records.indexOf(number);
    if (at >= 0)
        return at;
    records.append(number);
    return records.size() - 1;
}

// On a failed check *error takes the check flags. It stays 0 when the number is negative, the
// record is an extension or its attributes are malformed, so the return value has to be tested as
// well.
bool NtfsRecordReader::ReadRecord(qint64 number, bool strict, bool firstPiecesOnly, unsigned* error)
{
    Clear();
    if (error)
        *error = 0;
    if (!m_volume || number < 0)
        return false;
    clusterShift = m_volume->GetClusterByteShift();
    // The buffer of the record before is used again: a scan reads every record.
    const int size = int(m_volume->GetFileRecordSize());
    // If someone still shares the buffer, data() would first copy the old bytes just to have them
    // overwritten; a fresh array avoids that and leaves the other holder's copy alone.
    if (record.size() != size || !record.isDetached())
        record = QByteArray(size, '\0');
    else
        std::memset(record.data(), 0, size_t(size));
    if (!m_volume->ReadCheckedRecord(number, record.data(), strict, &attributeBitmap, &checkFlags)) {
        if (error)
            *error = checkFlags;
        return false;
    }
    if (ByteReader(record).LE64(H::BaseReference) != 0)
        return false;
    return CollectAttributes(number, strict, firstPiecesOnly);
}

bool NtfsRecordReader::ReadFromSectors(quint64 sector, qint64 number, quint32 recordSize, bool firstPiecesOnly,
                                       unsigned* error)
{
    if (error)
        *error = 0;
    Clear();
    const quint32 sectorSize = m_volume ? m_volume->GetSectorSize() : 0;
    if (!m_volume || number < 0 || recordSize < 1024 || recordSize > 65536 || !sectorSize)
        return false;
    int readError = 0;
    QByteArray bytes;
    if (recordSize >= sectorSize) {
        bytes.resize(int(recordSize));
        if (!m_volume->ReadSectors(sector, recordSize / sectorSize, bytes.data(), &readError))
            bytes.clear();
    } else {
        // With 4096-byte sectors and 1024-byte records, four records share a sector: record 10 is
        // slot 10 % 4 = 2, so its bytes start at 2048 in the sector read.
        const quint32 perSector = sectorSize / recordSize;
        const quint64 first = sector - quint64(number) + quint64(number) / perSector;
        QByteArray whole(int(sectorSize), '\0');
        if (m_volume->ReadSectors(first, 1, whole.data(), &readError))
            bytes = whole.mid(int((quint64(number) % perSector) * recordSize), int(recordSize));
    }
    // Both branches leave bytes empty when the read fails. A failure without a code is reported as
    // 1, so *error is not 0 here.
    if (bytes.isEmpty()) {
        if (error)
            *error = unsigned(readError ? readError : 1);
        return false;
    }
    NtfsFoundRecord summary;
    NTFS_ParseMftRecord(&summary, bytes.data(), size_t(bytes.size()));
    checkFlags = summary.checkFlags;
    attributeBitmap = summary.attributeTypes;
    quint64 firstCluster = 0, lastCluster = 0, area = 0;
    m_volume->GetClusterGeometry(&firstCluster, &lastCluster, &area);
    // A first cluster past the volume's end is only noted in the check flags; the record is still
    // parsed.
    if (summary.firstCluster >= 0 && quint64(summary.firstCluster) > lastCluster)
        checkFlags |= NtfsCheckDataBeyondVolume;
    // Set before the attributes are collected, because their handles are built with this shift.
    // The one found in the record itself goes before the volume's.
    clusterShift = summary.clusterShift ? summary.clusterShift : m_volume->GetClusterByteShift();
    record = bytes;
    if (!attributeBitmap || (checkFlags & NtfsCheckNoAttribute))
        return false;
    return CollectAttributes(number, false, firstPiecesOnly);
}

// Adds to the attribute list without clearing, sorting or choosing pointers, and does not follow
// an attribute list.
bool NtfsRecordReader::ParseAttributes()
{
    return ParseRecord(record, m_current);
}

// The caller fills the record buffer first. Check flags are added to those already set, not reset.
bool NtfsRecordReader::ParseImage(qint64 number)
{
    if (!m_volume)
        return false;
    attributes.clear();
    records.clear();
    clusterShift = m_volume->GetClusterByteShift();
    m_current = IndexOfRecord(number);
    if (!ParseRecord(record, m_current))
        return false;
    constexpr quint16 kSizesCorrected = 0x20;
    for (const auto& owned : attributes) {
        NtfsAttributeInfo* a = owned.get();
        CEntryHandleNTFS* handle = a->handle.get();
        if (!a->NonResident()) {
            if (handle->GetResidentValue().isEmpty())
                checkFlags |= kSizesCorrected;
            continue;
        }
        // Allocated and data size belong to the piece that starts at cluster 0; later pieces have
        // none to correct.
        if (a->LowestVcn() != 0)
            continue;
        // The runs decide: with a shift of 12 and 3 clusters, a stated size of 16384 becomes
        // 12288.
        const quint64 runBytes = quint64(handle->GetClusterCount()) << clusterShift;
        if (handle->GetSize() != runBytes) {
            handle->SetSize(runBytes);
            checkFlags |= kSizesCorrected;
        }
        // Compared after the allocated size was corrected. In 12288 allocated bytes a data size of
        // 12000 stays, while 0 or 13000 becomes 12288.
        if (handle->GetAttributeDataSize() <= 0 || quint64(handle->GetAttributeDataSize()) > handle->GetSize()) {
            handle->SetAttributeDataSize(qint64(handle->GetSize()));
            checkFlags |= kSizesCorrected;
        }
    }
    m_current = 0;
    std::stable_sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) {
        return a->Type() != b->Type() ? a->Type() < b->Type() : a->LowestVcn() < b->LowestVcn();
    });
    ChoosePointers();
    return true;
}

// Walks the attributes up to a type above 4095, which the end marker 0xFFFFFFFF is, or to the end
// of the used bytes. A bad length gives false, but attributes appended before it stay in the list.
bool NtfsRecordReader::ParseRecord(const QByteArray& bytes, int recordIndex)
{
    const ByteReader r(bytes);
    // Capped at the buffer, so a damaged byte count cannot lead the walk past its end.
    const size_t inUse = qMin<size_t>(r.LE32(H::BytesInUse), size_t(bytes.size()));
    for (size_t at = r.LE16(H::FirstAttribute); at + 8 <= inUse;) {
        const quint32 type = r.LE32(at);
        const quint32 length = r.LE32(at + 4);
        if (type > 4095)
            return true;
        // At least 24 bytes keeps a resident header inside the attribute, and a length of 0 would
        // never move the walk on.
        if (length < 24 || length > inUse - at || length % 8)
            return false;
        // The attribute list is left out here; CollectAttributes looks it up and reads it
        // separately.
        if (type != NtfsAttributeList) {
            auto info = std::make_unique<NtfsAttributeInfo>();
            const bool resident = r.U8(at + 8) == 0;
            // Past a resident header the copy stays zero: the value is in the handle.
            const size_t copied = resident ? kResidentHeader : qMin<size_t>(kHeaderCopy, length);
            info->header = QByteArray(int(kHeaderCopy), '\0');
            std::memcpy(info->header.data(), bytes.constData() + at, copied);
            info->recordIndex = recordIndex;
            const quint8 nameLength = r.U8(at + 9);
            const quint16 nameOffset = r.LE16(at + 10);
            // A name that does not fit in the attribute is dropped and the attribute counts as
            // unnamed. Four characters at offset 24 need a length of at least 32.
            if (nameLength && nameOffset >= 8 && nameOffset + 2u * nameLength <= length) {
                info->name.resize(nameLength);
                for (int i = 0; i < nameLength; ++i)
                    info->name[i] = r.LE16(at + nameOffset + 2 * size_t(i));
            }
            info->handle = std::make_unique<CEntryHandleNTFS>(m_volume, clusterShift);
            // The attribute is kept even if its value does not load.
            if (m_volume && m_volume->LoadAttributeValue(bytes.constData(), at, info->handle.get())) {
                CEntryHandleNTFS* handle = info->handle.get();
                if (!resident && info->LowestVcn() == 0) {
                    // The header's flags replace the handle's, except that a compressed bit the
                    // handle already has is kept.
                    handle->SetFlags(quint16(info->Flags() | (handle->GetFlags() & NtfsAttributeCompressed)));
                    handle->SetSize(r.LE64(at + 0x28));
                    handle->SetAttributeDataSize(qint64(r.LE64(at + 0x30)));
                }
            }
            attributes.push_back(std::move(info));
        }
        at += length;
    }
    return true;
}

bool NtfsRecordReader::CollectAttributes(qint64 number, bool strict, bool firstPiecesOnly)
{
    records.clear();
    m_current = IndexOfRecord(number);
    if (!ParseRecord(record, m_current))
        return false;
    QVector<qint64> extensions;
    const size_t limit = size_t(record.size());
    const size_t listAt = NTFS_FindAttributeByType(record.constData(), limit, NtfsAttributeList, 0);
    // Made only for a record that has a list: most have none.
    std::unique_ptr<CEntryHandleNTFS> list;
    if (listAt)
        list = std::make_unique<CEntryHandleNTFS>(m_volume, clusterShift);
    if (list && m_volume->LoadAttributeValue(record.constData(), listAt, list.get())) {
        const qint64 listLength = list->GetAttributeDataSize();
        // A negative length counts as empty, and 16 MiB caps what a damaged size can make this
        // allocate.
        QByteArray entries(int(qMin<qint64>(qMax<qint64>(listLength, 0), 16 << 20)), '\0');
        int error = 0;
        if (!entries.isEmpty() && list->ReadStream(0, quint32(entries.size()), entries.data(), &error)) {
            const ByteReader r(entries);
            // No record lies past the volume's end.
            const quint64 sectorsPerRecord =
                qMax<quint64>(1, m_volume->GetFileRecordSize() / qMax<quint32>(1, m_volume->GetSectorSize()));
            const quint64 sectors = m_volume->GetTotalSectors();
            // With 1000008 sectors of 512 bytes and 1024-byte records, the highest number allowed
            // is 1000000 / 2 = 500000.
            const qint64 highest = qint64(sectors > 8 ? (sectors - 8) / sectorsPerRecord : 0);
            quint32 lastType = NtfsStandardInformation;
            // A damaged entry ends the walk; the entries before it are used.
            for (qint64 at = 0; at + kListEntryMin <= entries.size();) {
                const quint32 type = r.LE32(size_t(at));
                const quint32 length = r.LE16(size_t(at) + 4);
                const quint32 nameLength = r.U8(size_t(at) + 6), nameOffset = r.U8(size_t(at) + 7);
                // List entries are sorted by type, so a falling type, or one that is not a
                // multiple of 0x10, marks damage.
                if (type % 0x10 || type < lastType || type >= 0x1000)
                    break;
                if (length < kListEntryMin || length > kListEntryMax || length % 8 || at + length > entries.size())
                    break;
                if (nameLength && nameOffset + 2 * nameLength > length)
                    break;
                const qint64 holder = qint64(r.LE64(size_t(at) + 16) & 0xFFFFFFFFFFFFull);
                if (holder > highest)
                    break;
                lastType = type;
                // An entry with a nonzero first cluster describes a later piece. With
                // firstPiecesOnly its record is read only if another entry there starts at 0.
                const bool later = r.LE64(size_t(at) + 8) != 0;
                if (holder != number && !extensions.contains(holder) && !(firstPiecesOnly && later))
                    extensions.append(holder);
                at += length;
            }
        }
    }
    QByteArray other;
    if (!extensions.isEmpty())
        other = QByteArray(record.size(), '\0');
    for (int i = 0; i < extensions.size() && i < kMaxExtensions; ++i) {
        quint16 otherBitmap = 0, otherFlags = 0;
        // An unreadable extension is skipped rather than failing the whole record, so the result
        // may lack its attributes.
        if (!m_volume->ReadCheckedRecord(extensions[i], other.data(), strict, &otherBitmap, &otherFlags))
            continue;
        // Only an extension of this very record belongs to it.
        if (qint64(ByteReader(other).LE64(H::BaseReference) & 0xFFFFFFFFFFFFull) != number)
            continue;
        // The result is not looked at: whatever parsed before a damaged attribute is still used.
        ParseRecord(other, IndexOfRecord(extensions[i]));
    }
    m_current = 0;
    // A record keeps its attributes in this order already; only pieces from
    // extension records need the (allocating) sort.
    const auto before = [](const auto& a, const auto& b) {
        return a->Type() != b->Type() ? a->Type() < b->Type() : a->LowestVcn() < b->LowestVcn();
    };
    if (!std::is_sorted(attributes.begin(), attributes.end(), before))
        std::stable_sort(attributes.begin(), attributes.end(), before);
    // Joining needs the sorted order and erases attributes, so the pointers are chosen after it.
    JoinPieces();
    ChoosePointers();
    return true;
}

// Appends the runs of later pieces to the piece starting at cluster 0. Sorting has put pieces of
// one type side by side in ascending order, so the inner loop can stop at the first other type and
// runs are appended in file order.
void NtfsRecordReader::JoinPieces()
{
    for (size_t i = 0; i < attributes.size(); ++i) {
        NtfsAttributeInfo* first = attributes[i].get();
        if (!first->NonResident() || first->LowestVcn() != 0)
            continue;
        const quint64 size = first->handle->GetSize();
        for (size_t j = i + 1; j < attributes.size();) {
            NtfsAttributeInfo* piece = attributes[j].get();
            if (piece->Type() != first->Type())
                break;
            // Streams of one type may be interleaved when sorted by cluster, so a piece with
            // another name is stepped over instead of ending the search.
            if (piece->NonResident() && piece->LowestVcn() > 0 && piece->name == first->name) {
                first->handle->AppendRuns(piece->handle.get());
                attributes.erase(attributes.begin() + std::ptrdiff_t(j));
                continue;
            }
            ++j;
        }
        // The allocated size stands unless the runs disagree with it (damage).
        first->handle->SetSize(size);
        // With a shift of 12, five joined clusters must match a size of 20480; otherwise the
        // handle's sizes are fitted to the runs.
        if (quint64(first->handle->GetClusterCount()) << clusterShift != size)
            first->handle->FitSizes();
    }
}

void NtfsRecordReader::ChoosePointers()
{
    for (const auto& owned : attributes) {
        NtfsAttributeInfo* a = owned.get();
        const bool unnamed = a->name.isEmpty();
        switch (a->Type()) {
        case NtfsStandardInformation:
            if (!standardInformation)
                standardInformation = a;
            break;
        case NtfsFileNameAttribute: {
            const QByteArray& value = a->handle->GetResidentValue();
            // The value must go past the fixed fields, so at least part of a name follows them.
            if (value.size() <= int(NtfsFileNameField::FixedSize))
                break;
            const quint8 space = quint8(value.at(int(NtfsFileNameField::Namespace)));
            if (space == NtfsDos) {
                if (!shortName)
                    shortName = a;
            } else if (!longName && space <= NtfsWin32AndDos) {
                // The first name outside the DOS namespace wins; a namespace value above the known
                // ones is ignored.
                longName = a;
            }
            break;
        }
        case NtfsData:
            // Counts named and unnamed streams alike, each once, by its first piece.
            if (a->LowestVcn() == 0)
                ++streamCount;
            if (unnamed && !data && a->LowestVcn() == 0)
                data = a;
            break;
        case NtfsIndexRoot:
            if (!indexRoot && a->NameIs(kNtfsIndexName, 4))
                indexRoot = a;
            break;
        case NtfsIndexAllocation:
            if (!indexAllocation && a->NameIs(kNtfsIndexName, 4))
                indexAllocation = a;
            break;
        case NtfsBitmap:
            // The first bitmap is taken for want of a better one and gives way to one that carries
            // the index name.
            if (!bitmap || (a->NameIs(kNtfsIndexName, 4) && !bitmap->NameIs(kNtfsIndexName, 4)))
                bitmap = a;
            break;
        case 0x100:
            if (!encryption && a->NameIs(kEfsName, 4))
                encryption = a;
            break;
        default:
            break;
        }
    }
    if (standardInformation) {
        const QByteArray& value = standardInformation->handle->GetResidentValue();
        entryAttributes = ByteReader(value).LE16(32);
    }
    // The directory bit comes from the record header, not from standard information, and is added
    // to what was read there.
    if (RecordFlags() & H::Directory)
        entryAttributes |= AttrDirectory;
    if (encryption)
        entryAttributes |= 0x4000;
}

NtfsAttributeInfo* NtfsRecordReader::FindAttribute(quint32 type, CEntry* entry)
{
    if (!entry)
        return nullptr;
    const QString text = entry->GetDisplayName();
    for (const auto& a : attributes) {
        // The list is sorted by type, so nothing after a higher type can match.
        if (a->Type() > type)
            return nullptr;
        if (a->Type() == type && a->LowestVcn() == 0 && a->NameIs(text.utf16(), text.size()))
            return a.get();
    }
    return nullptr;
}
