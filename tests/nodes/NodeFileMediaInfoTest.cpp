// The property view of a file node shows the properties its content stores:
// a JPEG whose EXIF block exiftool wrote, and a file without a known
// extension, which every parser row is then asked about.

#include "NodeTreeImage.h"

#include "Kernel/CEntry.h"

#include <QFile>

using namespace NodeTest;

TEST_F(RootFixture, AFilesPropertiesShowWhatItsMetadataStores)
{
    NODE_TREE_REQUIRE_TOOLS();
    TOOLKIT_REQUIRE_TOOL("convert", "imagemagick");
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    const QString photo = dir.filePath("photo.jpg");
    run("convert", {"-size", "32x24", "xc:blue", photo});
    run("exiftool", {"-q", "-overwrite_original", "-Make=Maker Co", "-Artist=Ann Lee",
                     "-CreateDate=2020:01:02 03:04:05", photo});
    const QString image = fatDisk(dir, "media.img");
    const QString inside = image + "@@1048576";
    run("mcopy", {"-i", inside, photo, "::/photo.jpg"});
    run("mcopy", {"-i", inside, photo, "::/photo.bin"});
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    NodePartition* partition = firstVolume(device);
    ASSERT_NE(partition, nullptr);
    NodeDrive* drive = populatedDrive(partition);
    ASSERT_NE(drive, nullptr);
    for (const char* name : {"photo.jpg", "photo.bin"}) {
        auto* file = dynamic_cast<NodeFile*>(childNamed(drive->rootFolder(), name));
        ASSERT_NE(file, nullptr) << name;
        std::unique_ptr<PropertyItem> tree(file->properties());
        const QString html = tree->toHtml(RenderChildren);
        EXPECT_TRUE(html.contains("Media Info")) << name;
        EXPECT_TRUE(html.contains("Manufacturer")) << name;
        EXPECT_TRUE(html.contains("Maker Co")) << name;
        EXPECT_TRUE(html.contains("Ann Lee")) << name;
    }
}

// An MP3 with its tags and a camera raw file on TIFF: each shows what its
// own format stores, through the parser row of its extension.
TEST_F(RootFixture, AudioAndCameraRawFilesShowTheirTags)
{
    NODE_TREE_REQUIRE_TOOLS();
    const QString image = fatDisk(dir, "media.img");
    const QString inside = image + "@@1048576";
    run("mcopy", {"-i", inside, TEST_SOURCE_DIR "/fixtures/audio/tagged.mp3", "::/tagged.mp3"});
    run("mcopy", {"-i", inside, TEST_SOURCE_DIR "/fixtures/raw/camera.cr2", "::/camera.cr2"});
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    NodePartition* partition = firstVolume(device);
    ASSERT_NE(partition, nullptr);
    NodeDrive* drive = populatedDrive(partition);
    ASSERT_NE(drive, nullptr);
    const struct {
        const char* name;
        QStringList shown;
    } files[] = {
        {"tagged.mp3", {"Media Info", "Title", "Tone", "Artist", "Tester"}},
        {"camera.cr2", {"Media Info", "Manufacturer", "Canon", "Model", "Canon EOS 20D"}},
    };
    for (const auto& f : files) {
        auto* file = dynamic_cast<NodeFile*>(childNamed(drive->rootFolder(), f.name));
        ASSERT_NE(file, nullptr) << f.name;
        std::unique_ptr<PropertyItem> tree(file->properties());
        const QString html = tree->toHtml(RenderChildren);
        for (const QString& text : f.shown)
            EXPECT_TRUE(html.contains(text)) << f.name << " " << qPrintable(text);
    }
}

// Files whose kinds carry nothing that a reader gives, under names whose
// extensions name no type: every parser row is asked and none invents a
// value from their first bytes, so the view has no media information.
TEST_F(RootFixture, AFileNoReaderKnowsShowsNoMediaInfo)
{
    NODE_TREE_REQUIRE_TOOLS();
    TOOLKIT_REQUIRE_TOOL("convert", "imagemagick");
    TOOLKIT_REQUIRE_TOOL("sox", "sox");
    const QString picture = dir.filePath("picture.png"), sound = dir.filePath("sound.wav");
    run("convert", {"-size", "32x24", "xc:blue", picture});
    run("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", sound, "synth", "0.2", "sine", "440"});
    const QString notes = dir.filePath("notes.txt");
    {
        QFile text(notes);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("                    GNU GENERAL PUBLIC LICENSE\n" + QByteArray(300, 'x'));
    }
    const QString image = fatDisk(dir, "media.img");
    const QString inside = image + "@@1048576";
    run("mcopy", {"-i", inside, picture, "::/picture.bin"});
    run("mcopy", {"-i", inside, sound, "::/sound.dat"});
    run("mcopy", {"-i", inside, notes, "::/notes.dat"});
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    NodePartition* partition = firstVolume(device);
    ASSERT_NE(partition, nullptr);
    NodeDrive* drive = populatedDrive(partition);
    ASSERT_NE(drive, nullptr);
    for (const char* name : {"picture.bin", "sound.dat", "notes.dat"}) {
        auto* file = dynamic_cast<NodeFile*>(childNamed(drive->rootFolder(), name));
        ASSERT_NE(file, nullptr) << name;
        std::unique_ptr<PropertyItem> tree(file->properties());
        const QString html = tree->toHtml(RenderChildren);
        EXPECT_FALSE(html.contains("Media Info")) << name;
        EXPECT_FALSE(html.contains("Title")) << name;
    }
}
