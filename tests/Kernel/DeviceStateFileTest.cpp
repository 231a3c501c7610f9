/*
 * Checks how CDeviceStateFile saves the state of a device's volumes and loads it again. Fake
 * devices and volumes stand behind its interfaces, and the files live in a map in memory until the
 * last test, which writes real ones. Saved files are taken apart by IndependentBlockReader, so the
 * writer is not judged by its own reader, and loading is also tried on files built by hand from a
 * header and raw content. The expected layout is a 93-byte header, then a block stream with the
 * texts, one section for each saved volume, optional client data and the end tag "CMPT".
 */
#include "Core/CBlockStream.h"
#include "Core/CDeviceStateFile.h"

#include "IndependentBlockReader.h"
#include "MemoryPlatformFile.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QtEndian>

#include <memory>

namespace {

// A memory file backed by a shared map of path -> bytes, so files outlive the
// file objects the state file creates and deletes.
class StoredFile : public MemoryPlatformFile {
public:
    // Works on a copy of the stored bytes. What is written reaches the map only when the object is
    // deleted, so a test sees the result once the state file has let go of it.
    StoredFile(QMap<QString, QByteArray>* disk, const QString& path, qint64 limit)
        : MemoryPlatformFile(path), m_disk(disk)
    {
        writeLimit = limit;
        exists = disk->contains(path);
        data = disk->value(path);
    }
    // A file that was removed while open must also leave the map, otherwise a failed save would
    // seem to have left its file behind.
    ~StoredFile() override
    {
        if (exists)
            m_disk->insert(GetPath(), data);
        else
            m_disk->remove(GetPath());
    }

private:
    // Not owned; the map must outlive each file made from it.
    QMap<QString, QByteArray>* m_disk;
};

// Saves a length-prefixed state; loading records what it read.
class FakeVolume : public IStateFileVolume {
public:
    FakeVolume(quint64 first, FileSystemKind kind, const QByteArray& state) : first(first), kind(kind), state(state) {}

    quint64 first;
    FileSystemKind kind;
    QByteArray state;
    // Set only by a load that read the whole state, so an empty value means that no load reached
    // this volume or that it failed.
    QByteArray loaded;
    int loadedHeaderSize = 0;
    bool failSave = false;

    quint64 GetFirstSector() override { return first; }
    FileSystemKind GetFileSystemType() override { return kind; }
    // "second" is written as 06 00 00 00 and then its six bytes. With failSave set nothing is
    // written at all, and the state file has to deal with the refusal.
    bool SaveToStream(CBlockStream* stream) override
    {
        uchar length[4];
        qToLittleEndian(quint32(state.size()), length);
        return !failSave && stream->Write(4, length) && stream->Write(quint32(state.size()), state.constData());
    }
    // Reads exactly as many bytes as SaveToStream wrote; the state file expects the next section
    // or tag right after them.
    bool LoadFromStream(CBlockStream* stream, int headerSize) override
    {
        uchar lengthBytes[4];
        if (!stream->Read(4, lengthBytes))
            return false;
        const quint32 length = qFromLittleEndian<quint32>(lengthBytes);
        // Bounds the allocation below. It also means that a state above 4096 bytes can be saved
        // but not loaded by this fake.
        if (length > 4096)
            return false;
        QByteArray bytes(int(length), 0);
        if (!stream->Read(length, bytes.data()))
            return false;
        loaded = bytes;
        loadedHeaderSize = headerSize;
        return true;
    }
};

// Its sector size and sector count must agree with those in a file's header, or the load is
// refused; ValidHeader repeats these values for that reason.
class FakeDevice : public IStateFileDevice {
public:
    QString model = "Disk Model X";
    QString firmware = "FW01";
    QString serial = "SER-123";
    quint32 sectorSize = 512;
    quint64 totalSectors = 2000000;
    QVector<FakeVolume*> volumes;
    QMap<QString, QByteArray> disk;
    // Passed to each new file; -1 sets no limit, and a test gives a small number to imitate a full
    // disk.
    qint64 writeLimit = -1;

