// The entries of an NTFS volume the raw scan rebuilt: the FILE records found
// outside its MFT (a volume formatted again over a used one) come back under
// their old folders, read where they were found, against fls and icat of the
// volume before the format; the volume's saved state gives the same tree in a
// fresh volume of the same candidate, and a cut state is refused.

#include "ScanDeviceSupport.h"
#include "NtfsTestSupport.h"

#include "CEntry.h"
#include "DiscoveryTestSupport.h"
#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CScanEntryNTFS.h"
#include "FS/NTFS/CScanVolumeNTFS.h"
#include "FS/NTFS/CScannerNTFS.h"
#include "FileSystemFixtures.h"
#include "Structures/ByteReader.h"
#include "VolumeFixtures.h"
#include "VolumeTestFakes.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ScanTest;
using NtfsTest::LostNtfs;
using NtfsTest::NtfsScanner;
using NtfsTest::ScanVolume;
using VolumeFakes::MemoryStream;

namespace {

constexpr quint64 kReformatted = 40960;

// fls -r -p of the volume before it was formatted again: path to inode.
QHash<QString, QString> OldTree(const QString& image)
{
    const QString output = QString::fromUtf8(FsFixtures::RunTool(
        QStringLiteral("fls"), {"-o", QString::number(kReformatted), "-r", "-p", image}));
    static const QRegularExpression line(QStringLiteral("^\\S/\\S (\\d+)-\\d+-\\d+:\\t(.*)$"));
    QHash<QString, QString> paths;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            paths.insert(m.captured(2), m.captured(1));
    }
    return paths;
}

// The quick-format disk with the old records past the new MFT's end moved
// out of the MFT area into free clusters near the volume's end (the old
// places zeroed): only the raw scan finds them, outside the MFT.
// Records 65 to 127 of the old tree, each 1024 bytes, as the patch sees them.
using RecordPatch = std::function<void(QByteArray* records)>;

QString MovedRecordsImage(const QString& name = QStringLiteral("moved.img"), const RecordPatch& patch = {})
{
    static QTemporaryDir dir;
    static QHash<QString, QString> made;
    if (made.contains(name))
        return made.value(name);
    const QString path = [&]() -> QString {
        const QString source = LostNtfs(QStringLiteral("lost-ntfs-quick.img"));
        const QString target = dir.filePath(name);
        if (source.isEmpty() || !dir.isValid()
            || FsFixtures::RunTool(QStringLiteral("cp"), {"--sparse=always", source, target}).isNull())
            return QString();
        QFile file(target);
        if (!file.open(QIODevice::ReadWrite))
            return QString();
        const qint64 volume = qint64(kReformatted) * 512;
        file.seek(volume);
        const QByteArray boot = file.read(512);
        const ByteReader b(boot);
        const qint64 cluster = qint64(b.LE16(0x0B)) * b.U8(0x0D);
        const qint64 clusters = qint64(b.LE64(0x28)) * 512 / cluster;
        const qint64 mft = volume + qint64(b.LE64(0x30)) * cluster;
        const qint64 first = 65, count = 63;
        file.seek(mft + first * 1024);
        QByteArray records = file.read(count * 1024);
        if (records.size() != count * 1024 || !records.startsWith("FILE"))
            return QString();
        if (patch)
            patch(&records);
        // Sixteen free clusters below the last one, past the MFT area a scan reads.
        qint64 place = -1;
        for (qint64 c = clusters - 20; place < 0 && c > qint64(b.LE64(0x30)) + 1024; c -= 16) {
            file.seek(volume + c * cluster);
            if (file.read(16 * cluster).count('\0') == int(16 * cluster))
                place = volume + c * cluster;
        }
        if (place < 0)
            return QString();
        file.seek(place);
        file.write(records);
        file.seek(mft + first * 1024);
        file.write(QByteArray(int(count * 1024), '\0'));
        return target;
    }();
    made.insert(name, path);
    return path;
}

