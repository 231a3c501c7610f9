/*
 * Checks how CScanner keeps found files: AddFoundFile packs a find into a record in the folder of
 * its catalogue type, and names, runs, sizes and data are read back through that folder's entries
 * and their handles. Tests build a scanner over an in-memory disk, file finds with chosen values
 * and compare the results with literals or with the disk image. The first find must come before
 * any folder or entry is asked for, since the scanner volume does not exist until then. The last
 * test adds a second thread that files finds while the main thread reads them.
 */
#include "ScanDeviceSupport.h"
#include "VolumeTestFakes.h"

#include "Core/CStateStream.h"
#include "Jobs/CTemplateFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace ScanTest;

namespace {

// An in-memory state stream. Writes append at the end while reads advance their own position from
// 0, so a test can preset bytes, load from them and then see from position how far the load went.
struct Stream : CStateStream {
    bool Read(quint32 count, void* buffer) override
    {
        // A read that would pass the end fails whole: nothing is copied and position stays put, so
        // truncated input shows up as a false return and not as partial data.
        if (position + int(count) > bytes.size())
            return false;
        memcpy(buffer, bytes.constData() + position, count);
        position += int(count);
        return true;
    }
    bool Write(quint32 count, const void* buffer) override
    {
        bytes.append(static_cast<const char*>(buffer), int(count));
        return true;
    }
    QByteArray bytes;
    int position = 0;
};

// A scanner over a whole 6000-sector disk with no target volume. disk must stay declared before
// scanner: members are built in declaration order, and the scanner's constructor arguments use
// disk.device.
struct FoundFiles {
    FoundFiles() : scanner(disk.device, {0}, {disk.device->GetTotalSectors()}, {}, false, false, nullptr, {}, QString(),
                           false)
    {
    }
    // Goes through the volume's root instead of GetFoundTypeFolder, so one route can be checked
    // against the other. Gives null before the first find. The cast relies on the root's children
    // being the type folders, in catalogue order.
    CTemplateFolder* Folder(unsigned index)
    {
        CVolume* volume = scanner.GetScannerVolume();
        return volume ? static_cast<CTemplateFolder*>(volume->GetRootEntry()->GetChild(int(index))) : nullptr;
    }
    CEntry* File(unsigned index, int record)
    {
        CTemplateFolder* folder = Folder(index);
        return folder ? static_cast<CEntry*>(folder->GetChild(record)) : nullptr;
    }
    ScanDisk disk{6000};
    CScanner scanner;
};

} // namespace

