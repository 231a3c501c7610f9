// The image descriptor: its ini file (read back by Python's configparser and
// in the older layouts), its XML form (checked by xmllint), the records of
// image files made by qemu-img and the kernel's image job, the chunk list
// as outside input, and the "Disk Image Info" tree.

#include "NodeTestSupport.h"

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "DiskImageDescriptor.h"
#include "GenericError.h"
#include "NodeDevice.h"
#include "Kernel/Thread_CreateImage.h"
#include "Kernel/cStorage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

using DiskImages::Descriptor;
using NodeTest::run;

// Every section of an ini file as Python's configparser reads it: section
// name to its keys and values in file order.
QJsonObject configParser(const QString& path)
{
    // RawConfigParser takes values literally, so a percent sign in a path needs no escaping, and
    // it turns key names into lower case. Each section becomes a list of pairs because QJsonObject
    // would sort the keys. A file that cannot be opened is skipped by read() and gives an empty
    // object.
    const QString script = QStringLiteral(
        "import configparser, json, sys\n"
        "c = configparser.RawConfigParser()\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "print(json.dumps({s: [[k, v] for k, v in c.items(s)] for s in c.sections()}))\n");
    return QJsonDocument::fromJson(run(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}).toUtf8())
        .object();
}

// Returns the first match in file order. The marker differs from an empty string, so a test can
// tell a key left out from one written without a value; a missing section gives the marker as
// well.
QString iniValue(const QJsonObject& ini, const QString& section, const QString& key)
{
    for (const QJsonValue& pair : ini.value(section).toArray())
        if (pair.toArray().at(0).toString() == key)
            return pair.toArray().at(1).toString();
    return QStringLiteral("<absent>");
}

// A file that cannot be opened gives the same empty array as an empty file, so a match with empty
// text does not prove that the file exists.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects the top-level entries in log order and leaves out what is nested under them. Callers
// filter the list by a file name and count the hits, so the log has to be cleared at a known point
// before.
QStringList logTexts()
{
    QStringList texts;
    ApplicationLog* log = ApplicationLog::instance();
    for (int i = 0; log && i < log->topLevelCount(); ++i)
        texts << log->topLevelAt(i)->text();
    return texts;
}

// The rows of a property tree as "title=value" lines, groups indented.
QStringList rows(const PropertyItem* item, const QString& indent = QString())
{
    // Walks depth first: a group's own line comes first and its rows follow with two more spaces.
    // A group without a value reads \"Image Geometry=\". Comparing the whole list therefore checks
    // order, nesting and text at once.
    QStringList lines;
    for (const PropertyItem* child : *item) {
        lines << indent + child->title + QLatin1Char('=') + child->value;
        lines << rows(child, indent + QStringLiteral("  "));
    }
    return lines;
}

// Looks only among the direct children and returns null if none has the title. The pointer belongs
// to the tree and dies with it, so it must be looked up anew after the tree is replaced.
const PropertyItem* row(const PropertyItem* item, const QString& title)
{
    for (const PropertyItem* child : *item)
        if (child->title == title)
            return child;
    return nullptr;
}

// A node root over a real kernel root, installed as the program's own, so
// that descriptors can have their image files inspected.
struct DescriptorFixture : NodeTest::RootFixture {
    // release() ends the fixture's own hold on the node root, so tests reach it through tree() and
    // no longer through root. The log is cleared because many tests count its entries, and those
    // of the set-up must not be among them.
    void SetUp() override
    {
        RootFixture::SetUp();
        NodeRoot::setInstance(root.release());
        ApplicationLog::instance()->clear();
    }
    void TearDown() override
    {
        NodeRoot::destroyInstance();
        RootFixture::TearDown();
    }
    NodeRoot* tree() const { return NodeRoot::existingInstance(); }

    // Makes the missing folders in the path, so names such as \"a/pieces/x.001\" can be used
    // directly, and replaces a file that is there already. The QFile is closed when it goes out of
    // scope, so the caller finds all bytes on disk. After a failed open the test is marked as
    // failed but the path is still returned.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }
    // A chunk file whose bytes say which one it is.
    QString chunk(const QString& name) { return write(name, name.toUtf8() + QByteArray(1000, '\x5a')); }

    // The size asked for is 8M, but tests compare with the size qemu-img reports afterwards, since
    // a format may round it to its own geometry.
    QString qemuImage(const QString& name, const QStringList& options)
    {
        const QString path = dir.filePath(name);
        run(QStringLiteral("qemu-img"), QStringList{QStringLiteral("create"), QStringLiteral("-q")} + options +
                                            QStringList{path, QStringLiteral("8M")});
        return path;
    }
    // What qemu-img says of a file: its "format" and "virtual-size".
    QJsonObject qemuInfo(const QString& path, const QStringList& options)
    {
        return QJsonDocument::fromJson(run(QStringLiteral("qemu-img"),
                                           QStringList{QStringLiteral("info"), QStringLiteral("--output=json")} +
                                               options + QStringList{path})
                                           .toUtf8())
            .object();
    }
    // The first piece of the kernel's own format, written by its image job
    // from a disk of 2048 sectors.
    QString ownFormatImage()
    {
        // 1 << 20 bytes are 2048 sectors of 512, the same count the job gets as its length, so the
        // whole disk goes into the image. A step that fails returns an empty path, which the
        // caller has to test before using it.
        const QString source = NodeTest::sparseFile(dir, QStringLiteral("own-source.img"), 1 << 20);
        NodeDevice* disk = tree()->mountImage(Descriptor(source));
        if (!disk)
            return QString();
        const QString base = dir.filePath(QStringLiteral("own"));
        QThread* job = Thread_CreateImage::Start(disk->storage(), base, QString(), 0, 2048, QStringLiteral("made here"),
                                                 5, 65536, Descriptor::SingleFile, false, false, false, true);
        // The job writes in its own thread, so the image can be used only once the thread has
        // finished. The limit makes a job that hangs fail the test instead of blocking it.
        if (!job || !TestUtil::WaitFor([job] { return job->isFinished(); }, 60000))
            return QString();
        // Handles the events waiting in this thread before the path is handed on; the job pointer
        // is not used after this point.
        QCoreApplication::processEvents();
        return base + QStringLiteral(".001");
    }
};

// ---- The ini descriptor

