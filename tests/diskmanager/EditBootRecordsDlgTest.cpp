// The boot-record editor over mounted mkfs-made images: what the three
// columns offer and choose, the in-memory apply that writes nothing, the save
// on disk of each family checked by the family's own checker (with the boot
// code left as it was), the question and the mounted-disk refusal, and the
// families without fields.

#include "../nodes/NodeTestSupport.h"
#include "DiskManagerTestSupport.h"
#include "EditBootRecordsDlg.h"
#include "FrameworkTestApplication.h"
#include "HexLineEditCtrl.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "SolutionNoteCtrl.h"
#include "TestUtil.h"
#include "processing/diskmanager/DiskManagerOptions.h"

#include "Kernel/CPartMan.h"
#include "Kernel/KernelChecksums.h"
#include "Kernel/CProcess.h"
#include "Kernel/CVolume.h"
#include "Kernel/Thread_FormatVolume.h"
#include "Platform/FakeBlockDevices.h"
#include "Platform/PlatformBackend.h"
#include "KernelErrors.h"

#include <QDir>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include <iostream>

#include <sys/sysmacros.h>

using namespace DiskManager;

namespace {

FakeMessagePresenter& messages()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

QByteArray fileBytes(const QString& path, qint64 offset = 0, qint64 length = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return length < 0 ? file.readAll() : file.read(length);
}

void patchFile(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a checker; its exit code, with its output in text.
int check(const QString& program, const QStringList& arguments, QString* text)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return -1;
    *text = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A user's edit: the editor takes the bytes as if typed.
void type(ValueChoiceRow* row, const QByteArray& bytes, bool isValue = false)
{
    row->edit->setBytes(bytes.constData(), bytes.size(), isValue);
    emit row->edit->textEdited(row->edit->text());
}

int offsetOf(const EditBootRecordsDlg& dialog, const char* name)
{
    const FieldDescriptor* field = findField(dialog.fields(), QLatin1String(name));
    return field ? field->offset : -1;
}

struct BootRecordsDialog : NodeTest::RootFixture {
    void SetUp() override
    {
        NodeTest::RootFixture::SetUp();
        messages().shown.clear();
        messages().answer = QMessageBox::Yes;
    }
    void TearDown() override
    {
        messages().answer = QMessageBox::Ok;
        EditBootRecordsDlg::setRunner(nullptr);
        NodeTest::RootFixture::TearDown();
    }
    // A file system over a whole image file, made by its own tool.
    QString image(const QString& name, qint64 bytes, const QString& mkfs, QStringList arguments)
    {
        const QString path = NodeTest::sparseFile(dir, name, bytes);
        arguments << path;
        if (DiskManagerTest::run(mkfs, arguments).isNull())
            return QString();
        return path;
    }
    NodeDrive* driveOf(const QString& path)
    {
        NodeDevice* disk = mount(path);
        if (!disk)
            return nullptr;
        for (NodeCore* child : disk->children()) {
            if (auto* drive = dynamic_cast<NodeDrive*>(child))
                return drive;
            if (auto* partition = dynamic_cast<NodePartition*>(child); partition && partition->driveNode())
                return partition->driveNode();
        }
        return nullptr;
    }
    std::unique_ptr<Options> optionsFor(NodeDrive* drive)
    {
        std::unique_ptr<Options> options(
            new Options(drive ? dynamic_cast<NodeDevice*>(drive->deviceNode()) : nullptr, nullptr, 0x20010000ull));
        options->addTarget(drive);
        return options;
    }
    QString ntfs()
    {
        return image(QStringLiteral("ntfs.img"), 16 << 20, QStringLiteral("mkntfs"),
                     {QStringLiteral("-F"), QStringLiteral("-q"), QStringLiteral("-Q")});
    }
    QString fat32()
    {
        return image(QStringLiteral("fat32.img"), 64 << 20, QStringLiteral("mkfs.fat"),
                     {QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-i"), QStringLiteral("12345678")});
    }
};

// NTFS suggests a record rebuilt from the volume's parameters: fields the
// records hold otherwise show as differing.
TEST_F(BootRecordsDialog, ColumnsOfferTheCopyOrEveryValueWhereThePrimaryDiffers)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QString path = ntfs();
    ASSERT_FALSE(path.isEmpty());
    const qint64 backup = (16 << 20) - 512;
    // The primary's media descriptor differs from its backup's and the
    // suggestion's; the sectors per track of both differ from the suggestion.
    patchFile(path, 21, "\xF0");
    patchFile(path, 24, QByteArray("\x11\x00", 2));
    patchFile(path, backup + 24, QByteArray("\x11\x00", 2));
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());

    EXPECT_EQ(dialog.primaryOffset(), 0u);
    EXPECT_EQ(dialog.copyOffset(), quint64(backup));
    EXPECT_TRUE(dialog.copyColumn()->shown);
    // Only the primary column carries the offsets and names.
    EXPECT_TRUE(dialog.primaryColumn()->row(3)->nameLabel->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.copyColumn()->row(3)->nameLabel->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.copyColumn()->row(3)->offsetLabel->isVisibleTo(&dialog));
    ASSERT_EQ(dialog.suggestedRecord()[21], '\xF8');
    ASSERT_NE(dialog.suggestedRecord().mid(24, 2), QByteArray("\x11\x00", 2));
    const int oem = offsetOf(dialog, "System (OEM) ID");
    ASSERT_EQ(oem, 3);

    // A primary value equal to the suggestion: a check sign and no choice.
    EXPECT_EQ(dialog.primaryColumn()->row(oem)->state, Valid);
    EXPECT_FALSE(dialog.primaryColumn()->row(oem)->choosable);
    EXPECT_FALSE(dialog.suggestedColumn()->row(oem)->choosable);

    // Only the primary differs: the copy's value is chosen, the primary offers nothing.
    ValueChoiceRow* pMedia = dialog.primaryColumn()->row(21);
    ValueChoiceRow* cMedia = dialog.copyColumn()->row(21);
    EXPECT_EQ(pMedia->state, MayBeInvalid);
    EXPECT_FALSE(pMedia->choosable);
    EXPECT_TRUE(cMedia->choosable);
    EXPECT_TRUE(cMedia->choice->isChecked());

    // Both differ: all three are offered and the suggestion is chosen.
    ValueChoiceRow* pTrack = dialog.primaryColumn()->row(24);
    ValueChoiceRow* cTrack = dialog.copyColumn()->row(24);
    ValueChoiceRow* sTrack = dialog.suggestedColumn()->row(24);
    EXPECT_TRUE(pTrack->choosable && cTrack->choosable && sTrack->choosable);
    EXPECT_TRUE(sTrack->choice->isChecked());
    EXPECT_FALSE(dialog.note()->text().contains(QLatin1String("potentially invalid")));
    EXPECT_TRUE(dialog.note()->text().contains(QLatin1String("memory presentation")));

    // Choosing the copy's differing value warns in the note.
    cTrack->choice->click();
    EXPECT_TRUE(cTrack->choice->isChecked());
    EXPECT_FALSE(sTrack->choice->isChecked());
    EXPECT_TRUE(dialog.note()->text().contains(QLatin1String("Some potentially invalid values selected")));

    dialog.applyContent();
    const QByteArray result = dialog.resultRecord();
    EXPECT_EQ(result[21], '\xF8') << "the copy's media descriptor";
    EXPECT_EQ(result.mid(24, 2), QByteArray("\x11\x00", 2));
    // The boot code is the volume's own, not the suggestion's.
    const FieldDescriptor* code = findField(dialog.fields(), QStringLiteral("Bootstrap code"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(result.mid(code->offset, code->size), fileBytes(path, code->offset, code->size));

    // A typed primary value that is not offered after validation is not used.
    type(pMedia, "\xF4");
    EXPECT_FALSE(pMedia->choosable);
    dialog.applyContent();
    EXPECT_EQ(dialog.resultRecord()[21], '\xF8');

    // Offsets and positions switch between hexadecimal and decimal.
    dialog.hexOffsetBox()->setChecked(true);
    EXPECT_EQ(pTrack->offsetLabel->text(), QStringLiteral("18"));
    EXPECT_TRUE(dialog.copyColumn()->titleLabel->text().contains(QString::number(backup, 16).toUpper()));
    dialog.hexOffsetBox()->setChecked(false);
    EXPECT_EQ(pTrack->offsetLabel->text(), QStringLiteral("24"));
    EXPECT_TRUE(dialog.copyColumn()->titleLabel->text().contains(QString::number(backup)));
}

// A FAT32 the program formatted itself: every value of both records is the
// suggested one, the jump into its own boot code among them.
TEST_F(BootRecordsDialog, TheProgramsOwnFat32IsValidThroughout)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools");
    const QString path = fat32();
    ASSERT_FALSE(path.isEmpty());
    {
        NodeDrive* drive = driveOf(path);
        ASSERT_NE(drive, nullptr);
        QThread* job = Thread_FormatVolume::Start(drive->partition(), FsFat32, 255, QStringLiteral("OWN"), true);
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
        EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 0);
    }
    QString report;
    ASSERT_EQ(check(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), path}, &report), 0) << report.toStdString();
    // Read afresh, as at the next start.
    root.reset(new NodeRoot(CreateRoot()));
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->fileSystemType(), FsFat32);
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());
    ASSERT_TRUE(dialog.copyColumn()->shown);
    for (ValueChoiceColumn* column : {dialog.primaryColumn(), dialog.copyColumn()}) {
        SCOPED_TRACE(column->title.toStdString());
        for (const FieldDescriptor& field : dialog.fields())
            EXPECT_EQ(column->row(field.offset)->state, Valid) << field.name.toStdString();
    }
    EXPECT_EQ(dialog.suggestedRecord().left(3), fileBytes(path, 0, 3));
    EXPECT_FALSE(dialog.note()->text().contains(QLatin1String("potentially invalid")));
    const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        dialog.resize(1400, 900);
        dialog.grab().save(QDir(shots).filePath(QStringLiteral("boot-records-own-fat32.png")));
    }
}

