/*
 * Gives sector access to fixed and dynamic VHD images, which may be split over several files that
 * are addressed as one stream. A fixed image maps sectors straight to stream offsets; a dynamic
 * one goes through a block table to records, each a 512-byte bitmap followed by 4096 data sectors.
 * Writing to a block without a record first appends one where the footer lies and moves the footer
 * behind it. One whole record and one separate bitmap are cached under m_cacheLock, and writes
 * have to keep both in step with the file.
 */
#include "CImageHandle_VirtualPC.h"

#include "Core/cKernelRoot.h"
#include "Platform/CPlatformFile.h"
#include "Structures/ByteReader.h"


#include <cstring>

namespace {

// Reads of at least this many sectors that the cached record does not hold go
// straight from the file to the caller instead of through the record buffer.
constexpr quint32 kDirectReadSectors = 128;

bool BitIsSet(const char* bitmap, quint32 sector)
{
    // The highest bit of a byte stands for its lowest sector: sector 10 is in byte 1 under mask
    // 0x20.
    return bitmap[sector >> 3] & char(0x80 >> (sector & 7));
}

} // namespace

CImageHandle_VirtualPC::CImageHandle_VirtualPC(cKernelRoot* root, const QStringList& files, cStorage* holder)
    : CImageHandle(root)
{
    // A size of 0 makes ReadWrite and MapToFile treat any sector as out of range after a failed
    // open.
    if (!OpenFiles(files, holder) || !TakeFileSizes() || !Open())
        m_totalSectors = 0;
    // The entry view cannot be written.
    if (holder)
        m_writable = false;
}

bool CImageHandle_VirtualPC::Open()
{
    const quint64 size = StreamSize();
    // OpenDynamic subtracts the footer and header sizes from the stream size and relies on this
    // check to keep the result from wrapping.
    if ((m_sizes.size() == 1 && m_sizes[0] < 2048) ||
        (m_sizes.size() > 1 && (m_sizes.first() < 1536 || m_sizes.last() < 512))) {
        m_openError = QStringLiteral("The VHD image is too small");
        return false;
    }
    int error = 0;
    m_footer.resize(Vhd::kFooterSize);
    // The raw footer bytes are kept, because OpenDynamic compares them with the copy at the start
    // and a growing image writes them again at its new end.
    if (!ReadAt(size - Vhd::kFooterSize, Vhd::kFooterSize, m_footer.data(), &error))
        return false;
    VhdFooter footer;
    if (!DecodeVhdFooter(m_footer.constData(), size_t(m_footer.size()), &footer)) {
        m_openError = QStringLiteral("The VHD footer is not valid");
        return false;
    }
    const quint32 type = footer.diskType;
    if (type == Vhd::kDiskDifferencing) {
        m_openError = QStringLiteral("Differencing VHD images are not supported");
        return false;
    }
    if (type != Vhd::kDiskFixed && type != Vhd::kDiskDynamic) {
        m_openError = QStringLiteral("The VHD disk type %1 is not supported").arg(type);
        return false;
    }
    // The current size is the disk's size now; the original one stays as
    // created when a disk is expanded.
    const quint64 diskBytes = footer.currentSize;
    if (diskBytes < 512) {
        m_openError = QStringLiteral("The VHD disk size is not valid");
        return false;
    }
    if (type == Vhd::kDiskFixed) {
        // The data of a fixed image starts at offset 0 and has to end before the footer.
        if (footer.dataOffset != Vhd::kNoOffset || diskBytes > size - Vhd::kFooterSize) {
            m_openError = QStringLiteral("The fixed VHD image is not valid");
            return false;
        }
        // A fixed image has no blocks, so this is not a usable shift; OpenDynamic sets 12, for
        // 4096 sectors per block.
        m_blockShift = 255;
        m_totalSectors = diskBytes >> 9;
        return true;
    }
    return OpenDynamic(footer);
}

