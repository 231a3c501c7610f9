#pragma once

// The marker an interrupted disk erase leaves in sector 0: a tiny boot program
// that prints a message, followed by a record of the run (times, method, how
// far it got). Only read here; the erase process writes it.

#include "EraseRecords.h"

class cStorage;

// Decodes a marker from a sector of size bytes. info is reset first and
// filled only when the sector holds a valid marker.
bool DecodeInterruptedErase(const char* sector, quint32 size, InterruptedEraseInfo* info);

// Reads sector 0 of the storage and decodes it.
bool GetInterruptedErase(cStorage* storage, InterruptedEraseInfo* info);
