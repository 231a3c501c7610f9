// Rich-text tool tips of the nodes below a disk image whose volume label,
// folder and file names look like markup: the names show as they are.

#include "NodeTreeImage.h"

#include <QDir>
#include <QTextDocument>

using namespace NodeTest;

namespace {

// Renders the markup as a reader would see it: an escaped "&lt;s&gt;" comes back as "<s>", while a
// raw <s> tag vanishes from the text.
QString shownText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

}

TEST_F(RootFixture, RichToolTipsShowOnDiskNamesAsText)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    // Each name mixes a tag with an ampersand. Unescaped, this label would show as "L&L", so the
    // search for the full name would fail.
    const QString label = QStringLiteral("<s>L&amp;L");
    const QString folderName = QStringLiteral("<u>a&b");
    const QString fileName = QStringLiteral("<i>c&lt;d.txt");
    const QString src = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(src + QLatin1Char('/') + folderName));
    QFile file(src + QLatin1Char('/') + folderName + QLatin1Char('/') + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text\n");
    file.close();
    const QString image = dir.filePath(QStringLiteral("ext.img"));
    // The -d option copies the source tree into the new file system, and the size counts 1 KiB
    // blocks: 4096 make 4 MiB.
    ASSERT_FALSE(run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                                                   label, QStringLiteral("-d"), src, image, QStringLiteral("4096")})
                     .isNull());

    DiskImages::Descriptor descriptor;
    descriptor.addFile(image);
    descriptor.caption = QStringLiteral("<b>disk</b> & co");
    NodeDevice* device = root->mountImage(descriptor);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->drives().size(), 1);
    NodeDrive* drive = device->drives().first();
    // The folder tree has to be read before the lookups below, which only see items the nodes
    // already list.
    Threads::NodeTagged::runAndWait(drive, true, false);
    NodeCore* folder = childNamed(drive->rootFolder(), folderName);
    ASSERT_NE(folder, nullptr);
    NodeCore* leaf = childNamed(folder, fileName);
    ASSERT_NE(leaf, nullptr);

    // An image shows its file in the rich tip, as a loop disk does, and its
    // caption in the plain one.
    const struct {
        const char* kind;
        NodeCore* node;
        QString name;
        // Differs from name for the device alone, where the rich tip must hold the image path and
        // the plain tip the caption.
        QString plainName;
    } cases[] = {
        {"device", device, image, descriptor.caption},
        {"partition", drive->parent(), label, label},
        {"drive", drive, label, label},
        {"folder", folder, folderName, folderName},
        {"file", leaf, fileName, fileName},
    };
    // The trace puts the kind into each failure message, as all the cases share the same
    // expectations.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(c.node, nullptr);
        const QString tip = c.node->toolTip(RenderRichText);
        EXPECT_TRUE(shownText(tip).contains(c.name)) << tip.toStdString();
        EXPECT_TRUE(c.node->toolTip(0).contains(c.plainName)) << "plain text stays as it is";
    }
    // The title keeps the caption's markup characters unescaped, since it is not rich text.
    EXPECT_EQ(device->text(NodePropertyId::Title), descriptor.caption);
}
