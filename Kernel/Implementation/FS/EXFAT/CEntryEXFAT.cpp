/*
 * Turns the records of an exFAT folder into child entries and works out where the data of each
 * entry lies. ReadChildren holds back loops, then ExfatFolderReader walks the folder record by
 * record through the folder's own ReadData, makes the entries and announces them through the root.
 * In the root folder the bitmap, the upcase table and the label also go to the volume, whose
 * upcase table the name check of later file sets then uses. DataClusterRuns gives an entry's
 * clusters, either as one contiguous run or by following the FAT. Damage is kept as state flags on
 * the entry and mostly also raised as a message, so a damaged file is still listed.
 */
#include "CEntryEXFAT.h"

#include "CVolumeEXFAT.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/ExfatDirectory.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

// The label's text lies inside its directory record, not in clusters of its own; the not-public
// and not-clustered bits also keep it out of the zero fill in ReadData.
constexpr quint32 kLabelAttributes = AttrResident | AttrNotClustered | AttrNotPublic | AttrVolume;
// Eleven UTF-16 units of two bytes each, the whole text field of a label record.
constexpr int kLabelBytes = 22;
// Counted over the whole folder, not in a row: at the sixteenth the walk gives up, as the clusters
// hardly hold a directory.
constexpr int kMaxUnknownRecords = 16;
// Folders nest no deeper than this; a deeper walk is a damaged tree.
constexpr int kMaxFolderDepth = 1024;

} // namespace

CEntryEXFAT::CEntryEXFAT(quint64 id, CVolume* volume, CEntry* parent, const ushort* name, quint32 firstValue,
                         quint64 size, quint64 validDataLength, bool usesFatChain, quint32 attributes,
                         quint32 stateFlags, bool buildRunsNow)
    : CEntryFatFamily(id, volume, parent, name, firstValue, size, attributes, stateFlags),
      m_validDataLength(validDataLength), m_usesFatChain(usesFatChain)
{
    // With the first cluster outside the heap there are no runs to look up.
    if (!buildRunsNow || (stateFlags & StateClusterOutOfRange))
        return;
    // A read of zero bytes moves no data but sends the handle to its runs now. It must stay in the
    // body, after m_usesFatChain and m_validDataLength are set, since the lookup depends on them.
    int error = 0;
    GetHandle()->Read(0, 0, nullptr, &error);
}

CEntryEXFAT::~CEntryEXFAT() = default;

// Null without a volume or when the volume is of another class; callers have to check.
CVolumeEXFAT* CEntryEXFAT::ExfatVolume()
{
    return dynamic_cast<CVolumeEXFAT*>(GetVolume());
}

// ---- Data ----

bool CEntryEXFAT::ReadData(quint64 offset, quint32 length, char* buffer, int* error)
{
    // Files only: folders and metadata have no valid data length of their own.
    const quint32 attributes = GetAttributes();
    // Whatever lies wholly below the valid data length needs no zero fill and goes straight to the
    // base class, as does a call without a buffer.
    if ((attributes & (AttrDirectory | AttrNotPublic | AttrNotClustered | AttrBySignature)) || !buffer
        || offset + length <= m_validDataLength)
        return CEntry::ReadData(offset, length, buffer, error);
    *error = 0;
    // With a valid data length of 5000, a read of 4096 bytes at 4096 takes 904 from the device and
    // zeroes 3192; a read at 8192 takes none and is all zeros.
    const quint64 valid = offset < m_validDataLength ? m_validDataLength - offset : 0;
    bool ok = true;
    if (valid)
        ok = CEntry::ReadData(offset, quint32(valid), buffer, error);
    // Done even after a failed read, so that stale device bytes past the valid length don't reach
    // the caller.
    memset(buffer + valid, 0, size_t(length - valid));
    // A request past the total size reports failure although the buffer has been filled.
    return ok && offset + length <= GetTotalSize();
}

// ---- Runs ----

