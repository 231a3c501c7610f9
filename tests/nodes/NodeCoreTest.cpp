/*
 * Exercises the node base classes without a disk: texts made from the attribute word, property
 * keys and titles, sorting, ancestry, resets, XML and tooltips. The tests build small nodes with
 * chosen attribute bits and read back what the shared code makes of them. A parent pointer is
 * enough for the walks up the tree, but a reset reaches a child only through the parent's child
 * list, so tests of resets add it there by hand.
 */
#include "NodeCore.h"
#include "XmlWriter.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Counts its destructions, so that a reset shows whether it deleted or forgot.
struct CountedNode : NodeStatic {
    // The counter belongs to the test and must outlive the node; null means that nobody counts.
    CountedNode(quint32 attributes, NodeCore* parent, int* deaths = nullptr)
        : NodeStatic(attributes, parent), deaths(deaths)
    {
    }
    ~CountedNode() override
    {
        if (deaths)
            ++*deaths;
    }
    const NodeColumnSet& columns() const override
    {
        // Returned by reference, so the set has to live on after the call.
        static const NodeColumnSet set;
        return set;
    }
    // A null title falls back to the base class, while an empty or blank one is answered as it is.
    // The XML test depends on that difference.
    QString text(int id) const override { return id == 2 && !title.isNull() ? title : NodeStatic::text(id); }
    QString title;
    int* deaths;
};

TEST(NodeCore, AttributesTextNamesBitsInTableOrderWithoutTrailingSeparator)
{
    // 0x80000800 has two bits set but gives one name, so a bit that adds no name must not leave a
    // separator behind either.
    const struct {
        quint32 word;
        const char* text;
    } cases[] = {{0x2, "My Computer"}, {0x8000001, "Root, Invalidated"}, {0, ""},
                 {0x80000800, "Critical"}, {0x2400008, "Disk, Busy, Populated"}};
    for (const auto& c : cases)
        EXPECT_EQ(NodeCore::nodeAttributesText(c.word), QString::fromLatin1(c.text)) << std::hex << c.word;
}

TEST(NodeCore, SetAttributeKeepsKindBitsAndDropsCachedTexts)
{
    CountedNode folder(+NodeAttr::Folder, nullptr);
    // A folder cannot be turned into a drive: the call is ignored and the word stays exactly as it
    // was.
    folder.setAttribute(+NodeAttr::Drive, true);
    EXPECT_EQ(folder.attributes(), +NodeAttr::Folder);

    folder.setText(3, QStringLiteral("cached"));
    folder.setAttribute(+NodeAttr::ReadOnly, true);
    EXPECT_TRUE(folder.testAny(+NodeAttr::ReadOnly));
    // The stored text must go with the attribute change, or a text that describes the old state
    // would go on being shown.
    EXPECT_TRUE(folder.text(3).isEmpty());
}

TEST(NodeCore, StateTextTakesTheFirstMatchingState)
{
    // Rows with two bits fix the order of precedence: Busy comes before Read only, and Read only
    // before Ready.
    const struct {
        quint32 word;
        const char* text;
    } cases[] = {{NodeAttr::Busy | NodeAttr::ReadOnly, "Busy"}, {+NodeAttr::Queued, "Waiting"},
                 {NodeAttr::ReadOnly | NodeAttr::Ready, "Read only"}, {+NodeAttr::Ready, "Ready"}, {0, "Not Ready"}};
    for (const auto& c : cases) {
        CountedNode node(c.word, nullptr);
        EXPECT_EQ(node.text(NodePropertyId::Status), QString::fromLatin1(c.text));
    }
}

TEST(NodeCore, PropertyKeysAndTitles)
{
    EXPECT_TRUE(propertyKey(8).isEmpty());
    EXPECT_TRUE(propertyKey(50).isEmpty());
    // Keys and titles are separate tables: id 50 has a title but no key, and id 0 has a key but no
    // title.
    EXPECT_EQ(propertyTitle(50), QStringLiteral("Bytes Per Physical Sector"));
    for (int id : {0, 4, 8})
        EXPECT_TRUE(propertyTitle(id).isEmpty()) << id;
    EXPECT_EQ(propertyKey(0), QStringLiteral("unknown"));
    EXPECT_EQ(propertyKey(24), QStringLiteral("date_modified"));
    EXPECT_TRUE(propertyKey(76).isEmpty());
}

