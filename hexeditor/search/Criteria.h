#pragma once

// What one search of the hex editor looks for (Criteria), and the state of a
// run that the editor control hands to its search worker and gets back with
// every hit (Params).

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace HexEditor {

class Storage;

namespace Search {

struct Criteria {
    // The bytes sought; for an expression, its text as bytes.
    QByteArray pattern;
    // 0 downwards (towards higher offsets), 1 upwards.
    qint32 direction = 0;
    bool findAll = false;
    // ASCII letters match in either case.
    bool ignoreCase = true;
    bool regex = false;
    bool wildcards = false;
    // A hit is a run of bytes that all differ from the pattern.
    bool negate = false;
    // The pattern must lie at blockOffset in every block of blockSize bytes.
    bool perBlock = false;
    // Blocks are counted from where the search began instead of offset 0.
    bool blockFromCursor = false;
    qint32 blockSize = 512;
    qint32 blockOffset = 0;

    void reset();
    // "'pattern', Down, ignoring case": the search's row in the results.
    QString title() const;
    // The rich-text tool tip of the search; disk bytes in it are escaped.
    QString description() const;
    // Every field but findAll is the same: a search that can go on.
    bool sameSearch(const Criteria& other) const;
    bool isExpression() const { return regex || wildcards; }
};

// The pattern as one character per byte of the 8-bit code page, '.' for
// bytes below 32 (plain text, not escaped).
QString patternText(const QByteArray& pattern);

struct Params {
    Params() = default;
    explicit Params(Storage* searched) : storage(searched) {}

    // Not owned.
    Storage* storage = nullptr;
    Criteria criteria;
    // Where the search began; per-block searches count their blocks from here.
    quint64 origin = 0;
    // Where a run starts; the worker sets it to each hit's offset.
    quint64 position = 0;
};

}
}

Q_DECLARE_METATYPE(HexEditor::Search::Params)
Q_DECLARE_METATYPE(HexEditor::Search::Criteria*)