TEST_F(BootRecordsDialog, WithoutABackupTheCopyColumnIsHidden)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QString path = image(QStringLiteral("fat16.img"), 16 << 20, QStringLiteral("mkfs.fat"),
                               {QStringLiteral("-F"), QStringLiteral("16")});
    ASSERT_FALSE(path.isEmpty());
    // A jump that does not enter the boot code the record keeps (it lands in
    // its parameters) is not the code's own: the suggestion keeps its jump.
    patchFile(path, 0, QByteArray("\xE9\x1D\x00", 3));
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());
    EXPECT_EQ(dialog.copyOffset(), EditBootRecordsDlg::kNoCopy);
    EXPECT_FALSE(dialog.copyColumn()->shown);
    EXPECT_FALSE(dialog.copyColumn()->titleLabel->isVisibleTo(&dialog));
    ValueChoiceRow* p = dialog.primaryColumn()->row(0);
    ValueChoiceRow* s = dialog.suggestedColumn()->row(0);
    ASSERT_TRUE(p && s);
    EXPECT_EQ(p->state, MayBeInvalid);
    EXPECT_TRUE(p->choosable && s->choosable);
    EXPECT_TRUE(s->choice->isChecked());
    EXPECT_FALSE(p->choice->isChecked());
    EXPECT_EQ(dialog.primaryColumn()->row(43)->state, Valid);
    EXPECT_FALSE(dialog.primaryColumn()->row(43)->choosable);
    // The jump is never taken from the record, even when chosen.
    EXPECT_TRUE(p->edit->isReadOnly());
    p->choice->click();
    dialog.applyContent();
    EXPECT_EQ(dialog.resultRecord().left(3), dialog.suggestedRecord().left(3));
}

