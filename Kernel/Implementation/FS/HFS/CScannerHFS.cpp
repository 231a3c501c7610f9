/*
 * Finds HFS+ volumes in a raw scan from either copy of their volume header, builds one for a range
 * the caller names, and saves and restores the finds. A sighted header becomes a Candidate, which
 * AsMainHeader or AsAltHeader places on the device, pairs with its other copy and compares with
 * the volumes already built, before CheckTrees reads the B-trees. Build then makes the volume and
 * adds the candidate to m_candidates, the list that the duplicate test, SaveState and LoadState
 * share. LoadState needs that list to be still empty.
 */
#include "CScannerHFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CStateStream.h"
#include "FS/DetectorState.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"

#include <cstring>
#include <vector>

namespace {

// A header is taken with a known signature, its version and more than the
// smallest count of blocks; whoever mounted it last does not matter.
constexpr quint64 kSighted = HfsCheck::Signature | HfsCheck::Version | HfsCheck::TotalBlocks;
// What ScanSector asks of a candidate before it builds a volume. The catalog bit comes from
// CheckTrees, so a header that merely looks right is not enough.
constexpr quint64 kFound = CScannerHFS::HeaderChecks | CVolumeHFS::CatalogLoaded;
// The bits BuildVolume asks for instead of kFound; they include kBlockSizeValid (0x10) and
// FitsOnDevice (0x20).
constexpr quint64 kBuildMask = 0x180030FF3ull;
constexpr quint64 kBlockSizeValid = 0x10;
// Leading bytes of the saved section and of each saved candidate. LoadState refuses any other
// value, so a changed field layout needs new ones.
constexpr quint8 kSectionForm = 0x70;
constexpr quint8 kRecordForm = 0x78;
// The alternate header is sought at most this far past where it belongs
// (within one block past the volume's end): a header that claims a huge
// block size does not make the scan read gigabytes.
constexpr quint64 kMaxAltWindow = 1u << 20;
// Must stay a multiple of 512, so that no header straddles two chunks of the search.
constexpr quint32 kAltChunk = 64 * 1024;

bool SameVolume(const HfsVolumeHeader& a, const HfsVolumeHeader& b)
{
    // Only fields that identify the volume are compared. Counters and the last writer may differ
    // between the two copies; HFS_CompareVolumeHeaders judges separately how well they agree.
    return memcmp(a.signature, b.signature, 2) == 0 && a.version == b.version && a.createDate == b.createDate
           && a.blockSize == b.blockSize && a.totalBlocks == b.totalBlocks && a.finderInfo[6] == b.finderInfo[6]
           && a.finderInfo[7] == b.finderInfo[7];
}

// A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6144 & 6143 is
// 4096. The lower bound also keeps out 0, which would pass the bit test.
bool BlockSizeValid(quint32 size) { return size >= 512 && (size & (size - 1)) == 0; }

} // namespace

CScannerHFS::CScannerHFS(CScanner* scanner) : m_scanner(scanner)
{
    // Without a scanner or device the defaults stay, and a device size of 0 makes Place turn down
    // any volume that has blocks. The shift stands for the sector size everywhere below, which
    // holds only for powers of two.
    if (CDevice* device = scanner ? scanner->GetDevice() : nullptr) {
        m_sectorSize = qMax<quint32>(device->GetSectorSize(), 1);
        m_sectorShift = quint8(GetLog2(m_sectorSize));
        m_deviceBytes = device->GetTotalSectors() << m_sectorShift;
    }
}

bool CScannerHFS::ReadGood(qint64 offset, quint32 length, char* buffer)
{
    // Starts as true, so a read counts as good only when the call has cleared the flag as well as
    // returned true.
    bool failed = true;
    // The sign is tested first, because a negative offset would turn into a huge unsigned one in
    // the cast.
    return offset >= 0 && m_scanner->Read(quint64(offset), length, buffer, &failed) && !failed;
}

