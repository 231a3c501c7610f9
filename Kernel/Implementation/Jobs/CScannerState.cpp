// The scan-state file of a device scanner: the device state file's "FwSI"
// header with the scanner's fields filled in, then, through the block stream,
// its texts, ranges and chosen types, and tagged sections of what it found.
// It is written beside its place and renamed over it, so a failed save never
// leaves half a file or loses the one there; a load builds a new scanner on
// the side and keeps nothing of a file that is not whole.

#include "CScanner.h"

#include "CDevice.h"
#include "CTemplateFolder.h"
#include "Core/CBlockStream.h"
#include "Scan/FileTypes.h"
#include "Core/cKernelRoot.h"
#include "Core/CScanDetector.h"
#include "FS/DetectorState.h"
#include "KernelEnums.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "cRoot.h"

#include <QHash>
#include <QThread>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The recovery program's kernel adds the skip switch after the 93 bytes.
const int kRecoveryHeaderSize = DeviceStateHeader::kSize + 1;

// Section bits of the selected families, in the header's order.
const struct {
    int kind;
    // Fifteen families take bits 0 to 14, the very bits that ReadState lets through with its
    // 0x7FFF mask. A new family needs a free bit here and a wider mask there, or its files are
    // refused on load.
    quint32 bit;
} kFamilyBits[] = {{FsFat, 0x1},    {FsFat32, 0x2},  {FsExFat, 0x4},  {FsNtfs, 0x8},    {FsHfsPlus, 0x10},
                   {FsExt2, 0x20},  {FsExt3, 0x40},  {FsExt4, 0x80},  {FsUfs, 0x100},   {FsReFS, 0x200},
                   {FsZfs, 0x400},  {FsBtrfs, 0x800}, {FsXfs, 0x1000}, {FsJfs, 0x2000}, {FsApfs, 0x4000}};

// Exactly length bytes of the text's 8-bit form: cut, or padded with zeros.
QByteArray TextField(const QString& text, quint32 length)
{
    // The callers mostly pass the text's count of UTF-16 units, while the 8-bit form may have more
    // or fewer bytes. Forcing the length keeps each field as long as the header says. For example,
    // "5.1" with length 8 gives its three bytes and five zeros. After the cut the size is at most
    // length, so the padding count is not negative.
    QByteArray bytes = Platform::EncodeLocal8Bit(text);
    bytes.truncate(int(length));
    bytes.append(QByteArray(int(length) - bytes.size(), '\0'));
    return bytes;
}

// The sections in the order they are written and must be read; a family's
// detector writes the body of its own.
const struct {
    // Four characters and the terminating zero; only the four are written and compared.
    char tag[5];
    int kind; // the family whose detector (or, for ZFS, whose selection) it belongs to; 0 for the scanner's own
} kSections[] = {{"FATX", FsFat},  {"EFAT", FsExFat}, {"NTFS", FsNtfs}, {"HFSX", FsHfsPlus}, {"EXT2", FsExt2},
                 {"UFSX", FsUfs},  {"REFS", FsReFS},  {"APFS", FsApfs}, {"ZFSX", FsZfs},     {"BTRS", FsBtrfs},
                 {"XFSX", FsXfs},  {"JFSX", FsJfs},   {"UDTF", 0},      {"FILE", 0},         {"MTDT", 0},
                 {"CLNT", 0},      {"CMPT", 0}};
const int kSectionCount = int(sizeof(kSections) / sizeof(kSections[0]));

// No zlib stream inflates by more than this factor (deflate's limit is about
// 1032:1), so no length beyond it can be backed by the file.
const quint64 kMaxInflation = 1032;
// A found file's record without name and runs.
const quint64 kFoundRecordBytes = 20;
// What CTemplateFolder keeps of one file.
const quint64 kMaxRunPairs = 65535;
const quint64 kMaxNameLength = 65535;

// An unset time is stored as 0, and ReadState turns 0 back into an unset time.
quint32 Seconds(const QDateTime& time) { return time.isValid() ? quint32(time.toSecsSinceEpoch()) : 0; }

// Lets DetectorState::Reader, which takes a CStateStream, read from a block stream while loading.
// It does not own the stream, which has to outlive it.
class BlockAdapter : public CStateStream {
public:
    explicit BlockAdapter(CBlockStream* stream) : m_stream(stream) {}
    bool Read(quint32 count, void* buffer) override { return m_stream->Read(count, buffer); }
    bool Write(quint32 count, const void* buffer) override { return m_stream->Write(count, buffer); }

private:
    CBlockStream* m_stream;
};

