// The scan state file: its bytes for a small scan against a layout written
// independently (golden/make_scan_state_small.py), a scan of lost FAT and
// exFAT volumes saved and loaded into a new scanner of a newly opened disk,
// files that are cut short or crafted, and the section every detector adds.

#include "ScanDeviceSupport.h"
#include "ScanStateTestSupport.h"

#include "CEntry.h"
#include "Core/CBlockStream.h"
#include "DiscoveryTestSupport.h"
#include "FS/DetectorState.h"
#include "FileSystemFixtures.h"
#include "Scan/FileTypes.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "VolumeFixtures.h"
#include "VolumeTestFakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ScanTest;
using namespace ScanStateTest;

namespace {

QByteArray GoldenBytes(const QString& name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/Kernel/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray::fromHex(file.readAll().replace('\n', ""));
}

// The small scan of the golden file: one range, two chosen types, FAT,
// exFAT and ZFS chosen with nothing found by them, a templates text, two
// found files (one named, with a second run), two metadata hits.
std::unique_ptr<CScanner> SmallScan(CDevice* device)
{
    auto scanner = std::make_unique<CScanner>(device, QVector<quint64>{100}, QVector<quint64>{1000},
                                              QVector<int>{FsFat, FsExFat, FsZfs}, false, false, nullptr,
                                              QVector<int>{2, 7}, QStringLiteral("[TEMPLATES]"), false);
    scanner->SetTimes(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                      QDateTime::fromSecsSinceEpoch(1700000600, Qt::UTC));
    scanner->AdvanceInRange(250);
    scanner->AddFoundFile(2, 140, 0x200, nullptr, QString(), QDateTime());
    const quint64 runs[] = {1, 500, 0x200};
    scanner->AddFoundFile(7, 300, 0x400, runs, QStringLiteral("note"), QDateTime());
    scanner->AddMetadataHit(120, MetadataFat);
    scanner->AddMetadataHit(900, MetadataExFat);
    return scanner;
}

// Everything a caller can ask a scanner, one line each.
QStringList Listing(CScanner* scanner)
{
    QStringList lines;
    QVector<quint64> starts, sizes;
    QVector<int> kinds, types;
    QString templates;
    bool ignore = false;
    scanner->GetScanParameters(&starts, &sizes, &kinds, &types, &templates, &ignore);
    QDateTime started, ended;
    const quint64 done = scanner->GetProgress(&started, &ended);
    lines << QStringLiteral("ranges %1 sizes %2 kinds %3 types %4 templates %5 ignore %6 quick %7 skip %8")
                 .arg(QString::number(starts.value(0)), QString::number(sizes.value(0)), QString::number(kinds.size()),
                      QString::number(types.size()), templates, QString::number(ignore),
                      QString::number(scanner->IsQuickScan()), QString::number(scanner->IsSkipFound()));
    lines << QStringLiteral("progress %1 range %2 from %3 to %4")
                 .arg(done)
                 .arg(scanner->CurrentRange())
                 .arg(started.toSecsSinceEpoch())
                 .arg(ended.toSecsSinceEpoch());
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i)
        lines << VolumeLines(scanner->GetFoundVolume(int(i)));
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 first = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(i, &first, &type);
        QVector<quint64> runStarts, runCounts;
        file->GetSectorRuns(&runStarts, &runCounts);
        QStringList runs;
        for (int r = 0; r < runStarts.size(); ++r)
            runs << QStringLiteral("%1+%2").arg(runStarts[r]).arg(runCounts.value(r));
        lines << QStringLiteral("file %1 type %2 at %3 size %4 '%5' runs %6")
                     .arg(i)
                     .arg(type)
                     .arg(first)
                     .arg(file->GetTotalSize())
                     .arg(file->GetDisplayName(), runs.join(','));
    }
    for (unsigned i = 0; i < scanner->GetMetadataHitCount(); ++i) {
        quint64 sector = 0;
        const int kind = scanner->GetMetadataHit(int(i), &sector);
        lines << QStringLiteral("hit %1 kind %2").arg(sector).arg(kind);
    }
    return lines;
}

QString LostFixture(const QString& name)
{
    return FsFixtures::ScriptFixture("make_lost_fat_fixtures.sh", name);
}

} // namespace

