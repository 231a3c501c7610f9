// The search of an NTFS volume for deleted files: the placement rule and the
// lost-and-found tree on their own, then images made by mkntfs and the
// libntfs-3g helper (tests/fixtures/make_ntfs_fixtures.sh) and Debian's
// forensics sample, with fls, icat and ntfsundelete as ground truth.

#include "../NtfsTestSupport.h"
#include "TestUtil.h"

#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/NTFS/NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Thread_ScanVolume.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace NtfsTest;

namespace {

// The tests scan NTFS volumes, flatten the resulting entry tree into rows by path and compare
// those rows with fixed expectations or with the output of outside tools. The placement tests read
// no records: they take a volume from EmptyScan, put hand-made entries into it with PlaceInParent
// and AddScannedFolder, and in most cases settle the tree with ScanEnd. The image tests mount a
// prepared image, run Scan or the scan job, and then take Tree. OurListing and FlsListing bring
// both sides to the same sorted text form, so one string comparison covers names, record numbers,
// deleted marks and placement. Rows borrow their entries from the volume's tree.
const QString kLostFound = QStringLiteral("! Lost & Found !");

// The search as the job drives it, without the job's thread.
void Scan(CVolumeNTFS* volume, bool full, quint64* steps = nullptr)
{
    // ScanBegin must come first, since it gives the total that bounds the loop, and ScanEnd
    // follows once after the last step.
    int unit = 0;
    const quint64 total = volume->ScanBegin(full, &unit, QByteArray());
    EXPECT_EQ(unit, 5);
    quint64 folders = 0, files = 0, count = 0;
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        EXPECT_TRUE(volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode));
        // A step may report an advance of 0; counting that as 1 keeps the loop from standing still
        // at one position. A larger advance skips that many positions at once, so count holds
        // steps and not positions.
        position += advance ? advance : 1;
        ++count;
    }
    // ScanEnd gets the step count by address, so *steps receives whatever the variable holds after
    // that call.
    volume->ScanEnd(total, &count, 0);
    if (steps)
        *steps = count;
}

// One entry of the flattened tree. The values are copied while walking, but entry is a plain
// pointer into the volume's tree, which ReadWhole uses later to fetch the data.
struct Row {
    QString path;
    // Signed because the made-up lost-and-found folder has the id -5. A virtual folder carries the
    // number of the record it was made for, so Virt_Dir_000200 shows 200 here.
    qint64 record = 0;
    bool folder = false;
    bool deleted = false;
    quint32 state = 0;
    CEntry* entry = nullptr;
};

// Every entry below the root by path ("a/b", named streams "file:name"),
// without the volume's metadata files; a loop fails the test.
void Walk(CEntry* folder, const QString& prefix, QVector<Row>* rows, int depth = 0)
{
    // The assertion leaves this call only; the callers go on with their next child. It ends the
    // descent at 64 levels, where a parent cycle linked into the tree would otherwise recurse
    // without end.
    ASSERT_LT(depth, 64) << "the tree below " << prefix.toStdString() << " loops";
    // Files have children too, namely their named streams, so the same recursion handles both and
    // this flag picks the separator.
    const bool file = !(folder->GetAttributes() & AttrDirectory);
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString name = child->GetDisplayName();
        // The test applies at the root level alone, and skipping happens before the recursion, so
        // whatever lies below such an entry is left out with it. FlsListing drops paths that begin
        // with $ to match.
        if (depth == 0 && name.startsWith(QLatin1Char('$')))
            continue;
        // The prefix arrives with a trailing slash, which has to go before a stream name:
        // "mult1.dat/" and "ADS" become "mult1.dat:ADS", while "dir1/" and "mult2.dat" become
        // "dir1/mult2.dat".
        const QString path = file ? prefix.chopped(1) + QLatin1Char(':') + name : prefix + name;
        Row row;
        row.path = path;
        row.record = qint64(child->GetId());
        row.folder = child->GetAttributes() & AttrDirectory;
        row.deleted = child->GetAttributes() & AttrDeleted;
        row.state = child->GetStateFlags();
        row.entry = child;
        rows->append(row);
        Walk(child, path + QLatin1Char('/'), rows, depth + 1);
    }
}

// Rows come out parent first, each followed by its whole subtree.
QVector<Row> Tree(CVolume* volume)
{
    QVector<Row> rows;
    Walk(volume->GetRootEntry(), QString(), &rows);
    return rows;
}

// Returns the first match as a pointer into rows, so the vector has to outlive the result and stay
// unchanged. A call on a temporary vector is good for a null check only.
const Row* Find(const QVector<Row>& rows, const QString& path)
{
    for (const Row& row : rows)
        if (row.path == path)
            return &row;
    return nullptr;
}

// Our rows as fls prints them: "d * 68 gone/inner"; what the scan could not
// place is what fls files under $OrphanFiles.
QStringList OurListing(const QVector<Row>& rows)
{
    // The name goes into two patterns as literal text, so it is escaped first. Both patterns are
    // static and thus built once, from the constant name.
    const QString lostFound = QRegularExpression::escape(kLostFound);
    static const QRegularExpression synthetic(QStringLiteral("^%1(/Virt_Dir_\\d{6,})?$").arg(lostFound));
    static const QRegularExpression orphan(QStringLiteral("^%1/(Virt_Dir_\\d{6,}/)?").arg(lostFound));
    QStringList lines;
    for (const Row& row : rows) {
        // The lost-and-found folder and the Virt_Dir folders have no counterpart in the fls
        // output, so their own rows are dropped while their contents stay.
        if (row.path.contains(synthetic))
            continue;
        QString path = row.path;
        // The Virt_Dir part is optional in the pattern: "! Lost & Found
        // !/Virt_Dir_000037/sing2.dat" and a file directly in "! Lost & Found !" both end up right
        // below $OrphanFiles/.
        path.replace(orphan, QStringLiteral("$OrphanFiles/"));
        // The path is filled in last, because a later arg() call would take a "%1" inside a file
        // name for a place marker.
        lines << QStringLiteral("%1 %2%3 %4")
                     .arg(row.folder ? "d" : "r", row.deleted ? "* " : "")
                     .arg(row.record)
                     .arg(path);
    }
    // The walk and fls need not list entries in the same order, so both sides are sorted before
    // they are compared.
    lines.sort();
    return lines;
}

