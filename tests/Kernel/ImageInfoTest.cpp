/*
 * Checks what CRoot::GetImageFileInfo reports for image files that the tests put in a temporary
 * directory. The files come from hand-built headers, which can be spoiled one field at a time, or
 * from qemu-img, which gives an independent measure. Each goes through Inspect, which hands the
 * call an ImageInfo filled with stale values, so that an output left untouched shows up. Accepted
 * files are then checked field by field, while refused ones go to ExpectNotRecognised, which wants
 * the outputs reset to fixed defaults.
 */
#include "Root/CRoot.h"
#include "Structures/StructureSamples.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <functional>

namespace {

// The 99s, the stale texts, the current time and the zero sector size match nothing a refused file
// may report: ExpectNotRecognised wants zero counts, empty texts, an invalid time and 512.
struct ImageInfo {
    bool ok = false;
    int kind = -1;
    quint64 firstSector = 99;
    quint64 sectorCount = 99;
    QString description = QStringLiteral("stale");
    int sectorSize = 0;
    int mediaKind = -1;
    quint32 sectorsPerTrack = 99;
    quint32 heads = 99;
    QString identity = QStringLiteral("stale");
    QString writerVersion = QStringLiteral("stale");
    QDateTime created = QDateTime::currentDateTime();
    int blockSectors = -1;
    int error = -1;
};

// Layout of the kernel's own compressed image header.
struct OwnHeader {
    // The defaults form a header that inspection accepts, so a test that changes one member can
    // put the result down to that member.
    quint64 magic = 0x0356485307AF0A08ull;
    quint64 firstSector = 2048;
    quint64 sectorCount = 4096;
    // The sector size as a power of two: 9 gives 512 bytes and 12 gives 4096.
    quint8 shift = 9;
    QByteArray media = "FIX";
    quint32 sectorsPerTrack = 63;
    quint32 heads = 255;
    QByteArray version = "15.01.17";
    quint32 created = 1700000000;
    quint32 blockSectors = 128;
    quint32 checksum = 1;
    // Added to the stored byte size of the text block, so a value other than 0 makes that size
    // disagree with the four lengths.
    qint64 textSizeDelta = 0;
    quint16 signature = 0xAA55;
    QStringList texts = {QStringLiteral("My disk \u00e9"), QStringLiteral("Model X"), QStringLiteral("FW1"),
                         QStringLiteral("SER123")};
    // When set it needs four entries, since Bytes reads lengths[0] to lengths[3] without checking.
    QVector<quint32> lengthOverride; // lengths written instead of the texts' own

