#include "platform/TerminationSignals.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

int g_signalPipe[2] = {-1, -1};
QPointer<QSocketNotifier> g_notifier;

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}

bool watchTerminationRequests(QObject* context, std::function<void()> handler)
{
    if (g_signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
            return false;
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(sig, &action, nullptr);
    }
    delete g_notifier;
    g_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [handler] {
        char byte;
        [[maybe_unused]] ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        if (handler)
            handler();
    });
    return true;
}

}
