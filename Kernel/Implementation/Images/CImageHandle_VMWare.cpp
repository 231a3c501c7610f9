/*
 * Serves a disk from sparse VMDK extents, whose data lies in grains found through grain tables.
 * Open accepts a text descriptor naming the extent files, or the extents themselves; OpenExtent
 * checks each one and LoadTables brings its tables into memory. ReadWrite splits a request by
 * extent and TransferInExtent by grain. Reads go through ReadGrainRun, which joins neighbouring
 * grains; writes go through TransferInGrain, which holds one grain in m_grain for the whole image.
 * A write to an unused grain appends it to the file, after which WriteTable stores the changed
 * table.
 */
#include "CImageHandle_VMWare.h"

#include "Platform/CPlatformFile.h"
#include "Structures/ByteReader.h"

#include <QRegularExpression>

#include <cstring>

namespace {

// Longest run of grains read in one call (bytes stay inside 32 bits).
constexpr quint64 kMaxRunSectors = quint64(1) << 21;

// Reads length bytes at offset when they lie inside the file; no event for a
// range that does not.
bool ReadInside(CPlatformFile* file, quint64 fileSize, quint64 offset, quint32 length, void* buffer)
{
    // Compared by subtraction, because offset + length could wrap for a large offset taken from
    // the file.
    if (offset > fileSize || length > fileSize - offset)
        return false;
    return file->Read(offset, length, buffer);
}

// 2^54 sectors of 512 bytes are 2^63 bytes, so shifting a sector number of the image by 9 stays
// inside 64 bits.
constexpr quint64 kMaxTotalSectors = quint64(1) << 54;

// What an entry of a table the directory never got reads as.
const quint32 kUnallocatedEntry = 0;

} // namespace

CImageHandle_VMWare::CImageHandle_VMWare(cKernelRoot* root, const QStringList& files, cStorage* holder)
    : CImageHandle(root)
{
    // A total of 0 is what tells the owner that the image did not open. m_files is left alone, as
    // the base destructor still has to close the files.
    if (!Open(files, holder)) {
        m_totalSectors = 0;
        m_extents.clear();
    }
}

CImageHandle_VMWare::~CImageHandle_VMWare() = default;

QString CImageHandle_VMWare::ExtentText(const VmdkExtent& extent) const
{
    return DisplayText(QStringList{extent.file->GetPath()});
}

// The name is appended to the descriptor's folder, so absolute paths, drive prefixes and ".."
// parts are refused. The test is made on whole parts: "sub/disk.vmdk" and "a..b.vmdk" pass,
// "sub/../disk.vmdk" does not. Both slash kinds separate parts, whatever the platform.
bool CImageHandle_VMWare::IsConfinedName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() > 1 && name[1] == QLatin1Char(':')))
        return false;
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString& part : parts)
        if (part == QLatin1String(".."))
            return false;
    return true;
}

// True means a decoded descriptor whose extents are all SPARSE. On false, refusedKind names the
// first extent of another kind and tooLong tells of a text cut off by the size limit; both
// pointers may be null. The descriptor may still hold extents after false, so callers must not use
// it then.
bool CImageHandle_VMWare::ParseDescriptor(CPlatformFile* file, quint64 offset, quint64 length,
                                          VmdkDescriptor* descriptor, QString* refusedKind, bool* tooLong)
{
    if (tooLong)
        *tooLong = false;
    const quint32 bytes = quint32(qMin(length, Vmdk::kMaxDescriptorBytes));
    QByteArray raw(int(bytes), '\0');
    if (bytes == 0 || !file->Read(offset, bytes, raw.data()))
        return false;
    // Decoded before the length test, which needs to know whether extent lines were found.
    const bool decoded = DecodeVmdkDescriptor(raw.constData(), size_t(raw.size()), descriptor);
    // The text ends at its first zero byte; none among the bytes read, and
    // more of them to come, is a descriptor longer than is read.
    if (length > bytes && !raw.contains('\0')) {
        // A large file without a zero byte need not be a descriptor at all. It is called too long
        // only if some extent line, even a malformed one, turned up in the part that was read.
        if (tooLong)
            *tooLong = !descriptor->extents.isEmpty() || descriptor->malformedExtent;
        *descriptor = VmdkDescriptor();
        return false;
    }
    if (!decoded)
        return false;
    for (const VmdkDescriptorExtent& extent : descriptor->extents)
        if (extent.kind != QLatin1String("SPARSE")) {
            if (refusedKind)
                *refusedKind = extent.kind;
            return false;
        }
    return true;
}