TEST_F(DescriptorFixture, TwelveChunksAreWrittenAsConfigParserReadsThemAndComeBackInOrder)
{
    // Twelve pieces, because file_10, file_11 and file_12 sort before file_2 as text, and a reader
    // that relied on key order would mix them up. The written file is first judged by configparser
    // and then read back by fromFile(), so an error made alike in writing and reading still shows.
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    Descriptor made;
    QStringList chunks;
    for (int i = 1; i <= 12; ++i) {
        chunks << chunk(QStringLiteral("parts/di.%1").arg(i, 3, 10, QLatin1Char('0')));
        made.addFile(chunks.last());
    }
    made.caption = QStringLiteral("Disk 1");
    made.firstSector = 63;
    made.sectorCount = 1000000;
    made.imageType = 4;
    made.mediaType = 3;
    made.bytesPerSector = 4096;
    made.setChecksum(0x12345678);
    made.created = QDateTime(QDate(2024, 11, 1), QTime(9, 5, 7));
    const QString path = dir.filePath(QStringLiteral("image.dim"));
    made.save(path);

    const QJsonObject ini = configParser(path);
    EXPECT_EQ(QStringList(ini.keys()), (QStringList{"files", "header"}));
    EXPECT_EQ(iniValue(ini, "files", "count"), "12");
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(iniValue(ini, "files", QStringLiteral("file_%1").arg(i)), chunks.at(i - 1)) << i;
    // The checksum is written in decimal: 0x12345678 is 305419896. In the date the day comes
    // before the month. spt and tpc were not set above, so 63 and 255 are defaults. updated and
    // valid must be missing on a first save of a descriptor that was not validated.
    const struct {
        const char* key;
        const char* value;
    } header[] = {{"caption", "Disk 1"},       {"checksum", "305419896"}, {"created", "01/11/2024 09:05:07"},
                  {"sector_first", "63"},      {"sector_total", "1000000"}, {"type", "4"},
                  {"media", "3"},              {"bps", "4096"},            {"spt", "63"},
                  {"tpc", "255"},              {"compression", "0"},       {"updated", "<absent>"},
                  {"valid", "<absent>"}};
    for (const auto& h : header)
        EXPECT_EQ(iniValue(ini, "header", h.key), QString::fromLatin1(h.value)) << h.key;
    EXPECT_EQ(iniValue(ini, "header", "client"), ApplicationIdentity::productName);
    EXPECT_EQ(iniValue(ini, "header", "version"), ApplicationIdentity::version);

    const Descriptor read = Descriptor::fromFile(path);
    EXPECT_EQ(read.files(), chunks) << "the second file before the tenth";
    // The image type is what the first file is (a raw piece), the media type what was saved.
    EXPECT_EQ(read.imageType, 1u);
    EXPECT_EQ(read.mediaType, 3u);
    EXPECT_EQ(read.bytesPerSector, 4096u);
    EXPECT_EQ(read.firstSector, 63u);
    EXPECT_EQ(read.sectorCount, 1000000u);
    EXPECT_TRUE(read.hasChecksum);
    EXPECT_EQ(read.checksum, 0x12345678u);
    EXPECT_EQ(read.created, made.created);
    EXPECT_EQ(read.caption, QStringLiteral("Disk 1"));
    EXPECT_EQ(read.maker, ApplicationIdentity::productName + ", Version: " + ApplicationIdentity::version);
}

// Descriptors in the program's own form are read without QSettings: every
// other spelling of a value, a key or a group must still come out as
// QSettings reads it, which is what the fixture's reference does here.
TEST_F(DescriptorFixture, IniTextsComeOutAsTheIniFormatReadsThem)
{
    const QString piece = chunk(QStringLiteral("ini/piece.001"));
    const QByteArray name = piece.toUtf8();
    // Every text names a real piece as file_1, so the list can be checked along with the header.
    // %69 in the escaped key is the letter i, which makes it \"description\". In the text with
    // letters past ASCII the literal is split after \\x9f, because the e that follows is a
    // hexadecimal digit and would be read as part of the escape.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"plain", "[header]\ncaption=Disk 2\ndescription=Made  twice here\n[files]\ncount=1\nfile_1=" + name + "\n"},
        {"spaces round keys and values", "[header]\n  description  =   spaced out   \n[files]\nfile_1 = " + name + "\n"},
        {"windows line ends", "[header]\r\ndescription=crlf\r\n[files]\r\nfile_1=" + name + "\r\n"},
        {"letters past ASCII", "[header]\ndescription=Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac\n[files]\nfile_1=" + name + "\n"},
        {"quoted with a comma", "[header]\ndescription=\"a, b\"\n[files]\nfile_1=" + name + "\n"},
        {"a list", "[header]\ndescription=a,b ,  c\n[files]\nfile_1=" + name + "\n"},
        {"escapes", "[header]\ndescription=tab\\there \\\"q\\\"\n[files]\nfile_1=" + name + "\n"},
        {"a typed value", "[header]\ndescription=@ByteArray(raw)\n[files]\nfile_1=" + name + "\n"},
        {"a comment", "; made by hand\n[header]\ndescription=x ; not this\n[files]\nfile_1=" + name + "\n"},
        {"an escaped key", "[header]\ndescr%69ption=percent\n[files]\nfile_1=" + name + "\n"},
        {"a key twice", "[header]\ndescription=first\ndescription=second\n[files]\nfile_1=" + name + "\n"},
        {"a group twice", "[header]\ndescription=one\n[files]\nfile_1=" + name + "\n[header]\ncaption=two\n"},
        {"keys before any group", "description=loose\n[header]\ncaption=c\n[files]\nfile_1=" + name + "\n"},
        {"a line without equals", "[header]\ndescription=x\nstray\n[files]\nfile_1=" + name + "\n"},
        {"a mark of byte order", "\xef\xbb\xbf[header]\ndescription=bom\n[files]\nfile_1=" + name + "\n"},
        {"a value with equals", "[header]\ndescription=a=b\n[files]\nfile_1=" + name + "\n"},
        {"an empty value", "[header]\ndescription=\ncaption=\n[files]\nfile_1=" + name + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("ini/case.dim"), c.text);
        // The expected values are taken from QSettings on the same file and not written out. The
        // codec must be set before values are read; without it the bytes c3 b6 would come out as
        // two Latin-1 letters instead of one.
        QSettings reference(path, QSettings::IniFormat);
        reference.setIniCodec("UTF-8");
        // QSettings turns a value with unquoted commas into a list, which is joined again here:
        // \"a,b ,  c\" becomes \"a, b, c\". The fallback stands for an absent key and not for an
        // empty one, so an empty caption stays empty instead of turning into \"Disk Image\".
        const auto text = [&reference](const QString& key, const QString& fallback) {
            if (!reference.contains(key))
                return fallback;
            const QVariant value = reference.value(key);
            return value.type() == QVariant::StringList ? value.toStringList().join(QStringLiteral(", "))
                                                        : value.toString();
        };
        const Descriptor read = Descriptor::fromFile(path);
        if (!reference.childGroups().contains(QStringLiteral("header"))) {
            EXPECT_TRUE(read.description.isEmpty());
            continue;
        }
        // Keys are looked up relative to the open group, so this one has to be closed before files
        // is opened; otherwise the search would go to header/files.
        reference.beginGroup(QStringLiteral("header"));
        EXPECT_EQ(read.description, text(QStringLiteral("description"), QString()));
        EXPECT_EQ(read.caption, text(QStringLiteral("caption"), QStringLiteral("Disk Image")));
        reference.endGroup();
        reference.beginGroup(QStringLiteral("files"));
        EXPECT_EQ(read.files(), reference.contains(QStringLiteral("file_1")) ? QStringList{piece} : QStringList());
    }
}

