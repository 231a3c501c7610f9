#include "Storage.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"
#include "Kernel/cStorage.h"
#include "framework/platform/FrameworkPlatform.h"
#include "nodes/platform/FileServices.h"

#include <QMutex>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

namespace HexEditor {

namespace {

// Places n bytes of a sector at the cursor; a sector that was not read (null)
// places nothing, or zeros marked in unread when the caller keeps positions.
void placePiece(char* target, quint32& cursor, const char* bytes, quint32 n, QBitArray* unread)
{
    if (bytes) {
        std::memcpy(target + cursor, bytes, n);
        cursor += n;
        return;
    }
    if (!unread)
        return;
    std::memset(target + cursor, 0, n);
    unread->fill(true, int(cursor), int(cursor + n));
    cursor += n;
}

// One lock per device, shared by every storage over any part of it, so that
// reading a sector and writing it back is one step for all of them.
std::shared_ptr<QMutex> deviceLock(cStorage* device)
{
    static QMutex guard;
    static QHash<cStorage*, std::weak_ptr<QMutex>> locks;
    QMutexLocker hold(&guard);
    std::shared_ptr<QMutex> lock = locks.value(device).lock();
    if (lock)
        return lock;
    for (auto it = locks.begin(); it != locks.end();)
        it = it.value().expired() ? locks.erase(it) : std::next(it);
    lock = std::make_shared<QMutex>();
    locks.insert(device, lock);
    return lock;
}

}

// The device's shared lock and the claims a write needs, held while the
// storage writes to the disk.
class Storage::DiskWrite {
public:
    explicit DiskWrite(Storage* storage) : m_storage(storage)
    {
        cStorage* device = storage->m_target->GetDevice();
        m_lock = deviceLock(device ? device : storage->m_target);
        m_lock->lock();
        m_refusal = storage->claimMountedVolumes();
    }
    ~DiskWrite()
    {
        m_storage->releaseClaims();
        m_lock->unlock();
    }
    DiskWrite(const DiskWrite&) = delete;
    DiskWrite& operator=(const DiskWrite&) = delete;