    QByteArray Bytes() const
    {
        // Zeroed first, so the bytes no field covers, and the rest of a media code or version that
        // is too short, are written as zeros.
        uchar p[128] = {};
        QVector<quint32> lengths;
        // Lengths count UTF-16 units, not bytes, and leave out the terminator.
        for (const QString& t : texts)
            lengths.append(quint32(t.size()));
        if (!lengthOverride.isEmpty())
            lengths = lengthOverride;
        qToLittleEndian(magic, p);
        qToLittleEndian(firstSector, p + 8);
        qToLittleEndian(sectorCount, p + 16);
        qToLittleEndian(lengths[0], p + 24);
        p[28] = shift;
        memcpy(p + 29, media.constData(), size_t(qMin(3, media.size())));
        qToLittleEndian(sectorsPerTrack, p + 32);
        qToLittleEndian(heads, p + 36);
        qToLittleEndian(lengths[1], p + 40);
        qToLittleEndian(lengths[2], p + 44);
        qToLittleEndian(lengths[3], p + 48);
        memcpy(p + 52, version.constData(), size_t(qMin(8, version.size())));
        qToLittleEndian(created, p + 60);
        qToLittleEndian(blockSectors, p + 64);
        qToLittleEndian(checksum, p + 68);
        // Starts at 4 for the terminators of the four texts. The default texts have 9, 7, 3 and 6
        // units, so the sum is 29 units, stored below as 58 bytes.
        quint64 size = 4;
        for (quint32 l : lengths)
            size += l;
        // The sum is 64 bits wide and cut to 32 only here. The override lengths 0x7FFFFFF0 and
        // 0x10 add up to 0x80000004 units with the terminators, twice that is 0x100000008, and 8
        // is stored. A reader that added them in 32 bits would find the sizes in agreement.
        qToLittleEndian(quint32(2 * size + textSizeDelta), p + 72);
        qToLittleEndian(signature, p + 126);
        QByteArray h(reinterpret_cast<const char*>(p), sizeof(p));
        for (const QString& t : texts) {
            // Each text is written as UTF-16 with the low byte first and closed by a zero unit, in
            // the order of the lengths.
            for (QChar c : t) {
                const quint16 u = c.unicode();
                h.append(char(u & 0xFF)).append(char(u >> 8));
            }
            h.append(2, '\0');
        }
        return h + QByteArray(4096, '\x5a'); // some image data behind the header
    }
};

// A VMware sparse extent header (version 1) with the given descriptor place.
QByteArray SparseHeader(quint64 capacity, quint64 descriptorOffset, quint64 descriptorSize)
{
    // Capacity and the descriptor's offset and size count 512-byte sectors, so (1024, 1, 1)
    // announces a one-sector descriptor directly behind this header.
    uchar p[512] = {};
    memcpy(p, "KDMV", 4);
    qToLittleEndian(quint32(1), p + 4);
    qToLittleEndian(quint32(3), p + 8);
    qToLittleEndian(capacity, p + 12);
    // The grain size in sectors. The refusal test overwrites this field and the one at 44, so
    // their offsets must stay as they are.
    qToLittleEndian(quint64(128), p + 20);
    qToLittleEndian(descriptorOffset, p + 28);
    qToLittleEndian(descriptorSize, p + 36);
    qToLittleEndian(quint32(512), p + 44);
    qToLittleEndian(quint64(21), p + 48);
    qToLittleEndian(quint64(41), p + 56);
    qToLittleEndian(quint64(128), p + 64);
    // The format keeps these line-end characters so that a file changed by a text-mode copy can be
    // recognised.
    memcpy(p + 73, "\n \r\n", 4);
    return QByteArray(reinterpret_cast<const char*>(p), sizeof(p));
}

// TearDown wants DeleteIfIdle to succeed after refused files as well as accepted ones.
struct ImageInfoFixture : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // The local QFile is closed on return, so the bytes are on disk before the caller inspects the
    // path. WriteOnly truncates, which lets the loops reuse one name without leftovers from a
    // longer file.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    ImageInfo Inspect(const QString& path)
    {
        ImageInfo i;
        i.ok = root->GetImageFileInfo(path, &i.kind, &i.firstSector, &i.sectorCount, &i.description, &i.sectorSize,
                                      &i.mediaKind, &i.sectorsPerTrack, &i.heads, &i.identity, &i.writerVersion,
                                      &i.created, &i.blockSectors, &i.error);
        return i;
    }
    // Refusal does not mean zero everywhere: the sector size falls back to 512 and the media kind
    // to 2, the value the code "fix" also gives.
    void ExpectNotRecognised(const ImageInfo& i)
    {
        EXPECT_FALSE(i.ok);
        EXPECT_EQ(i.kind, -1);
        EXPECT_NE(i.error, 0);
        EXPECT_EQ(i.sectorCount, 0u);
        EXPECT_EQ(i.sectorsPerTrack, 0u);
        EXPECT_EQ(i.heads, 0u);
        EXPECT_TRUE(i.description.isEmpty() && i.identity.isEmpty() && i.writerVersion.isEmpty());
        EXPECT_FALSE(i.created.isValid());
        EXPECT_EQ(i.sectorSize, 512);
        EXPECT_EQ(i.mediaKind, 2);
    }
};

} // namespace

