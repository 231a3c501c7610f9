/*
 * Checks three filters that decide whether a disk job goes on after errors, low throughput or
 * failing SMART attributes. Settings are saved to an XML file in a temporary directory, compared
 * with the file as read back from disk, and then loaded into a second filter. The property tree
 * and the XML report are flattened to plain strings, so one comparison covers names, values and
 * order. The throughput and SMART checks keep state between calls, so those tests feed rising
 * times or progress values to one filter and depend on the order of the calls.
 */
#include "ProcessingTestSupport.h"

#include "CommandLine.h"
#include "WrittenXml.h"
#include "filters/ErrorFilter.h"
#include "filters/PerformanceFilter.h"
#include "filters/SmartFilter.h"
#include "XmlWriter.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A settings document of its own with a tasks' "processing" element.
struct Settings {
    Settings() : document(dir.filePath(QStringLiteral("settings.xml"))) {}
    SettingsXmlElement processing() { return document.root().child(QStringLiteral("processing")); }
    SettingsXmlElement errorHandling() { return processing().child(QStringLiteral("error-handling")); }
    // An element of the file as written: its attributes sorted, then its text.
    QStringList written(const QString& path)
    {
        // Reads the file at the document's path again instead of asking the document in memory, so
        // a value that never reached the disk fails the comparison.
        const QDomElement element = TestUtil::writtenElement(document.path(), path);
        QStringList items;
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i)
            items << attributes.item(i).nodeName() + QLatin1Char('=') + attributes.item(i).nodeValue();
        // The attribute map promises no order, so the list is sorted to make the comparison
        // repeatable. The text is appended after the sort and therefore comes last, whatever it
        // begins with.
        items.sort();
        // text() of a DOM element also gathers the text of its descendants, so an element with
        // child elements is left without a text item.
        if (!element.text().isEmpty() && element.firstChildElement().isNull())
            items << element.text();
        return items;
    }
    // Must stay declared before document: members are initialised in declaration order and the
    // document's path comes from dir. On destruction the document goes first, while the directory
    // still exists.
    QTemporaryDir dir;
    SettingsXml document;
};

// Works for a type with a const publishXml(XmlWriter&).
template <typename P>
QString xmlOf(const P& publisher)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer before the buffer is read, so whatever it still puts
        // out at its end is part of the result.
        XmlWriter writer(&buffer, 0);
        publisher.publishXml(writer);
    }
    return QString::fromUtf8(buffer.data());
}

// Takes ownership of the tree and deletes it on return, so the caller must pass a heap object and
// not use it afterwards. The first string is the root's title; the items follow as
// title=value/style, for example "Use Disk Lock=No/3". In the rows expected below, Yes goes with
// style 2, No with 3 and other values with 0.
QStringList rowsOf(PropertyItem* tree)
{
    std::unique_ptr<PropertyItem> root(tree);
    QStringList rows{root->title};
    for (const PropertyItem* item : *root)
        rows << QStringLiteral("%1=%2/%3").arg(item->title, item->value).arg(item->style);
    return rows;
}

