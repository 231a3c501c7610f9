// The journal passes of a full NTFS scan. The $LogFile pass takes FILE record
// images that the log still holds and files that a change-journal write plus
// a run-list update describe; the $UsnJrnl pass rebuilds the folders that the
// change journal names, so that orphans find their folders by name. The log
// is read page by page: a few pages are held, never the whole log.

#include "CVolumeNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CEntryNTFS.h"
#include "NtfsJournal.h"
#include "NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsLogFile.h"
#include "Structures/NtfsRunList.h"

#include <QSet>

#include <cstring>

namespace L = NtfsLogField;
namespace H = NtfsRecordHeader;

namespace {

constexpr qint64 kSmallestLog = 64 * 1024;
constexpr qint64 kLargestLog = qint64(1) << 30;
constexpr quint32 kProbe = 512;
constexpr quint32 kFromLogImage = 0x84000000;
constexpr quint32 kFromLoggedFile = 0x84800000;
constexpr quint32 kFromUsnFolder = 0x82000010;
constexpr quint16 kReaderSizesCorrected = 0x20;
constexpr quint32 kStateSizesCorrected = 0x4;
constexpr quint32 kStateLoggedFile = 0x6;
constexpr quint32 kStateShortName = 0x1;
constexpr int kCachedPages = 24;
constexpr qint64 kLargestLogRecord = 65536;
constexpr qint64 kUsnBlock = 64 * 1024;
constexpr qint64 kLeastUsnBytes = 60;
constexpr quint64 kRecordMask = 0xFFFFFFFFFFFFull;
constexpr quint64 kHighestRecord = 0x78000000;
constexpr qint64 kRootRecord = 5;
constexpr quint32 kUsnCreated = 0x100, kUsnDeleted = 0x200, kUsnRenamedTo = 0x2000;

bool PowerOfTwo(quint64 value) { return value && !(value & (value - 1)); }

quint64 ParentNumber(CEntry* entry)
{
    auto* ntfs = dynamic_cast<CEntryNTFS*>(entry);
    return ntfs ? ntfs->GetParentReference() & kRecordMask : 0;
}

// The first child of folder with all of required and none of excluded, its
// name compared without regard to case; a search for a folder ends at the
// first file, since folders come first.
CEntry* ChildNamed(CEntry* folder, const QString& name, quint32 required, quint32 excluded)
{
    if (!folder || !folder->IsChildListRead())
        return nullptr;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const quint32 attributes = child->GetAttributes();
        if ((required & AttrDirectory) && !(attributes & AttrDirectory))
            return nullptr;
        if ((attributes & required) == required && !(attributes & excluded)
            && child->NameEquals(name.utf16(), unsigned(name.size()), true))
            return child;
    }
    return nullptr;
}

QString NameFromUtf16(const char* bytes, int length)
{
    QVector<ushort> units(length / 2);
    for (int i = 0; i < units.size(); ++i)
        units[i] = ByteReader(bytes, size_t(length)).LE16(size_t(2 * i));
    return QString::fromUtf16(units.constData(), units.size());
}

} // namespace

// ---- Restart page ----

bool NTFS_ReadRestartPage(CEntryHandleNTFS* log, QByteArray* page)
{
    if (!log)
        return false;
    const qint64 size = log->GetAttributeDataSize();
    if (size < kSmallestLog)
        return true;
    const qint64 limit = size > kLargestLog ? kLargestLog : size & ~qint64(4095);
    if (limit < 16 * 1024 || ((limit - 8 * 1024) & ~qint64(4095)) < 192 * 1024)
        return false;
    QByteArray candidates[2];
    qint64 lsns[2] = {0, 0};
    bool onlyUnused = true;
    for (qint64 offset = 0; offset < limit; offset = offset ? offset * 2 : kProbe) {
        char block[kProbe];
        int error = 0;
        if (!log->ReadStream(quint64(offset), kProbe, block, &error))
            return false;
        const quint32 magic = ByteReader(block, kProbe).LE32(0);
        if (magic == 0xFFFFFFFF) {
            if (onlyUnused)
                continue;
            break;
        }
        onlyUnused = false;
        if (magic == kNtfsLogPageSignature)
            break;
        if (magic != kNtfsRestartSignature && magic != kNtfsCheckedSignature)
            continue;
        // The whole system page, when it is one a log can have and lies inside it.
        QByteArray whole(block, int(kProbe));
        const quint32 systemPage = ByteReader(block, kProbe).LE32(L::SystemPageSize);
        if (systemPage > kProbe && systemPage <= 65536 && PowerOfTwo(systemPage) && offset + systemPage <= size) {
            whole.resize(int(systemPage));
            if (!log->ReadStream(quint64(offset), systemPage, whole.data(), &error))
                return false;
        }
        const int slot = candidates[0].isEmpty() ? 0 : 1;
        QByteArray copy;
        qint64 lsn = 0;
        const bool valid =
            NTFS_CheckRestartPage(whole.constData(), size_t(whole.size()), quint64(offset), &copy, &lsn);
        if (valid) {
            candidates[slot] = copy;
            lsns[slot] = lsn;
        }
        if (offset != 0 && valid)
            break;
    }
    if (onlyUnused)
        return true;
    if (candidates[0].isEmpty())
        return false;
    const int kept = !candidates[1].isEmpty() && lsns[1] > lsns[0] ? 1 : 0;
    if (page)
        *page = candidates[kept];
    return true;
}

