// The text row's detect function: RTF, XML and its dialects, HTML and
// PostScript-based Illustrator files. Text has no length field, so one
// candidate reads the document character by character from the sector
// buffers as the scan passes them, and ends it at the first character that
// cannot belong to it. Nothing is read through the source.

#include "FileTypes.h"

#include <cstring>

namespace {

typedef const unsigned char* Bytes;

// Marks a candidate slot as free when held in startSector; drop and report both write it there.
const quint64 kNone = ~quint64(0);
const quint32 kUnknownKind = ~0u;
// Every keyword test has its characters at hand within this many bytes.
const unsigned kMargin = 40;
// Counted in sectors, not bytes: with 512-byte sectors a candidate may run for 4 GiB before it is
// given up.
const quint64 kLongestText = 0x800000;
// Lies above any byte value, so a keyword test that runs past the limit fails instead of matching.
const unsigned kNoCharacter = 0x100;

// The number goes to ReportFoundFile unchanged, so renumbering changes what is reported.
enum Kind { Rtf = 0, Xml = 1, Svg = 2, Html = 3, FictionBook = 4, ProjectFile = 5, UserFile = 6, Illustrator = 7 };

// Characters of one encoding over the window of the previous and current
// sectors; none past limit.
struct Characters {
    Bytes bytes;
    quint64 limit;
    unsigned encoding;
    unsigned size;