bool CScannerHFS::ScanSector(quint64 s, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(fileRecord);
    m_lastSector = qint64(s);
    // Headers lie on 512-byte steps, not on sector starts: with 4096-byte sectors, the main header
    // of a volume that starts on a sector is at offset 1024 inside it.
    for (quint32 o = 0; o < m_sectorSize; o += 512) {
        quint8 codes[2];
        const quint64 checks = HFS_CheckVolumeHeader(bytes + o, 512, codes, true);
        if ((checks & kSighted) != kSighted)
            continue;
        if (kind != FsHfsPlus)
            m_scanner->AddMetadataHit(s, MetadataHfsPlus);
        Candidate a;
        if (!HFS_ConvertVolumeHeader(bytes + o, 512, &a.found.header))
            return true;
        a.headerSector = s;
        a.headerOffset = quint16(o);
        a.found.headerState = checks;
        // Copied before the first attempt, because AsMainHeader changes the candidate's state and
        // positions and empties it on failure. The alternate attempt needs it untouched.
        Candidate b = a;
        CVolume* volume = nullptr;
        bool fromMain = false;
        // Success of AsMainHeader says only that the volume fits and is new. The state bits tell
        // whether its catalog was found, and if not, the same header is tried as the alternate.
        if (AsMainHeader(&a) && (a.found.headerState & (kFound | CVolumeHFS::PrimaryValid)) == (kFound | CVolumeHFS::PrimaryValid)) {
            volume = Build(a);
            fromMain = true;
        } else if (AsAltHeader(&b)
                   && (b.found.headerState & (kFound | CVolumeHFS::AlternateValid))
                          == (kFound | CVolumeHFS::AlternateValid)) {
            volume = Build(b);
        }
        if (volume) {
            m_scanner->AddFoundVolume(volume);
            // Only a quick scan sets skip. After a main header the volume lies ahead and can be
            // jumped; an alternate header sits at the volume's end, so just this sector is passed.
            if (m_scanner->IsQuickScan())
                *skip = fromMain ? a.found.firstSector + a.found.sectorCount + 1 : s + 1;
        }
        break;
    }
    return true;
}

bool CScannerHFS::Wants(int, bool, const char* bytes) const
{
    // A cheap filter on the signature alone; ScanSector makes the full checks.
    for (quint32 o = 0; o < m_sectorSize; o += 512)
        if (HFS_SignatureCode(bytes + o) != 0)
            return true;
    return false;
}

// Where the volume lies when it starts at startByte; false (and the
// candidate emptied) when that is before the device or it does not fit.
bool CScannerHFS::Place(Candidate* c, qint64 startByte)
{
    HfsVolumeHeader& h = c->found.header;
    // A header at byte 0 of the device, tried as the main one, gives a start of -1024. That is
    // still accepted, since the header itself can be read.
    if (startByte < -1024) {
        *c = Candidate();
        return false;
    }
    c->startByte = startByte;
    c->found.firstSector = startByte >= 1 ? quint64(startByte) >> m_sectorShift : 0;
    // The part of the start that whole sectors cannot express. With 4096-byte sectors a start at
    // 5120 gives sector 1 and offset 1024; a start of -1024 gives sector 0 and offset -1024.
    c->found.baseOffset = qint32(startByte - qint64(c->found.firstSector << m_sectorShift));
    // Cannot overflow: a 32-bit count shifted by at most 31 stays below 2^63. The test below
    // compares this size with the device first, so that its subtraction cannot wrap.
    const quint64 volumeBytes = quint64(h.totalBlocks) << c->found.blockShift;
    // The copy's own size against the device, before anything is read on it.
    if (volumeBytes > m_deviceBytes || startByte > qint64(m_deviceBytes - volumeBytes)) {
        *c = Candidate();
        return false;
    }
    c->found.headerState |= FitsOnDevice;
    return true;
}

