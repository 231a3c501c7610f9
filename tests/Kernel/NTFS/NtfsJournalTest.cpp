// The journal passes of a full NTFS scan over an mkntfs image whose $LogFile
// and $UsnJrnl:$J hold what tests/Kernel/NTFS/NtfsLogSynth.h wrote there;
// istat places the bytes and icat reads them back, so the kernel is never
// checked against itself alone. Then the log's structures on their own.

#include "../NtfsTestSupport.h"
#include "NtfsLogSynth.h"
#include "TestUtil.h"

#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/NTFS/NtfsJournal.h"
#include "Structures/NtfsLogFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace NtfsTest;
namespace S = NtfsLogSynth;

namespace {

// Serves both as the log's page size and as the cluster size of the images, so log page i is
// exactly entry i of a cluster list. An image with another cluster size would break every `*
// kPage` below.
constexpr quint32 kPage = 4096;
// Length of the sparse part at the front of $J: 1 MiB, or 256 clusters. Record positions in $J
// count from before it, so the first data byte is at 1048576.
constexpr qint64 kHole = 1 << 20;
// The logged run lists point here. Patched fills this cluster and the next with Pattern(8192, 9),
// which is the content expected of the files rebuilt from pairs.
constexpr quint64 kDataCluster = 3500;

// Packs a file reference: the record number in the low 48 bits, the sequence number in the top 16.
// Ref(5) is 0x0001000000000005.
quint64 Ref(quint64 record, quint16 sequence = 1) { return record | (quint64(sequence) << 48); }

// Bytes that step by 7 and wrap at 256. As 7 is odd, a value comes back only after 256 bytes, so
// data read from a slightly wrong offset does not compare equal.
QByteArray Pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + seed);
    return bytes;
}

// What Patched writes into the image. log must be exactly as long as the image's $LogFile, or
// Patched gives up; j may be shorter than its 64 KiB area and is padded with zeros.
struct Journal {
    QByteArray log;   // the whole $LogFile
    QByteArray j;     // the data part of $J (after the sparse part)
};

// The log: two restart pages, FILE images in pages 2 and 3 (one split
// between them), and from page 4 record groups of two pages with the pairs
// of a run-list update and a change-journal write.
QByteArray MakeLog(qint64 size)
{
    // Pages that nothing below overwrites stay 0xFF, the same filling the restart page test uses
    // for a log that was never used.
    QByteArray log(int(size), '\xFF');
    S::Restart restart;
    restart.fileSize = quint64(size);
    // replace() swaps one page for the bytes given, so these must be exactly one page long. Any
    // other length would shift the rest of the log and change its size.
    log.replace(0, int(kPage), S::RestartPage(restart));
    restart.currentLsn = 0x2000;
    log.replace(int(kPage), int(kPage), S::RestartPage(restart));

    auto image = [](quint32 number, quint64 parent, const char* name, const QByteArray& data) {
        S::Image i;
        i.number = number;
        i.parent = parent;
        i.name = QString::fromLatin1(name);
        i.data = data;
        return i;
    };
    const QByteArray report = S::FileImage(image(41, Ref(45), "report.txt", "logged report\n"));
    // Two images the scan is expected to pass over: one whose base reference names another record
    // (41), and one that has an attribute list. Neither ext.txt nor list.txt may turn up in the
    // tree.
    S::Image extension = image(43, Ref(5), "ext.txt", "x");
    extension.baseReference = Ref(41);
    S::Image listed = image(44, Ref(5), "list.txt", "x");
    listed.attributeList = true;
    const QByteArray split = S::FileImage(image(42, Ref(5), "split.txt", Pattern(300, 3)));
    // Offset 3896. The first 200 bytes of the image fill the page to its end, and the rest goes on
    // at byte 64 of the next page, where that page's data starts. Reading the image straight
    // across the boundary would mix in the page header.
    const int splitAt = int(kPage) - 200;
    // Record 46 is logged here as old.txt and again in the next page as new.txt. The test wants
    // the later image alone to come back.
    log.replace(2 * int(kPage), int(kPage),
                S::DataPage(kPage, {{64, report},
                                    {1024, S::FileImage(image(46, Ref(5), "old.txt", "old"))},
                                    {1536, S::FileImage(extension)},
                                    {2048, S::FileImage(listed)},
                                    {splitAt, split.left(200)}}));
    log.replace(3 * int(kPage), int(kPage),
                S::DataPage(kPage, {{64, split.mid(200)}, {1024, S::FileImage(image(46, Ref(5), "new.txt", "new"))}}));

    // Record pages start at page 4 and go out in groups of two. They reach log only through this
    // callback, which is why Finish has to run before log is returned.
    S::RecordPages pages(kPage, 4, 2, [&log](qint64 page, const QByteArray& bytes) {
        log.replace(int(page * kPage), bytes.size(), bytes);
    });
    qint64 lsn = 0x3000;
    // One run of 2 clusters at 3500, so a file rebuilt from it has 2 * 4096 = 8192 bytes.
    const QByteArray runs = S::MappingPairs({{qint64(kDataCluster), 2}});
    // Adds the two log records that together describe one file, under consecutive LSNs. The first
    // brings the runs, the second the record number, parent and name, so neither is enough alone.
    // Putting another record between them would change what is tested.
    auto pair = [&](quint64 record, quint64 parent, const char* name) {
        pages.Add(++lsn, S::MappingPairsUpdate(runs, runs));
        S::Usn u;
        u.file = Ref(record);
        u.parent = Ref(parent);
        u.name = QString::fromLatin1(name);
        pages.Add(++lsn, S::UsnWrite(S::UsnRecord(u)));
    };
    pages.Add(++lsn, S::Operation(9, 11));
    pair(40, 45, "a.txt");
    // Filler that makes the next pairs cross pages and groups.
    for (int i = 0; i < 40; ++i)
        pages.Add(++lsn, S::Operation(0x1B, 0) + Pattern(200, char(i)));
    // Each parent takes a different way into the tree: 30 has no folder anywhere, 51 is part of a
    // loop in $J, and 49 is known only from a version 3 journal record.
    pair(47, 30, "b.bin");
    pair(52, 51, "c.txt");
    pair(55, 49, "r.txt");
    pages.Finish();
    return log;
}