TEST_F(ImageInfoFixture, OwnImageHeaderGivesEveryField)
{
    // 4096 differs from the 512 reported for refused files, so the check below shows that the
    // header's shift was used.
    OwnHeader header;
    header.shift = 12;
    const ImageInfo i = Inspect(Write("own.img", header.Bytes()));
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.kind, StorageKindOwnImage);
    EXPECT_EQ(i.error, 0);
    EXPECT_EQ(i.firstSector, 2048u);
    EXPECT_EQ(i.sectorCount, 4096u);
    EXPECT_EQ(i.description, QStringLiteral("My disk \u00e9"));
    EXPECT_EQ(i.sectorSize, 4096);
    EXPECT_EQ(i.mediaKind, DeviceKindFixed);
    EXPECT_EQ(i.sectorsPerTrack, 63u);
    EXPECT_EQ(i.heads, 255u);
    // The second, third and fourth texts are joined by tabs; the first is the description alone.
    EXPECT_EQ(i.identity, QStringLiteral("Model X\tFW1\tSER123"));
    EXPECT_EQ(i.writerVersion, QStringLiteral("15.01.17"));
    EXPECT_EQ(i.created, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(i.blockSectors, 128);

    // Every output may be left out except the error.
    int error = -1;
    EXPECT_TRUE(root->GetImageFileInfo(dir.filePath("own.img"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &error));
}

TEST_F(ImageInfoFixture, OwnImageMediaCodes)
{
    // Codes match in either letter case. An unknown or zero code gives kind 0 but does not spoil
    // the image. The zero code needs its explicit length, because a QByteArray made from the bare
    // literal would end at the first zero byte.
    const struct {
        QByteArray code;
        int kind;
    } cases[] = {{"FLP", 1}, {"fix", 2}, {"Rem", 3}, {"cdr", 4}, {QByteArray("\0\0\0", 3), 0}, {"XYZ", 0}};
    for (const auto& c : cases) {
        OwnHeader header;
        header.media = c.code;
        const ImageInfo i = Inspect(Write("media.img", header.Bytes()));
        ASSERT_TRUE(i.ok);
        EXPECT_EQ(i.mediaKind, c.kind) << c.code.constData();
    }
}

TEST_F(ImageInfoFixture, DamagedOwnHeadersAreNotTaken)
{
    // Each entry breaks one rule. Shifts 3 and 16 would mean sectors of 8 and 65536 bytes, the
    // text size becomes 60 where the lengths give 58, and the signature has its two bytes swapped.
    const std::function<void(OwnHeader&)> damages[] = {
        [](OwnHeader& h) { h.magic ^= 1; },
        [](OwnHeader& h) { h.sectorCount = 0; },
        [](OwnHeader& h) { h.shift = 3; },
        [](OwnHeader& h) { h.shift = 16; },
        [](OwnHeader& h) { h.blockSectors = 0; },
        [](OwnHeader& h) { h.checksum = 0x12345678; },
        [](OwnHeader& h) { h.textSizeDelta = 2; },
        [](OwnHeader& h) { h.signature = 0x55AA; },
        // Lengths that promise gigabytes of text: refused without reading or allocating them.
        [](OwnHeader& h) { h.lengthOverride = {0x7FFFFFF0u, 0x10u, 0, 0}; },
    };
    for (size_t n = 0; n < sizeof(damages) / sizeof(damages[0]); ++n) {
        // A new header for each pass keeps the damages from adding up, so each refusal has one
        // cause.
        OwnHeader header;
        damages[n](header);
        SCOPED_TRACE(n);
        ExpectNotRecognised(Inspect(Write("bad.img", header.Bytes())));
    }
    // A text block cut short by the end of the file.
    ExpectNotRecognised(Inspect(Write("short.img", OwnHeader().Bytes().left(140))));
}

TEST_F(ImageInfoFixture, SparseHeaderWithoutDescriptorUsesCapacity)
{
    const ImageInfo i = Inspect(Write("bare.vmdk", SparseHeader(123456, 0, 0) + QByteArray(4096, '\0')));
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.kind, StorageKindVMware);
    EXPECT_EQ(i.sectorCount, 123456u);
    // Without a descriptor there is no geometry to read, and 63 by 255 is reported. The capacity
    // is not rounded to it: seven cylinders of 16065 sectors make 112455, yet the count stays
    // 123456.
    EXPECT_EQ(i.sectorsPerTrack, 63u);
    EXPECT_EQ(i.heads, 255u);
    EXPECT_EQ(i.sectorSize, 512);
    EXPECT_EQ(i.mediaKind, 2);
    EXPECT_EQ(i.firstSector, 0u);
    EXPECT_EQ(i.blockSectors, 0);
}