bool CScannerHFS::AsMainHeader(Candidate* c)
{
    const qint64 h = qint64(c->headerSector << m_sectorShift) + c->headerOffset;
    HfsVolumeHeader& header = c->found.header;
    c->found.qualityFlags = 0;
    c->found.primaryPosition = h;
    c->found.alternatePosition = -1;
    // A bad block size is replaced by 4096 so that the shift is defined and the arithmetic can go
    // on. This must come before Place, which uses blockShift.
    if (BlockSizeValid(header.blockSize))
        c->found.headerState |= kBlockSizeValid;
    else
        header.blockSize = 4096;
    c->found.blockShift = quint8(GetLog2(header.blockSize));
    if (!Place(c, h - 1024))
        return false;
    c->found.headerState |= CVolumeHFS::PrimaryValid | FromMain;
    c->found.qualityFlags |= CVolumeHFS::QualityPrimary;
    const qint64 volumeBytes = qint64(quint64(header.totalBlocks) << c->found.blockShift);

    // The alternate header: 1024 bytes before the volume's end, or in the
    // block after it when the partition was larger than the volume.
    const qint64 from = c->startByte + volumeBytes - 1024;
    // For 1000 blocks of 4096 bytes from byte 0, the search runs from 4094976 to 4100096 on a
    // larger device, which is ten steps of 512 bytes. On a device that ends with the volume it
    // stops one byte short of the end, and the rounding below still covers the last step.
    const qint64 to = qMin(qMin(c->startByte + qint64(header.blockSize) + volumeBytes, qint64(m_deviceBytes) - 1),
                           from + qint64(kMaxAltWindow));
    std::vector<char> chunk(kAltChunk);
    bool searching = true;
    for (qint64 at = from; searching && at < to; at += kAltChunk) {
        // Rounded up to whole 512-byte steps, so each step tested in the chunk has been read in
        // full.
        const quint32 length = quint32(qMin<qint64>(kAltChunk, ((to - at + 511) / 512) * 512));
        // An unreadable place ends the search but not the candidate, which goes on with its main
        // header alone.
        if (!ReadGood(at, length, chunk.data()))
            break;
        for (quint32 step = 0; step < length && at + step < to; step += 512) {
            quint8 codes[2];
            HfsVolumeHeader alt;
            // A valid header of another volume may lie in this window, for example where a
            // neighbour begins, so it must also match in identity.
            if ((HFS_CheckVolumeHeader(chunk.data() + step, 512, codes, true) & kSighted) != kSighted
                || !HFS_ConvertVolumeHeader(chunk.data() + step, 512, &alt) || !SameVolume(alt, header))
                continue;
            c->found.alternatePosition = at + step;
            c->found.headerState |= CVolumeHFS::AlternateValid;
            c->found.qualityFlags |= CVolumeHFS::QualityAlternate;
            if (HFS_CompareVolumeHeaders(header, alt)) {
                c->found.headerState |= CVolumeHFS::CopiesAgree;
                c->found.qualityFlags |= CVolumeHFS::QualityCopiesAgree;
            }
            searching = false;
            break;
        }
    }
    // The count runs to the sector of the volume's last byte. Without an alternate header, 4096000
    // bytes at offset 0 give (4095999 >> 9) + 1 = 8000 sectors of 512. With one, its position +
    // 1023 is the last byte, so a copy found 4096 bytes late makes the count 8008.
    if (c->found.alternatePosition < 0)
        c->found.sectorCount = quint64((c->found.baseOffset - 1 + volumeBytes) >> m_sectorShift) + 1;
    else
        c->found.sectorCount =
            (quint64(c->found.alternatePosition + 1023) >> m_sectorShift) - c->found.firstSector + 1;
    // Needs the positions and sector count set above, and comes before CheckTrees to spare the
    // tree reads for a known volume.
    if (IsDuplicate(*c)) {
        *c = Candidate();
        return false;
    }
    CheckTrees(c);
    return true;
}

bool CScannerHFS::AsAltHeader(Candidate* c)
{
    const qint64 h = qint64(c->headerSector << m_sectorShift) + c->headerOffset;
    HfsVolumeHeader& header = c->found.header;
    c->found.qualityFlags = 0;
    c->found.alternatePosition = h;
    c->found.primaryPosition = -1;
    if (BlockSizeValid(header.blockSize))
        c->found.headerState |= kBlockSizeValid;
    else
        header.blockSize = 4096;
    c->found.blockShift = quint8(GetLog2(header.blockSize));
    const qint64 volumeBytes = qint64(quint64(header.totalBlocks) << c->found.blockShift);
    // The reverse of the main case: the header ends 512 bytes before the volume does. At byte
    // 4094976, with a volume of 4096000 bytes, the start is 4094976 - 4096000 + 1024 = 0.
    if (!Place(c, h - volumeBytes + 1024))
        return false;
    c->found.headerState |= CVolumeHFS::AlternateValid | FromAlternate;
    c->found.qualityFlags |= CVolumeHFS::QualityAlternate;

    char bytes[512];
    quint8 codes[2];
    HfsVolumeHeader main;
    // A main header that is unreadable or belongs to another volume leaves primaryPosition at -1.
    // The candidate stays valid, which is how a volume with a lost main header is found.
    if (ReadGood(c->startByte + 1024, 512, bytes) && (HFS_CheckVolumeHeader(bytes, 512, codes, true) & kSighted) == kSighted
        && HFS_ConvertVolumeHeader(bytes, 512, &main) && SameVolume(main, header)) {
        c->found.primaryPosition = c->startByte + 1024;
        c->found.headerState |= CVolumeHFS::PrimaryValid;
        c->found.qualityFlags |= CVolumeHFS::QualityPrimary;
        if (HFS_CompareVolumeHeaders(main, header)) {
            c->found.headerState |= CVolumeHFS::CopiesAgree;
            c->found.qualityFlags |= CVolumeHFS::QualityCopiesAgree;
        }
    }
    c->found.sectorCount = quint64((c->found.baseOffset - 1 + volumeBytes) >> m_sectorShift) + 1;
    if (IsDuplicate(*c)) {
        *c = Candidate();
        return false;
    }
    CheckTrees(c);
    return true;
}