// $J from its first data byte: folders, repeats and records the pass refuses.
QByteArray MakeJ()
{
    QByteArray j;
    // Sets the record's sequence number to its own byte position in $J, hole included: 1048576 for
    // the first, 1048576 plus the length of the first for the second. j.size() has to be taken
    // before the append.
    auto add = [&](S::Usn u) {
        u.usn = kHole + j.size();
        j += S::UsnRecord(u);
    };
    // Builds a record with attribute 0x10, which marks a folder. The reason and version are
    // parameters because the test also checks which reasons are accepted and that both record
    // layouts are read.
    auto folder = [](quint64 file, quint64 parent, const char* name, quint32 reason = 0x100, int version = 2) {
        S::Usn u;
        u.file = file;
        u.parent = parent;
        u.name = QString::fromLatin1(name);
        u.reason = reason;
        u.attributes = 0x10;
        u.version = version;
        return u;
    };
    add(folder(Ref(45), Ref(5), "projects"));
    // The same folder a second time. It must not give a second entry, and the test counts exactly
    // one "projects".
    add(folder(Ref(45), Ref(5), "projects"));
    add(folder(Ref(26), Ref(5), "low"));
    // A folder that is its own parent by record number, though the two sequence numbers differ, so
    // comparing whole references would miss it. 0x33 is 51, the number loopB uses below; of the
    // two, loopB is the one that must come back.
    add(folder(Ref(0x33, 1), Ref(0x33, 2), "self"));
    S::Usn file = folder(Ref(48), Ref(5), "plain.txt");
    // With 0x20 in place of 0x10 the record describes a file. A journal record without a run list
    // gives no file, so plain.txt must stay absent.
    file.attributes = 0x20;
    add(file);
    add(folder(Ref(49), Ref(5), "renamed", 0x2000, 3));
    // Differs from the accepted folders in its reason, 0x80000000 alone, and is expected to be
    // left out.
    add(folder(Ref(54), Ref(5), "closed", 0x80000000));
    // A record whose sequence number is not its place: passed over 8 bytes at a time.
    S::Usn bogus = folder(Ref(53), Ref(5), "bogus");
    bogus.usn = 12345;
    // Appended by hand, because add would replace 12345 with the true position. The good records
    // after it show that the walk finds its way back.
    j += S::UsnRecord(bogus);
    // 50 names 51 as parent and 51 names 50, so neither leads to the root. The scan has to cut the
    // loop somewhere, or both folders and c.txt below them would be unreachable.
    add(folder(Ref(50), Ref(51), "loopA"));
    add(folder(Ref(51), Ref(50), "loopB"));
    return j;
}