// Inspection judges the header as the image handle does: a file the handle
// refuses is not shown as a VMware image.
TEST_F(ImageInfoFixture, SparseHeaderTheHandleRefusesIsNotAnImage)
{
    const struct {
        const char* what;
        int at;
        quint32 value;
    } cases[] = {{"grain of 8 sectors", 20, 8}, {"grain not a power of two", 20, 96}, {"tables of 256", 44, 256}};
    for (const auto& c : cases) {
        QByteArray header = SparseHeader(123456, 0, 0);
        // The value replaces four bytes at the given offset. For the 64-bit grain size this is the
        // low half; the high half is already zero, so the field becomes 8 or 96.
        qToLittleEndian(c.value, header.data() + c.at);
        const ImageInfo i = Inspect(Write("refused.vmdk", header + QByteArray(4096, '\0')));
        EXPECT_FALSE(i.ok) << c.what;
    }
}

TEST_F(ImageInfoFixture, SparseHeaderWithEmbeddedDescriptor)
{
    // The extents add up to 1000 + 24 = 1024, the same as the header's capacity. The geometry of
    // 32 and 16 differs from the 63 and 255 reported without a descriptor, so it must have been
    // read from this text.
    QByteArray descriptor = "# Disk DescriptorFile\nversion=1\n"
                            "RW 1000 SPARSE \"a.vmdk\"\nRDONLY 24 FLAT \"b.vmdk\" 0\n"
                            "ddb.geometry.sectors = \"32\"\nddb.geometry.heads = \"16\"\n";
    // Padded to exactly the one sector that the header announces.
    descriptor.append(QByteArray(512 - descriptor.size(), '\0'));
    const ImageInfo i = Inspect(Write("embedded.vmdk", SparseHeader(1024, 1, 1) + descriptor));
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.sectorCount, 1024u);
    EXPECT_EQ(i.sectorsPerTrack, 32u);
    EXPECT_EQ(i.heads, 16u);
}

