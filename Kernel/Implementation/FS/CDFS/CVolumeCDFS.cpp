/*
 * Turns the descriptors of a disc into metadata entries and candidate directory trees, then makes
 * one tree the root. Mount drives the work: it resets the shared state, hands each CD001 sector to
 * ReadDescriptor, which fills slots of m_trees and reads the boot catalog, and chooses only after
 * the walk has ended. A tree's slot index is its identity, used by its root entry and by
 * m_treeChoice. That choice outlives a remount while the slots are rebuilt, so SelectCopy and
 * WriteBootRecord set it first and remount afterwards.
 */
#include "CVolumeCDFS.h"

#include "CEntryCDFS.h"
#include "CSectorCache.h"
#include "FileSystemRecognition.h"
#include "KernelEvents.h"
#include "Core/cKernelRoot.h"
#include "Structures/ByteReader.h"
#include "Structures/IsoStructures.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr quint32 kSector = 2048;
constexpr quint8 kShift = 11;
constexpr quint64 kNone = ~quint64(0);

// Compares the five characters after the type byte. Setting bit 0x20 on both sides makes letters
// match in either case: 'C' (0x43) and 'c' (0x63) both become 0x63.
bool IdentifierIs(const QByteArray& bytes, const char* text)
{
    for (int i = 0; i < 5; ++i)
        if ((quint8(bytes[1 + i]) | 0x20) != (quint8(text[i]) | 0x20))
            return false;
    return true;
}

// The label field is 32 bytes at offset 40, padded with spaces, which trimming removes; a NUL ends
// it early.
QString Latin1Label(const QByteArray& bytes)
{
    QByteArray field = bytes.mid(40, 32);
    const int nul = field.indexOf('\0');
    if (nul >= 0)
        field.truncate(nul);
    return QString::fromLatin1(field).trimmed();
}

QString WideLabel(const QByteArray& bytes)
{
    // The same 32-byte field holds 16 big-endian UTF-16 units here, the last at offset 70.
    const ByteReader b(bytes);
    QString label;
    for (int i = 0; i < 16; ++i) {
        const quint16 unit = b.BE16(size_t(40 + 2 * i));
        if (unit == 0)
            break;
        label.append(QChar(unit));
    }
    return label.trimmed();
}

const char* MediaName(quint8 media)
{
    static const char* const names[] = {"Manager", "Floppy1.2M", "Floppy1.44M", "Floppy2.88M", "HardDisk"};
    return media <= 4 ? names[media] : "";
}

} // namespace

CVolumeCDFS::CVolumeCDFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsCdfs))
{
    // m_treeChoice still has its initial TreeAutomatic here, so the first mount picks the tree
    // itself.
    Mount();
}

CVolumeCDFS::~CVolumeCDFS() = default;

void CVolumeCDFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeCDFS::Announce(CEntryCDFS* entry)
{
    if (m_root)
        m_root->SendStorageEvent(entry, Added, false);
}

bool CVolumeCDFS::ReadVolumeBytes(quint64 offset, quint32 length, char* buffer)
{
    int error = 0;
    return ReadBytes(offset, length, buffer, &error);
}

// Slots 0 and 1 exist even when the disc lacks those trees, so the size of m_trees would count too
// many.
int CVolumeCDFS::GetTreeCount() const
{
    int count = 0;
    for (const Tree& tree : m_trees)
        count += tree.root ? 1 : 0;
    return count;
}

// Null for an index out of range and for an empty slot. The pointer leads into m_trees, so it must
// not be kept across a mount, which clears the vector.
const CVolumeCDFS::Tree* CVolumeCDFS::GetTree(int index) const
{
    return index >= 0 && index < m_trees.size() && m_trees[index].root ? &m_trees[index] : nullptr;
}

