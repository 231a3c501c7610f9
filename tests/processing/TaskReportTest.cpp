// Tasks and records as report XML, property trees, tool tips and report blocks.

#include "DrawCaret.h"
#include "TaskQueueTestSupport.h"
#include "XmlWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace TaskQueueTest;

namespace {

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
    EXPECT_EQ(xml, QString::fromUtf8(golden.readAll()));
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
