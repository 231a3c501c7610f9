// What a new partition holds: volume-manager and pool members, and the file
// system of its volume. The readers of those structures plug in here.

#include "CPartition.h"

bool CPartition::ProbeMember(const PlatformVolumeInfo* mountedVolume)
{
    Q_UNUSED(mountedVolume);
    // LVM2 physical volume, then ZFS pool member, then Storage Spaces partition.
    return false;
}

CVolume* CPartition::RecognizeVolume(const PlatformVolumeInfo* mountedVolume, FileSystemKind kind)
{
    Q_UNUSED(mountedVolume);
    Q_UNUSED(kind);
    // File-system detection and the volume families' constructors.
    return nullptr;
}

void CPartition::AttachUnknownVolume(const PlatformVolumeInfo& record)
{
    Q_UNUSED(record);
    // The volume of an unrecognised file system over the given record.
}