// ---- The log, page by page ----

NtfsLogWalk::NtfsLogWalk(CEntryHandleNTFS* log, quint32 pageSize, qint64 pages)
    : m_log(log), m_pageSize(pageSize), m_pages(pages), m_goodPages(pages), m_headers(int(pages)),
      m_zeros(int(pageSize), '\0')
{
}

void NtfsLogWalk::SetHeader(qint64 page, const NtfsLogPage& header)
{
    if (page >= 0 && page < m_pages)
        m_headers[int(page)] = header;
}

const NtfsLogPage& NtfsLogWalk::Header(qint64 page) const
{
    static const NtfsLogPage kNone;
    return page >= 0 && page < m_goodPages ? m_headers[int(page)] : kNone;
}

const QByteArray& NtfsLogWalk::Page(qint64 page)
{
    if (page < 4 || page >= m_goodPages || !m_log)
        return m_zeros;
    const auto cached = m_cache.constFind(page);
    if (cached != m_cache.constEnd())
        return *cached;
    QByteArray bytes(int(m_pageSize), '\0');
    int error = 0;
    if (!m_log->ReadStream(quint64(page) * m_pageSize, m_pageSize, bytes.data(), &error)
        || !NTFS_FixLogPage(bytes.data(), m_pageSize, nullptr))
        return m_zeros;
    if (m_order.size() >= kCachedPages)
        m_cache.remove(m_order.takeFirst());
    m_order.append(page);
    return *m_cache.insert(page, bytes);
}

bool NtfsLogWalk::Read(qint64 position, size_t count, char* out)
{
    if (position < 0 || position >= Size())
        return false;
    const qint64 page = position / m_pageSize;
    const size_t inPage = size_t(position % m_pageSize);
    if (count > m_pageSize - inPage)
        return false;
    memcpy(out, Page(page).constData() + inPage, count);
    return true;
}

quint16 NtfsLogWalk::LE16(qint64 position)
{
    char bytes[2] = {};
    return Read(position, 2, bytes) ? ByteReader(bytes, 2).LE16(0) : 0;
}

quint32 NtfsLogWalk::LE32(qint64 position)
{
    char bytes[4] = {};
    return Read(position, 4, bytes) ? ByteReader(bytes, 4).LE32(0) : 0;
}

// ---- $LogFile pass ----

void CVolumeNTFS::BuildRecordIndex()
{
    m_recordIndex.clear();
    for (const auto& item : m_entryIndex)
        if (item.second)
            m_recordIndex.insert(item.second->GetId(), item.second);
}

bool CVolumeNTFS::HasRecordTwin(quint64 record, quint64 parent, CEntry* entry)
{
    for (auto it = m_recordIndex.constFind(record); it != m_recordIndex.constEnd() && it.key() == record; ++it) {
        CEntry* known = it.value();
        if (known != entry && ParentNumber(known) == parent && known->CompareName(entry, true) == 0)
            return true;
    }
    return false;
}

