// The Ext2/3/4, HFS+ and UFS raw-scan detectors: volumes cut by the device's
// end are never built, catalog keys stay inside their node, builds on
// request, the state sections, and a scan of a disk whose partition table
// (and then every primary superblock and volume header) was zeroed, against
// mmls, fsstat, testdisk, fls and icat.

#include "ScanDeviceSupport.h"
#include "ScanJobSupport.h"
#include "TestdiskSupport.h"

#include "CEntry.h"
#include "DiscoveryTestSupport.h"
#include "FS/Ext/CScannerExt234.h"
#include "FS/HFS/CScannerHFS.h"
#include "FS/UFS/CScannerUFS.h"
#include "FileSystemFixtures.h"
#include "Structures/ByteReader.h"
#include "VolumeFixtures.h"
#include "VolumeTestFakes.h"
#include "XFS/XfsFixtures.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ScanTest;

namespace {

const QVector<int> kUnixFamilies = {FsHfsPlus, FsExt2, FsExt3, FsExt4, FsUfs};

// Small volumes of the three families, made by their own tools.
QByteArray ExtVolume()
{
    return FsFixtures::MadeImage(QStringLiteral("mke2fs"),
                                 {"-q", "-F", "-t", "ext4", "-b", "1024", "-L", "CUT", "IMAGE"}, 4u << 20);
}

QByteArray HfsVolume()
{
    return FsFixtures::MadeImage(QStringLiteral("python3"),
                                 {TEST_SOURCE_DIR "/fixtures/make_hfs_image.py", "IMAGE", "basic"}, 0);
}

QByteArray UfsVolume()
{
    QTemporaryDir source;
    QFile file(source.filePath(QStringLiteral("a.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write("hello\n") != 6)
        return QByteArray();
    file.close();
    return FsFixtures::MadeImage(
        QStringLiteral("makefs"),
        {"-t", "ffs", "-o", "version=2,bsize=4096,fsize=512", "-s", "8388608", "IMAGE", source.path()}, 0);
}

void Plant(ScanDisk& disk, quint64 sector, const QByteArray& bytes)
{
    const qint64 room = disk.image->data.size() - qint64(sector * 512);
    memcpy(disk.image->data.data() + sector * 512, bytes.constData(), size_t(qMin<qint64>(room, bytes.size())));
}

std::unique_ptr<CScanner> UnixScanner(CDevice* device)
{
    return std::make_unique<CScanner>(device, QVector<quint64>{0}, QVector<quint64>{device->GetTotalSectors()},
                                      kUnixFamilies, false, false, nullptr, QVector<int>{}, QString(), false);
}

QVector<QPair<quint64, int>> FoundVolumes(cScanner* scanner)
{
    QVector<QPair<quint64, int>> found;
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i)
        found.append({scanner->GetFoundVolume(int(i))->GetFirstSector(),
                      int(scanner->GetFoundVolume(int(i))->GetFileSystemType())});
    return found;
}

bool IsKind(int mounted, int kind)
{
    const bool ext = kind == FsExt2 || kind == FsExt3 || kind == FsExt4;
    return ext ? (mounted == FsExt2 || mounted == FsExt3 || mounted == FsExt4) : mounted == kind;
}

} // namespace

// A volume that fits on the disk is found at its start; the same volume cut
// by the disk's end is not built from any of its copies: every copy's size is
// held against the device before a volume is built on it.
TEST(ScannerUnixDetectors, VolumesCutByTheDeviceEndAreNotBuilt)
{
    TOOLKIT_REQUIRE_TOOL("mke2fs", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("makefs", "makefs");
    const struct {
        const char* name;
        std::function<QByteArray()> make;
        int kind;
    } families[] = {{"ext4", ExtVolume, FsExt4}, {"hfs+", HfsVolume, FsHfsPlus}, {"ufs2", UfsVolume, FsUfs}};
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        const QByteArray volume = family.make();
        ASSERT_FALSE(volume.isEmpty());
        const quint64 sectors = quint64(volume.size()) / 512;
        for (quint64 cut : {quint64(0), quint64(16)}) {
            SCOPED_TRACE(cut);
            ScanDisk disk(2048 + sectors - cut);
            Plant(disk, 2048, volume);
            auto scanner = UnixScanner(disk.device);
            ASSERT_TRUE(RunScan(disk, scanner.get()).started);
            bool atStart = false, anyOfKind = false;
            for (const auto& found : FoundVolumes(scanner.get())) {
                anyOfKind = anyOfKind || IsKind(found.second, family.kind);
                atStart = atStart || (found.first == 2048 && IsKind(found.second, family.kind));
            }
            if (cut == 0)
                EXPECT_TRUE(atStart);
            else
                EXPECT_FALSE(anyOfKind) << "a volume was built past the device's end";
        }
    }
}

// A catalog leaf's first key names the volume only when it lies inside its
// node: a 255-unit key (518 bytes) cannot be in a 512-byte node.
TEST(ScannerUnixDetectors, CatalogKeysLongerThanTheirNodeAreRefused)
{
    const auto leaf = [](quint32 nodeSize, quint16 units, qint8 kind) {
        QByteArray node(int(nodeSize), '\0');
        node[8] = char(kind);
        node[9] = 1; // height
        node[11] = 1; // one record
        const int key = HfsNodeDescriptorSize;
        const quint16 keyLength = quint16(6 + 2 * units);
        node[key] = char(keyLength >> 8);
        node[key + 1] = char(keyLength & 0xFF);
        node[key + 5] = 1; // parent 1
        node[key + 6] = char(units >> 8);
        node[key + 7] = char(units & 0xFF);
        for (int i = 0; i < units && key + 9 + 2 * i < int(nodeSize); ++i)
            node[key + 9 + 2 * i] = 'A';
        // The record's offset in the table at the node's end.
        node[int(nodeSize) - 2] = 0;
        node[int(nodeSize) - 1] = char(key);
        return node;
    };
    const struct {
        quint32 nodeSize;
        quint16 units;
        qint8 kind;
        int expected;
    } cases[] = {
        {512, 3, HfsNodeKind::Leaf, 3},     {512, 255, HfsNodeKind::Leaf, 0},  {4096, 255, HfsNodeKind::Leaf, 255},
        {512, 3, HfsNodeKind::Index, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodeSize << " " << c.units << " " << int(c.kind));
        const QByteArray node = leaf(c.nodeSize, c.units, c.kind);
        EXPECT_EQ(CScannerHFS::FirstLeafName(node.constData(), c.nodeSize).size(), c.expected);
    }
}

// Built on request: Ext makes up a geometry of the asked version for a range
// without a superblock, HFS+ a header; UFS builds nothing there, nor over a
// range shorter than the volume its superblock describes.
TEST(ScannerUnixDetectors, BuildsOverChosenRanges)
{
    TOOLKIT_REQUIRE_TOOL("makefs", "makefs");
    const QByteArray ufs = UfsVolume();
    ASSERT_FALSE(ufs.isEmpty());
    const quint64 ufsSectors = quint64(ufs.size()) / 512;
    ScanDisk disk(60000);
    Plant(disk, 30000, ufs);
    CScanner scanner(disk.device, {0}, {disk.device->GetTotalSectors()}, kUnixFamilies, false, false, nullptr, {},
                     QString(), false);
    auto* ext = dynamic_cast<CScannerExt234*>(scanner.DetectorFor(FsExt2));
    ASSERT_NE(ext, nullptr);

    CVolume* made = scanner.BuildVolume(FsExt2, 100, 8192);
    ASSERT_NE(made, nullptr);
    const ExtGeometry g = ext->Candidates().last().record.geometry;
    EXPECT_EQ(g.version, 2);
    EXPECT_EQ(g.blockSize, 2048u);
    EXPECT_EQ(g.blockCount / g.blocksPerGroup, 4u);
    EXPECT_EQ(scanner.BuildVolume(FsExt4, 100, 4095), nullptr) << "under 2 MiB";

    CVolume* hfs = scanner.BuildVolume(FsHfsPlus, 100, 8192);
    ASSERT_NE(hfs, nullptr);
    EXPECT_EQ(hfs->GetFileSystemType(), FsHfsPlus);
    EXPECT_EQ(hfs->GetTotalSectors(), 8192u);

    EXPECT_EQ(scanner.BuildVolume(FsUfs, 100, 8192 * 2), nullptr) << "no superblock there";
    EXPECT_EQ(scanner.BuildVolume(FsUfs, 30000, 8000), nullptr) << "under 4 MiB";
    EXPECT_EQ(scanner.BuildVolume(FsUfs, 30000, ufsSectors - 1024), nullptr) << "shorter than its superblock says";
    CVolume* built = scanner.BuildVolume(FsUfs, 30000, ufsSectors);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetFileSystemType(), FsUfs);
    EXPECT_EQ(built->GetFirstSector(), 30000u);
    EXPECT_EQ(scanner.GetFoundVolumeCount(), 3u);
}

// The sections: a form byte, the detector's geometry and its candidates each
// followed by its volume's own state; a failed write stops the section.
TEST(ScannerUnixDetectors, StateSectionsHoldCandidatesAndVolumes)
{
    TOOLKIT_REQUIRE_TOOL("mke2fs", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("makefs", "makefs");
    const QByteArray ext = ExtVolume(), hfs = HfsVolume(), ufs = UfsVolume();
    ASSERT_FALSE(ext.isEmpty() || hfs.isEmpty() || ufs.isEmpty());
    ScanDisk disk(2048 + 8192 + 16384 + 16384 + 2048);
    Plant(disk, 2048, ext);
    Plant(disk, 2048 + 8192, hfs);
    Plant(disk, 2048 + 8192 + 16384, ufs);
    auto scanner = UnixScanner(disk.device);
    ASSERT_TRUE(RunScan(disk, scanner.get()).started);
    auto* extDetector = dynamic_cast<CScannerExt234*>(scanner->DetectorFor(FsExt4));
    auto* hfsDetector = dynamic_cast<CScannerHFS*>(scanner->DetectorFor(FsHfsPlus));
    auto* ufsDetector = dynamic_cast<CScannerUFS*>(scanner->DetectorFor(FsUfs));
    ASSERT_TRUE(extDetector && hfsDetector && ufsDetector);

    const struct {
        const char* name;
        std::function<bool(CStateStream*)> save;
        quint8 form;
        int countAt;
        int candidates;
        int firstSectorAt; // of the first candidate, after its own form byte
    } sections[] = {
        {"EXT2", [&](CStateStream* s) { return extDetector->SaveState(s); }, 2, 1 + 4 + 1 + 4 + 8 + 8 + 1024,
         extDetector->Candidates().size(), 1},
        {"HFSX", [&](CStateStream* s) { return hfsDetector->SaveState(s); }, 0x70, 1 + 8 + 4 + 1,
         hfsDetector->Candidates().size(), 1},
        {"UFSX", [&](CStateStream* s) { return ufsDetector->SaveState(s); }, 0x10, 1 + 8 + 8 + 4 + 1 + 4 + 8192,
         ufsDetector->Candidates().size(), 1},
    };
    const quint64 starts[] = {2048, 2048 + 8192, 2048 + 8192 + 16384};
    for (int i = 0; i < 3; ++i) {
        const auto& section = sections[i];
        SCOPED_TRACE(section.name);
        ASSERT_GE(section.candidates, 1);
        VolumeFakes::MemoryStream stream;
        ASSERT_TRUE(section.save(&stream));
        const ByteReader b(stream.bytes);
        EXPECT_EQ(b.U8(0), section.form);
        EXPECT_EQ(b.LE32(size_t(section.countAt)), quint32(section.candidates));
        EXPECT_EQ(b.LE64(size_t(section.countAt + 4 + section.firstSectorAt)), starts[i]);
        EXPECT_GT(stream.bytes.size(), section.countAt + 4 + 100) << "the records and the volumes' states follow";

        VolumeFakes::MemoryStream failing;
        failing.failWritesAfter = 100;
        EXPECT_FALSE(section.save(&failing));
    }
}

namespace {

QString LostFixture(const QString& name)
{
    return FsFixtures::ScriptFixture("make_lost_unix_fixtures.sh", name);
}

struct Planted {
    quint64 start, length;
    int kind;
};

// The partitions mmls listed before the table was zeroed; the Ext version by fsstat.
QVector<Planted> PlantedVolumes(const QString& image)
{
    QFile file(LostFixture(QStringLiteral("lost-unix.mmls")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<Planted> planted;
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(.*)$"),
                                 QRegularExpression::MultilineOption);
    auto it = row.globalMatch(QString::fromUtf8(file.readAll()));
    while (it.hasNext()) {
        const auto m = it.next();
        const QString what = m.captured(4);
        const quint64 start = m.captured(1).toULongLong();
        int kind = FsUnknown;
        if (what.contains(QLatin1String("0x83"))) {
            const QString fsstat = QString::fromUtf8(
                FsFixtures::RunTool(QStringLiteral("fsstat"), {"-o", QString::number(start), image}));
            kind = fsstat.contains(QLatin1String("Type: Ext2"))   ? FsExt2
                   : fsstat.contains(QLatin1String("Type: Ext3")) ? FsExt3
                                                                  : FsExt4;
        } else if (what.contains(QLatin1String("0xaf"))) {
            kind = FsHfsPlus;
        } else if (what.contains(QLatin1String("0xa5"))) {
            kind = FsUfs;
        }
        planted.append({start, m.captured(3).toULongLong(), kind});
    }
    return planted;
}

// fls -r -p as "d path" and "r path" lines, the file system's own metadata
// left out; inodes by path.
QStringList FlsLines(const QString& image, quint64 offset, QHash<QString, QString>* inodes)
{
    const QString output = QString::fromUtf8(
        FsFixtures::RunTool(QStringLiteral("fls"), {"-o", QString::number(offset), "-r", "-p", image}));
    static const QRegularExpression line(QStringLiteral("^\\S/(\\S) (\\* )?(\\d+)(?:\\(realloc\\))?:\\t(.*)$"));
    QStringList lines;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || !m.captured(2).isEmpty() || m.captured(4).startsWith(QLatin1Char('$'))
            || m.captured(4).contains(QLatin1String("HFS+ Private")))
            continue;
        const QString kind = m.captured(1) == QLatin1String("d") ? QStringLiteral("d") : QStringLiteral("r");
        lines << kind + QLatin1Char(' ') + m.captured(4);
        if (kind == QLatin1String("r"))
            inodes->insert(m.captured(4), m.captured(3));
    }
    lines.sort();
    return lines;
}

// The same lines of a volume's live entries.
void ListTree(CEntry* folder, const QString& prefix, QHash<QString, CEntry*>* files, QStringList* lines)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const quint32 attributes = child->GetAttributes();
        // HFS+ shows a stored ':' as '/', as the system's own programs do; fls shows it stored.
        const QString path = prefix + child->GetDisplayName().replace(QLatin1Char('/'), QLatin1Char(':'));
        if (attributes & (AttrNotPublic | AttrVirtual | AttrDeleted) || path.startsWith(QLatin1Char('$'))
            || path.contains(QLatin1String("HFS+ Private")))
            continue;
        const bool isFolder = attributes & AttrDirectory;
        *lines << (isFolder ? QStringLiteral("d ") : QStringLiteral("r ")) + path;
        if (isFolder)
            ListTree(child, path + QLatin1Char('/'), files, lines);
        else if (!(attributes & AttrReparse))
            files->insert(path, child); // a hard link lists as a link entry, read through its target
    }
}

