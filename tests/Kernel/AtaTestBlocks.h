/*
 * Builds a 512-byte block from a few chosen fields and prints it as hex words. Numbers are stored
 * low byte first whatever ataOrder says, since that flag swaps only the text; words not set stay
 * zero.
 */
#pragma once

// Synthesized IDENTIFY DEVICE blocks for the ATA and identity tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct IdentifyFields {
    QByteArray model = "WDC WD40EFRX-68N32N0";
    QByteArray serial = "WD-WCC4E1234567";
    QByteArray firmware = "82.00A82";
    quint16 rotation = 5400;
    quint16 legacyCylinders = 16383;
    bool ataOrder = true;     // strings in ATA word order (bytes of each word swapped)
};

inline void PutWord(QByteArray* block, int word, quint16 value)
{
    (*block)[word * 2] = char(value & 0xFF);
    (*block)[word * 2 + 1] = char(value >> 8);
}

inline quint16 GetWord(const QByteArray& block, int word)
{
    // Without the quint8 casts a signed char would sign-extend: bytes F0 01 would read as 0xFFF0,
    // not 0x01F0.
    return quint16(quint8(block[word * 2]) | (quint8(block[word * 2 + 1]) << 8));
}

inline void PutText(QByteArray* block, int firstWord, int words, QByteArray text, bool ataOrder)
{
    // Also cuts longer text, so it cannot spill into the next field; the padded length is even,
    // which keeps i ^ 1 in range.
    text = text.leftJustified(words * 2, ' ', true);
    for (int i = 0; i < words * 2; ++i)
        (*block)[firstWord * 2 + i] = text[ataOrder ? (i ^ 1) : i];
}

inline QByteArray MakeIdentify(const IdentifyFields& fields = IdentifyFields())
{
    QByteArray block(512, '\0');
    PutWord(&block, 0, 0x0040);
    PutWord(&block, 1, fields.legacyCylinders);
    PutWord(&block, 3, 16);
    PutWord(&block, 6, 63);
    PutText(&block, 10, 10, fields.serial, fields.ataOrder);
    PutText(&block, 23, 4, fields.firmware, fields.ataOrder);
    PutText(&block, 27, 20, fields.model, fields.ataOrder);
    // Low word first: the two words together hold 0x0FFFFFFF.
    PutWord(&block, 60, 0xFFFF);
    PutWord(&block, 61, 0x0FFF);
    PutWord(&block, 80, 0x01F0);
    PutWord(&block, 83, 0x4400);
    PutWord(&block, 86, 0x0400);
    PutWord(&block, 100, 0x1000);
    PutWord(&block, 217, fields.rotation);
    return block;
}

// The block as the hex word text that "hdparm --Istdin" reads.
inline QByteArray IdentifyHexText(const QByteArray& block)
{
    QByteArray text;
    for (int i = 0; i < 256; ++i) {
        text += QByteArray::number(GetWord(block, i), 16).rightJustified(4, '0');
        // Gives 32 lines of eight words, the last one also ending in a newline.
        text += (i % 8 == 7) ? '\n' : ' ';
    }
    return text;
}
