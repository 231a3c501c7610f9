// NTFS data streams and entries: LZNT1 units, the entry tree against fls, the
// data of every file against icat and ntfscat, and damaged images (stale
// parent references, looping folders, stale bytes past the initialised size).

#include "NtfsTestSupport.h"
#include "VolumeTestFakes.h"

#include "FS/NTFS/CEntryHandleNTFS.h"
#include "FS/NTFS/CEntryNTFS.h"
#include "FS/NTFS/NtfsRecordReader.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsCompression.h"

#include <QCryptographicHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace NtfsTest;

namespace {

// ---- LZNT1 ----

QByteArray Chunk(bool compressed, const QByteArray& data)
{
    const quint16 header = quint16((data.size() - 1) | (compressed ? 0xB000 : 0x3000));
    QByteArray chunk;
    chunk.append(char(header & 0xFF)).append(char(header >> 8)).append(data);
    return chunk;
}

QByteArray Unit(const QByteArray& chunks, int length = 4096)
{
    return chunks.leftJustified(length, '\0', true);
}

TEST(NtfsCompression, DecompressesUnits)
{
    // "abc", then a reference 3 back for 9 bytes: the copy overlaps itself.
    // At p = 3 the length field has 12 bits: token = (3 - 1) << 12 | (9 - 3).
    const QByteArray repeat = Chunk(true, QByteArray::fromHex("08616263") + QByteArray::fromHex("0620"));
    const QByteArray stored = Chunk(false, QByteArray(4096, 'S'));
    struct Case {
        const char* name;
        QByteArray unit;
        bool ok;
        QByteArray start; // expected leading output
    };
    const Case cases[] = {
        {"compressed chunk", Unit(repeat), true, "abcabcabcabc"},
        {"empty unit", Unit(QByteArray()), true, QByteArray(8, '\0')},
        {"stored chunk then compressed", Unit(stored + repeat, 8192), true, QByteArray(4096, 'S') + "abcabcabcabc"},
        {"reference at the first byte", Unit(Chunk(true, QByteArray::fromHex("010000"))), false, {}},
        {"reference before the chunk", Unit(Chunk(true, QByteArray::fromHex("02610030"))), false, {}},
        {"reference cut short", Unit(Chunk(true, QByteArray::fromHex("026100"))), false, {}},
        {"chunk output past 4096 bytes", Unit(Chunk(true, QByteArray::fromHex("0261FF0F"))), false, {}},
        {"chunk past the unit", Chunk(true, QByteArray(40, '\0')).left(20), false, {}},
    };
    for (const Case& c : cases) {
        QByteArray out(c.unit.size(), 'z');
        EXPECT_EQ(NTFS_DecompressUnit(out.data(), c.unit.constData(), quint32(c.unit.size())), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out.left(c.start.size()).toHex(), c.start.toHex()) << c.name;
            EXPECT_EQ(out.mid(c.start.size()).count('\0'), out.size() - c.start.size()) << c.name << ": zeros after";
        }
    }
    // Past 16 bytes into a chunk the length field has 11 bits: at p = 17 the
    // token 0x8000 copies 3 bytes from 17 back (a 12-bit split would not).
    const QByteArray late = Chunk(true, QByteArray::fromHex("00") + "abcdefgh" + QByteArray::fromHex("00") + "ijklmnop"
                                            + QByteArray::fromHex("02") + "q" + QByteArray::fromHex("0080"));
    QByteArray out(4096, '\0');
    ASSERT_TRUE(NTFS_DecompressUnit(out.data(), Unit(late).constData(), 4096));
    EXPECT_EQ(out.left(20), QByteArray("abcdefghijklmnopqabc"));
    EXPECT_EQ(out.at(20), '\0');
}

// ---- The data image ----

struct FlsLine {
    QString inode; // "68-128-4"
    qint64 record;
    bool folder;
};