quint64 CVolumeNTFS::PlaceLogFileEntries(QVector<NtfsLoggedFile>* files, quint64* folders, quint64* fileCount)
{
    if (!m_logFileData || !m_fullScan || !m_rootEntry)
        return 0;
    QVector<CEntry*> entries;
    ReadLogFile(&entries, files);
    if (m_recordIndex.isEmpty())
        BuildRecordIndex();
    quint64 placed = 0;
    QSet<qint64> kept;
    for (int i = entries.size() - 1; i >= 0; --i) {
        auto* entry = static_cast<CEntryNTFS*>(entries[i]);
        const qint64 number = entry->GetRecordNumber();
        const quint64 parent = entry->GetParentReference() & kRecordMask;
        // The later image of a record wins.
        if (kept.contains(number)
            || (entry->GetTotalSize() == 0 && HasRecordTwin(quint64(number), parent, entry))) {
            delete entry;
            continue;
        }
        kept.insert(number);
        if (entry->GetAttributes() & AttrDirectory) {
            CEntry* waiting = m_virtualFolderIndex.value(number);
            if (!waiting) {
                const auto found = m_foundFolders.constFind(number);
                if (found != m_foundFolders.constEnd() && found->entry->CompareName(entry, true) == 0) {
                    delete entry;
                    continue;
                }
                if (found == m_foundFolders.constEnd()) {
                    ScannedFolder known;
                    known.entry = entry;
                    known.deleted = true;
                    m_foundFolders.insert(number, known);
                }
            } else if (waiting->CompareName(entry, true) == 0) {
                delete entry;
                continue;
            } else {
                ScannedFolder known;
                known.entry = entry;
                known.deleted = true;
                m_foundFolders.insert(number, known);
            }
            if (!entry->IsChildListRead())
                entry->CreateChildList();
            ++*folders;
        } else {
            ++*fileCount;
        }
        PlaceInParent(entry, parent);
        ++placed;
    }
    return placed;
}

void CVolumeNTFS::ReadLogFile(QVector<CEntry*>* entries, QVector<NtfsLoggedFile>* files)
{
    if (!m_logFileData || m_logFileData->GetAttributeDataSize() < kSmallestLog)
        return;
    QByteArray restart;
    if (!NTFS_ReadRestartPage(m_logFileData, &restart) || restart.isEmpty())
        return;
    const quint32 pageSize = ByteReader(restart).LE32(L::LogPageSize);
    if (pageSize < 4096 || pageSize > 65536 || !PowerOfTwo(pageSize))
        return;
    const qint64 pages = qMin(m_logFileData->GetAttributeDataSize(), kLargestLog) / pageSize;
    if (pages <= 4)
        return;
    NtfsLogWalk walk(m_logFileData, pageSize, pages);
    ScanLogPages(&walk, entries);
    if (!m_damaged)
        WalkLogGroups(&walk, files);
}

void CVolumeNTFS::ScanLogPages(NtfsLogWalk* walk, QVector<CEntry*>* entries)
{
    const quint32 pageSize = walk->PageSize();
    const size_t recordSize = m_boot.fileRecordSize;
    QByteArray page(int(pageSize), '\0');
    QByteArray pending;
    qint64 pendingPage = 0;
    size_t pendingOffset = 0;
    for (qint64 p = 2; p < walk->Pages(); ++p) {
        NtfsLogPage header;
        int error = 0;
        if (!m_logFileData->ReadStream(quint64(p) * pageSize, pageSize, page.data(), &error)
            || !NTFS_FixLogPage(page.data(), pageSize, &header)) {
            walk->SetGoodPages(p);
            return;
        }
        walk->SetHeader(p, header);
        if (recordSize < 1024)
            continue;
        const ByteReader r(page);
        size_t at = header.dataOffset;
        if (!pending.isEmpty()) {
            const size_t inUse = ByteReader(pending).LE32(H::BytesInUse);
            const size_t held = size_t(pending.size());
            if (inUse > held) {
                const size_t missing = inUse - held;
                if (missing % 8 == 0 && at + missing <= pageSize) {
                    const QByteArray image = pending + page.mid(int(at), int(missing));
                    if (EntryFromLoggedRecord(entries, image, pendingPage, pendingOffset))
                        at += missing;
                }
            }
            pending.clear();
        }
        for (; at + L::RecordHeader <= pageSize; at += 8) {
            if (r.LE32(at) != kNtfsFileSignature)
                continue;
            const size_t inUse = r.LE32(at + H::BytesInUse);
            const size_t first = r.LE16(at + H::FirstAttribute);
            if (r.LE32(at + H::Allocated) != recordSize || inUse >= recordSize || inUse % 8 || first % 8
                || first >= 512 || first >= inUse)
                continue;
            if (at + inUse > pageSize) {
                pending = page.mid(int(at));
                pendingPage = p - 2;
                pendingOffset = at;
                break;
            }
            if (r.LE16(at + H::UsaOffset) >= 48
                && EntryFromLoggedRecord(entries, page.mid(int(at), int(inUse)), p - 2, at))
                at += inUse - 8;
        }
    }
}

