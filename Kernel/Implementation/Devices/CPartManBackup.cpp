// The backup file of a device's rollback records: a 49-byte header naming the
// device, then through the block stream the texts, the records, the hash of
// the disk bytes the records cover, optional client data and the end mark.
//
// Each record is its 64-byte head with the undo runs, followed by a "WRTN"
// section with the runs it wrote: a record loaded from a file is rolled back
// only while the disk still holds those. The "DHSH" section is the SHA-256 of
// the disk's bytes under every written run as they were when the file was
// saved, so that a file is taken only by the disk it was made on.

#include "CPartMan.h"

#include "CDevice.h"
#include "Core/CBlockStream.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "cRoot.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The last header field is the 8-byte sector count at offset 41, so 41 + 8 gives 49. The size is
// also stored in the header at offset 4, and the reader refuses a file that has any other value
// there.
constexpr quint32 kHeaderSize = 49;
// Covers the four tag bytes, this size, the time, result, error, 40 parameter bytes and the undo
// length, which sits last at offset 60. The undo runs follow directly behind it.
constexpr quint32 kJobHeadSize = 64;
// A packed run is a 32-bit length, a 64-bit disk offset in bytes, then the bytes themselves. A run
// of 512 bytes therefore takes 524.
constexpr int kRunHeader = 12;
constexpr int kHashSize = 32;
// The partitioning areas at both ends of a disk; elsewhere a run may cover a
// boot record (at most 16 sectors) or an extended boot record, nothing more.
constexpr quint64 kTableArea = 1 << 20;
constexpr quint64 kBootRecordSectors = 16;
// Nothing the writer records comes near this; a larger length is damage.
constexpr quint32 kMaxSection = 64u << 20;

// A byte range on the disk; the offset counts bytes, not sectors.
struct RunRef {
    quint64 offset;
    quint32 length;
};

// The runs of packed run data in their stored order; false when it does not parse.
bool WalkRuns(const QByteArray& runs, QVector<RunRef>* out, QVector<QByteArray>* bytes = nullptr)
{
    out->clear();
    // Empty run data parses as no runs and returns true. On false, the list may already hold the
    // runs that came before the damage, so callers drop it.
    const ByteReader read(runs.constData(), size_t(runs.size()));
    size_t at = 0;
    while (at < size_t(runs.size())) {
        if (!read.Has(at, kRunHeader))
            return false;
        const quint32 length = read.LE32(at);
        // The length comes from the data, so it is checked against what is left before it is used
        // to cut out bytes or to move on.
        if (!read.Has(at + kRunHeader, length))
            return false;
        out->append({read.LE64(at + 4), length});
        // Appended in step with the run list, so the same index finds a run and its bytes. Unlike
        // the run list, this one is not cleared first, so callers pass an empty one.
        if (bytes)
            bytes->append(runs.mid(int(at + kRunHeader), int(length)));
        at += kRunHeader + length;
    }
    return true;
}

bool RunAllowed(const RunRef& run, quint64 sectorSize, quint64 sectorCount)
{
    const quint64 diskBytes = sectorSize * sectorCount;
    // Compared by subtraction, because offset plus length could wrap for a damaged offset near the
    // 64-bit limit. The sum below is taken only once this has passed.
    if (run.offset > diskBytes || run.length > diskBytes - run.offset)
        return false;
    const quint64 end = run.offset + run.length;
    // On a disk of 1 MiB or less the tail area starts at 0, so every run that fits the disk is
    // allowed.
    const quint64 tailStart = diskBytes > kTableArea ? diskBytes - kTableArea : 0;
    if (end <= kTableArea || run.offset >= tailStart)
        return true;
    // A run that only partly lies in an end area is held to this limit too. With 512-byte sectors
    // it is 16 * 512 = 8192 bytes.
    return run.length <= kBootRecordSectors * sectorSize;
}

// Undo and written runs pair one by one at the same place; a failed write
// keeps an empty written run. Every run stays in the partitioning sectors.
bool RecordRunsValid(const PartManJob& job, quint64 sectorSize, quint64 sectorCount)
{
    QVector<RunRef> undo, written;
    if (!WalkRuns(job.undo, &undo) || !WalkRuns(job.written, &written) || undo.size() != written.size())
        return false;
    for (int i = 0; i < undo.size(); ++i) {
        // The offset must match even when the written run is empty; only its length may then
        // differ from the undo run.
        if (written[i].offset != undo[i].offset || (written[i].length != 0 && written[i].length != undo[i].length))
            return false;
        if (!RunAllowed(undo[i], sectorSize, sectorCount))
            return false;
    }
    return true;
}