// Without Save on Disk, Apply writes nothing: the volume remounts from the
// edited record and the log says so.
TEST_F(BootRecordsDialog, ApplyInMemoryRemountsWithTheNewValueAndWritesNothing)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QString path = ntfs();
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = fileBytes(path);
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());
    dialog.saveBox()->setChecked(false);
    ASSERT_TRUE(dialog.copyColumn()->shown);
    const int serial = offsetOf(dialog, "Volume serial number");
    ASSERT_EQ(serial, 72);
    type(dialog.primaryColumn()->row(serial), QByteArray::fromHex("7856341200000000"));
    type(dialog.copyColumn()->row(serial), QByteArray::fromHex("7856341200000000"));
    dialog.buttonBox()->button(QDialogButtonBox::Apply)->click();

    EXPECT_EQ(messages().shown.size(), 0) << "no question for the memory copy";
    EXPECT_EQ(options->result(), 0x01) << options->message().toStdString();
    EXPECT_TRUE(options->message().contains(QLatin1String("without actual writing on disk")));
    EXPECT_TRUE(fileBytes(path) == before);
    EXPECT_EQ(drive->volume()->GetSerialNumber(), 0x12345678u);
}

// Save on Disk, per family: one field changed in both records, the family's
// checker finds the volume clean, the boot code stays, a restore point per
// write, and the volume goes on from the saved record.
struct SaveCase {
    const char* name;
    const char* package;
    const char* mkfs;
    QStringList mkfsArguments;
    qint64 bytes;
    const char* field;
    QByteArray value;
    const char* checker;
    QStringList checkerArguments;
    int codeStart;
    int codeLength;
};

