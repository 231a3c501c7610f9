// The saved forms of a JFS volume (its state with the run lists and the
// tree, the found-superblock record), the volume built from a found
// superblock, and the superblock as the boot record.

#include "JfsFixtures.h"

#include "../VolumeTestFakes.h"
#include "FS/JFS/JfsScanRecord.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace JfsFixtures;

TEST(JfsState, ScannedVolumeRoundTrips)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(opened.volume->SaveToStream(&stream));
    // Version, origin, suspect flag, start offset, check word, geometry, then
    // the markers of all four run lists after a scan.
    const int markers = 1 + 4 + 1 + 2 + 8 + kJfsGeometrySize;
    EXPECT_EQ(stream.bytes.mid(markers, 4), QByteArray("\x01\x02\x03\x04", 4));

    // This volume is opened but never scanned, so the tree compared below can only come from the
    // stream.
    Opened other(image);
    ASSERT_NE(other.volume, nullptr);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(other.volume->LoadFromStream(&reading, 1)) << other.volume->GetStreamError().toStdString();
    EXPECT_EQ(reading.position, stream.bytes.size());
    EXPECT_EQ(other.volume->GetCheckWord(), opened.volume->GetCheckWord());
    EXPECT_EQ(XfsFixtures::VolumeTree(other.volume), ExpectedTree(QStringLiteral("tree")));

    // Every cut-off stream fails to load.
    for (int cut : {0, 1, 100, 6000, stream.bytes.size() / 2}) {
        // A new volume for each length keeps one failed load from influencing the next.
        Opened fresh(image);
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(fresh.volume->LoadFromStream(&truncated, 1)) << cut;
    }
    // A wrong run-list marker fails and leaves the volume as it was.
    QByteArray wrong = stream.bytes;
    // This is the second marker, where 2 belongs. The check word and geometry lie ahead of it in
    // the stream, so the loader has passed them when it fails and must not have left the volume
    // half changed.
    wrong[markers + 1] = 5;
    Opened fresh(image);
    VolumeFakes::MemoryStream bad(wrong);
    EXPECT_FALSE(fresh.volume->LoadFromStream(&bad, 1));
    EXPECT_NE(fresh.volume->GetBlockMapRuns(), nullptr);
    EXPECT_EQ(fresh.volume->ComputeQualityGrade(), HealthExcellent);
}

TEST(JfsState, FreshVolumeSavesTwoRunListsAndNoRecord)
{
    JFS_REQUIRE_IMAGE(image, "empty");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(opened.volume->SaveToStream(&stream));
    const int markers = 1 + 4 + 1 + 2 + 8 + kJfsGeometrySize;
    // Without a scan the last two run lists do not exist, and a zero stands in place of the
    // markers 3 and 4.
    EXPECT_EQ(stream.bytes.mid(markers, 4), QByteArray("\x01\x02\x00\x00", 4));
}

TEST(JfsState, ScanRecordHasItsFixedFormAndRefusesOtherLengths)
{
    JfsScanRecord record;
    record.firstSector = 2048;
    record.firstByte = 2048 * 512;
    record.sectorCount = 131072;
    record.superBlockOffset = 0x200;
    record.foundPosition = 2048 * 512 + 0x8000;
    record.confirmations = 1;
    record.copy = 1;
    // The value needs more than 32 bits, so a field saved too narrow would fail the comparison
    // below.
    record.flags = 0x700000000000195ull;
    record.grade = 3;
    memcpy(record.geometry.sb, "JFS1", 4);
    memcpy(record.geometry.label, "found", 5);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(JFS_SaveScanRecord(record, &stream));
    ASSERT_EQ(stream.bytes.size(), JfsScanRecord::StreamSize);
    EXPECT_EQ(quint8(stream.bytes[0]), 0x81);
    // The geometry's length is a four-byte field at byte 53, which puts the geometry itself at
    // byte 57.
    EXPECT_EQ(StateBytes::Get(stream.bytes.constData() + 53, 4), quint64(kJfsGeometrySize));
    JfsScanRecord loaded;
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(JFS_ReadScanRecord(&loaded, &reading));
    EXPECT_EQ(loaded.firstSector, 2048u);
    EXPECT_EQ(loaded.superBlockOffset, 0x200u);
    // Never set above: the default of -1 has to survive the round trip as a negative number.
    EXPECT_EQ(loaded.primaryPosition, -1);
    EXPECT_EQ(loaded.foundPosition, record.foundPosition);
    EXPECT_EQ(loaded.copy, 1);
    EXPECT_EQ(loaded.flags, record.flags);
    EXPECT_EQ(QByteArray(loaded.geometry.label, 5), QByteArray("found"));
    // A geometry length other than the fixed one, a huge one included, is
    // refused before anything is read for it; so is another tag.
    for (quint32 length : {5230u, 0xFFFFFFFFu}) {
        QByteArray changed = stream.bytes;
        StateBytes::Put(changed.data() + 53, length, 4);
        VolumeFakes::MemoryStream bad(changed);
        EXPECT_FALSE(JFS_ReadScanRecord(&loaded, &bad)) << length;
        // 57 is 53 + 4: the reader stopped right behind the length and took nothing of the
        // geometry.
        EXPECT_EQ(bad.position, 57) << length;
    }
    QByteArray tag = stream.bytes;
    tag[0] = char(0x82);
    VolumeFakes::MemoryStream bad(tag);
    EXPECT_FALSE(JFS_ReadScanRecord(&loaded, &bad));
}

