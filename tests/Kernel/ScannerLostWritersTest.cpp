// Lost volumes that other writers and other layouts made, on a GPT disk
// whose headers were zeroed: the HFS+ volume of an xorriso image (last
// mounted by "liso"), an XFS with a short last group and its primary
// superblock zeroed, and a UFS2 of one cylinder group without its
// superblock. Each is found at the start and with the size the generator
// put it at, and lists the tree put into it.

#include "ScanDeviceSupport.h"
#include "ScanJobSupport.h"
#include "TestdiskSupport.h"

#include "CEntry.h"
#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"
#include "XFS/XfsFixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ScanTest;

namespace {

QString WritersFixture(const QString& name)
{
    return FsFixtures::ScriptFixture("make_lost_writers_fixtures.sh", name);
}

struct Planted {
    QString family;
    int kind;
    quint64 start, sectors;
};

QVector<Planted> PlantedVolumes()
{
    const QHash<QString, int> kinds{{"hfs", FsHfsPlus}, {"xfs", FsXfs}, {"ufs", FsUfs}};
    QVector<Planted> planted;
    for (const QByteArray& line : FsFixtures::ReadFile(WritersFixture(QStringLiteral("lost-writers.txt"))).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3)
            planted.append({QString::fromLatin1(f[0]), kinds.value(QString::fromLatin1(f[0]), FsUnknown),
                            f[1].toULongLong(), f[2].toULongLong()});
    }
    return planted;
}

// "d path" and "r path size md5" lines of the live public entries; the
// family's own files ($ names, the HFS+ private folders, lost+found) left out.
void Walk(CEntry* folder, const QString& prefix, QStringList* lines, int depth = 0)
{
    for (int i = 0; folder && depth < 32 && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString name = child->GetDisplayName();
        if (child->GetAttributes() & (AttrDeleted | AttrNotPublic | AttrVirtual) || name.startsWith(QLatin1Char('$'))
            || name.contains(QLatin1String("HFS+ Private")) || name == QLatin1String("lost+found"))
            continue;
        const QString path = prefix + name;
        if (child->GetAttributes() & AttrDirectory) {
            *lines << QStringLiteral("d ") + path;
            Walk(child, path + QLatin1Char('/'), lines, depth + 1);
        } else {
            *lines << QStringLiteral("r %1 %2 %3")
                          .arg(path)
                          .arg(child->GetTotalSize())
                          .arg(QString::fromLatin1(FsFixtures::Md5(FsFixtures::ReadEntry(child))));
        }
    }
}

} // namespace

TEST(ScannerLostWriters, VolumesOfOtherWritersAreFoundWholeAndListTheirTrees)
{
    const QString image = WritersFixture(QStringLiteral("lost-writers.img"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the lost-writers disk was not made (sgdisk, xorriso, xfsprogs or makefs missing)");
    const QVector<Planted> planted = PlantedVolumes();
    ASSERT_EQ(planted.size(), 3);

    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    ASSERT_NE(device, nullptr);
    const QVector<int> families{FsHfsPlus, FsExt2, FsExt3, FsExt4, FsUfs, FsBtrfs, FsXfs, FsJfs};
    CScanner scanner(device, {0}, {device->GetTotalSectors()}, families, false, false, nullptr, {}, QString(), false);
    Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();

    QVector<quint64> starts;
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.family.toStdString());
        starts.append(p.start);
        QVector<CVolume*> found;
        for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i)
            if (int(scanner.GetFoundVolume(int(i))->GetFileSystemType()) == p.kind)
                found.append(scanner.GetFoundVolume(int(i)));
        ASSERT_EQ(found.size(), 1);
        CVolume* volume = found[0];
        EXPECT_EQ(volume->GetFirstSector(), p.start);
        EXPECT_EQ(volume->GetTotalSectors(), p.sectors);
        ASSERT_TRUE(ScanJob::Run(volume));
        QStringList lines;
        Walk(volume->GetRootEntry(), QString(), &lines);
        lines.sort();
        const QString tree = QString::fromUtf8(
            FsFixtures::ReadFile(WritersFixture(QStringLiteral("lost-writers-%1.tree").arg(p.family))));
        EXPECT_EQ(lines.join('\n').toStdString(), tree.trimmed().toStdString());
        // Read whole, but last mounted by a program not known to write HFS+.
        if (p.kind == FsHfsPlus)
            EXPECT_EQ(volume->GetQualityGrade(nullptr, nullptr), HealthVeryGood);
    }

    // What testdisk's deeper search places is found too.
    if (!TestUtil::ToolAvailable(QStringLiteral("testdisk")))
        return;
    static const QRegularExpression row(QStringLiteral("^\\s+(?:HFS|XFS|UFS).*?\\s(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+"
                                                       "\\d+\\s+\\d+\\s+\\d+\\s+\\d+"),
                                        QRegularExpression::MultilineOption);
    auto it = row.globalMatch(TestdiskSearch(image));
    while (it.hasNext()) {
        const quint64 start = TestdiskSector(it.next());
        EXPECT_TRUE(starts.contains(start)) << "testdisk found a volume at " << start;
    }
}