bool CVolumeCDFS::Mount()
{
    m_primarySector = kNone;
    m_supplementarySector = kNone;
    m_descriptor = nullptr;
    m_elTorito = nullptr;
    m_trees.clear();
    m_trees.resize(2);
    m_fileSystem = FsCdfs;
    // Converts the device's sector count to 2048-byte sectors: 4000 sectors of 512 bytes become
    // 1000. Sector numbers change meaning with the shift, so the cache is emptied. With the shift
    // already at 11 nothing is scaled again.
    if (m_sectorShift != kShift) {
        const quint64 bytes = m_totalSectors << m_sectorShift;
        m_sectorShift = kShift;
        m_totalSectors = bytes >> kShift;
        Cache()->Invalidate(0, kNone);
    }
    // A cluster is one sector. The first 16 sectors are the system area, so no extent may begin
    // below 16.
    m_clusterShift = 0;
    m_firstCluster = 16;
    m_lastCluster = m_totalSectors ? m_totalSectors - 1 : 0;

    // Starts with size 0 and marked open; the walk below adds the extent and size, and only a type
    // 255 descriptor clears the open flag. It must exist before ReadDescriptor runs, which sets
    // its times.
    m_descriptor = new CEntryCDFS(CEntryCDFS::MetadataId, this, nullptr, QStringLiteral("$Descriptor"), 0, 0,
                                  AttrNotPublic, CEntryCDFS::StateDescriptorOpen);
    AddMetadataEntry(m_descriptor);
    Announce(m_descriptor);

    bool haveExtent = false;
    QByteArray bytes(int(kSector), '\0');
    // Ends at the type 255 descriptor, at a sector that can't be read, or at an unknown
    // identifier. Only the last case is reported here.
    for (quint64 sector = 16;; ++sector) {
        int error = 0;
        if (!ReadSectors(sector, 1, bytes.data(), &error))
            break;
        if (IdentifierIs(bytes, "CD001")) {
            const quint8 type = quint8(bytes[0]);
            ReadDescriptor(sector, bytes);
            // The extent is the first CD001 sector and the size counts CD001 sectors only:
            // descriptors in 16, 17 and 18 give extent 16 and 6144 bytes.
            if (!haveExtent) {
                m_descriptor->SetExtent(quint32(sector));
                haveExtent = true;
            }
            m_descriptor->SetSize(m_descriptor->GetTotalSize() + kSector);
            // The known identifiers of other standards are passed over, so they neither end the
            // walk nor add to the size.
            if (type == 255)
                break;
        } else if (!IdentifierIs(bytes, "BEA01") && !IdentifierIs(bytes, "TEA01") && !IdentifierIs(bytes, "BOOT2")
                   && !IdentifierIs(bytes, "CDW02") && !IdentifierIs(bytes, "NSR02")
                   && !IdentifierIs(bytes, "NSR03")) {
            Report(QStringLiteral("Descriptor terminator not detected"));
            break;
        }
    }
    if (!haveExtent)
        m_descriptor->SetStateFlags(m_descriptor->GetStateFlags() | CEntryCDFS::StateOutside);

    // Rock Ridge shows in the "SP" entry of the first record of a tree's root.
    for (Tree& tree : m_trees) {
        if (!tree.root || tree.wide || tree.root->GetTotalSize() == 0)
            continue;
        // The first record in a folder's data describes the folder itself. Its system-use area
        // runs from systemUseOffset to the end of the record. If the read or the decoding fails,
        // suspSkip stays -1, which the choice below takes as no Rock Ridge.
        QByteArray first(int(kSector), '\0');
        IsoDirRecord dot;
        if (ReadVolumeBytes(quint64(tree.root->GetExtent()) << kShift, kSector, first.data())
            && Iso_DecodeDirRecord(ByteReader(first), &dot))
            tree.suspSkip = Iso_SuspSkip(ByteReader(first).Slice(dot.systemUseOffset, dot.length - dot.systemUseOffset));
    }

    int choice = -1;
    // An explicit choice has no fallback: if that tree is absent, choice stays -1 and the mount
    // fails.
    if (m_treeChoice != TreeAutomatic) {
        if (GetTree(m_treeChoice))
            choice = m_treeChoice;
    } else if (GetTree(TreePrimary) && m_trees[TreePrimary].suspSkip >= 0) {
        choice = TreePrimary;
    } else if (GetTree(TreeJoliet)) {
        choice = TreeJoliet;
    } else if (GetTree(TreePrimary)) {
        choice = TreePrimary;
    } else {
        for (int i = 2; i < m_trees.size() && choice < 0; ++i)
            if (m_trees[i].root)
                choice = i;
    }
    if (choice < 0) {
        m_fileSystem = FsUnknown;
        return false;
    }
    // Replaces TreeAutomatic with the index found, so a later remount keeps this tree unless the
    // caller resets the choice.
    m_treeChoice = quint8(choice);
    SetRootEntry(m_trees[choice].root);
    return true;
}