bool CImageHandle_VirtualPC::OpenDynamic(const VhdFooter& footer)
{
    const quint64 size = StreamSize();
    const quint64 diskBytes = footer.currentSize;
    const quint64 headerAt = footer.dataOffset;
    int error = 0;
    QByteArray copy(Vhd::kFooterSize, '\0');
    // The header has to lie after the footer copy in the first 512 bytes and end before the footer
    // at the end of the stream.
    if (headerAt < 512 || headerAt > size - Vhd::kFooterSize - Vhd::kHeaderSize) {
        m_openError = QStringLiteral("The VHD footer is not valid");
        return false;
    }
    if (!ReadAt(0, Vhd::kFooterSize, copy.data(), &error))
        return false;
    if (copy != m_footer) {
        m_openError = QStringLiteral("The two copies of the VHD footer differ");
        return false;
    }
    QByteArray header(Vhd::kHeaderSize, '\0');
    if (!ReadAt(headerAt, Vhd::kHeaderSize, header.data(), &error))
        return false;
    VhdDynamicHeader dynamic;
    if (!DecodeVhdDynamicHeader(header.constData(), size_t(header.size()), &dynamic)) {
        m_openError = QStringLiteral("The VHD dynamic disk header is not valid");
        return false;
    }
    m_tableOffset = dynamic.tableOffset;
    m_tableEntries = dynamic.tableEntries;
    // A disk size that is not a whole number of blocks leaves the last block partly used.
    const quint64 blocksNeeded = (diskBytes + Vhd::kBlockBytes - 1) / Vhd::kBlockBytes;
    // A 5 MB disk needs three entries for its 2 MB blocks, the last one partly used. The offset is
    // compared with the size first so that the subtraction after it cannot wrap.
    if (m_tableEntries < blocksNeeded || m_tableOffset > size ||
        quint64(m_tableEntries) * 4 > size - m_tableOffset) {
        m_openError = QStringLiteral("The VHD block table does not fit the disk size or the image");
        return false;
    }
    QByteArray table(int(quint64(m_tableEntries) * 4), '\0');
    if (!ReadAt(m_tableOffset, quint32(table.size()), table.data(), &error))
        return false;
    m_table = DecodeVhdBlockTable(table.constData(), size_t(table.size()), m_tableEntries);
    // The highest record position is needed because blocks are stored in the order they were first
    // written, not in disk order.
    quint32 largest = 0;
    bool any = false;
    for (quint32 i = 0; i < m_tableEntries; ++i) {
        if (m_table[int(i)] != Vhd::kUnallocated) {
            largest = qMax(largest, m_table[int(i)]);
            any = true;
        }
    }
    m_blockShift = 12;
    m_totalSectors = diskBytes >> 9;
    const quint64 footerAt = size - Vhd::kFooterSize;
    if (any) {
        // Table entries are sector numbers, so a highest entry of 8 puts the end of data at 8 *
        // 512 = 4096 bytes plus one record.
        m_endOfData = Vhd::kRecordBytes + (quint64(largest) << 9);
    } else {
        // An empty image takes its first block where the footer lies, when the
        // footer follows the table.
        const quint64 tableEnd = m_tableOffset + quint64(m_tableEntries) * 4;
        m_endOfData = (footerAt >= tableEnd && footerAt >= headerAt + Vhd::kHeaderSize && footerAt % 512 == 0)
                          ? footerAt
                          : 0;
    }
    // AllocateBlock puts a new record at m_endOfData, while the grow methods put it at the footer.
    // Writing is allowed only when the two are the same place; an m_endOfData of 0 never matches.
    if (m_endOfData != footerAt)
        m_writable = false;
    m_record.reset(new char[Vhd::kRecordBytes]);
    m_cachedBlock = -1;
    return true;
}

