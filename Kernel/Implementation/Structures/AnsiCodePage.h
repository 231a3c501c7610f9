#pragma once

// The kernel's one 8-bit code page for its own text, Windows-1252: every byte
// decodes to exactly one character, so a text keeps its length in bytes.

#include <QByteArray>
#include <QChar>
#include <QString>

QChar Windows1252ToUnicode(quint8 byte);
// The byte of a character; -1 for characters the code page lacks.
int UnicodeToWindows1252(QChar c);
QString DecodeWindows1252(const QByteArray& bytes);