    QString GetModelText() override { return model; }
    QString GetFirmwareText() override { return firmware; }
    QString GetSerialText() override { return serial; }
    quint32 GetSectorSize() override { return sectorSize; }
    quint64 GetTotalSectors() override { return totalSectors; }
    int GetVolumeCount() override { return volumes.size(); }
    // An index outside the list gives a null pointer.
    IStateFileVolume* GetVolume(int index) override { return volumes.value(index); }
    bool FileExists(const QString& path) override { return disk.contains(path); }
    CPlatformFile* NewFile(const QString& path) override { return new StoredFile(&disk, path, writeLimit); }
};

// Written out here so that expected bytes do not depend on the code under test: 3 becomes 03 00 00
// 00.
QByteArray Le32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray Le64(quint64 value)
{
    QByteArray bytes(8, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The state file itself contributes only the first sector, by which a load finds the volume; the
// length is FakeVolume's own prefix. Section(1026048, "second") is 8 + 4 + 6 = 18 bytes.
QByteArray Section(quint64 first, const QByteArray& state)
{
    return Le64(first) + Le32(quint32(state.size())) + state;
}

class DeviceStateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.volumes = {&first, &second};
    }

    FakeVolume first{2048, FsNtfs, "first volume state"};
    FakeVolume second{1026048, FsNtfs, "second"};
    FakeDevice device;
    // Consults the device at each Save and Load, so a test may exchange the volumes or the write
    // limit between two calls.
    CDeviceStateFile stateFile{&device};
};

TEST_F(DeviceStateFileTest, SavesHeaderTextsSectionsAndClientData)
{
    // Text is stored in Windows-1252 whatever the system's locale: "ü" "ß" "€"
    // become single bytes, a character outside it becomes "?", and a text whose
    // conversion is shorter than its length is padded with zeros.
    const QString comment = QString::fromUtf8("Grüße €");
    device.serial = QString::fromUtf8("Ж\U0001F600");
    int error = -1;
    ASSERT_TRUE(stateFile.Save("state", false, comment, nullptr, "abc", &error));
    EXPECT_EQ(error, 0);

    const QByteArray file = device.disk.value("state");
    ASSERT_GE(file.size(), 93);
    auto le32 = [&](int at) { return IndependentBlockReader::Le32(file, at); };
    auto le64 = [&](int at) { return IndependentBlockReader::Le64(file, at); };
    EXPECT_EQ(file.left(4), QByteArray("FwSI"));
    EXPECT_EQ(le32(4), 93u);
    // The total covers the header and the four texts, 93 + 7 + 12 + 4 + 3 = 119, and leaves out
    // the sections and the client data.
    EXPECT_EQ(le32(8), 93u + 7 + 12 + 4 + 3);
    EXPECT_EQ(le32(12), 7u);
    EXPECT_EQ(file.mid(16, 9), QByteArray("15.01.17\0", 9));
    EXPECT_EQ(le32(25), 12u);
    EXPECT_EQ(le32(29), 4u);
    EXPECT_EQ(le32(33), 3u);
    EXPECT_EQ(le32(37), 512u);
    EXPECT_EQ(le64(41), 2000000u);
    // Holds the first sector of the volume when just one is saved; all bits set means the whole
    // device.
    EXPECT_EQ(le64(74), ~quint64(0));
    EXPECT_EQ(file.mid(49, 25), QByteArray(25, 0));
    EXPECT_EQ(file.mid(82, 11), QByteArray(11, 0));

    QByteArray stream;
    QString readerError;
    ASSERT_TRUE(IndependentBlockReader::Read(file, 93, &stream, nullptr, &readerError)) << readerError.toStdString();
    // The literal is split after \xDF because the "e" that follows is a hexadecimal digit and
    // would be read as part of the escape.
    const QByteArray expected = QByteArray("Gr\xFC\xDF""e \x80") + "Disk Model X" + "FW01" + QByteArray("??\0", 3) +
                                Section(2048, "first volume state") + Section(1026048, "second") + "CLNT" +
                                Le32(3) + "abc" + "CMPT";
    EXPECT_EQ(stream.toHex(), expected.toHex());

    // Fresh volumes with the same first sectors and empty states, so what they hold after the load
    // can only come from the file.
    FakeVolume loadFirst{2048, FsNtfs, ""}, loadSecond{1026048, FsNtfs, ""};
    device.volumes = {&loadFirst, &loadSecond};
    QByteArray client;
    ASSERT_TRUE(stateFile.Load("state", nullptr, &client, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(client, QByteArray("abc"));
    EXPECT_EQ(loadFirst.loaded, QByteArray("first volume state"));
    EXPECT_EQ(loadSecond.loaded, QByteArray("second"));
    EXPECT_EQ(loadSecond.loadedHeaderSize, 93);
}

TEST_F(DeviceStateFileTest, OneVolumeSavedAndLoaded)
{
    int error = -1;
    ASSERT_TRUE(stateFile.Save("one", false, "", &second, QByteArray(), &error));
    const QByteArray file = device.disk.value("one");
    EXPECT_EQ(IndependentBlockReader::Le64(file, 74), 1026048u);
    QByteArray stream;
    QString readerError;
    ASSERT_TRUE(IndependentBlockReader::Read(file, 93, &stream, nullptr, &readerError));
    // Empty client data leaves out the "CLNT" tag as well, instead of storing a length of 0.
    EXPECT_EQ(stream, QByteArray("Disk Model XFW01SER-123") + Section(1026048, "second") + "CMPT");

    FakeVolume target{1026048, FsNtfs, ""};
    QByteArray client = "stale";
    ASSERT_TRUE(stateFile.Load("one", &target, &client, &error));
    EXPECT_EQ(target.loaded, QByteArray("second"));
    EXPECT_TRUE(client == "stale"); // no client section, nothing touched

    // The whole device finds the section's volume by its first sector.
    ASSERT_TRUE(stateFile.Load("one", nullptr, nullptr, &error));
    EXPECT_EQ(second.loaded, QByteArray("second"));

    // Another volume than the one asked for ends the load.
    EXPECT_FALSE(stateFile.Load("one", &first, nullptr, &error));
    // The file holds only the section of sector 1026048 while the volume asked for starts at 2048,
    // so the load ends before any volume is given data.
    EXPECT_EQ(error, 1);
    EXPECT_TRUE(first.loaded.isEmpty());
}

TEST_F(DeviceStateFileTest, VolumesWithoutAFileSystemAreNotSaved)
{
    // noStart has a proper file system and is left out only because its first sector is all ones,
    // the value that stands for the whole device in the header.
    FakeVolume unknown{4096, FsUnknown, "x"}, gap{8192, FsUnallocated, "y"}, noStart{~quint64(0), FsFat32, "z"};
    FakeVolume apfs{16384, FsApfs, "apfs"};
    device.volumes = {&unknown, &gap, &noStart, &apfs};
    int error = -1;
    ASSERT_TRUE(stateFile.Save("kinds", false, "", nullptr, QByteArray(), &error));
    QByteArray stream;
    QString readerError;
    ASSERT_TRUE(IndependentBlockReader::Read(device.disk.value("kinds"), 93, &stream, nullptr, &readerError));
    EXPECT_EQ(stream, QByteArray("Disk Model XFW01SER-123") + Section(16384, "apfs") + "CMPT");
}

TEST_F(DeviceStateFileTest, OverwriteAndSaveFailures)
{
    device.disk.insert("kept", "old bytes");
    int error = -1;
    EXPECT_FALSE(stateFile.Save("kept", false, "", nullptr, QByteArray(), &error));
    // Refusing to overwrite is reported as false with error 0, so a caller must look at the result
    // and not only at the code.
    EXPECT_EQ(error, 0);
    EXPECT_EQ(device.disk.value("kept"), QByteArray("old bytes"));
    ASSERT_TRUE(stateFile.Save("kept", true, "", nullptr, QByteArray(), &error));
    EXPECT_EQ(device.disk.value("kept").left(4), QByteArray("FwSI"));

    // A volume that cannot save leaves no file behind and an error code.
    second.failSave = true;
    // The first volume has already saved its state when the second one refuses, so there is a
    // begun file to remove.
    EXPECT_FALSE(stateFile.Save("broken", false, "", nullptr, QByteArray(), &error));
    EXPECT_NE(error, 0);
    EXPECT_FALSE(device.disk.contains("broken"));
    second.failSave = false;

    // No room for the header, then no room for the first block.
    for (qint64 limit : {50, 120}) {
        // 50 bytes cannot take the 93-byte header; 120 take it and leave 27 bytes, too few for the
        // first block. Both must give 112 and leave no file.
        device.writeLimit = limit;
        EXPECT_FALSE(stateFile.Save("full", false, "", nullptr, QByteArray(), &error)) << limit;
        EXPECT_EQ(error, 112) << limit;
        EXPECT_FALSE(device.disk.contains("full")) << limit;
    }
}

// A state file built by hand: the header, then the content in one block or,
// for the older layouts, raw after a header cut to its size.
QByteArray BuildFile(const DeviceStateHeader& header, const QByteArray& content)
{
    const QByteArray headerBytes = header.Encode();
    // Any size but 93 gets raw content without blocks. Header fields that lie beyond the given
    // size are cut off.
    if (header.headerSize != 93)
        return headerBytes.left(int(header.headerSize)) + content;
    return headerBytes + CBlockStream::EncodeBlock(content.constData(), quint32(content.size()));
}

// Describes a file whose only text is a model of five characters, so the total is 93 + 5 = 98.
// Content used with it must begin with "model". That text differs from the device's model and
// still loads, so the model is no condition for a load.
DeviceStateHeader ValidHeader(quint32 headerSize = 93)
{
    DeviceStateHeader header;
    header.headerSize = headerSize;
    header.modelLength = 5;
    header.totalSize = headerSize + 5;
    header.kernelVersion = "15.01.17";
    header.sectorSize = 512;
    header.totalSectors = 2000000;
    return header;
}

TEST_F(DeviceStateFileTest, OlderRawLayoutsLoad)
{
    for (quint32 headerSize : {90u, 92u}) {
        DeviceStateHeader header = ValidHeader(headerSize);
        device.disk.insert("old", BuildFile(header, QByteArray("model") + Section(2048, "raw state") + "CLNT" +
                                                       Le32(2) + "hi" + "CMPT"));
        // The fixture's volume is used for both sizes; without clearing it, the second round could
        // pass on what the first one loaded.
        first.loaded.clear();
        QByteArray client;
        int error = -1;
        ASSERT_TRUE(stateFile.Load("old", nullptr, &client, &error)) << headerSize << " error " << error;
        EXPECT_EQ(first.loaded, QByteArray("raw state"));
        EXPECT_EQ(first.loadedHeaderSize, int(headerSize));
        EXPECT_EQ(client, QByteArray("hi"));
    }
}

// Three codes are told apart: 1 for content that does not fit the format or the device, 38 for a
// file that ends too early, and 23 for a length that the file cannot hold.
TEST_F(DeviceStateFileTest, ForeignOrDamagedFilesAreRefused)
{
    const QByteArray good = QByteArray("model") + Section(2048, "state") + "CMPT";
    // Changes fields of an otherwise valid header. A case that alters a length or the header size
    // also corrects the total where needed, so that it fails for the reason it names and not for a
    // wrong sum.
    auto with = [](std::function<void(DeviceStateHeader&)> change) {
        DeviceStateHeader header = ValidHeader();
        change(header);
        return header;
    };
    struct Case {
        const char* what;
        QByteArray file;
        int error;
    };
    QByteArray wrongMagic = BuildFile(ValidHeader(), good);
    wrongMagic[0] = 'X';
    // In the wrapping case 93 + 5 + 0xFFFFFFFF is 97 in 32 bits, just the total given, so only a
    // wider sum finds the mismatch. For the missing end tag, "CMPXCMPX" is eight bytes long, as
    // much as a section's first sector, so the refusal cannot come from reaching the end of the
    // file. The huge text length keeps a matching total, 0xFFFFFF5D, and so has to be caught by
    // comparison with the file's size.
    const Case cases[] = {
        {"valid", BuildFile(ValidHeader(), good), 0},
        {"wrong magic", wrongMagic, 1},
        {"header size 91", BuildFile(with([](DeviceStateHeader& h) { h.headerSize = 91; h.totalSize = 96; }), good), 1},
        {"total size off by one", BuildFile(with([](DeviceStateHeader& h) { h.totalSize++; }), good), 1},
        {"scan records", BuildFile(with([](DeviceStateHeader& h) { h.recordCountA = 1; h.totalSize += 16; }), good), 1},
        {"scan flag", BuildFile(with([](DeviceStateHeader& h) { h.scanFlag90 = 1; }), good), 1},
        {"scan time", BuildFile(with([](DeviceStateHeader& h) { h.scanTime66 = 5; }), good), 1},
        {"other sector size", BuildFile(with([](DeviceStateHeader& h) { h.sectorSize = 4096; }), good), 1},
        {"other sector count", BuildFile(with([](DeviceStateHeader& h) { h.totalSectors = 7; }), good), 1},
        {"lengths that wrap in 32 bits",
         BuildFile(with([](DeviceStateHeader& h) { h.commentLength = 0xFFFFFFFF; h.totalSize = 93 + 4; }), good), 1},
        {"section of an unknown volume", BuildFile(ValidHeader(), QByteArray("model") + Section(7, "s") + "CMPT"), 1},
        {"no end tag", BuildFile(ValidHeader(), QByteArray("model") + Section(2048, "state") + "CMPXCMPX"), 1},
        {"end tag cut short", BuildFile(ValidHeader(), QByteArray("model") + Section(2048, "state") + "CMP"), 38},
        {"client data not followed by the end",
         BuildFile(ValidHeader(), QByteArray("model") + "CLNT" + Le32(1) + "x" + "XXXX"), 1},
        {"cut after the texts", BuildFile(ValidHeader(), QByteArray("model")), 38},
        {"file shorter than the header", BuildFile(ValidHeader(), good).left(60), 38},
        // Lengths no file of this size can hold are refused before anything
        // is read or allocated for them.
        {"huge client length", BuildFile(ValidHeader(), QByteArray("model") + "CLNT" + Le32(0xFFFFFFF0) + "CMPT"), 23},
        {"huge text length",
         BuildFile(with([](DeviceStateHeader& h) { h.modelLength = 0xFFFFFF00; h.totalSize = 93 + 0xFFFFFF00; }), good),
         23},
        {"raw client length past the end",
         BuildFile(ValidHeader(92), QByteArray("model") + "CLNT" + Le32(100000) + "CMPT"), 23},
    };
    for (const Case& c : cases) {
        device.disk.insert("bad", c.file);
        first.loaded.clear();
        int error = -1;
        QByteArray client;
        EXPECT_EQ(stateFile.Load("bad", nullptr, &client, &error), c.error == 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        if (c.error == 23) {
            // A refused length must not have grown the caller's array.
            EXPECT_TRUE(client.isEmpty()) << c.what;
        }
    }

    int error = -1;
    EXPECT_FALSE(stateFile.Load("missing", nullptr, nullptr, &error));
    // A file that does not exist has its own code, distinct from those for a damaged one.
    EXPECT_EQ(error, 2);
}

}

#include "Root/CRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The same device, writing real files through the platform layer.
class FileDevice : public FakeDevice {
public:
    // The root is borrowed and must outlive the device and the files made from it, so the test
    // declares it first. Only the file access differs from FakeDevice; the map in memory stays
    // unused.
    explicit FileDevice(CRoot* root) : m_root(root) {}
    bool FileExists(const QString& path) override { return m_root->FileExists(path); }
    CPlatformFile* NewFile(const QString& path) override { return new CPlatformFile(m_root, path, PlatformFileFile); }

private:
    CRoot* m_root;
};

TEST(DeviceStateFileOnDisk, SaveLoadAndRefuseACutFile)
{
    CRoot root;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    FileDevice device(&root);
    // A state larger than one block, so the file holds several.
    QByteArray big(3 * 1048576 / 2, '\0');
    // i * 31 alone repeats every 256 bytes; the shifted part changes every 512 bytes and makes
    // neighbouring runs differ, so that misplaced data shows.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 31) ^ (i >> 9));
    // Cut to 4000 bytes because FakeVolume loads no more than 4096. The full 1572864 bytes travel
    // as client data instead, and it is these that need more than one block.
    FakeVolume volume{63, FsExt4, big.left(4000)};
    FakeVolume other{4096, FsXfs, "xfs"};
    device.volumes = {&volume, &other};
    CDeviceStateFile stateFile(&device);
    const QString path = dir.filePath("disk.state");

    int error = -1;
    ASSERT_TRUE(stateFile.Save(path, false, "comment", nullptr, big, &error)) << error;
    EXPECT_FALSE(stateFile.Save(path, false, "again", nullptr, big, &error));
    EXPECT_EQ(error, 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QByteArray stream;
    QString readerError;
    ASSERT_TRUE(IndependentBlockReader::Read(bytes, 93, &stream, nullptr, &readerError)) << readerError.toStdString();
    EXPECT_TRUE(stream.endsWith(QByteArray("CLNT") + Le32(quint32(big.size())) + big + "CMPT"));

    FakeVolume loadVolume{63, FsExt4, ""}, loadOther{4096, FsXfs, ""};
    device.volumes = {&loadVolume, &loadOther};
    QByteArray client;
    ASSERT_TRUE(stateFile.Load(path, nullptr, &client, &error)) << error;
    EXPECT_EQ(client, big);
    EXPECT_EQ(loadVolume.loaded, big.left(4000));
    EXPECT_EQ(loadOther.loaded, QByteArray("xfs"));

    // Taking 100 bytes off the end damages the end of the block stream while the header stays
    // intact, so the load has to notice it while reading the content.
    ASSERT_TRUE(QFile::resize(path, bytes.size() - 100));
    EXPECT_FALSE(stateFile.Load(path, nullptr, &client, &error));
    EXPECT_NE(error, 0);

    // A failed save removes what it wrote.
    other.failSave = true;
    // The order matters: the first volume saves its 4000 bytes before the second one refuses, so a
    // real file has been started when the save fails.
    device.volumes = {&volume, &other};
    const QString broken = dir.filePath("broken.state");
    EXPECT_FALSE(stateFile.Save(broken, false, "", nullptr, QByteArray(), &error));
    EXPECT_NE(error, 0);
    EXPECT_FALSE(QFileInfo::exists(broken));
}

}
