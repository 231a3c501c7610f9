#pragma once

// The vocabulary every structure template shares: template ids and field type
// codes. The ids are fixed numbers that reach the command line, the settings
// and the navigation history, so they never follow catalogue order.

#include <QMetaType>
#include <QString>

namespace HexEditor {
namespace Templates {

enum Type : int {
    None = 0,
    Mbr = 1,
    NtfsBoot = 2,
    FatBoot = 3,
    Fat32Boot = 4,
    ExFatBoot = 5,
    HfsBoot = 6,
    ExtBoot = 7,
    MftRecord = 8,
    FatDirEntry = 9,
    ExFatEntry = 10,
    LdmPrivHead = 11,
    LdmToc = 12,
    LdmVmdb = 13,
    LdmKlog = 14,
    LdmVblk = 15,
    HfsCatalogFile = 16,
    HfsFileRecord = 17,
    Gpt = 18,
    UfsBoot = 19,
    UfsInode = 20,
    ExtInode = 21,
    BtrSuperBlock = 22,
    RefsBoot = 23,
    RefsEntry = 24,
    ApfsBoot = 25,
    ApfsFSys = 26,
    ApfsINode = 27,
    JfsBoot = 28,
    JfsINode = 29,
    XfsBoot = 30,
    XfsAgf = 31,
    XfsAgi = 32,
    XfsDin = 33,
    // Never a model: the templates view picks template and position itself.
    Automatic = 34,
};

// How a field's bytes are shown and edited. Codes outside 1..29 show nothing.
enum FieldType : int {
    Group = 1,
    UInt8 = 2,
    UInt16 = 3,
    UInt32 = 4,
    UInt48 = 5,
    UInt64 = 6,
    AnsiText = 7,
    AnsiTextSpaced = 8,
    UnicodeText = 9,
    ExFatName = 10,
    DosName = 11,
    LongNamePart = 12,
    Utf8Text = 13,
    HexBytes = 14,
    DosDate = 15,
    DosDateTime = 16,
    BitFlag = 17,
    Hex8 = 18,
    Hex16 = 19,
    Hex32 = 20,
    Decoded = 21,
    FileTime = 22,
    HfsTime = 23,
    UnixTime = 24,
    UnixTimeNs = 25,
    FileTimeTicks = 26,
    Heading = 27,
    DecodedBits = 28,
    // Nanoseconds since 1901-12-13 20:45:52 UTC in 64 bits (XFS big timestamps).
    XfsBigTime = 29,
};

// The title the catalogue shows for an id (translated); empty for 34 and
// numbers outside the table.
QString typeTitle(int type);

// Makes the template types known to queued signals and signal spies; the
// models and the selector call it, and calling it again does nothing.
void registerTemplateMetaTypes();

} // namespace Templates
} // namespace HexEditor

Q_DECLARE_METATYPE(HexEditor::Templates::Type)
