/*
 * Checks a disk image of one of four types by reading it through and settling on one result. The
 * image's files are treated as one stream of bytes, and m_uncovered keeps the parts of it not yet
 * accounted for; a byte claimed twice makes the image inconsistent. Start opens the files and
 * hands them to a job. Prepare checks the structures its type has and returns the sectors to go
 * through, Step takes the next stretch of them in order, and Finish weighs what is left unclaimed
 * and the checksum before it sends the result.
 */
#include "Thread_CheckImage.h"

#include "Core/Adler32.h"
#include "Core/CBlockStream.h"
#include "Core/TaskTeam.h"
#include "Core/cKernelRoot.h"
#include "Images/CImageHandle_VMWare.h"
#include "Images/CImageHandle_Varnu.h"
#include "Images/CImageHandle_VirtualPC.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PageBuffer.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"

#include <QDir>
#include <QVarLengthArray>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Stands for "no block found" in the search for the lowest block of a VHD.
constexpr quint64 kAllOnes = ~quint64(0);
// A raw image is read by a few threads side by side: one thread copies
// cached pages no faster than a single reader such as cat, and the checksum
// on top would leave it behind. A step holds several parts per thread, taken
// in turn, so that a thread the system holds back delays only its part; a
// part is read and summed a piece at a time, so that the sum finds its bytes
// still in the processor's cache.
constexpr int kMostRawReaders = 4;
constexpr int kRawPartsPerReader = 4;
// With four readers a step is 16 parts of 512 KiB, 8 MiB in all, and each part is summed in two
// pieces.
constexpr quint64 kRawPartBytes = 0x80000;
constexpr quint64 kRawPieceBytes = 0x40000;
constexpr quint64 kRawStepBytes = 0x100000;   // read by one thread alone

// Read buffers start at a page: the system copies into memory that starts
// elsewhere several times slower. Throws as new does.
char* PageAligned(quint64 bytes)
{
    PageBuffer buffer = AllocatePageBuffer(bytes);
    if (!buffer)
        throw std::bad_alloc();
    // The caller owns the memory from here on and puts it into an owning pointer at once.
    return buffer.release();
}

} // namespace

// ---- Start ----

QThread* Thread_CheckImage::Start(cRoot* storageRoot, int type, const QStringList& paths, int a, int b)
{
    // For a raw image a is the sector size; b is the checksum it must have. The other types use
    // neither. Null means that no job was started and no file is left open.
    auto* root = dynamic_cast<cKernelRoot*>(storageRoot);
    if (!root || type < TypeRaw || type > TypeVmdk)
        return nullptr;
    quint8 shift = 9;
    if (type == TypeRaw) {
        const quint32 sectorSize = quint32(a);
        // Only a power of two passes, as sizes are shifted from here on: 4096 & 4095 is 0, but 520
        // & 519 is 512. 4096 then gives a shift of 12.
        if (sectorSize == 0 || (sectorSize & (sectorSize - 1)) != 0)
            return nullptr;
        shift = quint8(qCountTrailingZeroBits(sectorSize));
    }
    QStringList native;
    for (const QString& path : paths)
        native << QDir::toNativeSeparators(path);
    QVector<CPlatformFile*> files;
    QVector<quint64> sizes;
    bool ok = CImageHandle::OpenImageFileList(root, native, &files);
    for (int i = 0; ok && i < files.size(); ++i) {
        quint64 size = 0;
        ok = files[i]->GetSize(&size);
        sizes.append(size);
    }
    // The list may hold files opened before the failure; they have no job yet to close them.
    if (!ok) {
        for (CPlatformFile* file : files) {
            file->Close(false);
            delete file;
        }
        return nullptr;
    }
    auto* job = new Thread_CheckImage(root, type);
    // The job owns the files from here on. Everything its thread works with is set before start,
    // as no lock guards these fields.
    job->m_files = files;
    job->m_sizes = sizes;
    job->m_shift = shift;
    job->m_expected = quint32(b);
    job->ResetCoverage();
    root->RegisterProcessUsage(job, {});
    job->start();
    return job;
}

Thread_CheckImage::Thread_CheckImage(cKernelRoot* root, int type) : CProcess(root, ProcessCheckImage, nullptr), m_type(type)
{
}

Thread_CheckImage::~Thread_CheckImage()
{
    // For a job that ends without Finish; after Finish the lists are empty and this does nothing.
    CloseFiles();
}

