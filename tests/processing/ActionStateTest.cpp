/*
 * Pins down how the result of an action is merged, worded, coloured, logged and published. A
 * result is a set of bits in one byte: setting one merges it with what is there, and the phrase,
 * status word, severity and colour are derived from the merged value. Completing a state also
 * stores a message and a status entry and, unless the state or its owner is ignored, writes lines
 * to the shared application log. The later tests cover the keyed entries a state carries and their
 * rendering as tool tip, property tree and XML, then the defaults publishers inherit.
 */
#include "ProcessingTestSupport.h"

#include "GenericError.h"
#include "XmlWriter.h"

#include <QBuffer>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace ProcessingTest;

namespace {

class ActionStateTest : public ::testing::Test {
protected:
    // The log and the recorded message boxes outlive a single test, and many checks compare their
    // whole content, so both have to start empty.
    void SetUp() override { clearLogAndBoxes(); }
};

TEST_F(ActionStateTest, ResultsMergeByTheRule)
{
    struct Case {
        quint8 before, merged, after;
    } const cases[] = {
        {0x41, 0x08, 0x08},  // terminated clears canceled and success
        {0x0C, 0x01, 0x05},  // success keeps errors, drops terminated
        {0x01, 0x02, 0x03},  // warnings stand beside success
        {0x01, 0x04, 0x05},
        {0x83, 0x01, 0x83},  // ignored and warnings survive success
        {0x01, 0x40, 0x40},
        {0x01, 0x20, 0x20},
        {0x5F, 0x00, 0x00},
    };
    // In the second row 0x0C is 0x08 plus 0x04: merging 0x01 removes 0x08, keeps 0x04 and adds
    // itself, which gives 0x05. Merging 0x00 resets everything, as the last row shows. The casts
    // to int matter because a quint8 would be printed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(IProcessResult::mergeResult(c.before, c.merged), c.after) << int(c.before) << "+" << int(c.merged);
    ActionState success;
    success.setResult(0x01);
    success.setResult(0x02);
    EXPECT_EQ(success.result(), 0x03);
    // The text is the title, a space and the phrase. This state has no title, so the space comes
    // first.
    EXPECT_EQ(success.resultText(), QStringLiteral(" completed with warnings"));
    ActionState state;
    state.setResult(0x04);
    state.setResult(0x02);
    // The state now holds 0x04 and 0x02. testResult asks whether the bit is among them, isResult
    // whether it is the whole result, so the second turns true only after 0x04 has been cleared.
    EXPECT_TRUE(state.testResult(0x02));
    EXPECT_FALSE(state.isResult(0x02));
    state.clearResult(0x04);
    EXPECT_TRUE(state.isResult(0x02));
}

TEST_F(ActionStateTest, PhrasesStatusWordsSeveritiesAndColours)
{
    // The severity is the number that later tests see in brackets at the end of a log line, such
    // as [16] for success or [4] for errors.
    struct Case {
        quint8 result;
        const char* phrase;
        const char* status;
        quint32 severity;
        const char* color;
    } const cases[] = {
        {0x00, "is not completed", "In Progress", 0, "#000000"},
        {0x01, "completed successfully", "Success", 16, "#008800"},
        {0x02, "completed with warnings", "Warnings", 2, "#e68c00"},
        {0x03, "completed with warnings", "Warnings", 2, "#e68c00"},
        {0x04, "completed with errors", "Errors", 4, "#990000"},
        {0x08, "terminated abnormally", "Terminated", 2, "#990000"},
        {0x10, "has been failed", "Failed", 4, "#990000"},
        {0x20, "skipped", "Skipped", 2, "#e68c00"},
        {0x40, "canceled by user", "Canceled", 2, "#e68c00"},
        {0x80, "was ignored", "Ignored", 0, "#808080"},
        // The two texts rank the bits apart.
        {0x0C, "terminated abnormally", "Errors", 4, "#990000"},
        {0x42, "canceled by user", "Warnings", 2, "#e68c00"},
        {0x94, "was ignored", "Ignored", 4, "#808080"},
        {0x28, "terminated abnormally", "Terminated", 2, "#990000"},
    };
    // In 0x0C the phrase picks 0x08 while the status word picks 0x04, and 0x42 splits between
    // canceled and warnings in the same way. In 0x94 both texts and the colour follow the ignored
    // bit, yet the severity stays 4 because of the error bits beside it. QColor::name() returns
    // lower case, so the colours in the table are written that way.
    for (const Case& c : cases) {
        EXPECT_EQ(ActionState::resultPhrase(c.result), QLatin1String(c.phrase)) << int(c.result);
        EXPECT_EQ(ActionState::statusText(c.result), QLatin1String(c.status)) << int(c.result);
        EXPECT_EQ(ActionState::resultSeverity(c.result), c.severity) << int(c.result);
        EXPECT_EQ(ActionState::resultColor(c.result).name(), QLatin1String(c.color)) << int(c.result);
    }
    // Maps the type of an error to the result it leaves. Types 0 and 4 come back in the test of
    // setError, where they end as 0x10 and 0x40.
    const std::pair<int, quint8> errors[] = {{0, 0x10}, {1, 0x04}, {2, 0x02}, {3, 0x10}, {4, 0x40}, {5, 0x08}, {6, 0x10}};
    for (const auto& [type, result] : errors)
        EXPECT_EQ(ActionState::errorResult(type), result) << type;
}

TEST_F(ActionStateTest, SignsExistForEveryResultButNotCompleted)
{
    // With no result there is nothing to draw: the icon and the image are null, so a caller can
    // tell by isNull().
    EXPECT_TRUE(ActionState::resultIcon(0).isNull());
    EXPECT_TRUE(ActionState::overlayImage(0, QSize(16, 16)).isNull());
    // Runs through all eight single bits, and for the overlay through three sizes, to make sure
    // that none lacks a picture and that each comes out as wide as requested.
    for (quint8 result : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}) {
        EXPECT_FALSE(ActionState::resultIcon(result).pixmap(32).isNull()) << int(result);
        for (int size : {16, 32, 48})
            EXPECT_EQ(ActionState::overlayImage(result, QSize(size, size)).width(), size) << int(result) << "@" << size;
    }
    // An action's own icon keeps its sizes under the overlay.
    QPixmap base(32, 32);
    // A new pixmap has undefined content. Filled with white, any pixel of another colour must come
    // from the sign.
    base.fill(Qt::white);
    const QIcon overlaid = ActionState::overlayIcon(QIcon(base), 0x04);
    ASSERT_EQ(overlaid.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage painted = overlaid.pixmap(32).toImage();
    // The first pixel lies in the upper left, outside the sign, and must be untouched. The second,
    // at 24 of 32, lies in the lower right quarter that the sign covers.
    EXPECT_EQ(painted.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_NE(painted.pixelColor(24, 24), QColor(Qt::white)) << "the sign sits in the lower right corner";
}

TEST_F(ActionStateTest, CompletingLogsTheLineAndTheMessageUnderTheEntry)
{
    ActionState state(QStringLiteral("Copy"));
    EXPECT_EQ(state.resultText(), QStringLiteral("Copy is not completed"));
    // The markup is removed from the message before it is stored, and from then on the message
    // takes the place of the phrase in the result text.
    state.complete(0x04, QStringLiteral("<b>3</b> sectors unreadable"));
    EXPECT_EQ(state.message(), QStringLiteral("3 sectors unreadable"));
    EXPECT_EQ(state.resultText(), QStringLiteral("3 sectors unreadable"));
    EXPECT_EQ(state.entryText(QStringLiteral("status")), QStringLiteral("Errors"));
    EXPECT_TRUE(state.entries()->value(QStringLiteral("status")).title.isEmpty());
    // The log line joins title and phrase with " - ", unlike the result text. Two spaces of indent
    // stand for one level, so the message is a child of the action's entry.
    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Copy - completed with errors [4]"),
                                       QStringLiteral("  3 sectors unreadable [4]")}));

    // Skipped and beyond add no message line; the entry's text follows the result.
    state.complete(0x20, QStringLiteral("later"));
    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Copy - completed with errors [4]"),
                                       QStringLiteral("  3 sectors unreadable [4]")}));
    state.complete(0x01, QStringLiteral("Copy - completed with errors"));
    EXPECT_EQ(logLines().first(), QStringLiteral("Copy - completed with errors [4]"));
    EXPECT_EQ(logLines().size(), 2) << "a message equal to the line is not repeated";
}