bool CEntryEXFAT::DataClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    CVolume* volume = GetVolume();
    const quint64 size = GetTotalSize();
    // The record vouches for contiguous clusters here, so the FAT is not consulted: its entries
    // need not describe such a file.
    if (!m_usesFatChain) {
        quint64 first = 0, last = 0;
        volume->GetClusterGeometry(&first, &last, nullptr);
        // Rounds up to whole clusters: with 4096-byte clusters 4096 bytes give 1 and 4097 give 2.
        // The formula counts on a size of at least one byte.
        const quint64 clusters = ((size - 1) >> (volume->GetSectorShift() + volume->GetClusterShift())) + 1;
        // Contiguous data must end inside the heap.
        if (m_firstCluster < first || m_firstCluster > last || clusters > last - m_firstCluster + 1) {
            // A deleted entry fails quietly, since leftovers are expected to be broken. For a live
            // one starting at 90 with 20 clusters in a heap ending at 100, the message names 101
            // after 100.
            if (!(GetAttributes() & AttrDeleted))
                Raise(QStringLiteral("%1: Invalid next cluster %2 after %3")
                          .arg(GetDisplayName()).arg(qMin(quint64(m_firstCluster) + clusters, last + 1))
                          .arg(last));
            return false;
        }
        starts->append(m_firstCluster);
        counts->append(clusters);
        return true;
    }
    return WalkChain(starts, counts);
}

// Follows the FAT chain: the root to its end mark (its size grows with it), any
// other entry for the clusters its size needs. A free entry (0) in a chain means
// the next cluster, as deleted files leave it.
bool CEntryEXFAT::WalkChain(QVector<quint64>* starts, QVector<quint64>* counts)
{
    CVolumeEXFAT* volume = ExfatVolume();
    if (!volume)
        return false;
    const bool isRoot = volume->GetRootEntry() == this;
    const bool deleted = GetAttributes() & AttrDeleted;
    const bool folder = GetAttributes() & AttrDirectory;
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    const quint64 clusterSize = volume->GetClusterSize();
    // No record states the root's size, so its count stays at 1 and the loop ends by the end mark
    // or by damage, not by counting down.
    quint64 wanted = isRoot ? 1 : (GetTotalSize() - 1) / clusterSize + 1;
    // Starts from nothing so that a second walk does not add to the first; after a broken chain
    // the size covers the clusters reached.
    if (isRoot)
        SetSize(0);
    FatChainRuns runs;
    quint64 cur = m_firstCluster;
    quint64 prev = 0;
    bool result = false;
    while (wanted) {
        // The end mark is a good end for the root alone. Any other entry that meets it still wants
        // clusters, and the range check below takes it as invalid.
        if (isRoot && cur == CVolumeEXFAT::EndOfChain) {
            result = true;
            break;
        }
        // For a deleted file the clusters still wanted are added as unknown, so the runs keep the
        // file's length; the walk reports failure all the same.
        if (cur < first || cur > last) {
            if (!deleted)
                Raise(QStringLiteral("%1: Invalid next cluster %2 after %3").arg(GetDisplayName()).arg(cur).arg(prev));
            else if (!folder)
                runs.AddUnknown(wanted);
            break;
        }
        // Without this test a circular chain would keep the root walking forever, as its count
        // does not fall.
        if (runs.Contains(cur)) {
            if (!deleted)
                Raise(QStringLiteral("%1: Next cluster %2 duplicated").arg(GetDisplayName()).arg(cur));
            break;
        }
        runs.Add(cur);
        if (isRoot)
            SetSize(GetTotalSize() + clusterSize);
        else
            --wanted;
        prev = cur;
        // Stops before the FAT entry of the last cluster is read, so a chain longer than the
        // file's size goes unnoticed.
        if (!wanted) {
            result = true;
            break;
        }
        quint32 next = 0;
        if (!volume->GetFatEntry(quint32(cur), &next))
            break;
        cur = next == 0 ? prev + 1 : next;
    }
    // The runs gathered so far are handed over after a failure too.
    runs.MoveTo(starts, counts);
    return result;
}

// The root alone answers false: its size comes from walking its chain, so a size of 0 does not yet
// mean that it is empty.
bool CEntryEXFAT::HasNoData()
{
    return !GetVolume() || GetVolume()->GetRootEntry() != this;
}

// ---- Where the entry's own records lie ----

