/*
 * Turns a text document of user-written file types into templates and runs them against the
 * sectors of a search. Reading splits the text into sections, compiles script lines into
 * operations and builds the patterns, each with the literal bytes a match must begin with; a
 * broken template stays in the list, disabled, beside its error. During the search,
 * Detect_Templates tests those bytes first, then the expressions, and then either runs the size
 * script at once or keeps a candidate that later calls end at a footer or at the maximum size. The
 * parsed list and this search state share m_templates, and the arrays kept per template must be
 * sized by ResetTemplateState before sectors are searched.
 */
#include "FileTypeTemplates.h"
#include "FileTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// ---- The document ----

struct DocLine {
    // Kept as written, blanks included; the users of a line trim what they take from it.
    QString text;
    int number; // 1-based, in the text as given
};

// One [name] block. Lines that begin with ";" are left out of body, so an index into body is not a
// line number; DocLine::number carries that for the messages.
struct DocSection {
    QString name;
    QVector<DocLine> body;
    // Case-folded key -> its first line in body.
    QHash<QString, int> keys;
};

// Read is called once, then Section and Value answer from the maps. Section hands out pointers
// into m_sections, so they hold as long as the document lives and is not read again.
class TemplatesDocument {
public:
    // False, with the reason, when the text is not a document at all.
    bool Read(const QString& source, QString* error)
    {
        // Line breaks become "\n", the pairs first: with the lone "\r" replaced first, "a\r\nb"
        // would turn into three lines and the reported numbers would run ahead of the text.
        QString text = source;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The whole text is checked before any section is stored. ScriptCompiler depends on this,
        // since it marks blanks inside strings with character 1 and must not meet that character
        // in the input.
        for (int i = 0; i < lines.size(); ++i)
            for (const QChar c : lines[i])
                if (c.unicode() < 32 && c != QLatin1Char('\t')) {
                    *error = QStringLiteral("Line %1 holds the control character %2: the templates are not read.")
                                 .arg(i + 1)
                                 .arg(c.unicode());
                    return false;
                }
        for (int i = 0; i < lines.size(); ++i) {
            const QString trimmed = lines[i].trimmed();
            if (trimmed.startsWith(QLatin1Char(';')))
                continue;
            // Both brackets are needed, so a pattern line such as "[ab]c = 0 | 4" stays in the
            // body of its section.
            if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
                m_sections.append({trimmed.mid(1, trimmed.size() - 2).trimmed(), {}, {}});
                continue;
            }
            // Text before the first header belongs to no section and is dropped.
            if (!m_sections.isEmpty())
                m_sections.last().body.append({lines[i], i + 1});
        }
        // The text's last line ends at its last line break.
        if (!m_sections.isEmpty())
            while (!m_sections.last().body.isEmpty() && m_sections.last().body.last().text.isEmpty())
                m_sections.last().body.removeLast();
        // Looked up once per template each: read into maps once, so that a
        // document of many thousand templates costs no more than its length.
        for (int i = 0; i < m_sections.size(); ++i) {
            DocSection& section = m_sections[i];
            const QString folded = section.name.toCaseFolded();
            if (!m_byName.contains(folded)) // the first of a name counts
                m_byName.insert(folded, i);
            for (int j = section.body.size() - 1; j >= 0; --j) {
                const QString& text = section.body[j].text;
                const int equals = text.indexOf(QLatin1Char('='));
                if (equals >= 0)
                    section.keys.insert(text.left(equals).trimmed().toCaseFolded(), j);
            }
        }
        return true;
    }

    // Finds a section without regard to case or outer blanks. Null stands both for an empty name
    // and for an unknown one; the caller tells them apart, as an absent FOOTER is fine but a named
    // one that does not exist is an error.
    const DocSection* Section(const QString& name) const
    {
        const QString wanted = name.trimmed();
        if (wanted.isEmpty())
            return nullptr;
        const auto found = m_byName.constFind(wanted.toCaseFolded());
        return found == m_byName.cend() ? nullptr : &m_sections[found.value()];
    }

    // The first line of the key; empty when there is none.
    static QString Value(const DocSection* section, const QString& key, int* line = nullptr)
    {
        // A null section reads as one without keys, so a template whose own section is missing can
        // still go through all its settings and end up with the defaults.
        if (!section)
            return QString();
        const auto found = section->keys.constFind(key.toCaseFolded());
        if (found == section->keys.cend())
            return QString();
        // The line number is written when the key is found and left untouched otherwise, so
        // callers set it to 0 beforehand.
        const DocLine& l = section->body[found.value()];
        if (line)
            *line = l.number;
        // Cuts at the first "=", so "KEY = a=b" gives "a=b". An absent key and a key with nothing
        // after the sign give the same empty result.
        return l.text.mid(l.text.indexOf(QLatin1Char('=')) + 1).trimmed();
    }

private:
    QVector<DocSection> m_sections;
    // Case-folded name to its index in m_sections. Indexes stay right while the vector grows,
    // which pointers would not.
    QHash<QString, int> m_byName;
};

// ---- SCRIPT compilation ----

const QChar kProtectedBlank(0x01); // control characters never reach here

// The first character alone decides, so hexadecimal numbers need a leading digit: 0FFh is the
// number 255, while FFh is taken for a variable.
bool IsNumberToken(const QString& token) { return !token.isEmpty() && token.at(0).isDigit(); }

// The size test keeps a single quote from serving as both the opening and the closing one.
bool IsTextToken(const QString& token)
{
    return token.size() >= 2 && token.startsWith(QLatin1Char('"')) && token.endsWith(QLatin1Char('"'));
}

// Compiles one script line at a time into an operation whose operands are either kind 0, an index
// into the template's variables, or kind 1, a constant. New names are added to the variables as
// they appear. Labels are only looked up, so the template's label list must be complete before the
// first line is compiled.
class ScriptCompiler {
public:
    explicit ScriptCompiler(FileTypeTemplate& t) : m_t(t) {}

