/*
 * Holds the state of one device scan: the sector ranges to read, the file systems looked for with
 * their detectors, the catalogue of file types, and what has been found. Construction sorts and
 * merges the ranges, marks the selected kinds and only then creates the detectors, which depend on
 * that selection. During a scan the position moves through the ranges while detectors and readers
 * call the Add methods; these store a find first and then send it through the running job. Found
 * volumes, metadata hits and notices are guarded by mutexes, and the volume that holds found files
 * is published only when its folders are complete. Reads go through one method that asks the job
 * about errors.
 */
#include "CScanner.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CProcess.h"
#include "CTemplateFolder.h"
#include "CVolume.h"
#include "Core/CScanDetector.h"
#include "FS/APFS/CScannerApFS.h"
#include "FS/Btrfs/CScannerBtrFS.h"
#include "FS/EXFAT/CScannerEXFAT.h"
#include "FS/Ext/CScannerExt234.h"
#include "FS/FAT/CScannerFAT.h"
#include "FS/HFS/CScannerHFS.h"
#include "FS/JFS/CScannerJFS.h"
#include "FS/NTFS/CScannerNTFS.h"
#include "FS/ReFS/CScannerReFS.h"
#include "FS/UFS/CScannerUFS.h"
#include "FS/XFS/CScannerXFS.h"
#include "Scan/FileTypes.h"
#include "Volumes/CVolumeXXX.h"

#include <cstring>

namespace {

// The selection flags, in the scanner's own order.
const int kFlagKinds[15] = {FsFat,  FsFat32, FsExFat, FsNtfs, FsHfsPlus, FsJfs,  FsExt2, FsExt3,
                            FsExt4, FsUfs,   FsReFS,  FsApfs, FsZfs,     FsBtrfs, FsXfs};

// The order in which the kinds are listed back.
const int kListedKinds[15] = {FsFat,  FsFat32, FsExFat, FsNtfs, FsHfsPlus, FsExt2, FsExt3, FsExt4,
                              FsUfs,  FsReFS,  FsApfs,  FsZfs,  FsBtrfs,   FsXfs,  FsJfs};

// Detector slots in the order a sector is offered to them; the kinds each serves.
struct DetectorSlot {
    // Unused places hold 0. The first kind stands for the slot when its detector is made.
    int kinds[3];
};
const DetectorSlot kDetectorSlots[11] = {{{FsFat, FsFat32, 0}}, {{FsExFat, 0, 0}},    {{FsNtfs, 0, 0}},
                                         {{FsHfsPlus, 0, 0}},   {{FsExt2, FsExt3, FsExt4}}, {{FsUfs, 0, 0}},
                                         {{FsReFS, 0, 0}},      {{FsApfs, 0, 0}},     {{FsBtrfs, 0, 0}},
                                         {{FsXfs, 0, 0}},       {{FsJfs, 0, 0}}};

// Gives the kind's place in m_selected, or -1 for a kind that cannot be selected.
int FlagIndex(int kind)
{
    for (int i = 0; i < 15; ++i)
        if (kFlagKinds[i] == kind)
            return i;
    return -1;
}

int SlotIndex(int kind)
{
    // The test for 0 keeps a kind of 0 from matching the unused places.
    for (int slot = 0; slot < 11; ++slot)
        for (int k : kDetectorSlots[slot].kinds)
            if (k != 0 && k == kind)
                return slot;
    return -1;
}

// Catalogue questions of a scanner whose engine is not the kernel's own (a
// test's) go to the built-in catalogue.
const FileTypes& BuiltInCatalogue()
{
    static const FileTypes editor(KernelEdition::Editor);
    static const FileTypes recovery(KernelEdition::Recovery);
    return GetKernelEdition() == KernelEdition::Recovery ? recovery : editor;
}

// The families whose raw-scan detectors are built.
CScanDetector* BuiltInDetector(int fileSystemKind, CScanner* scanner)
{
    // The cases cover just the first kind of each slot, as CreateDetectors passes no other. With
    // only FAT32 selected the call still comes with FsFat, and the two flags tell the detector
    // which of them is wanted.
    switch (fileSystemKind) {
    case FsFat:
        return new CScannerFAT(scanner, scanner->IsSelected(FsFat), scanner->IsSelected(FsFat32));
    case FsExFat:
        return new CScannerEXFAT(scanner);
    case FsNtfs:
        return new CScannerNTFS(scanner);
    case FsApfs:
        return new CScannerApFS(scanner);
    case FsHfsPlus:
        return new CScannerHFS(scanner);
    case FsExt2:
        return new CScannerExt234(scanner);
    case FsUfs:
        return new CScannerUFS(scanner);
    case FsReFS:
        return new CScannerReFS(scanner);
    case FsBtrfs:
        return new CScannerBtrFS(scanner);
    case FsXfs:
        return new CScannerXFS(scanner);
    case FsJfs:
        return new CScannerJFS(scanner);
    default:
        return nullptr;
    }
}

CScanner::DetectorFactory& DetectorFactoryRef()
{
    // Built on first use, so it is ready even for a scanner made during static initialisation.
    static CScanner::DetectorFactory factory = BuiltInDetector;
    return factory;
}

} // namespace

