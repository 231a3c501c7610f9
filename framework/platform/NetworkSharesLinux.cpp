#include "platform/NetworkSharesLinux.h"

namespace Platform {

namespace {
NetworkShareResult unavailable()
{
    NetworkShareResult result;
    result.status = NetworkShareResult::Failed;
    result.error = QStringLiteral("Network shares are not available.");
    return result;
}
}

NetworkShareResult LinuxNetworkShares::map(const NetworkLogin&, const QString&, const QString&)
{
    return unavailable();
}

NetworkShareResult LinuxNetworkShares::cancel(const QString&)
{
    return unavailable();
}

QList<NetworkMapping> LinuxNetworkShares::mapped() const
{
    return m_mappings;
}

bool LinuxNetworkShares::canBrowse() const
{
    return false;
}

NetworkServerList LinuxNetworkShares::listServers()
{
    return {{}, unavailable().error, true};
}

NetworkShareList LinuxNetworkShares::listShares(const QString&)
{
    return {{}, unavailable().error, true};
}

}