    // False with the reason when the line cannot be read; the operation may then be half filled,
    // and the caller has to reset it. A line with nothing but blanks or a comment succeeds and
    // leaves the default operation.
    bool Compile(const QString& raw, TemplateScriptOp* op, QString* why)
    {
        *op = TemplateScriptOp();
        // SIZE must be variable 0, because the search takes the result of a script from that place
        // whatever the script's own names are.
        if (m_t.variables.isEmpty())
            m_t.variables.append(QStringLiteral("SIZE"));
        // The comment goes first: a ";" outside a string ends the line.
        QString line = raw;
        // Tracks the quotes so that a ";" inside a string does not cut the line there.
        bool inString = false;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('"'))
                inString = !inString;
            else if (line[i] == QLatin1Char(';') && !inString) {
                line.truncate(i);
                break;
            }
        }
        // Done after the comment is cut, so that separators and tabs in a comment cost nothing and
        // cannot add tokens.
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        // Sets blanks around the separators so that they become tokens of their own: "A=SUM(B,2)"
        // and "A = SUM ( B , 2 )" both give eight tokens. The characters <, > and ! are not in the
        // list, so a comparison needs a blank before it.
        for (const char c : {':', '=', ',', '(', ')'})
            line.replace(QLatin1Char(c), QStringLiteral(" %1 ").arg(QLatin1Char(c)));
        // Blanks inside strings do not split.
        int quote = -1;
        // quote holds the position of an open quote, or -1 outside a string. If it is still set
        // after the loop, the last quote was not closed.
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('"'))
                quote = quote < 0 ? i : -1;
            else if (quote >= 0 && line[i] == QLatin1Char(' '))
                line[i] = kProtectedBlank;
        }
        if (quote >= 0) {
            *why = QStringLiteral("a double quote has no partner");
            return false;
        }
        // Runs of blanks count as one split, so spacing does not change the token count on which
        // the forms below depend.
        QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString& token : tokens)
            token.replace(kProtectedBlank, QLatin1Char(' '));

        if (tokens.size() >= 2 && tokens[1] == QLatin1String(":")) {
            // EXIT is label 0 and means the end of the script, so a line that took the name would
            // make the jump ambiguous.
            if (tokens[0].compare(QLatin1String("EXIT"), Qt::CaseInsensitive) == 0) {
                *why = QStringLiteral("EXIT cannot label a line");
                return false;
            }
            // The search starts at 1 to pass over EXIT. The number found is an index into the
            // template's labels, not a line.
            const int label = Label(tokens[0], 1);
            if (label < 0) {
                *why = QStringLiteral("the label %1 is not known").arg(tokens[0]);
                return false;
            }
            op->label = label;
            // With the label gone, the forms below can count from token 0: "again : X = 1" leaves
            // "X = 1".
            tokens.erase(tokens.begin(), tokens.begin() + 2);
        }
        // A label may stand alone on its line; the operation then carries the label and no
        // statement.
        if (tokens.isEmpty())
            return true;
        const int n = tokens.size();

        // D = F ( A , B )
        if (n == 8 && tokens[1] == QLatin1String("=") && tokens[3] == QLatin1String("(")
            && tokens[5] == QLatin1String(",") && tokens[7] == QLatin1String(")")) {
            // The names and kCodes are matched by position, and the loop below runs over eleven of
            // them; a new function needs an entry in both and a higher limit.
            static const char* const kNames[] = {"ENDIAN", "SUM", "SUB", "MUL", "DIV", "SHL",
                                                 "SHR",    "AND", "OR",  "XOR", "READ"};
            static const int kCodes[] = {TemplateOp::Endian, TemplateOp::Sum, TemplateOp::Sub, TemplateOp::Mul,
                                         TemplateOp::Div,    TemplateOp::Shl, TemplateOp::Shr, TemplateOp::And,
                                         TemplateOp::Or,     TemplateOp::Xor, TemplateOp::Read};
            int code = -1;
            for (int k = 0; k < 11; ++k)
                if (tokens[2].compare(QLatin1String(kNames[k]), Qt::CaseInsensitive) == 0)
                    code = kCodes[k];
            // An unknown function name leaves this block and ends in the general message that no
            // statement has this form.
            if (code >= 0) {
                // The target goes first, so a name seen here for the first time is already a
                // variable when the operands are read, as in "X = SUM(X, 1)".
                if (!Target(tokens[0], op, why))
                    return false;
                op->opcode = code;
                // These two take a width as their first argument. It is stored as a constant from
                // 0 to 3, the power of two of the byte count: DWORD is 2, and 1 << 2 gives four
                // bytes.
                if (code == TemplateOp::Endian || code == TemplateOp::Read) {
                    static const char* const kWidths[] = {"BYTE", "WORD", "DWORD", "QWORD"};
                    int width = -1;
                    for (int w = 0; w < 4; ++w)
                        if (tokens[4].compare(QLatin1String(kWidths[w]), Qt::CaseInsensitive) == 0)
                            width = w;
                    if (width < 0) {
                        *why = QStringLiteral("%1 is not BYTE, WORD, DWORD or QWORD").arg(tokens[4]);
                        return false;
                    }
                    op->kindA = 1;
                    op->valueA = quint64(width);
                } else if (!Operand(tokens[4], &op->kindA, &op->valueA, why)) {
                    return false;
                }
                return Operand(tokens[6], &op->kindB, &op->valueB, why);
            }
        }
        // IF ( A op B ) GOTO L
        if ((n == 8 || n == 9) && tokens[0].compare(QLatin1String("IF"), Qt::CaseInsensitive) == 0
            && tokens[1] == QLatin1String("(") && tokens[n - 3] == QLatin1String(")")
            && tokens[n - 2].compare(QLatin1String("GOTO"), Qt::CaseInsensitive) == 0) {
            // The "=" was set apart above, so "<=" arrives as "<" and "=" and makes nine tokens,
            // while "<" alone makes eight. Joining the two gives the relation back.
            const QString relation = n == 9 ? tokens[3] + tokens[4] : tokens[3];
            // The position in this table is added to TemplateOp::Less, so the six opcodes must
            // follow one another in just this order.
            static const char* const kRelations[] = {"<", "<=", "==", ">=", ">", "!="};
            int code = -1;
            for (int k = 0; k < 6; ++k)
                if (relation == QLatin1String(kRelations[k]))
                    code = TemplateOp::Less + k;
            if (code < 0) {
                *why = QStringLiteral("%1 is not a comparison").arg(relation);
                return false;
            }
            op->opcode = code;
            // Counted from the end, the second operand is in the same place for both lengths:
            // token 4 of eight and token 5 of nine.
            if (!Operand(tokens[2], &op->kindA, &op->valueA, why) || !Operand(tokens[n - 4], &op->kindB, &op->valueB, why))
                return false;
            return Jump(tokens[n - 1], op, why);
        }
        // D = A
        if (n == 3 && tokens[1] == QLatin1String("=")) {
            if (!Target(tokens[0], op, why))
                return false;
            op->opcode = TemplateOp::Assign;
            return Operand(tokens[2], &op->kindA, &op->valueA, why);
        }
        // GOTO L
        if (n == 2 && tokens[0].compare(QLatin1String("GOTO"), Qt::CaseInsensitive) == 0) {
            // No operand is read here; the jump target is all the operation needs.
            op->opcode = TemplateOp::Goto;
            return Jump(tokens[1], op, why);
        }
        *why = QStringLiteral("no statement has this form");
        return false;
    }

