// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// that shows an empty main window. Prints "BARE shown <monotonic ns>" when
// the window is shown, then ends.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
class Window : public QMainWindow {
protected:
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("BARE shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(800, 600);
    window.show();
    return app.exec();
}