TEST_F(DescriptorFixture, ChunksAreFoundWhereTheyAreOrBesideTheDescriptor)
{
    Descriptor made;
    for (const char* name : {"a/pieces/x.001", "a/pieces/x.002", "a/pieces/x.003"})
        made.addFile(chunk(QString::fromLatin1(name)));
    made.save(dir.filePath(QStringLiteral("a/x.dim")));

    // The third piece is gone and is nowhere beside the descriptor: exactly it is dropped.
    QFile::remove(dir.filePath(QStringLiteral("a/pieces/x.003")));
    EXPECT_EQ(Descriptor::fromFile(dir.filePath(QStringLiteral("a/x.dim"))).files(),
              (QStringList{dir.filePath("a/pieces/x.001"), dir.filePath("a/pieces/x.002")}));
    EXPECT_TRUE(logTexts().filter(QStringLiteral("x.003")).size() == 1) << logTexts().join('\n').toStdString();

    // Descriptor and pieces moved together to another folder.
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    // fileName() drops \"pieces/\", so \"pieces/x.001\" lands as b/x.001 right beside the
    // descriptor. The names recorded on saving still lead to a/pieces, where nothing is left, so
    // the pieces can be found only by their file name in the descriptor's folder.
    for (const char* name : {"x.dim", "pieces/x.001", "pieces/x.002"})
        ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("a/%1").arg(QLatin1String(name))),
                                  dir.filePath(QStringLiteral("b/%1").arg(QFileInfo(QLatin1String(name)).fileName()))));
    EXPECT_EQ(Descriptor::fromFile(dir.filePath(QStringLiteral("b/x.dim"))).files(),
              (QStringList{dir.filePath("b/x.001"), dir.filePath("b/x.002")}));
}

TEST_F(DescriptorFixture, AddingFiles)
{
    const QString lower = chunk(QStringLiteral("disk.img"));
    const QString upper = chunk(QStringLiteral("DISK.img"));
    const QString beside = chunk(QStringLiteral("d/piece.001"));
    Descriptor d(dir.filePath(QStringLiteral("d/image.dim")));
    EXPECT_TRUE(d.files().isEmpty()) << "a descriptor path never lists itself";
    // The steps build on each other: count and last describe the list after that step, so none can
    // be moved or removed without changing those after it. A name that leads to a file already
    // listed changes nothing: d/../disk.img leaves the count at 1, and the later ways of naming
    // piece.001 leave it at 3.
    const struct {
        QString name;
        int count;
        QString last;
    } steps[] = {
        {lower, 1, lower},
        {dir.filePath(QStringLiteral("d/../disk.img")), 1, lower},   // the same file, cleaned
        {upper, 2, upper},                                           // names differ by case: two files
        {QStringLiteral("piece.001"), 3, beside},                    // relative: in the descriptor's folder
        {QStringLiteral("C:\\images\\piece.001"), 3, beside},        // another system's path: found beside
        {QStringLiteral("/gone/elsewhere/piece.001"), 3, beside},    // absolute and gone: found beside
        {QString(), 3, beside},
    };
    for (const auto& s : steps) {
        d.addFile(s.name);
        EXPECT_EQ(d.files().size(), s.count) << s.name.toStdString();
        EXPECT_EQ(d.files().last(), s.last) << s.name.toStdString();
    }
}

TEST_F(DescriptorFixture, SuffixesDecideWhatAFileIs)
{
    // With count=0 the text is a descriptor that lists nothing. An empty list thus means that the
    // file was read as a descriptor, and a list with its own path that it was taken as an image.
    const QByteArray ini = "[header]\ntype=1\n[files]\ncount=0\n";
    const struct {
        const char* name;
        bool listsItself;
    } cases[] = {{"image.dim", false}, {"image.DIM", true}, {"image.Xdim", true}, {"image.xdim", false},
                 {"disk.img", true}};
    // The suffix is compared by exact case: .dim and .xdim are descriptors, .DIM and .Xdim are
    // image files. The constructor and fromFile() have to agree on this.
    for (const auto& c : cases) {
        const QString path = write(QString::fromLatin1(c.name), ini);
        EXPECT_EQ(Descriptor::fromFile(path).files(), c.listsItself ? QStringList{path} : QStringList()) << c.name;
        EXPECT_EQ(Descriptor(path).files(), c.listsItself ? QStringList{path} : QStringList()) << c.name;
    }
    // Through fromFile() a missing image or a folder gives a descriptor without files, whereas
    // load() on a missing descriptor throws and its callers must be ready for that.
    EXPECT_TRUE(Descriptor::fromFile(dir.filePath(QStringLiteral("missing.img"))).files().isEmpty());
    EXPECT_TRUE(Descriptor::fromFile(dir.path()).files().isEmpty()) << "a folder";
    EXPECT_EQ(Descriptor::fromFile(QString()).path, QString());
    EXPECT_THROW(Descriptor().load(dir.filePath(QStringLiteral("missing.dim"))), GenericError);
}

TEST_F(DescriptorFixture, OlderLayouts)
{
    const QString one = chunk(QStringLiteral("old/one.001"));
    const QString two = chunk(QStringLiteral("old/two.002"));
    const QString three = chunk(QStringLiteral("elsewhere/three.003"));
    // The checksum consists of two hexadecimal halves: 1234-ABCD gives 0x1234ABCD, and 00ff alone
    // is the high half, 0x00FF0000. Text that is not hexadecimal leaves it unrecorded with the
    // value 0. NOTE=skipped and the FILE2 under [other] add no piece. The bare layout starts with
    // keys outside any section, and its file lines may be a plain name or a key with a name.
    const struct {
        const char* name;
        QByteArray text;
        QStringList files;
        quint32 checksum;
        bool hasChecksum;
        QString description;
        quint64 sectors;
        quint32 type;
    } cases[] = {
        // Another system's line ends and paths; a section name in other case.
        {"params.dim",
         "[PARAMS]\r\nDESCRIPTION=Old disk\r\nNAME=Old\r\nFIRST_SECTOR=63\r\nNUMBER_OF_SECTORS=4096\r\n"
         "COMPRESSION=x\r\nBYTES_PER_SECTOR=512\r\n[Files]\r\nFILE1=one.001\r\nfile2=D:\\backup\\two.002\r\n"
         "FILE3=" + three.toUtf8() + "\r\nNOTE=skipped\r\n[CHECK]\r\n1234-ABCD\r\n",
         {one, two, three}, 0x1234ABCD, true, "Old disk", 4096, 1},
        {"params-checksum-not-hexadecimal.dim",
         "[PARAMS]\nNAME=Old\n[files]\nFILE1=one.001\n[check]\nzz12-ABCD\n", {one}, 0, false, "", 0, 1},
        {"params-checksum-high-half.dim",
         "[PARAMS]\nNAME=Old\n[files]\nFILE1=one.001\n[check]\n00ff\n", {one}, 0x00FF0000, true, "", 0, 1},
        {"params-no-checksum.dim", "[PARAMS]\nNAME=Old\n[files]\nFILE1=one.001\n[other]\nFILE2=two.002\n", {one}, 0,
         false, "", 0, 1},
        {"bare.dim", "type=3\ncompression=5\nmedia=1\nbps=4096\nspt=32\n[files]\none.001\nx=two.002\n",
         {one, two}, 0, false, "", 0, 1},
        {"bare-no-files.dim", "type=3\nmedia=1\n", {}, 0, false, "", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("old/%1").arg(QLatin1String(c.name)), c.text);
        const Descriptor d = Descriptor::fromFile(path);
        EXPECT_EQ(d.files(), c.files);
        EXPECT_EQ(d.checksum, c.checksum);
        EXPECT_EQ(d.hasChecksum, c.hasChecksum);
        EXPECT_EQ(d.description, c.description);
        EXPECT_EQ(d.sectorCount, c.sectors);
        EXPECT_EQ(d.imageType, c.type) << "a listed raw piece makes a raw image; without files the type stays";
    }
    const Descriptor params = Descriptor::fromFile(dir.filePath(QStringLiteral("old/params.dim")));
    EXPECT_EQ(params.caption, QStringLiteral("Old"));
    EXPECT_EQ(params.firstSector, 63u);
    EXPECT_EQ(params.compression, 0) << "not a number";
    const Descriptor bare = Descriptor::fromFile(dir.filePath(QStringLiteral("old/bare.dim")));
    EXPECT_EQ(bare.compression, 5);
    EXPECT_EQ(bare.mediaType, 1u);
    EXPECT_EQ(bare.bytesPerSector, 4096u);
    EXPECT_EQ(bare.sectorsPerTrack, 32u);
}

