#pragma once

// The named overwrite methods with their pass counts, and the filler used to
// prepare sectors before they are written.

#include "EraseRecords.h"

#include <QString>
#include <QtGlobal>

struct EraseMethod {
    int id;
    QString name;
    quint8 passes;       // 0 for the user-defined method
    quint8 flag;
    quint8 options[3];   // kept with the row, not interpreted here
};

// The row of a method id, or null for an unknown id.
const EraseMethod* FindEraseMethod(int id);


// Fills length bytes with copies of the pattern, or with pseudo-random filler
// when pattern is null or patternLength is 0. The filler is cheap, not secure.
void FillBuffer(void* destination, quint32 length, const void* pattern, int patternLength);

// The filler generator's shared state (0 means: seed from the time of day on
// the next draw). Exposed so that the sequence can be checked.
quint32 GetFillBufferState();
void SetFillBufferState(quint32 state);
