/*
 * Files carved-out finds into a small table-driven volume and checks where they land, what they
 * are called and which bytes they read. AddFoundFile puts each find into a group folder under one
 * found folder, creating either when it is not there yet. The second half saves the volume to a
 * stream or state file and loads it into another volume, comparing both trees as text. That text
 * shows what has been read so far, so tests that compare whole trees read the tree before saving.
 * Damaged streams are loaded into a live volume, which has to keep its tree.
 */
#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace VolumeFakes;

namespace {

// The root holds docs and big.dat, and readme.txt lies one level down, so a test that wants every
// entry has to read the docs folder as well.
const QVector<Row> kRows = {
    {QStringLiteral("docs"), AttrDirectory, 0, {}},
    {QStringLiteral("docs/readme.txt"), 0, 1000, {{3, 1}}},
    {QStringLiteral("big.dat"), 0, 5000, {{10, 3}}},
};

// The volume files under whatever catalogue its caller has: a small one here.
const char* const kTypes[][2] = {
    {"JPEG Image", "jpg"}, {"PNG Image", "png"}, {"PDF Document", "pdf"}, {"ZIP Archive", "zip"}, {"Binary Data", "bin"},
};

class FoundFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The volume covers 1000 sectors from device sector 100, so volume sector 8 is device
        // sector 108. Data checks read the disk by device sector and have to add that 100.
        volume = new TableVolume(disk.device, 100, 1000, kRows);
        ASSERT_TRUE(volume->Mount());
    }
    void TearDown() override { delete volume; }

    // Files one find the way a caller with the small catalogue would. The sector is relative to
    // the volume and the size is in bytes; pieces holds the further parts as flat pairs of sector
    // and byte size, so its length has to be even.
    bool Add(unsigned type, quint64 sector, quint64 size, const QVector<quint64>& pieces = {},
             const QString& name = QString(), quint8* made = nullptr)
    {
        QVector<quint64> list;
        // AddFoundFile takes the further pieces as one array led by their number: {20, 0x400}
        // becomes {1, 20, 0x400}. With no pieces a null pointer is passed instead of an array
        // holding just a zero.
        list << quint64(pieces.size() / 2) << pieces;
        quint8 local = 0;
        const unsigned typeCount = sizeof(kTypes) / sizeof(kTypes[0]);
        // A type past the table has no row to read, so it gets fixed texts; the type itself still
        // goes on unchanged for the volume to sort out.
        const QString description = QLatin1String(type < typeCount ? kTypes[type][0] : "Other");
        const QString extension = QLatin1String(type < typeCount ? kTypes[type][1] : "dat");
        return volume->AddFoundFile(typeCount, type, description, extension, sector, size,
                                    pieces.isEmpty() ? nullptr : list.constData(), name, QDateTime(),
                                    made ? made : &local);
    }
    CEntry* Child(CEntry* parent, int index) { return static_cast<CEntry*>(parent->GetChild(index)); }

    Disk disk;
    TableVolume* volume = nullptr;
};

// Every entry's fields and its children, as one comparable text.
QString Describe(CEntry* entry, int depth = 0)
{
    QString text = QString(depth * 2, QLatin1Char(' '))
                   + QStringLiteral("%1 id=%2 size=%3 attr=%4 state=%5 times=%6,%7,%8 word=%9")
                         .arg(entry->GetDisplayName())
                         .arg(entry->GetId())
                         .arg(entry->GetTotalSize())
                         .arg(entry->GetAttributes(), 0, 16)
                         .arg(entry->GetStateFlags())
                         .arg(entry->GetRawTime(1))
                         .arg(entry->GetRawTime(2))
                         .arg(entry->GetRawTime(3))
                         .arg(entry->GetNameWord());
    // Runs are shown for a handle that the entry already holds. Two equal trees therefore differ
    // in text when one of them has loaded an entry's runs and the other has not.
    if (CEntryHandle* handle = entry->GetCachedHandle()) {
        QVector<quint64> starts, lengths;
        handle->GetRuns(&starts, &lengths);
        text += QStringLiteral(" unit=%1 data=%2 runs=").arg(handle->GetUnitShift()).arg(handle->GetSize());
        for (int i = 0; i < starts.size(); ++i)
            text += QStringLiteral("%1+%2;").arg(starts[i]).arg(lengths[i]);
    }
    text += QLatin1Char('\n');
    // A folder whose children have not been read is shown without them, so describing a volume
    // does not itself depend on reading further folders.
    if (entry->IsChildListRead())
        for (int i = 0; i < entry->GetChildCount(); ++i)
            text += Describe(static_cast<CEntry*>(entry->GetChild(i)), depth + 1);
    return text;
}

