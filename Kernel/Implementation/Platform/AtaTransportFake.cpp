/*
 * Plays an ATA disk in memory for the pass-through code. SendScsi unpacks a 12- or 16-byte command
 * block, and DriveCommand its register arguments, into one TaskFile; both hand it to Execute,
 * which answers from the canned blocks and leaves status and error in it. Sense then writes that
 * task file back as sense data. The knob fields choose which path is refused or spoiled. A command
 * is logged before its reject knob is tested, so a refused attempt still shows in the log, while a
 * set deviceError returns before anything is logged.
 */
#include "AtaTransportFake.h"

#include <cstring>

namespace Platform {

namespace {

// An answer counts only at exactly 512 bytes, so an empty block makes its command end as aborted.
bool CopyAnswer(const QByteArray& answer, quint8* data)
{
    if (answer.size() != 512)
        return false;
    memcpy(data, answer.constData(), 512);
    return true;
}

} // namespace

// Byte 511 is chosen so that the 512 bytes sum to 0 modulo 256: if the first 511 sum to 0xF3, it
// becomes 0x0D, as 0xF3 + 0x0D = 0x100.
QByteArray FakeAtaTransport::WithChecksum(QByteArray block)
{
    block.resize(512);
    quint8 sum = 0;
    for (int i = 0; i < 511; ++i)
        sum = quint8(sum + quint8(block[i]));
    block[511] = char(quint8(0 - sum));
    return block;
}

// ok stays false for an unknown command, an unknown subcommand or a direction that does not fit
// the command, so these all end in the same aborted status. data must hold 512 bytes whenever
// direction is not 0.
bool FakeAtaTransport::Execute(TaskFile* tf, int direction, quint8* data)
{
    bool ok = false;
    switch (tf->command) {
    case 0xEC:
        ok = direction < 0 && CopyAnswer(identify, data);
        break;
    case 0xA1:
        ok = direction < 0 && CopyAnswer(identifyPacket, data);
        break;
    case 0xB0:
        // S.M.A.R.T. commands need the signature 0xC24F in LBA bits 8 to 23; the low byte stays
        // free for a sector number.
        if (((tf->lba >> 8) & 0xFFFF) != 0xC24F)
            break;
        if (tf->features == 0xD0)
            ok = direction < 0 && CopyAnswer(smartData, data);
        else if (tf->features == 0xD1)
            ok = direction < 0 && CopyAnswer(smartThresholds, data);
        else if (tf->features == 0xDA)
            ok = direction == 0 && smartEnabled;
        break;
    case 0xF8:
    case 0x27:
        ok = direction == 0;
        // The address goes back through the LBA registers, not as data. The 28-bit command cuts
        // it: nativeMax 0x12345678 gives lba 0x02345678, and the nibble 2 is also put into the low
        // half of device.
        tf->lba = tf->command == 0x27 ? nativeMax : (nativeMax & 0x0FFFFFFF);
        if (tf->command == 0xF8)
            tf->device = quint8((tf->device & 0xF0) | ((nativeMax >> 24) & 0x0F));
        break;
    case 0xF9:
    case 0x37:
        ok = direction == 0;
        // The new maximum is only recorded; nativeMax keeps its value, so a later read of it
        // answers as before.
        lastSetMax = tf->lba;
        break;
    case 0xB1:
        if (dcoIdentify.isEmpty())
            break;
        if (tf->features == 0xC2) {
            ok = direction < 0 && CopyAnswer(dcoIdentify, data);
        } else if (tf->features == 0xC0) {
            ok = direction == 0;
            dcoRestores += ok ? 1 : 0;
        } else if (tf->features == 0xC3) {
            ok = direction > 0;
            if (ok)
                lastDcoSet = QByteArray(reinterpret_cast<const char*>(data), 512);
        }
        break;
    default:
        break;
    }
    // Bit 0 of the status is the failure mark that Sense goes by when it picks the sense key.
    tf->status = ok ? 0x50 : 0x51;
    tf->error = ok ? 0 : 0x04;
    return ok;
}

QByteArray FakeAtaTransport::Sense(const TaskFile& tf) const
{
    if (fixedFormatSense) {
        QByteArray s(18, '\0');
        s[0] = char(0x70);
        s[2] = char((tf.status & 1) == 0 ? 0x01 : 0x0B);
        s[3] = char(tf.error);
        s[4] = char(tf.status);
        s[5] = char(tf.device);
        s[6] = char(tf.count);
        s[7] = 10;
        // Fixed format has room for 24 LBA bits here, and 0x20 tells that higher ones are set. For
        // lba 0x12345678, bytes 9 to 11 hold 78 56 34 and the flag is on.
        s[8] = char((tf.lba48 ? 0x80 : 0) | ((tf.lba >> 24) ? 0x20 : 0));
        s[9] = char(tf.lba);
        s[10] = char(tf.lba >> 8);
        s[11] = char(tf.lba >> 16);
        s[12] = 0x00;
        s[13] = 0x1D;
        return s;
    }
    QByteArray s(8 + 14, '\0');
    s[0] = char(0x72);
    s[1] = char((tf.status & 1) == 0 ? 0x01 : 0x0B);
    s[2] = 0x00;
    s[3] = 0x1D;
    s[7] = 14;
    quint8* d = reinterpret_cast<quint8*>(s.data()) + 8;
    d[0] = 0x09;
    d[1] = 0x0C;
    d[2] = tf.lba48 ? 1 : 0;
    d[3] = tf.error;
    d[5] = tf.count;
    // High and low LBA bytes alternate: lba 0x060504030201 is stored in d[6] to d[11] as 04 01 05
    // 02 06 03.
    d[6] = quint8(tf.lba >> 24);
    d[7] = quint8(tf.lba);
    d[8] = quint8(tf.lba >> 32);
    d[9] = quint8(tf.lba >> 8);
    d[10] = quint8(tf.lba >> 40);
    d[11] = quint8(tf.lba >> 16);
    d[12] = tf.device;
    d[13] = tf.status;
    return s;
}

int FakeAtaTransport::SendScsi(IFileHandle* handle, ScsiRequest* request)
{
    lastHandle = handle;
    if (deviceError)
        return deviceError;
    const QByteArray& cdb = request->cdb;
    const auto at = [&cdb](int i) { return quint8(cdb[i]); };
    request->status = 0;
    request->sense.clear();
    request->transferred = 0;

    if (cdb.size() == 6 && at(0) == 0x12) {
        log << QStringLiteral("inq:%1").arg(at(2), 2, 16, QLatin1Char('0'));
        if (!(at(1) & 1) || at(2) != 0x80 || unitSerial.isEmpty() || request->direction >= 0) {
            // The command reached the device and was refused there, so the call still returns 0
            // and the refusal travels in status and sense.
            request->status = 2;
            request->sense = QByteArray("\x70\x00\x05\x00\x00\x00\x00\x0a\x00\x00\x00\x00\x24\x00", 14);
            return 0;
        }
        QByteArray page(4, '\0');
        page[1] = char(0x80);
        page[3] = char(unitSerial.size());
        page += unitSerial;
        const quint32 n = qMin<quint32>(request->length, quint32(page.size()));
        memcpy(request->data, page.constData(), n);
        request->transferred = n;
        return 0;
    }

    TaskFile tf;
    bool checkCondition = false;
    if (cdb.size() == 12 && at(0) == 0xA1) {
        log << QStringLiteral("12:%1").arg(at(9), 2, 16, QLatin1Char('0')).toUpper();
        const bool direct = at(2) == 0x0F;
        if ((direct && rejectDirectCdb) || (!direct && rejectBufferedCdb))
            return 1;
        tf.features = at(3);
        tf.count = at(4);
        tf.lba = quint64(at(5)) | (quint64(at(6)) << 8) | (quint64(at(7)) << 16);
        tf.device = at(8);
        tf.command = at(9);
        checkCondition = at(2) & 0x20;
    } else if (cdb.size() == 16 && at(0) == 0x85) {
        log << QStringLiteral("16:%1").arg(at(14), 2, 16, QLatin1Char('0')).toUpper();
        if (rejectCdb16)
            return 1;
        tf.lba48 = at(1) & 1;
        tf.features = at(4);
        tf.count = at(6);
        tf.lba = quint64(at(8)) | (quint64(at(10)) << 8) | (quint64(at(12)) << 16);
        // The 48-bit form takes its upper three bytes from the odd positions 7, 9 and 11; the
        // 28-bit form takes bits 24 to 27 from the low half of the device register.
        if (tf.lba48)
            tf.lba |= (quint64(at(7)) << 24) | (quint64(at(9)) << 32) | (quint64(at(11)) << 40);
        tf.device = at(13);
        tf.command = at(14);
        if (!tf.lba48)
            tf.lba |= quint64(tf.device & 0x0F) << 24;
        checkCondition = at(2) & 0x20;
    } else {
        request->status = 2;
        return 0;
    }
    // Execute works on a full 512 bytes whatever the request's length, and the copies in and out
    // are cut to that length.
    quint8 buffer[512] = {};
    if (request->direction > 0 && request->data)
        memcpy(buffer, request->data, qMin<quint32>(512, request->length));
    const bool ok = Execute(&tf, request->direction, buffer);
    if (ok && request->direction < 0 && request->data) {
        if (cdb.size() == 12 && at(2) == 0x0E && zeroBufferedData)
            memset(buffer, 0, sizeof buffer);
        // Flips bits in the copy, so the canned block keeps its valid checksum for the other
        // paths.
        if (tf.command == 0xB0 && cdb.size() == 12 && at(2) == 0x0F && corruptDirectSmart)
            buffer[511] ^= 0x55;
        memcpy(request->data, buffer, qMin<quint32>(512, request->length));
        request->transferred = qMin<quint32>(512, request->length);
    }
    // A block that asked for the registers gets check condition on success too, so status 2 alone
    // is no failure; the sense key and the ATA status in the sense tell the two apart.
    if (!ok || checkCondition) {
        request->status = 2;
        request->sense = Sense(tf);
    }
    return 0;
}

int FakeAtaTransport::DriveCommand(IFileHandle* handle, quint8 command, quint8 sectorNumber, quint8 features,
                                   quint8 sectorCount, quint8* data, quint8* status, quint8* error)
{
    lastHandle = handle;
    if (deviceError)
        return deviceError;
    log << QStringLiteral("drv:") + QStringLiteral("%1/%2").arg(command, 2, 16, QLatin1Char('0'))
                                          .arg(features, 2, 16, QLatin1Char('0'))
                                          .toUpper();
    if (rejectDriveCommand)
        return 1;
    TaskFile tf;
    tf.command = command;
    tf.features = features;
    tf.count = sectorCount;
    // This interface passes one LBA byte, so the signature Execute looks for is added here: sector
    // 1 becomes 0xC24F01.
    tf.lba = command == 0xB0 ? (quint64(sectorNumber) | 0xC24F00) : 0;
    quint8 buffer[512] = {};
    const bool ok = Execute(&tf, sectorCount ? -1 : 0, buffer);
    *status = tf.status;
    *error = tf.error;
    // The registers are already stored at this point, so the caller can read why the command was
    // aborted. After the refusals above they are left untouched.
    if (!ok)
        return 1117;
    if (sectorCount)
        memcpy(data, buffer, 512);
    return 0;
}

} // namespace Platform
