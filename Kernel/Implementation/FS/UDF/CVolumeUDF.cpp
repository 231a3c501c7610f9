/*
 * Mounts a UDF volume by following a chain in which each step supplies the location of the next:
 * anchor, descriptor sequence, file set descriptor, root ICB. FindAnchor also fixes the descriptor
 * version that later tag checks expect, so it has to succeed before anything else is read. Mount
 * may change the volume's block size while looking for the anchor and puts it back when none is
 * found. Problems are reported as events, and the mount fails if no root entry results.
 */
#include "CVolumeUDF.h"

#include "CEntryUDF.h"
#include "CSectorCache.h"
#include "KernelEvents.h"
#include "Core/cKernelRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/UdfStructures.h"

CVolumeUDF::CVolumeUDF(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsUdf))
{
}

CVolumeUDF::~CVolumeUDF() = default;

void CVolumeUDF::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

bool CVolumeUDF::IsClusterFree(quint64)
{
    if (m_root)
        m_root->SendDebugEvent("Kernel\\Implementation\\VolumeUDF", 0, 1,
                               QStringLiteral("TODO: CVolumeUDF::IsClusterFree"));
    return false;
}

CEntry* CVolumeUDF::CreateEntry(CEntry* parent)
{
    return new CEntryUDF(CEntryUDF::RootId, this, parent, QString(), false, CEntryUDF::Icb());
}

// The byte size stays the same while the sector count follows the shift: 4194304 bytes are 2048
// sectors at shift 11 and 8192 at shift 9. Cached sectors are numbered and sized by the old shift,
// so the whole cache is dropped.
void CVolumeUDF::SetBlockShift(quint8 shift, quint64 bytes)
{
    if (shift == m_sectorShift)
        return;
    m_sectorShift = shift;
    m_totalSectors = bytes >> shift;
    m_lastCluster = m_totalSectors ? m_totalSectors - 1 : 0;
    Cache()->Invalidate(0, ~quint64(0));
}

bool CVolumeUDF::ReadSector(quint64 sector, QByteArray* buffer)
{
    int error = 0;
    return ReadSectors(sector, 1, buffer->data(), &error);
}

bool CVolumeUDF::FindAnchor(QByteArray* buffer)
{
    const quint32 sectorSize = GetSectorSize();
    // The guards here and below keep an unknown or small sector count from wrapping into a huge
    // sector number.
    const quint64 last = m_totalSectors ? m_totalSectors - 1 : 0;
    QVector<quint64> places{256};
    if (m_totalSectors)
        places << last;
    if (last >= 256)
        places << last - 256;
    for (const quint64 sector : places) {
        if (!ReadSector(sector, buffer))
            continue;
        const ByteReader b(*buffer);
        const quint16 version = b.LE16(2);
        const quint32 length = b.LE32(16);
        // The version comes from the tag itself, as nothing is known to compare it with yet. The
        // main and reserve sequences must have equal lengths in whole sectors, which rejects most
        // anchors read at the wrong block size. On success the buffer still holds the anchor for
        // Mount.
        if (b.LE16(0) == UdfTag::Anchor && UDF_CheckTag(b, version, quint32(sector), sectorSize)
            && length == b.LE32(24) && length % sectorSize == 0) {
            m_descriptorVersion = version;
            return true;
        }
    }
    return false;
}

void CVolumeUDF::UseDescriptor(const QByteArray& bytes, quint64 sector, bool* partitionSeen, bool* terminated)
{
    Q_UNUSED(sector);
    const ByteReader b(bytes);
    switch (b.LE16(0)) {
    case UdfTag::Partition:
        // The first partition descriptor wins; a later one is reported and ignored.
        if (*partitionSeen) {
            Report(QStringLiteral("Detected duplicated Tag5"));
            return;
        }
        *partitionSeen = true;
        m_partitionStart = b.LE32(188);
        m_partitionLength = b.LE32(192);
        return;
    case UdfTag::LogicalVolume: {
        // A descriptor for another block size is dropped whole, so neither its label nor its file
        // set location is used.
        if (b.LE32(212) != GetSectorSize()) {
            Report(QStringLiteral("Invalid SectorSize in Tag6"));
            return;
        }
        m_fileSetLocation = b.LE32(252);
        // The label is a 128-byte field at 84 whose last byte, 211, gives the used length, so at
        // most 127 bytes belong to the text.
        const quint8 used = qMin<quint8>(b.U8(211), 127);
        QString label;
        bool deleted = false;
        if (!UDF_DecodeName(reinterpret_cast<const uchar*>(bytes.constData()) + 84, used, &label, &deleted) || deleted)
            Report(QStringLiteral("Invalid VolumeLabel in Tag6"));
        else
            m_label = label;
        return;
    }
    case UdfTag::Terminating:
        *terminated = true;
        return;
    default:
        return;
    }
}

