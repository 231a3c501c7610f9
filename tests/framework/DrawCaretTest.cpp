/*
 * Checks drawing with DrawCaret and DrawCaretTable in two ways. The smaller tests paint on a
 * QImage or an in-memory PDF and compare the caret rectangle, column widths, fonts or single
 * pixels after each call. The report test prints a Report to a PDF file, which runs its body on
 * the caret, then reads the file back through pdfinfo and pdftotext. Row texts carry their own
 * index, so the text read back shows whether rows were lost, doubled or mixed up.
 */
#include "DrawCaret.h"

#include "IPublisher.h"
#include "ReportPrinter.h"
#include "TestUtil.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns standard output only, after waiting up to 30 seconds. If the program cannot start, the
// result is empty; readPdf then reports 0 pages and the page count assertion stops the test.
QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A report drawn by a function.
struct Report : IPublisher {
    // Must be set before printing, because calling an empty std::function throws.
    std::function<void(DrawCaret&)> body;
    // Mutable because publishPainter is const but has to record the count.
    mutable int pages = 0;
    void publishPainter(DrawCaret& caret) const override
    {
        body(caret);
        // Read after the body has run, so page breaks made while drawing are included.
        pages = caret.pageCount;
    }
};

// Three columns: a fixed number column, an auto-width name and the rest.
void fillTable(DrawCaretTable& table, int rows, double scale = 1.0)
{
    table.headerColor = QColor(0xF0, 0xF0, 0xF0);
    table.gridColor = QColor(0x80, 0x80, 0x80);
    // Widths are multiplied by scale, so a caller drawing on a finer device passes the caret's
    // scale. The name column starts at only 10 to leave its final width to the auto-width step.
    table.columns = {{QStringLiteral("id"), QStringLiteral("Number"), 100 * scale, 0x1022, false},
                     {QStringLiteral("name"), QStringLiteral("Attribute"), 10 * scale, 0x1021, true},
                     {QStringLiteral("value"), QStringLiteral("Reading"), 100 * scale, 0x1021, false}};
    for (int i = 0; i < rows; ++i) {
        DrawCaretRow row;
        // All three cells hold the same index, as in "R007", "N7" and "value of row 7", so a
        // reader of the PDF can tell that the cells of a row stayed together.
        row.cells = {{0, nullptr, QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), QColor()},
                     {0, nullptr, QStringLiteral("N%1").arg(i), QColor()},
                     {0, nullptr, QStringLiteral("value of row %1").arg(i), QColor(Qt::red)}};
        table.rows << row;
    }
}

// The count and the texts come from two different tools, so the test can check one against the
// other.
struct PdfPages {
    int count = 0;
    QStringList texts;
};

