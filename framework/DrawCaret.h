#pragma once

// Lays out printable report pages: a painter on a paged device and a caret,
// the part of the page that is still free. Every drawing starts at the
// caret's top left and moves the top edge down by what it drew, so a report
// is a sequence of calls that flows down the page. Lengths are device units;
// "scaled" lengths are multiplied by `scale`.

#include "XmlWriter.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QVector>

class DrawCaret;
class IPublisher;
class QPagedPaintDevice;
class QPainter;
class QPen;

// Set on a caret while a table draws on it: publishers in cells leave the
// page breaks to the table.
constexpr quint16 RenderInTable = 0x200;

// Told after every page break, so that a report can put its running header
// or page number on the new page.
class IPageBreakHandler {
public:
    virtual ~IPageBreakHandler() = default;
    virtual void pageBreak(DrawCaret& caret) = 0;
};

struct DrawCaretStyle {
    double labelWidth = 80.0;        // minimum width of a field's label column
    QColor valueColor{0x33, 0x33, 0x33};
    quint32 labelFlags = 0x21;       // align left | align top
    quint32 valueFlags = 0x1021;     // align left | align top | word wrap
    bool boldValues = true;
    bool showEmpty = false;          // empty values still take their row
    double lineSpacing = 0.3;        // fraction of a block's height added below it
};

class DrawCaret : public Attributes<RenderAttr> {
public:
    DrawCaret(QPainter* painter, const QRectF& page, double scale = 1.0, QPagedPaintDevice* printer = nullptr);

    void saveState();
    void restoreState();
    void moveRight(double distance, bool scaled);
    void moveDown(double distance, bool scaled);
    void newPage(bool keepLeft);
    void eraseFrom(double top);
    void drawTitle(const QString& text);
    void drawSection(const QString& text);
    // A paragraph in the painter's current font and pen.
    void drawText(const QString& text);
    // A line along the caret's top edge; the caret does not move.
    void drawRule(const QPen& pen);
    // A label and value row; an invalid colour keeps the style's.
    void drawField(const QString& label, const QString& value, const QColor& color = QColor());
    void drawYesNo(const QString& label, bool value, const QColor& color = QColor());

    QRectF marginRect() const;

    QPainter* painter;
    QRectF caret;
    QRectF page;
    QFont sectionFont;
    QFont titleFont;
    QFont bodyFont;
    QColor textColor{Qt::black};
    int pageCount = 1;
    DrawCaretStyle style;
    QPagedPaintDevice* printer;
    IPageBreakHandler* pageBreakHandler = nullptr;
    double scale;
    // While set, the drawing operations only measure and move the caret.
    bool measuring = false;

private:
    QVector<QRectF> m_rectStack;
    QVector<DrawCaretStyle> m_styleStack;
};

struct DrawCaretColumn {
    QString name;
    QString title;
    double width = 0;
    quint32 flags = 0x1021;
    // The width grows to the title's once.
    bool autoWidth = false;
};

struct DrawCaretCell {
    quint16 attributes = 0;
    // Draws the cell instead of the text when set; not owned.
    const IPublisher* publisher = nullptr;
    QString text;
    QColor color;
};

struct DrawCaretRow {
    QVector<DrawCaretCell> cells;  // one per column
    double height = 0;             // the tallest cell drawn so far
};

// A table on a caret: a header row, rows of cells with grid lines, and a
// page break with the header repeated when a row does not fit. Lives for one
// table: fill it, draw it once, destroy it.
class DrawCaretTable {
public:
    explicit DrawCaretTable(DrawCaret& caret);
    ~DrawCaretTable();
    DrawCaretTable(const DrawCaretTable&) = delete;
    DrawCaretTable& operator=(const DrawCaretTable&) = delete;

    void draw(const QString& title);

    QVector<DrawCaretColumn> columns;
    QVector<DrawCaretRow> rows;
    QColor rowColor;
    QColor headerColor;
    QColor gridColor;
    QFont headerFont;
    QFont bodyFont;

private:
    void fitColumns();
    bool fitPass(bool force);
    void drawHeader(const QString& title);
    void drawRow(DrawCaretRow& row, const QPen& grid);
    void drawCell(const DrawCaretCell& cell, const DrawCaretColumn& column);

    DrawCaret& m_caret;
};
