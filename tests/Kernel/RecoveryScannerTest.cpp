// The recovery program's kernel: its catalogue of 190 types, the scanner over
// one volume whose finds are filed in that volume, and the switch that leaves
// the found files' metadata unread.

#include "ScanDeviceSupport.h"
#include "VolumeTestFakes.h"

#include "Core/CBlockStream.h"
#include "Platform/CPlatformFile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

// A disk of zeros that keeps no bytes, for scanners that never read.
class ZeroImage : public CImageHandle {
public:
    explicit ZeroImage(quint64 sectors) : CImageHandle(nullptr)
    {
        m_totalSectors = sectors;
        m_sectorShift = 9;
    }
    bool ReadWrite(bool read, quint64, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        if (read)
            memset(buffer, 0, size_t(count) << 9);
        return true;
    }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }
};

CDevice* ZeroDevice(CRoot* root, quint64 sectors)
{
    PlatformDeviceInfo info;
    info.number = 6;
    info.ready = true;
    info.kind = DeviceKindFixed;
    info.sectorShift = 9;
    info.physicalSectorShift = 9;
    info.totalSectors = sectors;
    return new CDevice(root, info, new ZeroImage(sectors));
}

// Records what the found files were reported with.
struct ReportLog : FileTypesBase {
    bool Read(quint64, quint32, char*, bool* failed) override
    {
        *failed = true;
        return true;
    }
    void ReportFile(unsigned typeIndex, quint64, quint64, const quint64*, const QString& name,
                    const QDateTime& created) override
    {
        types.append(typeIndex);
        names.append(name);
        times.append(created);
    }
    QVector<unsigned> types;
    QStringList names;
    QVector<QDateTime> times;
};

// The recording engine that also keeps the skip switch it was handed.
class SwitchEngine : public RecordingEngine {
public:
    SwitchEngine(EngineLog* log, int* skip) : RecordingEngine(log), skip(skip) {}
    void SetSkipProperties(bool value) override { *skip = value ? 1 : 0; }
    int* skip;
};

} // namespace