CEntryCDFS* CVolumeCDFS::MakeTreeRoot(const QByteArray& bytes, const char* name, quint32 created)
{
    Q_UNUSED(created);
    // The root's directory record is embedded in the descriptor at offset 156. Within it the
    // extent is at 2, the length at 10 and the date at 18, hence 158, 166 and 174.
    const ByteReader b(bytes);
    quint8 date[7];
    for (int i = 0; i < 7; ++i)
        date[i] = b.U8(size_t(174 + i));
    auto* root = new CEntryCDFS(CEntryCDFS::MetadataId, this, nullptr, QString::fromLatin1(name), b.LE32(158),
                                b.LE32(166), AttrNotPublic | AttrDirectory, 0);
    root->SetTimes(Iso_RecordingTime(date), 0, 0);
    return root;
}

void CVolumeCDFS::AddTree(int index, CEntryCDFS* root, quint64 sector, bool wide)
{
    if (index >= m_trees.size())
        m_trees.resize(index + 1);
    // Taken after the resize, which may move the vector's elements and would leave an earlier
    // reference dangling.
    Tree& tree = m_trees[index];
    tree.root = root;
    tree.descriptorSector = sector;
    tree.wide = wide;
    // The root must know its slot before it is announced.
    root->SetTree(quint8(index));
    AddMetadataEntry(root);
    Announce(root);
}

