// Edits committed through the kernel into a raw disk image: cmp lists exactly
// the bytes that were edited, nothing else.

#include "KernelFakes.h"
#include "StorageKinds.h"

#include <gtest/gtest.h>

#include <QFile>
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

TEST(StorageImage, CommitChangesExactlyTheEditedBytes)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.img"));
    const QString edited = dir.filePath(QStringLiteral("edited.img"));
    QByteArray bytes(2 * 1024 * 1024, '\0');
    QRandomGenerator random(7);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(random.bounded(256));
    bytes[510] = 0;   // no boot signature: the disk carries no partition table
    for (const QString& path : {original, edited}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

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

}
