// The scan state sections of the Ext, HFS+, UFS, ReFS, Btrfs, XFS and JFS
// detectors: a scan of lost volumes of each family saved, the disk opened
// afresh and the state loaded into a new scanner, which lists the same found
// volumes and files and whose detectors write the same sections again; a scan
// of every family saves and loads; sections cut short or crafted load nothing
// and say why.

#include "ScanDeviceSupport.h"
#include "ScanJobSupport.h"
#include "ScanStateTestSupport.h"

#include "CEntry.h"
#include "Core/CBlockStream.h"
#include "DiscoveryTestSupport.h"
#include "FS/DetectorState.h"
#include "FileSystemFixtures.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "VolumeFixtures.h"
#include "VolumeTestFakes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace ScanTest;
using ScanStateTest::VolumeLines;

namespace {

// The found volumes with their trees and file contents (each volume's block,
// in the order of their places: a loaded scanner lists them family by
// family), then the found files and the metadata hits.
QStringList Listing(CScanner* scanner)
{
    QStringList volumes;
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i)
        volumes << VolumeLines(scanner->GetFoundVolume(int(i)), 12).join('\n');
    std::sort(volumes.begin(), volumes.end());
    QStringList lines = volumes;
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 first = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(i, &first, &type);
        lines << QStringLiteral("file %1 type %2 at %3 size %4").arg(i).arg(type).arg(first).arg(file->GetTotalSize());
    }
    for (unsigned i = 0; i < scanner->GetMetadataHitCount(); ++i) {
        quint64 sector = 0;
        const int kind = scanner->GetMetadataHit(int(i), &sector);
        lines << QStringLiteral("hit %1 kind %2").arg(sector).arg(kind);
    }
    return lines;
}

std::unique_ptr<CScanner> Scanner(CDevice* device, const QVector<int>& kinds)
{
    return std::make_unique<CScanner>(device, QVector<quint64>{0}, QVector<quint64>{device->GetTotalSectors()}, kinds,
                                      false, false, nullptr, QVector<int>{2, 7}, QString(), false);
}

void RunToEnd(CScanner* scanner)
{
    Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
}

QByteArray SectionOf(CScanner* scanner, int kind)
{
    auto* section = dynamic_cast<DetectorState::Section*>(scanner->DetectorFor(kind));
    VolumeFakes::MemoryStream stream;
    return section && section->SaveState(&stream) ? stream.bytes : QByteArray();
}

struct Family {
    const char* name;
    const char* script;
    const char* image;
    QVector<int> kinds;
    bool files; // whether the found volume's own scan lists files
};

const Family kFamilies[] = {
    {"EXT2", "make_lost_unix_fixtures.sh", "lost-unix.img", {FsExt2, FsExt3, FsExt4}, true},
    {"EXT2 from backups", "make_lost_unix_fixtures.sh", "lost-unix-super.img", {FsExt2, FsExt3, FsExt4}, true},
    {"HFSX", "make_lost_unix_fixtures.sh", "lost-unix.img", {FsHfsPlus}, true},
    {"UFSX", "make_lost_unix_fixtures.sh", "lost-unix.img", {FsUfs}, true},
    {"REFS", "make_lost_cow_fixtures.sh", "lost-refs-v3.img", {FsReFS}, true},
    {"BTRS", "make_lost_cow_fixtures.sh", "lost-btrfs.img", {FsBtrfs}, true},
    {"XFSX", "make_lost_cow_fixtures.sh", "lost-xfs.img", {FsXfs}, false},
    {"XFSX from group copies", "make_lost_cow_fixtures.sh", "lost-xfs-sb0.img", {FsXfs}, false},
    {"JFSX", "make_lost_cow_fixtures.sh", "lost-jfs.img", {FsJfs}, false},
};

// A scan's state file of the family, the listing it gave and its section.
struct Saved {
    QString path;
    QStringList listing;
    QByteArray section;
};