private:
    // Index of the label from the given place on, or -1. When a name was collected twice, its
    // first index is returned, so both lines get the same label number.
    int Label(const QString& name, int from) const
    {
        for (int i = from; i < m_t.labels.size(); ++i)
            if (m_t.labels[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // Unlike the label of a line, a target may be EXIT, hence the search from 0.
    bool Jump(const QString& name, TemplateScriptOp* op, QString* why)
    {
        const int label = Label(name, 0);
        if (label < 0) {
            *why = QStringLiteral("the label %1 is not known").arg(name);
            return false;
        }
        // The label's number is stored, not an operation index: the target line of a forward jump
        // is not compiled yet. labelAt makes the link once the whole script is read.
        op->target = label;
        return true;
    }

    // Goes through Operand, so assigning to a new name declares it, while "5 = A" is refused
    // because 5 is a constant.
    bool Target(const QString& token, TemplateScriptOp* op, QString* why)
    {
        int kind = 0;
        quint64 value = 0;
        if (!Operand(token, &kind, &value, why))
            return false;
        if (kind != 0) {
            *why = QStringLiteral("%1 is not a variable").arg(token);
            return false;
        }
        op->target = int(value);
        return true;
    }

    // Tries known variables, then numbers, then text, and takes whatever is left as a new
    // variable. A misspelt name is therefore no error; it reads as 0 unless the script assigns it.
    bool Operand(const QString& token, int* kind, quint64* value, QString* why)
    {
        for (int i = 0; i < m_t.variables.size(); ++i)
            if (m_t.variables[i].compare(token, Qt::CaseInsensitive) == 0) {
                *kind = 0;
                *value = quint64(i);
                return true;
            }
        if (IsNumberToken(token)) {
            int base = 10;
            QString digits = token;
            // The last letter gives the base: 101b is 5, 17o is 15, 0Fh is 15, and digits without
            // a suffix are decimal. 0Bh is 11, since the "h" is looked at and not the "B".
            const QChar suffix = token.at(token.size() - 1).toUpper();
            if (suffix == QLatin1Char('B'))
                base = 2;
            else if (suffix == QLatin1Char('O'))
                base = 8;
            else if (suffix == QLatin1Char('H'))
                base = 16;
            if (base != 10)
                digits.chop(1);
            bool ok = false;
            // ok is also false when the number does not fit 64 bits, so an overflow is reported
            // instead of cut short.
            const quint64 number = digits.toULongLong(&ok, base);
            // toULongLong takes a "0x" prefix in base 16 and blanks around the digits: neither is a number here.
            for (const QChar c : digits)
                ok = ok && c.isLetterOrNumber() && c.unicode() < 128;
            if (!ok || (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))) {
                *why = QStringLiteral("%1 is not a number").arg(token);
                return false;
            }
            *kind = 1;
            *value = number;
            return true;
        }
        if (IsTextToken(token)) {
            const QString inner = token.mid(1, token.size() - 2);
            // Eight characters of one byte each fill the 64-bit value.
            if (inner.size() > 8) {
                *why = QStringLiteral("the text %1 is longer than eight characters").arg(token);
                return false;
            }
            // The first character becomes the lowest byte: "PK" gives 50h | 4Bh << 8 = 4B50h. READ
            // puts its bytes together in the same order, so text can be compared with what was
            // read.
            quint64 v = 0;
            for (int i = 0; i < inner.size(); ++i) {
                if (inner[i].unicode() > 255) {
                    *why = QStringLiteral("the text %1 holds a character that is not a byte").arg(token);
                    return false;
                }
                v |= quint64(inner[i].unicode()) << (8 * i);
            }
            *kind = 1;
            *value = v;
            return true;
        }
        // The new variable gets the next index, which is why the values are allocated after the
        // last line is compiled.
        m_t.variables.append(token);
        *kind = 0;
        *value = quint64(m_t.variables.size() - 1);
        return true;
    }

    // Held by reference and written to: variables grow in the caller's template, which must
    // outlive the compiler.
    FileTypeTemplate& m_t;
};

// Shortens text for a message to at most 60 characters; a line of 61 shows its first 57 and three
// dots.
QString Shown(const QString& line)
{
    const QString t = line.trimmed();
    return t.size() > 60 ? t.left(57) + QLatin1String("...") : t;
}

} // namespace

// ---- Literal prefixes ----

QByteArray TemplatePatternLiteral(const QString& pattern, bool* anchored)
{
    *anchored = pattern.startsWith(QLatin1Char('^'));
    // Collects the bytes that any match must begin with. Stopping early is harmless because a
    // shorter literal rules out fewer sectors, so the loop ends at whatever it cannot turn into
    // one definite byte. An empty result means that nothing is known and the expression has to be
    // tried.
    QByteArray literal;
    // An alternative may begin with anything.
    if (pattern.contains(QLatin1Char('|')))
        return literal;
    static const QString kSpecial = QStringLiteral(".[](){}*+?^$");
    for (int i = *anchored ? 1 : 0; i < pattern.size();) {
        const QChar c = pattern[i];
        // Ends the literal at the first character with a meaning of its own. "abc*" and "abc?"
        // give "ab", since the c may be missing, but "abc+" keeps all three, since one c must be
        // there.
        if (kSpecial.contains(c)) {
            // The last byte may be absent.
            if ((c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('{')) && !literal.isEmpty())
                literal.chop(1);
            break;
        }
        if (c != QLatin1Char('\\')) {
            // The sectors are turned into text byte by byte as Latin-1, so a character above 255
            // has no single byte to look for.
            if (c.unicode() > 255)
                break;
            literal.append(char(c.unicode()));
            ++i;
            continue;
        }
        if (i + 1 >= pattern.size())
            break;
        const QChar n = pattern[i + 1];
        if (n == QLatin1Char('x') || n == QLatin1Char('0')) {
            // \xhhhh and \0ooo, as many digits as the expression syntax takes.
            const bool hex = n == QLatin1Char('x');
            // The digit limit matters: "\x03\x04" gives two bytes, but "\x0304" is one character
            // of value 304h, which is no byte and ends the literal.
            const int most = hex ? 4 : 3;
            int j = i + 2;
            uint value = 0;
            while (j < pattern.size() && j - (i + 2) < most) {
                const ushort u = pattern[j].unicode();
                int d = -1;
                if (u >= '0' && u <= '9')
                    d = u - '0';
                else if (hex && u >= 'a' && u <= 'f')
                    d = u - 'a' + 10;
                else if (hex && u >= 'A' && u <= 'F')
                    d = u - 'A' + 10;
                if (d < 0 || (!hex && d > 7))
                    break;
                value = value * (hex ? 16 : 8) + uint(d);
                ++j;
            }
            // \x without a digit ends the literal, and so does a value over 255, such as \0777,
            // which is 511. \0 without further digits is the byte 0.
            if ((hex && j == i + 2) || value > 255)
                break;
            literal.append(char(value));
            i = j;
            continue;
        }
        if (n.isLetterOrNumber() || n.unicode() > 127)
            break; // classes, anchors, back references
        // An escaped sign stands for itself: "\." adds a dot.
        literal.append(char(n.unicode()));
        i += 2;
    }
    return literal;
}

// ---- The cost of a pattern ----

