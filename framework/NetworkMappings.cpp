#include "NetworkMappings.h"

#include "ApplicationLog.h"
#include "GenericError.h"
#include "SettingsXml.h"
#include "platform/NetworkShares.h"

#include <QApplication>
#include <QDomNodeList>
#include <QHash>
#include <QInputDialog>

namespace Framework {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("NetworkShares", text);
}

// A line end in a user name or a share would end the answer given to the
// mounting tool and start another: such texts are refused.
void refuseControlCharacters(const QString& text, const QString& what)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            throw GenericError(tr("%1 must not hold control characters").arg(what), 1);
    }
}

QString shareKey(const QString& netPath)
{
    const QString path = Platform::normalizeNetworkPath(netPath);
    return (path.isEmpty() ? netPath.trimmed() : path).toLower();
}

// The wait cursor while the network is walked, whatever happens.
class WaitCursor {
public:
    WaitCursor() : m_shown(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_shown)
            QApplication::restoreOverrideCursor();
    }

private:
    bool m_shown;
};

QHash<QString, QString>& credentials()
{
    static QHash<QString, QString> held;
    return held;
}

QString credentialKey(const QString& netPath, const QString& user)
{
    return netPath.toLower() + QLatin1Char('\n') + user;
}

// The share's password: remembered for the run, else asked for. A user
// without a name maps with the session's own credentials.
bool sharePassword(const QString& netPath, const QString& user, const PasswordPrompt& prompt, QString* password)
{
    *password = NetworkCredentials::password(netPath, user);
    if (!password->isNull() || user.isEmpty())
        return true;
    if (!prompt || !prompt(netPath, user, password))
        return false;
    NetworkCredentials::remember(netPath, user, *password);
    return true;
}

}

void NetworkCredentials::remember(const QString& netPath, const QString& user, const QString& password)
{
    credentials().insert(credentialKey(netPath, user), password.isNull() ? QStringLiteral("") : password);
}

QString NetworkCredentials::password(const QString& netPath, const QString& user)
{
    return credentials().value(credentialKey(netPath, user));
}

void NetworkCredentials::forgetAll()
{
    credentials().clear();
}

bool askNetworkPassword(const QString& netPath, const QString& user, QString* password)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    bool ok = false;
    const QString typed = QInputDialog::getText(
        nullptr, QCoreApplication::translate("NetworkMappings", "Map Network Drive"),
        QCoreApplication::translate("NetworkMappings", "Password of %1 for %2:").arg(user, netPath),
        QLineEdit::Password, QString(), &ok);
    if (ok)
        *password = typed;
    return ok;
}

QString networkDriveName(const QString& drive)
{
    const QChar letter = drive.isEmpty() ? QChar() : drive.at(0).toUpper();
    const QString name = QString(letter.isNull() ? QString() : QString(letter)) + QLatin1Char(':');
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
        throw GenericError(tr("Incorrect letter: %1 for mapping network resource").arg(name), 1);
    return name;
}

QString mapNetworkShare(const QString& user, const QString& domain, const QString& password, const QString& remote,
                        const QString& drive)
{
    const QString name = networkDriveName(drive);
    refuseControlCharacters(user, tr("The user name"));
    refuseControlCharacters(domain, tr("The domain"));
    refuseControlCharacters(remote, tr("The network folder"));
    refuseControlCharacters(password, tr("The password"));
    Platform::INetworkShares& shares = Platform::networkShares();
    for (const Platform::NetworkMapping& mapping : shares.mapped()) {
        if (mapping.name.compare(name, Qt::CaseInsensitive) == 0 && shareKey(mapping.remote) != shareKey(remote))
            throw GenericError(tr("Cannot connect to: %1. %2")
                                   .arg(remote, tr("%1 is already connected to %2").arg(name, mapping.remote)),
                               1);
    }
    const Platform::NetworkShareResult result = shares.map({user, domain, password}, remote, name);
    if (result.failed())
        throw GenericError(tr("Cannot connect to: %1. %2").arg(remote, result.error), 1);
    LogEntry* entry = nullptr;
    if (result.status == Platform::NetworkShareResult::AlreadyMounted)
        entry = ApplicationLog::log(tr("%1 is already connected").arg(name), 1, 0x340);
    else
        entry = ApplicationLog::log(tr("%1 connected to: %2").arg(name, remote), 0, 0x310);
    if (!result.localPath.isEmpty())
        ApplicationLog::log(tr("The share is reached at %1").arg(result.localPath), 0, 0x310, entry);
    return result.localPath;
}

