#pragma once

// Where file-system records lie, asked of the kernel objects through their
// layout questions (cStorage::QueryLayout). A request is empty (describe
// yourself) or 12 packed little-endian bytes: a 32-bit code and a 64-bit
// argument. A reply starts with a 32-bit code; an object that does not know
// answers with nothing. A reply of another code, or too short for the fields
// read, counts as no answer.

#include "templates/TemplateTypes.h"

#include "Kernel/KernelEnums.h"

#include <QByteArray>
#include <QPair>
#include <QtGlobal>

class cStorage;
class CVolume;

namespace HexEditor {

namespace Layout {

// Request codes.
enum Request : quint32 {
    LastMftRecord = 0,
    MftRecordSector = 1,
    CatalogNodeOffset = 2
};

// Reply codes.
enum Reply : quint32 {
    HfsPlusVolume = 2,
    EntryRecord = 3,
    MftRecordSectorReply = 4,
    LastMftRecordReply = 5,
    CatalogNodeOffsetReply = 7,
    BtrfsVolume = 8
};

// Record kinds of an entry's own record (bytes 28-31 of an EntryRecord reply).
enum RecordKind : quint32 {
    FatDirectoryEntry = 1,
    ExFatDirectoryEntry = 2,
    MftRecord = 4,
    ExtInode = 5,
    ExtInodeLarge = 6,
    UfsInode = 7,
    HfsPlusFileRecord = 8
};

QByteArray request(quint32 code, quint64 argument);

// An entry's own record: its byte offset in the volume (all bits set when it
// has none) and its kind. False when the object gives no EntryRecord reply.
bool entryRecord(cStorage* object, quint64* offset, quint32* kind);

}

// Queries of a volume; each answers the value the editor falls back on when the
// volume does not know (or is null).
// Number of MFT records: the last record's number + 1; 1 without an answer.
quint64 volumeMftRecordCount(CVolume* volume);
// Byte offset in the volume of an MFT record; 0 without an answer or when the
// sector lies past the volume's end.
quint64 volumeMftRecordOffset(CVolume* volume, quint64 record);
// Nodes of the HFS+ catalog B-tree; 0 unless HFS+ and answered.
quint32 volumeCatalogNodeCount(CVolume* volume);
// Byte offset in the volume of a catalog node; 0 unless HFS+ and answered.
quint64 volumeCatalogNodeOffset(CVolume* volume, quint32 node);
// Bytes per MFT record from the volume's NTFS boot sector (byte 0x40); 1024
// when the sector cannot be read whole.
quint32 ntfsRecordSizeFromBootSector(const QByteArray& bootSector, quint32 clusterSize);
// Bytes per MFT record of an NTFS volume, from its boot sector; 0 without a
// volume.
quint32 ntfsRecordSize(CVolume* volume);
// Bytes per inode from an Ext volume's superblock; 128 when it cannot be read.
quint32 extInodeSize(CVolume* volume);

// Where a kernel object's own record lies and which template decodes it;
// (0, 0) for none.
QPair<quint64, int> entryRecordLocation(cStorage* object);
// Template for an entry's record kind; None for kinds without a template.
Templates::Type entryRecordTemplate(quint32 recordKind);
// Template of a file system's boot record; None for kinds without one.
Templates::Type bootTemplateOf(FileSystemKind kind);
// Node size of the HFS+ catalog B-tree; 0 when not HFS+ or not answered.
quint32 hfsCatalogNodeSize(cStorage* volume);
// Maximum key length of the catalog's index nodes: 0 when index keys vary in
// length, -1 when the volume is not HFS+ or its records cannot be read.
qint32 hfsCatalogIndexKeyLength(cStorage* volume);

}
