#pragma once

// The records of the kernel's own compressed image, little-endian throughout:
// the 128-byte header, the four UTF-16 texts after it, the 8-byte head of each
// compressed index record, and the trailer (top table of index records, check
// word, end magic). The image handle, the check job, image inspection and the
// writers all go through these.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstddef>

namespace Varnu {
constexpr quint64 kMagic = 0x0356485307AF0A08ull;
constexpr quint64 kEndMagic = 0x8356485307AF0A08ull;
constexpr int kHeaderSize = 128;
constexpr quint16 kSignature = 0xAA55;
// Check word and end magic.
constexpr int kTrailerSize = 16;
// Compressed length and Adler-32 of an index record.
constexpr int kRecordHeadSize = 8;
// The creation job never writes larger blocks; nothing larger is accepted.
constexpr quint64 kMaxBlockBytes = 0x1FFFFFFF;
// The four texts of a real header take a few hundred bytes; the size field
// comes from the file and must not drive a huge allocation.
constexpr quint64 kMaxTextBytes = 1u << 20;
// The header slot holds 1 as written; the data checksum replaces it when the
// header's own checksum is taken.
constexpr quint32 kChecksumSlotAsWritten = 1;

// Media code text (any letter case) to 1 floppy, 2 fixed, 3 removable, 4 optical; 0 for none.
int MediaCodeFromText(const char* code3);
} // namespace Varnu

struct VarnuHeader {
    quint64 firstSector = 0;
    quint64 sectorCount = 0;
    quint8 sectorShift = 9;
    QByteArray mediaCode;          // up to three bytes as stored
    quint32 sectorsPerTrack = 0;
    quint32 tracksPerCylinder = 0;
    // UTF-16 units of the description, BIOS name, BIOS version and serial number.
    quint32 textLengths[4] = {};
    QByteArray writerVersion;      // up to 8 bytes, trailing zeros cut
    quint32 creationTime = 0;
    quint32 sectorsPerBlock = 0;
    quint32 checksumSlot = Varnu::kChecksumSlotAsWritten;
    quint32 textBytes = 0;

    // What the four texts take with their terminating zeros.
    quint64 ExpectedTextBytes() const;
};

// False unless the bytes hold a usable header: magic and signature, a sector
// count, sectors of 16 bytes to 32 KiB, a block size, the slot as written and
// a text size that matches the four lengths.
bool DecodeVarnuHeader(const void* data, size_t size, VarnuHeader* out);
// 128 bytes; textBytes is written as given.
QByteArray EncodeVarnuHeader(const VarnuHeader& header);
// Adler-32 of the 128 header bytes with the data checksum in the slot.
quint32 VarnuHeaderChecksum(const QByteArray& header, quint32 dataChecksum);

// The four texts, each followed by a zero unit.
QByteArray EncodeVarnuTexts(const QString (&texts)[4]);
// The four texts of the block after the header; units past its end read as zero.
void DecodeVarnuTexts(const QByteArray& block, const quint32 (&lengths)[4], QString (&texts)[4]);

// The block layout a header describes in an image of fileSize bytes.
struct VarnuLayout {
    quint32 blockBytes = 0;
    quint64 perRecord = 0;         // blocks listed by one index record
    quint64 blockCount = 0;
    quint64 recordCount = 0;
};
// False when the blocks, texts and top table cannot fit the image: every size
// that drives an allocation is checked here first.
bool VarnuLayoutFor(const VarnuHeader& header, quint64 fileSize, VarnuLayout* out);

struct VarnuCheckWord {
    quint32 dataChecksum = 0;
    quint32 headerChecksum = 0;
};
// The last 16 bytes of the image; false without the end magic (an unfinished image).
bool DecodeVarnuTrailer(const void* data, size_t size, VarnuCheckWord* out);
// Top table, check word and end magic.
QByteArray EncodeVarnuTrailer(const QVector<quint64>& recordOffsets, const VarnuCheckWord& check);
// Offsets of the index records in the top table of count entries.
QVector<quint64> DecodeVarnuTopTable(const QByteArray& table, quint64 count);

struct VarnuRecordHead {
    quint32 length = 0;            // compressed bytes after the head
    quint32 checksum = 0;          // Adler-32 of the uncompressed entries
};
VarnuRecordHead DecodeVarnuRecordHead(const void* data, size_t size);
void EncodeVarnuRecordHead(const VarnuRecordHead& head, void* data, size_t size);
// Block offsets as stored in an index record, and back.
void EncodeVarnuIndex(const QVector<quint64>& offsets, void* data, size_t size);
void DecodeVarnuIndexInPlace(quint64* entries, quint64 count);