TEST(ErrorFilter, LoadsDefaultsAndSavesWhatItHolds)
{
    Settings settings;
    ErrorFilter filter;
    // A value other than the default, set before loading from empty settings: getting 3 afterwards
    // shows that loadXml assigns the default for a missing attribute and does not leave the field
    // alone.
    filter.retries = 9;
    filter.loadXml(settings.processing());
    EXPECT_EQ(filter.abortMode, 1);
    EXPECT_EQ(filter.retries, 3);
    EXPECT_EQ(filter.errorLimit, 10);
    EXPECT_EQ(filter.skip, 512);
    EXPECT_EQ(filter.timeout, 3000);
    EXPECT_FALSE(filter.lockDisk);
    EXPECT_TRUE(filter.ignoreLock && filter.ignoreRead && filter.ignoreWrite && filter.ignorePreceding);

    filter.abortMode = 0;
    filter.errorLimit = 25;
    filter.lockDisk = true;
    filter.ignoreWrite = false;
    filter.saveXml(settings.processing(), true);
    EXPECT_EQ(settings.written(QStringLiteral("processing/error-handling")),
              QStringList({QStringLiteral("abort=0"), QStringLiteral("limit=25"), QStringLiteral("lock-disk=true"),
                           QStringLiteral("retries=3"), QStringLiteral("skip=512"), QStringLiteral("timeout=3000")}));
    // The four ignore flags live in a child element of their own. Names are compared letter for
    // letter as stored, so renaming one in the filter breaks this test.
    EXPECT_EQ(settings.written(QStringLiteral("processing/error-handling/ignore")),
              QStringList({QStringLiteral("lock=true"), QStringLiteral("prceding=true"), QStringLiteral("read=true"),
                           QStringLiteral("write=false")}));

    ErrorFilter again;
    again.loadXml(settings.processing());
    EXPECT_EQ(again.abortMode, 0);
    EXPECT_EQ(again.errorLimit, 25);
    EXPECT_TRUE(again.lockDisk);
    EXPECT_FALSE(again.ignoreWrite);
    again.resetDefaults();
    EXPECT_EQ(again.errorLimit, 10);
    EXPECT_TRUE(again.ignoreWrite);
}

TEST(ErrorFilter, CommandLineOverridesTheSettings)
{
    struct Case {
        QStringList arguments;
        // Stored as the "read" flag before loading. It is false in the last row alone, where -ie=1
        // must turn it back on; the row with -ignoreerrors=0 goes the other way, from stored true
        // to false.
        bool ignoreReadLoaded;
        // Eight bits wide: -ra=300 is expected to give 255, so a value too large is capped at the
        // top of the range and not wrapped to 44.
        quint8 retries, limit;
        bool ignoreAll;
    } const cases[] = {
        {{QStringLiteral("-retryattempts=7"), QStringLiteral("-stopaftererrors=2")}, true, 7, 2, true},
        {{QStringLiteral("-ra=300")}, true, 255, 10, true},
        {{QStringLiteral("-ignoreerrors")}, true, 3, 10, true},
        {{QStringLiteral("-ignoreerrors=0")}, true, 3, 10, false},
        {{QStringLiteral("-ie=1")}, false, 3, 10, true},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.errorHandling().child(QStringLiteral("ignore")).writeAttribute(QStringLiteral("read"), c.ignoreReadLoaded);
        // Must exist before loadXml runs. The filter is never handed this object, yet its options
        // have to win over the stored and default values during the load.
        Framework::CLI::Arguments arguments(QStringList{QStringLiteral("ondrel")} + c.arguments);
        ErrorFilter filter;
        filter.loadXml(settings.processing());
        const QString name = c.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(filter.retries, c.retries) << qPrintable(name);
        EXPECT_EQ(filter.errorLimit, c.limit) << qPrintable(name);
        EXPECT_EQ(filter.ignoreLock, c.ignoreAll) << qPrintable(name);
        EXPECT_EQ(filter.ignoreRead, c.ignoreAll) << qPrintable(name);
        EXPECT_EQ(filter.ignoreWrite, c.ignoreAll) << qPrintable(name);
    }
}

TEST(ErrorFilter, PropertiesAndReport)
{
    ErrorFilter filter;
    filter.ignoreRead = false;
    // Neither 0 nor 1, so both the property row and the report must fall back to "ignore"; the
    // loop at the end covers the two known modes.
    filter.abortMode = 5;
    EXPECT_EQ(rowsOf(filter.properties()),
              QStringList({QStringLiteral("Error Handling Options"), QStringLiteral("Use Disk Lock=No/3"),
                           QStringLiteral("Ignore Lock Errors=Yes/2"), QStringLiteral("Ignore Read Errors=No/3"),
                           QStringLiteral("Ignore Write Errors=Yes/2"), QStringLiteral("Abort Group Execution=Ignore/0"),
                           QStringLiteral("Terminate After Number of Errors=10/0"),
                           QStringLiteral("Read/Write Retry Attempts=3/0")}));
    EXPECT_EQ(xmlOf(filter),
              QStringLiteral("<!--Error handling attributes and settings--><errors locksource=\"no\" retries=\"3\" "
                             "errorLimit=\"10\" skip=\"512\" timeout=\"3000\" terminate=\"ignore\">"
                             "<ignore lock=\"yes\" read=\"no\" write=\"yes\"/></errors>"));
    const std::pair<int, const char*> modes[] = {{0, "all"}, {1, "disk"}};
    for (const auto& [mode, text] : modes) {
        filter.abortMode = mode;
        EXPECT_TRUE(xmlOf(filter).contains(QStringLiteral("terminate=\"%1\"").arg(QLatin1String(text))));
    }
}

