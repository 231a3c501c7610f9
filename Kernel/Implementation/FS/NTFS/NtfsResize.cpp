/*
 * Decides whether an NTFS volume may be resized and works out the disk writes for it, without
 * writing anything itself. NTFS_ResizeRefusal gives the first reason against a resize, or an empty
 * string. NTFS_PlanResize reads the boot sector, the stored records and the old $Bitmap straight
 * from the partition, builds their new contents in memory and lists them as ordered steps. Record
 * edits follow one path: OpenRecord makes a fixed-up copy, the sizes and the attribute are
 * replaced, and CloseRecord protects it again as the last edit. Both entry points share
 * NTFS_BitmapDisagreement, so they judge the $Bitmap sizes alike.
 */
#include "NtfsResize.h"

#include "CEntry.h"
#include "CEntryHandleNTFS.h"
#include "CPartition.h"
#include "CVolumeNTFS.h"
#include "NtfsJournal.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsLogFile.h"
#include "Structures/NtfsRunList.h"

#include <cstring>
#include <limits>

namespace {

constexpr quint16 kVolumeDirty = 0x0001;
constexpr quint16 kRestartVolumeClean = 0x0002;
constexpr size_t kRestartFlags = 0x0E;
// Standard information, file name and data: the records rewritten need all three.
constexpr quint16 kNeededAttributes = 0x85;
// The largest single read, and also the size of each planned write of the new $Bitmap.
constexpr quint32 kChunk = 1u << 20;
const ushort kBadName[4] = {'$', 'B', 'a', 'd'};

quint16 Get16(const QByteArray& b, size_t at)
{
    return ByteReader(b.constData(), size_t(b.size())).LE16(at);
}

quint32 Get32(const QByteArray& b, size_t at)
{
    return ByteReader(b.constData(), size_t(b.size())).LE32(at);
}

quint64 Get64(const QByteArray& b, size_t at)
{
    return ByteReader(b.constData(), size_t(b.size())).LE64(at);
}

void Put16(QByteArray* b, size_t at, quint16 v)
{
    for (int i = 0; i < 2; ++i)
        (*b)[int(at) + i] = char(v >> (8 * i));
}

void Put32(QByteArray* b, size_t at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        (*b)[int(at) + i] = char(v >> (8 * i));
}

void Put64(QByteArray* b, size_t at, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        (*b)[int(at) + i] = char(v >> (8 * i));
}

// Reads in pieces of at most 1 MiB. A length of 0 succeeds without a read; after a failure, out
// may already hold the earlier pieces.
bool ReadAt(CPartition* partition, quint64 offset, quint64 length, char* out)
{
    while (length) {
        const quint32 piece = quint32(qMin<quint64>(length, kChunk));
        int error = 0;
        if (!partition->ReadBytes(offset, piece, out, &error))
            return false;
        offset += piece;
        out += piece;
        length -= piece;
    }
    return true;
}

// Cluster 19 is bit 3 of byte 2. The caller keeps bit inside the map.
bool TestBit(const QByteArray& map, quint64 bit)
{
    return (quint8(map[int(bit >> 3)]) >> (bit & 7)) & 1;
}

// The 64 bits from bit (a multiple of 64) on.
quint64 Word(const QByteArray& map, quint64 bit)
{
    quint64 word = 0;
    // The word is in the machine's byte order, which does not matter because callers compare it
    // only with all zeros or all ones. Eight bytes must be left in the map from here.
    std::memcpy(&word, map.constData() + (bit >> 3), 8);
    return word;
}

// Sets or clears the bits from from up to, but not including, to. The end is cut to the map, and
// an empty or reversed range does nothing.
void SetBits(QByteArray* map, quint64 from, quint64 to, bool value)
{
    const quint64 limit = quint64(map->size()) * 8;
    to = qMin(to, limit);
    for (quint64 bit = from; bit < to; ++bit) {
        // For bits 5 to 20, bits 5 to 7 go one by one, 8 to 15 as a whole byte, and 16 to 19 one
        // by one again. The loop's own step completes the jump of 8.
        if ((bit & 7) == 0 && bit + 8 <= to) {
            (*map)[int(bit >> 3)] = value ? char(0xFF) : char(0);
            bit += 7;
            continue;
        }
        const quint8 mask = quint8(1u << (bit & 7));
        char* byte = map->data() + (bit >> 3);
        *byte = value ? char(quint8(*byte) | mask) : char(quint8(*byte) & quint8(~mask));
    }
}

// A record as stored (update sequence applied), fixed up for editing; false
// unless it passes the strict check and holds the attributes a rewrite needs.
bool OpenRecord(const QByteArray& stored, QByteArray* work)
{
    *work = stored;
    // The check runs on the copy, so stored keeps the bytes as they are on the disk, which the
    // plan later records as the previous contents.
    quint16 flags = 0;
    const quint16 bits = NTFS_CheckMftRecord(work->data(), size_t(work->size()), &flags);
    return flags == 0 && (bits & kNeededAttributes) == kNeededAttributes;
}

// Has to be the last edit: protecting puts the sequence number over the last two bytes of each
// protected stretch, so the record is no longer plain data afterwards.
bool CloseRecord(QByteArray* work)
{
    Put64(work, 0x08, 0);   // no log record describes this state of the record
    return NTFS_ProtectRecord(work->data(), size_t(work->size()), Get16(*work, NtfsRecordHeader::UsaOffset),
                              Get16(*work, NtfsRecordHeader::UsaCount));
}

// Puts attr in place of the attribute at offset; what follows moves with it.
bool SpliceAttribute(QByteArray* record, size_t at, const QByteArray& attr)
{
    const quint32 oldLength = Get32(*record, at + 4);
    const quint32 inUse = Get32(*record, NtfsRecordHeader::BytesInUse);
    // With 416 bytes in use, replacing a 72-byte attribute by one of 80 gives 424. The result must
    // still fit the record, or it is refused and left untouched.
    const quint64 newInUse = quint64(inUse) - oldLength + quint64(attr.size());
    if (at + oldLength > inUse || newInUse > quint64(record->size()))
        return false;
    // Attributes after the replaced one, and the end marker, are carried over; bytes past the used
    // part are not kept but filled with zeros up to the full record size.
    QByteArray rebuilt = record->left(int(at)) + attr + record->mid(int(at + oldLength), int(inUse - at - oldLength));
    rebuilt.append(QByteArray(record->size() - rebuilt.size(), '\0'));
    // The update sequence words sit at the sector ends; protect rewrites them.
    *record = rebuilt;
    Put32(record, NtfsRecordHeader::BytesInUse, quint32(newInUse));
    return true;
}

// A non-resident attribute with new sizes and mapping pairs.
QByteArray RebuildNonResident(const QByteArray& record, size_t at, quint64 lastVcn, quint64 allocated,
                              quint64 dataSize, quint64 initialized, const QByteArray& pairs)
{
    // Everything before the mapping pairs is kept, the attribute's name and flags included. The
    // size fields written below reach up to offset 0x3F, so callers first check that the pairs
    // start at 0x40 or later.
    const quint16 pairsOffset = Get16(record, at + 0x20);
    QByteArray attr = record.mid(int(at), pairsOffset) + pairs;
    // Attributes are multiples of 8 long: 70 bytes get 2 of padding, and the outer remainder makes
    // it 0 when 72 already fits.
    attr.append(QByteArray((8 - attr.size() % 8) % 8, '\0'));
    Put32(&attr, 4, quint32(attr.size()));
    Put64(&attr, 0x10, 0);
    Put64(&attr, 0x18, lastVcn);
    Put64(&attr, 0x28, allocated);
    Put64(&attr, 0x30, dataSize);
    Put64(&attr, 0x38, initialized);
    return attr;
}

// Changes the sizes kept inside the file name attribute in place, so no offset in the record
// moves. The first file name attribute found is the one updated.
bool SetFileNameSizes(QByteArray* record, quint64 allocated, quint64 real)
{
    const size_t fn = NTFS_FindAttribute(record->constData(), size_t(record->size()), NtfsFileNameAttribute, nullptr,
                                         0, 0xFFFF);
    if (!fn || !NTFS_IsSoundResident(record->constData(), size_t(record->size()), fn))
        return false;
    const size_t value = fn + Get16(*record, fn + 0x14);
    // 0x42 bytes are the fixed part of a file name value; both size fields lie within it.
    if (Get32(*record, fn + 0x10) < 0x42)
        return false;
    Put64(record, value + 0x28, allocated);
    Put64(record, value + 0x30, real);
    return true;
}

// Gives an empty array when the runs could not be packed. Callers must test for that, since an
// attribute without pairs would describe no clusters.
QByteArray PackRuns(const QVector<NtfsRun>& runs, int room)
{
    QByteArray pairs(qMax(room, 16), '\0');
    const size_t n = NTFS_PackRunList(reinterpret_cast<quint8*>(pairs.data()), size_t(pairs.size()), runs.constData(),
                                      size_t(runs.size()));
    return n ? pairs.left(int(n)) : QByteArray();
}

CEntry* FindRootChild(CVolumeNTFS* volume, const QString& name)
{
    CEntry* root = volume->GetRootEntry();
    if (!root)
        return nullptr;
    const int count = root->GetChildCount();
    for (int i = 0; i < count; ++i) {
        auto* child = dynamic_cast<CEntry*>(root->GetChild(i));
        // Names compare without case, as Windows does; children that are not a CEntry are passed
        // over.
        if (child && child->GetDisplayName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

} // namespace

QString NTFS_BitmapDisagreement(CVolumeNTFS* volume, quint64 clusters)
{
    CEntryHandleNTFS* bitmap = volume ? volume->GetVolumeBitmap() : nullptr;
    if (!bitmap)
        return QStringLiteral("its $Bitmap could not be read");
    // One bit a cluster, in whole 8-byte words, with at most a cluster of
    // slack: sizes beyond that do not describe this volume.
    const quint64 needed = (clusters + 7) / 8;
    // For 1000001 clusters, 125001 bytes are needed, rounded up to 125008. With 4096-byte
    // clusters, data sizes up to 129104 are accepted.
    const quint64 limit = ((needed + 7) & ~quint64(7)) + volume->GetClusterSize();
    const qint64 data = bitmap->GetAttributeDataSize();
    const qint64 initialized = bitmap->GetInitializedSize();
    const quint64 allocated = bitmap->GetSize();
    // A $Bitmap short in any of its three sizes would leave clusters without a known state, and a
    // resident one has no runs to read the map from.
    if (bitmap->IsResident() || data < 0 || quint64(data) < needed || quint64(data) > limit
        || (initialized >= 0 && quint64(initialized) < needed) || allocated < quint64(data))
        return QStringLiteral("its $Bitmap (data size %1, initialized size %2, allocated size %3 bytes) does not "
                              "describe its %4 clusters (%5 bytes); check and repair the volume first")
            .arg(data)
            .arg(initialized)
            .arg(allocated)
            .arg(clusters)
            .arg(needed);
    return QString();
}

// The checks stop at the first reason found, and an empty string means none was found.
QString NTFS_ResizeRefusal(CVolumeNTFS* volume)
{
    if (!volume)
        return QStringLiteral("no volume");
    if (volume->GetVolumeFlags() & kVolumeDirty)
        return QStringLiteral("the volume is marked dirty (scheduled for a check); check and repair it first");
    // The boot sector's cluster count, as the plan will read it.
    const quint64 clusters = volume->GetTotalSectors() >> volume->GetClusterShift();
    const QString bitmap = NTFS_BitmapDisagreement(volume, clusters);
    if (!bitmap.isEmpty())
        return bitmap;

    // A hibernated system keeps the volume's state in memory: whatever is
    // written now is lost or destroys files when it resumes.
    if (CEntry* hiberfile = FindRootChild(volume, QStringLiteral("hiberfil.sys"))) {
        char magic[4] = {};
        int error = 0;
        if (hiberfile->GetTotalSize() >= 4 && hiberfile->ReadData(0, 4, magic, &error)) {
            // The case of the signature does not matter. A file with another signature, or one
            // shorter than 4 bytes, does not stop the resize.
            const QByteArray head = QByteArray(magic, 4).toLower();
            if (head == "hibr" || head == "rstr")
                return QStringLiteral("Windows is hibernated on the volume (hiberfil.sys holds a live image); "
                                      "resume it and shut it down fully first");
        } else if (hiberfile->GetTotalSize() >= 4) {
            // When the state cannot be told, the answer is a refusal, as resizing under a
            // hibernated system could destroy files.
            return QStringLiteral("hiberfil.sys could not be read to tell whether Windows is hibernated");
        }
    }

    // The log as it is on the disk now, not as a scan may have kept it.
    CEntryHandleNTFS log(volume, volume->GetClusterByteShift());
    // Record 2 is $LogFile. An empty log is refused just as an unreadable one is.
    if (!volume->LoadAttribute(2, NtfsData, nullptr, 0, &log, true) || log.GetAttributeDataSize() <= 0)
        return QStringLiteral("the $LogFile could not be read");
    QByteArray page;
    if (!NTFS_ReadRestartPage(&log, &page))
        return QStringLiteral("the $LogFile has no valid restart page");
    // An empty page: the log was reset (never used since), nothing to replay.
    if (!page.isEmpty()) {
        const ByteReader r(page.constData(), size_t(page.size()));
        if (r.LE32(0) != kNtfsRestartSignature)
            return QStringLiteral("the $LogFile was left by a check that did not finish");
        const size_t area = r.LE16(NtfsLogField::RestartAreaOffset);
        if (!r.Has(area, kRestartFlags + 2))
            return QStringLiteral("the $LogFile has no valid restart area");
        const quint16 inUse = r.LE16(area + NtfsLogField::ClientInUseList);
        const quint16 flags = r.LE16(area + kRestartFlags);
        // Either sign is enough: no client has the log in use, or the restart area carries the
        // clean flag. Only a log in use without that flag is refused.
        if (inUse != NtfsLogField::NoClient && !(flags & kRestartVolumeClean))
            return QStringLiteral("the $LogFile holds changes not yet applied (the volume was not shut down "
                                  "cleanly); mount it in Windows and shut down cleanly first");
    }
    return QString();
}

// newSectors counts the spare boot sector at the end, so the boot sector will state newSectors -
// 1. On success with an empty step list there is nothing to change; on failure message holds the
// reason.
bool NTFS_PlanResize(CVolumeNTFS* volume, quint64 newSectors, NtfsResizePlan* plan, QString* message)
{
    *plan = NtfsResizePlan();
    auto fail = [message](const QString& text) {
        *message = text;
        return false;
    };
    CPartition* partition = volume ? volume->GetPartition() : nullptr;
    if (!partition || newSectors < 2)
        return fail(QStringLiteral("Invalid resize parameters"));

    // Taken from the disk, because these bytes are both the base of the new boot sector and the
    // previous contents noted for the write.
    QByteArray boot(512, '\0');
    if (!ReadAt(partition, 0, 512, boot.data()))
        return fail(QStringLiteral("Volume vital structures reading error"));
    const quint32 bytesPerSector = Get16(boot, 0x0B);
    const quint8 spcByte = quint8(boot[0x0D]);
    // Up to 128 the byte is the sector count itself. From 244 on it is a negative power of two:
    // 248 means 1 << (256 - 248) = 256 sectors. Values between give 0 and are refused.
    const quint32 sectorsPerCluster = spcByte <= 128 ? spcByte : (spcByte >= 244 ? 1u << (256 - spcByte) : 0);
    // The shift worked out next stands for the cluster size only if that is a power of two.
    if (bytesPerSector != volume->GetSectorSize() || sectorsPerCluster == 0
        || (sectorsPerCluster & (sectorsPerCluster - 1)))
        return fail(QStringLiteral("Volume vital structures reading error"));
    int clusterShift = 0;
    while ((1u << clusterShift) < sectorsPerCluster)
        ++clusterShift;
    const quint64 clusterBytes = quint64(bytesPerSector) * sectorsPerCluster;
    const quint64 sectors = Get64(boot, 0x28);
    // A volume larger than its partition is no volume to resize.
    if (sectors >= partition->GetTotalSectors() + 1 || sectors == 0)
        return fail(QStringLiteral("Volume vital structures reading error"));
    const quint64 mftCluster = Get64(boot, 0x30), mirrorCluster = Get64(boot, 0x38);
    const quint32 recordSize = volume->GetFileRecordSize();
    // D is the present cluster count and f the new one. With 8 sectors a cluster, newSectors of
    // 2000001 gives 2000000 >> 3 = 250000 clusters, the last sector being left for the spare.
    const quint64 D = sectors >> clusterShift;
    const quint64 f = (newSectors - 1) >> clusterShift;
    plan->oldClusters = D;
    plan->newClusters = f;
    plan->newSectors = newSectors;
    // Both boot sectors in one step: the main one, the spare at the new end,
    // and on a shrink the spare at the partition's present end too, so that
    // the partition matches its spare before and after its entry shrinks.
    auto bootSectors = [&](NtfsResizeStep* step) {
        QByteArray newBoot = boot;
        Put64(&newBoot, 0x28, newSectors - 1);
        step->what = QStringLiteral("boot sectors");
        step->describesVolume = true;
        step->writes.append({0, newBoot, boot});
        QVector<quint64> spares{newSectors - 1};
        // While the plan is made, the partition still has its old size, so a smaller volume gets a
        // spare in two places.
        const quint64 partitionSectors = partition->GetTotalSectors();
        if (partitionSectors > newSectors)
            spares.append(partitionSectors - 1);
        for (quint64 sector : spares) {
            NtfsResizeWrite spare;
            spare.offset = sector * bytesPerSector;
            spare.bytes = newBoot;
            // The old bytes at the spare's place are read too, so the write carries what it
            // replaces; if that read fails, the step fails.
            spare.previous = QByteArray(512, '\0');
            if (!ReadAt(partition, spare.offset, 512, spare.previous.data()))
                return false;
            step->writes.append(spare);
        }
        return true;
    };
    if (newSectors - 1 == sectors)
        return true;
    // The same clusters in another number of sectors: only the boot sectors
    // change, so that the volume never claims more sectors than its partition.
    if (f == D) {
        NtfsResizeStep bootStep;
        if (!bootSectors(&bootStep))
            return fail(QStringLiteral("Volume vital structures reading error"));
        plan->steps = {bootStep};
        return true;
    }
    const bool grow = f > D;

    quint64 minimum = 0, maximum = 0, growth = 0;
    // The least growth applies only when clusters are added; a shrink is held by the minimum
    // alone.
    if (!volume->GetResizeLimits(&minimum, &maximum, &growth) || newSectors < minimum || newSectors - 1 > maximum
        || (grow && newSectors - 1 - sectors < growth))
        return fail(QStringLiteral("Invalid resize parameters"));

    // The mirror covers the first four records, or one cluster's worth if that is more. With
    // 4096-byte clusters and 1024-byte records it holds 4, so records 6 and 8 have no copy; with
    // 65536-byte clusters it holds 64 and they do.
    const quint32 mirrorRecords = qMax<quint32>(4, quint32(clusterBytes / recordSize));
    // Records are located by counting from the MFT's first cluster, which holds for the low system
    // records used here.
    auto mftOffset = [&](int record) { return mftCluster * clusterBytes + quint64(record) * recordSize; };
    auto mirrorOffset = [&](int record) { return mirrorCluster * clusterBytes + quint64(record) * recordSize; };
    QByteArray stored[9];
    // Records 3, 6 and 8 are $Volume, $Bitmap and $BadClus. They are kept as stored, with the
    // update sequence still in place, so they can serve as the previous contents.
    for (int record : {3, 6, 8}) {
        stored[record] = QByteArray(int(recordSize), '\0');
        if (!ReadAt(partition, mftOffset(record), recordSize, stored[record].data()))
            return fail(QStringLiteral("Volume vital structures reading error"));
    }

    // The old $Bitmap, whole: a bit per cluster.
    CEntryHandleNTFS* bitmapHandle = volume->GetVolumeBitmap();
    if (!bitmapHandle)
        return fail(QStringLiteral("Volume vital structures reading error"));
    QVector<quint64> runStarts, runLengths;
    bitmapHandle->GetByteRuns(&runStarts, &runLengths);
    // The sizes come from the disk: they must describe the D clusters of this
    // volume before anything is read on their word, and only the bytes for
    // D clusters are read.
    const QString disagreement = NTFS_BitmapDisagreement(volume, D);
    if (!disagreement.isEmpty())
        return fail(QStringLiteral("Volume vital structures reading error: ") + disagreement);
    const quint64 oldBytes = (D + 7) / 8;
    // Both maps are held whole; a volume whose maps pass what one array holds
    // is refused rather than cut.
    const quint64 mapLimit = quint64(std::numeric_limits<int>::max()) - 64;
    if (oldBytes > mapLimit)
        return fail(QStringLiteral("Invalid resize parameters: the $Bitmap is too large to be rewritten here"));
    QByteArray oldMap(int(oldBytes), '\0');
    {
        quint64 at = 0;
        // The last run is read only as far as the map needs. A sparse run, a failed read or runs
        // that end too early refuse the plan, because guessed bits could give away used clusters.
        for (int i = 0; i < runStarts.size() && at < oldBytes; ++i) {
            const quint64 take = qMin<quint64>(runLengths[i], oldBytes - at);
            if (runStarts[i] == CEntryHandle::SparseStart
                || !ReadAt(partition, runStarts[i], take, oldMap.data() + at))
                return fail(QStringLiteral("Volume vital structures reading error"));
            at += take;
        }
        if (at < oldBytes)
            return fail(QStringLiteral("Volume vital structures reading error"));
    }

    // A shrink gives back only free clusters: the old $Bitmap's own are the
    // only used ones allowed past the new end (it is replaced).
    auto inOldBitmap = [&](quint64 cluster) {
        for (int i = 0; i < runStarts.size(); ++i) {
            const quint64 first = runStarts[i] / clusterBytes, count = runLengths[i] / clusterBytes;
            if (cluster >= first && cluster < first + count)
                return true;
        }
        return false;
    };
    if (!grow)
        for (quint64 c = f; c < D; ++c) {
            // A whole word of free clusters is skipped at once: 63 here and 1 by the loop.
            if ((c & 63) == 0 && c + 64 <= D && Word(oldMap, c) == 0) {
                c += 63;
                continue;
            }
            if (TestBit(oldMap, c) && !inOldBitmap(c))
                return fail(QStringLiteral("Invalid resize parameters"));
        }

    // The map is sized in whole 8-byte words: for 1000001 clusters, 125001 bytes become 125008,
    // which take 31 clusters of 4096 bytes.
    const quint64 newBytes = (((f + 7) / 8) + 7) & ~quint64(7);
    const quint64 o = (newBytes + clusterBytes - 1) / clusterBytes;
    // The new map is built in whole clusters, so the rounded size has to fit one array, not just
    // newBytes.
    if (o * clusterBytes > mapLimit)
        return fail(QStringLiteral("Invalid resize parameters: the $Bitmap is too large to be rewritten here"));

    // The longest free run that lies wholly inside both the old and the new volume.
    quint64 bestStart = 0, bestLength = 0;
    {
        // Bits past either end do not stand for clusters that exist both now and afterwards.
        // Starting at 1 keeps cluster 0, which holds the boot sector, out of the search.
        const quint64 limit = qMin(D, f);
        quint64 c = 1;
        while (c < limit) {
            // Full words and full bytes are skipped at once; the loops go bit by bit only where
            // used and free clusters mix or the limit is near.
            if ((c & 63) == 0 && c + 64 <= limit && Word(oldMap, c) == ~quint64(0)) {
                c += 64;
                continue;
            }
            if ((c & 7) == 0 && c + 8 <= limit && quint8(oldMap[int(c >> 3)]) == 0xFF) {
                c += 8;
                continue;
            }
            if (TestBit(oldMap, c)) {
                ++c;
                continue;
            }
            const quint64 start = c;
            while (c < limit && !TestBit(oldMap, c)) {
                if ((c & 63) == 0 && c + 64 <= limit && Word(oldMap, c) == 0)
                    c += 64;
                else if ((c & 7) == 0 && c + 8 <= limit && oldMap.at(int(c >> 3)) == char(0))
                    c += 8;
                else
                    ++c;
            }
            // Of equally long runs the first is kept.
            if (c - start > bestLength) {
                bestStart = start;
                bestLength = c - start;
            }
        }
    }
    quint64 C = 0;
    // The free run is preferred. Only a growing volume may fall back on the new area, starting at
    // its first cluster D. As a free run is free in the old map, the old $Bitmap is not
    // overwritten and stays usable until its record is switched over.
    if (bestLength >= o && bestStart >= 1 && bestStart + o < f)
        C = bestStart;
    else if (grow && f - D > o)
        C = D;
    else
        return fail(QStringLiteral("Not enough space to change the volume $Bitmap"));
    plan->bitmapCluster = C;
    plan->bitmapClusters = o;

    QByteArray newMap(int(o * clusterBytes), '\0');
    std::memcpy(newMap.data(), oldMap.constData(), size_t(qMin<quint64>(oldBytes, newBytes)));
    // Bits past the old end may have been set as filler, so the new clusters are cleared first.
    // Doing this after the next line would wipe the new $Bitmap's own bits when it is placed at D.
    if (grow)
        SetBits(&newMap, D, f, false);
    SetBits(&newMap, C, C + o, true);
    for (int i = 0; i < runStarts.size(); ++i) {
        const quint64 first = runStarts[i] / clusterBytes, count = runLengths[i] / clusterBytes;
        // The old $Bitmap's clusters become free, as its record will point at the new place. The
        // part past the new end is cut off here.
        SetBits(&newMap, first, qMin(first + count, f), false);
    }
    // Bits that stand for no cluster are set, up to the end of the last allocated cluster, so
    // nothing can be allocated there.
    SetBits(&newMap, f, quint64(newMap.size()) * 8, true);

    NtfsResizeStep bitmapStep;
    bitmapStep.what = QStringLiteral("new $Bitmap");
    // These writes carry no previous bytes: the clusters they go to were free or lay past the old
    // end.
    for (quint64 at = 0; at < quint64(newMap.size()); at += kChunk) {
        NtfsResizeWrite write;
        write.offset = C * clusterBytes + at;
        write.bytes = newMap.mid(int(at), int(kChunk));
        bitmapStep.writes.append(write);
    }

    auto recordStep = [&](const QString& what, int record, const QByteArray& bytes, NtfsResizeStep* step) {
        step->what = what;
        NtfsResizeWrite write;
        write.offset = mftOffset(record);
        write.bytes = bytes;
        write.previous = stored[record];
        step->writes.append(write);
        // A record covered by the mirror is written in both places in one step, so the two copies
        // do not part. The mirror's own old bytes are read, as they need not equal the main ones.
        if (quint32(record) < mirrorRecords) {
            NtfsResizeWrite mirror;
            mirror.offset = mirrorOffset(record);
            mirror.bytes = bytes;
            mirror.previous = QByteArray(int(recordSize), '\0');
            if (!ReadAt(partition, mirror.offset, recordSize, mirror.previous.data()))
                return false;
            step->writes.append(mirror);
        }
        return true;
    };

    // The volume is flagged for a check: the copies of the $Bitmap and
    // $BadClus names in the root folder's index keep their old sizes.
    QByteArray volumeRecord;
    {
        QByteArray work;
        quint16 flags = 0;
        work = stored[3];
        // OpenRecord is not used, since it also demands attributes this record need not pass for
        // here. Any check flag leaves info at 0 and refuses the plan.
        NTFS_CheckMftRecord(work.data(), size_t(work.size()), &flags);
        const size_t info = flags ? 0 : NTFS_FindAttribute(work.constData(), size_t(work.size()),
                                                           NtfsVolumeInformation, nullptr, 0, 0xFFFF);
        if (!info || !NTFS_IsSoundResident(work.constData(), size_t(work.size()), info)
            || Get32(work, info + 0x10) < 12)
            return fail(QStringLiteral("Volume vital structures reading error"));
        const size_t value = info + Get16(work, info + 0x14);
        // Only the dirty bit is added; the other volume flags keep their values.
        Put16(&work, value + 10, quint16(Get16(work, value + 10) | kVolumeDirty));
        // The log sequence number stays: the $Volume record is not rebuilt.
        if (!NTFS_ProtectRecord(work.data(), size_t(work.size()), Get16(work, NtfsRecordHeader::UsaOffset),
                                Get16(work, NtfsRecordHeader::UsaCount)))
            return fail(QStringLiteral("Volume vital structures reading error"));
        volumeRecord = work;
    }
    NtfsResizeStep checkStep;
    if (!recordStep(QStringLiteral("check flag"), 3, volumeRecord, &checkStep))
        return fail(QStringLiteral("Volume vital structures reading error"));

    // $Bitmap: one run, sized for the new cluster count.
    QByteArray bitmapRecord;
    {
        if (!OpenRecord(stored[6], &bitmapRecord)
            || !SetFileNameSizes(&bitmapRecord, o * clusterBytes, newBytes))
            return fail(QStringLiteral("$Bitmap MFT record writing errors"));
        const size_t data = NTFS_FindAttribute(bitmapRecord.constData(), recordSize, NtfsData, nullptr, 0, 0xFFFF);
        NtfsAttributeHeader header;
        // The pairs must begin past the size fields and inside the attribute, which
        // RebuildNonResident relies on without testing it.
        if (!data || !NTFS_ReadAttributeHeader(bitmapRecord.constData(), recordSize, data, &header)
            || !header.nonResident || header.pairsOffset < 0x40 || header.pairsOffset > header.length)
            return fail(QStringLiteral("$Bitmap MFT record writing errors"));
        NtfsRun run;
        run.start = qint64(C);
        run.length = qint64(o);
        const QByteArray pairs = PackRuns({run}, 32);
        // The last cluster number is o - 1, as counting starts at 0. The allocated size covers
        // whole clusters, while data and initialized size are the map's newBytes.
        const QByteArray attr = RebuildNonResident(bitmapRecord, data, o - 1, o * clusterBytes, newBytes, newBytes,
                                                   pairs);
        if (pairs.isEmpty() || !SpliceAttribute(&bitmapRecord, data, attr) || !CloseRecord(&bitmapRecord))
            return fail(QStringLiteral("$Bitmap MFT record writing errors"));
    }
    NtfsResizeStep bitmapRecordStep;
    if (!recordStep(QStringLiteral("$Bitmap record"), 6, bitmapRecord, &bitmapRecordStep))
        return fail(QStringLiteral("Volume vital structures reading error"));
    // This step and the $BadClus and boot sector steps carry the new cluster count and are marked
    // so. The first two steps do not: the map is not referred to yet, and the check flag holds for
    // either size.
    bitmapRecordStep.describesVolume = true;

    // $BadClus: its $Bad stream spans the new cluster count; the bad clusters
    // it lists inside the new end stay listed (they stay used in $Bitmap too).
    QByteArray badRecord;
    {
        // The sizes set to 0 are those of the unnamed stream, which must be present; the $Bad
        // stream is rebuilt on its own below.
        if (!OpenRecord(stored[8], &badRecord) || !SetFileNameSizes(&badRecord, 0, 0)
            || !NTFS_FindAttribute(badRecord.constData(), recordSize, NtfsData, nullptr, 0, 0xFFFF))
            return fail(QStringLiteral("$BadClus MFT record errors"));
        const size_t bad = NTFS_FindAttribute(badRecord.constData(), recordSize, NtfsData, kBadName, 4, 0xFFFF, true);
        NtfsAttributeHeader header;
        // The stream has to start in this record, because the rebuilt attribute describes it from
        // cluster 0.
        if (!bad || !NTFS_ReadAttributeHeader(badRecord.constData(), recordSize, bad, &header) || !header.nonResident
            || header.pairsOffset < 0x40 || header.pairsOffset > header.length || header.lowestVcn != 0)
            return fail(QStringLiteral("$BadClus MFT record errors"));
        const NtfsDecodedRuns old = NTFS_DecodeRunList(
            reinterpret_cast<const quint8*>(badRecord.constData()) + bad + header.pairsOffset,
            header.length - header.pairsOffset);
        if (old.error != NtfsRunListError::None)
            return fail(QStringLiteral("$BadClus MFT record errors"));
        QVector<NtfsRun> runs;
        quint64 vcn = 0, covered = 0;
        // Copies the listed bad runs and fills the space between them with sparse runs. For f =
        // 1000 and an old list of 300 sparse, 2 bad and a long sparse run, the result is a gap of
        // 300, the 2 kept, and a closing gap of 698.
        for (int i = 0; i < old.starts.size() && vcn < f; ++i) {
            const quint64 length = qMin(old.lengths[i], f - vcn);
            // A start of all ones marks a sparse run. Those are not copied but made anew as gaps,
            // which merges neighbours and fits them to the new length.
            if (old.starts[i] != ~quint64(0) && old.starts[i] < f) {
                if (vcn > covered) {
                    NtfsRun gap;
                    gap.length = qint64(vcn - covered);
                    gap.sparse = true;
                    runs.append(gap);
                }
                NtfsRun kept;
                kept.start = qint64(old.starts[i]);
                kept.length = qint64(qMin(length, f - old.starts[i]));
                runs.append(kept);
                // covered is the end of what has been written to runs, vcn the place in the old
                // list; their difference is the gap still owed.
                covered = vcn + quint64(kept.length);
            }
            vcn += old.lengths[i];
        }
        // Closes the stream up to the new end. When growing, this gap also takes in the added
        // clusters.
        if (covered < f) {
            NtfsRun gap;
            gap.length = qint64(f - covered);
            gap.sparse = true;
            runs.append(gap);
        }
        const QByteArray pairs = PackRuns(runs, int(recordSize));
        // Allocated and data size both span the whole volume, while the initialized size is 0, as
        // nothing in the stream was ever written as data.
        const QByteArray attr =
            RebuildNonResident(badRecord, bad, f - 1, f * clusterBytes, f * clusterBytes, 0, pairs);
        // A longer run list may no longer fit the record; SpliceAttribute then gives false and the
        // plan is refused before anything is written.
        if (pairs.isEmpty() || !SpliceAttribute(&badRecord, bad, attr) || !CloseRecord(&badRecord))
            return fail(QStringLiteral("$BadClus MFT record errors"));
    }
    NtfsResizeStep badStep;
    if (!recordStep(QStringLiteral("$BadClus record"), 8, badRecord, &badStep))
        return fail(QStringLiteral("Volume vital structures reading error"));
    badStep.describesVolume = true;

    NtfsResizeStep bootStep;
    if (!bootSectors(&bootStep))
        return fail(QStringLiteral("Volume vital structures reading error"));

    plan->marksForCheck = true;
    // The order matters when the steps are carried out. The new map goes first into clusters
    // nothing refers to, so stopping there leaves the old volume as it was. The check flag comes
    // before the first record that changes the layout, so a resize cut short later is found
    // flagged. The boot sectors, which state the new size, come last.
    plan->steps = {bitmapStep, checkStep, bitmapRecordStep, badStep, bootStep};
    return true;
}
