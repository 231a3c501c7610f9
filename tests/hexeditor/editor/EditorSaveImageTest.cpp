// From the keyboard to the disk: a raw image opened by the kernel as a disk,
// shown in the editor control, two digits typed and saved; cmp lists the one
// byte that changed. A read-only image keeps the change pending and the undo
// list whole; after a save that wrote only some sectors, undo and a second
// save bring the image back.

#include "../KernelFakes.h"
#include "EditorTestSupport.h"
#include "StorageKinds.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using HexEditor::EditorAction;
using HexEditor::EditorCtrl;
using namespace EditorTests;

namespace {

constexpr quint64 kPartitionEntry = 0x1BE;

QString makeImage(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QByteArray bytes(1 << 20, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13) ^ (i >> 9));
    bytes[510] = 0;   // no boot signature: no partition table to read
    bytes[int(kPartitionEntry)] = 0x00;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// cmp -l of the two files, one line per differing byte.
QStringList changedBytes(const QString& original, const QString& edited)
{
    const QByteArray listing = FsFixtures::RunTool(
        QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("cmp -l '%1' '%2'; true").arg(original, edited)});
    QStringList lines;
    for (const QByteArray& line : listing.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromLatin1(line.simplified());
    return lines;
}

// Files are opened as another user while it lives, so that a file without
// write permission cannot be written even when the tests run as root.
struct FileSystemUser {
    explicit FileSystemUser(uid_t user) : previous(setfsuid(user)) {}
    ~FileSystemUser() { setfsuid(uid_t(previous)); }
    int previous;
};

// A kernel object over an image file whose listed sectors refuse writes.
class FlakyImage : public MemStorage {
public:
    FlakyImage(const QString& path, quint64 sectors) : MemStorage(sectors), file(path)
    {
        file.open(QIODevice::ReadWrite);
    }
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        for (quint64 s = sector; !read && s < sector + count; ++s)
            if (badWrites.contains(s)) {
                *error = 5;
                return false;
            }
        const qint64 length = qint64(count) * sectorSize;
        if (!file.seek(qint64(sector) * sectorSize))
            return false;
        return read ? file.read(buffer, length) == length : file.write(buffer, length) == length && file.flush();
    }
    QFile file;
    QSet<quint64> badWrites;
};

// The cmp -l line of a byte (offset from 0) that changed.
QString cmpLine(qint64 offset, quint8 before, quint8 after)
{
    return QStringLiteral("%1 %2 %3").arg(offset + 1).arg(before, 0, 8).arg(after, 0, 8);
}

void typeDigits(EditorCtrl& editor, const char* digits)
{
    for (const char* c = digits; *c; ++c)
        QTest::keyClick(&editor, *c);
}

TEST(EditorSaveImage, TwoDigitsTypedAndSavedChangeOneByteOnDisk)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    const QString original = makeImage(dir, QStringLiteral("original.img"));
    const QString edited = makeImage(dir, QStringLiteral("edited.img"));
    ASSERT_FALSE(edited.isEmpty());

    HexFakes::ImageDisk disk(edited);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    // The window makes its control read only until Allow Edit.
    EditorCtrl editor(&storage, true);
    editor.resize(1000, heightForRows(editor, 20));
    editor.action(EditorAction::AllowEdit)->trigger();
    ASSERT_TRUE(editor.isEditable());

    editor.setCaretOffset(kPartitionEntry);
    typeDigits(editor, "41");
    EXPECT_EQ(editor.caret.offset(), kPartitionEntry + 1);
    EXPECT_TRUE(changedBytes(original, edited).isEmpty()) << "nothing is written before Save";

    messages().shown.clear();
    messages().answer = QMessageBox::Yes;
    const bool saved = editor.onSave();
    messages().answer = QMessageBox::Ok;
    ASSERT_TRUE(saved);
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("You are going to write data to")));
    // cmp counts from 1 and prints octal values: 0 became 0x41.
    EXPECT_EQ(changedBytes(original, edited), QStringList({QStringLiteral("447 0 101")}));
    EXPECT_TRUE(editor.undoList().entries().isEmpty());
}

