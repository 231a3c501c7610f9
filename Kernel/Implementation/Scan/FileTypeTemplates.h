#pragma once

// User-defined file types, read from an ini document: section TEMPLATES
// names one section per template (TEMPLATE1, TEMPLATE2, ...), whose keys
// GROUP, DESCRIPTION, EXTENSION, MAX_SIZE, BEGIN, SCRIPT and FOOTER describe
// it. BEGIN, SCRIPT and FOOTER name further sections: the patterns the first
// sector of a file matches, a small program that works out the file's size
// from its header, and the patterns that mark its end.

#include <QByteArray>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVector>

struct TemplateScriptOp {
    int label = 0;  // the line's label number, 0 for none
    int target = 0; // the variable set, or the label jumped to
    int opcode = 0;
    int kindA = 0; // 0: operand A is a variable
    int kindB = 0;
    quint64 valueA = 0; // a constant, a variable number, or a width code (READ, ENDIAN)
    quint64 valueB = 0;
};

namespace TemplateOp {
enum : int {
    None = 0, Assign, Endian, Sum, Sub, Mul, Div, Shl, Shr, And, Or, Xor,
    Less, LessEqual, Equal, GreaterEqual, Greater, NotEqual, Goto, Read
};
}

struct TemplateBeginPattern {
    QRegExp expression;
    quint32 first = 0;
    quint32 last = 0;
    // Bytes every match begins with (empty when none are known), and whether
    // the match can only begin at the sector's first byte: a quick test
    // before the expression runs.
    QByteArray literal;
    bool anchored = false;
};

struct TemplateFooterPattern {
    QRegExp expression;
    quint32 extra = 0;
    QByteArray literal;
};

struct FileTypeTemplate {
    bool enabled = true;
    QString name;
    QString beginSection, scriptSection, footerSection;
    int group = -1;
    QString description;
    QString extension;
    quint64 maxSize = 65536;
    QVector<TemplateBeginPattern> begins;
    QVector<TemplateFooterPattern> footers;
    QStringList labels;    // 0 is EXIT
    QStringList variables; // 0 is SIZE
    QVector<TemplateScriptOp> operations;
    QVector<quint64> values;
    // Per label number, the first operation that carries it; -1 for none.
    QVector<int> labelAt;
};

// A hit of a template without a script, waiting for its end.
struct TemplateCandidate {
    int number;
    quint64 startSector;
    quint32 beginEnd; // just after the latest begin match start
};

struct FileTypeTemplates {
    QVector<FileTypeTemplate> list;
    QStringList errors;
    // During a scan.
    QVector<TemplateCandidate> candidates;
    QVector<int> open;     // open candidates per template
    QVector<char> leftOut; // per template: passed a bound, searched no more
    QVector<qint64> spentNs; // per template: time its patterns and script took so far
    quint64 sectors = 0;     // sectors offered to the templates so far
};

// Reads a templates document; one text in errors for each template refused
// (disabled) or part of the document not read, with its line number.
QVector<FileTypeTemplate> ParseFileTypeTemplates(const QString& text, const char* const* groupNames, int groupCount,
                                                 QStringList* errors);

// For a pattern in the templates' syntax: the bytes every match must begin
// with (empty when it cannot tell) and whether a match can only begin at the
// text's start.
QByteArray TemplatePatternLiteral(const QString& pattern, bool* anchored);