// The merged byte ranges under the written runs of the records.
QVector<RunRef> CoveredRanges(const QVector<PartManJob>& records)
{
    // Saving and loading both derive the ranges here from the written runs. The same records must
    // give the same ranges in the same order, or the hash of an unchanged disk would not match.
    QVector<RunRef> all;
    for (const PartManJob& job : records) {
        QVector<RunRef> runs;
        if (WalkRuns(job.written, &runs))
            for (const RunRef& run : runs)
                if (run.length)
                    all.append(run);
    }
    // The merge below looks only at the last range, which is enough because the runs come in
    // rising offset order.
    std::sort(all.begin(), all.end(), [](const RunRef& a, const RunRef& b) { return a.offset < b.offset; });
    QVector<RunRef> merged;
    for (const RunRef& run : all) {
        // Ranges that merely touch are joined too: 0 to 512 and 512 to 1024 become one range of
        // 1024 bytes.
        if (!merged.isEmpty() && run.offset <= merged.last().offset + merged.last().length) {
            // The larger end is kept because a run can lie wholly inside the previous range: 512
            // to 1024 within 0 to 8192 must not shorten it.
            const quint64 end = std::max(merged.last().offset + merged.last().length, run.offset + run.length);
            merged.last().length = quint32(end - merged.last().offset);
        } else {
            merged.append(run);
        }
    }
    return merged;
}

// Each range adds its offset and length ahead of its bytes, so the hash depends on where the bytes
// lie as well as on what they are. The contents must pair with the ranges by index and have their
// lengths.
QByteArray HashRanges(const QVector<RunRef>& ranges, const QVector<QByteArray>& contents)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int i = 0; i < ranges.size(); ++i) {
        uchar place[12];
        ByteWriter put(place, sizeof(place));
        put.PutLE64(0, ranges[i].offset);
        put.PutLE32(8, ranges[i].length);
        hash.addData(reinterpret_cast<const char*>(place), sizeof(place));
        hash.addData(contents[i]);
    }
    return hash.result();
}

// Times are compared in whole seconds because the file stores no finer part. Compared exactly, a
// record in memory would not match its own saved copy and would be taken for an unsaved one.
bool SameRecord(const PartManJob& a, const PartManJob& b)
{
    return a.kind == b.kind && a.time.toSecsSinceEpoch() == b.time.toSecsSinceEpoch() && a.undo == b.undo
           && a.written == b.written && a.parameters == b.parameters;
}

QByteArray Le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    ByteWriter(&bytes).PutLE32(0, value);
    return bytes;
}

// Adds length-driven reads and little-endian numbers to the stream, which it does not own. Callers
// check a length taken from the file before passing it to Bytes, since the buffer is sized from
// it.
class Reader {
public:
    explicit Reader(CBlockStream* stream) : m_stream(stream) {}
    bool Bytes(quint32 length, QByteArray* out)
    {
        out->resize(int(length));
        // An empty section counts as read without touching the stream.
        return length == 0 || m_stream->Read(length, out->data());
    }
    bool U32(quint32* value)
    {
        uchar bytes[4];
        if (!m_stream->Read(4, bytes))
            return false;
        *value = ByteReader(bytes, 4).LE32(0);
        return true;
    }

private:
    CBlockStream* m_stream;
};

// Falls back to 1 when the file object has no error code, so that a failed operation is never
// reported with 0, the value that stands for no error.
int FileError(CPlatformFile* file)
{
    const int last = file->GetLastError();
    return last ? last : 1;
}

} // namespace

