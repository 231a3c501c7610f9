/*
 * Draws a publisher's report on a paged device and numbers its pages. printToPdf and print both
 * get a QPrinter from the publisher and hand it to paint, which opens the painter, fills a caret
 * with scale, fonts and colour, and passes that caret to the publisher. The footer draws through
 * the same caret, so whatever it changes on the painter has to be put back before the report goes
 * on.
 */
#include "ReportPrinter.h"

#include "DrawCaret.h"
#include "IPublisher.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPrinter>

#include <memory>

namespace Framework {

namespace {

// Layout units are pixels of a 96 dpi screen.
constexpr double kLayoutDpi = 96.0;

// "Page N" under the bottom margin, right-aligned.
class PageFooter : public IPageBreakHandler {
public:
    void pageBreak(DrawCaret& caret) override
    {
        QPainter* painter = caret.painter;
        painter->save();
        // The footer lies below the margin rectangle, where a clip set for the body would cut it
        // off.
        painter->setClipping(false);
        QFont font = caret.bodyFont;
        font.setPointSizeF(font.pointSizeF() * 0.8);
        painter->setFont(font);
        painter->setPen(QColor(0x80, 0x80, 0x80));
        QRectF foot = caret.page;
        foot.setTop(caret.marginRect().bottom() + 4 * caret.scale);
        foot.adjust(20 * caret.scale, 0, -20 * caret.scale, 0);
        painter->drawText(foot, Qt::AlignRight | Qt::AlignTop,
                          QCoreApplication::translate("ReportPrinter", "Page %1").arg(caret.pageCount));
        painter->restore();
    }
};

}

bool ReportPrinter::paint(const IPublisher& publisher, QPagedPaintDevice* device, QString* error)
{
    QPainter painter;
    if (!device || !painter.begin(device)) {
        if (error)
            *error = QCoreApplication::translate("ReportPrinter", "The printer could not start the report.");
        return false;
    }
    // Converts layout units to device units: at 600 dpi the scale is 6.25, so the footer's gap of
    // 4 becomes 25.
    const double scale = device->logicalDpiX() / kLayoutDpi;
    DrawCaret caret(&painter, QRectF(0, 0, device->width(), device->height()), scale, device);
    caret.titleFont = QFont(QStringLiteral("Verdana"), 14, QFont::Bold);
    caret.sectionFont = QFont(QStringLiteral("Verdana"), 11, QFont::Bold);
    caret.bodyFont = QFont(QStringLiteral("Verdana"), 8);
    caret.textColor = QColor(0x1F, 0x38, 0x64);
    // Label widths of the publishers are in device units.
    caret.style.labelWidth *= scale;
    PageFooter footer;
    caret.pageBreakHandler = &footer;
    painter.setFont(caret.bodyFont);
    // Page one has no page break before it, so its footer is drawn by hand.
    footer.pageBreak(caret);
    publisher.publishPainter(caret);
    painter.end();
    return true;
}

bool ReportPrinter::printToPdf(const IPublisher& publisher, const QString& path, QString* error)
{
    std::unique_ptr<QPrinter> printer(publisher.createPrinter(QString()));
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return paint(publisher, printer.get(), error);
}

bool ReportPrinter::print(const IPublisher& publisher, const QString& printerName, QString* error)
{
    // An empty name goes on as a null QString, so the publisher gets a single form of "no name".
    std::unique_ptr<QPrinter> printer(publisher.createPrinter(printerName.isEmpty() ? QString() : printerName));
    if (!printer->isValid()) {
        if (error)
            *error = QCoreApplication::translate("ReportPrinter", "No printer is available.");
        return false;
    }
    return paint(publisher, printer.get(), error);
}

}
