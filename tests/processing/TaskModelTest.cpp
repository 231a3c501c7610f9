// Task options and task records: names of flag words, settings, name tags,
// the record's completion rules, node marks and the final message box.

#include "TaskQueueTestSupport.h"
#include "../framework/OptionPages.h"
#include "XmlWriter.h"
#include "FeatureSheet.h"
#include "SettingsXml.h"
#include "diskmanager/DiskManagerOptions.h"
#include "images/DiskImageTasks.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace TaskQueueTest;

// Each row gives a flag word and the texts built from it. Joined operations share bits:
// 0x2000000001010000 and 0x4010000 both hold 0x10000, so their union is 0x2000000005010000 and the
// title says "Partition" once, after the last verb. The participle names a single operation even
// where the title joins several, and a zero mask still yields placeholder texts instead of empty
// strings.
TEST(TaskNames, FlagWordsNameTheirOperations)
{
    const struct {
        quint64 mask;
        const char* title;
        const char* verbs;
        const char* participle;
    } cases[] = {
        {0x2000000001010000ull | 0x4010000, "Format Partition and Delete Partition", "Format and Delete", "Formated"},
        {0x2000000001010000ull | 0x2010000 | 0x4010000, "Format, Set Active and Delete Partition",
         "Set Active, Format and Delete", "Formated"},
        {0x2000000008010000ull, "Resize Partition", "Resize", "Resized"},
        {0x300, "Mount Disk Image", "Mount", "Mounted"},
        {0x0200000000000300ull, "Open Disk Image", "Open", "Opened"},
        {0x2000000000000500ull, "Create Disk Image", "Create", "Created"},
        {0, "Invalid!", "Invalid!", "Processed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ProcessingOptions::maskTitle(c.mask), QString(c.title));
        EXPECT_EQ(ProcessingOptions::maskParticiple(c.mask), QString(c.participle));
    }
    EXPECT_EQ(ProcessingOptions::maskVerbs(0x2000000008010000ull), "Resize");
    // The result code picks the form: 0x01 gives the bare participle, 0x04 adds "with errors", and
    // 0x40 drops the operation and uses the status text alone.
    EXPECT_EQ(ProcessingOptions::resultSummary(0x04, 0x2000000008010000ull), "Resized with errors");
    EXPECT_EQ(ProcessingOptions::resultSummary(0x01, 0x2000000008010000ull), "Resized");
    EXPECT_EQ(ProcessingOptions::resultSummary(0x40, 0x2000000008010000ull), ActionState::statusText(0x40));
}

TEST_F(QueueFixture, OptionsTakeOnlyTheUsersBitsFromTheSettingsAndExpandTheirTags)
{
    // This number is 2^64 - 1, so every bit is set in the settings and any bit the constructor
    // fails to filter out shows up in the mask compared below.
    SettingsXml::instance()->rootChild("processing").child("process").writeAttribute("mask", "18446744073709551615");
    // The list holds a duplicate and a null on purpose: four entries go in and two targets remain.
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1, disk1, nullptr, disk2}));
    EXPECT_EQ(t->mask, 0x2000000000000500ull | ProcessingMask::UserBits);
    EXPECT_EQ(t->targetCount(), 2);
    // An index past the end answers null, so callers may probe without checking the count first;
    // with two targets the valid indexes are 0 and 1.
    EXPECT_EQ(t->target(5), nullptr);
    EXPECT_EQ(t->title(), "Create Disk Image");
    EXPECT_EQ(t->expandNameTags("{ProcessedAs}|{Range}", false), "Processed|Starting from 0 sector and 0 sector(s) in total");
    // A count of -1 is the mark for the whole disk, while the zero count expanded above is spelled
    // out as a start and a length.
    t->rangeCount = -1;
    EXPECT_EQ(t->expandNameTags("{Range}", false), "Whole disk");
    EXPECT_EQ(t->entryTextById(2), disk1->text(2));
    // The settings object is shared, so a mask left behind would add user bits to tasks that later
    // tests create.
    SettingsXml::instance()->rootChild("processing").child("process").element().removeAttribute("mask");
}