class NtfsJournal : public ::testing::Test {
protected:
    CRoot* root = new CRoot;
    std::vector<std::unique_ptr<CDevice>> devices;
    QTemporaryDir dir;

    void SetUp() override { TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g"); }
    void TearDown() override
    {
        // The devices go before the root: DeleteIfIdle must return true, and the test fails if the
        // root is still in use.
        devices.clear();
        ASSERT_TRUE(root->DeleteIfIdle());
    }

    // journal.img with the log and $J written into their clusters (as istat
    // lists them) and read back with icat; empty when a tool is missing.
    QByteArray Patched(const Journal& journal)
    {
        const QString source = NtfsImage(QStringLiteral("journal"));
        const QString istat = FsFixtures::FindTool(QStringLiteral("istat"));
        const QString icat = FsFixtures::FindTool(QStringLiteral("icat"));
        const QString ifind = FsFixtures::FindTool(QStringLiteral("ifind"));
        if (source.isEmpty() || istat.isEmpty() || icat.isEmpty() || ifind.isEmpty())
            return QByteArray();
        // The changes are made to a copy in memory. The source image stays as it was, and the
        // patched bytes are written to the test's own directory for icat.
        QByteArray disk = ReadImage(source);
        // ifind prints the record number of $UsnJrnl. Output that is not a plain number becomes 0,
        // which the check further down turns into an empty result.
        const quint64 usn = RunText(ifind, {QStringLiteral("-n"), QStringLiteral("$Extend/$UsnJrnl"), source})
                                .trimmed()
                                .toULongLong();
        const QVector<qint64> logClusters = S::IstatClusters(istat, source, 2, QStringLiteral("$DATA (128-1)"));
        const QVector<qint64> jClusters = S::IstatClusters(istat, source, usn, QStringLiteral("Name: $J"));
        EXPECT_EQ(logClusters.size() * kPage, qint64(journal.log.size()));
        // 1 MiB of hole and 64 KiB of data make 256 + 16 = 272 clusters. The list has entries for
        // the hole too, and the copy loop below counts on that.
        EXPECT_EQ(jClusters.size() * qint64(kPage), kHole + 65536);
        if (usn == 0 || logClusters.size() * kPage != qint64(journal.log.size()))
            return QByteArray();
        // Goes cluster by cluster through the list, so a fragmented log is patched correctly as
        // well.
        for (int i = 0; i < logClusters.size(); ++i)
            disk.replace(int(logClusters[i] * kPage), int(kPage), journal.log.mid(i * int(kPage), int(kPage)));
        const QByteArray j = journal.j.leftJustified(65536, '\0');
        // i starts at 256, the first cluster after the hole, while k counts pages of j from 0.
        // Starting i at 0 would write to entries that have no cluster behind them.
        for (int i = int(kHole / kPage), k = 0; i < jClusters.size(); ++i, ++k)
            disk.replace(int(jClusters[i] * kPage), int(kPage), j.mid(k * int(kPage), int(kPage)));
        disk.replace(int(kDataCluster * kPage), 2 * int(kPage), Pattern(2 * int(kPage), 9));
        const QString path = dir.filePath(QStringLiteral("patched.img"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(disk) != disk.size())
            return QByteArray();
        out.close();
        // Reads a stream back with icat. If the tool fails, the output is short or empty and the
        // comparison below reports it.
        auto cat = [&](const QString& address) {
            QProcess process;
            process.start(icat, {path, address});
            process.waitForFinished(60000);
            return process.readAllStandardOutput();
        };
        EXPECT_TRUE(cat(QStringLiteral("2")) == journal.log) << "icat does not read the log as written";
        EXPECT_TRUE(cat(QStringLiteral("%1-128-4").arg(usn)) == QByteArray(int(kHole), '\0') + j)
            << "icat does not read $J as written";
        return disk;
    }
};

// A tree entry with its full path from the volume root, without a leading slash. The entry belongs
// to the tree, so rows are of use only while the volume is there.
struct Found {
    QString path;
    CEntry* entry = nullptr;
};

// Lists a folder's entries depth first, each folder ahead of its contents. The depth limit turns a
// loop in the tree into a test failure instead of endless recursion; the assertion leaves just the
// current call, so the callers go on with their next child.
void Collect(CEntry* folder, const QString& prefix, QVector<Found>* rows, int depth = 0)
{
    ASSERT_LT(depth, 64) << "the tree below " << prefix.toStdString() << " loops";
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        rows->append({path, child});
        Collect(child, path + QLatin1Char('/'), rows, depth + 1);
    }
}

CEntry* At(const QVector<Found>& rows, const QString& path)
{
    for (const Found& row : rows)
        if (row.path == path)
            return row.entry;
    return nullptr;
}

// Drives a scan from ScanBegin through the steps to ScanEnd. A step that reports an advance of 0
// still moves on by one, and the cap on steps ends a scan that would take far too long.
void FullScan(CVolumeNTFS* volume)
{
    int unit = 0;
    const quint64 total = volume->ScanBegin(true, &unit, QByteArray());
    quint64 folders = 0, files = 0, count = 0;
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode);
        position += advance ? advance : 1;
        ASSERT_LT(++count, 100000u);
    }
    volume->ScanEnd(total, &count, 0);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
