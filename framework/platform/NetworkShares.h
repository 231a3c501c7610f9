#pragma once

// Network shares: mapping a shared folder under a name, cancelling such a
// mapping, and browsing the servers and shares of the local network. A Linux
// implementation is installed by default; tests swap in the fake
// (NetworkSharesFake.h). Nothing here builds user-facing texts: the callers
// word the results.
//
// Remote paths are written "//server/share"; "\\server\share" and
// "smb://server/share" are accepted as well. A mapping's name is what the
// user typed in the drive field, made into "Z:"; it is the mapping's key.

#include <QList>
#include <QString>
#include <QStringList>

namespace Platform {

// Who maps a share. The password lives only in memory: implementations never
// put it in a process's arguments, in the log or in a file others may read.
struct NetworkLogin {
    QString user;
    QString domain;
    QString password;
};

// A mapping made by this program: its name ("Z:"), the share and the folder
// the share can be reached at.
struct NetworkMapping {
    QString name;
    QString remote;
    QString localPath;
};

// A share offered by a server of the network.
struct NetworkShareInfo {
    QString server;   // "fileserver"
    QString name;     // "docs"
    QString remote;   // "//fileserver/docs"
    QString provider; // how it was found, for example "SMB"
};

// Outcome of a map or cancel.
struct NetworkShareResult {
    enum Status { Done, AlreadyMounted, Failed };
    Status status = Done;
    // Where the share can be reached (map only; also when already mounted).
    QString localPath;
    // The system's text of a failure.
    QString error;

    bool failed() const { return status == Failed; }
};

// Outcome of a browse: a failure carries the system's text; an empty list
// without a failure is a network that offers nothing.
struct NetworkServerList {
    QStringList servers;
    QString error;
    bool failed = false;
};

struct NetworkShareList {
    QList<NetworkShareInfo> shares;
    QString error;
    bool failed = false;
};

class INetworkShares {
public:
    virtual ~INetworkShares() = default;

    // Maps the share under the name. A share already mounted for this user
    // answers AlreadyMounted with its folder.
    virtual NetworkShareResult map(const NetworkLogin& login, const QString& remote, const QString& name) = 0;
    // Ends the mapping of that name.
    virtual NetworkShareResult cancel(const QString& name) = 0;
    // The mappings this program made that still stand, in the order they were made.
    virtual QList<NetworkMapping> mapped() const = 0;

    // Whether the network can be browsed at all (the tools or libraries for
    // it are present). Without it the browse calls fail with a clear text.
    virtual bool canBrowse() const = 0;
    // The servers the local network announces.
    virtual NetworkServerList listServers() = 0;
    // The disk shares one server offers (no printers, no hidden IPC share).
    virtual NetworkShareList listShares(const QString& server) = 0;
};

INetworkShares& networkShares();
// Null restores the Linux one; the caller keeps ownership and must restore
// before the replacement dies.
void setNetworkShares(INetworkShares* shares);

// "//server/share" from the accepted spellings; empty when the text names no
// server and share.
QString normalizeNetworkPath(const QString& remote);
// The server of a remote path; empty when there is none.
QString networkPathServer(const QString& remote);

}