// The scanner volume, its root and one folder per catalogue type appear with
// the first found file.
TEST(ScannerFoundFiles, TheFirstFileMakesTheVolumeAndEveryTypeFolder)
{
    FoundFiles f;
    EXPECT_EQ(f.scanner.GetScannerVolume(), nullptr);
    EXPECT_EQ(f.scanner.GetFoundFileCount(), 0u);
    // Sector 0x20 times 512 is byte 0x4000 and the size is 0x1a00. With no name reported, the
    // built name carries these two hex numbers, hence Found_4000-1a00 with the extension of type
    // 0.
    f.scanner.AddFoundFile(0, 0x20, 0x1a00, nullptr, QString(), QDateTime());
    CVolume* volume = f.scanner.GetScannerVolume();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("Temporary Volume for Scanner"));
    EXPECT_EQ(volume->GetFileSystemType(), FsUnknown);
    EXPECT_EQ(volume->GetFirstSector(), 0u);
    EXPECT_EQ(volume->GetTotalSectors(), 6000u);
    CEntry* root = volume->GetRootEntry();
    EXPECT_EQ(root->GetId(), ~quint64(0));
    EXPECT_EQ(root->GetAttributes(), 0xE1000010u);
    EXPECT_EQ(root->GetStateFlags(), 0x2C8u);
    ASSERT_EQ(root->GetChildCount(), 187);

    CTemplateFolder* bitmaps = f.Folder(0);
    // The qualified call bypasses the virtual override and gives the stored name with its
    // extension; the folder's own GetDisplayName leaves the extension off.
    EXPECT_EQ(bitmaps->CEntry::GetDisplayName(), QStringLiteral("Bitmap Image File.bmp"));
    EXPECT_EQ(bitmaps->GetDisplayName(), QStringLiteral("Bitmap Image File"));
    EXPECT_EQ(bitmaps->GetId(), 0u);
    EXPECT_EQ(bitmaps->GetAttributes(), 0xA1000010u);
    EXPECT_EQ(bitmaps->GetStateFlags(), 0x2C8u);
    EXPECT_EQ(f.Folder(79)->GetDisplayName(), QStringLiteral("FictionBook 2.0 File"));
    EXPECT_EQ(f.Folder(186)->CEntry::GetDisplayName(), QStringLiteral("Palm Mobipocket e-Book.prc"));

    CEntry* file = f.File(0, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetDisplayName(), QStringLiteral("Found_4000-1a00.bmp"));
    EXPECT_EQ(file->GetExtension(), QStringLiteral("bmp"));
    EXPECT_EQ(file->GetAttributes(), 0xA1000000u);
    EXPECT_EQ(file->GetStateFlags(), 0x248u);
    EXPECT_EQ(file->GetId(), 0u);
    EXPECT_EQ(file->GetParentEntry(), bitmaps);
    EXPECT_EQ(file->GetTotalSize(), 0x1a00u);
    EXPECT_EQ(f.File(0, 0), file);   // made once
    EXPECT_EQ(f.File(0, 1), nullptr);
    // Folders only grow: the scanner keeps filing into them.
    root->ReleaseChildren();
    // Entries handed out earlier must survive a release: the same pointer for record 0 is expected
    // afterwards, and a later find becomes the folder's second child.
    bitmaps->ReleaseChildren();
    EXPECT_EQ(root->GetChildCount(), 187);
    EXPECT_EQ(f.File(0, 0), file);
    f.scanner.AddFoundFile(0, 0x30, 0x10, nullptr, QString(), QDateTime());
    EXPECT_EQ(bitmaps->GetChildCount(), 2);

    // Found data reads straight from the device.
    QByteArray data(0x1a00, '\0');
    int error = -1;
    ASSERT_TRUE(file->ReadData(0, 0x1a00, data.data(), &error));
    EXPECT_EQ(data, f.disk.image->data.mid(0x4000, 0x1a00));
}

