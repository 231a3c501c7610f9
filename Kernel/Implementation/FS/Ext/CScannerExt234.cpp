#include "CScannerExt234.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolumeExt234.h"
#include "Core/CStateStream.h"
#include "FS/DetectorState.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/ExtGroupDescriptor.h"
#include "Structures/FileSystemChecks.h"

#include <cstring>
#include <vector>

namespace {

constexpr quint64 kMinVolumeBytes = 0x200000;
constexpr quint16 kMagic = 0xEF53;
constexpr quint32 kDescriptorBytes = 64;
constexpr quint8 kSectionForm = 2;
// A superblock that says group 0 may be an old backup: this many groups
// before it are tried as the volume's start.
constexpr int kBackupTries = 7;
constexpr int kBackupTriesSparse2 = 2;

bool IsExtKind(int kind) { return kind == FsExt2 || kind == FsExt3 || kind == FsExt4; }

// Where the superblock copy of a group lies within the volume: the primary
// one 1024 bytes in, a backup at its group's first block (the first data
// block comes first on volumes of 1 KiB blocks).
bool CopyOffset(const ExtGeometry& g, quint64 group, quint64* offset)
{
    if (group == 0) {
        *offset = kExtSuperBlockOffset;
        return true;
    }
    const quint64 block = g.firstDataBlock + group * g.blocksPerGroup;
    if (g.blockSize == 0 || block > ~quint64(0) / g.blockSize)
        return false;
    *offset = block * g.blockSize;
    return true;
}

bool SameShape(const ExtGeometry& a, const ExtGeometry& b)
{
    return a.blocksPerGroup == b.blocksPerGroup && a.blockSize == b.blockSize && a.blockCount == b.blockCount
           && a.descriptorSize == b.descriptorSize && a.inodeSize == b.inodeSize && a.inodeCount == b.inodeCount;
}

// The geometry a range without a sound superblock is given.
ExtGeometry MadeUpGeometry(int version, quint64 bytes)
{
    ExtGeometry made;
    made.version = version;
    made.blockSize = version == 2 ? 2048 : 4096;
    made.fileTypes = version != 2;
    made.sparseSuper = version != 2;
    made.clusterSize = made.blockSize;
    made.blockCount = bytes / made.blockSize;
    made.inodeCount = 0x20000;
    quint64 h = 4;
    while (made.blockCount / h >= 0xFFFFFFFFull)
        h *= 2;
    made.blocksPerGroup = quint32(made.blockCount / h);
    made.clustersPerGroup = made.blocksPerGroup;
    made.inodesPerGroup = quint32(0x20000 / h);
    made.inodeSize = 128;
    made.descriptorSize = 32;
    made.firstInode = 11;
    return made;
}

bool SameHead(const ExtGeometry& a, const ExtGeometry& b)
{
    return a.version == b.version && a.dynamic == b.dynamic && a.is64Bit == b.is64Bit && a.fileTypes == b.fileTypes
           && a.sparseSuper == b.sparseSuper;
}

} // namespace

CScannerExt234::CScannerExt234(CScanner* scanner) : m_scanner(scanner), m_superblock(int(kExtSuperBlockSize), '\0')
{
    if (CDevice* device = scanner ? scanner->GetDevice() : nullptr) {
        m_sectorSize = qMax<quint32>(device->GetSectorSize(), 1);
        m_sectorShift = quint8(GetLog2(m_sectorSize));
        m_deviceBytes = device->GetTotalSectors() << m_sectorShift;
    }
}

bool CScannerExt234::Fits(quint64 start, quint64 unit, quint64 count, quint64 limit)
{
    if (start > limit)
        return false;
    if (unit != 0 && count > (limit - start) / unit)
        return false;
    return true;
}

bool CScannerExt234::IsSuperblock(const char* bytes, quint64 deviceBytes)
{
    const ByteReader b(bytes, 0x68);
    if (b.LE16(0x38) != kMagic)
        return false;
    const quint64 blocks = b.LE32(0x04);
    if (blocks == 0 || b.LE32(0x00) == 0 || b.LE32(0x20) == 0 || b.LE32(0x28) == 0)
        return false;
    const quint32 logBlock = b.LE32(0x18);
    if (logBlock > 6)
        return false;
    const quint64 blockSize = 1024ull << logBlock;
    if (b.LE16(0x5A) >= blocks)
        return false;
    const quint64 bytes64 = blocks * blockSize;
    return bytes64 >= kMinVolumeBytes && bytes64 <= deviceBytes
           && GetExtVersion(b.LE32(0x5C), b.LE32(0x60), b.LE32(0x64)) != 0;
}