void CVolumeNTFS::WalkLogGroups(NtfsLogWalk* walk, QVector<NtfsLoggedFile>* files)
{
    const qint64 pages = walk->Pages();
    int groups = 0;
    bool open = false;
    for (qint64 p = 4; p < pages; ++p) {
        const NtfsLogPage& h = walk->Header(p);
        if (h.signature == 0)
            break;
        if (h.pagePosition == 1)
            open = true;
        if (open && h.pagePosition == h.pageCount) {
            ++groups;
            open = false;
        }
    }
    walk->groupsLeft = groups;
    const qint64 pageSize = walk->PageSize();
    for (qint64 p = 4; walk->groupsLeft > 0 && p < pages; ++p) {
        while (p < pages && walk->Header(p).signature == kNtfsLogPageSignature && walk->Header(p).pagePosition != 1)
            ++p;
        if (p >= pages || walk->Header(p).signature != kNtfsLogPageSignature)
            break;
        const qint64 endPage = p + walk->Header(p).pageCount;
        qint64 end = endPage * pageSize;
        if (endPage < pages && walk->Header(endPage).signature == kNtfsLogPageSignature)
            end += walk->Header(endPage).nextRecordOffset;
        end = qMin(end, walk->Size());
        const bool good = ParseLogPageGroup(walk, p * pageSize, end);
        for (const NtfsLoggedFile& file : walk->collected)
            if (file.RecordNumber() >= 16 && file.ParentNumber() >= 5 && !file.name.isEmpty()
                && !file.runStarts.isEmpty() && file.size > 0)
                files->append(file);
        walk->collected.clear();
        ++(good ? walk->groupsGood : walk->groupsBad);
        --walk->groupsLeft;
    }
}

namespace {

// The position bytes further on in the log's data, past the header of each
// page crossed; the next page's data when fewer than a record header would
// remain in the page. -1 past the log.
qint64 AdvanceInLog(qint64 position, qint64 bytes, qint64 pageSize, qint64 size)
{
    while (bytes > 0) {
        const qint64 room = pageSize - position % pageSize;
        if (bytes < room) {
            position += bytes;
            break;
        }
        bytes -= room;
        position += room + qint64(L::PageData);
    }
    if (pageSize - position % pageSize < qint64(L::RecordHeader))
        position = (position / pageSize + 1) * pageSize + qint64(L::PageData);
    return position <= size ? position : -1;
}

} // namespace

bool CVolumeNTFS::ParseLogPageGroup(NtfsLogWalk* walk, qint64 start, qint64 end)
{
    NtfsLoggedFile current;
    walk->runsFound = walk->nameFound = false;
    const qint64 pageSize = walk->PageSize();
    const quint16 next = walk->Header(start / pageSize).nextRecordOffset;
    // The first record of the group starts there; a full page means the next page's data.
    if (next < L::PageData)
        return false;
    qint64 position = next >= pageSize ? start + pageSize + qint64(L::PageData) : start + next;
    if (pageSize - position % pageSize < qint64(L::RecordHeader))
        position = (position / pageSize + 1) * pageSize + qint64(L::PageData);
    while (position < walk->Size()) {
        if (!ParseLogRecord(walk, &current, position, end))
            return false;
        if (walk->runsFound && walk->nameFound) {
            current.lastPosition = quint32(position);
            walk->collected.append(current);
            current = NtfsLoggedFile();
            walk->runsFound = walk->nameFound = false;
        }
        const quint32 length = walk->LE32(position + qint64(L::ClientDataLength));
        if (length % 8 || qint64(L::RecordHeader) + length > 65535)
            return false;
        position = AdvanceInLog(position, qint64(L::RecordHeader) + length, pageSize, walk->Size());
        if (position < 0)
            return false;
        if (position >= end || position >= walk->Size() || walk->LE32(position + qint64(L::ClientDataLength)) == 0)
            break;
    }
    return position < walk->Size();
}