TEST(NodeCore, FillEntriesDefaultsToTitleAndSize)
{
    CountedNode node(0, nullptr);
    NodeEntries entries;
    node.fillEntries(entries, {});
    EXPECT_EQ(entries.keys(), QStringList({"size", "title"}));
}

TEST(NodeCore, LessThanIgnoresCase)
{
    CountedNode a(0, nullptr), b(0, nullptr);
    a.title = QStringLiteral("Disk");
    b.title = QStringLiteral("dISK");
    // Texts that differ in case alone must be less in neither direction, as sorting needs a
    // consistent order for equal entries.
    EXPECT_FALSE(a.lessThan(&b, 2));
    EXPECT_FALSE(b.lessThan(&a, 2));
    b.title = QStringLiteral("e");
    EXPECT_TRUE(a.lessThan(&b, 2));
}

TEST(NodeCore, ResetForgetsOrDeletesChildren)
{
    int deaths = 0;
    CountedNode parent(NodeAttr::Scanned | NodeAttr::Populated, nullptr);
    auto* child = new CountedNode(0, &parent, &deaths);
    parent.childList() << child;

    parent.reset(false);
    // The child was forgotten and not deleted, so the test's pointer is still good and the same
    // node can be listed again for the second reset.
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(parent.isChildListEmpty());
    // Forgetting the children drops Populated but keeps Scanned; deleting them below drops both.
    EXPECT_TRUE(parent.testAny(+NodeAttr::Scanned));
    EXPECT_FALSE(parent.testAny(+NodeAttr::Populated));

    parent.childList() << child;
    parent.reset(true);
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(parent.testAny(+NodeAttr::Scanned));
}

TEST(NodeCore, DeviceNodeStopsAtTheDisk)
{
    CountedNode computer(+NodeAttr::Computer, nullptr);
    CountedNode disk(+NodeAttr::Disk, &computer);
    CountedNode file(+NodeAttr::File, &disk);
    // The walk up ends at the disk. From the computer, which lies above any disk, it finds
    // nothing.
    EXPECT_EQ(file.deviceNode(), &disk);
    EXPECT_EQ(computer.deviceNode(), nullptr);
    EXPECT_TRUE(file.isDescendantOf(&computer));
    EXPECT_FALSE(computer.isDescendantOf(&file));
}

TEST(NodeCore, PublishXmlWritesPathOnlyForATitle)
{
    // The path is left out for a null title. A blank one is trimmed to nothing but still written,
    // as an empty element.
    const struct {
        const char* title;
        const char* xml;
    } cases[] = {{nullptr, "<unknown attributes=\"Folder\"/>"},
                 {"   ", "<unknown attributes=\"Folder\"><path></path></unknown>"},
                 {" a ", "<unknown attributes=\"Folder\"><path>a</path></unknown>"}};
    for (const auto& c : cases) {
        struct Named : CountedNode {
            using CountedNode::CountedNode;
            QString text(int id) const override { return id == 5 ? QStringLiteral("unknown") : CountedNode::text(id); }
        } node(+NodeAttr::Folder, nullptr);
        node.title = c.title ? QString::fromLatin1(c.title) : QString();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        XmlWriter writer(&buffer, 0);
        node.publishXml(writer);
        // Both spellings of an empty element are brought to one form, so the test does not depend
        // on which the writer uses.
        EXPECT_EQ(QString::fromUtf8(buffer.data()).replace(QStringLiteral("<path/>"), QStringLiteral("<path></path>")),
                  QString::fromLatin1(c.xml));
    }
}

TEST(NodeCore, ToolTipPlainAndRich)
{
    CountedNode node(0, nullptr);
    node.title = QStringLiteral("sda");
    // The blank after the title stays even though no type text follows it.
    EXPECT_EQ(node.toolTip(0), QStringLiteral("sda "));
    EXPECT_EQ(node.toolTip(RenderRichText), QStringLiteral("<b>sda</b> <span style='color:#808080'>Type:</span> "));
}

}
