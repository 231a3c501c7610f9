#pragma once

// Mapping network shares under a drive name, cancelling such mappings,
// listing the shares of the network, and the shares mapped again at start.
// Passwords never go into the settings file: they are asked for when a share
// is mapped and kept in memory for the run only. A password that an older
// settings file still holds in clear text is used once and removed from the
// file.

#include <QString>
#include <QStringList>

#include <functional>

namespace Framework {

// The mapping name of a drive text: its first character upper-cased with a
// colon ("z" gives "Z:"). Throws GenericError (type 1) when that is no letter.
QString networkDriveName(const QString& drive);

// Maps the share through the platform's share service and logs it. A share
// that is already mounted is only logged. Throws GenericError (type 1) on a
// bad letter, on texts holding control characters, on a name that is mapped
// to another share, and when the mapping fails. Returns where the share can
// be reached.
QString mapNetworkShare(const QString& user, const QString& domain, const QString& password, const QString& remote,
                        const QString& drive);
// Ends the mapping of a name (or of a share mounted at that folder). Throws
// GenericError (type 1) when it cannot.
void cancelNetworkShare(const QString& name);
// The remote names ("//server/share") of every share the network offers.
// Throws GenericError (type 0) when the network cannot be browsed.
QStringList listNetworkShares();

// The share names listed so far in this run: filled on the first opening of a
// share list, emptied by the list's reset.
QStringList& networkShareCache();

// Records a mapped share under "network": one "share" element per network
// folder, updated when it is mapped again. No password is stored.
void recordNetworkShare(const QString& drive, const QString& netPath, const QString& user, const QString& domain,
                        bool automap);

class NetworkCredentials {
public:
    static void remember(const QString& netPath, const QString& user, const QString& password);
    // Null when none is known for this run.
    static QString password(const QString& netPath, const QString& user);
    static void forgetAll();
};

// Asks for the password of a share; false when the user declined.
using PasswordPrompt = std::function<bool(const QString& netPath, const QString& user, QString* password)>;
using ShareMapper = std::function<void(const QString& user, const QString& domain, const QString& password,
                                       const QString& netPath, const QString& localPath)>;

bool askNetworkPassword(const QString& netPath, const QString& user, QString* password);

// The mapping of mapNetworkShare, for mapAutomaticNetworkDrives.
void mapShareAtStart(const QString& user, const QString& domain, const QString& password, const QString& netPath,
                     const QString& localPath);

// Maps every child of "network" whose "automap" is exactly "true" through the
// mapper (it throws GenericError on failure); a failing entry is reported and
// the next one taken. Returns the number mapped.
int mapAutomaticNetworkDrives(const ShareMapper& mapper = mapShareAtStart,
                              const PasswordPrompt& prompt = askNetworkPassword);

}