qint64 StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // For "VmRSS:   1234 kB" this drops the name and colon, trims the blanks and takes the first
    // word, giving 1234.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(int(strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The whole content of an entry. A failed read returns the text "unreadable", so it cannot pass
// for an empty file; an entry of size 0 returns empty without a read.
QByteArray ReadAll(CEntry* entry)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    int error = 0;
    if (!data.isEmpty() && !entry->ReadData(0, quint32(data.size()), data.data(), &error))
        return QByteArray("unreadable");
    return data;
}

} // namespace

// What the log and the change journal describe comes back: files from FILE
// images and from run-list/journal pairs, and the folders of the journal,
// which adopt the orphans that waited for them. Two folders that name each
// other as parent stay reachable below the lost and found.
TEST_F(NtfsJournal, FullScanRecoversFromLogAndChangeJournal)
{
    Journal journal;
    // 2 MiB has to match the $LogFile that mkntfs made in journal.img, or Patched returns nothing.
    journal.log = MakeLog(2 << 20);
    journal.j = MakeJ();
    const QByteArray disk = Patched(journal);
    TOOLKIT_REQUIRE(!disk.isEmpty(), "journal.img, istat, icat or ifind is missing");
    CVolumeNTFS* volume = MountInMemory(root, &devices, disk, 9);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->GetLogFileData(), nullptr);
    FullScan(volume);
    QVector<Found> rows;
    Collect(volume->GetRootEntry(), QString(), &rows);
    QStringList paths;
    for (const Found& row : rows)
        if (!row.path.startsWith(QLatin1Char('$')))
            paths << row.path;
    paths.sort();

    // Files from pairs carry 0x00800000, which files from FILE images lack. An empty data field
    // means the content is not compared. In the last path, c.txt has parent 51 (loopB), loopB has
    // parent 50 (loopA), and loopA's parent 51 is replaced by a virtual folder, which cuts the
    // loop.
    const struct {
        const char* path;
        quint32 attributes;   // 0: present, not checked
        QByteArray data;
    } present[] = {
        {"keep/live.txt", 0, Pattern(0, 0)},
        {"projects", 0x82000010, {}},
        {"projects/report.txt", 0x84000000, "logged report\n"},
        {"projects/a.txt", 0x84800000, Pattern(8192, 9)},
        {"split.txt", 0x84000000, Pattern(300, 3)},
        {"new.txt", 0x84000000, "new"},
        {"renamed/r.txt", 0x84800000, Pattern(8192, 9)},
        {"renamed", 0x82000010, {}},
        {"! Lost & Found !/Virt_Dir_000030/b.bin", 0x84800000, Pattern(8192, 9)},
        {"! Lost & Found !/Virt_Dir_000051/loopA/loopB/c.txt", 0x84800000, {}},
    };
    for (const auto& p : present) {
        SCOPED_TRACE(p.path);
        CEntry* entry = At(rows, QString::fromLatin1(p.path));
        ASSERT_NE(entry, nullptr) << paths.join(QLatin1Char('\n')).toStdString();
        if (p.attributes) {
            // The mask keeps the bits the table sets plus others that must be clear, so a file
            // with the folder bit 0x10 fails. Bits outside the mask may have any value.
            EXPECT_EQ(entry->GetAttributes() & 0xEF800010, p.attributes);
        }
        if (!p.data.isEmpty()) {
            EXPECT_TRUE(ReadAll(entry) == p.data);
        }
    }
    // These are searched as substrings of all paths, so a new fixture name that contains "low" or
    // "self" would fail here. The '|' between paths prevents a match across two of them.
    for (const char* name : {"old.txt", "ext.txt", "list.txt", "low", "self", "plain.txt", "bogus", "closed"})
        EXPECT_FALSE(paths.join(QLatin1Char('|')).contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(paths.filter(QRegularExpression(QStringLiteral("^projects$"))).size(), 1);

    // The split image names the page where it began (page 0 is the log's third page).
    auto* split = dynamic_cast<CEntryNTFS*>(At(rows, QStringLiteral("split.txt")));
    ASSERT_NE(split, nullptr);
    // 4096 - 200 = 3896, counted from the log's third page.
    EXPECT_EQ(split->GetRecordPosition(), qint64(kPage - 200));
    auto* report = dynamic_cast<CEntryNTFS*>(At(rows, QStringLiteral("projects/report.txt")));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->GetRecordPosition(), 64);
    quint64 folders = 0, files = 0, streams = 0;
    static_cast<CEntryNTFS*>(volume->GetRootEntry())->CountEntries(true, true, &folders, &files, &streams);
    EXPECT_GT(files, 0u);

    // Logged run lists: runs that leave the volume, or more clusters than a
    // byte count can hold, give no runs at all.
    const struct {
        const char* name;
        QVector<S::Run> runs;
        qint64 clusters;
    } lists[] = {
        {"plain", {{100, 4}, {-1, 8}, {50, 2}}, 14},
        {"past the volume", {{100, 4}, {4095, 2}}, 0},
        {"more clusters than bytes can count", QVector<S::Run>(20, {-1, 0x7FFFFFFFFFFF}) << S::Run{100, 1}, 0},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        const QByteArray pairs = S::MappingPairs(list.runs);
        QVector<qint64> starts, lengths;
        EXPECT_EQ(volume->DecodeRunList(reinterpret_cast<const quint8*>(pairs.constData()), pairs.size(), &starts,
                                        &lengths),
                  list.clusters);
        // A refused list leaves nothing behind, not even the good runs decoded before the bad one.
        EXPECT_EQ(starts.size(), list.clusters ? list.runs.size() : 0);
    }
}