// A copy of a lost-NTFS disk changed by patch (the file open for writing);
// empty when the disk or the patch failed.
QString PatchedImage(const QString& source, const QString& name, const std::function<bool(QFile*)>& patch)
{
    static QTemporaryDir dir;
    const QString from = LostNtfs(source);
    const QString target = dir.filePath(name);
    if (from.isEmpty() || !dir.isValid()
        || FsFixtures::RunTool(QStringLiteral("cp"), {"--sparse=always", from, target}).isNull())
        return QString();
    QFile file(target);
    return file.open(QIODevice::ReadWrite) && patch(&file) ? target : QString();
}

// Byte offset of MFT record number of the reformatted volume (its MFT is one run).
qint64 RecordOffset(QFile* file, qint64 number)
{
    const qint64 volume = qint64(kReformatted) * 512;
    file->seek(volume);
    const QByteArray boot = file->read(512);
    const ByteReader b(boot);
    return volume + qint64(b.LE64(0x30)) * b.LE16(0x0B) * b.U8(0x0D) + number * 1024;
}

// Sets the parent reference of every $FILE_NAME of record number (65 to 127).
void SetParent(QByteArray* records, int number, quint64 parent)
{
    char* record = records->data() + (number - 65) * 1024;
    const ByteReader r(record, 1024);
    for (size_t at = r.LE16(0x14); at + 24 < 1024 && r.LE32(at) != 0xFFFFFFFF && r.LE32(at + 4); at += r.LE32(at + 4))
        if (r.LE32(at) == 0x30)
            ByteWriter(record, 1024).PutLE64(at + r.LE16(at + 0x14), parent);
}

// Path below the root; "" for the root.
QString PathOf(CEntry* entry)
{
    QStringList parts;
    for (CEntry* at = entry; at && at->GetParentEntry(); at = at->GetParentEntry())
        parts.prepend(at->GetDisplayName());
    return parts.join(QLatin1Char('/'));
}

void Collect(CEntry* folder, QVector<CEntry*>* out, int depth = 0)
{
    for (int i = 0; depth < 16 && folder->IsChildListRead() && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        out->append(child);
        Collect(child, out, depth + 1);
    }
}

// One line per entry of the tree as far as its lists were read: what a
// saved state must give back.
QStringList Listing(CVolume* volume)
{
    QVector<CEntry*> entries;
    Collect(volume->GetRootEntry(), &entries);
    QStringList lines;
    for (CEntry* entry : entries) {
        auto* scan = dynamic_cast<CScanEntryNTFS*>(entry);
        lines << QStringLiteral("%1 id=%2 a=%3 s=%4 at=%5/%6 seq=%7 found=%8")
                     .arg(PathOf(entry))
                     .arg(qint64(entry->GetId()))
                     .arg(entry->GetAttributes(), 0, 16)
                     .arg(entry->GetStateFlags(), 0, 16)
                     .arg(scan ? scan->GetRecordSector() : -2)
                     .arg(scan && scan->IsReadAtSector())
                     .arg(scan ? scan->GetSequence() : 0)
                     .arg(scan ? scan->GetFoundIndex() : -2);
    }
    return lines;
}

struct Found {
    CRoot root;
    std::unique_ptr<CScanner> scanner;
    CScanVolumeNTFS* volume = nullptr;
    CScannerNTFS* detector = nullptr;
    CDevice* device = nullptr;
};

// The reformatted volume of the quick-format disk, scanned for deleted files.
bool ScanReformatted(Found* f, const QString& image = MovedRecordsImage(), bool full = true)
{
    if (image.isEmpty())
        return false;
    CDevice* device = Disk::OpenImage(&f->root, image);
    f->device = device;
    if (!device)
        return false;
    f->scanner = NtfsScanner(device);
    f->detector = dynamic_cast<CScannerNTFS*>(f->scanner->DetectorFor(FsNtfs));
    Thread_ScanDevice* job = Thread_ScanDevice::Start(f->scanner.get());
    if (!job || !TestUtil::WaitFor([job] { return job->isFinished(); }, 120000))
        return false;
    QCoreApplication::processEvents();
    int best = -1;
    for (unsigned i = 0; i < f->scanner->GetFoundVolumeCount(); ++i) {
        auto* volume = dynamic_cast<CScanVolumeNTFS*>(f->scanner->GetFoundVolume(int(i)));
        const int grade = volume ? int(volume->GetQualityGrade(nullptr, nullptr)) : -1;
        if (volume && volume->GetFirstSector() == kReformatted && grade > best) {
            f->volume = volume;
            best = grade;
        }
    }
    if (!f->volume || !f->detector)
        return false;
    ScanVolume(f->volume, full);
    return true;
}

