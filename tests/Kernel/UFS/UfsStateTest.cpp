// The saved forms of a UFS volume (its state with the run lists and the
// tree, the geometry record, a found volume's record) and the superblock as
// the boot record: the copies, a copy chosen, an edited superblock.

#include "UfsFixtures.h"

#include "../VolumeTestFakes.h"

#include <gtest/gtest.h>

using namespace UfsFixtures;

namespace {

// Where the run-list markers stand in a state without a found record.
int MarkersAt(int positions) { return 1 + 1 + 4 + 8 + 4 + 1 + kUfsSuperSize + 4 + 8 * positions + 8 + 95; }

} // namespace

// Each pass fills the tree its own way, saves the volume, loads the bytes into a second mount of
// the same image and compares both sides. The damaged streams come last, each on a fresh mount, so
// one failed load cannot colour the next.
TEST(UfsState, SavedAndLoadedStatesGiveTheSameTree)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    const QStringList source = XfsFixtures::SourceTree(Tree(QStringLiteral("tree")));
    for (bool scan : {false, true}) {
        SCOPED_TRACE(scan);
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        // Both branches fill the tree before the save: the scan rebuilds it, while the plain walk
        // makes each folder list itself on demand.
        if (scan)
            ASSERT_NE(Scanned(opened.root, opened.volume), nullptr);
        else
            ASSERT_EQ(XfsFixtures::VolumeTree(opened.volume), source);
        VolumeFakes::MemoryStream stream;
        ASSERT_TRUE(opened.volume->SaveToStream(&stream));
        // The stream stores 8 bytes per superblock position, so the markers' offset moves with the
        // number of copies and has to be computed for this volume.
        const int markers = MarkersAt(opened.volume->GetSuperBlockPositions().size());
        EXPECT_EQ(stream.bytes.mid(markers, 3), QByteArray("\x01\x02\x03", 3));

        Opened other(image);
        ASSERT_NE(other.volume, nullptr);
        VolumeFakes::MemoryStream reading(stream.bytes);
        ASSERT_TRUE(other.volume->LoadFromStream(&reading, 1)) << other.volume->GetStreamError().toStdString();
        // Ending exactly at the stream's size shows that the loader takes every byte the saver
        // wrote, with nothing left over.
        EXPECT_EQ(reading.position, stream.bytes.size());
        EXPECT_EQ(other.volume->GetCheckWord(), opened.volume->GetCheckWord());
        EXPECT_EQ(other.volume->GetSuperBlockPositions(), opened.volume->GetSuperBlockPositions());
        EXPECT_EQ(XfsFixtures::VolumeTree(other.volume), source);

        // Cut-off streams and a wrong run-list marker fail and leave the volume as it was.
        QByteArray wrong = stream.bytes;
        // The third marker turns from 3 to 4 while the length stays right, so only a check of the
        // marker's value can refuse this stream.
        wrong[markers + 2] = 4;
        // The cuts leave nothing at all, end early in the superblock image, or stop after two of
        // the three markers.
        for (const QByteArray& bad : {stream.bytes.left(0), stream.bytes.left(100), stream.bytes.left(markers + 2),
                                      wrong}) {
            Opened fresh(image);
            VolumeFakes::MemoryStream reader(bad);
            EXPECT_FALSE(fresh.volume->LoadFromStream(&reader, 1)) << bad.size();
            // The handles and the full grade of 8 must survive, so a load may not give up the
            // mounted state before the whole stream has proved good.
            EXPECT_TRUE(fresh.volume->HasHandles());
            EXPECT_EQ(fresh.volume->ComputeQualityGrade(), HealthRating(8));
        }
    }
}

