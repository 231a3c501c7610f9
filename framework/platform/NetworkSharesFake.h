/*
 * Stands in for a real network by keeping its whole state in public members that a test fills
 * before the calls and reads after them. map and cancel change the mappings and the set of mounted
 * shares together, while the listings derive their answers from the shares and the extra servers
 * without changing them. Counters go up before a call can fail, so refused calls are counted too.
 * No tool is run and no folder is created.
 */
#pragma once

// A network that tests describe: its servers and shares, the remotes that
// refuse a mapping, and a record of every call.

#include "platform/NetworkShares.h"

#include <QHash>
#include <QSet>

namespace Platform {

class FakeNetworkShares : public INetworkShares {
public:
    NetworkShareResult map(const NetworkLogin& login, const QString& remote, const QString& name) override
    {
        ++mapCalls;
        lastLogin = login;
        const QString path = normalizeNetworkPath(remote);
        NetworkShareResult result;
        // The lookup uses the normalized path, so keys of mapFailures must have that form. A
        // refusal leaves mappings and mountedShares as they were, but the login is already
        // recorded.
        if (mapFailures.contains(path)) {
            result.status = NetworkShareResult::Failed;
            result.error = mapFailures.value(path);
            return result;
        }
        result.localPath = localPathOf(path);
        // A path that is already in the set, from an earlier map or put there by the test, gives
        // AlreadyMounted, which still records the mapping.
        if (mountedShares.contains(path))
            result.status = NetworkShareResult::AlreadyMounted;
        mountedShares.insert(path);
        // A name holds one mapping: older entries of the same name, compared with case, make way
        // for the new one. The i-- steps back because removeAt moves the next entry into the freed
        // place.
        for (int i = 0; i < mappings.size(); ++i) {
            if (mappings.at(i).name == name)
                mappings.removeAt(i--);
        }
        mappings.append({name, path, result.localPath});
        return result;
    }

    NetworkShareResult cancel(const QString& name) override
    {
        ++cancelCalls;
        NetworkShareResult result;
        for (int i = 0; i < mappings.size(); ++i) {
            if (mappings.at(i).name != name)
                continue;
            mountedShares.remove(mappings.at(i).remote);
            mappings.removeAt(i);
            return result;
        }
        result.status = NetworkShareResult::Failed;
        result.error = QStringLiteral("This network connection does not exist.");
        return result;
    }

    QList<NetworkMapping> mapped() const override { return mappings; }

    bool canBrowse() const override { return browsable; }

    NetworkServerList listServers() override
    {
        ++serverListings;
        NetworkServerList list;
        if (!browseFailure.isEmpty()) {
            list.failed = true;
            list.error = browseFailure;
            return list;
        }
        // Servers appear in the order of their first share, then those without shares.
        for (const NetworkShareInfo& share : shares) {
            if (!list.servers.contains(share.server))
                list.servers << share.server;
        }
        for (const QString& server : emptyServers) {
            if (!list.servers.contains(server))
                list.servers << server;
        }
        return list;
    }

    NetworkShareList listShares(const QString& server) override
    {
        ++shareListings;
        NetworkShareList list;
        if (!browseFailure.isEmpty()) {
            list.failed = true;
            list.error = browseFailure;
            return list;
        }
        for (const NetworkShareInfo& share : shares) {
            if (share.server.compare(server, Qt::CaseInsensitive) == 0)
                list.shares << share;
        }
        return list;
    }

    // A share of the fake network.
    void addShare(const QString& server, const QString& name)
    {
        shares << NetworkShareInfo{server, name, QStringLiteral("//%1/%2").arg(server, name), QStringLiteral("SMB")};
    }

    static QString localPathOf(const QString& remote)
    {
        // The 3 covers the two leading slashes and the one after the server: "//NAS/Media" has the
        // server "NAS", so mid(6) gives "Media" and the folder ends in "server=nas,share=media".
        const QString server = networkPathServer(remote);
        return QStringLiteral("/run/user/1000/gvfs/smb-share:server=%1,share=%2")
            .arg(server.toLower(), remote.mid(server.size() + 3).toLower());
    }

    // What the network holds.
    QList<NetworkShareInfo> shares;
    QStringList emptyServers;
    // Read by canBrowse alone; the listings fail through browseFailure.
    bool browsable = true;
    // Non-empty: every browse fails with this text.
    QString browseFailure;
    // Remote ("//server/share") to the system's text of its failure.
    QHash<QString, QString> mapFailures;

    // What happened.
    QList<NetworkMapping> mappings;
    QSet<QString> mountedShares;
    NetworkLogin lastLogin;
    int mapCalls = 0;
    int cancelCalls = 0;
    int serverListings = 0;
    int shareListings = 0;
};

}