const SaveCase kSaveCases[] = {
    {"FAT32", "dosfstools", "mkfs.fat", {"-F", "32"}, 64 << 20, "Volume serial number", QByteArray::fromHex("0BADF00D"),
     "fsck.fat", {"-n"}, 90, 420},
    {"exFAT", "exfatprogs", "mkfs.exfat", {}, 8 << 20, "Serial Number", QByteArray::fromHex("0BADF00D"), "fsck.exfat",
     {"-n"}, 120, 390},
    {"NTFS", "ntfs-3g", "mkntfs", {"-F", "-q", "-Q"}, 16 << 20, "Volume serial number",
     QByteArray::fromHex("0BADF00D0BADF00D"), "ntfsfix", {"-n"}, 84, 8 * 512 - 84},
    {"ext4", "e2fsprogs", "mkfs.ext4", {"-q", "-F", "-O", "metadata_csum"}, 16 << 20, "Volume name",
     QByteArray("edited\0\0\0\0\0\0\0\0\0\0", 16), "e2fsck", {"-fn"}, 0, 1024},
    {"XFS", "xfsprogs", "mkfs.xfs", {"-q", "-f"}, 320 << 20, "Volume name", QByteArray("edited\0\0\0\0\0\0", 12),
     "xfs_repair", {"-n"}, 512, 1536},
};

struct BootRecordsSave : BootRecordsDialog, ::testing::WithParamInterface<SaveCase> {};