PdfPages readPdf(const QString& path)
{
    PdfPages pdf;
    // Multiline matching lets ^ find the Pages line in the middle of the output. Without a match
    // the captured text is empty and toInt gives 0.
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    pdf.count = pages.match(output(QStringLiteral("pdfinfo"), {path})).captured(1).toInt();
    // The layout option keeps the cells of a table row on one text line, which the row and header
    // patterns rely on. The final "-" sends the text to standard output, where a form feed ends
    // each page.
    pdf.texts = output(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                    .split(QLatin1Char('\f'));
    // The form feed after the last page leaves an empty piece behind the split; kept, it would
    // make the texts outnumber the pages.
    if (!pdf.texts.isEmpty() && pdf.texts.last().trimmed().isEmpty())
        pdf.texts.removeLast();
    return pdf;
}

TEST(DrawCaret, RowsMoveTheCaretDownAndEmptyValuesTakeNoRow)
{
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // At scale 2 the margin is 40 on each side, leaving 600 - 80 = 520 by 800 - 80 = 720.
    DrawCaret caret(&painter, QRectF(0, 0, 600, 800), 2.0);
    EXPECT_EQ(caret.caret, QRectF(40, 40, 520, 720)) << "margins of 20 scaled";

    caret.drawField(QStringLiteral("Status:"), QString());
    EXPECT_EQ(caret.caret.top(), 40) << "an empty value draws nothing";
    caret.style.showEmpty = true;
    caret.drawField(QStringLiteral("Status:"), QString());
    EXPECT_GT(caret.caret.top(), 40);
    caret.style.showEmpty = false;

    const double top = caret.caret.top();
    caret.drawField(QStringLiteral("Status:"), QStringLiteral("Success"), QColor(Qt::green));
    EXPECT_GT(caret.caret.top(), top);
    EXPECT_EQ(caret.style.valueColor, QColor(0x33, 0x33, 0x33)) << "a row's colour does not stay";

    // Both steps are measured from here: the title takes 40 and the section another 50, hence 90.
    const double beforeTitle = caret.caret.top();
    caret.drawTitle(QStringLiteral("Report"));
    EXPECT_EQ(caret.caret.top(), beforeTitle + 40);
    caret.drawSection(QStringLiteral("Disk 1"));
    EXPECT_EQ(caret.caret.top(), beforeTitle + 90);

    // The second argument chooses scaling: 20 scaled by 2 moves the left edge from 40 to 80, and
    // 20 unscaled moves it on to 100. The right edge stays at 560, so the line gets narrower.
    caret.moveRight(20, true);
    EXPECT_EQ(caret.caret.left(), 80);
    caret.moveRight(20, false);
    EXPECT_EQ(caret.caret.left(), 100);
    EXPECT_EQ(caret.caret.right(), 560);
}

TEST(DrawCaret, APageBreakStartsAtTheMarginsOrKeepsTheIndent)
{
    // Declared before the writer and the painter so that it outlives both: destruction runs in
    // reverse, and the painter and writer must finish while their device still exists.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    QPainter painter(&writer);
    const QRectF page(0, 0, writer.width(), writer.height());
    DrawCaret caret(&painter, page, 1.0, &writer);
    caret.moveRight(30, false);
    caret.moveDown(100, false);
    // With true, only the vertical position is reset: the top returns to the margin of 20 and the
    // left edge stays at 20 + 30 = 50. With false, the indent is dropped as well.
    caret.newPage(true);
    EXPECT_EQ(caret.pageCount, 2);
    EXPECT_EQ(caret.caret.top(), 20);
    EXPECT_EQ(caret.caret.left(), 50);
    caret.newPage(false);
    EXPECT_EQ(caret.caret, caret.marginRect());
}

TEST(DrawCaret, ParagraphsRulesAndYesNoRows)
{
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    DrawCaret caret(&painter, QRectF(0, 0, 600, 800), 1.0);
    caret.drawText(QString());
    EXPECT_EQ(caret.caret.top(), 20) << "an empty paragraph takes no room";

    // A word longer than the line breaks at the margin: its lines stack.
    caret.drawText(QStringLiteral("x"));
    // The caret started at the margin of 20, so the difference is the height of one line.
    const double oneLine = caret.caret.top() - 20;
    EXPECT_GT(oneLine, 0);
    const double before = caret.caret.top();
    // Without spaces there is no word boundary to break at. Taking more than two line heights
    // shows that the text wrapped and that the caret moved past all of it.
    caret.drawText(QString(400, QLatin1Char('W')));
    EXPECT_GT(caret.caret.top() - before, 2 * oneLine);

    const double ruleTop = caret.caret.top();
    // A QPen has square caps by default, which extend a line by half its width. Drawn from x = 20,
    // this pen would reach back to 18 and colour the pixel at 19 checked below.
    caret.drawRule(QPen(Qt::black, 4));
    EXPECT_EQ(caret.caret.top(), ruleTop) << "a rule does not move the caret";
    EXPECT_EQ(QColor(page.pixel(300, int(ruleTop))), QColor(Qt::black));
    EXPECT_EQ(QColor(page.pixel(19, int(ruleTop))), QColor(Qt::white)) << "the pen's width stays inside the line";

    caret.drawYesNo(QStringLiteral("Bootable:"), false);
    EXPECT_GT(caret.caret.top(), ruleTop) << "No is a value, so the row is drawn";
}

TEST(DrawCaretTable, ColumnsFillTheLineAndTheHeaderFontShrinksToFit)
{
    QImage page(600, 800, QImage::Format_RGB32);
    QPainter painter(&page);
    DrawCaret caret(&painter, QRectF(0, 0, 600, 800), 1.0);  // a line of 560
    // A known starting size, against which the shrunken header font is compared.
    caret.bodyFont = QFont(QStringLiteral("DejaVu Sans"), 12);
    {
        // The table marks the caret as RenderInTable for as long as it lives. The inner block ends
        // that lifetime, so the flag can be checked again after it.
        DrawCaretTable table(caret);
        EXPECT_TRUE(caret.testAny(RenderInTable));
        fillTable(table, 0);
        table.columns[0].width = 60;
        const double top = caret.caret.top();
        table.draw(QString());
        EXPECT_GT(caret.caret.top(), top) << "a table without rows still draws its header";
        // draw() writes the final widths back into the columns, so the 100 given to the last one
        // is replaced by what the other two leave of 560.
        EXPECT_EQ(table.columns[2].width, 560 - table.columns[0].width - table.columns[1].width)
            << "the last column takes the rest of the line";
        EXPECT_EQ(table.columns[1].width, QFontMetrics(table.headerFont, &page).horizontalAdvance(QStringLiteral("Attribute")))
            << "the auto-width column grows to its title";
        // Once draw() has settled the width, the flag is cleared and the column counts as fixed.
        EXPECT_FALSE(table.columns[1].autoWidth);
        const QFontMetrics metrics(table.headerFont, &page);
        EXPECT_LT(table.headerFont.pointSize(), caret.bodyFont.pointSize()) << "a 60 wide column shrinks the header";
        EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Number")), 60);
    }
    EXPECT_FALSE(caret.testAny(RenderInTable));

    // Fixed widths wider than the line can never fit: the font stops shrinking.
    DrawCaretTable wide(caret);
    fillTable(wide, 1);
    // Two columns of 500 exceed the line of 560 at any font size, so only the lower limit of 4
    // points can end the shrinking.
    wide.columns[0].width = 500;
    wide.columns[1] = {QStringLiteral("n"), QStringLiteral("N"), 500, 0x1021, false};
    wide.draw(QString());
    EXPECT_GE(wide.headerFont.pointSize(), 4);
}

// The table of a printed report goes on over pages, each starting with the
// header; rows are neither lost nor doubled, and the title stays on page 1.
TEST(DrawCaretTable, APdfReportRepeatsTheHeaderOnEveryPage)
{
    TOOLKIT_REQUIRE_TOOL("pdfinfo", "poppler-utils");
    TOOLKIT_REQUIRE_TOOL("pdftotext", "poppler-utils");
    QTemporaryDir dir;
    struct Case {
        const char* name;
        double startFraction;  // where on the page the table starts
        int rows;
    } cases[] = {{"from the top", 0, 120}, {"first row below the page", 0.97, 5}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Report report;
        // Captures test by reference, which holds because the report is printed and dropped within
        // the same loop pass.
        report.body = [&test](DrawCaret& caret) {
            caret.drawTitle(QStringLiteral("Attribute Report"));
            // The height is already in device units, so it must not be scaled again. At 0.97 only
            // 3 percent of it remains below the caret, too little for the first row.
            caret.moveDown(caret.caret.height() * test.startFraction, false);
            DrawCaretTable table(caret);
            fillTable(table, test.rows, caret.scale);
            table.draw(QStringLiteral("Disk Attributes"));
            caret.drawText(QStringLiteral("End of report"));
        };
        const QString path = dir.filePath(QString::fromLatin1(test.name) + QStringLiteral(".pdf"));
        QString error;
        ASSERT_TRUE(Framework::ReportPrinter::printToPdf(report, path, &error)) << error.toStdString();
        const PdfPages pdf = readPdf(path);
        ASSERT_GT(pdf.count, 1);
        EXPECT_EQ(pdf.count, report.pages);
        // Has to stop the test on a mismatch, since the loop below indexes texts by page number.
        ASSERT_EQ(pdf.texts.size(), pdf.count);

        QStringList rowsSeen;
        for (int page = 0; page < pdf.count; ++page) {
            const QString& text = pdf.texts[page];
            SCOPED_TRACE(page + 1);
            const bool hasRows = text.contains(QStringLiteral("R0"));
            // Zero-based: a table that starts at the top has its title on page 0, the other one on
            // page 1.
            const int titlePage = test.startFraction == 0 ? 0 : 1;
            EXPECT_EQ(text.count(QStringLiteral("Disk Attributes")), page == titlePage ? 1 : 0)
                << "a table whose first row does not fit takes its title to the next page";
            if (hasRows) {
                const QRegularExpression header(QStringLiteral("Number\\s+Attribute\\s+Reading"));
                EXPECT_EQ(text.count(header), 1) << text.toStdString();
                EXPECT_LT(text.indexOf(header), text.indexOf(QStringLiteral("R0"))) << "the header comes first";
            }
            EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(page + 1)));
            // Captures the index from each of the three cells. toInt reads base 10, so "007"
            // equals "7" despite the leading zeros.
            QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("R(\\d{3})\\s+N(\\d+)\\s+value of row (\\d+)")).globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                EXPECT_EQ(match.captured(1).toInt(), match.captured(2).toInt());
                EXPECT_EQ(match.captured(1).toInt(), match.captured(3).toInt());
                rowsSeen << match.captured(1);
            }
        }
        // Built in printing order with the same zero padding. Comparing whole lists catches a
        // missing, repeated or misplaced row, including at a page break.
        QStringList expected;
        for (int i = 0; i < test.rows; ++i)
            expected << QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(rowsSeen, expected) << pdf.texts.join(QStringLiteral("\n----\n")).left(3000).toStdString();
        EXPECT_EQ(pdf.texts.first().contains(QStringLiteral("Attribute Report")), true);
        EXPECT_TRUE(pdf.texts.last().contains(QStringLiteral("End of report")));
    }
}

}