TEST(EditorSaveImage, AReadOnlyImageKeepsTheChangeAndTheUndoList)
{
    QTemporaryDir dir;
    const QString path = makeImage(dir, QStringLiteral("locked.img"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    std::unique_ptr<HexFakes::ImageDisk> disk;
    {
        // root may write any file; as nobody the kernel gets it read only.
        FileSystemUser nobody(geteuid() == 0 ? 65534 : geteuid());
        disk = std::make_unique<HexFakes::ImageDisk>(path);
    }
    ASSERT_NE(disk->device, nullptr);
    HexEditor::StorageDevice storage(disk->device);
    EditorCtrl editor(&storage, true);
    editor.resize(1000, heightForRows(editor, 20));
    editor.action(EditorAction::AllowEdit)->trigger();
    editor.setCaretOffset(kPartitionEntry);
    typeDigits(editor, "41");
    ASSERT_EQ(editor.undoList().entries().size(), 2);

    messages().shown.clear();
    messages().answer = QMessageBox::Yes;
    EXPECT_FALSE(editor.onSave());
    messages().answer = QMessageBox::Ok;
    EXPECT_EQ(editor.undoList().entries().size(), 2) << "the undo list stays";
    EXPECT_TRUE(editor.action(EditorAction::Save)->isEnabled());
    EXPECT_EQ(storage.read(DiskArea(kPartitionEntry, 1), true), QByteArray("\x41"));
    QCoreApplication::processEvents();
    ASSERT_EQ(messages().shown.size(), 2) << "the question, then why the save failed";
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("Failed to write sector 0")))
        << messages().shown.last().text.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Two sectors edited, the save writes the first and fails on the second. Undo
// (or Revert) then shows the old bytes as pending again: Save stays offered
// and writes them, so the image ends as it began.
TEST(EditorSaveImage, AfterAPartlySavedChangeUndoAndSaveBringTheImageBack)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    for (const bool revert : {false, true}) {
        SCOPED_TRACE(revert ? "revert" : "two undos");
        QTemporaryDir dir;
        const QString original = makeImage(dir, QStringLiteral("original.img"));
        const QString edited = makeImage(dir, QStringLiteral("edited.img"));
        ASSERT_FALSE(edited.isEmpty());
        FlakyImage disk(edited, 2048);
        disk.badWrites = {3};
        HexEditor::Storage storage(&disk);
        EditorCtrl editor(&storage, false);
        constexpr quint64 kSaved = 2 * 512 + 16;
        constexpr quint64 kFailed = 3 * 512 + 16;
        const QByteArray before = storage.read(DiskArea(kSaved, 2), true);
        editor.undoList().write(kSaved, QByteArray("ok"));
        editor.undoList().write(kFailed, QByteArray("no"));

        EXPECT_FALSE(editor.saveChanges());
        QCoreApplication::processEvents();
        const QStringList saved = {cmpLine(kSaved, quint8(before[0]), 'o'), cmpLine(kSaved + 1, quint8(before[1]), 'k')};
        EXPECT_EQ(changedBytes(original, edited), saved);

        messages().answer = QMessageBox::Yes;
        if (revert) {
            editor.confirmRevert();
        } else {
            editor.undoList().undo();
            editor.undoList().undo();
        }
        EXPECT_EQ(storage.read(DiskArea(kSaved, 2), false), before);
        EXPECT_EQ(changedBytes(original, edited), saved) << "nothing is written before Save";
        EXPECT_TRUE(editor.isModified()) << "the view differs from the disk";
        EXPECT_TRUE(editor.action(EditorAction::Save)->isEnabled());
        EXPECT_EQ(storage.cachedSector(2)->modified.count(true), 2);
        EXPECT_EQ(storage.cachedSector(3)->modified.count(true), 0) << "sector 3 on disk never changed";

        EXPECT_TRUE(editor.onSave());
        messages().answer = QMessageBox::Ok;
        EXPECT_TRUE(changedBytes(original, edited).isEmpty());
        EXPECT_FALSE(editor.isModified());
        QCoreApplication::processEvents();
    }
}

}
