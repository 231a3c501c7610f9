/*
 * Keeps a tree of titled values and renders it as item-model rows, HTML, plain text, XML, log
 * entries or a painted report. Parents own their children through the vector they derive from,
 * while the parent pointer set in appendChild serves the hidden test, model lookups and HTML
 * spacing. PropertyModel stores raw item pointers in its indexes, so the tree must be finished
 * before a view reads it. The renderers walk the children in order, and of these only rich HTML
 * leaves hidden items out.
 */
#include "Property.h"

#include "ApplicationLog.h"
#include "DrawCaret.h"
#include "Themes.h"
#include "XmlWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>

namespace {
constexpr int kTitleWidth = 45;
constexpr int kIndentStep = 2;

// PropertyItem is no QObject and has no tr of its own, so calls in its members resolve to this one
// and share its translation context.
QString tr(const char* text)
{
    return QCoreApplication::translate("PropertyItem", text);
}

// The indent counts towards the width, so values line up across levels: at indent 4, "Size" is
// padded to 41 characters with 37 dots. A longer title is kept whole.
QString dottedTitle(const QString& title, int indent)
{
    return title.leftJustified(kTitleWidth - indent, QLatin1Char('.'));
}
}

PropertyModel::PropertyModel(PropertyItem* root) : m_root(root) {}

PropertyModel::~PropertyModel()
{
    // Deletes the whole tree, since each item deletes its children.
    delete m_root;
}

PropertyItem* PropertyModel::itemFromIndex(const QModelIndex& index) const
{
    // An invalid index stands for the root, which makes the root's children the top rows. The
    // result is null when the model has no root.
    return index.isValid() ? static_cast<PropertyItem*>(index.internalPointer()) : m_root;
}

QModelIndex PropertyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_root || row < 0 || column < 0)
        return QModelIndex();
    // child answers null for a row past the end, which becomes an invalid index.
    PropertyItem* child = itemFromIndex(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PropertyModel::parent(const QModelIndex& index) const
{
    const PropertyItem* item = itemFromIndex(index);
    PropertyItem* above = item ? item->parent() : nullptr;
    // Children of the root are top rows and report no parent. For root > Disk > Size, the parent
    // of Size is the index of Disk, and the parent of Disk is invalid.
    if (!above || above == m_root || !above->parent())
        return QModelIndex();
    // Items do not store their row, so it is searched for among the siblings. Column 0 matches
    // rowCount, which hangs children there.
    return createIndex(above->parent()->indexOf(above), 0, above);
}

int PropertyModel::rowCount(const QModelIndex& parent) const
{
    // Rows hang under the first column only.
    if (parent.column() > 0)
        return 0;
    const PropertyItem* item = itemFromIndex(parent);
    return item ? item->childCount() : 0;
}

int PropertyModel::columnCount(const QModelIndex&) const
{
    // An empty tree shows nothing, not even its header.
    return m_root && m_root->childCount() > 0 ? 3 : 0;
}

QVariant PropertyModel::data(const QModelIndex& index, int role) const
{
    const PropertyItem* item = itemFromIndex(index);
    if (!item)
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (column == 0)
            return item->title;
        if (column == 1)
            return item->value;
        if (column == 2)
            return item->description;
        return QVariant();
    case Qt::FontRole: {
        QFont font;
        // isEmpty is the vector's: items with children are bold, whether or not they have a value.
        font.setBold(!item->isEmpty());
        font.setItalic(item->isHidden());
        return font;
    }
    case Qt::TextAlignmentRole:
        return column == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignTop)) : QVariant();
    case Qt::ForegroundRole:
        // The value column keeps its style colour even for hidden items; grey applies to the other
        // columns.
        if (column == 1)
            return PropertyItem::styleColor(item->style);
        return item->isHidden() ? QVariant(QColor(QStringLiteral("#808080"))) : QVariant();
    default:
        return QVariant();
    }
}

QVariant PropertyModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QCoreApplication::translate("PropertyModel", "Name");
    if (section == 1)
        return QCoreApplication::translate("PropertyModel", "Value");
    return QCoreApplication::translate("PropertyModel", "Description");
}

PropertyItem* PropertyItem::appendChild(PropertyItem* child)
{
    if (!child)
        return nullptr;
    // The child must not already sit under another parent: it is not removed there, and both would
    // delete it.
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

// The type of the third argument picks the overload: true hides the row, while 1 or Critical sets
// its style.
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
    // 31 December 1979 is skipped and 1 January 1980 is kept. As a skipped date returns this item,
    // callers should not treat the result as the new row.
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

// Copies the subtree as a new last child. The item must not be this one or an ancestor of it, as
// the walk would then meet its own copies and not end.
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
    // The copy has no parent, so the caller owns it until it is added to a tree or given to a
    // model.
    auto* copy = new PropertyItem(title, value, description, style, false);
    for (const PropertyItem* child : *this)
        copy->appendCopy(child);
    return copy;
}

bool PropertyItem::isHidden() const
{
    // Hiding is inherited: one hidden ancestor hides the whole branch, though the flags of the
    // items below stay unset.
    for (const PropertyItem* item = this; item; item = item->m_parent) {
        if (item->hidden)
            return true;
    }
    return false;
}

QColor PropertyItem::styleColor(int style)
{
    // In the order of the Style enum, which indexes it; a new style needs an entry here and in
    // publishXml. Values out of range fall back to the normal colour.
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
    // The first child and a root get no leading break, so a block does not open with a blank line.
    const bool laterSibling = m_parent && m_parent->indexOf(this) > 0;
    QString html;
    if (!value.isEmpty()) {
        // One arg call with all the strings fills the places in a single pass, so a "%1" inside a
        // title or value stays literal.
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
    // Values start at column 45 at any depth, because dottedTitle takes off the blanks written
    // before the title.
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
    // Holds for all rows of this section and is added back at the end. The moves to the right are
    // paired with equal moves back, so an early return would shift whatever is drawn next.
    caret.style.labelWidth -= kLabelNarrowing;
    for (const PropertyItem* item : *this) {
        if (item->value.isEmpty())
            caret.drawTitle(item->title);
        else
            caret.drawField(item->title + QLatin1Char(':'), item->value);
        caret.moveRight(kIndent, true);
        // The second and last level painted; children of these rows are left out.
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
    // Normal is left out, so a missing attribute means normal. Attributes belong to the start tag
    // and therefore come before the text and the children.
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
    // Raised before use, so the first item pads its title to 43 characters and its children to 41.
    // The matching decrement brings it back to 0 for the next tree, and each thread has its own
    // count.
    indent += kIndentStep;
    const QString text = value.isEmpty() ? title : dottedTitle(title, indent) + value;
    LogEntry* entry = ApplicationLog::log(text, 64, 0x210, parent);
    for (const PropertyItem* child : *this)
        child->publishToLog(entry);
    indent -= kIndentStep;
}
