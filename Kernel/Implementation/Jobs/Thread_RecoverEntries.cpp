/*
 * Writes chosen entries of a volume into a target folder, as a background job with a queue of
 * items still to write. A request is checked first: the target is opened, refused if it lies on
 * the source volume, and the wanted entries are queued under safe names before the thread starts.
 * The job then plans a total, takes one item per step, sends it to the writer for folders, plain
 * files, files with named streams or encrypted files, and queues the children of a folder at the
 * end. The writers share one copy buffer, one open target handle, one cached folder handle and the
 * quiet flags, which an "ignore all" answer switches on for the rest of the run. They answer 1 for
 * written, 0 for skipped and -1 for failed, and the shared result collects counts, failures and
 * zero-filled ranges.
 */
#include "Thread_RecoverEntries.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/NTFS/NtfsRecordReader.h"
#include "Platform/BlockDevices.h"
#include "Platform/PlatformBackend.h"
#include "Platform/TargetFs.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Volumes/CEntryHandle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

using Platform::ITargetFs;

// One item still to write: the entry, its folder below the target (safe
// components) and its final name (safe).
struct RecoverItem {
    // Not owned: the entry belongs to its volume's tree, and the job only registers its use.
    CEntry* entry = nullptr;
    // An empty list means the target folder itself.
    QStringList folder;
    QString name;
};

namespace {

// The copy buffer has this size. The encrypted writer also builds its blocks there, so the buffer
// must hold at least a block header with its data, and the file header with an $EFS value of up to
// 65535 bytes.
const quint32 kChunk = 1u << 20;
// Counted in UTF-8 bytes, not in characters: a name of 200 two-byte letters is already too long.
const int kMaxNameBytes = 255;
// On NTFS the folder of record 11 holds the file system's own extension files.
const quint64 kNtfsExtendRecord = 11;

bool IsFolder(CEntry* entry)
{
    return entry->GetAttributes() & AttrDirectory;
}

bool IsDeleted(CEntry* entry)
{
    return entry->GetAttributes() & AttrDeleted;
}

// The slash and backslash are in the set, so a cleaned name stays one path component and cannot
// lead into another folder.
bool IsUnsafe(QChar c)
{
    static const QString kForbidden = QStringLiteral("\"?*:<>|/\\");
    return c.isNull() || c.category() == QChar::Other_Control || kForbidden.contains(c);
}

// The longest start of text whose UTF-8 form fits in bytes, never cutting a
// surrogate pair.
QString FitBytes(const QString& text, int bytes)
{
    // For "aé" and 2 bytes the "a" takes 1, the "é" would need 2 more, and the result is "a": a
    // character goes in whole or not at all.
    QString out;
    int used = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured as one piece of four bytes. Taken alone, each half would be
        // encoded as a replacement character and the name would be spoiled.
        int units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int size = text.mid(i, units).toUtf8().size();
        if (used + size > bytes)
            break;
        out += text.mid(i, units);
        used += size;
        i += units - 1;
    }
    return out;
}

// Splits at the last dot that is not the first character.
void SplitExtension(const QString& name, QString* base, QString* extension)
{
    // "archive.tar.gz" gives "archive.tar" and ".gz": the extension keeps its dot. ".profile" has
    // its dot at 0 and "readme" has none, so both are all base with an empty extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        *base = name;
        extension->clear();
    } else {
        *base = name.left(dot);
        *extension = name.mid(dot);
    }
}

// base + tail within the byte limit: the base is cut and marked with a hash
// of the whole name, so that two long names stay apart.
QString FitName(const QString& base, const QString& tail, const QString& whole)
{
    // The common case: a name that fits is left without a hash.
    if ((base + tail).toUtf8().size() <= kMaxNameBytes)
        return base + tail;
    // "~" and eight hex digits, 9 bytes in all. The hash is taken of the whole name, so names that
    // differ only in the part cut off still get different endings.
    const QString hash = QLatin1Char('~') + QString::fromLatin1(
        QCryptographicHash::hash(whole.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    QString keptTail = tail;
    // An extension too long to keep goes with the rest.
    if ((hash + keptTail).toUtf8().size() > kMaxNameBytes / 2)
        keptTail = FitBytes(keptTail, kMaxNameBytes / 2);
    // With the tail ".txt" the hash and tail take 13 bytes and 242 are left for the base. A tail
    // cut to 127 bytes makes 136 with the hash, so the room cannot become negative.
    const int room = kMaxNameBytes - (hash + keptTail).toUtf8().size();
    return FitBytes(base, room) + hash + keptTail;
}

QString ErrorText(int error)
{
    return Platform::SystemReason(error);
}

} // namespace

QString SanitizeFileName(const QString& name, QChar replacement)
{
    // A replacement that is itself forbidden would leave the name unsafe, and a dot or space would
    // be chopped off again at the end of the name. Both fall back to "~".
    if (IsUnsafe(replacement) || replacement == QLatin1Char('.') || replacement == QLatin1Char(' '))
        replacement = QLatin1Char('~');
    // Every dot of "." and "..": a name with a dot at its end would lose it
    // below, and a second pass must give the same name.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString(name.size(), replacement);
    QString out = name;
    for (QChar& c : out)
        if (IsUnsafe(c))
            c = replacement;
    // Windows does not keep dots and spaces at the end of a name. This runs before the split, so
    // "a.txt. ." is cut to "a.txt" and keeps its real extension.
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))))
        out.chop(1);
    // An empty name, or one of only dots and spaces such as "...", has nothing left here and
    // becomes the single replacement character.
    if (out.isEmpty())
        return QString(replacement);
    QString base, extension;
    SplitExtension(out, &base, &extension);
    // The hash, if one is needed, comes from the name as given, so two long names that turn equal
    // by replacing characters still differ.
    return FitName(base, extension, name);
}

QString NumberedFileName(const QString& name, int number)
{
    QString base, extension;
    SplitExtension(name, &base, &extension);
    // The number goes before the extension, so the file type stays: "report.txt" with 3 gives
    // "report.Renamed_0003.txt". Four digits is the least width; 12345 is written in full. The
    // number is part of the tail and so survives the cut of a long name.
    const QString tail = QStringLiteral(".Renamed_%1").arg(number, 4, 10, QLatin1Char('0')) + extension;
    return FitName(base, tail, name);
}

QString StreamFileName(const QString& written, const QString& stream)
{
    static const QString kReplaced = QStringLiteral("\\/|:*?\"<>");
    QString name = stream;
    // The stream's characters are replaced by "!", whatever replacement the job uses. The written
    // file name has been cleaned before and is taken as it is.
    for (QChar& c : name)
        if (c.unicode() < 0x20 || kReplaced.contains(c))
            c = QLatin1Char('!');
    // "a.txt" with the stream "notes" gives "a.txt-stm-notes". It is passed on as all base without
    // a tail, so a name that is too long is cut at its end, before the hash.
    const QString whole = written + QStringLiteral("-stm-") + name;
    return FitName(whole, QString(), whole);
}

// ---- Accepting a request ----