// Entries of the tree by path.
QHash<QString, CEntry*> ByPath(CVolume* volume)
{
    QVector<CEntry*> entries;
    Collect(volume->GetRootEntry(), &entries);
    QHash<QString, CEntry*> paths;
    for (CEntry* entry : entries)
        paths.insert(PathOf(entry), entry);
    return paths;
}

} // namespace

// The old files found outside the new MFT are entries of their own kind, read
// at their sectors, in their old folders (or waiting below "! Lost & Found !"
// for a folder never found); their names are the old tree's and their data
// the old files' (icat), never that of the new record with their number.
TEST(ScanVolumeNtfs, RecordsFoundOutsideTheMftComeBackInTheirFolders)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    Found f;
    TOOLKIT_REQUIRE(!intact.isEmpty() && !MovedRecordsImage().isEmpty(),
                    "the lost NTFS disks were not made (tools missing)");
    ASSERT_TRUE(ScanReformatted(&f));
    const QHash<QString, QString> old = OldTree(intact);
    ASSERT_FALSE(old.isEmpty());
    QSet<QString> oldNames;
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        oldNames.insert(it.key().section(QLatin1Char('/'), -1));

    QVector<CEntry*> entries;
    Collect(f.volume->GetRootEntry(), &entries);
    int outside = 0, inFolders = 0, compared = 0;
    for (CEntry* entry : entries) {
        auto* scan = dynamic_cast<CScanEntryNTFS*>(entry);
        ASSERT_NE(scan, nullptr);
        if (!scan->IsReadAtSector())
            continue;
        const QString path = PathOf(entry);
        SCOPED_TRACE(path.toStdString());
        ++outside;
        EXPECT_TRUE(entry->GetStateFlags() & CScanVolumeNTFS::FoundOutsideMft);
        EXPECT_GT(scan->GetRecordSector(), 0);
        EXPECT_GE(scan->GetFoundIndex(), 0);
        EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
        EXPECT_TRUE(oldNames.contains(entry->GetDisplayName()));
        if (path.startsWith(QStringLiteral("! Lost & Found !/")))
            continue;
        // Placed in a folder: the old path exactly.
        ++inFolders;
        EXPECT_TRUE(old.contains(path));
        if (!(entry->GetAttributes() & AttrDirectory) && old.contains(path)) {
            ++compared;
            const QByteArray icat = FsFixtures::RunTool(
                QStringLiteral("icat"), {"-o", QString::number(kReformatted), intact, old.value(path)});
            EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(entry)), FsFixtures::Md5(icat));
        }
    }
    // Docs/Old, Photos, four files and twelve in Docs/Old; Docs's record now holds the new file.
    EXPECT_EQ(outside, 18);
    EXPECT_GE(inFolders, 3);
    EXPECT_GE(compared, 2);
    EXPECT_EQ(f.volume->GetTornFoundCount(), 0);
}