// The log pass holds a few pages of the log, never the whole log: over a 20
// MiB log in an image file the resident set grows by far less than the log.
TEST_F(NtfsJournal, LogIsReadPageByPage)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps freed pages resident, so the figure says nothing.
    GTEST_SKIP() << "resident set not measurable under the address sanitizer";
#endif
    const QString istat = FsFixtures::FindTool(QStringLiteral("istat"));
    TOOLKIT_REQUIRE(!istat.isEmpty(), "istat (sleuthkit) is missing");
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    TOOLKIT_REQUIRE(peak.open(QIODevice::WriteOnly), "the peak resident set cannot be reset here");
    const QString path = dir.filePath(QStringLiteral("log.img"));
    {
        QFile image(path);
        ASSERT_TRUE(image.open(QIODevice::WriteOnly) && image.resize(qint64(4) << 30));
    }
    // At 4 GiB mkntfs makes a log of about 20 MiB.
    ASSERT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("mkntfs")),
                                     {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"),
                                      QStringLiteral("-c"), QStringLiteral("4096"), path},
                                     120000)
                     .isNull());
    const QVector<qint64> clusters = S::IstatClusters(istat, path, 2, QStringLiteral("$DATA (128-1)"));
    const qint64 logSize = clusters.size() * qint64(kPage);
    // The log must be large enough to stand out from the ordinary growth of the process, since the
    // limit below is a share of its size.
    ASSERT_GE(logSize, qint64(16) << 20);
    {
        // The block closes the file, and so writes out what QFile still buffers, before the device
        // opens the same path.
        QFile image(path);
        ASSERT_TRUE(image.open(QIODevice::ReadWrite));
        // Drops pages past the end of the log, because the last group of four may reach beyond it.
        auto put = [&](qint64 page, const QByteArray& bytes) {
            if (page < clusters.size()) {
                ASSERT_TRUE(image.seek(clusters[int(page)] * kPage) && image.write(bytes) == bytes.size());
            }
        };
        S::Restart restart;
        restart.fileSize = quint64(logSize);
        put(0, S::RestartPage(restart));
        put(1, S::RestartPage(restart));
        put(2, S::DataPage(kPage, {}));
        put(3, S::DataPage(kPage, {}));
        S::RecordPages pages(kPage, 4, 4, put);
        const QByteArray runs = S::MappingPairs({{1000, 4}});
        // Fills the log nearly to its end with records of about 1100 bytes, and puts a file's pair
        // before every 200th. That spacing is what the expected file count below is worked out
        // from.
        for (quint64 n = 0; pages.NextPage() < clusters.size() - 1; ++n) {
            if (n % 200 == 0) {
                pages.Add(qint64(2 * n), S::MappingPairsUpdate(runs, runs));
                S::Usn u;
                u.file = 16 + n % 11;   // below the new volume's MFT size
                u.parent = 5;
                u.name = QStringLiteral("f%1").arg(n);
                pages.Add(qint64(2 * n + 1), S::UsnWrite(S::UsnRecord(u)));
            }
            pages.Add(qint64(2 * n + 1), S::Operation(0x1B, 0) + QByteArray(1000, 'x'));
        }
        pages.Finish();
    }
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    auto* volume = device && device->GetVolumeCount() == 1 ? dynamic_cast<CVolumeNTFS*>(device->GetVolume(0)) : nullptr;
    ASSERT_NE(volume, nullptr);
    int unit = 0;
    // PlaceLogFileEntries is called directly after ScanBegin, without scan steps, so the figure
    // covers the log pass alone.
    volume->ScanBegin(true, &unit, QByteArray());
    QVector<NtfsLoggedFile> files;
    quint64 folders = 0, fileCount = 0;
    // Writing 5 to clear_refs resets VmHWM to the current resident set. QFile buffers the byte, so
    // close() is what hands it to the kernel, and it has to come before the first measurement.
    // Resetting any earlier would count the peak of the preparations.
    ASSERT_EQ(peak.write("5"), 1);
    peak.close();
    const qint64 before = StatusKiB("VmRSS");
    volume->PlaceLogFileEntries(&files, &folders, &fileCount);
    const qint64 grown = (StatusKiB("VmHWM") - before) * 1024;
    // The walk went through the whole log.
    EXPECT_GE(files.size(), int(logSize / 1100 / 200) - 2);
    EXPECT_LT(grown, logSize / 4) << "the log pass grew the resident set by " << grown << " bytes";
    quint64 count = 0;
    volume->ScanEnd(0, &count, 0);
}