// One task collects a new record per row. Creating a record marks its disk queued, begin() swaps
// that mark for busy, and complete() must clear both, also for a record that was never begun.
TEST_F(QueueFixture, ARecordCompletesByItsRules)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    const struct {
        bool begun;
        quint8 result;
        const char* message;
        int progress;
        int state;
        // An unbegun record keeps progress -1 and state 1. Once begun, completion leads to state
        // 6, with progress 100 for 0x01 and 0x04 but 0 for 0x10 and 0x08. A given message becomes
        // the error text; without one, only 0x04 gets a text of its own.
        const char* errors;
    } cases[] = {
        {false, 0x40, "", -1, 1, "No Errors"},
        {true, 0x04, "", 100, 6, "With some issues"},
        {true, 0x10, "x", 0, 6, "x"},
        {true, 0x01, "", 100, 6, "No Errors"},
        {true, 0x08, "", 0, 6, "No Errors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        auto* tag = new ScriptedTag(t.get(), disk1, &script);
        EXPECT_TRUE(disk1->testAny(+NodeAttr::Queued));
        if (c.begun) {
            tag->begin(ProgressEvent());
            EXPECT_TRUE(disk1->testAny(+NodeAttr::Busy));
            EXPECT_FALSE(disk1->testAny(+NodeAttr::Queued));
        }
        tag->complete(c.result, c.message);
        EXPECT_EQ(tag->progress(), c.progress);
        EXPECT_EQ(tag->state(), c.state);
        EXPECT_EQ(tag->entryText("errors"), QString(c.errors));
        EXPECT_FALSE(disk1->testAny(NodeAttr::Queued | NodeAttr::Busy));
    }
    // The records of all five rows stay with the task and are numbered on from each other, so the
    // last one is number 5.
    EXPECT_EQ(t->records().last()->sequence(), 5);
}

TEST_F(QueueFixture, ARecordLogsItsResultsAsDottedRows)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    auto* tag = new ScriptedTag(t.get(), disk1, &script);
    tag->begin(ProgressEvent());
    tag->complete(0x01, QString());
    const QStringList lines = ProcessingTest::logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.trimmed() == QLatin1String("Status..................................Success [64]");
    })) << lines.join('\n').toStdString();
    EXPECT_EQ(tag->entryText("result"), "Created");
    // The status is also left on the disk's node, where it can be read without the record.
    EXPECT_EQ(disk1->processingValues().value("status").toString(), "Success");
}

// A node a reload or a removal replaces leaves the record without target,
// never with a dangling pointer.
TEST_F(QueueFixture, ARecordOutlivesItsTargetNode)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    auto* tag = new ScriptedTag(t.get(), disk1, &script);
    // From here on disk1 must not be dereferenced; the test reaches the disk only through the
    // record and the task, which have to answer null.
    root->dropDevice(disk1->device());
    EXPECT_EQ(tag->target(), nullptr);
    EXPECT_EQ(t->firstTarget(), nullptr);
    EXPECT_EQ(t->device(), nullptr);
    // Completing without a target has to work too, as there is no node left whose marks could be
    // cleared.
    tag->complete(0x01, QString());
    EXPECT_EQ(tag->expandNameTags("{Sectors}", true), QString());
}

TEST_F(QueueFixture, FinishShowsTheResultBoxUntilTheUserSilencesIt)
{
    const XmlAttribute<bool> key{QStringLiteral("task-test"), true};
    auto finish = [&](quint64 mask, quint8 result, bool uncheck) {
        std::unique_ptr<ScriptedTask> t(new ScriptedTask(disk1, {disk1}, &script, mask));
        // The constructor mixes in user bits from the settings, so the mask is assigned again to
        // test exactly the word given.
        t->mask = mask;
        ProcessingTest::boxes().uncheck = uncheck;
        t->finish(result, QStringLiteral("a & b"), key, QStringLiteral("tests"));
        ProcessingTest::boxes().uncheck = false;
    };
    ProcessingTest::clearLogAndBoxes();
    finish(0x500, 0x01, false);
    EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
    // The flag alone is not enough: a canceled task (0x40) shows no box even with ShowMessage set.
    finish(0x500 | ProcessingMask::ShowMessage, 0x40, false);
    EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
    finish(0x500 | ProcessingMask::ShowMessage, 0x01, true);
    ASSERT_EQ(ProcessingTest::boxes().shown.size(), 1);
    // The message is plain text placed into markup, so its ampersand must arrive escaped.
    EXPECT_EQ(ProcessingTest::boxes().shown.first().text, "<p>a &amp; b");
    EXPECT_FALSE(ProcessingOptions::isMessageShown("tests", key));
    finish(0x500 | ProcessingMask::ShowMessage, 0x01, false);
    // The boxes were not cleared since the last call, so a count still at 1 means that the
    // silenced message stayed away.
    EXPECT_EQ(ProcessingTest::boxes().shown.size(), 1);
    // The user's choice is stored under this key and has to be put back, or the message would stay
    // silenced beyond this test.
    ProcessingOptions::setMessageShown("tests", key, true);
}

// A new task does not read the disk's S.M.A.R.T. data; only a report that
// asks for the tables does.
TEST_F(QueueFixture, SmartDataIsReadOnlyForReportsThatShowIt)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    EXPECT_FALSE(t->deviceCache.smartRead);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlWriter plain(&buffer, 0x10);
    t->deviceCache.publishXml(plain);
    EXPECT_FALSE(t->deviceCache.smartRead);
    // The two words differ only in 0x2000, the bit that makes publishing read the data.
    XmlWriter withSmart(&buffer, 0x2010);
    t->deviceCache.publishXml(withSmart);
    EXPECT_TRUE(t->deviceCache.smartRead);
}

