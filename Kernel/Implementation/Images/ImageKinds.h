#pragma once

// Every image kind, for code that creates handles by storage kind.

#include "CImageHandle_Backup.h"
#include "CImageHandle_Fragmented.h"
#include "CImageHandle_Raw.h"
#include "CImageHandle_VMWare.h"
#include "CImageHandle_Varnu.h"
#include "CImageHandle_VirtualPC.h"
