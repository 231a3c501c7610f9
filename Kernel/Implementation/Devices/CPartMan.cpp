/*
 * Changes the partition table of one disk and keeps what is needed to take each change back. An
 * operation adds a job record, runs the shared checks, claims the device, edits a copy of the
 * sectors in memory and hands it to WriteWithUndo, which records the old bytes before it writes.
 * ReloadAfter then drops the claim and has the device read its table again. Rollback takes records
 * back from the newest on, each after a check that the disk still holds what was written. The MBR
 * entry and logical chain edits also accept a null job, which runs their checks without writing.
 */
#include "CPartMan.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CProcess.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "FileSystemRecognition.h"
#include "KernelErrors.h"
#include "Platform/BlockDevices.h"
#include "Platform/CPlatformFile.h"
#include "Structures/ByteReader.h"
#include "Structures/GptTable.h"
#include "Structures/LogicalChain.h"
#include "Structures/MbrEntry.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Stands for no sector. It lies above every 32-bit start an MBR entry can hold, so it never equals
// a real one.
constexpr quint64 kNone = ~quint64(0);
// A packed run begins with a 4-byte length and an 8-byte disk offset, both little-endian; its
// bytes follow.
constexpr int kRunHeader = 12;
constexpr size_t kEntriesAt = kMbrEntriesAt;

// Boot code for an MBR written by this program (x86 real mode, 16-bit): it
// moves itself to 0000:0600, finds the active entry, reads that partition's
// first sector to 0000:7C00 with an extended BIOS read and jumps to it when it
// ends in 55 AA. On failure it prints why, waits for a key and hands over to
// the next boot device (int 18h). The rest of the 440 bytes are zero.
// Assembled from MbrBoot.S beside this file.
const quint8 kBootProgram[] = {
    0xFA, 0x31, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xD8, 0x8E, 0xC0, 0xFB, 0xFC, 0xBE, 0x00,
    0x7C, 0xBF, 0x00, 0x06, 0xB9, 0x00, 0x01, 0xF3, 0xA5, 0xEA, 0x1E, 0x06, 0x00, 0x00, 0x88, 0x16,
    0x86, 0x06, 0xBE, 0xBE, 0x07, 0xB9, 0x04, 0x00, 0x80, 0x3C, 0x80, 0x74, 0x0A, 0x83, 0xC6, 0x10,
    0xE2, 0xF6, 0xBE, 0x97, 0x06, 0xEB, 0x2E, 0x66, 0x8B, 0x44, 0x08, 0x66, 0xA3, 0x8F, 0x06, 0xBE,
    0x87, 0x06, 0xB4, 0x42, 0x8A, 0x16, 0x86, 0x06, 0xCD, 0x13, 0x72, 0x11, 0x81, 0x3E, 0xFE, 0x7D,
    0x55, 0xAA, 0x75, 0x0E, 0x8A, 0x16, 0x86, 0x06, 0xEA, 0x00, 0x7C, 0x00, 0x00, 0xBE, 0xB5, 0x06,
    0xEB, 0x03, 0xBE, 0xD2, 0x06, 0xE8, 0x0F, 0x00, 0xBE, 0xEE, 0x06, 0xE8, 0x09, 0x00, 0x30, 0xE4,
    0xCD, 0x16, 0xCD, 0x18, 0xF4, 0xEB, 0xFD, 0xAC, 0x84, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB, 0x07,
    0x00, 0xCD, 0x10, 0xEB, 0xF2, 0xC3, 0x80, 0x10, 0x00, 0x01, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x63, 0x74, 0x69, 0x76, 0x65, 0x20, 0x70, 0x61,
    0x72, 0x74, 0x69, 0x74, 0x69, 0x6F, 0x6E, 0x20, 0x6E, 0x6F, 0x74, 0x20, 0x66, 0x6F, 0x75, 0x6E,
    0x64, 0x21, 0x0D, 0x0A, 0x00, 0x45, 0x72, 0x72, 0x6F, 0x72, 0x20, 0x72, 0x65, 0x61, 0x64, 0x69,
    0x6E, 0x67, 0x20, 0x62, 0x6F, 0x6F, 0x74, 0x20, 0x73, 0x65, 0x63, 0x74, 0x6F, 0x72, 0x21, 0x0D,
    0x0A, 0x00, 0x4D, 0x69, 0x73, 0x73, 0x69, 0x6E, 0x67, 0x20, 0x6F, 0x70, 0x65, 0x72, 0x61, 0x74,
    0x69, 0x6F, 0x6E, 0x20, 0x73, 0x79, 0x73, 0x74, 0x65, 0x6D, 0x21, 0x0D, 0x0A, 0x00, 0x50, 0x72,
    0x65, 0x73, 0x73, 0x20, 0x61, 0x6E, 0x79, 0x20, 0x6B, 0x65, 0x79, 0x20, 0x2E, 0x2E, 0x2E, 0x0D,
    0x0A, 0x00,
};

// The boot code area of an MBR is 440 bytes long and the disk signature follows it, so the padding
// has to stop exactly there.
QByteArray BootCode()
{
    QByteArray code(reinterpret_cast<const char*>(kBootProgram), int(sizeof(kBootProgram)));
    code.append(QByteArray(440 - int(sizeof(kBootProgram)), '\0'));
    return code;
}

// The caller keeps index within 0 to 3. Index 2 gives the slot 32 bytes after the first one.
quint8* EntryAt(quint8* sector, int index)
{
    return sector + kEntriesAt + size_t(index) * kMbrEntryBytes;
}

// Every byte counts: an entry with type 0 but a leftover start sector is not blank, and Valid then
// rejects it.
bool Blank(const quint8* entry)
{
    return std::all_of(entry, entry + kMbrEntryBytes, [](quint8 b) { return b == 0; });
}

// The start sector as stored. In the four slots of the MBR it counts from the start of the disk;
// in an EBR it is relative, see RewriteLogicalChain.
quint32 First(const quint8* entry)
{
    return ByteReader(entry, kMbrEntryBytes).LE32(8);
}

quint32 Count(const quint8* entry)
{
    return ByteReader(entry, kMbrEntryBytes).LE32(12);
}

// The rule every reader of a table applies: blank, or type, start and size set.
bool Valid(const quint8* entry)
{
    return Blank(entry) || (entry[4] != 0 && First(entry) != 0 && Count(entry) != 0);
}

// Asks the shared type mapping, so that every type number it takes for an extended partition is
// treated alike here.
bool ExtendedType(quint8 type)
{
    return PartitionTypeToFileSystem(type) == FsExtended;
}

// With these types the real layout is kept elsewhere, in the LDM database or the GPT, so the edits
// below refuse a table that contains one.
bool ForeignType(quint8 type)
{
    return type == kMbrTypeLdm || type == kMbrTypeProtective;
}

// Puts the run in front, so the packed data reads newest first and walking it forward reverses the
// writes. An empty byte array still makes a 12-byte run, which keeps the undo and written lists
// paired by position. Two runs of 512 bytes pack to 1048 bytes.
void PutRun(QByteArray* runs, quint64 offset, const QByteArray& bytes)
{
    QByteArray run(kRunHeader, '\0');
    ByteWriter put(&run);
    put.PutLE32(0, quint32(bytes.size()));
    put.PutLE64(4, offset);
    runs->prepend(run + bytes);
}