// fls -r -p: live folders and $DATA streams, keyed "path", streams "path:name".
QMap<QString, FlsLine> FlsTree(const QString& image)
{
    QMap<QString, FlsLine> lines;
    const QRegularExpression re(QStringLiteral("^(\\S)/\\S (\\d+)-(\\d+)-(\\d+):\\t(.*)$"));
    for (const QString& line : RunText(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), image})
                                   .split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            continue;
        const bool folder = m.captured(1) == QLatin1String("d");
        if (!folder && m.captured(3) != QLatin1String("128"))
            continue; // named indexes are no entries of ours
        lines.insert(m.captured(5), {m.captured(2) + '-' + m.captured(3) + '-' + m.captured(4),
                                     m.captured(2).toLongLong(), folder});
    }
    return lines;
}

// The data as far as the attribute's data size (an index key's size may be stale).
QByteArray ReadAll(CEntry* entry)
{
    auto* handle = dynamic_cast<CEntryHandleNTFS*>(entry->GetHandle());
    if (!handle)
        return QByteArray("no handle");
    QByteArray data(int(handle->GetAttributeDataSize()), '\0');
    for (int at = 0; at < data.size();) {
        const int piece = qMin(data.size() - at, 1 << 20);
        int error = 0;
        if (!entry->ReadData(quint64(at), quint32(piece), data.data() + at, &error) || error)
            return QByteArray("read failed");
        at += piece;
    }
    return data;
}

std::string Md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toStdString();
}

class NtfsData : public ::testing::Test {
protected:
    CRoot* root = new CRoot;
    std::vector<std::unique_ptr<CDevice>> devices;
    QString image;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
        TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
        image = NtfsImage(QStringLiteral("data"));
        TOOLKIT_REQUIRE(!image.isEmpty(), "the NTFS data image was not built");
    }
    void TearDown() override
    {
        devices.clear();
        ASSERT_TRUE(root->DeleteIfIdle());
    }
    CVolumeNTFS* Mount(const QByteArray& bytes) { return MountInMemory(root, &devices, bytes, 9); }

    // Every entry below folder by path: files, folders and "file:stream"; the
    // folder at path skip is listed but not entered.
    static void Walk(CEntry* folder, const QString& prefix, QMap<QString, CEntry*>* out,
                     const QString& skip = QString())
    {
        for (int i = 0; i < folder->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(folder->GetChild(i));
            const bool stream = child->GetAttributes() & AttrNamedStream;
            const QString path = prefix + (stream ? QStringLiteral(":") : QString()) + child->GetDisplayName();
            out->insert(path, child);
            if (!stream && path != skip)
                Walk(child, path + (child->GetAttributes() & AttrDirectory ? QStringLiteral("/") : QString()), out,
                     skip);
        }
    }
};

CEntry* Find(CEntry* folder, const QString& path)
{
    CEntry* at = folder;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        auto* ntfs = dynamic_cast<CEntryNTFS*>(at);
        if (ntfs)
            ntfs->GetChildCount();
        at = ntfs ? ntfs->FindChildByName(name, 0, 0) : nullptr;
    }
    return at;
}

// A stored record of the image: its offset, found through the volume.
qint64 RecordOffset(CVolumeNTFS* volume, qint64 record)
{
    QByteArray request(12, '\0');
    FsBytes::PutLE(request, 0, 1, 4);
    FsBytes::PutLE(request, 4, quint64(record), 8);
    const QByteArray reply = volume->QueryLayout(request);
    return reply.size() == 12 ? qint64(ByteReader(reply).LE64(4)) * 512 : -1;
}

// The $FILE_NAME key of name inside bytes [from, from + length): the offset of
// its parent reference, -1 when absent.
qint64 KeyOffset(const QByteArray& bytes, qint64 from, int length, const QString& name)
{
    const QByteArray units(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    for (qint64 at = bytes.indexOf(units, int(from)); at >= 0 && at < from + length;
         at = bytes.indexOf(units, int(at + 1)))
        if (quint8(bytes.at(int(at - 2))) == name.size())
            return at - 66;
    return -1;
}

} // namespace