// Only built volumes are in the list, so a candidate that failed its tree checks does not block a
// later one. The header's own sector is not compared, because the same volume can be reached from
// either copy.
bool CScannerHFS::IsDuplicate(const Candidate& c) const
{
    for (const Candidate& o : m_candidates)
        if (o.startByte == c.startByte && o.found.firstSector == c.found.firstSector
            && o.found.primaryPosition == c.found.primaryPosition && o.found.blockShift == c.found.blockShift
            && o.found.sectorCount == c.found.sectorCount && SameVolume(o.found.header, c.found.header))
            return true;
    return false;
}

// length bytes at offset of the fork's data, when they lie in one extent.
bool CScannerHFS::ReadFork(const Candidate& c, const HfsForkData& fork, quint64 offset, quint32 length,
                           char* buffer)
{
    const quint8 shift = c.found.blockShift;
    quint64 skipped = 0;
    // Walks the extents held in the header, up to the first empty one. With 4096-byte blocks and
    // extents of 10 blocks at 100 and 5 at 300, offset 45056 is past the first 40960 bytes, so the
    // read starts 4096 bytes into block 300, at block 301.
    for (const HfsExtent& e : fork.extents) {
        if (e.blockCount == 0)
            break;
        const quint64 bytes = quint64(e.blockCount) << shift;
        if (offset < skipped + bytes) {
            if (offset + length > skipped + bytes)
                return false;
            return ReadGood(c.startByte + qint64(quint64(e.startBlock) << shift) + qint64(offset - skipped), length,
                            buffer);
        }
        skipped += bytes;
    }
    return false;
}

// HFS+ sorts the catalog by parent ID, which puts the root folder's record first, and its key
// holds the volume's name. CheckTrees therefore takes this name as the volume's.
QVector<quint16> CScannerHFS::FirstLeafName(const char* node, quint32 nodeSize)
{
    HfsNodeDescriptor descriptor;
    quint32 keyStart = 0, dataStart = 0;
    if (!HFS_ConvertNodeDescriptor(node, nodeSize, &descriptor) || descriptor.kind != HfsNodeKind::Leaf
        || descriptor.height != 1 || descriptor.numRecords == 0
        || !HFS_GetRecordOffsets(0, node, nodeSize, &keyStart, &dataStart) || keyStart == 0)
        return {};
    // The key as long as it says, and no further than the node's own end.
    const quint32 keyBytes = 2u + ByteReader(node, nodeSize).BE16(keyStart);
    HfsCatalogKey key;
    if (keyStart + keyBytes > nodeSize || !HFS_ConvertCatalogKey(node + keyStart, keyBytes, &key))
        return {};
    return key.name;
}

