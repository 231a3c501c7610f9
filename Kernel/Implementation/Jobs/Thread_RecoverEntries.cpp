#include "Thread_RecoverEntries.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "Platform/BlockDevices.h"
#include "Platform/PlatformBackend.h"
#include "Platform/TargetFs.h"
#include "Volumes/CEntryHandle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

using Platform::ITargetFs;

// One item still to write: the entry, its folder below the target (safe
// components) and its final name (safe).
struct RecoverItem {
    CEntry* entry = nullptr;
    QStringList folder;
    QString name;
};

namespace {

const quint32 kChunk = 1u << 20;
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

bool IsUnsafe(QChar c)
{
    static const QString kForbidden = QStringLiteral("\"?*:<>|/\\");
    return c.isNull() || c.category() == QChar::Other_Control || kForbidden.contains(c);
}

// The longest start of text whose UTF-8 form fits in bytes, never cutting a
// surrogate pair.
QString FitBytes(const QString& text, int bytes)
{
    QString out;
    int used = 0;
    for (int i = 0; i < text.size(); ++i) {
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
    if ((base + tail).toUtf8().size() <= kMaxNameBytes)
        return base + tail;
    const QString hash = QLatin1Char('~') + QString::fromLatin1(
        QCryptographicHash::hash(whole.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    QString keptTail = tail;
    // An extension too long to keep goes with the rest.
    if ((hash + keptTail).toUtf8().size() > kMaxNameBytes / 2)
        keptTail = FitBytes(keptTail, kMaxNameBytes / 2);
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
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))))
        out.chop(1);
    if (out.isEmpty())
        return QString(replacement);
    QString base, extension;
    SplitExtension(out, &base, &extension);
    return FitName(base, extension, name);
}

QString NumberedFileName(const QString& name, int number)
{
    QString base, extension;
    SplitExtension(name, &base, &extension);
    const QString tail = QStringLiteral(".Renamed_%1").arg(number, 4, 10, QLatin1Char('0')) + extension;
    return FitName(base, tail, name);
}

// ---- Accepting a request ----

namespace {

// Whether writing into the target's file system can change the bytes of the
// source volume: both are followed down through partitions, loop devices and
// mapped devices to the disks and image files they lie on.
bool TargetOnSource(CVolume* volume, quint64 targetDevice)
{
    using Platform::StorageStretch;
    auto* device = dynamic_cast<CDevice*>(volume->GetDevice());
    if (!device)
        return false;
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
        if (devices->DeviceOfName(device->GetPlatformName(), &sourceDevice))
            source = Platform::BottomStretches(devices, sourceDevice, start, size);
    }
    return Platform::AnyOverlap(source, Platform::WrittenStretches(devices, targetDevice));
}

} // namespace

Thread_RecoverEntries* RecoverEntries(const QVector<CEntry*>* entries, const QString& target, bool keepTree,
                                      const QStringList* newNames, int mode, bool streams, bool lockSource,
                                      bool quietLock, bool quietRead, bool quietWrite, RecoverRequestInfo* info)
{
    RecoverRequestInfo scratch;
    if (!info)
        info = &scratch;
    *info = RecoverRequestInfo();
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

    ITargetFs* fs = Platform::GetTargetFs();
    int handle = -1;
    if (const int error = fs->OpenRoot(targetPath, &handle))
        return refuse(QStringLiteral("The target folder %1 cannot be opened: %2").arg(targetPath, ErrorText(error)));
    quint64 targetDevice = 0;
    const int deviceError = fs->DeviceOf(handle, &targetDevice);
    if (deviceError == 0 && TargetOnSource(volume, targetDevice)) {
        fs->Close(handle);
        info->targetOnSource = true;
        return refuse(QStringLiteral("The target folder %1 lies on the volume being recovered (%2): writing there "
                                     "would overwrite what is to be recovered.")
                          .arg(targetPath, volume->GetDisplayName()));
    }

    auto* job = new Thread_RecoverEntries(root, volume, targetPath, mode, streams, lockSource ? volume : nullptr,
                                          quietLock, quietRead, quietWrite);
    job->m_targetHandle = handle;
    const QChar replacement = QLatin1Char(root->GetCharOption() ? root->GetCharOption() : '~');
    job->m_replacement = replacement;
    QVector<cStorage*> used;
    for (int i = 0; i < entries->size(); ++i) {
        CEntry* entry = entries->at(i);
        if (entry->GetVolume() != volume) {
            info->otherVolume.append(entry);
            continue;
        }
        if (!job->Wanted(entry))
            continue;
        // The entry's own folders below the volume root, when the tree is kept.
        QStringList folder;
        if (keepTree) {
            for (CEntry* at = entry->GetParentEntry(); at && at->GetParentEntry(); at = at->GetParentEntry())
                folder.prepend(SanitizeFileName(at->GetDisplayName(), replacement));
        }
        QString name = entry->GetDisplayName();
        const QString given = newNames && i < newNames->size() ? newNames->at(i) : QString();
        if (!given.isEmpty()) {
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
        job->Queue(entry, folder, SanitizeFileName(name, replacement));
        used.append(entry);
    }
    if (job->m_pending->empty()) {
        delete job;
        return refuse(QStringLiteral("No chosen entry is left to write in this mode."));
    }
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
        return IsDeleted(entry)
               || (IsFolder(entry) && entry->CountEntries(true, false, nullptr, nullptr, nullptr)
                                          > entry->CountEntries(false, false, nullptr, nullptr, nullptr));
    default:
        return true;
    }
}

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
    m_pending->push_back(std::move(item));
}

