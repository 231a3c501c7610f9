#pragma once

// The structure template ids (HexEditor::Templates::Type) that the storage
// names for its regions and records. The ids are fixed numbers shared with the
// command line and the settings.

namespace HexEditor {
namespace TemplateId {

enum : int {
    None = 0,
    MasterBootRecord = 1,
    NtfsBootSector = 2,
    FatBootSector = 3,
    Fat32BootSector = 4,
    ExFatBootSector = 5,
    HfsPlusVolumeHeader = 6,
    ExtSuperblock = 7,
    MftRecord = 8,
    FatDirectoryEntry = 9,
    ExFatDirectoryEntry = 10,
    LdmPrivateHeader = 11,
    LdmTocBlock = 12,
    LdmVmdbBlock = 13,
    LdmKlogBlock = 14,
    LdmVblkBlock = 15,
    HfsPlusCatalogNode = 16,
    HfsPlusFileRecord = 17,
    GptHeader = 18,
    UfsSuperblock = 19,
    UfsInode = 20,
    ExtInode = 21,
    BtrfsSuperblock = 22
};

}
}
