// Writes one valid example of each image and partition structure into
// OUTDIR/<fuzz target>/, from the same encoders the kernel writes them with.
#include "KernelHelpers.h"
#include "Schemes/BsdDiskLabel.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "Structures/GptTable.h"
#include "Structures/MbrEntry.h"
#include "Structures/VarnuImage.h"
#include "Structures/VhdFooter.h"
#include "Structures/VmdkSparseHeader.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QString g_out;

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
    h.textBytes = quint32(h.ExpectedTextBytes());
    const QByteArray header = EncodeVarnuHeader(h);
    const QByteArray trailer = EncodeVarnuTrailer({200}, {7, VarnuHeaderChecksum(header, 7)});
    return header + EncodeVarnuTexts(texts) + QByteArray(64, '\0') + trailer;
}

void Seal(QByteArray* b, int checksumAt)
{
    ByteWriter(b).PutBE32(size_t(checksumAt), Vhd::Checksum(b->constData(), b->size(), checksumAt));
}

QByteArray VhdFooterBytes()
{
    QByteArray b(Vhd::kFooterSize, '\0');
    b.replace(0, 8, "conectix");
    ByteWriter w(&b);
    w.PutBE32(8, 2);
    w.PutBE32(12, 0x00010000);
    w.PutBE64(16, 512);
    w.PutBE64(48, 8u << 20);
    w.PutBE32(60, Vhd::kDiskDynamic);
    Seal(&b, 64);
    return b;
}

QByteArray VhdHeaderBytes()
{
    QByteArray b(Vhd::kHeaderSize, '\0');
    b.replace(0, 8, "cxsparse");
    ByteWriter w(&b);
    w.PutBE64(8, Vhd::kNoOffset);
    w.PutBE64(16, 1536);
    w.PutBE32(24, 0x00010000);
    w.PutBE32(28, 4);
    w.PutBE32(32, Vhd::kBlockBytes);
    Seal(&b, 36);
    return b + QByteArray(16, '\xFF');
}

QByteArray VmdkHeaderBytes()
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
    w.PutLE32(44, Vmdk::kTableEntries);
    w.PutLE64(48, 21);
    w.PutLE64(56, 41);
    return b;
}

QByteArray GptBytes()
{
    GptHeader h;
    memcpy(h.signature, "EFI PART", 8);
    h.revision = 0x00010000;
    h.headerSize = quint32(kGptHeaderBytes);
    h.myLba = 1;
    h.alternateLba = 2047;
    h.firstUsableLba = 34;
    h.lastUsableLba = 2014;
    h.entryLba = 2;
    h.entryCount = 128;
    h.entrySize = quint32(kGptEntryBytes);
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
    QByteArray b(int(kBsdLabelLength) + 1, '\0');
    ByteWriter w(b.data() + 1, kBsdLabelLength);
    w.PutLE32(0, 0x82564557);
    w.PutLE32(40, 512);
    w.PutLE32(44, 64);
    w.PutLE32(48, 16);
    w.PutLE32(52, 32);
    w.PutLE32(132, 0x82564557);
    w.PutLE16(138, 8);
    w.PutLE32(148, 16384);
    w.PutLE32(152, 16384);
    w.PutU8(160, 7);
    return b;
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
    const bool ok = Save("varnu_image", "image", OwnImage()) && Save("vhd_structures", "footer", VhdFooterBytes()) &&
                    Save("vhd_structures", "dynamic_header", VhdHeaderBytes()) &&
                    Save("vmdk_sparse_header", "header", VmdkHeaderBytes()) && Save("gpt_table", "table", GptBytes()) &&
                    Save("mbr_sector", "sector", MbrBytes()) && Save("bsd_label", "label", BsdLabelBytes()) &&
                    Save("device_state_header", "header", StateRecords());
    return ok ? 0 : 1;
}
