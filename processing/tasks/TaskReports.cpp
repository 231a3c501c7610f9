// How tasks, their disk information and their records render themselves:
// report blocks, XML, property trees and tool tips.

#include "DrawCaret.h"
#include "Kernel/KernelTexts.h"
#include "NodeDevice.h"
#include "TextFunctions.h"
#include "XmlWriter.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"
#include "texts/OperationTexts.h"

#include <QLocale>
#include <QPainter>
#include <QTextDocumentFragment>

namespace {

// Either bit of a combined mask is enough here: 0x1010 passes with 0x10 alone, while the same mask
// given to all() needs 0x1000 as well.
bool any(const Attributes<RenderAttr>& a, quint16 bits)
{
    return a.testAny(bits);
}

bool all(const Attributes<RenderAttr>& a, quint16 bits)
{
    return a.testAll(bits);
}

// The order of the ids in these two lists is the order in which publishXml writes the entries.
const QList<int> kDiskIds = {2, 41, 51, 52, 28, 53, 17};
const QList<int> kGeometryIds = {58, 68, 66, 49};

// The element is written even when there is nothing to put in it: without valid parameters it has
// no model, serial or firmware, and with an empty attribute map it has no children.
void writeSmartXml(XmlWriter& writer, const SMART_PARAM& params, const SMART_ATTR_ARRAY& attributes)
{
    writer.writeStartElement(QStringLiteral("smart"));
    if (params.valid) {
        writer.writeAttribute(QStringLiteral("model"), params.model);
        writer.writeAttribute(QStringLiteral("serial"), params.serialNumber);
        writer.writeAttribute(QStringLiteral("firmware"), params.firmware);
    }
    const auto map = attributes.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // In a S.M.A.R.T. table an id of 0 marks an unused slot, not an attribute.
        if (it.key() == 0)
            continue;
        writer.writeStartElement(QStringLiteral("attribute"));
        writer.writeAttribute(QStringLiteral("id"), QString::number(it.key()));
        writer.writeAttribute(QStringLiteral("value"), QString::number(it->value));
        writer.writeAttribute(QStringLiteral("worst"), QString::number(it->worst));
        writer.writeAttribute(QStringLiteral("threshold"), QString::number(it->threshold));
        writer.writeAttribute(QStringLiteral("raw"), QString::number(it->rawValue));
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// The parameters, then one row per attribute, failing ones in red and
// warnings in orange.
void drawSmart(DrawCaret& caret, const SMART_PARAM& params, const SMART_ATTR_ARRAY& attributes)
{
    if (params.valid) {
        caret.drawSection(DeviceCache::tr("S.M.A.R.T. Parameters"));
        caret.drawField(DeviceCache::tr("Device Model"), params.model);
        caret.drawField(DeviceCache::tr("Serial Number"), params.serialNumber);
        caret.drawField(DeviceCache::tr("Firmware Version"), params.firmware);
    }
    const auto map = attributes.toMap();
    // Leaving here keeps the attribute heading from being drawn with no rows under it. The
    // parameters above have their own valid flag and may already be on the page.
    if (!attributes.valid || map.isEmpty())
        return;
    caret.drawSection(DeviceCache::tr("S.M.A.R.T. Attributes"));
    for (const SMART_ATTR& attr : map) {
        if (attr.id == 0)
            continue;
        // The failure rule is asked first, so an attribute that meets both rules comes out red.
        // One that meets neither passes an invalid QColor, meaning no colour of its own.
        const QColor color = attr.failureRuleHolds()   ? QColor(Qt::red)
                             : attr.warningRuleHolds() ? QColor(0xFF, 0x8C, 0x00)
                                                       : QColor();
        // The id is padded to three digits, so 5 becomes "[005]". The name goes in with the last
        // arg() call, so a percent sign in it cannot be taken for a placeholder.
        caret.drawField(QStringLiteral("[%1] %2").arg(attr.id, 3, 10, QLatin1Char('0')).arg(GetSmartAttributeName(attr.id)),
                        DeviceCache::tr("Value %1, Worst %2, Threshold %3, Raw %4")
                            .arg(attr.value)
                            .arg(attr.worst)
                            .arg(attr.threshold)
                            .arg(attr.rawValue),
                        color);
    }
}

// A record's target was a partition and not a drive: its sector range matters.
bool partitionTarget(int attributes)
{
    return (attributes & +NodeAttr::Partition) && !(attributes & +NodeAttr::Drive);
}

}

// ---- Disk information ----

void DeviceCache::publishPainter(DrawCaret& caret) const
{
    // The position, page count and top edge are taken before anything is drawn. They decide below
    // whether a second attempt is made and where it starts from.
    const QRectF saved = caret.caret;
    const int pageBefore = caret.pageCount;
    const double startTop = caret.caret.top();
    // The lambda works from the caret as it stands at each call, so the same code can draw the
    // block again after a page change. Both columns start from the same body rectangle.
    auto draw = [&] {
        caret.drawTitle(tr("Disk Information"));
        caret.moveRight(20, true);
        const QRectF body = caret.caret;
        // The split is at the middle of the page, not of the indented body: a page with left 40
        // and width 800 splits at 440, whatever the indent.
        const double middle = caret.page.left() + caret.page.width() / 2;
        caret.caret.setRight(middle);
        for (int id : {2, 52, 41, 51}) {
            // The flags are put back after each entry, so the extra 0x2000 bit affects entry 41
            // and does not leak into the ones after it.
            const quint32 flags = caret.style.valueFlags;
            if (id == 41)
                caret.style.valueFlags |= 0x2000;
            entries.drawEntry(propertyKey(id), caret, QColor());
            caret.style.valueFlags = flags;
        }
        // This must be read before the caret goes back to the body for the right column, or the
        // height of the left one is lost.
        const double leftBottom = caret.caret.top();
        caret.caret = body;
        caret.caret.setLeft(middle);
        for (int id : {58, 19, 68, 49})
            entries.drawEntry(propertyKey(id), caret, QColor());
        // The longer column sets where the block ends: with the left at 180 and the right at 150,
        // drawing goes on from 180.
        const double bottom = qMax(leftBottom, caret.caret.top());
        caret.caret = body;
        caret.caret.setTop(bottom);
    };
    draw();
    // No room left: start again once on a fresh page. A block that does not
    // fit even there is cut rather than started again page after page.
    if (!caret.testAny(0x200) && caret.caret.height() <= 0 && caret.pageCount == pageBefore &&
        startTop > caret.marginRect().top()) {
        // An unchanged page count shows that drawing did not move to a new page by itself, and a
        // start below the top margin that a fresh page offers more room. The partial block is
        // erased and the caret rectangle put back first, because draw() has changed its edges.
        caret.eraseFrom(startTop);
        caret.caret = saved;
        caret.newPage(true);
        draw();
    }
    // draw() leaves the caret at the indented left edge of the body, so the outer edge is restored
    // before moving on.
    caret.caret.setLeft(saved.left());
    caret.moveDown(25, true);
    // Both 0x2000 and 0x10 must be set. With just one of them the disk is not read at all.
    if (caret.testAll(0x2010)) {
        readSmart();
        drawSmart(caret, smartParameters, smartAttributes);
    }
}

void DeviceCache::publishXml(XmlWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("device"));
    for (int id : kDiskIds)
        entries.writeEntry(propertyKey(id), writer);
    // publishXmlBody calls this only with 0x10 set, and that bit alone satisfies the test, so a
    // task's report includes the geometry.
    if (any(writer, 0x1010)) {
        writer.writeStartElement(QStringLiteral("geometry"));
        for (int id : kGeometryIds)
            entries.writeEntry(propertyKey(id), writer);
        writer.writeEndElement();
    }
    if (all(writer, 0x2010)) {
        readSmart();
        writeSmartXml(writer, smartParameters, smartAttributes);
    }
    writer.writeEndElement();
}