// ---- Records of image files

TEST_F(DescriptorFixture, ImageFilesGetTheTypeTheyAre)
{
    TOOLKIT_REQUIRE_TOOL("qemu-img", "qemu-utils");
    const QString raw = NodeTest::sparseFile(dir, QStringLiteral("raw.img"), 8 << 20);
    const QString own = ownFormatImage();
    ASSERT_FALSE(own.isEmpty());
    // qemu-img probes a fixed VHD as raw (its footer is only at the end), so
    // it is asked for that one by name.
    const struct {
        QString path;
        QString format;   // qemu-img's word; empty for the kernel's own format
        QStringList infoOptions;
        quint32 type;
    } cases[] = {
        {raw, QStringLiteral("raw"), {}, 1},
        {own, QString(), {}, 2},
        {qemuImage(QStringLiteral("fixed.img"), {"-f", "vpc", "-o", "subformat=fixed"}), QStringLiteral("vpc"),
         {"-f", "vpc"}, 3},
        {qemuImage(QStringLiteral("dynamic.img"), {"-f", "vpc", "-o", "subformat=dynamic"}), QStringLiteral("vpc"),
         {}, 3},
        {qemuImage(QStringLiteral("sparse.img"), {"-f", "vmdk", "-o", "subformat=monolithicSparse"}),
         QStringLiteral("vmdk"), {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The kernel's own format has no answer from qemu-img. The empty object used instead has
        // no \"format\", which reads as an empty string and equals c.format, so one check serves
        // all rows.
        const QJsonObject info = c.format.isEmpty() ? QJsonObject() : qemuInfo(c.path, c.infoOptions);
        EXPECT_EQ(info.value(QStringLiteral("format")).toString(), c.format);
        const Descriptor file = Descriptor::fromFile(c.path);
        EXPECT_EQ(file.imageType, c.type);
        EXPECT_EQ(file.files(), QStringList{c.path});
        EXPECT_FALSE(file.hasChecksum);
        if (c.type > 2) {   // a raw file is not inspected; the own format is checked below
            // The descriptor counts in sectors and qemu-img in bytes, hence the 512. JSON numbers
            // arrive as double, which is exact for whole numbers up to 2^53, far above the sizes
            // here.
            EXPECT_EQ(file.sectorCount * 512, quint64(info.value(QStringLiteral("virtual-size")).toDouble()));
        }

        // The same file listed in a descriptor.
        Descriptor listing;
        // The descriptor takes the image's full name plus .dim, so raw.img gives raw.img.dim and
        // the cases do not overwrite each other. Read through it, the image must get the same type
        // as when opened directly.
        listing.addFile(c.path);
        const QString dim = c.path + QStringLiteral(".dim");
        listing.save(dim);
        EXPECT_EQ(Descriptor::fromFile(dim).imageType, c.type);
    }
    const Descriptor ownFile = Descriptor::fromFile(own);
    // 2048 sectors and \"made here\" are what ownFormatImage() handed to the job, so the record
    // must carry what the image was made with.
    EXPECT_EQ(ownFile.sectorCount, 2048u);
    EXPECT_EQ(ownFile.description, QStringLiteral("made here"));
    EXPECT_FALSE(ownFile.kernelVersion.isEmpty());
    EXPECT_TRUE(ownFile.created.isValid());
    EXPECT_GT(ownFile.sectorsPerBlock, 0u);
    EXPECT_GT(Descriptor::fromFile(dir.filePath(QStringLiteral("fixed.img"))).sectorsPerTrack, 0u);

    // By suffix alone, whatever the bytes.
    EXPECT_EQ(Descriptor::fromFile(chunk(QStringLiteral("named.vhd"))).imageType, 3u);
    EXPECT_EQ(Descriptor::fromFile(chunk(QStringLiteral("named.vmdk"))).imageType, 4u);
}

TEST_F(DescriptorFixture, ANewImageOfADiskOfAThousandSectors)
{
    // 512000 bytes are 1000 sectors, less than one cylinder of 255 * 63 = 16065 and less than one
    // block of 1048576 bytes, so a count rounded to either would show.
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("small.img"), 1000 * 512);
    NodeDevice* disk = tree()->mountImage(Descriptor(source));
    ASSERT_NE(disk, nullptr);
    // Describes an image yet to be made: size and title come from the disk, and a descriptor path
    // is made up in the given folder, while the file list is still empty. Without a device, as in
    // the last check, the path stays empty.
    const Descriptor d(disk, dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(d.firstSector, 0u);
    EXPECT_EQ(d.sectorCount, 1000u);
    EXPECT_EQ(d.bytesPerSector, 512u);
    EXPECT_EQ(d.mediaType, 2u);
    EXPECT_EQ(d.imageType, 1u);
    EXPECT_EQ(d.compression, 0);
    EXPECT_EQ(d.chunkSize, Descriptor::SingleFile);
    EXPECT_EQ(d.blockSize, 1048576u);
    EXPECT_EQ(d.caption, disk->title());
    EXPECT_EQ(d.description, QStringLiteral("Disk Image made by '%1', version %2")
                                 .arg(ApplicationIdentity::productName, ApplicationIdentity::version));
    EXPECT_EQ(d.kernelVersion, GetKernelVersion());
    EXPECT_TRUE(d.files().isEmpty());
    EXPECT_EQ(QFileInfo(d.path).absolutePath(), dir.filePath(QStringLiteral("out")));
    EXPECT_TRUE(d.path.endsWith(QStringLiteral(".dim")));
    EXPECT_TRUE(Descriptor(nullptr, dir.path()).path.isEmpty());
}

// ---- Mended faults

// The names of new images carry the full date and time, so that a day in one
// month and another month's day never meet, and no earlier file or name is used.
TEST_F(DescriptorFixture, NamesOfNewImagesNeverCollide)
{
    const QString source = NodeTest::sparseFile(dir, QStringLiteral("disk.img"), 1 << 20);
    NodeDevice* disk = tree()->mountImage(Descriptor(source));
    ASSERT_NE(disk, nullptr);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // Files of earlier images under the names the coming seconds would give.
    const QDateTime now = QDateTime::currentDateTime();
    // The loop takes the names of this second and the next four, both as a .001 piece and as a
    // descriptor, so a name built from the time alone would meet a file that exists.
    QStringList taken;
    for (int s = 0; s < 5; ++s) {
        const QString base = QStringLiteral("di-%1").arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")));
        taken << write(QStringLiteral("out/%1.001").arg(base), "earlier image");
        taken << write(QStringLiteral("out/%1.dim").arg(base), "[header]\n");
    }
    QSet<QString> paths;
    // The forty descriptors are made in quick succession and none is saved, so several can share a
    // second while no file shows that a name is in use. A look at the folder is therefore not
    // enough to keep the names apart.
    for (int i = 0; i < 40; ++i) {
        const Descriptor d(disk, out);
        // The run may pass midnight after now was taken, so tomorrow's date is accepted too.
        EXPECT_TRUE(QFileInfo(d.path).fileName().contains(now.date().toString(QStringLiteral("yyyyMMdd"))) ||
                    QFileInfo(d.path).fileName().contains(now.addDays(1).toString(QStringLiteral("yyyyMMdd"))))
            << d.path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(d.path)) << d.path.toStdString();
        EXPECT_FALSE(paths.contains(d.path)) << d.path.toStdString();
        paths.insert(d.path);
    }
}

TEST_F(DescriptorFixture, SavingANewImageOverAnOldDescriptorRewritesEveryKey)
{
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    const QString path = dir.filePath(QStringLiteral("image.dim"));
    // The old descriptor has more than the new one: three files, a validation date and a valid
    // mark. Whatever is left of these after the second save would describe the wrong image.
    Descriptor old;
    for (int i = 1; i <= 3; ++i)
        old.addFile(chunk(QStringLiteral("old.%1").arg(i, 3, 10, QLatin1Char('0'))));
    old.caption = QStringLiteral("Old disk");
    old.setChecksum(111);
    old.created = QDateTime(QDate(2023, 1, 11), QTime(11, 0));
    old.validated = QDateTime(QDate(2023, 1, 12), QTime(8, 0));
    old.valid = true;
    old.save(path);

    // This descriptor was not read from the path, so saving it there replaces the old one and is
    // no update. The dates, 11 January and 1 November, use the same two numbers the other way
    // round, so a day or month left over would show.
    Descriptor fresh;
    fresh.addFile(chunk(QStringLiteral("new.001")));
    fresh.caption = QStringLiteral("New disk");
    fresh.setChecksum(222);
    fresh.created = QDateTime(QDate(2024, 11, 1), QTime(11, 0));
    fresh.save(path);
    const QJsonObject ini = configParser(path);
    EXPECT_EQ(iniValue(ini, "header", "caption"), "New disk");
    EXPECT_EQ(iniValue(ini, "header", "checksum"), "222");
    EXPECT_EQ(iniValue(ini, "header", "created"), "01/11/2024 11:00:00");
    EXPECT_EQ(iniValue(ini, "header", "validated"), "<absent>");
    EXPECT_EQ(iniValue(ini, "files", "count"), "1");
    EXPECT_EQ(iniValue(ini, "files", "file_2"), "<absent>");

    // A descriptor read from the file and saved back there is an update: what
    // it says of the image's making stays, the rewrite is dated.
    Descriptor read = Descriptor::fromFile(path);
    // Of these changes just the validation reaches the file: the caption there stays \"New disk\",
    // while valid and validated are written and updated appears. A new caption on a descriptor
    // that was read is lost when it is saved to the same path.
    read.caption = QStringLiteral("changed");
    read.validated = QDateTime(QDate(2024, 11, 2), QTime(9, 0));
    read.valid = true;
    read.save(path);
    const QJsonObject again = configParser(path);
    EXPECT_EQ(iniValue(again, "header", "caption"), "New disk");
    EXPECT_EQ(iniValue(again, "header", "checksum"), "222");
    EXPECT_EQ(iniValue(again, "header", "valid"), "true");
    EXPECT_EQ(iniValue(again, "header", "validated"), "02/11/2024 09:00:00");
    EXPECT_NE(iniValue(again, "header", "updated"), "<absent>");
}

TEST_F(DescriptorFixture, SavingWithoutFilesOrWhereNothingCanBeWrittenFails)
{
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    // save() writes the header before it throws for the lack of files, so the exception does not
    // mean that the disk is untouched: a descriptor without pieces stays behind.
    Descriptor empty;
    EXPECT_THROW(empty.save(dir.filePath(QStringLiteral("empty.dim"))), GenericError);
    EXPECT_FALSE(configParser(dir.filePath(QStringLiteral("empty.dim"))).value("header").toArray().isEmpty())
        << "the header stays written";
    Descriptor one;
    one.addFile(chunk(QStringLiteral("one.001")));
    // A folder that cannot be made: a file stands in its place.
    EXPECT_THROW(one.save(dir.filePath(QStringLiteral("one.001/x.dim"))), GenericError);
    EXPECT_THROW(one.save(dir.filePath(QStringLiteral("one.001/x.xdim"))), GenericError);
    // A suffix that is neither .dim nor .xdim is no error here: save() returns normally and writes
    // nothing, so the lack of an exception does not prove that a file was written.
    one.save(dir.filePath(QStringLiteral("x.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.txt"))));
}