namespace {

// QRegExp builds a pattern before any match, and some short patterns it
// cannot build in reason: a counted repetition is copied as often as its
// count says, so nested counts multiply ("(((a{1000}){1000}){1000})" asked
// for more memory than the machine has); its parser recurses into groups (a
// pattern nested twenty thousand deep ended the program); and with every
// quantifier building and matching take longer. Such a pattern is refused
// before it is built. The copies of all patterns of a document together are
// bounded too: the program builds them while its window opens.
constexpr int kMaxPatternDepth = 32;
constexpr int kMaxPatternQuantifiers = 16;
// Bounds a single pattern; the next limit leaves room for 200 patterns of this size in one
// document.
constexpr quint64 kMaxPatternCopies = 10000;
constexpr quint64 kMaxDocumentCopies = 2000000;

// Why the pattern is not built, or empty; *copies gets the atoms it expands to.
QString PatternCost(const QString& pattern, quint64* copies)
{
    // Sums and products stop at this value, far above both limits, so that nested counts cannot
    // wrap around 64 bits and come out small.
    constexpr quint64 kSaturated = quint64(1) << 40;
    // Divides before it multiplies, so the product is computed only when it stays within the
    // limit. A count of 0 is treated as 1 in the division alone; the product is still 0.
    auto grow = [](quint64 a, quint64 b) { return a > kSaturated / qMax<quint64>(b, 1) ? kSaturated : a * b; };
    // One open group, with the pattern itself as the outermost. When a group closes, its size
    // becomes a single atom of the group around it, and this is how nested counts come to
    // multiply.
    struct Frame {
        quint64 size = 0; // atoms the group holds so far
        quint64 last = 0; // the last atom's, which a quantifier repeats
    };
    QVector<Frame> frames(1);
    int quantifiers = 0;
    const int n = pattern.size();
    auto atom = [&](quint64 size) {
        frames.last().size = qMin(kSaturated, frames.last().size + size);
        frames.last().last = size;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            // One character, or \xhhhh and \0ooo with their digits.
            ++i;
            const bool hex = i < n && pattern[i] == QLatin1Char('x');
            if (hex || (i < n && pattern[i] == QLatin1Char('0'))) {
                const int most = hex ? 4 : 3;
                // Takes the digits into the same atom. Left for the main loop, they would be
                // counted as characters of their own.
                for (int digits = 0; digits < most && i + 1 < n; ++digits, ++i) {
                    const char d = pattern[i + 1].toLatin1();
                    if (hex ? !isxdigit(uchar(d)) : (d < '0' || d > '7'))
                        break;
                }
            }
            atom(1);
        } else if (c == QLatin1Char('[')) {
            // A set counts as one atom however long it is. A "]" directly after "[" or "[^" is a
            // member and does not close it.
            int j = i + 1;
            if (j < n && pattern[j] == QLatin1Char('^'))
                ++j;
            if (j < n && pattern[j] == QLatin1Char(']'))
                ++j;
            // An escape moves two places on, so "\]" does not end the set. Without a closing
            // bracket the scan runs to the end of the pattern.
            while (j < n && pattern[j] != QLatin1Char(']'))
                j += pattern[j] == QLatin1Char('\\') ? 2 : 1;
            i = j;
            atom(1);
        } else if (c == QLatin1Char('(')) {
            // frames holds the outermost level too, so 32 open groups pass and the 33rd is
            // refused.
            if (frames.size() > kMaxPatternDepth)
                return QStringLiteral("its groups nest deeper than %1").arg(kMaxPatternDepth);
            frames.append(Frame());
            // Steps over the sign and the character after it, as in "(?:", so that this "?" is not
            // counted as a repetition.
            if (i + 1 < n && pattern[i + 1] == QLatin1Char('?'))
                i += 2;
        } else if (c == QLatin1Char(')')) {
            // A closing bracket without a partner is passed over here; whether the pattern is
            // valid is for QRegExp to say.
            if (frames.size() > 1) {
                // An empty group still counts as one atom, so repeating it has a cost as well.
                const quint64 size = qMax<quint64>(1, frames.takeLast().size);
                atom(size);
            }
        } else if (c == QLatin1Char('|')) {
            // The alternatives add up in the same group, but a quantifier directly after the bar
            // has nothing to repeat.
            frames.last().last = 0;
        } else if (c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('?')) {
            // These add to the number of repetitions but not to the copies; only counted ones
            // multiply.
            ++quantifiers;
        } else if (c == QLatin1Char('{')) {
            // Reads {n}, {n,}, {,m} and {n,m} and takes the larger bound as the number of copies:
            // {2,5} counts as 5. A missing bound counts as 1.
            const int close = pattern.indexOf(QLatin1Char('}'), i);
            const QStringList bounds = close < 0 ? QStringList() : pattern.mid(i + 1, close - i - 1).split(QLatin1Char(','));
            bool ok = bounds.size() == 1 || bounds.size() == 2;
            quint64 count = 0;
            for (const QString& bound : bounds) {
                bool number = false;
                const quint64 value = bound.trimmed().isEmpty() ? 1 : bound.trimmed().toULongLong(&number);
                ok = ok && (number || bound.trimmed().isEmpty());
                count = qMax(count, value);
            }
            // Bounds that are not one or two numbers make no repetition: the brace counts as a
            // plain atom and the scan goes on behind it.
            if (!ok) {
                atom(1);
                continue;
            }
            ++quantifiers;
            Frame& f = frames.last();
            // Exchanges the last atom's share for its copies. In "(ab{3}){10}" the group goes from
            // 2 to 2 - 1 + 3 = 4, and outside it 4 - 4 + 40 = 40.
            const quint64 repeated = grow(f.last, count);
            f.size = qMin(kSaturated, f.size - qMin(f.size, f.last) + repeated);
            f.last = repeated;
            i = close;
        } else if (c != QLatin1Char('^') && c != QLatin1Char('$')) {
            atom(1);
        }
        if (quantifiers > kMaxPatternQuantifiers)
            return QStringLiteral("it has more than %1 repetitions").arg(kMaxPatternQuantifiers);
    }
    // Groups left open at the end are still on the stack, so all levels are added up.
    quint64 total = 0;
    for (const Frame& f : frames)
        total = qMin(kSaturated, total + f.size);
    *copies = total;
    if (total > kMaxPatternCopies)
        return QStringLiteral("written out, its repetitions come to more than %1 atoms").arg(kMaxPatternCopies);
    return QString();
}

} // namespace

// ---- Loading ----