// The scanned volume's state loads into a fresh volume of the same candidate
// and lists the same tree, found entries reading the same data; a state cut
// anywhere is refused, and a cut inside the entries leaves the tree as it was.
TEST(ScanVolumeNtfs, SavedStateGivesTheSameTreeAndACutOneIsRefused)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    Found f;
    TOOLKIT_REQUIRE(!MovedRecordsImage().isEmpty(),
                    "the lost NTFS disks were not made (tools missing)");
    ASSERT_TRUE(ScanReformatted(&f));
    const QStringList before = Listing(f.volume);
    ASSERT_GT(before.size(), 20);

    MemoryStream saved;
    ASSERT_TRUE(f.volume->SaveToStream(&saved));
    const int version = 100;
    CDevice* device = f.device;
    {
        CScanVolumeNTFS fresh(device, f.detector->RecordTable(), f.volume->GetCandidate());
        MemoryStream in(saved.bytes);
        ASSERT_TRUE(fresh.LoadFromStream(&in, version));
        EXPECT_EQ(in.position, saved.bytes.size());
        EXPECT_EQ(Listing(&fresh).join('\n').toStdString(), before.join('\n').toStdString());
        // A found file reads the same bytes in both.
        QVector<CEntry*> ours, theirs;
        Collect(f.volume->GetRootEntry(), &ours);
        Collect(fresh.GetRootEntry(), &theirs);
        ASSERT_EQ(ours.size(), theirs.size());
        int compared = 0;
        for (int i = 0; i < ours.size() && compared < 8; ++i) {
            auto* scan = dynamic_cast<CScanEntryNTFS*>(theirs[i]);
            if (!scan || !scan->IsReadAtSector() || (scan->GetAttributes() & AttrDirectory))
                continue;
            ++compared;
            EXPECT_EQ(FsFixtures::ReadEntry(theirs[i]), FsFixtures::ReadEntry(ours[i])) << PathOf(ours[i]).toStdString();
        }
        EXPECT_GT(compared, 0);
        EXPECT_EQ(fresh.GetRecord0(), f.volume->GetRecord0());
        ASSERT_NE(fresh.GetRunHandle(), nullptr);
        EXPECT_EQ(fresh.GetRunHandle()->GetAttributeDataSize(), f.volume->GetRunHandle()->GetAttributeDataSize());
    }
    ASSERT_TRUE(f.volume->GetRecord0().startsWith("FILE"));

    // The rebuilt volume's own part: its block, its runs and their handle, the
    // candidate, counts and flags, record 0 and the two sectors.
    MemoryStream handle;
    ASSERT_NE(f.volume->GetRunHandle(), nullptr);
    ASSERT_TRUE(f.volume->GetRunHandle()->SaveToStream(&handle));
    const int runs = 17 * f.volume->GetMftRuns().size() + handle.bytes.size();
    const int own = 57 + runs + 172 + 11 + 4096 + 16;
    const int size = saved.bytes.size();

    // The older form kept no runs and no run handle, and record 0 as zeros:
    // it loads the same tree, the record 0 of the mount standing.
    {
        QByteArray block = saved.bytes.mid(size - own, 57);
        ByteWriter(block.data(), 57).PutLE32(38, 0);
        block[42] = 0;
        const QByteArray older = saved.bytes.left(size - own) + block + saved.bytes.mid(size - own + 57 + runs, 183)
                                 + QByteArray(4096, '\0') + saved.bytes.right(16);
        CScanVolumeNTFS fresh(device, f.detector->RecordTable(), f.volume->GetCandidate());
        MemoryStream in(older);
        ASSERT_TRUE(fresh.LoadFromStream(&in, version));
        EXPECT_EQ(in.position, older.size());
        EXPECT_EQ(Listing(&fresh).join('\n').toStdString(), before.join('\n').toStdString());
        EXPECT_EQ(fresh.GetRecord0(), f.volume->GetRecord0());
    }

    // Cut in the volume record, inside the entries, in the rebuilt volume's
    // block, runs, candidate and record 0.
    const int entriesCut = (size - own) / 3;
    for (int cut : {40, entriesCut, size - own + 30, size - own + 57 + 5, size - 4096 - 40, size - 1}) {
        SCOPED_TRACE(cut);
        CScanVolumeNTFS fresh(device, f.detector->RecordTable(), f.volume->GetCandidate());
        const QStringList untouched = Listing(&fresh);
        MemoryStream in(saved.bytes.left(cut));
        EXPECT_FALSE(fresh.LoadFromStream(&in, version));
        if (cut <= entriesCut) {
            EXPECT_EQ(Listing(&fresh), untouched);
        }
    }
}