// A descriptor names files from anywhere: only regular files are taken, so
// that a crafted one cannot open a device node, a pipe or a folder as an image.
TEST_F(DescriptorFixture, ChunkNamesThatAreNoRegularFilesAreLeftOut)
{
    // The link to the good file is left out like the rest, so links are not followed even where
    // they lead to a regular file. Opening a pipe for reading normally blocks until a writer
    // comes, so the kind of a name has to be known before it is opened.
    const QString good = chunk(QStringLiteral("good.001"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.002"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.003"));
    QDir().mkpath(folder);
    const QString toFile = dir.filePath(QStringLiteral("link-to-file.004"));
    const QString toPipe = dir.filePath(QStringLiteral("link-to-pipe.005"));
    ASSERT_TRUE(QFile::link(good, toFile));
    ASSERT_TRUE(QFile::link(fifo, toPipe));
    const QStringList listed = {good, fifo, folder, toFile, toPipe, dir.filePath(QStringLiteral("missing.006"))};

    // The same six names go into each of the four layouts, so the rule is checked whichever way a
    // list comes in.
    QByteArray header = "[header]\ntype=1\n[files]\ncount=6\n";
    QByteArray params = "[PARAMS]\nNAME=x\n[files]\n";
    QByteArray bare = "type=1\n[files]\n";
    QByteArray xml = "<settings><image><chunks>";
    for (int i = 0; i < listed.size(); ++i) {
        header += QStringLiteral("file_%1=%2\n").arg(i + 1).arg(listed.at(i)).toUtf8();
        params += QStringLiteral("FILE%1=%2\n").arg(i + 1).arg(listed.at(i)).toUtf8();
        bare += listed.at(i).toUtf8() + '\n';
        xml += "<file>" + listed.at(i).toUtf8() + "</file>";
    }
    xml += "</chunks></image></settings>";
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {{"header.dim", header}, {"params.dim", params}, {"bare.dim", bare}, {"form.xdim", xml}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load has to log every refused name exactly once. The log is emptied per case, or
        // the second case would count the entries of the first too.
        ApplicationLog::instance()->clear();
        const Descriptor d = Descriptor::fromFile(write(QString::fromLatin1(c.name), c.text));
        EXPECT_EQ(d.files(), QStringList{good});
        const QStringList log = logTexts();
        for (int i = 1; i < listed.size(); ++i)
            EXPECT_EQ(log.filter(listed.at(i)).size(), 1) << listed.at(i).toStdString() << "\n"
                                                          << log.join('\n').toStdString();
    }
}