// An empty result means the header is accepted; any other text becomes the open error.
QString CImageHandle_VMWare::CheckHeader(const QByteArray& h)
{
    VmdkSparseHeader header;
    switch (DecodeVmdkSparseHeader(h.constData(), size_t(h.size()), &header)) {
    case VmdkHeaderProblem::None:
        return QString();
    case VmdkHeaderProblem::NotSparse:
        return QStringLiteral("The file is not a sparse VMDK extent");
    case VmdkHeaderProblem::Compressed:
        return QStringLiteral("Compressed (stream-optimized) VMDK images are not supported");
    case VmdkHeaderProblem::Version:
        return QStringLiteral("VMDK sparse extent version %1 is not supported").arg(header.version);
    case VmdkHeaderProblem::Invalid:
        return QStringLiteral("The VMDK sparse extent header is not valid");
    case VmdkHeaderProblem::GrainTooLarge:
        return QStringLiteral("VMDK grains larger than 16 MiB are not supported");
    case VmdkHeaderProblem::Unclean:
        return QStringLiteral("The VMDK image was not closed cleanly");
    }
    return QString();
}

bool CImageHandle_VMWare::Open(const QStringList& paths, cStorage* holder)
{
    VmdkDescriptor descriptorText;
    QString refusedKind;
    if (!OpenFiles(paths, holder))
        return false;
    const bool single = m_files.size() == 1;
    // A lone file may be a descriptor or an extent, and trying to parse it decides which. Several
    // files, or a holder view, are taken as extents directly.
    if (!holder && single) {
        quint64 size = 0;
        CPlatformFile* descriptor = m_files.first();
        bool tooLong = false;
        const bool parsed = descriptor->GetSize(&size)
                            && ParseDescriptor(descriptor, 0, size, &descriptorText, &refusedKind, &tooLong);
        if (tooLong) {
            m_openError = QStringLiteral("The VMDK descriptor is longer than %1 bytes").arg(Vmdk::kMaxDescriptorBytes);
            return false;
        }
        if (parsed) {
            if (descriptorText.hasParent) {
                m_openError = QStringLiteral("VMDK delta images (with a parent image) are not supported");
                return false;
            }
            const QString path = descriptor->GetPath();
            // Keeps the separator: "vm/disk.vmdk" gives "vm/". Without a separator both searches
            // return -1, so left(0) gives an empty folder and the extent names are used as they
            // stand.
            const QString folder = path.left(qMax(path.lastIndexOf(QLatin1Char('/')),
                                                  path.lastIndexOf(QLatin1Char('\\'))) + 1);
            // The names are checked before the first extent file is opened.
            for (const VmdkDescriptorExtent& line : descriptorText.extents)
                if (!IsConfinedName(line.fileName)) {
                    m_openError = QStringLiteral("The VMDK extent name \"%1\" leaves the descriptor's folder")
                                      .arg(line.fileName);
                    return false;
                }
            // The descriptor is only closed: it stays on disk.
            descriptor->Close(false);
            delete descriptor;
            // The list must lose the deleted pointer before anything can return, or the destructor
            // would delete it again.
            m_files.clear();
            QStringList extentPaths;
            for (const VmdkDescriptorExtent& line : descriptorText.extents)
                extentPaths << folder + line.fileName;
            QVector<CPlatformFile*> opened;
            const bool ok = OpenImageFileList(m_root, extentPaths, &opened);
            // Taken over before ok is looked at: after a failure the files opened so far then
            // belong to the handle and are deleted with it.
            m_files = opened;
            if (!ok) {
                m_openError = QStringLiteral("A VMDK extent file does not open");
                return false;
            }
        } else {
            // A failed parse may leave extents behind. Emptying them makes the loop below treat
            // the file as an extent by itself.
            descriptorText.extents.clear();
        }
    }
    const QVector<VmdkDescriptorExtent>& lines = descriptorText.extents;
    for (int i = 0; i < m_files.size(); ++i) {
        // Lines and files pair by index, because the files were opened from these lines in order
        // and a failure returned above.
        const VmdkDescriptorExtent* line = lines.isEmpty() ? nullptr : &lines[i];
        if (!OpenExtent(m_files[i], line, m_files.size() == 1 && lines.isEmpty(), refusedKind))
            return false;
    }
    m_writable = holder == nullptr;
    return !m_extents.isEmpty();
}