// fls -r -p lines "-/r * 70-128-2:<TAB>gone/inner/deep.bin" the same way,
// without the metadata files and the nameless records fls calls OrphanFile-N.
QStringList FlsListing(const QString& image, quint64 sector = 0)
{
    // A sector other than 0 tells fls where the file system starts inside a disk image; with 0 the
    // image is taken as the bare volume.
    QStringList args{QStringLiteral("-r"), QStringLiteral("-p")};
    if (sector)
        args << QStringLiteral("-o") << QString::number(sector);
    const QString text = RunText(QStringLiteral("fls"), args << image);
    // Captures the type letter after the slash, the deleted mark with its blank, the record number
    // and the path. From "-/r * 70-128-2:" it keeps "r", "* " and "70"; the attribute type and id
    // after the number are matched but dropped, since our rows have none.
    static const QRegularExpression line(
        QStringLiteral("^\\S/(\\S) (\\* )?([0-9]+)[0-9-]*(?:\\(realloc\\))?:\\t(.*)$"));
    static const QRegularExpression nameless(QStringLiteral("^\\$OrphanFiles/OrphanFile-\\d+$"));
    QStringList lines;
    for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(row);
        if (!m.hasMatch())
            continue;
        const QString path = m.captured(4);
        const bool orphan = path.startsWith(QStringLiteral("$OrphanFiles/"));
        // $OrphanFiles itself has no slash behind it, so it counts as metadata and goes, while
        // what lies below it stays unless it is nameless.
        if ((path.startsWith(QLatin1Char('$')) && !orphan) || path.contains(nameless))
            continue;
        // Types other than d become r, as in OurListing, which knows folders and files only. One
        // arg() call fills the four markers in a single pass, so a percent sign in a path does no
        // harm.
        lines << QStringLiteral("%1 %2%3 %4")
                     .arg(m.captured(1) == QLatin1String("d") ? "d" : "r", m.captured(2), m.captured(3), path);
    }
    lines.sort();
    return lines;
}

