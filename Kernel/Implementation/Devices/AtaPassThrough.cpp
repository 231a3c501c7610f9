#include "AtaPassThrough.h"

#include "Platform/AtaTransport.h"
#include "Platform/CPlatformFile.h"

#include <cstring>

namespace {

constexpr int kBlock = 512;
constexpr int kTimeout = 15;

// The 12-byte ATA PASS-THROUGH command of IDENTIFY and S.M.A.R.T.; direct
// asks the transfer length from the transport, buffered from the sector count.
QByteArray Cdb12(bool direct, quint8 features, quint8 count, quint8 lbaLow, quint8 lbaMid, quint8 lbaHigh,
                 quint8 command)
{
    QByteArray cdb(12, '\0');
    cdb[0] = char(0xA1);
    cdb[1] = 0x08;
    cdb[2] = char(direct ? 0x0F : 0x0E);
    cdb[3] = char(features);
    cdb[4] = char(count);
    cdb[5] = char(lbaLow);
    cdb[6] = char(lbaMid);
    cdb[7] = char(lbaHigh);
    cdb[8] = char(direct ? 0x00 : 0xB0);
    cdb[9] = char(command);
    return cdb;
}

bool Usable(CPlatformFile* device)
{
    return device && !device->HasFatalError();
}

// Sends a data-in or no-data command block; true when it reached the drive and
// ended with a good status.
bool SendGood(CPlatformFile* device, const QByteArray& cdb, quint8* data, quint32* transferred)
{
    Platform::ScsiRequest request;
    request.cdb = cdb;
    request.direction = data ? -1 : 0;
    request.data = data;
    request.length = data ? kBlock : 0;
    request.timeoutSeconds = kTimeout;
    if (Platform::GetAtaTransport()->SendScsi(device->GetPath(), &request) != 0 || request.status != 0)
        return false;
    if (transferred)
        *transferred = request.transferred;
    return true;
}

bool AllZero(const quint8* block)
{
    for (int i = 0; i < kBlock; ++i)
        if (block[i])
            return false;
    return true;
}

bool ChecksumValid(const quint8* block)
{
    quint8 sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum = quint8(sum + block[i]);
    return sum == 0;
}

} // namespace

bool ParseAtaSense(const char* rawSense, int length, AtaReturnedTaskFile* tf)
{
    const auto* sense = reinterpret_cast<const quint8*>(rawSense);
    if (!sense || length < 8)
        return false;
    const quint8 code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) {
        const int end = qMin(length, 8 + int(sense[7]));
        for (int at = 8; at + 2 <= end; at += 2 + sense[at + 1]) {
            const quint8* d = sense + at;
            if (d[0] != 0x09 || d[1] < 0x0C || at + 14 > end)
                continue;
            tf->error = d[3];
            tf->lba = quint64(d[7]) | (quint64(d[9]) << 8) | (quint64(d[11]) << 16);
            if (d[2] & 1)
                tf->lba |= (quint64(d[6]) << 24) | (quint64(d[8]) << 32) | (quint64(d[10]) << 40);
            tf->device = d[12];
            tf->status = d[13];
            tf->upperLbaKnown = true;
            return true;
        }
        return false;
    }
    if ((code == 0x70 || code == 0x71) && length >= 12) {
        tf->error = sense[3];
        tf->status = sense[4];
        tf->device = sense[5];
        tf->lba = quint64(sense[9]) | (quint64(sense[10]) << 8) | (quint64(sense[11]) << 16);
        // The fixed format only says whether the upper address bytes are non-zero.
        tf->upperLbaKnown = !(sense[8] & 0x20);
        return true;
    }
    return false;
}

bool AtaIdentify(CPlatformFile* device, quint8* block)
{
    if (!block)
        return false;
    memset(block, 0, kBlock);
    if (!Usable(device))
        return false;
    quint8 data[kBlock] = {};
    if (SendGood(device, Cdb12(true, 0, 1, 0, 0, 0, 0xEC), data, nullptr)) {
        memcpy(block, data, kBlock);
        return true;
    }
    memset(data, 0, kBlock);
    quint32 transferred = 0;
    if (SendGood(device, Cdb12(false, 0, 1, 0, 0, 0, 0xEC), data, &transferred) && transferred == kBlock
        && !AllZero(data)) {
        memcpy(block, data, kBlock);
        return true;
    }
    memset(data, 0, kBlock);
    quint8 status = 0, error = 0;
    if (Platform::GetAtaTransport()->DriveCommand(device->GetPath(), 0xEC, 0, 0, 1, data, &status, &error) == 0) {
        memcpy(block, data, kBlock);
        return true;
    }
    return false;
}