TEST_F(QueueFixture, DiskManagementTasksPickTheirRecordKindByFlagWord)
{
    const struct {
        quint64 mask;
        int kind;
    } cases[] = {{0x2000000001010000ull, 13}, {0x2000000008010000ull, 6}, {0x2010000, -1}};
    for (const auto& c : cases) {
        DiskManager::Options options(disk1, nullptr, c.mask);
        EXPECT_EQ(options.elementName(), "disk-management");
        // createTag() may return null, as for 0x2010000 alone; the check below maps that to -1.
        std::unique_ptr<ProcessTag> tag(options.createTag(disk1));
        EXPECT_EQ(tag ? tag->processKind() : -1, c.kind);
        // The removal must come while both objects exist: the tag is declared after the options
        // and is destroyed first at the end of the round.
        if (tag)
            options.removeAll(tag.get());
    }
}

// The disk-image tasks put the page the program gives first (none without
// one) and offer the error-handling page when their flag word asks for it
// (create and verify always do); the page edits the task's own element.
TEST_F(QueueFixture, DiskImageTasksOfferTheErrorPageByTheirFlagWord)
{
    DiskImages::OptionsCreate create(disk1);
    // The bit is taken from verify and added to open, so the table shows that verify offers the
    // page regardless of it.
    DiskImages::OptionsVerify verify(disk1, DiskImages::OptionsVerify::Mask & ~ProcessingMask::ErrorPage);
    DiskImages::OptionsOpen open(QString(), DiskImages::OptionsOpen::Mask | ProcessingMask::ErrorPage);
    // The pages themselves live above this library: stand-ins with their keys.
    quint16 given = 0;
    DiskImages::OptionsVerify::setSheetFactory([&](DiskImages::OptionsVerify&, quint16 attributes) {
        given = attributes;
        return static_cast<FeatureSheet*>(new TestPage(QStringLiteral("verify"), attributes));
    });
    DiskImages::OptionsOpen::setSheetFactory([](DiskImages::OptionsOpen&, quint16 attributes) {
        return static_cast<FeatureSheet*>(new TestPage(QStringLiteral("open"), attributes));
    });
    const struct {
        ProcessingOptions* task;
        QStringList keys;
    } cases[] = {{&create, {"error-handling"}},
                 {&verify, {"verify", "error-handling"}},
                 {&open, {"open", "error-handling"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task->elementName().toStdString());
        const QList<FeatureSheet*> pages = c.task->sheets(FeatureSheetAttr(0));
        QStringList keys;
        for (FeatureSheet* page : pages)
            keys << page->key();
        EXPECT_EQ(keys, c.keys);
        // Each call to sheets() hands out new pages that the caller has to delete.
        qDeleteAll(pages);
    }
    EXPECT_EQ(given, SheetAttr::TaskStep) << "the task's own page is a step of the task";
    // The factories are set per class and outlive the test, and the verify one refers to a local
    // variable, so both must be reset before returning. The loop below also needs them gone.
    DiskImages::OptionsVerify::setSheetFactory(nullptr);
    DiskImages::OptionsOpen::setSheetFactory(nullptr);
    for (ProcessingOptions* task : {static_cast<ProcessingOptions*>(&verify), static_cast<ProcessingOptions*>(&open)}) {
        const QList<FeatureSheet*> pages = task->sheets(FeatureSheetAttr(0));
        EXPECT_EQ(pages.size(), 1) << "without the program's page only the error page is left";
        qDeleteAll(pages);
    }

    SettingsXml document(dir.filePath(QStringLiteral("task.xml")));
    const SettingsXmlElement element = document.rootChild(QStringLiteral("task"));
    // Two different values, so that swapped fields would be noticed.
    create.errorFilter.errorLimit = 7;
    create.errorFilter.retries = 3;
    create.saveXml(element, false);
    // value(0) gives null for an empty list, which the next check catches. Create offers a single
    // page here, so this pointer owns everything returned.
    std::unique_ptr<FeatureSheet> page(create.sheets(FeatureSheetAttr(0)).value(0));
    ASSERT_TRUE(page);
    page->loadXml(element);
    // A second element, so that the values can reach the other task only through the page's own
    // load and save.
    const SettingsXmlElement edited = document.rootChild(QStringLiteral("edited"));
    page->saveXml(edited, false);
    DiskImages::OptionsCreate other(disk1);
    other.loadXml(edited);
    EXPECT_EQ(other.errorFilter.errorLimit, 7);
    EXPECT_EQ(other.errorFilter.retries, 3);
}