TEST_F(NtfsData, TreeAndDataAgreeWithFlsIcatAndNtfscat)
{
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("ntfscat", "ntfs-3g");
    CVolumeNTFS* volume = Mount(ReadImage(image));
    ASSERT_NE(volume, nullptr);
    ASSERT_FALSE(volume->IsDamaged());
    QMap<QString, CEntry*> ours;
    Walk(volume->GetRootEntry(), QString(), &ours);
    const QMap<QString, FlsLine> fls = FlsTree(image);

    // fls names a plain file only when it has an unnamed $DATA.
    QStringList ourLines, flsLines;
    for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
        CEntry* e = it.value();
        if (!(e->GetAttributes() & (AttrDirectory | AttrNamedStream))) {
            NtfsRecordReader reader(volume);
            unsigned error = 0;
            if (!reader.ReadRecord(qint64(e->GetId()), false, false, &error) || !reader.data)
                continue;
        }
        ourLines << QStringLiteral("%1 %2").arg(qint64(e->GetId())).arg(it.key());
    }
    for (auto it = fls.cbegin(); it != fls.cend(); ++it)
        flsLines << QStringLiteral("%1 %2").arg(it->record).arg(it.key());
    EXPECT_EQ(ourLines.join('\n').toStdString(), flsLines.join('\n').toStdString());
    EXPECT_TRUE(ours.contains(QStringLiteral("f/frag2:big"))) << "streams under every hard link";
    EXPECT_EQ(ours.value(QStringLiteral("f/frag"))->GetId(), ours.value(QStringLiteral("f/frag2"))->GetId());

    // Every file and stream with data reads as icat gives it.
    int compared = 0;
    for (auto it = fls.cbegin(); it != fls.cend(); ++it) {
        CEntry* e = ours.value(it.key());
        // icat gives nothing for the bad-cluster stream, which is all sparse.
        if (it->folder || !e || e->GetTotalSize() == 0 || it.key() == QLatin1String("$BadClus:$Bad"))
            continue;
        const QByteArray icat = FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("icat")), {image, it->inode});
        EXPECT_EQ(Md5(ReadAll(e)), Md5(icat)) << it.key().toStdString() << " " << e->GetTotalSize();
        ++compared;
    }
    EXPECT_GT(compared, 12);
    for (const QString& path : {QStringLiteral("z/c1"), QStringLiteral("z/c2"), QStringLiteral("alloc.bin")}) {
        CEntry* e = ours.value(path);
        ASSERT_NE(e, nullptr) << path.toStdString();
        const QByteArray cat = FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("ntfscat")), {image, path});
        EXPECT_EQ(Md5(ReadAll(e)), Md5(cat)) << path.toStdString();
    }
    EXPECT_TRUE(ours.value(QStringLiteral("z/c1"))->GetAttributes() & AttrCompressed);

    // Filled from a record reader (as the scans do): sizes, first cluster, streams.
    CEntry* frag = ours.value(QStringLiteral("f/frag"));
    NtfsRecordReader reader(volume);
    unsigned error = 0;
    ASSERT_TRUE(reader.ReadRecord(qint64(frag->GetId()), true, false, &error));
    EXPECT_EQ(reader.streamCount, 3u);
    // The same record read where the raw scan would find it.
    NtfsRecordReader found(volume);
    ASSERT_TRUE(found.ReadFromSectors(quint64(RecordOffset(volume, qint64(frag->GetId())) / 512), qint64(frag->GetId()),
                                      volume->GetFileRecordSize(), false, &error));
    EXPECT_EQ(found.streamCount, 3u);
    ASSERT_NE(found.data, nullptr);
    EXPECT_EQ(found.data->handle->GetAttributeDataSize(), 200000);
    EXPECT_FALSE(found.ReadFromSectors(0, qint64(frag->GetId()), volume->GetFileRecordSize(), false, &error))
        << "the boot sector is no record";
    CEntryNTFS filled(volume, nullptr, qint64(frag->GetId()), nullptr, 0, 0, 0);
    ASSERT_TRUE(volume->FillEntryFromReader(&filled, &reader));
    EXPECT_EQ(filled.GetTotalSize(), 200000u);
    QVector<quint64> starts, counts;
    ASSERT_TRUE(frag->GetClusterRuns(&starts, &counts));
    EXPECT_GT(starts.size(), 1) << "fragmented";
    EXPECT_EQ(filled.GetFirstCluster(), qint64(starts.first()));
    QStringList named;
    for (int i = 0; i < filled.GetChildCount(); ++i)
        named << static_cast<CEntry*>(filled.GetChild(i))->GetDisplayName();
    EXPECT_EQ(named, QStringList({QStringLiteral("ads1"), QStringLiteral("big")}));

    // Counts: below f one file with two links, a resident file, and their streams.
    auto* f = dynamic_cast<CEntryNTFS*>(ours.value(QStringLiteral("f")));
    ASSERT_NE(f, nullptr);
    quint64 folders = 9, files = 9, streams = 9;
    const quint64 bytes = f->CountEntries(false, false, &folders, &files, &streams);
    EXPECT_EQ(folders, 0u);
    EXPECT_EQ(files, 3u);
    EXPECT_EQ(streams, 4u);
    EXPECT_EQ(bytes, 2 * (200000u + 50 + 20000) + 24);
    // From the root: the streams of f stay counted past the later folder z.
    auto* top = dynamic_cast<CEntryNTFS*>(volume->GetRootEntry());
    top->CountEntries(false, false, &folders, &files, &streams);
    EXPECT_EQ(streams, 4u);
    EXPECT_EQ(folders, 3u);
    EXPECT_EQ(files, 3u + 1 + 2 + 20000);
}