TEST(PerformanceFilter, ThreeLowReadingsInARowFailOnce)
{
    PerformanceFilter filter;
    // 2048 sectors of 512 bytes a second: 1 MB/s against a minimum of 3.
    EXPECT_TRUE(filter.check(2048, 1000, PerformanceFilter::Sectors));
    EXPECT_EQ(filter.currentRate, 1);
    EXPECT_EQ(filter.worstRate, 1);
    EXPECT_TRUE(filter.check(4096, 2000, PerformanceFilter::Sectors));
    EXPECT_FALSE(filter.check(6144, 3000, PerformanceFilter::Sectors));
    // The failing call restores the full count of 3, so the fourth low reading opens a new run and
    // passes.
    EXPECT_EQ(filter.strikes, 3);
    EXPECT_TRUE(filter.check(8192, 4000, PerformanceFilter::Sectors));

    // A reading at the minimum starts the count again.
    PerformanceFilter interrupted;
    EXPECT_TRUE(interrupted.check(2048, 1000, PerformanceFilter::Sectors));
    // 6144 sectors of 512 bytes in one second are exactly 3 MB/s, and a rate equal to the minimum
    // counts as good. Three further low readings are then needed before a check fails.
    EXPECT_TRUE(interrupted.check(2048 + 6144, 2000, PerformanceFilter::Sectors));
    EXPECT_EQ(interrupted.strikes, 3);
    EXPECT_TRUE(interrupted.check(2048 + 6144 + 2048, 3000, PerformanceFilter::Sectors));
    EXPECT_TRUE(interrupted.check(2048 + 6144 + 4096, 4000, PerformanceFilter::Sectors));
    EXPECT_FALSE(interrupted.check(2048 + 6144 + 6144, 5000, PerformanceFilter::Sectors));
}

TEST(PerformanceFilter, SameElapsedTimeMovesOnlyTheAverage)
{
    PerformanceFilter filter;
    filter.check(204800, 1000, PerformanceFilter::Sectors);
    EXPECT_EQ(filter.currentRate, 100);
    EXPECT_EQ(filter.worstRate, 100) << "a job never below 100 MB/s keeps the starting worst rate";
    // No time has passed since the previous call, so there is no interval to divide by: the
    // current rate and the strikes stay as they were. The average covers the whole job, 409600
    // sectors in one second or 200 MB/s, and the position still moves on.
    EXPECT_TRUE(filter.check(409600, 1000, PerformanceFilter::Sectors));
    EXPECT_EQ(filter.currentRate, 100);
    EXPECT_EQ(filter.strikes, 3);
    EXPECT_EQ(filter.averageRate, 200);
    EXPECT_EQ(filter.lastPosition, 409600u);
}