// The result is lower-case hex, so expected sums written into a table have to be lower case as
// well.
QByteArray Md5(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

QByteArray ReadWhole(CEntry* entry)
{
    QByteArray data(int(entry->GetTotalSize()), '\0');
    int error = 0;
    // An empty file is returned without a read. A failed read gives the text "unreadable" in place
    // of the zero-filled buffer, so the checksum comparison fails and does not match a file of
    // zeros by chance.
    if (!data.isEmpty() && !entry->ReadData(0, quint32(data.size()), data.data(), &error))
        return QByteArray("unreadable");
    return data;
}

// The fixture keeps the devices of one test together. MountImage and MountInMemory add to the
// vector, so a test may mount several volumes and use them side by side until TearDown.
class NtfsScan : public ::testing::Test {
protected:
    CRoot* root = new CRoot;
    std::vector<std::unique_ptr<CDevice>> devices;

    void SetUp() override { TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g"); }
    void TearDown() override
    {
        // The devices were made with this root, so they are released before the root is asked to
        // go. The assertion then requires that nothing keeps the root busy.
        devices.clear();
        ASSERT_TRUE(root->DeleteIfIdle());
    }
    CVolumeNTFS* MountImage(const QString& name)
    {
        const QString path = NtfsImage(name);
        // A missing image gives a null pointer and no failure here; the callers check it and name
        // the image in their message.
        if (path.isEmpty())
            return nullptr;
        return MountInMemory(root, &devices, ReadImage(path), 9);
    }
    // A scan reset over a mounted volume: the lookups are there, no record is read.
    CVolumeNTFS* EmptyScan()
    {
        CVolumeNTFS* volume = MountImage(QStringLiteral("c4k"));
        if (volume) {
            // ScanBegin alone prepares the volume. No ScanStep follows, so below the root the
            // tests see just what they place themselves, apart from metadata files, which Walk
            // leaves out.
            int unit = 0;
            volume->ScanBegin(false, &unit, QByteArray());
        }
        return volume;
    }
    // Builds an entry that hangs in no folder yet. The parent reference is stored in the entry,
    // and PlaceInParent takes it again as an argument, so a test has to pass the same value in
    // both places. The tests hand the pointer on and do not delete it.
    static CEntryNTFS* NewEntry(CVolumeNTFS* volume, qint64 record, const char* name, quint64 parent, bool folder)
    {
        const QString text = QString::fromLatin1(name);
        auto* entry = new CEntryNTFS(volume, nullptr, record, text.utf16(), text.size(), 0,
                                     folder ? quint32(AttrDirectory) : 0);
        entry->SetParentReference(parent);
        return entry;
    }
};

// An NTFS file reference holds the record number in the low 48 bits and the sequence number in the
// top 16: Reference(200, 4) is 0x00040000000000C8. The record is not masked, so it must stay below
// 2^48.
quint64 Reference(quint64 record, quint16 sequence) { return record | (quint64(sequence) << 48); }

// A volume whose MFT records come from memory; its sectors are zeros.
class RecordVolume : public CVolumeNTFS {
public:
    using CVolumeNTFS::CVolumeNTFS;
    QHash<qint64, QByteArray> records;
    bool ReadMftRecord(qint64 record, char* buffer, unsigned* error) override
    {
        // The error is cleared even for a record that is not in the table, so the return value
        // alone tells that it is missing.
        if (error)
            *error = 0;
        if (!records.contains(record))
            return false;
        // Copies 1024 bytes whatever the stored array holds, so the stored records and the
        // caller's buffer must both have that size; FileRecord makes records of exactly 1024
        // bytes.
        memcpy(buffer, records.value(record).constData(), 1024);
        return true;
    }
};

void Put(QByteArray& b, int at, quint64 value, int bytes) { ByteWriter(&b).PutLE(size_t(at), size_t(bytes), value); }

// A protected 1024-byte FILE record in use; base is its base record (0 for a
// base record); attributes are laid out from 56 on and end with the marker.
QByteArray FileRecord(qint64 number, qint64 base, const QByteArray& attributes)
{
    // The update sequence array starts at 48 and has 3 entries of 2 bytes, one number and one
    // saved value for each of the two 512-byte sectors. It ends at 54, which leaves 56 as the
    // first aligned place for attributes.
    QByteArray b(1024, '\0');
    b.replace(0, 4, "FILE");
    Put(b, 0x04, 48, 2);
    Put(b, 0x06, 3, 2);
    Put(b, 0x10, 1, 2);
    Put(b, 0x12, 1, 2);
    Put(b, 0x14, 56, 2);
    Put(b, 0x16, 1, 2);
    // Bytes in use: the header, the attributes and 8 bytes for the end marker. The sum must not
    // pass 1024, so attributes may take up to 960 bytes.
    Put(b, 0x18, quint64(56 + attributes.size() + 8), 4);
    Put(b, 0x1C, 1024, 4);
    // The base reference carries sequence number 1, the same that each record made here has at
    // 0x10. For base 70 this gives 0x0001000000000046; a base of 0 stays 0 and marks a base
    // record.
    Put(b, 0x20, quint64(base) | (base ? quint64(1) << 48 : 0), 8);
    Put(b, 0x2C, quint64(number), 4);
    Put(b, 48, 7, 2);
    b.replace(56, attributes.size(), attributes);
    Put(b, 56 + attributes.size(), 0xFFFFFFFFu, 4);
    // Protection comes last, since it moves the last two bytes of each sector into the array and
    // puts the sequence number in their place; a later write there would be lost or spoil the
    // check. It is an EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(NTFS_ProtectRecord(b.data(), 1024, 48, 3));
    return b;
}

// A resident attribute of that type holding value, without a name.
QByteArray Resident(quint32 type, quint16 id, const QByteArray& value)
{
    // The attribute is padded to a multiple of 8 while the value length at 0x10 stays exact: the 4
    // bytes "data" give an attribute of 32 bytes with a value length of 4.
    QByteArray a(24 + ((value.size() + 7) & ~7), '\0');
    Put(a, 0, type, 4);
    Put(a, 4, quint64(a.size()), 4);
    Put(a, 0x0E, id, 2);
    Put(a, 0x10, quint64(value.size()), 4);
    Put(a, 0x14, 24, 2);
    a.replace(24, value.size(), value);
    return a;
}

QByteArray FileNameValue(const char* name)
{
    // The fixed part takes 66 bytes and each character two more, so "named.txt" gives 84 bytes.
    // The count is stored in one byte, which limits a name to 255 characters.
    const int units = int(strlen(name));
    QByteArray v(66 + 2 * units, '\0');
    Put(v, 0, Reference(5, 5), 8);
    Put(v, 0x40, quint64(units), 1);
    Put(v, 0x41, 1, 1);
    for (int i = 0; i < units; ++i)
        Put(v, 0x42 + 2 * i, quint8(name[i]), 2);
    return v;
}

QByteArray ListEntry(quint32 type, quint16 length, qint64 record, quint16 id)
{
    // The array is as long as the length field claims, so in a joined list the next entry begins
    // where a walk by that field would land.
    QByteArray e(qMax<int>(length, 24), '\0');
    Put(e, 0, type, 4);
    Put(e, 4, length, 2);
    // The name length at 6 stays 0, so the name offset of 26 points just behind the fixed part of
    // the entry.
    Put(e, 7, 26, 1);
    // Sequence number 1 matches the one FileRecord writes into its records.
    Put(e, 16, Reference(quint64(record), 1), 8);
    Put(e, 24, id, 2);
    return e;
}

} // namespace

// The walk of an attribute list ends at its first damaged entry (a type that
// is no multiple of 0x10, a type below the one before, a length below 26);
// what came before is still read.
TEST_F(NtfsScan, AttributeListEndsAtADamagedEntry)
{
    // The device has 1 MiB, or 2048 sectors, and the boot values state one less, as NTFS keeps the
    // last sector for the copy of the boot sector.
    devices.push_back(Disk::MemoryDevice(root, QByteArray(1 << 20, '\0')));
    NtfsVolumeCandidate candidate;
    candidate.boot.bytesPerSector = 512;
    candidate.boot.bytesPerCluster = 4096;
    candidate.boot.totalSectors = (1 << 11) - 1;
    candidate.boot.fileRecordSize = 1024;
    candidate.boot.indexRecordSize = 4096;
    // The member later tells whether the walk should get past the entry under test to the 0x80
    // entry behind it. The first case is valid. The others break one rule each: 0x35 is no
    // multiple of 0x10, 0x10 comes after 0x30, 24 is below 26, and 30 is long enough but no
    // multiple of 8.
    const struct {
        quint32 type;
        quint16 length;
        bool later;
    } cases[] = {{0x40, 32, true}, {0x35, 32, false}, {0x10, 32, false}, {0x40, 24, false}, {0x40, 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << std::dec << c.length);
        RecordVolume volume(devices.back().get(), candidate);
        // The entry under test points to record 71, which the 0x30 entry before it already names.
        // Record 72 is named by the last entry alone, so its presence shows whether the walk went
        // on.
        const QByteArray list = ListEntry(0x10, 32, 70, 0) + ListEntry(0x30, 32, 71, 0)
                                + ListEntry(c.type, c.length, 71, 1) + ListEntry(0x80, 32, 72, 0);
        volume.records.insert(70, FileRecord(70, 0, Resident(0x10, 0, QByteArray(72, '\0'))
                                                        + Resident(0x20, 1, list)));
        volume.records.insert(71, FileRecord(71, 70, Resident(0x30, 0, FileNameValue("named.txt"))));
        volume.records.insert(72, FileRecord(72, 70, Resident(0x80, 0, QByteArray("data"))));
        NtfsRecordReader reader(&volume);
        unsigned error = 0;
        // A damaged list does not make the read fail; the record is still delivered with what was
        // gathered up to that point.
        ASSERT_TRUE(reader.ReadRecord(70, false, false, &error));
        EXPECT_TRUE(reader.records.contains(71));
        EXPECT_EQ(reader.records.contains(72), c.later);
        EXPECT_EQ(reader.data != nullptr, c.later);
        // The entry starts without a name, so the name checked below can come only from the
        // $FILE_NAME in extension record 71.
        CEntryNTFS entry(&volume, nullptr, 70, nullptr, 0, 0, 0);
        ASSERT_TRUE(volume.FillEntryFromReader(&entry, &reader));
        EXPECT_EQ(entry.GetDisplayName(), QStringLiteral("named.txt"));
    }
}

// Stands outside the fixture because it needs neither an image nor mkntfs. The table fits a
// hundredth of the records, at least 32 and at most all of them: 3250 / 100 gives 32, 6400 gives
// 64, and 20 records go in one step of 20.
TEST(NtfsScanSteps, RecordsPerStep)
{
    // records, records per step, steps
    const struct {
        qint64 records, perStep, steps;
    } cases[] = {{1, 1, 1}, {20, 20, 1}, {31, 31, 1}, {32, 32, 1}, {3200, 32, 100}, {3250, 32, 102}, {6400, 64, 100},
                 {16777215, 167772, 101}};
    for (const auto& c : cases) {
        const qint64 perStep = CVolumeNTFS::RecordsPerStep(c.records);
        EXPECT_EQ(perStep, c.perStep) << c.records;
        // Rounds up, so a partial last step counts: 3250 records at 32 make 102 steps, and
        // 16777215 at 167772 make 101.
        EXPECT_EQ((c.records + perStep - 1) / perStep, c.steps) << c.records;
    }
}

TEST_F(NtfsScan, PlacementByParentReference)
{
    CVolumeNTFS* volume = EmptyScan();
    TOOLKIT_REQUIRE(volume, "c4k.img was not made");
    // Record 5 is the root. Parents below 5 or above 0x78000000 cannot be a folder to wait for, so
    // their children go straight into lost and found. 0x78000000 itself, 2013265920 in decimal,
    // still gets a virtual folder. Numbers are padded to six digits, and longer ones are written
    // in full.
    const struct {
        quint64 parent;
        const char* path;
    } cases[] = {
        {5, "at_root"},
        {3, "! Lost & Found !/below_five"},
        {0, "! Lost & Found !/zero"},
        {0x78000001, "! Lost & Found !/above_limit"},
        {0x78000000, "! Lost & Found !/Virt_Dir_2013265920/at_limit"},
        {200, "! Lost & Found !/Virt_Dir_000200/waits"},
        {1234567, "! Lost & Found !/Virt_Dir_1234567/wide"},
    };
    // Numbers from 1000 up keep the placed entries apart from the parents in the table, so none of
    // them is taken for a folder another one waits for.
    qint64 record = 1000;
    for (const auto& c : cases) {
        const QString path = QString::fromLatin1(c.path);
        volume->PlaceInParent(NewEntry(volume, record++, path.section(QLatin1Char('/'), -1).toLatin1().constData(),
                                       Reference(c.parent, 1), false),
                              Reference(c.parent, 1));
    }
    const QVector<Row> rows = Tree(volume);
    for (const auto& c : cases)
        EXPECT_NE(Find(rows, QString::fromLatin1(c.path)), nullptr) << c.path;
    const Row* lostFound = Find(rows, kLostFound);
    ASSERT_NE(lostFound, nullptr);
    // Lost and found and the virtual folders share the state 0x2C8 and differ in one attribute
    // bit, 0x00800000. The ntfsundelete comparison relies on that state to leave such folders out.
    EXPECT_EQ(lostFound->entry->GetAttributes(), 0xA0800010u);
    EXPECT_EQ(lostFound->state, 0x2C8u);
    EXPECT_EQ(lostFound->record, -5);
    const Row* virtualFolder = Find(rows, kLostFound + QStringLiteral("/Virt_Dir_000200"));
    ASSERT_NE(virtualFolder, nullptr);
    EXPECT_EQ(virtualFolder->entry->GetAttributes(), 0xA0000010u);
    EXPECT_EQ(virtualFolder->state, 0x2C8u);
    EXPECT_EQ(virtualFolder->record, 200);
    // Three of the seven parents lead to a virtual folder: 0x78000000, 200 and 1234567.
    EXPECT_EQ(volume->GetVirtualFolderCount(), 3u);
}

TEST_F(NtfsScan, FolderClaimsWhatWaitsForIt)
{
    CVolumeNTFS* volume = EmptyScan();
    TOOLKIT_REQUIRE(volume, "c4k.img was not made");
    // Record 200 is not known yet, so the child waits in Virt_Dir_000200 until a folder with that
    // number and sequence number 4 turns up.
    volume->PlaceInParent(NewEntry(volume, 100, "child", Reference(200, 4), false), Reference(200, 4));
    // One that names an older use of record 200 stays in the virtual folder.
    volume->PlaceInParent(NewEntry(volume, 101, "stale", Reference(200, 3), false), Reference(200, 3));
    CEntryNTFS* folder = NewEntry(volume, 200, "folder", Reference(5, 5), true);
    volume->PlaceInParent(folder, Reference(5, 5));
    // Registers the placed folder under its sequence number, 4. From here on a reference (200, 4)
    // means this folder, while (200, 3) and (200, 2) do not.
    volume->AddScannedFolder(folder, 4, false);
    // Later arrivals go by the sequence number too.
    volume->PlaceInParent(NewEntry(volume, 300, "late", Reference(200, 4), false), Reference(200, 4));
    volume->PlaceInParent(NewEntry(volume, 301, "late_stale", Reference(200, 2), false), Reference(200, 2));
    quint64 count = 0;
    volume->ScanEnd(0, &count, 0);
    // The joined list shows misplaced, lost and doubled entries in one comparison, which single
    // lookups would not.
    QStringList paths;
    for (const Row& row : Tree(volume))
        paths << row.path;
    paths.sort();
    EXPECT_EQ(paths.join(QLatin1Char('|')).toStdString(),
              "! Lost & Found !|! Lost & Found !/Virt_Dir_000200|! Lost & Found !/Virt_Dir_000200/late_stale|"
              "! Lost & Found !/Virt_Dir_000200/stale|folder|folder/child|folder/late");
    // The two stale entries name different sequence numbers, 3 and 2, yet share one virtual
    // folder, because that goes by the record number alone.
    EXPECT_EQ(volume->GetVirtualFolderCount(), 1u);
}

TEST_F(NtfsScan, ClaimedOrphansLeaveNoLostAndFound)
{
    CVolumeNTFS* volume = EmptyScan();
    TOOLKIT_REQUIRE(volume, "c4k.img was not made");
    volume->PlaceInParent(NewEntry(volume, 100, "child", Reference(200, 1), false), Reference(200, 1));
    CEntryNTFS* folder = NewEntry(volume, 200, "folder", Reference(5, 5), true);
    volume->PlaceInParent(folder, Reference(5, 5));
    volume->AddScannedFolder(folder, 1, false);
    quint64 count = 0;
    volume->ScanEnd(0, &count, 0);
    const QVector<Row> rows = Tree(volume);
    // Once its only child has moved to the real folder, the virtual folder is empty and both it
    // and lost and found vanish from the tree.
    EXPECT_EQ(Find(rows, kLostFound), nullptr);
    EXPECT_NE(Find(rows, QStringLiteral("folder/child")), nullptr);
    // The count still says 1 although the folder is no longer in the tree, so it must not be read
    // as the number of virtual folders on show.
    EXPECT_EQ(volume->GetVirtualFolderCount(), 1u);
}

TEST_F(NtfsScan, ParentCyclesStayReachable)
{
    CVolumeNTFS* volume = EmptyScan();
    TOOLKIT_REQUIRE(volume, "c4k.img was not made");
    // A folder that names itself.
    CEntryNTFS* self = NewEntry(volume, 300, "self", Reference(300, 1), true);
    volume->PlaceInParent(self, Reference(300, 1));
    volume->AddScannedFolder(self, 1, true);
    // Two folders that name each other.
    CEntryNTFS* a = NewEntry(volume, 310, "a", Reference(320, 1), true);
    volume->PlaceInParent(a, Reference(320, 1));
    volume->AddScannedFolder(a, 1, true);
    // When b arrives, record 310 is already known as a, so b goes below it. Record 320, which a
    // waits for, then is b; moving a there would cut both off from the root, so a has to stay in
    // Virt_Dir_000320.
    CEntryNTFS* b = NewEntry(volume, 320, "b", Reference(310, 1), true);
    volume->PlaceInParent(b, Reference(310, 1));
    volume->AddScannedFolder(b, 2, true);
    quint64 count = 0;
    volume->ScanEnd(0, &count, 0);
    const QVector<Row> rows = Tree(volume);
    QSet<qint64> reached;
    for (const Row& row : rows)
        reached.insert(row.record);
    for (qint64 record : {300, 310, 320})
        EXPECT_TRUE(reached.contains(record)) << record << " is not reachable from the root";
    EXPECT_NE(Find(rows, kLostFound + QStringLiteral("/Virt_Dir_000320/a/b")), nullptr);
}

TEST_F(NtfsScan, FileFoundBySignatureFitsTheVolume)
{
    CVolumeNTFS* volume = MountImage(QStringLiteral("c4k"));
    TOOLKIT_REQUIRE(volume, "c4k.img was not made");
    const quint64 total = volume->GetTotalSectors();
    // The last cluster's start: the volume's last sector lies 8 or more sectors on.
    const quint64 last = (total - 8) / 8 * 8;
    // The tail is 8 to 15 sectors long. With 2047 sectors, for example, last is 2039 / 8 * 8 =
    // 2032 and the tail is 15 sectors, or 7680 bytes.
    const quint64 tail = (total - last) * 512;
    // The columns are the size and first sector put in, then the size, state, attribute bit and
    // cluster expected back. A start that is a multiple of 8 sectors gives cluster first / 8, so
    // sector 8 is cluster 1; otherwise the cluster is -1 and AttrNotClustered is set. State 0x4
    // appears once the file reaches the last sector, and a size beyond it is cut to the tail.
    const struct {
        quint64 size, first;
        quint64 size2;
        quint32 state, notClustered;
        qint64 cluster;
    } cases[] = {
        {4096, 8, 4096, 0, 0, 1},                                    // inside, aligned
        {4096, 3, 4096, 0, AttrNotClustered, -1},                    // misaligned
        {4096, total - 9, 4096, 0, AttrNotClustered, -1},            // ends one sector before the last
        {tail - 512, last, tail - 512, 0, 0, qint64(last / 8)},      // the same, aligned
        {tail, last, tail, 0x4, 0, qint64(last / 8)},                // ends on the last sector
        {tail + 5000, last, tail, 0x4, 0, qint64(last / 8)},         // runs past the end
    };
    for (const auto& c : cases) {
        CEntryNTFS entry(volume, nullptr, -1, nullptr, 0, c.size, AttrBySignature);
        // CountEntry does the work under test: it changes the entry in place, so the expectations
        // below read the entry after this call.
        volume->CountEntry(&entry, c.first);
        EXPECT_EQ(entry.GetTotalSize(), c.size2) << c.first;
        EXPECT_EQ(entry.GetStateFlags(), c.state) << c.first;
        EXPECT_EQ(entry.GetAttributes() & AttrNotClustered, c.notClustered) << c.first;
        EXPECT_EQ(entry.GetFirstCluster(), c.cluster) << c.first;
        EXPECT_NE(entry.GetCachedHandle(), nullptr);
    }
}

// The images against fls: names, record numbers, deleted marks and placement.
TEST_F(NtfsScan, TreeEqualsFls)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    for (const char* name : {"scan", "many", "tool", "c4k"}) {
        SCOPED_TRACE(name);
        const QString path = NtfsImage(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!path.isEmpty(), name << ".img was not made");
        CVolumeNTFS* volume = MountInMemory(root, &devices, ReadImage(path), 9);
        ASSERT_NE(volume, nullptr);
        Scan(volume, false);
        const QVector<Row> rows = Tree(volume);
        EXPECT_EQ(OurListing(rows).join(QLatin1Char('\n')).toStdString(),
                  FlsListing(path).join(QLatin1Char('\n')).toStdString());
        // Nothing of a fresh volume is orphaned.
        if (QByteArray(name) == "c4k") {
            // OurListing hides the lost-and-found folder, so an empty one left behind would not
            // show in the comparison above and needs its own check.
            EXPECT_EQ(Find(rows, kLostFound), nullptr);
        }
    }
}

