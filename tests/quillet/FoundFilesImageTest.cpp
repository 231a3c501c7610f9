// The found-files tree of the public FAT sample image after a quick scan,
// against the Sleuth Kit's listing of the same image.

#include "FoundFilesSupport.h"
#include "TestPrinters.h"

#include "Kernel/CEntry.h"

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

// The entry at a path below the volume's root, each name matched as key() does.
CEntry* findEntry(CVolume* volume, const QString& path)
{
    CEntry* at = volume->GetRootEntry();
    for (const QString& part : path.split('/')) {
        CEntry* next = nullptr;
        for (int i = 0; at && !next && i < at->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(at->GetChild(i));
            const QString name = child->GetDisplayName();
            if (name.size() == part.size() && name.mid(1).compare(part.mid(1), Qt::CaseInsensitive) == 0)
                next = child;
        }
        at = next;
    }
    return at;
}

QByteArray readAll(CEntry* entry)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    int error = 0;
    if (!entry->ReadData(0, quint32(data.size()), data.data(), &error))
        return QByteArray();
    return data;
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
// virtual entries ($MBR, $FAT1, $FAT2). The two orphans it files under
// $OrphanFiles (with short names) lie in a later cluster of the deleted
// pic2, far from its first: the tree lists them there, by their long
// names, reading as the originals.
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
    // fls's orphans, by their short names.
    QStringList orphans;
    const QString all = toolOutput("fls", QStringList{"-r", "-p"} + offset + QStringList{image});
    const QRegularExpression orphan(R"(^-/r \* \d+:\t\$OrphanFiles/(.+)$)", QRegularExpression::MultilineOption);
    for (auto it = orphan.globalMatch(all); it.hasNext();)
        orphans << it.next().captured(1);
    ASSERT_EQ(orphans.size(), 2) << all.toStdString();
    EXPECT_EQ(model.liveFiles, flsKeys({"-r", "-u", "-p"}, true).size());
    EXPECT_EQ(model.lostFiles, flsKeys({"-r", "-d", "-p"}, true).size() + orphans.size());
    EXPECT_EQ(model.liveFiles, 18);
    EXPECT_EQ(model.lostFiles, 18);

    QStringList ours;
    listModel(model, model.index(0, 0), QString(), &ours);
    QStringList theirs = flsKeys({"-r", "-p"}, false);
    const QString originals = "/usr/share/forensics-samples/original-files/";
    for (const QString& name : {QStringLiteral("pic2/d-debian.ppm"), QStringLiteral("pic2/d-debian.xcf")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(orphans.contains("_" + name.section('/', 1).mid(1).toUpper())) << orphans.join(", ").toStdString();
        theirs << key(name, false, true);
        CEntry* entry = findEntry(volume, name);
        ASSERT_NE(entry, nullptr);
        QFile original(originals + name);
        if (original.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(readAll(entry), original.readAll());
        }
    }
    ours.sort();
    theirs.sort();
    EXPECT_EQ(ours.join('\n').toStdString(), theirs.join('\n').toStdString());
    model.resetTree();
    EXPECT_TRUE(DeleteRootIfIdle(root));
}