// Checks one extent and appends it behind those already opened. Its size and access come from the
// descriptor line if there is one, else from the embedded descriptor of a lone file, else from the
// header. A false result makes the whole open fail, with m_openError set.
bool CImageHandle_VMWare::OpenExtent(CPlatformFile* file, const VmdkDescriptorExtent* line, bool single,
                                     const QString& refusedKind)
{
    QByteArray header(Vmdk::kHeaderSize, '\0');
    quint64 fileSize = 0;
    if (!file->GetSize(&fileSize) || !ReadInside(file, fileSize, 0, Vmdk::kHeaderSize, header.data())) {
        m_openError = QStringLiteral("The VMDK extent header cannot be read");
        return false;
    }
    m_openError = CheckHeader(header);
    if (!m_openError.isEmpty()) {
        // A file whose descriptor named another extent kind ends up here, since it has no sparse
        // header. Naming that kind says more than the header's complaint.
        if (!refusedKind.isEmpty())
            m_openError = QStringLiteral("VMDK images with %1 extents are not supported").arg(refusedKind);
        return false;
    }
    VmdkSparseHeader fields;
    DecodeVmdkSparseHeader(header.constData(), size_t(header.size()), &fields);
    VmdkExtent extent;
    extent.file = file;
    // Access 2 makes the file read-only and 3 refuses transfers in both directions, as seen
    // further down.
    quint32 access = 1;
    quint64 sectors = fields.capacity;
    const quint64 descriptorAt = fields.descriptorSector;
    const quint64 descriptorSize = fields.descriptorSectors;
    if (line) {
        access = line->access;
        sectors = line->sectors;
    } else if (single && descriptorAt && descriptorSize) {
        VmdkDescriptor embedded;
        bool tooLong = false;
        // The position is compared in sectors before it is shifted, and the size is capped by the
        // file's, so neither shift by 9 can overflow. Exactly one extent is required, as this file
        // is the only one there is.
        if (descriptorAt > (fileSize >> 9) ||
            !ParseDescriptor(file, descriptorAt << 9, qMin(descriptorSize, fileSize >> 9) << 9, &embedded, nullptr,
                             &tooLong) ||
            embedded.extents.size() != 1) {
            m_openError = tooLong ? QStringLiteral("The embedded VMDK descriptor is longer than %1 bytes")
                                        .arg(Vmdk::kMaxDescriptorBytes)
                                  : QStringLiteral("The embedded VMDK descriptor is not valid");
            return false;
        }
        if (embedded.hasParent) {
            m_openError = QStringLiteral("VMDK delta images (with a parent image) are not supported");
            return false;
        }
        access = embedded.extents.first().access;
        sectors = embedded.extents.first().sectors;
    }
    // The grain directory covers the header's capacity: sectors the
    // descriptor claims beyond it have nowhere to be read from.
    if (sectors > fields.capacity) {
        m_openError = QStringLiteral("The VMDK descriptor gives %1 sectors to %2, whose header holds %3")
                          .arg(sectors)
                          .arg(file->GetPath())
                          .arg(fields.capacity);
        return false;
    }
    const quint64 grain = fields.grainSectors;
    // Turns the grain size into a shift for later divisions: 128 sectors give 7, a grain of 64
    // KiB.
    extent.grainShift = quint8(qCountTrailingZeroBits(grain));
    if (sectors < grain) {
        m_openError = QStringLiteral("The VMDK extent is smaller than one grain");
        return false;
    }
    // m_totalSectors has passed this same test for each earlier extent, so the subtraction cannot
    // wrap.
    if (sectors > kMaxTotalSectors - m_totalSectors) {
        m_openError = QStringLiteral("The VMDK image is too large");
        return false;
    }
    if (access == 2)
        file->SetWritable(false);
    extent.noAccess = access == 3;
    extent.start = m_totalSectors;
    extent.sectors = sectors;
    // New grains are appended at endSector and addressed by 32-bit sector numbers. That needs a
    // file of whole sectors whose end fits such a number; otherwise the extent is only read.
    if (fileSize % 512 != 0 || (fileSize >> 9) > 0xFFFFFFFFull)
        file->SetWritable(false);
    extent.endSector = quint32(qMin<quint64>(fileSize >> 9, 0xFFFFFFFFull));
    m_totalSectors += sectors;
    // The buffer is shared by the extents, so it grows to the largest grain among them: 1 << (7 +
    // 9) is 65536 bytes.
    if (m_grain.size() < (1 << (extent.grainShift + 9)))
        m_grain.resize(1 << (extent.grainShift + 9));
    m_extents.append(extent);
    // The tables go into the stored copy, not the local one. Damage found there does not fail the
    // open; it leaves the extent without access or its file read-only.
    LoadTables(&m_extents.last(), fields.directorySector, fields.redundantDirectorySector, fileSize);
    m_openError.clear();
    return true;
}

