#pragma once

// The lock a writing job takes on the volume the system has mounted over its
// target, and its release. Both ask the user through the job on failure.

class CProcess;
class CVolume;

// Locks the volume, offering Abort, Retry and Force Dismount when it cannot be.
// False when the user aborted: the volume is then forgotten (set to null), so
// nothing is dismounted, unlocked or recognised afterwards.
bool LockVolumeForJob(CProcess& job, CVolume*& volume);

// Dismounts and unlocks a locked volume; each failure offers Retry and Ignore.
void ReleaseVolumeAfterJob(CProcess& job, CVolume* volume);