// ---- Task ----

void ProcessingOptions::publishPainter(DrawCaret& caret) const
{
    caret.saveState();
    caret.style.labelFlags = 0x22;
    // The indent belongs to the section title and is applied only when that is drawn. The answer
    // is kept because the move to the right has to be undone under the same condition.
    const bool indent = !caret.testAny(0x200) && caret.testAny(0x1);
    if (caret.testAny(0x1))
        caret.drawSection(title());
    if (indent)
        caret.moveRight(20, true);
    if (caret.testAny(0x2))
        optionsHook59(caret);
    if (caret.testAny(0x4))
        errorFilter.publishPainter(caret);
    if (caret.testAny(0x10))
        deviceCache.publishPainter(caret);
    if (caret.testAny(0x20))
        optionsHook60(caret);
    if (indent)
        caret.moveRight(-20, true);
    // Restoring the state also brings back the old caret position. Only the top edge is carried
    // over, so whatever follows starts below this block with its former side edges.
    const QRectF at = caret.caret;
    caret.restoreState();
    caret.caret.setTop(at.top());
}

void ProcessingOptions::publishXmlBegin(XmlWriter& writer) const
{
    // The element stays open here and publishXmlBody does not close it either; the caller ends it
    // after the body.
    writer.writeStartElement(QStringLiteral("task"));
}