bool CVolumeUDF::Mount()
{
    m_checksPassed = None;
    m_checksMade = None;
    m_descriptorVersion = 0;
    m_partitionStart = 0;
    m_partitionLength = 0;
    m_fileSetLocation = 0;
    m_fileSystem = FsUdf;
    QByteArray buffer(int(GetSectorSize()), '\0');
    bool anchored = FindAnchor(&buffer);
    // A UDF made for another block size than the device's sectors (a hard-disk
    // UDF of 512-byte blocks on an optical device, an optical image read as a
    // disk of 512-byte sectors) is read in its own blocks.
    const quint8 deviceShift = m_sectorShift;
    // Taken before any change of shift, so that each attempt divides the same byte size.
    const quint64 bytes = m_totalSectors << m_sectorShift;
    for (const quint8 shift : {quint8(11), quint8(9), quint8(12)}) {
        if (anchored)
            break;
        if (shift == deviceShift)
            continue;
        SetBlockShift(shift, bytes);
        buffer.resize(int(GetSectorSize()));
        anchored = FindAnchor(&buffer);
    }
    if (!anchored) {
        SetBlockShift(deviceShift, bytes);
        Report(QStringLiteral("Not detected valid Tag2"));
        m_fileSystem = FsUnknown;
        return false;
    }
    const quint32 sectorSize = GetSectorSize();
    const ByteReader anchor(buffer);
    const quint32 mainLocation = anchor.LE32(20);
    const quint32 reserveLocation = anchor.LE32(28);
    // A sequence of 32768 bytes in 2048-byte sectors gives 16 steps; the cap bounds the walk when
    // the length is damaged.
    const quint32 count = qMin(anchor.LE32(16) / sectorSize, MaxSequenceSectors);

    bool partitionSeen = false;
    bool terminated = false;
    for (quint32 j = 0; j < count && !terminated; ++j) {
        bool valid = false;
        // The reserve copy of step j is read only when the main one cannot be read or fails its
        // tag check, so each step uses at most one descriptor.
        for (const quint64 sector : {quint64(mainLocation) + j, quint64(reserveLocation) + j}) {
            if (!ReadSector(sector, &buffer))
                continue;
            if (UDF_CheckTag(ByteReader(buffer), m_descriptorVersion, quint32(sector), sectorSize)) {
                UseDescriptor(buffer, sector, &partitionSeen, &terminated);
                valid = true;
                break;
            }
            if (sector == quint64(mainLocation) + j)
                Report(QStringLiteral("Invalid tag in sector %1").arg(sector));
        }
        Q_UNUSED(valid);
    }
    // A missing terminator is reported but does not stop the mount, as the descriptors gathered
    // may be enough.
    if (!terminated)
        Report(QStringLiteral("Tag8 not detected"));

    if (!partitionSeen || m_partitionStart == 0 || m_partitionLength == 0) {
        Report(QStringLiteral("Tag5 invalid or not detected"));
    } else {
        // From here the volume ends with the partition: start 257 and length 1000 give 1257
        // sectors and last cluster 1256.
        m_totalSectors = quint64(m_partitionStart) + m_partitionLength;
        m_lastCluster = m_totalSectors - 1;
        const quint64 sector = quint64(m_partitionStart) + m_fileSetLocation;
        const bool read = ReadSector(sector, &buffer);
        const ByteReader fsd(buffer);
        if (!read || !UDF_CheckTag(fsd, m_descriptorVersion, m_fileSetLocation, sectorSize)) {
            Report(QStringLiteral("Invalid tag in sector %1").arg(sector));
        } else if (fsd.LE16(0) == UdfTag::FileSet && fsd.LE32(400) != 0) {
            CEntryUDF::Icb icb;
            icb.length = fsd.LE32(400);
            icb.block = fsd.LE32(404);
            icb.partition = fsd.LE16(408);
            auto* root = new CEntryUDF(CEntryUDF::RootId, this, nullptr, QStringLiteral("$Root"), false, icb);
            // The bit is added to the attributes the constructor has just read from the ICB;
            // setting it alone would lose the directory bit.
            root->SetAttributes(root->GetAttributes() | AttrNotPublic);
            SetRootEntry(root);
            AddMetadataEntry(root);
            if (m_root)
                m_root->SendStorageEvent(root, Added, false);
        } else {
            Report(QStringLiteral("Invalid Tag256 in sector %1").arg(sector));
        }
    }
    // An existing root entry is enough for success, even if its own file entry could not be read.
    if (!GetRootEntry()) {
        m_fileSystem = FsUnknown;
        return false;
    }
    return true;
}
