#pragma once

// Stands in for the structure templates until they exist: only the template
// ids, which the command line and the hex editor pass around.

namespace Templates {

// Ids 0 to 33 name a template; Auto lets the hex editor choose one from the
// data at the template position.
enum Type : int {
    None = 0,
    MasterBootRecord = 1,
    NtfsBootSector = 2,
    FatBootSector = 3,
    Fat32BootSector = 4,
    ExFatBootSector = 5,
    HfsPlusVolumeHeader = 6,
    ExtSuperBlock = 7,
    NtfsFileRecord = 8,
    FatDirectoryEntry = 9,
    ExFatDirectoryEntry = 10,
    LdmPrivateHeader = 11,
    LdmTocBlock = 12,
    LdmVmdbBlock = 13,
    LdmKlogBlock = 14,
    LdmVblkBlock = 15,
    HfsPlusCatalogNode = 16,
    HfsPlusFileRecord = 17,
    GuidPartitionTable = 18,
    UfsSuperblock = 19,
    UfsInode = 20,
    ExtInode = 21,
    BtrfsSuperblock = 22,
    RefsBootSector = 23,
    RefsEntry = 24,
    ApfsVolumeSuperblock = 25,
    ApfsFileSystem = 26,
    ApfsInode = 27,
    JfsVolumeSuperblock = 28,
    JfsInode = 29,
    XfsVolumeSuperblock = 30,
    XfsAgFreeSpaceBlock = 31,
    XfsAgInodesBlock = 32,
    XfsAgInode = 33,
    Auto = 34,
};

}