// A found entry's own fields before its entry record: the oldest form carried
// the record's sector in place of the marker; the later one keeps it as the
// record position, so a loaded found entry still reads its record there.
TEST(ScanVolumeNtfs, EntryStateFormsKeepTheRecordSector)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    Found f;
    TOOLKIT_REQUIRE(!MovedRecordsImage().isEmpty(),
                    "the lost NTFS disks were not made (tools missing)");
    ASSERT_TRUE(ScanReformatted(&f));
    CScanEntryNTFS entry(f.volume, nullptr, 77, reinterpret_cast<const ushort*>(u"old.txt"), 7, 300, 0);
    entry.SetFoundAt(12345, true);
    entry.SetSequence(9);
    entry.SetFoundIndex(4);
    MemoryStream newer;
    ASSERT_TRUE(entry.SaveToStream(&newer));
    ASSERT_EQ(ByteReader(newer.bytes).LE16(0), CScanEntryNTFS::StateMarker);
    // The oldest form: an 8-byte sector first, and an NTFS block of 18 bytes.
    QByteArray oldest(8, '\0');
    ByteWriter(oldest.data(), 8).PutLE64(0, 4321);
    oldest += newer.bytes.mid(2, newer.bytes.size() - 2 - 8);

    const struct {
        const char* name;
        QByteArray bytes;
        int version;
        qint64 sector;
    } forms[] = {{"newer", newer.bytes, 100, 12345}, {"oldest", oldest, 90, 4321}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        CScanEntryNTFS loaded(f.volume, nullptr, -1, nullptr, 0, 0, 0);
        MemoryStream in(form.bytes);
        ASSERT_TRUE(loaded.LoadFromStream(&in, form.version));
        EXPECT_EQ(in.position, form.bytes.size());
        EXPECT_EQ(loaded.GetRecordSector(), form.sector);
        EXPECT_TRUE(loaded.IsReadAtSector());
        EXPECT_EQ(loaded.GetSequence(), 9);
        EXPECT_EQ(loaded.GetFoundIndex(), 4);
        EXPECT_EQ(loaded.GetId(), 77u);
        EXPECT_EQ(loaded.GetDisplayName(), QStringLiteral("old.txt"));
        // Every shorter stream is refused.
        for (int cut : {1, 9, form.bytes.size() - 1}) {
            CScanEntryNTFS cutEntry(f.volume, nullptr, -1, nullptr, 0, 0, 0);
            MemoryStream part(form.bytes.left(cut));
            EXPECT_FALSE(cutEntry.LoadFromStream(&part, form.version)) << cut;
        }
    }
}