// The fields are packed without padding: the block size starts at byte 1, right behind the tag,
// and the inode offset fills bytes 91 to 94, the end of the 95.
TEST(UfsState, GeometryRecordHasItsFixedForm)
{
    UfsGeometry g;
    g.blockSize = 8192;
    g.blockShift = 13;
    g.fragmentSize = 1024;
    g.groupCount = 5;
    g.lastInode = 159;
    g.inodeOffset = 32768;
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(UFS_SaveScanRecord(g, &stream));
    ASSERT_EQ(stream.bytes.size(), 95);
    EXPECT_EQ(quint8(stream.bytes[0]), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(stream.bytes.constData() + 1), 8192u);
    EXPECT_EQ(qFromLittleEndian<quint64>(stream.bytes.constData() + 75), 159u);
    EXPECT_EQ(qFromLittleEndian<quint32>(stream.bytes.constData() + 91), 32768u);
    UfsGeometry back;
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(UFS_LoadScanRecord(&back, &reading));
    EXPECT_EQ(back.inodeOffset, 32768u);
    EXPECT_EQ(back.lastInode, 159u);
    QByteArray other = stream.bytes;
    // Only the leading tag changes, from 1 to 2, so the refusal comes from the tag and not from
    // the length or a field.
    other[0] = 2;
    VolumeFakes::MemoryStream wrong(other);
    EXPECT_FALSE(UFS_LoadScanRecord(&back, &wrong));
}

// A found volume is built from a record instead of a mount. It starts broken with an empty root,
// and a scan can still fill it.
TEST(UfsState, FoundVolumeKeepsItsRecordAndRefusesALongName)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    UfsFoundRecord record;
    record.sectorCount = opened.volume->GetTotalSectors();
    record.superPosition = quint64(opened.volume->GetMainPosition());
    record.flags = opened.volume->GetCheckWord();
    record.geometry = opened.volume->GetGeometry();
    memcpy(record.superBlock, opened.volume->GetSuperBlockImage(), kUfsSuperSize);
    record.name = "found";
    // It works on the device of the opened volume, so it is declared after it and destroyed first.
    CVolumeUFS found(opened.device, record);
    EXPECT_TRUE(found.IsBroken());
    EXPECT_FALSE(found.IsGoodQuality());
    EXPECT_EQ(found.GetOrigin(), 2);
    EXPECT_EQ(found.GetLabel(), QStringLiteral("found"));
    EXPECT_EQ(found.GetMainPosition(), opened.volume->GetMainPosition());
    EXPECT_EQ(found.GetRootEntry()->GetChildCount(), 0);
    // The scan builds its tree.
    ASSERT_NE(Scanned(opened.root, &found), nullptr);
    EXPECT_EQ(XfsFixtures::VolumeTree(&found), XfsFixtures::SourceTree(Tree(QStringLiteral("tree"))));

    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(found.SaveToStream(&stream));
    // Tag, broken, offset, check word, origin, then the record behind its flag.
    const int flag = 1 + 1 + 4 + 8 + 4;
    ASSERT_EQ(quint8(stream.bytes[flag]), 1);
    ASSERT_EQ(stream.bytes[flag + 1], '!');
    // The sum walks the fixed-size fields between the '!' tag and the name, including the
    // superblock image and a 95-byte block. Changing the size of any of them moves the name. The
    // name itself is a 2-byte little-endian length followed by its bytes.
    const int nameAt = flag + 2 + 8 + 8 + 8 + 4 + 4 + 8 + 8 + 95 + 8 + 8 + 4 + kUfsSuperSize + 8 + 169 + 4 + 8 + 1
                       + 169 + 169;
    EXPECT_EQ(qFromLittleEndian<quint16>(stream.bytes.constData() + nameAt), 5);
    EXPECT_EQ(stream.bytes.mid(nameAt + 2, 5), QByteArray("found"));
    {
        // The untouched stream has to load first, so that the refusal further down can only come
        // from the longer name.
        CVolumeUFS again(opened.device, record);
        VolumeFakes::MemoryStream reading(stream.bytes);
        EXPECT_TRUE(again.LoadFromStream(&reading, 1)) << again.GetStreamError().toStdString();
        ASSERT_NE(again.GetFoundRecord(), nullptr);
        EXPECT_EQ(again.GetFoundRecord()->name, QByteArray("found"));
    }
    // The name is replaced in place: length 34 as the bytes 34 and 0, then 34 letters, then the
    // old stream from behind its 2 + 5 name bytes. Everything after the name stays well formed.
    QByteArray longName = stream.bytes.left(nameAt);
    longName += char(34);
    longName += char(0);
    longName += QByteArray(34, 'n');
    longName += stream.bytes.mid(nameAt + 2 + 5);
    CVolumeUFS again(opened.device, record);
    VolumeFakes::MemoryStream reading(longName);
    EXPECT_FALSE(again.LoadFromStream(&reading, 1));
}