int MetadataKindOf(int fileSystemKind)
{
    switch (fileSystemKind) {
    case FsFat: return MetadataFat;
    case FsFat32: return MetadataFat32;
    case FsExFat: return MetadataExFat;
    case FsNtfs: return MetadataNtfs;
    case FsHfsPlus: return MetadataHfsPlus;
    case FsExt2: return MetadataExt2;
    case FsExt3: return MetadataExt3;
    case FsExt4: return MetadataExt4;
    case FsUfs: return MetadataUfs;
    case FsReFS: return MetadataReFS;
    case FsZfs: return MetadataZfs;
    case FsBtrfs: return MetadataBtrfs;
    case FsXfs: return MetadataXfs;
    case FsJfs: return MetadataJfs;
    case FsApfs: return MetadataApfs;
    default: return MetadataNone;
    }
}

// ---- Factories and construction ----

cScanner* CScanner::CreateCatalog(const QString& templates)
{
    // Gets no device, ranges or file systems: this scanner answers questions about the file types
    // and the templates loaded here.
    auto* scanner = new CScanner;
    scanner->m_templates = templates;
    scanner->m_engine = FileTypesEngine::Create();
    if (scanner->m_engine && !templates.isEmpty())
        scanner->m_engine->LoadTemplates(templates);
    // Templates refused while loading are left out of every search: the caller shows why.
    if (const auto* own = dynamic_cast<const FileTypes*>(scanner->m_engine))
        scanner->m_notices = own->GetTemplateErrors();
    return scanner;
}

// The two lists are read in pairs, so lists of different length give null, as does a missing
// device. The caller owns the scanner.
cScanner* CScanner::Create(CDevice* device, const QVector<quint64>& starts, const QVector<quint64>& sizes,
                           const QVector<int>& fileSystems, const QVector<int>& fileTypes, const QString& templates,
                           bool ignoreErrors)
{
    if (!device || starts.size() != sizes.size())
        return nullptr;
    return new CScanner(device, starts, sizes, fileSystems, false, false, nullptr, fileTypes, templates,
                        ignoreErrors);
}

// Scans just the volume's own sectors for file types: with no file systems selected, no detector
// is made. The volume is kept as the target, so AddFoundFile files each find there too. Null when
// the volume is missing or does not lie on a CDevice.
cScanner* CScanner::CreateForStorage(CVolume* volume, const QList<int>* fileTypes, const QString& templates,
                                     bool ignoreErrors, bool skipProperties)
{
    auto* device = volume ? dynamic_cast<CDevice*>(volume->GetDevice()) : nullptr;
    if (!device)
        return nullptr;
    QVector<int> types;
    if (fileTypes)
        for (int type : *fileTypes)
            types.append(type);
    return new CScanner(device, {volume->GetFirstSector()}, {volume->GetTotalSectors()}, QVector<int>(), false,
                        false, volume, types, templates, ignoreErrors, skipProperties);
}

