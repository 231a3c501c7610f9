/*
 * Gives the identity constants their values, which are built before main in no fixed order against
 * the statics of other source files, so the initializer of another such static must not read them.
 */
#include "ApplicationIdentity.h"

const QString ApplicationIdentity::productName = QStringLiteral("Corvid Ondrel");
const QString ApplicationIdentity::shortName = QStringLiteral("Ondrel");
const QString ApplicationIdentity::clientName = QStringLiteral("Ondrel");
// Left null: isEmpty() is the test for a value that this product does not set, here as for
// iconFile and profilePage.
const QString ApplicationIdentity::editionName;
// Starts with a space so that it can be appended straight to a name.
const QString ApplicationIdentity::platformSuffix = QStringLiteral(" x64");
const QString ApplicationIdentity::version = QStringLiteral("25.0");
// Extends version, 25.0, by a third number; a new release has to change both lines.
const QString ApplicationIdentity::fullVersion = QStringLiteral("25.0.7");
const QString ApplicationIdentity::companyName = QStringLiteral("Corvid Software");
const QString ApplicationIdentity::ownerNotice = QStringLiteral("Copyright (c) Corvid Software. All rights reserved.");
const QString ApplicationIdentity::legalWarning = QStringLiteral(
    "<p><b>WARNING</b> <i>This program is protected by copyright law. Unauthorized copying or "
    "distribution of it, or of any part of it, may result in civil and criminal penalties.</i></p>");
const QString ApplicationIdentity::iconFile;
// Resource paths in the ":/" form that file and icon classes open; the QUrl constants below need
// the "qrc:" scheme for the same resource system.
const QStringList ApplicationIdentity::iconSet = {QStringLiteral(":/ico"), QStringLiteral(":/24/ico"),
                                                  QStringLiteral(":/32/ico"), QStringLiteral(":/48/ico")};
const QString ApplicationIdentity::splashImage = QStringLiteral(":/splash/default");
const QString ApplicationIdentity::leadImage = QStringLiteral(":/lead");
const QString ApplicationIdentity::homePage = QStringLiteral("https://www.corvid-software.example/ondrel");
const QString ApplicationIdentity::supportPage = QStringLiteral("https://www.corvid-software.example/support");
const QString ApplicationIdentity::profilePage;
const QString ApplicationIdentity::manualPage = QStringLiteral("https://www.corvid-software.example/ondrel/manual");
const QUrl ApplicationIdentity::eulaDocument = QUrl(QStringLiteral("qrc:/docs/eula.html"));
const QUrl ApplicationIdentity::updatesDocument = QUrl(QStringLiteral("qrc:/docs/updates"));
const QUrl ApplicationIdentity::cliDocument = QUrl(QStringLiteral("qrc:/docs/cli"));
const QString ApplicationIdentity::settingsFileName = QStringLiteral("settings-ondrel.xml");
// Default that the log's loadXml passes through tag expansion, while its resetDefaults appends it
// to the folder unexpanded.
const QString ApplicationIdentity::logFileName = QStringLiteral("ondrel.log");
const QString ApplicationIdentity::hardwareInfoFileName = QStringLiteral("hddinfo.xml");
const QString ApplicationIdentity::helpName = QStringLiteral("Ondrel");
QList<Framework::IComponentInfo*> ApplicationIdentity::components;