void CScannerHFS::CheckTrees(Candidate* c)
{
    const HfsVolumeHeader& header = c->found.header;
    const HfsForkData* forks[2] = {&header.extentsFile, &header.catalogFile};
    for (int tree = 0; tree < 2; ++tree) {
        const HfsForkData& fork = *forks[tree];
        quint32 blocks = 0, mask = 0;
        // The extents are checked against the volume's block count before anything is read through
        // them. A failing tree is passed over and the other one is still tried.
        if (HFS_CheckForkExtents(header.totalBlocks, fork, &blocks, &mask) < 1 || blocks == 0 || (mask & 0xFF) != 0xFF)
            continue;
        if ((quint64(blocks) << c->found.blockShift) <= header.blockSize)
            continue;
        // Holds the start of the header node: the 14-byte node descriptor and the 106-byte B-tree
        // header record. The node size is not known until these are read.
        char head[120];
        HfsNodeDescriptor descriptor;
        HfsBTreeHeader btree;
        if (!ReadFork(*c, fork, 0, sizeof head, head) || !HFS_ConvertNodeDescriptor(head, sizeof head, &descriptor)
            || descriptor.kind != HfsNodeKind::Header || descriptor.numRecords != 3
            || !HFS_ConvertBTreeHeader(head + HfsNodeDescriptorSize, sizeof head - HfsNodeDescriptorSize, &btree)
            || btree.nodeSize < HfsMinNodeSize || btree.nodeSize > HfsMaxNodeSize)
            continue;
        if (tree == 0) {
            c->found.headerState |= CVolumeHFS::ExtentsLoaded;
            c->found.qualityFlags |= CVolumeHFS::QualityExtents;
            continue;
        }
        // Set on the strength of the header node alone. If the leaf read below fails, or the leaf
        // crosses two extents, the candidate loses only its name and the RootFound evidence.
        c->found.headerState |= CVolumeHFS::CatalogLoaded;
        std::vector<char> node(btree.nodeSize);
        // The node number is widened before the multiplication, which could overflow 32 bits.
        if (!ReadFork(*c, fork, quint64(btree.firstLeafNode) * btree.nodeSize, btree.nodeSize, node.data()))
            continue;
        const QVector<quint16> name = FirstLeafName(node.data(), btree.nodeSize);
        if (!name.isEmpty()) {
            c->found.name = name;
            c->found.headerState |= CVolumeHFS::RootFound;
            c->found.qualityFlags |= CVolumeHFS::QualityCatalog;
        }
    }
}

CVolume* CScannerHFS::Build(Candidate c)
{
    CDevice* device = m_scanner->GetDevice();
    if (!device)
        return nullptr;
    if (c.found.headerState & HfsCheck::LastMounted)
        c.found.qualityFlags |= CVolumeHFS::QualityKnownWriter;
    c.volume = new CVolumeHFS(device, this, c.found);
    // Added after the volume is made, so the stored copy carries its pointer and SaveState writes
    // the volume's state too. Build does not report the volume to the scanner; ScanSector does
    // that, while BuildVolume hands it to its caller.
    m_candidates.append(c);
    return c.volume;
}

CVolume* CScannerHFS::BuildVolume(int kind, quint64 f, quint64 n)
{
    Q_UNUSED(kind);
    CDevice* device = m_scanner->GetDevice();
    if (!device)
        return nullptr;
    const quint64 total = device->GetTotalSectors();
    if (n < 1024 || total < f + 1024 || f + n - 1 >= total)
        return nullptr;
    const qint64 mainAt = qint64(f << m_sectorShift) + 1024;
    // For sectors 2048 to 206847 of 512 bytes, the main header is expected at byte 1049600 and the
    // alternate at 105905152.
    const qint64 altAt = qint64((f + n) << m_sectorShift) - 1024;
    char bytes[2][512];
    quint8 codes[2];
    const qint64 places[2] = {mainAt, altAt};
    // The main copy is tried first, the alternate only if that does not lead to a volume. A volume
    // built here takes its size from its header, not from the range asked for.
    for (int which = 0; which < 2; ++which) {
        if (!ReadGood(places[which], 512, bytes[which]))
            continue;
        const quint64 checks = HFS_CheckVolumeHeader(bytes[which], 512, codes, true);
        if ((checks & kSighted) != kSighted)
            continue;
        Candidate c;
        if (!HFS_ConvertVolumeHeader(bytes[which], 512, &c.found.header))
            continue;
        c.headerSector = quint64(places[which]) >> m_sectorShift;
        // Splits the byte position into sector and remainder, which AsMainHeader and AsAltHeader
        // join again. The mask relies on a sector size that is a power of two.
        c.headerOffset = quint16(quint64(places[which]) & (m_sectorSize - 1));
        c.found.headerState = checks;
        const bool placed = which == 0 ? AsMainHeader(&c) : AsAltHeader(&c);
        if (placed && (c.found.headerState & kBuildMask) == kBuildMask)
            return Build(c);
    }
    // Nothing checks out: a plain header over the range.
    Candidate c;
    c.found.firstSector = f;
    c.found.sectorCount = n;
    c.headerSector = quint64(mainAt) >> m_sectorShift;
    c.headerOffset = quint16(quint64(mainAt) & (m_sectorSize - 1));
    c.startByte = qint64(f << m_sectorShift);
    c.found.primaryPosition = mainAt;
    // Must match the block size of 4096 set below, as 1 << 12; LoadState refuses a candidate where
    // the two differ.
    c.found.blockShift = 12;
    HfsVolumeHeader& h = c.found.header;
    memcpy(h.signature, "H+", 2);
    h.version = 4;
    h.attributes = 0x800;
    memcpy(h.lastMountedVersion, "10.0", 4);
    h.fileCount = 1024;
    h.folderCount = 512;
    h.blockSize = 4096;
    // Whole blocks only, so a partial one at the end is dropped: 204800 sectors of 512 bytes give
    // 25600 blocks. The cap keeps the count within 32 bits on huge ranges.
    h.totalBlocks = quint32(qMin<quint64>((n << m_sectorShift) / 4096, 0xFFFFFFFFu));
    h.rsrcClumpSize = h.dataClumpSize = 8192;
    return Build(c);
}