// The editor keeps its 187 rows and numbers user templates from 187; the
// recovery edition adds three rows after them and numbers templates from 190.
TEST(RecoveryCatalogue, TheRecoveryEditionAddsThreeRowsAfterTheEditors)
{
    const FileTypes editor(KernelEdition::Editor);
    const FileTypes recovery(KernelEdition::Recovery);
    EXPECT_EQ(editor.GetFileTypeCount(), 187u);
    EXPECT_EQ(recovery.GetFileTypeCount(), 190u);
    EXPECT_FALSE(editor.GetFileTypeInfo(187, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(editor.GetTypeCode(187), 0xFE0000u);
    EXPECT_EQ(recovery.GetTypeCode(190), 0xFE0000u);
    EXPECT_EQ(recovery.GetTypeCode(191), 0xFE0001u);

    const struct {
        unsigned index;
        const char* extension;
        const char* description;
        int group;
        const char* parser;
        unsigned variant;
    } rows[] = {
        {187, "sdocx", "Samsung Notes", 7, "ZIP", 26},
        {188, "webm", "Google Media Files", 2, "MKV", 1},
        {189, "heic", "High Efficiency Image", 0, "MOV", 21},
    };
    for (const auto& row : rows) {
        QString description, extension;
        int group = -2;
        unsigned parser = 0;
        quint8 speed = 9, flag = 9;
        ASSERT_TRUE(recovery.GetFileTypeInfo(row.index, &description, &extension, &group, &parser, &speed, &flag));
        EXPECT_EQ(extension, row.extension);
        EXPECT_EQ(description, row.description);
        EXPECT_EQ(group, row.group);
        EXPECT_EQ(recovery.GetParserName(parser, nullptr), row.parser);
        EXPECT_EQ(speed, 0);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(recovery.GetTypeCode(row.index), 0xFF0000u | (row.variant << 8) | (parser + 1)) << row.index;

        // Listed in its group and under its parser in the recovery edition only.
        QVector<int> members;
        recovery.GetGroupName(unsigned(row.group), &members, nullptr);
        EXPECT_TRUE(members.contains(int(row.index)));
        editor.GetGroupName(unsigned(row.group), &members, nullptr);
        EXPECT_FALSE(members.contains(int(row.index)));
        recovery.GetParserName(parser, &members);
        EXPECT_EQ(members.last(), int(row.index));
    }
}

// The program that creates the root chooses the edition of every catalogue
// made afterwards in the process.
TEST(RecoveryCatalogue, TheRootChoosesTheEdition)
{
    std::unique_ptr<cRoot> root(CreateRoot(KernelEdition::Recovery));
    EXPECT_EQ(GetKernelEdition(), KernelEdition::Recovery);
    std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(QString()));
    EXPECT_EQ(catalogue->GetFileTypeCount(), 190u);
    EXPECT_TRUE(catalogue->GetFileTypeInfo(189, nullptr, nullptr));

    root.reset(CreateRoot());
    EXPECT_EQ(GetKernelEdition(), KernelEdition::Editor);
    catalogue.reset(CScanner::CreateCatalog(QString()));
    EXPECT_EQ(catalogue->GetFileTypeCount(), 187u);
    EXPECT_FALSE(catalogue->GetFileTypeInfo(187, nullptr, nullptr));
}

// A type can be searched for only when its parser row has a detector.
TEST(RecoveryCatalogue, OnlyTypesWithADetectorCanBeFound)
{
    const FileTypes recovery(KernelEdition::Recovery);
    const struct {
        unsigned index;
        bool found;
    } cases[] = {{0, true}, {2, true}, {6, true}, {7, true}, {91, true}, {94, true},
                 {187, true}, {188, true}, {189, true}, {190, false}};
    for (const auto& c : cases)
        EXPECT_EQ(recovery.HasDetector(c.index), c.found) << c.index;
    // The TIFF, camera raw, audio and video rows.
    for (unsigned index : {9u, 10u, 11u, 13u, 17u, 26u, 30u, 41u, 45u, 48u, 49u, 50u, 51u, 52u, 53u, 54u, 58u, 144u,
                           31u, 32u, 33u, 36u, 37u, 39u, 40u, 42u, 56u, 73u, 74u, 128u, 147u, 165u})
        EXPECT_TRUE(recovery.HasDetector(index)) << index;
    // The database and data-file rows.
    for (unsigned index : {81u, 95u, 109u, 110u, 111u, 112u, 127u, 149u, 150u, 155u, 157u, 160u, 161u, 162u, 166u})
        EXPECT_TRUE(recovery.HasDetector(index)) << index;
}

// The scanner over one volume: one range over exactly the volume, no
// file-system kinds, and the two switches as given.
TEST(RecoveryScanner, AVolumeScannerSearchesTheWholeVolumeForFilesOnly)
{
    CRoot root;
    std::unique_ptr<CDevice> device(ZeroDevice(&root, 2048 + 1000000 + 4096));
    VolumeFakes::TableVolume volume(device.get(), 2048, 1000000, {});
    const QList<int> types{2, 6};
    for (bool switches : {false, true}) {
        std::unique_ptr<cScanner> scanner(CScanner::CreateForStorage(&volume, &types, QString(), switches, switches));
        ASSERT_NE(scanner, nullptr);
        QVector<quint64> starts, sizes;
        QVector<int> kinds, chosen;
        QString templates = QStringLiteral("x");
        bool ignoreErrors = !switches;
        EXPECT_EQ(scanner->GetScanParameters(&starts, &sizes, &kinds, &chosen, &templates, &ignoreErrors),
                  device.get());
        EXPECT_EQ(starts, QVector<quint64>{2048});
        EXPECT_EQ(sizes, QVector<quint64>{1000000});
        EXPECT_TRUE(kinds.isEmpty());
        EXPECT_EQ(chosen, (QVector<int>{2, 6}));
        EXPECT_TRUE(templates.isEmpty());
        EXPECT_EQ(ignoreErrors, switches);
        EXPECT_EQ(scanner->GetExtraFlag(), switches);
        EXPECT_EQ(dynamic_cast<CScanner*>(scanner.get())->GetTargetVolume(), &volume);
    }
    // The editor's factory leaves the switch off.
    std::unique_ptr<cScanner> plain(CScanner::Create(device.get(), {0}, {10}, {}, {2}, QString(), false));
    EXPECT_FALSE(plain->GetExtraFlag());
    EXPECT_EQ(CScanner::CreateForStorage(nullptr, &types, QString(), false, false), nullptr);
}

// The search of a volume scanner: a file found at device sector 2058 of a
// volume that starts at 2048 is filed at the volume's sector 10, finds keep
// their order, and each event carries the entry filed in the volume.
TEST(RecoveryScanner, FindsAreFiledInTheVolumeInTheOrderFound)
{
    ScanDisk disk(6000);
    EngineRig rig;
    VolumeFakes::TableVolume volume(disk.device, 2048, 3000, {});
    ASSERT_TRUE(volume.Mount());
    rig.log.onSector = [](quint64 sector, FileTypesBase* reader) {
        if (sector == 2058)
            reader->ReportFile(2, sector, 0x400, nullptr, QString(), QDateTime());
        if (sector == 3000)
            reader->ReportFile(2, sector, 0x200, nullptr, QString(), QDateTime());
        return true;
    };
    const QList<int> types{2};
    std::unique_ptr<cScanner> scanner(CScanner::CreateForStorage(&volume, &types, QString(), false, false));
    const ScanRun run = RunScan(disk, scanner.get());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(rig.log.sectors.first(), 2048u);
    EXPECT_EQ(rig.log.sectors.last(), 2048u + 3000 - 1);

    CEntry* group = volume.GetFoundGroupFolder(2);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 2);
    ASSERT_EQ(run.finds.size(), 2);
    const quint64 expected[] = {10, 952};
    for (int i = 0; i < 2; ++i) {
        auto* file = static_cast<CEntry*>(group->GetChild(i));
        EXPECT_EQ(file->GetHandle()->TranslateOffset(0), expected[i] * 512) << i;
        EXPECT_EQ(run.finds[i].entry, file) << i;
        EXPECT_EQ(run.finds[i].typeIndex, 2);
    }
    EXPECT_EQ(run.finds[0].position, 2058u);
}

