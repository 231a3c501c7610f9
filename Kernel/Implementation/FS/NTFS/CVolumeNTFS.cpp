#include "CVolumeNTFS.h"

#include "CDevice.h"
#include "CEntryHandleNTFS.h"
#include "CEntryNTFS.h"
#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileName.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsVolumeRules.h"

#include <cstring>

namespace {

const quint32 kBootBytes = 512;

PlatformVolumeInfo AsNtfs(const PlatformVolumeInfo& info)
{
    PlatformVolumeInfo record = info;
    record.fileSystem = FsNtfs;
    return record;
}

// UTF-16LE bytes as text, up to a zero unit.
QString Utf16Text(const QByteArray& bytes)
{
    const ByteReader r(bytes);
    QString text;
    for (size_t i = 0; i + 1 < r.Size(); i += 2) {
        const ushort unit = r.LE16(i);
        if (!unit)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QString LabelOf(const NtfsBootInfo& boot)
{
    return Utf16Text(QByteArray(reinterpret_cast<const char*>(boot.volumeName), sizeof(boot.volumeName)));
}

// The records of the start of $MFT and $MFTMirr the mount checks, with the
// types each must hold, its name and its bit in the check word.
struct MetadataRecord {
    int record;
    bool mirror;
    quint16 types;
    const char* name;
    int bit;
};
const quint16 kFileTypes = 0x0001 | 0x0004 | 0x0080;
const quint16 kVolumeTypes = 0x0001 | 0x0004 | 0x0020 | 0x0040;
const MetadataRecord kMetadataRecords[] = {
    {0, false, kFileTypes, "$MFT", 36},        {1, false, kFileTypes, "$MFTMirr", 37},
    {2, false, kFileTypes, "$LogFile", 38},    {3, false, kVolumeTypes, "$Volume", 39},
    {5, false, 0x0001 | 0x0004 | 0x0100, ".", 41}, {6, false, kFileTypes, "$Bitmap", 42},
    {7, false, 0x0001 | 0x0004 | 0x0010 | 0x0080, "$Boot", 43},
    {0, true, kFileTypes, "$MFT", 44},         {1, true, kFileTypes, "$MFTMirr", 45},
    {2, true, kFileTypes, "$LogFile", 46},     {3, true, kVolumeTypes, "$Volume", 47},
};

bool IsExpectedRecord(char* record, quint32 size, const MetadataRecord& expected)
{
    quint16 flags = 0;
    const quint16 types = NTFS_CheckMftRecord(record, size, &flags);
    if (flags != 0 || (types & expected.types) != expected.types)
        return false;
    NtfsFileName name;
    if (!NTFS_ReadFileName(record, size, quint32(expected.record), &name))
        return false;
    return NTFS_CompareNameWithAscii(name.longName.constData(), size_t(name.longName.size()), expected.name,
                                     strlen(expected.name)) == 0;
}

} // namespace

const char* const CVolumeNTFS::DebugSource = "Kernel\\Implementation\\FS\\NTFS\\VolumeNTFS";

struct CVolumeNTFS::BootCopy {
    QByteArray bytes = QByteArray(int(kBootBytes), '\0');
    bool read = false;
    quint32 flags = 0;
    NtfsBootInfo info;
    bool Passed() const { return read && (flags & NtfsBootAllChecks) == NtfsBootAllChecks; }
};

CVolumeNTFS::CVolumeNTFS(CPartition* partition, const PlatformVolumeInfo& info) : CVolume(partition, AsNtfs(info))
{
    m_checksPassed = 0;
    m_checksMade = NtfsHealthChecksDone;
    Mount();
}

CVolumeNTFS::CVolumeNTFS(CDevice* device, const NtfsVolumeCandidate& candidate)
    : CVolume(device, candidate.firstSector, candidate.boot.totalSectors + 1, FsNtfs, LabelOf(candidate.boot),
              candidate.boot.serialLow, quint8(GetLog2(candidate.boot.bytesPerSector)), candidate.healthFlags,
              NtfsHealthChecksDone)
{
    m_boot = candidate.boot;
    m_clusterShift = quint8(GetLog2(m_boot.bytesPerCluster >> m_sectorShift));
    if (m_boot.fileRecordSize == 0)
        m_boot.fileRecordSize = (device && device->GetSectorSize() != 512) ? 4096 : 1024;
    m_mirrorRecordCount = quint8(qMax<quint32>(4, (m_boot.bytesPerCluster / m_boot.fileRecordSize) % 256));
}

CVolumeNTFS::~CVolumeNTFS()
{
    ReleaseWipeState();
    DeleteHandles();
    delete m_savedMftData;
    m_entryIndex.clear();
}

void CVolumeNTFS::DeleteHandles()
{
    for (CEntryHandleNTFS** handle : {&m_mftData, &m_mftBitmap, &m_volumeBitmap, &m_logFileData}) {
        delete *handle;
        *handle = nullptr;
    }
}

CEntryHandleNTFS* CVolumeNTFS::NewHandle() { return new CEntryHandleNTFS(this, GetClusterByteShift()); }

void CVolumeNTFS::SendMessage(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(QStringLiteral("%1: %2").arg(GetDisplayName(), text));
}

void CVolumeNTFS::SendDebug(int level, const QString& text)
{
    if (m_root)
        m_root->SendDebugEvent(DebugSource, 0, level, text);
}

quint32 CVolumeNTFS::ParseBootSector(const char* sector, NtfsBootInfo* info)
{
    return NTFS_ParseBootSector(sector, kBootBytes, info);
}

// ---- Mount ----

void CVolumeNTFS::ResetMountState()
{
    m_checksPassed = 0;
    m_checksMade = NtfsHealthChecksDone;
    if (m_mountFlags & NtfsMountCopyChosen)
        m_mountFlags = (m_mountFlags & NtfsMountFromMft) ? 0x50000000 : 0x60000000;
    else
        m_mountFlags = 0;
    m_mirrorRecordCount = 0;
    m_bitmapBytes = 0;
    m_mftRecordCount = 0;
    m_volumeInfoHeader = 0;
    m_majorVersion = 0;
    m_minorVersion = 0;
    m_volumeFlags = 0;
    m_boot = NtfsBootInfo();
    m_logPageSize = 0;
    DeleteHandles();
    m_entryIndex.clear();
    m_entrySerial = 0;
}

bool CVolumeNTFS::ReadBootCopies(BootCopy* main, BootCopy* spare)
{
    int error = 0;
    main->read = ReadBytes(0, kBootBytes, main->bytes.data(), &error);
    if (main->read) {
        main->flags = ParseBootSector(main->bytes.constData(), &main->info);
    } else {
        main->bytes.fill('\0');
    }
    if (main->Passed()) {
        m_mountFlags |= NtfsMountMainPassed;
        m_checksPassed |= NtfsHealthMainBoot;
    } else {
        if (main->read) {
            if (!(main->flags & NtfsBootSectorSize) || main->info.bytesPerSector != GetSectorSize())
                SendMessage(QStringLiteral("Invalid field BytesPerSector in boot sector"));
            if (!(main->flags & NtfsBootClusterSize))
                SendMessage(QStringLiteral("Invalid field SectorsPerCluster in boot sector"));
        }
        SendMessage(QStringLiteral("Main boot sector is invalid"));
        m_damaged = true;
    }

    if (m_partition) {
        const quint64 last = m_partition->GetTotalSectors() ? m_partition->GetTotalSectors() - 1 : 0;
        spare->read = m_partition->ReadBytes(last << m_sectorShift, kBootBytes, spare->bytes.data(), &error);
        if (!spare->read) {
            spare->bytes.fill('\0');
            SendMessage(QStringLiteral("Spare boot sector is not readable"));
        } else {
            spare->flags = ParseBootSector(spare->bytes.constData(), &spare->info);
            if (spare->Passed()) {
                m_checksPassed |= NtfsHealthSpareBoot;
                m_mountFlags |= NtfsMountSparePassed;
            } else {
                SendMessage(QStringLiteral("Spare boot sector is invalid"));
            }
        }
    }

    const quint32 comparison = NTFS_CompareBootSectors(main->bytes.constData(), spare->bytes.constData());
    m_mountFlags |= comparison;
    if ((comparison & (NtfsBootsHeadersEqual | NtfsBootsGeometryEqual))
        == (NtfsBootsHeadersEqual | NtfsBootsGeometryEqual))
        m_checksPassed |= NtfsHealthBootsEqual;
    else
        SendMessage(QStringLiteral("Main and Spare boot sectors are not equal"));
    return main->Passed() || spare->Passed();
}

void CVolumeNTFS::ChooseBootCopy(const BootCopy& main, const BootCopy& spare)
{
    bool useSpare = !main.Passed();
    if (main.Passed() && m_serialNumber != main.info.serialLow && spare.Passed()
        && spare.info.serialLow == m_serialNumber)
        useSpare = true;
    const BootCopy& chosen = useSpare ? spare : main;
    m_mountFlags |= chosen.flags | (useSpare ? NtfsMountSpareInUse : NtfsMountMainInUse);
    ApplyGeometry(chosen.info);
}

void CVolumeNTFS::ApplyGeometry(const NtfsBootInfo& boot)
{
    m_boot = boot;
    m_serialNumber = boot.serialLow;
    m_sectorShift = quint8(GetLog2(boot.bytesPerSector));
    m_clusterShift = quint8(GetLog2(boot.bytesPerCluster >> m_sectorShift));
    m_totalSectors = boot.totalSectors;
    const quint64 clusters = m_totalSectors >> m_clusterShift;
    m_clusterAreaStart = 0;
    m_firstCluster = 0;
    m_lastCluster = clusters - 1;
    m_bitmapBytes = clusters / 8;
    m_mirrorRecordCount = quint8(qMax<quint32>(4, (boot.bytesPerCluster / boot.fileRecordSize) % 256));
}

quint64 CVolumeNTFS::ReadVolumeBytes(quint64 offset, quint32 length, char* buffer)
{
    int error = 0;
    return ReadBytes(offset, length, buffer, &error) ? length : 0;
}

quint64 CVolumeNTFS::CheckMetadataRecords(const NtfsBootInfo& boot)
{
    const quint32 size = boot.fileRecordSize;
    if (size < 1024 || boot.bytesPerCluster == 0)
        return 0;
    const int clusterShift = GetLog2(boot.bytesPerCluster);
    QByteArray mft(int(8 * size), '\0'), mirror(int(4 * size), '\0');
    const bool mftRead = boot.mftCluster > 0
                         && ReadVolumeBytes(boot.mftCluster << clusterShift, quint32(mft.size()), mft.data());
    const bool mirrorRead = boot.mirrorCluster > 0
                            && ReadVolumeBytes(boot.mirrorCluster << clusterShift, quint32(mirror.size()),
                                               mirror.data());
    quint64 checks = 0;
    for (const MetadataRecord& expected : kMetadataRecords) {
        QByteArray& area = expected.mirror ? mirror : mft;
        if (!(expected.mirror ? mirrorRead : mftRead))
            continue;
        if (IsExpectedRecord(area.data() + expected.record * int(size), size, expected))
            checks |= quint64(1) << expected.bit;
    }
    // $MFT record 0 stands for two bits.
    if (checks & (quint64(1) << 36))
        checks |= quint64(1) << 32;
    if ((checks & 0xF000000000ull) && mftRead && mirrorRead && mft.left(mirror.size()) == mirror) {
        checks |= quint64(1) << 34;
        if (checks & (quint64(1) << 36))
            checks |= (quint64(1) << 33) | NtfsMountFromMft;
    }
    if ((checks & (quint64(1) << 32)) && (checks & (quint64(1) << 36)))
        checks |= NtfsMountFromMft;
    return checks;
}

void CVolumeNTFS::LoadMetadata(quint64 checks)
{
    m_mountFlags |= checks;
    bool ok = true;
    if (!LoadMftHandles()) {
        m_damaged = true;
        ok = false;
    }
    if (!ReadVolumeRecord()) {
        m_damaged = true;
        ok = false;
    }
    if (!LoadVolumeBitmap()) {
        m_damaged = true;
        ok = false;
    } else {
        m_checksPassed |= NtfsHealthBitmap;
    }
    if (!ok)
        SendMessage(QStringLiteral("Error in NTFS bootstrap process"));
}

bool CVolumeNTFS::LoadVolumeBitmap()
{
    delete m_volumeBitmap;
    m_volumeBitmap = NewHandle();
    if (LoadAttribute(6, NtfsData, nullptr, 0, m_volumeBitmap, true))
        return true;
    delete m_volumeBitmap;
    m_volumeBitmap = nullptr;
    return false;
}

void CVolumeNTFS::CreateRoot(quint64 checks)
{
    static const ushort kDot[] = {'.'};
    auto* root = new CEntryNTFS(this, nullptr, 5, kDot, 1, 0, AttrHidden | AttrSystem | AttrDirectory);
    SetRootEntry(root);
    AddMetadataEntry(root);
    RegisterEntry(root);
    if (m_root)
        m_root->SendStorageEvent(root, Added, false);
    if (FillEntryFromRecord(root, (checks & NtfsMountFromMft) != 0)) {
        m_mountFlags |= NtfsMountRootRead;
        m_checksPassed |= NtfsHealthRoot;
    }
    if (!(m_mountFlags & NtfsMountRootRead)) {
        m_damaged = true;
        if (!root->IsChildListRead())
            root->CreateChildList();
    }
}

bool CVolumeNTFS::Mount()
{
    ResetMountState();
    BootCopy main, spare;
    if (!ReadBootCopies(&main, &spare)) {
        SendMessage(QStringLiteral("Error in NTFS bootstrap process"));
        return false;
    }
    ChooseBootCopy(main, spare);

    quint64 checks = CheckMetadataRecords(m_boot);
    static const int kHealthBits[] = {37, 38, 39, 41, 42, 43, 44, 45, 46, 47};
    static const quint32 kHealth[] = {NtfsHealthMftMirr,        NtfsHealthLogFile,       NtfsHealthVolume,
                                      NtfsHealthRoot,           NtfsHealthBitmap,        NtfsHealthBoot,
                                      NtfsHealthMirrorMft,      NtfsHealthMirrorMftMirr, NtfsHealthMirrorLogFile,
                                      NtfsHealthMirrorVolume};
    if ((checks & (quint64(1) << 32)) && (checks & (quint64(1) << 36)))
        m_checksPassed |= NtfsHealthMft;
    for (int i = 0; i < 10; ++i)
        if (checks & (quint64(1) << kHealthBits[i]))
            m_checksPassed |= kHealth[i];
    if (checks & (quint64(1) << 34))
        m_checksPassed |= NtfsHealthMirrorsEqual;
    if (m_mountFlags & NtfsMountCopyChosen)
        checks = (checks & ~quint64(NtfsMountFromMft | NtfsMountFromMirror))
                 | (m_mountFlags & (NtfsMountFromMft | NtfsMountFromMirror));

    if (checks & (NtfsMountFromMft | NtfsMountFromMirror)) {
        LoadMetadata(checks);
    } else {
        SendMessage(QStringLiteral("Main $MFT is not valid"));
        SendMessage(QStringLiteral("$MFT mirror is not valid"));
        m_damaged = true;
    }
    CreateRoot(checks);
    return !m_damaged;
}

bool CVolumeNTFS::LoadMftHandles()
{
    const quint32 size = m_boot.fileRecordSize;
    auto load = [&](CEntryHandleNTFS** handle, qint64 record, quint32 type) {
        if (*handle)
            (*handle)->Clear();
        else
            *handle = NewHandle();
        return LoadAttribute(record, type, nullptr, 0, *handle, true) && (*handle)->GetAttributeDataSize() > 0;
    };
    if (!load(&m_mftData, 0, NtfsData) || size == 0 || !load(&m_mftBitmap, 0, NtfsBitmap)) {
        delete m_mftData;
        delete m_mftBitmap;
        m_mftData = m_mftBitmap = nullptr;
        return false;
    }
    m_mftRecordCount = qMin<qint64>(m_mftData->GetAttributeDataSize() / size, 0x7FFFFFFF);
    SetMetadataBlockSizes();
    LoadLogFile();
    return true;
}

bool CVolumeNTFS::LoadLogFile()
{
    if (m_logFileData)
        m_logFileData->Clear();
    else
        m_logFileData = NewHandle();
    if (!LoadAttribute(2, NtfsData, nullptr, 0, m_logFileData, true) || m_logFileData->GetAttributeDataSize() <= 0) {
        delete m_logFileData;
        m_logFileData = nullptr;
        return false;
    }
    // Only its restart pages are read here: a 1 MiB block would read 256 times that.
    m_logFileData->SetBlockShift(12);
    // A restart page at the start of $LogFile, or its copy one page on.
    for (quint64 at : {quint64(0), quint64(4096)}) {
        char page[512];
        int error = 0;
        if (!m_logFileData->ReadStream(at, sizeof(page), page, &error))
            continue;
        const ByteReader r(page, sizeof(page));
        const quint32 pageSize = r.LE32(0x14);
        if (r.LE32(0) == 0x52545352 && pageSize > 0 && pageSize <= 4096 && r.LE16(0x06) == pageSize / 512 + 1
            && r.LE16(0x1C) == 1 && r.LE16(0x1A) == 1) {
            m_logPageSize = pageSize;
            return true;
        }
    }
    delete m_logFileData;
    m_logFileData = nullptr;
    return false;
}

// Records are read one at a time as folders open: 64 of them per cached block
// rather than a whole MiB per lone record.
void CVolumeNTFS::SetMetadataBlockSizes()
{
    if (m_mftData)
        m_mftData->SetBlockShift(16);
}

bool CVolumeNTFS::ReadVolumeRecord()
{
    const quint32 size = m_boot.fileRecordSize;
    QByteArray record(int(size), '\0');
    quint16 bitmap = 0, flags = 0;
    if (!ReadCheckedRecord(3, record.data(), !m_damaged, &bitmap, &flags))
        return false;
    if ((bitmap & 0x0041) != 0x0041)
        return false;
    const size_t limit = qMin<size_t>(ByteReader(record).LE32(NtfsRecordHeader::Allocated), size);
    auto usable = [&](size_t at) { return at && NTFS_IsSoundResident(record.constData(), limit, at); };
    auto value = [&](size_t at) {
        NtfsAttributeHeader a;
        NTFS_ReadAttributeHeader(record.constData(), limit, at, &a);
        return record.mid(int(at + a.valueOffset), int(a.valueLength));
    };

    size_t start = 0;
    const size_t standard = NTFS_FindAttributeByType(record.constData(), limit, NtfsStandardInformation, 0);
    if (usable(standard)) {
        start = standard;
        const QByteArray si = value(standard);
        if (si.size() >= 48) {
            if (const quint32 created = NTFS_TimeToUnix(LE64(si, 0)))
                m_creationTime = QDateTime::fromSecsSinceEpoch(created, Qt::UTC);
        }
    }
    const size_t name = NTFS_FindAttributeByType(record.constData(), limit, NtfsVolumeName, start);
    if (usable(name)) {
        start = name;
        const QByteArray text = value(name);
        if (!text.isEmpty()) {
            m_label = Utf16Text(text);
            memset(m_boot.volumeName, 0, sizeof(m_boot.volumeName));
            memcpy(m_boot.volumeName, text.constData(), size_t(qMin(text.size(), 64)));
        }
    }
    const size_t information = NTFS_FindAttributeByType(record.constData(), limit, NtfsVolumeInformation, start);
    if (usable(information)) {
        // Fields past a short value read as 0.
        const QByteArray info = value(information);
        if (info.size() >= 4) {
            const ByteReader r(info);
            m_volumeInfoHeader = r.LE64(0);
            m_majorVersion = r.U8(8);
            m_minorVersion = r.U8(9);
            m_volumeFlags = r.LE16(10);
        }
    }
    return information != 0;
}
