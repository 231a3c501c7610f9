/*
 * Packs a MarkerFields into the bytes of one sector: a fixed run of code bytes, a short header at
 * 40, the message at 44 and a little-endian record right behind it. The record has no fixed
 * offset, so changing the message length moves it.
 */
#pragma once

// Sector 0 as an interrupted disk erase leaves it, built from the documented
// layout (the CRC from zlib), for tests that read it back.

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <vector>
#include <zlib.h>

struct MarkerFields {
    QByteArray message = QByteArray("ABC\r\nSanitation in progress");
    // The 35 bytes under the CRC plus the 4 of the CRC itself; a test may store another value
    // without changing what is written.
    quint16 recordSize = 39;
    quint32 previous = 0;
    quint32 started = 1700000000;
    quint32 stopped = 1700003600;
    quint64 value14 = 0x1122334455667788ull;
    quint8 method = 16;
    quint8 verification = 10;
    quint8 flags = 0x85;
    quint8 pass = 3;
    quint64 erased = 123456789;
    quint8 value34 = 0x5A;
    bool breakCrc = false;
};

// Builds sector 0 from the documented layout; the CRC comes from zlib.
inline QByteArray BuildMarker(const MarkerFields& f, int sectorSize = 512)
{
    // The spare 1024 bytes take a message or record that runs past the sector; the return cuts it
    // to sectorSize.
    std::vector<uchar> sector(size_t(sectorSize) + 1024, 0);
    const QByteArray boot = QByteArray::fromHex("33D28EDABE287CFCAD8BD8AD8BC8B800138EC28BEECD1033C0CD16CD19");
    std::memcpy(sector.data(), boot.constData(), size_t(boot.size()));
    uchar* p = sector.data();
    qToLittleEndian<quint16>(0x0007, p + 40);
    qToLittleEndian<quint16>(quint16(f.message.size()), p + 42);
    std::memcpy(p + 44, f.message.constData(), size_t(f.message.size()));
    // The default 27-byte message puts the record at 44 + 27 = 71 and its CRC at 106.
    uchar* r = p + 44 + f.message.size();
    qToLittleEndian<quint16>(f.recordSize, r);
    qToLittleEndian<quint32>(f.previous, r + 2);
    qToLittleEndian<quint32>(f.started, r + 6);
    qToLittleEndian<quint32>(f.stopped, r + 10);
    qToLittleEndian<quint64>(f.value14, r + 14);
    r[22] = f.method;
    r[23] = f.verification;
    r[24] = f.flags;
    r[25] = f.pass;
    qToLittleEndian<quint64>(f.erased, r + 26);
    r[34] = f.value34;
    quint32 crc = quint32(crc32(0, r, 35));
    if (f.breakCrc)
        crc ^= 1;
    qToLittleEndian<quint32>(crc, r + 35);
    return QByteArray(reinterpret_cast<const char*>(p), sectorSize);
}