void CVolumeCDFS::ReadDescriptor(quint64 sector, const QByteArray& bytes)
{
    const ByteReader b(bytes);
    const quint8 type = b.U8(0);
    // Runs for the primary and the first Joliet descriptor, so whichever comes later on the disc
    // decides label, size and times. The size given here replaces the one derived from the device,
    // and m_lastCluster follows it; a size of 0 gives last cluster 0 instead of wrapping.
    auto setVolumeFields = [&](const QString& label) {
        m_totalSectors = b.LE32(80);
        m_lastCluster = m_totalSectors ? m_totalSectors - 1 : 0;
        if (b.LE16(128) != kSector)
            Report(QStringLiteral("Invalid sector size in sector %1").arg(sector));
        m_label = label;
        const quint32 created = Iso_VolumeTime(bytes.mid(813, 17));
        const quint32 modified = Iso_VolumeTime(bytes.mid(830, 17));
        m_descriptor->SetTimes(created, modified, m_descriptor->GetRawTime(3));
        m_creationTime = created ? QDateTime::fromSecsSinceEpoch(created) : QDateTime();
    };
    switch (type) {
    case 1:
        // The first primary descriptor wins; a repeated one changes neither the tree nor the
        // volume fields.
        if (m_primarySector != kNone) {
            Report(QStringLiteral("Duplicate type 1 of descriptor CD001 in sector %1").arg(sector));
            return;
        }
        m_primarySector = sector;
        setVolumeFields(Latin1Label(bytes));
        AddTree(TreePrimary, MakeTreeRoot(bytes, "$RootDOS", 0), sector, false);
        return;
    case 2: {
        // An ISO 9660:1999 descriptor (version 2) names its files in 8-bit
        // characters; every other supplementary descriptor is taken as Joliet.
        // Each one keeps its own tree: a second one is not dropped.
        const bool enhanced = b.U8(6) == 2;
        if (!enhanced && m_supplementarySector == kNone) {
            m_supplementarySector = sector;
            setVolumeFields(WideLabel(bytes));
            AddTree(TreeJoliet, MakeTreeRoot(bytes, "$RootWIN", 0), sector, true);
            return;
        }
        // m_trees has at least two slots, so further trees start at index 2: a second Joliet
        // descriptor becomes "$RootWIN2" if nothing was added before it. These trees leave label
        // and size alone.
        const int index = qMax(2, m_trees.size());
        const QString name = enhanced ? QStringLiteral("$Root1999") : QStringLiteral("$RootWIN%1").arg(index);
        AddTree(index, MakeTreeRoot(bytes, name.toLatin1().constData(), 0), sector, !enhanced);
        return;
    }
    case 0: {
        if (m_elTorito) {
            Report(QStringLiteral("Duplicate type 0 of descriptor CD001 in sector %1").arg(sector));
            return;
        }
        m_elTorito = new CEntryCDFS(CEntryCDFS::MetadataId, this, nullptr, QStringLiteral("$ElTorito"), b.LE32(71), 0,
                                    AttrNotPublic | AttrDirectory, 0);
        AddMetadataEntry(m_elTorito);
        // The images found by ReadBootCatalog name this entry as their parent, so its child list
        // is made first.
        m_elTorito->CreateChildList();
        ReadBootCatalog();
        Announce(m_elTorito);
        return;
    }
    case 255:
        m_descriptor->SetStateFlags(m_descriptor->GetStateFlags() & ~CEntryCDFS::StateDescriptorOpen);
        return;
    default:
        Report(QStringLiteral("Unknown type %1 of descriptor CD001 in sector %2").arg(type).arg(sector));
        return;
    }
}

void CVolumeCDFS::ReadBootCatalog()
{
    const quint32 catalog = m_elTorito->GetExtent();
    // m_lastCluster reflects the descriptors read so far, so a boot descriptor placed before the
    // primary one is checked against the device's size.
    if (catalog < m_firstCluster || catalog > m_lastCluster) {
        m_elTorito->SetStateFlags(m_elTorito->GetStateFlags() | CEntryCDFS::StateOutside);
        return;
    }
    QByteArray bytes(int(kSector), '\0');
    // Counts 32-byte entries across sector borders, 64 to a sector. Entry 0 must be the validation
    // entry; if it isn't, nothing more is read and the size stays 0.
    int index = 0;
    bool ended = false;
    for (quint64 sector = catalog; !ended && sector <= m_lastCluster && sector < quint64(catalog) + MaxCatalogSectors;
         ++sector) {
        int error = 0;
        if (!ReadSectors(sector, 1, bytes.data(), &error)) {
            m_elTorito->SetStateFlags(m_elTorito->GetStateFlags() | CEntryCDFS::StateCatalogUnreadable);
            break;
        }
        for (int at = 0; at < int(kSector); at += 32) {
            const ByteReader e = ByteReader(bytes).Slice(size_t(at), 32);
            if (index == 0 && !Iso_IsBootCatalogValidation(e)) {
                m_elTorito->SetStateFlags(m_elTorito->GetStateFlags() | CEntryCDFS::StateCatalogInvalid);
                Report(QStringLiteral("Invalid boot catalog validation"));
                return;
            }
            if (index > 0) {
                const quint8 indicator = e.U8(0);
                // Must precede the indicator test, because 0x00 also marks an image that is not
                // bootable. The closing entry isn't counted: validation, one image and a zero
                // entry give 64 bytes.
                if (e.Filled(0, 32, 0)) {
                    ended = true;
                    break;
                }
                if (indicator == 0x88 || indicator == 0x00) {
                    if (!Iso_IsBootSectionValid(e)) {
                        Report(QStringLiteral("Invalid data in ElTorito image record %1").arg(index));
                    } else {
                        const quint8 media = e.U8(1);
                        const quint16 count = e.LE16(6);
                        const quint32 load = e.LE32(8);
                        static const quint64 floppy[] = {0, 1228800, 1474560, 2949120};
                        // Without emulation the catalog counts 512-byte units, so a count of 4
                        // means 2048 bytes. Floppy images have the fixed size of their medium, and
                        // a hard disk image is measured from its partition table.
                        const quint64 size = media == 0   ? quint64(count) * 512
                                             : media == 4 ? HardDiskImageSize(load, count)
                                                          : floppy[media];
                        // Media type 2 gives "$BootFloppy1.44M" with indicator 0x88 and
                        // "$Floppy1.44M" with 0x00.
                        const QString name = QStringLiteral("$") + (indicator == 0x88 ? QStringLiteral("Boot") : QString())
                                             + QLatin1String(MediaName(media));
                        auto* image = new CEntryCDFS(CEntryCDFS::MetadataId, this, m_elTorito, name, load, size,
                                                     AttrNotPublic | AttrHidden, 0);
                        Announce(image);
                    }
                } else if (indicator != 0x44 && indicator != 0x90 && indicator != 0x91) {
                    Report(QStringLiteral("Invalid ElTorito record %1").arg(index));
                }
            }
            ++index;
        }
    }
    m_elTorito->SetSize(quint64(index) * 32);
}

