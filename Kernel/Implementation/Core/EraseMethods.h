#pragma once

// The named overwrite methods with their pass counts, and the filler used to
// prepare sectors before they are written.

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

// Pass count of the method; *name and *flag (either may be null) receive its
// name and flag. An unknown id gives 0 passes, an empty name and flag 0.
int GetEraseMethod(int id, QString* name, quint8* flag);

// Fills length bytes with copies of the pattern, or with pseudo-random filler
// when pattern is null or patternLength is 0. The filler is cheap, not secure.
void FillBuffer(void* destination, quint32 length, const void* pattern, int patternLength);

// The filler generator's shared state (0 means: seed from the time of day on
// the next draw). Exposed so that the sequence can be checked.
quint32 GetFillBufferState();
void SetFillBufferState(quint32 state);
