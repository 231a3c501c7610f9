// The readers that the signature detectors share, over one input: ISO boxes,
// the tags behind MPEG audio, raw deflate from the source and from memory,
// iWork markers and compound-file chains with the sectors they name.
#include "DetectorFuzzing.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using DetectorFuzzing::Memory;

quint32 Word(const uint8_t* data, size_t size, size_t at)
{
    quint32 v = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i)
        v |= quint32(data[at + i]) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    Memory reader(data, size);
    quint64 payload = 0;
    for (bool steps : {false, true})
        FindIsoBox(0, size, &reader, Word(data, size, 4), steps, &payload);
    int variant = -1;
    ClassifyIsoBox(Word(data, size, 4), Word(data, size, 8), &variant);
    ClassifyIWorkDocument(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));

    // Raw deflate in memory: the first word names the method and the room.
    const quint32 head = Word(data, size, 0);
    const unsigned room = head & 0xFFFFF;
    QByteArray out(int(room), '\0');
    if (size >= 8)
        InflateBuffer(quint16(head >> 31), data + 8, unsigned(size - 8), out.data(), room, Word(data, size, 4));

    // A compound file: shift, first sector and FAT sectors from the header words.
    QVector<quint32> fat;
    for (size_t at = 16; at < 16 + 4 * 8 && at < size; at += 4)
        fat.append(Word(data, size, at));
    QVector<quint32> chain;
    const quint16 shift = quint16(7 + ((size ? data[0] : 0) & 7));
    if (size)
        ReadCompoundFileChain(Word(data, size, 12), shift, fat, quint32(size >> shift) + 1, &reader, &chain);
    ReadCompoundFileSectors(chain, shift, &reader);

    // From the scanned source: sector 0 is the input's first 512 bytes.
    if (size >= 512) {
        FileTypes engine;
        engine.BeginScan(&reader, size, 512, {});
        engine.ScanSector(0, reinterpret_cast<const char*>(data));
        quint64 position = head % 1024;
        engine.GetLyrics3Size(&position);
        quint64 end = 0, produced = 0;
        quint32 adler = 0;
        engine.InflateAt(head % 64, quint64(1) << 24, &end, &produced, &adler);
    }
    return 0;
}
