#include "NetworkMappings.h"

#include "ApplicationLog.h"
#include "GenericError.h"
#include "SettingsXml.h"

#include <QApplication>
#include <QHash>
#include <QInputDialog>

namespace Framework {

namespace {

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
            mapper(user, password, netPath, localPath);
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