TEST_F(NtfsScan, DeletedCountsMatchNtfsundelete)
{
    TOOLKIT_REQUIRE_TOOL("ntfsundelete", "ntfs-3g");
    for (const char* name : {"scan", "many"}) {
        SCOPED_TRACE(name);
        const QString path = NtfsImage(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!path.isEmpty(), name << ".img was not made");
        CVolumeNTFS* volume = MountInMemory(root, &devices, ReadImage(path), 9);
        ASSERT_NE(volume, nullptr);
        Scan(volume, false);
        // ntfsundelete lists every record not in use that has a name.
        const QString text = RunText(QStringLiteral("ntfsundelete"), {QStringLiteral("-s"), path});
        // Matches the lines that begin with a record number and a type letter F or D, which passes
        // over headings and the summary.
        static const QRegularExpression listed(QStringLiteral("^\\d+\\s+[FD]"));
        int theirs = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.contains(listed) && !line.endsWith(QStringLiteral("<none>")))
                ++theirs;
        // A set of record numbers, because a file and its named streams make several rows with one
        // record number. Virtual folders are left out by their state, as they carry the number of
        // a record that was not itself found as that folder.
        QSet<qint64> ours;
        for (const Row& row : Tree(volume))
            if (row.deleted && row.state != 0x2C8)
                ours.insert(row.record);
        EXPECT_EQ(ours.size(), theirs);
    }
}