// A record is a header byte, the first sector and the size in as few bytes
// as hold them, then the runs and the name when there are any.
TEST(ScannerFoundFiles, RecordsArePackedToTheirValues)
{
    // A run table starts with its number of pieces, followed by a start sector and a byte count
    // for each. Here two pieces follow: 0x200 bytes at sector 0x100 and 0x10 bytes at sector
    // 0x300. The sector and size passed beside the table form the first piece of the file.
    const quint64 runs[] = {2, 0x100, 0x200, 0x300, 0x10};
    const struct {
        quint64 sector, size;
        const quint64* runs;
        QString name;
        // The header's high digit counts the sector's bytes and the low digit the size's, both
        // stored low byte first. For 0x1234 and 0x10000 the header is 23, then 34 12, then 00 00
        // 01; zero takes no bytes at all. Runs follow as 64-bit values with their count first, and
        // a name as a 16-bit length and its UTF-16 units. The spaces in the hex are skipped by
        // fromHex.
        QByteArray record;
    } cases[] = {
        {0, 0, nullptr, QString(), QByteArray::fromHex("00")},
        {0x1234, 0x10000, nullptr, QString(), QByteArray::fromHex("2334120000 01")},
        {~quint64(0), 5, nullptr, QString(), QByteArray::fromHex("81ffffffffffffffff05")},
        {1, 0x200, runs, QStringLiteral("Ab"),
         QByteArray::fromHex("12 01 0002 0200000000000000 0001000000000000 0002000000000000"
                             "0003000000000000 1000000000000000 0200 4100 6200")},
    };
    FoundFiles f;
    for (const auto& c : cases)
        f.scanner.AddFoundFile(3, c.sector, c.size, c.runs, c.name, QDateTime());
    CTemplateFolder* icons = f.Folder(3);
    ASSERT_EQ(icons->GetChildCount(), 4);
    QByteArray all;
    for (const auto& c : cases)
        all += c.record;
    // Records lie back to back in filing order with no padding, so the folder's bytes equal the
    // four expected strings joined.
    EXPECT_EQ(icons->GetRecords(), all);

    // Each record gives back its file.
    CEntry* none = f.File(3, 2);
    // A first sector of all ones stands for no position. Such a file gets one empty run at 0 and
    // the name Found_0-0, although its record holds a size of 5.
    QVector<quint64> starts, counts;
    ASSERT_TRUE(none->GetSectorRuns(&starts, &counts));
    EXPECT_EQ(starts, QVector<quint64>{0});
    EXPECT_EQ(counts, QVector<quint64>{0});
    EXPECT_EQ(none->GetDisplayName(), QStringLiteral("Found_0-0.ico"));
    CEntry* pieces = f.File(3, 3);
    EXPECT_EQ(pieces->GetDisplayName(), QStringLiteral("Ab"));
    EXPECT_EQ(pieces->GetTotalSize(), 0x200u + 0x200 + 0x10);
    ASSERT_TRUE(pieces->GetSectorRuns(&starts, &counts));
    // Sector runs are given in bytes: sector 1 is 0x200, 0x100 is 0x20000 and 0x300 is 0x60000.
    // The cluster runs below are in sectors, where the last piece of 0x10 bytes still takes one
    // whole sector.
    EXPECT_EQ(starts, (QVector<quint64>{0x200, 0x20000, 0x60000}));
    EXPECT_EQ(counts, (QVector<quint64>{0x200, 0x200, 0x10}));
    ASSERT_TRUE(pieces->GetClusterRuns(&starts, &counts));
    EXPECT_EQ(starts, (QVector<quint64>{1, 0x100, 0x300}));
    EXPECT_EQ(counts, (QVector<quint64>{1, 1, 1}));
    QByteArray data(0x410, '\0');
    int error = 0;
    ASSERT_TRUE(pieces->ReadData(0, 0x410, data.data(), &error));
    const QByteArray& disk = f.disk.image->data;
    EXPECT_EQ(data, disk.mid(0x200, 0x200) + disk.mid(0x20000, 0x200) + disk.mid(0x60000, 0x10));

    // The count walks the records; without deleted entries there is nothing.
    quint64 folders = 9, files = 9, streams = 9;
    // Sizes come from the records, not from the runs: the file without a position adds its 5
    // bytes. The four add 0, 0x10000, 5 and 0x410. The outputs start at 9 so that a counter left
    // unwritten would show.
    EXPECT_EQ(icons->CountEntries(true, true, &folders, &files, &streams), 0x10000u + 5 + 0x410);
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(folders, 0u);
    EXPECT_EQ(streams, 0u);
    EXPECT_EQ(icons->CountEntries(false, true, &folders, &files, &streams), 0u);
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(f.scanner.GetScannerVolume()->GetRootEntry()->CountEntries(false, true, nullptr, &files, nullptr), 0u);
    f.scanner.GetScannerVolume()->GetRootEntry()->CountEntries(true, true, &folders, &files, nullptr);
    EXPECT_EQ(files, 4u);
}

