// The recovery job on what only NTFS has: named streams written as files of
// their own beside their file, and encrypted files saved as raw ".EFS"
// backups. The image is made by ntfs-3g's library (efs.img of the NTFS
// fixtures); sleuthkit's icat is the oracle for every stream's bytes.

#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"
#include "NtfsTestSupport.h"

#include "CEntry.h"
#include "CVolume.h"
#include "Platform/FakeTargetFs.h"
#include "Platform/TargetFs.h"
#include "Structures/ByteReader.h"
#include "TestUtil.h"
#include "Thread_RecoverEntries.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a missing output
// never compares equal to an empty stream.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lowest byte first, whatever the host's byte order: Le(0x1010C, 4) gives 0C 01 01 00. The shift
// limits bytes to 8.
QByteArray Le(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Two bytes for each UTF-16 code unit, with no terminator and no length, so the caller has to
// write the length where the layout needs one.
QByteArray Utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        out += Le(c.unicode(), 2);
    return out;
}

// The fixed part is 4 + 8 + 4 + 8 + 4 = 28 bytes, and the first field counts it together with the
// name. Name lengths are in bytes, not characters: "::$DATA" has 7 characters, so 14 bytes and a
// header of 42.
QByteArray StreamHeader(const QString& name)
{
    const QByteArray text = Utf16(name);
    return Le(28 + text.size(), 4) + Utf16("NTFS") + Le(0, 4) + Le(0, 8) + Le(text.size(), 4) + text;
}

// The raw backup of a file, laid out from the format's tables with 512-byte
// units; the data of each stream stands for its raw sectors (the fixture's
// data is not really encrypted, and its slack is zeros).
QByteArray ReferenceBackup(const QByteArray& efs, const QVector<QPair<QString, QByteArray>>& streams)
{
    const int s = 512;
    // The explicit length 4 keeps the zero bytes that a plain C string would end at. This opening
    // takes 20 bytes; with the 30-byte header of a one-character name and the 16 bytes before the
    // $EFS data, that data starts at 66.
    QByteArray out = QByteArray("\x00\x01\x00\x00", 4) + Utf16("ROBS") + Le(0, 4) + Le(0, 4);
    out += StreamHeader(QString(QChar(0x1910)));
    // The length counts its own 16-byte block header as well as the data.
    out += Le(efs.size() + 16, 4) + Utf16("GURE") + Le(0, 4) + efs;
    for (const auto& stream : streams) {
        out += StreamHeader(QLatin1Char(':') + stream.first + QStringLiteral(":$DATA"));
        QByteArray raw = stream.second;
        // Rounds up to whole units: 600 bytes take 2 units, 100000 take 196, and 0 take none,
        // which leaves an empty stream with its header alone.
        const int units = (raw.size() + s - 1) / s;
        raw.append(QByteArray(units * s - raw.size(), '\0'));
        // Data that exactly fills an odd number of units gets one more zero unit: 512 bytes become
        // 1024 and 1536 become 2048, while 600 bytes stay at 1024. A block holds 128 units, an
        // even number, so the added unit never opens a block of its own.
        if (stream.second.size() % s == 0 && units % 2 == 1)
            raw.append(QByteArray(s, '\0'));
        // Counts real bytes, without the padding, so that the last block can tell its data from
        // its fill.
        qint64 left = stream.second.size();
        for (int block = 0; block * 65536 < raw.size(); ++block) {
            const QByteArray data = raw.mid(block * 65536, 65536);
            const qint64 held = qMin<qint64>(data.size(), left);
            // The fields take 48 bytes, filled up to 512 below. The block number lands at offset
            // 18 and the count of real bytes at offset 28, where the layout test reads them back.
            QByteArray header = Le(data.size() + 512, 4) + Utf16("GURE") + Le(0, 6) + Le(block, 4) + Le(0, 2) + Le(496, 4)
                                + Le(held, 4) + Le(held, 4) + Le(0, 2) + Le(0x1010, 2) + Le(0x1010C, 4)
                                + Le(data.size(), 4);
            header.append(QByteArray(512 - header.size(), '\0'));
            out += header + data;
            left -= held;
        }
    }
    return out;
}