void Thread_CheckImage::CloseFiles()
{
    // The team goes first, since its threads read through the files deleted next.
    m_team.reset();
    for (QVector<CPlatformFile*>& files : m_readerFiles)
        qDeleteAll(files);
    m_readerFiles.clear();
    for (int i = m_files.size() - 1; i >= 0; --i) {
        if (m_files[i]->IsOpen())
            m_files[i]->Close(false);
        delete m_files[i];
    }
    m_files.clear();
}

quint64 Thread_CheckImage::StreamSize() const
{
    quint64 sum = 0;
    for (quint64 size : m_sizes)
        sum += size;
    return sum;
}

void Thread_CheckImage::ResetCoverage()
{
    // Maps the start of each unclaimed range to its end. An empty stream gets no range, so that an
    // empty map means that every byte is claimed.
    m_uncovered.clear();
    const quint64 size = StreamSize();
    if (size)
        m_uncovered[0] = size;
}

// ---- Claiming reads ----

bool Thread_CheckImage::ReadStream(quint64 offset, quint64 length, char* buffer)
{
    // Only a read that failed sets the result here. A range running past the last file just
    // returns false and leaves the verdict to the caller.
    bool failed = false;
    if (ReadStreamFrom(m_files, offset, length, buffer, &failed))
        return true;
    if (failed)
        m_result = ResultReadFailed;
    return false;
}

// Changes no member, so that the reader threads can call it side by side, each with its own files;
// that is why a failure is told through failed and not m_result. Without a buffer it only checks
// that the range lies in the stream.
bool Thread_CheckImage::ReadStreamFrom(const QVector<CPlatformFile*>& files, quint64 offset, quint64 length,
                                       char* buffer, bool* failed) const
{
    *failed = false;
    int file = 0;
    // Turns the stream offset into a file and an offset in it: with files of 100 and 50 bytes, 120
    // becomes byte 20 of the second. Empty files are passed over.
    while (file < m_sizes.size() && offset >= m_sizes[file])
        offset -= m_sizes[file++];
    while (length) {
        if (file >= m_sizes.size())
            return false;
        const quint64 part = qMin(length, m_sizes[file] - offset);
        if (buffer) {
            for (quint64 done = 0; done < part;) {
                // At most 1 GiB at a time, which keeps the count within 32 bits.
                const quint32 chunk = quint32(qMin<quint64>(part - done, 0x40000000));
                if (!files[file]->Read(offset + done, chunk, buffer + done)) {
                    *failed = true;
                    return false;
                }
                done += chunk;
            }
            buffer += part;
        }
        length -= part;
        offset = 0;
        ++file;
    }
    return true;
}

bool Thread_CheckImage::ClaimingRead(quint64 offset, quint64 length, char* buffer)
{
    if (length == 0)
        return true;
    const quint64 size = StreamSize();
    // Compared by subtraction, so that a huge length taken from the image cannot wrap round and
    // pass.
    if (offset >= size || length > size - offset)
        return false;
    // Claimed only once it is read, so a failed read is reported as such and not as an
    // inconsistency.
    return ReadStream(offset, length, buffer) && Claim(offset, length);
}

bool Thread_CheckImage::Claim(quint64 offset, quint64 length)
{
    // Finds the last range starting at or before offset; the claim must lie wholly inside it.
    // Claiming 100 bytes at 200 out of 0 to 1000 leaves 0 to 200 and 300 to 1000. Claiming any of
    // those 100 bytes again finds no range that holds them.
    auto it = m_uncovered.upper_bound(offset);
    if (it == m_uncovered.begin()) {
        m_result = ResultInconsistent;
        return false;
    }
    --it;
    // Copied out, as erasing the entry ends the iterator.
    const quint64 start = it->first;
    const quint64 end = it->second;
    if (offset + length > end) {
        m_result = ResultInconsistent;
        return false;
    }
    m_uncovered.erase(it);
    if (start < offset)
        m_uncovered[start] = offset;
    if (offset + length < end)
        m_uncovered[offset + length] = end;
    return true;
}

// ---- Prepare ----

quint64 Thread_CheckImage::Prepare(int* unit)
{
    *unit = 2;
    // The total is in sectors; the structured types return 0 when the image is refused, with the
    // reason in m_result.
    switch (m_type) {
    case TypeRaw:
        return PrepareRaw();
    case TypeOwn:
        return PrepareOwn();
    case TypeVhd:
        return PrepareVhd();
    default:
        return PrepareVmdk();
    }
}

