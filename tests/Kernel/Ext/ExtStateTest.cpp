// The saved forms of the Ext family: the found-superblock record, an entry's
// start block, and the volume state of a volume built from a found record;
// streams that are damaged are refused and change nothing.

#include "ExtFixtures.h"

#include "../VolumeTestFakes.h"
#include "FS/Ext/ExtScanRecord.h"

#include <gtest/gtest.h>

using namespace ExtFixtures;
using FsBytes::PutLE;
using VolumeFakes::MemoryStream;

namespace {

quint64 LE(const QByteArray& bytes, int at, int size) { return StateBytes::Get(bytes.constData() + at, size); }

// Fixed field widths of the record's stream form, the label bytes aside.
constexpr int kRecordFixedBytes = 8 + 8 + 8 + 4 + 8 + 9 + 8 + 8 + 4 + 8 + 33 + 4 + 8 + 1 + 2;

ExtScanRecord SampleRecord()
{
    ExtScanRecord r;
    r.firstSector = 2048;
    r.byteOffset = 2048 * 512;
    r.sectorCount = 0x1122334455ull;
    r.startOffset = 0x1234;
    r.mainPosition = 2048 * 512 + 1024;
    r.geometry.version = 3;
    r.geometry.dynamic = true;
    r.geometry.fileTypes = true;
    r.geometry.sparseSuper = true;
    r.foundPosition = -1;
    r.foundSector = 77;
    r.foundOffset = 0x400;
    r.descriptorPosition = 0x10000000000ll;
    r.descriptor.blockBitmap = 0x101;
    r.descriptor.inodeBitmap = 0x202;
    r.descriptor.inodeTable = 0x303;
    r.descriptor.freeBlocks = 0x404;
    r.descriptor.validity = 0x21;
    r.confirmations = 4;
    r.checks = 0x3BFFFF;
    r.grade = 7;
    r.label = QByteArray("Bänd");
    return r;
}

void ExpectSameRecord(const ExtScanRecord& a, const ExtScanRecord& b)
{
    EXPECT_EQ(a.firstSector, b.firstSector);
    EXPECT_EQ(a.byteOffset, b.byteOffset);
    EXPECT_EQ(a.sectorCount, b.sectorCount);
    EXPECT_EQ(a.startOffset, b.startOffset);
    EXPECT_EQ(a.mainPosition, b.mainPosition);
    EXPECT_EQ(a.geometry.version, b.geometry.version);
    EXPECT_EQ(a.geometry.dynamic, b.geometry.dynamic);
    EXPECT_EQ(a.geometry.is64Bit, b.geometry.is64Bit);
    EXPECT_EQ(a.geometry.fileTypes, b.geometry.fileTypes);
    EXPECT_EQ(a.geometry.sparseSuper, b.geometry.sparseSuper);
    EXPECT_EQ(a.foundPosition, b.foundPosition);
    EXPECT_EQ(a.foundSector, b.foundSector);
    EXPECT_EQ(a.foundOffset, b.foundOffset);
    EXPECT_EQ(a.descriptorPosition, b.descriptorPosition);
    EXPECT_EQ(a.descriptor.blockBitmap, b.descriptor.blockBitmap);
    EXPECT_EQ(a.descriptor.inodeBitmap, b.descriptor.inodeBitmap);
    EXPECT_EQ(a.descriptor.inodeTable, b.descriptor.inodeTable);
    EXPECT_EQ(a.descriptor.freeBlocks, b.descriptor.freeBlocks);
    EXPECT_EQ(a.descriptor.validity, b.descriptor.validity);
    EXPECT_EQ(a.confirmations, b.confirmations);
    EXPECT_EQ(a.checks, b.checks);
    EXPECT_EQ(a.grade, b.grade);
    EXPECT_EQ(a.label, b.label);
}

} // namespace

