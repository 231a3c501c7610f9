#include "state/CachedEntries.h"

#include "DrawCaret.h"
#include "TextFunctions.h"
#include "XmlWriter.h"

void CachedEntries::setEntry(const QString& key, const QString& title, const QString& text)
{
    insert(key, NamedEntry{title, text, 0});
}

QString CachedEntries::text(const QString& key) const
{
    const auto it = constFind(key);
    return it == constEnd() ? QString() : it->text;
}

QString& CachedEntries::textRef(const QString& key)
{
    return (*this)[key].text;
}

bool CachedEntries::hasText(const QString& key) const
{
    return !text(key).isEmpty();
}

void CachedEntries::publishPainter(DrawCaret& caret) const
{
    for (auto it = constBegin(); it != constEnd(); ++it) {
        if (!it->hidden)
            caret.drawField(it->title, it->text);
    }
}

void CachedEntries::publishXml(XmlWriter& writer) const
{
    for (auto it = constBegin(); it != constEnd(); ++it) {
        if (!it->hidden)
            writer.writeTitled(it.key(), {it->title, it->text});
    }
}

PropertyItem* CachedEntries::fillProperties(PropertyItem* root)
{
    for (auto it = constBegin(); it != constEnd(); ++it) {
        if (it->hidden)
            continue;
        const QString title = stripHtmlTags(it->title);
        const QString text = stripHtmlTags(it->text);
        if (title.isEmpty() && text.isEmpty())
            continue;
        root->addItem(title.isEmpty() ? QStringLiteral("[%1]").arg(it.key()) : title, text);
    }
    return root;
}

QString CachedEntries::toolTip(quint32 flags) const
{
    const bool html = flags & 0x1000;
    QString tip;
    for (auto it = constBegin(); it != constEnd(); ++it) {
        if (it->hidden || it->text.isEmpty())
            continue;
        tip += (html ? QStringLiteral("<span style='white-space:nowrap;'>%1: <b>%2</b></span> ")
                     : QStringLiteral("%1: %2; "))
                   .arg(it->title, it->text);
    }
    return tip;
}

void CachedEntries::drawEntry(const QString& key, DrawCaret& caret, const QColor& color) const
{
    const auto it = constFind(key);
    if (it != constEnd())
        caret.drawField(it->title + QLatin1Char(':'), it->text, color);
}

void CachedEntries::writeEntry(const QString& key, XmlWriter& writer) const
{
    const auto it = constFind(key);
    if (it != constEnd())
        writer.writeTitled(key, {it->title, it->text});
}
