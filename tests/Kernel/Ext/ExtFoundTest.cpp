// A volume built from a superblock that the raw scan found: here the backup
// of group 1 of an image whose main superblock lost its magic.

#include "ExtFixtures.h"

#include "FS/Ext/ExtScanRecord.h"

#include <gtest/gtest.h>

using namespace ExtFixtures;
using FsBytes::PutLE;

TEST(ExtFoundVolume, MountsFromTheBackupItWasFoundBy)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    QByteArray bytes = ReadFile(path);
    PutLE(bytes, 1024 + 0x38, 0, 2);
    InMemory image(bytes);
    // Without its main superblock the partition is no Ext volume.
    EXPECT_EQ(image.volume, nullptr);

    // What the detector would hand over: the copy at the start of group 1.
    const qint64 backup = 8193 * 1024;
    ExtScanRecord found;
    found.sectorCount = quint64(bytes.size()) / 512;
    found.foundPosition = backup;
    found.foundSector = quint64(backup) / 512;
    found.checks = Ext234_ParseSuperBlock(bytes.constData() + backup, 1024, quint64(bytes.size()), &found.geometry);
    const char* label = reinterpret_cast<const char*>(found.geometry.label);
    found.label = QByteArray(label, int(qstrnlen(label, sizeof found.geometry.label)));
    ASSERT_EQ(found.checks & ExtCheck::Usable, ExtCheck::Usable);

    auto* volume = new CVolumeExt234(image.device, found);
    EXPECT_EQ(volume->GetMode(), 2);
    EXPECT_TRUE(volume->IsSuspect());
    EXPECT_EQ(int(volume->GetFileSystemType()), int(FsExt2));
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("small"));
    EXPECT_EQ(volume->GetCurrentCopy(), 1);
    EXPECT_EQ(volume->GetCopyPosition(1), backup);
    EXPECT_EQ(volume->GetCheckWord() & ExtCheck::All, ExtCheck::All);
    EXPECT_FALSE(volume->IsGoodQuality());

    // Its root is filled by the search, not on demand; the folders read.
    CEntry* root = volume->GetRootEntry();
    EXPECT_EQ(root->GetChildCount(), 0);
    quint32 error = 0;
    volume->ReadDirectory(root, &error);
    EXPECT_NE(Child(root, QStringLiteral("big.bin")), nullptr);
    CEntry* big = Child(root, QStringLiteral("big.bin"));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(Md5(ReadEntry(big)), Md5(ReadFile(Tree() + QStringLiteral("/big.bin"))));

    // A remount keeps the found copy.
    volume->Mount();
    EXPECT_EQ(volume->GetCurrentCopy(), 1);
    EXPECT_EQ(volume->GetCheckWord() & ExtCheck::All, ExtCheck::All);
    delete volume;
}