// A long list in one folder is looked up among the folder's names read once:
// every kind of entry must come out as a look at each name tells it.
TEST_F(DescriptorFixture, ALongChunkListTellsEveryKindOfEntryAsALookAtEachName)
{
    QStringList listed;
    for (int i = 1; i <= 120; ++i)
        listed << chunk(QStringLiteral("long/c.%1").arg(i, 3, 10, QLatin1Char('0')));
    const QString good = listed.at(99);
    const QString fifo = dir.filePath(QStringLiteral("long/pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("long/folder"));
    QDir().mkpath(folder);
    const QString toFile = dir.filePath(QStringLiteral("long/link-to-file"));
    const QString toPipe = dir.filePath(QStringLiteral("long/link-to-pipe"));
    const QString dangling = dir.filePath(QStringLiteral("long/link-to-nothing"));
    ASSERT_TRUE(QFile::link(good, toFile));
    ASSERT_TRUE(QFile::link(fifo, toPipe));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("long/gone")), dangling));
    const QString missing = dir.filePath(QStringLiteral("long/missing"));
    // The odd entries come late, after the first names of the folder.
    const QStringList odd = {fifo, folder, toFile, toPipe, dangling, missing};
    QStringList order = listed;
    // Each name goes in behind the former, so the final positions are 70, 77, 84, 91, 98 and 105.
    // The odd names are thus spread among good ones, and files() equal to listed shows that no
    // neighbour was lost with them.
    for (int i = 0; i < odd.size(); ++i)
        order.insert(70 + 7 * i, odd.at(i));

    QByteArray text = "[header]\ntype=1\n[files]\ncount=" + QByteArray::number(order.size()) + "\n";
    for (int i = 0; i < order.size(); ++i)
        text += QStringLiteral("file_%1=%2\n").arg(i + 1).arg(order.at(i)).toUtf8();
    ApplicationLog::instance()->clear();
    Descriptor d = Descriptor::fromFile(write(QStringLiteral("long/list.dim"), text));
    EXPECT_EQ(d.files(), listed);
    // The search is for full paths, so \"long/pipe\" does not match an entry that names
    // \"long/link-to-pipe\".
    const QStringList log = logTexts();
    for (const QString& name : odd)
        EXPECT_EQ(log.filter(name).size(), 1) << name.toStdString() << "\n" << log.join('\n').toStdString();

    // The information tree follows links: a link to a file is there, one to nothing is not.
    Descriptor shown(dir.filePath(QStringLiteral("long/shown.dim")));
    // addFile() keeps names that loading refuses: 80 pieces and the four odd names make 84 rows.
    // One piece is deleted after it was added, so its row must be judged when the tree is made and
    // not when the name came in.
    for (const QString& name : listed.mid(0, 80))
        shown.addFile(name);
    for (const QString& name : {toFile, dangling, missing, fifo})
        shown.addFile(name);
    QFile::remove(listed.at(40));
    std::unique_ptr<PropertyItem> tree(shown.properties());
    const PropertyItem* files = row(tree.get(), "Image Files");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 84);
    // Row 40 is the deleted piece, and 80 to 83 are the four odd names in the order they were
    // added. The pipe in row 83 counts as present: the tree asks whether something exists under
    // the name, not whether it is a regular file.
    const struct {
        int row;
        PropertyItem::Style style;
    } expected[] = {{0, PropertyItem::Success},  {40, PropertyItem::Critical}, {79, PropertyItem::Success},
                    {80, PropertyItem::Success}, {81, PropertyItem::Critical}, {82, PropertyItem::Critical},
                    {83, PropertyItem::Success}};
    for (const auto& e : expected)
        EXPECT_EQ(files->at(e.row)->style, e.style) << "row " << e.row << ": " << files->at(e.row)->value.toStdString();
}

TEST_F(DescriptorFixture, ReadingADescriptorNeverWritesIt)
{
    const QString files = chunk(QStringLiteral("one.001"));
    // Texts that cannot be read stand beside sound ones, among them an older layout, which must
    // not be turned into the current one by merely reading it.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"damaged.xdim", "<settings><image type=\"3\"><chunks><file>"},
        {"empty.xdim", ""},
        {"other.xdim", "<other/>"},
        {"header.dim", "[header]\ncaption=x\n[files]\ncount=1\nfile_1=" + files.toUtf8() + "\n"},
        {"params.dim", "[PARAMS]\nNAME=x\n[files]\nFILE1=one.001\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.text);
        // Writing the same bytes back would pass the comparison of contents, so the time is
        // compared too, and the folder is searched for .bak and .lock files left by a write.
        const QDateTime modified = QFileInfo(path).lastModified();
        const Descriptor d = Descriptor::fromFile(path);
        EXPECT_EQ(fileBytes(path), c.text);
        EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.bak"), QStringLiteral("*.lock")}, QDir::Files),
                  QStringList());
    }
    // The damaged file did give type 3 before it broke off. Nothing of a half-read file may be
    // kept, and one log entry has to name it.
    ApplicationLog::instance()->clear();
    const Descriptor damaged = Descriptor::fromFile(dir.filePath(QStringLiteral("damaged.xdim")));
    EXPECT_TRUE(damaged.files().isEmpty());
    EXPECT_EQ(damaged.imageType, 1u) << "the defaults, not what a broken file seemed to say";
    EXPECT_EQ(logTexts().filter(QStringLiteral("damaged.xdim")).size(), 1);
}