bool CScannerHFS::SaveState(CStateStream* stream)
{
    using DetectorState::PutField;
    // The order and widths of the fields here and below are the format itself, and LoadState must
    // read them in step.
    if (!PutField(stream, kSectionForm, 1) || !PutField(stream, quint64(m_lastSector), 8)
        || !PutField(stream, m_sectorSize, 4) || !PutField(stream, m_sectorShift, 1)
        || !PutField(stream, quint64(m_candidates.size()), 4))
        return false;
    for (const Candidate& c : m_candidates) {
        const HfsFoundHeader& f = c.found;
        char header[HfsVolumeHeaderSize];
        // Cut to 255 units, the longest name LoadState accepts.
        const quint16 nameLength = quint16(qMin(f.name.size(), 255));
        if (!HFS_VolumeHeaderToHost(f.header, header, sizeof header) || !PutField(stream, kRecordForm, 1)
            || !PutField(stream, f.firstSector, 8) || !PutField(stream, f.sectorCount, 8)
            || !PutField(stream, c.headerSector, 8) || !PutField(stream, c.headerOffset, 2)
            || !PutField(stream, quint64(qint64(f.baseOffset)), 4) || !PutField(stream, quint64(c.startByte), 8)
            || !PutField(stream, quint64(f.primaryPosition), 8) || !PutField(stream, quint64(f.alternatePosition), 8)
            || !PutField(stream, f.blockShift, 1) || !PutField(stream, f.headerState, 8)
            || !PutField(stream, f.qualityFlags, 8) || !PutField(stream, 0, 2) || !PutField(stream, nameLength, 2))
            return false;
        for (int i = 0; i < nameLength; ++i)
            if (!PutField(stream, f.name[i], 2))
                return false;
        // The byte tells LoadState whether a volume's own state follows.
        if (!stream->Write(sizeof header, header) || !PutField(stream, c.volume ? 1 : 0, 1))
            return false;
        if (c.volume && !c.volume->SaveToStream(stream))
            return false;
    }
    return true;
}