struct Run {
    quint64 offset;
    QByteArray bytes;
};

// The runs of packed undo data, newest first; false when it does not parse.
bool SplitRuns(const QByteArray& runs, QVector<Run>* out)
{
    out->clear();
    const ByteReader read(runs.constData(), size_t(runs.size()));
    size_t at = 0;
    while (at < size_t(runs.size())) {
        // The header, and then the bytes it announces, must lie inside the data, so a cut-off tail
        // fails instead of being read past its end.
        if (!read.Has(at, kRunHeader))
            return false;
        const quint32 length = read.LE32(at);
        if (!read.Has(at + kRunHeader, length))
            return false;
        out->append({read.LE64(at + 4), runs.mid(int(at + kRunHeader), int(length))});
        // A first run of 512 bytes puts the next header at 524.
        at += kRunHeader + length;
    }
    return true;
}

QString Hex(quint64 value)
{
    return QStringLiteral("0x%1").arg(value, 0, 16);
}

} // namespace

// The kind stored in a job record is the index, so the order of the names must match the kind
// values. Kinds 1 and 3 share one text; a kind outside the list gets a general one.
QString GetPartManJobName(int kind)
{
    static const char* const names[] = {
        "Disk Initialized (MBR)", "Disk Initialized (GPT)", "Disk Initialized with One Partition",
        "Disk Initialized (GPT)", "Converted from GPT to MBR", "Converted from MBR to GPT", "Partition Created",
        "Partition Restored", "Partition Deleted", "Partition set Active", "Client Data Written",
        "Partition Resized",
    };
    if (kind < 0 || size_t(kind) >= std::size(names))
        return QStringLiteral("Unknown Partition Job");
    return QString::fromLatin1(names[kind]);
}

CPartMan::CPartMan(CDevice* device)
    : m_device(device)
{
}

// A claim still held is given back through m_device, so in that case the device must outlive this
// object.
CPartMan::~CPartMan()
{
    Release();
}

// Forgets the newest records and leaves the disk alone, so those changes can no longer be rolled
// back. A negative count, or one not below the present number, changes nothing.
void CPartMan::TruncateRestorePoints(int count)
{
    if (count >= 0 && count < m_records.size())
        m_records.resize(count);
}

// The pointer leads into m_records and is valid only until a record is added or removed. The texts
// of the previous operation are cleared here, so a new job does not report an old reason.
PartManJob* CPartMan::AddRecord(int kind)
{
    m_message.clear();
    m_systemReason.clear();
    PartManJob job;
    job.kind = kind;
    job.time = QDateTime::currentDateTime();
    m_records.append(job);
    return &m_records.last();
}

// Stores the outcome in the record, so failed attempts stay listed with their error, and passes
// the result on for use in a return statement.
KernelError CPartMan::Finish(PartManJob* job, KernelError result, int* error)
{
    job->result = result;
    job->error = error ? *error : 0;
    return result;
}

// Describes a ready removable disk without a table, whose single volume starts at sector 0 and has
// no known file system. PlaceMbrEntry uses this to reject any leftover entry, since what fills the
// table area there need not be a table.
bool CPartMan::IsUnpartitionedRemovable() const
{
    if (m_device->GetPartitionStyle() != PartitioningVolume || m_device->GetDeviceType() != DeviceKindRemovable
        || !m_device->IsReady() || m_device->GetVolumeCount() != 1)
        return false;
    CVolume* volume = m_device->GetVolume(0);
    return volume && volume->GetFileSystemType() == FsUnknown && volume->GetFirstSector() == 0;
}

// The first job to ask gets the hold, and the same job may ask again: a failed exchange loads the
// present holder into none, which is then compared with job. A null job is refused.
bool CPartMan::HoldForJob(CProcess* job)
{
    CProcess* none = nullptr;
    return job && (m_holder.compare_exchange_strong(none, job) || none == job);
}

// The exchange succeeds only if this job is the holder, so one job cannot drop the hold of
// another.
void CPartMan::ReleaseJobHold(CProcess* job)
{
    CProcess* held = job;
    m_holder.compare_exchange_strong(held, nullptr);
}

// A job is its own thread object, so the holder counts as the caller only when this runs on its
// thread. Null means either no holder or a call from elsewhere.
CProcess* CPartMan::CallingHolder() const
{
    CProcess* holder = m_holder.load();
    return holder && static_cast<QThread*>(holder) == QThread::currentThread() ? holder : nullptr;
}

// Another job's hold makes the disk busy at once. Otherwise the users of the object decide: with
// no holder a single user is enough, while a holder that calls for itself passes if it is the one
// user listed.
bool CPartMan::BusyForCaller(cStorage* object) const
{
    CProcess* holder = m_holder.load();
    if (holder && !CallingHolder())
        return true;
    QVector<CProcess*> users;
    if (!object->IsInUse(&users))
        return false;
    return !holder || users.size() != 1 || users.first() != holder;
}

// The tests run in a fixed order and the first failure decides the code: a disk both locked and
// not ready is reported as locked. The bits select the tests, and the caller works out
// partitioningAccepted, as each operation accepts different styles.
KernelError CPartMan::CommonChecks(unsigned checks, bool partitioningAccepted) const
{
    if ((checks & CheckInUse) && BusyForCaller(m_device))
        return KernelErrorDeviceLocked;
    if ((checks & CheckReady) && !m_device->IsReady())
        return KernelErrorDeviceNotReady;
    if ((checks & CheckInitialized) && !m_device->IsInitialized())
        return KernelErrorDeviceNotInitialized;
    if ((checks & CheckPartitioning) && !partitioningAccepted)
        return KernelErrorUnsupportedPartitioning;
    if ((checks & CheckManagers) && (m_device->HasLdm() || m_device->HasLvm() || m_device->HasWss()))
        return KernelErrorVolumeManagerDevice;
    if ((checks & CheckDeviceKind) && m_device->GetDeviceType() != DeviceKindFixed
        && m_device->GetDeviceType() != DeviceKindRemovable)
        return KernelErrorUnsupportedDeviceKind;
    return KernelErrorValid;
}