TEST_F(ActionStateTest, IgnoredResultsAndIgnoredOwnersWriteNoLines)
{
    // An ignored state still records its result and status; it just keeps them out of the log.
    ActionState alone(QStringLiteral("Alone"));
    alone.complete(0x80, QStringLiteral("x"));
    EXPECT_TRUE(alone.isResult(0x80));
    EXPECT_EQ(alone.entryText(QStringLiteral("status")), QStringLiteral("Ignored"));
    EXPECT_TRUE(logLines().isEmpty());

    ActionState owner(QStringLiteral("Task"));
    owner.setResult(0x80);
    // The owner is declared first, so it is destroyed after the part that points to it. The part's
    // own failure is recorded as usual, but the ignored owner above it keeps the log empty.
    ActionState part(QStringLiteral("Disk 1"), &owner);
    part.complete(0x10, QStringLiteral("broken"));
    EXPECT_EQ(part.entryText(QStringLiteral("status")), QStringLiteral("Failed"));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(ActionStateTest, EntriesHangUnderTheOwnersEntry)
{
    ActionState owner(QStringLiteral("Create image"));
    ActionState part(QStringLiteral("Disk 1"), &owner);
    // The owner has not logged anything so far. Completing the part creates the owner's line
    // first, with severity 0, and then hangs its own line below it. The null message adds no third
    // line.
    part.complete(0x01, QString());
    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Create image [0]"),
                                       QStringLiteral("  Disk 1 - completed successfully [16]")}));
    ASSERT_NE(part.logEntry(), nullptr);
    // 0x210 is 0x200 and 0x10 together; comparing with the full mask demands both bits, not just
    // one of them.
    EXPECT_EQ(part.logEntry()->flags() & 0x210, 0x210u) << "inherits the owner's flags";

    // logDetails: the result text under a given parent.
    part.logDetails(owner.logEntry());
    EXPECT_EQ(logLines().last(), QStringLiteral("  Disk 1 completed successfully [16]"));
    EXPECT_EQ(logLines().size(), 3);

    // A cleared log does not leave the state with a dead entry.
    ApplicationLog::instance()->clear();
    part.log(QStringLiteral("again"), 0);
    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Create image [0]"), QStringLiteral("  Disk 1 [0]"),
                                       QStringLiteral("    again [0]")}));
}