// The size reaches to the end of the furthest partition in the image's own MBR. An unreadable MBR
// falls back to the catalog's count, a missing signature gives one 512-byte sector, and an empty
// table uses the count again.
quint64 CVolumeCDFS::HardDiskImageSize(quint32 loadSector, quint16 count)
{
    QByteArray mbr(512, '\0');
    if (!ReadVolumeBytes(quint64(loadSector) << kShift, 512, mbr.data()))
        return quint64(count) * 512;
    const ByteReader b(mbr);
    if (b.U8(510) != 0x55 || b.U8(511) != 0xAA)
        return 512;
    quint64 end = 0;
    for (int k = 0; k < 4; ++k) {
        // Start and length lie at 8 and 12 in each 16-byte entry of the table at 446. Start 63 and
        // length 1000 end at 1063, giving 544256 bytes. The 64-bit start keeps the sum from
        // wrapping.
        const quint64 start = b.LE32(size_t(454 + 16 * k));
        end = qMax(end, start + b.LE32(size_t(458 + 16 * k)));
    }
    return (end ? end : count) * 512;
}

bool CVolumeCDFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies) {
        quint8 trees = 0;
        while (trees < 254 && GetTree(int(trees)))
            ++trees;
        *copies = trees;
    }
    // Reports the tree in use before the switch; both outputs are optional and are filled even
    // when the copy is refused.
    if (current)
        *current = m_treeChoice;
    // 255 is TreeAutomatic and no tree index, so it is refused.
    if (copy > 254 || !GetTree(int(copy)))
        return false;
    m_treeChoice = quint8(copy);
    Remount();
    return true;
}

bool CVolumeCDFS::WriteBootRecord(const char* record, unsigned length)
{
    SetBootRecordImage(record, length, m_primarySector, m_supplementarySector);
    // Mount had fixed the choice to one index, and the new record may bring other trees, so the
    // choice starts afresh.
    m_treeChoice = TreeAutomatic;
    Remount();
    // A record that no longer reads as ISO 9660 is no success, whatever the remount found.
    return record && m_fileSystem == FsCdfs && DetectFileSystem(record, qMin<quint32>(length, kSector)) == FsCdfs;
}