// Once the device is claimed, a further call returns early, so WriteWithUndo can ask before each
// write. A refusal leaves its reason in m_message.
KernelError CPartMan::Claim(int* error)
{
    // The holding job itself may go on. The error is set to 0 because no system call has failed
    // here.
    if (m_holder.load() && !CallingHolder()) {
        m_message = QStringLiteral("%1 is held by a running job; try again when it has ended")
                        .arg(m_device->GetDisplayName());
        if (error)
            *error = 0;
        return KernelErrorDeviceLocked;
    }
    if (m_claimedDevice)
        return KernelErrorValid;
    m_message.clear();
    // Nothing on this disk may be mounted while its table changes under it:
    // the system would keep using the old layout.
    QVector<Platform::StorageStretch> stretches;
    Platform::IBlockDevices* devices = Platform::GetBlockDevices();
    CPlatformFile* file = m_device->GetPlatformFile();
    QStringList images;
    if (m_device->GetImageHandle())
        m_device->GetImageFiles(nullptr, nullptr, &images);
    // Images are looked up by their files and a real device by its number; both end up as
    // stretches to compare with the mounted file systems.
    for (const QString& image : images)
        stretches.append(Platform::FileStretch(image));
    quint64 number = 0;
    if (file && devices->DeviceOfName(file->GetPath(), &number))
        stretches += Platform::BottomStretches(devices, number);
    const QStringList points = stretches.isEmpty() ? QStringList() : Platform::MountPointsOver(devices, stretches);
    if (!points.isEmpty()) {
        m_message = QStringLiteral("%1 is in use: a file system on it is mounted on %2; unmount it first")
                        .arg(m_device->GetDisplayName(), points.join(QStringLiteral(", ")));
        if (error)
            *error = ErrorBusy;
        if (m_device->GetRoot())
            m_device->GetRoot()->SendInternalEvent(m_message);
        return KernelErrorDeviceLocked;
    }
    // Exclusive access is taken on a real device alone. For an image or a RAID the mount check
    // above is the whole test, and as the flag stays false it is repeated at each call.
    if (file && m_device->GetImageHandle() == nullptr && m_device->GetRaidHandle() == nullptr) {
        if (!file->ClaimDevice()) {
            if (error)
                *error = file->GetLastError();
            m_message = QStringLiteral("%1 could not be held for writing alone; something else has it open")
                            .arg(m_device->GetDisplayName());
            if (m_device->GetRoot())
                m_device->GetRoot()->SendInternalEvent(m_message);
            return KernelErrorDeviceLocked;
        }
        m_claimedDevice = true;
    }
    return KernelErrorValid;
}

// Without a claim this does nothing, so calling it twice does no harm. A job's hold in m_holder is
// separate and stays.
void CPartMan::Release()
{
    if (!m_claimedDevice)
        return;
    m_claimedDevice = false;
    if (CPlatformFile* file = m_device->GetPlatformFile())
        file->ReleaseDevice();
}

// Whole sectors of the device's own size straight from the disk, never the
// byte cache: a table another program changed is seen as it is now.
bool CPartMan::ReadDisk(quint64 offset, quint32 length, void* buffer, int* error)
{
    // With 512-byte sectors, offset 1000 and length 100 give first 1 and end 3: sectors 1 and 2
    // are read, and the copy starts at byte 488 of the buffer.
    const quint64 sectorSize = m_device->GetSectorSize();
    const quint64 first = offset / sectorSize;
    const quint64 end = (offset + length + sectorSize - 1) / sectorSize;
    QByteArray sectors(int((end - first) * sectorSize), '\0');
    if (!m_device->ReadSectors(first, quint32(end - first), sectors.data(), error))
        return false;
    std::memcpy(buffer, sectors.constData() + (offset - first * sectorSize), length);
    return true;
}

// The bytes merged into the sectors as they are on the disk, written whole.
bool CPartMan::WriteDisk(quint64 offset, quint32 length, const void* bytes, int* error)
{
    const quint64 sectorSize = m_device->GetSectorSize();
    const quint64 first = offset / sectorSize;
    const quint64 end = (offset + length + sectorSize - 1) / sectorSize;
    QByteArray sectors(int((end - first) * sectorSize), '\0');
    // Sectors that are replaced whole need no read. Otherwise the bytes around the new ones must
    // go back unchanged: 512 bytes at offset 0 of a disk with 4096-byte sectors rewrite the whole
    // sector, 3584 bytes of it as read.
    if ((offset % sectorSize != 0 || length % sectorSize != 0)
        && !m_device->ReadSectors(first, quint32(end - first), sectors.data(), error))
        return false;
    std::memcpy(sectors.data() + (offset - first * sectorSize), bytes, length);
    return m_device->WriteSectors(first, quint32(end - first), sectors.constData(), error);
}

// Reads the old bytes, records them, then writes. A null job returns success before anything is
// read or claimed, which is what makes a trial run possible.
KernelError CPartMan::WriteWithUndo(quint64 offset, quint32 length, const void* bytes, PartManJob* job, int* error)
{
    if (!job)
        return KernelErrorValid;
    WriteClaim hold(this);
    if (KernelError refused = Claim(error))
        return refused;
    QByteArray before(int(length), '\0');
    if (!ReadDisk(offset, length, before.data(), error))
        return KernelErrorDeviceRead;
    // Recorded before the write, because a write that fails halfway may already have changed some
    // sectors.
    PutRun(&job->undo, offset, before);
    if (!WriteDisk(offset, length, static_cast<const char*>(bytes), error)) {
        // What a failed write left on the disk is unknown. The empty run tells StillOnDisk not to
        // compare these bytes and keeps both lists the same length.
        PutRun(&job->written, offset, QByteArray());
        return KernelErrorDeviceWrite;
    }
    PutRun(&job->written, offset, QByteArray(static_cast<const char*>(bytes), int(length)));
    return KernelErrorValid;
}

// Compares the disk with what the job wrote. False means the job must not be undone, and m_message
// tells why.
bool CPartMan::StillOnDisk(const PartManJob& job, int* error)
{
    QVector<Run> undo, written;
    // Undo and written runs belong together by position, so different counts make the record
    // useless. A job that wrote nothing has two empty lists and passes.
    if (!SplitRuns(job.undo, &undo) || !SplitRuns(job.written, &written) || written.size() != undo.size()) {
        m_message = QStringLiteral("The change \"%1\" of %2 carries no record of what it wrote; it is not rolled back")
                        .arg(GetPartManJobName(job.kind), m_device->GetDisplayName());
        return false;
    }
    // Newest run first: a byte an earlier run wrote and a later one wrote
    // again must hold the later one's value.
    for (int i = 0; i < written.size(); ++i) {
        const Run& run = written[i];
        if (run.bytes.isEmpty())
            continue;
        QByteArray now(run.bytes.size(), '\0');
        if (!ReadDisk(run.offset, quint32(now.size()), now.data(), error)) {
            m_message = QStringLiteral("%1 could not be read at byte %2 to check it before the rollback")
                            .arg(m_device->GetDisplayName(), Hex(run.offset));
            return false;
        }
        for (int b = 0; b < now.size(); ++b) {
            const quint64 at = run.offset + quint64(b);
            bool newer = false;
            // If written[1] covers bytes 0 to 511 and the newer written[0] covers 0 to 99, then
            // for written[1] bytes 0 to 99 are passed over and 100 to 511 are compared. A newer
            // run without bytes hides nothing.
            for (int k = 0; k < i && !newer; ++k)
                newer = !written[k].bytes.isEmpty() && at >= written[k].offset
                        && at < written[k].offset + quint64(written[k].bytes.size());
            if (!newer && now[b] != run.bytes[b]) {
                m_message = QStringLiteral("%1 was changed at byte %2 after \"%3\"; rolling that back would write "
                                           "over the newer change, so nothing was written")
                                .arg(m_device->GetDisplayName(), Hex(at), GetPartManJobName(job.kind));
                return false;
            }
        }
    }
    return true;
}

