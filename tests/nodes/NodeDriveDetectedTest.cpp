// The node of a volume a scan found: its title after the live volume it
// matches, its grade as status with colours and order, its property row and
// tool tips, over fake found and live volumes.

#include "Kernel/CVolume.h"
#include "Kernel/KernelTexts.h"
#include "NodeDriveDetected.h"
#include "NodeText.h"

#include "../Kernel/VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A live volume as the device lists it; a negative letter stands for none.
struct LiveVolume : VolumeFakes::TableVolume {
    explicit LiveVolume(int letter) : TableVolume(nullptr, 0, 2048, {}), letter(letter) {}
    // Letters count from zero at A, so 4 is E, as the first test expects in its title.
    int GetDriveLetter() override { return letter; }
    int letter;
};

// A volume a scan found, of the given grade, matching the live volume given.
struct FoundVolume : VolumeFakes::TableVolume {
    explicit FoundVolume(int grade, CVolume* live = nullptr, const QString& label = QStringLiteral("LOST"))
        : TableVolume(nullptr, 4096, 2048, {}), grade(grade), live(live)
    {
        m_label = label;
        m_ready = true;
    }
    // The match comes back only through the pointer, and the result stays false even when there is
    // one. A node that shows a live match here must have gone by the pointer, not by the return
    // value.
    bool IsKnownVolume(CVolume** match) override
    {
        if (match)
            *match = live;
        return false;
    }
    // Gives the grade alone; the two output counters stay as the caller set them.
    HealthRating GetQualityGrade(quint64*, quint64*) override { return HealthRating(grade); }
    int grade;
    CVolume* live;
};

}

TEST(NodeDriveDetected, TitledAfterTheLiveVolumeItMatches)
{
    // Letter 4 must give "E", a negative one "?", and no match at all no prefix.
    LiveVolume onE(4), unlettered(-5);
    const struct {
        CVolume* live;
        const char* letter;
    } cases[] = {{&onE, "E"}, {&unlettered, "?"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter ? c.letter : "no match");
        // Declared ahead of the node, so it is destroyed after the node built on it.
        FoundVolume found(7, c.live);
        NodeDriveDetected node(&found, nullptr);
        EXPECT_TRUE(node.testVolumeState(DeviceFlags::Detected));
        EXPECT_EQ(node.testVolumeState(DeviceFlags::DetectedLive), c.live != nullptr);
        // With a match the letter goes in front, as in "E: " and the display name. Without one the
        // title must equal that of a plain NodeDrive over the same volume, so no expected text has
        // to be spelled out here.
        const QString title = c.letter ? QStringLiteral("%1: %2").arg(QLatin1String(c.letter), found.GetDisplayName())
                                       : NodeDrive(&found, nullptr).text(NodePropertyId::Title);
        EXPECT_EQ(node.text(NodePropertyId::Title), title);
        EXPECT_EQ(node.text(NodePropertyId::Type),
                  c.live ? QStringLiteral("Detected Volume") : QStringLiteral("Volume"));
        // Attribute changes refresh the texts; the title stays.
        node.setAttribute(+NodeAttr::Busy, true);
        node.setAttribute(+NodeAttr::Busy, false);
        EXPECT_EQ(node.text(NodePropertyId::Title), title);
        EXPECT_EQ(node.contextMenu(0), nullptr);
    }
    // Without a volume: still found by a scan, matching nothing.
    NodeDriveDetected none(nullptr, nullptr);
    EXPECT_TRUE(none.testVolumeState(DeviceFlags::Detected));
    EXPECT_FALSE(none.testVolumeState(DeviceFlags::DetectedLive));
    EXPECT_FALSE(none.toolTip(RenderRichText).isEmpty());
}

