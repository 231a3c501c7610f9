#include "NetworkMappings.h"

#include "FrameworkTestApplication.h"
#include "GenericError.h"
#include "SettingsXml.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct Mapped {
    QString user;
    QString password;
    QString netPath;
    QString localPath;
    bool operator==(const Mapped& other) const
    {
        return user == other.user && password == other.password && netPath == other.netPath
               && localPath == other.localPath;
    }
};

void addShare(SettingsXmlElement network, const QString& automap, const QString& user, const QString& password,
              const QString& netPath, const QString& localPath)
{
    SettingsXmlElement share = network.appendChild(QStringLiteral("share"));
    share.writeAttribute(QStringLiteral("automap"), automap);
    if (!user.isEmpty())
        share.writeAttribute(QStringLiteral("username"), user);
    if (!password.isEmpty())
        share.writeAttribute(QStringLiteral("password"), password);
    share.writeAttribute(QStringLiteral("net-path"), netPath);
    share.writeAttribute(QStringLiteral("local-path"), localPath);
}

}

TEST(NetworkMappings, PasswordsStayOutOfTheSettingsFile)
{
    SettingsXml* settings = SettingsXml::instance();
    SettingsXmlElement network = settings->rootChild(QStringLiteral("network"));
    addShare(network, QStringLiteral("true"), QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("//srv/a"),
             QStringLiteral("x:"));
    addShare(network, QStringLiteral("yes"), QStringLiteral("w"), QString(), QStringLiteral("//srv/skip"),
             QStringLiteral("w:"));
    addShare(network, QStringLiteral("true"), QStringLiteral("v"), QString(), QStringLiteral("//srv/b"),
             QStringLiteral("y:"));
    addShare(network, QStringLiteral("true"), QString(), QString(), QStringLiteral("//srv/c"), QStringLiteral("z:"));
    addShare(network, QStringLiteral("true"), QStringLiteral("n"), QString(), QStringLiteral("//srv/d"),
             QStringLiteral("v:"));
    settings->save();

    QList<Mapped> mapped;
    QStringList asked;
    const auto prompt = [&asked](const QString& netPath, const QString& user, QString* password) {
        asked << netPath;
        if (netPath == QLatin1String("//srv/d"))
            return false;
        *password = QStringLiteral("typed");
        return true;
    };
    const auto mapper = [&mapped](const QString& user, const QString& password, const QString& netPath,
                                  const QString& localPath) {
        mapped.append({user, password, netPath, localPath});
        if (netPath == QLatin1String("//srv/c"))
            throw GenericError(QStringLiteral("Cannot connect to: //srv/c. refused"), 1);
    };

    EXPECT_EQ(Framework::mapAutomaticNetworkDrives(mapper, prompt), 2);
    const QList<Mapped> expected = {
        {QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("//srv/a"), QStringLiteral("x:")},
        {QStringLiteral("v"), QStringLiteral("typed"), QStringLiteral("//srv/b"), QStringLiteral("y:")},
        {QString(), QString(), QStringLiteral("//srv/c"), QStringLiteral("z:")},
    };
    EXPECT_EQ(mapped, expected) << "an automap other than \"true\" and a declined password map nothing";
    EXPECT_EQ(asked, QStringList({QStringLiteral("//srv/b"), QStringLiteral("//srv/d")}));

    QFile file(settings->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_FALSE(written.contains("secret"));
    EXPECT_FALSE(written.contains("typed"));
    EXPECT_FALSE(written.contains("password="));

    mapped.clear();
    asked.clear();
    Framework::mapAutomaticNetworkDrives(mapper, prompt);
    EXPECT_EQ(mapped.first().password, QStringLiteral("secret")) << "kept in memory for the run";
    EXPECT_EQ(asked, QStringList{QStringLiteral("//srv/d")}) << "a typed password is not asked for again";

    Framework::NetworkCredentials::forgetAll();
    settings->root().removeChild(network);
    settings->save();
}