// Undoes the record at index and all newer ones, then reloads the table once. With five records,
// index 3 takes back 4 and then 3 and leaves 0 to 2. A failure stops the loop; the records undone
// by then are already gone from the list.
KernelError CPartMan::Rollback(unsigned index, int* error)
{
    if (error)
        *error = 0;
    m_message.clear();
    m_systemReason.clear();
    if (index >= unsigned(m_records.size()))
        return KernelErrorInvalidParameter;
    WriteClaim hold(this);
    if (KernelError refused = Claim(error))
        return refused;
    while (index < unsigned(m_records.size()))
        if (KernelError failed = UndoNewest(error))
            return failed;
    Release();
    int reload = 0;
    if (!m_device->ReloadPartitions(CallingHolder(), &reload)) {
        if (error)
            *error = reload;
        m_systemReason = m_device->GetReloadReason();
        return KernelErrorDeviceUpdate;
    }
    return KernelErrorValid;
}

// Takes back one record and does not reload the table, which is left to the caller. The record
// leaves the list only after all its bytes are written back.
KernelError CPartMan::UndoNewest(int* error)
{
    if (error)
        *error = 0;
    m_message.clear();
    if (m_records.isEmpty())
        return KernelErrorInvalidParameter;
    WriteClaim hold(this);
    if (KernelError refused = Claim(error))
        return refused;
    const PartManJob& job = m_records.last();
    if (!StillOnDisk(job, error)) {
        if (m_device->GetRoot())
            m_device->GetRoot()->SendInternalEvent(m_message);
        return KernelErrorChangedSince;
    }
    QVector<Run> runs;
    SplitRuns(job.undo, &runs);
    // The runs come newest first, so where two of them cover the same bytes the older one is
    // written last. Its bytes are those from before the job, which is the state wanted.
    for (const Run& run : runs)
        if (!run.bytes.isEmpty() && !WriteDisk(run.offset, quint32(run.bytes.size()), run.bytes.constData(), error))
            return KernelErrorDeviceWrite;
    // job refers to the element removed here and must not be used after this line.
    m_records.removeLast();
    return KernelErrorValid;
}

// A failure after the first write still reloads, since the disk has changed by then. The earlier
// failure is returned even if the reload fails too; a failed reload is reported only when the
// writes succeeded.
KernelError CPartMan::ReloadAfter(KernelError result, int* error, const PartManJob* job)
{
    // A change refused before its first write left the disk as it was.
    if (result != KernelErrorValid && job && job->undo.isEmpty())
        return result;
    // The writes are done; the system reads the new table without our claim.
    Release();
    int reload = 0;
    // The calling job is passed along when it holds the disk; from any other thread this is null.
    const bool ok = m_device->ReloadPartitions(CallingHolder(), &reload);
    if (result != KernelErrorValid)
        return result;
    if (!ok) {
        if (error)
            *error = reload;
        m_systemReason = m_device->GetReloadReason();
        return KernelErrorDeviceUpdate;
    }
    return KernelErrorValid;
}

// Writes raw bytes at a byte offset, not a sector number. Empty or null input is refused before a
// record is made; after that, each outcome is kept in the record.
KernelError CPartMan::WriteClientData(quint64 offset, quint32 length, const void* data, bool reload, int* error)
{
    if (error)
        *error = 0;
    if (length == 0 || !data)
        return KernelErrorInvalidParameter;
    PartManJob* job = AddRecord(PartManClientData);
    // The parameters are kept little-endian at fixed places: the offset at byte 0 and the length
    // at byte 8.
    ByteWriter put(job->parameters.data(), 40);
    put.PutLE64(0, offset);
    put.PutLE32(8, length);
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckDeviceKind, true);
    if (result == KernelErrorValid) {
        WriteClaim hold(this);
        result = WriteWithUndo(offset, length, data, job, error);
        if (reload)
            result = ReloadAfter(result, error, job);
    }
    return Finish(&m_records.last(), result, error);
}

// Writes several runs under one record, so that a single undo takes them all back. The total must
// fit the 32-bit length field of the parameters, and input without any bytes is refused.
KernelError CPartMan::WriteClientRuns(const QVector<QPair<quint64, QByteArray>>& runs, bool reload, int* error)
{
    if (error)
        *error = 0;
    quint64 total = 0;
    for (const auto& run : runs)
        total += quint64(run.second.size());
    if (runs.isEmpty() || total == 0 || total > 0xFFFFFFFFu)
        return KernelErrorInvalidParameter;
    PartManJob* job = AddRecord(PartManClientData);
    ByteWriter put(job->parameters.data(), 40);
    put.PutLE64(0, runs.first().first);
    put.PutLE32(8, quint32(total));
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckDeviceKind, true);
    if (result == KernelErrorValid) {
        WriteClaim hold(this);
        for (const auto& run : runs) {
            // In a record an empty run stands for a failed write, so an empty one from the caller
            // must not get there.
            if (run.second.isEmpty())
                continue;
            result = WriteWithUndo(run.first, quint32(run.second.size()), run.second.constData(), job, error);
            if (result != KernelErrorValid)
                break;
        }
        // Half a change is worse than none: what was written goes back, and
        // the record with it when that succeeds.
        if (result != KernelErrorValid && !job->undo.isEmpty()) {
            // UndoNewest clears the message and sets an error of its own. Both are saved, so that
            // the caller learns why the write failed and not how the undo went.
            const QString why = m_message;
            const int failure = error ? *error : 0;
            // The result is stored before the undo, so the record is complete if the undo fails
            // and the record stays.
            Finish(&m_records.last(), result, error);
            int undoError = 0;
            // A successful undo has removed the record, so job points nowhere and this path
            // returns without Finish. The disk is as it was, so no reload is needed either.
            if (UndoNewest(&undoError) == KernelErrorValid) {
                m_message = why;
                if (error)
                    *error = failure;
                return result;
            }
            m_message = why;
            if (error)
                *error = failure;
        }
        if (reload)
            result = ReloadAfter(result, error, job);
    }
    return Finish(&m_records.last(), result, error);
}

KernelError CPartMan::ReadMbr(quint8* sector, int* error)
{
    if (!ReadDisk(0, kMbrSectorBytes, reinterpret_cast<char*>(sector), error))
        return KernelErrorDeviceRead;
    return KernelErrorValid;
}

