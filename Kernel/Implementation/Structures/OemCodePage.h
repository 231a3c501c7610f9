#pragma once

// The kernel's one OEM code page, IBM437: the 8-bit text of short file names,
// volume labels and boot messages on FAT volumes. Pure table lookups.

#include <QChar>
#include <QtGlobal>

// The character of one OEM byte; every byte has one.
QChar Oem437ToUnicode(quint8 byte);
// The byte of a character; '?' for characters the code page lacks.
char UnicodeToOem437(QChar c);