quint64 Thread_CheckImage::PrepareRaw()
{
    // Bytes after a file's last whole sector are not counted, so they are still unclaimed when
    // Finish looks.
    m_total = 0;
    for (quint64 size : m_sizes)
        m_total += size >> m_shift;
    const int readers = qBound(1, Platform::UsableProcessorCount(), kMostRawReaders);
    m_rawParts = readers > 1 ? readers * kRawPartsPerReader : 1;
    // Four readers and 512-byte sectors make a step of 16384 sectors. It is never less than one
    // sector, however large a sector is.
    m_stepSectors = qMax<quint64>((readers > 1 ? kRawPartBytes * quint64(m_rawParts) : kRawStepBytes) >> m_shift, 1);
    m_buffer.reset(PageAligned(m_stepSectors << m_shift));
    m_adler = Adler32Start();
    if (readers > 1) {
        // The thread that calls Run is counted as a reader beside the team's own. Each reader has
        // file objects of its own, so that no two share one; ReadRawParts counts on no more than
        // this many parts running at once.
        m_team.reset(new TaskTeam(readers - 1));
        m_readerFiles.resize(readers);
        m_readerBusy.fill(false, readers);
        for (QVector<CPlatformFile*>& files : m_readerFiles)
            for (CPlatformFile* file : m_files)
                files.append(new CPlatformFile(nullptr, file->GetPath(), PlatformFileFile));
    }
    return m_total;
}

quint64 Thread_CheckImage::PrepareOwn()
{
    // Holds until all the fixed parts have passed. A read that fails or a byte claimed twice on
    // the way puts its own result in place of this one.
    m_result = ResultNotRecognised;
    const quint64 size = StreamSize();
    m_header.resize(Varnu::kHeaderSize);
    if (size < Varnu::kHeaderSize + Varnu::kTrailerSize || !ClaimingRead(0, Varnu::kHeaderSize, m_header.data()))
        return 0;
    VarnuHeader header;
    VarnuLayout layout;
    if (!DecodeVarnuHeader(m_header.constData(), size_t(m_header.size()), &header) ||
        !VarnuLayoutFor(header, size, &layout))
        return 0;
    if (!ClaimingRead(Varnu::kHeaderSize, header.textBytes, nullptr))
        return 0;
    // Header and text were claimed from the front, so a single range is left and it ends where the
    // stream does.
    const quint64 end = m_uncovered.begin()->second;
    char trailer[Varnu::kTrailerSize];
    if (!ClaimingRead(end - 8, 8, trailer + 8) || !ClaimingRead(end - 16, 8, trailer))
        return 0;
    VarnuCheckWord check;
    if (!DecodeVarnuTrailer(trailer, sizeof(trailer), &check) ||
        VarnuHeaderChecksum(m_header, check.dataChecksum) != check.headerChecksum)
        return 0;
    // The table of 8-byte entries lies right before the trailer, one entry for each index record:
    // 3 records take 24 bytes.
    QByteArray table(int(8 * layout.recordCount), '\0');
    if (!ClaimingRead(end - Varnu::kTrailerSize - 8 * layout.recordCount, 8 * layout.recordCount, table.data()))
        return 0;
    m_topTable = DecodeVarnuTopTable(table, layout.recordCount);

    m_dataChecksum = check.dataChecksum;
    m_shift = header.sectorShift;
    m_sectorsPerBlock = header.sectorsPerBlock;
    m_blockBytes = layout.blockBytes;
    m_perRecord = layout.perRecord;
    m_blockCount = layout.blockCount;
    // One entry more than a record has blocks, for the end of its last block.
    m_index.reset(new quint64[layout.perRecord + 1]);
    // Takes both compressed blocks and index records; StepOwn and LoadIndexRecord refuse anything
    // longer than this before reading it.
    m_compressed.reset(PageAligned(2 * quint64(layout.blockBytes)));
    m_buffer.reset(PageAligned(layout.blockBytes));
    m_adler = Adler32Start();
    m_total = header.sectorCount;
    m_result = ResultConsistent;
    return m_total;
}

quint64 Thread_CheckImage::PrepareVhd()
{
    m_result = ResultNotRecognised;
    const quint64 size = StreamSize();
    if (size < 2048)
        return 0;
    // The footer is the last thing in the file and tells where the rest lies, so it is read first.
    m_footer.resize(Vhd::kFooterSize);
    if (!ClaimingRead(size - Vhd::kFooterSize, Vhd::kFooterSize, m_footer.data()))
        return 0;
    VhdFooter footer;
    if (!DecodeVhdFooter(m_footer.constData(), size_t(m_footer.size()), &footer) ||
        (footer.diskType != Vhd::kDiskFixed && footer.diskType != Vhd::kDiskDynamic))
        return 0;
    // The current size, as the image handle reads it.
    const quint64 diskBytes = footer.currentSize;
    if (diskBytes < 512)
        return 0;
    m_dynamic = footer.diskType == Vhd::kDiskDynamic;
    if (!m_dynamic) {
        // A fixed disk has no further header, and its data must fit in front of the footer.
        if (footer.dataOffset != Vhd::kNoOffset || diskBytes > size - Vhd::kFooterSize)
            return 0;
        m_buffer.reset(PageAligned(Vhd::kBlockBytes));
        m_total = diskBytes >> 9;
        // Stays 1 until the first step has read data.
        return m_total;
    }
    if (!PrepareVhdDynamic(footer))
        return 0;
    // Room for a whole block record, the sector bitmap together with the data behind it.
    m_buffer.reset(PageAligned(Vhd::kRecordBytes));
    m_total = diskBytes >> 9;
    m_result = ResultConsistent;
    return m_total;
}

