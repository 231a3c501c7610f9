/*
 * Turns record values into the clean text that XML elements and property rows take, and keeps the
 * shared list of group titles shown collapsed.
 */
#include "RecordFields.h"

#include "GenericView.h"
#include "TextFunctions.h"
#include "XmlWriter.h"

namespace Hardware::Fields {

void collapseTitle(const QString& title)
{
    QStringList& titles = Framework::GenericView::collapsedGroups();
    if (!titles.contains(title, Qt::CaseSensitive))
        titles.append(title);
}

QString xmlText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        // Tabs and line breaks lie below 0x20 and go too: "A", tab, "B" becomes "AB".
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF)
            clean.append(c);
    }
    return clean;
}

void writeTextElement(XmlWriter& writer, const QString& name, const QString& text)
{
    if (!text.isEmpty())
        writer.writeTextElement(name, xmlText(text).trimmed());
}

QString formatByteSizeText(quint64 count)
{
    return formatByteSize(count);
}

}