// Opens the image through the kernel, runs recovery jobs on files of its root folder and keeps
// what the jobs signalled, so that a test can compare written files, questions and announced names
// with the sleuthkit tools' view of the same image.
class RecoverNtfsStreams : public ::testing::Test {
protected:
    // Made with the fixture, not in SetUp, because googletest calls TearDown even after SetUp has
    // skipped or failed.
    CRoot* root = new CRoot;
    QString image;
    CVolume* volume = nullptr;
    QTemporaryDir work;
    QString out;
    // fls names ("s.txt:alt", control characters as '^') to icat addresses.
    QMap<QString, QString> addresses;
    // Actions and proposed names pile up over all runs of a test; a test that counts them per run
    // has to clear them itself.
    QVector<ActionEvent> actions;
    QStringList proposed;
    // Gives the answer to each action; while it is empty the answer stays as the sender set it.
    std::function<int(const ActionEvent&)> onAction;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
        TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
        image = NtfsTest::NtfsImage(QStringLiteral("efs"));
        TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS image with streams and encrypted files was not built");
        CDevice* device = Disk::OpenImage(root, image);
        ASSERT_NE(device, nullptr);
        volume = device->GetVolume(0);
        ASSERT_NE(volume, nullptr);
        ASSERT_TRUE(work.isValid());
        out = work.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
        const QString listing = NtfsTest::RunText("fls", {image});
        static const QRegularExpression line(QStringLiteral("^r/r (\\d+-\\d+-\\d+):\\t(.*)$"),
                                             QRegularExpression::MultilineOption);
        // Keys are the names as fls prints them, so a stream is found under "file:stream". A line
        // such as "r/r 64-128-2:", a tab and "s.txt:alt" would map "s.txt:alt" to "64-128-2".
        for (auto it = line.globalMatch(listing); it.hasNext();) {
            const auto match = it.next();
            addresses.insert(match.captured(2), match.captured(1));
        }
    }
    void TearDown() override { EXPECT_TRUE(root->DeleteIfIdle()); }

    // An unknown name is reported here by name, since an empty address would otherwise show up
    // later as a puzzling difference in bytes.
    QByteArray Icat(const QString& flsName)
    {
        EXPECT_TRUE(addresses.contains(flsName)) << flsName.toStdString();
        return FsFixtures::RunTool(FsFixtures::FindTool("icat"), {image, addresses.value(flsName)});
    }

    // The data of a file's $EFS attribute, by the attribute id istat lists.
    QByteArray IcatEfs(const QString& flsName)
    {
        // Keeps the record number alone: from "70-128-1" comes "70", and if istat then shows
        // "(256-5)", icat is asked for "70-256-5".
        const QString record = addresses.value(flsName).section(QLatin1Char('-'), 0, 0);
        const QString stat = NtfsTest::RunText("istat", {image, record});
        const auto match = QRegularExpression(QStringLiteral("\\(256-(\\d+)\\)")).match(stat);
        EXPECT_TRUE(match.hasMatch()) << stat.toStdString();
        return FsFixtures::RunTool(FsFixtures::FindTool("icat"),
                                   {image, record + QStringLiteral("-256-") + match.captured(1)});
    }

    // Looks at direct children of the root folder, by exact display name; null when there is none.
    CEntry* Entry(const QString& name)
    {
        CEntry* rootEntry = volume->GetRootEntry();
        for (int i = 0; i < rootEntry->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(rootEntry->GetChild(i));
            if (child->GetDisplayName() == name)
                return child;
        }
        return nullptr;
    }

    // Starts a job, waits for its end and returns its result, or null when the request was
    // refused, so callers check the pointer first. An empty target means the test's own output
    // folder.
    std::shared_ptr<const RecoverResult> Run(const QStringList& names, bool streams, const QString& target = {})
    {
        QVector<CEntry*> entries;
        for (const QString& name : names) {
            entries << Entry(name);
            EXPECT_NE(entries.last(), nullptr) << name.toStdString();
        }
        // The connections end with this object when the call returns; otherwise a second run in
        // the same test would record each event twice.
        QObject context;
        QObject::connect(root, &cRoot::kernelRecoverEntry, &context,
                         [this](RecoverEntryEvent& e) { proposed << e.folder + e.name; });
        QObject::connect(root, &cRoot::kernelAction, &context, [this](const ActionEvent& e) {
            actions.append(e);
            if (onAction)
                *e.answer = onAction(e);
        });
        RecoverRequestInfo info;
        Thread_RecoverEntries* job = RecoverEntries(&entries, target.isEmpty() ? out : target, false, nullptr,
                                                    RecoverAll, streams, false, false, false, false, &info);
        EXPECT_NE(job, nullptr) << info.refusal.toStdString();
        if (!job)
            return nullptr;
        EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
        // Delivers signals still queued for this thread while the receiving object exists.
        QCoreApplication::processEvents();
        return job->GetResult();
    }

    // Sorted by name, so tests compare whole lists, and any unexpected extra file fails them.
    QStringList Written() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST(RecoverStreamNames, CharactersNoTargetTakesBecomeBangs)
{
    // Each character is replaced one for one, while spaces, a trailing dot and non-ASCII letters
    // stay. The long name further down would come to 5 + 5 + 300 = 310 bytes uncut.
    const struct {
        const char* stream;
        const char* expected;
    } cases[] = {
        {"s", "a.txt-stm-s"},
        {"x:y", "a.txt-stm-x!y"},
        {"a\\b/c|d*e?f\"g<h>i", "a.txt-stm-a!b!c!d!e!f!g!h!i"},
        {"\x01tab\tend\x1f", "a.txt-stm-!tab!end!"},
        {"caf\xc3\xa9 ok.", "a.txt-stm-caf\xc3\xa9 ok."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamFileName("a.txt", QString::fromUtf8(c.stream)), QString::fromUtf8(c.expected)) << c.stream;
    // A name past the limit is cut, never longer than one component may be.
    EXPECT_LE(StreamFileName("a.txt", QString(300, QLatin1Char('n'))).toUtf8().size(), 255);
}

TEST_F(RecoverNtfsStreams, EachStreamBecomesAFileBesideItsFileEqualToIcat)
{
    auto result = Run({"s.txt"}, true);
    ASSERT_TRUE(result);
    // The counters count entries, not files: four files are written here for one entry.
    EXPECT_EQ(result->written, 1u);
    EXPECT_EQ(result->recovered, 1u);
    EXPECT_EQ(result->failed, 0u);
    // The four bangs after "c" stand for the control character, which fls shows as '^', and for
    // '<', '>' and '?'.
    EXPECT_EQ(Written(), QStringList({"s.txt", "s.txt-stm-alt", "s.txt-stm-c!!!!", "s.txt-stm-x!y"}));
    EXPECT_EQ(ReadAll(out + "/s.txt"), Icat("s.txt"));
    EXPECT_EQ(ReadAll(out + "/s.txt-stm-alt"), Icat("s.txt:alt"));
    EXPECT_EQ(ReadAll(out + "/s.txt-stm-x!y"), Icat("s.txt:x:y"));
    EXPECT_EQ(ReadAll(out + "/s.txt-stm-c!!!!"), Icat("s.txt:c^<>?"));
    // Only the file is announced; its streams follow its written name.
    EXPECT_EQ(proposed.size(), 1);
}

TEST_F(RecoverNtfsStreams, WithoutTheOptionOnlyTheFileIsWrittenAndATakenNameCarriesItsStreams)
{
    auto plain = Run({"s.txt"}, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(Written(), QStringList({"s.txt"}));
    // The second run finds s.txt taken: the streams go beside the numbered file.
    auto again = Run({"s.txt"}, true);
    ASSERT_TRUE(again);
    EXPECT_TRUE(Written().contains("s.Renamed_0001.txt-stm-alt")) << Written().join(' ').toStdString();
    EXPECT_EQ(ReadAll(out + "/s.Renamed_0001.txt-stm-alt"), Icat("s.txt:alt"));
}

// A stream file that cannot be made fails the entry; the file stays, the
// streams behind it are not written.
TEST_F(RecoverNtfsStreams, AStreamFileThatCannotBeCreatedFailsTheEntryAndStopsItsStreams)
{
    Platform::FakeTargetFs fs;
    Platform::ITargetFs* previous = Platform::SetTargetFs(&fs);
    // The first creation, s.txt itself, goes through and the next one, its stream "alt", is
    // refused.
    fs.Fail(Platform::FakeTargetFs::OpCreateFile, EACCES, 1, 1);
    onAction = [](const ActionEvent&) { return int(Ignore); };
    auto result = Run({"s.txt"}, true, "/t");
    // Put back before the first ASSERT, which would leave the function and destroy the fake while
    // it is still installed.
    Platform::SetTargetFs(previous);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failed, 1u);
    EXPECT_EQ(result->recovered, 0u);
    EXPECT_EQ(fs.List("/t"), QStringList({"s.txt"}));
    ASSERT_EQ(result->failures.size(), 1);
    EXPECT_TRUE(result->failures[0].reason.contains("alt")) << result->failures[0].reason.toStdString();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last().code, CreateFileError);
    EXPECT_EQ(actions.last().text, "s.txt-stm-alt");
    // The failed path must also close what it opened for s.txt.
    EXPECT_EQ(fs.openHandles(), 0);
}