TEST(PerformanceFilter, ThePositionsUnitDecidesTheRate)
{
    // 32 MB/s whatever unit the job counts in.
    struct Case {
        int unit;
        quint64 perSecond;
    } const cases[] = {
        {PerformanceFilter::Bytes, 32ull << 20},
        {PerformanceFilter::Sectors, (32ull << 20) / 512},
        {PerformanceFilter::Clusters, (32ull << 20) / 4096},
    };
    for (const Case& c : cases) {
        PerformanceFilter filter;
        filter.minimalRate = 10;
        // Needed for the Clusters row, where 8192 clusters of 4096 bytes make 32 MB. The loop
        // further down leaves it unset and expects a rate of 0.
        filter.bytesPerCluster = 4096;
        for (quint64 second = 1; second <= 4; ++second)
            EXPECT_TRUE(filter.check(c.perSecond * second, second * 1000, c.unit)) << c.unit;
        EXPECT_EQ(filter.currentRate, 32) << c.unit;
        EXPECT_EQ(filter.averageRate, 32) << c.unit;
    }
    // Entries, MFT records and clusters of unknown size are no amount of data.
    for (int unit : {int(PerformanceFilter::Clusters), int(PerformanceFilter::Entries),
                     int(PerformanceFilter::MftRecords), 0}) {
        PerformanceFilter filter;
        // Six readings are enough for two full runs of strikes. A rate of 0 is below the default
        // minimum of 3, so the check must pass because the unit cannot be measured, not because
        // the rate is good.
        for (quint64 second = 1; second <= 6; ++second)
            EXPECT_TRUE(filter.check(second, second * 1000, unit)) << unit;
        EXPECT_EQ(filter.currentRate, 0) << unit;
    }
}

TEST(PerformanceFilter, TextsSettingsAndReport)
{
    PerformanceFilter filter;
    EXPECT_EQ(filter.rateText(), QStringLiteral("N/A"));
    EXPECT_EQ(filter.toolTip(0), QStringLiteral("RW Rate: N/A"));
    // 12 MB in the first second gives the same current, worst and average rate; the worst drops to
    // 12 because it starts at 100.
    filter.check(12ull << 20, 1000, PerformanceFilter::Bytes);
    EXPECT_EQ(filter.toolTip(0), QStringLiteral("RW Rate: 12 MB\\sec"));
    EXPECT_EQ(filter.toolTip(0x1000), QStringLiteral("RW: <b>12 MB\\sec</b>"));
    EXPECT_EQ(filter.toolTip(0x1100),
              QStringLiteral("RW: <b>12 MB\\sec</b>, RW Worst: <b>12 MB\\sec</b>, RW Average: <b>12 MB\\sec</b>"));

    Settings settings;
    filter.inUse = true;
    filter.minimalRate = 40;
    // Unlike ErrorFilter, which takes the "processing" element, this filter and SmartFilter take
    // "error-handling" and keep their values in a child of it.
    filter.saveXml(settings.errorHandling(), true);
    EXPECT_EQ(settings.written(QStringLiteral("processing/error-handling/error-rw-filter")),
              QStringList({QStringLiteral("rw-limt=40"), QStringLiteral("use=true")}));
    PerformanceFilter loaded;
    loaded.loadXml(settings.errorHandling());
    EXPECT_TRUE(loaded.inUse);
    EXPECT_EQ(loaded.minimalRate, 40);
    loaded.resetDefaults();
    EXPECT_FALSE(loaded.inUse);
    EXPECT_EQ(loaded.minimalRate, 3);

    EXPECT_EQ(rowsOf(filter.properties()),
              QStringList({QStringLiteral("Disk performance Read and Write handling"), QStringLiteral("In Use=Yes/2"),
                           QStringLiteral("Minimal Read/Write rate, MB\\Sec=40/0")}));
    EXPECT_EQ(xmlOf(filter), QStringLiteral("<!--Disk performance Read and Write handling-->"
                                            "<disk-performance use=\"true\" rw-limt=\"40\"/>"));
}

// Hands out the states a test puts in and counts how often it is asked. The counter is mutable
// because the interface method is const.
struct FakeDisk : ISmartAttributeSource {
    QMap<int, SmartAttributeState> smartAttributeStates() const override
    {
        ++reads;
        return attributes;
    }
    QMap<int, SmartAttributeState> attributes;
    mutable int reads = 0;
};

