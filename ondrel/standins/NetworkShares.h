#pragma once

// Stands in for the explorer views' network-share mapping until it exists:
// the drive letter is checked as the real mapping checks it; the mapping
// itself is not available yet and fails with the real mapping's error.

#include <QString>

// Throws GenericError (type 1) on a bad letter or a failed connection.
void mapNetworkShare(const QString& user, const QString& password, const QString& netPath,
                     const QString& localPath);
