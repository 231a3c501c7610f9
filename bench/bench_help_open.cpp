// F1 to the first help page on screen: a key press F1 on a main window whose
// F1 action asks the help controller for the default page, as the program's
// Help command does; the controller's request goes to the help view, which
// opens the collection (a copy of Ondrel's, beside nothing else, so that each
// round starts without an engine or a search index), shows the window and
// the page, painted, offscreen. The median of the rounds, each a new view;
// then F1 again on the last view, its engine already open.
//   BENCH help-open ms=<median> max=<slowest round> again-ms=<second F1>

#include "help/HelpBrowser.h"
#include "help/HelpController.h"
#include "help/HelpView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRounds = 9;

// Presses F1 on the window and waits until the view shows the page, painted.
double PressF1(QMainWindow& window, HelpView& view, const QUrl& page)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&window, Qt::Key_F1);
    while (!(view.isVisible() && view.browser()->source() == page) && timer.elapsed() < 10000)
        QCoreApplication::processEvents();
    view.repaint();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString built = QStringLiteral(ONDREL_HELP_DIR);
    const QUrl page(QStringLiteral("qthelp://corvid.ondrel/doc/get-started.htm"));
    std::vector<double> times;
    double again = 0;
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir dir;
        for (const char* name : {"Ondrel.qhc", "Ondrel.qch"}) {
            if (!QFile::copy(built + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name)))) {
                std::printf("BENCH help-open failed=1 (no help collection in %s)\n", qPrintable(built));
                return 1;
            }
        }
        QMainWindow window;
        window.resize(1200, 800);
        HelpController help(dir.path());
        auto view = std::make_unique<HelpView>(&window);
        QObject::connect(&help, &HelpController::qtHelpRequest, view.get(), &HelpView::onQtHelpRequest);
        auto* f1 = new QAction(&window);
        f1->setShortcut(QKeySequence(Qt::Key_F1));
        f1->setShortcutContext(Qt::ApplicationShortcut);
        window.addAction(f1);
        QObject::connect(f1, &QAction::triggered, &help, [&help] { help.showHelp(QString(), false); });
        window.show();
        QCoreApplication::processEvents();

        times.push_back(PressF1(window, *view, page));
        if (!view->isVisible() || view->browser()->source() != page || view->browser()->toPlainText().isEmpty()) {
            std::printf("BENCH help-open failed=1 (F1 did not show the start page)\n");
            return 1;
        }
        if (round == kRounds - 1) {
            view->hide();
            again = PressF1(window, *view, page);
        }
        view.reset();
    }
    std::sort(times.begin(), times.end());
    std::printf("BENCH help-open ms=%.1f max=%.1f again-ms=%.1f\n", times[kRounds / 2], times.back(), again);
    return 0;
}