TEST_F(ImageInfoFixture, TextDescriptors)
{
    // Keys and extent words match in either letter case, and blanks around keys and values are
    // ignored. Every extent counts towards the size, whatever its access word: 1000 + 24 + 1 =
    // 1025. Version 2, 1024 sectors per track, 256 heads and an extent of 0 sectors are each
    // enough for refusal.
    const struct {
        const char* text;
        bool ok;
        quint64 sectors;
    } cases[] = {
        {"version=1\r\nddb.geometry.sectors=\"63\"\r\nddb.geometry.heads=\"255\"\r\nRW 2048 FLAT \"x-flat.vmdk\" 0\r\n",
         true, 2048},
        {"  Version = 1\n\tddb.geometry.Sectors = \" 17 \"\nDDB.GEOMETRY.HEADS = \"4\"\nrw 1000 SPARSE \"a\"\n"
         "RDONLY 24 SPARSE \"b\"\nNOACCESS 1 ZERO\n",
         true, 1025},
        // heads 256 is out of range and there is no other heads line
        {"version=1\nddb.geometry.sectors=\"63\"\nddb.geometry.heads=\"256\"\nRW 10 FLAT \"x\" 0\n", false, 0},
        {"version=1\nddb.geometry.sectors=\"1024\"\nddb.geometry.heads=\"16\"\nRW 10 FLAT \"x\" 0\n", false, 0},
        {"version=2\nddb.geometry.sectors=\"63\"\nddb.geometry.heads=\"16\"\nRW 10 FLAT \"x\" 0\n", false, 0},
        // a flat extent needs its file; an unreadable extent line spoils the descriptor
        {"version=1\nddb.geometry.sectors=\"63\"\nddb.geometry.heads=\"16\"\nRW 10 FLAT\n", false, 0},
        {"version=1\nddb.geometry.sectors=\"63\"\nddb.geometry.heads=\"16\"\nRW 10 FLAT \"x\" 0\nRW 0 ZERO\n", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        const ImageInfo i = Inspect(Write("text.vmdk", QByteArray(c.text)));
        EXPECT_EQ(i.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(i.kind, StorageKindVMware);
            EXPECT_EQ(i.sectorCount, c.sectors);
        } else {
            // The outputs must be clear even when good lines came first: in the case ending with
            // RW 0 ZERO, the 10 sectors of the extent before it may not show.
            ExpectNotRecognised(i);
        }
    }
}

TEST_F(ImageInfoFixture, MissingFileReportsTheSystemError)
{
    const ImageInfo i = Inspect(dir.filePath("missing.img"));
    EXPECT_FALSE(i.ok);
    // 2 is the file-not-found code on both Linux and Windows.
    EXPECT_EQ(i.error, 2);
    EXPECT_EQ(i.kind, -1);
    EXPECT_EQ(i.sectorSize, 512);
}

// A plain copy of a disc is known by its first volume descriptor at 2048-byte
// sector 16: ISO 9660 or the UDF recognition sequence. A file too short to
// hold one, or with another identifier there, is no disc.
TEST_F(ImageInfoFixture, ADiscsCopyIsKnownByItsFirstVolumeDescriptor)
{
    const struct {
        const char* name;
        const char* identifier;
        int sectors;
        bool disc;
    } cases[] = {{"iso9660", "CD001", 40, true},  {"udf begin", "BEA01", 40, true}, {"udf nsr2", "NSR02", 40, true},
                 {"udf nsr3", "NSR03", 17, true}, {"other", "CD002", 40, false},  {"short", "CD001", 16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes(c.sectors * 2048, '\0');
        // The identifier follows the descriptor's type byte, so it starts at 16 * 2048 + 1 =
        // 32769. With 16 sectors the buffer ends at 32768 and the copy would write past it; 17
        // sectors is the shortest file that holds the descriptor.
        if (c.sectors > 16)
            memcpy(bytes.data() + 16 * 2048 + 1, c.identifier, 5);
        const ImageInfo i = Inspect(Write(QLatin1String(c.name) + QStringLiteral(".bin"), bytes));
        if (!c.disc) {
            ExpectNotRecognised(i);
            continue;
        }
        ASSERT_TRUE(i.ok);
        EXPECT_EQ(i.kind, StorageKindRawImage);
        EXPECT_EQ(i.mediaKind, DeviceKindOptical);
        EXPECT_EQ(i.sectorSize, 2048);
        // The count follows from the file length in 2048-byte sectors, as the descriptor's own
        // fields are left zero.
        EXPECT_EQ(i.sectorCount, quint64(c.sectors));
        EXPECT_EQ(i.firstSector, 0u);
    }
}

TEST_F(ImageInfoFixture, ImagesMadeByQemuImg)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("qemu-img"));
    TOOLKIT_REQUIRE(!tool.isEmpty(), "qemu-img is not installed (package qemu-utils)");
    // The sparse and stream-optimized single files carry their descriptor inside, while the split
    // and flat kinds have it as a text file that names the extent files, so both ways of reading
    // are covered.
    for (const char* subformat : {"monolithicSparse", "twoGbMaxExtentSparse", "streamOptimized", "monolithicFlat"}) {
        SCOPED_TRACE(subformat);
        const QString path = dir.filePath(QStringLiteral("%1.vmdk").arg(subformat));
        QProcess qemu;
        qemu.start(tool, {"create", "-q", "-f", "vmdk", "-o", QStringLiteral("subformat=%1").arg(subformat), path,
                          "10M"});
        // The exit code means something only once the process has ended, so the wait comes first;
        // a failed assertion here also ends the remaining subformats.
        ASSERT_TRUE(qemu.waitForFinished(30000));
        ASSERT_EQ(qemu.exitCode(), 0) << qemu.readAllStandardError().constData();
        const ImageInfo i = Inspect(path);
        ASSERT_TRUE(i.ok);
        EXPECT_EQ(i.kind, StorageKindVMware);
        // 10 MiB is 10485760 bytes, or 20480 sectors of 512.
        EXPECT_EQ(i.sectorCount, 20480u);
        EXPECT_GE(i.sectorsPerTrack, 1u);
        EXPECT_GE(i.heads, 1u);
    }
}

