#pragma once

// The marker an interrupted disk erase leaves in sector 0: a tiny boot program
// that prints a message, followed by a record of the run (times, method, how
// far it got). Only read here; the erase process writes it.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class cStorage;

struct InterruptedEraseInfo {
    QDateTime previousTime;
    QDateTime startedTime;
    quint64 value14 = 0;
    int initializeDisk = 0;
    int eraseMethod = 0; // GetEraseMethod gives its name and passes
    int verificationPercentage = 0;
    QString fingerprint;
    bool flag0 = false;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    quint8 currentPass = 255;
    quint64 erasedInCurrentPass = ~quint64(0);
    QDateTime stoppedTime;
    quint8 value34 = 0;
};

// Decodes a marker from a sector of size bytes. info is reset first and
// filled only when the sector holds a valid marker.
bool DecodeInterruptedErase(const char* sector, quint32 size, InterruptedEraseInfo* info);

// Reads sector 0 of the storage and decodes it.
bool GetInterruptedErase(cStorage* storage, InterruptedEraseInfo* info);