// Parent references patched into the scan image: a deleted folder that names
// itself, two deleted folders that name each other, a parent below 5 and one
// above the highest record number.
TEST_F(NtfsScan, PatchedParentsEndInLostAndFound)
{
    const QString path = NtfsImage(QStringLiteral("scan"));
    TOOLKIT_REQUIRE(!path.isEmpty(), "scan.img was not made");
    // The image is mounted twice: first as it is, to learn record numbers and where the records
    // lie, and then with the changed bytes. The first volume stays mounted, since patch asks it
    // for the positions.
    QByteArray image = ReadImage(path);
    CVolumeNTFS* plain = MountInMemory(root, &devices, image, 9);
    ASSERT_NE(plain, nullptr);
    Scan(plain, false);
    const QVector<Row> before = Tree(plain);
    auto record = [&](const char* p) {
        const Row* row = Find(before, QString::fromLatin1(p));
        return row ? row->record : -1;
    };
    const qint64 self = record("self"), pair = record("pair"), inner = record("pair/p2"),
                 top = record("gone/top.txt"), deep = record("gone/inner/deep.bin");
    // A path that was not found gives -1 and stops the test here, before any reference is patched
    // with a useless number.
    ASSERT_TRUE(self > 0 && pair > 0 && inner > 0 && top > 0 && deep > 0);
    // The $FILE_NAME's parent reference, in the image's bytes.
    auto patch = [&](qint64 number, quint64 parent) {
        QByteArray buffer(int(plain->GetFileRecordSize()), '\0');
        quint16 bitmap = 0, flags = 0;
        QVector<quint64> starts, lengths;
        ASSERT_TRUE(plain->GetRecordByteRuns(number, buffer.data(), &bitmap, &flags, &starts, &lengths));
        // A result of 0 means not found, which is unambiguous because a record begins with its
        // header and no attribute can sit at 0.
        const size_t at = NTFS_FindAttributeByType(buffer.constData(), size_t(buffer.size()), 0x30, 0);
        ASSERT_NE(at, 0u);
        const size_t value = at + ByteReader(buffer).LE16(at + 0x14);
        // The parent reference is the first 8 bytes of the $FILE_NAME value, and it must lie
        // inside the record's first byte run, as the write below goes there only. Without any run
        // the limit is 0, so the check fails before starts[0] is touched.
        ASSERT_LT(value + 8, starts.size() ? lengths[0] : 0);
        ByteWriter(image.data() + starts[0], size_t(lengths[0])).PutLE64(value, parent);
    };
    patch(self, Reference(quint64(self), 1));
    // p2 lies in pair already, so naming p2 as the parent of pair closes the loop.
    patch(pair, Reference(quint64(inner), 1));
    patch(top, Reference(3, 3));
    patch(deep, Reference(0x78000001, 1));
    CVolumeNTFS* volume = MountInMemory(root, &devices, image, 9);
    ASSERT_NE(volume, nullptr);
    Scan(volume, false);
    const QVector<Row> rows = Tree(volume);
    QSet<qint64> reached;
    for (const Row& row : rows)
        reached.insert(row.record);
    // Patching may move entries but must lose none, so the two trees are compared by record number
    // and not by path.
    for (const Row& row : before)
        EXPECT_TRUE(reached.contains(row.record)) << row.path.toStdString() << " is not reachable from the root";
    const QString lf = kLostFound + QLatin1Char('/');
    // The number is padded to six digits like the folder's own name. The file s.bin is expected
    // below self, which shows that a folder sent to lost and found keeps its contents.
    EXPECT_NE(Find(rows, lf + QStringLiteral("Virt_Dir_%1/self/s.bin").arg(self, 6, 10, QLatin1Char('0'))), nullptr);
    EXPECT_NE(Find(rows, lf + QStringLiteral("Virt_Dir_%1/pair/p2/in.bin").arg(inner, 6, 10, QLatin1Char('0'))),
              nullptr);
    const Row* low = Find(rows, lf + QStringLiteral("top.txt"));
    ASSERT_NE(low, nullptr);
    // 0x200 is one of the bits in 0x2C8, the state of the made-up folders; here it is expected on
    // a real file whose parent could not be used.
    EXPECT_TRUE(low->state & 0x200);
    EXPECT_NE(Find(rows, lf + QStringLiteral("deep.bin")), nullptr);
}

