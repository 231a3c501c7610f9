#pragma once

// What an interrupted disk erase left on the disk (CDevice::GetInterruptedErase)
// and the named overwrite methods it may have used.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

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

// Pass count of the method; *name and *flag (either may be null) receive its
// name and flag. An unknown id gives 0 passes, an empty name and flag 0.
int GetEraseMethod(int id, QString* name, quint8* flag);