bool CVolumeNTFS::ParseLogRecord(NtfsLogWalk* walk, NtfsLoggedFile* value, qint64 position, qint64 end)
{
    const qint64 pageSize = walk->PageSize();
    const quint32 length = walk->LE32(position + qint64(L::ClientDataLength));
    const qint64 total = qint64(L::RecordHeader) + length;
    if (total > kLargestLogRecord || position + total > walk->Size())
        return false;
    // The record as one piece, gathered from the data of the pages it spans.
    QByteArray record(int(total), '\0');
    qint64 copied = 0;
    for (qint64 at = position; copied < total;) {
        const NtfsLogPage& page = walk->Header(at / pageSize);
        if (page.signature != kNtfsLogPageSignature || page.dataOffset != L::PageData || at >= end
            || at >= walk->Size())
            return false;
        const qint64 chunk = qMin(pageSize - at % pageSize, total - copied);
        if (at + chunk > end || !walk->Read(at, size_t(chunk), record.data() + copied))
            return false;
        copied += chunk;
        at += chunk;
        if (at % pageSize == 0)
            at += qint64(L::PageData);
    }
    const ByteReader client(record.constData() + L::RecordHeader, length);
    const quint16 redo = client.LE16(L::RedoOperation), undo = client.LE16(L::UndoOperation);
    const size_t redoOffset = client.LE16(L::RedoOffset), redoLength = client.LE16(L::RedoLength);
    const size_t undoOffset = client.LE16(L::UndoOffset), undoLength = client.LE16(L::UndoLength);
    const char* data = record.constData() + L::RecordHeader;
    if (redo == NtfsLogUpdateMappingPairs && undo == NtfsLogSetNewSizes)
        return true;
    if (redo == NtfsLogUpdateMappingPairs && undo == NtfsLogUpdateMappingPairs) {
        if (redoLength <= 2 || undoLength <= 2 || redoOffset < 0x28 || undoOffset <= 0x28 || undoOffset <= redoOffset
            || redoOffset % 8 || undoOffset % 8 || redoOffset + redoLength > length
            || undoOffset + undoLength > length)
            return true;
        auto usable = [&](size_t offset, size_t bytes) {
            const quint8 head = client.U8(offset);
            const int lengthSize = head & 0xF, offsetSize = head >> 4;
            return lengthSize >= 1 && lengthSize <= 9 && offsetSize >= 1 && offsetSize <= 8
                   && size_t(lengthSize + offsetSize) < bytes;
        };
        QVector<qint64> starts, lengths;
        qint64 clusters = 0;
        if (usable(undoOffset, undoLength))
            clusters = DecodeRunList(reinterpret_cast<const quint8*>(data + undoOffset),
                                     int(qMin<size_t>((undoLength + 7) & ~size_t(7), length - undoOffset)), &starts,
                                     &lengths);
        else if (usable(redoOffset, redoLength))
            clusters = DecodeRunList(reinterpret_cast<const quint8*>(data + redoOffset), int(redoLength), &starts,
                                     &lengths);
        if (clusters > 0) {
            value->runStarts = starts;
            value->runLengths = lengths;
            value->size = clusters << GetClusterByteShift();
            walk->runsFound = true;
            if (value->name.isEmpty()) {
                value->fileReference = value->parentReference = 0;
                value->time = value->attributes = 0;
                value->firstPosition = quint32(position);
                walk->nameFound = false;
            }
        }
        return true;
    }
    if (redo == NtfsLogUpdateNonResident) {
        if (redoLength <= 61 || redoOffset == 0 || redoOffset % 8 || redoOffset + redoLength > length)
            return true;
        NtfsUsnRecord u;
        if (!NTFS_ReadUsnRecord(data, length, redoOffset, &u) || u.length != redoLength || u.nameLength < 2
            || size_t(u.nameOffset) + u.nameLength > u.length || client.LE16(u.nameAt) == 0 || u.RecordNumber() < 16
            || qint64(u.RecordNumber()) >= m_mftRecordCount)
            return true;
        value->fileReference = u.fileReference;
        value->parentReference = u.parentReference;
        value->lsn = qint64(ByteReader(record).LE64(0));
        value->time = NTFS_TimeToUnix(u.timeStamp);
        value->attributes = u.attributes;
        value->name = NameFromUtf16(data + u.nameAt, u.nameLength);
        walk->nameFound = true;
        if (!walk->runsFound)
            value->firstPosition = quint32(position);
    }
    return true;
}

