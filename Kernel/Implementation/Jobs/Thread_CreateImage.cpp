/*
 * Copies a range of sectors from a device, partition or volume into image files, either raw or as
 * compressed blocks with an index and a trailer. Start checks the request and launches the job;
 * Prepare makes folders, locks volumes, writes the header and sets up the block pool. Step takes
 * the blocks as they are read and writes finished ones oldest first, so the checksum and the index
 * follow source order. Image bytes pass through WritePiece, which moves on to the next numbered
 * file when a size or space limit is reached. Finish adds the trailer, closes, unlocks and saves
 * the descriptor.
 */
#include "Thread_CreateImage.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Core/Adler32.h"
#include "Core/CBlockStream.h"
#include "Core/cKernelRoot.h"
#include "FileSystemRecognition.h"
#include "Images/CImageHandle_Varnu.h"
#include "Images/ImageBlockPool.h"
#include "Images/VarnuImageWriter.h"
#include "KernelTexts.h"
#include "Platform/CPlatformFile.h"
#include "Platform/FileSystemSpace.h"
#include "Platform/PlatformServices.h"
#include "cRoot.h"

#include <QDateTime>
#include <QDir>

#include <cstring>
#include <zlib.h>

namespace {

// Also the answer when a free space or file size query fails, so an unknown limit never forces a
// new piece.
constexpr quint64 kUnlimited = ~quint64(0);
// Just under 512 MiB, so that twice a block, the capacity WriteIndexRecord passes on, still fits
// in 32 bits.
constexpr quint32 kMaxBlockBytes = 0x1FFFFFFF;
// Memory for blocks on their way through the workers; at least one slot is made.
constexpr quint64 kPipelineBytes = quint64(256) << 20;
// Free space is asked again after this many bytes written, or once it is below the low mark.
constexpr quint64 kSpaceRecheckBytes = quint64(64) << 20;
constexpr quint64 kSpaceLowBytes = quint64(256) << 20;
// Slots beyond two per worker, so that reading runs ahead of a writer held up for a moment.
constexpr quint64 kSpareSlots = 6;
// The raw form: a reader runs this many blocks ahead of the writing.
constexpr quint64 kRawSlots = 4;
constexpr quint32 kWritePartBytes = 64 << 10;

// Sections of the descriptor: PARAMS is filled before the thread starts, the other three only once
// the image is complete.
const QString kParams = QStringLiteral("PARAMS");
const QString kFiles = QStringLiteral("FILES");
const QString kCheck = QStringLiteral("CHECK");
const QString kGaps = QStringLiteral("GAPS");

// Any other kind of storage gives null and Start refuses it; BuildDescriptorParams relies on this
// when it uses the kind as an array index.
CDevice* SourceDevice(cStorage* source)
{
    switch (source->GetKind()) {
    case StorageLevelDevice:
    case StorageLevelPartition:
    case StorageLevelVolume:
        return dynamic_cast<CDevice*>(source->GetDevice());
    default:
        return nullptr;
    }
}

QByteArray MediaCode(int deviceKind)
{
    switch (deviceKind) {
    case DeviceKindFloppy:
        return "FLP";
    case DeviceKindFixed:
        return "FIX";
    case DeviceKindRemovable:
        return "REM";
    case DeviceKindOptical:
        return "CDR";
    default:
        return QByteArray();
    }
}

// CR LF has to be replaced before the single characters, or one line break would turn into two
// tabs.
QString OneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\t"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    line.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    return line;
}

// Linux has no drive letters or network paths of its own: a share is reached
// through its mount point, so every image path must be absolute.
bool IsUsableImagePath(const QString& path)
{
    return !path.isEmpty() && path.startsWith(QDir::separator());
}

quint64 Div(quint64 a, quint64 b)
{
    return b ? a / b : 0;
}

} // namespace

// ---- Start ----