QString DescribeVolume(CVolume* volume)
{
    QString text = QStringLiteral("label=%1 serial=%2 total=%3 root=%4\n")
                       .arg(volume->GetLabel())
                       .arg(volume->GetSerialNumber())
                       .arg(volume->GetTotalSectors())
                       .arg(volume->GetRootEntry() ? volume->GetRootEntry()->GetDisplayName() : QStringLiteral("-"));
    // The root is reached through this list too: the saved record below counts two metadata
    // entries and gives the root index 1, so the whole tree is printed here.
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
        text += Describe(volume->GetMetadataEntry(i));
    return text;
}

} // namespace

TEST_F(FoundFilesTest, FirstFileMakesTheFoundAndGroupFolders)
{
    CEntry* root = volume->GetRootEntry();
    // Starts at a value that no expected result uses, so the check below also shows that the call
    // wrote it. It ends as 2 when both folders were created and 0 when none was.
    quint8 made = 9;
    ASSERT_TRUE(Add(0, 40, 0x1a2b, {}, QString(), &made));
    EXPECT_EQ(made, 2);
    CEntry* found = volume->GetFoundFolder();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(root->IndexOfChild(found), 0);
    EXPECT_EQ(root->GetFolderCount(), 2u);   // the found folder and docs
    EXPECT_EQ(found->GetDisplayName(), QStringLiteral("! Template Found !"));
    EXPECT_EQ(found->GetAttributes(), 0xA1800010u);
    EXPECT_EQ(found->GetStateFlags(), 712u);
    CEntry* group = volume->GetFoundGroupFolder(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetDisplayName(), QStringLiteral("JPEG Image (jpg)"));
    EXPECT_EQ(group->GetParentEntry(), found);
    CEntry* file = Child(group, 0);
    EXPECT_EQ(file->GetDisplayName(), QStringLiteral("Found_5000-1a2b.jpg"));
    EXPECT_EQ(file->GetAttributes(), 0x81000000u);   // sector 40 starts cluster 16
    EXPECT_EQ(file->GetStateFlags(), 587u);
    // Add passes a null QDateTime, which is stored as all ones rather than as zero.
    EXPECT_EQ(file->GetRawTime(1), 0xFFFFFFFFu);
    EXPECT_FALSE(file->GetCreationTime().isValid()) << "the no-time mark is not a date in 2106";
    // With five catalogue types the group folders run from 0 to 5, the last one being shared by
    // types outside the catalogue. An index outside that range gives null.
    EXPECT_EQ(volume->GetFoundGroupFolder(6), nullptr);
    EXPECT_EQ(volume->GetFoundGroupFolder(-1), nullptr);
    // Three is the found folder, the group folder and the file.
    EXPECT_EQ(volume->counted.size(), 3);

    ASSERT_TRUE(Add(0, 60, 0x200, {}, QString(), &made));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(group->GetChildCount(), 2);
}

TEST_F(FoundFilesTest, TypesBeyondTheCatalogueShareTheLastFolder)
{
    // Type 42 and type 5 both lie past the five catalogue rows, so both are filed in group 5.
    ASSERT_TRUE(Add(42, 40, 0x200));
    ASSERT_TRUE(Add(5, 50, 0x200));
    EXPECT_EQ(volume->GetFoundGroupFolder(5)->GetChildCount(), 2);
}

TEST_F(FoundFilesTest, TheSameFileIsFiledOnce)
{
    ASSERT_TRUE(Add(0, 40, 0x200));
    EXPECT_FALSE(Add(0, 40, 0x200));
    // The start sector alone does not make a duplicate: the same sector with another size is a
    // different find.
    EXPECT_TRUE(Add(0, 40, 0x400));
    EXPECT_EQ(volume->GetFoundGroupFolder(0)->GetChildCount(), 2);
}