CScanner::CScanner(CDevice* device, const QVector<quint64>& starts, const QVector<quint64>& sizes,
                   const QVector<int>& fileSystems, bool quickScan, bool skipFound, CVolume* targetVolume,
                   const QVector<int>& fileTypes, const QString& templates, bool ignoreErrors, bool skipProperties)
    : m_device(device), m_quickScan(quickScan), m_skipFound(skipFound), m_targetVolume(targetVolume),
      m_fileTypes(fileTypes), m_templates(templates), m_ignoreErrors(ignoreErrors), m_skipProperties(skipProperties)
{
    // Ranges come before RestrictToUnallocated, which cuts them, and the selection before
    // CreateDetectors, which reads it. The detectors receive this scanner while m_engine is not
    // yet set by this constructor, so theirs must not count on the loaded templates.
    TakeRanges(starts, sizes);
    for (int kind : fileSystems) {
        const int flag = FlagIndex(kind);
        if (flag >= 0)
            m_selected[flag] = true;
    }
    if (m_skipFound)
        RestrictToUnallocated();
    CreateDetectors();
    m_engine = FileTypesEngine::Create();
    if (m_engine && !m_templates.isEmpty())
        m_engine->LoadTemplates(m_templates);
    if (const auto* own = dynamic_cast<const FileTypes*>(m_engine))
        m_notices = own->GetTemplateErrors();
}

// Found volumes the device did not adopt go with the scanner.
CScanner::~CScanner()
{
    // A volume the device knows is left to the device; the rest are deleted here, last found
    // first.
    for (int i = m_foundVolumes.size() - 1; i >= 0; --i) {
        CVolume* volume = m_foundVolumes[i];
        if (volume && !volume->IsKnownVolume(nullptr))
            delete volume;
    }
    // The type folders hang in this volume's tree; m_typeFolders only points to them and frees
    // nothing itself.
    delete m_scannerVolume.load();
    delete m_engine;
    for (CScanDetector*& detector : m_detectors) {
        delete detector;
        detector = nullptr;
    }
}

// Sorted by start, a repeated start keeps the larger size, then neighbours
// that overlap or touch become one range.
void CScanner::TakeRanges(const QVector<quint64>& starts, const QVector<quint64>& sizes)
{
    if (!m_device)
        return;
    const quint64 total = m_device->GetTotalSectors();
    for (int i = 0; i < starts.size() && i < sizes.size(); ++i) {
        const quint64 start = starts[i];
        // A start beyond the device is dropped, and a size reaching past its end is cut: on 1000
        // sectors, start 900 with size 300 keeps 100.
        if (start >= total)
            continue;
        const quint64 size = qMin(sizes[i], total - start);
        int at = 0;
        while (at < m_rangeStarts.size() && m_rangeStarts[at] < start)
            ++at;
        if (at < m_rangeStarts.size() && m_rangeStarts[at] == start) {
            m_rangeSizes[at] = qMax(m_rangeSizes[at], size);
            continue;
        }
        m_rangeStarts.insert(at, start);
        m_rangeSizes.insert(at, size);
    }
    // Ranges 0+100 and 50+100 become 0+150; 0+100 and 100+20 touch and become 0+120. After a merge
    // i stays, as the grown range may now reach the next one too. The result is sorted with a gap
    // between neighbours, which ExcludeRange and ContinueAt build on.
    for (int i = 0; i + 1 < m_rangeStarts.size();) {
        const quint64 end = m_rangeStarts[i] + m_rangeSizes[i];
        if (end < m_rangeStarts[i + 1]) {
            ++i;
            continue;
        }
        const quint64 nextEnd = m_rangeStarts[i + 1] + m_rangeSizes[i + 1];
        m_rangeSizes[i] = qMax(end, nextEnd) - m_rangeStarts[i];
        m_rangeStarts.remove(i + 1);
        m_rangeSizes.remove(i + 1);
    }
}

// Only the device's unallocated areas stay: every stretch between them goes.
void CScanner::RestrictToUnallocated()
{
    // The cursor is the end of the areas seen so far, which must come in ascending order. On 1000
    // sectors with areas 100-199 and 500-599, the stretches 0-99, 200-499 and 600-999 are
    // excluded. With no area at all, nothing is left to scan.
    quint64 cursor = 0;
    const int areas = m_device->GetUnallocatedCount();
    for (int i = 0; i < areas; ++i) {
        CPartition* area = m_device->GetUnallocated(i);
        if (!area)
            continue;
        const quint64 first = area->GetFirstSector();
        if (first > cursor)
            ExcludeRange(cursor, first - cursor);
        cursor = qMax(cursor, first + area->GetTotalSectors());
    }
    const quint64 total = m_device->GetTotalSectors();
    if (total > cursor)
        ExcludeRange(cursor, total - cursor);
}