// Fills extent->tables from the two directories. If a directory cannot be used the extent gets
// noAccess; if one table cannot be read, its entries stay empty and the rest of the extent remains
// readable.
void CImageHandle_VMWare::LoadTables(VmdkExtent* extent, quint64 directoryAt, quint64 redundantAt, quint64 fileSize)
{
    CPlatformFile* file = extent->file;
    // Both divisions round up. With 128-sector grains, 65536 sectors are 512 grains and need one
    // table; one sector more makes 513 grains and two tables.
    const quint64 grains = (extent->sectors + (quint64(1) << extent->grainShift) - 1) >> extent->grainShift;
    const quint64 count = ((grains - 1) >> 9) + 1;
    // Both directories must lie in the file, so the count is bounded by its size.
    QByteArray directory, redundant;
    // Tested before the buffers are allocated and before the positions are shifted, since these
    // numbers come from the file.
    if (count * 4 > fileSize || count * 4 > Vmdk::kMaxDirectoryBytes || directoryAt > (fileSize >> 9) ||
        redundantAt > (fileSize >> 9)) {
        extent->noAccess = true;
        return;
    }
    directory.resize(int(count * 4));
    redundant.resize(int(count * 4));
    if (!ReadInside(file, fileSize, directoryAt << 9, quint32(count * 4), directory.data()) ||
        !ReadInside(file, fileSize, redundantAt << 9, quint32(count * 4), redundant.data())) {
        extent->noAccess = true;
        return;
    }
    quint64 allocated = 0;
    // An entry set in either directory counts as one table.
    for (quint64 k = 0; k < count; ++k)
        if (LE32(directory, int(4 * k)) || LE32(redundant, int(4 * k)))
            ++allocated;
    // Every real table takes 2 KiB of the file; more is a damaged directory.
    if (allocated * 2048 > fileSize) {
        extent->noAccess = true;
        return;
    }
    const quint64 grainSectors = quint64(1) << extent->grainShift;
    extent->tables.resize(int(count));
    for (quint64 k = 0; k < count; ++k) {
        VmdkGrainTable& table = extent->tables[int(k)];
        table.primary = LE32(directory, int(4 * k));
        table.redundant = LE32(redundant, int(4 * k));
        if (table.primary == 0 && table.redundant == 0) {
            // Never allocated: reads as zeros without entries of its own (a
            // directory of such tables would otherwise cost 512 times its
            // size); nothing may be written to sector 0.
            table.allocated = false;
            continue;
        }
        QByteArray bytes(2048, '\0');
        bool loaded = false;
        // The redundant table is read only when the primary fails. -1 marks a place that cannot be
        // used, so that WriteTable passes it over; a redundant place that was not needed keeps its
        // position and is written along later.
        if (table.primary && ReadInside(file, fileSize, quint64(table.primary) << 9, 2048, bytes.data()))
            loaded = true;
        else
            table.primary = -1;
        if (!loaded) {
            if (table.redundant && ReadInside(file, fileSize, quint64(table.redundant) << 9, 2048, bytes.data()))
                loaded = true;
            else
                table.redundant = -1;
        }
        if (table.redundant == 0)
            table.redundant = -1;
        // Without entries there is no telling which grains are in use, so the file takes no more
        // writes.
        if (!loaded) {
            file->SetWritable(false);
            continue;
        }
        table.entries.resize(Vmdk::kTableEntries);
        for (quint32 n = 0; n < Vmdk::kTableEntries; ++n) {
            table.entries[int(n)] = LE32(bytes, int(4 * n));
            // An entry reaching past the end of the file claims space where the next new grain
            // would go. Stopping writes keeps the two from sharing sectors.
            if (table.entries[int(n)] && quint64(table.entries[int(n)]) + grainSectors > extent->endSector)
                file->SetWritable(false);
        }
    }
}

