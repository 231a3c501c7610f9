/*
 * Builds VHD footers, VHD dynamic headers and a VMDK sparse header in zeroed buffers, field by
 * field, with the VHD structures sealed by a checksum at the end.
 */
#pragma once

// Valid examples of the image structures, for the structure tests and the
// fuzz targets' seeds.

#include "Structures/ByteReader.h"
#include "Structures/VhdFooter.h"
#include "Structures/VmdkSparseHeader.h"

#include <QByteArray>

namespace StructureSamples {

// Must come after every other write, since a later change would leave the checksum stale.
inline void Seal(QByteArray* b, int checksumAt)
{
    ByteWriter(b).PutBE32(size_t(checksumAt), Vhd::Checksum(b->constData(), b->size(), checksumAt));
}

// The one size is written twice, as original and as current size.
inline QByteArray Footer(quint32 type, quint64 dataOffset, quint64 size)
{
    QByteArray b(Vhd::kFooterSize, '\0');
    b.replace(0, 8, "conectix");
    ByteWriter w(&b);
    w.PutBE32(8, 2);
    w.PutBE32(12, 0x00010000);
    w.PutBE64(16, dataOffset);
    w.PutBE64(40, size);
    w.PutBE64(48, size);
    w.PutBE32(60, type);
    Seal(&b, 64);
    return b;
}

inline QByteArray DynamicHeader(quint64 tableAt, quint32 entries)
{
    QByteArray b(Vhd::kHeaderSize, '\0');
    b.replace(0, 8, "cxsparse");
    ByteWriter w(&b);
    w.PutBE64(8, ~quint64(0));
    w.PutBE64(16, tableAt);
    w.PutBE32(24, 0x00010000);
    w.PutBE32(28, entries);
    w.PutBE32(32, Vhd::kBlockBytes);
    Seal(&b, 36);
    return b;
}

// Offsets and sizes count sectors: 4096 / 128 gives 32 grains, so one table of 512 entries
// suffices. The descriptor fills sectors 1 to 20, right before the directory at 21.
inline QByteArray SparseHeader()
{
    QByteArray b(512, '\0');
    b.replace(0, 4, "KDMV");
    ByteWriter w(&b);
    w.PutLE32(4, 1);
    w.PutLE32(8, 3);
    w.PutLE64(12, 4096);
    w.PutLE64(20, 128);
    w.PutLE64(28, 1);
    w.PutLE64(36, 20);
    w.PutLE32(44, 512);
    w.PutLE64(48, 21);
    w.PutLE64(56, 41);
    return b;
}

} // namespace StructureSamples