// Cuts the sectors out of every range they meet, keeping the lists sorted and of equal length.
// Ranges before the cut are passed over, and the first one at or after its end stops the loop.
void CScanner::ExcludeRange(quint64 start, quint64 count)
{
    const quint64 end = start + count;
    for (int i = 0; i < m_rangeStarts.size();) {
        const quint64 f = m_rangeStarts[i];
        const quint64 s = m_rangeSizes[i];
        if (f >= end)
            break;
        if (start >= f + s) {
            ++i;
            continue;
        }
        // A cut that begins inside a range first splits it there, and the next turn trims the
        // second half. Taking 20 sectors at 40 out of 0+100 gives 0+40 and 40+60, then 0+40 and
        // 60+40.
        if (start > f) {
            m_rangeSizes[i] = start - f;
            m_rangeStarts.insert(i + 1, start);
            m_rangeSizes.insert(i + 1, f + s - start);
            ++i;
            continue;
        }
        const quint64 cut = qMin(end, f + s);
        if (cut - f < s) {
            m_rangeStarts[i] = cut;
            m_rangeSizes[i] = f + s - cut;
            ++i;
        } else {
            // Nothing of the range is left. The next one moves into place i, so i is not advanced.
            m_rangeStarts.remove(i);
            m_rangeSizes.remove(i);
        }
    }
}

// Makes one detector per slot however many of its kinds are selected: Ext2 and Ext4 together share
// one. Slots with nothing selected stay null, and an empty factory makes none at all.
void CScanner::CreateDetectors()
{
    const DetectorFactory& factory = DetectorFactoryRef();
    if (!factory)
        return;
    for (int slot = 0; slot < 11; ++slot)
        for (int kind : kDetectorSlots[slot].kinds)
            if (kind != 0 && IsSelected(kind)) {
                m_detectors[slot] = factory(kDetectorSlots[slot].kinds[0], this);
                break;
            }
}

// Names each kind a built detector can serve, so FsExt3, FsExt4 and FsFat32 are listed although
// they share a slot. FsZfs can be selected but has no detector.
QVector<int> CScanner::BuiltInFamilies()
{
    return {FsFat, FsFat32, FsExFat, FsNtfs, FsApfs, FsHfsPlus, FsExt2, FsExt3, FsExt4, FsUfs, FsReFS, FsBtrfs, FsXfs, FsJfs};
}

// Works for scanners constructed afterwards; existing ones keep their detectors. The previous
// factory is returned so that the caller can put it back.
CScanner::DetectorFactory CScanner::SetDetectorFactory(DetectorFactory factory)
{
    DetectorFactory previous = DetectorFactoryRef();
    DetectorFactoryRef() = std::move(factory);
    return previous;
}

// ---- Selection and position ----

bool CScanner::IsSelected(int fileSystemKind) const
{
    const int flag = FlagIndex(fileSystemKind);
    return flag >= 0 && m_selected[flag];
}

// Sets the flag alone: no detector is created here for a kind added after construction. Unknown
// kinds are ignored.
void CScanner::Select(int fileSystemKind)
{
    const int flag = FlagIndex(fileSystemKind);
    if (flag >= 0)
        m_selected[flag] = true;
}

bool CScanner::HasFileSystems() const
{
    for (bool selected : m_selected)
        if (selected)
            return true;
    return false;
}

// Kinds of one slot give the same detector, so FsExt3 and FsExt2 answer alike. Null for a kind
// without a slot or whose slot was not selected.
CScanDetector* CScanner::DetectorFor(int fileSystemKind) const
{
    const int slot = SlotIndex(fileSystemKind);
    return slot >= 0 ? m_detectors[slot] : nullptr;
}

// Empty slots are kept as null entries, so the caller must check each one.
QVector<CScanDetector*> CScanner::DetectorsInOfferOrder() const
{
    QVector<CScanDetector*> detectors;
    for (CScanDetector* detector : m_detectors)
        detectors.append(detector);
    return detectors;
}