bool AtaPassThrough(CPlatformFile* device, quint8 command, quint8 features, quint8 deviceRegister, int direction,
                    bool lba48, quint8* block, quint64* lba, int timeoutSeconds)
{
    if (!Usable(device) || direction < -1 || direction > 1 || (direction != 0) != (block != nullptr))
        return false;
    quint8 device8 = deviceRegister ? deviceRegister : 0x40;
    // The transport needs the transfer length in blocks; commands with data move one.
    const quint8 count = (deviceRegister || direction) ? 1 : 0;
    quint64 address = lba ? *lba : 0;
    if (lba && !lba48)
        device8 = quint8((device8 & 0xF0) | ((address >> 24) & 0x0F));

    QByteArray cdb(16, '\0');
    cdb[0] = char(0x85);
    const quint8 protocol = direction < 0 ? 4 : direction > 0 ? 5 : 3;
    cdb[1] = char((protocol << 1) | (lba48 ? 1 : 0));
    // Always ask for the task file back (CK_COND); data moves count blocks.
    cdb[2] = char(0x20 | (direction ? 0x06 : 0) | (direction < 0 ? 0x08 : 0));
    cdb[4] = char(features);
    cdb[6] = char(count);
    cdb[8] = char(address);
    cdb[10] = char(address >> 8);
    cdb[12] = char(address >> 16);
    if (lba48) {
        cdb[7] = char(address >> 24);
        cdb[9] = char(address >> 32);
        cdb[11] = char(address >> 40);
    }
    cdb[13] = char(device8);
    cdb[14] = char(command);

    quint8 data[kBlock] = {};
    if (direction > 0)
        memcpy(data, block, kBlock);
    Platform::ScsiRequest request;
    request.cdb = cdb;
    request.direction = direction;
    request.data = direction ? data : nullptr;
    request.length = direction ? kBlock : 0;
    request.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kTimeout;
    if (Platform::GetAtaTransport()->SendScsi(device->GetPath(), &request) != 0)
        return false;

    AtaReturnedTaskFile tf;
    if (!ParseAtaSense(request.sense.constData(), request.sense.size(), &tf)) {
        // A translator that ignores the request for the task file still reports
        // success; without the registers no address can be read back.
        if (request.status != 0 || lba)
            return false;
        tf.status = 0x50;
    }
    if (tf.status & 0x09)
        return false;
    if (direction < 0 && request.transferred != kBlock)
        return false;
    if (lba) {
        if (lba48 && !tf.upperLbaKnown)
            return false;
        quint64 result = tf.lba & 0xFFFFFF;
        if (lba48)
            result = tf.lba & 0xFFFFFFFFFFFFull;
        else
            result |= quint64(tf.device & 0x0F) << 24;
        *lba = result;
    }
    if (direction < 0)
        memcpy(block, data, kBlock);
    return true;
}

bool SmartPassThrough(CPlatformFile* device, quint8 subCommand, quint8* block)
{
    if (block)
        memset(block, 0, kBlock);
    if (!Usable(device))
        return false;
    quint8 data[kBlock] = {};
    quint8* target = block ? data : nullptr;
    if (SendGood(device, Cdb12(true, subCommand, block ? 1 : 0, 0, 0x4F, 0xC2, 0xB0), target, nullptr)) {
        if (!block)
            return true;
        if (!ChecksumValid(data))
            return false;
        memcpy(block, data, kBlock);
        return true;
    }
    if (block && (subCommand == 0xD0 || subCommand == 0xD1)) {
        memset(data, 0, kBlock);
        quint32 transferred = 0;
        if (SendGood(device, Cdb12(false, subCommand, 1, 1, 0x4F, 0xC2, 0xB0), data, &transferred)
            && transferred == kBlock && !AllZero(data) && ChecksumValid(data)) {
            memcpy(block, data, kBlock);
            return true;
        }
    }
    memset(data, 0, kBlock);
    quint8 status = 0, error = 0;
    if (Platform::GetAtaTransport()->DriveCommand(device->GetPath(), 0xB0, 0, subCommand, block ? 1 : 0, target,
                                                  &status, &error) != 0
        || error != 0)
        return false;
    if (!block)
        return true;
    if (!ChecksumValid(data))
        return false;
    memcpy(block, data, kBlock);
    return true;
}