// Serves the part inside the first extent and calls itself for the rest. With extents starting at
// 0 and 100, sector 90 and count 20 give 10 sectors here, then sector 100 and count 10 with the
// buffer moved on by 5120 bytes.
bool CImageHandle_VMWare::ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (count == 0)
        return true;
    int index = -1;
    for (int i = 0; i < m_extents.size(); ++i)
        if (sector >= m_extents[i].start && sector - m_extents[i].start < m_extents[i].sectors) {
            index = i;
            break;
        }
    // No extent holds the sector: the event tells of it, and *error stays 0.
    if (index < 0) {
        SendEvent(ImageOpSeek, sector << 9, quint64(count) << 9);
        return false;
    }
    const VmdkExtent& extent = m_extents[index];
    const quint64 inside = qMin<quint64>(count, extent.start + extent.sectors - sector);
    bool ok = TransferInExtent(index, read, sector, quint32(inside), buffer, error);
    if (inside < count) {
        int restError = 0;
        // The rest is tried even if the first part failed; a nonzero error from it replaces the
        // earlier one.
        if (!ReadWrite(read, sector + inside, quint32(count - inside), buffer + (inside << 9), &restError)) {
            ok = false;
            if (restError)
                *error = restError;
        }
    }
    return ok;
}

// Walks the part of a request that lies in one extent; the caller has clipped count to it. After a
// failure the walk goes on, so the remaining grains are still transferred, and the last nonzero
// error is reported.
bool CImageHandle_VMWare::TransferInExtent(int index, bool read, quint64 sector, quint32 count, char* buffer,
                                           int* error)
{
    VmdkExtent& extent = m_extents[index];
    if (extent.noAccess) {
        SendEvent(read ? ImageOpRead : ImageOpWrite, sector << 9, quint64(count) << 9, ExtentText(extent));
        return false;
    }
    if (!read && (!m_writable || !extent.file->IsWritable())) {
        SendEvent(ImageOpWrite, sector << 9, quint64(count) << 9, ExtentText(extent));
        return false;
    }
    const quint64 grainSectors = quint64(1) << extent.grainShift;
    bool ok = true;
    quint64 done = 0;
    while (done < count) {
        const quint64 at = sector + done;
        // With 128-sector grains, sector 300 of the extent lies at 300 & 127 = 44 in its grain,
        // which leaves 84 sectors for this step.
        const quint64 inGrain = (at - extent.start) & (grainSectors - 1);
        const quint32 part = quint32(qMin<quint64>(count - done, grainSectors - inGrain));
        quint32 covered = part;
        int partError = 0;
        // A read may raise covered beyond the first grain. done advances by that amount even on
        // failure, so a failed run is passed over as a whole.
        const bool partOk = read ? ReadGrainRun(index, at, count - done, buffer + (done << 9), &covered, &partError)
                                 : TransferInGrain(index, false, at, part, buffer + (done << 9), &partError);
        if (!partOk) {
            ok = false;
            if (partError)
                *error = partError;
        }
        done += covered;
    }
    return ok;
}