// Starts of the volumes testdisk's deeper search placed from a main
// superblock or header (its last search); kinds by its description line.
QVector<QPair<quint64, int>> TestdiskFinds(const QString& image)
{
    const QStringList lines = TestdiskSearch(image).split(QLatin1Char('\n'));
    static const QRegularExpression row(
        QStringLiteral("^\\s+(?:Linux|HFS|No partition)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+"));
    QVector<QPair<quint64, int>> finds;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const auto m = row.match(lines[i]);
        const QString what = lines[i + 1];
        // Placed from a backup, testdisk puts a volume of 1 KiB blocks 1 KiB early.
        if (!m.hasMatch() || what.contains(QLatin1String("Backup_SB")))
            continue;
        const int kind = what.contains(QLatin1String("ext")) ? FsExt2
                         : what.contains(QLatin1String("HFS")) ? FsHfsPlus
                         : what.contains(QLatin1String("UFS")) ? FsUfs
                                                               : FsUnknown;
        finds.append({TestdiskSector(m), kind});
    }
    return finds;
}

CVolume* MountedAt(cScanner* scanner, quint64 first, int kind)
{
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner->GetFoundVolume(int(i));
        if (volume->GetFirstSector() == first && IsKind(int(volume->GetFileSystemType()), kind))
            return volume;
    }
    return nullptr;
}

} // namespace