quint8 CScannerExt234::Grade(quint64 checks, quint32 copies)
{
    if ((checks & ExtCheck::All) == ExtCheck::All)
        return copies < 3 ? 7 : 8;
    if ((checks & ExtCheck::Usable) == ExtCheck::Usable)
        return copies > 10 ? 6 : 5;
    return 3;
}

bool CScannerExt234::ReadGood(quint64 offset, quint32 length, char* buffer)
{
    bool failed = true;
    return m_scanner->Read(offset, length, buffer, &failed) && !failed;
}

bool CScannerExt234::Wants(int kind, bool, const char* bytes) const
{
    if (IsExtKind(kind))
        return true;
    for (quint32 o = 0; o < m_sectorSize; o += 512)
        if (ByteReader(bytes + o, 0x3A).LE16(0x38) == kMagic)
            return true;
    return false;
}

bool CScannerExt234::ScanSector(quint64 s, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(fileRecord);
    const quint64 p = s << m_sectorShift;
    if (p < kExtSuperBlockOffset || m_deviceBytes < kExtSuperBlockSize)
        return true;
    if (!(m_scanner->IsQuickScan() && IsExtKind(kind))) {
        // Most sectors hold no superblock: they change nothing and pass
        // without the lock (they are offered for every sector of the device).
        bool sighted = false;
        for (quint32 offset = 0; !sighted && offset < m_sectorSize && p + offset <= m_deviceBytes - kExtSuperBlockSize;
             offset += 512)
            sighted = IsSuperblock(bytes + offset, m_deviceBytes);
        if (!sighted)
            return true;
    }
    QVector<CVolume*> report;
    {
        QMutexLocker lock(&m_mutex);
        bool done = false;
        if (m_scanner->IsQuickScan() && IsExtKind(kind)) {
            m_lastSector = qint64(s);
            if (IsSuperblock(bytes, m_deviceBytes) && ReadGood(p, kExtSuperBlockSize, m_superblock.data())) {
                ExtGeometry g;
                const quint64 checks =
                    Ext234_ParseSuperBlock(m_superblock.constData(), kExtSuperBlockSize, m_deviceBytes - (p - 1024), &g);
                ExtScanRecord r;
                if (g.groupNumber == 0 && (checks & ExtCheck::Usable) == ExtCheck::Usable
                    && Prepare(&r, p - 1024, p, checks, g) && CheckDescriptor(&r) && CheckRootInode(r)
                    && FindCandidate(p - 1024, g) < 0) {
                    r.confirmations = 1;
                    r.mainPosition = qint64(p);
                    const int index = AddCandidate(r);
                    BuildCandidateVolume(index);
                    *skip = s + ((quint64(g.blockSize) * g.blockCount) >> m_sectorShift);
                    done = true;
                }
            }
        }
        for (quint32 offset = 0; !done && offset < m_sectorSize && p + offset <= m_deviceBytes - kExtSuperBlockSize;
             offset += 512) {
            if (!IsSuperblock(bytes + offset, m_deviceBytes))
                continue;
            const quint64 q = p + offset;
            if (!ReadGood(q, kExtSuperBlockSize, m_superblock.data()))
                break;
            const ByteReader b(m_superblock);
            quint64 limit = m_deviceBytes;
            const quint64 group = b.LE16(0x5A);
            // The bytes read may not be those the scan offered.
            if (b.LE16(0x38) != kMagic || b.LE32(0x18) > 6)
                continue;
            if (group != 0) {
                ExtGeometry shape;
                shape.blockSize = 1024u << b.LE32(0x18);
                shape.blocksPerGroup = b.LE32(0x20);
                shape.firstDataBlock = b.LE32(0x14);
                quint64 o = 0;
                if (!CopyOffset(shape, group, &o) || q < o)
                    continue;
                limit = m_deviceBytes - (q - o);
            }
            ExtGeometry g;
            const quint64 checks = Ext234_ParseSuperBlock(m_superblock.constData(), kExtSuperBlockSize, limit, &g);
            if ((checks & ExtCheck::Usable) != ExtCheck::Usable)
                continue;
            if (!IsExtKind(kind))
                m_scanner->AddMetadataHit(q >> m_sectorShift,
                                          g.version == 4 ? MetadataExt4 : g.version == 3 ? MetadataExt3 : MetadataExt2);
            AddSuperblock(q, checks, g);
        }
        report.swap(m_toReport);
    }
    // Reported outside the lock: listeners may ask the scanner back.
    for (CVolume* volume : report)
        m_scanner->AddFoundVolume(volume);
    return true;
}