void ScanAndSave(const Family& family, const QString& image, const QString& path, Saved* saved)
{
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    ASSERT_NE(device, nullptr);
    auto scanner = Scanner(device, family.kinds);
    RunToEnd(scanner.get());
    ASSERT_GE(scanner->GetFoundVolumeCount(), 1u);
    // As a user opens them: each found volume reads its tree, which its
    // saved state then holds.
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i)
        ASSERT_TRUE(ScanJob::Run(scanner->GetFoundVolume(int(i))));
    scanner->AddFoundFile(2, 4096, 0x200, nullptr, QStringLiteral("kept"), QDateTime());
    saved->listing = Listing(scanner.get());
    if (family.files) {
        EXPECT_GE(saved->listing.filter(QStringLiteral("\n  r ")).size(), 1) << "the trees hold files";
    }
    saved->section = SectionOf(scanner.get(), family.kinds[0]);
    ASSERT_FALSE(saved->section.isEmpty());
    int error = -1;
    ASSERT_TRUE(scanner->SaveState(path, false, QStringLiteral("lost"), QByteArray(), &error)) << error;
    saved->path = path;
}

} // namespace

// Per family: the found volumes with their trees and file contents, the
// found files and the metadata hits of a loaded scan list as the scan did,
// and the loaded detector writes its section byte for byte as before (its
// candidates, copies and grades came back too).
TEST(ScanStateSections, EveryFamilysScanComesBackAfterARestart)
{
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        const QString image = FsFixtures::ScriptFixture(family.script, QLatin1String(family.image));
        if (image.isEmpty()) {
            ADD_FAILURE() << family.image << " was not made (tools missing?)";
            continue;
        }
        QTemporaryDir dir;
        Saved saved;
        ScanAndSave(family, image, dir.filePath(QStringLiteral("scan.state")), &saved);
        ASSERT_FALSE(saved.path.isEmpty());

        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        QString why;
        int error = -1;
        std::unique_ptr<CScanner> loaded(CScanner::LoadState(device, saved.path, nullptr, &why, &error));
        ASSERT_NE(loaded, nullptr) << why.toStdString();
        EXPECT_EQ(Listing(loaded.get()).join('\n').toStdString(), saved.listing.join('\n').toStdString());
        const QByteArray again = SectionOf(loaded.get(), family.kinds[0]);
        int differs = 0;
        while (differs < qMin(again.size(), saved.section.size()) && again[differs] == saved.section[differs])
            ++differs;
        EXPECT_EQ(again.size(), saved.section.size());
        EXPECT_EQ(differs, saved.section.size()) << "first difference at byte " << differs;
    }
}

