#include "ProductIdentity.h"

#include <climits>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>

static void registerUpdateResources()
{
    Q_INIT_RESOURCE(update);
}

namespace Update {

namespace {

struct Identity {
    int productId = 0;
    int osCode = 0;
    quint16 version = 0;
    QString displayName;
    QString settingsPath = QStringLiteral("settings.ini");
};

Identity& identity()
{
    static Identity value;
    return value;
}

QString displayNameFor(int id)
{
    switch (id) {
    case kOndrelProductId:
        return QStringLiteral("Corvid Ondrel");
    case kQuilletProductId:
        return QStringLiteral("Quillet_L");
    default:
        return QStringLiteral("Product #%1").arg(id);
    }
}

}

void setProductIdentity(int productId, const QString& versionText, int osCode)
{
    registerUpdateResources();
    Identity& id = identity();
    id.productId = productId;
    id.osCode = osCode;
    id.version = static_cast<quint16>(versionTextToNumber(versionText));
    id.displayName = displayNameFor(productId);
}

int productId()
{
    return identity().productId;
}

int productOsCode()
{
    return identity().osCode;
}

quint16 productVersion()
{
    return identity().version;
}

QString productVersionText()
{
    return versionNumberToText(productVersion());
}

QString productDisplayName()
{
    return identity().displayName;
}

QString frameworkVersionText()
{
    return QStringLiteral("1.51");
}

void setSettingsPath(const QString& name, bool inProgramFolder)
{
    if (inProgramFolder)
        identity().settingsPath = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    else
        identity().settingsPath = name;
}

QString settingsPath()
{
    return identity().settingsPath;
}

QString settingsFilePath()
{
    const QString path = settingsPath();
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(path);
}

int versionTextToNumber(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    static const int weights[] = {1000, 100, 1};
    // The texts come from the settings file and the service too: a part of
    // seven digits would overflow an int.
    qint64 sum = 0;
    for (int i = 0; i < parts.size() && i < 3; ++i)
        sum += qint64(parts.at(i).toInt(nullptr, 10)) * weights[i];
    return int(qBound<qint64>(INT_MIN, sum, INT_MAX));
}

QString versionNumberToText(int number)
{
    const int c = number % 100;
    const int b = (number / 100) % 10;
    const int a = (number / 1000) % 100;
    if (c != 0)
        return QStringLiteral("%1.%2.%3").arg(a).arg(b).arg(c);
    if (b != 0)
        return QStringLiteral("%1.%2").arg(a).arg(b);
    return QString::number(a);
}

}