TEST(NodeDriveDetected, StatusIsTheGradeWithItsColourAndBestFirstOrder)
{
    // Two neighbouring grades share each colour below 6: 5 and 4, 3 and 2, 1 and 0.
    const struct {
        int grade;
        const char* colour;
    } cases[] = {{8, "success"}, {6, "success"}, {5, "default"}, {4, "default"},
                 {3, "warning"}, {2, "warning"}, {1, "critical"}, {0, "critical"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grade);
        FoundVolume found(c.grade);
        NodeDriveDetected node(&found, nullptr);
        EXPECT_EQ(node.text(NodePropertyId::Status), GetHealthRatingName(uint(c.grade)));
        EXPECT_EQ(node.data(NodePropertyId::Status, Qt::ForegroundRole), QVariant(nodeColor(c.colour)));
        // Column 55 keeps the warning colour whatever the grade in the table, unlike the Status
        // column.
        EXPECT_EQ(node.data(55, Qt::ForegroundRole), QVariant(nodeColor("warning")));
        EXPECT_EQ(node.data(NodePropertyId::Status, Qt::DisplayRole).toString(), node.text(NodePropertyId::Status));
        node.setAttribute(+NodeAttr::Scanned, true);
        EXPECT_EQ(node.text(NodePropertyId::Status), GetHealthRatingName(uint(c.grade)) + QStringLiteral(", Scanned"));
    }

    // Neither rising nor falling, so the sort has to move nodes: grades 2, 7, 5 must come out as
    // 7, 5, 2, which is nodes 1, 2, 0.
    FoundVolume poor(2), best(7), fair(5);
    std::vector<std::unique_ptr<NodeDriveDetected>> nodes;
    for (FoundVolume* volume : {&poor, &best, &fair})
        nodes.emplace_back(new NodeDriveDetected(volume, nullptr));
    std::vector<NodeCore*> order;
    for (const auto& node : nodes)
        order.push_back(node.get());
    std::stable_sort(order.begin(), order.end(),
                     [](NodeCore* a, NodeCore* b) { return a->lessThan(b, NodePropertyId::Status); });
    EXPECT_EQ(order, (std::vector<NodeCore*>{nodes[1].get(), nodes[2].get(), nodes[0].get()}));
    NodeDrive plain(&poor, nullptr);
    // Grade 7 would come before the poor volume's 2 if grades counted here, but the other node is
    // a plain drive.
    EXPECT_FALSE(nodes[1]->lessThan(&plain, NodePropertyId::Status)) << "only detected drives are ranked";
}

TEST(NodeDriveDetected, PropertyRowAndToolTips)
{
    FoundVolume found(3, nullptr, QStringLiteral("<i>Old</i>"));
    NodeDriveDetected node(&found, nullptr);
    const QString key = node.text(NodePropertyId::Key);
    EXPECT_EQ(node.text(55), key) << "the restore status reads the key";
    EXPECT_EQ(node.text(NodePropertyId::Key), key);
    const std::unique_ptr<PropertyItem> root(node.properties());
    // last() is read below, so an empty tree must end the test here.
    ASSERT_FALSE(root->isEmpty());
    const PropertyItem* last = root->last();
    EXPECT_EQ(last->title, QStringLiteral("Overall Recovery Status"));
    EXPECT_EQ(last->value, node.text(55));
    // The row is Critical at grade 3, though the same grade gives the status text the warning
    // colour.
    EXPECT_EQ(last->style, PropertyItem::Critical);

    const QString status = node.text(NodePropertyId::Status);
    EXPECT_EQ(node.toolTip(0), QStringLiteral("%1: %2, %3 [%4], Status: %5")
                                   .arg(node.text(28), node.text(17), node.text(36), node.text(2), status));
    const QString rich = node.toolTip(RenderRichText);
    EXPECT_TRUE(rich.contains(QStringLiteral("&lt;i&gt;Old&lt;/i&gt;"))) << rich.toStdString();
    EXPECT_FALSE(rich.contains(QStringLiteral("<i>")));
    EXPECT_TRUE(
        rich.contains(QStringLiteral("<br/><span style='white-space:nowrap;'>Status: <b>%1</b></span>").arg(status)));
    // The flag 0x800 leaves the text the same but for the line breaks. The copy is needed because
    // remove() edits in place and rich is const.
    EXPECT_EQ(node.toolTip(RenderRichText | 0x800), QString(rich).remove(QStringLiteral("<br/>")));
}