// The stream of the file, packed as the block stream packs it (full 1 MiB
// blocks, the last one shorter), but several blocks at a time, each on a
// thread of its own: a scan with millions of found files spends its save
// mostly in compression.
class Writer : public CStateStream {
public:
    // The file is borrowed. Nothing is flushed on destruction, so bytes still in the buffer reach
    // the file only through Finish().
    explicit Writer(CPlatformFile* file) : m_file(file)
    {
        // One to eight threads, whatever the machine reports. The buffer holds one block for each
        // thread, so four threads gather 4 MiB before each packing.
        m_threads = qBound(1, QThread::idealThreadCount(), 8);
        m_buffer.reserve(int(m_threads * CBlockStream::kBlockCapacity));
    }
    // This stream only writes, so a read fails at once.
    bool Read(quint32, void*) override { return false; }
    bool Write(quint32 count, const void* bytes) override
    {
        m_buffer.append(static_cast<const char*>(bytes), int(count));
        // Below a full batch the bytes are just buffered and the call succeeds, so a file error
        // shows up only in the call that packs, or in Finish(). With four threads, a write that
        // brings the buffer to 4.5 MiB packs four blocks and keeps the last half MiB for the next
        // batch.
        return m_buffer.size() < int(m_threads * CBlockStream::kBlockCapacity) || Pack(false);
    }
    bool Bytes(const QByteArray& bytes) { return Write(quint32(bytes.size()), bytes.constData()); }
    // Exactly four bytes go out, without the terminating zero; the loader reads tags in the same
    // width.
    bool Tag(const char* tag) { return Write(4, tag); }
    bool U32(quint32 value)
    {
        uchar bytes[4];
        ByteWriter(bytes, sizeof(bytes)).PutLE32(0, value);
        return Write(4, bytes);
    }
    bool U64(quint64 value)
    {
        uchar bytes[8];
        ByteWriter(bytes, sizeof(bytes)).PutLE64(0, value);
        return Write(8, bytes);
    }
    // The rest, the last block included.
    bool Finish() { return Pack(true); }

private:
    // Packs the whole blocks in the buffer in parallel, then writes them in order from the calling
    // thread. With all set, a shorter last block is packed too. An empty buffer gives no blocks
    // and counts as success.
    bool Pack(bool all)
    {
        const int capacity = int(CBlockStream::kBlockCapacity);
        int blocks = m_buffer.size() / capacity;
        // With 2.5 MiB in the buffer, a plain call packs two blocks and leaves half a MiB, while a
        // final call packs three, the last one short. A short block in the middle would break the
        // layout of full blocks, so only the final call may make one.
        if (all && m_buffer.size() % capacity)
            ++blocks;
        // Sized before the threads start: each thread fills elements of its own, so they need no
        // lock, and the vector must not be resized while they run.
        std::vector<QByteArray> packed(static_cast<size_t>(blocks));
        const auto packBlock = [this, &packed, capacity](int block) {
            const int at = block * capacity;
            packed[size_t(block)] = CBlockStream::EncodeBlock(m_buffer.constData() + at,
                                                              quint32(qMin(capacity, m_buffer.size() - at)));
        };
        std::vector<std::thread> helpers;
        // The calling thread works as number 0, so helpers start at 1, and there are no more of
        // them than remaining blocks.
        for (int first = 1; first < qMin(blocks, m_threads); ++first)
            helpers.emplace_back([&packBlock, first, blocks, this] {
                // Blocks are dealt out in strides. With ten blocks and four threads, the caller
                // packs 0, 4 and 8, and the helpers pack 1, 5, 9, then 2, 6, then 3, 7, so no
                // block is packed twice or left out.
                for (int block = first; block < blocks; block += m_threads)
                    packBlock(block);
            });
        for (int block = 0; block < blocks; block += m_threads)
            packBlock(block);
        // The helpers use this function's locals by reference and fill packed, so all must be
        // joined before the results are read or the function returns. Destroying a thread that is
        // not joined would also end the program.
        for (std::thread& helper : helpers)
            helper.join();
        // The file is written only here, by one thread and in block order, whichever block was
        // packed first.
        for (const QByteArray& block : packed)
            if (!m_file->Write(~quint64(0), quint32(block.size()), block.constData()))
                return false;
        // The unpacked tail moves to the front for the next batch. In the final call blocks *
        // capacity can exceed the buffer, hence the qMin. After a failed write the buffer stays as
        // it was, and the save is given up.
        m_buffer.remove(0, qMin(m_buffer.size(), blocks * capacity));
        return true;
    }

    CPlatformFile* m_file;
    int m_threads;
    QByteArray m_buffer;
};

} // namespace