// Callers leave out the counts they do not want: a remount counts with none,
// the scan job without streams. The given ones and the bytes stay the same.
TEST_F(NtfsData, CountsWithOutputsLeftOut)
{
    CVolumeNTFS* volume = Mount(ReadImage(image));
    ASSERT_NE(volume, nullptr);
    QMap<QString, CEntry*> ours;
    Walk(volume->GetRootEntry(), QString(), &ours, QStringLiteral("big"));
    quint64 folders = 0, files = 0, streams = 0;
    const quint64 bytes = volume->CountEntries(true, true, &folders, &files, &streams);
    ASSERT_GT(streams, 0u) << "the named streams of f/frag are counted";
    const struct {
        bool folders, files, streams;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, false}, {false, true, true},
                 {false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folders << c.files << c.streams);
        quint64 f = 7, n = 7, s = 7;
        EXPECT_EQ(volume->CountEntries(true, true, c.folders ? &f : nullptr, c.files ? &n : nullptr,
                                       c.streams ? &s : nullptr),
                  bytes);
        EXPECT_EQ(f, c.folders ? folders : 7u);
        EXPECT_EQ(n, c.files ? files : 7u);
        EXPECT_EQ(s, c.streams ? streams : 7u);
    }
}

TEST_F(NtfsData, BigFolderEqualsNtfsls)
{
    TOOLKIT_REQUIRE_TOOL("ntfsls", "ntfs-3g");
    CVolumeNTFS* volume = Mount(ReadImage(image));
    CEntry* big = Find(volume->GetRootEntry(), QStringLiteral("big"));
    ASSERT_NE(big, nullptr);
    QStringList ours;
    for (int i = 0; i < big->GetChildCount(); ++i)
        ours << static_cast<CEntry*>(big->GetChild(i))->GetDisplayName();
    QStringList theirs = RunText(QStringLiteral("ntfsls"), {QStringLiteral("-p"), QStringLiteral("/big"), image})
                             .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    theirs.removeAll(QStringLiteral("."));
    ours.sort();
    theirs.sort();
    EXPECT_EQ(ours.size(), 20000);
    EXPECT_EQ(ours, theirs);
}