// Records past the limits are refused whole: nothing is stored.
TEST(ScannerFoundFiles, NamesAndRunTablesPastTheirLimitsRefuseTheFile)
{
    FoundFiles f;
    // Room for 65536 pieces, one more than is accepted. Changing only runs[0] tries the table on
    // both sides of the limit; a name is likewise accepted at 65535 characters and refused at
    // 65536.
    std::vector<quint64> runs(1 + 2 * 65536, 1);
    runs[0] = 65536;
    const QString longest(65535, QLatin1Char('n'));
    f.scanner.AddFoundFile(6, 9, 10, nullptr, longest, QDateTime());
    f.scanner.AddFoundFile(6, 9, 10, nullptr, longest + QLatin1Char('n'), QDateTime());
    f.scanner.AddFoundFile(6, 9, 10, runs.data(), QString(), QDateTime());
    runs[0] = 65535;
    f.scanner.AddFoundFile(6, 9, 10, runs.data(), QString(), QDateTime());
    CTemplateFolder* png = f.Folder(6);
    EXPECT_EQ(png->GetChildCount(), 2);
    // Each record starts with 3 bytes: header, sector 9 and size 10. The first adds a 2-byte
    // length and 2 bytes per character, the second an 8-byte count and 16 bytes per run. A refused
    // find that left even its header behind would break this sum.
    EXPECT_EQ(png->GetRecords().size(), 3 + 2 + 2 * 65535 + 3 + 8 + 16 * 65535);
    ASSERT_NE(f.File(6, 0), nullptr);
    EXPECT_TRUE(f.File(6, 0)->GetDisplayName().startsWith(QStringLiteral("nnn")));
    ASSERT_NE(f.File(6, 1), nullptr);
    // One more than the table holds, because the piece at sector 9 comes before the 65535 listed
    // ones.
    EXPECT_EQ(f.File(6, 1)->GetHandle()->GetRunCount(), 65536);
    // A type past the catalogue has no folder.
    f.scanner.AddFoundFile(187, 9, 10, nullptr, QString(), QDateTime());
    EXPECT_EQ(f.scanner.GetFoundFileCount(), 2u);
}

// A built name may have 122 characters before its extension. Nine long pieces and one short make
// 14 + 99 + 10 = 123, so the last four, "-200", give way to "___" and the length is 122 again.
// Reported names do not fall under this limit.
TEST(ScannerFoundFiles, LongBuiltNamesAreCutBeforeTheExtension)
{
    // "Found_1000-200" is 14 characters; a piece at sector 0x800 adds
    // ",100000-200" (11), one at sector 0x80 ",10000-200" (10).
    const struct {
        int longPieces, shortPieces;
        QString tail;
    } cases[] = {
        {0, 0, QStringLiteral("Found_1000-200.bmp")},
        {8, 2, QStringLiteral(",10000-200.bmp")},   // 122 characters stay whole
        {9, 1, QStringLiteral(",10000___.bmp")},   // 123 are cut to 119 and "___"
    };
    for (const auto& c : cases) {
        FoundFiles f;
        // The first value is the piece count, and the loops below append one sector and size pair
        // per piece. With no pieces, null is passed instead of a table.
        std::vector<quint64> runs{quint64(c.longPieces + c.shortPieces)};
        for (int i = 0; i < c.longPieces; ++i)
            runs.insert(runs.end(), {0x800, 0x200});
        for (int i = 0; i < c.shortPieces; ++i)
            runs.insert(runs.end(), {0x80, 0x200});
        f.scanner.AddFoundFile(0, 8, 0x200, runs[0] ? runs.data() : nullptr, QString(), QDateTime());
        const QString name = f.File(0, 0)->GetDisplayName();
        EXPECT_EQ(name.size(), qMin(14 + 11 * c.longPieces + 10 * c.shortPieces, 122) + 4) << qPrintable(name);
        EXPECT_TRUE(name.startsWith(QStringLiteral("Found_1000-200"))) << qPrintable(name);
        EXPECT_TRUE(name.endsWith(c.tail)) << qPrintable(name);
    }
}