// A find the scanner cannot keep (more pieces than its record holds) is not
// filed in the scanned volume either: the volume never holds a file that no
// event announced.
TEST(RecoveryScanner, AFindTheScannerCannotKeepLeavesTheVolumeAlone)
{
    ScanDisk disk(6000);
    VolumeFakes::TableVolume volume(disk.device, 100, 1000, {});
    ASSERT_TRUE(volume.Mount());
    const QList<int> types{2};
    std::unique_ptr<cScanner> made(CScanner::CreateForStorage(&volume, &types, QString(), false, false));
    auto* scanner = dynamic_cast<CScanner*>(made.get());
    std::vector<quint64> runs(1 + 2 * 0x10000, 1);
    runs[0] = 0x10000;
    scanner->AddFoundFile(2, 140, 0x200, runs.data(), QString(), QDateTime());
    EXPECT_EQ(scanner->GetFoundFileCount(), 0u);
    EXPECT_TRUE(!volume.GetFoundGroupFolder(2) || volume.GetFoundGroupFolder(2)->GetChildCount() == 0);

    scanner->AddFoundFile(2, 150, 0x200, nullptr, QString(), QDateTime());
    ASSERT_NE(volume.GetFoundGroupFolder(2), nullptr);
    ASSERT_EQ(volume.GetFoundGroupFolder(2)->GetChildCount(), 1);
    EXPECT_EQ(static_cast<CEntry*>(volume.GetFoundGroupFolder(2)->GetChild(0))->GetHandle()->TranslateOffset(0),
              50u * 512);
}

