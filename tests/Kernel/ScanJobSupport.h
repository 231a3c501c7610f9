#pragma once

// The volume scan job run to its end over a volume, as the programs start it.

#include "CVolume.h"
#include "Thread_ScanVolume.h"

#include "TestUtil.h"

#include <QCoreApplication>

namespace ScanJob {

// False when the job could not start or did not end in two minutes.
inline bool Run(CVolume* volume)
{
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, false, {}, QString(), false);
    if (!job)
        return false;
    const bool ended = TestUtil::WaitFor([job] { return job->isFinished(); }, 120000);
    QCoreApplication::processEvents();
    return ended;
}

} // namespace ScanJob