TEST_P(BootRecordsSave, SaveOnDiskKeepsTheFamilyValid)
{
    const SaveCase& c = GetParam();
    for (const char* tool : {c.mkfs, c.checker})
        TOOLKIT_REQUIRE(TestUtil::ToolAvailable(QLatin1String(tool)),
                        std::string(tool) + " is not installed (Debian package " + c.package + ")");
    const QString path = image(QStringLiteral("%1.img").arg(QLatin1String(c.name)), c.bytes, QLatin1String(c.mkfs),
                               c.mkfsArguments);
    ASSERT_FALSE(path.isEmpty());
    const QByteArray codeBefore = fileBytes(path, c.codeStart, c.codeLength);
    const QByteArray jumpBefore = fileBytes(path, 0, 3);
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    CPartMan* writer = drive->partMan();
    ASSERT_NE(writer, nullptr);
    const int points = writer->GetRestorePoints().size();
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());
    ASSERT_TRUE(dialog.saveBox()->isEnabled());
    dialog.saveBox()->setChecked(true);
    const int at = offsetOf(dialog, c.field);
    ASSERT_GE(at, 0);
    type(dialog.primaryColumn()->row(at), c.value);
    if (dialog.copyColumn()->shown)
        type(dialog.copyColumn()->row(at), c.value);
    EXPECT_TRUE(dialog.note()->text().contains(QLatin1String("directly to disk")));
    const QByteArray copyGroup = dialog.copyRecord().mid(90, 2);
    dialog.buttonBox()->button(QDialogButtonBox::Apply)->click();
    ASSERT_EQ(messages().shown.size(), 1);
    messages().shown.clear();
    EXPECT_EQ(options->result(), 0x01) << options->message().toStdString();

    const quint64 copy = dialog.copyOffset();
    EXPECT_EQ(fileBytes(path, qint64(dialog.primaryOffset()) + at, c.value.size()), c.value);
    if (copy != EditBootRecordsDlg::kNoCopy) {
        EXPECT_EQ(fileBytes(path, qint64(copy) + at, c.value.size()), c.value);
    }
    EXPECT_EQ(writer->GetRestorePoints().size(), points + (copy != EditBootRecordsDlg::kNoCopy ? 2 : 1));
    EXPECT_TRUE(fileBytes(path, c.codeStart, c.codeLength) == codeBefore) << "boot code";
    EXPECT_EQ(fileBytes(path, 0, 3), jumpBefore) << "the jump into the boot code";

    QString report;
    const int code = check(QLatin1String(c.checker), c.checkerArguments + QStringList{path}, &report);
    EXPECT_EQ(code, 0) << report.toStdString();
    if (QLatin1String(c.name) == QLatin1String("ext4")) {
        // The backup keeps its own group number under a checksum that
        // holds, and e2fsck takes it as the superblock. (Read through a
        // backup, e2fsck always finds the bitmaps of a new volume stale.)
        EXPECT_EQ(fileBytes(path, qint64(copy) + 90, 2), copyGroup);
        const QByteArray backupRecord = fileBytes(path, qint64(copy), 1024);
        ASSERT_EQ(backupRecord.size(), 1024);
        const quint32 stored = uchar(backupRecord[0x3FC]) | (uchar(backupRecord[0x3FD]) << 8)
            | (uchar(backupRecord[0x3FE]) << 16) | (quint32(uchar(backupRecord[0x3FF])) << 24);
        EXPECT_EQ(CalcCrc32c(~0u, backupRecord.constData(), 0x3FC), stored);
        const quint32 blockSize = 1024u << uchar(dialog.primaryRecord()[0x18]);
        QString backup;
        check(QLatin1String(c.checker),
              {"-fn", "-b", QString::number(copy / blockSize), "-B", QString::number(blockSize), path}, &backup);
        EXPECT_TRUE(backup.contains(QLatin1String("Pass 5")) && !backup.contains(QLatin1String("uperblock")))
            << backup.toStdString();
    }
    std::cout << "[ CHECKED  ] " << c.name << ": " << c.checker << ' '
              << c.checkerArguments.join(' ').toStdString() << " exit " << code << '\n';

    // The volume went on from the saved record.
    QByteArray record(4096, '\0');
    int error = 0;
    ASSERT_TRUE(drive->volume()->ReadBootRecord(0, record.data(), nullptr, &error));
    EXPECT_EQ(record.mid(at, c.value.size()), c.value);
}