QThread* Thread_CreateImage::Start(cStorage* source, const QString& imagePath, const QString& descriptorPath,
                                   quint64 firstSector, quint64 sectorCount, const QString& description,
                                   quint8 level, quint32 blockBytes, quint64 splitBytes, bool lockSource,
                                   bool quietLock, bool quietRead, bool overwriteAll)
{
    // A range that starts past the end is refused, while one that only runs past the end is
    // shortened further down.
    if (!source || sectorCount == 0 || firstSector >= source->GetTotalSectors())
        return nullptr;
    CDevice* device = SourceDevice(source);
    cKernelRoot* root = device ? device->GetRoot() : nullptr;
    if (!root || source->IsInUse(nullptr))
        return nullptr;
    const QString path = QDir::toNativeSeparators(imagePath);
    if (!IsUsableImagePath(path))
        return nullptr;
    const quint32 sectorSize = source->GetSectorSize();
    // Only powers of two pass, because the size is also kept as a shift: 512 & 511 is 0, but 520 &
    // 519 is 512.
    if (sectorSize == 0 || (sectorSize & (sectorSize - 1)) != 0)
        return nullptr;
    // A level out of range becomes 0 instead of an error, which also skips the sector size check
    // of the own format below.
    if (level > 9)
        level = 0;
    quint8 shift = 0;
    while ((1u << shift) < sectorSize)
        ++shift;
    // The own format carries sector sizes of 16 to 32768 bytes.
    if (level != 0 && (shift < 4 || shift > 15))
        return nullptr;

    // The subtraction cannot wrap, as firstSector was checked against the total: with 1000
    // sectors, a start of 900 and 500 wanted, count is 100.
    const quint64 count = qMin(sectorCount, source->GetTotalSectors() - firstSector);
    // Whole sectors only, and at least one: 1 MiB with 512-byte sectors gives 2048, and a request
    // below one sector, even 0, gives 1.
    const quint32 perBlock = qMax<quint32>(1, qMin(blockBytes, kMaxBlockBytes) / sectorSize);
    const quint32 bytes = perBlock * sectorSize;
    // An index entry takes 8 bytes, so the entries of one record never exceed a block: 1 MiB
    // blocks give 131072 entries per record.
    const quint64 perRecord = bytes / 8;
    // Rounds up, and needs count to be at least 1: 4097 sectors in blocks of 2048 give 4096 / 2048
    // + 1 = 3 blocks.
    const quint64 blocks = (count - 1) / perBlock + 1;
    // The zero test must stand first, since the second test divides by perRecord. The number of
    // index records has to fit in 32 bits.
    if (perRecord == 0 || (blocks - 1) / perRecord + 1 > 0xFFFFFFFFull)
        return nullptr;

    auto* job = new Thread_CreateImage(root, source, device);
    job->m_imagePath = path;
    job->m_descriptorPath = QDir::toNativeSeparators(descriptorPath);
    job->m_firstSector = firstSector;
    job->m_count = count;
    job->m_description = OneLine(description);
    job->m_level = level;
    job->m_sectorSize = sectorSize;
    job->m_shift = shift;
    job->m_sectorsPerBlock = perBlock;
    job->m_blockBytes = bytes;
    job->m_perRecord = perRecord;
    // One write is never divided between pieces, so a piece must have room for an index record of
    // up to two blocks and its head. A split size of 0 with 1 MiB blocks therefore means pieces of
    // 4 MiB, not an unsplit image.
    job->m_splitBytes = qMax(splitBytes, 4 * quint64(bytes));
    job->m_lockSource = lockSource;
    job->m_quietLock = quietLock;
    job->m_quietRead = quietRead;
    job->m_overwriteAll = overwriteAll;
    // Header and parameters are collected on the caller's thread, before the job's own thread
    // runs.
    job->BuildHeader();
    if (!job->m_descriptorPath.isEmpty())
        job->BuildDescriptorParams();

    // The source is registered before the thread starts, so its use is on record before the first
    // sector is read.
    root->RegisterProcessUsage(job, {source});
    job->start();
    return job;
}

Thread_CreateImage::Thread_CreateImage(cKernelRoot* root, cStorage* source, CDevice* device)
    : CProcess(root, ProcessCreateImage, source), m_source(source), m_device(device)
{
    m_event.source = source;
    // Matches the ratio PieceWritten works out for the header, which covers no source bytes, so
    // the header alone sends no ratio event.
    m_event.percent = 100;
}

Thread_CreateImage::~Thread_CreateImage()
{
    // The pool holds the callback that reads the source, so it goes before the file. A failed
    // close raises no question here, unlike in ClosePiece.
    m_pool.reset();
    if (m_file && m_file->IsOpen())
        m_file->Close(false);
}

// The trailing separator is kept: "/mnt/a/disk" gives "/mnt/a/". A path without a separator gives
// an empty string.
QString Thread_CreateImage::FolderOf(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    return native.left(native.lastIndexOf(QDir::separator()) + 1);
}

void Thread_CreateImage::BuildHeader()
{
    VarnuImageInfo info;
    info.firstSector = m_firstSector;
    info.sectorCount = m_count;
    info.sectorShift = m_shift;
    info.mediaCode = MediaCode(m_device->GetDeviceType());
    info.sectorsPerTrack = m_device->GetSectorsPerTrack();
    info.tracksPerCylinder = m_device->GetTracksPerCylinder();
    info.description = m_description;
    info.biosName = m_device->GetBiosName();
    info.biosVersion = m_device->GetBiosVersion();
    info.serialNumber = m_device->GetSerialNumber();
    info.kernelVersion = GetKernelVersion().toLatin1().left(8);
    info.creationTime = quint32(QDateTime::currentSecsSinceEpoch());
    info.sectorsPerBlock = m_sectorsPerBlock;
    // The header is written before the image checksum is known, so its checksum slot gets a fixed
    // value. WriteTrailer later works out the header checksum from these same bytes and the final
    // image checksum, so m_header must not change in between.
    m_header = VarnuImageWriter::BuildHeader(info, Varnu::kChecksumSlotAsWritten);
    m_strings = VarnuImageWriter::BuildStrings(info);
}