bool CImageHandle_VirtualPC::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    QMutexLocker lock(&m_cacheLock);
    *error = 0;
    if (count == 0)
        return true;
    const quint64 bytes = quint64(count) << 9;
    if (sector >= m_totalSectors) {
        SendEvent(ImageOpSeek, sector << 9, bytes);
        return false;
    }
    // A request that runs past the end is carried out for the sectors inside the disk, then
    // reported as an event and answered with false.
    const quint64 inside = qMin<quint64>(count, m_totalSectors - sector);
    bool ok = true;
    if (!read && !m_writable) {
        SendEvent(ImageOpWrite, sector << 9, bytes);
        return false;
    }
    if (!IsDynamic()) {
        ok = TransferAt(read, sector << 9, quint32(inside << 9), buffer, error);
    } else {
        quint64 done = 0;
        while (done < inside) {
            const quint64 at = sector + done;
            // Parts stop at block borders: 200 sectors from sector 4000 become 96 in block 0 and
            // 104 in block 1.
            const quint32 part = quint32(qMin<quint64>(inside - done, 4096 - (at & 4095)));
            int partError = 0;
            // A failed part does not end the loop. The parts after it are still tried, and *error
            // keeps the last code that was not 0.
            if (!TransferInBlock(read, at, part, buffer + (done << 9), &partError)) {
                ok = false;
                if (partError)
                    *error = partError;
            }
            done += part;
        }
    }
    if (inside < count) {
        SendEvent(ImageOpSeek, sector << 9, bytes);
        return false;
    }
    return ok;
}

// Expects a range inside one block and the lock held. Reads of a block without a record give
// zeros, while a write allocates the record and then goes on as for any other block.
bool CImageHandle_VirtualPC::TransferInBlock(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint32 block = quint32(sector >> m_blockShift);
    const quint32 first = quint32(sector & 4095);
    if (m_table[int(block)] == Vhd::kUnallocated) {
        if (read) {
            std::memset(buffer, 0, size_t(count) << 9);
            return true;
        }
        if (!AllocateBlock(block, error))
            return false;
    }
    const quint64 recordAt = quint64(m_table[int(block)]) << 9;
    // Shorter reads load the whole 2 MB record, so that later ones nearby come from memory. A
    // cached block is served from the buffer whatever the length.
    if (read && m_cachedBlock != qint64(block) && count >= kDirectReadSectors)
        return ReadInBlockDirect(block, first, count, buffer, error);
    // The write sets bits in m_record only. If the separate bitmap copy were kept,
    // ReadInBlockDirect would return zeros for the sectors just written.
    if (!read && m_bitmapBlock == qint64(block))
        m_bitmapBlock = -1;
    if (m_cachedBlock != qint64(block)) {
        // A failed read may leave the buffer partly overwritten, so it belongs to no block until
        // the read has succeeded.
        m_cachedBlock = -1;
        if (!TransferAt(true, recordAt, Vhd::kRecordBytes, m_record.get(), error))
            return false;
        m_cachedBlock = block;
    }
    char* bitmap = m_record.get();
    char* data = m_record.get() + 512;
    for (quint32 i = first; i < first + count; ++i) {
        char* at = buffer + (size_t(i - first) << 9);
        const char mask = char(0x80 >> (i & 7));
        if (read) {
            // A clear bit means the sector was never written, so it reads as zeros whatever the
            // record holds there.
            if (bitmap[i >> 3] & mask)
                std::memcpy(at, data + (size_t(i) << 9), 512);
            else
                std::memset(at, 0, 512);
        } else {
            std::memcpy(data + (size_t(i) << 9), at, 512);
            bitmap[i >> 3] |= mask;
        }
    }
    if (read)
        return true;
    // The rest of the record on disk equals the buffer: write the bitmap and
    // the sectors that changed.
    if (!TransferAt(false, recordAt, 512, bitmap, error) ||
        !TransferAt(false, recordAt + 512 + (quint64(first) << 9), count << 9, data + (size_t(first) << 9), error)) {
        // The buffer already has the new data, but the file may not, so the record must be read
        // again before its next use.
        m_cachedBlock = -1;
        return false;
    }
    return true;
}