// A read from sector on, *sectors being its part in the first grain: grains
// that follow one another in the file are read in one call and a run of grains
// never written is zeros. The cached grain and a table that is not loaded go
// through TransferInGrain. *sectors receives the sectors the call covered.
bool CImageHandle_VMWare::ReadGrainRun(int index, quint64 sector, quint64 available, char* buffer, quint32* sectors,
                                       int* error)
{
    VmdkExtent& extent = m_extents[index];
    const quint64 grainSectors = quint64(1) << extent.grainShift;
    const quint64 relative = sector - extent.start;
    const quint64 grain = relative >> extent.grainShift;
    // Gives a zero entry for a table that was never allocated and null for one that could not be
    // loaded; the two must stay apart, as the first reads as zeros and the second is an error.
    // Grain 1300 is entry 276 of table 2.
    auto entryOf = [&extent](quint64 g) -> const quint32* {
        const VmdkGrainTable& table = extent.tables[int(g >> 9)];
        if (!table.allocated)
            return &kUnallocatedEntry;
        return table.entries.isEmpty() ? nullptr : &table.entries[int(g & 511)];
    };
    auto cached = [this, index](quint64 g) { return m_cachedExtent == index && m_cachedGrain == qint64(g); };
    const quint32* first = entryOf(grain);
    if (!first || cached(grain))
        return TransferInGrain(index, true, sector, *sectors, buffer, error);

    const quint64 limit = qMin<quint64>(available, kMaxRunSectors);
    quint64 covered = *sectors;
    // covered < limit also bounds the index: grain + k then still begins inside the extent, so its
    // table exists.
    for (quint64 k = 1; covered < limit; ++k) {
        const quint32* next = entryOf(grain + k);
        // If the first entry is 1000 and grains have 128 sectors, the next ones must be 1128 and
        // 1256 to join the read. A run starting with 0 goes on only over zeros.
        const bool follows = next && !cached(grain + k) &&
                             (*first == 0 ? *next == 0 : quint64(*next) == quint64(*first) + k * grainSectors);
        if (!follows)
            break;
        covered += qMin(grainSectors, limit - covered);
    }
    *sectors = quint32(covered);
    if (*first == 0) {
        std::memset(buffer, 0, size_t(covered) << 9);
        return true;
    }
    // Only the first grain can be entered in its middle; the following ones are read from their
    // start.
    const quint64 offsetInGrain = relative - (grain << extent.grainShift);
    if (extent.file->Read((quint64(*first) + offsetInGrain) << 9, quint32(covered << 9), buffer))
        return true;
    *error = extent.file->GetLastError();
    return false;
}

