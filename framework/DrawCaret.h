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

class QPagedPaintDevice;
class QPainter;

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
    // A label and value row; an invalid colour keeps the style's.
    void drawField(const QString& label, const QString& value, const QColor& color = QColor());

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
    double scale;

private:
    QVector<QRectF> m_rectStack;
    QVector<DrawCaretStyle> m_styleStack;
};