// With the switch the properties readers are not run: the hit has no name and
// no time from its metadata. Without it both come through.
TEST(RecoveryScanner, SkippedPropertiesLeaveNameAndTimeUnread)
{
    const QDateTime taken(QDate(2019, 12, 24), QTime(23, 48, 46), Qt::UTC);
    for (bool skip : {false, true}) {
        FileTypes engine(KernelEdition::Recovery);
        engine.SetParserFunctions(
            0,
            [](FileTypes& e) {
                if (e.CurrentSector() == 1)
                    e.ReportFoundFile(0, 1, 600, nullptr);
                return true;
            },
            [taken](quint64, FileTypesBase*, QStringList* names, QVector<QVariant>* values) {
                *names = QStringList{"File Name", "Created"};
                *values = {QStringLiteral("holiday.bmp"), taken};
            });
        engine.SetSkipProperties(skip);
        ReportLog log;
        engine.BeginScan(&log, 4 * 512, 512, {0});
        const QByteArray zeros(512, '\0');
        for (quint64 sector = 0; sector < 4; ++sector)
            ASSERT_TRUE(engine.ScanSector(sector, zeros.constData()));
        ASSERT_EQ(log.names.size(), 1) << skip;
        EXPECT_EQ(log.names[0], skip ? QString() : QStringLiteral("holiday.bmp"));
        EXPECT_EQ(log.times[0], skip ? QDateTime() : taken);
    }
}

// The device scan hands the scanner's switch to the engine before the search.
TEST(RecoveryScanner, TheSearchHandsTheSwitchToTheEngine)
{
    for (bool skip : {false, true}) {
        ScanDisk disk(600);
        EngineLog log;
        int handed = -1;
        const auto previous = FileTypesEngine::SetFactory([&log, &handed] { return new SwitchEngine(&log, &handed); });
        VolumeFakes::TableVolume volume(disk.device, 100, 200, {});
        const QList<int> types{2};
        std::unique_ptr<cScanner> scanner(CScanner::CreateForStorage(&volume, &types, QString(), false, skip));
        const ScanRun run = RunScan(disk, scanner.get());
        FileTypesEngine::SetFactory(previous);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(handed, skip ? 1 : 0);
        EXPECT_EQ(log.begins, 1);
    }
}

namespace {

// Sets the process's kernel edition for the scope, as the program that
// creates the root does.
struct EditionScope {
    explicit EditionScope(KernelEdition edition) { delete CreateRoot(edition); }
    ~EditionScope() { delete CreateRoot(); }
};

quint32 Le32(const QByteArray& bytes, int at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16 |
           quint32(quint8(bytes[at + 3])) << 24;
}

quint64 Le64(const QByteArray& bytes, int at) { return quint64(Le32(bytes, at)) | quint64(Le32(bytes, at + 4)) << 32; }

} // namespace

