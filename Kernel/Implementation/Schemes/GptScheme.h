#pragma once

// Reads the GUID partition table of a disk: the protective MBR entry, the
// primary header and its entry array under their CRCs, or else the backup
// header and array (the header returned says which was read), and
// whether the other header and array copy describe the same table.

#include "Structures/GptTable.h"

#include <QVector>

class cStorage;

// The header at candidate, decoded into header; the answer is a GptHeaderCode.
quint8 CheckGptHeaderAt(cStorage& disk, quint64 candidate, GptHeader* header, int* error);

// The table's header and entries sorted by first sector (empty when the array
// was not read or its CRC failed), whether the other header was found and
// where its matching array copy lies (0 when none).
GptHeaderStatus ReadGptTable(cStorage& disk, GptHeader* header, bool* copyFound, QVector<GptEntry>* entries,
                             quint64* copyEntryLba, int* error);
