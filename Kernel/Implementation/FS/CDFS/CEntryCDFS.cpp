#include "CEntryCDFS.h"

#include "CVolumeCDFS.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Core/cKernelRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/IsoStructures.h"
#include "Volumes/CEntryHandle.h"

#include <QTextCodec>

#include <cstring>

namespace {

constexpr quint8 kShift = 11;
constexpr quint32 kSector = 2048;
// Continuation areas of one record's system-use entries followed at most.
constexpr int kMaxContinuations = 8;

// 8-bit names: UTF-8 where the bytes are valid UTF-8, else one character a byte.
QString NarrowName(const char* bytes, int size)
{
    QTextCodec::ConverterState state;
    static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    const QString text = utf8->toUnicode(bytes, size, &state);
    return state.invalidChars == 0 ? text : QString::fromLatin1(bytes, size);
}

QString NarrowName(const QByteArray& bytes) { return NarrowName(bytes.constData(), bytes.size()); }

// Folders up to this size are read into a buffer each thread keeps.
constexpr quint64 kKeptFolderBytes = quint64(1) << 20;

// Taken out of the thread's slot while in use, so that a folder read while
// another is parsed (an event handler asking for children) gets its own.
class FolderBuffer {
public:
    explicit FolderBuffer(bool keep) : m_keep(keep)
    {
        if (m_keep)
            data.swap(Slot());
    }
    ~FolderBuffer()
    {
        if (m_keep)
            Slot().swap(data);
    }
    FolderBuffer(const FolderBuffer&) = delete;
    FolderBuffer& operator=(const FolderBuffer&) = delete;

    QByteArray data;

private:
    static QByteArray& Slot()
    {
        static thread_local QByteArray kept;
        return kept;
    }
    bool m_keep;
};

// The records in a folder's data as the walk below steps over them (at most:
// the walk may stop early), leaving out the folder's own two.
int CountRecords(const char* data, quint64 size)
{
    quint64 count = 0;
    for (quint64 w = 0; w < size;) {
        const quint8 length = quint8(data[w]);
        if (length == 0) {
            w = (w / kSector + 1) * kSector;
            continue;
        }
        ++count;
        w += length;
    }
    return int(qMin<quint64>(count > 2 ? count - 2 : 0, 1u << 20));
}

} // namespace

CEntryCDFS::CEntryCDFS(quint64 id, CVolumeCDFS* volume, CEntry* parent, const QString& name, quint32 extent,
                       quint64 size, quint32 attributes, quint32 stateFlags)
    : CEntryCDFS(id, volume, parent, name.utf16(), extent, size, attributes, stateFlags)
{
}

CEntryCDFS::CEntryCDFS(quint64 id, CVolumeCDFS* volume, CEntry* parent, const ushort* name, quint32 extent,
                       quint64 size, quint32 attributes, quint32 stateFlags)
    : CEntry(id, volume, parent, name, size, attributes, stateFlags, false), m_volume(volume), m_extent(extent)
{
}

CEntryCDFS::~CEntryCDFS() { ReleaseCachedHandle(); }

void CEntryCDFS::AddExtent(quint32 extent, quint32 length)
{
    // The pieces are joined in a byte handle of their own; the first piece's
    // extent stays the entry's.
    CEntryHandle* handle = GetCachedHandle();
    if (!handle || !m_multiExtent) {
        ReleaseCachedHandle();
        handle = new CEntryHandle(m_volume, 0);
        SetCachedHandle(handle);
        m_multiExtent = true;
        m_extent = extent;
        SetSize(0);
    }
    if (length)
        handle->AddRun(quint64(extent) << kShift, length);
    SetSize(GetTotalSize() + length);
    if (extent < m_volume->GetFirstClusterNumber() || extent > m_volume->GetLastClusterNumber())
        SetStateFlags(GetStateFlags() | StateOutside);
}

bool CEntryCDFS::FirstSectorValid()
{
    if (m_extent >= m_volume->GetFirstClusterNumber() && m_extent <= m_volume->GetLastClusterNumber())
        return true;
    if (cKernelRoot* root = GetRoot())
        root->SendInternalEvent(QStringLiteral("%1: Invalid first sector number %2").arg(GetPath()).arg(m_extent));
    return false;
}

bool CEntryCDFS::GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0)
        return true;
    if (m_multiExtent) {
        CEntryHandle* handle = GetCachedHandle();
        if (!handle)
            return false;
        handle->GetByteRuns(starts, counts);
        return !(GetStateFlags() & StateOutside);
    }
    if (!FirstSectorValid())
        return false;
    starts->append(quint64(m_extent) << kShift);
    counts->append(GetTotalSize());
    return true;
}