// The record's fields come back as they were, with or without a label; the
// bytes stand where the layout puts them.
TEST(ExtState, ScanRecordRoundTrip)
{
    for (const QByteArray& label : {QByteArray("Bänd"), QByteArray(), QByteArray(18, 'L')}) {
        SCOPED_TRACE(label.size());
        ExtScanRecord record = SampleRecord();
        record.label = label;
        MemoryStream stream;
        ASSERT_TRUE(Ext234_SaveScanRecord(record, &stream));
        ASSERT_EQ(stream.bytes.size(), kRecordFixedBytes + label.size());
        const QByteArray& b = stream.bytes;
        EXPECT_EQ(LE(b, 24, 4), 0x1234u);      // start offset in 32 bits
        EXPECT_EQ(quint8(b[36]), 2);                    // geometry head form
        EXPECT_EQ(LE(b, 37, 4), 3u);           // version
        EXPECT_EQ(LE(b, 45, 8), ~0ull);        // no found superblock
        EXPECT_EQ(quint8(b[kRecordFixedBytes - 3]), 7); // grade
        EXPECT_EQ(LE(b, kRecordFixedBytes - 2, 2), quint64(label.size()));
        EXPECT_EQ(b.mid(kRecordFixedBytes), label);

        ExtScanRecord back;
        ASSERT_TRUE(Ext234_LoadScanRecord(back, &stream));
        EXPECT_EQ(stream.position, stream.bytes.size());
        ExpectSameRecord(back, record);
    }
}

TEST(ExtState, DamagedScanRecordsAreRefused)
{
    MemoryStream good;
    ASSERT_TRUE(Ext234_SaveScanRecord(SampleRecord(), &good));
    struct Case {
        const char* what;
        int offset;
        quint64 value;
        int width;
        int cut;   // bytes taken from the end
    };
    const Case cases[] = {
        {"geometry head of another form", 36, 3, 1, 0},
        {"label of 19 bytes", kRecordFixedBytes - 2, 19, 2, 0},
        {"label cut short", 0, 0, 0, 1},
        {"descriptor cut short", 0, 0, 0, 4 + 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = good.bytes;
        if (c.width)
            PutLE(bytes, c.offset, c.value, c.width);
        bytes.chop(c.cut);
        MemoryStream stream(bytes);
        ExtScanRecord record;
        EXPECT_FALSE(Ext234_LoadScanRecord(record, &stream));
    }
    ExtGeometry geometry;
    MemoryStream head(QByteArray::fromHex("030400000001010101"));
    EXPECT_FALSE(Ext234_LoadGeometryHead(geometry, &head));
    EXPECT_EQ(geometry.version, 0);
}

// An entry keeps the low 32 bits of its start block; one without a start
// block keeps having none.
TEST(ExtState, EntryStartBlocks)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    InMemory image(ReadFile(path));
    ASSERT_NE(image.volume, nullptr);
    const struct {
        qint64 saved;
        qint64 loaded;
    } cases[] = {
        {CEntryExt234::NoStartBlock, CEntryExt234::NoStartBlock},
        {0, 0},
        {0x12345678, 0x12345678},
        {0x123456789ll, 0x23456789},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        CEntryExt234 entry(5000, image.volume, nullptr, QStringLiteral("name").utf16(), 10, c.saved, 0, 0);
        MemoryStream stream;
        ASSERT_TRUE(entry.SaveToStream(&stream));
        EXPECT_EQ(LE(stream.bytes, 0, 4), quint64(quint32(quint64(c.saved))));
        CEntryExt234 back(0, image.volume, nullptr, nullptr, 0, 0, 0, 0);
        ASSERT_TRUE(back.LoadFromStream(&stream, 1));
        EXPECT_EQ(back.GetStartBlock(), c.loaded);
        EXPECT_EQ(back.GetId(), 5000u);
        EXPECT_EQ(back.GetDisplayName(), QStringLiteral("name"));
    }
}