qint64 CVolumeNTFS::DecodeRunList(const quint8* pairs, int length, QVector<qint64>* starts, QVector<qint64>* lengths)
{
    starts->clear();
    lengths->clear();
    const qint64 clusterCount = qint64(m_totalSectors >> m_clusterShift);
    // More clusters than bytes can count: damage, not a file.
    const qint64 mostClusters = qint64(1) << (62 - GetClusterByteShift());
    qint64 start = 0, total = 0;
    for (int at = 0; at < length && pairs[at] != 0;) {
        NtfsMappingPair pair;
        const int used = NTFS_DecodeMappingPair(pairs + at, size_t(length - at), &pair);
        if (used < 2 || pair.length < 1)
            break;
        const qint64 runLength = qint64(pair.length);
        if (pair.sparse) {
            starts->append(-1);
        } else {
            start += pair.difference;
            if (start < 0 || start + runLength >= clusterCount) {
                starts->clear();
                lengths->clear();
                return 0;
            }
            starts->append(start);
        }
        lengths->append(runLength);
        total += runLength;
        if (total > mostClusters) {
            starts->clear();
            lengths->clear();
            return 0;
        }
        at += used;
    }
    return total;
}

bool CVolumeNTFS::EntryFromLoggedRecord(QVector<CEntry*>* entries, const QByteArray& image, qint64 page,
                                        size_t offset)
{
    const quint32 recordSize = m_boot.fileRecordSize;
    if (recordSize < 1024 || image.size() > int(recordSize))
        return false;
    QByteArray buffer = image;
    buffer.append(QByteArray(int(recordSize) - image.size(), '\0'));
    quint16 flags = 0;
    const quint16 bitmap = NTFS_CheckLoggedRecord(buffer.constData(), recordSize, &flags);
    if (flags || (bitmap & NtfsTypeBit(NtfsAttributeList)) || ByteReader(buffer).LE64(H::BaseReference) != 0)
        return false;
    NtfsRecordReader reader(this);
    reader.Clear();
    reader.entryAttributes = kFromLogImage;
    reader.record = buffer;
    const qint64 number = ByteReader(buffer).LE32(H::RecordNumber);
    if (!reader.ParseImage(number) || reader.attributes.empty())
        return false;
    auto* entry = static_cast<CEntryNTFS*>(CreateEntry(nullptr));
    entry->SetId(quint64(number));
    entry->SetRecordPosition(qint64((quint64(page) << 32) | offset));
    entry->SetAttributes(entry->GetAttributes() | kFromLogImage);
    if (!FillEntryFromLoggedRecord(entry, &reader) || (entry->GetStateFlags() & kStateShortName)) {
        delete entry;
        return false;
    }
    entries->append(entry);
    return true;
}

bool CVolumeNTFS::FillEntryFromLoggedRecord(CEntryNTFS* entry, NtfsRecordReader* reader)
{
    if (!FillEntryFromReader(entry, reader))
        return false;
    // The standard information set the attribute word; the marks of the log stay.
    entry->SetAttributes(entry->GetAttributes() | kFromLogImage);
    if (reader->checkFlags & kReaderSizesCorrected)
        entry->SetStateFlags(entry->GetStateFlags() | kStateSizesCorrected);
    if (entry->GetAttributes() & AttrDirectory)
        return true;
    // The image cannot be read again: the entry keeps the handles it was made with.
    if (reader->data && reader->data->handle)
        entry->SetCachedHandle(reader->data->handle.release());
    else
        entry->CreateEmptyHandle();
    for (int i = 0; i < entry->GetChildCount(); ++i) {
        auto* stream = static_cast<CEntry*>(entry->GetChild(i));
        for (const auto& owned : reader->attributes) {
            NtfsAttributeInfo* a = owned.get();
            if (a->Type() == NtfsData && a->handle && !a->name.isEmpty() && a->LowestVcn() == 0
                && stream->NameEquals(a->name.constData(), unsigned(a->name.size()), false)) {
                stream->SetCachedHandle(a->handle.release());
                break;
            }
        }
        stream->SetAttributes(stream->GetAttributes() | kFromLogImage);
    }
    return true;
}

quint64 CVolumeNTFS::AddLostFoundEntries(const QVector<NtfsLoggedFile>& files)
{
    if (!m_rootEntry)
        return 0;
    if (m_recordIndex.isEmpty())
        BuildRecordIndex();
    quint64 count = 0;
    for (const NtfsLoggedFile& file : files) {
        if (file.size <= 0 || file.name.isEmpty() || file.RecordNumber() > kHighestRecord)
            continue;
        auto* entry = static_cast<CEntryNTFS*>(CreateEntry(nullptr));
        if (!FillEntryFromLoggedFile(entry, file)
            || (entry->GetTotalSize() == 0 && HasRecordTwin(file.RecordNumber(), file.ParentNumber(), entry))) {
            delete entry;
            continue;
        }
        PlaceInParent(entry, file.ParentNumber());
        ++count;
    }
    return count;
}

