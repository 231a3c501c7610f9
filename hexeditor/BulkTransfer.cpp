#include "BulkTransfer.h"

#include "Storage.h"

#include "Paths.h"
#include "Sounds.h"

#include "Kernel/KernelPlatform.h"
#include "TextFunctions.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CVolume.h"
#include "NodeDrive.h"
#include "NodeRoot.h"
#include "platform/DiskLocation.h"

#include <QBitArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStorageInfo>

#include <memory>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace HexEditor {
namespace BulkTransfer {

namespace {

// Result bits after which the done tune stays silent.
constexpr quint8 UnfinishedBits = 0x04 | 0x08 | 0x10 | 0x20 | 0x40;

QString tr(const char* text)
{
    return QCoreApplication::translate("HexEditor::BulkTransfer::Thread", text);
}

QString dialogChooser(QWidget* parent, bool save, const QString& caption, const QString& proposal,
                     const QString& filters)
{
    return save ? QFileDialog::getSaveFileName(parent, caption, proposal, filters)
                : QFileDialog::getOpenFileName(parent, caption, proposal, filters);
}

FileChooser g_chooser = &dialogChooser;
const TargetLocator* g_locator = nullptr;

// The node tree's volume of the folder, else the system's disk under it. The
// room left is the system's answer for the file system that takes the file.
class SystemTargetLocator : public TargetLocator {
public:
    TargetPlace locate(const QString& folder) const override
    {
        TargetPlace place;
        const NodeRoot* root = NodeRoot::existingInstance();
        IKernelStorage* drive = root ? root->findDriveByPath(folder) : nullptr;
        if (CVolume* volume = drive ? drive->volume() : nullptr) {
            place.device = volume->GetDevice();
            place.firstByte = volume->GetFirstSector() * volume->GetSectorSize();
            place.byteCount = volume->GetTotalSize();
        } else {
            place.disk = NodesPlatform::volumeLocator().diskOfPath(folder);
        }
        const QStorageInfo info(folder);
        place.freeBytes = quint64(qMax<qint64>(info.bytesAvailable(), 0));
        place.totalBytes = quint64(qMax<qint64>(info.bytesTotal(), 0));
        return place;
    }
};

void playTune(int tune)
{
    if (SoundPlayer* player = SoundPlayer::instance())
        player->play(tune);
}

[[noreturn]] void fail(const QString& text, int type = 0)
{
    throw GenericError(text, type);
}

// The source's bytes on its device: where byte 0 of the storage lies, and how
// far it reaches. A file counts as its whole volume, whose extents hold it.
DiskArea deviceBytesOf(cStorage* object, const DiskArea& range)
{
    if (!object)
        return DiskArea();
    if (auto* entry = dynamic_cast<CEntry*>(object)) {
        CVolume* volume = entry->GetVolume();
        return volume ? DiskArea(volume->GetFirstSector() * volume->GetSectorSize(), volume->GetTotalSize())
                      : DiskArea();
    }
    return DiskArea(object->GetFirstSector() * object->GetSectorSize() + range.start, range.count);
}

cStorage* deviceOf(cStorage* object)
{
    return object ? object->GetDevice() : nullptr;
}

// The files the storage's bytes come from: the image files of its device and
// of the devices that device is assembled from.
QStringList sourceFiles(cStorage* object)
{
    QStringList files;
    QVector<CDevice*> devices{dynamic_cast<CDevice*>(deviceOf(object))};
    // Assemblies are shallow; the bound only guards against a loop.
    for (int i = 0; i < devices.size() && i < 64; ++i) {
        CDevice* device = devices.at(i);
        if (!device || devices.indexOf(device) < i)
            continue;
        QStringList own;
        device->GetImageFiles(nullptr, nullptr, &own);
        files += own;
        QVector<CDevice*> members;
        if (device->GetMemberDevices(&members))
            devices += members;
        QList<cStorage*> raidMembers;
        device->GetRaidLayout(nullptr, &raidMembers);
        for (cStorage* member : raidMembers)
            devices.append(dynamic_cast<CDevice*>(member));
    }
    return files;
}

// One file under both names: links, relative paths and the like included.
bool sameFile(const QString& one, const QString& other)
{
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(one).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(other).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A file written under a temporary name in its folder and put in place by
// commit(), so that a failed or stopped save leaves no partial file; where no
// temporary file can be made there, the file is written directly. Unlike
// QSaveFile it does not force the bytes to the disk before the rename: dd
// does not either, and the page cache writes them soon enough.
class SaveFile {
public:
    explicit SaveFile(const QString& path) : m_path(path), m_temporary(path + QStringLiteral(".XXXXXX")) {}
    ~SaveFile()
    {
        if (m_direct.isOpen() && !m_committed)
            m_direct.remove();
    }

    bool open()
    {
        if (m_temporary.open()) {
            // A plain file, as a direct write would make it, not a private temporary one.
            m_temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther);
            return true;
        }
        m_direct.setFileName(m_path);
        return m_direct.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    QFileDevice& device() { return m_direct.isOpen() ? static_cast<QFileDevice&>(m_direct) : m_temporary; }
    bool commit()
    {
        if (m_direct.isOpen()) {
            m_direct.close();
            return m_committed = m_direct.error() == QFileDevice::NoError;
        }
        m_temporary.close();
        if (m_temporary.error() != QFileDevice::NoError ||
            ::rename(QFile::encodeName(m_temporary.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0)
            return false;
        m_temporary.setAutoRemove(false);
        return m_committed = true;
    }

private:
    QString m_path;
    QTemporaryFile m_temporary;
    QFile m_direct;
    bool m_committed = false;
};

// A buffer for the bytes on their way between the kernel and a file, at the
// start of a memory page: the system copies into and out of a buffer that
// starts elsewhere several times slower on some processors.
struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<char[], FreeBuffer>;

PageBuffer pageBuffer(quint64 bytes)
{
    constexpr quint64 page = 4096;
    return PageBuffer(static_cast<char*>(std::aligned_alloc(page, size_t((bytes + page - 1) / page * page))));
}

// Unreadable sectors are rare: their bits are counted only when one is set,
// which one pass that ORs the bytes together finds far sooner than the count.
quint64 setBits(const QBitArray& bits)
{
    const char* p = bits.bits();
    const int bytes = (bits.size() + 7) / 8;
    char any = 0;
    for (int i = 0; i < bytes; ++i)
        any |= p[i];
    return any ? quint64(bits.count(true)) : 0;
}

// The first folder of the path that exists.
QString existingFolder(const QString& path)
{
    QFileInfo folder(QFileInfo(path).absolutePath());
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    return folder.absoluteFilePath();
}

}

void setFileChooser(FileChooser chooser)
{
    g_chooser = chooser ? chooser : &dialogChooser;
}

QString chooseFile(QWidget* parent, bool save, const QString& caption, const QString& proposal,
                   const QString& filters)
{
    return g_chooser(parent, save, caption, proposal, filters);
}

void setTargetLocator(const TargetLocator* locator)
{
    g_locator = locator;
}

const TargetLocator& targetLocator()
{
    static const SystemTargetLocator system;
    return g_locator ? *g_locator : system;
}

QString Job::title() const
{
    switch (kind) {
    case Kind::InsertFromFile:
        return tr("Insert data from file '%1'").arg(QFileInfo(sourceFile).fileName());
    case Kind::SaveToFile:
        return tr("Save selection to file '%1'").arg(QFileInfo(targetFile).fileName());
    default:
        return tr("Transfer data between storages");
    }
}

QString Job::messageKey() const
{
    switch (kind) {
    case Kind::SaveToFile:
        return QStringLiteral("bulk-save");
    case Kind::InsertFromFile:
        return QStringLiteral("bulk-import");
    default:
        return QStringLiteral("bulk-copy");
    }
}

Thread::Thread(QObject* parent) : Threads::Generic(QString(), parent) {}

void Thread::run()
{
    try {
        if (!m_job.source && m_job.sourceFile.isEmpty())
            fail(tr("Invalid data source!"));
        if (m_job.kind != Kind::SaveToFile)
            checkTarget();
        if (m_job.kind == Kind::InsertFromFile) {
            log(tr("Loading from file: %1").arg(m_job.sourceFile), 0);
        } else {
            if (m_job.sourceArea.start == 0 && m_job.sourceArea.count == 0)
                fail(tr("No selection provided for source data storage!"));
            log(tr("Source data storage: %1").arg(m_job.source ? m_job.source->displayName() : QString()), 0);
            log(tr("Selected: %1").arg(formatBytes(m_job.sourceArea.count)), 0);
        }
        if (m_job.kind == Kind::SaveToFile)
            log(tr("Store to file: %1").arg(m_job.targetFile), 0);
        emit progress(0);
        if (m_job.kind == Kind::InsertFromFile)
            insertFile();
        else if (m_job.kind == Kind::SaveToFile)
            saveToFile();
        // Copies between storages move no bytes in this version.
        if (result() == 0)
            setResult(ResultSuccess, QString());
    } catch (const GenericError& error) {
        playTune(SoundWithErrors);
        // The note puts the worker's name before the text itself.
        reportError(error);
    }
    if ((result() & UnfinishedBits) == 0)
        playTune(SoundSuccess);
    emit finished(ResultCode(result()), note());
}

// A target with pending edits is committed first, when the user agrees.
void Thread::checkTarget()
{
    Storage* target = m_job.target;
    if (!target)
        fail(tr("Invalid target storage!"));
    log(tr("Target data storage: %1 %2")
            .arg(target->displayName(),
                 m_job.kind == Kind::CopyWithinStorage ? tr("Data transfer within same storage!") : QString()),
        0);
    if (!target->hasPendingEdits())
        return;
    QMessageBox::StandardButton answer = QMessageBox::No;
    emit query(tr("All changes to target storage must be saved to continue. </br>Proceed?"), answer,
               QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        fail(tr("%1 canceled by user").arg(name()), 4);
    if (!target->commit())
        fail(tr("The changes to %1 could not be saved.").arg(target->displayName()));
}

void Thread::reportProgress(quint64 done, quint64 count)
{
    emit progress(count == 0 ? 100 : int(double(done) * 100.0 / double(count)));
}

void Thread::insertFile()
{
    Storage& target = *m_job.target;
    QFile file(m_job.sourceFile);
    if (!file.exists() || file.size() < 0)
        fail(tr("Invalid source file"));
    const quint64 size = target.size();
    const quint64 offset = m_job.targetOffset;
    if (size < offset)
        fail(tr("Invalid offset on target storage"));
    quint64 count = quint64(file.size());
    const quint64 room = size - offset;
    if (count > room) {
        QMessageBox::StandardButton answer = QMessageBox::No;
        emit query(tr("The data to insert (%1) do not fit into the room left on the disk (%2). Only %2 will be "
                      "written.\nProceed?")
                       .arg(formatByteSize(count), formatByteSize(room)),
                   answer, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            fail(tr("%1 canceled by user").arg(name()), 4);
        count = room;
    }
    QString what;
    if (!Platform::IsFileOrDisk(m_job.sourceFile, &what))
        fail(tr("Cannot open '%1': %2").arg(m_job.sourceFile, what));
    if (!file.open(QIODevice::ReadOnly))
        fail(tr("Cannot open '%1': %2").arg(m_job.sourceFile, file.errorString()));

    // The storage says why a write stopped; the job ends with that reason.
    QString writeError;
    QObject receiver;
    QObject::connect(&target, &Storage::writeFailed, &receiver,
                     [&writeError](const QString& message) { writeError = message; }, Qt::DirectConnection);

    const quint32 sectorSize = qMax<quint32>(target.sectorSize(), 1);
    const quint64 chunk = qMin<quint64>(quint64(sectorSize) * ChunkSectors, Storage::MaxTransfer);
    const PageBuffer buffer = pageBuffer(chunk);
    if (!buffer)
        fail(tr("Not enough memory to insert the file."));
    quint64 written = 0;
    while (written < count) {
        checkPoint();
        const quint64 at = offset + written;
        // The first piece ends at a sector boundary.
        const quint64 step = at % sectorSize != 0 ? sectorSize - at % sectorSize : chunk;
        const int want = int(qMin(step, count - written));
        const qint64 got = file.read(buffer.get(), want);
        if (got < want)
            fail(tr("Cannot read '%1': %2").arg(m_job.sourceFile,
                                                got < 0 ? file.errorString() : tr("the file ended early")));
        const quint32 taken = target.write(at, QByteArray::fromRawData(buffer.get(), want), false);
        written += taken;
        if (taken < quint32(want))
            fail(tr("Writing stopped after %1. %2").arg(formatBytes(written), writeError));
        reportProgress(written, count);
    }
    emit progress(100);
}

void Thread::checkSaveTarget(const DiskArea& range)
{
    const QString folder = existingFolder(m_job.targetFile);
    const TargetPlace place = targetLocator().locate(folder);
    Storage& source = *m_job.source;
    cStorage* object = source.target();
    const DiskArea sourceBytes = deviceBytesOf(object, range);
    bool same = false;
    if (place.device) {
        // Both ranges in bytes of the one device.
        same = place.device == deviceOf(object) &&
               DiskArea(place.firstByte, place.byteCount).intersected(sourceBytes).count != 0;
    } else if (auto* device = dynamic_cast<CDevice*>(deviceOf(object))) {
        // A file system the kernel does not list may still sit on the source's disk.
        same = !place.disk.isEmpty() && place.disk == device->GetPlatformName();
    }
    // Wherever the file lands, a disk image must not be replaced by its own selection.
    for (const QString& file : sourceFiles(object))
        same = same || sameFile(file, m_job.targetFile);
    if (same)
        fail(tr("Destination path located on same  "));
    if (range.count > place.freeBytes)
        fail(tr("Not enough space at destination '%1'. Only %2 out of %3 are available for required %4 bytes to "
                "save.")
                 .arg(m_job.targetFile, formatNumber(place.freeBytes), formatNumber(place.totalBytes),
                      formatNumber(range.count)));
}

void Thread::saveToFile()
{
    Storage& source = *m_job.source;
    const quint64 size = source.size();
    DiskArea range = m_job.sourceArea.isOpen() ? DiskArea(0, size) : m_job.sourceArea;
    range = range.intersected(DiskArea(0, size));
    checkSaveTarget(range);

    makeParentPath(m_job.targetFile);
    SaveFile save(m_job.targetFile);
    if (!save.open())
        fail(tr("Cannot create '%1': %2").arg(m_job.targetFile, save.device().errorString()));
    QFileDevice& file = save.device();

    const quint32 sectorSize = qMax<quint32>(source.sectorSize(), 1);
    const quint64 chunk = qMin<quint64>(quint64(sectorSize) * ChunkSectors, Storage::MaxTransfer);
    const PageBuffer buffer = pageBuffer(chunk);
    if (!buffer)
        fail(tr("Not enough memory to save the selection."));
    QBitArray unread;
    quint64 unreadBytes = 0;
    quint64 done = 0;
    while (done < range.count) {
        checkPoint();
        const quint64 at = range.start + done;
        const quint64 step = at % sectorSize != 0 ? sectorSize - at % sectorSize : chunk;
        const quint64 want = qMin(step, range.count - done);
        // Unreadable sectors keep their place as zeros, so every later byte
        // stays at its offset in the file.
        const quint32 got = source.readInto(DiskArea(at, want), buffer.get(), false, &unread);
        if (got == 0)
            fail(tr("Reading %1 stopped at offset %2.").arg(source.displayName(), formatNumber(at)));
        unreadBytes += setBits(unread);
        if (file.write(buffer.get(), got) != qint64(got))
            fail(tr("Cannot write '%1': %2").arg(m_job.targetFile, file.errorString()));
        done += got;
        reportProgress(done, range.count);
    }
    emit progress(100);
    if (!save.commit())
        fail(tr("Cannot write '%1': %2").arg(m_job.targetFile, file.errorString()));
    if (unreadBytes != 0)
        setResult(ResultWarnings, tr("%1 - %2 could not be read and were saved as zeros.")
                                      .arg(name(), formatBytes(unreadBytes)));
}

}
}
