#include "Thread_FormatVolume.h"

#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "FS/CFormatXXX.h"

// Formatters come later; until then every format is refused.
QThread* Thread_FormatVolume::Start(CPartition*, FileSystemKind, quint8, const QString&, bool)
{
    return nullptr;
}

Thread_FormatVolume::Thread_FormatVolume(cKernelRoot* root, CPartition* partition, FileSystemKind, quint8,
                                         const QString&, bool)
    : CProcess(root, ProcessFormatVolume, partition), m_partition(partition)
{
}

Thread_FormatVolume::~Thread_FormatVolume()
{
    wait();
    delete m_formatter;
}

quint64 Thread_FormatVolume::Prepare(int* unit)
{
    *unit = 0;
    return 0;
}

bool Thread_FormatVolume::Step(quint64, quint64*)
{
    return false;
}

void Thread_FormatVolume::Finish() {}