// Packs a sector number into the three CHS bytes: head, sector with the two high cylinder bits,
// and low cylinder bits. With 63 sectors and 255 heads, sector 2048 is cylinder 0, head 32, sector
// 33, stored as 20 21 00 in hex.
void CPartMan::PutChs(quint64 sector, quint8* triple) const
{
    quint64 s = m_device->GetSectorsPerTrack();
    quint64 h = m_device->GetTracksPerCylinder();
    // Missing or impossible geometry falls back to 63 sectors and 255 heads, which also keeps the
    // divisions below away from zero.
    if (s == 0 || s > 63)
        s = 63;
    if (h == 0 || h > 255)
        h = 255;
    quint64 sectorNumber = sector % s + 1;
    quint64 head = (sector / s) % h;
    quint64 cylinder = sector / s / h;
    // CHS has ten bits for the cylinder. Anything past 1023 gets the highest address, FE FF FF at
    // 255 heads and 63 sectors, and readers then go by the 32-bit sector fields.
    if (cylinder >= 1024) {
        head = h - 1;
        sectorNumber = s;
        cylinder = 1023;
    }
    triple[0] = quint8(head);
    triple[1] = quint8((sectorNumber & 0x3F) | ((cylinder >> 2) & 0xC0));
    triple[2] = quint8(cylinder & 0xFF);
}

// Without writeBootCode the code already in the sector stays. The closing 55 AA is set either way,
// since a sector without it does not count as an MBR. The entries are left to the caller.
void CPartMan::PrepareMbrSector(quint8* sector, bool writeBootCode, bool setSerial, int serial)
{
    if (writeBootCode) {
        std::memcpy(sector, BootCode().constData(), 440);
        sector[444] = sector[445] = 0;
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    ApplySerial(sector, setSerial, serial);
}

// A serial of -1 asks for a new one; any other value, 0 included, is written as given.
void CPartMan::ApplySerial(quint8* sector, bool setSerial, int serial)
{
    if (!setSerial)
        return;
    quint32 value = quint32(serial);
    if (serial == -1) {
        // A new serial from the clock that no other disk of the kernel has;
        // a clash waits for the clock to move on.
        value = quint32(QDateTime::currentSecsSinceEpoch());
        cKernelRoot* root = m_device->GetRoot();
        const QVector<CDevice*> others = root ? root->GetDevicesSnapshot() : QVector<CDevice*>();
        // After the value changes, the whole list is checked again, because the new second may
        // clash with a disk that was passed before.
        for (bool clash = true; clash;) {
            clash = false;
            for (CDevice* other : others) {
                int code = 0;
                if (other != m_device && other->IsInitialized(&code) && quint32(code) == value) {
                    clash = true;
                    break;
                }
            }
            while (clash && quint32(QDateTime::currentSecsSinceEpoch()) == value)
                QThread::msleep(50);
            if (clash)
                value = quint32(QDateTime::currentSecsSinceEpoch());
        }
    }
    ByteWriter(sector, kMbrSectorBytes).PutLE32(kMbrDiskSignatureAt, value);
}

KernelError CPartMan::WriteMbrSector(quint8* sector, PartManJob* job, int* error)
{
    // Entries keep their slots, as fdisk and sfdisk leave them: moving one
    // renumbers the system's partitions of the disk.
    return WriteWithUndo(0, kMbrSectorBytes, sector, job, error);
}

// Rewrites sector 0 with the chosen parts changed. With clearTable any present style is accepted,
// as nothing of the old table remains. Without it the disk must have an MBR; a GPT passes the
// common check but is then refused with a text of its own.
KernelError CPartMan::InitializeMBR(bool writeBootCode, bool clearTable, bool setSerial, int serial, int* error)
{
    if (error)
        *error = 0;
    PartManJob* job = AddRecord(PartManInitializeMbr);
    job->parameters[0] = char(writeBootCode);
    job->parameters[1] = char(clearTable);
    job->parameters[2] = char(setSerial);
    ByteWriter(job->parameters.data(), 40).PutLE32(4, quint32(serial));
    const PartitioningKind style = m_device->GetPartitionStyle();
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckPartitioning | CheckDeviceKind,
                                      clearTable || style == PartitioningMbr || style == PartitioningGpt);
    // Kept entries would keep the protective one, and with it the GPT: the
    // disk would still read as GPT after a reported success.
    if (result == KernelErrorValid && style == PartitioningGpt && !clearTable)
        result = Refuse(KernelErrorUnsupportedPartitioning,
                        QStringLiteral("%1 carries a GUID partition table, which stays in place unless the primary "
                                       "partition table is cleared; nothing was written")
                            .arg(m_device->GetDisplayName()));
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    // Both GPT headers go too, so that no reader finds the old GPT beside
    // the new MBR; they are found before the protective entry is cleared.
    const QVector<quint64> gptHeaders =
        clearTable && style == PartitioningGpt ? GptHeaderPlaces() : QVector<quint64>();
    quint8 sector[kMbrSectorBytes];
    // Starting from the sector on the disk keeps the boot code, serial and entries that were not
    // asked to change.
    result = ReadMbr(sector, error);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    PrepareMbrSector(sector, writeBootCode, setSerial, serial);
    if (clearTable)
        std::memset(sector + kEntriesAt, 0, 4 * kMbrEntryBytes);
    result = WriteWithUndo(0, kMbrSectorBytes, sector, job, error);
    // Done under the same job as the MBR, so that one rollback brings back both the old sector 0
    // and the GPT headers.
    if (result == KernelErrorValid)
        result = EraseGptHeaders(gptHeaders, job, error);
    return Finish(job, ReloadAfter(result, error, job), error);
}

QVector<quint64> CPartMan::GptHeaderPlaces()
{
    // The usual places, and those the readable header names (a disk grown
    // since its GPT was made keeps the copy short of its end).
    const quint64 total = m_device->GetTotalSectors();
    QVector<quint64> places{1, total - 1};
    GptHeader header;
    bool copy = false;
    QVector<GptEntry> entries;
    quint64 copyLba = 0;
    int ignored = 0;
    m_device->ReadGptHeader(&header, &copy, &entries, &copyLba, &ignored);
    if (GptSignatureMatches(header))
        for (quint64 lba : {header.myLba, header.alternateLba})
            if (!places.contains(lba))
                places.append(lba);
    return places;
}

KernelError CPartMan::EraseGptHeaders(const QVector<quint64>& places, PartManJob* job, int* error)
{
    const quint64 sectorSize = m_device->GetSectorSize();
    const quint64 total = m_device->GetTotalSectors();
    const QByteArray zeros(int(sectorSize), '\0');
    for (quint64 lba : places) {
        char signature[8] = {};
        int ignored = 0;
        // A place is only a candidate, and ordinary data may lie there by now, so a sector is
        // zeroed only if it begins with the GPT signature. Sector 0, places past the end and
        // unreadable ones are passed over.
        if (lba == 0 || lba >= total || !ReadDisk(lba * sectorSize, sizeof(signature), signature, &ignored)
            || std::memcmp(signature, "EFI PART", sizeof(signature)) != 0)
            continue;
        const KernelError result = WriteWithUndo(lba * sectorSize, quint32(sectorSize), zeros.constData(), job, error);
        if (result != KernelErrorValid)
            return result;
    }
    return KernelErrorValid;
}

