/*
 * Recognises the marker of an interrupted erase and unpacks its record into an
 * InterruptedEraseInfo. GetInterruptedErase checks the sector size, reads one sector and passes it
 * to DecodeInterruptedErase. The decoder walks from the fixed program to the message, whose length
 * says where the record begins, and sets no field before the last check has passed.
 */
#include "EraseMarker.h"

#include "KernelHelpers.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "cStorage.h"

#include <cstring>
#include <memory>

namespace {

// Clears DX and DS, loads BX and CX from offsets 40 and 42, prints the
// message at offset 44 through the BIOS, waits for a key and reboots.
const unsigned char kBootProgram[40] = {
    0x33, 0xD2, 0x8E, 0xDA, 0xBE, 0x28, 0x7C, 0xFC, 0xAD, 0x8B, 0xD8, 0xAD, 0x8B, 0xC8,
    0xB8, 0x00, 0x13, 0x8E, 0xC2, 0x8B, 0xEE, 0xCD, 0x10, 0x33, 0xC0, 0xCD, 0x16, 0xCD,
    0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The 40 program bytes are followed by two 16-bit values at 40 and 42, which puts the text at 44.
const quint32 kMessageOffset = 44;
const quint32 kRecordSize = 39;
const quint32 kLargestSector = 1u << 20;

QDateTime FromUnixSeconds(quint32 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000, Qt::UTC);
}

}

bool DecodeInterruptedErase(const char* sector, quint32 size, InterruptedEraseInfo* info)
{
    *info = InterruptedEraseInfo();
    if (!sector || size < kMessageOffset + kRecordSize || std::memcmp(sector, kBootProgram, 40) != 0)
        return false;

    // The length is 16 bits wide, so the sum below stays at or under 44 + 65535 + 39 and cannot
    // wrap. A 512-byte sector has room for a message of at most 429 bytes.
    const quint32 messageLength = ByteReader(sector, size).LE16(42);
    if (kMessageOffset + messageLength + kRecordSize > size)
        return false;

    const char* recordBytes = sector + kMessageOffset + messageLength;
    const ByteReader record(recordBytes, kRecordSize);
    // The record opens with its own size, and its last four bytes are the checksum of the 35
    // before them: 35 + 4 = 39.
    if (record.LE16(0) != kRecordSize || record.LE32(35) != CalcCrc32(recordBytes, 35))
        return false;

    // Zero means there is no previous time: it stays an invalid QDateTime and does not count
    // against the record.
    const quint32 previous = record.LE32(2);
    const QDateTime previousTime = previous ? FromUnixSeconds(previous) : QDateTime();
    const QDateTime startedTime = FromUnixSeconds(record.LE32(6));
    const QDateTime stoppedTime = FromUnixSeconds(record.LE32(10));
    if ((previous && !previousTime.isValid()) || !startedTime.isValid() || !stoppedTime.isValid() ||
        !(startedTime < stoppedTime))
        return false;

    const QString message = Platform::DecodeLocal8Bit(QByteArray(sector + kMessageOffset, int(messageLength)));
    // The text ahead of this mark becomes the fingerprint; a message without the mark rejects the
    // whole marker.
    const int mark = message.indexOf(QLatin1String("\r\nSanitation"));
    if (mark < 0)
        return false;

    const quint8 flags = record.U8(24);
    info->previousTime = previousTime;
    info->startedTime = startedTime;
    info->value14 = record.LE64(14);
    info->initializeDisk = (flags & 0x80) ? 1 : 0;
    info->eraseMethod = record.U8(22);
    info->verificationPercentage = record.U8(23);
    info->fingerprint = message.left(mark);
    info->flag0 = flags & 0x01;
    info->flag1 = flags & 0x02;
    info->flag2 = flags & 0x04;
    info->flag3 = flags & 0x08;
    info->currentPass = record.U8(25);
    info->erasedInCurrentPass = record.LE64(26);
    info->stoppedTime = stoppedTime;
    info->value34 = record.U8(34);
    return true;
}

bool GetInterruptedErase(cStorage* storage, InterruptedEraseInfo* info)
{
    *info = InterruptedEraseInfo();
    if (!storage)
        return false;
    const quint32 sectorSize = storage->GetSectorSize();
    // The lower bound is a marker with an empty message, 83 bytes; the upper one limits the
    // allocation below.
    if (sectorSize < kMessageOffset + kRecordSize || sectorSize > kLargestSector)
        return false;
    std::unique_ptr<char[]> sector(new char[sectorSize]);
    int error = 0;
    if (!storage->ReadSectors(0, 1, sector.get(), &error))
        return false;
    return DecodeInterruptedErase(sector.get(), sectorSize, info);
}