// Builds the header, writes everything to a temporary file, then moves that file into place. When
// the scanner cannot be saved now, or the target exists and overwrite is off, it returns false
// with *error left at 0; failures after those checks set a code.
bool CScanner::SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                         int* error)
{
    int ignored;
    if (!error)
        error = &ignored;
    *error = 0;
    // A scan that has started but not finished is refused, as its results may still change. A
    // scanner that has not been started has neither time set and may be saved.
    if (!m_device || !m_device->GetRoot() || ScanThread() || (m_startedAt.isValid() && !m_finishedAt.isValid()))
        return false;
    // A detector that cannot write its section would make a file that
    // cannot be read back whole.
    for (CScanDetector* detector : m_detectors)
        if (detector && !dynamic_cast<DetectorState::Section*>(detector)) {
            *error = ErrorInvalidFunction;
            return false;
        }
    cKernelRoot* root = m_device->GetRoot();
    // An early answer that spares the work of a whole save; the final rename below deals with a
    // file that turns up later.
    if (path.isEmpty() || (!overwrite && root->FileExists(path)))
        return false;

    // The number of built-in types tells which program's catalogue is in use, and so whether the
    // header gets its extra byte for the skip switch.
    const bool recovery = Catalogue().BuiltInTypes() == FileTypes::RecoveryBuiltInCount;
    // These three texts identify the device. ReadState asks the device through the same three
    // getters and compares, so a change to one side makes saved files unloadable.
    const QString model = m_device->GetBiosName();
    const QString firmware = m_device->GetBiosVersion();
    const QString serial = m_device->GetSerialNumberFrom(0);
    DeviceStateHeader header;
    header.headerSize = quint32(recovery ? kRecoveryHeaderSize : DeviceStateHeader::kSize);
    // The lengths count characters of the QString. The same numbers are passed to TextField when
    // the texts are written, so header and body agree even if the encoded form has another size.
    header.commentLength = quint32(comment.length());
    header.kernelVersion = TextField(GetKernelVersion(), 8);
    header.modelLength = quint32(model.length());
    header.firmwareLength = quint32(firmware.length());
    header.serialLength = quint32(serial.length());
    header.sectorSize = m_device->GetSectorSize();
    header.totalSectors = m_device->GetTotalSectors();
    // Each counted range later takes 16 bytes, its start and its size, and each type counted in
    // recordCountB takes 4.
    header.recordCountA = quint32(m_rangeStarts.size());
    for (const auto& family : kFamilyBits)
        if (IsSelected(family.kind))
            header.scanFlags |= family.bit;
    header.recordCountB = quint32(m_fileTypes.size());
    header.scanFlag61 = m_ignoreErrors ? 1 : 0;
    header.scanTime62 = Seconds(m_startedAt);
    header.scanTime66 = Seconds(m_finishedAt);
    // This may equal the number of ranges, meaning that all are done. ReadState then accepts only
    // a position of 0.
    header.scanValue70 = quint32(m_currentRange);
    header.savedVolume = m_positionInRange;
    header.scanValue82 = quint32(GetFoundVolumeCount());
    // The FILE section carries no count of its own, so ReadFoundFiles relies on this number. It
    // has to match the records written below exactly, or the load loses its place in the stream.
    header.scanValue86 = GetFoundFileCount();
    header.scanFlag90 = m_quickScan ? 1 : 0;
    header.scanFlag91 = m_skipFound ? 1 : 0;
    // Worked out from the lengths and counts set above, so it must come after them. The header
    // field has 32 bits, and a larger total is refused rather than cut, since ReadState compares
    // the field with the full sum.
    const quint64 total = header.ExpectedTotalSize();
    if (total > 0xFFFFFFFFu) {
        *error = ErrorInvalidFunction;
        return false;
    }
    header.totalSize = quint32(total);
    // Encoding comes last, once totalSize is filled in. The recovery switch is appended behind the
    // encoded fields, which brings the bytes up to the headerSize set above.
    QByteArray headerBytes = header.Encode();
    if (recovery)
        headerBytes.append(char(m_skipProperties ? 1 : 0));

    const QString temporary = path + QStringLiteral(".new");
    std::unique_ptr<CPlatformFile> file(new CPlatformFile(root, temporary, PlatformFileFile));
    CBlockStream stream(file.get());
    // Gives 1 when the file reports no error of its own, for instance when a found record could
    // not be fetched, so that a failed save does not end with code 0.
    const auto fileError = [&file] {
        const int last = file->GetLastError();
        return last ? last : 1;
    };
    if (!stream.Create(quint32(headerBytes.size()), headerBytes.constData())) {
        *error = fileError();
        return false;
    }

    // Everything after the header goes through the writer, detectors' sections included.
    Writer out(file.get());
    // The order is comment, model, firmware, serial, and ReadState reads them in the same order.
    // From here on the ok chain skips all further writes once one has failed.
    bool ok = out.Bytes(TextField(comment, header.commentLength)) && out.Bytes(TextField(model, header.modelLength)) &&
              out.Bytes(TextField(firmware, header.firmwareLength)) && out.Bytes(TextField(serial, header.serialLength));
    // All starts come first and then all sizes, not pairs; the loader makes two passes to match.
    for (quint64 start : m_rangeStarts)
        ok = ok && out.U64(start);
    for (quint64 size : m_rangeSizes)
        ok = ok && out.U64(size);
    for (int type : m_fileTypes)
        ok = ok && out.U32(quint32(type));
    // Writes only the sections tied to a family. Entries of kind 0 are passed over here and
    // written one by one below, in the table's order, because the loader refuses a section that
    // comes out of turn.
    for (int s = 0; ok && s < kSectionCount; ++s) {
        const auto& section = kSections[s];
        // The ZFS section is a tag without a body: it records only that ZFS was chosen.
        if (section.kind == FsZfs) {
            if (IsSelected(FsZfs))
                ok = out.Tag(section.tag);
        } else if (section.kind != 0) {
            // A family without a detector gets no section. The detector writes its body through
            // the same writer, so it is buffered and packed with the rest.
            if (auto* detector = dynamic_cast<DetectorState::Section*>(DetectorFor(section.kind)))
                ok = out.Tag(section.tag) && detector->SaveState(&out);
        }
    }
    if (ok && !m_templates.isEmpty()) {
        const QByteArray text = TextField(m_templates, quint32(m_templates.length()));
        ok = out.Tag("UDTF") && out.U32(quint32(m_templates.length())) && out.Bytes(text);
    }
    // The section is written even when the folders hold no files; the loader then finds a header
    // count of 0 and reads no records.
    if (ok && m_scannerVolume) {
        ok = out.Tag("FILE");
        const FileTypes& catalogue = Catalogue();
        CTemplateFolder::FoundRecord found;
        for (int index = 0; ok && index < m_typeFolders.size(); ++index) {
            const CTemplateFolder* folder = m_typeFolders[index];
            // The type code keeps the low 30 bits, as the top two are used as flags for each
            // record.
            const quint32 typeCode = catalogue.GetTypeCode(unsigned(index)) & 0x3FFFFFFFu;
            for (int i = 0; ok && i < folder->GetRecordCount(); ++i) {
                // A record that cannot be fetched fails the whole save, because leaving it out
                // would make the header's count wrong.
                if (!folder->GetFoundRecord(i, &found)) {
                    ok = false;
                    break;
                }
                // The runs are a flat list with two values to a run, so six values make three
                // pieces.
                const quint64 pieces = quint64(found.runs.size() / 2);
                quint32 code = typeCode;
                if (pieces > 0)
                    code |= 1u << 30;
                // Bit 30 announces runs and bit 31 a name. A file of type code 5 with both gets
                // 0xC0000005. Without a flag, the matching part is missing from the record
                // altogether.
                if (!found.name.isEmpty())
                    code |= 1u << 31;
                // The fixed part is 4 + 8 + 8 = 20 bytes, which is kFoundRecordBytes; the loader's
                // early size check depends on that number.
                ok = out.U32(code) && out.U64(found.firstSector) && out.U64(found.size);
                if (ok && !found.name.isEmpty())
                    ok = out.U32(quint32(found.name.length())) &&
                         out.Bytes(TextField(found.name, quint32(found.name.length())));
                if (ok && pieces > 0) {
                    ok = out.U64(pieces);
                    for (quint64 value : found.runs)
                        ok = ok && out.U64(value);
                }
            }
        }
    }
    if (ok) {
        // The hits are guarded by m_resultMutex, which is held from the test for emptiness to the
        // last hit so that the count written first fits the entries after it.
        QMutexLocker lock(&m_resultMutex);
        if (!m_metadataHits.isEmpty()) {
            ok = out.Tag("MTDT") && out.U32(quint32(m_metadataHits.size()));
            for (const MetadataHit& hit : m_metadataHits)
                ok = ok && out.U64(hit.sector) && out.U32(quint32(hit.kind));
        }
    }
    if (ok && !clientData.isEmpty())
        ok = out.Tag("CLNT") && out.U32(quint32(clientData.size())) && out.Bytes(clientData);
    // The end mark lets the loader tell a whole file from a cut one. Finish() must follow it,
    // since the mark and whatever precedes it in the buffer are not yet in the file.
    ok = ok && out.Tag("CMPT") && out.Finish();
    if (!ok) {
        *error = fileError();
        stream.Close(true);
        return false;
    }
    // An error while closing counts as a failed save as well, so the temporary file is removed and
    // the target is left alone.
    if (!stream.Close(false)) {
        *error = fileError();
        root->RemoveFile(temporary, nullptr);
        return false;
    }
    // Only a whole file takes the place; without overwrite a file that
    // appeared meanwhile is not replaced.
    int moved = 0;
    // A moved value of 0 means success. ReplaceFile returns its code directly, while RenameFile
    // returns a bool; if that fails without a code, 1 is put in so that the failure is not taken
    // for success.
    if (overwrite)
        moved = Platform::GetSystemServices()->ReplaceFile(temporary, path);
    else if (!root->RenameFile(temporary, path, &moved) && moved == 0)
        moved = 1;
    if (moved) {
        *error = moved;
        root->RemoveFile(temporary, nullptr);
        return false;
    }
    return true;
}