bool Thread_CheckImage::PrepareVhdDynamic(const VhdFooter& footer)
{
    const quint64 size = StreamSize();
    // The header cannot start inside the footer's copy in the first 512 bytes. The least size
    // PrepareVhd accepts keeps the subtraction from wrapping.
    const quint64 headerAt = footer.dataOffset;
    if (headerAt < 512 || headerAt > size - Vhd::kFooterSize - Vhd::kHeaderSize)
        return false;
    QByteArray copy(Vhd::kFooterSize, '\0');
    // The gap before the header is claimed unread, so its content does not matter; the copy at the
    // start must equal the footer byte for byte.
    if (!Claim(512, headerAt - 512) || !ClaimingRead(0, Vhd::kFooterSize, copy.data()) || copy != m_footer)
        return false;
    QByteArray header(Vhd::kHeaderSize, '\0');
    if (!ClaimingRead(headerAt, Vhd::kHeaderSize, header.data()))
        return false;
    VhdDynamicHeader dynamic;
    if (!DecodeVhdDynamicHeader(header.constData(), size_t(header.size()), &dynamic))
        return false;
    const quint64 tableAt = dynamic.tableOffset;
    const quint32 entries = dynamic.tableEntries;
    // Rounded up: a disk of 5 MiB in blocks of 2 MiB needs 3 entries. A table may have more than
    // that, but not fewer.
    const quint64 blocksNeeded = (footer.currentSize + Vhd::kBlockBytes - 1) / Vhd::kBlockBytes;
    if (entries < blocksNeeded)
        return false;
    const quint64 afterHeader = headerAt + Vhd::kHeaderSize;
    // The table must start behind the header and end within the file. tableAt is compared with
    // size first, so that the subtraction cannot wrap.
    if (tableAt < afterHeader || tableAt > size || quint64(entries) * 4 > size - tableAt)
        return false;
    if (!Claim(afterHeader, tableAt - afterHeader))
        return false;
    QByteArray table(int(quint64(entries) * 4), '\0');
    if (!ClaimingRead(tableAt, table.size(), table.data()))
        return false;
    m_table = DecodeVhdBlockTable(table.constData(), size_t(table.size()), entries);
    // The lowest block in use tells where the data begins, as blocks may stand in the file in any
    // order.
    quint64 smallest = kAllOnes;
    for (quint32 i = 0; i < entries; ++i) {
        if (m_table[int(i)] != Vhd::kUnallocated)
            smallest = qMin<quint64>(smallest, m_table[int(i)]);
    }
    // Padding up to the first block. An image without blocks pads up to its
    // footer by less than a block record; a larger gap holds a lost block, so
    // only the table's last sector is padding then and the rest stays unclaimed.
    const quint64 afterTable = tableAt + table.size();
    quint64 dataStart = smallest == kAllOnes ? size - Vhd::kFooterSize : smallest * 512;
    if (dataStart < afterTable)
        return false;
    if (smallest == kAllOnes && dataStart - afterTable >= Vhd::kRecordBytes)
        dataStart = (afterTable + 511) / 512 * 512;
    return Claim(afterTable, dataStart - afterTable);
}

quint64 Thread_CheckImage::PrepareVmdk()
{
    m_result = ResultNotRecognised;
    QVector<quint64> lineSizes;
    // Only a file given alone can be a descriptor; several files are taken as the extents
    // themselves, in the order given.
    if (m_files.size() == 1 && !OpenDescriptorExtents(&lineSizes))
        return 0;
    quint64 start = 0;
    m_total = 0;
    for (int i = 0; i < m_files.size(); ++i) {
        Extent extent;
        // An extent has two positions: fileStart in bytes of the stream, and first in sectors of
        // the disk, which PrepareExtent sets from the total so far.
        extent.file = i;
        extent.fileStart = start;
        m_extents.append(extent);
        if (!PrepareExtent(i, lineSizes.isEmpty() ? nullptr : &lineSizes[i]))
            return 0;
        start += m_sizes[i];
    }
    m_result = ResultConsistent;
    return m_total;
}