// The backup of enc.txt holds streams of 100000, 512, 600, 1536 and 0
// bytes: the padding rules in one file.
TEST_F(RecoverNtfsStreams, AnEncryptedFileIsSavedAsItsRawBackupLaidOutByTheFormat)
{
    onAction = [](const ActionEvent&) { return int(Yes); };
    auto result = Run({"enc.txt"}, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->written, 1u);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].code, EncryptedFileTarget);
    EXPECT_EQ(actions[0].allowed, Yes | YesToAll | No | NoToAll);
    EXPECT_EQ(actions[0].text, "enc.txt.EFS");
    // The suffix is already part of the announced name, and the streams go inside the backup
    // although the option for separate stream files is on.
    EXPECT_EQ(proposed, QStringList({"enc.txt.EFS"}));
    EXPECT_EQ(Written(), QStringList({"enc.txt.EFS"}));
    const QByteArray backup = ReadAll(out + "/enc.txt.EFS");
    // 66 + 300 of $EFS; the streams: 42 + 100352 + 2 x 512, then 44 + 1024 + 512
    // (512 bytes, a zero unit added), 44 + 1024 + 512 (600), 44 + 2048 + 512
    // (1536, a zero unit added) and 44 (0 bytes, no block).
    EXPECT_EQ(backup.size(), 107592);
    const QByteArray efs = IcatEfs("enc.txt");
    EXPECT_EQ(efs.size(), 300);
    // Order counts as much as content: the unnamed stream first, then a to d.
    const QByteArray expected = ReferenceBackup(
        efs, {{QString(), Icat("enc.txt")}, {"a", Icat("enc.txt:a")}, {"b", Icat("enc.txt:b")},
         {"c", Icat("enc.txt:c")}, {"d", Icat("enc.txt:d")}});
    EXPECT_EQ(backup.size(), expected.size());
    // Evaluated on failure alone; it reports an offset, or the shorter length when one array is
    // the beginning of the other.
    EXPECT_TRUE(backup == expected) << "first difference at " << [&] {
        int i = 0;
        while (i < backup.size() && i < expected.size() && backup[i] == expected[i])
            ++i;
        return i;
    }();
    // The 100000-byte stream: blocks of 65536 and 34816 bytes numbered 0 and 1,
    // holding 65536 and 34464 bytes of data.
    const int first = 66 + 300 + 42;
    // Past the first block's 512-byte header and its 65536 bytes of data.
    const int second = first + 512 + 65536;
    EXPECT_EQ(ByteReader(backup).LE32(first), 65536u + 512);
    EXPECT_EQ(ByteReader(backup).LE32(first + 28), 65536u);
    EXPECT_EQ(ByteReader(backup).LE32(second), 34816u + 512);
    EXPECT_EQ(ByteReader(backup).LE32(second + 18), 1u);
    // 100000 - 65536 = 34464 real bytes; the other 352 of the 34816 stored are fill.
    EXPECT_EQ(ByteReader(backup).LE32(second + 28), 34464u);
}