bool CVolumeNTFS::FillEntryFromLoggedFile(CEntryNTFS* entry, const NtfsLoggedFile& file)
{
    if (!entry || file.size <= 0 || file.runStarts.isEmpty() || file.runStarts.size() != file.runLengths.size())
        return false;
    entry->SetId(file.RecordNumber());
    entry->SetParentReference(file.parentReference);
    entry->SetTimes(file.time, file.time, file.time);
    entry->SetAttributes(entry->GetAttributes() | kFromLoggedFile);
    entry->SetStateFlags(entry->GetStateFlags() | kStateLoggedFile);
    if (file.name.isEmpty())
        return false;
    entry->SetRawName(file.name.utf16(), unsigned(file.name.size()), false);
    entry->SetSize(quint64(file.size));
    auto* handle = new CEntryHandleNTFS(entry);
    qint64 clusters = 0;
    for (int i = 0; i < file.runStarts.size(); ++i) {
        const bool sparse = file.runStarts[i] < 0;
        handle->AddClusterRun(sparse ? 0 : quint64(file.runStarts[i]), quint64(file.runLengths[i]), sparse);
        clusters += file.runLengths[i];
    }
    if (clusters <= 0) {
        delete handle;
        return false;
    }
    handle->SetAttributeDataSize(file.size);
    entry->SetCachedHandle(handle);
    entry->SetRecordPosition(qint64((quint64(file.firstPosition) << 32) | file.lastPosition));
    entry->SetFirstCluster(file.runStarts.first());
    return true;
}

// ---- $UsnJrnl pass ----

CEntry* CVolumeNTFS::FindUsnJournal(qint64* start)
{
    static const QString kExtend = QStringLiteral("$Extend"), kUsnJrnl = QStringLiteral("$UsnJrnl"),
                         kJ = QStringLiteral("$J");
    CEntry* extend = ChildNamed(m_rootEntry, kExtend, 0x16, 0xA0004800);
    CEntry* journal = ChildNamed(extend, kUsnJrnl, 0x6, 0x80004010);
    auto* stream = dynamic_cast<CEntryNTFS*>(ChildNamed(journal, kJ, AttrNamedStream, 0));
    if (!stream)
        return nullptr;
    m_usnJournal = stream;
    auto* handle = dynamic_cast<CEntryHandleNTFS*>(stream->GetHandle());
    const qint64 clusterBytes = qint64(1) << GetClusterByteShift();
    if (!handle || handle->GetSize() <= 65535 || handle->GetClusterCount() * clusterBytes < 65536) {
        stream->ReleaseHandle();
        m_usnJournal = nullptr;
        return nullptr;
    }
    QVector<quint64> starts, lengths;
    handle->GetRuns(&starts, &lengths);
    qint64 sparse = 0;
    bool data = false;
    for (int i = 0; i < starts.size() && !data; ++i) {
        if (starts[i] == CEntryHandle::SparseStart)
            sparse += qint64(lengths[i]);
        else
            data = true;
    }
    const qint64 offset = sparse * clusterBytes;
    if (!data || sparse >= handle->GetClusterCount() || offset >= handle->GetAttributeDataSize()) {
        stream->ReleaseHandle();
        m_usnJournal = nullptr;
        return nullptr;
    }
    *start = offset;
    return stream;
}

bool CVolumeNTFS::UsnJournalStep(quint64 position, quint64* advance, quint64* folders)
{
    if (!m_usnJournal) {
        qint64 start = 0;
        CEntry* journal = m_rootEntry ? FindUsnJournal(&start) : nullptr;
        if (!journal) {
            *advance = m_scanTotal - position;
            m_usnPassDone = true;
            return true;
        }
        if (m_recordIndex.isEmpty())
            BuildRecordIndex();
        const qint64 size = static_cast<CEntryHandleNTFS*>(journal->GetHandle())->GetAttributeDataSize();
        m_usnOffset = start;
        m_usnBytesPerStep = qMax<qint64>(kLeastUsnBytes, qint64(quint64(size - start) / (m_scanTotal - position)));
        m_usnPrevious.clear();
    }
    qint64 remaining = 0;
    const bool result = ParseUsnRecords(folders, &remaining);
    if (remaining >= kLeastUsnBytes) {
        *advance = 1;
    } else {
        *advance = m_scanTotal - position;
        m_usnPassDone = true;
    }
    return result;
}