// The end of the set that starts at `from` when no later child marks it; -1
// when the folder does not hold a set there.
qint64 CEntryEXFAT::RecordsEnd(quint64 from)
{
    // Walks the parent's records until one shows where the set stops. With the file record at 64,
    // the stream at 96, names at 128 and 160 and another file record at 192, the answer is 192.
    return ReadRecordsFrom(from, kExfatRecordSize, qint64(GetParentEntry()->GetTotalSize()),
                           [from](quint64 at, const char* record) -> qint64 {
                               // The in-use bit is masked off, so deleted sets are measured like
                               // live ones.
                               const quint8 type = quint8(record[0]) & 0x7F;
                               const quint8 expected = at == from ? ExfatTypeFile
                                                       : at == from + kExfatRecordSize ? ExfatTypeStream
                                                                                       : ExfatTypeName;
                               // A zero byte ends the directory and thereby the set. After the
                               // first two records another file record ends it as well, while any
                               // other foreign type means that no set can be told here.
                               if (record[0] == 0
                                   || (at > from + kExfatRecordSize && type != ExfatTypeName && type != ExfatTypeStream))
                                   return record[0] == 0 || type == ExfatTypeFile ? qint64(at) : -1;
                               return type == expected ? GoOn : -1;
                           });
}

// ---- State stream ----

bool CEntryEXFAT::SaveToStream(CStateStream* stream)
{
    // First cluster (4 bytes), valid data length (8) and chain flag (1), ahead of the common part.
    // LoadFromStream reads the same layout, so both must change together.
    char fields[13];
    StateBytes::Put(fields, m_firstCluster, 4);
    StateBytes::Put(fields + 4, m_validDataLength, 8);
    fields[12] = m_usesFatChain ? 1 : 0;
    return stream->Write(sizeof(fields), fields) && CEntry::SaveToStream(stream);
}

bool CEntryEXFAT::LoadFromStream(CStateStream* stream, int version)
{
    char fields[13];
    if (!stream->Read(sizeof(fields), fields))
        return false;
    m_firstCluster = quint32(StateBytes::Get(fields, 4));
    m_validDataLength = StateBytes::Get(fields + 4, 8);
    m_usesFatChain = fields[12] != 0;
    return CEntry::LoadFromStream(stream, version);
}

// ---- Folder reading ----

// Reads one folder's records into child entries; see ReadChildren.
class ExfatFolderReader {
public:
    // The folder without a parent is the root, where the bitmap, upcase and label records are
    // accepted. Volume and root object may be null, which the methods check before use.
    explicit ExfatFolderReader(CEntryEXFAT* folder)
        : m_folder(folder), m_volume(folder->ExfatVolume()), m_root(folder->GetRoot()),
          m_isRoot(folder->GetParentEntry() == nullptr), m_folderDeleted(folder->GetAttributes() & AttrDeleted)
    {
    }

    bool Run();

private:
    bool ReadAt(quint64 offset, quint32 length, quint8* buffer);
    void Raise(const QString& text);
    QString Where(quint64 offset) const;
    void Bitmap(const quint8* record, quint64 offset);
    void Upcase(const quint8* record, quint64 offset);
    void Label(const quint8* record, quint64 offset);
    // Sets next past the whole set; a set with an impossible record count leaves it alone, so the
    // walk goes on with the very next record.
    bool EntrySet(const quint8* record, quint64 offset, quint64* next);
    quint32 ClusterFlags(quint32 cluster, quint64 length) const;

    CEntryEXFAT* m_folder;
    CVolumeEXFAT* m_volume;
    cKernelRoot* m_root;
    bool m_isRoot;
    bool m_folderDeleted;
    bool m_labelTaken = false;
};

void ExfatFolderReader::Raise(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(text);
}

QString ExfatFolderReader::Where(quint64 offset) const
{
    return QStringLiteral(" in %1 offset %2").arg(m_folder->GetPath()).arg(offset);
}

// Goes through the folder's own data, so offsets count within the folder however its clusters are
// scattered.
bool ExfatFolderReader::ReadAt(quint64 offset, quint32 length, quint8* buffer)
{
    int error = 0;
    return m_folder->ReadData(offset, length, reinterpret_cast<char*>(buffer), &error);
}

// 0x08 when the data would start outside the heap or not fit in it.
quint32 ExfatFolderReader::ClusterFlags(quint32 cluster, quint64 length) const
{
    // Without a volume the heap has 0 bytes, so any data is flagged.
    quint64 first = 0, last = 0;
    if (m_volume)
        m_volume->GetClusterGeometry(&first, &last, nullptr);
    const quint64 heapBytes = (last - first + 1) * quint64(m_volume ? m_volume->GetClusterSize() : 0);
    // An empty file passes whatever its cluster says. The length is held against the whole heap,
    // not the part after the cluster, as a chain may go on anywhere; DataClusterRuns checks the
    // end of contiguous data.
    if (length && (cluster < first || cluster > last || length > heapBytes))
        return CEntryEXFAT::StateClusterOutOfRange;
    return 0;
}