// Replaces the whole table by one primary partition in the first slot. Extended and foreign types
// are refused, and so is type 0, which would mark the slot as unused.
KernelError CPartMan::InitializeWithPartition(bool writeBootCode, bool setSerial, int serial, quint64 firstSector,
                                              quint64 sectorCount, quint8 type, bool clearFirstSector,
                                              CPartition** created, int* error)
{
    if (error)
        *error = 0;
    if (created)
        *created = nullptr;
    PartManJob* job = AddRecord(PartManInitializeWithPartition);
    ByteWriter put(job->parameters.data(), 40);
    put.PutU8(0, writeBootCode);
    put.PutU8(1, setSerial);
    put.PutLE32(4, quint32(serial));
    put.PutLE64(8, firstSector);
    put.PutLE64(16, sectorCount);
    put.PutU8(24, type);
    put.PutU8(25, clearFirstSector);
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckPartitioning | CheckDeviceKind,
                                      m_device->GetPartitionStyle() != PartitioningVirtualManager);
    const quint64 total = m_device->GetTotalSectors();
    // Sector 0 holds the table itself. At the other end, a disk of 1000 sectors accepts a start up
    // to 998.
    if (result == KernelErrorValid && (firstSector == 0 || firstSector + 1 >= total))
        result = KernelErrorPartitionAtZero;
    if (result == KernelErrorValid && (type == 0 || ForeignType(type) || ExtendedType(type)))
        result = KernelErrorUnknownFileSystem;
    // The size is cut to what the disk has: start 900 and 500 sectors on a disk of 1000 give 100.
    // The inner minimum keeps the subtraction from wrapping when the start lies past the end.
    const quint64 count = std::min(sectorCount, total - std::min(total, firstSector));
    // Entries hold 32 bits; a range past them cannot be described at all.
    if (result == KernelErrorValid && firstSector + count > 0xFFFFFFFFull)
        result = KernelErrorBeyondMbrLimit;
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    quint8 sector[kMbrSectorBytes];
    result = ReadMbr(sector, error);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    PrepareMbrSector(sector, writeBootCode, setSerial, serial);
    std::memset(sector + kEntriesAt, 0, 4 * kMbrEntryBytes);
    quint8* entry = EntryAt(sector, 0);
    entry[4] = type;
    ByteWriter(entry, kMbrEntryBytes).PutLE32(8, quint32(firstSector));
    ByteWriter(entry, kMbrEntryBytes).PutLE32(12, quint32(count));
    // The entry has two CHS fields, the first sector at byte 1 and the last at byte 5. The last
    // sector belongs to the partition, hence the minus one.
    PutChs(firstSector, entry + 1);
    PutChs(firstSector + count - 1, entry + 5);
    result = WriteWithUndo(0, kMbrSectorBytes, sector, job, error);
    // Called after a failed write too: the failure passes through, but the table is reloaded if a
    // write had begun.
    result = ClearReloadAndFind(result, firstSector, clearFirstSector, job, created, error);
    return Finish(job, result, error);
}

KernelError CPartMan::ClearReloadAndFind(KernelError result, quint64 firstSector, bool clearFirstSector,
                                         PartManJob* job, CPartition** found, int* error)
{
    // Zeroed before the reload, so that the device no longer finds an old boot sector at the start
    // of the new partition.
    if (result == KernelErrorValid && clearFirstSector) {
        const QByteArray zeros(int(m_device->GetSectorSize()), '\0');
        result = WriteWithUndo(firstSector * quint64(zeros.size()), quint32(zeros.size()), zeros.constData(), job,
                               error);
    }
    result = ReloadAfter(result, error, job);
    if (result == KernelErrorValid) {
        // The writes can succeed and the partition still be absent after the reload. That has an
        // error code of its own, whether or not the caller wants the pointer.
        auto* partition = dynamic_cast<CPartition*>(m_device->FindPartition(firstSector, true));
        if (!partition)
            result = KernelErrorPartitionNotVisible;
        else if (found)
            *found = partition;
    }
    return result;
}

// Makes one primary partition active, or none when partition is null. The whole table is checked
// first, and nothing is written if an entry is bad or the partition is not found.
KernelError CPartMan::SetActivePartition(CPartition* partition, int* error)
{
    if (error)
        *error = 0;
    if (partition && partition->GetDevice() != m_device)
        return KernelErrorInvalidParameter;
    PartManJob* job = AddRecord(PartManSetActive);
    ByteWriter put(job->parameters.data(), 40);
    const quint64 first = partition ? partition->GetFirstSector() : 0;
    if (partition) {
        put.PutLE64(0, first);
        put.PutLE64(8, partition->GetTotalSectors());
        put.PutU8(16, FileSystemToPartitionType(partition->GetType()));
    }
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckInitialized | CheckPartitioning | CheckManagers
                                          | CheckDeviceKind,
                                      m_device->GetPartitionStyle() == PartitioningMbr);
    if (result == KernelErrorValid && partition && first == 0)
        result = KernelErrorPartitionAtZero;
    if (result == KernelErrorValid && first > 0xFFFFFFFFull)
        result = KernelErrorBeyondMbrLimit;
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    quint8 sector[kMbrSectorBytes];
    result = ReadMbr(sector, error);
    if (result == KernelErrorValid && !HasMbrBootSignature(sector, sizeof(sector)))
        result = KernelErrorNoBootSignature;
    quint8* match = nullptr;
    for (int i = 0; i < 4 && result == KernelErrorValid; ++i) {
        quint8* entry = EntryAt(sector, i);
        if (Blank(entry))
            continue;
        if (!Valid(entry) || ForeignType(entry[4])) {
            result = KernelErrorInvalidTableRecords;
            break;
        }
        // The flag is cleared in each entry of the copy and set again in the match alone, so no
        // more than one entry ends up active.
        entry[0] = 0;
        // An extended entry cannot be made active. Two entries with the same start leave it open
        // which one is meant, so the table is refused.
        if (partition && !ExtendedType(entry[4]) && First(entry) == first) {
            if (match)
                result = KernelErrorInvalidTableRecords;
            match = entry;
        }
    }
    if (result == KernelErrorValid && partition) {
        if (!match)
            result = KernelErrorPartitionNotFound;
        else {
            match[0] = 0x80;
            // Replaces the type guessed from the file system with the byte the table really holds.
            job->parameters[16] = char(match[4]);
        }
    }
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    result = WriteMbrSector(sector, job, error);
    return Finish(job, ReloadAfter(result, error, job), error);
}