INSTANTIATE_TEST_SUITE_P(Families, BootRecordsSave, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// The BIOS parameters NTFS leaves unused must be zero: ntfsfix refuses a
// volume otherwise. Such a value has errors in either record, and a record
// with one chosen cannot be applied until another value is chosen.
TEST_F(BootRecordsDialog, NtfsUnusedParametersOtherThanZeroHaveErrors)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfsfix", "ntfs-3g");
    const QString clean = ntfs();
    ASSERT_FALSE(clean.isEmpty());
    QString report;
    ASSERT_EQ(check(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), clean}, &report), 0) << report.toStdString();

    // The rule agrees with the checker, field by field: a volume with the
    // value is refused by ntfsfix exactly where the rule says it has errors.
    const struct {
        const char* field;
        int offset;
        QByteArray value;
        bool refused;
    } cases[] = {
        {"Reserved sectors", 14, QByteArray("\x01\x00", 2), true},
        {"number of FATs", 16, QByteArray("\x02", 1), true},
        {"root entries", 17, QByteArray("\x00\x02", 2), true},
        {"16-bit total sectors", 19, QByteArray("\x00\x08", 2), true},
        {"sectors per FAT", 22, QByteArray("\x01\x00", 2), true},
        {"32-bit total sectors", 32, QByteArray("\x00\x80\x00\x00", 4), true},
        {"sectors per track, which NTFS keeps", 24, QByteArray("\x20\x00", 2), false},
    };
    const QList<FieldDescriptor> fields = volumeFields(FsNtfs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const QString path = dir.filePath(QStringLiteral("unused-%1.img").arg(c.offset));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(clean, path));
        patchFile(path, c.offset, c.value);
        patchFile(path, (16 << 20) - 512 + c.offset, c.value);
        EXPECT_EQ(check(QStringLiteral("ntfsfix"), {QStringLiteral("-n"), path}, &report) != 0, c.refused)
            << report.toStdString();
        const FieldDescriptor* field = nullptr;
        for (const FieldDescriptor& f : fields)
            if (f.offset <= c.offset && c.offset < f.offset + f.size)
                field = &f;
        ASSERT_NE(field, nullptr);
        const QByteArray record = fileBytes(path, 0, 512);
        EXPECT_EQ(!fieldValueError(FsNtfs, *field, record.mid(field->offset, field->size)).isEmpty(), c.refused);
    }

    // Typed into both records, the value is chosen: Apply and OK wait for another.
    NodeDrive* drive = driveOf(clean);
    ASSERT_NE(drive, nullptr);
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());
    const int reserved = offsetOf(dialog, "Reserved sectors");
    ASSERT_EQ(reserved, 14);
    ValueChoiceRow* p = dialog.primaryColumn()->row(reserved);
    ValueChoiceRow* c = dialog.copyColumn()->row(reserved);
    QPushButton* apply = dialog.buttonBox()->button(QDialogButtonBox::Apply);
    QPushButton* ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
    type(p, QByteArray("\x01\x00", 2), true);
    type(c, QByteArray("\x01\x00", 2), true);
    EXPECT_EQ(p->state, HasErrors);
    EXPECT_EQ(c->state, HasErrors);
    EXPECT_EQ(p->sign->toolTip(), QStringLiteral("Value of this field is invalid: must be zero on NTFS"));
    EXPECT_EQ(dialog.primaryColumn()->sign->toolTip(), QStringLiteral("Primary Boot Sector has errors!"));
    EXPECT_TRUE(c->choice->isChecked());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dialog.note()->text().contains(QLatin1String("Reserved sectors: must be zero on NTFS")))
        << dialog.note()->text().toStdString();
    const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        dialog.resize(1400, 900);
        dialog.grab().save(QDir(shots).filePath(QStringLiteral("boot-records-ntfs-reserved-refused.png")));
    }
    // The suggested zero chosen instead: the record can be applied again.
    dialog.suggestedColumn()->row(reserved)->choice->click();
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(dialog.note()->text().contains(QLatin1String("must be zero")));
    dialog.applyContent();
    EXPECT_EQ(dialog.resultRecord().mid(reserved, 2), QByteArray(2, '\0'));
}

// Answering No writes nothing and counts as cancelled; a mounted disk is
// refused naming its mount point, before the first byte.
TEST_F(BootRecordsDialog, DeclinedOrMountedSavesWriteNothing)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QString path = fat32();
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = fileBytes(path);
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    const int points = drive->partMan()->GetRestorePoints().size();
    auto options = optionsFor(drive);
    EditBootRecordsDlg dialog(options.get());
    dialog.saveBox()->setChecked(true);
    type(dialog.primaryColumn()->row(67), QByteArray::fromHex("0BADF00D"));
    type(dialog.copyColumn()->row(67), QByteArray::fromHex("0BADF00D"));

    messages().answer = QMessageBox::No;
    dialog.setupContent();
    EXPECT_EQ(options->result(), 0x40);
    EXPECT_TRUE(options->message().contains(QLatin1String("canceled by user")));
    EXPECT_TRUE(fileBytes(path) == before);

    Platform::FakeBlockDevices devices;
    const quint64 loop = makedev(7, 0);
    devices.AddDisk(loop, 64 << 20, path);
    Platform::MountEntry mount;
    mount.major = 7;
    mount.mountPoint = QStringLiteral("/media/stick");
    devices.mountTable.append(mount);
    messages().answer = QMessageBox::Yes;
    dialog.setupContent();
    EXPECT_TRUE(options->result() & 0x10);
    EXPECT_TRUE(options->message().contains(QLatin1String("/media/stick"))) << options->message().toStdString();
    EXPECT_TRUE(fileBytes(path) == before);
    EXPECT_TRUE(drive->partMan()->GetRestorePoints().last().undo.isEmpty());
    EXPECT_LE(drive->partMan()->GetRestorePoints().size(), points + 1);
}