// Parses and checks the file on its own, without comparing it to a device; that is left to the
// callers. Each output may be null. Texts and geometry are filled before the sections are read, so
// outputs count only when the result is KernelErrorValid.
KernelError ReadPartitionBackup(cKernelRoot* root, const QString& path, QString* comment, QString* version,
                                QByteArray* clientData, QString* identity, quint32* sectorSize, quint64* sectorCount,
                                QVector<PartManJob>* records, QByteArray* diskHash, int* error)
{
    if (error)
        *error = 0;
    if (!root || path.isEmpty())
        return KernelErrorInvalidParameter;
    // The stream works on this file object. Being declared after it, the stream is destroyed
    // first.
    std::unique_ptr<CPlatformFile> file(new CPlatformFile(root, path, PlatformFileFile));
    CBlockStream stream(file.get());
    uchar header[kHeaderSize] = {};
    if (!stream.Open(kHeaderSize, header)) {
        // Fetched before the probe below, so that it belongs to the failed open.
        const int openError = FileError(file.get());
        // A file too short for the header is some other file, not a damaged one.
        CPlatformFile probe(root, path, PlatformFileFile);
        quint64 size = 0;
        if (probe.Open(false) && probe.GetSize(&size) && size < kHeaderSize) {
            probe.Close(false);
            return KernelErrorFileFormat;
        }
        if (error)
            *error = openError;
        return KernelErrorFileRead;
    }
    const auto failRead = [&]() {
        // The error is fetched before the stream is closed, so that it describes the failed read.
        if (error)
            *error = FileError(file.get());
        stream.Close(false);
        return KernelErrorFileRead;
    };
    const auto invalid = [&]() {
        stream.Close(false);
        return KernelErrorFileFormat;
    };
    const ByteReader head(header, kHeaderSize);
    // Widened to 64 bits so that the sum of four 32-bit lengths cannot wrap and slip past the
    // check below.
    const quint64 lengths[4] = {head.LE32(12), head.LE32(25), head.LE32(29), head.LE32(33)};
    const quint64 textTotal = lengths[0] + lengths[1] + lengths[2] + lengths[3];
    // The field at offset 8 counts the header plus the texts. Texts of 10, 4, 3 and 8 bytes need
    // at least 49 + 25 = 74. Checking this first also keeps the subtraction of the header size
    // from going below zero.
    if (std::memcmp(header, "FwPB", 4) != 0 || head.LE32(4) != kHeaderSize || head.LE32(8) < kHeaderSize + textTotal
        || head.LE32(8) - kHeaderSize > kMaxSection)
        return invalid();
    const quint32 fileSectorSize = head.LE32(37);
    const quint64 fileSectorCount = head.LE64(41);

    Reader in(&stream);
    QByteArray texts;
    // Reads everything up to the stated end of the texts, so the stream then stands at the first
    // section tag even if the four lengths add up to less.
    if (!in.Bytes(head.LE32(8) - kHeaderSize, &texts))
        return failRead();
    if (version) {
        // The version field is 9 bytes at offsets 16 to 24. It ends at the first zero byte, or
        // takes all 9 if there is none.
        const QByteArray raw(reinterpret_cast<const char*>(header + 16), 9);
        *version = QString::fromLatin1(raw.left(raw.indexOf('\0') < 0 ? 9 : raw.indexOf('\0')));
    }
    QStringList parts;
    int at = 0;
    for (quint64 length : lengths) {
        parts.append(Platform::DecodeLocal8Bit(texts.mid(at, int(length))));
        at += int(length);
    }
    if (comment)
        *comment = parts[0];
    // Joined in the same order and with the same tabs as DeviceIdentity, since callers compare the
    // two strings directly. The comment in parts[0] is not part of the identity.
    if (identity)
        *identity = parts[1] + QLatin1Char('\t') + parts[2] + QLatin1Char('\t') + parts[3];
    if (sectorSize)
        *sectorSize = fileSectorSize;
    if (sectorCount)
        *sectorCount = fileSectorCount;

    // Records and hash are gathered locally and handed out only at the end mark, so a file that
    // breaks off midway yields neither.
    QVector<PartManJob> read;
    bool hashSeen = false;
    QByteArray hash;
    // Each round reads one four-byte tag and its section. An unknown tag is refused, as there is
    // no general length by which to skip it. The loop ends only by returning.
    for (;;) {
        char tag[4];
        if (!stream.Read(4, tag))
            return failRead();
        // Only three bytes are compared because the fourth holds the kind of the record.
        if (std::memcmp(tag, "JOB", 3) == 0) {
            PartManJob job;
            job.kind = quint8(tag[3]);
            quint32 size = 0;
            if (!in.U32(&size))
                return failRead();
            if (size != kJobHeadSize)
                return invalid();
            QByteArray rest;
            // Tag and size, 8 bytes, are already consumed, so offsets here are 8 less than those
            // SaveBackup writes: the time moves from 8 to 0 and the undo length from 60 to 52.
            if (!in.Bytes(kJobHeadSize - 8, &rest))
                return failRead();
            const ByteReader fields(rest.constData(), size_t(rest.size()));
            job.time = QDateTime::fromSecsSinceEpoch(qint64(fields.LE32(0)));
            job.result = int(fields.LE32(4));
            job.error = int(fields.LE32(8));
            // These 40 bytes are the parameters, kept at offsets 20 to 59 of the head. The array
            // in the record must have room for all of them.
            std::copy(rest.constData() + 12, rest.constData() + 52, job.parameters.begin());
            const quint32 undoLength = fields.LE32(52);
            if (undoLength > kMaxSection)
                return invalid();
            if (!in.Bytes(undoLength, &job.undo))
                return failRead();
            char written[4];
            quint32 writtenLength = 0;
            if (!stream.Read(4, written))
                return failRead();
            if (std::memcmp(written, "WRTN", 4) != 0)
                return invalid();
            if (!in.U32(&writtenLength))
                return failRead();
            if (writtenLength > kMaxSection)
                return invalid();
            if (!in.Bytes(writtenLength, &job.written))
                return failRead();
            // Checked against the geometry stated in the file itself. It holds for the real disk
            // only once the caller has found that geometry equal to the device's.
            if (!RecordRunsValid(job, fileSectorSize, fileSectorCount))
                return invalid();
            read.append(job);
        } else if (std::memcmp(tag, "DHSH", 4) == 0) {
            quint32 length = 0;
            if (!in.U32(&length))
                return failRead();
            if (length != kHashSize)
                return invalid();
            if (!in.Bytes(length, &hash))
                return failRead();
            hashSeen = true;
        } else if (std::memcmp(tag, "CLNT", 4) == 0) {
            quint32 length = 0;
            QByteArray data;
            if (!in.U32(&length))
                return failRead();
            if (length > kMaxSection)
                return invalid();
            if (!in.Bytes(length, &data))
                return failRead();
            // Without a client section the caller's buffer stays as it was.
            if (clientData)
                *clientData = data;
        } else if (std::memcmp(tag, "CMPT", 4) == 0) {
            // The end mark is accepted only after a hash section, because without one the caller
            // could not tie the records to the disk.
            if (!hashSeen)
                return invalid();
            if (records)
                *records = read;
            if (diskHash)
                *diskHash = hash;
            if (!stream.Close(false)) {
                if (error)
                    *error = FileError(file.get());
                return KernelErrorFileRead;
            }
            return KernelErrorValid;
        } else {
            return invalid();
        }
    }
}