bool CVolumeNTFS::ParseUsnRecords(quint64* folders, qint64* remaining)
{
    auto* handle = m_usnJournal ? dynamic_cast<CEntryHandleNTFS*>(m_usnJournal->GetHandle()) : nullptr;
    if (!handle) {
        *remaining = 0;
        return true;
    }
    const qint64 size = handle->GetAttributeDataSize();
    QByteArray block(int(kUsnBlock), '\0');
    bool result = true;
    for (qint64 budget = m_usnBytesPerStep; budget > 0 && size - m_usnOffset > 64; budget -= kUsnBlock) {
        const qint64 count = qMin(size - m_usnOffset, kUsnBlock);
        int error = 0;
        if (!handle->ReadStream(quint64(m_usnOffset), quint32(count), block.data(), &error)) {
            result = false;
            break;
        }
        for (qint64 at = 0; count - at >= 64;) {
            NtfsUsnRecord record;
            if (!NTFS_ReadUsnRecord(block.constData(), size_t(count), size_t(at), &record)
                || !NTFS_IsSoundUsnRecord(record, size_t(count - at), m_usnOffset + at)) {
                at += 8;
                continue;
            }
            TakeUsnRecord(record, block.constData() + at, folders);
            at += record.length;
        }
        m_usnOffset += kUsnBlock;
    }
    *remaining = qMax<qint64>(0, size - m_usnOffset);
    return result;
}

void CVolumeNTFS::TakeUsnRecord(const NtfsUsnRecord& record, const char* bytes, quint64* folders)
{
    if (!(record.reason & (kUsnCreated | kUsnDeleted | kUsnRenamedTo)))
        return;
    const QByteArray name(bytes + record.nameOffset, record.nameLength);
    // The same change met twice (several reasons are logged one after another).
    if (m_usnPrevious.fileReference == record.fileReference
        && m_usnPrevious.parentReference == record.parentReference && m_usnPrevious.name == name
        && m_usnPrevious.nameOffset == record.nameOffset && !m_usnPrevious.name.isNull())
        return;
    if (quint32(record.fileReference) == quint32(record.parentReference) || quint32(record.fileReference) <= 26)
        return;
    auto remember = [&] {
        m_usnPrevious.fileReference = record.fileReference;
        m_usnPrevious.parentReference = record.parentReference;
        m_usnPrevious.nameOffset = record.nameOffset;
        m_usnPrevious.name = name;
    };
    if (!(record.attributes & (AttrDirectory | 0x10000000))) {
        remember();
        return;
    }
    const quint64 parent = record.ParentNumber();
    const qint64 number = qint64(record.RecordNumber());
    if (parent < quint64(kRootRecord) || parent > kHighestRecord)
        return;
    const QString text = NameFromUtf16(name.constData(), name.size());
    auto* folder = static_cast<CEntryNTFS*>(CreateEntry(nullptr));
    folder->SetId(quint64(number));
    folder->SetRawName(text.utf16(), unsigned(text.size()), false);
    folder->SetAttributes(((record.attributes & 0xFFFF) & ~quint32(AttrDirectory)) | kFromUsnFolder);
    if (HasRecordTwin(quint64(number), parent, folder)) {
        delete folder;
        return;
    }
    CEntry* above = nullptr;
    if (parent == quint64(kRootRecord))
        above = m_rootEntry;
    else if (m_foundFolders.contains(qint64(parent)))
        above = m_foundFolders.value(qint64(parent)).entry;
    else
        above = VirtualFolder(&m_virtualFolderIndex, qint64(parent));
    folder->SetParentReference(record.parentReference);
    folder->CreateChildList();
    const bool waiting = m_virtualFolderIndex.contains(number);
    if (!waiting) {
        const auto found = m_foundFolders.constFind(number);
        if (found != m_foundFolders.constEnd() && ParentNumber(found->entry) == parent
            && found->entry->CompareName(folder, true) == 0) {
            delete folder;
            return;
        }
    }
    // Attached first: what waits for the folder may hold its own ancestors,
    // and those stay where they are (a loop falls back to the lost and found).
    CEntry::AttachChild(above, folder);
    if (waiting) {
        AddScannedFolder(folder, 0, true);
    } else if (!m_foundFolders.contains(number)) {
        ScannedFolder known;
        known.entry = folder;
        known.deleted = true;
        m_foundFolders.insert(number, known);
    }
    ++*folders;
    remember();
}