// The exFAT record is saved sealed with the boot region's other sectors and
// its checksum sector, read from the disk first. When that read fails (the
// image lost its end under the program) the save ends with the read's error
// and writes nothing: neither zeros in place of the sectors it could not
// read, nor the copy.
namespace {

// Real files, except that the next read of one file at an offset, of a
// length, fails once armed: a disk that cannot read a sector once.
class ReadFault : public Platform::IFileBackend {
public:
    explicit ReadFault(const QString& file) : m_real(Platform::GetFileBackend()), m_file(file)
    {
        Platform::SetFileBackend(this);
    }
    ~ReadFault() override { Platform::SetFileBackend(m_real); }
    void Arm(quint64 offset, quint32 length)
    {
        m_offset = offset;
        m_length = length;
        m_armed = true;
    }
    Platform::IFileHandle* Open(const QString& path, PlatformFileKind kind, bool readOnly, bool create,
                                int* error) override
    {
        Platform::IFileHandle* handle = m_real->Open(path, kind, readOnly, create, error);
        return handle && path == m_file ? new Handle(this, handle) : handle;
    }
    int DeleteFile(const QString& path) override { return m_real->DeleteFile(path); }
    int GetFreeSpace(const QString& path, quint64* bytes) override { return m_real->GetFreeSpace(path, bytes); }
    void MapDeviceName(const QString& name, const QString& target) override { m_real->MapDeviceName(name, target); }
    QString SystemName(const QString& name) const override { return m_real->SystemName(name); }
    int LoopMountOf(const QString& path) override { return m_real->LoopMountOf(path); }

    bool failed = false;

private:
    class Handle : public Platform::IFileHandle {
    public:
        Handle(ReadFault* owner, Platform::IFileHandle* real) : m_owner(owner), m_real(real) {}
        ~Handle() override { delete m_real; }
        int Seek(quint64 offset) override { return m_real->Seek(offset); }
        int Tell(quint64* position) override { return m_real->Tell(position); }
        int Read(void* buffer, quint32 length, quint32* done) override
        {
            quint64 at = 0;
            m_real->Tell(&at);
            if (m_owner->m_armed && at == m_owner->m_offset && length == m_owner->m_length) {
                m_owner->m_armed = false;
                m_owner->failed = true;
                *done = 0;
                return ErrorIoDevice;
            }
            return m_real->Read(buffer, length, done);
        }
        int Write(const void* buffer, quint32 length, quint32* done) override
        {
            return m_real->Write(buffer, length, done);
        }
        int GetSize(quint64* size) override { return m_real->GetSize(size); }
        int SetEnd() override { return m_real->SetEnd(); }
        int Control(quint32 code, const void* in, quint32 inSize, void* out, quint32 outSize,
                    quint32* returned) override
        {
            return m_real->Control(code, in, inSize, out, outSize, returned);
        }
        int GetLayout(quint32 capacity, QVector<Platform::LayoutEntry>* entries) override
        {
            return m_real->GetLayout(capacity, entries);
        }
        int Close() override { return m_real->Close(); }
        int NativeDescriptor() const override { return m_real->NativeDescriptor(); }

    private:
        ReadFault* m_owner;
        Platform::IFileHandle* m_real;
    };

    Platform::IFileBackend* m_real;
    QString m_file;
    quint64 m_offset = 0;
    quint32 m_length = 0;
    bool m_armed = false;
};

} // namespace

