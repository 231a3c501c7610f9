#pragma once

// Network shares on Linux. At user level a share is mounted by GVFS through
// the gio tool and reached under the user's runtime folder; as root, where
// the kernel knows cifs, it is mounted with mount -t cifs. The network is
// browsed with avahi-browse (servers) and smbclient -L (their shares).

#include "platform/NetworkShares.h"

namespace Platform {

class LinuxNetworkShares : public INetworkShares {
public:
    NetworkShareResult map(const NetworkLogin& login, const QString& remote, const QString& name) override;
    NetworkShareResult cancel(const QString& name) override;
    QList<NetworkMapping> mapped() const override;
    bool canBrowse() const override;
    NetworkServerList listServers() override;
    NetworkShareList listShares(const QString& server) override;

private:
    QList<NetworkMapping> m_mappings;
};

}