    const QString& refusal() const { return m_refusal; }

private:
    Storage* m_storage;
    std::shared_ptr<QMutex> m_lock;
    QString m_refusal;
};

Storage::Access::Access(Storage* storage) : m_storage(storage)
{
    m_storage->m_mutex.lock();
    ++m_storage->m_accessDepth;
}

Storage::Access::~Access()
{
    QVector<Failure> failures;
    if (--m_storage->m_accessDepth == 0)
        failures.swap(m_storage->m_queuedFailures);
    m_storage->m_mutex.unlock();
    for (const Failure& failure : failures) {
        if (failure.write)
            emit m_storage->writeFailed(failure.message);
        else
            emit m_storage->readFailed(failure.message);
    }
}

Storage::Storage(cStorage* target) : m_target(target)
{
    qRegisterMetaType<DiskArea>("DiskArea");
}

Storage::~Storage()
{
    qDeleteAll(m_sectorCache);
}

bool Storage::isHfsPlus() { return false; }

StorageLevel Storage::storageKind()
{
    Access access(this);
    return m_target ? m_target->GetKind() : StorageLevelDevice;
}

QString Storage::displayName()
{
    Access access(this);
    return m_target ? m_target->GetDisplayName() : QString();
}

FileSystemKind Storage::fileSystemType() { return FsUnknown; }

quint32 Storage::clusterSize() { return 0; }

quint32 Storage::sectorSize()
{
    Access access(this);
    return m_target ? m_target->GetSectorSize() : 0;
}

quint64 Storage::sectorCount()
{
    Access access(this);
    return m_target ? m_target->GetTotalSectors() : 0;
}

quint64 Storage::size()
{
    Access access(this);
    return m_target ? m_target->GetTotalSize() : 0;
}

quint64 Storage::mftRecordCount() { return 0; }

quint64 Storage::mftRecordOffset(quint64) { return 0; }

quint32 Storage::mftRecordSize() { return 1024; }

quint32 Storage::catalogNodeCount() { return 0; }

quint64 Storage::catalogNodeOffset(quint32) { return 0; }

quint32 Storage::inodeSize() { return 128; }

quint32 Storage::catalogNodeSize() { return 0; }

qint32 Storage::catalogIndexKeyLength() { return -1; }

cStorage* Storage::target()
{
    Access access(this);
    return m_target;
}

void Storage::setTarget(cStorage* target)
{
    Access access(this);
    m_target = target;
}

SectorBuffer* Storage::sector(quint64 number)
{
    Access access(this);
    if (!m_target)
        return nullptr;
    if (SectorBuffer* cached = m_sectorCache.value(number))
        return cached;
    return loadSector(number);
}

SectorBuffer* Storage::cachedSector(quint64 number)
{
    Access access(this);
    return m_sectorCache.value(number);
}

SectorBuffer* Storage::loadSector(quint64 number)
{
    const quint32 bytesPerSector = sectorSize();
    if (bytesPerSector == 0)
        return nullptr;
    QByteArray bytes(int(bytesPerSector), '\0');
    int error = 0;
    const bool ok = m_target->ReadSectors(number, 1, bytes.data(), &error);
    if (!ok) {
        bytes.fill('\0');
        queueFailure(false, tr("Failed to read sector %1 from %2. Error code %3.")
                                .arg(number).arg(displayName()).arg(quint32(error)));
    }
    auto* buffer = new SectorBuffer(number, bytes, ok);
    m_sectorCache.insert(number, buffer);
    return buffer;
}

// Whole sectors straight into the target: one call for the run, and where
// that fails, sector by sector.
void Storage::readWholeSectors(quint64 first, quint32 count, char* target, quint32& cursor, QBitArray* unread)
{
    const quint32 bytesPerSector = sectorSize();
    int error = 0;
    if (count > 1 && m_target->ReadSectors(first, count, target + cursor, &error)) {
        cursor += count * bytesPerSector;
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        if (m_target->ReadSectors(first + i, 1, target + cursor, &error))
            cursor += bytesPerSector;
        else
            placePiece(target, cursor, nullptr, bytesPerSector, unread);
    }
}

// The walk's bytes in the uncached sectors first to last, read for this call only.
void Storage::readRun(quint64 first, quint64 last, DiskArea& walk, char* target, quint32& cursor, QBitArray* unread)
{
    const quint32 bytesPerSector = sectorSize();
    for (quint64 number = first; number <= last && walk.count != 0;) {
        const quint32 offset = quint32(walk.start % bytesPerSector);
        const quint32 n = quint32(qMin<quint64>(bytesPerSector - offset, walk.count));
        if (n == bytesPerSector) {
            const quint32 count = quint32(qMin<quint64>(last - number + 1, walk.count / bytesPerSector));
            readWholeSectors(number, count, target, cursor, unread);
            walk.advance(qint32(count * bytesPerSector));
            number += count;
            continue;
        }
        // A sector the walk covers in part passes through a buffer of one sector.
        m_partialSector.resize(int(bytesPerSector));
        int error = 0;
        const bool ok = m_target->ReadSectors(number, 1, m_partialSector.data(), &error);
        placePiece(target, cursor, ok ? m_partialSector.constData() + offset : nullptr, n, unread);
        walk.advance(qint32(n));
        ++number;
    }
}

quint32 Storage::readInto(const DiskArea& area, char* target, bool load, QBitArray* unread)
{
    Access access(this);
    if (unread)
        unread->clear();
    const quint32 bytesPerSector = sectorSize();
    if (!m_target || bytesPerSector == 0)
        return 0;
    const quint64 wanted = area.isOpen() ? MaxTransfer : qMin<quint64>(area.count, MaxTransfer);
    if (unread)
        unread->resize(int(wanted));
    quint32 cursor = 0;
    DiskArea walk(area.start, wanted);
    while (walk.count != 0) {
        const quint64 first = walk.start / bytesPerSector;
        if (SectorBuffer* cached = load ? sector(first) : cachedSector(first)) {
            const quint32 offset = quint32(walk.start % bytesPerSector);
            const quint32 n = quint32(qMin<quint64>(bytesPerSector - offset, walk.count));
            placePiece(target, cursor, cached->valid ? cached->bytes.constData() + offset : nullptr, n, unread);
            walk.advance(qint32(n));
            continue;
        }
        // Sectors not cached are read in runs, for this call only.
        const quint64 lastSector = walk.last() / bytesPerSector;
        quint64 runEnd = m_sectorCache.isEmpty() ? lastSector : first;
        while (runEnd < lastSector && !m_sectorCache.contains(runEnd + 1))
            ++runEnd;
        readRun(first, runEnd, walk, target, cursor, unread);
    }
    if (unread)
        unread->resize(int(cursor));
    return cursor;
}

QByteArray Storage::read(const DiskArea& area, bool load, QBitArray* unread)
{
    Access access(this);
    const quint64 wanted = area.isOpen() ? MaxTransfer : qMin<quint64>(area.count, MaxTransfer);
    QByteArray result(m_target && sectorSize() != 0 ? int(wanted) : 0, Qt::Uninitialized);
    const quint32 placed = readInto(area, result.data(), load, unread);
    result.resize(int(placed));
    return result;
}

QByteArray Storage::selectedBytes()
{
    Access access(this);
    return read(m_selection, false);
}

quint32 Storage::write(quint64 offset, const QByteArray& bytes, bool deferred)
{
    Access access(this);
    const quint32 bytesPerSector = sectorSize();
    if (!m_target || bytesPerSector == 0 || bytes.isEmpty())
        return 0;
    const quint64 given = qMin<quint64>(quint64(bytes.size()), MaxTransfer);
    const quint64 total = size();
    const quint64 room = offset < total ? total - offset : 0;
    const quint64 count = qMin(given, room);
    if (count < given)
        queueFailure(true, tr("%1 bytes lie past the end of %2 and were not written.")
                               .arg(given - count).arg(displayName()));
    std::optional<DiskWrite> disk;
    if (!deferred && count != 0) {
        disk.emplace(this);
        if (!disk->refusal().isEmpty()) {
            queueFailure(true, disk->refusal());
            return 0;
        }
    }
    int cursor = 0;
    DiskArea walk(offset, count);
    while (walk.count != 0) {
        const quint64 number = walk.start / bytesPerSector;
        const quint32 inSector = quint32(walk.start % bytesPerSector);
        const quint32 n = quint32(qMin<quint64>(bytesPerSector - inSector, walk.count));
        if (deferred) {
            SectorBuffer* buffer = sector(number);
            if (!buffer || !buffer->valid) {
                queueFailure(true, unreadSectorText(number));
                break;
            }
            buffer->apply(bytes, cursor, inSector, n);
        } else {
            // Whole sectors nobody cached go out in one call.
            const quint32 run = inSector == 0 ? uncachedRun(number, quint32(walk.count / bytesPerSector)) : 0;
            int error = 0;
            if (run > 1 && m_target->WriteSectors(number, run, bytes.constData() + cursor, &error)) {
                cursor += int(run * bytesPerSector);
                walk.advance(qint32(run * bytesPerSector));
                continue;
            }
            // A failed run is written again sector by sector, to find where it stops.
            if (!writeImmediate(number, inSector, bytes, cursor, n))
                break;
        }
        walk.advance(qint32(n));
    }
    return quint32(cursor);
}

bool Storage::writeImmediate(quint64 number, quint32 offset, const QByteArray& bytes, int& cursor, quint32 n)
{
    const quint32 bytesPerSector = sectorSize();
    // The rest of the sector is the disk's as it is now, never the cache's:
    // pending edits are not saved by the way, and other windows' saves stay.
    QByteArray onDisk(int(bytesPerSector), '\0');
    int error = 0;
    if (n != bytesPerSector && !m_target->ReadSectors(number, 1, onDisk.data(), &error)) {
        queueFailure(true, unreadSectorText(number));
        return false;
    }
    std::memcpy(onDisk.data() + offset, bytes.constData() + cursor, n);
    if (!m_target->WriteSectors(number, 1, onDisk.constData(), &error)) {
        // The cached sector keeps the edits it had; the bytes of this write are not kept.
        queueFailure(true, writeErrorText(number, error != 0 ? error : int(SectorBuffer::Refused)));
        return false;
    }
    cursor += int(n);
    if (SectorBuffer* cached = m_sectorCache.value(number)) {
        if (cached->isModified()) {
            cached->takeDiskBytes(onDisk, offset, n);
        } else {
            m_sectorCache.remove(number);
            delete cached;
        }
    }
    return true;
}

quint32 Storage::uncachedRun(quint64 first, quint32 count) const
{
    quint32 run = 0;
    while (run < count && !m_sectorCache.contains(first + run))
        ++run;
    return run;
}

void Storage::eachSectorIn(const DiskArea& area, const std::function<void(SectorBuffer*, quint32, quint32)>& visit)
{
    Access access(this);
    const quint32 bytesPerSector = sectorSize();
    if (!m_target || bytesPerSector == 0 || area.isOpen())
        return;
    // Bytes outside the storage cannot be edited, so they carry no marks.
    DiskArea walk = area.count == 0 ? area : area.intersected(DiskArea(0, size()));
    while (walk.count != 0) {
        const quint64 number = walk.start / bytesPerSector;
        const quint32 inSector = quint32(walk.start % bytesPerSector);
        const quint32 n = quint32(qMin<quint64>(bytesPerSector - inSector, walk.count));
        if (SectorBuffer* buffer = sector(number))
            visit(buffer, inSector, n);
        walk.advance(qint32(n));
    }
}

void Storage::setModified(const DiskArea& area, bool value)
{
    eachSectorIn(area, [value](SectorBuffer* buffer, quint32 inSector, quint32 n) {
        if (buffer->valid || !value)
            buffer->modified.fill(value, int(inSector), int(inSector + n));
    });
}

void Storage::markChanges(const DiskArea& area)
{
    eachSectorIn(area, [](SectorBuffer* buffer, quint32 inSector, quint32 n) {
        if (!buffer->valid)
            return;
        for (quint32 i = inSector; i < inSector + n; ++i)
            buffer->modified.setBit(int(i), buffer->bytes.at(int(i)) != buffer->original.at(int(i)));
    });
}

bool Storage::commit()
{
    Access access(this);
    QList<quint64> numbers;
    for (auto it = m_sectorCache.cbegin(); it != m_sectorCache.cend(); ++it) {
        if (it.value()->isModified())
            numbers.append(it.key());
    }
    if (numbers.isEmpty() || !m_target)
        return numbers.isEmpty();
    std::sort(numbers.begin(), numbers.end());
    DiskWrite disk(this);
    if (!disk.refusal().isEmpty()) {
        queueFailure(true, disk.refusal());
        return false;
    }
    int failures = 0;
    QString firstFailure;
    for (quint64 number : numbers) {
        SectorBuffer* buffer = m_sectorCache.value(number);
        const int error = buffer->mergeBack(m_target, number);
        if (error != 0 && failures++ == 0)
            firstFailure = writeErrorText(number, error);
    }
    if (failures == 1)
        queueFailure(true, firstFailure);
    else if (failures > 1)
        queueFailure(true, tr("%1\n%2 further sectors could not be written either.").arg(firstFailure).arg(failures - 1));
    return failures == 0;
}

bool Storage::hasPendingEdits()
{
    Access access(this);
    for (const SectorBuffer* buffer : qAsConst(m_sectorCache))
        if (buffer->isModified())
            return true;
    return false;
}

void Storage::discard()
{
    Access access(this);
    qDeleteAll(m_sectorCache);
    m_sectorCache.clear();
    m_rootRegion.children.clear();
}

DiskArea Storage::selection()
{
    Access access(this);
    return m_selection;
}

void Storage::setSelection(const DiskArea& selection)
{
    Access access(this);
    m_selection = selection;
}

QString Storage::claimMountedVolumes()
{
    m_claimed.clear();
    auto* device = dynamic_cast<CDevice*>(m_target);
    if (!device)
        return QString();
    // The system refuses the claim of a volume while it is mounted; a volume
    // without a handle of its own cannot be claimed at all.
    QStringList refused;
    for (int i = 0, n = device->GetVolumeCount(); i < n; ++i) {
        CVolume* volume = device->GetVolume(i);
        const QString mountPoint = volume ? NodesPlatform::systemVolumeInfo().mountPoint(volume) : QString();
        if (mountPoint.isEmpty() || volume->IsLocked())
            continue;
        int error = 0;
        if (volume->Lock(&error) && volume->IsLocked())
            m_claimed.append(volume);
        else
            refused << mountPoint;
    }
    if (refused.isEmpty())
        return QString();
    releaseClaims();
    return tr("Nothing was written to %1: it holds mounted volumes that cannot be claimed for exclusive use (%2). "
              "Unmount them first.")
        .arg(displayName(), refused.join(QStringLiteral(", ")));
}

void Storage::releaseClaims()
{
    int error = 0;
    for (CVolume* volume : qAsConst(m_claimed))
        volume->Unlock(&error);
    m_claimed.clear();
}

void Storage::queueFailure(bool write, const QString& message)
{
    m_queuedFailures.append({write, message});
}

QString Storage::unreadSectorText(quint64 number)
{
    return tr("Sector %1 of %2 could not be read, so it cannot be changed.").arg(number).arg(displayName());
}

QString Storage::writeErrorText(quint64 number, int error)
{
    if (error == SectorBuffer::NotRead)
        return unreadSectorText(number);
    if (error == SectorBuffer::Refused)
        return tr("Failed to write sector %1 to %2: the sector lies outside it.").arg(number).arg(displayName());
    return tr("Failed to write sector %1 to %2. Error code %3: %4")
        .arg(number).arg(displayName()).arg(quint32(error))
        .arg(Platform::systemErrorTexts().errorText(quint32(error)));
}

}
