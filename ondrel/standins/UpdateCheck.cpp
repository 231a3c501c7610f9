/*
 * Answers the version query without asking anyone; an empty handler is skipped.
 */
#include "standins/UpdateCheck.h"

#include <QCoreApplication>
#include <QTimer>

void LatestVersionCheck::checkLatestVersion(Framework::LatestVersionHandler handler)
{
    if (handler)
        QTimer::singleShot(0, QCoreApplication::instance(), [handler] { handler(false, 0); });
}