// Stale bytes past the initialised size (here 0xAA written into the file's
// allocated clusters) read as zeros; the resident file reads from its record's
// sectors, so an edit there shows.
TEST_F(NtfsData, UnwrittenBytesAreZerosAndResidentDataComesFromTheRecord)
{
    QByteArray bytes = ReadImage(image);
    CVolumeNTFS* pristine = Mount(bytes);
    CEntry* alloc = Find(pristine->GetRootEntry(), QStringLiteral("alloc.bin"));
    CEntry* resident = Find(pristine->GetRootEntry(), QStringLiteral("f/res.txt"));
    ASSERT_TRUE(alloc && resident);
    EXPECT_EQ(ReadAll(resident), QByteArray("hello from a small file\n"));
    QVector<quint64> starts, counts;
    ASSERT_TRUE(alloc->GetClusterRuns(&starts, &counts));
    ASSERT_FALSE(starts.isEmpty());
    const QByteArray before = ReadAll(alloc);
    EXPECT_EQ(before.size(), 40000);
    EXPECT_EQ(before.mid(5000).count('\0'), 40000 - 5000);
    // Fill the allocated clusters past byte 5000 with stale bytes.
    quint64 fileAt = 0;
    for (int i = 0; i < starts.size(); ++i) {
        for (quint64 c = 0; c < counts[i]; ++c, fileAt += 4096) {
            if (starts[i] == CEntryHandle::SparseStart)
                continue;
            const qint64 disk = qint64((starts[i] + c) * 4096);
            for (quint64 b = qMax<quint64>(fileAt, 5000); b < fileAt + 4096; ++b)
                bytes[int(disk + qint64(b - fileAt))] = char(0xAA);
        }
    }
    const qint64 recordAt = RecordOffset(pristine, qint64(resident->GetId()));
    ASSERT_GT(recordAt, 0);
    const int value = bytes.indexOf("hello from a small file", int(recordAt));
    ASSERT_GT(value, 0);
    ASSERT_LT(value, recordAt + 1024);
    bytes[value] = 'J';

    CVolumeNTFS* changed = Mount(bytes);
    EXPECT_EQ(ReadAll(Find(changed->GetRootEntry(), QStringLiteral("alloc.bin"))), before);
    EXPECT_EQ(ReadAll(Find(changed->GetRootEntry(), QStringLiteral("f/res.txt"))),
              QByteArray("Jello from a small file\n"));
    // The resident value's layout: the record's position on the volume.
    auto* entry = dynamic_cast<CEntryNTFS*>(Find(changed->GetRootEntry(), QStringLiteral("f/res.txt")));
    const QByteArray layout = entry->QueryLayout(QByteArray());
    ASSERT_EQ(layout.size(), 32);
    EXPECT_EQ(qint64(ByteReader(layout).LE64(12)), recordAt);
    CEntryNTFS beyond(changed, nullptr, changed->GetMftRecordCount() + 3, nullptr, 0, 0, 0);
    EXPECT_EQ(qint64(ByteReader(beyond.QueryLayout(QByteArray())).LE64(12)), -1);
}

// A name whose parent reference holds another sequence number is not listed in
// that folder; a folder entry that names an ancestor does not make the tree
// endless. The rest of the folder stays.
TEST_F(NtfsData, StaleParentReferencesAndLoopsAreNotAttached)
{
    QByteArray bytes = ReadImage(image);
    CVolumeNTFS* pristine = Mount(bytes);
    auto* f = dynamic_cast<CEntryNTFS*>(Find(pristine->GetRootEntry(), QStringLiteral("f")));
    ASSERT_NE(f, nullptr);
    const qint64 folderAt = RecordOffset(pristine, f->GetRecordNumber());
    const qint64 staleKey = KeyOffset(bytes, folderAt, 1024, QStringLiteral("res.txt"));
    const qint64 loopKey = KeyOffset(bytes, folderAt, 1024, QStringLiteral("frag2"));
    ASSERT_GT(staleKey, 0);
    ASSERT_GT(loopKey, 0);
    // res.txt: the parent's sequence number is off by one.
    bytes[int(staleKey + 6)] = char(bytes.at(int(staleKey + 6)) + 1);
    // frag2: the index entry names folder f itself, as a folder.
    FsBytes::PutLE(bytes, int(loopKey - 16), quint64(f->GetRecordNumber()) | (quint64(f->GetSequenceNumber()) << 48), 8);
    FsBytes::PutLE(bytes, int(loopKey + 56), 0x10000000, 4);

    Disk::Messages messages(root);
    CVolumeNTFS* changed = Mount(bytes);
    CEntry* folder = Find(changed->GetRootEntry(), QStringLiteral("f"));
    ASSERT_NE(folder, nullptr);
    QStringList names;
    for (int i = 0; i < folder->GetChildCount(); ++i)
        names << static_cast<CEntry*>(folder->GetChild(i))->GetDisplayName();
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("frag")}));
    EXPECT_TRUE(messages.texts.join('\n').contains(QStringLiteral("is its own ancestor")))
        << messages.texts.join('\n').toStdString();
}