// Runs of sectors whose bitmap bits are set are read from the file into the
// caller's buffer; the others are zeros.
bool CImageHandle_VirtualPC::ReadInBlockDirect(quint32 block, quint32 first, quint32 count, char* buffer, int* error)
{
    const quint64 recordAt = quint64(m_table[int(block)]) << 9;
    if (!LoadBitmap(block, error))
        return false;
    const quint32 end = first + count;
    // Neighbouring sectors with the same bit are handled as one run. If only bits 10 to 19 are
    // set, a read of 200 sectors from 0 takes one file read between two fills with zeros.
    for (quint32 i = first; i < end;) {
        const bool set = BitIsSet(m_bitmap, i);
        quint32 run = i + 1;
        while (run < end && BitIsSet(m_bitmap, run) == set)
            ++run;
        char* at = buffer + (size_t(i - first) << 9);
        const quint32 bytes = (run - i) << 9;
        if (!set)
            std::memset(at, 0, bytes);
        else if (!TransferAt(true, recordAt + 512 + (quint64(i) << 9), bytes, at, error))
            return false;
        i = run;
    }
    return true;
}

bool CImageHandle_VirtualPC::LoadBitmap(quint32 block, int* error)
{
    if (m_bitmapBlock == qint64(block))
        return true;
    m_bitmapBlock = -1;
    if (!TransferAt(true, quint64(m_table[int(block)]) << 9, sizeof m_bitmap, m_bitmap, error))
        return false;
    m_bitmapBlock = block;
    return true;
}

// A fixed image's data, and the sectors of an allocated block whose bitmap
// bits are set, lie in the file as they read.
bool CImageHandle_VirtualPC::MapToFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset,
                                       quint32* sectors)
{
    // The lock is needed for lookups too, since LoadBitmap may replace the shared bitmap.
    QMutexLocker lock(&m_cacheLock);
    if (sector >= m_totalSectors || count == 0)
        return false;
    quint64 run = qMin<quint64>(count, m_totalSectors - sector);
    quint64 stream = sector << 9;
    if (IsDynamic()) {
        const quint32 block = quint32(sector >> m_blockShift);
        const quint32 first = quint32(sector & 4095);
        int error = 0;
        // Sectors with no place in the file give false, and the caller has to get them through
        // ReadWrite.
        if (m_table[int(block)] == Vhd::kUnallocated || !LoadBitmap(block, &error))
            return false;
        // The run ends at the block border, because the next block's record may lie anywhere.
        const quint32 end = quint32(qMin<quint64>(4096, first + run));
        quint32 i = first;
        while (i < end && BitIsSet(m_bitmap, i))
            ++i;
        // If the first sector's bit is clear, the run is 0 and the call returns false below.
        run = i - first;
        // The data follows the 512-byte bitmap: for a record at sector 8, block sector 3 lies at
        // 4096 + 512 + 1536 = 6144.
        stream = (quint64(m_table[int(block)]) << 9) + 512 + (quint64(first) << 9);
    }
    quint64 left = 0;
    *file = FileAt(stream, offset, &left);
    // The run is also cut to what FileAt reports as left, so *sectors may be less than count and
    // the caller has to ask again for the rest.
    run = qMin(run, left >> 9);
    if (!*file || run == 0)
        return false;
    *sectors = quint32(run);
    return true;
}