// Moves on within the current range and into the next when it is used up. What goes beyond the end
// is not carried over: at 90 of 100, a count of 20 leads to position 0 of the next range. The loop
// also passes ranges of size 0.
void CScanner::AdvanceInRange(quint64 count)
{
    m_positionInRange += count;
    while (m_currentRange < m_rangeStarts.size() && m_positionInRange >= m_rangeSizes[m_currentRange]) {
        // Emptied before the range moves on, in the order GetProgress relies on.
        m_positionInRange = 0;
        ++m_currentRange;
    }
}

// Jumps to a device sector, for instance behind a volume just found. Ranges that end at or before
// it are skipped, and a sector in the gap before a range leads to that range's start. With none
// left, the scan stands past the last range.
void CScanner::ContinueAt(quint64 sector)
{
    while (m_currentRange < m_rangeStarts.size()) {
        const quint64 first = m_rangeStarts[m_currentRange];
        const quint64 end = first + m_rangeSizes[m_currentRange];
        if (sector >= end) {
            m_positionInRange = 0;
            ++m_currentRange;
            continue;
        }
        // A sector inside the range never takes the position back: in range 1000+500 at position
        // 100, sector 1300 gives 300, while sector 1050 leaves 100.
        m_positionInRange = sector > first ? qMax(m_positionInRange.load(), sector - first) : 0;
        return;
    }
    m_positionInRange = 0;
}

void CScanner::SetTimes(const QDateTime& started, const QDateTime& finished)
{
    m_startedAt = started;
    m_finishedAt = finished;
}

// ---- cScanner ----

const FileTypes& CScanner::Catalogue() const
{
    const auto* own = dynamic_cast<const FileTypes*>(m_engine);
    return own ? *own : BuiltInCatalogue();
}

unsigned CScanner::GetFileTypeCount() const { return Catalogue().GetFileTypeCount(); }

bool CScanner::HasDetector(unsigned index) const { return Catalogue().HasDetector(index); }

bool CScanner::GetFileTypeInfo(unsigned index, QString* description, QString* extension, int* group,
                               int* parserId, quint8* speed, quint8* flag) const
{
    // If the catalogue sets no parser, the caller gets -1, which is what ~0u becomes as an int.
    unsigned parser = ~0u;
    const bool known = Catalogue().GetFileTypeInfo(index, description, extension, group, &parser, speed, flag);
    if (parserId)
        *parserId = int(parser);
    return known;
}

unsigned CScanner::GetGroupCount() const { return FileTypes::GroupCount; }

QString CScanner::GetGroupName(unsigned position, QList<int>* types, int* id) const
{
    if (types)
        types->clear();
    if (id)
        *id = -1;
    QVector<int> members;
    // The members are asked for only when the caller wants them, then copied into the caller's
    // kind of list.
    const QString name = Catalogue().GetGroupName(position, types ? &members : nullptr, id);
    if (types)
        for (int index : members)
            types->append(index);
    return name;
}

QVector<int> CScanner::GetUngroupedTemplates() const { return Catalogue().GetUngroupedTemplates(); }

QString CScanner::GetTemplateName(int index) const { return Catalogue().GetTemplateName(index); }

unsigned CScanner::GetParserCount() const { return FileTypes::ParserCount; }

QString CScanner::GetParserName(unsigned parser, QVector<int>* types) const
{
    return Catalogue().GetParserName(parser, types);
}

// Gives back what a scan was set up with. The ranges are those left after merging and cutting, not
// the ones first passed in, and ignoreErrors may have been switched on by an IgnoreAll answer
// since.
CDevice* CScanner::GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizes, QVector<int>* fileSystems,
                                     QVector<int>* fileTypes, QString* templates, bool* ignoreErrors) const
{
    if (starts)
        *starts = m_rangeStarts;
    if (sizes)
        *sizes = m_rangeSizes;
    if (fileSystems) {
        fileSystems->clear();
        for (int kind : kListedKinds)
            if (IsSelected(kind))
                fileSystems->append(kind);
    }
    if (fileTypes)
        *fileTypes = m_fileTypes;
    if (templates)
        *templates = m_templates;
    if (ignoreErrors)
        *ignoreErrors = m_ignoreErrors;
    return m_device;
}

