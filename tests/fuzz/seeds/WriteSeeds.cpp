// Writes one valid example of each image and partition structure into
// OUTDIR/<fuzz target>/, from the same encoders the kernel writes them with.
#include "KernelHelpers.h"
#include "Schemes/BsdDiskLabel.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "Structures/GptTable.h"
#include "Structures/MbrEntry.h"
#include "Structures/VarnuImage.h"
#include "StructureSamples.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Set by main before the first Save, which builds its paths from it.
QString g_out;

// Creates the target's folder and replaces an older seed of the same name. A failed open or a
// short write gives false; a folder that could not be made shows up as a failed open.
bool Save(const char* target, const char* name, const QByteArray& bytes)
{
    QDir().mkpath(g_out + QLatin1Char('/') + QLatin1String(target));
    QFile file(g_out + QLatin1Char('/') + QLatin1String(target) + QLatin1Char('/') + QLatin1String(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray OwnImage()
{
    VarnuHeader h;
    h.sectorCount = 100;
    h.sectorShift = 9;
    h.mediaCode = "FIX";
    h.sectorsPerBlock = 128;
    const QString texts[4] = {QStringLiteral("seed"), QString(), QString(), QStringLiteral("S1")};
    for (int t = 0; t < 4; ++t)
        h.textLengths[t] = quint32(texts[t].size());
    // Derived from the header, so the text lengths (4, 0, 0 and 2) must be filled in first.
    h.textBytes = quint32(h.ExpectedTextBytes());
    const QByteArray header = EncodeVarnuHeader(h);
    // The trailer holds a checksum of the encoded header, so no header field may change after the
    // encoding above.
    const QByteArray trailer = EncodeVarnuTrailer({200}, {7, VarnuHeaderChecksum(header, 7)});
    return header + EncodeVarnuTexts(texts) + QByteArray(64, '\0') + trailer;
}

QByteArray GptBytes()
{
    GptHeader h;
    memcpy(h.signature, "EFI PART", 8);
    h.revision = 0x00010000;
    h.headerSize = quint32(kGptHeaderBytes);
    h.myLba = 1;
    h.alternateLba = 2047;
    // 128 entries of 128 bytes fill 32 sectors of 512 bytes from sector 2 on, so 34 is the first
    // free one. The same 32 sectors before the alternate header at 2047 make 2014 the last.
    h.firstUsableLba = 34;
    h.lastUsableLba = 2014;
    h.entryLba = 2;
    h.entryCount = 128;
    h.entrySize = quint32(kGptEntryBytes);
    // Computed from the filled header, so it comes after the other fields.
    h.headerCrc = GptHeaderCrc(h, h.headerSize, 512);
    GptEntry e;
    e.typeGuid[0] = kGptTypeMsReserved[0];
    e.typeGuid[1] = kGptTypeMsReserved[1];
    e.uniqueGuid[0] = 1;
    e.firstLba = 34;
    e.lastLba = 2014;
    e.name[0] = 'A';
    QByteArray entry(int(kGptEntryBytes), '\0');
    EncodeGptEntry(e, entry.data(), size_t(entry.size()));
    return EncodeGptHeader(h) + entry + QByteArray(int(kGptEntryBytes), '\0');
}

QByteArray MbrBytes()
{
    QByteArray s(int(kMbrSectorBytes), '\0');
    MbrEntry e;
    e.status = 0x80;
    e.chsFirst[1] = 0x21;
    e.type = 0x0C;
    e.chsLast[0] = 0xFE;
    e.chsLast[1] = 0xFF;
    e.chsLast[2] = 0xFF;
    e.firstSector = 2048;
    e.sectorCount = 4096;
    EncodeMbrEntry(e, s.data() + kMbrEntriesAt, kMbrEntryBytes);
    // The entry is reused for the second slot: the CHS bytes and the count of 4096 carry over, so
    // it covers sectors 8192 to 12287, clear of the first, which ends at 6143.
    e.status = 0;
    e.type = kMbrTypeExtendedLba;
    e.firstSector = 8192;
    EncodeMbrEntry(e, s.data() + kMbrEntriesAt + kMbrEntryBytes, kMbrEntryBytes);
    s[510] = char(0x55);
    s[511] = char(0xAA);
    return s;
}

QByteArray BsdLabelBytes()
{
    // The label begins at the second byte, after one zero byte; the offsets below count from the
    // label's own start.
    QByteArray b(int(kBsdLabelLength) + 1, '\0');
    ByteWriter w(b.data() + 1, kBsdLabelLength);
    w.PutLE32(0, 0x82564557);
    w.PutLE32(40, 512);
    w.PutLE32(44, 64);
    w.PutLE32(48, 16);
    w.PutLE32(52, 32);
    w.PutLE32(132, 0x82564557);
    w.PutLE16(138, 8);
    // The partition's size, then its start: it ends at sector 32768, which is the whole disk by
    // the geometry above, 64 x 16 x 32.
    w.PutLE32(148, 16384);
    w.PutLE32(152, 16384);
    w.PutU8(160, 7);
    return b;
}

// One compressed chunk of a flag byte and eight literals, then an end mark.
QByteArray NtfsUnit()
{
    // The header reads as 0xB008: the top bit marks a compressed chunk, and the low 12 bits hold
    // its length less 3. 8 + 3 = 11 bytes are the header's 2, the flag byte and 8 letters. A zero
    // flag byte makes all eight literals.
    QByteArray unit = QByteArray::fromHex("08b000") + "ABCDEFGH";
    unit.append(QByteArray(64 - unit.size(), '\0'));
    return unit;
}

QByteArray VmdkDescriptorText()
{
    // The three extent lines show a file alone, a file with an offset, and neither.
    return "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType=\"twoGbMaxExtentSparse\"\n"
           "RW 4192256 SPARSE \"d-s001.vmdk\"\nRDONLY 2048 FLAT \"d-f002.vmdk\" 0\nNOACCESS 8 ZERO\n"
           "ddb.geometry.cylinders = \"261\"\nddb.geometry.heads = \"255\"\nddb.geometry.sectors = \"63\"\n";
}

QByteArray StateRecords()
{
    DeviceStateHeader header;
    header.kernelVersion = "1.0";
    header.totalSectors = 1000;
    return header.Encode();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    using namespace StructureSamples;
    // The chain stops at the first seed that cannot be saved: those before it stay on disk, later
    // ones are not written, and the exit code is 1.
    const bool ok = Save("varnu_image", "image", OwnImage()) &&
                    Save("vhd_structures", "footer", Footer(Vhd::kDiskDynamic, 512, 8u << 20)) &&
                    Save("vhd_structures", "dynamic_header", DynamicHeader(1536, 4) + QByteArray(16, '\xFF')) &&
                    Save("vmdk_sparse_header", "header", SparseHeader()) &&
                    Save("vmdk_descriptor", "descriptor", VmdkDescriptorText()) && Save("gpt_table", "table", GptBytes()) &&
                    Save("mbr_sector", "sector", MbrBytes()) && Save("bsd_label", "label", BsdLabelBytes()) &&
                    Save("device_state_header", "header", StateRecords()) &&
                    Save("ntfs_compression", "unit", NtfsUnit());
    return ok ? 0 : 1;
}
