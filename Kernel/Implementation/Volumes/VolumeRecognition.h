#pragma once

// Which file system a byte range of a storage holds. The volume object of each
// family is made in FS/FamilyVolumes.h, above the families.

#include <QtGlobal>

#include <initializer_list>

class cStorage;

// FileSystemKind found in the range, 24 when none. *foundAtEnd (optional) tells
// that the kind came from a backup boot sector in the range's last sector. With
// probeSignedSector false, a first sector with the 0xAA55 signature but no boot
// sector ends the search: the range holds a partition table.
int DetectStorageFileSystem(cStorage* storage, quint64 offset, quint64 length, bool probeSignedSector,
                            bool* foundAtEnd);

// True when the 2048-byte blocks from byte 32768 hold the UDF volume
// recognition sequence BEA01, NSR02/NSR03, TEA01 in that order.
bool HasUdfRecognitionSequence(cStorage* storage);

// The kind that the structure at the offset shows when it is one of `allowed`;
// else the given kind when it is one of them; else the fallback.
int RefineFileSystem(cStorage* storage, quint64 offset, std::initializer_list<int> allowed, int given, int fallback);