QVector<FileTypeTemplate> ParseFileTypeTemplates(const QString& text, const char* const* groupNames, int groupCount,
                                                 QStringList* errors)
{
    QVector<FileTypeTemplate> list;
    // Blank text means no templates and is not an error; LoadTemplatesText relies on both lists
    // being empty then.
    if (text.trimmed().isEmpty())
        return list;
    TemplatesDocument doc;
    QString error;
    if (!doc.Read(text, &error)) {
        errors->append(error);
        return list;
    }
    const DocSection* index = doc.Section(QStringLiteral("TEMPLATES"));
    if (!index) {
        errors->append(QStringLiteral("The document has no [TEMPLATES] section: no templates are read."));
        return list;
    }
    // Shared by all calls of build below, for BEGIN and FOOTER patterns of every template, so the
    // order in the document decides which pattern goes over the limit.
    quint64 documentCopies = 0;
    // Builds a pattern that costs what may be paid; else the reason.
    auto build = [&](const QString& pattern, QRegExp* expression) {
        quint64 copies = 0;
        QString why = PatternCost(pattern, &copies);
        // The used part is clamped before the subtraction, so the unsigned difference cannot wrap.
        if (why.isEmpty() && copies > kMaxDocumentCopies - qMin(documentCopies, kMaxDocumentCopies))
            why = QStringLiteral("written out, the document's patterns together come to more than %1 atoms")
                      .arg(kMaxDocumentCopies);
        if (!why.isEmpty())
            return QStringLiteral("%1 is not built: %2.").arg(Shown(pattern), why);
        // Charged before validity is known, since the constructor's cost is incurred either way.
        documentCopies += copies;
        *expression = QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
        if (!expression->isValid())
            return QStringLiteral("%1 is not a valid pattern (%2).").arg(pattern, expression->errorString());
        return QString();
    };
    // The keys must run on without a gap: with TEMPLATE1 and TEMPLATE3 present, the loop ends at 2
    // and the third is not read. A key with an empty value ends it too.
    for (int n = 1;; ++n) {
        int keyLine = 0;
        const QString name = TemplatesDocument::Value(index, QStringLiteral("TEMPLATE%1").arg(n), &keyLine);
        if (name.isEmpty())
            break;
        FileTypeTemplate t;
        t.name = name;
        // Disables the template but lets parsing go on, so one load reports as many of its errors
        // as can be found. The template still joins the list, which keeps the numbers of those
        // after it.
        auto refuse = [&](int line, const QString& why) {
            t.enabled = false;
            errors->append(line > 0 ? QStringLiteral("Template %1, line %2: %3").arg(name).arg(line).arg(why)
                                    : QStringLiteral("Template %1: %2").arg(name, why));
        };
        const DocSection* own = doc.Section(name);
        if (!own)
            refuse(keyLine, QStringLiteral("there is no section [%1].").arg(name));
        const QString group = TemplatesDocument::Value(own, QStringLiteral("GROUP"));
        // The test on t.group stops at the first name that fits. With no match, the group keeps
        // its negative default.
        for (int g = 0; g < groupCount && t.group < 0; ++g)
            if (group.compare(QLatin1String(groupNames[g]), Qt::CaseInsensitive) == 0)
                t.group = g;
        t.description = TemplatesDocument::Value(own, QStringLiteral("DESCRIPTION"));
        if (t.description.isEmpty())
            t.description = QLatin1Char('<') + name + QLatin1Char('>');
        t.extension = TemplatesDocument::Value(own, QStringLiteral("EXTENSION"));
        bool ok = false;
        const QString maxText = TemplatesDocument::Value(own, QStringLiteral("MAX_SIZE"));
        t.maxSize = maxText.toULongLong(&ok, 10);
        // toULongLong also takes a sign and blanks, hence the check for digits. A missing,
        // unreadable, overflowing or zero size becomes 65536, so maxSize is at least 1 and can
        // serve as the size of a file whose footer is not found.
        for (const QChar c : maxText)
            ok = ok && c.isDigit();
        if (!ok || t.maxSize == 0)
            t.maxSize = 65536;
        int sectionLine = 0;
        t.beginSection = TemplatesDocument::Value(own, QStringLiteral("BEGIN"), &sectionLine);
        int scriptLine = 0;
        t.scriptSection = TemplatesDocument::Value(own, QStringLiteral("SCRIPT"), &scriptLine);
        int footerLine = 0;
        t.footerSection = TemplatesDocument::Value(own, QStringLiteral("FOOTER"), &footerLine);

        // BEGIN: "expression = first | last" a line.
        if (const DocSection* begin = doc.Section(t.beginSection)) {
            for (const DocLine& line : begin->body) {
                if (line.text.trimmed().isEmpty())
                    continue;
                // The first "=" divides the line, so a pattern that needs this character has to
                // write it as \x003D. A "|" in the pattern does no harm, because the bar is looked
                // for behind the sign.
                const int equals = line.text.indexOf(QLatin1Char('='));
                const QString pattern = equals < 0 ? QString() : line.text.left(equals).trimmed();
                const QString range = equals < 0 ? QString() : line.text.mid(equals + 1).trimmed();
                const int bar = range.indexOf(QLatin1Char('|'));
                if (pattern.isEmpty() || range.isEmpty() || bar < 0) {
                    // Left out, the template would match more than meant.
                    refuse(line.number, QStringLiteral("\"%1\" is not of the form pattern = first | last.")
                                            .arg(Shown(line.text)));
                    // Goes on with the next line, so that several bad lines are reported at once.
                    continue;
                }
                TemplateBeginPattern p;
                const QString why = build(pattern, &p.expression);
                if (!why.isEmpty()) {
                    refuse(line.number, why);
                    continue;
                }
                // Text that is not a number reads as 0, so "| 8" means offsets 0 to 8.
                p.first = range.left(bar).trimmed().toUInt();
                p.last = range.mid(bar + 1).trimmed().toUInt();
                // "8 | 0" means the same as "0 | 8". LiteralAllows subtracts first from a place
                // behind last and needs them in order.
                if (p.first > p.last)
                    std::swap(p.first, p.last);
                p.literal = TemplatePatternLiteral(pattern, &p.anchored);
                t.begins.append(p);
            }
        } else if (!t.beginSection.isEmpty()) {
            refuse(sectionLine, QStringLiteral("there is no BEGIN section [%1].").arg(t.beginSection));
        }

        // SCRIPT: labels first, then one operation a line.
        if (const DocSection* script = doc.Section(t.scriptSection)) {
            // A first pass over the script collects the labels, so that a GOTO may name a line
            // further down. EXIT takes index 0 before the rest.
            t.labels = QStringList{QStringLiteral("EXIT")};
            for (const DocLine& line : script->body) {
                const int colon = line.text.indexOf(QLatin1Char(':'));
                if (colon < 0)
                    continue;
                QString label = line.text.left(colon);
                label.replace(QLatin1Char('\t'), QLatin1Char(' '));
                label = label.trimmed();
                // A blank before the colon's word ends shows that this is not a label but other
                // text with a colon in it, such as a comment behind a statement.
                if (!label.contains(QLatin1Char(' ')))
                    t.labels.append(label);
            }
            ScriptCompiler compiler(t);
            for (const DocLine& line : script->body) {
                TemplateScriptOp op;
                QString why;
                if (!compiler.Compile(line.text, &op, &why)) {
                    refuse(line.number, QStringLiteral("\"%1\": %2.").arg(Shown(line.text), why));
                    // A failed line becomes an empty operation instead of a half-filled one, so
                    // operations keep matching the lines of the section one for one.
                    op = TemplateScriptOp();
                }
                t.operations.append(op);
            }
            // Sized after the last line, when the number of variables is final. The search writes
            // to these values by index without a check.
            t.values = QVector<quint64>(t.variables.size(), 0);
            // -1 marks a label without an operation; for EXIT it stays that way, as the search
            // handles label 0 itself.
            t.labelAt = QVector<int>(t.labels.size(), -1);
            // Backwards, so that the first of several operations with the same label is the one a
            // jump reaches.
            for (int i = t.operations.size() - 1; i >= 0; --i)
                if (t.operations[i].label > 0)
                    t.labelAt[t.operations[i].label] = i;
        } else if (!t.scriptSection.isEmpty()) {
            refuse(scriptLine, QStringLiteral("there is no SCRIPT section [%1].").arg(t.scriptSection));
        }

        // FOOTER: "expression = extra", or the expression alone.
        if (const DocSection* footer = doc.Section(t.footerSection)) {
            for (const DocLine& line : footer->body) {
                // The part behind "=" is the number of bytes the file goes on after the match;
                // without it, or if it is not a number, nothing is added.
                const int equals = line.text.indexOf(QLatin1Char('='));
                const QString pattern = (equals < 0 ? line.text : line.text.left(equals)).trimmed();
                const QString extra = equals < 0 ? QString() : line.text.mid(equals + 1).trimmed();
                // A blank line would end every file where it begins.
                if (pattern.isEmpty() && extra.isEmpty())
                    continue;
                TemplateFooterPattern p;
                const QString why = build(pattern, &p.expression);
                if (!why.isEmpty()) {
                    refuse(line.number, why);
                    continue;
                }
                p.extra = extra.toUInt();
                bool anchored = false;
                p.literal = TemplatePatternLiteral(pattern, &anchored);
                // A literal tied to the start is dropped, so for such a footer the expression
                // decides alone.
                if (anchored)
                    p.literal.clear();
                t.footers.append(p);
            }
        } else if (!t.footerSection.isEmpty()) {
            refuse(footerLine, QStringLiteral("there is no FOOTER section [%1].").arg(t.footerSection));
        }

        // A template that was already refused gets no second message for the patterns it lost on
        // the way.
        if (t.begins.isEmpty() && t.enabled)
            refuse(0, QStringLiteral("it has no BEGIN pattern."));
        list.append(t);
    }
    return list;
}