void Thread_CreateImage::BuildDescriptorParams()
{
    const StorageLevel kind = m_source->GetKind();
    m_descriptor.SetValue(kParams, QStringLiteral("NAME"), m_source->GetDisplayName());
    m_descriptor.SetValue(kParams, QStringLiteral("BIOS"), m_device->GetBiosName());
    m_descriptor.SetValue(kParams, QStringLiteral("KERNEL"), GetKernelVersion());
    m_descriptor.SetValue(kParams, QStringLiteral("DESCRIPTION"), m_description);
    // Indexed by the storage kind, so the order must follow the values of StorageLevelDevice,
    // StorageLevelPartition and StorageLevelVolume.
    const char* types[] = {"DEVICE", "PARTITION", "VOLUME"};
    m_descriptor.SetValue(kParams, QStringLiteral("IMAGE_TYPE"), QLatin1String(types[int(kind)]));
    if (kind == StorageLevelVolume)
        m_descriptor.SetNumber(kParams, QStringLiteral("FILE_SYSTEM"),
                               FileSystemToPartitionType(static_cast<CVolume*>(m_source)->GetFileSystemType()));
    m_descriptor.SetNumber(kParams, QStringLiteral("BYTES_PER_SECTOR"), m_device->GetSectorSize());
    m_descriptor.SetNumber(kParams, QStringLiteral("SECTORS_PER_BLOCK"), m_sectorsPerBlock);
    m_descriptor.SetValue(kParams, QStringLiteral("MEDIA_TYPE"), GetDeviceKindName(uint(m_device->GetDeviceType())));
    m_descriptor.SetNumber(kParams, QStringLiteral("SECTORS_PER_TRACK"), m_device->GetSectorsPerTrack());
    m_descriptor.SetNumber(kParams, QStringLiteral("TRACKS_PER_CYLINDER"), m_device->GetTracksPerCylinder());
    m_descriptor.SetNumber(kParams, QStringLiteral("FIRST_SECTOR"), m_firstSector);
    m_descriptor.SetNumber(kParams, QStringLiteral("NUMBER_OF_SECTORS"), m_count);
    m_descriptor.SetNumber(kParams, QStringLiteral("COMPRESSION"), m_level);
    m_descriptor.SetValue(kParams, QStringLiteral("LOCK_SOURCE"),
                          m_lockSource ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// ---- Prepare ----

quint64 Thread_CreateImage::Prepare(int* unit)
{
    *unit = 2;
    // Folders come first because the limit and space queries below ask about the image's folder;
    // the locks are taken before the pool can read anything.
    if (!CreateFolders() || (m_lockSource && !LockSourceVolumes())) {
        m_failed = true;
        return 0;
    }
    m_pieceLimit = qMin(m_splitBytes, DestinationFileLimit());
    if (IsCompressed()) {
        const QByteArray start = m_header + m_strings;
        // Passed with no source bytes and not as a data block, so it gets no index entry.
        if (!WritePiece(start.constData(), quint32(start.size()), 0, false)) {
            m_failed = true;
            return 0;
        }
        // Holds a record head and up to two blocks of packed entries. A failed allocation leaves
        // null, which is tested together with the pool below.
        m_recordBuffer.reset(new (std::nothrow) char[8 + 2 * quint64(m_blockBytes)]);
    }
    // The raw form needs no workers: the job writes; a reader reads and
    // checksums once blocks go the ordinary way.
    const int threads = IsCompressed() ? ImageBlockPool::DefaultThreads() : 0;
    const quint64 slotBytes = quint64(m_blockBytes) * (IsCompressed() ? 3 : 1);
    const quint64 wanted = IsCompressed() ? quint64(2 * threads + kSpareSlots) : kRawSlots;
    // A compressed slot is counted as three blocks. With 8 threads 22 slots are wanted: 1 MiB
    // blocks would allow 85, so 22 are made, while 16 MiB blocks allow only 256 / 48 = 5.
    const int slotCount = int(qBound<quint64>(1, kPipelineBytes / slotBytes, wanted));
    cStorage* source = m_source;
    const quint64 first = m_firstSector;
    // The pool counts sectors from the start of the image, so the callback adds the first sector.
    // It captures copies of the two values and does not depend on this object's fields.
    m_pool.reset(new ImageBlockPool(m_level, m_sectorSize, m_sectorsPerBlock, m_count, slotCount, threads,
                                    [source, first](quint64 position, quint32 sectors, char* buffer, int* error) {
                                        return source->ReadSectors(first + position, sectors, buffer, error);
                                    }));
    if (!m_pool->IsValid() || (IsCompressed() && !m_recordBuffer)) {
        m_failed = true;
        return 0;
    }
    return m_count;
}

bool Thread_CreateImage::CreateFolders()
{
    cKernelRoot* root = GetRoot();
    const QChar separator = QDir::separator();
    const QString folder = FolderOf(m_imagePath);
    // Searching from index 1 skips the root. For "/mnt/a/b/" the loop checks "/mnt", "/mnt/a" and
    // "/mnt/a/b" in turn, so each parent exists before its child is made.
    for (int at = folder.indexOf(separator, 1); at > 0; at = folder.indexOf(separator, at + 1)) {
        const QString path = folder.left(at);
        if (root->FolderExists(path))
            continue;
        for (;;) {
            int error = 0;
            if (root->CreateFolder(path, &error))
                break;
            const int answer =
                SendActionEvent(CreateFolderError, nullptr, 0, 0, path, error, false, Abort | Retry);
            if (answer != Retry)
                return false;
        }
        if (CVolume* volume = root->FindVolumeByPath(path))
            volume->SetChanged(true);
    }
    return true;
}

bool Thread_CreateImage::LockSourceVolumes()
{
    // Device sectors, with end exclusive: an image of sectors 1000 to 1999 does not touch a volume
    // that starts at 2000.
    const quint64 first = m_source->GetFirstSector() + m_firstSector;
    const quint64 end = first + m_count;
    const int count = m_device->GetVolumeCount();
    for (int i = 0; i < count; ++i) {
        CVolume* volume = m_device->GetVolume(i);
        if (!volume)
            continue;
        const quint64 start = volume->GetFirstSector();
        const quint64 sectors =
            volume->GetPartition() ? volume->GetPartition()->GetTotalSectors() : volume->GetTotalSectors();
        if (!(start < end && first < start + sectors))
            continue;
        if (volume->IsLocked()) {
            m_locked.append(volume);
            continue;
        }
        for (;;) {
            int error = 0;
            if (volume->Lock(&error)) {
                m_locked.append(volume);
                SendVolumeLockingEvent(volume, Locked, QString());
                break;
            }
            const int answer = SendActionEvent(LockVolumeError, volume, 0, 0, volume->GetDisplayName(), error,
                                               m_quietLock, Abort | Retry | Ignore | IgnoreAll);
            if (answer == Abort)
                return false;
            if (answer == Retry)
                continue;
            // Ignore leaves this volume unlocked and out of m_locked. IgnoreAll does the same and
            // passes the quiet flag along with later lock and unlock errors.
            if (answer == IgnoreAll)
                m_quietLock = true;
            break;
        }
    }
    return true;
}

// ---- Step ----

bool Thread_CreateImage::Step(quint64 position, quint64* advance)
{
    // The last block may be short: with 4097 sectors in blocks of 2048 it holds a single sector.
    const quint32 sectors = quint32(qMin<quint64>(m_count - position, m_sectorsPerBlock));
    *advance = sectors;
    // The raw form reads the next blocks, and checksums them, while this one
    // is written (as a disk reads ahead while the image file takes the last
    // block): the checksum is taken from the bytes written.
    if (!IsCompressed() && m_pool->IsEmpty())
        m_pool->StartReader();
    // With every slot taken there is no room for another block, so this waits for the oldest one
    // and writes it to free its slot.
    while (m_pool->IsRingFull())
        if (!WriteOldestBlock(true))
            return Fail();
    ImageBlockPool::Block* block = m_pool->WaitRead();
    // The pool counts positions by itself. A block other than the one asked for would put data in
    // the wrong place, so the job fails instead.
    if (!block || block->position != position || block->sectors != sectors)
        return Fail();
    // The sectors are read again into the block's own buffer, so a handled error lets the block go
    // on like any other.
    if (!block->readOk) {
        // The reader waits meanwhile: the source is ours to read again.
        const bool handled = HandleReadError(position, sectors, block->readError, block->input);
        // Called even after an abort, so that the reader is not left waiting.
        m_pool->ResumeReading();
        if (!handled)
            return Fail();
    }
    m_pool->Submit();
    // Write what is ready; at the end, everything.
    const bool last = position + sectors >= m_count;
    // Before the last block this never waits for unfinished work. With the last block it drains
    // the pool, because Finish discards whatever is still in it.
    while (!m_pool->IsEmpty() && (last || m_pool->OldestIfDone()))
        if (!WriteOldestBlock(last))
            return Fail();
    return true;
}

// The flag makes Finish leave out the trailer, the final event and the descriptor. The result is
// false so that callers can return it directly.
bool Thread_CreateImage::Fail()
{
    m_failed = true;
    return false;
}

bool Thread_CreateImage::HandleReadError(quint64 position, quint32 sectors, int error, char* buffer)
{
    for (;;) {
        // After a fatal error another read is pointless, so Abort is the only answer offered. A
        // volume is asked for its own state, other sources for the device's.
        const bool fatal = m_source->GetKind() == StorageLevelVolume ? m_source->HasFatalError()
                                                                     : m_device->HasFatalError();
        const int allowed = fatal ? int(Abort) : Abort | Retry | Ignore | IgnoreAll;
        const int answer = SendActionEvent(SectorReadError, m_source, m_firstSector + position, int(sectors),
                                           m_source->GetDisplayName(), error, m_quietRead, allowed);
        if (answer == Abort)
            return false;
        if (answer == Retry) {
            // Reads the whole block again; a new failure updates error, so the next question shows
            // the latest code.
            if (m_source->ReadSectors(m_firstSector + position, sectors, buffer, &error))
                return true;
            continue;
        }
        if (answer == IgnoreAll)
            m_quietRead = true;
        ZeroUnreadable(position, sectors, buffer);
        return true;
    }
}

// The failed read may have left anything in the buffer, such as the previous
// block: every sector is read again on its own and the ones that fail become zeros.
void Thread_CreateImage::ZeroUnreadable(quint64 position, quint32 sectors, char* buffer)
{
    for (quint32 i = 0; i < sectors; ++i) {
        char* at = buffer + quint64(i) * m_sectorSize;
        int error = 0;
        const quint64 sector = m_firstSector + position + i;
        if (m_source->ReadSectors(sector, 1, at, &error))
            continue;
        std::memset(at, 0, m_sectorSize);
        ++m_unreadSectors;
        // Neighbouring sectors grow the last range: failures at 100, 101 and 105 are kept as (100,
        // 2) and (105, 1). This works because sectors arrive in ascending order.
        if (!m_unread.isEmpty() && m_unread.last().first + m_unread.last().second == sector)
            ++m_unread.last().second;
        else
            m_unread.append(qMakePair(sector, quint64(1)));
    }
}

// Without wait, an unfinished oldest block is no failure: nothing is written and the result is
// true.
bool Thread_CreateImage::WriteOldestBlock(bool wait)
{
    ImageBlockPool::Block* block = wait ? m_pool->WaitOldest() : m_pool->OldestIfDone();
    if (!block)
        return true;
    // Joins the checksum so far with that of the next block, whose source length is needed for it.
    // The result depends on the order, so blocks must come through here strictly oldest first; it
    // covers the source bytes, not the compressed ones.
    m_checksum = quint32(adler32_combine(m_checksum, block->adler, block->inputBytes));
    // How far into the range the image reaches once this block is written; PieceWritten compares
    // it with the bytes written.
    const quint64 sourceBytes = (block->position + block->sectors) * m_sectorSize;
    bool ok;
    if (!IsCompressed()) {
        // An output size of 0 marks a block whose compression failed. There is nothing to retry,
        // so only Abort is offered.
        ok = WritePiece(block->input, block->inputBytes, sourceBytes, false);
    } else if (block->outputBytes == 0) {
        SendActionEvent(CompressionError, m_source, m_firstSector + block->position, int(block->sectors),
                        m_source->GetDisplayName(), 0, false, Abort);
        ok = false;
    } else {
        ok = WritePiece(block->output, block->outputBytes, sourceBytes, true);
    }
    // Only after the write, which still reads from the block's buffers; a failed write releases
    // the slot too.
    m_pool->ReleaseOldest();
    return ok;
}

// ---- Pieces ----

quint64 Thread_CreateImage::FreeSpace()
{
    if (m_destination) {
        quint64 bytes = m_destination->GetPlatformFreeSpace();
        // A zero from both calls is taken as no answer, not as a full volume.
        if (bytes == 0)
            bytes = m_destination->GetFreeSpace();
        return bytes ? bytes : kUnlimited;
    }
    Platform::FileSystemSpace space;
    if (Platform::QueryFileSystemSpace(FolderOf(m_imagePath), &space) != 0)
        return kUnlimited;
    return space.freeBytes;
}

// Also sets m_destination, which FreeSpace and OpenPiece use, so it has to run before the first
// write and again after the path changes.
quint64 Thread_CreateImage::DestinationFileLimit()
{
    m_destination = GetRoot()->FindVolumeByPath(m_imagePath);
    if (m_destination)
        return m_destination->GetMaxFileSize();
    Platform::FileSystemSpace space;
    if (Platform::QueryFileSystemSpace(FolderOf(m_imagePath), &space) != 0)
        return kUnlimited;
    return space.maxFileSize;
}

// Asking the file system before every block can cost more than writing the
// block: the answer is kept, lowered by what is written, and asked again when
// the folder changes, after every few dozen MiB, and whenever it runs low.
quint64 Thread_CreateImage::KnownFreeSpace(quint32 length)
{
    const QString folder = FolderOf(m_imagePath);
    if (!m_spaceKnown || folder != m_spaceFolder || m_spaceSinceQuery >= kSpaceRecheckBytes ||
        m_spaceLeft < kSpaceLowBytes + length) {
        m_spaceLeft = FreeSpace();
        m_spaceFolder = folder;
        m_spaceSinceQuery = 0;
        m_spaceKnown = true;
    }
    return m_spaceLeft;
}

void Thread_CreateImage::SpaceUsed(quint32 length)
{
    m_spaceSinceQuery += length;
    // An unknown amount stays unknown, and a known one stops at 0 instead of wrapping.
    if (m_spaceLeft != kUnlimited)
        m_spaceLeft -= qMin<quint64>(m_spaceLeft, length);
}

// The order counts: PreparePiece may start a new piece and set m_pieceBytes to 0, and only then is
// it read as the write offset. PieceWritten can come back here to write a full index record, but
// that one is not a data block, so the nesting ends there.
bool Thread_CreateImage::WritePiece(const char* data, quint32 length, quint64 sourceBytes, bool dataBlock)
{
    return PreparePiece(length) && WriteAt(m_pieceBytes, data, length) &&
           PieceWritten(length, sourceBytes, dataBlock);
}

// New pages of a piece are filled in parts of 64 KiB, as cp fills them: some
// systems fill new pages of the page cache several times slower in larger
// writes (1 MiB writes took two to six times as long as 64 KiB ones on a
// virtual machine whose kernel takes large folios for them, the more so when
// memory ran short), and smaller parts cost nothing more.
bool Thread_CreateImage::WriteAt(quint64 offset, const char* data, quint32 length)
{
    // 150 KiB goes out as 64, 64 and 22 KiB. Since done moves only after a success, Retry repeats
    // just the part that failed.
    for (quint32 done = 0; done < length;) {
        const quint32 part = qMin(kWritePartBytes, length - done);
        if (m_file->Write(offset + done, part, data + done)) {
            done += part;
            continue;
        }
        const int answer = SendActionEvent(WriteFileError, nullptr, offset, int(length), m_file->GetPath(),
                                           m_file->GetLastError(), false, Abort | Retry);
        if (answer != Retry) {
            ClosePiece();
            return false;
        }
    }
    return true;
}

// The piece that takes the next length bytes is open: a new one when they
// would pass the piece limit or the free space.
bool Thread_CreateImage::PreparePiece(quint32 length)
{
    const quint64 free = KnownFreeSpace(length);
    // Data is never divided between pieces: with a limit of 4 MiB and 3.5 MiB written, a block of
    // 1 MiB starts the next piece.
    if (m_pieceBytes + length > m_pieceLimit || free < length) {
        if (m_file && m_file->IsOpen()) {
            ClosePiece();
            if (IsStopped())
                return false;
            // Moves the closed piece into the total, so m_earlierBytes + m_pieceBytes stays the
            // offset within the whole image across all pieces.
            m_earlierBytes += m_pieceBytes;
            m_pieceBytes = 0;
            m_file.reset();
        }
        // Only a lack of space asks for another target; at the size limit the next number follows
        // under the same path.
        if (free < length)
            m_imagePath = QDir::toNativeSeparators(RequestString(NextTarget, m_imagePath));
    }
    return (m_file && m_file->IsOpen()) || OpenPiece();
}

bool Thread_CreateImage::PieceWritten(quint32 length, quint64 sourceBytes, bool dataBlock)
{
    m_pieceBytes += length;
    SpaceUsed(length);
    // Index records and the trailer cover no new source bytes and pass this value on, so their
    // ratio is still taken against the data written so far.
    m_lastSourceBytes = qMax(m_lastSourceBytes, sourceBytes);

    if (IsCompressed()) {
        const quint64 written = m_earlierBytes + m_pieceBytes;
        // Image size as a percentage of the source covered: 30 MiB for 120 MiB gives 25. Data that
        // grows can pass 100, and the cap at 255 keeps it within a byte.
        const quint64 ratio = sourceBytes ? Div(written * 100, sourceBytes) : 100;
        const quint8 percent = quint8(qMin<quint64>(ratio, 255));
        if (percent != m_event.percent) {
            m_event.percent = percent;
            SendEvent(1);
        }
    }
    if (dataBlock) {
        // The offset where the block starts; its length is already in m_pieceBytes and is taken
        // off again. With 4000 earlier bytes and 1500 in this piece, a block of 500 is entered as
        // 5000.
        m_index.append(m_earlierBytes + m_pieceBytes - length);
        if (quint64(m_index.size()) == m_perRecord)
            return WriteIndexRecord();
    }
    return true;
}

// True at once when no file is open; false only when the user gives up on a close that fails.
bool Thread_CreateImage::ClosePiece()
{
    while (m_file && m_file->IsOpen() && !m_file->Close(false)) {
        const int answer = SendActionEvent(CloseFileError, nullptr, 0, 0, m_file->GetPath(), m_file->GetLastError(),
                                           false, Abort | Retry);
        if (answer != Retry)
            return false;
    }
    return true;
}

bool Thread_CreateImage::OpenPiece()
{
    cKernelRoot* root = GetRoot();
    // Counted once per piece and outside the loop, so Retry and Rename keep the number. Piece 7 of
    // "disk" is "disk.007", and piece 1000 simply gets four digits.
    ++m_event.fileNumber;
    for (;;) {
        const QString name =
            m_imagePath + QStringLiteral(".%1").arg(uint(m_event.fileNumber), 3, 10, QLatin1Char('0'));
        m_file.reset(new CPlatformFile(root, name, PlatformFileFile));
        if (!m_overwriteAll && root->FileExists(name)) {
            const int answer = SendActionEvent(FileExists, nullptr, 0, 0, name, 0, false,
                                               Abort | Rename | Overwrite | OverwriteAll);
            if (answer == Abort)
                return false;
            if (answer == Rename) {
                m_imagePath = QDir::toNativeSeparators(RequestString(AnotherName, m_imagePath));
                continue;
            }
            // A plain Overwrite falls through to Create for this piece only; OverwriteAll also
            // drops the question for later pieces.
            if (answer == OverwriteAll)
                m_overwriteAll = true;
        }
        if (!m_file->Create()) {
            const int answer = SendActionEvent(CreateFileError, nullptr, 0, 0, name, m_file->GetLastError(), false,
                                               Abort | Retry | Rename);
            if (answer == Retry)
                continue;
            if (answer == Rename) {
                m_imagePath = QDir::toNativeSeparators(RequestString(AnotherName, m_imagePath));
                continue;
            }
            return false;
        }
        break;
    }
    // Noted only after the file exists, so the descriptor lists the names really used, including
    // those changed by Rename.
    m_pieces.append(m_file->GetPath());
    m_event.path = m_file->GetPath();
    SendEvent(0);
    // The path belongs to the event for a new piece only; the ratio events that follow carry none.
    m_event.path.clear();
    m_pieceBytes = 0;
    // Rename or a new target may have led to another file system, so the limit is taken afresh.
    // The call also updates m_destination, which the next lines mark as changed.
    m_pieceLimit = qMin(m_splitBytes, DestinationFileLimit());
    if (m_destination)
        m_destination->SetChanged(true);
    return true;
}

bool Thread_CreateImage::WriteIndexRecord()
{
    const quint32 entryBytes = quint32(m_index.size()) * 8;
    // The entries are packed straight to their place behind the head. The head is filled in last,
    // since it needs the packed size and checksum.
    char* entries = m_recordBuffer.get() + Varnu::kRecordHeadSize;
    QByteArray raw(int(entryBytes), '\0');
    EncodeVarnuIndex(m_index, raw.data(), size_t(raw.size()));
    // The record's offset is noted before it is written. It holds even if WritePiece then starts a
    // new piece, because that only moves bytes from one term of the sum to the other.
    m_topTable.append(m_earlierBytes + m_pieceBytes);
    m_index.clear();
    quint32 adler = Adler32Start();
    const quint32 packed = CompressBlock(m_level, raw.constData(), entryBytes, entries, 2 * m_blockBytes, &adler);
    if (packed == 0) {
        // A failure here belongs to no source sector, so kUnlimited stands in place of a sector
        // number.
        SendActionEvent(CompressionError, m_source, kUnlimited, 0, m_source->GetDisplayName(), 0, false, Abort);
        return false;
    }
    EncodeVarnuRecordHead({packed, adler}, m_recordBuffer.get(), Varnu::kRecordHeadSize);
    return WritePiece(m_recordBuffer.get(), Varnu::kRecordHeadSize + packed, m_lastSourceBytes, false);
}

bool Thread_CreateImage::WriteTrailer()
{
    // The last record is usually not full; it must be written first, so that its offset is in the
    // table the trailer carries.
    if (!m_index.isEmpty() && !WriteIndexRecord())
        return false;
    const QByteArray trailer =
        EncodeVarnuTrailer(m_topTable, {m_checksum, VarnuHeaderChecksum(m_header, m_checksum)});
    return WritePiece(trailer.constData(), quint32(trailer.size()), m_lastSourceBytes, false);
}

// ---- Finish ----

void Thread_CreateImage::Finish()
{
    // After a complete run the last Step has emptied the pool; after a stop or failure the
    // remaining blocks are dropped unwritten.
    if (m_pool)
        m_pool->DiscardAll();
    const bool completed = !IsStopped() && !m_failed;
    if (completed && IsCompressed() && !WriteTrailer())
        m_failed = true;
    if (m_file && m_file->IsOpen())
        ClosePiece();
    m_file.reset();
    UnlockVolumes();
    // Unlocking and this log also happen for a job that was stopped or failed.
    LogUnreadRanges();
    // Asked again, because the trailer or the close above may have failed or stopped the job since
    // completed was worked out.
    if (IsStopped() || m_failed)
        return;
    m_event.path.clear();
    m_event.checksum = int(m_checksum);
    m_event.unreadSectors = m_unreadSectors;
    SendEvent(2);
    if (!m_descriptorPath.isEmpty() && !m_pieces.isEmpty())
        SaveDescriptor();
}

void Thread_CreateImage::UnlockVolumes()
{
    for (CVolume* volume : m_locked) {
        for (;;) {
            int error = 0;
            if (volume->Unlock(&error)) {
                SendVolumeLockingEvent(volume, Unlocked, QString());
                break;
            }
            // Abort is not offered: Ignore gives up on this volume only, and the remaining ones
            // still get unlocked.
            const int answer = SendActionEvent(UnlockVolumeError, volume, 0, 0, volume->GetDisplayName(), error,
                                               m_quietLock, Retry | Ignore);
            if (answer != Retry)
                break;
        }
    }
    m_locked.clear();
}

void Thread_CreateImage::LogUnreadRanges()
{
    for (const auto& range : m_unread)
        GetRoot()->SendInternalEvent(QStringLiteral("%1: sectors %2 to %3 could not be read; the image holds zeros there")
                                         .arg(m_source->GetDisplayName())
                                         .arg(range.first)
                                         .arg(range.first + range.second - 1));
}

void Thread_CreateImage::SaveDescriptor()
{
    QString folder = FolderOf(m_pieces.first());
    // File names are listed without their folder only if every piece lies under the folder of the
    // first. One piece elsewhere clears it, and then all are listed with their full paths.
    for (const QString& piece : m_pieces)
        if (!piece.startsWith(folder))
            folder.clear();
    m_descriptor.SetNumber(kFiles, QStringLiteral("NUMBER_OF_FILES"), quint64(m_pieces.size()));
    for (int i = 0; i < m_pieces.size(); ++i)
        m_descriptor.SetValue(kFiles, QStringLiteral("FILE%1").arg(i + 1), m_pieces[i].mid(folder.size()));
    // High half first, each padded to four digits: 0x01AB23CD becomes "01AB-23CD".
    m_descriptor.SetValue(kCheck, QString(),
                          QStringLiteral("%1-%2")
                              .arg(m_checksum >> 16, 4, 16, QLatin1Char('0'))
                              .arg(m_checksum & 0xFFFF, 4, 16, QLatin1Char('0'))
                              .toUpper());
    // The section appears only when sectors were unreadable, and both ends of a range are
    // inclusive.
    if (!m_unread.isEmpty()) {
        m_descriptor.SetNumber(kGaps, QStringLiteral("NUMBER_OF_RANGES"), quint64(m_unread.size()));
        for (int i = 0; i < m_unread.size(); ++i)
            m_descriptor.SetValue(kGaps, QStringLiteral("RANGE%1").arg(i + 1),
                                  QStringLiteral("%1-%2")
                                      .arg(m_unread[i].first)
                                      .arg(m_unread[i].first + m_unread[i].second - 1));
    }
    // Giving up here does not turn the job into a failed one: the image is complete and its final
    // event has already been sent.
    while (!m_descriptor.Save(GetRoot(), m_descriptorPath)) {
        const int answer =
            SendActionEvent(WriteFileError, nullptr, 0, 0, m_imagePath, 0, false, Abort | Retry);
        if (answer != Retry)
            break;
    }
}

// Kind 0 announces a new piece with its path, 1 a changed ratio, and 2 the finished image with its
// checksum and unread sector count.
void Thread_CreateImage::SendEvent(int kind)
{
    m_event.kind = kind;
    SendCreateImageEvent(m_event);
}