// mkntfs -Q over a used volume: a full scan reads on past the new $MFT's end
// and finds the old files of the listing taken before the format.
TEST_F(NtfsScan, FullScanReadsPastAQuickFormat)
{
    const QString path = NtfsImage(QStringLiteral("reformat"));
    TOOLKIT_REQUIRE(!path.isEmpty(), "reformat.img was not made");
    QFile listing(QFileInfo(path).absolutePath() + QStringLiteral("/reformat.fls"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    // A deleted entry has "* " before its number and so does not match: the list holds what was
    // live before the format.
    static const QRegularExpression line(QStringLiteral("^\\S/\\S ([0-9]+)[0-9-]*:\\t(.*)$"));
    QVector<QPair<qint64, QString>> old;
    for (const QString& text : QString::fromUtf8(listing.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && !m.captured(2).startsWith(QLatin1Char('$')) && m.captured(1).toLongLong() >= 64)
            old.append({m.captured(1).toLongLong(), m.captured(2)});
    }
    // Guards the loop further down, which would pass without checking anything if the listing were
    // empty or in another form.
    ASSERT_GT(old.size(), 40);
    CVolumeNTFS* volume = MountInMemory(root, &devices, ReadImage(path), 9);
    ASSERT_NE(volume, nullptr);
    Scan(volume, false);
    EXPECT_EQ(Find(Tree(volume), old[0].second), nullptr) << "a quick scan stays inside the recorded $MFT";
    // The second scan runs on the same volume, so ScanBegin has to start afresh over the tree the
    // quick scan left.
    Scan(volume, true);
    const QVector<Row> rows = Tree(volume);
    for (const auto& o : old) {
        const Row* row = Find(rows, o.second);
        ASSERT_NE(row, nullptr) << o.second.toStdString();
        EXPECT_EQ(row->record, o.first) << o.second.toStdString();
        EXPECT_TRUE(row->deleted) << o.second.toStdString();
        EXPECT_TRUE(row->state & 0x800) << o.second.toStdString();
    }
    const Row* big = Find(rows, QStringLiteral("old/big"));
    ASSERT_NE(big, nullptr);
    // The file was filled by a formula, so its content can be rebuilt here. The values wrap at
    // 256: byte 0 is 3, byte 8 is 251 and byte 9 is 26.
    QByteArray expected(20000, '\0');
    for (int i = 0; i < expected.size(); ++i)
        expected[i] = char(i * 31 + 3);
    EXPECT_EQ(Md5(ReadWhole(big->entry)), Md5(expected));
}

// Debian's forensics sample through the scan job: the deleted folders and
// their files as fls lists them, their data as icat -r reads it, and the
// originals of the package forensics-samples-files.
TEST_F(NtfsScan, ForensicsSampleThroughTheJob)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.ntfs.xz");
    const QString originals = QStringLiteral("/usr/share/forensics-samples/original-files");
    TOOLKIT_REQUIRE(QFileInfo::exists(packed) && QFileInfo::exists(originals),
                    "forensics-samples-ntfs and forensics-samples-files are not installed");
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/ntfs");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/forensics.ntfs");
    // The image is unpacked once and kept for later runs. Writing to a .part file and renaming it
    // at the end means that an interrupted run leaves no half image under the final name.
    if (!QFileInfo::exists(path)) {
        const QByteArray bytes = FsFixtures::RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), packed});
        QFile out(path + QStringLiteral(".part"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        out.close();
        QFile::rename(path + QStringLiteral(".part"), path);
    }
    CDevice* device = Disk::OpenImage(root, path);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetVolumeCount(), 1);
    CVolume* volume = device->GetVolume(0);
    ASSERT_EQ(volume->GetFileSystemType(), FsNtfs);
    Thread_ScanVolume* job = Thread_ScanVolume::Create(volume, false, {}, QString(), false);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    // The job runs apart from this thread, so events it queued here are handled before the tree is
    // read.
    QCoreApplication::processEvents();
    const QVector<Row> rows = Tree(volume);
    // The sample is a disk image whose volume starts at sector 2048, which fls and icat have to be
    // told; our side found the volume when the device was opened.
    EXPECT_EQ(OurListing(rows).join(QLatin1Char('\n')).toStdString(),
              FlsListing(path, 2048).join(QLatin1Char('\n')).toStdString());
    int deletedFiles = 0;
    for (const char* name : {"audio2", "movie2", "pic2", "text2"}) {
        const QString folder = QString::fromLatin1(name);
        const Row* row = Find(rows, folder);
        ASSERT_NE(row, nullptr) << folder.toStdString();
        EXPECT_TRUE(row->deleted && row->folder);
        for (const Row& file : rows) {
            if (!file.path.startsWith(folder + QLatin1Char('/')) || file.folder)
                continue;
            ++deletedFiles;
            const QByteArray ours = Md5(ReadWhole(file.entry));
            const QStringList args{QStringLiteral("-r"), QStringLiteral("-o"), QStringLiteral("2048"), path,
                                   QString::number(file.record)};
            const QByteArray icat = Md5(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), args));
            EXPECT_EQ(ours, icat) << file.path.toStdString();
            QFile original(originals + QLatin1Char('/') + file.path);
            // The packaged d-debian.png was replaced after the image was made.
            if (file.path != QLatin1String("pic2/d-debian.png")) {
                ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << file.path.toStdString();
                EXPECT_EQ(ours, Md5(original.readAll())) << file.path.toStdString();
            }
        }
    }
    // The loop above checks what it finds, so a missing file would go unnoticed without this
    // total.
    EXPECT_EQ(deletedFiles, 18);
    EXPECT_TRUE(Find(rows, QStringLiteral("pic2/d-debian.jpg")));
    // The live files too: movie1's video is sparse with a compression unit
    // but not compressed, and reads as stored.
    int liveFiles = 0;
    for (const Row& file : rows) {
        // Named streams are skipped because icat gets a bare record number here and then reads the
        // unnamed data, which would not match a stream.
        if (file.folder || file.deleted || file.path.contains(QLatin1Char(':')))
            continue;
        ++liveFiles;
        const QStringList args{QStringLiteral("-o"), QStringLiteral("2048"), path, QString::number(file.record)};
        const QByteArray icat = Md5(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), args));
        EXPECT_EQ(Md5(ReadWhole(file.entry)), icat) << file.path.toStdString();
    }
    EXPECT_GT(liveFiles, 10);
}

