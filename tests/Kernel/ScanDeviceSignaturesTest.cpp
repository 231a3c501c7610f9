#include "ScanDeviceSupport.h"

#include "CEntry.h"
#include "Core/CStateStream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

// A made-up format for the test parser: "TSIG", the size in bytes (LE32),
// eight name bytes; the file's last four bytes are "TEND".
void Plant(QByteArray* disk, quint64 sector, quint32 size, const char* name = "")
{
    const int at = int(sector * 512);
    QByteArray head("TSIG");
    for (int i = 0; i < 4; ++i)
        head.append(char((size >> (8 * i)) & 0xFF));
    head.append(QByteArray(name).leftJustified(8, '\0', true));
    disk->replace(at, head.size(), head);
    if (at + int(size) <= disk->size())
        disk->replace(at + int(size) - 4, 4, "TEND");
}

struct Planted {
    QVector<quint64> sectors;      // where the detect function ran on a signature
    QVector<QByteArray> previous;  // the window's previous sector there
};

// Row 0 ("BMP") finds the made-up format; its end is checked through the
// engine's reads, so a file past the device's end is given up.
FileTypes* MakeEngine(Planted* planted)
{
    auto* engine = new FileTypes;
    engine->SetParserFunctions(
        0,
        [planted](FileTypes& e) {
            const char* p = e.CurrentBytes();
            if (memcmp(p, "TSIG", 4) != 0)
                return true;
            planted->sectors.append(e.CurrentSector());
            planted->previous.append(QByteArray(e.PreviousBytes(), 512));
            const quint32 size = quint32(StateBytes::Get(p + 4, 4));
            char tail[4];
            bool pastEnd = false;
            if (size < 16 || !e.ReadAt(qint64(size) - 4, 4, tail, &pastEnd))
                return size < 16;
            if (!pastEnd && memcmp(tail, "TEND", 4) == 0)
                e.ReportFoundFile(0, e.CurrentSector(), size, nullptr);
            return true;
        },
        [](quint64, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values) {
            char name[8];
            bool failed = true;
            if (!reader->Read(8, 8, name, &failed) || failed || name[0] == 0)
                return;
            *names << QStringLiteral("File Name") << QStringLiteral("Created");
            *values << QString::fromLatin1(name, int(qstrnlen(name, 8)))
                    << QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        });
    // Row 4 ("JPG") would claim every signature, but no jpg is searched for.
    engine->SetParserFunctions(4,
                               [](FileTypes& e) {
                                   e.ReportFoundFile(0, e.CurrentSector(), 512, nullptr);
                                   return true;
                               },
                               nullptr);
    return engine;
}

struct RealEngineRig {
    explicit RealEngineRig(Planted* planted)
    {
        previous = FileTypesEngine::SetFactory([planted] { return MakeEngine(planted); });
    }
    ~RealEngineRig() { FileTypesEngine::SetFactory(previous); }
    FileTypesEngine::Factory previous;
};

} // namespace

// Planted files are found at their sectors with their sizes: at sector 0,
// across the job's block boundary, after a gap between ranges and in the
// device's last sector; one that would reach past the end is given up.
TEST(ScanDeviceSignatures, PlantedFilesAreFoundWhereTheyLie)
{
    ScanDisk disk(6000);
    QByteArray& bytes = disk.image->data;
    Plant(&bytes, 0, 1000, "a/../b");
    Plant(&bytes, 1100, 700);    // in the gap: not scanned
    Plant(&bytes, 1200, 512);    // the first sector after the gap
    Plant(&bytes, 3247, 3000);   // the last of a 2048-sector block, ending in the next
    Plant(&bytes, 5998, 1100);   // would end past the device
    Plant(&bytes, 5999, 512, "last");
    Planted planted;
    RealEngineRig rig(&planted);
    std::unique_ptr<CScanner> scanner(
        new CScanner(disk.device, {0, 1200}, {1000 + 100, 4800}, {}, false, false, nullptr, {0}, QString(), false));
    // The ranges are [0, 1100) and [1200, 6000).
    const ScanRun run = RunScan(disk, scanner.get());
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.actions.isEmpty());
    EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 1100u + 4800);

    ASSERT_EQ(planted.sectors, (QVector<quint64>{0, 1200, 3247, 5998, 5999}));
    const QByteArray fill(512, char(0xCD));
    EXPECT_EQ(planted.previous[0], fill);
    EXPECT_EQ(planted.previous[1], fill);   // sector 1099 does not precede 1200
    EXPECT_EQ(planted.previous[2], bytes.mid(3246 * 512, 512));
    EXPECT_EQ(planted.previous[4], bytes.mid(5998 * 512, 512));

    const struct {
        quint64 sector, size;
        const char* name;
    } expected[] = {{0, 1000, "a_.._b"}, {1200, 512, nullptr}, {3247, 3000, nullptr}, {5999, 512, "last"}};
    ASSERT_EQ(scanner->GetFoundFileCount(), 4u);
    ASSERT_EQ(run.finds.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto& e = expected[i];
        quint64 sector = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(unsigned(i), &sector, &type);
        ASSERT_NE(file, nullptr) << i;
        EXPECT_EQ(sector, e.sector) << i;
        EXPECT_EQ(type, 0) << i;
        EXPECT_EQ(file->GetTotalSize(), e.size) << i;
        EXPECT_EQ(file->GetDisplayName(),
                  e.name ? QLatin1String(e.name)
                         : QStringLiteral("Found_%1-%2.bmp").arg(e.sector * 512, 0, 16).arg(e.size, 0, 16))
            << i;
        QByteArray data(int(e.size), '\0');
        int error = 0;
        ASSERT_TRUE(file->ReadData(0, quint32(e.size), data.data(), &error)) << i;
        EXPECT_EQ(data, bytes.mid(int(e.sector * 512), int(e.size))) << i;

        const ScanDeviceEvent& find = run.finds[i];
        EXPECT_EQ(find.scanner, scanner.get());
        EXPECT_EQ(find.position, e.sector) << i;
        EXPECT_EQ(find.typeIndex, 0);
        EXPECT_EQ(find.size, e.size);
        EXPECT_EQ(find.name, e.name ? QLatin1String(e.name) : QString()) << i;
        EXPECT_EQ(find.created.isValid(), e.name != nullptr) << i;
    }
}

// The kernel's own engine runs when no test engine is installed: a scan with
// file types selected over bytes that hold none of their files finds nothing
// and ends well.
TEST(ScanDeviceSignatures, TheKernelsOwnEngineRunsTheSignaturePhase)
{
    ScanDisk disk(3000);
    std::unique_ptr<CScanner> scanner(
        new CScanner(disk.device, {0}, {3000}, {}, false, false, nullptr, {0, 2, 9, 186}, QString(), false));
    ASSERT_NE(dynamic_cast<FileTypes*>(scanner->Engine()), nullptr);
    const ScanRun run = RunScan(disk, scanner.get());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 3000u);
    EXPECT_TRUE(run.finds.isEmpty());
    auto* engine = static_cast<FileTypes*>(scanner->Engine());
    EXPECT_EQ(engine->CurrentSector(), 2999u);
    EXPECT_EQ(engine->SourceSize(), 3000u * 512);
    EXPECT_TRUE(engine->IsParserEnabled(21));
    EXPECT_FALSE(engine->IsParserEnabled(1));
}