// A single file that is a text descriptor is replaced by the extent files it lists.
bool Thread_CheckImage::OpenDescriptorExtents(QVector<quint64>* lineSizes)
{
    VmdkDescriptor text;
    CPlatformFile* descriptor = m_files.first();
    // Not a descriptor: the file is itself the extent, and lineSizes stays empty to say so.
    if (!CImageHandle_VMWare::ParseDescriptor(descriptor, 0, m_sizes.first(), &text))
        return true;
    if (text.hasParent)
        return false;
    // Every line is checked before any of the files it names is opened.
    for (const VmdkDescriptorExtent& line : text.extents)
        if (line.access == 3 || !CImageHandle_VMWare::IsConfinedName(line.fileName))
            return false;
    const QString path = descriptor->GetPath();
    QStringList paths;
    for (const VmdkDescriptorExtent& line : text.extents) {
        // The extents lie beside the descriptor. Without a separator lastIndexOf gives -1, the
        // prefix is empty and the name stands alone.
        paths << path.left(path.lastIndexOf(QDir::separator()) + 1) + line.fileName;
        lineSizes->append(line.sectors);
    }
    // Deletes the descriptor object too, so its path and lines were taken over before.
    CloseFiles();
    m_sizes.clear();
    QVector<CPlatformFile*> opened;
    const bool ok = CImageHandle::OpenImageFileList(GetRoot(), paths, &opened);
    // Kept even when opening failed, so that CloseFiles finds and closes the files that did open.
    m_files = opened;
    if (!ok)
        return false;
    for (CPlatformFile* file : m_files) {
        quint64 size = 0;
        if (!file->GetSize(&size))
            return false;
        m_sizes.append(size);
    }
    // From here on the stream consists of the extents; the descriptor's own bytes no longer count.
    ResetCoverage();
    return true;
}

bool Thread_CheckImage::PrepareExtent(int index, const quint64* lineSize)
{
    Extent& extent = m_extents[index];
    const quint64 fileSize = m_sizes[index];
    QByteArray header(Vmdk::kHeaderSize, '\0');
    // The header is read, and the rest of its sector is claimed without a look at it.
    if (fileSize < 512 || !ClaimingRead(extent.fileStart, Vmdk::kHeaderSize, header.data()) ||
        !Claim(extent.fileStart + Vmdk::kHeaderSize, 512 - Vmdk::kHeaderSize))
        return false;
    VmdkSparseHeader h;
    if (DecodeVmdkSparseHeader(header.constData(), size_t(header.size()), &h) != VmdkHeaderProblem::None)
        return false;
    const quint64 capacity = h.capacity;
    const quint64 grain = h.grainSectors;
    const quint64 descriptorAt = h.descriptorSector;
    const quint64 descriptorSize = h.descriptorSectors;
    if (capacity < grain)
        return false;
    // The size in the descriptor's line must agree with the header. A single file without such a
    // line is held against the descriptor inside it, if it has one, which must list just this one
    // extent.
    if (lineSize) {
        if (*lineSize != capacity)
            return false;
    } else if (m_files.size() == 1 && descriptorAt && descriptorSize) {
        VmdkDescriptor text;
        if (descriptorAt > (fileSize >> 9) || descriptorSize > (fileSize >> 9) - descriptorAt ||
            !CImageHandle_VMWare::ParseDescriptor(m_files[index], descriptorAt << 9, descriptorSize << 9, &text) ||
            text.extents.size() != 1 || text.extents.first().access == 3 ||
            text.extents.first().sectors != capacity || text.hasParent)
            return false;
        if (!Claim(extent.fileStart + (descriptorAt << 9), descriptorSize << 9))
            return false;
    }
    // A grain of 128 sectors gives a shift of 7. A capacity of 1000000 sectors then has 7813
    // grains, the last one partly used, and at 512 grains a table needs 16 tables.
    extent.grainShift = quint8(qCountTrailingZeroBits(grain));
    const quint64 grains = ((capacity - 1) >> extent.grainShift) + 1;
    const quint64 tables = ((grains - 1) >> 9) + 1;
    extent.directoryAt = h.directorySector;
    extent.redundantAt = h.redundantDirectorySector;
    // Both directories must lie in the file, which bounds what they allocate,
    // and be no larger than the handle reads.
    if (tables * 4 > fileSize || tables * 4 > Vmdk::kMaxDirectoryBytes || extent.directoryAt > (fileSize >> 9) ||
        extent.redundantAt > (fileSize >> 9) || capacity > (quint64(1) << 54) - m_total)
        return false;
    // Extents follow one another on the disk without gaps, so the total so far is where this one
    // starts. The test above keeps the sum within 2^54 sectors.
    extent.first = m_total;
    extent.sectors = capacity;
    m_total += capacity;
    return true;
}

