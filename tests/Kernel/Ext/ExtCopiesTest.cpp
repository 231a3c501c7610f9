// The superblock copies: reading and describing them, the edited superblock
// and the choice of the copy a mount reads, on images made at test time.

#include "ExtWipeSupport.h"

#include "FS/Ext/ExtScanRecord.h"

#include <gtest/gtest.h>

using namespace ExtFixtures;
using namespace ExtWipe;
using FsBytes::PutLE;

namespace {

// The copy of group 1 of ext2-1k (8192 blocks of 1 KiB a group).
constexpr qint64 kGroup1Copy = 8193 * 1024;

// A volume over the backup of group 1, as the raw scan hands it over.
CVolumeExt234* FoundFromBackup(CDevice* device, const QByteArray& bytes)
{
    ExtScanRecord found;
    found.sectorCount = quint64(bytes.size()) / 512;
    found.foundPosition = kGroup1Copy;
    found.foundSector = quint64(kGroup1Copy) / 512;
    found.checks = Ext234_ParseSuperBlock(bytes.constData() + kGroup1Copy, 1024, quint64(bytes.size()),
                                          &found.geometry);
    return new CVolumeExt234(device, found);
}

} // namespace

TEST(ExtCopies, ReadBootRecordReadsEachCopyAndRefusesEmptySlots)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    const QByteArray bytes = ReadFile(path);
    Copy copy(bytes);
    ASSERT_NE(copy.volume, nullptr);
    ASSERT_EQ(copy.volume->GetCopyPosition(1), kGroup1Copy);
    struct Case {
        unsigned copy;
        bool ok;
        quint64 position;
    };
    const Case cases[] = {{0, true, 1024}, {1, true, quint64(kGroup1Copy)}, {3, false, CVolume::None},
                          {7, false, CVolume::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        QByteArray buffer(1024, 'x');
        quint64 position = 0;
        int error = -1;
        EXPECT_EQ(copy.volume->ReadBootRecord(c.copy, buffer.data(), &position, &error), c.ok);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(buffer, c.ok ? bytes.mid(int(c.position), 1024) : QByteArray(1024, '\0'));
    }
}

// The main copy when it parses, else the first good backup, else an image
// built from the geometry; the backup position is that of the first good one.
TEST(ExtCopies, GetBootRecordInfoFallsBackThroughTheCopies)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    const QByteArray bytes = ReadFile(path);
    {
        Copy copy(bytes);
        ASSERT_NE(copy.volume, nullptr);
        QByteArray layout;
        int size = 0;
        quint64 primary = 0, backup = 0;
        EXPECT_TRUE(copy.volume->GetBootRecordInfo(&layout, &size, &primary, &backup));
        EXPECT_EQ(size, 1024);
        EXPECT_EQ(primary, 1024u);
        EXPECT_EQ(backup, quint64(kGroup1Copy));
        EXPECT_EQ(layout, bytes.mid(1024, 1024));
    }
    // Without its main superblock the volume comes from the scan's find.
    QByteArray damaged = bytes;
    PutLE(damaged, 1024 + 0x38, 0, 2);
    Copy copy(damaged);
    EXPECT_EQ(copy.volume, nullptr);
    std::unique_ptr<CVolumeExt234> volume(FoundFromBackup(copy.device.get(), damaged));
    QByteArray layout;
    quint64 backup = 0;
    EXPECT_TRUE(volume->GetBootRecordInfo(&layout, nullptr, nullptr, &backup));
    EXPECT_EQ(backup, quint64(kGroup1Copy));
    EXPECT_EQ(layout, damaged.mid(int(kGroup1Copy), 1024));

    // With the backup gone too: an image built from what the mount kept.
    PutLE(copy.handle->data, int(kGroup1Copy) + 0x38, 0, 2);
    EXPECT_TRUE(volume->GetBootRecordInfo(&layout, nullptr, nullptr, &backup));
    EXPECT_EQ(backup, CVolume::None);
    ExtGeometry built;
    const quint64 word = Ext234_ParseSuperBlock(layout.constData(), 1024, quint64(bytes.size()), &built);
    EXPECT_EQ(word & ExtCheck::Usable, ExtCheck::Usable);
    const ExtGeometry& g = volume->GetGeometry();
    EXPECT_EQ(built.blockCount, g.blockCount);
    EXPECT_EQ(built.inodeCount, g.inodeCount);
    EXPECT_EQ(built.blockSize, g.blockSize);
    EXPECT_EQ(built.inodesPerGroup, g.inodesPerGroup);
    EXPECT_EQ(built.version, g.version);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(built.label), 5), QByteArray("small"));
}