// Found records whose folder cannot be theirs wait in "! Lost & Found !" (a
// parent reference below the root's is marked as such); one without a parent
// reference and one whose update sequence does not check are not listed.
TEST(ScanVolumeNtfs, FoundRecordsWithoutAUsableParentAreKeptApart)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QString image = MovedRecordsImage(QStringLiteral("parents.img"), [](QByteArray* records) {
        SetParent(records, 71, 0x0001000000000002ull);
        SetParent(records, 72, 0x0001000000000048ull);
        SetParent(records, 74, 0);
        // The last two bytes of record 75's first sector no longer carry its sequence number.
        records->data()[(75 - 65) * 1024 + 510] ^= 0x5A;
    });
    TOOLKIT_REQUIRE(!image.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    Found f;
    ASSERT_TRUE(ScanReformatted(&f, image));
    QVector<CEntry*> entries;
    Collect(f.volume->GetRootEntry(), &entries);
    QHash<QString, CEntry*> found;
    for (CEntry* entry : entries) {
        auto* scan = dynamic_cast<CScanEntryNTFS*>(entry);
        if (scan && scan->IsReadAtSector())
            found.insert(PathOf(entry), entry);
    }
    const struct {
        const char* path;
        bool listed;
        quint32 outOfRange;
    } cases[] = {
        {"! Lost & Found !/f00000", true, CScanVolumeNTFS::FoundParentOutOfRange},
        {"! Lost & Found !/f00001", true, 0},
        {"! Lost & Found !/Virt_Dir_000064/Old/f00003", false, 0},
        {"! Lost & Found !/Virt_Dir_000064/Old/f00004", false, 0},
        {"! Lost & Found !/Virt_Dir_000064/Old/f00005", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CEntry* entry = found.value(QLatin1String(c.path));
        EXPECT_EQ(entry != nullptr, c.listed);
        if (entry) {
            EXPECT_EQ(entry->GetStateFlags() & CScanVolumeNTFS::FoundParentOutOfRange, c.outOfRange);
        }
    }
    EXPECT_EQ(found.size(), 18 - 2);
    EXPECT_GE(f.detector->GetBadRecordCount(), 1);
}

// A quick scan of the volume formatted again over a used one reads on past
// the fresh MFT's 65 records over the area an MFT of the volume takes: the
// old records 65 to 82 come back once each, from the MFT pass (not read as
// found records), deleted and marked as lying past the MFT's end, at the old
// paths fls gives (the old Docs folder's record holds the new file, so its
// children wait in its virtual folder) and with the old data icat gives.
// The mounted MFT is the volume's again after the scan.
TEST(ScanVolumeNtfs, AQuickScanReadsTheOldRecordsPastTheFreshMftsEnd)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    const QString quick = LostNtfs(QStringLiteral("lost-ntfs-quick.img"));
    TOOLKIT_REQUIRE(!intact.isEmpty() && !quick.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    Found f;
    ASSERT_TRUE(ScanReformatted(&f, quick, false));
    CScanVolumeNTFS* volume = f.volume;
    ASSERT_TRUE(volume->AreRunsAssumed());
    ASSERT_EQ(volume->GetMftRuns().size(), 1);
    const qint64 mftCluster = qint64(volume->GetBootInfo().mftCluster);
    EXPECT_EQ(volume->GetMftRuns()[0].start, mftCluster);
    // An eighth of the volume's 4607 clusters.
    EXPECT_EQ(volume->GetMftRuns()[0].clusters, 575);
    EXPECT_EQ(volume->GetRunRecordCount(), 575 * 4);
    EXPECT_EQ(volume->GetMftRecordCount(), 65);
    QByteArray last(12, '\0');
    ByteWriter(last.data(), 12).PutLE32(0, 5);
    ByteWriter(last.data(), 12).PutLE64(4, 64);
    EXPECT_EQ(volume->QueryLayout(QByteArray(4, '\0')).toHex().toStdString(), last.toHex().toStdString());

    QVector<CEntry*> entries;
    Collect(volume->GetRootEntry(), &entries);
    QHash<qint64, int> listed;
    for (CEntry* entry : entries)
        if (!(entry->GetAttributes() & AttrNamedStream))
            ++listed[qint64(entry->GetId())];
    const QHash<QString, CEntry*> paths = ByPath(volume);
    const QHash<QString, QString> old = OldTree(intact);
    int compared = 0, past = 0;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        const qint64 id = it.value().toLongLong();
        if (id < 65 || it.key().startsWith(QLatin1Char('$')))
            continue;
        ++past;
        const QString path = it.key().startsWith(QStringLiteral("Docs/"))
                                 ? QStringLiteral("! Lost & Found !/Virt_Dir_000064/") + it.key().mid(5)
                                 : it.key();
        SCOPED_TRACE(path.toStdString());
        auto* entry = dynamic_cast<CScanEntryNTFS*>(paths.value(path));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(qint64(entry->GetId()), id);
        EXPECT_EQ(listed.value(id), 1);
        EXPECT_FALSE(entry->IsReadAtSector());
        EXPECT_EQ(entry->GetRecordSector(), (mftCluster << 3) + id * 2);
        EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
        EXPECT_TRUE(entry->GetStateFlags() & 0x800);
        // The new file took the old report's clusters.
        if (!(entry->GetAttributes() & AttrDirectory) && it.key() != QLatin1String("Docs/report.txt")) {
            ++compared;
            const QByteArray icat = FsFixtures::RunTool(
                QStringLiteral("icat"), {"-o", QString::number(kReformatted), intact, it.value()});
            EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(entry)), FsFixtures::Md5(icat));
        }
    }
    EXPECT_EQ(past, 18);
    EXPECT_EQ(compared, 15);
    EXPECT_NE(paths.value(QStringLiteral("fresh.txt")), nullptr);
}