void ProcessingOptions::publishXmlBody(XmlWriter& writer) const
{
    // A title of nothing but spaces is treated as empty and gets no element.
    if (any(writer, 0x1) && !title().trimmed().isEmpty())
        writer.writeTextElement(QStringLiteral("title"), title().trimmed());
    // The bits select the same parts as in publishPainter, so a new part needs its test in both
    // methods to appear in both kinds of report.
    if (any(writer, 0x2))
        optionsHook61(writer);
    if (any(writer, 0x4))
        errorFilter.publishXml(writer);
    if (any(writer, 0x10))
        deviceCache.publishXml(writer);
    if (any(writer, 0x20))
        optionsHook62(writer);
}

void ProcessingOptions::fillCommonProperties(PropertyItem* root, bool stateTree)
{
    if (stateTree)
        root->addItem(tr("Title"), title());
    // Start and count both 0 mean that no range was set. A range from sector 0 with a count of
    // 2048 is still listed.
    if (rangeStart != 0 || rangeCount != 0)
        root->addItem(tr("Range"), rangeText(rangeStart, rangeCount, stateTree));
    if (!stateTree) {
        // The disk is held through a guard and may be gone by now, in which case its properties
        // are left out.
        if (NodeDevice* disk = device())
            root->appendChild(disk->properties());
        // A single target on the task's own disk gets no group, since the disk's properties are
        // already in the tree. The group appears for two or more records, or for one whose target
        // is gone or lies on another disk.
        bool subjects = size() > 1;
        if (size() == 1) {
            NodeCore* target = first()->target();
            subjects = !target || !device() || target->deviceNode() != device();
        }
        if (subjects) {
            PropertyItem* items = root->addGroup(tr("Subject Items"));
            for (ProcessTag* tag : records())
                items->appendChild(tag->properties());
        }
    }
    if (state() > 2) {
        m_entries.fillProperties(root);
        const QDateTime started = startTime();
        root->addItem(tr("Started"),
                      started.isNull() ? tr("Never") : started.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        root->addItem(tr("Elapsed Time"), formatDuration(quint32(elapsedSeconds())));
        // State 6 alone shows a result; the other states above 2 are reported as incomplete.
        if (state() == 6) {
            const quint8 r = result();
            // The result is compared as a whole value, not bit by bit: 0x02 gives a warning, but
            // 0x03 falls through to critical, as does 0.
            const int style = r == 0x01 ? PropertyItem::Success
                              : (r == 0x02 || r == 0x04) ? PropertyItem::Warning
                                                         : PropertyItem::Critical;
            root->addItem(tr("Execution Results"), resultText(), style);
        } else {
            root->addItem(tr("Execution Results"), tr("Process incomplete"), PropertyItem::Critical);
        }
    }
    root->appendChild(errorFilter.properties());
    if (performanceFilter.inUse)
        root->appendChild(performanceFilter.properties());
    if (smartFilter.enabled)
        root->appendChild(smartFilter.properties());
}

PropertyItem* ProcessingOptions::properties()
{
    // The tree is built anew on each call and not kept here, so the caller has to take charge of
    // it.
    auto* root = new PropertyItem(title() + QStringLiteral(" Attributes"));
    fillCommonProperties(root, false);
    return root;
}

PropertyItem* ProcessingOptions::fillStateProperties()
{
    auto* root = new PropertyItem(title() + QStringLiteral(" Attributes"));
    fillCommonProperties(root, true);
    return root;
}

// ---- Record ----

void ProcessTag::publishPainter(DrawCaret& caret) const
{
    caret.saveState();
    caret.style.labelFlags = 0x22;
    if (caret.testAny(0x1))
        m_entries.drawEntry(QStringLiteral("name"), caret, QColor());
    // The attributes come from the record itself, not from the target node, so this works after
    // the node has gone.
    if (partitionTarget(m_targetAttributes)) {
        m_targetEntries.drawEntry(propertyKey(66), caret, QColor());
        m_targetEntries.drawEntry(propertyKey(68), caret, QColor());
    }
    for (const char* key : {"started", "elapsed", "errors"})
        m_entries.drawEntry(QLatin1String(key), caret, QColor());
    // The result is drawn apart from the loop because it alone carries a colour.
    m_entries.drawEntry(QStringLiteral("result"), caret, resultColor(result()));
    const QRectF at = caret.caret;
    caret.restoreState();
    caret.caret.setTop(at.top());
}

void ProcessTag::publishXml(XmlWriter& writer) const
{
    // No element is opened here: the entries land in whichever one the caller has open.
    if (any(writer, 0x1))
        m_entries.writeEntry(QStringLiteral("name"), writer);
    if (partitionTarget(m_targetAttributes)) {
        m_targetEntries.writeEntry(propertyKey(66), writer);
        m_targetEntries.writeEntry(propertyKey(68), writer);
    }
    for (const char* key : {"started", "elapsed", "errors", "result"})
        m_entries.writeEntry(QLatin1String(key), writer);
}

PropertyItem* ProcessTag::properties()
{
    // The title may contain HTML markup, which a property tree would show literally, so it is
    // reduced to plain text.
    auto* root = new PropertyItem(QTextDocumentFragment::fromHtml(title()).toPlainText());
    m_targetEntries.fillProperties(root);
    m_entries.fillProperties(root);
    return root;
}

QString ProcessTag::toolTip(quint32 flags) const
{
    const QString elapsed = formatDuration(quint32(elapsedSeconds()));
    // Without 0x1000 the tip is plain text and returns from this block; the rest of the method
    // builds HTML.
    if (!(flags & 0x1000)) {
        QString text = message();
        if ((flags & 0x100) && state() == 4) {
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += QStringLiteral("%1% complete ").arg(m_progress);
            if (elapsedSeconds() != 0)
                text += QStringLiteral(" %1 elapsed").arg(elapsed);
            // A remaining time of -1 means there is no estimate. The plain form drops the phrase,
            // while the HTML form shows N/A.
            if ((flags & 0x300) && m_remaining != -1)
                text += QStringLiteral("   %1 left").arg(formatDuration(quint32(m_remaining)));
            if (limitErrorCount != 0)
                text += QLatin1Char('\n') + entryText(QStringLiteral("errors"));
        }
        if (flags & 0x800)
            text.remove(QLatin1Char('\n'));
        return text;
    }
    // Messages, names and error texts come from disks and files: escaped.
    QString text;
    if (flags & 0x300) {
        const QString left =
            QStringLiteral("&nbsp;&nbsp;&nbsp; <span style='white-space:nowrap;'><b>%1</b>&nbsp;left</span>")
                .arg(m_remaining == -1 ? tr("N/A") : formatDuration(quint32(m_remaining)));
        const QString done =
            QStringLiteral("<span style='white-space:nowrap;'><b>%1%</b>&nbsp;complete</span>&nbsp;&nbsp;&nbsp; ")
                .arg(m_progress);
        // All four values go in with one arg() call, which replaces them in a single pass. A
        // message containing "%2" therefore stays as it is.
        text = QStringLiteral("<span style='white-space:nowrap;'><b>%1</b></span><br/>%2<span "
                              "style='white-space:nowrap;'><b>%3</b>&nbsp;elapsed</span>%4<br/>")
                   .arg(message().toHtmlEscaped(), done, elapsed, left);
        // Both bits are needed for the start time and status; either one alone gives the short
        // progress form.
        if ((flags & 0x300) == 0x300) {
            const QLocale locale;
            text += tr("<span style='white-space:nowrap;'>Started <b>%1</b> at <b>%2</b></span><br/> ")
                        .arg(locale.toString(m_startTime.date(), QLocale::ShortFormat),
                             locale.toString(m_startTime.time(), QLocale::ShortFormat));
            if (isRunning()) {
                if (ProcessingOptions::featureEnabled(53) && performanceFilter.inUse)
                    text += QStringLiteral("<span style='white-space:nowrap;'>%1</span><br/> ")
                                .arg(performanceFilter.toolTip(flags));
            } else {
                text += tr("<span style='white-space:nowrap;'>Time taken: <b>%1</b></span><br/> ")
                            .arg(entryText(QStringLiteral("elapsed")).toHtmlEscaped());
            }
            // A running task with result 0 has nothing to report yet and takes the colour of 0x01.
            // In the other cases the colour follows the result.
            const QColor color = isRunning() && result() == 0 ? resultColor(0x01)
                                                              : resultColor(result());
            text += tr("<span style='white-space:nowrap;'>Status: <b style='color: %2'>%1</b></span>")
                        .arg(statusText(result()), color.name());
        }
        if (limitErrorCount != 0)
            text += QStringLiteral("<span style='white-space:nowrap;color: %1'>%2</b></span><br/> ")
                        .arg(resultColor(result()).name(), entryText(QStringLiteral("errors")).toHtmlEscaped());
    } else {
        text = QStringLiteral("<span style='white-space:nowrap;'>%1 <b>%2</b></span> ")
                   .arg(Core::OperationTexts::operationVerb(m_processKind), entryTextById(2).toHtmlEscaped());
    }
    if (flags & 0x800)
        text.replace(QStringLiteral("<br/>"), QStringLiteral("&nbsp;"));
    // This runs last so that it covers the colours of every part added above.
    if (flags & 0x4000)
        text = normalizeColorCodes(text);
    return text;
}