// An XML descriptor is outside input: a document type, with the entities it
// may declare or fetch, is refused before anything is read from it.
TEST_F(DescriptorFixture, XmlWithADocumentTypeIsRefused)
{
    // The entities lead to a piece that exists, so if one were expanded the piece would turn up in
    // files(). With a name that led nowhere, an empty list would prove nothing.
    const QString piece = chunk(QStringLiteral("piece.001"));
    const QString entity = write(QStringLiteral("entity.txt"), piece.toUtf8());
    // The external case fetches the piece's path out of entity.txt, the internal one holds it in
    // the document. In the nested case a is 10 letters, b ten times a and c ten times b, so the id
    // would grow to 1000 letters, which is why the id is checked as well. The last case breaks off
    // inside the document type.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"external.xdim", "<?xml version=\"1.0\"?><!DOCTYPE settings [<!ENTITY e SYSTEM \"file://" +
                              entity.toUtf8() + "\">]><settings><image><chunks><file>&e;</file></chunks></image>"
                                                "</settings>"},
        {"internal.xdim", "<!DOCTYPE settings [<!ENTITY a \"" + piece.toUtf8() +
                              "\">]><settings><image><chunks><file>&a;</file></chunks></image></settings>"},
        {"nested.xdim", "<!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><s><image id=\"&c;\"/></s>"},
        {"bad-document-type.xdim", "<!DOCTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationLog::instance()->clear();
        const QString path = write(QString::fromLatin1(c.name), c.text);
        const Descriptor d = Descriptor::fromFile(path);
        EXPECT_TRUE(d.files().isEmpty());
        EXPECT_TRUE(d.id.isEmpty());
        EXPECT_EQ(logTexts().filter(QString::fromLatin1(c.name)).size(), 1) << logTexts().join('\n').toStdString();
        EXPECT_EQ(fileBytes(path), c.text);
    }
}

TEST_F(DescriptorFixture, ADescriptorKnowsWhetherAChecksumWasRecorded)
{
    const QString piece = chunk(QStringLiteral("piece.001"));
    // The value alone does not tell whether a checksum exists: 0 occurs both as a recorded
    // checksum and in files without one, and an ini without the key reads as 0xFFFFFFFF. Code that
    // compares checksums has to ask hasChecksum first.
    const struct {
        const char* what;
        QString path;
        bool has;
        quint32 checksum;
    } cases[] = {
        {"bare image file", piece, false, 0},
        {"ini without checksum", write("none.dim", "[header]\ncaption=x\n[files]\nfile_1=" + piece.toUtf8() + "\n"), false,
         0xFFFFFFFF},
        {"ini with checksum 0", write("zero.dim", "[header]\nchecksum=0\n[files]\nfile_1=" + piece.toUtf8() + "\n"),
         true, 0},
        {"ini with a checksum that is no number",
         write("word.dim", "[header]\nchecksum=abc\n[files]\nfile_1=" + piece.toUtf8() + "\n"), false, 0},
        {"xml without checksum", write("none.xdim", "<settings><image/></settings>"), false, 0},
        {"xml with checksum", write("some.xdim", "<settings><image checksum=\"7\"/></settings>"), true, 7},
    };
    for (const auto& c : cases) {
        const Descriptor d = Descriptor::fromFile(c.path);
        EXPECT_EQ(d.hasChecksum, c.has) << c.what;
        EXPECT_EQ(d.checksum, c.checksum) << c.what;
    }
    // Saved without a checksum, read back without one, in both forms.
    Descriptor none;
    none.addFile(piece);
    for (const char* name : {"saved.dim", "saved.xdim"}) {
        none.save(dir.filePath(QString::fromLatin1(name)));
        EXPECT_FALSE(Descriptor::fromFile(dir.filePath(QString::fromLatin1(name))).hasChecksum) << name;
    }
    none.resetDefaults();
    EXPECT_FALSE(none.hasChecksum);
}

// ---- The XML form

TEST_F(DescriptorFixture, XmlFormPassesXmllintAndComesBack)
{
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    Descriptor made;
    QStringList pieces;
    // The order 003, 001, 002 is not sorted, so a list sorted by name on the way would be noticed.
    for (const char* name : {"x/p.003", "x/p.001", "x/p.002"})
        pieces << chunk(QString::fromLatin1(name));
    for (const QString& piece : pieces)
        made.addFile(piece);
    made.id = QStringLiteral("disk-1");
    // These characters have a meaning in markup and must be escaped on writing. The line break in
    // the description is at risk too, as an XML reader turns a raw one inside an attribute into a
    // space.
    made.caption = QStringLiteral("Caption <&>");
    made.description = QStringLiteral("Line one\nline two");
    made.imageType = 2;
    made.mediaType = 4;
    made.compression = 7;
    made.setChecksum(0xFFFFFFFF);
    made.bytesPerSector = 2048;
    made.sectorsPerTrack = 32;
    made.tracksPerCylinder = 16;
    made.sectorsPerBlock = 128;
    // These three values need more than 32 bits: 0x123456789 cut to 32 bits would come back as
    // 0x23456789. The checksum above is the largest 32-bit value, which a signed conversion would
    // make -1.
    made.firstSector = 0x123456789ull;
    made.sectorCount = 0xFFFFFFFFFFull;
    made.chunkSize = 4700372992ull;
    const QString path = dir.filePath(QStringLiteral("x.xdim"));
    made.save(path);
    EXPECT_EQ(run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}), QString(""));

    // Three saves go to the same path: the full list, a list of one and the full list again. Each
    // has to replace what is there, so that the reading below sees the last list.
    Descriptor second = made;
    second.clearFiles();
    second.addFile(pieces.at(1));
    second.save(path);
    made.save(path);
    const Descriptor read = Descriptor::fromFile(path);
    EXPECT_EQ(read.files(), pieces) << "in order, and only the last save's list";
    EXPECT_EQ(read.id, made.id);
    EXPECT_EQ(read.caption, made.caption);
    EXPECT_EQ(read.description, made.description);
    // The XML form keeps the saved type 2 although the pieces hold plain bytes; in the ini form
    // the first piece decides, and such pieces read back as 1.
    EXPECT_EQ(read.imageType, 2u);
    EXPECT_EQ(read.mediaType, 4u);
    EXPECT_EQ(read.compression, 7);
    EXPECT_TRUE(read.hasChecksum);
    EXPECT_EQ(read.checksum, 0xFFFFFFFFu);
    EXPECT_EQ(read.bytesPerSector, 2048u);
    EXPECT_EQ(read.sectorsPerTrack, 32u);
    EXPECT_EQ(read.tracksPerCylinder, 16u);
    EXPECT_EQ(read.sectorsPerBlock, 128u);
    EXPECT_EQ(read.firstSector, 0x123456789ull);
    EXPECT_EQ(read.sectorCount, 0xFFFFFFFFFFull);
    EXPECT_EQ(read.chunkSize, 4700372992ull);
}

TEST_F(DescriptorFixture, XmlDefaults)
{
    // An image element without attributes shows what the reader fills in. sectorsPerBlock is 0
    // then, so code that divides by it has to check first.
    const Descriptor d = Descriptor::fromFile(write(QStringLiteral("bare.xdim"), "<settings><image/></settings>"));
    EXPECT_EQ(d.bytesPerSector, 512u);
    EXPECT_EQ(d.sectorsPerTrack, 63u);
    EXPECT_EQ(d.tracksPerCylinder, 255u);
    EXPECT_EQ(d.sectorsPerBlock, 0u);
    EXPECT_EQ(d.imageType, 1u);
    EXPECT_EQ(d.mediaType, 2u);
    EXPECT_EQ(d.chunkSize, Descriptor::SingleFile);
    EXPECT_EQ(d.firstSector, 0u);
    EXPECT_EQ(d.sectorCount, 0u);
}