// Past the old records every position is empty: the MFT pass ends at the
// 201st empty one in a row. A record planted at the last position it reads
// is its entry; one position further on the pass has ended and the record
// is a found one, read where it lies.
TEST(ScanVolumeNtfs, TheMftPassEndsAfter200EmptyPositions)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const struct {
        qint64 number;
        bool mftPass;
    } cases[] = {{83 + 200, true}, {83 + 201, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // A copy of the old readme's record that names its new place.
        const QString image = PatchedImage(QStringLiteral("lost-ntfs-quick.img"),
                                           QStringLiteral("planted-%1.img").arg(c.number), [&](QFile* file) {
                                               file->seek(RecordOffset(file, 67));
                                               QByteArray record = file->read(1024);
                                               ByteWriter(record.data(), 1024).PutLE32(0x2C, quint32(c.number));
                                               return record.startsWith("FILE") && file->seek(RecordOffset(file, c.number))
                                                      && file->write(record) == 1024;
                                           });
        TOOLKIT_REQUIRE(!image.isEmpty(), "the lost NTFS disks were not made (tools missing)");
        Found f;
        ASSERT_TRUE(ScanReformatted(&f, image, false));
        QVector<CEntry*> entries;
        Collect(f.volume->GetRootEntry(), &entries);
        QVector<CScanEntryNTFS*> planted;
        for (CEntry* entry : entries)
            if (entry->GetId() == quint64(c.number))
                planted.append(dynamic_cast<CScanEntryNTFS*>(entry));
        ASSERT_EQ(planted.size(), 1);
        ASSERT_NE(planted[0], nullptr);
        EXPECT_EQ(planted[0]->GetDisplayName(), QStringLiteral("readme.txt"));
        EXPECT_EQ(planted[0]->IsReadAtSector(), !c.mftPass);
        EXPECT_GE(planted[0]->GetFoundIndex(), 0);
        EXPECT_EQ(FsFixtures::ReadEntry(planted[0]).size(), 300);
    }
}

// A record of the MFT whose update sequence does not check (a sector's last
// bytes torn) is listed by the MFT pass with state flag 0x100, its repaired
// record giving the file's name and data; the raw scan keeps it out of its
// table. Its neighbours carry no such flag.
TEST(ScanVolumeNtfs, ATornMftRecordIsListedAndMarked)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    const QString image = PatchedImage(QStringLiteral("lost-ntfs.img"), QStringLiteral("torn.img"), [](QFile* file) {
        // Record 69, "A long picture name.bin": its first sector's last two bytes.
        const qint64 at = RecordOffset(file, 69) + 510;
        file->seek(at);
        QByteArray word = file->read(2);
        word[0] = char(word[0] ^ 0x5A);
        return word.size() == 2 && file->seek(at) && file->write(word) == 2;
    });
    TOOLKIT_REQUIRE(!intact.isEmpty() && !image.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    Found f;
    ASSERT_TRUE(ScanReformatted(&f, image, false));
    EXPECT_GE(f.detector->GetBadRecordCount(), 1);
    const QHash<QString, CEntry*> paths = ByPath(f.volume);
    CEntry* torn = paths.value(QStringLiteral("Photos/A long picture name.bin"));
    ASSERT_NE(torn, nullptr);
    EXPECT_EQ(torn->GetStateFlags() & CScanVolumeNTFS::TornRecord, CScanVolumeNTFS::TornRecord);
    EXPECT_FALSE(dynamic_cast<CScanEntryNTFS*>(torn)->IsReadAtSector());
    const QByteArray icat =
        FsFixtures::RunTool(QStringLiteral("icat"), {"-o", QString::number(kReformatted), intact, "69"});
    EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(torn)), FsFixtures::Md5(icat));
    for (const char* sound : {"readme.txt", "Docs/report.txt", "Docs/Old/archive.bin"}) {
        CEntry* entry = paths.value(QLatin1String(sound));
        ASSERT_NE(entry, nullptr) << sound;
        EXPECT_EQ(entry->GetStateFlags() & CScanVolumeNTFS::TornRecord, 0u) << sound;
    }
}