namespace {

// Offsets (from 0) of the bytes where two files differ, as cmp -l lists them.
QVector<qint64> DifferingBytes(const QString& a, const QString& b)
{
    QProcess cmp;
    cmp.start(FsFixtures::FindTool(QStringLiteral("cmp")), {QStringLiteral("-l"), a, b});
    QVector<qint64> offsets;
    if (!cmp.waitForFinished(60000) || cmp.exitStatus() != QProcess::NormalExit || cmp.exitCode() > 1)
        return {-1};
    for (const QByteArray& line : cmp.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            offsets << line.trimmed().split(' ').first().toLongLong() - 1;
    return offsets;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? file.fileName() : QString();
}

} // namespace

// Slack wipe over every file and stream of the image: the stale bytes planted
// past the data size in each last cluster become the pattern; cmp shows that
// nothing else changed but allocated bytes past a stream's data (bytes between
// the initialised size and the data size are data and stay) and the clusters
// of compressed units, whose data icat still reads as before. A stream with
// holes is refused. A failed read with nobody to ask stops the wipe and writes
// nothing.
TEST_F(NtfsData, SlackWipeOverwritesOnlyWhatLiesPastTheData)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes = ReadImage(image);
    const QMap<QString, FlsLine> fls = FlsTree(image);
    QMap<QString, CEntry*> entries;
    // The big folder's files are empty: it is left out.
    const QString big = QStringLiteral("big");
    Walk(Mount(bytes)->GetRootEntry(), QString(), &entries, big);