// ---- Loading ----

CScanner* CScanner::LoadState(CDevice* device, const QString& path, QByteArray* clientData, QString* why,
                              int* error)
{
    int ignoredError;
    QString ignoredWhy;
    if (!error)
        error = &ignoredError;
    if (!why)
        why = &ignoredWhy;
    *error = 0;
    why->clear();
    // Emptied at the start and filled only after a complete load, so the caller is not left with
    // old data or part of the new after a failure.
    if (clientData)
        clientData->clear();
    if (!device || !device->GetRoot()) {
        *error = ErrorInvalidFunction;
        *why = QStringLiteral("There is no device to load the scan into");
        return nullptr;
    }
    std::unique_ptr<CPlatformFile> file(new CPlatformFile(device->GetRoot(), path, PlatformFileFile));
    CBlockStream stream(file.get());
    // Only the common header is read here. Whether one more byte follows is known once ReadState
    // has decoded headerSize.
    char header[DeviceStateHeader::kSize];
    if (!stream.Open(DeviceStateHeader::kSize, header)) {
        const int last = file->GetLastError();
        *error = last ? last : ErrorBadFormat;
        *why = QStringLiteral("The file cannot be read or is shorter than a scan state header");
        return nullptr;
    }
    // ReadState changes the scanner as it goes and does not undo anything on failure. Until
    // release() the scanner belongs to this pointer, so each early return deletes the half-filled
    // object.
    std::unique_ptr<CScanner> scanner(new CScanner);
    // Must be set before ReadState, which compares the header with this device and takes its
    // limits from it.
    scanner->m_device = device;
    QByteArray client;
    const bool ok = scanner->ReadState(&stream, file.get(), header, &client, why);
    stream.Close(false);
    if (!ok) {
        // A read that failed keeps the file's own error; a bad field is a format error.
        const int last = file->GetLastError();
        *error = last ? last : ErrorBadFormat;
        if (why->isEmpty())
            *why = QStringLiteral("The file is damaged");
        return nullptr;
    }
    if (clientData)
        *clientData = client;
    // From here the caller owns the scanner.
    return scanner.release();
}