// The small scan's file, header and uncompressed stream, is byte for byte the
// layout written out field by field; loaded into a new scanner it lists as
// the saved one did, and saved again it gives the same bytes.
TEST(ScanStateFile, ASmallScanMatchesTheGoldenBytesAndLoadsBack)
{
    const QByteArray golden = GoldenBytes(QStringLiteral("scan-state-small.hex"));
    ASSERT_FALSE(golden.isEmpty());
    ScanDisk disk(6000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.state"));
    auto scanner = SmallScan(disk.device);
    int error = -1;
    ASSERT_TRUE(scanner->SaveState(path, false, QStringLiteral("golden"), QByteArray("client"), &error)) << error;
    EXPECT_EQ(Plain(path).toHex().toStdString(), golden.toHex().toStdString());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));

    QByteArray client;
    QString why;
    std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk.device, path, &client, &why, &error));
    ASSERT_NE(loaded, nullptr) << why.toStdString();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(client, QByteArray("client"));
    EXPECT_EQ(Listing(loaded.get()), Listing(scanner.get()));
    ASSERT_NE(loaded->DetectorFor(FsFat), nullptr);
    ASSERT_NE(loaded->DetectorFor(FsExFat), nullptr);
    const QString again = dir.filePath(QStringLiteral("again.state"));
    ASSERT_TRUE(loaded->SaveState(again, false, QStringLiteral("golden"), client, &error));
    EXPECT_EQ(Plain(again), golden);
}