void cancelNetworkShare(const QString& name)
{
    const Platform::NetworkShareResult result = Platform::networkShares().cancel(name);
    if (result.failed())
        throw GenericError(tr("Unable to cancel %1 mapping. %2").arg(name, result.error), 1);
    ApplicationLog::log(tr("%1 mapping is canceled").arg(name), 0, 0x340);
}

QStringList listNetworkShares()
{
    const WaitCursor wait;
    Platform::INetworkShares& shares = Platform::networkShares();
    const Platform::NetworkServerList servers = shares.listServers();
    if (servers.failed)
        throw GenericError(tr("WnetOpenEnum failed. %1").arg(servers.error), 0);
    QStringList names;
    for (const QString& server : servers.servers) {
        const Platform::NetworkShareList offered = shares.listShares(server);
        // One server that does not answer leaves the others' shares listed.
        if (offered.failed) {
            ApplicationLog::log(tr("Cannot list the shares of %1. %2").arg(server, offered.error), 3, 0x210);
            continue;
        }
        for (const Platform::NetworkShareInfo& share : offered.shares)
            names << share.remote;
    }
    return names;
}

QStringList& networkShareCache()
{
    static QStringList cache;
    return cache;
}

void recordNetworkShare(const QString& drive, const QString& netPath, const QString& user, const QString& domain,
                        bool automap)
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return;
    QMutexLocker lock(&settings->mutex());
    const SettingsXmlElement network = settings->rootChild(QStringLiteral("network"));
    SettingsXmlElement share;
    const QDomNodeList shares = network.element().elementsByTagName(QStringLiteral("share"));
    for (int i = 0; i < shares.size() && share.isNull(); ++i) {
        const QDomElement element = shares.at(i).toElement();
        if (shareKey(element.attribute(QStringLiteral("net-path"))) == shareKey(netPath))
            share = SettingsXmlElement(element, settings);
    }
    if (share.isNull())
        share = network.appendChild(QStringLiteral("share"));
    share.writeAttribute(QStringLiteral("local-path"), drive);
    share.writeAttribute(QStringLiteral("net-path"), netPath);
    share.writeAttribute(QStringLiteral("username"), user);
    share.writeAttribute(QStringLiteral("domain"), domain);
    share.writeAttribute(QStringLiteral("automap"), automap ? QStringLiteral("true") : QStringLiteral("false"));
    share.removeAttribute(QStringLiteral("password"));
    settings->save();
}

void mapShareAtStart(const QString& user, const QString& domain, const QString& password, const QString& netPath,
                     const QString& localPath)
{
    mapNetworkShare(user, domain, password, netPath, localPath);
}

int mapAutomaticNetworkDrives(const ShareMapper& mapper, const PasswordPrompt& prompt)
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return 0;
    const SettingsXmlElement network = settings->rootChild(QStringLiteral("network"));
    bool scrubbed = false;
    int mapped = 0;
    for (const SettingsXmlElement& entry : network.children()) {
        if (entry.isNull())
            continue;
        const QString user = entry.readString({QStringLiteral("username"), QString()});
        const QString domain = entry.readString({QStringLiteral("domain"), QString()});
        const QString netPath = entry.readString({QStringLiteral("net-path"), QString()});
        if (entry.element().hasAttribute(QStringLiteral("password"))) {
            NetworkCredentials::remember(netPath, user, entry.readString({QStringLiteral("password"), QString()}));
            entry.removeAttribute(QStringLiteral("password"));
            scrubbed = true;
        }
        if (!mapper || entry.readString({QStringLiteral("automap"), QStringLiteral("false")}) != QLatin1String("true"))
            continue;
        const QString localPath = entry.readString({QStringLiteral("local-path"), QString()});
        QString password;
        if (!sharePassword(netPath, user, prompt, &password)) {
            ApplicationLog::log(QCoreApplication::translate("NetworkMappings", "%1 is not mapped: no password given")
                                    .arg(netPath),
                                2, 0x210);
            continue;
        }
        try {
            mapper(user, domain, password, netPath, localPath);
            ++mapped;
        } catch (const GenericError& error) {
            error.report();
        }
    }
    if (scrubbed) {
        ApplicationLog::log(QCoreApplication::translate("NetworkMappings",
                                                        "Stored network passwords were removed from the settings"),
                            1, 0x240);
        settings->save();
    }
    return mapped;
}

}
