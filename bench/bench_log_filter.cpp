// The application log view over 100,000 entries of mixed groups, shown
// offscreen: the time from a toggle of "Maximum details" until the view has
// laid out and painted the filtered rows again, the median of ten toggles.
//   BENCH log-filter-100k ms=<median milliseconds> rows=<rows shown after the last toggle>

#include "AppLogFilterModel.h"
#include "ApplicationLog.h"
#include "LogView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEntries = 100000;
constexpr int kToggles = 10;

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The view saves its settings on every toggle: into a folder of its own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    ApplicationLog* log = ApplicationLog::instance();
    if (!log) {
        std::printf("BENCH log-filter-100k failed=1 (no application log)\n");
        return 1;
    }
    // General, system, advanced and network entries in turn; a quarter of
    // them has a child line.
    const quint32 groups[] = {0x210, 0x220, 0x240, 0x300};
    for (int i = 0; i < kEntries; ++i) {
        LogEntry* entry = log->add(QStringLiteral("Entry %1 of the recorded log").arg(i), i % 7 == 0 ? 2 : 0, groups[i % 4]);
        if (entry && i % 4 == 0)
            log->add(QStringLiteral("detail of entry %1").arg(i), 0x40, 0x210, entry);
    }
    LogView view(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    QAction* maximum = nullptr;
    for (QAction* action : view.filterMenu()->actions())
        if (action->text() == QLatin1String("Maximum details"))
            maximum = action;
    if (!maximum) {
        std::printf("BENCH log-filter-100k failed=1 (no filter action)\n");
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < kToggles; ++i) {
        QElapsedTimer timer;
        timer.start();
        maximum->trigger();
        view.tree()->viewport()->repaint();
        QCoreApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = (times[kToggles / 2 - 1] + times[kToggles / 2]) / 2;
    std::printf("BENCH log-filter-100k ms=%.1f rows=%d\n", median, view.tree()->model()->rowCount());
    return 0;
}