// Names come from file contents: they are stored as one safe file name.
TEST(ScannerFoundFiles, ReportedNamesAreStoredAsOneSafeFileName)
{
    FoundFiles f;
    // Slashes, the backslash, the control character and the null character each turn into one
    // underscore, while dots beside other characters stay. A name made of dots alone, as in the
    // next find, has them replaced too. No extension is added to a reported name.
    f.scanner.AddFoundFile(2, 10, 20, nullptr, QStringLiteral("../..\\x/\x01y") + QChar(0) + QStringLiteral("z"),
                           QDateTime());
    f.scanner.AddFoundFile(2, 11, 20, nullptr, QStringLiteral(".."), QDateTime());
    EXPECT_EQ(f.File(2, 0)->GetDisplayName(), QStringLiteral(".._.._x__y_z"));
    EXPECT_EQ(f.File(2, 1)->GetDisplayName(), QStringLiteral("__"));
}

// Found entries are never written: entries, folders and handles refuse.
TEST(ScannerFoundFiles, WritesToFoundEntriesFail)
{
    FoundFiles f;
    f.scanner.AddFoundFile(0, 8, 0x400, nullptr, QString(), QDateTime());
    const QByteArray before = f.disk.image->data;
    CEntry* file = f.File(0, 0);
    CEntry* folder = f.Folder(0);
    CEntry* root = f.scanner.GetScannerVolume()->GetRootEntry();
    const QByteArray bytes(0x400, 'w');
    for (CEntry* entry : {file, folder, root}) {
        int error = 0;
        EXPECT_FALSE(entry->WriteBytes(0, 16, bytes.constData(), &error));
        EXPECT_EQ(error, KernelErrorInvalidParameter);
        // Reset so that the code checked next must come from WriteSectors and cannot be left over
        // from WriteBytes.
        error = 0;
        EXPECT_FALSE(entry->WriteSectors(0, 1, bytes.constData(), &error));
        EXPECT_EQ(error, KernelErrorInvalidParameter);
        EXPECT_FALSE(entry->IsWritable());
    }
    int error = 0;
    EXPECT_FALSE(file->GetHandle()->Write(0, 16, bytes.constData(), &error));
    EXPECT_EQ(error, KernelErrorInvalidParameter);
    EXPECT_EQ(f.disk.image->data, before);
}

// A saved found handle keeps its size only; a load skips whatever runs follow.
TEST(ScannerFoundFiles, AHandleSavesItsSizeAndNoRuns)
{
    FoundFiles f;
    f.scanner.AddFoundFile(0, 8, 0x1234, nullptr, QString(), QDateTime());
    CEntryHandle* handle = f.File(0, 0)->GetHandle();
    Stream saved;
    ASSERT_TRUE(handle->SaveToStream(&saved));
    // The size as 8 bytes, low byte first, then a zero byte and a zero 32-bit length: 13 bytes,
    // with the file's run at sector 8 left out.
    EXPECT_EQ(saved.bytes, QByteArray::fromHex("3412000000000000 00 00000000"));

    Stream other;
    other.bytes = QByteArray::fromHex("0001000000000000 09 03000000 aabbcc ee");
    ASSERT_TRUE(handle->LoadFromStream(&other, 93));
    // 8 + 1 + 4 bytes of fixed fields plus the 3 bytes announced by the length. The final ee stays
    // unread for whatever follows in the stream.
    EXPECT_EQ(other.position, 16);
    // The stream said 0x100, yet the handle keeps the size and the run it was filed with; byte
    // 0x1000 is sector 8.
    EXPECT_EQ(handle->GetSize(), 0x1234u);
    QVector<quint64> starts, counts;
    handle->GetRuns(&starts, &counts);
    EXPECT_EQ(starts, QVector<quint64>{0x1000});
    Stream cut;
    // The length announces 255 bytes but two remain, so the load must report failure.
    cut.bytes = QByteArray::fromHex("0001000000000000 09 ff000000 aabb");
    EXPECT_FALSE(handle->LoadFromStream(&cut, 93));
}

