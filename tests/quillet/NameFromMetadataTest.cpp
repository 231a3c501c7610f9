#include "FoundFilesSupport.h"
#include "nameFromMetadata.h"

#include "Kernel/CEntry.h"

#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

// The last non-empty title or recorded file name wins; without one the first
// non-empty artist or album; characters a file name cannot hold are replaced.
TEST(NameFromMetadata, TakesTitleOverArtistAndCleansTheText)
{
    const struct {
        QStringList names;
        QStringList values;
        QString result;
    } cases[] = {
        {{"Artist", "Title"}, {"Band", "Song: Live"}, "Song- Live"},
        {{"TITLE", "ARTIST"}, {"", "Band"}, "Band"},
        {{"Title"}, {"a/b.c"}, "a_b_c"},
        {{"Title"}, {"   "}, ""},
        {{"Title"}, {QString::fromUtf8("caf\xc3\xa9")}, "caf_"},
        {{"Title", "Artist"}, {QString::fromUtf8("\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f x"), "B"}, "x"},
        {{"Album", "Artist"}, {"X", "Y"}, "X"},
        {{"File Name", "Title"}, {"first", "second"}, "second"},
        {{"title", "Title"}, {"one", ""}, "one"},
        {{"Comment", ""}, {"note", "unnamed"}, ""},
        {{"Title"}, {QStringLiteral("a\tb<c>d?e*f|g\"h\\i")}, "a_b_c_d_e_f_g_h_i"},
        {{"Title"}, {QString(QChar(0)) + "z"}, "z"},
        {{}, {}, ""},
        // A long title is cut: the name with its extension stays one a file system takes.
        {{"Title"}, {QString(300, 'n')}, QString(128, 'n')},
    };
    for (const auto& c : cases) {
        QVector<QVariant> values;
        for (const QString& value : c.values)
            values << value;
        EXPECT_EQ(nameFromProperties(c.names, values), c.result) << c.values.join('|').toStdString();
    }
}

// Files on a volume under the other extensions in common use for their
// types are named from their tags as files under the types' own ones are.
TEST(NameFromMetadata, SecondExtensionsReadTheirTypesTags)
{
    using namespace QuilletTest;
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mcopy", "mtools");
    TOOLKIT_REQUIRE_TOOL("sox", "sox");
    TOOLKIT_REQUIRE_TOOL("convert", "imagemagick");
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    QTemporaryDir dir;
    NoMachineDisks machine;
    const QString oga = dir.filePath("bell.oga"), tiff = dir.filePath("scan.tiff"), jpeg = dir.filePath("shot.jpeg");
    ASSERT_TRUE(runTool("sox", {"-n", "-r", "8000", "-c", "1", "-t", "ogg", "--comment", "TITLE=Bell tone", oga, "synth",
                                "0.2", "sine", "440"}));
    ASSERT_TRUE(runTool("convert", {"-size", "24x16", "xc:green", tiff}));
    ASSERT_TRUE(runTool("convert", {"-size", "24x16", "xc:green", jpeg}));
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-OriginalRawFileName=Scan_7", tiff}));
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-OriginalRawFileName=Shot_9", jpeg}));
    const QString image = fatImage(dir, "second.img", "SECOND");
    ASSERT_FALSE(image.isEmpty());
    for (const QString& file : {oga, tiff, jpeg})
        ASSERT_TRUE(mtool("mcopy", image, {file, "::/" + QFileInfo(file).fileName()}));
    cRoot* root = CreateRoot();
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetVolumeCount(), 1);
    CEntry* folder = device->GetVolume(0)->GetRootEntry();
    ASSERT_NE(folder, nullptr);
    QMap<QString, QString> names;
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* entry = static_cast<CEntry*>(folder->GetChild(i));
        names.insert(entry->GetDisplayName().toLower(), nameFromMetadata(entry));
    }
    EXPECT_EQ(names.value("bell.oga"), "Bell tone");
    EXPECT_EQ(names.value("scan.tiff"), "Scan_7");
    EXPECT_EQ(names.value("shot.jpeg"), "Shot_9");
}
