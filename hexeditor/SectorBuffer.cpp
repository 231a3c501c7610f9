#include "SectorBuffer.h"

#include "Kernel/cStorage.h"

namespace HexEditor {

SectorBuffer::SectorBuffer(cStorage* storage, quint64 sector) : sector(sector)
{
    if (!storage)
        return;
    bytes = QByteArray(int(storage->GetSectorSize()), '\0');
    int error = 0;
    valid = storage->ReadSectors(sector, 1, bytes.data(), &error);
    if (!valid)
        bytes.fill('\0');
    modified = QBitArray(bytes.size());
    original = bytes;
}

SectorBuffer::SectorBuffer(quint64 sector, const QByteArray& bytes, bool valid)
    : valid(valid), sector(sector), bytes(bytes), modified(bytes.size()), original(bytes)
{
}

quint32 SectorBuffer::apply(const QByteArray& source, int& cursor, quint32 offset, qint64 count)
{
    if (bytes.isEmpty() || offset >= quint32(bytes.size()) || cursor < 0)
        return 0;
    quint64 n = quint64(qMax(0, source.size() - cursor));
    n = qMin(n, quint64(quint32(bytes.size()) - offset));
    if (count >= 0)
        n = qMin(n, quint64(count));
    char* target = bytes.data() + offset;
    const char* from = source.constData() + cursor;
    for (quint64 i = 0; i < n; ++i) {
        target[i] = from[i];
        modified.setBit(int(offset + i));
    }
    cursor += int(n);
    return quint32(n);
}

int SectorBuffer::writeBack(cStorage* storage, quint64 sector)
{
    if (!storage)
        return NoStorage;
    if (!valid)
        return NotRead;
    int error = 0;
    if (storage->WriteSectors(sector, 1, bytes.constData(), &error)) {
        modified.fill(false);
        original = bytes;
    } else if (error == 0) {
        error = Refused;
    }
    return error;
}

int SectorBuffer::mergeBack(cStorage* storage, quint64 sector)
{
    if (!storage)
        return NoStorage;
    if (!valid)
        return NotRead;
    QByteArray merged(bytes.size(), '\0');
    int error = 0;
    if (!storage->ReadSectors(sector, 1, merged.data(), &error))
        return NotRead;
    for (int i = 0; i < bytes.size(); ++i) {
        if (modified.testBit(i))
            merged[i] = bytes.at(i);
    }
    if (!storage->WriteSectors(sector, 1, merged.constData(), &error))
        return error != 0 ? error : Refused;
    bytes = merged;
    original = merged;
    modified.fill(false);
    return 0;
}

void SectorBuffer::takeDiskBytes(const QByteArray& diskBytes, quint32 offset, quint32 count)
{
    if (diskBytes.size() != bytes.size() || offset > quint32(bytes.size()))
        return;
    modified.fill(false, int(offset), int(qMin<quint64>(quint64(offset) + count, quint64(bytes.size()))));
    for (int i = 0; i < bytes.size(); ++i) {
        if (!modified.testBit(i))
            bytes[i] = diskBytes.at(i);
    }
    original = diskBytes;
    valid = true;
}

bool SectorBuffer::isModified() const
{
    return modified.count(true) != 0;
}

}