// The scanner counts and lists its found files across the type folders in
// folder order.
TEST(ScannerFoundFiles, TheScannerListsFoundFilesInFolderOrder)
{
    FoundFiles f;
    f.scanner.AddFoundFile(9, 300, 10, nullptr, QString(), QDateTime());
    f.scanner.AddFoundFile(2, 100, 10, nullptr, QString(), QDateTime());
    f.scanner.AddFoundFile(9, 200, 10, nullptr, QString(), QDateTime());
    f.scanner.AddFoundFile(2, ~quint64(0), 10, nullptr, QString(), QDateTime());
    ASSERT_EQ(f.scanner.GetFoundFileCount(), 4u);
    const struct {
        quint64 sector;
        int type;
    } expected[] = {{100, 2}, {0, 2}, {300, 9}, {200, 9}};
    for (unsigned i = 0; i < 4; ++i) {
        quint64 sector = 7;
        int type = 7;
        CEntry* file = f.scanner.GetFoundFile(i, &sector, &type);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(sector, expected[i].sector) << i;
        EXPECT_EQ(type, expected[i].type) << i;
    }
    quint64 sector = 7;
    int type = 7;
    EXPECT_EQ(f.scanner.GetFoundFile(4, &sector, &type), nullptr);
    // Past the last find the type is set to -1, so a caller cannot mistake an old value for a
    // result.
    EXPECT_EQ(type, -1);
}

// Each catalogue type's folder is reached by its index once the first find
// made them; before that, and past the catalogue, there is none.
TEST(ScannerFoundFiles, TypeFoldersAreReachedByCatalogueIndex)
{
    FoundFiles f;
    EXPECT_EQ(f.scanner.GetFoundTypeFolder(0), nullptr);
    f.scanner.AddFoundFile(9, 300, 10, nullptr, QString(), QDateTime());
    f.scanner.AddFoundFile(9, 200, 10, nullptr, QString(), QDateTime());
    const unsigned types = f.scanner.GetFileTypeCount();
    // The first type, the one holding both finds, and the last. Folders without finds exist too,
    // with no children.
    for (unsigned index : {0u, 9u, types - 1}) {
        CEntry* folder = f.scanner.GetFoundTypeFolder(index);
        ASSERT_NE(folder, nullptr) << index;
        EXPECT_EQ(folder, f.Folder(index));
        EXPECT_EQ(folder->GetId(), index);
        EXPECT_EQ(folder->GetChildCount(), index == 9 ? 2 : 0) << index;
    }
    EXPECT_EQ(f.scanner.GetFoundTypeFolder(types), nullptr);
    // As an int this index would be -1, which a signed upper-bound check alone would let through.
    EXPECT_EQ(f.scanner.GetFoundTypeFolder(~0u), nullptr);
}

// With a target volume every found file is filed there too, at its sector of
// that volume.
TEST(ScannerFoundFiles, ATargetVolumeGetsEveryFileAtItsOwnSector)
{
    ScanDisk disk(6000);
    VolumeFakes::TableVolume target(disk.device, 100, 1000, {});
    ASSERT_TRUE(target.Mount());
    // The scanner is given a pointer to target, so it is declared after it and destroyed first.
    CScanner scanner(disk.device, {100}, {1000}, {}, false, false, &target, {2}, QString(), false);
    scanner.AddFoundFile(2, 140, 0x200, nullptr, QStringLiteral("x/y"), QDateTime());
    CEntry* group = target.GetFoundGroupFolder(2);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 1);
    auto* file = static_cast<CEntry*>(group->GetChild(0));
    EXPECT_EQ(file->GetDisplayName(), QStringLiteral("x_y"));
    EXPECT_EQ(file->GetTotalSize(), 0x200u);
    // Finds are reported in device sectors. The target begins at sector 100, so sector 140 is its
    // sector 40, and the handle's offset counts from the volume's start.
    EXPECT_EQ(file->GetHandle()->TranslateOffset(0), 40u * 512);
    EXPECT_EQ(scanner.GetFoundFileCount(), 1u);
}

