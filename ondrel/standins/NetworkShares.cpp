/*
 * Checks the drive letter and then fails, so a call ends in a GenericError of type 1 either way.
 */
#include "standins/NetworkShares.h"

#include "GenericError.h"

#include <QCoreApplication>

void mapNetworkShare(const QString& user, const QString& password, const QString& netPath,
                     const QString& localPath)
{
    // Only the first character counts, in upper case: "z:" passes as Z. An empty path gives the
    // null character, which lies below A and is refused.
    const QChar letter = localPath.isEmpty() ? QChar() : localPath.at(0).toUpper();
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
        throw GenericError(QCoreApplication::translate("NetworkShares",
                                                       "Incorrect letter: %1 for mapping network resource")
                               .arg(localPath),
                           1);
    throw GenericError(QCoreApplication::translate("NetworkShares", "Cannot connect to: %1. %2")
                           .arg(netPath, QCoreApplication::translate("NetworkShares",
                                                                     "Network mapping is not available.")),
                       1);
}