QString Thread_RecoverEntries::Shown(const QStringList& folder, const QString& name) const
{
    QStringList parts = folder;
    parts << name;
    return parts.join(QLatin1Char('/'));
}

void Thread_RecoverEntries::NoteFull(int error)
{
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
    m_copyBuffer.resize(int(kChunk));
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
        if (answer != Retry)
            m_lockedVolume = nullptr;
    }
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
    return true;
}

quint64 Thread_RecoverEntries::WriteNext()
{
    const RecoverItem item = std::move(m_pending->front());
    m_pending->pop_front();
    CEntry* entry = item.entry;
    const bool ntfs = m_volume->GetFileSystemType() == FsNtfs;
    int outcome;
    QStringList childFolder = item.folder;
    childFolder << item.name;
    if (IsFolder(entry)) {
        if (ntfs && entry->GetId() == kNtfsExtendRecord)
            outcome = 0;
        else
            outcome = RecoverFolder(item, &childFolder);
    } else if (ntfs && (entry->GetAttributes() & AttrEncrypted)) {
        Fail(entry, Shown(item.folder, item.name),
             QStringLiteral("The file is encrypted; encrypted files cannot be recovered yet."));
        outcome = -1;
    } else {
        outcome = RecoverFile(item);
    }
    if (outcome > 0)
        ++m_result->written;
    else if (outcome == 0)
        ++m_result->skipped;
    else
        ++m_result->failed;

    if (outcome < 0)
        return 1;
    if (IsFolder(entry)) {
        for (int i = 0; i < entry->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(entry->GetChild(i));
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

void Thread_RecoverEntries::ForgetOpenFolder()
{
    if (m_openFolderHandle >= 0)
        Platform::GetTargetFs()->Close(m_openFolderHandle);
    m_openFolderHandle = -1;
    m_openFolder.clear();
}

int Thread_RecoverEntries::OpenFolderPath(const QStringList& folder, bool mayIgnore)
{
    if (folder.isEmpty())
        return m_targetHandle;
    // Items of one folder follow each other: its handle stays open for them.
    if (m_openFolderHandle >= 0 && folder == m_openFolder)
        return m_openFolderHandle;
    ForgetOpenFolder();
    ITargetFs* fs = Platform::GetTargetFs();
    int parent = m_targetHandle;
    QStringList done;
    for (const QString& name : folder) {
        done << name;
        int handle = -1;
        for (;;) {
            const int error = fs->OpenFolder(parent, name, true, &handle, nullptr);
            if (error == 0)
                break;
            const int allowed = mayIgnore ? (Abort | Retry | Ignore | IgnoreAll) : (Abort | Retry);
            const int answer = SendActionEvent(CreateFolderError, nullptr, 0, 0, done.join(QLatin1Char('/')),
                                               Win32(error), m_quietWrite, allowed);
            if (answer == Retry)
                continue;
            if (answer == IgnoreAll)
                m_quietWrite = true;
            NoteFull(error);
            if (parent != m_targetHandle)
                fs->Close(parent);
            return -1;
        }
        if (parent != m_targetHandle)
            fs->Close(parent);
        parent = handle;
    }
    m_openFolder = folder;
    m_openFolderHandle = parent;
    return parent;
}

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
        Fail(entry, shownPath, QStringLiteral("Times or attributes cannot be set: %1").arg(ErrorText(error)));
        return false;
    }
}

int Thread_RecoverEntries::RecoverFolder(const RecoverItem& item, QStringList* childFolder)
{
    ITargetFs* fs = Platform::GetTargetFs();
    CEntry* entry = item.entry;
    const QString shown = Shown(item.folder, item.name);
    const int parent = OpenFolderPath(item.folder, true);
    if (parent < 0) {
        Fail(entry, shown, QStringLiteral("Its folder cannot be created."));
        return -1;
    }
    QString name = item.name;
    int handle = -1;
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
    const bool ok = !created || SetProperties(entry, handle, true, Shown(item.folder, name));
    fs->Close(handle);
    return ok ? 1 : -1;
}

bool Thread_RecoverEntries::SwitchTarget(quint64 needed)
{
    ITargetFs* fs = Platform::GetTargetFs();
    for (;;) {
        quint64 free = 0;
        if (needed == 0 || fs->FreeSpace(m_targetHandle, &free) != 0 || needed <= free)
            return true;
        const QString answer = RequestString(NextTarget, m_targetPath);
        if (answer.isEmpty())
            return false;
        const QString path = QDir::cleanPath(answer);
        int handle = -1;
        if (fs->OpenRoot(path, &handle) != 0)
            return false;
        quint64 device = 0;
        if (fs->DeviceOf(handle, &device) == 0 && TargetOnSource(m_volume, device)) {
            fs->Close(handle);
            return false;
        }
        ForgetOpenFolder();
        fs->Close(m_targetHandle);
        m_targetHandle = handle;
        m_targetPath = path;
    }
}

bool Thread_RecoverEntries::CopyData(CEntry* entry, int file, const QString& shownPath, bool* stopped)
{
    ITargetFs* fs = Platform::GetTargetFs();
    const quint64 size = entry->GetTotalSize();
    char* buffer = m_copyBuffer.data();
    const quint32 sectorSize = qMax<quint32>(512, m_volume->GetSectorSize());
    RecoverResult::ZeroFilled zeros;
    auto addZeros = [&zeros](quint64 offset, quint64 length) {
        if (!zeros.ranges.isEmpty() && zeros.ranges.last().first + zeros.ranges.last().second == offset)
            zeros.ranges.last().second += length;
        else
            zeros.ranges.append(qMakePair(offset, length));
    };
    *stopped = false;
    for (quint64 pos = 0; pos < size;) {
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
            if (answer == Abort)
                break;
            // Sector by sector: what reads is kept, the rest becomes zeros.
            for (quint32 at = 0; at < length; at += sectorSize) {
                const quint32 piece = qMin(sectorSize, length - at);
                int pieceError = 0;
                if (!entry->ReadData(pos + at, piece, buffer + at, &pieceError)) {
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
    if (!zeros.ranges.isEmpty()) {
        zeros.entry = entry;
        zeros.path = shownPath;
        m_result->zeroFilled.append(zeros);
    }
    return true;
}

int Thread_RecoverEntries::RecoverFile(const RecoverItem& item)
{
    ITargetFs* fs = Platform::GetTargetFs();
    CEntry* entry = item.entry;
    const quint64 size = entry->GetTotalSize();
    // An empty file is written only where its data is known to be empty: a
    // file system whose entry's data cannot be mapped says so on the handle.
    if (size == 0 && entry->GetHandle() && (entry->GetStateFlags() & CEntry::StateRunsInvalid)) {
        Fail(entry, Shown(item.folder, item.name), QStringLiteral("The file's data cannot be found."));
        return -1;
    }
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
    for (int n = 1; fs->Exists(parent, name); ++n)
        name = NumberedFileName(item.name, n);
    const QString answer = SendRecoverEntryEvent(entry, Shown(item.folder, QString()), name);
    if (answer.isEmpty())
        return 0;
    const QString chosen = SanitizeFileName(answer, m_replacement);
    name = chosen;
    int file = -1;
    bool reopened = false;
    for (int n = 1;;) {
        const int error = fs->CreateFile(parent, name, &file);
        if (error == 0)
            break;
        if (error == EEXIST) {
            // Never over anything that is there: the next free number.
            name = NumberedFileName(chosen, n++);
            continue;
        }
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
    auto discard = [&](const QString& reason) {
        fs->Close(file);
        fs->Remove(parent, name);
        Fail(entry, shown, reason);
        return -1;
    };
    for (;;) {
        const int error = fs->SetSize(file, size);
        if (error == 0)
            break;
        const int reply = SendActionEvent(WriteFileError, nullptr, 0, 0, shown, Win32(error), m_quietWrite,
                                          Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        NoteFull(error);
        return discard(QStringLiteral("The file cannot be sized: %1").arg(ErrorText(error)));
    }
    bool stopped = false;
    CopyData(entry, file, shown, &stopped);
    if (CEntryHandle* handle = entry->GetCachedHandle())
        handle->DropCache();
    if (stopped)
        return discard(QStringLiteral("The recovery was stopped while the file was written."));
    const bool propertiesSet = SetProperties(entry, file, false, shown);
    for (;;) {
        const int error = fs->Close(file);
        if (error == 0)
            break;
        const int reply = SendActionEvent(CloseFileError, nullptr, size, 0, shown, Win32(error), m_quietWrite,
                                          Abort | Retry | Ignore | IgnoreAll);
        if (reply == Retry)
            continue;
        if (reply == IgnoreAll)
            m_quietWrite = true;
        Fail(entry, shown, QStringLiteral("The file cannot be closed: %1").arg(ErrorText(error)));
        return -1;
    }
    return propertiesSet ? 1 : -1;
}

void Thread_RecoverEntries::Finish()
{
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
        m_targetHandle = -1;
    }
}