// The state file's fixed header is the editor's 93 bytes; the recovery
// program's kernel adds the skip switch at offset 93. After the header come
// the texts, the range, the chosen type, one 20-byte record per found file
// without name or pieces, the caller's data and the end tag.
TEST(RecoveryScanner, TheStateHeaderKeepsTheSwitchAtOffset93)
{
    const struct {
        KernelEdition edition;
        bool skip;
        int headerSize;
    } cases[] = {{KernelEdition::Editor, false, 93}, {KernelEdition::Recovery, false, 94},
                 {KernelEdition::Recovery, true, 94}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headerSize + (c.skip ? 100 : 0));
        EditionScope edition(c.edition);
        ScanDisk disk(6000);
        QTemporaryDir dir;
        const QString path = dir.filePath("scan.state");
        VolumeFakes::TableVolume volume(disk.device, 100, 1000, {});
        ASSERT_TRUE(volume.Mount());
        const QList<int> types{2};
        std::unique_ptr<cScanner> made(CScanner::CreateForStorage(&volume, &types, QString(), false, c.skip));
        auto* scanner = dynamic_cast<CScanner*>(made.get());
        scanner->AddFoundFile(2, 140, 0x200, nullptr, QString(), QDateTime());
        int error = -1;
        ASSERT_TRUE(scanner->SaveState(path, false, QStringLiteral("note"), QByteArray("xy"), &error));
        EXPECT_EQ(error, 0);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.read(c.headerSize);
        ASSERT_EQ(raw.size(), c.headerSize);
        EXPECT_EQ(raw.left(4), QByteArray("FwSI"));
        EXPECT_EQ(Le32(raw, 4), quint32(c.headerSize));
        EXPECT_EQ(Le32(raw, 49), 1u) << "one range";
        EXPECT_EQ(Le32(raw, 57), 1u) << "one chosen type";
        EXPECT_EQ(Le32(raw, 86), 1u) << "one found file";
        if (c.headerSize == 94) {
            EXPECT_EQ(raw[93], char(c.skip ? 1 : 0));
        }
        const quint32 texts = Le32(raw, 12) + Le32(raw, 25) + Le32(raw, 29) + Le32(raw, 33);
        EXPECT_EQ(Le32(raw, 8), quint32(c.headerSize) + texts + 16 + 4);
        file.close();

        CPlatformFile platform(&disk.root, path, PlatformFileFile);
        CBlockStream stream(&platform);
        QByteArray header(c.headerSize, '\0');
        ASSERT_TRUE(stream.Open(quint32(c.headerSize), header.data()));
        QByteArray body(int(texts) + 16 + 4 + 4 + 20 + 4 + 4 + 2 + 4, '\0');
        ASSERT_TRUE(stream.Read(quint32(body.size()), body.data()));
        char more = 0;
        EXPECT_FALSE(stream.Read(1, &more)) << "nothing after the end tag";
        stream.Close(false);
        EXPECT_EQ(body.left(4), QByteArray("note"));
        int at = int(texts);
        EXPECT_EQ(Le64(body, at), 100u);
        EXPECT_EQ(Le64(body, at + 8), 1000u);
        EXPECT_EQ(Le32(body, at + 16), 2u);
        at += 20;
        EXPECT_EQ(body.mid(at, 4), QByteArray("FILE"));
        EXPECT_EQ(Le32(body, at + 4), FileTypes(c.edition).GetTypeCode(2));
        EXPECT_EQ(Le64(body, at + 8), 140u);
        EXPECT_EQ(Le64(body, at + 16), 0x200u);
        at += 24;
        EXPECT_EQ(body.mid(at, 4), QByteArray("CLNT"));
        EXPECT_EQ(Le32(body, at + 4), 2u);
        EXPECT_EQ(body.mid(at + 8, 2), QByteArray("xy"));
        EXPECT_EQ(body.mid(at + 10, 4), QByteArray("CMPT"));
    }
}

// No save over an existing file without overwrite, nor while a scan runs;
// both leave the error at 0.
TEST(RecoveryScanner, TheStateFileIsRefusedWhereItWouldLoseSomething)
{
    ScanDisk disk(6000);
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.state");
    VolumeFakes::TableVolume volume(disk.device, 100, 1000, {});
    const QList<int> types{2};
    std::unique_ptr<cScanner> made(CScanner::CreateForStorage(&volume, &types, QString(), false, false));
    auto* scanner = dynamic_cast<CScanner*>(made.get());
    int error = -1;
    ASSERT_TRUE(scanner->SaveState(path, false, QString(), QByteArray(), &error));
    const qint64 size = QFileInfo(path).size();
    EXPECT_FALSE(scanner->SaveState(path, false, QStringLiteral("longer comment"), QByteArray(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_TRUE(scanner->SaveState(path, true, QStringLiteral("longer comment"), QByteArray(), &error));

    scanner->SetTimes(QDateTime::currentDateTimeUtc(), QDateTime());
    EXPECT_FALSE(scanner->SaveState(dir.filePath("running.state"), false, QString(), QByteArray(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("running.state")));
}