// Adds a partition, or rewrites the one that starts at existingFirst; kNone there means adding.
// Type 0 in a rewrite keeps the entry's own type. With a null job it stops after the checks.
KernelError CPartMan::PlaceMbrEntry(quint64 firstSector, quint64 sectorCount, quint64 existingFirst, quint8 type,
                                    PartManJob* job, int* error)
{
    if (firstSector + sectorCount > 0xFFFFFFFFull)
        return KernelErrorBeyondMbrLimit;
    quint8 sector[kMbrSectorBytes];
    if (KernelError read = ReadMbr(sector, error))
        return read;
    if (!HasMbrBootSignature(sector, sizeof(sector)))
        return KernelErrorNoBootSignature;
    const bool unpartitioned = IsUnpartitionedRemovable();
    const quint64 end = firstSector + sectorCount;
    quint8* target = nullptr;
    quint8* freeSlot = nullptr;
    quint8* extended = nullptr;
    bool primary = true;
    for (int i = 0; i < 4; ++i) {
        quint8* entry = EntryAt(sector, i);
        // The entry to be rewritten is left out of the overlap tests; otherwise a partition could
        // not grow, as it would collide with itself.
        if (existingFirst != kNone && !Blank(entry) && First(entry) == existingFirst) {
            target = entry;
            if (type == 0)
                type = entry[4];
            continue;
        }
        if (Blank(entry)) {
            if (existingFirst == kNone && !freeSlot)
                freeSlot = entry;
            continue;
        }
        if (unpartitioned || !Valid(entry))
            return KernelErrorInvalidTableRecords;
        const quint64 entryFirst = First(entry);
        const quint64 entryEnd = quint32(First(entry) + Count(entry));
        const bool inside = firstSector >= entryFirst && end <= entryEnd;
        // Ends are exclusive: a range that starts at 4096 does not overlap an entry that ends
        // there.
        const bool overlaps = firstSector < entryEnd && end > entryFirst;
        // The place of the range relative to the extended partition decides its kind: wholly
        // inside makes it logical, wholly outside primary, and crossing the border is refused.
        if (ExtendedType(entry[4])) {
            if (extended)
                return KernelErrorInvalidTableRecords;
            extended = entry;
            if (ExtendedType(type))
                return KernelErrorSecondExtended;
            if (inside)
                primary = false;
            else if (overlaps)
                return KernelErrorOverlap;
        } else {
            if (inside || overlaps)
                return KernelErrorOverlap;
            if (ForeignType(entry[4]))
                return KernelErrorInvalidTableRecords;
        }
    }
    if (!primary) {
        // The first sector of the extended partition holds its first EBR, so no logical partition
        // can start there.
        if (firstSector == First(extended))
            return KernelErrorOverlap;
        return RewriteLogicalChain(First(extended), Count(extended), firstSector, sectorCount, existingFirst, &type,
                                   job, error);
    }
    // A rewritten entry stays in its slot; a new one takes the first blank slot.
    quint8* slot = target ? target : freeSlot;
    if (!slot)
        return KernelErrorTableFull;
    slot[4] = type;
    ByteWriter(slot, kMbrEntryBytes).PutLE32(8, quint32(firstSector));
    ByteWriter(slot, kMbrEntryBytes).PutLE32(12, quint32(sectorCount));
    PutChs(firstSector, slot + 1);
    PutChs(firstSector + sectorCount - 1, slot + 5);
    if (!job)
        return KernelErrorValid;
    if (KernelError written = WriteMbrSector(sector, job, error))
        return written;
    if (ExtendedType(type)) {
        quint8 ebr[kMbrSectorBytes] = {};
        ebr[510] = 0x55;
        ebr[511] = 0xAA;
        return WriteWithUndo(firstSector * m_device->GetSectorSize(), kMbrSectorBytes, ebr, job, error);
    }
    return KernelErrorValid;
}

// Finds the partition by its start sector, among the logical ones or in the four slots. The
// removed type byte goes to type if that is set, and a null job checks without writing.
KernelError CPartMan::RemoveMbrEntry(CPartition* partition, quint8* type, PartManJob* job, int* error)
{
    const quint64 first = partition->GetFirstSector();
    if (first > 0xFFFFFFFFull)
        return KernelErrorBeyondMbrLimit;
    quint8 sector[kMbrSectorBytes];
    if (KernelError read = ReadMbr(sector, error))
        return read;
    if (!HasMbrBootSignature(sector, sizeof(sector)))
        return KernelErrorNoBootSignature;
    quint8* match = nullptr;
    quint8* extended = nullptr;
    for (int i = 0; i < 4; ++i) {
        quint8* entry = EntryAt(sector, i);
        if (Blank(entry))
            continue;
        if (!Valid(entry) || ForeignType(entry[4]))
            return KernelErrorInvalidTableRecords;
        if (First(entry) == first) {
            if (match)
                return KernelErrorInvalidTableRecords;
            match = entry;
        }
        if (ExtendedType(entry[4])) {
            if (extended)
                return KernelErrorInvalidTableRecords;
            extended = entry;
        }
    }
    // The comparison is strict because a start equal to that of the extended partition means the
    // extended partition itself. The sum is made in 64 bits so that it cannot wrap. A count of 0
    // tells RewriteLogicalChain to remove.
    if (extended && first > First(extended) && first < quint64(First(extended)) + Count(extended))
        return RewriteLogicalChain(First(extended), Count(extended), first, 0, kNone, type, job, error);
    if (!match)
        return KernelErrorPartitionNotFound;
    if (match == extended) {
        // An extended partition goes only once it holds no logical partition.
        quint8 ebr[kMbrSectorBytes];
        if (!ReadDisk(quint64(First(extended)) * m_device->GetSectorSize(), kMbrSectorBytes,
                                 reinterpret_cast<char*>(ebr), error))
            return KernelErrorDeviceRead;
        if (!HasMbrBootSignature(ebr, sizeof(ebr)))
            return KernelErrorNoBootSignature;
        // The first entry of an EBR is its partition and the second the link to the next EBR. Both
        // are blank in the record that RewriteLogicalChain leaves when the last logical partition
        // goes.
        if (!Blank(ebr + kEntriesAt) || !Blank(ebr + kEntriesAt + kMbrEntryBytes))
            return KernelErrorInvalidTableRecords;
    }
    if (type)
        *type = match[4];
    std::memset(match, 0, kMbrEntryBytes);
    if (!job)
        return KernelErrorValid;
    // The other entries keep their slots: the system numbers partitions by
    // slot, and a sorted table would rename every partition after this one.
    return WriteWithUndo(0, kMbrSectorBytes, sector, job, error);
}

