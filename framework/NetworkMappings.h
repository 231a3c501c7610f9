#pragma once

// The network drives mapped at start. Their passwords never go into the
// settings file: they are asked for when a share is mapped and kept in memory
// for the run only. A password that an older settings file still holds in
// clear text is used once and removed from the file.

#include <QString>

#include <functional>

namespace Framework {

class NetworkCredentials {
public:
    static void remember(const QString& netPath, const QString& user, const QString& password);
    // Null when none is known for this run.
    static QString password(const QString& netPath, const QString& user);
    static void forgetAll();
};

// Asks for the password of a share; false when the user declined.
using PasswordPrompt = std::function<bool(const QString& netPath, const QString& user, QString* password)>;
using ShareMapper = std::function<void(const QString& user, const QString& password, const QString& netPath,
                                       const QString& localPath)>;

bool askNetworkPassword(const QString& netPath, const QString& user, QString* password);

// Maps every child of "network" whose "automap" is exactly "true" through the
// mapper (the explorer's share mapping: it throws GenericError on failure); a
// failing entry is reported and the next one taken. Returns the number mapped.
int mapAutomaticNetworkDrives(const ShareMapper& mapper, const PasswordPrompt& prompt = askNetworkPassword);

}
