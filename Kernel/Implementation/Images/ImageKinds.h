#pragma once

// Every image kind, for code that creates handles by storage kind.

#include "CImageHandle_Backup.h"
#include "CImageHandle_Fragmented.h"
#include "CImageHandle_Raw.h"
#include "CImageHandle_VMWare.h"
#include "CImageHandle_Varnu.h"
#include "CImageHandle_VirtualPC.h"

// The device class that an image of this media kind stands for.
inline quint8 DeviceClassOfMedia(int deviceKind)
{
    switch (deviceKind) {
    case DeviceKindFloppy:
        return PlatformClassLetterDevice;
    case DeviceKindFixed:
    case DeviceKindRemovable:
        return PlatformClassPhysicalDrive;
    case DeviceKindOptical:
        return PlatformClassOpticalDrive;
    default:
        return PlatformClassBuilt;
    }
}