// Restart pages: which one a log is read with, and which are refused.
TEST(NtfsLogStructures, RestartPageChoice)
{
    // A log of the given size with one or two restart pages. Without a second, page 1 stays 0xFF
    // and offers no choice.
    auto log = [](qint64 size, const S::Restart& first, const S::Restart* second) {
        QByteArray bytes(int(size), '\xFF');
        bytes.replace(0, int(kPage), S::RestartPage(first));
        if (second)
            bytes.replace(int(kPage), int(kPage), S::RestartPage(*second));
        return bytes;
    };
    S::Restart a;
    a.fileSize = 2 << 20;
    a.currentLsn = 100;
    S::Restart b = a;
    b.currentLsn = 200;
    S::Restart chkd = a;
    chkd.magic = "CHKD";
    chkd.chkdskLsn = 300;
    chkd.protect = false;
    S::Restart dirty = a;
    dirty.chkdskLsn = 5;
    S::Restart bits = a;
    bits.sequenceBits = 40;
    // result and lsn are separate outcomes: false means the log is refused, while true with -1
    // means the call succeeds but there is no restart page to use, as with a log that was never
    // used.
    const struct {
        const char* name;
        QByteArray bytes;
        bool result;
        qint64 lsn;   // -1: no page
    } cases[] = {
        {"larger LSN wins", log(2 << 20, a, &b), true, 200},
        {"tie keeps the first", log(2 << 20, b, &b), true, 200},
        {"unprotected CHKD", log(2 << 20, chkd, nullptr), true, 300},
        {"RSTR with a chkdsk LSN", log(2 << 20, dirty, nullptr), false, -1},
        {"wrong sequence number bits", log(2 << 20, bits, nullptr), false, -1},
        {"100 KiB log", log(100 << 10, a, nullptr), false, -1},
        {"32 KiB log", log(32 << 10, a, nullptr), true, -1},
        {"never used", QByteArray(2 << 20, '\xFF'), true, -1},
    };
    CRoot* root = new CRoot;
    {
        // The inner block destroys the devices before DeleteIfIdle is asked about the root.
        std::vector<std::unique_ptr<CDevice>> devices;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            devices.push_back(Disk::MemoryDevice(root, c.bytes));
            CEntryHandleNTFS handle(devices.back().get(), 9);
            // Maps the whole device as one run of 512-byte units from 0, so the handle reads the
            // bytes as if they were the log itself: 2 MiB is 4096 units.
            handle.AddClusterRun(0, quint64(c.bytes.size()) / 512, false);
            handle.SetAttributeDataSize(c.bytes.size());
            QByteArray page;
            EXPECT_EQ(NTFS_ReadRestartPage(&handle, &page), c.result);
            if (c.lsn < 0) {
                EXPECT_TRUE(page.isEmpty());
            } else {
                // The copy is fixed up: the LSN of its restart area, or a CHKD page's own.
                const bool restart = page.startsWith("RSTR");
                EXPECT_EQ(qint64(S::Get(page, restart ? 0x30 : 0x08, 8)), c.lsn);
            }
        }
    }
    ASSERT_TRUE(root->DeleteIfIdle());
}