// ---- Steps ----

bool Thread_CheckImage::Step(quint64 position, quint64* advance)
{
    // A step that fails without a reason of its own leaves the image inconsistent.
    const int before = m_result;
    m_result = ResultInconsistent;
    // A read that fails during the step overwrites the result set above, and so keeps its own
    // reason.
    bool ok = false;
    switch (m_type) {
    case TypeRaw:
        ok = StepRaw(position, advance);
        break;
    case TypeOwn:
        ok = StepOwn(position, advance);
        break;
    case TypeVhd:
        ok = StepVhd(position, advance);
        break;
    default:
        ok = StepVmdk(position, advance);
        break;
    }
    // A VHD not yet recognised is a fixed one at its first step: once that data has been read it
    // counts as consistent. Otherwise a good step puts back the result from before.
    if (ok)
        m_result = (m_type == TypeVhd && before == ResultNotRecognised) ? ResultConsistent : before;
    return ok;
}

bool Thread_CheckImage::StepRaw(quint64 position, quint64* advance)
{
    const quint64 count = qMin(m_stepSectors, m_total - position);
    *advance = count;
    const quint64 offset = position << m_shift;
    const quint64 bytes = count << m_shift;
    // The parts only read. Claiming is done here after all of them have ended, as m_uncovered has
    // no lock; the range is tested first because ReadRawParts does not test it.
    char* buffer = m_buffer.get();
    if (m_team && offset < StreamSize() && bytes <= StreamSize() - offset && ReadRawParts(offset, bytes))
        return Claim(offset, bytes);
    // One thread alone, or a part that failed read again the ordinary way, which reports it.
    if (!ClaimingRead(offset, bytes, buffer))
        return false;
    Adler32Update(buffer, quint32(bytes), &m_adler);
    return true;
}

bool Thread_CheckImage::ReadRawParts(quint64 offset, quint64 bytes)
{
    // Whole sectors, at least one. The count is rounded up: a last step of 1.25 MiB makes 3 parts,
    // the third of 256 KiB.
    const quint64 partBytes = qMax<quint64>(kRawPartBytes >> m_shift, 1) << m_shift;
    const int parts = int((bytes + partBytes - 1) / partBytes);
    QVarLengthArray<quint32, 64> sums(parts);
    QVarLengthArray<char, 64> read(parts);
    char* buffer = m_buffer.get();
    m_team->Run(parts, [&](int part) {
        // Takes a list of files no other part is using. There are as many lists as parts that can
        // run at once, so the search ends at a free one.
        int reader = 0;
        {
            std::lock_guard<std::mutex> lock(m_readerMutex);
            while (m_readerBusy[reader])
                ++reader;
            m_readerBusy[reader] = true;
        }
        const quint64 from = quint64(part) * partBytes;
        const quint64 end = qMin(from + partBytes, bytes);
        // An Adler-32 starts at 1. Each part has a sum of its own, as if it stood alone, so that
        // the parts can end in any order.
        quint32 sum = 1;
        bool ok = true;
        for (quint64 at = from; at < end && ok; at += kRawPieceBytes) {
            const quint64 length = qMin(kRawPieceBytes, end - at);
            bool failed = false;
            ok = ReadStreamFrom(m_readerFiles[reader], offset + at, length, buffer + at, &failed);
            if (ok)
                sum = UpdateAdler32(sum, buffer + at, length);
        }
        // Each part writes only its own element, so these need no lock.
        read[part] = ok;
        sums[part] = sum;
        std::lock_guard<std::mutex> lock(m_readerMutex);
        m_readerBusy[reader] = false;
    });
    // m_adler is still untouched here, so StepRaw can read and sum the whole step again.
    if (!std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; }))
        return false;
    // Joined in the order of the bytes, not in the order the parts ended. Combining needs the
    // length of the part being added, which is shorter for the last one.
    for (int part = 0; part < parts; ++part)
        m_adler = quint32(adler32_combine(m_adler, sums[part],
                                          z_off_t(qMin(partBytes, bytes - quint64(part) * partBytes))));
    // Pieces behind the step are not read again.
    quint64 fileEnd = 0;
    for (int file = 0; file < m_sizes.size(); ++file) {
        fileEnd += m_sizes[file];
        if (fileEnd > offset + bytes)
            break;
        for (QVector<CPlatformFile*>& files : m_readerFiles)
            if (files[file]->IsOpen())
                files[file]->Close(false);
    }
    return true;
}