void ExfatFolderReader::Bitmap(const quint8* record, quint64 offset)
{
    const ByteReader r(record, kExfatRecordSize);
    // Bit 0 tells which of the two possible bitmaps the record describes.
    const int slot = r.U8(1) & 1;
    const quint64 length = r.LE64(24);
    quint32 flags = ClusterFlags(r.LE32(20), length);
    quint64 first = 0, last = 0;
    if (m_volume)
        m_volume->GetClusterGeometry(&first, &last, nullptr);
    const quint64 clusters = last >= first ? last - first + 1 : 0;
    // One bit per cluster: 1000 clusters need 125 bytes, and 124 bytes cover 992 and are flagged.
    if (length * 8 < clusters)
        flags |= CEntryEXFAT::StateInvalidSize;
    quint32 attributes = AttrNotPublic;
    const bool inUse = record[0] & ExfatTypeInUse;
    if (!inUse)
        attributes |= AttrDeleted;
    const QString name = QStringLiteral("$Bitmap%1").arg(slot + 1);
    // The record has no flag for contiguous data, so the FAT chain is followed.
    auto* entry = new CEntryEXFAT(offset, m_volume, m_folder, name.utf16(), r.LE32(20), length, length, true,
                                  attributes, flags, true);
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
    // A bitmap that is too short is still offered; one starting outside the heap is not.
    if (inUse && m_volume && !(flags & CEntryEXFAT::StateClusterOutOfRange))
        m_volume->OfferBitmap(entry, slot);
}

void ExfatFolderReader::Upcase(const quint8* record, quint64 offset)
{
    const ByteReader r(record, kExfatRecordSize);
    quint64 length = r.LE64(24);
    quint32 flags = 0;
    // A length beyond 32 bits is taken as damage and the entry is made empty; with length 0 the
    // cluster check below then adds no flag.
    if (length > 0xFFFFFFFFu) {
        flags |= CEntryEXFAT::StateInvalidSize;
        length = 0;
    }
    flags |= ClusterFlags(r.LE32(20), length);
    quint32 attributes = AttrNotPublic;
    const bool inUse = record[0] & ExfatTypeInUse;
    if (!inUse)
        attributes |= AttrDeleted;
    const QString name = QStringLiteral("$Uppercase");
    auto* entry = new CEntryEXFAT(offset, m_volume, m_folder, name.utf16(), r.LE32(20), length, length, true,
                                  attributes, flags, true);
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
    // Offered during the walk, since the file sets that follow have their name hashes checked with
    // the volume's table.
    if (inUse && m_volume && !(flags & (CEntryEXFAT::StateClusterOutOfRange | CEntry::StateRunsInvalid)))
        m_volume->OfferUpcase(entry);
}

void ExfatFolderReader::Label(const quint8* record, quint64 offset)
{
    // The text begins at byte 2 of the record, after the type and the count.
    const quint64 position = m_folder->GetHandle()->TranslateOffset(offset + 2);
    // A label record out of use (type 0x03) says that the volume has no
    // label: it is no deleted file, and recovery must not offer it as one.
    const quint32 attributes = kLabelAttributes;
    const bool inUse = record[0] & ExfatTypeInUse;
    const QString name = QStringLiteral("$Volume");
    auto* label = new CEntryEXFAT(offset, m_volume, m_folder, name.utf16(), quint32(position), kLabelBytes,
                                  kLabelBytes, false, attributes, 0, false);
    CEntryHandle* handle = label->GetHandle();
    // A unit of one byte lets the run be exactly the 22 bytes of text. The run is set by hand
    // because the label has no clusters, which is also why the constructor was told not to build
    // any.
    handle->SetUnitShift(0);
    handle->AddRun(position, kLabelBytes);
    // The first label in use wins; later ones become entries but do not rename the volume.
    if (inUse && !m_labelTaken && m_volume) {
        m_labelTaken = true;
        const ByteReader r(record, kExfatRecordSize);
        // The record holds eleven characters at most, whatever its count says.
        const int count = qMin<int>(record[1], 11);
        QString text;
        for (int i = 0; i < count; ++i)
            text.append(QChar(r.LE16(2 + 2 * size_t(i))));
        m_volume->SetLabelFromRoot(text.trimmed());
    }
    if (m_root)
        m_root->SendStorageEvent(label, Added, false);
}