// With the partition table zeroed, every Ext, HFS+ and UFS volume mmls listed
// is found at its start; with the primary superblocks and the HFS+ volume
// header zeroed as well, the Ext backups, the UFS group copies and the HFS+
// alternate header stand in for them. What testdisk's deeper search places
// is found too. The trees list as fls lists them (UFS: as its source tree,
// which the Sleuth Kit cannot read here), and every file reads as icat reads it.
TEST(ScannerUnixImages, LostVolumesAgreeWithMmlsTestdiskAndTheSleuthKit)
{
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    const QString intact = LostFixture(QStringLiteral("lost-unix.img"));
    const QString zeroed = LostFixture(QStringLiteral("lost-unix-super.img"));
    TOOLKIT_REQUIRE(!intact.isEmpty() && !zeroed.isEmpty(), "the lost Unix disks were not made (tools missing)");
    const QVector<Planted> planted = PlantedVolumes(intact);
    ASSERT_EQ(planted.size(), 5);
    const QStringList ufsTree =
        QString::fromUtf8(FsFixtures::ReadFile(LostFixture(QStringLiteral("lost-unix-ufs.tree"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    for (const QString& image : {intact, zeroed}) {
        SCOPED_TRACE(image.toStdString());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        auto scanner = UnixScanner(device);
        QVector<CVolume*> reported;
        QObject context;
        QObject::connect(&root, &cRoot::kernelScanDevice, &context, [&reported](const ScanDeviceEvent& e) {
            if (e.volume)
                reported.append(e.volume);
        });
        Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner.get());
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
        QCoreApplication::processEvents();

        for (const Planted& p : planted) {
            SCOPED_TRACE(p.start);
            CVolume* volume = MountedAt(scanner.get(), p.start, p.kind);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(int(volume->GetFileSystemType()), p.kind);
            EXPECT_TRUE(reported.contains(volume));
            EXPECT_LE(volume->GetTotalSectors(), p.length);
            ASSERT_TRUE(ScanJob::Run(volume));
            if (p.kind == FsUfs) {
                EXPECT_EQ(XfsFixtures::VolumeTree(volume).join('\n').toStdString(), ufsTree.join('\n').toStdString());
                continue;
            }
            QHash<QString, CEntry*> files;
            QStringList ours;
            ListTree(volume->GetRootEntry(), QString(), &files, &ours);
            ours.sort();
            QHash<QString, QString> inodes;
            EXPECT_EQ(ours.join('\n').toStdString(), FlsLines(intact, p.start, &inodes).join('\n').toStdString());
            EXPECT_GE(files.size(), 5);
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                SCOPED_TRACE(it.key().toStdString());
                const QByteArray theirs = FsFixtures::RunTool(
                    QStringLiteral("icat"), {"-o", QString::number(p.start), intact, inodes.value(it.key())});
                EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(it.value())), FsFixtures::Md5(theirs));
            }
        }
        if (!TestUtil::ToolAvailable(QStringLiteral("testdisk")))
            continue;
        for (const auto& find : TestdiskFinds(image))
            EXPECT_NE(MountedAt(scanner.get(), find.first, find.second), nullptr)
                << "testdisk found a volume at " << find.first;
    }
    TOOLKIT_REQUIRE_TOOL("testdisk", "testdisk");
}