// A disk whose table was zeroed (and, in the second image, two main boot
// sectors too) is scanned for its FAT and exFAT volumes and a few found files
// are filed; the state saved, the disk opened afresh by a new kernel root (as
// after a restart) and the state loaded into a new scanner, the found volumes
// with their trees and file contents, the found files and the metadata hits
// list as before. The loaded scanner's detectors hold the same sections.
TEST(ScanStateFile, LostFatVolumesAndFoundFilesComeBackAfterARestart)
{
    const QString intact = LostFixture(QStringLiteral("lost-fat.img"));
    const QString zeroedBoot = LostFixture(QStringLiteral("lost-fat-boot.img"));
    TOOLKIT_REQUIRE(!intact.isEmpty() && !zeroedBoot.isEmpty(), "the lost FAT disks were not made (tools missing)");
    for (const QString& image : {intact, zeroedBoot}) {
        SCOPED_TRACE(image.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lost.state"));
        QStringList before;
        QByteArray sections;
        {
            CRoot root;
            CDevice* device = Disk::OpenImage(&root, image);
            ASSERT_NE(device, nullptr);
            auto owned = std::make_unique<CScanner>(device, QVector<quint64>{0},
                                                    QVector<quint64>{device->GetTotalSectors()},
                                                    QVector<int>{FsFat, FsFat32, FsExFat}, false, false, nullptr,
                                                    QVector<int>{2, 7}, QString(), false);
            CScanner& scanner = *owned;
            Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
            ASSERT_NE(job, nullptr);
            ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
            QCoreApplication::processEvents();
            ASSERT_GE(scanner.GetFoundVolumeCount(), 4u);
            const quint64 runs[] = {2, 9000, 0x400, 9100, 0x80};
            scanner.AddFoundFile(2, 4096, 0x200, nullptr, QStringLiteral("kept name"), QDateTime());
            scanner.AddFoundFile(7, 5000, 0x600, runs, QString(), QDateTime());
            scanner.AddFoundFile(2, 6000, 0x1000, nullptr, QString(), QDateTime());
            before = Listing(&scanner);
            EXPECT_GE(before.filter(QRegularExpression(QStringLiteral("^volume "))).size(), 4);
            EXPECT_GE(before.filter(QRegularExpression(QStringLiteral("^  r "))).size(), 20);
            EXPECT_GE(before.filter(QRegularExpression(QStringLiteral("^file "))).size(), 3);
            EXPECT_GE(before.filter(QRegularExpression(QStringLiteral("^hit "))).size(), 4);
            int error = -1;
            ASSERT_TRUE(scanner.SaveState(path, false, QStringLiteral("lost"), QByteArray(), &error)) << error;
            VolumeFakes::MemoryStream fat, exfat;
            ASSERT_TRUE(dynamic_cast<DetectorState::Section*>(scanner.DetectorFor(FsFat))->SaveState(&fat));
            ASSERT_TRUE(dynamic_cast<DetectorState::Section*>(scanner.DetectorFor(FsExFat))->SaveState(&exfat));
            sections = fat.bytes + exfat.bytes;
            owned.reset();
        }
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        QString why;
        int error = -1;
        std::unique_ptr<CScanner> loaded(CScanner::LoadState(device, path, nullptr, &why, &error));
        ASSERT_NE(loaded, nullptr) << why.toStdString();
        EXPECT_EQ(Listing(loaded.get()).join('\n').toStdString(), before.join('\n').toStdString());
        VolumeFakes::MemoryStream fat, exfat;
        ASSERT_TRUE(dynamic_cast<DetectorState::Section*>(loaded->DetectorFor(FsFat))->SaveState(&fat));
        ASSERT_TRUE(dynamic_cast<DetectorState::Section*>(loaded->DetectorFor(FsExFat))->SaveState(&exfat));
        const QByteArray now = fat.bytes + exfat.bytes;
        int differs = 0;
        while (differs < qMin(now.size(), sections.size()) && now[differs] == sections[differs])
            ++differs;
        EXPECT_EQ(now.size(), sections.size());
        EXPECT_EQ(differs, sections.size()) << "first difference at byte " << differs << ": "
                                            << now.mid(differs - 16, 48).toHex().constData() << " against "
                                            << sections.mid(differs - 16, 48).toHex().constData();
        loaded.reset();
    }
}

// A file cut anywhere, or with a count, length or field that no save writes,
// gives no scanner and a reason; every count and length is held against what
// the file can hold before anything is kept for it.
TEST(ScanStateFile, TruncatedOrCraftedFilesLoadNothingAndSayWhy)
{
    ScanDisk disk(6000);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.state"));
    int error = -1;
    ASSERT_TRUE(SmallScan(disk.device)->SaveState(good, false, QStringLiteral("golden"), QByteArray("client"), &error));
    const QByteArray plain = Plain(good);
    ASSERT_FALSE(plain.isEmpty());
    const auto body = [&plain](const char* tag) { return plain.indexOf(tag, DeviceStateHeader::kSize); };
    const auto put32 = [](QByteArray* bytes, int at, quint32 value) {
        ByteWriter(bytes->data(), size_t(bytes->size())).PutLE32(size_t(at), value);
    };
    const auto put64 = [](QByteArray* bytes, int at, quint64 value) {
        ByteWriter(bytes->data(), size_t(bytes->size())).PutLE64(size_t(at), value);
    };
    // The second found file's name length, after its code, sector and size.
    const int second = body("FILE") + 4 + 20 + 20;
    const struct {
        const char* name;
        std::function<void(QByteArray*)> craft;
        const char* why;
    } cases[] = {
        {"another magic", [](QByteArray* b) { (*b)[0] = 'X'; }, "not a scan state file"},
        {"header size 91", [&](QByteArray* b) { put32(b, 4, 91); }, "header is of 91 bytes"},
        {"total that does not add up", [&](QByteArray* b) { put32(b, 8, 124); }, "does not add up"},
        {"another device", [&](QByteArray* b) { put64(b, 41, 6001); }, "device of 6001 sectors"},
        {"range count past the file",
         [&](QByteArray* b) {
             put32(b, 49, 0x01000000);
             put32(b, 8, quint32(93 + 6 + 16ull * 0x01000000 + 8));
         },
         "more than the file holds"},
        {"position past its range", [&](QByteArray* b) { put64(b, 74, 5000); }, "scan position"},
        {"found files past the file", [&](QByteArray* b) { put32(b, 86, 0x7FFFFFFF); }, "2147483647 found files"},
        {"found files the file lacks", [&](QByteArray* b) { put32(b, 86, 3); }, "2 has a type this catalogue lacks"},
        {"unknown chosen type", [&](QByteArray* b) { put32(b, 93 + 6 + 16, 100000); }, "file type 100000"},
        {"candidates past the file", [&](QByteArray* b) { put32(b, body("FATX") + 8, 0x7FFFFFFF); },
         "more than the file holds"},
        {"candidate records of another size", [&](QByteArray* b) { put32(b, body("EFAT") + 4, 608); },
         "records of 608 bytes"},
        {"volumes without candidates", [&](QByteArray* b) { put32(b, body("FATX") + 16, 1); }, "1 volumes"},
        {"templates past the file", [&](QByteArray* b) { put32(b, body("UDTF") + 4, 0xFFFFFFF0); },
         "templates text is longer"},
        {"unknown type code", [&](QByteArray* b) { put32(b, body("FILE") + 4, 0x3FFFFFF0); },
         "type this catalogue lacks"},
        {"found file outside the device", [&](QByteArray* b) { put64(b, body("FILE") + 8, 6000); },
         "outside the device"},
        {"name past the file", [&](QByteArray* b) { put32(b, second, 0xFFFFFFFF); }, "name of found file 1"},
        {"runs past the file", [&](QByteArray* b) { put64(b, second + 4 + 4, quint64(1) << 40); },
         "runs of found file 1"},
        {"metadata hits past the file", [&](QByteArray* b) { put32(b, body("MTDT") + 4, 0x7FFFFFFF); },
         "more metadata hits"},
        {"metadata hit of no kind", [&](QByteArray* b) { put32(b, body("MTDT") + 16, 99); }, "hit 0 is damaged"},
        {"client data past the file", [&](QByteArray* b) { put32(b, body("CLNT") + 4, 0x7FFFFFFF); },
         "caller's data is longer"},
        {"unknown section", [&](QByteArray* b) { b->replace(body("ZFSX"), 4, "ZZZZ"); }, "unknown section"},
        {"section twice", [&](QByteArray* b) { b->replace(body("EFAT"), 4, "FATX"); }, "out of order"},
        {"no end mark", [&](QByteArray* b) { b->chop(4); }, "ends before its end mark"},
        {"bytes after the end mark", [](QByteArray* b) { b->append("more"); }, "goes on after"},
    };
    const QString bad = dir.filePath(QStringLiteral("bad.state"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray crafted = plain;
        c.craft(&crafted);
        WritePlain(bad, crafted);
        QByteArray client("untouched");
        QString why;
        error = 0;
        std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk.device, bad, &client, &why, &error));
        EXPECT_EQ(loaded, nullptr);
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        EXPECT_NE(error, 0);
        EXPECT_TRUE(client.isEmpty());
    }

    // Cut anywhere, stored or with a damaged block, the file loads nothing.
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    file.close();
    for (int length = 0; length < raw.size(); ++length) {
        SCOPED_TRACE(length);
        QFile cut(bad);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(raw.left(length));
        cut.close();
        QString why;
        std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk.device, bad, nullptr, &why, &error));
        EXPECT_EQ(loaded, nullptr);
        EXPECT_FALSE(why.isEmpty());
    }
    QByteArray flipped = raw;
    flipped[raw.size() - 3] = char(flipped[raw.size() - 3] ^ 0x40);
    QFile damaged(bad);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(flipped);
    damaged.close();
    QString why;
    EXPECT_EQ(std::unique_ptr<CScanner>(CScanner::LoadState(disk.device, bad, nullptr, &why, &error)), nullptr);
    EXPECT_FALSE(why.isEmpty());
}

