// Tasks and records as report XML, property trees, tool tips and report blocks.

#include "DrawCaret.h"
#include "Kernel/KernelTexts.h"
#include "TaskQueueTestSupport.h"
#include "XmlWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

using namespace TaskQueueTest;

namespace {

// A page that keeps the texts painted on it, with their pen colours.
class TextPage : public QPaintDevice {
public:
    struct Text {
        QString text;
        QColor color;
    };
    bool has(const QString& text) const
    {
        for (const Text& t : m_engine.texts)
            if (t.text == text)
                return true;
        return false;
    }
    QColor colorOf(const QString& text) const
    {
        for (const Text& t : m_engine.texts)
            if (t.text == text)
                return t.color;
        return QColor();
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 800;
        case PdmHeight: return 3000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        QVector<Text> texts;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append({item.text(), state->pen().color()}); }
        Type type() const override { return User; }
    };
    mutable Engine m_engine;
};

QString taskXml(ProcessingOptions& task, quint16 render)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlWriter writer(&buffer, render);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    task.publishXmlBegin(writer);
    task.publishXmlBody(writer);
    for (ProcessTag* tag : task.records()) {
        writer.writeStartElement(QStringLiteral("record"));
        tag->publishXml(writer);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return QString::fromUtf8(buffer.data());
}

QStringList titles(const PropertyItem* root)
{
    QStringList list;
    for (const PropertyItem* item : *root)
        list << item->title;
    return list;
}

}

TEST_F(QueueFixture, TheTaskReportIsWellFormedXmlAsTheGoldenFile)
{
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1, disk2}));
    new ScriptedTag(t.get(), disk1, &script);
    new ScriptedTag(t.get(), disk2, &script);
    // An image's platform name is made up afresh for every mount.
    t->deviceCache.entries.setEntry(propertyKey(51), propertyTitle(51), QStringLiteral("device-image"));
    const QString xml = taskXml(*t, 0x1 | 0x10 | 0x1000);
    const QString written = dir.filePath(QStringLiteral("report.xml"));
    QFile out(written);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml.toUtf8());
    out.close();
    EXPECT_EQ(NodeTest::run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), written}), QString(""));

    QFile golden(QStringLiteral(TEST_SOURCE_DIR "/processing/golden/task-report.xml"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // An image is named by its file, which lies in the test's own folder.
    EXPECT_EQ(QString(xml).replace(dir.path(), QStringLiteral("{dir}")), QString::fromUtf8(golden.readAll()));
    // The geometry comes with either render bit.
    EXPECT_TRUE(taskXml(*t, 0x10).contains("<geometry>"));
    EXPECT_FALSE(taskXml(*t, 0x4).contains("<device>"));
}

TEST_F(QueueFixture, SubjectItemsAndResultsShowWhenTheyMatter)
{
    std::unique_ptr<ScriptedTask> one(task(disk1, {disk1}));
    new ScriptedTag(one.get(), disk1, &script);
    std::unique_ptr<PropertyItem> tree(one->properties());
    EXPECT_EQ(tree->title, "Create Disk Image Attributes");
    EXPECT_FALSE(titles(tree.get()).contains("Subject Items"));
    EXPECT_FALSE(titles(tree.get()).contains("Execution Results"));

    std::unique_ptr<ScriptedTask> two(task(disk1, {disk1, disk2}));
    new ScriptedTag(two.get(), disk1, &script);
    ProcessTag* second = new ScriptedTag(two.get(), disk2, &script);
    second->begin(ProgressEvent());
    two->rangeCount = -1;
    tree.reset(two->properties());
    EXPECT_TRUE(titles(tree.get()).contains("Subject Items"));
    EXPECT_TRUE(titles(tree.get()).contains("Execution Results"));
    EXPECT_EQ(tree->at(titles(tree.get()).indexOf("Range"))->value, "Whole disk");
    tree.reset(two->fillStateProperties());
    EXPECT_EQ(tree->at(0)->title, "Title");
    EXPECT_EQ(tree->at(titles(tree.get()).indexOf("Range"))->value, "Default");
    EXPECT_FALSE(titles(tree.get()).contains("Subject Items"));
}

TEST_F(QueueFixture, RecordToolTipsInTextAndEscapedHtml)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    auto* tag = new ScriptedTag(t.get(), disk1, &script);
    EXPECT_EQ(tag->toolTip(0), "Waiting...");
    tag->setEntryById(2, QStringLiteral("<img src=x>"));
    EXPECT_TRUE(tag->toolTip(0x1000).contains("<b>&lt;img src=x&gt;</b>"));
    tag->begin(ProgressEvent());
    tag->setProgress(42);
    tag->setMessage(QStringLiteral("a <b>"));
    EXPECT_TRUE(tag->toolTip(0x100).startsWith("a <b>\n42% complete "));
    const QString html = tag->toolTip(0x1000 | 0x300);
    EXPECT_TRUE(html.contains("<b>a &lt;b&gt;</b>"));
    EXPECT_TRUE(html.contains("<b>42%</b>"));
}