TEST(SmartFilter, ChecksRunEveryStepOfProgress)
{
    SmartFilter filter;
    FakeDisk disk;
    // The next check moves on by a fixed step of 10 from its old value, not from the current
    // progress. Progress 0 sets it to 10, 12 to 20, and 35 only to 30, so 36 is due again straight
    // away.
    const std::pair<int, bool> events[] = {{0, true}, {4, false}, {9, false}, {12, true}, {19, false}, {35, true}, {36, true}};
    for (const auto& [progress, reads] : events) {
        const int before = disk.reads;
        EXPECT_TRUE(filter.check(progress, &disk));
        EXPECT_EQ(disk.reads > before, reads) << progress;
    }
    // A check is due at 100, but without a source there is nothing to judge and it passes.
    EXPECT_TRUE(filter.check(100, nullptr));
}

TEST(SmartFilter, FailingPreFailAttributesFailTheCheck)
{
    struct Case {
        // Keyed by attribute id. In the rows, the first number of a state is 0 for pre-fail and 1
        // for old-age; the second is 0 for not failed, while 1 and 2 both count as failing. An
        // attribute must be watched, pre-fail and failing to fail the check.
        QMap<int, SmartAttributeState> attributes;
        bool fine;
        const char* message;
    } const cases[] = {
        {{{5, {0, 1}}}, false, "SMART attribute '[005] Reallocated Sectors Count' is in failing state;"},
        {{{5, {1, 2}}}, true, ""},                         // old-age never fails
        {{{5, {0, 0}}, {9, {0, 2}}}, true, ""},            // not failed, or not watched
        {{{198, {0, 2}}, {5, {0, 2}}}, false,
         "SMART attribute '[005] Reallocated Sectors Count' is in failing state;"
         "SMART attribute '[198] Off-line Uncorrectable' is in failing state;"},
    };
    for (const Case& c : cases) {
        SmartFilter filter;
        FakeDisk disk;
        disk.attributes = c.attributes;
        EXPECT_EQ(filter.check(0, &disk), c.fine);
        // Failing attributes are named in ascending id order, each closed by a semicolon, although
        // the last row lists 198 first. The message stays empty when the check passes.
        EXPECT_EQ(filter.message, QString::fromUtf8(c.message));
        EXPECT_EQ(filter.nextCheck, 10);
    }
    SmartFilter none;
    // With no ids to watch, even a failing pre-fail attribute is ignored.
    none.watchedIds.clear();
    FakeDisk failing;
    failing.attributes = {{5, {0, 2}}};
    EXPECT_TRUE(none.check(0, &failing));
}

TEST(SmartFilter, SettingsKeepTheIdsAsHexText)
{
    Settings settings;
    SmartFilter filter;
    EXPECT_EQ(filter.watchedIds, QByteArray("\x05\x0A\xC5\xC6\xC8\xFA\xE7", 7));
    // Planted before saving to show that saveXml clears what the element held; the expected list
    // below has no "use".
    settings.errorHandling().child(QStringLiteral("error-smart-filter")).writeAttribute(QStringLiteral("use"), true);
    filter.checkEvery = 25;
    filter.saveXml(settings.errorHandling(), true);
    // Each id becomes two lower-case hex digits in the order of the array, stored as the element's
    // text and not as an attribute.
    EXPECT_EQ(settings.written(QStringLiteral("processing/error-handling/error-smart-filter")),
              QStringList({QStringLiteral("freq=25"), QStringLiteral("preliminary=true"), QStringLiteral("050ac5c6c8fae7")}))
        << "the page's own \"use\" goes with the rest";

    SmartFilter loaded;
    loaded.loadXml(settings.errorHandling());
    EXPECT_EQ(loaded.watchedIds, filter.watchedIds);
    EXPECT_EQ(loaded.checkEvery, 25);
    EXPECT_FALSE(loaded.enabled) << "the settings do not switch the watch on";

    Settings empty;
    // Loading from empty settings replaces the ids held so far with an empty list; it does not
    // bring back the seven a new filter starts with. The interval does return to its default of
    // 10.
    loaded.loadXml(empty.errorHandling());
    EXPECT_TRUE(loaded.watchedIds.isEmpty());
    EXPECT_EQ(loaded.checkEvery, 10);
    EXPECT_EQ(xmlOf(loaded), QStringLiteral("<!--SMART-based error filtering--><smart-filter/>"));
}

}