bool ExfatFolderReader::EntrySet(const quint8* record, quint64 offset, quint64* next)
{
    const bool inUse = record[0] & ExfatTypeInUse;
    const int n = record[1];
    const QString name = m_volume ? m_volume->GetDisplayName() : QString();
    // The count leaves out the file record itself. Returning true keeps the walk going, and the
    // stray stream and name records that follow are skipped silently by Run.
    if (n < kExfatMinSecondaries || n > kExfatMaxSecondaries) {
        if (inUse)
            Raise(QStringLiteral("%1: Invalid number of records").arg(name) + Where(offset));
        return true;
    }
    QByteArray bytes((n + 1) * kExfatRecordSize, '\0');
    quint8* set = reinterpret_cast<quint8*>(bytes.data());
    memcpy(set, record, kExfatRecordSize);
    if (!ReadAt(offset + kExfatRecordSize, quint32(n * kExfatRecordSize), set + kExfatRecordSize))
        return false;
    *next = offset + quint64(n + 1) * kExfatRecordSize;
    quint32 flags = 0;
    bool badRecord = false;
    // The first secondary must be the stream record and the rest names, all with the in-use state
    // of the file record; a mixture means that part of the set was overwritten.
    for (int i = 1; i <= n; ++i) {
        quint8& type = set[i * kExfatRecordSize];
        const quint8 expected = i == 1 ? ExfatTypeStream : ExfatTypeName;
        if ((type & 0x7F) != expected || bool(type & ExfatTypeInUse) != inUse)
            badRecord = true;
        // Deleting a set clears this bit but leaves the stored checksum, so the copied secondaries
        // get it back before the checksum is taken. It has to come after the comparison above,
        // which needs the bit as read.
        type |= ExfatTypeInUse;
    }
    if (badRecord) {
        flags |= CEntryEXFAT::StateBadSet;
        Raise(QStringLiteral("%1: Bad record").arg(name) + Where(offset));
    }
    const ExfatFileSet s = EXFAT_DecodeFileSet(set);
    if (EXFAT_SetChecksum(set, n + 1) != s.checksum) {
        flags |= CEntryEXFAT::StateBadSet;
        if (inUse)
            Raise(QStringLiteral("%1: Invalid checksum").arg(name) + Where(offset));
    }
    if (s.attributes & ~kExfatValidAttributes) {
        flags |= CEntryEXFAT::StateInvalidAttributes;
        Raise(QStringLiteral("%1: Invalid attributes").arg(name) + Where(offset));
    }
    int nameLength = s.nameLength;
    // The first secondary is the stream record, so n = 3 leaves two name records with room for 30
    // units, and a stated length of 40 is cut to 30.
    if (nameLength > (n - 1) * kExfatNameUnitsPerRecord) {
        flags |= CEntryEXFAT::StateInvalidName;
        Raise(QStringLiteral("%1: Invalid length of file name").arg(name) + Where(offset));
        nameLength = (n - 1) * kExfatNameUnitsPerRecord;
    }
    // One unit more than the name, for the closing zero: the constructor gets no length.
    QVector<ushort> text(nameLength + 1, 0);
    for (int i = 0; i < nameLength; ++i) {
        // Unit 17 is the third of the second name record: record 3 begins at byte 96, plus 2 for
        // its head and 4 for two units gives byte 102.
        const quint8* unit = set + (2 + i / kExfatNameUnitsPerRecord) * kExfatRecordSize + 2
                             + (i % kExfatNameUnitsPerRecord) * 2;
        text[i] = ushort(unit[0] | unit[1] << 8);
    }
    const QVector<quint16> empty;
    const QVector<quint16>& upcase = m_volume ? m_volume->GetUpcaseTable() : empty;
    // The hash is taken over the upcased name, so it depends on the table the volume holds at this
    // moment.
    if (EXFAT_NameHash(text.constData(), nameLength, upcase.constData(), upcase.size()) != s.nameHash) {
        flags |= CEntryEXFAT::StateInvalidName;
        Raise(QStringLiteral("%1: Invalid file name checksum").arg(name) + Where(offset));
    }
    const bool isFolder = s.attributes & AttrDirectory;
    // A folder needs a cluster even when its length says 0, hence at least 1. A file is first
    // tested by its valid length, then below by its full length, which catches space that is
    // allocated but not yet written.
    flags |= ClusterFlags(s.firstCluster, isFolder ? qMax<quint64>(s.dataLength, 1) : s.validDataLength);
    if (s.dataLength > 0 && (flags & CEntryEXFAT::StateClusterOutOfRange) == 0)
        flags |= ClusterFlags(s.firstCluster, s.dataLength);
    quint32 attributes = s.attributes;
    // Whatever lies in a deleted folder counts as deleted, even where its own records are still
    // marked in use.
    if (!inUse || m_folderDeleted)
        attributes |= AttrDeleted;
    // A valid length past the data length is damage: no more than the data reads.
    const quint64 valid = qMin(s.validDataLength, s.dataLength);
    // Made whatever the flags say, so damaged files stay visible. The on-disk flag says that there
    // is no chain, so it is inverted here.
    auto* child = new CEntryEXFAT(offset, m_volume, m_folder, text.constData(), s.firstCluster, s.dataLength, valid,
                                  !(s.streamFlags & kExfatNoFatChain), attributes, flags, true);
    child->SetTimes(EXFAT_TimeStampToSeconds(s.created), EXFAT_TimeStampToSeconds(s.modified),
                    EXFAT_TimeStampToSeconds(s.accessed));
    if (m_root)
        m_root->SendStorageEvent(child, Added, false);
    return true;
}