TEST_F(FoundFilesTest, PiecesBecomeRunsAndTheName)
{
    // The first piece is 0x200 bytes at sector 8, the second 0x400 bytes at sector 20. The name
    // gives each as byte offset and size in hex: 8 * 512 = 0x1000 and 20 * 512 = 0x2800. The runs
    // use the same byte offsets, hence a unit shift of 0.
    ASSERT_TRUE(Add(0, 8, 0x200, {20, 0x400}));
    CEntry* file = Child(volume->GetFoundGroupFolder(0), 0);
    EXPECT_EQ(file->GetDisplayName(), QStringLiteral("Found_1000-200,2800-400.jpg"));
    EXPECT_EQ(file->GetTotalSize(), 0x600u);
    QVector<quint64> starts, lengths;
    file->GetHandle()->GetRuns(&starts, &lengths);
    EXPECT_EQ(starts, (QVector<quint64>{0x1000, 0x2800}));
    EXPECT_EQ(lengths, (QVector<quint64>{0x200, 0x400}));
    EXPECT_EQ(file->GetHandle()->GetUnitShift(), 0);

    QByteArray data(0x600, 'x');
    int error = 0;
    EXPECT_TRUE(file->ReadData(0, 0x600, data.data(), &error));
    // One read crosses both runs: volume sector 8 is device sector 108, and sectors 20 and 21 are
    // 120 and 121. The buffer was filled with 'x' so that bytes left unread would show.
    EXPECT_EQ(data, disk.Sectors(108, 1) + disk.Sectors(120, 2));

    // Sector 30 plus 0x200 bytes ends where sector 31 begins, leaving one run. Clusters are two
    // sectors long and sector 40 starts cluster 16, so cluster starts are even sectors and 31 is
    // not one.
    ASSERT_TRUE(Add(1, 30, 0x200, {31, 0x200}));   // contiguous pieces merge
    CEntry* merged = Child(volume->GetFoundGroupFolder(1), 0);
    EXPECT_EQ(merged->GetHandle()->GetRunCount(), 1);
    EXPECT_TRUE(merged->GetAttributes() & AttrNotClustered);   // sector 31 is inside a cluster
}

TEST_F(FoundFilesTest, LongNamesAreCutAndGivenNamesMadeSafe)
{
    // Uncut, the list of pieces would take 140 characters: 8 for "5000-200" and 11 for each of
    // twelve parts such as ",c800-10000". The pieces overlap on the disk, which does not matter
    // here as no data is read.
    QVector<quint64> pieces;
    for (int i = 0; i < 12; ++i)
        pieces << quint64(100 + 2 * i) << 0x10000u;
    ASSERT_TRUE(Add(0, 40, 0x200, pieces));
    const QString name = Child(volume->GetFoundGroupFolder(0), 0)->GetDisplayName();
    // "Found_" is 6 characters, the kept part of the list 119, the "___" that marks the cut 3 and
    // ".jpg" 4.
    EXPECT_EQ(name.size(), 6 + 119 + 3 + 4);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Found_5000-200,c800-10000,")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("___.jpg")));

    // Each slash becomes an underscore while the dots stay, so the name cannot lead into another
    // folder when used as a path.
    ASSERT_TRUE(Add(2, 60, 0x10, {}, QStringLiteral("../../.bashrc")));
    EXPECT_EQ(Child(volume->GetFoundGroupFolder(2), 0)->GetDisplayName(), QStringLiteral(".._.._.bashrc"));

    quint8 made = 0;
    // Called directly because Add takes its texts from the catalogue table. The description and
    // the extension are made safe as well: sector 70 is byte 0x8c00, and the dot before the
    // extension joins the two dots of ".._x".
    ASSERT_TRUE(volume->AddFoundFile(5, 3, QStringLiteral("a/b"), QStringLiteral("../x"), 70, 0x10, nullptr,
                                     QString(), QDateTime(), &made));
    CEntry* group = volume->GetFoundGroupFolder(3);
    EXPECT_EQ(group->GetDisplayName(), QStringLiteral("a_b (.._x)"));
    EXPECT_EQ(Child(group, 0)->GetDisplayName(), QStringLiteral("Found_8c00-10..._x"));
}

TEST_F(FoundFilesTest, FamiliesThatCannotMakeEntriesFileNothing)
{
    // When no entry can be created the call fails as a whole: no folder is reported as made and no
    // empty found folder is left behind.
    volume->failCreate = true;
    quint8 made = 9;
    EXPECT_FALSE(Add(0, 40, 0x200, {}, QString(), &made));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(volume->GetFoundFolder(), nullptr);
}