// Reads the chain into a list, applies the change, sorts by start, finds a place for each EBR and
// writes the records anew. A sectorCount of 0 removes the partition at firstSector. With
// existingFirst set, the old item is dropped before the new one is added, so a move or resize is
// both in one.
KernelError CPartMan::RewriteLogicalChain(quint64 extendedFirst, quint64 extendedCount, quint64 firstSector,
                                          quint64 sectorCount, quint64 existingFirst, quint8* type, PartManJob* job,
                                          int* error)
{
    const quint64 sectorSize = m_device->GetSectorSize();
    QVector<LogicalItem> items;
    const EbrReader read = [&](quint64 sector, quint8* bytes, int* readError) {
        return ReadDisk(sector * sectorSize, kMbrSectorBytes, reinterpret_cast<char*>(bytes), readError);
    };
    if (int walked = WalkLogicalChain(extendedFirst, extendedCount, m_device->GetTotalSectors(), read, &items, error))
        return KernelError(walked);
    quint8 newType = type ? *type : 0;
    if (existingFirst != kNone) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].firstSector == existingFirst) {
                // The replaced partition hands its type on, whatever the caller passed.
                newType = items[i].Type();
                items.remove(i);
                break;
            }
    }
    if (sectorCount != 0) {
        LogicalItem item;
        // No EBR yet. The value differs from any real place, so the loop below is sure to fill in
        // the relative start and the CHS fields.
        item.ebrSector = kNone;
        item.firstSector = firstSector;
        item.entry[4] = newType;
        ByteWriter(item.entry, sizeof(item.entry)).PutLE32(12, quint32(sectorCount));
        items.append(item);
    } else {
        int found = -1;
        for (int i = 0; i < items.size() && found < 0; ++i)
            if (items[i].firstSector == firstSector)
                found = i;
        if (found < 0)
            return KernelErrorPartitionNotFound;
        newType = items[found].Type();
        items.remove(found);
    }
    if (type)
        *type = newType;
    // The chain must follow the order on the disk, since each EBR is placed between the end of the
    // previous partition and the start of its own.
    for (int i = 0; i + 1 < items.size(); ++i) {
        int smallest = i;
        for (int j = i + 1; j < items.size(); ++j)
            if (items[j].firstSector < items[smallest].firstSector)
                smallest = j;
        if (smallest != i)
            std::swap(items[i], items[smallest]);
    }
    cKernelRoot* root = m_device->GetRoot();
    const quint64 minGap = root ? root->GetMinGapSectors() : 2048;
    for (int i = 0; i < items.size(); ++i) {
        LogicalItem& item = items[i];
        // The first EBR sits at the very start of the extended partition, because that is where
        // readers enter the chain.
        quint64 placed = extendedFirst;
        if (i > 0) {
            const quint64 previousEnd = items[i - 1].firstSector + items[i - 1].SectorCount();
            // Equality is refused as well: at least one sector must stay free for the EBR between
            // two partitions.
            if (item.firstSector <= previousEnd)
                return KernelErrorOverlap;
            // An EBR that still lies in the gap stays. Otherwise, with the previous end at 10000
            // and a minimum gap of 2048, a partition at 14096 gets its EBR at 12048, and one at
            // 11000 gets it at 10000.
            if (item.ebrSector >= previousEnd && item.ebrSector < item.firstSector)
                placed = item.ebrSector;
            else if (item.firstSector - previousEnd > minGap)
                placed = item.firstSector - minGap;
            else
                placed = previousEnd;
        } else if (item.firstSector <= extendedFirst) {
            return KernelErrorOverlap;
        }
        if (placed != item.ebrSector) {
            item.ebrSector = placed;
            const quint32 count = item.SectorCount();
            // The start of a logical partition is stored relative to its EBR: with the EBR at
            // 12048, a partition at 14096 stores 2048. A moved EBR thus needs a new value even if
            // the partition stays where it is.
            ByteWriter(item.entry, sizeof(item.entry)).PutLE32(8, quint32(item.firstSector - placed));
            PutChs(item.firstSector, item.entry + 1);
            PutChs(item.firstSector + count - 1, item.entry + 5);
        }
    }
    if (!job)
        return KernelErrorValid;
    // With no partition left, an EBR with blank entries keeps the extended partition readable, and
    // RemoveMbrEntry can then delete it.
    if (items.isEmpty()) {
        quint8 empty[kMbrSectorBytes] = {};
        empty[510] = 0x55;
        empty[511] = 0xAA;
        return WriteWithUndo(extendedFirst * sectorSize, kMbrSectorBytes, empty, job, error);
    }
    for (int i = 0; i < items.size(); ++i) {
        quint8 link[kMbrEntryBytes] = {};
        const bool linked = i + 1 < items.size();
        if (linked) {
            const LogicalItem& next = items[i + 1];
            // The link spans the next record and its partition.
            const quint64 span = next.firstSector + next.SectorCount() - next.ebrSector;
            link[4] = kMbrTypeExtendedChs;
            PutChs(next.ebrSector, link + 1);
            PutChs(next.ebrSector + next.SectorCount() - 1, link + 5);
            // Unlike the partition's start, the link counts from the start of the extended
            // partition: with that at 2048, an EBR at 12048 is stored as 10000.
            ByteWriter(link, sizeof(link)).PutLE32(8, quint32(next.ebrSector - extendedFirst));
            ByteWriter(link, sizeof(link)).PutLE32(12, quint32(span));
        }
        quint8 ebr[kMbrSectorBytes];
        EncodeEbr(items[i].entry, linked ? link : nullptr, ebr);
        // Each EBR becomes a run of its own in the job, so a chain written only in part can still
        // be taken back.
        if (KernelError written = WriteWithUndo(items[i].ebrSector * sectorSize, kMbrSectorBytes, ebr, job, error))
            return written;
    }
    return KernelErrorValid;
}

namespace {

constexpr size_t kGptEntrySize = 128;
// Both LBAs are part of the partition, so the last one is inclusive.
constexpr size_t kFirstLbaOffset = 32;
constexpr size_t kLastLbaOffset = 40;

quint64 FirstLba(const quint8* entry)
{
    return ByteReader(entry, kGptEntrySize).LE64(kFirstLbaOffset);
}

quint64 LastLba(const quint8* entry)
{
    return ByteReader(entry, kGptEntrySize).LE64(kLastLbaOffset);
}

// Empty entries order after every used one, whatever its first LBA.
bool SortsBefore(const quint8* a, const quint8* b)
{
    const quint64 keyA = FirstLba(a);
    const quint64 keyB = FirstLba(b);
    // Two empty entries compare false both ways and so count as equal. Starts 0, 34, 0, 2048 sort
    // to 34, 2048, 0, 0.
    if (keyA == 0 || keyB == 0)
        return keyA != 0 && keyB == 0;
    return keyA < keyB;
}

} // namespace

// Sorts the array in place and returns whether the used entries are free of overlaps. When an
// overlap makes it return false, the entries have been sorted all the same. Fewer than two entries
// need no work, so there a null pointer is accepted.
bool SortGPTEntries(void* entries, unsigned count)
{
    if (count < 2)
        return true;
    if (!entries)
        return false;
    quint8* base = static_cast<quint8*>(entries);

    // A stable sort of positions, then one pass that moves whole entries:
    // equal keys keep their order and tables of 131,072 entries stay quick.
    std::vector<unsigned> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [base](unsigned a, unsigned b) {
        return SortsBefore(base + a * kGptEntrySize, base + b * kGptEntrySize);
    });
    std::vector<quint8> sorted(size_t(count) * kGptEntrySize);
    // order[i] names the old position of the entry that goes to position i. A second buffer is
    // needed because moving in place would overwrite entries still to be copied.
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(sorted.data() + i * kGptEntrySize, base + order[i] * kGptEntrySize, kGptEntrySize);
    std::memcpy(base, sorted.data(), sorted.size());

    for (unsigned i = 0; i + 1 < count; ++i) {
        const quint8* current = base + i * kGptEntrySize;
        const quint8* next = current + kGptEntrySize;
        // The empty entries are all at the end now, so the first one ends the check.
        if (FirstLba(next) == 0)
            break;
        // Since the last LBA is inclusive, equality is an overlap: after an entry of 34 to 2047, a
        // start of 2048 passes and 2047 fails.
        if (LastLba(current) >= FirstLba(next))
            return false;
    }
    return true;
}