namespace {

// Whether writing into the target's file system can change the bytes of the
// source volume: both are followed down through partitions, loop devices and
// mapped devices to the disks and image files they lie on. The target
// folder, opened as handle, counts by the mount that holds it and by the
// device number its files carry.
bool TargetOnSource(CVolume* volume, ITargetFs* fs, int handle, const QString& given)
{
    using Platform::StorageStretch;
    auto* device = dynamic_cast<CDevice*>(volume->GetDevice());
    if (!device)
        return false;
    // In bytes: first sector 2048 on a device with 512-byte sectors gives 1048576.
    const quint64 start = volume->GetFirstSector() * device->GetSectorSize();
    const quint64 size = volume->GetTotalSize();
    Platform::IBlockDevices* devices = Platform::GetBlockDevices();
    QVector<StorageStretch> source;
    QStringList files;
    const StorageKind kind = device->GetImageFiles(nullptr, nullptr, &files);
    if (!files.isEmpty()) {
        // Only a raw image of one file holds the volume at its own offset;
        // in any other image every file counts whole.
        const bool exact = kind == StorageKindRawImage && files.size() == 1;
        for (const QString& file : files) {
            StorageStretch stretch;
            // Resolved through links, so that one file reached by two paths compares as equal. The
            // canonical path is empty for a file that cannot be found, and the cleaned path then
            // has to do.
            stretch.file = QFileInfo(file).canonicalFilePath();
            if (stretch.file.isEmpty())
                stretch.file = QDir::cleanPath(file);
            if (exact) {
                stretch.start = start;
                stretch.size = size;
            }
            source.append(stretch);
        }
    } else {
        quint64 sourceDevice = 0;
        // A real device is looked up by its platform name, and the volume's byte range on it is
        // followed down to the storage below.
        if (devices->DeviceOfName(device->GetPlatformName(), &sourceDevice))
            source = Platform::BottomStretches(devices, sourceDevice, start, size);
    }
    quint64 targetDevice = 0;
    // A device number that cannot be read is passed on as 0, and the path alone then has to place
    // the target.
    if (fs->DeviceOf(handle, &targetDevice) != 0)
        targetDevice = 0;
    // The folder as opened: a link swapped after the open does not move it.
    QString targetPath;
    if (fs->PathOf(handle, &targetPath) != 0)
        targetPath = QFileInfo(given).canonicalFilePath();
    return Platform::AnyOverlap(source, Platform::WrittenStretches(devices, targetPath, targetDevice));
}

} // namespace

Thread_RecoverEntries* RecoverEntries(const QVector<CEntry*>* entries, const QString& target, bool keepTree,
                                      const QStringList* newNames, int mode, bool streams, bool lockSource,
                                      bool quietLock, bool quietRead, bool quietWrite, RecoverRequestInfo* info)
{
    // Lets the code below write through info without asking for null at each place.
    RecoverRequestInfo scratch;
    if (!info)
        info = &scratch;
    *info = RecoverRequestInfo();
    // Stores the reason and gives null in one expression, so each check can return it directly.
    // Whatever is open by then must be closed before the call.
    auto refuse = [info](const QString& why) -> Thread_RecoverEntries* {
        info->refusal = why;
        return nullptr;
    };
    if (!entries || entries->isEmpty())
        return refuse(QStringLiteral("No entries were chosen."));
    QString targetPath = QDir::cleanPath(target);
    if (target.isEmpty() || targetPath.isEmpty())
        return refuse(QStringLiteral("No target folder was given."));
    if (mode < RecoverAll || mode > RecoverDeleted)
        return refuse(QStringLiteral("Unknown recovery mode %1.").arg(mode));

    CVolume* volume = nullptr;
    // The checks run over all entries before anything is opened. The first entry's volume becomes
    // the job's volume; entries of other volumes are no reason to refuse and are sorted out
    // further down.
    for (CEntry* entry : *entries) {
        if (!entry || !entry->GetVolume())
            return refuse(QStringLiteral("An entry has no volume."));
        if (entry->IsInUse(nullptr))
            return refuse(QStringLiteral("%1 is in use by another job.").arg(entry->GetDisplayName()));
        if (!volume)
            volume = entry->GetVolume();
    }
    cKernelRoot* root = volume->GetRoot();
    if (!root)
        return refuse(QStringLiteral("The volume has no kernel root."));

    // The folder is opened before the overlap test, because the test asks about the handle, the
    // very folder the job will write to.
    ITargetFs* fs = Platform::GetTargetFs();
    int handle = -1;
    if (const int error = fs->OpenRoot(targetPath, &handle))
        return refuse(QStringLiteral("The target folder %1 cannot be opened: %2").arg(targetPath, ErrorText(error)));
    if (TargetOnSource(volume, fs, handle, targetPath)) {
        fs->Close(handle);
        info->targetOnSource = true;
        return refuse(QStringLiteral("The target folder %1 lies on the volume being recovered (%2): writing there "
                                     "would overwrite what is to be recovered.")
                          .arg(targetPath, volume->GetDisplayName()));
    }

    auto* job = new Thread_RecoverEntries(root, volume, targetPath, mode, streams, lockSource ? volume : nullptr,
                                          quietLock, quietRead, quietWrite);
    // From here on the job owns the handle and its destructor closes it, so later exits delete the
    // job and do not close the handle themselves.
    job->m_targetHandle = handle;
    const QChar replacement = QLatin1Char(root->GetCharOption() ? root->GetCharOption() : '~');
    job->m_replacement = replacement;
    QVector<cStorage*> used;
    for (int i = 0; i < entries->size(); ++i) {
        CEntry* entry = entries->at(i);
        if (entry->GetVolume() != volume) {
            // Reported to the caller rather than failed: the job reads through one volume only.
            info->otherVolume.append(entry);
            continue;
        }
        if (!job->Wanted(entry))
            continue;
        // The entry's own folders below the volume root, when the tree is kept.
        QStringList folder;
        if (keepTree) {
            // The walk ends before the entry that has no parent, the volume's root, so the root's
            // name gives no folder. An entry at root/a/b/file gets the folders a and b, prepended
            // since the walk goes upwards.
            for (CEntry* at = entry->GetParentEntry(); at && at->GetParentEntry(); at = at->GetParentEntry())
                folder.prepend(SanitizeFileName(at->GetDisplayName(), replacement));
        }
        QString name = entry->GetDisplayName();
        // New names belong to entries by index. A list that is too short or an empty name leaves
        // the entry's own name.
        const QString given = newNames && i < newNames->size() ? newNames->at(i) : QString();
        if (!given.isEmpty()) {
            // "x/y/new.txt" replaces the kept tree by x and y and names the file new.txt.
            // "new.txt" changes only the name, "x/" only the folder, and "/new.txt" puts the file
            // directly into the target.
            QStringList parts = given.split(QLatin1Char('/'));
            const QString last = parts.takeLast();
            if (!parts.isEmpty()) {
                folder.clear();
                for (const QString& part : parts)
                    if (!part.isEmpty())
                        folder << SanitizeFileName(part, replacement);
            }
            if (!last.isEmpty())
                name = last;
        }
        // The parts are cleaned one by one after the split, since cleaning the whole text first
        // would replace the slashes that divide it.
        job->Queue(entry, folder, SanitizeFileName(name, replacement));
        // Only the queued entries are registered as in use; those left out by mode or volume stay
        // free for other jobs.
        used.append(entry);
    }
    if (job->m_pending->empty()) {
        // The job was never started, so it is deleted here, which also closes the target handle.
        delete job;
        return refuse(QStringLiteral("No chosen entry is left to write in this mode."));
    }
    // Before the start, so that the entries are registered by the time the thread touches them.
    root->RegisterProcessUsage(job, used);
    job->start(QThread::InheritPriority);
    return job;
}

// ---- The job ----