// Transfers sectors that lie in a single grain; count must not reach past its end. The lock is
// held throughout, as the call may change the cached grain, the table entry and endSector
// together.
bool CImageHandle_VMWare::TransferInGrain(int index, bool read, quint64 sector, quint32 count, char* buffer,
                                          int* error)
{
    QMutexLocker lock(&m_grainLock);
    VmdkExtent& extent = m_extents[index];
    const quint64 relative = sector - extent.start;
    const quint64 grain = relative >> extent.grainShift;
    const int t = int(grain >> 9);
    const int n = int(grain & 511);
    VmdkGrainTable& table = extent.tables[t];
    const size_t bytes = size_t(count) << 9;
    if (read && !table.allocated) {
        std::memset(buffer, 0, bytes);
        return true;
    }
    // Refuses a table that could not be loaded, and a write where the directory has no table to
    // record a new grain in.
    if (table.entries.isEmpty() || (!read && !table.allocated)) {
        SendEvent(read ? ImageOpRead : ImageOpWrite, sector << 9, quint64(count) << 9, ExtentText(extent));
        return false;
    }
    const quint32 grainBytes = quint32(512) << extent.grainShift;
    const size_t offsetInGrain = size_t(relative - (grain << extent.grainShift)) << 9;
    quint32& entry = table.entries[n];
    const bool cached = m_cachedExtent == index && m_cachedGrain == qint64(grain);

    // Reads do not fill the cache, so the grain of the last write stays in it for the next one.
    if (read && !cached) {
        // Straight to the caller: zeros for a grain never written, else the file.
        if (entry == 0) {
            std::memset(buffer, 0, bytes);
            return true;
        }
        if (extent.file->Read((quint64(entry) << 9) + offsetInGrain, quint32(bytes), buffer))
            return true;
        *error = extent.file->GetLastError();
        return false;
    }
    if (!cached) {
        // Marked empty before loading: a read that fails may have overwritten part of m_grain.
        m_cachedExtent = -1;
        m_cachedGrain = -1;
        if (entry == 0) {
            // A grain not yet in the file starts as zeros, which is how it has read until now.
            std::memset(m_grain.data(), 0, grainBytes);
        } else if (!extent.file->Read(quint64(entry) << 9, grainBytes, m_grain.data())) {
            *error = extent.file->GetLastError();
            return false;
        }
        m_cachedExtent = index;
        m_cachedGrain = qint64(grain);
    }
    char* grainData = m_grain.data();
    if (read) {
        std::memcpy(buffer, grainData + offsetInGrain, bytes);
        return true;
    }
    // The buffer is changed before the file, so each failed file write below has to drop the
    // cached grain, or later reads would return data that was not stored.
    std::memcpy(grainData + offsetInGrain, buffer, bytes);
    if (entry != 0) {
        // The rest of the grain on disk equals the buffer.
        if (!extent.file->Write((quint64(entry) << 9) + offsetInGrain, quint32(bytes), grainData + offsetInGrain)) {
            *error = extent.file->GetLastError();
            m_cachedGrain = -1;
            m_cachedExtent = -1;
            // How much reached the file is unknown, so further writes to it are stopped.
            extent.file->SetWritable(false);
            return false;
        }
        return true;
    }
    bool allZero = true;
    for (quint32 i = 0; i < grainBytes && allZero; ++i)
        allZero = grainData[i] == 0;
    // An unused grain already reads as zeros, so writing zeros to it takes no space in the file.
    if (allZero)
        return true;
    const quint64 grainSectors = quint64(1) << extent.grainShift;
    // The new end must still fit the 32-bit sector numbers kept in the tables.
    if (quint64(extent.endSector) + grainSectors > 0xFFFFFFFFull) {
        SendEvent(ImageOpWrite, sector << 9, quint64(count) << 9, ExtentText(extent));
        return false;
    }
    entry = extent.endSector;
    // The whole grain goes to the file before the table that points to it, so a failure here
    // leaves the stored tables as they were. The entry set above is taken back to 0.
    if (!extent.file->Write(quint64(entry) << 9, grainBytes, grainData)) {
        *error = extent.file->GetLastError();
        entry = 0;
        m_cachedGrain = -1;
        m_cachedExtent = -1;
        extent.file->SetWritable(false);
        return false;
    }
    // With endSector 2048 and 128-sector grains the new grain has entry 2048 and the next one will
    // get 2176.
    extent.endSector += quint32(grainSectors);
    return WriteTable(&extent, table, error);
}

// Writes the complete table, 512 entries of 4 bytes, to its primary and redundant places. True
// requires both writes to succeed.
bool CImageHandle_VMWare::WriteTable(VmdkExtent* extent, const VmdkGrainTable& table, int* error)
{
    char bytes[4 * Vmdk::kTableEntries];
    ByteWriter w(bytes, sizeof(bytes));
    for (quint32 n = 0; n < Vmdk::kTableEntries; ++n)
        w.PutLE32(4 * n, table.entries[int(n)]);
    bool ok = true;
    for (qint64 at : {table.primary, table.redundant}) {
        // Besides the -1 marks this stops a write to sector 0, where the extent header lies. The
        // other place is still tried.
        if (at <= 0) {
            ok = false;
            continue;
        }
        if (!extent->file->Write(quint64(at) << 9, 2048, bytes)) {
            *error = extent->file->GetLastError();
            extent->file->SetWritable(false);
            ok = false;
        }
    }
    return ok;
}