namespace {

// The record the detector would make of the backup of group 1 of the 1 KiB
// image whose main superblock lost its magic.
ExtScanRecord FoundBackup(const QByteArray& bytes)
{
    const qint64 backup = 8193 * 1024;
    ExtScanRecord found;
    found.sectorCount = quint64(bytes.size()) / 512;
    found.foundPosition = backup;
    found.foundSector = quint64(backup) / 512;
    found.confirmations = 2;
    found.checks = Ext234_ParseSuperBlock(bytes.constData() + backup, 1024, quint64(bytes.size()), &found.geometry);
    const char* label = reinterpret_cast<const char*>(found.geometry.label);
    found.label = QByteArray(label, int(qstrnlen(label, sizeof found.geometry.label)));
    return found;
}

} // namespace

// A volume built from a found superblock saves its record with its state; a
// volume loading that state takes the record, the mode, the copy in use and
// the tree. A state of another form, a wrong handle tag or a damaged record
// is refused and leaves the volume as it was.
TEST(ExtState, FoundVolumeRoundTripAndRefusals)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    QByteArray bytes = ReadFile(path);
    PutLE(bytes, 1024 + 0x38, 0, 2);
    InMemory image(bytes);
    const ExtScanRecord found = FoundBackup(bytes);
    ASSERT_EQ(found.checks & ExtCheck::Usable, ExtCheck::Usable);

    std::unique_ptr<CVolumeExt234> volume(new CVolumeExt234(image.device, found));
    quint32 error = 0;
    volume->ReadDirectory(volume->GetRootEntry(), &error);
    ASSERT_NE(Child(volume->GetRootEntry(), QStringLiteral("big.bin")), nullptr);
    MemoryStream stream;
    ASSERT_TRUE(volume->SaveToStream(&stream));
    EXPECT_EQ(quint8(stream.bytes[0]), 2);
    EXPECT_EQ(LE(stream.bytes, 2, 4), 2u);   // mode: found

    // The target is a found volume of another record: everything comes from the stream.
    ExtScanRecord other = found;
    other.confirmations = 9;
    other.label = QByteArray("other");
    std::unique_ptr<CVolumeExt234> loaded(new CVolumeExt234(image.device, other));
    ASSERT_TRUE(loaded->LoadFromStream(&stream, 1)) << loaded->GetStreamError().toStdString();
    ASSERT_NE(loaded->GetFoundRecord(), nullptr);
    ExpectSameRecord(*loaded->GetFoundRecord(), found);
    EXPECT_EQ(loaded->GetMode(), 2);
    EXPECT_TRUE(loaded->IsSuspect());
    EXPECT_EQ(loaded->GetCurrentCopy(), 1);
    EXPECT_EQ(loaded->GetCopyPosition(1), volume->GetCopyPosition(1));
    CEntry* big = Child(loaded->GetRootEntry(), QStringLiteral("big.bin"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(Md5(ReadEntry(big)), Md5(ReadFile(Tree() + QStringLiteral("/big.bin"))));

    const int kTags = 98;   // after the head
    // The found flag follows the handles and the geometry head.
    MemoryStream head;
    ASSERT_TRUE(Ext234_SaveGeometryHead(volume->GetGeometry(), &head));
    const int foundFlag = int(stream.bytes.indexOf(head.bytes + '\x01', kTags)) + head.bytes.size();
    ASSERT_GT(foundFlag, kTags);
    struct Case {
        const char* what;
        int offset;
        quint8 value;
    };
    const Case cases[] = {
        {"another form", 0, 3},
        {"a handle tag that is not its own number", kTags + 1, 3},
        {"a found flag of 2", foundFlag, 2},
        {"a damaged found record", foundFlag + 1 + 36, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = stream.bytes;
        damaged[c.offset] = char(c.value);
        MemoryStream in(damaged);
        std::unique_ptr<CVolumeExt234> target(new CVolumeExt234(image.device, other));
        target->ReadDirectory(target->GetRootEntry(), &error);
        const int children = target->GetRootEntry()->GetChildCount();
        EXPECT_FALSE(target->LoadFromStream(&in, 1));
        EXPECT_FALSE(target->GetStreamError().isEmpty());
        EXPECT_EQ(target->GetFoundRecord()->confirmations, 9u);
        EXPECT_EQ(target->GetRootEntry()->GetChildCount(), children);
    }
}