Thread_RecoverEntries::Thread_RecoverEntries(cKernelRoot* root, CVolume* volume, const QString& target, int mode,
                                             bool streams, CVolume* lockVolume, bool quietLock, bool quietRead,
                                             bool quietWrite)
    : CProcess(root, ProcessRecoverEntries, volume), m_volume(volume), m_targetPath(target),
      m_pending(new std::deque<RecoverItem>), m_mode(mode), m_streams(streams), m_lockedVolume(lockVolume),
      m_quietLock(quietLock), m_quietRead(quietRead), m_quietWrite(quietWrite),
      m_result(std::make_shared<RecoverResult>())
{
}

Thread_RecoverEntries::~Thread_RecoverEntries()
{
    // After a normal run Finish has already closed both handles and set them to -1. This covers a
    // job that never got that far.
    ForgetOpenFolder();
    if (m_targetHandle >= 0)
        Platform::GetTargetFs()->Close(m_targetHandle);
    delete m_pending;
}

bool Thread_RecoverEntries::Wanted(CEntry* entry) const
{
    switch (m_mode) {
    case RecoverExisting:
        return !IsDeleted(entry);
    case RecoverDeleted:
        // A folder that is not deleted is still wanted when the count with deleted entries is
        // higher than the count without: 10 against 7 means three deleted entries below it that
        // can be reached only through the folder.
        return IsDeleted(entry)
               || (IsFolder(entry) && entry->CountEntries(true, false, nullptr, nullptr, nullptr)
                                          > entry->CountEntries(false, false, nullptr, nullptr, nullptr));
    default:
        return true;
    }
}

// The bytes and one more for each entry the mode counts, so that empty files and folders have a
// weight in the progress. For deleted entries that is the difference of the two counts, 10 - 7 =
// 3.
quint64 Thread_RecoverEntries::PlannedBytes(CEntry* entry) const
{
    const quint64 size = entry->GetTotalSize();
    switch (m_mode) {
    case RecoverExisting:
        return size + entry->CountEntries(false, false, nullptr, nullptr, nullptr);
    case RecoverDeleted:
        return size + entry->CountEntries(true, false, nullptr, nullptr, nullptr)
               - entry->CountEntries(false, false, nullptr, nullptr, nullptr);
    default:
        return size + entry->CountEntries(true, false, nullptr, nullptr, nullptr);
    }
}

void Thread_RecoverEntries::Queue(CEntry* entry, const QStringList& folder, const QString& name)
{
    RecoverItem item;
    item.entry = entry;
    item.folder = folder;
    item.name = name;
    // At the end, never the front: the queue runs level by level and the children of one folder
    // stay together, which is what makes the cached folder handle of OpenFolderPath pay off.
    m_pending->push_back(std::move(item));
}

QString Thread_RecoverEntries::Shown(const QStringList& folder, const QString& name) const
{
    // With an empty name the result ends in a slash, "a/b/", the form in which the writers pass a
    // folder to the recover question. With no folder either it is empty.
    QStringList parts = folder;
    parts << name;
    return parts.join(QLatin1Char('/'));
}

void Thread_RecoverEntries::NoteFull(int error)
{
    // An exhausted quota counts as full like a full disk: in both cases further files will not
    // fit.
    if (error == ENOSPC || error == EDQUOT)
        m_result->targetFull = true;
}

void Thread_RecoverEntries::Fail(CEntry* entry, const QString& path, const QString& reason)
{
    RecoverResult::Failure failure;
    failure.entry = entry;
    failure.path = path;
    failure.reason = reason;
    m_result->failures.append(failure);
}

quint64 Thread_RecoverEntries::Prepare(int* unit)
{
    *unit = 1;
    // One buffer for the whole run. The writers take its data pointer and rely on its size, so it
    // must exist before the first step.
    m_copyBuffer.resize(int(kChunk));
    // A target that is not open, or an aborted lock below, gives a plan of 0.
    if (m_targetHandle < 0)
        return 0;
    while (m_lockedVolume) {
        if (m_lockedVolume->IsLocked())
            break;
        int error = 0;
        if (m_lockedVolume->Lock(&error)) {
            SendVolumeLockingEvent(m_lockedVolume, Locked, QString());
            break;
        }
        const int answer = SendActionEvent(LockVolumeError, m_lockedVolume, 0, 0, m_lockedVolume->GetDisplayName(),
                                           error, m_quietLock, Abort | Retry | Ignore);
        if (answer == Abort)
            return 0;
        // Ignoring means going on without the lock. Clearing the pointer ends the loop and also
        // keeps Finish from unlocking a volume this job did not lock.
        if (answer != Retry)
            m_lockedVolume = nullptr;
    }
    // Starts at 1, so a successful plan is not 0 even if the items add nothing.
    quint64 total = 1;
    for (const RecoverItem& item : *m_pending)
        total += PlannedBytes(item.entry);
    return total;
}

bool Thread_RecoverEntries::Step(quint64 position, quint64* advance)
{
    const quint64 total = GetProgress().total;
    m_position = position;
    const quint64 step = m_pending->empty() ? 0 : WriteNext();
    // The last unit of the total is held back until the queue is empty; only then may the position
    // reach the end.
    if (m_pending->empty()) {
        *advance = total - position;
    } else if (position + 1 >= total - 1) {
        // The plan fell short (sizes changed meanwhile): the rest is written
        // here, so that the run cannot end while items remain.
        while (!m_pending->empty() && !IsStopped())
            WriteNext();
        *advance = total - position;
    } else {
        *advance = qBound<quint64>(1, step, total - 1 - position);
    }
    // Failed items do not end the run: they are noted in the result, and the step still succeeds.
    return true;
}

quint64 Thread_RecoverEntries::WriteNext()
{
    // Taken out of the queue before it is written, because a folder appends its children to the
    // same queue and the item must not depend on a place in it.
    const RecoverItem item = std::move(m_pending->front());
    m_pending->pop_front();
    CEntry* entry = item.entry;
    const bool ntfs = m_volume->GetFileSystemType() == FsNtfs;
    // Compared after the writer has run: a longer list means that this item has gaps. It then
    // counts as written but not as recovered.
    const int zeroFilledBefore = m_result->zeroFilled.size();
    int outcome;
    // Where children will go, set up with the planned name. RecoverFolder changes it if the folder
    // ends up with another one.
    QStringList childFolder = item.folder;
    childFolder << item.name;
    if (IsFolder(entry)) {
        // This folder is counted as skipped and not created here, but its children are still
        // queued below. OpenFolderPath makes the folder when the first of them needs it.
        if (ntfs && entry->GetId() == kNtfsExtendRecord)
            outcome = 0;
        else
            outcome = RecoverFolder(item, &childFolder);
    } else if (ntfs && (entry->GetAttributes() & AttrEncrypted) && (entry->GetAttributes() & AttrNamedStream)) {
        // Its raw form is only known together with its file's record.
        Fail(entry, Shown(item.folder, item.name),
             QStringLiteral("A stream of an encrypted file is saved only with the file itself."));
        outcome = -1;
    } else if (ntfs && (entry->GetAttributes() & AttrEncrypted)) {
        // Tested before the streams option, because the backup of an encrypted file already holds
        // its named streams.
        outcome = RecoverEncryptedEntry(item);
    } else if (ntfs && m_streams && !(entry->GetAttributes() & AttrNamedStream)) {
        outcome = RecoverStreams(item);
    } else {
        // Also takes a named stream that was chosen on its own, which is then written as an
        // ordinary file.
        outcome = RecoverFile(item);
    }
    if (outcome > 0 && m_result->zeroFilled.size() == zeroFilledBefore)
        ++m_result->recovered;
    if (outcome > 0)
        ++m_result->written;
    else if (outcome == 0)
        ++m_result->skipped;
    else
        ++m_result->failed;

    if (outcome < 0)
        return 1;
    // Runs for a skipped folder too: 0 says only that the folder itself was not written, for
    // example because it was already there.
    if (IsFolder(entry)) {
        for (int i = 0; i < entry->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(entry->GetChild(i));
            // Cleaned names can collide, as "a?" and "a*" both give "a~". The writers settle that
            // with numbers when they find the name taken.
            if (child && Wanted(child))
                Queue(child, childFolder, SanitizeFileName(child->GetDisplayName(), m_replacement));
        }
    }
    return entry->GetTotalSize();
}