bool ExfatFolderReader::Run()
{
    const quint64 size = m_folder->GetTotalSize();
    quint8 record[kExfatRecordSize];
    int unknown = 0;
    quint64 p = 0;
    while (p + kExfatRecordSize <= size) {
        if (!ReadAt(p, kExfatRecordSize, record))
            return false;
        const quint8 type = record[0] & 0x7F;
        // A zero type byte marks the end of the directory; what lies behind it is not looked at.
        if (record[0] == 0)
            return true;
        quint64 next = p + kExfatRecordSize;
        // Outside the root these three types fall through to the unknown records below.
        if (m_isRoot && type == ExfatTypeBitmap) {
            Bitmap(record, p);
        } else if (m_isRoot && type == ExfatTypeUpcase) {
            Upcase(record, p);
        } else if (m_isRoot && type == ExfatTypeLabel) {
            Label(record, p);
        } else if (type == ExfatTypeFile) {
            if (!EntrySet(record, p, &next))
                return false;
        } else if (type != ExfatTypeGuid && type != ExfatTypePadding && type != ExfatTypeAccess
                   && type != ExfatTypeStream && type != ExfatTypeName) {
            // The clusters of a deleted folder may have been reused, so the first foreign record
            // ends the walk without a message; children found before it stay.
            if (m_folderDeleted)
                return false;
            Raise(QStringLiteral("%1: Unknown record type 0x%2 in %3")
                      .arg(m_volume ? m_volume->GetDisplayName() : QString())
                      .arg(type, 2, 16, QLatin1Char('0'))
                      .arg(m_folder->GetPath()));
            if (++unknown >= kMaxUnknownRecords)
                return false;
        }
        // One record on, or past the whole set: a file with two secondaries moves it by 96 bytes.
        p = next;
    }
    return true;
}

// A folder whose first cluster is an ancestor's would list itself forever.
bool CEntryEXFAT::LoopsToAncestor()
{
    int depth = 0;
    // Goes up to the root, comparing first clusters. Virtual folders are left out of the
    // comparison but count towards the depth.
    for (CEntry* at = GetParentEntry(); at; at = at->GetParentEntry()) {
        auto* folder = dynamic_cast<CEntryEXFAT*>(at);
        if (++depth > kMaxFolderDepth
            || (folder && !(folder->GetAttributes() & AttrVirtual) && folder->m_firstCluster == m_firstCluster))
            return true;
    }
    return false;
}

bool CEntryEXFAT::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    // Fails without making a child list, as there is nothing to read from.
    if (GetStateFlags() & StateClusterOutOfRange)
        return false;
    if (LoopsToAncestor()) {
        CreateChildList();
        Raise(QStringLiteral("%1: Folder %2 loops back to a folder above it")
                  .arg(GetVolume() ? GetVolume()->GetDisplayName() : QString(), GetPath()));
        return false;
    }
    CreateChildList();
    bool ok = true;
    // A folder too small for one record is simply empty and counts as read.
    if (GetTotalSize() >= kExfatRecordSize) {
        ExfatFolderReader reader(this);
        ok = reader.Run();
    }
    // The records are now child entries, so the folder's cached data is let go, after a failed
    // walk too.
    if (CEntryHandle* handle = GetCachedHandle())
        handle->DropCache();
    return ok;
}