// A volume built from a found superblock mounts and keeps its record, but
// is never of good quality: the wipe refuses it.
TEST(JfsFound, VolumeFromAFoundSuperblockMounts)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    JfsScanRecord record;
    record.sectorCount = opened.device->GetTotalSectors();
    record.primaryPosition = 0x8000;
    record.foundPosition = 0x8000;
    record.geometry = opened.volume->GetGeometry();
    // Only these four bits of the check word are handed over, as the findings a record carries
    // about its superblock copies.
    record.flags = opened.volume->GetCheckWord() & (JfsCheck::PrimaryUsable | JfsCheck::SecondaryUsable |
                                                    JfsCheck::CopiesAgree | JfsCheck::Complete);
    CVolumeJFS found(opened.device, record);
    EXPECT_EQ(found.GetOrigin(), 2);
    EXPECT_TRUE(found.IsSuspect());
    EXPECT_EQ(found.GetLabel(), QStringLiteral("fixture"));
    // The grade and the quality are separate answers: the structures check out as excellent, yet a
    // volume of this origin stays suspect and is not good.
    EXPECT_EQ(found.ComputeQualityGrade(), HealthExcellent);
    EXPECT_FALSE(found.IsGoodQuality());
    EXPECT_TRUE(found.IsSameVolume(opened.volume));
    ASSERT_NE(found.GetFoundRecord(), nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(found.SaveToStream(&stream));
    VolumeFakes::MemoryStream own;
    ASSERT_TRUE(JFS_SaveScanRecord(*found.GetFoundRecord(), &own));
    EXPECT_EQ(own.bytes.size(), JfsScanRecord::StreamSize);
    // The record is saved once by itself and then searched for in the volume's stream, which shows
    // that it is embedded there byte for byte, wherever it starts.
    EXPECT_GE(stream.bytes.indexOf(own.bytes), 0);
    TestJob job(opened.root);
    // The return value of 0 is the refusal.
    EXPECT_EQ(found.SetWipeParameters(&job, true), 0u);
}

TEST(JfsBootRecord, ReadsBothCopiesAndMakesADefault)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    const QByteArray bytes = XfsFixtures::ReadFile(image);
    Copy copy(bytes);
    ASSERT_NE(copy.volume, nullptr);
    char buffer[512];
    quint64 offset = 0;
    int error = 1;
    // Filled with a pattern first, so that the zeros expected below prove that the failing call
    // cleared the buffer.
    memset(buffer, 0x55, sizeof buffer);
    // The copies are numbered 0 and 1, so 2 is the first number out of range.
    EXPECT_FALSE(copy.volume->ReadBootRecord(2, buffer, &offset, &error));
    EXPECT_EQ(QByteArray(buffer, 512), QByteArray(512, '\0'));
    ASSERT_TRUE(copy.volume->ReadBootRecord(1, buffer, &offset, &error));
    // All bits set is no position on the disk; the places of the two copies come from
    // GetBootRecordInfo below.
    EXPECT_EQ(offset, ~quint64(0));
    EXPECT_EQ(QByteArray(buffer, 512), bytes.mid(0xF000, 512));
    QByteArray layout;
    int size = 0;
    quint64 primary = 0, backup = 0;
    ASSERT_TRUE(copy.volume->GetBootRecordInfo(&layout, &size, &primary, &backup));
    EXPECT_EQ(size, 512);
    EXPECT_EQ(primary, 0x8000u);
    EXPECT_EQ(backup, 0xF000u);
    EXPECT_EQ(layout, bytes.mid(0x8000, 512));

    // Without the magic in either copy: a default superblock stamped with the AIT's time.
    QByteArray blank = bytes;
    // One changed byte in each copy is enough to spoil "JFS1"; the rest of the image, the
    // aggregate inodes included, stays readable.
    blank[0x8000] = 'X';
    blank[0xF000] = 'X';
    Copy damaged(blank);
    JfsScanRecord record;
    // The record carries no geometry and no positions, only the extent of the volume, so what the
    // default holds must come from the size and the disk.
    record.sectorCount = damaged.device->GetTotalSectors();
    CVolumeJFS found(damaged.device.get(), record);
    ASSERT_TRUE(found.GetBootRecordInfo(&layout, &size, &primary, &backup));
    EXPECT_EQ(layout.left(4), QByteArray("JFS1"));
    EXPECT_EQ(StateBytes::Get(layout.constData() + JfsSb::BlockSize, 4), 4096u);
    // The size field counts sectors of 512 bytes, not blocks of 4096.
    EXPECT_EQ(StateBytes::Get(layout.constData() + JfsSb::Size, 8), quint64(bytes.size() / 512));
    EXPECT_EQ(StateBytes::Get(layout.constData() + JfsSb::Time, 4), StateBytes::Get(bytes.constData() + 0x8000 + 88, 4));
    // The first word of this extent descriptor holds its length: four blocks of 4096 bytes, or 16
    // KiB. The address is in the word after it.
    EXPECT_EQ(StateBytes::Get(layout.constData() + JfsSb::Ait2, 4), 4u);
}