namespace {

// Name, version and serial number joined by tabs, in the form ReadPartitionBackup returns for a
// file.
QString DeviceIdentity(CDevice* device)
{
    return device->GetBiosName() + QLatin1Char('\t') + device->GetBiosVersion() + QLatin1Char('\t')
           + device->GetSerialNumberFrom(1);
}

} // namespace

KernelError CPartMan::SaveBackup(const QString& path, const QString& comment, const QByteArray& clientData, int* error)
{
    if (error)
        *error = 0;
    // An empty path is a caller's slip, not a wish to forget the restore points.
    if (path.isEmpty())
        return KernelErrorInvalidParameter;
    cKernelRoot* root = m_device->GetRoot();
    if (!root)
        return KernelErrorInvalidParameter;
    // An existing file is replaced only if it reads as a complete backup of this same device. A
    // foreign or damaged file stops the save with the error found in reading it, and nothing is
    // written.
    if (root->FileExists(path)) {
        QString identity;
        quint32 sectorSize = 0;
        quint64 sectorCount = 0;
        const KernelError existing = ReadPartitionBackup(root, path, nullptr, nullptr, nullptr, &identity, &sectorSize,
                                                         &sectorCount, nullptr, nullptr, error);
        if (existing != KernelErrorValid)
            return existing;
        if (identity != DeviceIdentity(m_device) || sectorSize != m_device->GetSectorSize()
            || sectorCount != m_device->GetTotalSectors())
            return KernelErrorFileDeviceMismatch;
    }

    // The disk is read before the new file is created, so a read failure leaves no file behind.
    const QVector<RunRef> ranges = CoveredRanges(m_records);
    QVector<QByteArray> contents;
    for (const RunRef& run : ranges) {
        QByteArray bytes(int(run.length), '\0');
        if (!ReadDisk(run.offset, run.length, bytes.data(), error))
            return KernelErrorDeviceRead;
        contents.append(bytes);
    }

    const QByteArray texts[4] = {Platform::EncodeLocal8Bit(comment), Platform::EncodeLocal8Bit(m_device->GetBiosName()),
                                 Platform::EncodeLocal8Bit(m_device->GetBiosVersion()),
                                 Platform::EncodeLocal8Bit(m_device->GetSerialNumberFrom(1))};
    QByteArray header(int(kHeaderSize), '\0');
    ByteWriter put(&header);
    std::memcpy(header.data(), "FwPB", 4);
    put.PutLE32(4, kHeaderSize);
    put.PutLE32(8, quint32(kHeaderSize + texts[0].size() + texts[1].size() + texts[2].size() + texts[3].size()));
    put.PutLE32(12, quint32(texts[0].size()));
    // Cut to 8 characters, so that the 9-byte field keeps a closing zero from the zero-filled
    // header.
    const QByteArray kernelVersion = GetKernelVersion().toLatin1().left(8);
    std::memcpy(header.data() + 16, kernelVersion.constData(), size_t(kernelVersion.size()));
    put.PutLE32(25, quint32(texts[1].size()));
    put.PutLE32(29, quint32(texts[2].size()));
    put.PutLE32(33, quint32(texts[3].size()));
    put.PutLE32(37, m_device->GetSectorSize());
    put.PutLE64(41, m_device->GetTotalSectors());

    QByteArray body;
    for (const QByteArray& text : texts)
        body += text;
    for (const PartManJob& job : m_records) {
        // Starts zero-filled, then the fields go to the offsets that ReadPartitionBackup expects.
        // The two must be changed together.
        QByteArray head(int(kJobHeadSize), '\0');
        ByteWriter field(&head);
        std::memcpy(head.data(), "JOB", 3);
        field.PutU8(3, quint8(job.kind));
        field.PutLE32(4, kJobHeadSize);
        field.PutLE32(8, job.time.isValid() ? quint32(job.time.toSecsSinceEpoch()) : 0);
        field.PutLE32(12, quint32(job.result));
        field.PutLE32(16, quint32(job.error));
        std::copy(job.parameters.begin(), job.parameters.end(), head.data() + 20);
        field.PutLE32(60, quint32(job.undo.size()));
        // The undo length is in the head, but the written length comes behind its own tag, so the
        // reader takes the undo runs first and then looks for the tag.
        body += head + job.undo + QByteArray("WRTN", 4) + Le32(quint32(job.written.size())) + job.written;
    }
    // Written even when there are no records, because the reader refuses a file without it. The
    // hash is then that of no data at all.
    body += QByteArray("DHSH", 4) + Le32(kHashSize) + HashRanges(ranges, contents);
    if (!clientData.isEmpty())
        body += QByteArray("CLNT", 4) + Le32(quint32(clientData.size())) + clientData;
    body += QByteArray("CMPT", 4);

    // Written whole beside the old file, then renamed over it: a failure at
    // any point leaves the old file as it was.
    const QString temporary = path + QStringLiteral(".new");
    std::unique_ptr<CPlatformFile> file(new CPlatformFile(root, temporary, PlatformFileFile));
    CBlockStream stream(file.get());
    if (!stream.Create(kHeaderSize, header.constData())) {
        if (error)
            *error = FileError(file.get());
        return KernelErrorFileWrite;
    }
    bool ok = true;
    // The body goes out in pieces of at most one block capacity, and the loop stops at the first
    // failed write.
    for (int at = 0; ok && at < body.size(); at += int(CBlockStream::kBlockCapacity)) {
        const int length = std::min(body.size() - at, int(CBlockStream::kBlockCapacity));
        ok = stream.Write(quint32(length), body.constData() + at);
    }
    // Pushes out the last block, which the body need not have filled.
    if (ok)
        ok = stream.FlushBlock();
    if (!ok) {
        if (error)
            *error = FileError(file.get());
        stream.Close(true);
        return KernelErrorFileWrite;
    }
    // Closing can fail as well, and counts as a failed write: the old file is replaced only after
    // a clean close.
    if (!stream.Close(false)) {
        if (error)
            *error = FileError(file.get());
        root->RemoveFile(temporary, nullptr);
        return KernelErrorFileWrite;
    }
    // Returns 0 on success and otherwise the error code that is passed on to the caller.
    const int replaced = Platform::GetSystemServices()->ReplaceFile(temporary, path);
    if (replaced) {
        if (error)
            *error = replaced;
        root->RemoveFile(temporary, nullptr);
        return KernelErrorFileWrite;
    }
    return KernelErrorValid;
}

