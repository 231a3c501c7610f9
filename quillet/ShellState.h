#pragma once

// The shell's process-wide values, made in one place before main() builds the
// main window. They are read and written on the user-interface thread only.

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

class CEntry;
class cRoot;
class QThread;

// A kernel job the shell started, under the name that routes its events:
// "simpleMode_qScan" (quick scan), "simpleMode_sScan" (search by signatures)
// or "sRecovery" (recovery).
struct RunningJob {
    QThread* job = nullptr;
    QString name;
};

struct ShellState {
    QString versionText;
    // Both end with a separator. The settings folder holds quillet.ini and the
    // update framework's settings.ini.
    QString programFolder;
    QString settingsFolder;
    bool bootEnvironment = false;
    QPoint windowPos;
    QSize windowSize;
    QString columnWidthsText;
    cRoot* kernelRoot = nullptr;
    QList<RunningJob> runningJobs;
    // The current recovery: its entries, the folder below the target of each
    // (components joined by "/", empty for the target itself), and how many
    // items the job has announced so far.
    QVector<CEntry*> recoveryList;
    QStringList recoveryPaths;
    unsigned recoveredCount = 0;
    // The folder last picked for recovered files in this run.
    QString lastRecoveryFolder;
    // Highest percent shown for the running job: the shown percent never goes down.
    int highestPercent = 0;
};

ShellState& shell();

// The values every start begins with.
constexpr int kDefaultWindowX = 80;
constexpr int kDefaultWindowY = 80;
constexpr int kDefaultWindowWidth = 800;
constexpr int kDefaultWindowHeight = 600;
inline QString defaultColumnWidthsText() { return QStringLiteral("400,120,120,160,160,160"); }
// The web browser of the boot environment, which has no default one.
inline QString bootBrowserPath() { return QStringLiteral("x:\\program files\\kessa\\Opera\\Opera.exe"); }