TEST_F(ActionStateTest, ErrorsCompleteTheStateAndAreShownByType)
{
    ActionState state(QStringLiteral("Verify"));
    // Type 0 becomes result 0x10. The text of the error turns into the message, and one box is
    // shown for it.
    state.setError(GenericError(QStringLiteral("Image is damaged"), 0));
    EXPECT_TRUE(state.isResult(0x10));
    EXPECT_EQ(state.message(), QStringLiteral("Image is damaged"));
    ASSERT_EQ(boxes().shown.size(), 1);
    EXPECT_EQ(boxes().shown.first().title, QStringLiteral("Error"));

    ActionState canceled(QStringLiteral("Verify"));
    // Type 4 becomes 0x40: the message still reaches the log, with severity 2, but the number of
    // boxes stays at one.
    canceled.setError(GenericError(QStringLiteral("Verify has been canceled"), 4));
    EXPECT_TRUE(canceled.isResult(0x40));
    EXPECT_EQ(boxes().shown.size(), 1) << "a cancel is not shown";
    EXPECT_TRUE(logLines().contains(QStringLiteral("Verify has been canceled [2]")));

    ActionState other;
    other.assignResult(&state);
    EXPECT_TRUE(other.isResult(0x10));
    EXPECT_EQ(other.message(), QStringLiteral("Image is damaged"));
    // A null source and the state itself are both accepted and change nothing, so the result
    // copied before is still there.
    other.assignResult(nullptr);
    other.assignResult(&other);
    EXPECT_TRUE(other.isResult(0x10));
}

TEST_F(ActionStateTest, EntriesByKeyTitleAndReset)
{
    ActionState state(QStringLiteral("Erase"));
    // When no title is given it is looked up by key: "elapsed" has one, "custom" is unknown and
    // serves as its own title, and "descr" is deliberately left without.
    state.setTitledEntry(QStringLiteral("elapsed"), QStringLiteral("00:01:00"));
    state.setTitledEntry(QStringLiteral("custom"), QStringLiteral("v"));
    state.setTitledEntry(QStringLiteral("descr"), QStringLiteral("d"));
    // A reference to the state's own entries, so the changes further down, including the reset,
    // show up in it without fetching it again.
    const CachedEntries& entries = *state.entries();
    EXPECT_EQ(entries.value(QStringLiteral("elapsed")).title, QStringLiteral("Duration"));
    EXPECT_EQ(entries.value(QStringLiteral("custom")).title, QStringLiteral("custom"));
    EXPECT_EQ(entries.value(QStringLiteral("descr")).title, QString());
    // Replaces the text alone; the title found earlier has to survive.
    state.setEntryText(QStringLiteral("elapsed"), QStringLiteral("00:02:00"));
    EXPECT_EQ(entries.value(QStringLiteral("elapsed")).title, QStringLiteral("Duration"));

    CachedEntries other;
    other.setEntry(QStringLiteral("label"), QStringLiteral("Label"), QStringLiteral("DATA"));
    other.setEntry(QStringLiteral("empty"), QStringLiteral("Empty"), QString());
    state.copyEntry(QStringLiteral("label"), other);
    // An entry with empty text is not copied, so the key does not appear in the target at all.
    state.copyEntry(QStringLiteral("empty"), other);
    EXPECT_TRUE(state.hasEntry(QStringLiteral("label")));
    EXPECT_FALSE(entries.contains(QStringLiteral("empty")));

    state.complete(0x02, QStringLiteral("w"));
    // Result, message and entries are emptied together. The two log lines written by complete()
    // are not taken back.
    state.reset();
    EXPECT_EQ(state.result(), 0);
    EXPECT_TRUE(state.message().isEmpty());
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_EQ(logLines().size(), 2) << "the old entry stays in the log";
}