KernelError CPartMan::LoadBackup(const QString& path, QString* comment, QString* version, QByteArray* clientData,
                                 int* error)
{
    QVector<PartManJob> records;
    const KernelError result = PreviewBackup(path, comment, version, clientData, &records, error);
    // The list in memory changes only after every check has passed. It becomes the file's records
    // followed by the unsaved ones, so loading the same file again adds no duplicates.
    if (result == KernelErrorValid)
        m_records = records;
    return result;
}

// Does all the checks of a load but leaves m_records alone; LoadBackup builds on it. A null root
// is caught in ReadPartitionBackup.
KernelError CPartMan::PreviewBackup(const QString& path, QString* comment, QString* version, QByteArray* clientData,
                                    QVector<PartManJob>* records, int* error)
{
    if (records)
        records->clear();
    if (error)
        *error = 0;
    if (path.isEmpty())
        return KernelErrorInvalidParameter;
    QString identity;
    quint32 sectorSize = 0;
    quint64 sectorCount = 0;
    QVector<PartManJob> fileRecords;
    QByteArray fileHash;
    // The records and the hash go into locals, so the caller's list stays empty unless all the
    // checks below pass.
    const KernelError read = ReadPartitionBackup(m_device->GetRoot(), path, comment, version, clientData, &identity,
                                                 &sectorSize, &sectorCount, &fileRecords, &fileHash, error);
    if (read != KernelErrorValid)
        return read;
    // The geometry must match as well as the identity, since the runs were checked against the
    // sizes in the file.
    if (identity != DeviceIdentity(m_device) || sectorSize != m_device->GetSectorSize()
        || sectorCount != m_device->GetTotalSectors())
        return KernelErrorFileDeviceMismatch;

    // Records made since the file was saved are kept after the file's.
    QVector<PartManJob> unsaved;
    for (const PartManJob& job : m_records) {
        const bool inFile = std::any_of(fileRecords.begin(), fileRecords.end(),
                                        [&job](const PartManJob& other) { return SameRecord(job, other); });
        if (!inFile)
            unsaved.append(job);
    }

    // The disk as it was when the file was saved: what it holds now with the
    // unsaved records undone, newest first.
    const QVector<RunRef> ranges = CoveredRanges(fileRecords);
    QVector<QByteArray> contents;
    for (const RunRef& range : ranges) {
        QByteArray bytes(int(range.length), '\0');
        if (!ReadDisk(range.offset, range.length, bytes.data(), error))
            return KernelErrorDeviceRead;
        // The order matters when records hit the same bytes. If they went from A to B and then to
        // C, undoing the newer gives B and the older then gives A; the other way round would end
        // at B.
        for (int r = unsaved.size() - 1; r >= 0; --r) {
            QVector<RunRef> runs;
            QVector<QByteArray> old;
            if (!WalkRuns(unsaved[r].undo, &runs, &old))
                continue;
            for (int i = 0; i < runs.size(); ++i) {
                // Only the part shared by run and range is put back, and only in memory. For a run
                // at 512 of 512 bytes and a range from 0 to 1024, bytes 512 to 1023 are replaced.
                // Without overlap, from is not below to and the loop does nothing.
                const quint64 from = std::max(runs[i].offset, range.offset);
                const quint64 to = std::min(runs[i].offset + runs[i].length, range.offset + range.length);
                for (quint64 b = from; b < to; ++b)
                    bytes[int(b - range.offset)] = old[i][int(b - runs[i].offset)];
            }
        }
        contents.append(bytes);
    }
    // A difference means that bytes under the file's records were changed by something other than
    // the unsaved records, so the file is refused.
    if (HashRanges(ranges, contents) != fileHash)
        return KernelErrorChangedSince;

    // The file's records come first and the unsaved ones keep their order behind them, which the
    // newest-first walk above relies on at the next load.
    if (records)
        *records = fileRecords + unsaved;
    return KernelErrorValid;
}