// ---- The engine's side ----

unsigned FileTypes::LoadTemplatesText(const QString& text)
{
    // The names serve for the comparison during the call; the templates keep the index of their
    // group.
    const char* names[GroupCount];
    for (unsigned g = 0; g < GroupCount; ++g)
        names[g] = Groups()[g].name;
    // Replaces list, candidates and counters together, so that no candidate can point at a
    // template of the old list.
    m_templates.reset(new FileTypeTemplates);
    m_templates->list = ParseFileTypeTemplates(text, names, int(GroupCount), &m_templates->errors);
    // With nothing read and nothing to report, the holder is dropped and the other methods take
    // their null path. If there are errors alone it stays, so that they can be fetched.
    if (m_templates->list.isEmpty() && m_templates->errors.isEmpty())
        m_templates.reset();
    ResetParserState();
    return GetTemplateCount();
}

unsigned FileTypes::GetTemplateCount() const { return m_templates ? unsigned(m_templates->list.size()) : 0; }

QStringList FileTypes::GetTemplateErrors() const { return m_templates ? m_templates->errors : QStringList(); }

// index counts the built-in types first and the templates after them: with 40 built-in types, 41
// is template 1. Anything outside the templates gives false.
bool FileTypes::IsTemplateEnabled(int index) const
{
    const int t = index - int(m_builtInCount);
    return m_templates && t >= 0 && t < m_templates->list.size() && m_templates->list[t].enabled;
}

// Handed to DeclareStarts by PrepareTemplateRow. While a candidate waits, its footer may lie in a
// sector that holds no template's first bytes.
bool FileTypes::TemplatesOpen() const { return m_templates && !m_templates->candidates.isEmpty(); }

// Puts the search state back to its start: templates that were left out take part again with a
// full time budget. The arrays get one entry per template because Detect_Templates indexes them by
// template number.
void FileTypes::ResetTemplateState()
{
    if (!m_templates)
        return;
    m_templates->candidates.clear();
    m_templates->open = QVector<int>(m_templates->list.size(), 0);
    m_templates->leftOut = QVector<char>(m_templates->list.size(), 0);
    m_templates->spentNs = QVector<qint64>(m_templates->list.size(), 0);
    m_templates->sectors = 0;
}

// The row is offered only the sectors that hold the first bytes of some
// template's pattern where it must stand, when every template searched has
// such bytes; else every sector.
void FileTypes::PrepareTemplateRow()
{
    if (!m_functions)
        return;
    m_functions[TemplateParser].builtIn = &FileTypes::Detect_Templates;
    m_functions[TemplateParser].detect = [](FileTypes& engine) { return engine.Detect_Templates(); };
    std::vector<StartKey> keys;
    // Turns false as soon as one searched template has no bytes at a fixed place, since the keys
    // of the others would then hide sectors from it.
    bool keyed = m_templates != nullptr;
    for (int t = 0; keyed && m_templates && t < m_templates->list.size(); ++t) {
        const FileTypeTemplate& tmpl = m_templates->list[t];
        const int index = int(m_builtInCount) + t;
        // Templates that are disabled or not selected need no key and must not spoil the keys of
        // the rest.
        if (!tmpl.enabled || index >= m_selection.size() || !m_selection[index])
            continue;
        // One key per template is enough, because all its BEGIN patterns have to match. The
        // longest literal at a fixed offset rules out the most sectors; a range such as 0 | 16 has
        // no fixed offset.
        const TemplateBeginPattern* best = nullptr;
        for (const TemplateBeginPattern& p : tmpl.begins) {
            const bool fixed = p.anchored ? p.first == 0 : p.first == p.last;
            if (fixed && !p.literal.isEmpty() && (!best || p.literal.size() > best->literal.size()))
                best = &p;
        }
        // The offset of a key is stored in 16 bits, so a larger one would be cut and point to the
        // wrong place.
        if (!best || (!best->anchored && best->first > 0xFFFF)) {
            keyed = false;
            break;
        }
        // A literal longer than eight bytes is represented by its first eight; the full test
        // follows in Detect_Templates.
        keys.push_back({quint16(best->anchored ? 0 : best->first), quint8(qMin(8, best->literal.size())),
                        best->literal.constData()});
    }
    DeclareStarts(TemplateParser, keyed ? keys : std::vector<StartKey>(), &FileTypes::TemplatesOpen);
}