// Counts the sectors scanned so far: all earlier ranges in full plus the position in the current
// one. With ranges of 100 and 200 sectors, position 50 in the second gives 150. Gaps between
// ranges do not count.
quint64 CScanner::GetProgress(QDateTime* started, QDateTime* ended) const
{
    if (started)
        *started = m_startedAt;
    if (ended)
        *ended = m_finishedAt;
    // The range first: the scan thread empties the position before it moves
    // the range on, so a new range is never read with the old one's position.
    const int range = m_currentRange;
    quint64 done = 0;
    for (int i = 0; i < range && i < m_rangeSizes.size(); ++i)
        done += m_rangeSizes[i];
    return done + m_positionInRange;
}

unsigned CScanner::GetFoundFileCount() const
{
    // The volume is published after its folders, so once it is seen the list of type folders is
    // complete and no longer grows.
    if (!GetScannerVolume())
        return 0;
    quint64 count = 0;
    for (CTemplateFolder* folder : m_typeFolders)
        count += quint64(folder->GetRecordCount());
    return unsigned(qMin<quint64>(count, ~0u));
}

// The index runs through the type folders one after another, in catalogue order. With 3 files in
// the first folder and 5 in the second, index 4 is the second file of the second folder. A new
// find in an earlier folder shifts the later indices, so an index names the same file only while
// nothing is added.
CEntry* CScanner::GetFoundFile(unsigned index, quint64* firstPosition, int* typeIndex) const
{
    if (firstPosition)
        *firstPosition = 0;
    if (typeIndex)
        *typeIndex = -1;
    if (!GetScannerVolume())
        return nullptr;
    for (CTemplateFolder* folder : m_typeFolders) {
        const unsigned records = unsigned(folder->GetRecordCount());
        if (index >= records) {
            index -= records;
            continue;
        }
        auto* file = static_cast<CEntry*>(folder->GetChild(int(index)));
        if (!file)
            return nullptr;
        if (firstPosition) {
            // The position is the start of the first run; a file without runs gives the largest
            // 64-bit value, as 0 is a valid start.
            QVector<quint64> starts, counts;
            file->GetClusterRuns(&starts, &counts);
            *firstPosition = starts.isEmpty() ? ~quint64(0) : starts.first();
        }
        if (typeIndex)
            *typeIndex = int(file->GetId());
        return file;
    }
    return nullptr;
}

CEntry* CScanner::GetFoundTypeFolder(unsigned index) const
{
    if (!GetScannerVolume() || index >= unsigned(m_typeFolders.size()))
        return nullptr;
    return m_typeFolders[int(index)];
}

// Packs two 32-bit numbers, lowest byte first on any machine: 6, then the NTFS detector's
// candidate count. Without that detector the count is -1, stored as four bytes of 0xFF.
QByteArray CScanner::GetStatistics() const
{
    const CScanDetector* ntfs = DetectorFor(FsNtfs);
    const qint32 values[2] = {6, ntfs ? ntfs->GetCandidateCount() : -1};
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = char((quint32(values[i]) >> (8 * b)) & 0xFF);
    return bytes;
}

// Nothing is built while a scan runs, and no scan starts while a build runs:
// a detector's candidates are the scan's working state.
CVolume* CScanner::BuildVolume(int fileSystemKind, quint64 firstSector, quint64 sectorCount)
{
    QMutexLocker lock(&m_buildMutex);
    if (!m_device || ScanThread() || sectorCount == 0)
        return nullptr;
    const quint64 total = m_device->GetTotalSectors();
    // Comparing with what is left avoids an overflowing sum: on 1000 sectors, 200 from 900 fails
    // as only 100 remain.
    if (firstSector > total || sectorCount > total - firstSector)
        return nullptr;
    if (fileSystemKind == FsZfs)
        return nullptr;
    CScanDetector* detector = DetectorFor(fileSystemKind);
    if (!detector)
        return nullptr;
    CVolume* volume = detector->BuildVolume(fileSystemKind, firstSector, sectorCount);
    // Listing makes the scanner responsible for deleting the volume unless the device knows it.
    // The caller gets a pointer it must not delete.
    if (volume)
        AddFoundVolume(volume);
    return volume;
}

unsigned CScanner::GetFoundVolumeCount() const
{
    QMutexLocker lock(&m_resultMutex);
    return unsigned(m_foundVolumes.size());
}

