#pragma once

// Prints a report: sets up a caret with the report's fonts on a printer (or
// the print system's PDF output) and lets the publisher draw on it. Pages are
// numbered at their foot.

#include <QString>

class IPublisher;
class QPagedPaintDevice;

namespace Framework {

class ReportPrinter {
public:
    // Draws the report on a device that is ready for painting; false, with
    // the reason, when no painter could start on it.
    static bool paint(const IPublisher& publisher, QPagedPaintDevice* device, QString* error = nullptr);
    // The report as a PDF file, through the publisher's printer.
    static bool printToPdf(const IPublisher& publisher, const QString& path, QString* error = nullptr);
    // The report on a system printer; an empty name is the default printer.
    static bool print(const IPublisher& publisher, const QString& printerName, QString* error = nullptr);
};

}