// ---- Writers ----

namespace {

int Win32(int error)
{
    return Platform::Win32ErrorFromErrno(error);
}

} // namespace

// May be called at any time, also twice. It has to come before the target handle is replaced,
// because the cached folder lies below the old target.
void Thread_RecoverEntries::ForgetOpenFolder()
{
    if (m_openFolderHandle >= 0)
        Platform::GetTargetFs()->Close(m_openFolderHandle);
    m_openFolderHandle = -1;
    m_openFolder.clear();
}

// Gives a handle that the job keeps: callers must not close it, and it is valid only until another
// folder is opened or ForgetOpenFolder runs. -1 means that a folder could not be opened or made.
int Thread_RecoverEntries::OpenFolderPath(const QStringList& folder, bool mayIgnore)
{
    if (folder.isEmpty())
        return m_targetHandle;
    // Items of one folder follow each other: its handle stays open for them.
    if (m_openFolderHandle >= 0 && folder == m_openFolder)
        return m_openFolderHandle;
    ForgetOpenFolder();
    ITargetFs* fs = Platform::GetTargetFs();
    // Goes down one component at a time, each opened relative to its parent's handle. For a/b, a
    // is opened in the target, b in a, and then a is closed; only the last handle is kept.
    int parent = m_targetHandle;
    QStringList done;
    for (const QString& name : folder) {
        done << name;
        int handle = -1;
        for (;;) {
            const int error = fs->OpenFolder(parent, name, true, &handle, nullptr);
            if (error == 0)
                break;
            // A caller that cannot do without the folder does not offer the ignore answers. Any
            // answer but Retry ends the walk with -1.
            const int allowed = mayIgnore ? (Abort | Retry | Ignore | IgnoreAll) : (Abort | Retry);
            const int answer = SendActionEvent(CreateFolderError, nullptr, 0, 0, done.join(QLatin1Char('/')),
                                               Win32(error), m_quietWrite, allowed);
            if (answer == Retry)
                continue;
            if (answer == IgnoreAll)
                m_quietWrite = true;
            NoteFull(error);
            // The handle reached so far is closed unless it is the target itself, which stays open
            // for the whole job. The cache was emptied above, so no half-opened path is left in
            // it.
            if (parent != m_targetHandle)
                fs->Close(parent);
            return -1;
        }
        if (parent != m_targetHandle)
            fs->Close(parent);
        parent = handle;
    }
    // Stored only after the whole path has been opened.
    m_openFolder = folder;
    m_openFolderHandle = parent;
    return parent;
}

// Works on the open handle, so it has to run before the close and, for a file, after the data: a
// later write would set the modification time anew.
bool Thread_RecoverEntries::SetProperties(CEntry* entry, int handle, bool isFolder, const QString& shownPath)
{
    ITargetFs* fs = Platform::GetTargetFs();
    for (;;) {
        // The entry's own UTC seconds: no round trip through local time.
        const int error = fs->SetProperties(handle, isFolder, entry->GetRawTime(3), entry->GetRawTime(2),
                                            entry->GetAttributes());
        if (error == 0)
            return true;
        const int answer = SendActionEvent(SetFilePropertiesError, nullptr, 0, 0, shownPath, Win32(error),
                                           m_quietWrite, Abort | Retry | Ignore | IgnoreAll);
        if (answer == Retry)
            continue;
        if (answer == IgnoreAll)
            m_quietWrite = true;
        // Times or attributes that cannot be set make the entry a failure, even though its data
        // stays on the target.
        Fail(entry, shownPath, QStringLiteral("Times or attributes cannot be set: %1").arg(ErrorText(error)));
        return false;
    }
}