TEST_F(RecoverNtfsStreams, TheEncryptedQuestionsAnswersAndATakenBackupName)
{
    // long.txt's $EFS of 65536 bytes is past what the backup takes: error 87, nothing written.
    const struct {
        int answer;
        // Two encrypted files are asked about one by one, unless the first answer covers both.
        int questions;
        QStringList written;
    } cases[] = {
        {No, 2, {}},
        {NoToAll, 1, {}},
        {Yes, 2, {"enc.txt.EFS"}},
        {YesToAll, 1, {"enc.txt.EFS"}},
    };
    for (const auto& c : cases) {
        // A backup left by the previous case would push this one to a numbered name.
        for (const QString& name : Written())
            QFile::remove(out + '/' + name);
        actions.clear();
        // Other actions, such as the read error of long.txt, get Ignore so that the job can run to
        // its end.
        onAction = [&c](const ActionEvent& e) { return e.code == EncryptedFileTarget ? c.answer : int(Ignore); };
        auto result = Run({"enc.txt", "long.txt"}, false);
        ASSERT_TRUE(result);
        int questions = 0;
        for (const ActionEvent& e : actions)
            questions += e.code == EncryptedFileTarget ? 1 : 0;
        EXPECT_EQ(questions, c.questions) << c.answer;
        EXPECT_EQ(Written(), c.written) << c.answer;
        // Declining is not a failure; once backups are agreed to, long.txt alone fails.
        const bool wrote = c.answer == Yes || c.answer == YesToAll;
        EXPECT_EQ(result->failed, wrote ? 1u : 0u) << c.answer;
        if (wrote) {
            ASSERT_FALSE(actions.isEmpty());
            EXPECT_EQ(actions.last().code, ReadFileError);
            EXPECT_EQ(actions.last().error, 87);
        }
    }
    // A backup already there is never overwritten.
    onAction = [](const ActionEvent&) { return int(Yes); };
    // The last case of the loop left enc.txt.EFS in place, so the name is taken. The number goes
    // before ".EFS", keeping the suffix last.
    auto result = Run({"enc.txt"}, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(Written(), QStringList({"enc.txt.EFS", "enc.txt.Renamed_0001.EFS"}));
    EXPECT_EQ(ReadAll(out + "/enc.txt.Renamed_0001.EFS"), ReadAll(out + "/enc.txt.EFS"));
}