    struct Slack {
        QString path;
        qint64 from; // image offsets of the slack in the last cluster
        qint64 to;
    };
    QVector<Slack> plain;
    // Image byte ranges that may change: clusters of compressed units, and
    // the allocated bytes past the data size of everything else.
    QVector<QPair<qint64, qint64>> allowed, compressed;
    QStringList sparse;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto* handle = dynamic_cast<CEntryHandleNTFS*>(it.value()->GetHandle());
        if (!handle || handle->IsResident() || it.value()->GetAttributes() & AttrDirectory)
            continue;
        QVector<quint64> starts, counts;
        handle->GetRuns(&starts, &counts);
        const qint64 size = handle->GetAttributeDataSize();
        qint64 fileAt = 0;
        for (int i = 0; i < starts.size(); ++i) {
            const qint64 bytes = qint64(counts[i]) * 4096;
            if (starts[i] == CEntryHandle::SparseStart) {
                if (!handle->GetCompressionUnit() && !sparse.contains(it.key()))
                    sparse << it.key();
            } else if (handle->GetCompressionUnit()) {
                compressed.append({qint64(starts[i]) * 4096, qint64(starts[i]) * 4096 + bytes});
            } else if (fileAt + bytes > size) {
                const qint64 skip = qMax<qint64>(0, size - fileAt);
                allowed.append({qint64(starts[i]) * 4096 + skip, qint64(starts[i]) * 4096 + bytes});
            }
            fileAt += bytes;
        }
        if (handle->GetCompressionUnit() || size % 4096 == 0 || starts.isEmpty()
            || handle->GetSize() != quint64(size + 4095) / 4096 * 4096)
            continue;
        const qint64 last = qint64(starts.last() + counts.last() - 1) * 4096;
        plain.append({it.key(), last + size % 4096, last + 4096});
        bytes.replace(int(last + size % 4096), int(4096 - size % 4096), QByteArray(int(4096 - size % 4096), '\xEE'));
    }
    const QStringList expected = {QStringLiteral("alloc.bin"), QStringLiteral("f/frag"), QStringLiteral("f/frag2"),
                                  QStringLiteral("f/frag:big"), QStringLiteral("f/frag2:big")};
    QStringList seen;
    for (const Slack& s : plain)
        seen << s.path;
    for (const QString& path : expected)
        EXPECT_TRUE(seen.contains(path)) << path.toStdString() << " has no slack in " << seen.join(' ').toStdString();
    // A stream with holes (the bad-cluster list) is refused, as its caller leaves sparse streams alone.
    EXPECT_EQ(sparse, QStringList({QStringLiteral("$BadClus:$Bad")}));
    const QString stale = WriteFile(dir, QStringLiteral("stale.img"), bytes);
    ASSERT_FALSE(stale.isEmpty());

    QByteArray pattern(4096, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = "slack-wipe|"[i % 11];
    CVolumeNTFS* volume = Mount(bytes);
    entries.clear();
    Walk(volume->GetRootEntry(), QString(), &entries, big);
    QByteArray scratch(4096, '\0');
    bool ignoreReads = false, ignoreWrites = false;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto* handle = dynamic_cast<CEntryHandleNTFS*>(it.value()->GetHandle());
        if (handle && !(it.value()->GetAttributes() & AttrDirectory)) {
            EXPECT_EQ(handle->WipeSlack(nullptr, scratch.data(), pattern.constData(), &ignoreReads, &ignoreWrites),
                      !sparse.contains(it.key()))
                << it.key().toStdString();
        }
    }
    const QByteArray& wiped = Disk::HandleOf(devices.back().get())->data;
    const QString after = WriteFile(dir, QStringLiteral("wiped.img"), wiped);
    ASSERT_FALSE(after.isEmpty());

    for (const Slack& s : plain)
        EXPECT_EQ(wiped.mid(int(s.from), int(s.to - s.from)), pattern.left(int(s.to - s.from))) << s.path.toStdString();
    auto within = [](const QVector<QPair<qint64, qint64>>& ranges, qint64 at) {
        for (const auto& range : ranges)
            if (at >= range.first && at < range.second)
                return true;
        return false;
    };
    int inCompressed = 0;
    for (qint64 at : DifferingBytes(stale, after)) {
        inCompressed += within(compressed, at) ? 1 : 0;
        ASSERT_TRUE(within(compressed, at) || within(allowed, at)) << "byte " << at << " changed outside any slack";
    }
    // Compressed units had bytes past their end markers.
    EXPECT_GT(inCompressed, 0);
    // Plain files changed only past their data (above); the data of compressed
    // files, read by icat, is what it was.
    const QString icat = FsFixtures::FindTool(QStringLiteral("icat"));
    for (const QString& path : {QStringLiteral("z/c1"), QStringLiteral("z/c2")}) {
        const auto it = fls.find(path);
        ASSERT_NE(it, fls.end()) << path.toStdString();
        const QByteArray before = FsFixtures::RunTool(icat, {stale, it.value().inode});
        ASSERT_FALSE(before.isEmpty()) << path.toStdString();
        EXPECT_EQ(Md5(FsFixtures::RunTool(icat, {after, it.value().inode})), Md5(before)) << path.toStdString();
    }

    // An unreadable cluster under the slack, nobody to answer: false, nothing written.
    const Slack& frag = plain[seen.indexOf(QStringLiteral("f/frag"))];
    CVolumeNTFS* failing = Mount(bytes);
    Disk::HandleOf(devices.back().get())->bad = {quint64(frag.from / 512)};
    auto* handle = dynamic_cast<CEntryHandleNTFS*>(Find(failing->GetRootEntry(), QStringLiteral("f/frag"))->GetHandle());
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->WipeSlack(nullptr, scratch.data(), pattern.constData(), &ignoreReads, &ignoreWrites));
    EXPECT_EQ(Disk::HandleOf(devices.back().get())->data, bytes);
}