bool CEntryCDFS::GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts)
{
    starts->clear();
    counts->clear();
    if (GetTotalSize() == 0)
        return true;
    if (m_multiExtent) {
        CEntryHandle* handle = GetCachedHandle();
        if (!handle)
            return false;
        QVector<quint64> byteStarts, byteCounts;
        handle->GetByteRuns(&byteStarts, &byteCounts);
        for (int i = 0; i < byteStarts.size(); ++i) {
            starts->append(byteStarts[i] >> kShift);
            counts->append((byteCounts[i] + kSector - 1) >> kShift);
        }
        return !(GetStateFlags() & StateOutside);
    }
    if (!FirstSectorValid())
        return false;
    const quint64 last = m_volume->GetLastClusterNumber();
    const quint64 c = (GetTotalSize() - 1) >> kShift;
    starts->append(m_extent);
    if (m_extent + c <= last) {
        counts->append(c + 1);
        return true;
    }
    if (cKernelRoot* root = GetRoot())
        root->SendInternalEvent(QStringLiteral("%1: Invalid last sector number %2").arg(GetPath()).arg(m_extent + c));
    counts->append(last - m_extent + 1);
    return false;
}

CEntryHandle* CEntryCDFS::GetHandle()
{
    if (CEntryHandle* handle = GetCachedHandle())
        return handle;
    // Byte runs: a read ends at the entry's size, not at the end of its last sector.
    QVector<quint64> starts, counts;
    if (!GetSectorRuns(&starts, &counts)) {
        SetStateFlags(GetStateFlags() | StateRunsInvalid);
        return CreateEmptyHandle();
    }
    auto* handle = new CEntryHandle(m_volume, 0);
    if (starts.isEmpty())
        handle->AddRun(0, 0);
    else
        handle->AddRuns(starts, counts);
    SetCachedHandle(handle);
    return handle;
}

bool CEntryCDFS::FailWalk(quint32 flag, const QString& text)
{
    SetStateFlags(GetStateFlags() | flag);
    m_volume->Report(text);
    if (CEntryHandle* handle = GetCachedHandle())
        handle->DropCache();
    return false;
}