void CScannerExt234::AddSuperblock(quint64 q, quint64 checks, const ExtGeometry& g)
{
    const quint64 bs = g.blockSize, n = g.blockCount, bpg = g.blocksPerGroup;
    if (bs == 0 || n == 0 || bpg == 0 || !Fits(0, bs, n, m_deviceBytes) || q < kExtSuperBlockOffset)
        return;
    const quint64 groups = n / bpg + (n % bpg ? 1 : 0);
    const quint64 full = n / bpg;
    const quint64 group = g.groupNumber;
    if (group >= groups)
        return;

    if (group != 0) {
        quint64 offset = 0;
        if (!CopyOffset(g, group, &offset) || q < offset)
            return;
        const quint64 start = q - offset;
        if (!Fits(start, bs, n, m_deviceBytes) || !Ext234_HasSuperBlockBackup(g, quint32(group)))
            return;
        const int found = FindCandidate(start, g);
        if (found >= 0) {
            ++m_candidates[found].record.confirmations;
            if (!m_candidates[found].volume && (m_candidates[found].record.confirmations > 5 || group >= full))
                BuildCandidateVolume(found);
            Regrade(found);
            return;
        }
        const int made = NewCandidate(start, offset, q, checks, g);
        if (made >= 0 && m_candidates[made].record.mainPosition >= 1) {
            BuildCandidateVolume(made);
            Regrade(made);
        }
        return;
    }

    const quint64 start = q - kExtSuperBlockOffset;
    if (FindCandidate(start, g) >= 0)
        return;
    const int made = NewCandidate(start, kExtSuperBlockOffset, q, checks, g);
    if (made >= 0) {
        BuildCandidateVolume(made);
        Regrade(made);
        return;
    }
    // A copy that still says group 0 (written by older tools): the volume may
    // start a few backup groups before it.
    const int maxTries = g.sparseSuper2 ? kBackupTriesSparse2 : kBackupTries;
    int tries = 0;
    for (quint64 i = 1; i < groups && tries < maxTries; ++i) {
        if (!Ext234_HasSuperBlockBackup(g, quint32(i)))
            continue;
        ++tries;
        quint64 offset = 0;
        if (!CopyOffset(g, i, &offset) || q < offset)
            return;
        const quint64 at = q - offset;
        if (!Fits(at, bs, n, m_deviceBytes))
            continue;
        const int found = FindCandidate(at, g);
        if (found >= 0) {
            ++m_candidates[found].record.confirmations;
            if (!m_candidates[found].volume && (m_candidates[found].record.confirmations > 5 || i >= full))
                BuildCandidateVolume(found);
            Regrade(found);
            return;
        }
        if (NewCandidate(at, offset, q, checks, g) >= 0)
            return;
    }
}

// The record of a volume of g's size at start, found by the superblock at
// position; false when that volume would not fit on the device.
bool CScannerExt234::Prepare(ExtScanRecord* r, quint64 start, quint64 position, quint64 checks,
                             const ExtGeometry& g) const
{
    r->geometry = g;
    r->checks = checks;
    r->foundPosition = qint64(position);
    r->foundSector = position >> m_sectorShift;
    r->foundOffset = quint32(position & (m_sectorSize - 1));
    r->mainPosition = -1;
    r->descriptorPosition = -1;
    if (!Fits(start, g.blockSize, g.blockCount, m_deviceBytes))
        return false;
    r->firstSector = start >> m_sectorShift;
    r->byteOffset = r->firstSector << m_sectorShift;
    r->startOffset = quint16(start - r->byteOffset);
    const quint64 bytes = quint64(g.blockSize) * g.blockCount;
    r->sectorCount = ((bytes + r->startOffset - 1) >> m_sectorShift) + 1;
    return true;
}