// The disk block starts again on a new page once; at the top of a page it
// does not fit anywhere and is cut instead.
TEST_F(QueueFixture, ADiskBlockThatNeverFitsIsCut)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    QImage image(400, 60, QImage::Format_RGB32);
    QPainter painter(&image);
    DrawCaret caret(&painter, QRectF(0, 0, 400, 60));
    caret.set(0x10);
    caret.caret = caret.marginRect();
    t->deviceCache.publishPainter(caret);
    EXPECT_EQ(caret.pageCount, 1);
    caret.caret = caret.marginRect();
    caret.caret.setTop(caret.caret.top() + 20);
    t->deviceCache.publishPainter(caret);
    EXPECT_EQ(caret.pageCount, 2);
}

// With 0x2010 the disk block carries the S.M.A.R.T. parameters and one row
// per attribute, a failing one in red; without it, neither.
TEST_F(QueueFixture, TheDiskBlockPrintsTheSmartTablesWhenAsked)
{
    std::unique_ptr<ScriptedTask> t(task(disk1, {disk1}));
    DeviceCache& cache = t->deviceCache;
    cache.smartRead = true;
    cache.smartParameters.valid = true;
    cache.smartParameters.model = QStringLiteral("Model <X>");
    cache.smartAttributes.valid = true;
    // Reallocated sectors below their threshold: a pre-failure attribute failing now.
    cache.smartAttributes.ids = {5, 194};
    cache.smartAttributes.values = {10, 100};
    cache.smartAttributes.worsts = {10, 90};
    cache.smartAttributes.thresholds = {36, 0};
    cache.smartAttributes.types = {0, 1};
    cache.smartAttributes.updated = {0, 0};
    cache.smartAttributes.whenFailed = {2, 0};
    cache.smartAttributes.rawValues = {812, 41};
    const QString reallocated = QStringLiteral("[005] ") + GetSmartAttributeName(5);
    for (const quint16 render : {quint16(0x10), quint16(0x2010)}) {
        SCOPED_TRACE(render);
        TextPage page;
        QPainter painter(&page);
        DrawCaret caret(&painter, QRectF(0, 0, 800, 3000));
        caret.set(render);
        caret.caret = caret.marginRect();
        cache.publishPainter(caret);
        painter.end();
        EXPECT_TRUE(page.has(QStringLiteral("Disk Information")));
        const bool smart = render == 0x2010;
        EXPECT_EQ(page.has(QStringLiteral("S.M.A.R.T. Parameters")), smart);
        EXPECT_EQ(page.has(QStringLiteral("Model <X>")), smart);
        EXPECT_EQ(page.has(reallocated), smart);
        EXPECT_EQ(page.has(QStringLiteral("Value 100, Worst 90, Threshold 0, Raw 41")), smart);
        if (smart) {
            EXPECT_EQ(page.colorOf(QStringLiteral("Value 10, Worst 10, Threshold 36, Raw 812")), QColor(Qt::red));
        }
    }
}