TEST_F(ImageInfoFixture, VirtualPcImagesMadeByQemuImg)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("qemu-img"));
    TOOLKIT_REQUIRE(!tool.isEmpty(), "qemu-img is not installed (package qemu-utils)");
    for (const char* subformat : {"fixed", "dynamic"}) {
        SCOPED_TRACE(subformat);
        const QString path = dir.filePath(QStringLiteral("%1.vhd").arg(subformat));
        QProcess qemu;
        qemu.start(tool, {"create", "-q", "-f", "vpc", "-o", QStringLiteral("subformat=%1").arg(subformat), path,
                          "10M"});
        ASSERT_TRUE(qemu.waitForFinished(30000));
        ASSERT_EQ(qemu.exitCode(), 0) << qemu.readAllStandardError().constData();
        const ImageInfo i = Inspect(path);
        ASSERT_TRUE(i.ok);
        EXPECT_EQ(i.kind, StorageKindVirtualPC);
        EXPECT_EQ(i.error, 0);
        // qemu-img rounds the size to the footer's geometry; its own reading is the measure.
        QProcess info;
        info.start(tool, {"info", "--output=json", "-f", "vpc", path});
        ASSERT_TRUE(info.waitForFinished(30000));
        const double size =
            QJsonDocument::fromJson(info.readAllStandardOutput()).object().value(QStringLiteral("virtual-size")).toDouble();
        EXPECT_GE(i.sectorCount, 20480u);
        // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, so this
        // size can be compared for equality.
        EXPECT_EQ(i.sectorCount * 512, quint64(size));
        EXPECT_GE(i.sectorsPerTrack, 1u);
        EXPECT_GE(i.heads, 1u);
        EXPECT_EQ(i.sectorSize, 512);
        EXPECT_EQ(i.firstSector, 0u);

        // The first piece of a split dynamic image holds only the footer's copy.
        QFile whole(path);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray head = whole.read(8192);
        const ImageInfo first = Inspect(Write(QStringLiteral("%1-first.vhd").arg(subformat), head));
        // A fixed image has its footer only at the end of the file, so its first 8192 bytes are
        // plain disk data and must be refused.
        EXPECT_EQ(first.ok, QByteArray(subformat) == "dynamic");
    }
}

// Footers written by hand: the disk's size and geometry come from the footer;
// kinds the handle refuses are no image.
TEST_F(ImageInfoFixture, VirtualPcFooters)
{
    const quint64 disk = 4u << 20;
    // Puts a footer behind 4 MiB of filler. The geometry of 130 cylinders, 16 heads and 63 sectors
    // is set first, then the case's change. Seal comes last because offset 64 of a VHD footer
    // holds the checksum: a later change would get the footer refused for that and not for the
    // field under test.
    const auto image = [&](quint32 type, quint64 dataOffset, const std::function<void(QByteArray*)>& change) {
        QByteArray footer = StructureSamples::Footer(type, dataOffset, disk);
        ByteWriter w(&footer);
        w.PutBE16(56, 130);
        footer[58] = 16;
        footer[59] = 63;
        if (change)
            change(&footer);
        StructureSamples::Seal(&footer, 64);
        return QByteArray(int(disk), '\x11') + footer;
    };
    // In a VHD footer byte 84 is the saved-state flag and offset 48 the current size, stored
    // big-endian; 100 bytes do not fill one sector.
    const struct {
        const char* what;
        quint32 type;
        std::function<void(QByteArray*)> change;
        bool ok;
    } cases[] = {
        {"fixed", Vhd::kDiskFixed, nullptr, true},
        {"differencing", Vhd::kDiskDifferencing, nullptr, false},
        {"unknown type", 7, nullptr, false},
        {"saved state", Vhd::kDiskFixed, [](QByteArray* b) { (*b)[84] = 1; }, false},
        {"size below a sector", Vhd::kDiskFixed, [](QByteArray* b) { ByteWriter(b).PutBE64(48, 100); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageInfo i = Inspect(Write("footer.vhd", image(c.type, Vhd::kNoOffset, c.change)));
        if (!c.ok) {
            ExpectNotRecognised(i);
            continue;
        }
        ASSERT_TRUE(i.ok);
        EXPECT_EQ(i.kind, StorageKindVirtualPC);
        // The count comes from the size field, 4194304 / 512 = 8192, and not from the geometry,
        // whose product is 131040.
        EXPECT_EQ(i.sectorCount, disk / 512);
        EXPECT_EQ(i.sectorsPerTrack, 63u);
        EXPECT_EQ(i.heads, 16u);
    }
    // A file too small to hold a disk besides its footer.
    ExpectNotRecognised(Inspect(Write("tiny.vhd", StructureSamples::Footer(Vhd::kDiskFixed, Vhd::kNoOffset, 512))));
}
