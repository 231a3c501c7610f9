#include "platform/NetworkShares.h"

#include "platform/NetworkSharesLinux.h"

namespace Platform {

namespace {
INetworkShares* g_shares = nullptr;
}

INetworkShares& networkShares()
{
    static LinuxNetworkShares linuxShares;
    return g_shares ? *g_shares : linuxShares;
}

void setNetworkShares(INetworkShares* shares)
{
    g_shares = shares;
}

QString normalizeNetworkPath(const QString& remote)
{
    QString path = remote.trimmed();
    if (path.startsWith(QLatin1String("smb://"), Qt::CaseInsensitive))
        path = path.mid(4);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("///")))
        return QString();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.indexOf(QLatin1Char('/'), 2);
    if (slash < 0 || slash + 1 >= path.size() || path.at(slash + 1) == QLatin1Char('/'))
        return QString();
    return path;
}

QString networkPathServer(const QString& remote)
{
    const QString path = normalizeNetworkPath(remote);
    return path.isEmpty() ? QString() : path.mid(2, path.indexOf(QLatin1Char('/'), 2) - 2);
}

}