// A save on disk reads the bytes its family seals the record with (exFAT's
// boot region with its checksum sector, an XFS superblock's whole sector)
// from the record's first byte. When that read fails, the save ends with the
// read's error before the volume takes the record: nothing reaches the disk,
// neither the record nor its copy, and the volume keeps the record it had.
TEST_F(BootRecordsDialog, AFailedReadAroundTheRecordWritesNothing)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("mkfs.xfs", "xfsprogs");
    const struct {
        const char* name;
        const char* mkfs;
        QStringList mkfsArguments;
        qint64 bytes;
        const char* field;
        QByteArray value;
        quint32 around;   // what the family seals the record with
    } cases[] = {
        {"exFAT", "mkfs.exfat", {}, 8 << 20, "Serial Number", QByteArray::fromHex("0BADF00D"), 12 * 512},
        {"XFS", "mkfs.xfs", {"-q", "-f"}, 320 << 20, "Volume name", QByteArray("edited\0\0\0\0\0\0", 12), 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = image(QStringLiteral("unread-%1.img").arg(QLatin1String(c.name)), c.bytes,
                                   QLatin1String(c.mkfs), c.mkfsArguments);
        ASSERT_FALSE(path.isEmpty());
        ReadFault fault(path);
        NodeDrive* drive = driveOf(path);
        ASSERT_NE(drive, nullptr);
        auto options = optionsFor(drive);
        EditBootRecordsDlg dialog(options.get());
        dialog.saveBox()->setChecked(true);
        const int at = offsetOf(dialog, c.field);
        ASSERT_GE(at, 0);
        type(dialog.primaryColumn()->row(at), c.value);
        if (dialog.copyColumn()->shown)
            type(dialog.copyColumn()->row(at), c.value);
        const quint64 copy = dialog.copyOffset();
        ASSERT_NE(copy, EditBootRecordsDlg::kNoCopy);
        const QByteArray primaryBefore = fileBytes(path, 0, 1 << 20);
        const QByteArray copyBefore = fileBytes(path, qint64(copy), 1 << 16);

        fault.Arm(dialog.primaryOffset(), c.around);
        dialog.buttonBox()->button(QDialogButtonBox::Apply)->click();
        messages().shown.clear();
        EXPECT_TRUE(fault.failed);
        EXPECT_NE(options->result(), 0x01);
        EXPECT_TRUE(options->message().contains(QLatin1String("Unable to read")) &&
                    options->message().contains(QLatin1String("Nothing has been written")))
            << options->message().toStdString();
        EXPECT_TRUE(fileBytes(path, 0, 1 << 20) == primaryBefore);
        EXPECT_TRUE(fileBytes(path, qint64(copy), 1 << 16) == copyBefore);
        QByteArray record(4096, '\0');
        int error = 0;
        ASSERT_TRUE(drive->volume()->ReadBootRecord(0, record.data(), nullptr, &error));
        EXPECT_NE(record.mid(at, c.value.size()), c.value) << "the volume took the unsaved record";
    }
}

TEST_F(BootRecordsDialog, FamiliesWithoutFieldsAndMissingVolumesAreRefused)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");
    const QString path = image(QStringLiteral("btrfs.img"), 128 << 20, QStringLiteral("mkfs.btrfs"),
                               {QStringLiteral("-q"), QStringLiteral("-f")});
    ASSERT_FALSE(path.isEmpty());
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(bootRecordsRefusal(drive).contains(QLatin1String("Btrfs"), Qt::CaseInsensitive))
        << bootRecordsRefusal(drive).toStdString();
    auto options = optionsFor(drive);
    bool shown = false;
    EditBootRecordsDlg::setRunner([](EditBootRecordsDlg&) { return 1; });
    try {
        EditBootRecordsDlg::run(options.get(), nullptr);
        shown = true;
    } catch (const GenericError& error) {
        EXPECT_TRUE(error.text().startsWith(QLatin1String("Unable to synchronize Boot Sectors - unsupported file system")));
        EXPECT_TRUE(error.text().contains(QLatin1String("Btrfs"), Qt::CaseInsensitive)) << error.text().toStdString();
    }
    EXPECT_FALSE(shown);
    EXPECT_EQ(editBootRecords(drive), 0x10);
    EXPECT_FALSE(bootRecordsRefusal(nullptr).isEmpty());
    EXPECT_EQ(editBootRecords(nullptr), 0x10);
}

TEST_F(BootRecordsDialog, TheCommandCountsACancelAsCancelledAndOkAsDone)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QString path = fat32();
    ASSERT_FALSE(path.isEmpty());
    NodeDrive* drive = driveOf(path);
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(bootRecordsRefusal(drive).isEmpty());
    EditBootRecordsDlg::setRunner([](EditBootRecordsDlg&) { return 0; });
    EXPECT_EQ(editBootRecords(drive), 0x40);
    EditBootRecordsDlg::setRunner([](EditBootRecordsDlg& dialog) {
        dialog.saveBox()->setChecked(false);
        dialog.accept();
        return static_cast<QDialog&>(dialog).result() == QDialog::Accepted ? 1 : 0;
    });
    EXPECT_EQ(editBootRecords(drive), 0x01);
}

}
