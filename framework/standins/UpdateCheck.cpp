/*
 * Answers version queries through an installed responder, or with "nothing newer" when there is
 * none.
 */
#include "standins/UpdateCheck.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
LatestVersionResponder g_responder;
}

void checkLatestVersion(LatestVersionHandler handler)
{
    if (!handler)
        return;
    if (g_responder) {
        g_responder(handler);
        return;
    }
    // Queued, so the handler does not run inside this call.
    QTimer::singleShot(0, QCoreApplication::instance(), [handler] { handler(false, 0); });
}

void setLatestVersionResponder(LatestVersionResponder responder)
{
    g_responder = std::move(responder);
}