bool CEntryCDFS::ReadChildren()
{
    if (IsChildListRead() || !(GetAttributes() & AttrDirectory))
        return true;
    CreateChildList();
    if (this == m_volume->GetElToritoEntry())
        return true;
    const quint64 size = GetTotalSize();
    if (size == 0)
        return true;
    const QString path = GetPath();
    if (size > CVolumeCDFS::MaxFolderBytes)
        return FailWalk(StateFolderLength,
                        QStringLiteral("Invalid directory length in %1 on position %2").arg(path).arg(0));
    // A folder lying wholly inside the volume is read straight from it into a
    // buffer this thread keeps: through the entry's handle every folder was
    // copied twice, and two fresh buffers a folder made the heap grow and give
    // memory back to the system once per folder.
    const quint64 lastSector = m_extent + ((size - 1) >> kShift);
    const bool direct = !m_multiExtent && m_extent >= m_volume->GetFirstClusterNumber()
                        && lastSector <= m_volume->GetLastClusterNumber();
    FolderBuffer buffer(direct && size <= kKeptFolderBytes);
    QByteArray& data = buffer.data;
    data.resize(int(size));
    if (direct) {
        if (!m_volume->ReadVolumeBytes(quint64(m_extent) << kShift, quint32(size), data.data()))
            return false;
    } else {
        int error = 0;
        const bool read = ReadData(0, quint32(size), data.data(), &error);
        GetHandle()->DropCache();
        if (!read)
            return false;
    }

    const CVolumeCDFS::Tree* tree = m_volume->GetTree(m_tree);
    const bool wide = tree && tree->wide;
    const int suspSkip = tree ? tree->suspSkip : -1;
    const ByteReader all(data);
    // Folders above this one, by extent: a record that leads back to one of
    // them is no folder to descend into.
    QVector<quint32> ancestors;
    for (CEntry* at = this; at; at = at->GetParentEntry())
        ancestors.append(static_cast<CEntryCDFS*>(at)->GetExtent());

    // Room for the records the data holds, so the list is not copied as it
    // grows; counted first, as the smallest record size gave twice the room
    // a folder of ordinary names needs.
    ReserveChildren(CountRecords(data.constData(), size));
    quint64 w = 0;
    int records = 0;
    CEntryCDFS* pieces = nullptr;   // a file whose further extents follow
    QByteArray piecesId;
    while (w < size) {
        const quint8 length = quint8(data[int(w)]);
        if (length & 1)
            m_volume->Report(QStringLiteral("Invalid record length in %1 on position %2").arg(path).arg(w));
        if (length == 0) {
            const quint64 next = (w / kSector + 1) * kSector;
            if (next == size)
                return true;
            if (next > size)
                return FailWalk(StateFolderLength,
                                QStringLiteral("Invalid directory length in %1 on position %2").arg(path).arg(w));
            w = next;
            continue;
        }
        if (w + length > size)
            return FailWalk(StateFolderLength,
                            QStringLiteral("Invalid directory length in %1 on position %2").arg(path).arg(w));
        const ByteReader bytes = all.Slice(size_t(w), length);
        const quint64 offset = w;
        w += length;
        ++records;
        IsoDirRecord r;
        const bool decoded = Iso_DecodeDirRecord(bytes, &r);
        if (records <= 2) {
            if (!decoded || r.extendedLength != 0 || !r.halvesAgree || !(r.flags & IsoFlag::Directory)
                || r.identifierLength != 1 || bytes.U8(33) != quint8(records - 1))
                return FailWalk(StateFolderRecord, QStringLiteral("Invalid folder header in %1").arg(path));
            continue;
        }
        const int n = r.identifierLength;
        if (!decoded || length < n - (n % 2) + 34 || r.extendedLength != 0 || !r.halvesAgree || n == 0)
            return FailWalk(StateFolderRecord,
                            QStringLiteral("Invalid record in %1 on position %2").arg(path).arg(offset));
        // The record's bytes stay in data while the folder is walked: no copy
        // (nor a byte array of its own) per record.
        const char* identifier = data.constData() + offset + 33;
        if (pieces && piecesId.size() == n && memcmp(piecesId.constData(), identifier, size_t(n)) == 0) {
            pieces->AddExtent(r.extent, r.dataLength);
            if (!(r.flags & IsoFlag::MultiExtent))
                pieces = nullptr;
            continue;
        }
        pieces = nullptr;

        QString name;
        // A Joliet name goes from the record to the entry without a string
        // of its own (an allocation per record showed in a listing's profile).
        ushort units[128];
        const ushort* childName = nullptr;
        if (suspSkip >= 0 && r.systemUseOffset + suspSkip < r.length) {
            QByteArray rockRidge;
            bool complete = false;
            IsoContinuation next;
            Iso_ReadRockRidgeName(bytes.Slice(size_t(r.systemUseOffset + suspSkip),
                                              size_t(r.length - r.systemUseOffset - suspSkip)),
                                  &rockRidge, &complete, &next);
            for (int hop = 0; hop < kMaxContinuations && next.length && next.length <= kSector && !complete; ++hop) {
                QByteArray area(int(next.length), '\0');
                if (!m_volume->ReadVolumeBytes((quint64(next.block) << kShift) + next.offset, next.length, area.data()))
                    break;
                Iso_ReadRockRidgeName(ByteReader(area), &rockRidge, &complete, &next);
            }
            if (!rockRidge.isEmpty())
                name = NarrowName(rockRidge);
        }
        if (name.isEmpty() && wide) {
            const int count = n / 2;
            for (int i = 0; i < count; ++i)
                units[i] = qFromBigEndian<quint16>(identifier + 2 * i);
            units[Iso_NameLength(units, count, false)] = 0;
            childName = units;
        } else if (name.isEmpty()) {
            name = Iso_FileName(NarrowName(identifier, n), true);
        }
        if (!childName)
            childName = name.utf16();

        quint32 attributes = 0;
        if (r.flags & IsoFlag::Hidden)
            attributes |= AttrHidden;
        if ((r.flags & IsoFlag::Directory) && !ancestors.contains(r.extent))
            attributes |= AttrDirectory;
        quint32 state = 0;
        if (r.extent < m_volume->GetFirstClusterNumber() || r.extent > m_volume->GetLastClusterNumber())
            state |= StateOutside;
        auto* child = new CEntryCDFS(offset, m_volume, this, childName, r.extent, r.dataLength, attributes, state);
        child->SetTree(m_tree);
        child->SetTimes(Iso_RecordingTime(r.date), 0, 0);
        if ((r.flags & IsoFlag::MultiExtent) && !(r.flags & IsoFlag::Directory)) {
            child->AddExtent(r.extent, r.dataLength);
            pieces = child;
            piecesId = QByteArray(identifier, n);
        }
        if (cKernelRoot* root = GetRoot())
            root->SendStorageEvent(child, Added, false);
    }
    return true;
}

QByteArray CEntryCDFS::QueryLayout(const QByteArray& request)
{
    auto* parent = dynamic_cast<CEntryCDFS*>(GetParentEntry());
    if (!parent || parent->GetTotalSize() > 0xFFFFFFFFull || GetId() > 0xFFFFFFFFull)
        return QByteArray();
    const ByteReader in(request);
    const qint32 code = request.size() >= 4 ? qint32(in.LE32(0)) : 0;
    QByteArray reply(32, '\0');
    auto put32 = [&](int at, qint32 v) {
        for (int i = 0; i < 4; ++i)
            reply[at + i] = char((quint32(v) >> (8 * i)) & 0xFF);
    };
    auto put64 = [&](int at, qint64 v) {
        for (int i = 0; i < 8; ++i)
            reply[at + i] = char((quint64(v) >> (8 * i)) & 0xFF);
    };
    put32(0, 3);
    put32(4, 1);
    put32(8, code);
    if (code >= 1) {
        put64(12, -1);
        put64(20, -1);
        put32(28, -1);
        return reply;
    }
    char head[2] = {0, 0};
    int error = 0;
    if (!parent->ReadData(GetId(), 2, head, &error) || (head[0] == 0 && head[1] == 0))
        return QByteArray();
    put64(12, qint64((quint64(parent->GetExtent()) << kShift) + GetId()));
    put32(20, qint32(quint8(head[0]) | (quint32(quint8(head[1])) << 8)));
    put32(24, -1);
    put32(28, 3);
    return reply;
}