TEST_F(FoundFilesTest, SavedAndReloadedVolumeHasAnIdenticalTree)
{
    volume->GetRootEntry()->CountEntries(true, true, nullptr, nullptr, nullptr);   // read the whole tree
    // Taken before any file is added, because the found folder goes in as the root's first child
    // and would shift big.dat from index 1.
    CEntry* big = static_cast<CEntry*>(volume->GetRootEntry()->GetChild(1));
    QByteArray buffer(16, '\0');
    int error = 0;
    big->ReadData(0, 16, buffer.data(), &error);                                   // load one handle's runs
    ASSERT_TRUE(Add(0, 8, 0x200, {20, 0x400}));
    ASSERT_TRUE(Add(3, 90, 0x300, {}, QStringLiteral("photo.jpg"), nullptr));
    MemoryStream saved;
    ASSERT_TRUE(volume->SaveToStream(&saved));
    const QString before = DescribeVolume(volume);

    // Not mounted: its tree has to come from the stream. Saving it again must give the same bytes,
    // which also catches fields that the text description leaves out.
    TableVolume* other = new TableVolume(disk.device, 100, 1000, kRows);
    MemoryStream in(saved.bytes);
    ASSERT_TRUE(other->LoadFromStream(&in, 93)) << qPrintable(other->GetStreamError());
    EXPECT_EQ(in.position, saved.bytes.size());
    EXPECT_EQ(DescribeVolume(other), before);
    MemoryStream again;
    ASSERT_TRUE(other->SaveToStream(&again));
    EXPECT_EQ(again.bytes, saved.bytes);

    // The found folder is found again; files already there are not filed twice.
    EXPECT_EQ(other->GetFoundFolder(), nullptr);
    // Loading restores the found folder as an ordinary entry but not the volume's pointer to it.
    // The next AddFoundFile picks it up from the tree, here without making a folder, as the file
    // is a duplicate.
    quint8 made = 9;
    // The same sector, size and piece as the first file added above. The temporary vector lives
    // until the end of the full expression, so its array stays valid during the call.
    EXPECT_FALSE(other->AddFoundFile(5, 0, QStringLiteral("JPEG Image"), QStringLiteral("jpg"), 8, 0x200,
                                     QVector<quint64>({1, 20, 0x400}).constData(), QString(), QDateTime(), &made));
    EXPECT_EQ(made, 0);
    EXPECT_NE(other->GetFoundFolder(), nullptr);
    // Data of a loaded found file reads from the disk.
    CEntry* file = Child(other->GetFoundGroupFolder(0), 0);
    QByteArray data(0x200, 'x');
    EXPECT_TRUE(file->ReadData(0, 0x200, data.data(), &error));
    EXPECT_EQ(data, disk.Sectors(108, 1));
    delete other;
}

TEST_F(FoundFilesTest, VolumeRecordHasTheSavedLayout)
{
    MemoryStream saved;
    ASSERT_TRUE(volume->SaveToStream(&saved));
    // The offsets below are part of the stored format: moving a field would make existing state
    // files unreadable. The record is 89 bytes and starts with its own size.
    const QByteArray record = saved.bytes.left(CVolume::StreamRecordSize);
    EXPECT_EQ(StateBytes::Get(record.constData(), 4), 89u);
    EXPECT_EQ(StateBytes::Get(record.constData() + 4, 4), quint64(FsNtfs));
    EXPECT_EQ(StateBytes::Get(record.constData() + 8, 4), 0x1234u);
    EXPECT_EQ(quint8(record[12]), 9);
    EXPECT_EQ(StateBytes::Get(record.constData() + 13, 3), 0u);   // empty label, no units follow
    EXPECT_EQ(quint8(record[16]), 2);
    EXPECT_EQ(StateBytes::Get(record.constData() + 18, 8), 3u);
    EXPECT_EQ(StateBytes::Get(record.constData() + 26, 8), 7u);
    EXPECT_EQ(StateBytes::Get(record.constData() + 34, 4), 0xFFFFFFFFu);
    EXPECT_EQ(StateBytes::Get(record.constData() + 38, 8), 1000u);
    EXPECT_EQ(StateBytes::Get(record.constData() + 46, 8), 8u);
    EXPECT_EQ(quint8(record[54]), 1);
    EXPECT_EQ(StateBytes::Get(record.constData() + 63, 8), 495u);
    // Two metadata entries, followed by the index of the root among them, which has to be below
    // that count.
    EXPECT_EQ(StateBytes::Get(record.constData() + 81, 4), 2u);
    EXPECT_EQ(StateBytes::Get(record.constData() + 85, 4), 1u);
    EXPECT_EQ(saved.bytes.mid(89, 4), QByteArray::fromHex("30000000"));   // the first entry record follows

    MemoryStream short_;
    // A write that fails part of the way has to make the whole save fail rather than leave a short
    // stream reported as good.
    short_.failWritesAfter = 100;
    EXPECT_FALSE(volume->SaveToStream(&short_));
}