// Sibling order, the removal of repeated journal folders and the saved form.
TEST(NtfsEntry, OrderMergingAndSavedState)
{
    auto make = [](CEntry* parent, qint64 id, const char* name, quint32 attributes) {
        const QString text = QString::fromLatin1(name);
        auto* e = new CEntryNTFS(nullptr, nullptr, id, text.utf16(), text.size(), 0, attributes);
        if (parent)
            CEntry::AttachChild(parent, e);
        return e;
    };
    CEntryNTFS parent(nullptr, nullptr, 5, nullptr, 0, 0, AttrDirectory);
    parent.CreateChildList();
    CEntryNTFS* live = make(nullptr, 40, "a", 0);
    CEntryNTFS* gone = make(nullptr, 40, "a", AttrDeleted);
    EXPECT_EQ(live->Compare(gone), -1);
    EXPECT_EQ(gone->Compare(live), 1);
    CEntryNTFS* listed = make(nullptr, 40, "a", 0);
    listed->CreateChildList();
    EXPECT_EQ(listed->Compare(live), -1);
    EXPECT_EQ(live->Compare(listed), 1);
    EXPECT_EQ(live->Compare(nullptr), -1);
    CEntryNTFS* folder = make(nullptr, 1, "z", AttrDirectory);
    EXPECT_EQ(folder->Compare(live), -1) << "folders first";
    delete folder;
    delete gone;
    delete listed;
    delete live;

    make(&parent, 60, "usn", AttrDirectory | AttrUsnJournal);
    make(&parent, 61, "log", AttrDirectory | AttrLogFile);
    make(&parent, 61, "log", AttrDirectory | AttrLogFile);
    make(&parent, 62, "log", AttrDirectory | AttrLogFile);
    CEntryNTFS* full = make(&parent, 63, "full", AttrDirectory | AttrUsnJournal);
    full->CreateChildList();
    make(full, 64, "inner", AttrDirectory | AttrUsnJournal);
    make(full, 65, "file", 0);
    make(&parent, 66, "file", 0);
    parent.MergeDuplicateChildren();
    QStringList left;
    for (int i = 0; i < parent.GetChildCount(); ++i) {
        auto* c = static_cast<CEntry*>(parent.GetChild(i));
        left << QStringLiteral("%1 %2").arg(c->GetDisplayName()).arg(c->GetId());
    }
    EXPECT_EQ(left.join(','), QStringLiteral("full 63,log 61,log 62,file 66"));
    EXPECT_EQ(full->GetChildCount(), 1) << "the empty journal folder inside goes too";

    // Saved and read back; an older form without the record position.
    CEntryNTFS* saved = make(nullptr, 70, "saved", 0);
    saved->SetFirstCluster(1234);
    saved->SetParentReference(0x0003000000000005ull);
    saved->SetRecordPosition(777);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(saved->SaveToStream(&stream));
    CEntryNTFS loaded(nullptr, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_TRUE(loaded.LoadFromStream(&stream, 93));
    EXPECT_EQ(loaded.GetFirstCluster(), 1234);
    EXPECT_EQ(loaded.GetParentReference(), 0x0003000000000005ull);
    EXPECT_EQ(loaded.GetRecordPosition(), 777);
    EXPECT_EQ(loaded.GetDisplayName(), QStringLiteral("saved"));
    QByteArray old = stream.bytes.left(stream.bytes.size() - 8);
    FsBytes::PutLE(old, old.size() - 18, 0x8F00, 2);
    VolumeFakes::MemoryStream oldStream(old);
    ASSERT_TRUE(loaded.LoadFromStream(&oldStream, 93));
    EXPECT_EQ(loaded.GetRecordPosition(), -1);
    EXPECT_EQ(oldStream.position, old.size());
    VolumeFakes::MemoryStream version90(old);
    ASSERT_TRUE(loaded.LoadFromStream(&version90, 90));
    EXPECT_EQ(loaded.GetFirstCluster(), 1234);
    delete saved;
}