TEST(UfsBootRecord, CopiesAreReadChosenAndAnEditedOneIsKept)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    Copy copy(ReadImage(image));
    CVolumeUFS* v = copy.volume;
    ASSERT_NE(v, nullptr);
    const QVector<qint64> positions = v->GetSuperBlockPositions();
    char record[kUfsSuperSize];
    quint64 at = 0;
    int error = 0;
    ASSERT_TRUE(v->ReadBootRecord(0, record, &at, &error));
    EXPECT_EQ(at, quint64(positions.first()));
    EXPECT_EQ(qFromLittleEndian<quint32>(record + UfsSb::Magic), kUfs2Magic);
    // Index 1 means the last copy, not the second position. However many copies the volume lists,
    // 0 and 1 are the only indexes tried that succeed, and 2 fails.
    ASSERT_TRUE(v->ReadBootRecord(1, record, &at, &error));
    EXPECT_EQ(at, quint64(positions.last()));
    EXPECT_FALSE(v->ReadBootRecord(2, record, &at, &error));

    QByteArray layout;
    int size = 0;
    quint64 primary = 0, backup = 0;
    ASSERT_TRUE(v->GetBootRecordInfo(&layout, &size, &primary, &backup));
    EXPECT_EQ(size, 1536);
    EXPECT_EQ(primary, quint64(positions.first()));
    EXPECT_EQ(backup, quint64(positions.last()));
    EXPECT_EQ(layout, QByteArray(v->GetSuperBlockImage(), kUfsSuperSize));

    // Choosing the last copy keeps the choice through the remount.
    quint8 current = 9;
    // The out value reports the copy in use before the call: choosing 1 returns 0, and choosing 0
    // afterwards returns 1. It starts at 9, which is neither, so a call that leaves it unset shows
    // up.
    EXPECT_TRUE(v->SelectCopy(1, nullptr, &current));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(v->GetCheckWord() & (UfsCheck::Chosen | UfsCheck::LastChosen), UfsCheck::Chosen | UfsCheck::LastChosen);
    EXPECT_TRUE(v->SelectCopy(0, nullptr, &current));
    EXPECT_EQ(current, 1);
    // The mask includes LastChosen, so this also proves that going back to the main copy clears
    // the earlier choice.
    EXPECT_EQ(v->GetCheckWord() & (UfsCheck::MainChosen | UfsCheck::LastChosen), UfsCheck::MainChosen);
    EXPECT_FALSE(v->SelectCopy(2, nullptr, &current));

    // An edited volume name shows after the write, which only the overlay holds.
    QByteArray edited(v->GetSuperBlockImage(), kUfsSuperSize);
    // Six bytes replace six, so the image keeps its size and the fields behind the name keep their
    // offsets.
    edited.replace(UfsSb::VolumeName, 6, "edited");
    const int writes = copy.handle->writes;
    ASSERT_TRUE(v->WriteBootRecord(edited.constData(), quint32(edited.size())));
    EXPECT_EQ(v->GetLabel(), QStringLiteral("edited"));
    // An unchanged count shows that the write never reached the handle, although the label already
    // reads back as edited.
    EXPECT_EQ(copy.handle->writes, writes);
}