// A bad state stream leaves the live tree as it was and says why.
TEST_F(FoundFilesTest, DamagedStateStreamsLeaveTheVolumeAlone)
{
    ASSERT_TRUE(Add(0, 8, 0x200));
    MemoryStream saved;
    ASSERT_TRUE(volume->SaveToStream(&saved));
    const QByteArray good = saved.bytes;
    // Returns a copy of the good stream with one field overwritten, so each case differs from a
    // loadable stream in that field alone.
    auto patched = [&](int offset, quint64 value, int bytes) {
        QByteArray copy = good;
        StateBytes::Put(copy.data() + offset, value, bytes);
        return copy;
    };
    // The root entry record starts after the metadata entry: find the root's child count.
    const QString before = DescribeVolume(volume);
    // Counts and lengths get two kinds of damage: values out of range in themselves, and values
    // that ask for more than the stream holds. A label of 0x7000 units, for example, needs 57344
    // bytes. Root index 2 is just past the two metadata entries.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"record size", patched(0, 88, 4)},
        {"file system", patched(4, FsFat32, 4)},
        {"sector shift", patched(12, 12, 1)},
        {"label form", patched(16, 1, 1)},
        {"label too long", patched(13, 0xFFFFFF, 3)},
        {"label beyond the stream", patched(13, 0x7000, 3)},
        {"cluster shift", patched(54, 40, 1)},
        {"root index", patched(85, 2, 4)},
        {"metadata count beyond the stream", patched(81, 0x7FFFFFFF, 4)},
        {"truncated entries", good.left(good.size() - 3)},
        {"changed flag", patched(17, 7, 1)},
    };
    // All cases load into the same volume, so each failed load must leave it fit for the next one.
    // The found folder pointer has to survive too, since a load that succeeds drops it.
    for (const auto& c : cases) {
        MemoryStream in(c.bytes);
        EXPECT_FALSE(volume->LoadFromStream(&in, 93)) << c.what;
        EXPECT_FALSE(volume->GetStreamError().isEmpty()) << c.what;
        EXPECT_EQ(DescribeVolume(volume), before) << c.what;
        EXPECT_NE(volume->GetFoundFolder(), nullptr) << c.what;
    }
    // The undamaged stream still loads after all those failures, and success clears the error text
    // of the last one.
    MemoryStream in(good);
    EXPECT_TRUE(volume->LoadFromStream(&in, 93));
    EXPECT_TRUE(volume->GetStreamError().isEmpty());
}

TEST_F(FoundFilesTest, LabelsRoundTripTrimmed)
{
    TableVolume labelled(disk.device, 100, 1000, kRows);
    labelled.Mount();
    MemoryStream saved;
    ASSERT_TRUE(labelled.SaveToStream(&saved));
    // Give the saved record a label of "  Photos " (9 units).
    QByteArray bytes = saved.bytes;
    // The label's length is counted in 16-bit units, not bytes: 9 units here take 18 bytes.
    StateBytes::Put(bytes.data() + 13, 9, 3);
    QByteArray units;
    for (QChar c : QStringLiteral("  Photos "))
        units.append(char(c.unicode())).append('\0');
    // The label's units lie between the 89-byte record and the first entry record, so inserting
    // them there moves the entries without changing them.
    bytes.insert(89, units);
    MemoryStream in(bytes);
    ASSERT_TRUE(volume->LoadFromStream(&in, 93));
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("Photos"));
}

TEST_F(FoundFilesTest, StateFileOfOneVolumeRestoresItsTree)
{
    ASSERT_TRUE(Add(0, 8, 0x200, {20, 0x400}));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("volume.state"));
    int error = -1;
    ASSERT_TRUE(volume->SaveState(path, false, QStringLiteral("scan"), QByteArray("client"), &error)) << error;
    EXPECT_FALSE(volume->SaveState(path, false, QString(), QByteArray(), &error));   // no overwrite

    // LoadState is called without Mount, so the tree compared below comes from the file.
    auto* other = new TableVolume(disk.device, 100, 1000, kRows);
    QByteArray client;
    ASSERT_TRUE(other->LoadState(path, &client, &error)) << error;
    EXPECT_EQ(client, QByteArray("client"));
    EXPECT_EQ(DescribeVolume(other), DescribeVolume(volume));

    // A volume elsewhere on the device finds no record of its own in the file.
    auto* elsewhere = new TableVolume(disk.device, 2000, 1000, kRows);
    // Mounted first, so that there is a tree for the failed load to leave untouched.
    elsewhere->Mount();
    const QString tree = DescribeVolume(elsewhere);
    EXPECT_FALSE(elsewhere->LoadState(path, &client, &error));
    EXPECT_EQ(DescribeVolume(elsewhere), tree);
    delete elsewhere;
    delete other;
}
