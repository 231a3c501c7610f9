#pragma once

// The one place that knows every file-system family: the volume object of
// the family a record names. A new family adds its case here.

#include "PlatformRecords.h"

class CPartition;
class CVolume;

// The volume of the family that record.fileSystem names, built and mounted over
// the partition; an unknown kind gets a CVolumeXXX. Never null.
CVolume* CreateFamilyVolume(CPartition* partition, const PlatformVolumeInfo& record);