// A view polls the found files while the scan files them, from the first
// find on: the count never goes back, and every record and entry it reaches
// holds what was filed there, whole.
TEST(ScannerFoundFiles, AViewPollingWhileTheScanFilesReadsEachFindWhole)
{
    FoundFiles f;
    const unsigned types[] = {0, 9, 40};
    const int finds = 20000;
    // Find i: its type, sector and size, a name on every other one.
    const auto sectorOf = [](int i) { return quint64(i % 5000); };
    // Sector, size and name all follow from the find's number, so the polling side can work out
    // what a record must hold without sharing data with the filing thread. Sectors wrap at 5000 to
    // stay on the 6000-sector disk.
    const auto sizeOf = [](int i) { return quint64(512 + i); };
    const auto nameOf = [](int i) { return i % 2 ? QStringLiteral("found %1").arg(i) : QString(); };
    std::atomic<bool> filing{true};
    std::thread scan([&] {
        for (int i = 0; i < finds; ++i)
            f.scanner.AddFoundFile(types[i % 3], sectorOf(i), sizeOf(i), nullptr, nameOf(i), QDateTime());
        filing = false;
    });
    // Faults are collected, not asserted: a fatal assertion would return from the test with the
    // thread still joinable, and destroying it then ends the process. Ten faults stop the polling.
    QStringList faults;
    unsigned seen = 0;
    int polls = 0;
    // The check on polls guarantees one pass even if the scan finishes before the loop starts.
    while ((filing || polls == 0) && faults.size() < 10) {
        ++polls;
        const unsigned count = f.scanner.GetFoundFileCount();
        if (count < seen)
            faults << QStringLiteral("count %1 after %2").arg(count).arg(seen);
        seen = count;
        for (int t = 0; t < 3 && faults.size() < 10; ++t) {
            auto* folder = static_cast<CTemplateFolder*>(f.scanner.GetFoundTypeFolder(types[t]));
            if (!folder)
                continue;
            const int records = folder->GetRecordCount();
            if (records == 0)
                continue;
            // The newest record, as the scan is filing the next one.
            const int record = records - 1;
            // Types take turns, so record r of the folder at position t is find 3r + t. Record 2
            // of type 9, at position 1, is find 7: sector 7, size 519, named "found 7". An even
            // find has an empty name in its record, not the built one.
            const int i = 3 * record + t;
            CTemplateFolder::FoundRecord found;
            if (!folder->GetFoundRecord(record, &found) || found.firstSector != sectorOf(i)
                || found.size != sizeOf(i) || found.name != nameOf(i))
                faults << QStringLiteral("record %1 of type %2").arg(record).arg(types[t]);
            auto* file = static_cast<CEntry*>(folder->GetChild(record));
            if (!file || file->GetTotalSize() != sizeOf(i))
                faults << QStringLiteral("entry %1 of type %2").arg(record).arg(types[t]);
        }
        // Finds may be added after count was read, but none go away, so the last index it covers
        // must still give an entry.
        if (count > 0 && !f.scanner.GetFoundFile(count - 1, nullptr, nullptr))
            faults << QStringLiteral("no found file %1 of %2").arg(count - 1).arg(count);
    }
    // The thread uses the locals by reference, so it has to end before they do; the final totals
    // are also exact only from here on.
    scan.join();
    EXPECT_EQ(faults.join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(f.scanner.GetFoundFileCount(), unsigned(finds));
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(f.Folder(types[t])->GetChildCount(), (finds - t + 2) / 3) << types[t];
}