// The scanner node seeks every built-in family: such a scan now saves (no
// refusal for a detector without a section) and loads back with a section
// of each family's detector.
TEST(ScanStateSections, AScanOfEveryFamilySavesAndLoads)
{
    const QString image = FsFixtures::ScriptFixture("make_lost_cow_fixtures.sh", QStringLiteral("lost-refs-v3.img"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the lost ReFS disk was not made (tools missing)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.state"));
    QStringList before;
    const QVector<int> families = CScanner::BuiltInFamilies();
    {
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        auto scanner = Scanner(device, families);
        for (int kind : families) {
            SCOPED_TRACE(kind);
            ASSERT_NE(scanner->DetectorFor(kind), nullptr);
            EXPECT_NE(dynamic_cast<DetectorState::Section*>(scanner->DetectorFor(kind)), nullptr);
        }
        RunToEnd(scanner.get());
        ASSERT_GE(scanner->GetFoundVolumeCount(), 1u);
        before = Listing(scanner.get());
        int error = -1;
        ASSERT_TRUE(scanner->SaveState(path, false, QString(), QByteArray(), &error)) << error;
        EXPECT_EQ(error, 0);
    }
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    ASSERT_NE(device, nullptr);
    QString why;
    std::unique_ptr<CScanner> loaded(CScanner::LoadState(device, path, nullptr, &why, nullptr));
    ASSERT_NE(loaded, nullptr) << why.toStdString();
    EXPECT_EQ(Listing(loaded.get()), before);
    for (int kind : families)
        EXPECT_NE(loaded->DetectorFor(kind), nullptr) << kind;
}

// A hole of an image file is scanned as the zeros it reads as: a scan for
// every family over the image file (each hole handed to the detectors in one
// call) finds what a scan of the same bytes in memory finds sector by
// sector, and leaves every detector's section the same byte for byte.
TEST(ScanStateSections, HolesOfAnImageFileGiveWhatTheSameZerosInMemoryGive)
{
    const struct {
        const char* script;
        const char* image;
    } images[] = {
        {"make_lost_unix_fixtures.sh", "lost-unix.img"},
        {"make_lost_fat_fixtures.sh", "lost-fat.img"},
        {"make_lost_cow_fixtures.sh", "lost-jfs.img"},
        {"make_lost_cow_fixtures.sh", "lost-refs-v3.img"},
    };
    const QVector<int> families = CScanner::BuiltInFamilies();
    for (const auto& c : images) {
        SCOPED_TRACE(c.image);
        const QString image = FsFixtures::ScriptFixture(c.script, QLatin1String(c.image));
        TOOLKIT_REQUIRE(!image.isEmpty(), std::string(c.image) + " was not made (tools missing)");
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QStringList listings[2];
        QVector<QByteArray> sections[2];
        for (const int inMemory : {0, 1}) {
            CRoot root;
            std::unique_ptr<CDevice> memory;
            CDevice* device = nullptr;
            if (inMemory) {
                memory = Disk::MemoryDevice(&root, bytes);
                device = memory.get();
            } else {
                device = Disk::OpenImage(&root, image);
            }
            ASSERT_NE(device, nullptr);
            auto scanner = std::make_unique<CScanner>(device, QVector<quint64>{0},
                                                      QVector<quint64>{device->GetTotalSectors()}, families, false,
                                                      false, nullptr, QVector<int>{}, QString(), false);
            RunToEnd(scanner.get());
            listings[inMemory] = Listing(scanner.get());
            for (int kind : families)
                sections[inMemory].append(SectionOf(scanner.get(), kind));
        }
        EXPECT_GE(listings[0].size(), 1);
        EXPECT_EQ(listings[1].join('\n').toStdString(), listings[0].join('\n').toStdString());
        for (int i = 0; i < families.size(); ++i) {
            EXPECT_FALSE(sections[0][i].isEmpty()) << families[i];
            EXPECT_TRUE(sections[1][i] == sections[0][i]) << "family " << families[i];
        }
    }
}

namespace {

// A field of a section: its offset from the start or, when negative, from
// the end, its width and the value a crafted file puts there.
struct Craft {
    const char* family;
    const char* what;
    int at;
    int bytes;
    quint64 value;
    const char* why;
};

} // namespace

// A section cut anywhere, or with a count, form, device or record no save
// writes, loads nothing into the detector and says why.
TEST(ScanStateSections, TruncatedOrCraftedSectionsLoadNothingAndSayWhy)
{
    // head sizes: the form byte and geometry before the candidate count
    const int extCount = 1 + 4 + 1 + 4 + 8 + 8 + 1024, hfsCount = 1 + 8 + 4 + 1;
    const int ufsCount = 1 + 8 + 8 + 4 + 1 + 4 + 8192, cowCount = 1 + 8 + 4 + 1 + 8;
    const Craft crafts[] = {
        {"EXT2", "form", 0, 1, 3, "form 3"},
        {"EXT2", "another device", 10, 8, 12345, "another device"},
        {"EXT2", "candidates past the file", extCount, 4, 0x7FFFFFFF, "more than the file holds"},
        {"EXT2", "a slot of no candidate", extCount + 4, 1, 7, "Candidate 0 of the Ext section is damaged"},
        {"EXT2", "a volume past the device", extCount + 4 + 1, 8, 1ull << 40, "no volume on this device"},
        {"EXT2", "a superblock elsewhere", extCount + 4 + 1 + 45, 8, 4096, "no volume on this device"},
        {"HFSX", "form", 0, 1, 0x71, "form 113"},
        {"HFSX", "candidates past the file", hfsCount, 4, 0x7FFFFFFF, "more than the file holds"},
        {"HFSX", "a record of another form", hfsCount + 4, 1, 0x79, "Candidate 0 of the HFS+ section is damaged"},
        {"HFSX", "a volume past the device", hfsCount + 4 + 1, 8, 1ull << 40, "no volume this scan finds"},
        {"HFSX", "a block shift past any", hfsCount + 4 + 1 + 54, 1, 40, "no volume this scan finds"},
        {"UFSX", "another device", 1, 8, 12345, "another device"},
        {"UFSX", "candidates past the file", ufsCount, 4, 0x7FFFFFFF, "more than the file holds"},
        {"UFSX", "a record of another tag", ufsCount + 4, 1, 0x22, "Candidate 0 of the UFS section is damaged"},
        {"UFSX", "a superblock that does not parse", ufsCount + 4 + 1 + 48 + 95 + 20 + 1372, 4, 0,
         "no volume this scan finds"},
        {"REFS", "volumes past the file", 0, 4, 0x7FFFFFFF, "more than the file holds"},
        {"REFS", "a volume past the device", 4, 8, 1ull << 40, "outside the device"},
        {"REFS", "a volume where none is", 4, 8, 0, "no longer on the device"},
        {"BTRS", "form", 0, 1, 18, "form 18"},
        {"BTRS", "another sector size", 9, 4, 4096, "another device"},
        {"BTRS", "candidates past the file", cowCount, 4, 0x7FFFFFFF, "more than the file holds"},
        {"BTRS", "a record of another version", cowCount + 4 + 1, 1, 9, "Candidate 0 of the Btrfs section is damaged"},
        {"BTRS", "a start that moved", cowCount + 4 + 1 + 9, 8, 4096, "no file system this scan finds"},
        {"XFSX", "candidates past the file", cowCount, 4, 0x7FFFFFFF, "more than the file holds"},
        {"XFSX", "a record of another tag", cowCount + 4 + 1, 1, 0x72, "Candidate 0 of the XFS section is damaged"},
        {"XFSX", "a size past the device", cowCount + 4 + 1 + 37, 8, 1ull << 40, "no file system this scan finds"},
        {"XFSX", "no end mark", -8, 8, 1, "does not end where"},
        {"JFSX", "candidates past the file", cowCount, 4, 0x7FFFFFFF, "more than the file holds"},
        {"JFSX", "a record of another tag", cowCount + 4 + 1, 1, 0x82, "Candidate 0 of the JFS section is damaged"},
        {"JFSX", "a start that moved", cowCount + 4 + 1 + 9, 8, 8, "no file system this scan finds"},
        {"JFSX", "no end mark", -8, 8, 1, "does not end where"},
    };
    for (const Family& family : kFamilies) {
        if (QByteArray(family.name).contains(' '))
            continue;
        SCOPED_TRACE(family.name);
        const QString image = FsFixtures::ScriptFixture(family.script, QLatin1String(family.image));
        if (image.isEmpty()) {
            ADD_FAILURE() << family.image << " was not made (tools missing?)";
            continue;
        }
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        QByteArray section;
        {
            auto scanner = Scanner(device, family.kinds);
            RunToEnd(scanner.get());
            section = SectionOf(scanner.get(), family.kinds[0]);
            ASSERT_FALSE(section.isEmpty());
        }
        const auto load = [&](const QByteArray& bytes, QString* why) {
            auto scanner = Scanner(device, family.kinds);
            auto* detector = dynamic_cast<DetectorState::Section*>(scanner->DetectorFor(family.kinds[0]));
            VolumeFakes::MemoryStream stream(bytes);
            DetectorState::Reader reader(&stream, quint64(bytes.size()));
            const bool loaded = detector->LoadState(&reader, why);
            EXPECT_TRUE(loaded || scanner->DetectorFor(family.kinds[0])->GetCandidateCount() == 0);
            EXPECT_TRUE(loaded || scanner->GetFoundVolumeCount() == 0);
            return loaded;
        };
        QString why;
        ASSERT_TRUE(load(section, &why)) << why.toStdString();
        for (int cut : {1, 5, section.size() / 3, section.size() / 2, section.size() - 1}) {
            SCOPED_TRACE(cut);
            why.clear();
            EXPECT_FALSE(load(section.left(cut), &why));
            EXPECT_FALSE(why.isEmpty());
        }
        for (const Craft& c : crafts) {
            if (qstrcmp(c.family, family.name) != 0)
                continue;
            SCOPED_TRACE(c.what);
            QByteArray crafted = section;
            const int at = c.at < 0 ? crafted.size() + c.at : c.at;
            ASSERT_LE(at + c.bytes, crafted.size());
            StateBytes::Put(crafted.data() + at, c.value, c.bytes);
            why.clear();
            EXPECT_FALSE(load(crafted, &why));
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        }
    }
}
