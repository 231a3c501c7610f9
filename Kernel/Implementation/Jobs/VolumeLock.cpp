/*
 * Locks a volume for a job and afterwards dismounts and unlocks it, putting each failure to the
 * job as a question. A refused lock sets the caller's pointer to null, and the release does
 * nothing for null, so one variable can serve both calls.
 */
#include "VolumeLock.h"

#include "CProcess.h"
#include "CVolume.h"

bool LockVolumeForJob(CProcess& job, CVolume*& volume)
{
    // A null or already locked volume skips the loop and counts as success, with no event sent.
    while (volume && !volume->IsLocked()) {
        int error = 0;
        if (volume->Lock(&error)) {
            job.SendVolumeLockingEvent(volume, Locked, QString());
            return true;
        }
        const int answer = job.SendActionEvent(LockVolumeError, volume, 0, 0, volume->GetDisplayName(), error, false,
                                               Abort | Retry | ForceDismount);
        if (answer == ForceDismount) {
            int dismountError = 0;
            if (volume->Dismount(true, &dismountError)) {
                job.SendVolumeLockingEvent(volume, Dismounted, QString());
                // Dismounting is not yet a lock: the loop goes round to try Lock again.
                continue;
            }
            job.SendActionEvent(DismountVolumeError, volume, 0, 0, volume->GetDisplayName(), dismountError, false,
                                Abort);
            volume = nullptr;
            return false;
        }
        if (answer != Retry) {
            volume = nullptr;
            return false;
        }
    }
    return true;
}

void ReleaseVolumeAfterJob(CProcess& job, CVolume* volume)
{
    if (!volume)
        return;
    for (;;) {
        int error = 0;
        if (volume->Dismount(false, &error)) {
            job.SendVolumeLockingEvent(volume, Dismounted, QString());
            break;
        }
        // Any answer but Retry ends the dismount attempts, yet the unlock below is still tried.
        if (job.SendActionEvent(DismountVolumeError, volume, 0, 0, volume->GetDisplayName(), error, false,
                                Retry | Ignore) != Retry)
            break;
    }
    for (;;) {
        int error = 0;
        if (volume->Unlock(&error)) {
            job.SendVolumeLockingEvent(volume, Unlocked, QString());
            break;
        }
        if (job.SendActionEvent(UnlockVolumeError, volume, 0, 0, volume->GetDisplayName(), error, false,
                                Retry | Ignore) != Retry)
            break;
    }
}