namespace {

// Whether the pattern's literal can stand where a match of it may begin.
bool LiteralAllows(const TemplateBeginPattern& p, const char* bytes, unsigned size)
{
    // No literal means that nothing can be ruled out, so the expression has to decide.
    if (p.literal.isEmpty())
        return true;
    const unsigned length = unsigned(p.literal.size());
    // An anchored pattern can match at offset 0 alone, so a range that starts later cannot be met.
    if (p.anchored)
        return p.first == 0 && length <= size && memcmp(bytes, p.literal.constData(), length) == 0;
    if (p.first >= size)
        return false;
    // The last start is p.last, so the search reaches length bytes beyond it: first 4, last 8 and
    // three bytes cover offsets 4 to 10. The sum is made in 64 bits because last may be close to
    // the 32-bit limit.
    const quint64 end = qMin<quint64>(size, quint64(p.last) + length);
    return end - p.first >= length
           && memmem(bytes + p.first, size_t(end - p.first), p.literal.constData(), length) != nullptr;
}

// Reverses the lowest 1, 2, 4 or 8 bytes for width 0 to 3 and drops what lies above them: width 1
// turns 1234h into 3412h.
quint64 SwapWidth(unsigned width, quint64 v)
{
    switch (width) {
    case 0: return v & 0xFF;
    case 1: return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
    case 2: return quint64(qbswap(quint32(v)));
    default: return qbswap(v);
    }
}

} // namespace

