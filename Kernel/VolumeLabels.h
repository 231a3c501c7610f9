#pragma once

// What a volume label may hold in each family whose labels the kernel writes
// itself (FAT12/16/32, exFAT, NTFS, Ext2/3/4), and the form the family keeps
// it in. Pure functions; the texts are English sentences for the user.

#include "KernelEnums.h"

#include <QString>

// Whether the kernel writes labels of volumes of that FileSystemKind.
bool HasVolumeLabelWriter(int fileSystemKind);

// Empty when the label can be stored on a volume of the family as typed (an
// empty label, which removes the label, always can); otherwise why not, naming
// the characters at fault. With lengthToo false only the characters count: the
// formatters cut a long label to the family's length themselves. A family
// without a label writer answers that it has none.
QString CheckVolumeLabel(int fileSystemKind, const QString& label, bool lengthToo = true);

// The label as the family keeps it: FAT in upper case without trailing blanks
// ("NO NAME", the boot sector's word for no label, becomes empty), NTFS
// without blanks at its ends, the others as given.
QString StoredVolumeLabel(int fileSystemKind, const QString& label);