bool Thread_CheckImage::StepOwn(quint64 position, quint64* advance)
{
    const quint64 count = qMin<quint64>(m_sectorsPerBlock, m_total - position);
    *advance = count;
    const quint64 block = position / m_sectorsPerBlock;
    // Comes before the block is read, as both go through m_compressed. With 64 sectors a block and
    // 100 blocks a record, sector 16000 is in block 250, entry 50 of record 2.
    if (!LoadIndexRecord(block / m_perRecord))
        return false;
    const quint64 j = block % m_perRecord;
    const quint64 u = m_index[j];
    const quint64 v = m_index[j + 1];
    // An end at or before the start would give an empty or wrapped length; the upper bound is the
    // size of m_compressed.
    if (v <= u || v - u > 2 * quint64(m_blockBytes))
        return false;
    if (!ClaimingRead(u, v - u, m_compressed.get()))
        return false;
    // Also carries m_adler on over the unpacked bytes, so blocks must come in order. A block that
    // unpacks to more or less than its sectors fails the step.
    const quint32 produced =
        UncompressBlock(m_compressed.get(), quint32(v - u), m_buffer.get(), quint32(count << m_shift), &m_adler);
    return produced == quint32(count << m_shift);
}

bool Thread_CheckImage::LoadIndexRecord(quint64 record)
{
    // Needed for more than speed: a record can be claimed once, so loading it again for its next
    // block would fail.
    if (qint64(record) == m_cachedRecord)
        return true;
    // No record counts as loaded until this one is complete, since m_index is overwritten on the
    // way.
    m_cachedRecord = -1;
    if (record >= quint64(m_topTable.size()))
        return false;
    const quint64 at = m_topTable[int(record)];
    char bytes[Varnu::kRecordHeadSize];
    if (!ClaimingRead(at, sizeof(bytes), bytes))
        return false;
    const VarnuRecordHead head = DecodeVarnuRecordHead(bytes, sizeof(bytes));
    const quint32 length = head.length;
    if (length == 0 || quint64(length) > 2 * quint64(m_blockBytes) ||
        !ClaimingRead(at + Varnu::kRecordHeadSize, length, m_compressed.get()))
        return false;
    // The last record may be shorter: of 250 blocks at 100 a record, record 2 holds 50.
    const quint64 expected = qMin(m_perRecord, m_blockCount - record * m_perRecord);
    if (!Varnu::InflateIndexRecord(m_compressed.get(), head, expected, m_blockBytes, m_index.get()))
        return false;
    // A record stands right behind its last block, so its own offset is where that block ends.
    m_index[expected] = at;
    m_cachedRecord = qint64(record);
    return true;
}

bool Thread_CheckImage::StepVhd(quint64 position, quint64* advance)
{
    // 4096 sectors are 2 MiB, one block of a dynamic disk; a fixed disk is read in steps of the
    // same size.
    const quint64 count = qMin<quint64>(4096, m_total - position);
    *advance = count;
    if (!m_dynamic)
        return ClaimingRead(position * 512, count * 512, m_buffer.get());
    const quint64 block = position / 4096;
    if (block >= quint64(m_table.size()))
        return false;
    const quint32 entry = m_table[int(block)];
    // Takes no room in the file, so there is nothing to read or claim; the step still moves past
    // it.
    if (entry == Vhd::kUnallocated)
        return true;
    // The whole record is read even where the disk ends inside the block. Two entries pointing to
    // the same record fail at the second claim.
    return ClaimingRead(quint64(entry) * 512, Vhd::kRecordBytes, m_buffer.get());
}

bool Thread_CheckImage::EnterExtent(int index)
{
    m_extent = index;
    const Extent& extent = m_extents[index];
    const quint64 grains = ((extent.sectors - 1) >> extent.grainShift) + 1;
    const quint64 tables = ((grains - 1) >> 9) + 1;
    QByteArray primary(int(tables * 4), '\0');
    QByteArray redundant(int(tables * 4), '\0');
    // Both directories are claimed but not compared, as each points to its own copies of the
    // tables. LoadGrainTable compares those.
    if (!ClaimingRead(extent.fileStart + extent.directoryAt * 512, tables * 4, primary.data()) ||
        !ClaimingRead(extent.fileStart + extent.redundantAt * 512, tables * 4, redundant.data()))
        return false;
    m_directory.resize(int(tables));
    m_redundant.resize(int(tables));
    for (quint64 t = 0; t < tables; ++t) {
        m_directory[int(t)] = LE32(primary, 4 * t);
        m_redundant[int(t)] = LE32(redundant, 4 * t);
    }
    m_grainTable.clear();
    // Table numbers start again at 0 in each extent, so the last extent's table must not be taken
    // for this one's.
    m_grainTableNumber = -1;
    m_buffer.reset(PageAligned(quint64(512) << extent.grainShift));
    return true;
}

