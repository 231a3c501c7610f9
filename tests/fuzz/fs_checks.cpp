// The superblock and boot sector checks of recognition.
#include "FileSystemRecognition.h"
#include "Structures/ApfsStructures.h"
#include "Structures/FileSystemChecks.h"
#include "Structures/ReFSCheck.h"

#include <cstddef>
#include <cstdint>

// Runs every recognition check over the same whole input and ignores the results, so only a crash
// or a sanitizer report fails a run. The checks share nothing but the bytes, and an empty input
// reaches them too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const quint32 length = quint32(size);
    DetectFileSystem(data, length);
    IsNtfsBootSector(data, length);
    IsHfsPlusVolumeHeader(data, length);
    GetExtSuperblockVersion(data, length);
    IsUfsSuperblock(data, length);
    IsBtrfsSuperblock(data, length);
    IsXfsSuperblock(data, length);
    IsJfsSuperblock(data, length);
    ApFS_CheckContainerSuperblock(data, length);
    ReFS_CheckBootSector(data, length);
    return 0;
}