// An edited superblock shows at once, gets its checksum where the volume has
// metadata checksums, and once its sectors are written it is what dumpe2fs
// reads and e2fsck accepts.
TEST(ExtCopies, WrittenSuperblockReadsBackWithItsChecksum)
{
    TOOLKIT_REQUIRE_TOOL("dumpe2fs", "e2fsprogs");
    for (const char* name : {"ext4", "ext2-1k"}) {
        SCOPED_TRACE(name);
        EXT_REQUIRE_NAMED_IMAGE(path, name);
        Copy copy(ReadFile(path));
        ASSERT_NE(copy.volume, nullptr);
        QByteArray record(1024, '\0');
        ASSERT_TRUE(copy.volume->ReadBootRecord(0, record.data(), nullptr, nullptr));
        record.replace(0x78, 16, QByteArray("edited\0\0\0\0\0\0\0\0\0\0", 16));
        PutLE(record, 0x36, 77, 2);   // s_max_mnt_count
        EXPECT_TRUE(copy.volume->WriteBootRecord(record.constData(), 1024));
        EXPECT_EQ(copy.volume->GetLabel(), QStringLiteral("edited"));

        // The hex editor's commit: the sectors as the volume shows them, written back.
        QByteArray sectors(1024, '\0');
        int error = 0;
        ASSERT_TRUE(copy.volume->ReadSectors(2, 2, sectors.data(), &error));
        ASSERT_TRUE(copy.volume->WriteSectors(2, 2, sectors.constData(), &error));
        QTemporaryDir dir;
        const QString saved = Save(dir, copy.Bytes());
        const QMap<QString, QString> fields = SuperblockFields(saved);
        EXPECT_EQ(fields.value(QStringLiteral("Filesystem volume name")), QStringLiteral("edited"));
        EXPECT_EQ(fields.value(QStringLiteral("Maximum mount count")), QStringLiteral("77"));
        EXPECT_TRUE(FsckClean(saved));
    }
}

TEST(ExtCopies, SelectCopyChoosesWhatTheMountReads)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    Copy copy(ReadFile(path));
    CVolumeExt234* volume = copy.volume;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetCopyCount(), 5u);
    quint8 current = 9;
    quint8 copies = 0;
    EXPECT_FALSE(volume->SelectCopy(255, &copies, nullptr));
    EXPECT_EQ(copies, 5);
    // Empty slots and numbers past the copies change nothing.
    for (unsigned asked : {3u, 5u}) {
        EXPECT_FALSE(volume->SelectCopy(asked, 0, &current));
        EXPECT_EQ(current, 0);
        EXPECT_EQ(volume->GetCurrentCopy(), 0);
        EXPECT_EQ(volume->GetCheckWord() & ExtCheck::CopySelected, 0u);
    }
    EXPECT_TRUE(volume->SelectCopy(1, 0, &current));
    EXPECT_EQ(volume->GetCurrentCopy(), 1);
    EXPECT_EQ(volume->GetCheckWord() & 0x70000000u, 0x60000000u);
    EXPECT_EQ(volume->GetCheckWord() & ExtCheck::All, ExtCheck::All);
    EXPECT_TRUE(volume->SelectCopy(0, 0, &current));
    EXPECT_EQ(current, 1);
    EXPECT_EQ(volume->GetCurrentCopy(), 0);
    EXPECT_EQ(volume->GetCheckWord() & 0x70000000u, 0x50000000u);
    // The choice stands across remounts.
    volume->Remount();
    EXPECT_EQ(volume->GetCheckWord() & 0x70000000u, 0x50000000u);
}

// With the main superblock zeroed the volume found by its backup reads that
// backup; the main copy holds nothing to choose.
TEST(ExtCopies, ZeroedMainSuperblockIsServedByTheBackup)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    QByteArray bytes = ReadFile(path);
    bytes.replace(1024, 1024, QByteArray(1024, '\0'));
    Copy copy(bytes);
    EXPECT_EQ(copy.volume, nullptr);
    std::unique_ptr<CVolumeExt234> volume(FoundFromBackup(copy.device.get(), bytes));
    EXPECT_EQ(volume->GetCurrentCopy(), 1);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("small"));
    EXPECT_FALSE(volume->SelectCopy(0, 0, nullptr));
    EXPECT_TRUE(volume->SelectCopy(1, 0, nullptr));
    EXPECT_EQ(volume->GetCurrentCopy(), 1);
    QByteArray record(1024, 'x');
    EXPECT_TRUE(volume->ReadBootRecord(0, record.data(), nullptr, nullptr));
    EXPECT_EQ(record, QByteArray(1024, '\0'));
    EXPECT_TRUE(volume->ReadBootRecord(1, record.data(), nullptr, nullptr));
    EXPECT_EQ(record, bytes.mid(int(kGroup1Copy), 1024));
}
