// The found-files tree of the public FAT sample image after a quick scan,
// against the Sleuth Kit's listing of the same image.

#include "FoundFilesSupport.h"
#include "TestPrinters.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

using namespace QuilletTest;

namespace {

QString toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "kind deleted path" with every path component's first letter masked and
// case dropped: a deleted FAT entry loses its first letter.
QString key(const QString& path, bool folder, bool deleted)
{
    QStringList parts = path.toLower().split('/');
    for (QString& part : parts)
        if (!part.isEmpty())
            part[0] = QLatin1Char('?');
    return QStringLiteral("%1 %2 %3").arg(folder ? "d" : "r", deleted ? "*" : "-", parts.join('/'));
}

void listModel(const simpleMode_treeModel& model, const QModelIndex& parent, const QString& prefix, QStringList* keys)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const auto kind = TreeRowKind(index.sibling(row, ColType).data().toInt());
        const QString path = prefix + index.data().toString();
        const bool folder = kind == TreeRowKind::Folder || kind == TreeRowKind::DeletedFolder;
        keys->append(key(path, folder, kind == TreeRowKind::DeletedFolder || kind == TreeRowKind::DeletedFile));
        listModel(model, index, path + '/', keys);
    }
}

}

// The Live and Lost counts equal the files "fls -r -u" and "fls -r -d" list,
// and the tree holds what "fls -r -p" lists, apart from the Sleuth Kit's
// virtual entries ($MBR, $FAT1, $FAT2) and the orphans it files under
// $OrphanFiles.
TEST(FoundFilesImage, ThePublicFatSampleMatchesTheSleuthKit)
{
    const QString packed = "/usr/share/forensics-samples/fs.vfat.xz";
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-vfat is not installed");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    QTemporaryDir dir;
    const QString image = dir.filePath("fs.vfat");
    {
        QProcess unpack;
        unpack.setStandardOutputFile(image);
        unpack.start("xz", {"-dc", packed});
        ASSERT_TRUE(unpack.waitForFinished(60000) && unpack.exitCode() == 0);
    }
    NoMachineDisks machine;
    cRoot* root = CreateRoot();
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetVolumeCount(), 1);
    CVolume* volume = device->GetVolume(0);
    ASSERT_TRUE(quickScan(root, volume));
    simpleMode_treeModel model;
    ASSERT_TRUE(fillThroughThread(&model, volume));

    const QStringList offset{"-o", QString::number(volume->GetFirstSector())};
    const QStringList virtualNames{"$MBR", "$FAT1", "$FAT2", "$OrphanFiles"};
    const QRegularExpression line(R"(^(\S)/(\S) (\* )?\d+:\t(.*)$)");
    const auto flsKeys = [&](const QStringList& options, bool filesOnly) {
        QStringList keys;
        const QString text = toolOutput("fls", options + offset + QStringList{image});
        for (const QString& row : text.split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(row);
            EXPECT_TRUE(m.hasMatch()) << row.toStdString();
            const QString path = m.captured(4);
            if (virtualNames.contains(path.section('/', 0, 0)))
                continue;
            const bool folder = m.captured(2) == "d";
            if (filesOnly && folder)
                continue;
            keys << key(path, folder, !m.captured(3).isEmpty());
        }
        return keys;
    };
    EXPECT_EQ(model.liveFiles, flsKeys({"-r", "-u", "-p"}, true).size());
    EXPECT_EQ(model.lostFiles, flsKeys({"-r", "-d", "-p"}, true).size());
    EXPECT_EQ(model.liveFiles, 18);
    EXPECT_EQ(model.lostFiles, 16);

    QStringList ours;
    listModel(model, model.index(0, 0), QString(), &ours);
    QStringList theirs = flsKeys({"-r", "-p"}, false);
    ours.sort();
    theirs.sort();
    EXPECT_EQ(ours.join('\n'), theirs.join('\n'));
    model.resetTree();
    EXPECT_TRUE(DeleteRootIfIdle(root));
}