// A directory entry of 0 means a table that was never allocated: it reads as
// zeros and sector 0 (the header) is never taken for it.
bool Thread_CheckImage::LoadGrainTable(quint64 table)
{
    const Extent& extent = m_extents[m_extent];
    const quint32 primaryAt = m_directory[int(table)];
    const quint32 redundantAt = m_redundant[int(table)];
    m_grainTableNumber = qint64(table);
    m_grainTable.fill(0, Vmdk::kTableEntries);
    if (primaryAt == 0 && redundantAt == 0)
        return true;
    // A table must be there in both copies or in neither.
    if (primaryAt == 0 || redundantAt == 0)
        return false;
    QByteArray primary(Vmdk::kTableEntries * 4, '\0');
    QByteArray redundant(Vmdk::kTableEntries * 4, '\0');
    if (!ClaimingRead(extent.fileStart + quint64(primaryAt) * 512, quint64(primary.size()), primary.data()) ||
        !ClaimingRead(extent.fileStart + quint64(redundantAt) * 512, quint64(redundant.size()), redundant.data()))
        return false;
    // The copies must match byte for byte, after which either one will do.
    if (primary != redundant)
        return false;
    for (quint32 i = 0; i < Vmdk::kTableEntries; ++i)
        m_grainTable[int(i)] = LE32(primary, 4 * i);
    return true;
}

bool Thread_CheckImage::StepVmdk(quint64 position, quint64* advance)
{
    // Entered exactly at its first sector, which a step always stops at, since no step goes past
    // the end of its extent.
    const int next = m_extent + 1;
    if (next < m_extents.size() && position == m_extents[next].first && !EnterExtent(next))
        return false;
    if (m_extent < 0)
        return false;
    const Extent& extent = m_extents[m_extent];
    const quint64 end = extent.first + extent.sectors;
    // With grains of 128 sectors, sector 69888 of the extent is grain 546: entry 34 of table 1.
    const quint64 grain = (position - extent.first) >> extent.grainShift;
    const quint64 grainSectors = quint64(1) << extent.grainShift;
    const quint64 table = grain >> 9;
    if (qint64(table) != m_grainTableNumber && !LoadGrainTable(table))
        return false;
    quint64 n = grain & 511;
    const quint32 entry = m_grainTable[int(n)];
    if (entry == 0) {
        // Unallocated grains up to the next allocated one are passed in one step.
        while (n + 1 < Vmdk::kTableEntries && m_grainTable[int(n + 1)] == 0)
            ++n;
        // The run ends with the table at the latest. If entries 34 to 99 of table 1 are 0, the
        // step stops at grain 612, sector 78336 of the extent. The last table can reach past the
        // extent, hence the limit.
        const quint64 stop = qMin(end, extent.first + (((table << 9) + n + 1) << extent.grainShift));
        *advance = stop - position;
        return true;
    }
    // The last grain may be cut short by the end of the extent; only the sectors in use are read
    // and claimed.
    const quint64 count = qMin(grainSectors, end - position);
    *advance = count;
    return ClaimingRead(extent.fileStart + quint64(entry) * 512, count * 512, m_buffer.get());
}

// ---- Finish ----

void Thread_CheckImage::Finish()
{
    m_buffer.reset();
    m_index.reset();
    m_compressed.reset();
    CloseFiles();
    // An earlier failure keeps its result. A stop is tested first, as it leaves ranges unclaimed
    // and the checksum unfinished. A VMDK may have unclaimed bytes, since padding between its
    // tables and grains is not claimed.
    if (m_result == ResultConsistent) {
        if (IsStopped())
            m_result = ResultStopped;
        else if (m_type != TypeVmdk && !m_uncovered.empty())
            m_result = ResultInconsistent;
        else if ((m_type == TypeRaw && m_adler != m_expected) || (m_type == TypeOwn && m_adler != m_dataChecksum))
            m_result = ResultChecksumMismatch;
    }
    CheckImageEvent event;
    event.result = m_result;
    SendCheckImageEvent(event);
}