// Meant for a newly made scanner with only its device set: it adds selections, makes detectors and
// appends files without clearing what was there. After false the scanner is only partly filled and
// should be thrown away.
bool CScanner::ReadState(CBlockStream* stream, CPlatformFile* file, const char* headerBytes, QByteArray* clientData,
                         QString* why)
{
    using DetectorState::Fail;
    DeviceStateHeader h;
    if (!h.Decode(headerBytes, DeviceStateHeader::kSize))
        return Fail(why, QStringLiteral("The file is not a scan state file"));
    if (h.headerSize != quint32(DeviceStateHeader::kSize) && h.headerSize != quint32(kRecoveryHeaderSize))
        return Fail(why, QStringLiteral("The file's header is of %1 bytes, not of a scan state file").arg(h.headerSize));
    if (h.headerSize == quint32(kRecoveryHeaderSize)) {
        // This byte lies in the file as it is, in front of the packed blocks, so it is read from
        // the file and before the first read through the stream. Otherwise the first block would
        // be looked for one byte too early.
        char skip = 0;
        if (!file->Read(~quint64(0), 1, &skip) || quint8(skip) > 1)
            return Fail(why, QStringLiteral("The file's header is damaged"));
        m_skipProperties = skip != 0;
    }
    quint64 fileSize = 0;
    // Without this test the subtraction below could wrap around to a huge limit.
    if (!file->GetSize(&fileSize) || fileSize < h.headerSize)
        return Fail(why, QStringLiteral("The file is shorter than its header"));
    // The stream behind the header can give at most this much.
    BlockAdapter adapter(stream);
    // A file of 1093 bytes with a 93-byte header may yield at most 1000 * 1032 = 1,032,000 bytes.
    // Counts read from the file are measured against what is left of this before their loops
    // start.
    DetectorState::Reader reader(&adapter, (fileSize - h.headerSize) * kMaxInflation);

    if (h.totalSize != h.ExpectedTotalSize())
        return Fail(why, QStringLiteral("The file's header does not add up"));
    if (h.sectorSize != m_device->GetSectorSize() || h.totalSectors != m_device->GetTotalSectors())
        return Fail(why, QStringLiteral("The file was saved for a device of %1 sectors of %2 bytes, not this one")
                             .arg(h.totalSectors)
                             .arg(h.sectorSize));
    // Undefined family bits are refused, and each switch must be exactly 0 or 1.
    if ((h.scanFlags & ~0x7FFFu) || h.scanFlag61 > 1 || h.scanFlag90 > 1 || h.scanFlag91 > 1)
        return Fail(why, QStringLiteral("The file's header is damaged"));
    if (h.ExpectedTotalSize() - h.headerSize > reader.Left())
        return Fail(why, QStringLiteral("The file's header counts more than the file holds"));

    // The identity texts as this device gives them.
    const QString texts[] = {m_device->GetBiosName(), m_device->GetBiosVersion(), m_device->GetSerialNumberFrom(0)};
    const quint32 lengths[] = {h.modelLength, h.firmwareLength, h.serialLength};
    // Lengths are compared first, so a different device is usually noticed before any text is
    // read.
    for (int i = 0; i < 3; ++i)
        if (lengths[i] != quint32(texts[i].length()))
            return Fail(why, QStringLiteral("The file was saved for another device"));
    QByteArray text;
    // The comment is read only to get past it; the next text overwrites it.
    if (!reader.Bytes(h.commentLength, &text))
        return Fail(why, QStringLiteral("The file ends in its texts"));
    for (int i = 0; i < 3; ++i) {
        if (!reader.Bytes(lengths[i], &text))
            return Fail(why, QStringLiteral("The file ends in its texts"));
        // Compared in the stored 8-bit form, cut or padded just as SaveState did it, because
        // decoding the field might not give back the original text.
        if (text != TextField(texts[i], lengths[i]))
            return Fail(why, QStringLiteral("The file was saved for another device"));
    }

    // Lists grow only as their entries arrive.
    const quint64 total = m_device->GetTotalSectors();
    QVector<quint64> starts, sizes;
    for (int pass = 0; pass < 2; ++pass)
        for (quint32 i = 0; i < h.recordCountA; ++i) {
            quint64 value = 0;
            if (!reader.Field(&value, 8))
                return Fail(why, QStringLiteral("The file ends in its ranges"));
            (pass == 0 ? starts : sizes).append(value);
        }
    // Ranges must rise without overlapping, though they may touch: after start 0 and size 100, the
    // next may begin at 100 but not at 99. The start is tested before total - starts[i], so that
    // cannot wrap, and the sum for the previous range is at most total because that range has
    // already passed.
    for (int i = 0; i < starts.size(); ++i)
        if (starts[i] >= total || sizes[i] > total - starts[i] || (i > 0 && starts[i] < starts[i - 1] + sizes[i - 1]))
            return Fail(why, QStringLiteral("Range %1 of the file lies outside the device or out of order").arg(i));
    QVector<int> types;
    for (quint32 i = 0; i < h.recordCountB; ++i) {
        quint64 value = 0;
        if (!reader.Field(&value, 4))
            return Fail(why, QStringLiteral("The file ends in its file types"));
        // Capped so that a large value does not turn negative as an int. Whether the type exists
        // is checked at the end, after the templates section has been loaded.
        types.append(int(qMin<quint64>(value, 0x7FFFFFFF)));
    }
    const int range = int(qMin<quint32>(h.scanValue70, 0x7FFFFFFF));
    // With three ranges, 0 to 2 are accepted with a position up to that range's size, and 3 only
    // with position 0. The conditional also keeps sizes[range] from being read past its end.
    if (range > starts.size() || (range == starts.size() ? h.savedVolume != 0 : h.savedVolume > sizes[range]))
        return Fail(why, QStringLiteral("The file's scan position lies outside its ranges"));

    m_rangeStarts = starts;
    m_rangeSizes = sizes;
    m_fileTypes = types;
    for (const auto& family : kFamilyBits)
        if (h.scanFlags & family.bit)
            Select(family.kind);
    m_ignoreErrors = h.scanFlag61 != 0;
    m_quickScan = h.scanFlag90 != 0;
    m_skipFound = h.scanFlag91 != 0;
    m_startedAt = h.scanTime62 ? QDateTime::fromSecsSinceEpoch(h.scanTime62, Qt::UTC) : QDateTime();
    m_finishedAt = h.scanTime66 ? QDateTime::fromSecsSinceEpoch(h.scanTime66, Qt::UTC) : QDateTime();
    m_currentRange = range;
    m_positionInRange = h.savedVolume;
    // Comes after the selections and switches are restored, and before the section loop, which
    // needs the detectors to read their own sections.
    CreateDetectors();
    m_engine = FileTypesEngine::Create();

    // Table index of the last section read; -1 lets any section come first.
    int last = -1;
    bool files = false;
    for (;;) {
        char tag[4];
        if (!reader.Read(4, tag))
            return Fail(why, QStringLiteral("The file ends before its end mark"));
        int s = 0;
        while (s < kSectionCount && memcmp(tag, kSections[s].tag, 4) != 0)
            ++s;
        const QString name = QString::fromLatin1(tag, 4);
        if (s == kSectionCount)
            return Fail(why, QStringLiteral("The file holds an unknown section (tag bytes %1)")
                                 .arg(QString::fromLatin1(QByteArray(tag, 4).toHex())));
        // The index must rise strictly, which also refuses a repeated section: FILE is 13 and MTDT
        // 14, so neither FILE after MTDT nor a second FILE passes. It also ensures that templates
        // are loaded before found files are matched to their types.
        if (s <= last)
            return Fail(why, QStringLiteral("The section %1 is out of order").arg(name));
        last = s;
        const int kind = kSections[s].kind;
        if (kind == FsZfs) {
            if (!IsSelected(FsZfs))
                return Fail(why, QStringLiteral("The file has a ZFS section without ZFS chosen"));
        } else if (kind != 0) {
            CScanDetector* detector = DetectorFor(kind);
            auto* section = dynamic_cast<DetectorState::Section*>(detector);
            if (!detector)
                return Fail(why, QStringLiteral("The file has a %1 section, but the scan has no such detector").arg(name));
            if (!section)
                return Fail(why, QStringLiteral("This version cannot read the %1 section").arg(name));
            // The detector has to consume exactly its own body, since the next four bytes are
            // taken as a tag.
            if (!section->LoadState(&reader, why))
                return false;
        } else if (name == QLatin1String("UDTF")) {
            quint64 length = 0;
            if (!reader.Field(&length, 4) || !reader.Fits(length, 1))
                return Fail(why, QStringLiteral("The templates text is longer than the file"));
            if (!reader.Bytes(length, &text))
                return Fail(why, QStringLiteral("The file ends in its templates text"));
            m_templates = Platform::DecodeLocal8Bit(text);
            if (m_engine)
                m_engine->LoadTemplates(m_templates);
            // Only an engine that is a FileTypes can report template errors; they are kept as
            // notices and do not stop the load.
            if (const auto* own = dynamic_cast<const FileTypes*>(m_engine))
                m_notices = own->GetTemplateErrors();
        } else if (name == QLatin1String("FILE")) {
            files = true;
            if (!ReadFoundFiles(&reader, h.scanValue86, why))
                return false;
        } else if (name == QLatin1String("MTDT")) {
            quint64 count = 0;
            // Each hit takes 12 bytes, 8 for the sector and 4 for the kind, so an impossible count
            // is refused before the loop.
            if (!reader.Field(&count, 4) || !reader.Fits(count, 12))
                return Fail(why, QStringLiteral("The file counts more metadata hits than it holds"));
            QVector<MetadataHit> hits;
            for (quint64 i = 0; i < count; ++i) {
                quint64 sector = 0, hitKind = 0;
                if (!reader.Field(&sector, 8) || !reader.Field(&hitKind, 4))
                    return Fail(why, QStringLiteral("The file ends in its metadata hits"));
                if (sector >= total || hitKind < MetadataFat || hitKind > MetadataApfs)
                    return Fail(why, QStringLiteral("Metadata hit %1 is damaged").arg(i));
                hits.append({sector, int(hitKind)});
            }
            // The list is built and checked without the lock, which is then held only for the
            // assignment.
            QMutexLocker lock(&m_resultMutex);
            m_metadataHits = hits;
        } else if (name == QLatin1String("CLNT")) {
            quint64 length = 0;
            if (!reader.Field(&length, 4) || !reader.Fits(length, 1))
                return Fail(why, QStringLiteral("The caller's data is longer than the file"));
            // The pointer is LoadState's own local, so it is not null even if the caller asked for
            // no data.
            if (!reader.Bytes(length, clientData))
                return Fail(why, QStringLiteral("The file ends in the caller's data"));
        } else {
            break; // CMPT
        }
    }
    char more;
    // Here a failed read is the good outcome: the stream must have nothing left after CMPT.
    if (stream->Read(1, &more))
        return Fail(why, QStringLiteral("The file goes on after its end mark"));
    if (!files && h.scanValue86 != 0)
        return Fail(why, QStringLiteral("The file counts %1 found files but holds none").arg(h.scanValue86));
    const int typeCount = int(GetFileTypeCount());
    for (int type : m_fileTypes)
        if (type < 0 || type >= typeCount)
            return Fail(why, QStringLiteral("The file chooses file type %1, which this catalogue lacks").arg(type));
    // The header's count is an upper limit, not an exact number, so fewer volumes than were
    // counted at the save are accepted.
    if (GetFoundVolumeCount() > h.scanValue82)
        return Fail(why, QStringLiteral("The file's sections hold more volumes than its header counts"));
    return true;
}