// Change-journal records of both versions, and the rules the walk keeps
// against lengths, offsets and names that leave the record or the block.
TEST(NtfsLogStructures, UsnRecordBounds)
{
    S::Usn u;
    u.file = Ref(60);
    u.parent = Ref(5);
    // The record claims position 4096, and the soundness check gets the same number as the place
    // where it was found.
    u.usn = 4096;
    u.name = QStringLiteral("folder");
    for (int version : {2, 3}) {
        u.version = version;
        const QByteArray record = S::UsnRecord(u);
        NtfsUsnRecord read;
        ASSERT_TRUE(NTFS_ReadUsnRecord(record.constData(), size_t(record.size()), 0, &read));
        EXPECT_TRUE(NTFS_IsSoundUsnRecord(read, size_t(record.size()), 4096));
        EXPECT_EQ(read.RecordNumber(), 60u);
        EXPECT_EQ(read.ParentNumber(), 5u);
        // The length is in bytes, not characters: six UTF-16 units for "folder" make 12.
        EXPECT_EQ(read.nameLength, 12);
        // Each case spoils one thing and leaves the rest valid: 584 is a multiple of 8 and fits in
        // 4096, so only the upper limit can refuse it. The name fields lie 16 bytes further on in
        // version 3, whose two file references take 16 bytes each instead of 8.
        const struct {
            const char* name;
            int at;
            quint64 value;
            int bytes;
            size_t available;
        } bad[] = {
            {"length past the block", 0, quint64(record.size()), 4, size_t(record.size() - 8)},
            {"length not a multiple of 8", 0, quint64(record.size() + 4), 4, 4096},
            {"length above 576", 0, 584, 4, 4096},
            {"name past the record", version == 3 ? 0x48 : 0x38, 200, 2, 4096},
            {"name offset in the fixed part", version == 3 ? 0x4A : 0x3A, 40, 2, 4096},
        };
        for (const auto& b : bad) {
            SCOPED_TRACE(b.name);
            QByteArray changed = record;
            S::Put(changed, b.at, b.value, b.bytes);
            // Reading still succeeds on a spoiled record, as it only takes the fields from the
            // buffer. Refusing bad values is left to NTFS_IsSoundUsnRecord, so callers need both.
            ASSERT_TRUE(NTFS_ReadUsnRecord(changed.constData(), size_t(changed.size()), 0, &read));
            EXPECT_FALSE(NTFS_IsSoundUsnRecord(read, b.available, 4096));
        }
        EXPECT_FALSE(NTFS_IsSoundUsnRecord(read, size_t(record.size()), 4104));
        // A fixed part cut by the buffer's end is not read at all.
        EXPECT_FALSE(NTFS_ReadUsnRecord(record.constData(), 40, 0, &read));
    }
}
