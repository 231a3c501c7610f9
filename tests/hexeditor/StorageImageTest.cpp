// Edits committed through the kernel into a raw disk image: cmp lists exactly
// the bytes that were edited, nothing else, whichever window or write made them
// (a file of a volume included).

#include "KernelFakes.h"
#include "StorageKinds.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>

using namespace HexFakes;

namespace {

// Byte offset (from 0) to new value of every byte cmp -l reports as changed.
QMap<quint64, quint8> changedBytes(const QString& original, const QString& edited)
{
    QMap<quint64, quint8> changes;
    const QByteArray listing =
        FsFixtures::RunTool(QStringLiteral("bash"),
                            {QStringLiteral("-c"), QStringLiteral("cmp -l '%1' '%2'; true").arg(original, edited)});
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() == 3)
            changes.insert(columns[0].toULongLong() - 1, quint8(columns[2].toUInt(nullptr, 8)));
    }
    return changes;
}

// Random bytes written twice, as the original and the image the kernel opens.
QByteArray makeImages(const QString& original, const QString& edited, const QByteArray& sector0 = QByteArray())
{
    QByteArray bytes(2 * 1024 * 1024, '\0');
    QRandomGenerator random(7);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(random.bounded(256));
    bytes[510] = 0;   // no boot signature: the disk carries no partition table
    bytes.replace(0, sector0.size(), sector0);
    for (const QString& path : {original, edited}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QByteArray();
    }
    return bytes;
}

TEST(StorageImage, CommitChangesExactlyTheEditedBytes)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.img"));
    const QString edited = dir.filePath(QStringLiteral("edited.img"));
    const QByteArray bytes = makeImages(original, edited);
    ASSERT_FALSE(bytes.isEmpty());

    ImageDisk disk(edited);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    // Edits across a sector boundary, in the first and last bytes, one undone.
    QMap<quint64, quint8> expected;
    auto edit = [&](quint64 offset, int length) {
        QByteArray change;
        for (int i = 0; i < length; ++i) {
            const quint8 value = quint8(~quint8(bytes[int(offset) + i]));
            change.append(char(value));
            expected.insert(offset + quint64(i), value);
        }
        EXPECT_EQ(storage.write(offset, change, true), quint32(length));
    };
    edit(0, 1);
    edit(1022, 4);
    edit(70000, 300);
    edit(quint64(bytes.size()) - 2, 2);
    storage.write(90000, QByteArray(1, char(~bytes[90000])), true);
    storage.write(90000, QByteArray(1, bytes[90000]), true);
    storage.setModified(DiskArea(90000, 1), false);

    EXPECT_TRUE(changedBytes(original, edited).isEmpty()) << "nothing written before the commit";
    ASSERT_TRUE(storage.commit());
    EXPECT_EQ(changedBytes(original, edited), expected);
}

// A disk window and a window of its partition both show one sector; each saves
// one byte of it in turn, and neither save brings back the other's old byte.
TEST(StorageImage, TwoWindowsOverOneSectorSavingInTurnKeepBothEdits)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.img"));
    const QString edited = dir.filePath(QStringLiteral("edited.img"));
    // One Linux partition from sector 8, 1024 sectors long.
    QByteArray mbr(512, '\0');
    mbr[446 + 4] = char(0x83);
    mbr[446 + 8] = 8;
    mbr[446 + 13] = 4;
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    const QByteArray bytes = makeImages(original, edited, mbr);
    ASSERT_FALSE(bytes.isEmpty());

    ImageDisk disk(edited);
    ASSERT_NE(disk.device, nullptr);
    ASSERT_EQ(disk.partitions().size(), 1);
    HexEditor::StorageDevice whole(disk.device);
    HexEditor::StoragePartition part(disk.partitions().first());
    constexpr quint64 kPartitionByte = 600;
    constexpr quint64 kDiskByte = 8 * 512 + kPartitionByte;
    // Both windows have the sector on screen before either edits it.
    whole.read(DiskArea(kDiskByte - 100, 200), true);
    part.read(DiskArea(kPartitionByte - 100, 200), true);

    const auto flipped = [&](quint64 diskByte) { return QByteArray(1, char(~bytes[int(diskByte)])); };
    ASSERT_EQ(part.write(kPartitionByte, flipped(kDiskByte), true), 1u);
    ASSERT_TRUE(part.commit());
    EXPECT_EQ(changedBytes(original, edited).keys(), QList<quint64>{kDiskByte});

    ASSERT_EQ(whole.write(kDiskByte + 1, flipped(kDiskByte + 1), true), 1u);
    ASSERT_TRUE(whole.commit());
    const QMap<quint64, quint8> both{{kDiskByte, quint8(~bytes[int(kDiskByte)])},
                                     {kDiskByte + 1, quint8(~bytes[int(kDiskByte) + 1])}};
    EXPECT_EQ(changedBytes(original, edited), both);
    EXPECT_EQ(whole.read(DiskArea(kDiskByte, 2), false), flipped(kDiskByte) + flipped(kDiskByte + 1))
        << "the saved sector shows what the disk holds";
}

