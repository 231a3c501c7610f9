/*
 * Describes a search in words for the results and compares two searches. patternText() turns the
 * raw bytes into printable text, which title() uses as it is and description() escapes for rich
 * text.
 */
#include "Criteria.h"

#include "CodePage.h"
#include "TextFunctions.h"

#include <QCoreApplication>

namespace HexEditor {
namespace Search {

namespace {

// Criteria is no QObject, so the translation context is named here by hand.
QString tr(const char* text)
{
    return QCoreApplication::translate("HexEditor::Search::Criteria", text);
}

}

QString patternText(const QByteArray& pattern)
{
    QString text = decodeSystem8Bit(pattern);
    // Replaces by position, which relies on one character per byte: 41 0A 42 reads "A.B".
    for (int i = 0; i < pattern.size() && i < text.size(); ++i) {
        if (quint8(pattern[i]) < 32)
            text[i] = QLatin1Char('.');
    }
    return text;
}

void Criteria::reset()
{
    *this = Criteria();
}

QString Criteria::title() const
{
    // One arg() call with all three strings replaces them in a single pass, so a pattern that
    // contains "%2" is not taken for a placeholder.
    return tr("'%1', %2, %3 case")
        .arg(patternText(pattern), direction == 1 ? tr("Up") : tr("Down"), ignoreCase ? tr("ignoring") : tr("matching"));
}

QString Criteria::description() const
{
    // Stays empty for a plain search, as block does without per-block search; their places in the
    // text then vanish.
    QString how;
    if (regex)
        how = tr("Using Regular Expressions");
    else if (wildcards)
        how = tr("Using Wildcards,");
    QString block;
    if (perBlock)
        block = tr("In block of <b>%1</b> bytes at offset <b>%2</b> bytes starting from <b>%3</b>;")
                    .arg(blockSize)
                    .arg(blockOffset)
                    .arg(blockFromCursor ? tr("cursor position") : tr("beginning"));
    // The pattern comes from disk bytes or the user: as text, never as markup.
    return tr("%1: <b>%2 (%3)</b>; </br>Searching <b>%4</b>, <b>%5</b> case; </br>%6 </br>%7")
        .arg(perBlock ? tr("Per block search using pattern") : tr("Pattern"), patternText(pattern).toHtmlEscaped(),
             toHexText(pattern, 4, true), direction == 1 ? tr("Up") : tr("Down"),
             ignoreCase ? tr("ignoring") : tr("matching"), how, block);
}

bool Criteria::sameSearch(const Criteria& other) const
{
    return pattern == other.pattern && direction == other.direction && ignoreCase == other.ignoreCase &&
           regex == other.regex && wildcards == other.wildcards && negate == other.negate &&
           perBlock == other.perBlock && blockFromCursor == other.blockFromCursor && blockSize == other.blockSize &&
           blockOffset == other.blockOffset;
}

}
}