// Works in two passes: first it looks for templates that start in this sector, then it looks for
// the end of the open candidates, those of this sector included. False is returned when a READ
// fails before the end of the source.
bool FileTypes::Detect_Templates()
{
    if (!m_templates || m_templates->list.isEmpty())
        return true;
    FileTypeTemplates& all = *m_templates;
    const char* bytes = CurrentBytes();
    const unsigned ss = m_sectorSize;
    const quint64 sector = m_currentSector;
    // Filled on first use and then shared by all templates, so a sector that the literals rule out
    // costs no conversion. Latin-1 gives one character for a byte, so positions in the text are
    // byte offsets.
    QString text, pair;
    auto sectorText = [&]() -> const QString& {
        if (text.isEmpty())
            text = QString::fromLatin1(bytes, int(ss));
        return text;
    };
    // The previous sector and this one: a footer may begin in the one and end in the other.
    auto pairText = [&]() -> const QString& {
        if (pair.isEmpty())
            pair = QString::fromLatin1(PreviousBytes(), int(2 * ss));
        return pair;
    };
    // Takes a template out until the next ResetTemplateState. It removes entries from candidates,
    // so a caller that walks that list has to correct its index afterwards.
    auto leaveOut = [&](int t, const QString& why) {
        all.leftOut[t] = 1;
        // From the end, because a removal shifts the entries behind it and would make a forward
        // loop pass over one.
        for (int c = all.candidates.size() - 1; c >= 0; --c)
            if (all.candidates[c].number == t)
                all.candidates.remove(c);
        all.open[t] = 0;
        if (m_reader)
            m_reader->ReportNotice(sector * ss,
                                   QStringLiteral("The file-type template %1 is left out of the rest of the search: %2")
                                       .arg(all.list[t].name, why));
    };

    ++all.sectors;
    // Adds a template's time; false, with the template left out, once its
    // budget over the scan is spent.
    auto spend = [&](int t, qint64 ns) {
        all.spentNs[t] += ns;
        // The budget is a fixed amount plus a share for every sector searched, so a slow spot is
        // forgiven while steady slowness is not. The count is clamped before it is multiplied, and
        // the sum goes from microseconds to nanoseconds.
        const qint64 sectors = qint64(qMin<quint64>(all.sectors, quint64(1) << 40));
        const qint64 budgetNs = (TemplateBudgetMs * 1000 + sectors * TemplateBudgetPerSectorUs) * 1000;
        if (all.spentNs[t] <= budgetNs)
            return true;
        leaveOut(t, QStringLiteral("it took %1 ms over the %2 sectors searched so far.")
                        .arg(all.spentNs[t] / 1000000)
                        .arg(all.sectors));
        return false;
    };

    for (int t = 0; t < all.list.size(); ++t) {
        FileTypeTemplate& tmpl = all.list[t];
        const int index = int(m_builtInCount) + t;
        if (!tmpl.enabled || all.leftOut[t] || index >= m_selection.size() || !m_selection[index])
            continue;
        // Compares plain bytes for all BEGIN patterns before any expression runs; one that cannot
        // match settles the template.
        bool match = true;
        for (const TemplateBeginPattern& p : tmpl.begins)
            if (!LiteralAllows(p, bytes, ss)) {
                match = false;
                break;
            }
        if (!match)
            continue;
        QElapsedTimer timer;
        timer.start();
        // Becomes one more than the furthest start of a BEGIN match: with matches at 0 and 6 it is
        // 7. A file must be at least this long, and its footer is looked for from there.
        quint64 a = 0;
        for (TemplateBeginPattern& p : tmpl.begins) {
            const int at = p.first < ss ? p.expression.indexIn(sectorText(), int(p.first)) : -1;
            // indexIn gives the leftmost match from first on. If that one lies beyond last, the
            // later ones do too, so one call is enough.
            if (at < 0 || quint32(at) > p.last) {
                match = false;
                break;
            }
            a = qMax(a, quint64(at) + 1);
        }
        if (!match) {
            // Failed matches are charged as well, since a slow expression costs its time whether
            // it matches or not. A single very slow sector leaves the template out at once,
            // without regard to its budget.
            if (timer.elapsed() > TemplateTimeCapMs)
                leaveOut(t, QStringLiteral("its patterns took more than %1 ms on one sector.").arg(TemplateTimeCapMs));
            else
                spend(t, timer.nsecsElapsed());
            continue;
        }
        // Kept so that the charge after the script covers the script alone.
        const qint64 patternsNs = timer.nsecsElapsed();
        if (!spend(t, patternsNs))
            continue;
        if (tmpl.operations.isEmpty()) {
            // Each open candidate is searched for footers in every later sector until it ends, so
            // their number per template is limited.
            if (all.open[t] >= TemplateCandidateCap) {
                leaveOut(t, QStringLiteral("it matched %1 sectors within its maximum size of %2 bytes.")
                                .arg(TemplateCandidateCap)
                                .arg(tmpl.maxSize));
                continue;
            }
            all.candidates.append({t, sector, quint32(a)});
            // Must keep in step with the entries in candidates; it is lowered where a candidate
            // ends and set to 0 in leaveOut.
            ++all.open[t];
            continue;
        }
        // The size script.
        QVector<quint64>& v = tmpl.values;
        // The variables live in the template from one sector to the next, so without this a script
        // would start with the values of its last run.
        std::fill(v.begin(), v.end(), 0);
        const int count = tmpl.operations.size();
        quint64 steps = 0;
        bool capped = false;
        for (int pc = 0; pc < count;) {
            const TemplateScriptOp& op = tmpl.operations[pc];
            int next = pc + 1;
            // For READ and ENDIAN the first operand is the width code itself and is not looked up
            // as a variable.
            const quint64 A = op.kindA == 0 && op.opcode != TemplateOp::Read && op.opcode != TemplateOp::Endian
                                  ? v.value(int(op.valueA))
                                  : op.valueA;
            const quint64 B = op.kindB == 0 ? v.value(int(op.valueB)) : op.valueB;
            bool jump = false;
            switch (op.opcode) {
            case TemplateOp::Assign: v[op.target] = A; break;
            case TemplateOp::Endian: v[op.target] = SwapWidth(unsigned(A), B); break;
            case TemplateOp::Sum: v[op.target] = A + B; break;
            // Unsigned arithmetic wraps: 3 - 5 gives 2^64 - 2, a value the comparison with the
            // maximum size is there to stop.
            case TemplateOp::Sub: v[op.target] = A - B; break;
            case TemplateOp::Mul: v[op.target] = A * B; break;
            // A division by zero gives 0, so a header with a zero field does not stop the program.
            case TemplateOp::Div: v[op.target] = B ? A / B : 0; break;
            // C++ leaves a shift of 64 or more undefined; the mask keeps the count from 0 to 63,
            // so 65 shifts by 1.
            case TemplateOp::Shl: v[op.target] = A << (B & 63); break;
            case TemplateOp::Shr: v[op.target] = A >> (B & 63); break;
            case TemplateOp::And: v[op.target] = A & B; break;
            case TemplateOp::Or: v[op.target] = A | B; break;
            case TemplateOp::Xor: v[op.target] = A ^ B; break;
            case TemplateOp::Less: jump = A < B; break;
            case TemplateOp::LessEqual: jump = A <= B; break;
            case TemplateOp::Equal: jump = A == B; break;
            case TemplateOp::GreaterEqual: jump = A >= B; break;
            case TemplateOp::Greater: jump = A > B; break;
            case TemplateOp::NotEqual: jump = A != B; break;
            case TemplateOp::Goto: jump = true; break;
            case TemplateOp::Read: {
                const unsigned width = 1u << unsigned(A);
                unsigned char buffer[8] = {};
                // Tested before the cast: an offset like 2^64 - 2 would become negative as a
                // qint64.
                bool pastEnd = B > m_sourceSize;
                if (!pastEnd && !ReadAt(qint64(B), width, buffer, &pastEnd))
                    return false;
                // Past the source's end: nothing more is searched in this sector.
                if (pastEnd)
                    return true;
                // Puts the bytes together with the lowest first on any machine: 50h, 4Bh gives
                // 4B50h. Big-endian fields need ENDIAN afterwards.
                quint64 value = 0;
                for (unsigned i = 0; i < width; ++i)
                    value |= quint64(buffer[i]) << (8 * i);
                v[op.target] = value;
                break;
            }
            default: break;
            }
            if (jump) {
                // EXIT leaves the loop with capped still false, so SIZE is used as it stands.
                if (op.target == 0)
                    break;
                const int at = tmpl.labelAt.value(op.target, -1);
                if (at >= 0)
                    next = at;
            }
            pc = next;
            ++steps;
            // Both limits end a script that loops forever. The clock is read at every 256th step,
            // since reading it each time would cost more than the operations.
            if (steps >= TemplateStepCap || ((steps & 255) == 0 && timer.elapsed() > TemplateTimeCapMs)) {
                // A script that ends on the very step of the limit has finished and is not counted
                // as capped.
                capped = pc < count;
                break;
            }
        }
        if (capped) {
            leaveOut(t, steps >= TemplateStepCap
                            ? QStringLiteral("its script did not end within %1 steps.").arg(TemplateStepCap)
                            : QStringLiteral("its script did not end within %1 ms.").arg(TemplateTimeCapMs));
            continue;
        }
        if (!spend(t, timer.nsecsElapsed() - patternsNs))
            continue;
        // SIZE. It has to reach at least to the start of the furthest BEGIN match: with a = 7, a
        // size of 5 reports nothing.
        const quint64 size = v.value(0);
        // A size beyond the template's maximum is a header it does not describe.
        if (size >= a && size != ~quint64(0) && size <= tmpl.maxSize)
            ReportFoundFile(unsigned(t), sector, size, nullptr);
    }

    // Candidates waiting for their end, the ones just added included.
    for (int c = 0; c < all.candidates.size();) {
        // A copy, since its fields are still needed after the entry is removed from the list.
        const TemplateCandidate candidate = all.candidates[c];
        const FileTypeTemplate& tmpl = all.list[candidate.number];
        // Bytes from the candidate's start to the start of this sector; 0 in the sector where it
        // was found.
        const quint64 d = (sector - candidate.startSector) * ss;
        quint64 size = 0;
        QElapsedTimer footerTimer;
        footerTimer.start();
        // No footer came in time, so the file is reported at its maximum size. With 65536 and
        // sectors of 512 bytes, the sector 128 further on has d = 65536 and is still searched; the
        // next one ends the candidate.
        if (d > tmpl.maxSize) {
            size = tmpl.maxSize;
        } else {
            // After the start sector the search takes in the sector before, from
            // where the candidate's own bytes begin there; a match that lay
            // wholly in it would have ended the candidate then.
            const bool first = sector == candidate.startSector;
            const char* searched = first ? bytes : PreviousBytes();
            const unsigned length = first ? ss : 2 * ss;
            // In the start sector and in the one after it the searched bytes begin with the start
            // sector, so the offset behind the BEGIN match applies. Later pairs are searched from
            // 0.
            const int from = first || sector - 1 == candidate.startSector ? int(candidate.beginEnd) : 0;
            quint64 s = 0;
            for (const TemplateFooterPattern& f : tmpl.footers) {
                // A plain byte search comes first; the expression, and the text it needs, are used
                // only when the literal occurs.
                if (!f.literal.isEmpty() && unsigned(from) < length
                    && !memmem(searched + from, length - unsigned(from), f.literal.constData(),
                               size_t(f.literal.size())))
                    continue;
                QRegExp& expression = const_cast<QRegExp&>(f.expression);
                const int p = expression.indexIn(first ? sectorText() : pairText(), from);
                if (p >= 0)
                    s = qMax(s, quint64(p) + quint64(expression.matchedLength())) + f.extra;
            }
            // s counts from the start of the searched bytes, which lies one sector before this one
            // except in the start sector. With sectors of 512, d = 1024 and a footer ending at 516
            // of the pair, the size is 1024 - 512 + 516 = 1028.
            if (s != 0)
                size = qMin(d - (first ? 0 : ss) + s, tmpl.maxSize);
        }
        if (size == 0) {
            // Counts the entries of the same template ahead of this one. With two of them before c
            // = 4, leaving the template out removes three entries and the next unseen one moves
            // from 5 to 2, which is c - before.
            int before = 0;
            for (int e = 0; e < c; ++e)
                before += all.candidates[e].number == candidate.number;
            // Left out, the template's candidates leave the list, this one too.
            c = spend(candidate.number, footerTimer.nsecsElapsed()) ? c + 1 : c - before;
            continue;
        }
        // c stays as it is, because the next candidate moves into this place.
        all.candidates.remove(c);
        --all.open[candidate.number];
        ReportFoundFile(unsigned(candidate.number), candidate.startSector, size, nullptr);
    }
    return true;
}
