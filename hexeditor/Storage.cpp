#include "Storage.h"

#include "Kernel/cStorage.h"
#include "framework/platform/FrameworkPlatform.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

}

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
    const bool whole = n == bytesPerSector;
    SectorBuffer* cached = m_sectorCache.value(number);
    // Without a cached buffer, a sector written whole needs no read.
    std::unique_ptr<SectorBuffer> temporary;
    if (!cached)
        temporary.reset(whole ? new SectorBuffer(number, QByteArray(int(bytesPerSector), '\0'), true)
                              : new SectorBuffer(m_target, number));
    SectorBuffer* buffer = cached ? cached : temporary.get();
    if (!buffer->valid && !whole) {
        queueFailure(true, unreadSectorText(number));
        return false;
    }
    const SectorBuffer before = *buffer;
    int next = cursor;
    buffer->apply(bytes, next, offset, n);
    buffer->valid = true;
    const int error = buffer->writeBack(m_target, number);
    if (error != 0) {
        // The sector keeps the edits it had; the bytes of this write are not kept.
        *buffer = before;
        queueFailure(true, writeErrorText(number, error));
        return false;
    }
    cursor = next;
    if (cached) {
        m_sectorCache.remove(number);
        delete cached;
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

void Storage::setModified(const DiskArea& area, bool value)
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
        SectorBuffer* buffer = sector(number);
        if (buffer && (buffer->valid || !value))
            buffer->modified.fill(value, int(inSector), int(inSector + n));
        walk.advance(qint32(n));
    }
}

bool Storage::commit()
{
    Access access(this);
    QList<quint64> numbers = m_sectorCache.keys();
    std::sort(numbers.begin(), numbers.end());
    int failures = 0;
    QString firstFailure;
    for (quint64 number : numbers) {
        SectorBuffer* buffer = m_sectorCache.value(number);
        if (!buffer->isModified())
            continue;
        const int error = buffer->writeBack(m_target, number);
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