// DFTT #7 (NTFS undelete) against its answer sheet: every deleted file, the
// one whose folder's record now holds res1.dat included, with its MD5.
TEST_F(NtfsScan, DfttUndeleteImage)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("unzip", "unzip");
    const QString shared = TestUtil::SharedTestDataDir();
    const QString zip = shared + QStringLiteral("/dftt/7-undel-ntfs.zip");
    if (shared.isEmpty() || !QFileInfo::exists(zip))
        GTEST_SKIP() << "the shared test data (../shared/testdata/public/dftt) is not here";
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/dftt7");
    const QString path = dir + QStringLiteral("/7-undel-ntfs/7-ntfs-undel.dd");
    if (!QFileInfo::exists(path))
        FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("unzip")),
                            {QStringLiteral("-o"), QStringLiteral("-q"), zip, QStringLiteral("-d"), dir});
    ASSERT_TRUE(QFileInfo::exists(path));
    CVolumeNTFS* volume = MountInMemory(root, &devices, ReadImage(path), 9);
    ASSERT_NE(volume, nullptr);
    Scan(volume, false);
    const QVector<Row> rows = Tree(volume);
    EXPECT_EQ(OurListing(rows).join(QLatin1Char('\n')).toStdString(),
              FlsListing(path).join(QLatin1Char('\n')).toStdString());
    // Record 32 appears twice, once for the file's own data and once for its stream ADS, each with
    // its own sum. The folder that held sing2.dat was record 37, which is now the file res1.dat; a
    // file cannot claim a child, so sing2.dat stays in Virt_Dir_000037.
    const struct {
        qint64 record;
        const char* path;
        const char* md5;
    } answers[] = {
        {37, "res1.dat", "9036637712b491904cd0bfbdbe648453"},
        {31, "sing1.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
        {32, "mult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
        {32, "mult1.dat:ADS", "ba1b9eedb1c091ddca253d35dde8f616"},
        {29, "frag1.dat", "7a3bc5b763bef201202108f4ba128149"},
        {30, "frag2.dat", "0e80ab84ef0087e60dfc67b88a1cf13e"},
        {36, "dir1/mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
        {35, "dir1/dir2/frag3.dat", "21121699487f3fbbdb9a4b3391b6d3e0"},
        {38, "! Lost & Found !/Virt_Dir_000037/sing2.dat", "c229626f6a71b167ad7e50c4f2fccdb1"},
    };
    for (const auto& a : answers) {
        const Row* row = Find(rows, QString::fromUtf8(a.path));
        ASSERT_NE(row, nullptr) << a.path;
        EXPECT_EQ(row->record, a.record) << a.path;
        EXPECT_TRUE(row->deleted) << a.path;
        EXPECT_EQ(Md5(ReadWhole(row->entry)), QByteArray(a.md5)) << a.path;
    }
}