// Appends an empty record, then points the table at it. In this order the entry in the file is not
// written until the record it names is in place.
bool CImageHandle_VirtualPC::AllocateBlock(quint32 block, int* error)
{
    m_cachedBlock = -1;
    m_bitmapBlock = -1;
    // An all-zero record has a clear bitmap, so the sectors of the block that are not written next
    // still read as zeros.
    std::memset(m_record.get(), 0, Vhd::kRecordBytes);
    const bool grown = (m_sizes.last() + Vhd::kRecordBytes >= Vhd::kFileLimit) ? ContinueInNewFile(error)
                                                                                : GrowLastFile(error);
    if (!grown)
        return false;
    // m_endOfData is still the old footer position here, which is where both grow methods put the
    // record.
    m_table[int(block)] = quint32(m_endOfData >> 9);
    char entry[4];
    EncodeVhdTableEntry(m_table[int(block)], entry, sizeof(entry));
    if (!TransferAt(false, m_tableOffset + 4ull * block, 4, entry, error)) {
        // The file has grown but the block has no entry, so m_endOfData no longer matches the
        // footer. Later write requests are refused.
        m_table[int(block)] = Vhd::kUnallocated;
        m_writable = false;
        return false;
    }
    m_endOfData += Vhd::kRecordBytes;
    // m_record holds exactly the zeros just written, so TransferInBlock can go on without reading
    // the record back.
    m_cachedBlock = block;
    return true;
}

bool CImageHandle_VirtualPC::GrowLastFile(int* error)
{
    CPlatformFile* file = m_files.last();
    const quint64 oldSize = m_sizes.last();
    const quint64 newSize = oldSize + Vhd::kRecordBytes;
    // The footer is written at the new end before the record covers the old one. If this step
    // fails, cutting the file back to oldSize leaves the old footer at its end.
    if (!file->SetSize(newSize) || !file->Write(newSize - Vhd::kFooterSize, Vhd::kFooterSize, m_footer.constData())) {
        *error = file->GetLastError();
        file->SetSize(oldSize);
        m_writable = false;
        return false;
    }
    // The record starts on the old footer, so the file grows by exactly one record. After a
    // failure here the old footer may be gone, so the file is not cut back.
    if (!file->Write(oldSize - Vhd::kFooterSize, Vhd::kRecordBytes, m_record.get())) {
        *error = file->GetLastError();
        m_writable = false;
        return false;
    }
    m_sizes.last() = newSize;
    return true;
}

bool CImageHandle_VirtualPC::ContinueInNewFile(int* error)
{
    const QString last = m_files.last()->GetPath();
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last separator starts an extension. A dot in a folder name must not cut
    // the path.
    const int separator = qMax(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    const QString base = (dot > separator) ? last.left(dot) : last;
    // The number is the count of files so far, in two digits: disk.vhd is followed by disk.v01,
    // then disk.v02.
    const QString path = base + QStringLiteral(".v%1").arg(m_files.size(), 2, 10, QLatin1Char('0'));
    auto* file = new CPlatformFile(m_root, path, PlatformFileFile);
    if (!file->Create()) {
        *error = file->GetLastError();
        delete file;
        m_writable = false;
        return false;
    }
    const quint64 newSize = quint64(Vhd::kRecordBytes) + Vhd::kFooterSize;
    // The new file gets both its record and its footer before the previous file loses its own, so
    // a failure here leaves the existing files unchanged.
    if (!file->SetSize(newSize) || !file->Write(0, Vhd::kRecordBytes, m_record.get()) ||
        !file->Write(Vhd::kRecordBytes, Vhd::kFooterSize, m_footer.constData())) {
        *error = file->GetLastError();
        file->Close(true);
        delete file;
        m_writable = false;
        return false;
    }
    CPlatformFile* previous = m_files.last();
    // Footer bytes left at the end of the previous file would lie in the middle of the stream and
    // shift the new record by 512 bytes.
    if (!previous->SetSize(m_sizes.last() - Vhd::kFooterSize)) {
        *error = previous->GetLastError();
        file->Close(true);
        delete file;
        m_writable = false;
        return false;
    }
    m_sizes.last() -= Vhd::kFooterSize;
    // Until this point the method owns the new file, so each failure above has to delete it. The
    // size is added with it, since both lists use the same index.
    m_files.append(file);
    m_sizes.append(newSize);
    // The new record lies at the old footer position in the stream.
    return true;
}