    // Encoding 0 is plain bytes, 1 UTF-8, 2 UTF-16 little-endian, anything else big-endian. A
    // UTF-16 character with a non-zero high byte becomes 0xFF, which matches no keyword and passes
    // the control-character tests. Without that, U+013C would read as '<' from its low byte 0x3C.
    unsigned At(quint64 p) const
    {
        if (p + size > limit)
            return kNoCharacter;
        switch (encoding) {
        case 0: return bytes[p];
        case 1: return bytes[p] >= 0x80 ? 0xFF : bytes[p];
        case 2: return bytes[p + 1] == 0 ? bytes[p] : 0xFF;
        default: return bytes[p] == 0 ? bytes[p + 1] : 0xFF;
        }
    }
    // The word (lower case) at p, letters compared ignoring case.
    bool Is(quint64 p, const char* word) const
    {
        for (; *word; ++word, p += size) {
            unsigned c = At(p);
            if (c >= 'A' && c <= 'Z')
                c |= 0x20;
            if (c != static_cast<unsigned char>(*word))
                return false;
        }
        return true;
    }
};

bool IsWhitespace(unsigned c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

// The zero test is needed because strchr also finds the terminating zero of the set, so an empty
// stack would match every set.
bool OneOf(quint8 top, const char* set) { return top != 0 && strchr(set, top) != nullptr; }

} // namespace

bool FileTypes::Detect_TXT()
{
    TextCandidate& t = m_txt;
    // The walk resumes in the previous sector's bytes: after a gap in the scan
    // they are not the document's.
    if (t.startSector != kNone
        && (m_currentSector != m_txtLastSector + 1 || m_currentSector - t.startSector >= kLongestText))
        t.startSector = kNone;
    m_txtLastSector = m_currentSector;

    const quint64 ss = m_sectorSize;
    Bytes window = reinterpret_cast<Bytes>(PreviousBytes());
    Bytes p0 = window + ss;
    quint64 p = 0;
    // Starts a fresh candidate at the current sector, replacing one underway. The walk skips the
    // byte-order mark, yet the mark counts in the size, since offsets are measured from the
    // sector's start.
    auto open = [&](quint8 encoding, quint64 from) {
        t = TextCandidate();
        t.startSector = m_currentSector;
        t.encoding = encoding;
        p = ss + from;
    };
    if (p0[0] == 0xEF && p0[1] == 0xBB && p0[2] == 0xBF)
        open(1, 3);
    else if (p0[0] == 0xFF && p0[1] == 0xFE)
        open(2, 2);
    else if (p0[0] == 0xFE && p0[1] == 0xFF)
        open(3, 2);
    else if (t.startSector == kNone)
        open(0, 0);
    else
        p = ss - kMargin + t.carry;

    // In the source's last sector the last bytes have no next call to wait
    // for: they are walked now, and a document whose end is known is closed.
    const quint64 sectorStart = m_currentSector * ss;
    // Besides ending the candidate, this keeps the unsigned subtraction below from wrapping.
    if (sectorStart >= m_sourceSize) {
        t.startSector = kNone;
        return true;
    }
    const bool last = m_sourceSize - sectorStart <= ss;
    // Built after the encoding is settled above. The limit cuts off buffer bytes beyond the
    // source: with 512-byte sectors and 276 bytes left, it is 788.
    const Characters text{window, ss + qMin(ss, m_sourceSize - sectorStart), t.encoding, t.encoding >= 2 ? 2u : 1u};
    // Stopping short leaves room for the longest keyword. "<visualstudiouserfile" takes 42 bytes
    // in UTF-16, and the last even p below the stop is 2 * ss - 42, so it just fits.
    const quint64 stop = last ? text.limit : 2 * ss - kMargin;
    const unsigned cs = text.size;
    // The document's byte offset of window position q.
    const quint64 shift = (m_currentSector - t.startSector) * ss;
    // Valid in the previous sector too: for a start in sector 10, current sector 12 and 512-byte
    // sectors, q = 500 gives 1024 + 500 - 512 = 1012, which is byte 500 of sector 11.
    auto position = [&](quint64 q) { return shift + q - ss; };
    quint8* stack = t.stack;
    // Start and kind are copied and the slot freed before the call, so the next sector can open a
    // new candidate.
    auto report = [&](quint64 size) {
        const quint64 start = t.startSector;
        const unsigned kind = t.kind;
        t.startSector = kNone;
        ReportFoundFile(kind, start, size, nullptr);
        return true;
    };
    auto drop = [&]() {
        t.startSector = kNone;
        return true;
    };

    while (p < stop) {
        const unsigned c = text.At(p);
        if (c == kNoCharacter)
            break;
        // Comes before the end test so that whitespace after a finished document is added to its
        // size: a final "}" followed by CR LF gains two bytes in a one-byte encoding. Whitespace
        // ahead of the first keyword is skipped too.
        if (IsWhitespace(c)) {
            if (t.end)
                t.end += cs;
            p += cs;
            continue;
        }
        if (t.end)
            return report(t.end);
        // The use of stack[0] depends on the kind: brace depth for RTF, a stage number for HTML,
        // and the count of open constructs for markup.
        if (t.kind == kUnknownKind) {
            if (text.Is(p, "%!ps-") && text.Is(p + 5 * cs, "adobe-")) {
                t.kind = Illustrator;
                stack[0] = 1;
                p += 11 * cs;
            } else if (text.Is(p, "{\\rtf")) {
                t.kind = Rtf;
                stack[0] = 1;
                p += 5 * cs;
            } else if (text.Is(p, "<?xml")) {
                t.kind = Xml;
                stack[0] = 1;
                stack[1] = '?';
                p += 5 * cs;
            } else if (text.Is(p, "<html")) {
                t.kind = Html;
                stack[0] = 3;
                p += 5 * cs;
            } else if (text.Is(p, "<!doctype")) {
                t.kind = Html;
                stack[0] = 1;
                p += 9 * cs;
            } else {
                return drop();
            }
            continue;
        }
        switch (t.kind) {
        case Rtf:
            if (c < 0x20)
                return drop();
            // The escaped character is stepped over with its backslash, so "\{" and "\}" leave the
            // brace depth alone. The step may pass the stop; the carry makes up for it.
            if (c == '\\') {
                p += 2 * cs;
                continue;
            }
            if (c == '{') {
                // The depth is one byte, and another increment would wrap it to 0.
                if (stack[0] == 255)
                    return drop();
                ++stack[0];
            } else if (c == '}') {
                if (stack[0] == 0)
                    return drop();
                if (--stack[0] == 0)
                    t.end = position(p) + cs;
            }
            p += cs;
            continue;
        case Html:
            if (c < 0x20)
                return drop();
            // Stage 1 is inside the doctype, 2 waits for "<html", 3 waits for "</html>", and 0
            // follows the end. A file that opens with "<html" starts at 3.
            if (stack[0] == 1 && c == '>') {
                stack[0] = 2;
            } else if (stack[0] == 2 && text.Is(p, "<html")) {
                stack[0] = 3;
                p += 5 * cs;
                continue;
            } else if (stack[0] == 3 && text.Is(p, "</html>")) {
                stack[0] = 0;
                t.end = position(p) + 7 * cs;
                p += 7 * cs;
                continue;
            }
            p += cs;
            continue;
        case Illustrator:
            if (c < 0x20)
                return drop();
            if (text.Is(p, "_e end")) {
                t.end = position(p) + 6 * cs;
                stack[0] = 0;
                p += 6 * cs;
            } else if (text.Is(p, "%%eof")) {
                t.end = position(p) + 5 * cs;
                p += 5 * cs;
            } else {
                p += cs;
            }
            continue;
        default:
            break;
        }

        // Markup: the stack holds the open constructs.
        quint8& depth = stack[0];
        const quint8 top = depth ? stack[depth] : 0;
        auto push = [&](quint8 construct) {
            ++depth;
            stack[depth] = construct;
        };
        // Only a tag outside all constructs picks the dialect, so an "<svg" nested in another
        // element leaves the kind as Xml.
        if (depth == 0 && t.kind == Xml && c == '<') {
            if (text.Is(p, "<svg"))
                t.kind = Svg;
            else if (text.Is(p, "<fictionbook"))
                t.kind = FictionBook;
            else if (text.Is(p, "<visualstudioproject"))
                t.kind = ProjectFile;
            else if (text.Is(p, "<visualstudiouserfile"))
                t.kind = UserFile;
        }
        const bool full = depth == 255;
        // Longer tokens are tested before the bare '<' and '>' they contain. Inside a comment or
        // CDATA, most tokens are stepped over without touching the stack.
        if (text.Is(p, "<!--")) {
            if (full || top == '-')
                return drop();
            if (depth == 0 || OneOf(top, "/<>?"))
                push('-');
            p += 4 * cs;
        } else if (text.Is(p, "-->")) {
            if (depth == 0 || OneOf(top, "/<>?"))
                return drop();
            if (top == '-')
                --depth;
            p += 3 * cs;
        } else if (text.Is(p, "<![cdata")) {
            if (full || OneOf(top, "/<?D"))
                return drop();
            if (depth == 0 || top == '>')
                push('D');
            p += 8 * cs;
        } else if (text.Is(p, "]]>")) {
            if (depth == 0 || OneOf(top, "/<>?"))
                return drop();
            if (top == 'D')
                --depth;
            p += 3 * cs;
        } else if (text.Is(p, "<?")) {
            if (full || OneOf(top, "/<?"))
                return drop();
            if (depth == 0 || top == '>')
                push('?');
            p += 2 * cs;
        } else if (text.Is(p, "?>")) {
            if (depth == 0 || OneOf(top, "/<>"))
                return drop();
            if (top == '?')
                --depth;
            p += 2 * cs;
        } else if (text.Is(p, "</")) {
            if (full || depth == 0 || OneOf(top, "/<?"))
                return drop();
            // The end tag takes over its element's entry, so the '>' that closes it removes the
            // element as well.
            if (top == '>')
                stack[depth] = '/';
            p += 2 * cs;
        } else if (c == '<') {
            if (full)
                return drop();
            if (depth == 0 && text.Is(p + cs, "!doctype")) {
                depth = 1;
                stack[1] = '!';
                p += 9 * cs;
                continue;
            }
            if (depth == 0 || OneOf(top, "/<>?"))
                push('<');
            p += cs;
        } else if (text.Is(p, "/>")) {
            if (depth == 0 || OneOf(top, "/>?"))
                return drop();
            if (top == '<')
                --depth;
            p += 2 * cs;
        } else if (c == '>') {
            if (depth == 0 || top == '>' || top == '?')
                return drop();
            if (top == '!' || top == '/')
                --depth;
            else if (top == '<')
                stack[depth] = '>';
            p += cs;
        } else if (depth == 0) {
            // The document ended before this character, and what follows it
            // is no part of it.
            return report(position(p));
        } else {
            if (c < 0x20)
                return drop();
            p += cs;
        }
    }
    if (t.startSector == kNone)
        return true;
    if (last) {
        if (t.end)
            return report(t.end);
        // Markup whose last construct closed ends with the source.
        if (t.kind != kUnknownKind && t.kind != Rtf && t.kind != Html && t.kind != Illustrator && stack[0] == 0)
            return report(position(p));
        return drop();
    }
    // Keeps how far the last step went past the stop. With 512-byte sectors the stop is 984; p =
    // 986 gives 2, and the next call resumes at 512 - 40 + 2 = 474, the same byte one sector
    // further back in the window.
    t.carry = p - (2 * ss - kMargin);
    return true;
}