// The pointer stays the scanner's, or the device's once adopted; an index out of range gives null.
CVolume* CScanner::GetFoundVolume(int index) const
{
    QMutexLocker lock(&m_resultMutex);
    return index >= 0 && index < m_foundVolumes.size() ? m_foundVolumes[index] : nullptr;
}

unsigned CScanner::GetMetadataHitCount() const
{
    QMutexLocker lock(&m_resultMutex);
    return unsigned(m_metadataHits.size());
}

int CScanner::GetMetadataHit(int index, quint64* sector) const
{
    QMutexLocker lock(&m_resultMutex);
    // An index out of range gives MetadataNone and sector 0, so the kind must be checked before
    // the sector is used.
    if (index < 0 || index >= m_metadataHits.size()) {
        if (sector)
            *sector = 0;
        return MetadataNone;
    }
    if (sector)
        *sector = m_metadataHits[index].sector;
    return m_metadataHits[index].kind;
}

// ---- Results and reads for the job and the detectors ----

void CScanner::AddMetadataHit(quint64 sector, int kind)
{
    {
        // The lock covers the list alone and ends before the event is sent, so a listener may read
        // the hits from its handler.
        QMutexLocker lock(&m_resultMutex);
        m_metadataHits.append({sector, kind});
    }
    if (CProcess* job = ScanThread())
        job->SendScanDeviceEvent(this, sector, nullptr, -1, 0, QString(), QDateTime(), kind);
}

void CScanner::AddFoundVolume(CVolume* volume)
{
    // A detector that reports what it builds may be asked through BuildVolume,
    // which reports it too: listed once, deleted once.
    {
        QMutexLocker lock(&m_resultMutex);
        // A volume listed before is dropped without a second event; a null one is ignored.
        if (!volume || m_listedVolumes.contains(volume))
            return;
        m_listedVolumes.insert(volume);
        m_foundVolumes.append(volume);
    }
    if (CProcess* job = ScanThread())
        job->SendScanDeviceEvent(this, volume->GetFirstSector(), volume, -1, 0, QString(), QDateTime(), 0);
}

// Files one find in the scanner's own folder for its type, then in the target volume if there is
// one, and last tells the job's listeners. The order matters: the event carries the entry, which
// must exist by then.
void CScanner::AddFoundFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs,
                            const QString& name, const QDateTime& created)
{
    if (!m_device)
        return;
    // Names come from file contents and end up as file names on recovery.
    const QString safeName = name.isEmpty() ? name : CEntry::MakeSafeFileName(name);
    // Made at the first find only; a scan that finds no files never builds the folders.
    if (!m_scannerVolume)
        CreateScannerVolume();
    // A find the scanner cannot keep is not filed in the scanned volume
    // either: the two lists stay alike, and no file is there without its event.
    if (typeIndex >= unsigned(m_typeFolders.size()) || !m_typeFolders[int(typeIndex)]->Append(firstSector, size, runs,
                                                                                             safeName))
        return;
    CEntry* filed = nullptr;
    if (m_targetVolume) {
        QString description, extension;
        Catalogue().GetFileTypeInfo(typeIndex, &description, &extension);
        // The target volume counts from its own first sector: with a volume at 2048, a find at
        // 5000 is passed as 2952. The runs are handed on unchanged.
        const quint64 volumeFirst = m_targetVolume->GetFirstSector();
        m_targetVolume->AddFoundFile(GetFileTypeCount(), typeIndex, description, extension,
                                     firstSector >= volumeFirst ? firstSector - volumeFirst : firstSector, size, runs,
                                     safeName, created, nullptr, &filed);
        // A volume with no tree of its own (a file system the kernel does
        // not read) files nothing: the scanner's own entry stands for the find.
        if (!filed) {
            CTemplateFolder* folder = m_typeFolders[int(typeIndex)];
            // The find was appended to this folder just above, so it is the last child.
            filed = static_cast<CEntry*>(folder->GetChild(folder->GetRecordCount() - 1));
        }
    }
    if (CProcess* job = ScanThread())
        job->SendScanDeviceEvent(this, firstSector, nullptr, int(typeIndex), size, safeName, created, 0, filed);
}

