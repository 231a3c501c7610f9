#pragma once

// The constants that name the product, its versions, pages, documents and
// files, and the list of component identities of the run.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Framework {
class IComponentInfo;
}

struct ApplicationIdentity {
    static const QString productName;
    static const QString shortName;
    static const QString clientName;
    static const QString editionName;
    static const QString platformSuffix;
    static const QString version;
    static const QString fullVersion;
    static const QString companyName;
    static const QString ownerNotice;
    static const QString legalWarning;
    static const QString iconFile;
    static const QStringList iconSet;
    static const QString splashImage;
    static const QString leadImage;
    static const QString homePage;
    static const QString supportPage;
    static const QString profilePage;
    static const QString manualPage;
    static const QUrl eulaDocument;
    static const QUrl updatesDocument;
    static const QUrl cliDocument;
    static const QString settingsFileName;
    static const QString logFileName;
    static const QString hardwareInfoFileName;
    static const QString helpName;
    // Not owned; empty at start.
    static QList<Framework::IComponentInfo*> components;
};