// Reads exactly count records and puts each into the folder of its type. Files added before a
// failure stay in their folders, and the caller then discards the scanner.
bool CScanner::ReadFoundFiles(DetectorState::Reader* reader, quint32 count, QString* why)
{
    using DetectorState::Fail;
    // A million files need at least 20,000,000 bytes, so a count the file cannot back is refused
    // before any record is read.
    if (!reader->Fits(count, kFoundRecordBytes))
        return Fail(why, QStringLiteral("The file counts %1 found files, more than it holds").arg(count));
    if (!m_scannerVolume)
        CreateScannerVolume();
    const FileTypes& catalogue = Catalogue();
    QHash<quint32, int> indexOfCode;
    // Runs from the last folder to the first because insert() replaces an earlier entry: if
    // folders 3 and 7 share a code, 3 wins.
    for (int i = m_typeFolders.size() - 1; i >= 0; --i)
        indexOfCode.insert(catalogue.GetTypeCode(unsigned(i)) & 0x3FFFFFFFu, i);
    const quint64 deviceBytes = m_device->GetTotalSize();
    const quint64 total = m_device->GetTotalSectors();
    QVector<quint64> runs;
    for (quint32 i = 0; i < count; ++i) {
        quint64 code = 0, first = 0, size = 0;
        if (!reader->Field(&code, 4) || !reader->Field(&first, 8) || !reader->Field(&size, 8))
            return Fail(why, QStringLiteral("The file ends in found file %1").arg(i));
        const auto type = indexOfCode.constFind(quint32(code) & 0x3FFFFFFFu);
        if (type == indexOfCode.cend())
            return Fail(why, QStringLiteral("Found file %1 has a type this catalogue lacks").arg(i));
        // The start is counted in sectors and the size in bytes, so each has its own limit.
        if (first >= total || size > deviceBytes)
            return Fail(why, QStringLiteral("Found file %1 lies outside the device").arg(i));
        QString name;
        if (code & (1u << 31)) {
            quint64 length = 0;
            // A zero length is damage, since the writer sets the name flag only for a name that is
            // not empty. The upper limit also keeps the conversion to int below in range.
            if (!reader->Field(&length, 4) || length == 0 || length > kMaxNameLength || !reader->Fits(length, 1))
                return Fail(why, QStringLiteral("The name of found file %1 is damaged").arg(i));
            QByteArray bytes(int(length), '\0');
            if (!reader->Read(quint32(length), bytes.data()))
                return Fail(why, QStringLiteral("The file ends in found file %1").arg(i));
            // Names end up as file names on recovery, whoever wrote the file.
            name = CEntry::MakeSafeFileName(Platform::DecodeLocal8Bit(bytes));
        }
        runs.clear();
        if (code & (1u << 30)) {
            quint64 pieces = 0;
            // The cap comes first and bounds the list to 131,070 values, so the int indexes below
            // cannot overflow. Each piece takes 16 bytes in the file.
            if (!reader->Field(&pieces, 8) || pieces == 0 || pieces > kMaxRunPairs || !reader->Fits(pieces, 16))
                return Fail(why, QStringLiteral("The runs of found file %1 are damaged").arg(i));
            // Append() gets one array with the count in front, unlike the record that SaveState
            // reads: two pieces become 2 and then four values.
            runs.append(pieces);
            for (quint64 p = 0; p < 2 * pieces; ++p) {
                quint64 value = 0;
                if (!reader->Field(&value, 8))
                    return Fail(why, QStringLiteral("The file ends in found file %1").arg(i));
                runs.append(value);
            }
            // Because of the leading count, piece p has its start at index 1 + 2p and its length
            // at 2 + 2p; for p = 1 these are 3 and 4.
            for (quint64 p = 0; p < pieces; ++p)
                if (runs[int(1 + 2 * p)] >= total || runs[int(2 + 2 * p)] > deviceBytes)
                    return Fail(why, QStringLiteral("Found file %1 lies outside the device").arg(i));
        }
        if (!m_typeFolders[type.value()]->Append(first, size, runs.isEmpty() ? nullptr : runs.constData(), name))
            return Fail(why, QStringLiteral("Found file %1 cannot be kept").arg(i));
    }
    return true;
}