int Thread_RecoverEntries::RecoverFolder(const RecoverItem& item, QStringList* childFolder)
{
    ITargetFs* fs = Platform::GetTargetFs();
    CEntry* entry = item.entry;
    const QString shown = Shown(item.folder, item.name);
    // Borrowed from the cache; only the handle opened for the new folder is closed at the end.
    const int parent = OpenFolderPath(item.folder, true);
    if (parent < 0) {
        Fail(entry, shown, QStringLiteral("Its folder cannot be created."));
        return -1;
    }
    QString name = item.name;
    int handle = -1;
    // If the name is there but cannot be opened as a folder, a number is added. Each try starts
    // from the item's own name, so the suffixes do not pile up: "a", "a.Renamed_0001",
    // "a.Renamed_0002".
    if (fs->Exists(parent, name)) {
        // A folder that is there already takes the content as it is.
        if (fs->OpenFolder(parent, name, false, &handle, nullptr) == 0) {
            fs->Close(handle);
            return 0;
        }
        for (int n = 1; fs->Exists(parent, name); ++n)
            name = NumberedFileName(item.name, n);
    }
    const QString answer = SendRecoverEntryEvent(entry, Shown(item.folder, QString()), name);
    if (answer.isEmpty()) {
        // Skipped; the content still goes to a folder of the old name.
        return 0;
    }
    // The answer can be a different name typed by someone, so it is cleaned like any other.
    name = SanitizeFileName(answer, m_replacement);
    bool created = false;
    for (;;) {
        const int error = fs->OpenFolder(parent, name, true, &handle, &created);
        if (error == 0)
            break;
        const int reply = SendActionEvent(CreateFolderError, nullptr, 0, 0, Shown(item.folder, name), Win32(error),
                                          m_quietWrite, Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        NoteFull(error);
        Fail(entry, Shown(item.folder, name), QStringLiteral("The folder cannot be created: %1").arg(ErrorText(error)));
        return -1;
    }
    *childFolder = item.folder;
    *childFolder << name;
    // The children must follow the name actually used, hence the list above is built anew. A
    // folder that already existed under the answered name keeps its own times and attributes; only
    // a created one gets those of the entry.
    const bool ok = !created || SetProperties(entry, handle, true, Shown(item.folder, name));
    fs->Close(handle);
    return ok ? 1 : -1;
}

// Asks for another target until the needed bytes fit. False means no usable new target was given;
// the job then keeps the old one for the items that follow.
bool Thread_RecoverEntries::SwitchTarget(quint64 needed)
{
    ITargetFs* fs = Platform::GetTargetFs();
    for (;;) {
        quint64 free = 0;
        // An item without data needs no room, and where the free space cannot be read the copy is
        // tried anyway.
        if (needed == 0 || fs->FreeSpace(m_targetHandle, &free) != 0 || needed <= free)
            return true;
        const QString answer = RequestString(NextTarget, m_targetPath);
        if (answer.isEmpty())
            return false;
        const QString path = QDir::cleanPath(answer);
        int handle = -1;
        if (fs->OpenRoot(path, &handle) != 0)
            return false;
        // A new target needs the same test as the first, or the job could be led onto its own
        // source halfway through.
        if (TargetOnSource(m_volume, fs, handle, path)) {
            fs->Close(handle);
            return false;
        }
        // The cached folder lies in the old target. If it stayed, files for the same folder would
        // go on landing there. OpenFolderPath makes the folders again below the new target.
        ForgetOpenFolder();
        fs->Close(m_targetHandle);
        m_targetHandle = handle;
        m_targetPath = path;
    }
}

// Copies chunk by chunk; read errors and given-up writes become noted gaps instead of ending the
// copy. Only a stop ends it early, told through stopped, and the caller then has to discard the
// file.
bool Thread_RecoverEntries::CopyData(CEntry* entry, int file, const QString& shownPath, bool* stopped)
{
    ITargetFs* fs = Platform::GetTargetFs();
    const quint64 size = entry->GetTotalSize();
    char* buffer = m_copyBuffer.data();
    const quint32 sectorSize = qMax<quint32>(512, m_volume->GetSectorSize());
    RecoverResult::ZeroFilled zeros;
    // Joins a gap to the one before it when they touch: (0, 512) followed by (512, 512) becomes
    // (0, 1024). This works because the offsets come in rising order.
    auto addZeros = [&zeros](quint64 offset, quint64 length) {
        if (!zeros.ranges.isEmpty() && zeros.ranges.last().first + zeros.ranges.last().second == offset)
            zeros.ranges.last().second += length;
        else
            zeros.ranges.append(qMakePair(offset, length));
    };
    *stopped = false;
    for (quint64 pos = 0; pos < size;) {
        // A file of 2.5 MiB is copied as two chunks of 1 MiB and one of half that size.
        const quint32 length = quint32(qMin<quint64>(kChunk, size - pos));
        for (;;) {
            int error = 0;
            if (entry->ReadData(pos, length, buffer, &error))
                break;
            const int answer = SendActionEvent(ReadFileError, entry, pos, int(length), entry->GetPath(), error,
                                               m_quietRead, Abort | Retry | Ignore | IgnoreAll);
            if (answer == Retry)
                continue;
            if (answer == IgnoreAll)
                m_quietRead = true;
            // The chunk was not read, so the buffer holds nothing to write; the stop test after
            // the loop is the way out.
            if (answer == Abort)
                break;
            // Sector by sector: what reads is kept, the rest becomes zeros.
            for (quint32 at = 0; at < length; at += sectorSize) {
                // The last piece may be shorter than a sector: 1000 bytes with 512-byte sectors
                // are read as 512 and 488.
                const quint32 piece = qMin(sectorSize, length - at);
                int pieceError = 0;
                if (!entry->ReadData(pos + at, piece, buffer + at, &pieceError)) {
                    // The buffer is reused, so without this a failed piece could carry bytes of an
                    // earlier chunk into the file.
                    memset(buffer + at, 0, piece);
                    addZeros(pos + at, piece);
                    zeros.unreadable = true;
                }
            }
            break;
        }
        if (IsStopped()) {
            *stopped = true;
            return false;
        }
        for (;;) {
            const int error = fs->Write(file, pos, buffer, length);
            if (error == 0)
                break;
            // Asked before the question, so that a job already stopped does not put up another
            // one.
            if (IsStopped()) {
                *stopped = true;
                return false;
            }
            const int answer = SendActionEvent(WriteFileError, nullptr, pos, int(length), shownPath, Win32(error),
                                               m_quietWrite, Abort | Retry | Ignore | IgnoreAll);
            if (answer == Retry)
                continue;
            if (answer == IgnoreAll)
                m_quietWrite = true;
            // The whole chunk is noted as a gap and the copy goes on at the next offset. The write
            // takes an explicit position, so later data still lands in its right place.
            addZeros(pos, length);
            zeros.unwritten = true;
            NoteFull(error);
            break;
        }
        pos += length;
        if (!Advance(pos)) {
            *stopped = true;
            return false;
        }
    }
    // Reached only when the copy ran to its end, so a file that is discarded after a stop leaves
    // no entry in the list of gaps.
    if (!zeros.ranges.isEmpty()) {
        zeros.entry = entry;
        zeros.path = shownPath;
        m_result->zeroFilled.append(zeros);
    }
    return true;
}

// If written is given, it receives the final name, which can differ from the planned one through
// numbering or the answer to the question.
int Thread_RecoverEntries::RecoverFile(const RecoverItem& item, QString* written)
{
    ITargetFs* fs = Platform::GetTargetFs();
    CEntry* entry = item.entry;
    const quint64 size = entry->GetTotalSize();
    // A handle made for this copy is let go once the file is written: it is
    // made again from the entry when asked for, and a recovery of many files
    // held one per file.
    const bool hadHandle = entry->GetCachedHandle() != nullptr;
    // Runs on every way out, including the early failures. A handle that was there before the call
    // belongs to someone else's use and is left alone.
    const auto releaseHandle = qScopeGuard([entry, hadHandle] {
        if (!hadHandle)
            entry->ReleaseCachedHandle();
    });
    // An empty file is written only where its data is known to be empty: a
    // file system whose entry's data cannot be mapped says so on the handle.
    if (size == 0 && entry->GetHandle() && (entry->GetStateFlags() & CEntry::StateRunsInvalid)) {
        Fail(entry, Shown(item.folder, item.name), QStringLiteral("The file's data cannot be found."));
        return -1;
    }
    // Has to come before the folder is opened, because a change of target closes the cached folder
    // handle.
    if (!SwitchTarget(size)) {
        m_result->targetFull = true;
        Fail(entry, Shown(item.folder, item.name), QStringLiteral("The target folder has too little free space."));
        return -1;
    }
    int parent = OpenFolderPath(item.folder, false);
    if (parent < 0) {
        Fail(entry, Shown(item.folder, item.name), QStringLiteral("Its folder cannot be created."));
        return -1;
    }
    QString name = item.name;
    // Finds a free name to propose. It is no guarantee: the file can appear before the create
    // below, which is why that loop deals with EEXIST again.
    for (int n = 1; fs->Exists(parent, name); ++n)
        name = NumberedFileName(item.name, n);
    const QString answer = SendRecoverEntryEvent(entry, Shown(item.folder, QString()), name);
    if (answer.isEmpty())
        return 0;
    const QString chosen = SanitizeFileName(answer, m_replacement);
    name = chosen;
    int file = -1;
    bool reopened = false;
    // The number rises only after a name was found taken, not on a retry. It is added to the
    // chosen name: "photo.jpg", then "photo.Renamed_0001.jpg", then "photo.Renamed_0002.jpg".
    for (int n = 1;;) {
        const int error = fs->CreateFile(parent, name, &file);
        if (error == 0)
            break;
        if (error == EEXIST) {
            // Never over anything that is there: the next free number.
            name = NumberedFileName(chosen, n++);
            continue;
        }
        // Tried once per file: a second ENOENT goes to the question below instead of looping. The
        // comparison leaves out the target folder itself, which is not made again here.
        if (error == ENOENT && !reopened && parent == m_openFolderHandle) {
            // The folder kept open went away meanwhile: made again.
            reopened = true;
            ForgetOpenFolder();
            parent = OpenFolderPath(item.folder, false);
            if (parent < 0) {
                Fail(entry, Shown(item.folder, name), QStringLiteral("Its folder cannot be created."));
                return -1;
            }
            continue;
        }
        const int reply = SendActionEvent(CreateFileError, nullptr, 0, 0, Shown(item.folder, name), Win32(error),
                                          m_quietWrite, Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        NoteFull(error);
        Fail(entry, Shown(item.folder, name), QStringLiteral("The file cannot be created: %1").arg(ErrorText(error)));
        return -1;
    }
    const QString shown = Shown(item.folder, name);
    // Takes the partial file away, so that it cannot pass for a recovered one. The parent handle
    // is still the one the file was created in, since no other folder is opened in between.
    auto discard = [&](const QString& reason) {
        fs->Close(file);
        fs->Remove(parent, name);
        Fail(entry, shown, reason);
        return -1;
    };
    // The file gets its full length before the copy, so a chunk that is given up, even the last
    // one, does not shorten it.
    if (const int error = SizeTargetFile(file, size, shown))
        return discard(QStringLiteral("The file cannot be sized: %1").arg(ErrorText(error)));
    bool stopped = false;
    CopyData(entry, file, shown, &stopped);
    if (CEntryHandle* handle = entry->GetCachedHandle())
        handle->DropCache();
    // Stop is the only outcome of the copy that matters here; gaps are already in the result, and
    // the file is kept.
    if (stopped)
        return discard(QStringLiteral("The recovery was stopped while the file was written."));
    const bool propertiesSet = SetProperties(entry, file, false, shown);
    // A file system may report a delayed write error only at the close, so a failure here counts
    // although every write succeeded. The file is not removed.
    if (const int error = CloseTargetFile(file, size, shown)) {
        Fail(entry, shown, QStringLiteral("The file cannot be closed: %1").arg(ErrorText(error)));
        return -1;
    }
    if (written)
        *written = name;
    return propertiesSet ? 1 : -1;
}

// ---- NTFS named streams and encrypted files ----

int Thread_RecoverEntries::RecoverStreams(const RecoverItem& item)
{
    ITargetFs* fs = Platform::GetTargetFs();
    CEntry* entry = item.entry;
    QString written;
    // The file goes first, because the names of its streams are built from the name it finally
    // got. If it was skipped or failed, its streams are not written either.
    const int outcome = RecoverFile(item, &written);
    if (outcome <= 0)
        return outcome;
    // The named streams are children of the file's entry, so its list must have been read before
    // the loop.
    if (!entry->IsChildListRead())
        entry->ReadChildren();
    for (int i = 0; i < entry->GetChildCount(); ++i) {
        auto* stream = dynamic_cast<CEntry*>(entry->GetChild(i));
        if (!stream || !(stream->GetAttributes() & AttrNamedStream))
            continue;
        // Asked for again with each stream instead of being kept: the handle belongs to the cache
        // and can have been replaced while the file was written. Usually this just returns the
        // cached one.
        const int parent = OpenFolderPath(item.folder, false);
        if (parent < 0) {
            Fail(entry, Shown(item.folder, written), QStringLiteral("Its folder cannot be opened again."));
            return -1;
        }
        const QString wanted = StreamFileName(written, stream->GetDisplayName());
        QString name = wanted;
        int file = -1;
        for (int n = 1;;) {
            const int error = fs->CreateFile(parent, name, &file);
            if (error == 0)
                break;
            if (error == EEXIST) {
                name = NumberedFileName(wanted, n++);
                continue;
            }
            const int reply = SendActionEvent(CreateFileError, nullptr, 0, 0, Shown(item.folder, name),
                                              Win32(error), m_quietWrite, Abort | Retry | Ignore | IgnoreAll);
            if (reply == Retry)
                continue;
            if (reply == IgnoreAll)
                m_quietWrite = true;
            NoteFull(error);
            Fail(entry, Shown(item.folder, name),
                 QStringLiteral("The file of the stream %1 cannot be created: %2")
                     .arg(stream->GetDisplayName(), ErrorText(error)));
            return -1;
        }
        const QString shown = Shown(item.folder, name);
        // Lets go of the stream's cache and handle after each stream, so that a file with many
        // streams does not hold one for each.
        auto release = [stream] {
            if (CEntryHandle* handle = stream->GetCachedHandle())
                handle->DropCache();
            if (auto* ntfs = dynamic_cast<CEntryNTFS*>(stream))
                ntfs->ReleaseHandle();
        };
        auto discard = [&](const QString& reason) {
            release();
            fs->Close(file);
            fs->Remove(parent, name);
            Fail(entry, shown, reason);
            return -1;
        };
        if (const int error = SizeTargetFile(file, stream->GetTotalSize(), shown))
            return discard(QStringLiteral("The file of a stream cannot be sized: %1").arg(ErrorText(error)));
        bool stopped = false;
        CopyData(stream, file, shown, &stopped);
        if (stopped)
            return discard(QStringLiteral("The recovery was stopped while a stream was written."));
        release();
        const bool propertiesSet = SetProperties(stream, file, false, shown);
        if (const int error = CloseTargetFile(file, stream->GetTotalSize(), shown)) {
            Fail(entry, shown, QStringLiteral("The file of a stream cannot be closed: %1").arg(ErrorText(error)));
            return -1;
        }
        if (!propertiesSet)
            return -1;
    }
    // Reached only when the file and each of its streams got through. The first stream that fails
    // ends the entry as failed, while what was written before it stays on the target.
    return 1;
}

int Thread_RecoverEntries::RecoverEncryptedEntry(const RecoverItem& item)
{
    ITargetFs* fs = Platform::GetTargetFs();
    CEntry* entry = item.entry;
    if (!SwitchTarget(entry->GetTotalSize())) {
        m_result->targetFull = true;
        Fail(entry, Shown(item.folder, item.name), QStringLiteral("The target folder has too little free space."));
        return -1;
    }
    const int parent = OpenFolderPath(item.folder, false);
    if (parent < 0) {
        Fail(entry, Shown(item.folder, item.name), QStringLiteral("Its folder cannot be created."));
        return -1;
    }
    // The suffix is passed as the tail, so a long name is cut before it: "secret.txt" becomes
    // "secret.txt.EFS", and a name that is too long still ends in ".EFS".
    const QString backup = FitName(item.name, QStringLiteral(".EFS"), item.name + QStringLiteral(".EFS"));
    QString name = backup;
    for (int n = 1; fs->Exists(parent, name); ++n)
        name = NumberedFileName(backup, n);
    // 0 means that the question is still to be asked. Yes, No and Abort put it back to 0 and so
    // count for one file, while YesToAll and NoToAll stay and answer for all later encrypted
    // files.
    if (m_encryptedAnswer == 0)
        m_encryptedAnswer = SendActionEvent(EncryptedFileTarget, entry, 0, 0, Shown(item.folder, name), 0, false,
                                            Yes | YesToAll | No | NoToAll);
    switch (m_encryptedAnswer) {
    case Abort:
        m_encryptedAnswer = 0;
        Fail(entry, Shown(item.folder, name), QStringLiteral("The recovery was stopped."));
        return -1;
    case No:
        m_encryptedAnswer = 0;
        return 0;
    case NoToAll:
        return 0;
    case Yes:
        m_encryptedAnswer = 0;
        break;
    // YesToAll ends up here: go on and keep the answer.
    default:
        break;
    }
    const QString answer = SendRecoverEntryEvent(entry, Shown(item.folder, QString()), name);
    if (answer.isEmpty())
        return 0;
    const QString chosen = SanitizeFileName(answer, m_replacement);
    return WriteEfsBackupFile(entry, parent, chosen, Shown(item.folder, chosen)) ? 1 : -1;
}

namespace {

struct EfsStream {
    // Points into the record reader's attributes, so it is valid only as long as that reader
    // lives.
    NtfsAttributeInfo* attribute = nullptr;
    quint64 dataSize = 0;
    // In units of the volume's sector size, at least 512 bytes.
    quint64 units = 0;      // after raising, the added zero unit included
    bool zeroUnit = false;  // the last unit is the added one
    // Data blocks of up to 65536 bytes, each written with its own 512-byte header.
    quint64 blocks = 0;
    QByteArray header;
};

// The value length of a resident attribute, the data size of another.
quint64 AttributeLength(NtfsAttributeInfo* a)
{
    // A resident attribute keeps the length of its value as four bytes at offset 16 of its header,
    // so a header shorter than 20 bytes counts as empty.
    if (!a->NonResident())
        return a->header.size() >= 20 ? ByteReader(a->header).LE32(16) : 0;
    return a->handle ? quint64(qMax<qint64>(0, a->handle->GetAttributeDataSize())) : 0;
}

// Written byte by byte, so the result does not depend on the machine's byte order: 0x1910 is
// stored as 10 19.
void PutLE16(char* at, quint16 value)
{
    at[0] = char(value & 0xFF);
    at[1] = char(value >> 8);
}

void PutLE32(char* at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

// A tag of four letters in UTF-16LE, as the format keeps its texts.
void PutTag(char* at, const char* tag)
{
    // Fills 8 bytes, two for each letter. The tag must have at least four characters.
    for (int i = 0; i < 4; ++i)
        PutLE16(at + 2 * i, quint16(quint8(tag[i])));
}

// The text is ":", the name and ":$DATA", so the unnamed stream gives "::$DATA": 7 characters, 14
// bytes, and a header of 28 + 14 = 42 bytes. The first field holds the whole length, the last one
// that of the text.
QByteArray StreamHeader(const QVector<ushort>& name)
{
    QByteArray text;
    auto add = [&text](const QString& part) {
        for (QChar c : part)
            text.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    };
    add(QStringLiteral(":"));
    for (ushort c : name)
        text.append(char(c & 0xFF)).append(char(c >> 8));
    add(QStringLiteral(":$DATA"));
    QByteArray header(28, '\0');
    PutLE32(header.data(), quint32(28 + text.size()));
    PutTag(header.data() + 4, "NTFS");
    PutLE32(header.data() + 24, quint32(text.size()));
    return header + text;
}

} // namespace

// Works in two passes: first all sizes are added up and the file is set to the total, then the
// parts are written one after another. From the creation to the last block any failure removes the
// file, since half a backup is of no use.
bool Thread_RecoverEntries::WriteEfsBackupFile(CEntry* entry, int parent, const QString& name, const QString& shown)
{
    ITargetFs* fs = Platform::GetTargetFs();
    auto* ntfsEntry = dynamic_cast<CEntryNTFS*>(entry);
    auto* volume = dynamic_cast<CVolumeNTFS*>(m_volume);
    // A failed read of the source: the question, then the entry fails.
    auto readFailed = [&](quint64 unit, int units, int error, const QString& reason) {
        // Retry is not offered, because every answer leads to the failure of the entry; the answer
        // only decides whether later read errors are asked about.
        const int answer = SendActionEvent(ReadFileError, entry, unit, units, entry->GetPath(), error, m_quietRead,
                                           Abort | Ignore | IgnoreAll);
        if (answer == IgnoreAll)
            m_quietRead = true;
        Fail(entry, shown, reason);
        return false;
    };
    NtfsRecordReader reader(volume);
    unsigned recordError = 0;
    if (!ntfsEntry || !volume || !ntfsEntry->ReadEntryRecord(&reader, false, &recordError))
        return readFailed(0, 0, int(recordError), QStringLiteral("The file's record cannot be read."));
    NtfsAttributeInfo* efs = reader.encryption;
    const quint64 efsLength = efs ? AttributeLength(efs) : 0;
    // The $DATA attributes in the order a record keeps them: the unnamed one,
    // then by name. Extension records of an attribute list may hold them in
    // another order.
    QVector<EfsStream> streams;
    for (const auto& owned : reader.attributes) {
        NtfsAttributeInfo* a = owned.get();
        // A large attribute can be split over several records; only the piece that starts at
        // cluster 0 stands for the stream, or it would be saved more than once.
        if (a->Type() != NtfsData || a->LowestVcn() != 0 || !a->handle)
            continue;
        if (quint32(streams.size()) >= reader.streamCount)
            break;
        EfsStream stream;
        stream.attribute = a;
        streams.append(stream);
    }
    // The unnamed stream has an empty name and so sorts first. Names are compared in upper case,
    // and equal ones keep the order of the record.
    std::stable_sort(streams.begin(), streams.end(), [](const EfsStream& a, const EfsStream& b) {
        const QString left = QString::fromUtf16(a.attribute->name.constData(), a.attribute->name.size());
        const QString right = QString::fromUtf16(b.attribute->name.constData(), b.attribute->name.size());
        return left.toUpper() < right.toUpper();
    });
    if (!efs)
        return readFailed(0, 0, 87, QStringLiteral("The encrypted file has no $EFS attribute."));
    // With the 66 bytes of the headers the longest value makes 65601 bytes, which fits in the copy
    // buffer in one piece.
    if (efsLength < 1 || efsLength > 65535 || streams.isEmpty())
        return readFailed(0, 0, 87,
                          streams.isEmpty() ? QStringLiteral("The encrypted file has no data attribute.")
                                            : QStringLiteral("The file's $EFS attribute has an unusable length."));

    const quint32 unit = qMax<quint32>(512, m_volume->GetSectorSize());
    // 128 units for sectors of 512 bytes, 16 for 4096. At least 1, so that very large sectors do
    // not lead to a division by zero below.
    const quint64 unitsPerBlock = qMax<quint64>(1, 65536 / unit);
    quint64 total = 66 + efsLength;
    for (EfsStream& stream : streams) {
        stream.dataSize = AttributeLength(stream.attribute);
        // Rounded up: 1000 bytes take 2 units of 512.
        stream.units = (stream.dataSize + unit - 1) / unit;
        // Data that fills an odd number of units exactly gets a unit of zeros: 512 bytes make 1
        // unit, raised to 2. For 1100 bytes the 3 units stay, since the last is only partly
        // filled. Empty data has 0 units and no blocks, just its stream header.
        if (stream.dataSize % unit == 0 && stream.units % 2 == 1) {
            ++stream.units;
            stream.zeroUnit = true;
        }
        // Also rounded up: 130 units at 128 per block make 2 blocks.
        stream.blocks = (stream.units + unitsPerBlock - 1) / unitsPerBlock;
        stream.header = StreamHeader(stream.attribute->name);
        // Must match what the loops below write, because the file is sized to it beforehand. With
        // 600 bytes of $EFS and one unnamed stream of 512 bytes: 666 + 42 + 1024 + 512 = 2244.
        total += quint64(stream.header.size()) + stream.units * unit + 512 * stream.blocks;
    }

    int file = -1;
    QString written = name;
    for (int n = 1;;) {
        const int error = fs->CreateFile(parent, written, &file);
        if (error == 0)
            break;
        if (error == EEXIST) {
            written = NumberedFileName(name, n++);
            continue;
        }
        const int reply = SendActionEvent(CreateFileError, nullptr, 0, 0, shown, Win32(error), m_quietWrite,
                                          Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        NoteFull(error);
        Fail(entry, shown, QStringLiteral("The backup file cannot be created: %1").arg(ErrorText(error)));
        return false;
    }
    if (const int error = SizeTargetFile(file, total, shown)) {
        // Removed: an empty ".EFS" file would pass for a saved backup.
        fs->Close(file);
        fs->Remove(parent, written);
        Fail(entry, shown, QStringLiteral("The backup file cannot be sized: %1").arg(ErrorText(error)));
        return false;
    }
    // For every failure between the sizing and the close. It closes the file, so nothing may be
    // written after it.
    auto drop = [&] {
        fs->Close(file);
        fs->Remove(parent, written);
        if (auto* handle = entry->GetCachedHandle())
            handle->DropCache();
    };
    // The offset of the next write. Only put moves it, so the parts lie in the file in the order
    // of the calls.
    quint64 at = 0;
    // On failure it has already removed the file and noted the reason, so callers just return
    // false and must not call drop again.
    auto put = [&](const char* bytes, quint32 length) {
        const int error = fs->Write(file, at, bytes, length);
        if (error == 0) {
            at += length;
            return true;
        }
        const int reply = SendActionEvent(WriteFileError, nullptr, 0, int(length), shown, Win32(error), m_quietWrite,
                                          Abort | Ignore | IgnoreAll);
        if (reply == IgnoreAll)
            m_quietWrite = true;
        NoteFull(error);
        drop();
        Fail(entry, shown, QStringLiteral("The backup file cannot be written: %1").arg(ErrorText(error)));
        return false;
    };

    // The file's header and the $EFS stream's header, whose name is the
    // single character U+1910; the copy buffer then holds the $EFS data.
    char head[66] = {};
    head[1] = 1;
    PutTag(head + 4, "ROBS");
    // The length of this stream header: 28 fixed bytes and 2 for the one character of its name. It
    // covers bytes 20 to 49.
    PutLE32(head + 20, 30);
    PutTag(head + 24, "NTFS");
    PutLE32(head + 44, 2);
    PutLE16(head + 48, 0x1910);
    // The data part counts its own 16 bytes, 50 to 65, and the $EFS value that follows directly.
    PutLE32(head + 50, quint32(efsLength + 16));
    PutTag(head + 54, "GURE");
    char* buffer = m_copyBuffer.data();
    memcpy(buffer, head, sizeof head);
    int error = 0;
    // Read right behind the headers in the same buffer, so that both go out with one write.
    if (!efs->handle->ReadStream(0, quint32(efsLength), buffer + 66, &error)) {
        drop();
        return readFailed(0, 0, error, QStringLiteral("The file's $EFS attribute cannot be read."));
    }
    if (!put(buffer, quint32(66 + efsLength)))
        return false;

    for (const EfsStream& stream : streams) {
        if (!put(stream.header.constData(), quint32(stream.header.size())))
            return false;
        // Each stream is read through its attribute's own handle, and its bytes are stored as they
        // lie on the volume; nothing here decrypts them.
        CEntryHandleNTFS* handle = stream.attribute->handle.get();
        quint64 remaining = stream.dataSize;
        // block numbers the blocks of this stream from 0, and first is the stream's unit at which
        // the block begins.
        for (quint64 block = 0, first = 0; block < stream.blocks; ++block) {
            if (IsStopped()) {
                drop();
                Fail(entry, shown, QStringLiteral("The recovery was stopped while the backup was written."));
                return false;
            }
            // A full block, or what is left: 130 units are written as 128 and 2.
            const quint64 count = qMin(unitsPerBlock, stream.units - first);
            const quint32 length = quint32(count * unit);
            const bool last = block + 1 == stream.blocks;
            // The added unit has no sector behind it in the stream. It is left out of the read and
            // stays zero from the memset.
            const quint64 toRead = last && stream.zeroUnit ? count - 1 : count;
            char header[512] = {};
            // The data lies behind its header in the buffer, so each block is one write.
            char* data = buffer + 512;
            PutLE32(header, length + 512);
            PutTag(header + 4, "GURE");
            PutLE32(header + 18, quint32(block));
            PutLE32(header + 24, 496);
            // The real bytes in this block, without the filling. 66000 bytes in units of 512 make
            // 129 units: the first block holds 65536, the second 464 in a length of 512.
            const quint32 held = quint32(qMin<quint64>(length, remaining));
            PutLE32(header + 28, held);
            PutLE32(header + 32, held);
            PutLE16(header + 38, 0x1010);
            PutLE32(header + 40, 0x1010C);
            PutLE32(header + 44, length);
            memcpy(buffer, header, sizeof header);
            // The buffer still holds the block before, whose bytes would otherwise end up in the
            // filling and in the added unit.
            memset(data, 0, length);
            bool read = true;
            if (handle->IsResident()) {
                // A resident value has no sectors of its own: it and zeros.
                const QByteArray& value = handle->GetResidentValue();
                const quint64 from = first * unit;
                const quint64 valueBytes = qMin<quint64>(stream.dataSize, quint64(value.size()));
                // The test keeps the unsigned subtraction from wrapping round when the block
                // begins behind the end of the value; such a block stays zero.
                if (from < valueBytes)
                    memcpy(data, value.constData() + from, size_t(qMin<quint64>(toRead * unit, valueBytes - from)));
            } else if (toRead > 0) {
                read = handle->ReadSectors(first, quint32(toRead), data, &error);
            }
            if (!read) {
                drop();
                return readFailed(first, int(toRead), error, QStringLiteral("Sectors of the file cannot be read."));
            }
            if (!put(buffer, 512 + length))
                return false;
            remaining -= held;
            first += count;
        }
    }
    if (const int closeError = CloseTargetFile(file, total, shown)) {
        Fail(entry, shown, QStringLiteral("The backup file cannot be closed: %1").arg(ErrorText(closeError)));
        return false;
    }
    if (auto* handle = entry->GetCachedHandle())
        handle->DropCache();
    return true;
}

void Thread_RecoverEntries::Finish()
{
    // Null if no lock was wanted or the user chose to go on without one; then there is nothing to
    // release.
    while (m_lockedVolume) {
        int error = 0;
        if (m_lockedVolume->Unlock(&error)) {
            SendVolumeLockingEvent(m_lockedVolume, Unlocked, QString());
            break;
        }
        const int answer = SendActionEvent(UnlockVolumeError, m_lockedVolume, 0, 0, m_lockedVolume->GetDisplayName(),
                                           error, m_quietLock, Retry | Ignore);
        if (answer != Retry)
            break;
    }
    m_copyBuffer = QByteArray();
    ForgetOpenFolder();
    if (m_targetHandle >= 0) {
        Platform::GetTargetFs()->Close(m_targetHandle);
        // Marks the handle as closed, so that the destructor does not close it a second time.
        m_targetHandle = -1;
    }
}

// Gives 0 or the error that was not retried. It does not note the failure or remove the file; the
// callers do, because they know whether it is a file, a stream or a backup.
int Thread_RecoverEntries::SizeTargetFile(int file, quint64 size, const QString& shownPath)
{
    for (;;) {
        const int error = Platform::GetTargetFs()->SetSize(file, size);
        if (error == 0)
            return 0;
        const int reply = SendActionEvent(WriteFileError, nullptr, 0, 0, shownPath, Win32(error), m_quietWrite,
                                          Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        NoteFull(error);
        return error;
    }
}

// Gives 0 or the error, like SizeTargetFile, and leaves the failure entry to the caller. The size
// is only passed on to the question as its position.
int Thread_RecoverEntries::CloseTargetFile(int file, quint64 size, const QString& shownPath)
{
    for (;;) {
        const int error = Platform::GetTargetFs()->Close(file);
        if (error == 0)
            return 0;
        const int reply = SendActionEvent(CloseFileError, nullptr, size, 0, shownPath, Win32(error), m_quietWrite,
                                          Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        return error;
    }
}