// ---- Value tables, names and the information tree

TEST(DescriptorTables, Lookups)
{
    // Lookups match exactly: compression level 1 is unknown though it lies between the listed 0
    // and 2, and chunk size 1000 is not moved to the next size. Media type 0 is a listed key whose
    // text is itself \"Unknown\", so the text does not tell it from the unlisted 5.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {Descriptor::chunkSizeText(1000), "Unknown"},
        {Descriptor::chunkSizeText(0x7FFFFFFFFFFFFFFFull), "Single File (no chunks)"},
        {Descriptor::chunkSizeText(680525824), "650 MB [CD size]"},
        {Descriptor::chunkSizeText(8543666176ull), "8.5 GB DVD-9"},
        {Descriptor::compressionLevelText(0), "None [Raw Data]"},
        {Descriptor::compressionLevelText(9), "Highest"},
        {Descriptor::compressionLevelText(1), "Unknown"},
        {Descriptor::imageTypeText(1), "Raw Data Disk Image [Default]"},
        {Descriptor::imageTypeText(4), "Virtual Machine (VMWare) Disk Image"},
        {Descriptor::imageTypeText(0), "Unknown"},
        {Descriptor::mediaTypeText(4), "CD\\DVD ROM"},
        {Descriptor::mediaTypeText(0), "Unknown"},
        {Descriptor::mediaTypeText(5), "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(Descriptor::chunkSizes().keys(),
              (QList<quint64>{680525824ull, 732954624ull, 2147483647ull, 4700372992ull, 8543666176ull,
                              0x7FFFFFFFFFFFFFFFull}));
    EXPECT_EQ(Descriptor::compressionLevels().keys(), (QList<quint32>{0, 2, 5, 7, 9}));
    EXPECT_EQ(Descriptor::imageTypes().keys(), (QList<quint32>{1, 2, 3, 4}));
    EXPECT_EQ(Descriptor::mediaTypes().keys(), (QList<quint32>{0, 1, 2, 3, 4}));
}

TEST(DescriptorNames, NormalizedName)
{
    // A run of separators becomes one dash, as the colon and backslash after C show, and one at
    // the start is dropped, so \"/tmp\" does not begin with a dash.
    const struct {
        const char* file;
        const char* name;
    } cases[] = {{"/tmp/my disk.001", "tmp-my-disk-001"}, {"C:\\images\\disk.img", "C-images-disk-img"}};
    for (const auto& c : cases) {
        Descriptor d;
        d.path = QString::fromLatin1(c.file);
        EXPECT_EQ(d.normalizedName(), QString::fromLatin1(c.name)) << c.file;
    }
}

TEST_F(DescriptorFixture, InformationTree)
{
    const QString one = chunk(QStringLiteral("t/a.001"));
    const QString two = chunk(QStringLiteral("t/a.002"));
    const QString three = chunk(QStringLiteral("t/a.003"));

    // Made from an image path, the descriptor lists that image itself, so its tree has one chunk
    // and no separate \"Image Files\" group.
    Descriptor single(one);
    single.setChecksum(0x0000ABCD);
    single.created = QDateTime(QDate(2024, 11, 1), QTime(9, 5, 7));
    std::unique_ptr<PropertyItem> tree(single.properties());
    EXPECT_EQ(tree->title, QStringLiteral("Disk Image Info"));
    // The whole list is compared, so a row added, renamed or moved in the tree has to be changed
    // here too. Description and Made by keep their rows when empty, while an empty source device
    // gets none. The checksum keeps its leading zeros, as two halves of four digits.
    EXPECT_EQ(rows(tree.get()), (QStringList{
                                    "File name=" + one,
                                    "Disk Image file chunks=",
                                    "  File-1=" + one,
                                    "Description=",
                                    "Made by=",
                                    "Kernel version=Not Varnu Disk Image",
                                    "Date Created=01/11/2024 09:05:07",
                                    "Image Geometry=",
                                    "  Image Type=Raw Data Disk Image [Default]",
                                    "  Compression Level=None [Raw Data]",
                                    "  Media type=Fixed Hard Drive",
                                    "  First Sector=0",
                                    "  Total Sectors=0",
                                    "  Bytes per Sector=512",
                                    "  Sectors per Track=63",
                                    "  Tracks per Cylinder=255",
                                    "Checksum=0000-ABCD",
                                }));
    EXPECT_EQ(row(tree.get(), "Kernel version")->style, PropertyItem::Warning);
    EXPECT_EQ(row(tree.get(), "File name")->style, PropertyItem::Normal);

    // a.dim is not saved in this test, which is why its File name row turns critical further down
    // although two of its pieces exist.
    Descriptor chunked(dir.filePath(QStringLiteral("t/a.dim")));
    for (const QString& piece : {one, two, three})
        chunked.addFile(piece);
    chunked.setChecksum(0xFFFFFFFF);
    chunked.kernelVersion = QStringLiteral("15.01.17");
    chunked.sourceDevice = QStringLiteral("Model X");
    QFile::remove(two);
    // The second piece was removed after it was listed: it keeps its line in the chunk group and
    // is called missing under Image Files. reset() deletes the former tree, so rows found in it
    // must not be used any more.
    tree.reset(chunked.properties());
    const QStringList lines = rows(tree.get());
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"File name=" + chunked.path, "Disk Image file chunks=", "  File-1=" + one,
                                            "  File-2=" + two, "  File-3=" + three}));
    EXPECT_TRUE(lines.contains("Kernel version=15.01.17"));
    EXPECT_TRUE(lines.contains("Source device=Model X"));
    EXPECT_TRUE(lines.contains("Checksum=FFFF-FFFF"));
    EXPECT_EQ(lines.mid(lines.indexOf("Image Files=")),
              (QStringList{"Image Files=", "  File 1=" + one, "  File 2=" + two + " is missing!", "  File 3=" + three}));
    const PropertyItem* files = row(tree.get(), "Image Files");
    EXPECT_EQ(files->at(0)->style, PropertyItem::Success);
    EXPECT_EQ(files->at(1)->style, PropertyItem::Critical);
    EXPECT_EQ(row(tree.get(), "File name")->style, PropertyItem::Critical) << "the descriptor file does not exist";

    // The descriptor is a temporary and gone at the end of this statement, while the tree is read
    // afterwards, so the rows must hold their texts themselves.
    tree.reset(Descriptor().properties());
    EXPECT_EQ(row(tree.get(), "File name")->value, QStringLiteral("File name is not set!"));
    EXPECT_EQ(row(tree.get(), "File name")->style, PropertyItem::Critical);
    EXPECT_EQ(row(tree.get(), "Checksum")->value, QStringLiteral("Not recorded"));
}

} // namespace