bool CScannerHFS::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    // the record without its name, the volume byte
    constexpr quint64 kMinRecord = 1 + 8 + 8 + 8 + 2 + 4 + 8 + 8 + 8 + 1 + 8 + 8 + 2 + 2 + HfsVolumeHeaderSize + 1;
    constexpr quint64 kMaxNameLength = 255;
    CDevice* device = m_scanner->GetDevice();
    // Loading replaces the list rather than merging into it, so it is refused once a volume has
    // been built.
    if (!device || !m_candidates.isEmpty())
        return Fail(why, QStringLiteral("The HFS+ detector has found volumes already"));
    quint64 form = 0, last = 0, sectorSize = 0, shift = 0, count = 0;
    if (!reader->Field(&form, 1) || !reader->Field(&last, 8) || !reader->Field(&sectorSize, 4)
        || !reader->Field(&shift, 1) || !reader->Field(&count, 4))
        return Fail(why, QStringLiteral("The HFS+ section ends early"));
    if (form != kSectionForm)
        return Fail(why, QStringLiteral("The HFS+ section has form %1, not %2").arg(form).arg(kSectionForm));
    // Saved places are counted in sectors, so they mean something else under another sector size.
    if (sectorSize != m_sectorSize || shift != m_sectorShift)
        return Fail(why, QStringLiteral("The HFS+ section was saved for another device"));
    // Checked before the loop, so a damaged count fails at once. The smallest record has 76 bytes
    // of fixed fields, the header and the volume byte.
    if (!reader->Fits(count, kMinRecord))
        return Fail(why, QStringLiteral("The HFS+ section counts %1 candidates, more than the file holds").arg(count));
    // Candidates gather here, and m_candidates and m_lastSector are set only after the last one
    // has passed, so a failed load leaves both as they were.
    DetectorState::LoadedCandidates<Candidate> loaded;
    const quint64 total = device->GetTotalSectors();
    // -1 is allowed because it marks a header copy that was not found.
    const auto onDevice = [this](qint64 position) { return position >= -1 && position < qint64(m_deviceBytes); };
    for (quint64 i = 0; i < count; ++i) {
        Candidate c;
        HfsFoundHeader& f = c.found;
        quint64 recordForm = 0, headerOffset = 0, base = 0, startByte = 0, primary = 0, alternate = 0,
                blockShift = 0, reserved = 0, nameLength = 0, volumeFollows = 0;
        char header[HfsVolumeHeaderSize];
        bool whole = reader->Field(&recordForm, 1) && recordForm == kRecordForm && reader->Field(&f.firstSector, 8)
                     && reader->Field(&f.sectorCount, 8) && reader->Field(&c.headerSector, 8)
                     && reader->Field(&headerOffset, 2) && reader->Field(&base, 4) && reader->Field(&startByte, 8)
                     && reader->Field(&primary, 8) && reader->Field(&alternate, 8) && reader->Field(&blockShift, 1)
                     && reader->Field(&f.headerState, 8) && reader->Field(&f.qualityFlags, 8)
                     && reader->Field(&reserved, 2) && reader->Field(&nameLength, 2) && nameLength <= kMaxNameLength;
        for (quint64 n = 0; whole && n < nameLength; ++n) {
            quint64 unit = 0;
            whole = reader->Field(&unit, 2);
            f.name.append(quint16(unit));
        }
        whole = whole && reader->Read(sizeof header, header)
                && HFS_VolumeHeaderFromHost(header, sizeof header, &f.header) && reader->Field(&volumeFollows, 1)
                && volumeFollows <= 1;
        if (!whole)
            return Fail(why, QStringLiteral("Candidate %1 of the HFS+ section is damaged or cut short").arg(i));
        c.headerOffset = quint16(headerOffset);
        // Restores the sign from the four saved bytes: -1024 was stored as 0xFFFFFC00 and comes
        // back as -1024.
        f.baseOffset = qint32(quint32(base));
        c.startByte = qint64(startByte);
        f.primaryPosition = qint64(primary);
        f.alternatePosition = qint64(alternate);
        f.blockShift = quint8(blockShift);
        // Where the record puts the volume and its headers must lie on the
        // device, and its block size must be one a header can have.
        const bool placed = f.sectorCount > 0 && f.firstSector < total && f.sectorCount <= total - f.firstSector
                            && c.headerSector < total && headerOffset < m_sectorSize && c.startByte >= -1024
                            && c.startByte < qint64(m_deviceBytes)
                            && c.startByte - qint64(f.firstSector << m_sectorShift) == f.baseOffset
                            && onDevice(f.primaryPosition) && onDevice(f.alternatePosition)
                            && f.blockShift < 32 && BlockSizeValid(f.header.blockSize)
                            && f.header.blockSize == 1u << f.blockShift;
        // The order of the tests above matters: firstSector is known to be below total before it
        // is subtracted, and the shift to be below 32 before 1u is shifted by it.
        if (!placed)
            return Fail(why, QStringLiteral("Candidate %1 of the HFS+ section is no volume this scan finds").arg(i));
        if (volumeFollows)
            c.volume = new CVolumeHFS(device, this, f);
        if (!loaded.Append(c, reader, QStringLiteral("HFS+"), i, why))
            return false;
    }
    const QVector<Candidate> kept = loaded.Take();
    m_candidates = kept;
    m_lastSector = qint64(last);
    // Volumes are reported only now, so the scanner gets none from a section that fails halfway.
    for (const Candidate& c : kept)
        if (c.volume)
            m_scanner->AddFoundVolume(c.volume);
    return true;
}
