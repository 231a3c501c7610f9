// Placeholder bodies; the job registry replaces them.
#include "CRoot.h"
#include "CProcess.h"

void CRoot::Reap() {}
void CRoot::RegisterProcessUsage(QThread*, QVector<cStorage*>) {}
void CRoot::UnregisterProcessUsage(QThread*) {}
bool CRoot::FindUsingProcesses(cStorage*, QVector<CProcess*>* users)
{
    if (users)
        users->clear();
    return false;
}
bool CRoot::IsProcessRunning(QThread*) { return false; }
void CRoot::StopProcess(QThread*, int) {}
