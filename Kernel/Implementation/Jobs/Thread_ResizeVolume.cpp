#include "Thread_ResizeVolume.h"

#include "CVolume.h"
#include "Core/cKernelRoot.h"

// The NTFS resize comes later; until then every resize is refused.
QThread* Thread_ResizeVolume::Start(CVolume*, quint64)
{
    return nullptr;
}

Thread_ResizeVolume::Thread_ResizeVolume(cKernelRoot* root, CVolume* volume, quint64 newSectors)
    : CProcess(root, ProcessResizeVolume, nullptr), m_volume(volume), m_newSectors(newSectors)
{
}

Thread_ResizeVolume::~Thread_ResizeVolume()
{
    wait();
}

quint64 Thread_ResizeVolume::Prepare(int* unit)
{
    *unit = 0;
    return 0;
}

bool Thread_ResizeVolume::Step(quint64, quint64*)
{
    return false;
}

void Thread_ResizeVolume::Finish() {}