int CScannerExt234::NewCandidate(quint64 start, quint64 offsetInVolume, quint64 q, quint64 checks,
                                 const ExtGeometry& g)
{
    ExtScanRecord r;
    if (!Prepare(&r, start, q, checks, g) || !CheckDescriptor(&r) || !CheckRootInode(r))
        return -1;
    r.confirmations = 1;
    const quint64 groupBytes = quint64(g.blocksPerGroup) * g.blockSize;
    if (offsetInVolume < groupBytes) {
        r.mainPosition = qint64(q);
    } else {
        // A backup made the candidate: the primary superblock confirms it
        // when it is still there and describes the same volume.
        char primary[kExtSuperBlockSize];
        ExtGeometry main;
        const quint64 mainChecks =
            ReadGood(start + kExtSuperBlockOffset, kExtSuperBlockSize, primary)
                ? Ext234_ParseSuperBlock(primary, kExtSuperBlockSize, quint64(g.blockSize) * g.blockCount, &main)
                : 0;
        if ((mainChecks & ExtCheck::Usable) == ExtCheck::Usable && memcmp(main.uuid, g.uuid, sizeof g.uuid) == 0
            && SameShape(main, g)) {
            r.confirmations = 2;
            r.mainPosition = qint64(start + kExtSuperBlockOffset);
        }
    }
    return AddCandidate(r);
}

bool CScannerExt234::CheckDescriptor(ExtScanRecord* r)
{
    const ExtGeometry& g = r->geometry;
    const quint64 first = r->byteOffset + r->startOffset;
    const quint64 table = first + (g.firstDataBlock + 1) * g.blockSize;
    char raw[kDescriptorBytes];
    if (!ReadGood(table, kDescriptorBytes, raw))
        return false;
    Ext234_ParseGroupDescriptor(&r->descriptor, g, raw, qMin<quint32>(kDescriptorBytes, qMax<quint32>(g.descriptorSize, 32)));
    if ((r->descriptor.validity & 0xF) != 0xF || r->descriptor.inodeTable >= g.blocksPerGroup)
        return false;
    r->descriptorPosition = qint64(table);
    return true;
}

bool CScannerExt234::CheckRootInode(const ExtScanRecord& r)
{
    const ExtGeometry& g = r.geometry;
    if (g.inodeCount <= 1 || g.inodeSize < 128 || g.inodeSize > g.blockSize)
        return false;
    const quint64 first = r.byteOffset + r.startOffset;
    const quint64 at = first + quint64(g.blockSize) * r.descriptor.inodeTable + g.inodeSize;
    if (at >= m_deviceBytes)
        return false;
    std::vector<char> inode(g.inodeSize);
    if (!ReadGood(at, g.inodeSize, inode.data()))
        return false;
    const ByteReader b(inode.data(), g.inodeSize);
    const quint16 mode = b.LE16(0);
    if (mode == 0xFFFF || (mode & 0xF000) != 0x4000)
        return false;
    quint64 size = b.LE32(4);
    // Folders keep the upper half of their size only where large folders exist.
    if (g.version == 4)
        size |= quint64(b.LE32(0x6C)) << 32;
    return size > 0 && (size + g.blockSize - 1) / g.blockSize < g.blockCount;
}

int CScannerExt234::FindCandidate(quint64 start, const ExtGeometry& g) const
{
    const quint64 firstSector = start >> m_sectorShift;
    const quint64 byteOffset = firstSector << m_sectorShift;
    const quint64 bytes = quint64(g.blockSize) * g.blockCount;
    const quint64 sectorCount = ((bytes + (start - byteOffset) - 1) >> m_sectorShift) + 1;
    for (int i = 0; i < m_candidates.size(); ++i) {
        const ExtScanRecord& c = m_candidates[i].record;
        if (memcmp(c.geometry.uuid, g.uuid, sizeof g.uuid) == 0 && c.byteOffset == byteOffset
            && c.firstSector == firstSector && c.sectorCount == sectorCount && SameShape(c.geometry, g))
            return i;
    }
    return -1;
}