namespace {

// A detector of a family yet to come: it takes part in the file only through
// its section, a number it writes and reads back.
class NoteDetector : public CScanDetector, public DetectorState::Section {
public:
    bool ScanSector(quint64, int, bool, const char*, quint64*) override { return true; }
    bool SaveState(CStateStream* stream) override
    {
        return !failSave && DetectorState::PutField(stream, note, 4);
    }
    bool LoadState(DetectorState::Reader* reader, QString* why) override
    {
        quint64 value = 0;
        if (!reader->Field(&value, 4))
            return DetectorState::Fail(why, QStringLiteral("note missing"));
        note = quint32(value);
        return true;
    }
    quint32 note = 0;
    bool failSave = false;
};

struct NoteRig {
    NoteRig()
    {
        previous = CScanner::SetDetectorFactory([](int kind, CScanner*) -> CScanDetector* {
            return kind == FsHfsPlus ? new NoteDetector : nullptr;
        });
    }
    ~NoteRig() { CScanner::SetDetectorFactory(previous); }
    CScanner::DetectorFactory previous;
};

} // namespace

// A detector adds its section by being a DetectorState::Section: the scanner
// writes the family's tag and hands it the stream, and a loaded scanner's
// detector reads it back. A detector without a section refuses the save. A
// save that fails halfway leaves the file that was there as it was, and no
// half file beside it.
TEST(ScanStateFile, DetectorsAddTheirOwnSectionAndAFailedSaveKeepsTheOldFile)
{
    ScanDisk disk(6000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hook.state"));
    NoteRig rig;
    CScanner scanner(disk.device, {0}, {6000}, {FsHfsPlus}, false, false, nullptr, {}, QString(), false);
    auto* detector = dynamic_cast<NoteDetector*>(scanner.DetectorFor(FsHfsPlus));
    ASSERT_NE(detector, nullptr);
    detector->note = 0xC0FFEE;
    int error = -1;
    ASSERT_TRUE(scanner.SaveState(path, false, QString(), QByteArray(), &error)) << error;
    const QByteArray plain = Plain(path);
    EXPECT_EQ(plain.mid(DeviceStateHeader::kSize + 16, 12), QByteArray("HFSX\xEE\xFF\xC0\x00" "CMPT", 12));
    QString why;
    std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk.device, path, nullptr, &why, &error));
    ASSERT_NE(loaded, nullptr) << why.toStdString();
    EXPECT_EQ(dynamic_cast<NoteDetector*>(loaded->DetectorFor(FsHfsPlus))->note, 0xC0FFEEu);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    detector->failSave = true;
    EXPECT_FALSE(scanner.SaveState(path, true, QStringLiteral("longer"), QByteArray(), &error));
    EXPECT_NE(error, 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
    file.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("hook.state")});

    DetectorRig recording;
    CScanner other(disk.device, {0}, {6000}, {FsHfsPlus}, false, false, nullptr, {}, QString(), false);
    ASSERT_NE(other.DetectorFor(FsHfsPlus), nullptr);
    EXPECT_FALSE(other.SaveState(dir.filePath(QStringLiteral("none.state")), false, QString(), QByteArray(), &error));
    EXPECT_EQ(error, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.state"))));
}