// A volume of no file system over the whole device, its root folder and one
// folder per catalogue type, all at once, so that a find never looks for its
// folder.
void CScanner::CreateScannerVolume()
{
    quint8 shift = 0;
    // Finds the power of two that holds a sector: 512 gives 9 and 4096 gives 12.
    while (shift < 31 && (1u << shift) < m_device->GetSectorSize())
        ++shift;
    auto* volume = new CVolumeXXX(m_device, 0, m_device->GetTotalSectors(), FsUnknown,
                                  QStringLiteral("Temporary Volume for Scanner"), shift, 0, 0);
    auto* root = new CTemplateFolder(~quint64(0), volume, nullptr, QString(), CTemplateFolder::RootAttributes);
    volume->SetRootEntry(root);
    const FileTypes& catalogue = Catalogue();
    const unsigned count = catalogue.GetFileTypeCount();
    m_typeFolders.reserve(int(count));
    // Folders are added in catalogue order without gaps, so a type's index is also its folder's
    // place in m_typeFolders. AddFoundFile and GetFoundTypeFolder depend on this.
    for (unsigned index = 0; index < count; ++index) {
        QString description, extension;
        catalogue.GetFileTypeInfo(index, &description, &extension);
        m_typeFolders.append(new CTemplateFolder(index, volume, root, description + QLatin1Char('.') + extension,
                                                 CTemplateFolder::TypeAttributes));
    }
    // Stored last and with release order: a thread that sees the pointer through an acquiring load
    // also sees the finished folders.
    m_scannerVolume.store(volume, std::memory_order_release);
}

// False means the caller should give up: an abort, no device, or an error with no job to ask. True
// means go on, but the buffer holds data only if failed is false; a skipped error or an offset
// past the end returns true with failed set.
bool CScanner::Read(quint64 offset, quint32 length, char* buffer, bool* failed)
{
    *failed = true;
    if (!m_device)
        return false;
    const quint64 total = m_device->GetTotalSize();
    if (offset >= total)
        return true;
    quint32 inside = length;
    // The part beyond the device is filled with zeros: at offset 900 of 1000 bytes, a length of
    // 200 reads 100 and clears the other 100.
    if (length > total - offset) {
        inside = quint32(total - offset);
        memset(buffer + inside, 0, length - inside);
    }
    for (;;) {
        int error = 0;
        if (m_device->ReadBytes(offset, inside, buffer, &error)) {
            *failed = false;
            return true;
        }
        CProcess* job = ScanThread();
        if (!job)
            return false;
        // With m_ignoreErrors set this goes out as a notice and comes back as Ignore, so nobody is
        // asked; a job already stopped gives Abort.
        const int answer = job->SendActionEvent(SectorReadError, m_device, offset / m_device->GetSectorSize(), 1,
                                                m_device->GetDisplayName(), error, m_ignoreErrors,
                                                Abort | Retry | Ignore | IgnoreAll);
        if (answer == Abort)
            return false;
        if (answer == Retry)
            continue;
        // From now on later errors, in this and other calls, are only notified. The present block
        // is skipped and failed stays true.
        if (answer == IgnoreAll)
            m_ignoreErrors = true;
        return true;
    }
}

void CScanner::ReportNotice(quint64 offset, const QString& text)
{
    {
        QMutexLocker lock(&m_noticeMutex);
        // Only the text is compared, so the same notice at another offset is not repeated.
        if (m_notices.contains(text))
            return;
        m_notices.append(text);
    }
    // Readers side by side find the same things again: the job's own one tells.
    CProcess* job = ScanThread();
    if (job && QThread::currentThread() == job)
        job->SendActionEvent(TemplateLeftOut, m_device, offset, 1, text, 0, true, 0);
}

QStringList CScanner::GetNotices() const
{
    QMutexLocker lock(&m_noticeMutex);
    return m_notices;
}

// Reports an error that ends the scan: the job is stopped whatever the listener answers. The
// result is always false, so a caller can return it directly as its own failure.
bool CScanner::ReportError(quint64 offset)
{
    if (CProcess* job = ScanThread()) {
        job->SendActionEvent(CoreError, m_device, offset, 1, m_device ? m_device->GetDisplayName() : QString(), 0,
                             false, Abort);
        job->Stop(0);
    }
    return false;
}