int CScannerExt234::AddCandidate(const ExtScanRecord& r)
{
    Candidate c;
    c.record = r;
    c.record.grade = Grade(r.checks, r.confirmations);
    m_candidates.append(c);
    return m_candidates.size() - 1;
}

void CScannerExt234::Regrade(int index)
{
    ExtScanRecord& r = m_candidates[index].record;
    r.grade = Grade(r.checks, r.confirmations);
}

void CScannerExt234::BuildCandidateVolume(int index)
{
    Candidate& c = m_candidates[index];
    CDevice* device = m_scanner->GetDevice();
    if (c.volume || !device)
        return;
    c.volume = new CVolumeExt234(device, c.record);
    m_toReport.append(c.volume);
}

void CScannerExt234::FinishCollection()
{
    QVector<CVolume*> report;
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < m_candidates.size(); ++i)
            BuildCandidateVolume(i);
        report.swap(m_toReport);
    }
    for (CVolume* volume : report)
        m_scanner->AddFoundVolume(volume);
}

CVolume* CScannerExt234::BuildVolume(int kind, quint64 f, quint64 n)
{
    if (!IsExtKind(kind))
        return nullptr;
    QMutexLocker lock(&m_mutex);
    CDevice* device = m_scanner->GetDevice();
    if (!device || n < kMinVolumeBytes / m_sectorSize || f > device->GetTotalSectors()
        || n > device->GetTotalSectors() - f)
        return nullptr;
    const quint64 first = f << m_sectorShift;
    ExtScanRecord r;
    r.firstSector = f;
    r.byteOffset = first;
    r.sectorCount = n;
    r.startOffset = 0;
    r.confirmations = 0;
    ExtGeometry g;
    const quint64 checks = ReadGood(first + kExtSuperBlockOffset, kExtSuperBlockSize, m_superblock.data())
                               ? Ext234_ParseSuperBlock(m_superblock.constData(), kExtSuperBlockSize,
                                                        n << m_sectorShift, &g)
                               : 0;
    if ((checks & ExtCheck::Usable) == ExtCheck::Usable) {
        r.geometry = g;
        r.checks = checks;
        r.foundPosition = r.mainPosition = qint64(first + kExtSuperBlockOffset);
        r.foundSector = quint64(r.foundPosition) >> m_sectorShift;
        r.foundOffset = quint32(quint64(r.foundPosition) & (m_sectorSize - 1));
        // The whole name, not only its first character.
        const char* label = reinterpret_cast<const char*>(g.label);
        r.label = QByteArray(label, int(qstrnlen(label, sizeof g.label)));
    } else {
        // Nothing to go by: a plain geometry of the asked version over the range.
        r.geometry = MadeUpGeometry(kind == FsExt2 ? 2 : kind == FsExt3 ? 3 : 4, n << m_sectorShift);
        r.checks = 0;
        r.foundPosition = r.mainPosition = -1;
    }
    const int index = AddCandidate(r);
    m_candidates[index].volume = new CVolumeExt234(device, m_candidates[index].record);
    return m_candidates[index].volume;
}

bool CScannerExt234::SaveState(CStateStream* stream)
{
    QMutexLocker lock(&m_mutex);
    using DetectorState::PutField;
    if (!PutField(stream, kSectionForm, 1) || !PutField(stream, m_sectorSize, 4) || !PutField(stream, m_sectorShift, 1)
        || !PutField(stream, m_sectorSize - 1, 4) || !PutField(stream, m_deviceBytes, 8)
        || !PutField(stream, quint64(m_lastSector), 8) || !stream->Write(kExtSuperBlockSize, m_superblock.constData())
        || !PutField(stream, quint64(m_candidates.size()), 4))
        return false;
    for (const Candidate& c : m_candidates) {
        if (!PutField(stream, 1, 1) || !Ext234_SaveScanRecord(c.record, stream) || !PutField(stream, c.volume ? 1 : 0, 1))
            return false;
        if (c.volume && !c.volume->SaveToStream(stream))
            return false;
    }
    return true;
}

QVector<CScannerExt234::Candidate> CScannerExt234::Candidates() const
{
    QMutexLocker lock(&m_mutex);
    return m_candidates;
}

