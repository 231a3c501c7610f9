#include "Property.h"

#include "ApplicationLog.h"
#include "DrawCaret.h"
#include "Themes.h"
#include "XmlWriter.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {
constexpr int kTitleWidth = 45;
constexpr int kIndentStep = 2;

void addRows(QStandardItem* parent, const PropertyItem* item)
{
    for (const PropertyItem* child : *item) {
        QList<QStandardItem*> row{new QStandardItem(child->title), new QStandardItem(child->value),
                                  new QStandardItem(child->description)};
        addRows(row.first(), child);
        parent->appendRow(row);
    }
}

QString tr(const char* text)
{
    return QCoreApplication::translate("PropertyItem", text);
}

QString dottedTitle(const QString& title, int indent)
{
    return title.leftJustified(kTitleWidth - indent, QLatin1Char('.'));
}
}

PropertyModel::PropertyModel(const PropertyItem* root, QObject* parent) : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({tr("Name"), tr("Value"), tr("Description")});
    if (root)
        addRows(invisibleRootItem(), root);
}

PropertyItem* PropertyItem::appendChild(PropertyItem* child)
{
    if (!child)
        return nullptr;
    child->m_parent = this;
    append(child);
    return child;
}

PropertyItem* PropertyItem::addItem(const QString& title, const QString& value, const QString& description,
                                    int style, bool hidden)
{
    return appendChild(new PropertyItem(title, value, description, style, hidden));
}

PropertyItem* PropertyItem::addItem(const QString& title, const QString& value, int style, bool hidden)
{
    return addItem(title, value, QString(), style, hidden);
}

PropertyItem* PropertyItem::addItem(const QString& title, const QString& value, bool hidden)
{
    return addItem(title, value, QString(), Normal, hidden);
}

PropertyItem* PropertyItem::addGroup(const QString& title)
{
    return addItem(title, QString(), QString(), Normal, false);
}

PropertyItem* PropertyItem::addDateTime(const QString& title, const QDateTime& dateTime, const QString& format)
{
    if (dateTime.isNull() || dateTime.date().year() <= 1979)
        return this;
    return addItem(title, dateTime.toString(format), Normal);
}

PropertyItem* PropertyItem::addYesNo(const QString& title, bool value, qint8 expected, const QString& description,
                                     bool hidden)
{
    int itemStyle = Normal;
    if (expected >= 0)
        itemStyle = value == (expected > 0) ? Success : Warning;
    return addItem(title, value ? tr("Yes") : tr("No"), description, itemStyle, hidden);
}

void PropertyItem::appendCopy(const PropertyItem* item)
{
    if (!item)
        return;
    PropertyItem* copy = addItem(item->title, item->value, item->description, item->style, false);
    for (const PropertyItem* child : *item)
        copy->appendCopy(child);
}

PropertyItem* PropertyItem::clone() const
{
    auto* copy = new PropertyItem(title, value, description, style, false);
    for (const PropertyItem* child : *this)
        copy->appendCopy(child);
    return copy;
}

bool PropertyItem::isHidden() const
{
    for (const PropertyItem* item = this; item; item = item->m_parent) {
        if (item->hidden)
            return true;
    }
    return false;
}

QColor PropertyItem::styleColor(int style)
{
    static const char* const keys[] = {"text/normal", "text/critical", "text/success", "text/warning",
                                       "text/disabled"};
    const char* key = style >= 0 && style <= Disabled ? keys[style] : keys[0];
    return ThemePalette::current().color(QLatin1String(key));
}

QString PropertyItem::toHtml(quint32 flags) const
{
    if (!(flags & RenderRichText))
        return toPlainText(flags, 0);
    if (isHidden())
        return QString();
    const bool laterSibling = m_parent && m_parent->indexOf(this) > 0;
    QString html;
    if (!value.isEmpty()) {
        html = QStringLiteral("%1<span style='white-space:nowrap;'>%2: <b style='color:%4'>%3</b></span> ")
                   .arg(!isEmpty() && laterSibling ? QStringLiteral("<br/>") : QString(), title, value,
                        styleColor(style).name());
    } else if (!isEmpty()) {
        html = QStringLiteral("%1<span style='white-space:nowrap;'><b>%2</b></span><br/>")
                   .arg(laterSibling ? QStringLiteral("<br/>") : QString(), title);
    }
    if (flags & RenderChildren) {
        for (const PropertyItem* child : *this)
            html += child->toHtml(flags);
    }
    return html;
}

QString PropertyItem::toPlainText(quint32 flags, int indent) const
{
    const QString blanks(indent, QLatin1Char(' '));
    QString text = value.isEmpty() ? tr("%1%2\n").arg(blanks, title)
                                   : tr("%1%2%3\n").arg(blanks, dottedTitle(title, indent), value);
    if (flags & RenderChildren) {
        for (const PropertyItem* child : *this)
            text += child->toPlainText(flags, indent + kIndentStep);
    }
    return text;
}

double PropertyItem::publishPainter(DrawCaret& caret) const
{
    // Rows sit under their heading, so their labels may be narrower.
    constexpr double kIndent = 20, kLabelNarrowing = 200, kGroupGap = 12.5;
    caret.drawSection(title);
    caret.moveRight(kIndent, true);
    caret.style.labelWidth -= kLabelNarrowing;
    for (const PropertyItem* item : *this) {
        if (item->value.isEmpty())
            caret.drawTitle(item->title);
        else
            caret.drawField(item->title + QLatin1Char(':'), item->value);
        caret.moveRight(kIndent, true);
        for (const PropertyItem* row : *item)
            caret.drawField(row->title + QLatin1Char(':'), row->value);
        caret.moveRight(-kIndent, true);
        if (item->value.isEmpty())
            caret.moveDown(kGroupGap, true);
    }
    caret.moveRight(-kIndent, true);
    caret.style.labelWidth += kLabelNarrowing;
    return caret.style.labelWidth;
}

void PropertyItem::publishXml(XmlWriter& writer) const
{
    static const char* const styles[] = {"", "critical", "success", "warning", "disabled"};
    writer.writeStartElement(QStringLiteral("item"));
    writer.writeAttribute(QStringLiteral("title"), title);
    if (style != Normal)
        writer.writeAttribute(QStringLiteral("style"),
                              QLatin1String(style > 0 && style <= Disabled ? styles[style] : ""));
    if (!value.isEmpty())
        writer.writeCharacters(value);
    for (const PropertyItem* child : *this)
        child->publishXml(writer);
    writer.writeEndElement();
}

void PropertyItem::publishToLog(LogEntry* parent) const
{
    // Depth counts from the first logged item, as the log view indents by entry already.
    static thread_local int indent = 0;
    indent += kIndentStep;
    const QString text = value.isEmpty() ? title : dottedTitle(title, indent) + value;
    LogEntry* entry = ApplicationLog::log(text, 64, 0x210, parent);
    for (const PropertyItem* child : *this)
        child->publishToLog(entry);
    indent -= kIndentStep;
}