// Bytes written at once go to the disk alone: the edits pending in the same
// sector stay pending until the commit.
TEST(StorageImage, AnImmediateWriteWritesOnlyItsOwnBytes)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.img"));
    const QString edited = dir.filePath(QStringLiteral("edited.img"));
    const QByteArray bytes = makeImages(original, edited);
    ASSERT_FALSE(bytes.isEmpty());
    ImageDisk disk(edited);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);

    ASSERT_EQ(storage.write(700, QByteArray("pending"), true), 7u);
    ASSERT_EQ(storage.write(900, QByteArray("now"), false), 3u);
    QMap<quint64, quint8> expected;
    for (int i = 0; i < 3; ++i)
        if (bytes[900 + i] != "now"[i])
            expected.insert(quint64(900 + i), quint8("now"[i]));
    EXPECT_EQ(changedBytes(original, edited), expected);
    EXPECT_EQ(storage.read(DiskArea(700, 7), false), QByteArray("pending"));
    EXPECT_EQ(storage.read(DiskArea(900, 3), false), QByteArray("now"));
    EXPECT_TRUE(storage.hasPendingEdits());

    ASSERT_TRUE(storage.commit());
    for (int i = 0; i < 7; ++i)
        if (bytes[700 + i] != "pending"[i])
            expected.insert(quint64(700 + i), quint8("pending"[i]));
    EXPECT_EQ(changedBytes(original, edited), expected);
}

}

namespace {

// A small ReFS volume of the tests' own writer (tests/fixtures) with its manifest; false when it could not be made.
bool writeReFSImage(const QString& path, const char* mode, QJsonObject* manifest)
{
    const QString script = QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_refs_image.py");
    if (FsFixtures::RunTool(QStringLiteral("python3"), {script, path, QLatin1String(mode)}).isNull())
        return false;
    QFile file(path + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *manifest = QJsonDocument::fromJson(file.readAll()).object();
    return true;
}

CEntry* rootChild(CVolume* volume, const QString& name)
{
    CEntry* root = volume ? volume->GetRootEntry() : nullptr;
    for (int i = 0; root && i < root->GetChildCount(); ++i)
        if (auto* child = static_cast<CEntry*>(root->GetChild(i)); child->GetDisplayName() == name)
            return child;
    return nullptr;
}

} // namespace

// The hex editor's commit into a file of a ReFS volume, shown alone, lands on
// the file's clusters, where the writer put its data, and nowhere else; a file
// with an integrity stream takes no commit and the image keeps every byte.
TEST(StorageImage, ACommitIntoAReFSFileChangesOnlyItsData)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.img"));
    const QString edited = dir.filePath(QStringLiteral("edited.img"));
    QJsonObject manifest;
    ASSERT_TRUE(writeReFSImage(original, "v3-integrity", &manifest));
    ASSERT_TRUE(QFile::copy(original, edited));
    ImageDisk disk(edited);
    ASSERT_NE(disk.device, nullptr);
    ASSERT_EQ(disk.device->GetVolumeCount(), 1);
    CVolume* volume = disk.device->GetVolume(0);
    ASSERT_EQ(volume->GetFileSystemType(), FsReFS);

    CEntry* hello = rootChild(volume, QStringLiteral("hello.txt"));
    ASSERT_NE(hello, nullptr);
    const QJsonArray piece =
        manifest.value(QStringLiteral("placement")).toObject().value(QStringLiteral("hello.txt")).toArray().at(0).toArray();
    const quint64 at = quint64(piece.at(0).toDouble());
    {
        HexEditor::StorageFile storage(hello);
        storage.setViewMode(HexEditor::FileViewFile);
        ASSERT_EQ(storage.write(700, QByteArray("edited"), true), 6u);
        ASSERT_TRUE(storage.commit());
    }
    QMap<quint64, quint8> expected;
    QFile image(original);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    image.seek(qint64(at + 700));
    const QByteArray was = image.read(6);
    for (int i = 0; i < 6; ++i)
        if (was[i] != "edited"[i])
            expected.insert(at + 700 + quint64(i), quint8("edited"[i]));
    EXPECT_EQ(changedBytes(original, edited), expected);

    CEntry* sealed = rootChild(volume, QStringLiteral("note.txt"));
    ASSERT_NE(sealed, nullptr);
    HexEditor::StorageFile storage(sealed);
    storage.setViewMode(HexEditor::FileViewFile);
    ASSERT_EQ(storage.write(0, QByteArray("x"), true), 1u);
    EXPECT_FALSE(storage.commit());
    EXPECT_EQ(changedBytes(original, edited), expected);
}