bool CScannerExt234::LoadState(DetectorState::Reader* reader, QString* why)
{
    using DetectorState::Fail;
    // slot, the record without its label, the volume byte
    constexpr quint64 kMinRecord = 1 + 121 + 1;
    CDevice* device = m_scanner->GetDevice();
    QMutexLocker lock(&m_mutex);
    if (!device || !m_candidates.isEmpty())
        return Fail(why, QStringLiteral("The Ext detector has found volumes already"));
    quint64 form = 0, sectorSize = 0, shift = 0, mask = 0, deviceBytes = 0, last = 0, count = 0;
    QByteArray superblock;
    if (!reader->Field(&form, 1) || !reader->Field(&sectorSize, 4) || !reader->Field(&shift, 1)
        || !reader->Field(&mask, 4) || !reader->Field(&deviceBytes, 8) || !reader->Field(&last, 8)
        || !reader->Bytes(kExtSuperBlockSize, &superblock) || !reader->Field(&count, 4))
        return Fail(why, QStringLiteral("The Ext section ends early"));
    if (form != kSectionForm)
        return Fail(why, QStringLiteral("The Ext section has form %1, not %2").arg(form).arg(kSectionForm));
    if (sectorSize != m_sectorSize || shift != m_sectorShift || mask != m_sectorSize - 1
        || deviceBytes != m_deviceBytes)
        return Fail(why, QStringLiteral("The Ext section was saved for another device"));
    if (!reader->Fits(count, kMinRecord))
        return Fail(why, QStringLiteral("The Ext section counts %1 candidates, more than the file holds").arg(count));
    DetectorState::LoadedCandidates<Candidate> loaded;
    const quint64 total = device->GetTotalSectors();
    const auto onDevice = [this](qint64 position) { return position >= -1 && position < qint64(m_deviceBytes); };
    QByteArray image(int(kExtSuperBlockSize), '\0');
    for (quint64 i = 0; i < count; ++i) {
        Candidate c;
        ExtScanRecord& r = c.record;
        quint64 slot = 0, volumeFollows = 0;
        if (!reader->Field(&slot, 1) || slot != 1 || !Ext234_LoadScanRecord(r, reader)
            || !reader->Field(&volumeFollows, 1) || volumeFollows > 1)
            return Fail(why, QStringLiteral("Candidate %1 of the Ext section is damaged or cut short").arg(i));
        // The record keeps only its geometry's head: the rest comes again
        // from the superblock it was found at, which must still parse to it;
        // a range built without one has the made-up geometry of its version.
        bool sound = r.geometry.version >= 2 && r.geometry.version <= 4 && r.sectorCount > 0 && r.firstSector < total
                     && r.sectorCount <= total - r.firstSector && r.byteOffset == r.firstSector << m_sectorShift
                     && r.startOffset < m_sectorSize && onDevice(r.mainPosition) && onDevice(r.foundPosition)
                     && onDevice(r.descriptorPosition);
        if (sound && r.foundPosition >= 0) {
            ExtGeometry g;
            const quint64 start = r.byteOffset + r.startOffset;
            sound = quint64(r.foundPosition) <= m_deviceBytes - kExtSuperBlockSize
                    && ReadGood(quint64(r.foundPosition), kExtSuperBlockSize, image.data())
                    && (Ext234_ParseSuperBlock(image.constData(), kExtSuperBlockSize, m_deviceBytes - start, &g)
                        & ExtCheck::Usable) == ExtCheck::Usable
                    && SameHead(g, r.geometry);
            if (sound)
                r.geometry = g;
        } else if (sound) {
            const ExtGeometry made = MadeUpGeometry(r.geometry.version, r.sectorCount << m_sectorShift);
            sound = r.checks == 0 && SameHead(made, r.geometry);
            if (sound)
                r.geometry = made;
        }
        if (!sound)
            return Fail(why, QStringLiteral("Candidate %1 of the Ext section is no volume on this device").arg(i));
        if (volumeFollows)
            c.volume = new CVolumeExt234(device, r);
        if (!loaded.Append(c, reader, QStringLiteral("Ext"), i, why))
            return false;
    }
    const QVector<Candidate> kept = loaded.Take();
    m_candidates = kept;
    m_lastSector = qint64(last);
    m_superblock = superblock;
    lock.unlock();
    for (const Candidate& c : kept)
        if (c.volume)
            m_scanner->AddFoundVolume(c.volume);
    return true;
}