TEST_F(ActionStateTest, EntriesRenderAsToolTipsPropertiesAndXml)
{
    // The keys are added out of order on purpose: the renderings below come out sorted by key,
    // with "a" before "b". The hidden entry "e" appears in none of them.
    CachedEntries entries;
    entries.setEntry(QStringLiteral("b"), QStringLiteral("Started at"), QStringLiteral("<i>10:00</i>"));
    entries.setEntry(QStringLiteral("a"), QStringLiteral("Status"), QStringLiteral("Success"));
    entries.setEntry(QStringLiteral("c"), QString(), QStringLiteral("untitled"));
    entries.setEntry(QStringLiteral("d"), QStringLiteral("Nothing"), QString());
    entries.setEntry(QStringLiteral("e"), QStringLiteral("Secret"), QStringLiteral("s"));
    entries[QStringLiteral("e")].hidden = 1;

    // The tool tip leaves out the entry with empty text and passes markup in values through
    // unchanged. The flag 0x1000 switches from plain text to HTML.
    EXPECT_EQ(entries.toolTip(0), QStringLiteral("Status: Success; Started at: <i>10:00</i>; : untitled; "));
    EXPECT_EQ(entries.toolTip(0x1000),
              QStringLiteral("<span style='white-space:nowrap;'>Status: <b>Success</b></span> "
                             "<span style='white-space:nowrap;'>Started at: <b><i>10:00</i></b></span> "
                             "<span style='white-space:nowrap;'>: <b>untitled</b></span> "));

    // The caller owns the returned tree. Here markup is stripped from the values, an entry without
    // a title shows its key in brackets, and the empty entry is kept, unlike in the tool tip.
    std::unique_ptr<PropertyItem> root(entries.properties());
    EXPECT_EQ(root->title, QStringLiteral("Properties"));
    QStringList rows;
    for (const PropertyItem* item : *root)
        rows << item->title + QLatin1Char('=') + item->value;
    EXPECT_EQ(rows, QStringList({QStringLiteral("Status=Success"), QStringLiteral("Started at=10:00"),
                                 QStringLiteral("[c]=untitled"), QStringLiteral("Nothing=")}));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer before the buffer is read, so anything it writes on its
        // way out is included. The single entry written afterwards repeats "a", and the missing
        // key writes nothing.
        XmlWriter writer(&buffer, 0);
        entries.publishXml(writer);
        entries.writeEntry(QStringLiteral("a"), writer);
        entries.writeEntry(QStringLiteral("missing"), writer);
    }
    EXPECT_EQ(QString::fromUtf8(buffer.data()),
              QStringLiteral("<a title=\"Status\">Success</a><b title=\"Started at\">&lt;i&gt;10:00&lt;/i&gt;</b>"
                             "<c title=\"\">untitled</c><d title=\"Nothing\"></d><a title=\"Status\">Success</a>"));
}

// Publishers override only what they write.
struct BodyOnly : IPublisher, IProperty {
    // Supplies the body alone; the enclosing element named "node" comes from the default
    // publishXml().
    void publishXmlBody(XmlWriter& writer) const override { writer.writeEmptyElement(QStringLiteral("body")); }
};

TEST_F(ActionStateTest, DefaultPublishingAndProperties)
{
    BodyOnly object;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        XmlWriter writer(&buffer, 0);
        object.publishXml(writer);
    }
    EXPECT_EQ(QString::fromUtf8(buffer.data()), QStringLiteral("<node><body/></node>"));
    std::unique_ptr<PropertyItem> root(object.properties());
    EXPECT_EQ(root->title, QStringLiteral("Properties"));
    EXPECT_TRUE(root->isEmpty());
    EXPECT_TRUE(object.toolTip(0x1000).isEmpty());

    std::unique_ptr<QPrinter> printer(object.createPrinter(QString()));
    // Printer name and resolution depend on the machine, so they are compared with those of
    // freshly built printers instead of fixed values.
    EXPECT_EQ(printer->printerName(), QPrinter().printerName()) << "a null name keeps the default printer";
    EXPECT_EQ(printer->resolution(), QPrinter(QPrinter::HighResolution).resolution());
    EXPECT_EQ(printer->colorMode(), QPrinter::Color);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_FALSE(printer->fullPage());
}

}
